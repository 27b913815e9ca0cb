// `d88cut --make-patches IMAGE`: the plan's files of the folder, read and
// checked as the put-back reads them, and a patch of each edited one.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "folder/make_patches.h"

#include "bps/bps.h"
#include "folder/folder.h"
#include "host/host.h"

namespace {

// The checks every refusal of which writes nothing: IMAGE opens, is a D88
// image, every plan file of the folder has its block's size and a disk
// that holds the block whole, and no two edits want different bytes where
// their blocks share bytes.
bool readAll(FolderWork& folder, const char* image, Kinds* kinds) {
    if (!openFolderImage(folder, image)) {
        return false;
    }
    gatherPlan(folder);
    *kinds = findDisks(folder);
    // Two edits that give a shared byte two values could never go back
    // together: their patches are refused as --put refuses the files.
    return readFolder(folder, image, kinds, PatchUse::note) && checkSharedBytes(folder);
}

// NAME.bps for an edited file: its block as source, the file as target.
bool writePatch(const FolderWork& folder, MakePatchesWork& work, Replacement& output, std::int32_t f) {
    const PlanFile& file = folder.files[f];
    const auto length = static_cast<std::size_t>(file.cut.length);
    const std::size_t size =
        makeBpsPatch(folder.original[f], length, folder.edited[f], length, work.patch, sizeof work.patch);
    std::printf("patch ... %s\n", file.patchName);
    std::fflush(stdout);
    const int error = size == 0 ? EOVERFLOW : replaceFile(output, file.patchName, work.patch, size);
    if (error != 0) {
        std::fprintf(stderr, "%s: cannot write: %s\n", file.patchName, writeErrorWords(error));
        return false;
    }
    return true;
}

}  // namespace

int makePatches(FolderWork& folder, MakePatchesWork& work, Replacement& output, const char* image) {
    Kinds kinds{};
    if (!readAll(folder, image, &kinds)) {
        return 1;
    }
    bool good = true;
    std::int32_t unchanged = 0;
    for (std::int32_t f = 0; f < folder.fileCount; ++f) {
        const PlanFile& file = folder.files[f];
        if (!file.present) {
            continue;
        }
        if (file.changes) {
            good = writePatch(folder, work, output, f) && good;
            continue;
        }
        ++unchanged;
        if (file.patch) {
            // Left from an earlier edit: deleting it is the user's call,
            // and --put refuses the pair while the two disagree.
            std::printf("%s: kept from an earlier edit, though %s now matches its block; --put refuses the two "
                        "while they differ, so delete %s if the edit is undone\n",
                        file.patchName, file.name, file.patchName);
        }
    }
    reportRest(image, unchanged, kinds);
    return good ? 0 : 1;
}
