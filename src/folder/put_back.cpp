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

#include "folder/put_back.h"

#include "d88/d88_image.h"
#include "folder/folder.h"
#include "host/host.h"
#include "plan/plan.h"

namespace {

// The stretch of the image at `start` with every edit that falls into it:
// the stretch itself when none does.
const std::uint8_t* patchPiece(const FolderWork& folder, PutBackWork& work, std::int64_t start,
                               std::int32_t length) {
    bool copied = false;
    for (std::int32_t f = 0; f < folder.fileCount; ++f) {
        if (!folder.files[f].changes) {
            continue;
        }
        for (std::int32_t i = 0; i < folder.files[f].segments; ++i) {
            const Segment& seg = folder.files[f].segment[i];
            const std::int64_t from = seg.pos > start ? seg.pos : start;
            const std::int64_t to = seg.pos + seg.length < start + length ? seg.pos + seg.length : start + length;
            if (from < to && !copied) {
                std::memcpy(work.patched, work.piece, static_cast<std::size_t>(length));
                copied = true;
            }
            for (std::int64_t pos = from; pos < to; ++pos) {
                const std::uint8_t want = folder.edited[f][seg.blockOffset + (pos - seg.pos)];
                const auto at = static_cast<std::size_t>(pos - start);
                // Against the image's own byte: an edit of another file
                // that shares this byte must not be undone.
                if (want != work.piece[at]) {
                    work.patched[at] = want;
                }
            }
        }
    }
    return copied ? work.patched : work.piece;
}

constexpr std::int64_t kJoinGap = 4096;

// The stretches of the copy that differ from the image, in file order:
// each segment of an edited file from its first changed byte to its last,
// joined where they overlap or lie close, none longer than a piece.
std::int32_t editedStretches(const FolderWork& folder, PutBackWork& work) {
    std::int32_t count = 0;
    for (std::int32_t f = 0; f < folder.fileCount; ++f) {
        const PlanFile& file = folder.files[f];
        for (std::int32_t i = 0; file.changes && i < file.segments && count < kMaxStretches; ++i) {
            const Segment& seg = file.segment[i];
            const std::uint8_t* now = folder.edited[f] + seg.blockOffset;
            const std::uint8_t* was = folder.original[f] + seg.blockOffset;
            std::int32_t first = 0;
            std::int32_t last = seg.length;
            while (first < last && now[first] == was[first]) {
                ++first;
            }
            while (last > first && now[last - 1] == was[last - 1]) {
                --last;
            }
            if (first < last) {
                work.stretches[count++] = {seg.pos + first, seg.pos + last};
            }
        }
    }
    std::sort(work.stretches, work.stretches + count,
              [](const Stretch& a, const Stretch& b) { return a.from < b.from; });
    std::int32_t joined = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        Stretch next = work.stretches[i];
        if (joined > 0) {
            Stretch& last = work.stretches[joined - 1];
            if (next.to <= last.to) {
                continue;
            }
            if (next.from <= last.to + kJoinGap && next.to - last.from <= PutBackWork::kPiece) {
                last.to = next.to;
                continue;
            }
            // The copy is written in file order: what the last one holds
            // is not written twice.
            next.from = next.from > last.to ? next.from : last.to;
        }
        work.stretches[joined++] = next;
    }
    return joined;
}

// The copy: every stretch between edited bytes goes across as it stands
// (inside the system where it can copy files itself), and only the edited
// stretches pass through memory, with their edits made.
int writeCopy(const FolderWork& folder, PutBackWork& work, Replacement& output, const char* image,
              const char* newImage) {
    const std::int32_t count = editedStretches(folder, work);
    int error = output.begin(newImage);
    std::int64_t done = 0;
    for (std::int32_t i = 0; error == 0 && i < count; ++i) {
        const Stretch& s = work.stretches[i];
        const auto length = static_cast<std::int32_t>(s.to - s.from);
        if (s.from > done) {
            error = output.copyFrom(image, done, s.from - done);
        }
        if (error == 0 && folder.image.readAt(s.from, work.piece, length) != length) {
            output.abandon();
            return EIO;
        }
        if (error == 0) {
            error = output.write(patchPiece(folder, work, s.from, length), static_cast<std::size_t>(length));
        }
        done = s.to;
    }
    const std::int64_t size = folder.image.fileSize();
    if (error == 0 && size > done) {
        error = output.copyFrom(image, done, size - done);
    }
    return error == 0 ? output.finish() : error;
}

