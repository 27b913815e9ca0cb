// `d88cut --put IMAGE NEWIMAGE`: the plan's files of the current folder
// written back into a copy of IMAGE, each into the block a cut of IMAGE
// takes it from; a NAME.bps of the folder stands in for NAME, applied to
// its block (folder.h). IMAGE is only read; NEWIMAGE takes its name only
// once the copy has been read back and found to hold every edit. A refusal
// writes nothing and says why in one line on standard error.
#ifndef D88CUT_FOLDER_PUT_BACK_H
#define D88CUT_FOLDER_PUT_BACK_H

#include <cstdint>

#include "d88/d88_image.h"
#include "folder/folder.h"
#include "host/host.h"
#include "plan/plan.h"

// A stretch of the copy, in file positions, that is written from memory:
// the edited bytes of one or more segments, and the bytes between them
// where they lie closer than a few KiB (one write costs less there than a
// copy between two writes).
struct Stretch {
    std::int64_t from;
    std::int64_t to;
};
constexpr std::int32_t kMaxStretches = kMaxPlanFiles * kMaxPlanSteps;

// The put-back's own tables, beside the folder's: made once by the caller
// and handed to the command.
struct PutBackWork {
    // The longest stretch of the copy that goes through memory.
    static constexpr std::int32_t kPiece = 1 << 18;
    // A block's run read back from the copy: its offset and its bytes.
    static constexpr std::int32_t kReadBackSize = kMaxBlockLength + (128 << kPlanSizeCode);

    std::uint8_t expected[kMaxBlockLength];
    std::uint8_t readBack[kReadBackSize];
    std::uint8_t piece[kPiece];
    std::uint8_t patched[kPiece];
    // The copy as it is read back, through a reader of its own.
    D88Image copy;
    Stretch stretches[kMaxStretches];
};

// Returns the exit status: 0 once NEWIMAGE has been written, 1 on a
// refusal or a failed write.
int putBack(FolderWork& folder, PutBackWork& work, Replacement& output, const char* image, const char* newImage);

#endif
