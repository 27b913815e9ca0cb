// `d88cut --make-patches IMAGE`: the plan's files of the folder, read and
// checked as the put-back reads them, and a patch of each edited one.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "driver/make_patches.h"

#include "bps/bps.h"
#include "driver/folder.h"
#include "driver/host.h"
#include "driver/listing.h"

namespace {

std::uint8_t patch[kBpsMaxPatchSize];

// The checks every refusal of which writes nothing: IMAGE opens, is a D88
// image, and every plan file of the folder has its block's size and a disk
// that holds the block whole.
bool readAll(const char* image, Kinds* kinds) {
    errno = 0;
    if (!d88Image.open(image)) {
        std::fprintf(stderr, "%s: cannot be opened: %s\n", image, std::strerror(errno != 0 ? errno : ENOENT));
        return false;
    }
    const char* code = "";
    char words[256];
    if (notD88Image(&code, words, sizeof words)) {
        std::fprintf(stderr, "%s: %s\n", image, words);
        return false;
    }
    gatherPlan();
    *kinds = findDisks();
    return readFolder(image, kinds, PatchUse::note);
}

// NAME.bps for an edited file: its block as source, the file as target.
bool writePatch(const PlanFile& file, std::int32_t f) {
    const auto length = static_cast<std::size_t>(file.cut.length);
    const std::size_t size = makeBpsPatch(original[f], length, edited[f], length, patch, sizeof patch);
    std::printf("patch ... %s\n", file.patchName);
    std::fflush(stdout);
    const int error = size == 0 ? EOVERFLOW : replaceFile(file.patchName, patch, size);
    if (error != 0) {
        std::fprintf(stderr, "%s: cannot write: %s\n", file.patchName, std::strerror(error));
        return false;
    }
    return true;
}

}  // namespace

int makePatches(const char* image) {
    Kinds kinds{};
    if (!readAll(image, &kinds)) {
        return 1;
    }
    bool good = true;
    std::int32_t unchanged = 0;
    for (std::int32_t f = 0; f < fileCount; ++f) {
        const PlanFile& file = files[f];
        if (!file.present) {
            continue;
        }
        if (file.changes) {
            good = writePatch(file, f) && good;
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
    for (bool system : {true, false}) {
        if (kinds.leftOut[kindIndex(system)]) {
            std::printf("%s files left out: %s holds no %s disk\n", system ? "system disk" : "companion disk", image,
                        system ? "system" : "companion");
        }
    }
    if (unchanged > 0) {
        std::printf("%d file%s unchanged\n", static_cast<int>(unchanged), unchanged == 1 ? "" : "s");
    }
    return good ? 0 : 1;
}
