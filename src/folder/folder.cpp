// The plan's files of the current folder, each against its block in IMAGE.
//
// Each file belongs to the disk a cut of IMAGE takes it from: the last disk
// of its kind that holds its block whole. The block's run of sectors is
// walked as a cut walks it, and gives the file position of every byte of
// the block, so that the block can be read from IMAGE (and written into a
// copy of it) byte for byte.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "folder/folder.h"

#include "bps/bps.h"
#include "host/host.h"
#include "listing/listing.h"

static_assert(kBpsMaxBlock == static_cast<std::size_t>(kMaxBlockLength), "a patch's block is a block of the plan");

namespace {

bool holdsWhole(const PlanDisk& disk, const FixedCut& cut) {
    SectorRun run(disk.reader(), {cut.track, cut.cylinder, cut.head, cut.sector}, kPlanSizeCode,
                  cut.offset + cut.length);
    RunSector s{};
    while (run.next(&s)) {
    }
    return run.end().why == RunStop::complete;
}

// The block's bytes in the file, sector by sector, from the same walk that
// a cut reads it with.
void mapBlock(const PlanDisk& disk, PlanFile& file) {
    const FixedCut& cut = file.cut;
    const std::int32_t end = cut.offset + cut.length;
    SectorRun run(disk.reader(), {cut.track, cut.cylinder, cut.head, cut.sector}, kPlanSizeCode, end);
    RunSector s{};
    file.segments = 0;
    while (run.next(&s) && file.segments < kMaxPlanSteps) {
        const std::int32_t from = s.runPos > cut.offset ? s.runPos : cut.offset;
        const std::int32_t to = s.runPos + s.take < end ? s.runPos + s.take : end;
        if (to > from) {
            file.segment[file.segments++] = {s.dataPos + (from - s.runPos), from - cut.offset, to - from, s.at};
        }
    }
}

bool readOriginal(FolderWork& folder, std::int32_t index) {
    const PlanFile& file = folder.files[index];
    for (std::int32_t i = 0; i < file.segments; ++i) {
        const Segment& seg = file.segment[i];
        if (folder.image.readAt(seg.pos, folder.original[index] + seg.blockOffset, seg.length) != seg.length) {
            return false;
        }
    }
    return true;
}

// "an MA002", "a PROG": the article as the name is spoken, letter by letter
// or as a word.
const char* article(const char* name) { return std::strchr("AEFHILMNORSX", name[0]) != nullptr ? "an" : "a"; }

// The refusal of a patch that does not apply to its block, in one line.
void refusePatch(const FolderWork& folder, std::int32_t f, BpsVerdict verdict, const BpsHeader& header,
                 std::int64_t patchSize, const std::uint8_t* target) {
    const PlanFile& file = folder.files[f];
    const char* patch = file.patchName;
    const auto length = static_cast<std::size_t>(file.cut.length);
    const auto blockCrc = static_cast<unsigned long>(crc32(folder.original[f], length));
    switch (verdict) {
    case BpsVerdict::applied:
        break;
    case BpsVerdict::notBps:
        std::fprintf(stderr, "%s: not a BPS patch (it does not start with \"BPS1\")\n", patch);
        break;
    case BpsVerdict::tooLarge:
        std::fprintf(stderr, "%s: %lld bytes, more than any patch of a block needs (%lu at most)\n", patch,
                     static_cast<long long>(patchSize), static_cast<unsigned long>(kBpsMaxPatchSize));
        break;
    case BpsVerdict::truncated:
        std::fprintf(stderr, "%s: truncated: it ends before its header and its closing checksums are complete\n",
                     patch);
        break;
    case BpsVerdict::damaged:
        std::fprintf(stderr, "%s: damaged: its bytes have CRC32 %08lX, but it states %08lX\n", patch,
                     static_cast<unsigned long>(crc32(folder.patchBytes, static_cast<std::size_t>(patchSize) - 4)),
                     static_cast<unsigned long>(header.patchCrc));
        break;
    case BpsVerdict::badNumber:
        std::fprintf(stderr, "%s: holds a number too large for 64 bits\n", patch);
        break;
    case BpsVerdict::wrongSourceSize:
        std::fprintf(stderr, "%s: made for a source of %llu bytes with CRC32 %08lX; this image's %s has %lu bytes\n",
                     patch, static_cast<unsigned long long>(header.sourceSize),
                     static_cast<unsigned long>(header.sourceCrc), file.name, static_cast<unsigned long>(length));
        break;
    case BpsVerdict::wrongSource:
        std::fprintf(stderr, "%s: made for %s %s with CRC32 %08lX; this image's %s has %08lX\n", patch,
                     article(file.name), file.name, static_cast<unsigned long>(header.sourceCrc), file.name,
                     blockCrc);
        break;
    case BpsVerdict::wrongTargetSize:
        std::fprintf(stderr, "%s: makes a file of %llu bytes, but the block of %s holds %lu\n", patch,
                     static_cast<unsigned long long>(header.targetSize), file.name,
                     static_cast<unsigned long>(length));
        break;
    case BpsVerdict::outsideSource:
        std::fprintf(stderr, "%s: an action reads outside its source (the %lu bytes of %s)\n", patch,
                     static_cast<unsigned long>(length), file.name);
        break;
    case BpsVerdict::outsideTarget:
        std::fprintf(stderr,
                     "%s: an action reaches outside its target (writes past byte %lu, or copies bytes not yet "
                     "made)\n",
                     patch, static_cast<unsigned long>(length));
        break;
    case BpsVerdict::outsidePatch:
        std::fprintf(stderr, "%s: an action runs past the patch's last action into its closing checksums\n", patch);
        break;
    case BpsVerdict::shortTarget:
        std::fprintf(stderr, "%s: its actions end before all %lu bytes of %s are made\n", patch,
                     static_cast<unsigned long>(length), file.name);
        break;
    case BpsVerdict::wrongTarget:
        std::fprintf(stderr, "%s: the result has CRC32 %08lX, but the patch states %08lX for it\n", patch,
                     static_cast<unsigned long>(crc32(target, length)), static_cast<unsigned long>(header.targetCrc));
        break;
    }
}

// Applies the file's patch (read into patchBytes) to its block. Without
// NAME in the folder the result is the file's edit; beside NAME it must
// make NAME's bytes, so that the folder --make-patches wrote into puts
// back the same whichever of the two is read.
bool takePatch(FolderWork& folder, std::int32_t f, std::int64_t patchSize, bool besideFile) {
    const PlanFile& file = folder.files[f];
    const auto length = static_cast<std::size_t>(file.cut.length);
    std::uint8_t* target = besideFile ? folder.made : folder.edited[f];
    BpsHeader header{};
    const BpsVerdict verdict =
        patchSize > static_cast<std::int64_t>(kBpsMaxPatchSize)
            ? BpsVerdict::tooLarge
            : applyBpsPatch(folder.patchBytes, static_cast<std::size_t>(patchSize), folder.original[f], length, target,
                            length, &header);
    if (verdict != BpsVerdict::applied) {
        refusePatch(folder, f, verdict, header, patchSize, target);
        return false;
    }
    if (besideFile && std::memcmp(folder.made, folder.edited[f], length) != 0) {
        std::size_t at = 0;
        while (folder.made[at] == folder.edited[f][at]) {
            ++at;
        }
        std::fprintf(stderr,
                     "%s: makes other bytes than the %s beside it (CRC32 %08lX), first at its byte %lu; keep one of "
                     "the two\n",
                     file.patchName, file.name, static_cast<unsigned long>(crc32(folder.made, length)),
                     static_cast<unsigned long>(at));
        return false;
    }
    return true;
}

// One file of the plan: NAME and, when the command takes patches, NAME.bps.
bool readPlanFile(FolderWork& folder, const char* image, std::int32_t f, Kinds* kinds, PatchUse use) {
    PlanFile& file = folder.files[f];
    int error = 0;
    const std::int64_t size = readSmallFile(file.name, folder.edited[f], kMaxBlockLength, &error);
    const bool hasFile = size >= 0 || error != ENOENT;
    int patchError = 0;
    const std::int64_t patchSize =
        readSmallFile(file.patchName, folder.patchBytes, sizeof folder.patchBytes, &patchError);
    file.patch = patchSize >= 0 || patchError != ENOENT;
    const bool takesPatch = use == PatchUse::take && file.patch;
    file.fromPatch = takesPatch && !hasFile;
    if (!hasFile && !takesPatch) {
        return true;
    }
    if (!kinds->holds[kindIndex(file.system)]) {
        kinds->leftOut[kindIndex(file.system)] = true;
        return true;
    }
    file.present = true;
    // Refusals of the block name the file, or the patch where it stands
    // alone.
    const char* shown = hasFile ? file.name : file.patchName;
    if (hasFile && size < 0) {
        std::fprintf(stderr, "%s: cannot be read: %s\n", file.name, std::strerror(error));
        return false;
    }
    if (hasFile && size != file.cut.length) {
        std::fprintf(stderr, "%s: %lld bytes, but its block holds %d\n", file.name, static_cast<long long>(size),
                     static_cast<int>(file.cut.length));
        return false;
    }
    if (takesPatch && patchSize < 0) {
        std::fprintf(stderr, "%s: cannot be read: %s\n", file.patchName, std::strerror(patchError));
        return false;
    }
    if (file.disk < 0) {
        std::fprintf(stderr, "%s: no %s disk of the image holds its block whole, so it cannot go back\n", shown,
                     file.system ? "system" : "companion");
        return false;
    }
    mapBlock(PlanDisk(folder.image, file.disk), file);
    if (!readOriginal(folder, f)) {
        std::fprintf(stderr, "%s: its block cannot be read from %s\n", shown, image);
        return false;
    }
    if (takesPatch && !takePatch(folder, f, patchSize, hasFile)) {
        return false;
    }
    file.changes = std::memcmp(folder.edited[f], folder.original[f], static_cast<std::size_t>(file.cut.length)) != 0;
    return true;
}

struct Disagreement {
    bool found;
    std::int32_t blockOffset;  // in the first file's block
    std::int32_t otherOffset;  // in the second's
    SectorAddress at;
};

// Compares two files over the bytes their blocks share: notes which one's
// edit changes the other, and finds the first byte where both change it,
// to different values. A file compared with itself finds where its block
// holds the same byte of the image twice (a crafted image can lay sectors
// over each other) and the file gives it two values.
Disagreement compareShared(FolderWork& folder, std::int32_t a, std::int32_t b) {
    PlanFile& x = folder.files[a];
    PlanFile& y = folder.files[b];
    Disagreement found{false, 0, 0, {}};
    forEachSharedByte(x, y, [&](std::int32_t ix, std::int32_t iy, const SectorAddress& at) {
        const std::uint8_t was = folder.original[a][ix];
        const bool xChanges = folder.edited[a][ix] != was;
        const bool yChanges = folder.edited[b][iy] != was;
        if (a == b ? ix != iy && folder.edited[a][ix] != folder.edited[a][iy]
                   : xChanges && yChanges && folder.edited[a][ix] != folder.edited[b][iy]) {
            found = {true, ix, iy, at};
            return false;
        }
        if (a != b && xChanges && !yChanges) {
            x.affected |= std::uint64_t{1} << b;
        }
        if (a != b && yChanges && !xChanges) {
            y.affected |= std::uint64_t{1} << a;
        }
        return true;
    });
    return found;
}

// For a file the folder does not hold: maps its block on its disk and
// reads it from IMAGE into both versions, so that what an edit of another
// file does to it can be told. False when no disk holds it whole or it
// cannot be read; it stays unmapped then.
bool mapUnheldBlock(FolderWork& folder, std::int32_t f) {
    PlanFile& file = folder.files[f];
    if (file.present || file.disk < 0) {
        return false;
    }
    mapBlock(PlanDisk(folder.image, file.disk), file);
    if (!readOriginal(folder, f)) {
        file.segments = 0;
        return false;
    }
    std::memcpy(folder.edited[f], folder.original[f], static_cast<std::size_t>(file.cut.length));
    return true;
}

// The blocks of the plan that the folder does not hold, each on its disk,
// so that an edit that changes one of them too is told.
void mapOtherBlocks(FolderWork& folder) {
    for (std::int32_t f = 0; f < folder.fileCount; ++f) {
        mapUnheldBlock(folder, f);
    }
}

// Compares every pair of mapped blocks (and each with itself) over the
// bytes they share, noting whose edit changes whom: the files of the folder
// with each other, and with every other file of the plan, which the folder
// does not hold and so does not change. A conflict, only possible between
// two files of the folder, is one line on standard error; true when there
// was none.
bool compareAllShared(FolderWork& folder) {
    bool good = true;
    for (std::int32_t a = 0; good && a < folder.fileCount; ++a) {
        for (std::int32_t b = a; folder.files[a].segments > 0 && b < folder.fileCount; ++b) {
            if (folder.files[b].segments == 0 || (!folder.files[a].changes && !folder.files[b].changes)) {
                continue;
            }
            const Disagreement d = compareShared(folder, a, b);
            if (d.found && a == b) {
                std::fprintf(stderr,
                             "%s: its block holds one byte of the image twice, at its bytes %d and %d (sector C%d H%d "
                             "R%d of track %d), and the file gives it two values; nothing written\n",
                             folder.files[a].name, static_cast<int>(d.blockOffset), static_cast<int>(d.otherOffset),
                             static_cast<int>(d.at.cylinder), static_cast<int>(d.at.head),
                             static_cast<int>(d.at.sector), static_cast<int>(d.at.track));
                good = false;
            } else if (d.found) {
                std::fprintf(stderr,
                             "%s and %s change the bytes they share to different values, first in sector C%d H%d "
                             "R%d of track %d (byte %d of %s); nothing written\n",
                             folder.files[a].name, folder.files[b].name, static_cast<int>(d.at.cylinder),
                             static_cast<int>(d.at.head), static_cast<int>(d.at.sector), static_cast<int>(d.at.track),
                             static_cast<int>(d.blockOffset), folder.files[a].name);
                good = false;
            }
        }
    }
    return good;
}

}  // namespace

