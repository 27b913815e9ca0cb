// The plan's files of the current folder against their blocks in IMAGE,
// for the commands that start from a folder of cut files (`--put`,
// `--make-patches`): every file of both plans, the disk a cut of IMAGE takes
// each from, where its block lies in the image, and both versions of it
// (the folder's and IMAGE's), and whether edits of blocks that share bytes
// of the image agree there. A folder's NAME.bps stands in for NAME, or is
// checked against it, when the command takes patches.
//
// The tables are those of a FolderWork, sized by the plan, that the command
// is handed: nothing is allocated.
#ifndef D88CUT_FOLDER_FOLDER_H
#define D88CUT_FOLDER_FOLDER_H

#include <cstddef>
#include <cstdint>

#include "bps/bps.h"
#include "d88/d88_image.h"
#include "plan/plan.h"

constexpr std::int32_t kMaxPlanFiles = 37;
// NAME.bps, with room for the longest name of the plan.
constexpr std::int32_t kPatchNameSize = kCutNameSize + 4;

// A stretch of a block that lies in one sector's data.
struct Segment {
    std::int64_t pos;          // file position of its first byte
    std::int32_t blockOffset;  // where it starts in the block
    std::int32_t length;
    SectorAddress at;
};

struct PlanFile {
    char name[kCutNameSize];
    char patchName[kPatchNameSize];  // NAME.bps
    FixedCut cut;
    bool system;
    std::int32_t disk;     // where it goes back: the last disk holding it whole, or -1
    bool present;          // the folder holds the file, or a patch the command takes for it
    bool patch;            // the folder holds NAME.bps
    bool fromPatch;        // edited[] was made by applying NAME.bps to the block (NAME is not there)
    bool changes;          // it differs from IMAGE
    std::uint64_t affected;  // other files whose bytes its edit changes, by index
    std::int32_t segments;
    Segment segment[kMaxPlanSteps];
};

// The working tables of a command on the folder, made once by its caller
// and handed to each step: IMAGE, the plan's files, and their bytes.
struct FolderWork {
    explicit FolderWork(D88Image& opened) : image(opened) {}
    FolderWork(const FolderWork&) = delete;
    FolderWork& operator=(const FolderWork&) = delete;

    D88Image& image;
    PlanFile files[kMaxPlanFiles];
    std::int32_t fileCount = 0;
    // Each file's bytes as the folder gives them, and its block as IMAGE
    // holds it; both are valid for a file that passed readFolder.
    std::uint8_t edited[kMaxPlanFiles][kMaxBlockLength];
    std::uint8_t original[kMaxPlanFiles][kMaxBlockLength];
    // The kind of each disk of IMAGE, as findDisks found it.
    bool diskIsSystem[kMaxDisks];
    // The patch being read, and what it makes where the folder holds its
    // file as well.
    std::uint8_t patchBytes[kBpsMaxPatchSize];
    std::uint8_t made[kMaxBlockLength];
};

// Tells the kind of each disk of `image`, and for each file of the folder's
// plan the last disk of its kind that holds its block whole (a cut of the
// image leaves that disk's file), or -1.
void findTargets(D88Image& image, const FolderWork& folder, bool* system, std::int32_t* target);

// Which kinds of disk the image holds; files of a kind it lacks are left
// out, with one line for the kind.
struct Kinds {
    bool holds[2];    // companion, system
    bool leftOut[2];  // the folder holds files of a kind the image lacks
};

// Opens IMAGE for a command that starts from the folder. Refused, in one
// line on standard error: a file that cannot be opened, and one that is no
// D88 image (the verdict --list gives).
bool openFolderImage(FolderWork& folder, const char* image);

// The closing lines of a command on the folder: how many of its files
// change nothing, and each kind of disk whose files were left out.
void reportRest(const char* image, std::int32_t unchanged, const Kinds& kinds);

// Every file of both plans, none of them read yet.
void gatherPlan(FolderWork& folder);

// Each file's disk: the one a cut of the image takes it from, or -1 when no
// disk of its kind holds its block whole.
Kinds findDisks(FolderWork& folder);

// What a command does with the folder's NAME.bps: `take` applies it to the
// block, and it stands in for NAME (or must make NAME's bytes when NAME is
// there too); `note` only notes that it is there.
enum class PatchUse : std::uint8_t { take, note };

// Reads every plan file of the folder and checks it: readable, its block's
// size, a disk that holds its block whole, the block readable from IMAGE,
// and a patch taken that applies to the block. Each refusal is one line on
// standard error, naming the file (or the patch); true when there was none.
// A file that passes has its block mapped and both versions in memory.
bool readFolder(FolderWork& folder, const char* image, Kinds* kinds, PatchUse use = PatchUse::take);

// Maps every other block of the plan that a disk holds whole, and compares
// every pair of mapped blocks (and each with itself) over the bytes they
// share, noting in `affected` whose edit changes whom. Two files of the
// folder that want different bytes there, or a file that gives one byte of
// the image two values, could never go back together: each such refusal is
// one line on standard error; true when there was none.
bool checkSharedBytes(FolderWork& folder);

// Calls visit(ix, iy) for every byte of the image that the blocks of both
// files hold, with its offset in each block, until visit returns false;
// false then.
template <class Visit>
bool forEachSharedByte(const PlanFile& x, const PlanFile& y, Visit visit) {
    for (std::int32_t i = 0; i < x.segments; ++i) {
        const Segment& sx = x.segment[i];
        for (std::int32_t j = 0; j < y.segments; ++j) {
            const Segment& sy = y.segment[j];
            const std::int64_t from = sx.pos > sy.pos ? sx.pos : sy.pos;
            const std::int64_t to = sx.pos + sx.length < sy.pos + sy.length ? sx.pos + sx.length : sy.pos + sy.length;
            for (std::int64_t pos = from; pos < to; ++pos) {
                if (!visit(static_cast<std::int32_t>(sx.blockOffset + (pos - sx.pos)),
                           static_cast<std::int32_t>(sy.blockOffset + (pos - sy.pos)), sx.at)) {
                    return false;
                }
            }
        }
    }
    return true;
}

#endif
