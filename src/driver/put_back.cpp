// `d88cut --put IMAGE NEWIMAGE`: the files of the plan in the current
// folder written back into a copy of the image, where the cut took them.
//
// Each file goes back to the disk a cut of IMAGE takes it from: the last
// disk of its kind that holds its block whole. The block's run of sectors
// is walked as a cut walks it, and gives the file position of every byte of
// the block. A byte of the copy changes only where a file differs from
// IMAGE; blocks that share bytes must not want different values there.
// The copy is written beside NEWIMAGE, read back and checked block by
// block, and only then renamed over it.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "driver/put_back.h"

#include "d88/d88_image.h"
#include "driver/cut_plan.h"
#include "driver/folder.h"
#include "host/host.h"

namespace {

// The longest stretch of the copy that goes through memory.
constexpr std::int32_t kCopyPiece = 1 << 18;

std::uint8_t expected[kMaxBlockLength];
std::uint8_t piece[kCopyPiece];
std::uint8_t patched[kCopyPiece];

// The copy as it is read back, through a reader of its own.
D88Image copy;

// The stretch of the image at `start` with every edit that falls into it:
// the stretch itself when none does.
const std::uint8_t* patchPiece(std::int64_t start, std::int32_t length) {
    bool copied = false;
    for (std::int32_t f = 0; f < fileCount; ++f) {
        if (!files[f].changes) {
            continue;
        }
        for (std::int32_t i = 0; i < files[f].segments; ++i) {
            const Segment& seg = files[f].segment[i];
            const std::int64_t from = seg.pos > start ? seg.pos : start;
            const std::int64_t to = seg.pos + seg.length < start + length ? seg.pos + seg.length : start + length;
            if (from < to && !copied) {
                std::memcpy(patched, piece, static_cast<std::size_t>(length));
                copied = true;
            }
            for (std::int64_t pos = from; pos < to; ++pos) {
                const std::uint8_t want = edited[f][seg.blockOffset + (pos - seg.pos)];
                const auto at = static_cast<std::size_t>(pos - start);
                // Against the image's own byte: an edit of another file
                // that shares this byte must not be undone.
                if (want != piece[at]) {
                    patched[at] = want;
                }
            }
        }
    }
    return copied ? patched : piece;
}

// A stretch of the copy, in file positions, that is written from memory:
// the edited bytes of one or more segments, and the bytes between them
// where they lie closer than kJoinGap (one write costs less there than a
// copy between two writes).
struct Stretch {
    std::int64_t from;
    std::int64_t to;
};
constexpr std::int32_t kMaxStretches = kMaxPlanFiles * kMaxPlanSteps;
constexpr std::int64_t kJoinGap = 4096;
Stretch stretches[kMaxStretches];

// The stretches of the copy that differ from the image, in file order:
// each segment of an edited file from its first changed byte to its last,
// joined where they overlap or lie close, none longer than a piece.
std::int32_t editedStretches() {
    std::int32_t count = 0;
    for (std::int32_t f = 0; f < fileCount; ++f) {
        for (std::int32_t i = 0; files[f].changes && i < files[f].segments && count < kMaxStretches; ++i) {
            const Segment& seg = files[f].segment[i];
            const std::uint8_t* now = edited[f] + seg.blockOffset;
            const std::uint8_t* was = original[f] + seg.blockOffset;
            std::int32_t first = 0;
            std::int32_t last = seg.length;
            while (first < last && now[first] == was[first]) {
                ++first;
            }
            while (last > first && now[last - 1] == was[last - 1]) {
                --last;
            }
            if (first < last) {
                stretches[count++] = {seg.pos + first, seg.pos + last};
            }
        }
    }
    std::sort(stretches, stretches + count, [](const Stretch& a, const Stretch& b) { return a.from < b.from; });
    std::int32_t joined = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        Stretch next = stretches[i];
        if (joined > 0) {
            Stretch& last = stretches[joined - 1];
            if (next.to <= last.to) {
                continue;
            }
            if (next.from <= last.to + kJoinGap && next.to - last.from <= kCopyPiece) {
                last.to = next.to;
                continue;
            }
            // The copy is written in file order: what the last one holds
            // is not written twice.
            next.from = next.from > last.to ? next.from : last.to;
        }
        stretches[joined++] = next;
    }
    return joined;
}

// The copy: every stretch between edited bytes goes across as it stands
// (inside the system where it can copy files itself), and only the edited
// stretches pass through memory, with their edits made.
int writeCopy(const char* image, const char* newImage) {
    const std::int32_t count = editedStretches();
    int error = beginReplacement(newImage);
    std::int64_t done = 0;
    for (std::int32_t i = 0; error == 0 && i < count; ++i) {
        const Stretch& s = stretches[i];
        const auto length = static_cast<std::int32_t>(s.to - s.from);
        if (s.from > done) {
            error = copyIntoReplacement(image, done, s.from - done);
        }
        if (error == 0 && d88Image.readAt(s.from, piece, length) != length) {
            abandonReplacement();
            return EIO;
        }
        if (error == 0) {
            error = writeReplacement(patchPiece(s.from, length), static_cast<std::size_t>(length));
        }
        done = s.to;
    }
    const std::int64_t size = d88Image.fileSize();
    if (error == 0 && size > done) {
        error = copyIntoReplacement(image, done, size - done);
    }
    return error == 0 ? finishReplacement() : error;
}