// The disks are walked from the last, so a file's block is looked for only
// until a disk holds it.
void findTargets(D88Image& image, const FolderWork& folder, bool* system, std::int32_t* target) {
    for (std::int32_t f = 0; f < folder.fileCount; ++f) {
        target[f] = -1;
    }
    for (std::int32_t disk = image.diskCount() - 1; disk >= 0; --disk) {
        const PlanDisk walked(image, disk);
        system[disk] = isSystemDisk(walked);
        for (std::int32_t f = 0; f < folder.fileCount; ++f) {
            if (target[f] < 0 && folder.files[f].system == system[disk] && holdsWhole(walked, folder.files[f].cut)) {
                target[f] = disk;
            }
        }
    }
}

bool openFolderImage(FolderWork& folder, const char* image) { return openImageOf(folder.image, image, stderr); }

void reportRest(const char* image, std::int32_t unchanged, const Kinds& kinds) {
    if (unchanged > 0) {
        std::printf("%d file%s unchanged\n", static_cast<int>(unchanged), unchanged == 1 ? "" : "s");
    }
    for (bool system : {true, false}) {
        if (kinds.leftOut[kindIndex(system)]) {
            std::printf("%s files left out: %s holds no %s disk\n", system ? "system disk" : "companion disk", image,
                        system ? "system" : "companion");
        }
    }
}

