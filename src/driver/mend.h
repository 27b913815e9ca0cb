// `d88cut --mend IMAGE NEWIMAGE DONOR...`: a copy of IMAGE in which every
// sector that IMAGE lacks or holds unsoundly is taken from the donors that
// hold it soundly and agree on it byte for byte. A sector sound in IMAGE
// is never changed; a sector on its track twice is never mended nor taken.
// The report names the plan's blocks made whole and those still not whole,
// with the reason; IMAGE and the donors are only read, and NEWIMAGE takes
// its name only once the copy has been read back and found as planned.
#ifndef D88CUT_DRIVER_MEND_H
#define D88CUT_DRIVER_MEND_H

#include <cstdint>
#include <cstdio>

// The report goes to `out`, refusals and failures to `err` (one line
// each, `out` flushed first). Returns the exit status: 0 once NEWIMAGE has
// been written, 1 on a refusal, when nothing can be mended, or when the
// copy cannot be written or does not read back.
int mendImage(const char* image, const char* newImage, const char* const* donors, std::int32_t donorCount,
              std::FILE* out, std::FILE* err);

#endif