// What the block of file `f` must read after the put-back: its bytes in
// IMAGE with every file's edit that falls into them, its own and those of
// the files it shares bytes with.
void blockAfterPut(const FolderWork& folder, std::int32_t f, std::uint8_t* dest) {
    std::memcpy(dest, folder.original[f], static_cast<std::size_t>(folder.files[f].cut.length));
    for (std::int32_t g = 0; g < folder.fileCount; ++g) {
        if (folder.files[g].changes) {
            const auto put = [&](std::int32_t ix, std::int32_t iy, const SectorAddress&) {
                if (folder.edited[g][iy] != folder.original[g][iy]) {
                    dest[ix] = folder.edited[g][iy];
                }
                return true;
            };
            forEachSharedByte(folder.files[f], folder.files[g], put);
        }
    }
}

// The copy read back: as long as the image, with the same disks of the
// same kinds, each file going back to the same disk, and every mapped block
// (those of the folder's files, and of every other file of the plan whose
// disk holds it whole) reading, byte for byte, as the edits make it.
bool verifyCopy(const FolderWork& folder, PutBackWork& work, const Replacement& output, const char** failed) {
    *failed = "";
    if (!work.copy.open(output.path()) || work.copy.fileSize() != folder.image.fileSize() ||
        work.copy.diskCount() != folder.image.diskCount()) {
        work.copy.open(nullptr);
        return false;
    }
    bool system[kMaxDisks];
    std::int32_t target[kMaxPlanFiles];
    findTargets(work.copy, folder, system, target);
    bool good =
        std::memcmp(system, folder.diskIsSystem, sizeof(bool) * static_cast<std::size_t>(work.copy.diskCount())) == 0;
    for (std::int32_t f = 0; good && f < folder.fileCount; ++f) {
        const PlanFile& file = folder.files[f];
        if (file.segments == 0) {
            continue;
        }
        good = target[f] == file.disk;
        if (good) {
            const FixedCut& cut = file.cut;
            const std::int32_t total = cut.offset + cut.length;
            RunEnd end{};
            const PlanDisk disk(work.copy, file.disk);
            blockAfterPut(folder, f, work.expected);
            good = total <= PutBackWork::kReadBackSize &&
                   disk.reader().readRun({cut.track, cut.cylinder, cut.head, cut.sector}, kPlanSizeCode,
                                        work.readBack, total, &end) == total &&
                   std::memcmp(work.readBack + cut.offset, work.expected, static_cast<std::size_t>(cut.length)) == 0;
        }
        if (!good) {
            *failed = file.name;
        }
    }
    work.copy.open(nullptr);
    return good;
}

// What the put-back will do, on standard output, before anything is
// written: a line for each file that changes the image and for each file
// its edit changes too (whether the folder holds that one or not), one for
// the folder's files that change nothing, and one for each kind of disk
// whose files are left out.
void reportChanges(const FolderWork& folder, const char* image, const Kinds& kinds) {
    std::int32_t unchanged = 0;
    for (std::int32_t f = 0; f < folder.fileCount; ++f) {
        const PlanFile& file = folder.files[f];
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
        for (std::int32_t other = 0; other < folder.fileCount; ++other) {
            if ((file.affected >> other & 1u) != 0) {
                std::printf("%s: shares bytes with %s, which now reads differently too\n", file.name,
                            folder.files[other].name);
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
bool writeAndCommit(const FolderWork& folder, PutBackWork& work, Replacement& output, const char* image,
                    const char* newImage) {
    const int error = writeCopy(folder, work, output, image, newImage);
    if (error != 0) {
        std::fprintf(stderr, "%s: cannot write: %s; nothing written\n", newImage, writeErrorWords(error));
        return false;
    }
    const char* failed = "";
    if (!verifyCopy(folder, work, output, &failed)) {
        output.abandon();
        std::fprintf(stderr, "%s: the copy does not read back as written%s%s; nothing written\n", newImage,
                     *failed != '\0' ? " at " : "", failed);
        return false;
    }
    const int renamed = output.commit(newImage);
    if (renamed != 0) {
        std::fprintf(stderr, "%s: cannot write: %s; nothing written\n", newImage, writeErrorWords(renamed));
        return false;
    }
    return true;
}

}  // namespace

int putBack(FolderWork& folder, PutBackWork& work, Replacement& output, const char* image, const char* newImage) {
    if (!openFolderImage(folder, image)) {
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
    gatherPlan(folder);
    Kinds kinds = findDisks(folder);
    if (!readFolder(folder, image, &kinds)) {
        return 1;
    }
    if (!checkSharedBytes(folder)) {
        return 1;
    }
    reportChanges(folder, image, kinds);
    return writeAndCommit(folder, work, output, image, newImage) ? 0 : 1;
}
