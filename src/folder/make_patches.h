// `d88cut --make-patches IMAGE`: a BPS patch for each plan file of the
// current folder that differs from its block, written beside it as
// NAME.bps. A patch's source is the block as IMAGE holds it on the disk
// `--put` would put the file back to, its target the file, so it applies to
// that block in any dump where the block reads the same. The folder is
// checked as `--put` checks it, and a refusal writes nothing.
#ifndef D88CUT_FOLDER_MAKE_PATCHES_H
#define D88CUT_FOLDER_MAKE_PATCHES_H

#include <cstdint>

#include "bps/bps.h"
#include "folder/folder.h"
#include "host/host.h"

// The command's own table beside the folder's: the patch being made.
struct MakePatchesWork {
    std::uint8_t patch[kBpsMaxPatchSize];
};

// Returns the exit status: 0 once every patch has been written, 1 on a
// refusal or a failed write.
int makePatches(FolderWork& folder, MakePatchesWork& work, Replacement& output, const char* image);

#endif