// What the block of file `f` must read after the put-back: its bytes in
// IMAGE with every file's edit that falls into them, its own and those of
// the files it shares bytes with.
void blockAfterPut(std::int32_t f, std::uint8_t* dest) {
    std::memcpy(dest, original[f], static_cast<std::size_t>(files[f].cut.length));
    for (std::int32_t g = 0; g < fileCount; ++g) {
        if (files[g].changes) {
            forEachSharedByte(files[f], files[g], [&](std::int32_t ix, std::int32_t iy, const SectorAddress&) {
                if (edited[g][iy] != original[g][iy]) {
                    dest[ix] = edited[g][iy];
                }
                return true;
            });
        }
    }
}

// The copy read back: as long as the image, with the same disks of the
// same kinds, each file going back to the same disk, and every mapped block
// (those of the folder's files, and of every other file of the plan whose
// disk holds it whole) reading, byte for byte, as the edits make it.
bool verifyCopy(const char** failed) {
    *failed = "";
    if (!copy.open(replacementPath()) || copy.fileSize() != d88Image.fileSize() ||
        copy.diskCount() != d88Image.diskCount()) {
        copy.open(nullptr);
        return false;
    }
    bool system[kMaxDisks];
    std::int32_t target[kMaxPlanFiles];
    findTargets(copy, system, target);
    bool good = std::memcmp(system, diskIsSystem, sizeof(bool) * static_cast<std::size_t>(copy.diskCount())) == 0;
    for (std::int32_t f = 0; good && f < fileCount; ++f) {
        const PlanFile& file = files[f];
        if (file.segments == 0) {
            continue;
        }
        good = target[f] == file.disk;
        if (good) {
            const FixedCut& cut = file.cut;
            const std::int32_t total = cut.offset + cut.length;
            RunEnd end{};
            selectForPlan(copy, file.disk);
            blockAfterPut(f, expected);
            good = copy.readRun({cut.track, cut.cylinder, cut.head, cut.sector}, kPlanSizeCode, workBuffer, total,
                                &end) == total &&
                   std::memcmp(workBuffer + cut.offset, expected, static_cast<std::size_t>(cut.length)) == 0;
        }
        if (!good) {
            *failed = file.name;
        }
    }
    copy.open(nullptr);
    return good;
}

// What the put-back will do, on standard output, before anything is
// written: a line for each file that changes the image and for each file
// its edit changes too (whether the folder holds that one or not), one for
// the folder's files that change nothing, and one for each kind of disk
// whose files are left out.
void reportChanges(const char* image, const Kinds& kinds) {
    std::int32_t unchanged = 0;
    for (std::int32_t f = 0; f < fileCount; ++f) {
        const PlanFile& file = files[f];
        if (!file.present) {
            continue;
        }
        if (!file.changes) {
            ++unchanged;
            continue;
        }
        // A patch that stands in for its file is named: the bytes put back
        // are the patch's.
        if (file.fromPatch) {
            std::printf("putting ... %s (from %s)\n", file.name, file.patchName);
        } else {
            std::printf("putting ... %s\n", file.name);
        }
        for (std::int32_t other = 0; other < fileCount; ++other) {
            if ((file.affected >> other & 1u) != 0) {
                std::printf("%s: shares bytes with %s, which now reads differently too\n", file.name,
                            files[other].name);
            }
        }
    }
    reportRest(image, unchanged, kinds);
    // Out before the copy is written, so that a failure of it follows them
    // where both streams go to one file.
    std::fflush(stdout);
}

// Writes the copy beside NEWIMAGE, reads it back and only then renames it
// over NEWIMAGE. Each failure is one line on standard error, with the
// temporary file gone and any old NEWIMAGE as it was; true once renamed.
bool writeAndCommit(const char* image, const char* newImage) {
    const int error = writeCopy(image, newImage);
    if (error != 0) {
        std::fprintf(stderr, "%s: cannot write: %s; nothing written\n", newImage, writeErrorWords(error));
        return false;
    }
    const char* failed = "";
    if (!verifyCopy(&failed)) {
        abandonReplacement();
        std::fprintf(stderr, "%s: the copy does not read back as written%s%s; nothing written\n", newImage,
                     *failed != '\0' ? " at " : "", failed);
        return false;
    }
    const int renamed = commitReplacement(newImage);
    if (renamed != 0) {
        std::fprintf(stderr, "%s: cannot write: %s; nothing written\n", newImage, writeErrorWords(renamed));
        return false;
    }
    return true;
}

}  // namespace

int putBack(const char* image, const char* newImage) {
    if (!openFolderImage(image)) {
        return 1;
    }
    if (sameFile(image, newImage)) {
        std::fprintf(stderr, "%s: is %s itself; nothing written, the image is left as it is\n", newImage, image);
        return 1;
    }
    if (notRegularFile(newImage)) {
        std::fprintf(stderr, "%s: cannot write: %s; nothing written\n", newImage, writeErrorWords(kNotRegularFile));
        return 1;
    }
    gatherPlan();
    Kinds kinds = findDisks();
    if (!readFolder(image, &kinds)) {
        return 1;
    }
    if (!checkSharedBytes()) {
        return 1;
    }
    reportChanges(image, kinds);
    return writeAndCommit(image, newImage) ? 0 : 1;
}