void gatherPlan(FolderWork& folder) {
    folder.fileCount = 0;
    for (bool system : {true, false}) {
        FixedCut cut{};
        char name[kCutNameSize];
        for (std::int32_t i = 0; plannedCut(system, i, name, &cut) && folder.fileCount < kMaxPlanFiles; ++i) {
            PlanFile& file = folder.files[folder.fileCount++];
            std::memcpy(file.name, name, sizeof file.name);
            std::snprintf(file.patchName, sizeof file.patchName, "%s.bps", name);
            file.cut = cut;
            file.cut.name = file.name;
            file.system = system;
            file.present = false;
            file.patch = false;
            file.fromPatch = false;
            file.changes = false;
            file.affected = 0;
            file.segments = 0;
        }
    }
}

Kinds findDisks(FolderWork& folder) {
    std::int32_t target[kMaxPlanFiles];
    findTargets(folder.image, folder, folder.diskIsSystem, target);
    Kinds kinds{{false, false}, {false, false}};
    for (std::int32_t disk = 0; disk < folder.image.diskCount(); ++disk) {
        kinds.holds[kindIndex(folder.diskIsSystem[disk])] = true;
    }
    for (std::int32_t f = 0; f < folder.fileCount; ++f) {
        folder.files[f].disk = target[f];
    }
    return kinds;
}

bool readFolder(FolderWork& folder, const char* image, Kinds* kinds, PatchUse use) {
    bool good = true;
    for (std::int32_t f = 0; f < folder.fileCount; ++f) {
        good = readPlanFile(folder, image, f, kinds, use) && good;
    }
    return good;
}

bool checkSharedBytes(FolderWork& folder) {
    mapOtherBlocks(folder);
    return compareAllShared(folder);
}
