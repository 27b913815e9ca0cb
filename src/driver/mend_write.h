// The mended image written beside NEWIMAGE, and read back before it takes
// the name. Disks whose sectors only change their bytes are patched where
// they lie; a disk whose length changes is laid out anew; every other byte
// of IMAGE goes across as it stands, copied inside the system where it can.
#ifndef D88CUT_DRIVER_MEND_WRITE_H
#define D88CUT_DRIVER_MEND_WRITE_H

#include <cstddef>
#include <cstdint>

#include "d88/d88_image.h"
#include "host/host.h"

// Writes the copy of IMAGE (dump 0) through `output`, with each disk of
// `changed` mended as planDisk plans it; 0, or the errno of the first failure (the temporary
// file is then gone).
int writeMended(Replacement& output, const char* image, const char* newImage, const bool* changed);

// Reads the finished temporary file back: every mended sector as its donor
// holds it, every other sector and byte as IMAGE holds it. False with the
// place in `why` when it does not.
bool checkMended(const Replacement& output, const bool* changed, char* why, std::size_t room);

#endif
