// The cut plan, the block cutter and the walk over the disks of an image.
//
// Every disk of the image is selected in turn; its boot sector tells the
// system disk from a companion disk, and the matching plan cuts its blocks
// into files in the current directory. All blocks are addressed in sectors
// of 256 bytes (size code 1), numbered 1 to 16 on each track, on two heads.
#ifndef D88CUT_DRIVER_CUT_PLAN_H
#define D88CUT_DRIVER_CUT_PLAN_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "d88/d88_image.h"

// Every read of the run lands at the start of this buffer, which is never
// cleared: bytes past the latest read keep what earlier reads left.
constexpr std::int32_t kWorkBufferSize = 0x50000;
extern std::uint8_t workBuffer[kWorkBufferSize];

// The one image of the run; it closes the file when the program exits.
extern D88Image d88Image;

// The boot sector of the system disk carries this at bytes 1 to 16.
constexpr std::int32_t kSignatureOffset = 1;
constexpr std::int32_t kSignatureSize = 16;
constexpr std::int32_t kBootReadSize = 19;
constexpr char systemDiskSignature[kSignatureSize + 1] = "Super LaydockSys";

constexpr std::int32_t kSectorsFirst = 1;
constexpr std::int32_t kSectorsLast = 16;
constexpr std::int32_t kPlanSizeCode = 1;

// One row of a numbered cut list; the row's index numbers its file. The
// cylinder is the track index halved, the head its lowest bit. A row with
// track 0 ends a list, so no listed block starts on track 0.
struct CutEntry {
    std::int32_t track;
    std::int32_t sector;
    std::int32_t offset;
    std::int32_t length;
};

// A block of the system disk with a name of its own.
struct FixedCut {
    const char* name;
    std::int32_t track;
    std::int32_t cylinder;
    std::int32_t head;
    std::int32_t sector;
    std::int32_t offset;
    std::int32_t length;
};

extern const FixedCut kFixedCuts[3];
extern const CutEntry cutListMA0[10];
extern const CutEntry cutListMB0[8];
extern const CutEntry cutListMA1[10];
extern const CutEntry cutListMB1[10];

// What became of one block of the plan: how much of it the image holds,
// and, for a cut, whether its file was written.
enum class BlockState : std::uint8_t {
    whole,
    partial,  // the first steps of its run were read, not all
    absent,   // not even the first step: the cut skips it without a word
};
enum class WriteResult : std::uint8_t { notTried, written, failed };
struct BlockOutcome {
    BlockState state;
    WriteResult write;
    int writeError;      // errno of a failed write
    std::int32_t total;  // bytes of the run: offset + length
    RunEnd end;          // where the run stopped, when it came up short
};

// The most steps of 256 bytes that a block of the plan takes (PCMDAT: 44).
constexpr std::int32_t kMaxPlanSteps = 48;

// Reads offset + length bytes of consecutive sectors from the given first
// sector and writes the `length` bytes from `offset` on to the file `name`.
// A block that cannot be read whole is not written and leaves any file of
// that name as it was.
BlockOutcome cutBlockOutcome(const char* name, std::int32_t track, std::int32_t cylinder, std::int32_t head,
                             std::int32_t sector, std::int32_t sizeCode, std::int32_t offset,
                             std::int32_t length);
// The same, true once the file has been written and closed.
bool cutBlock(const char* name, std::int32_t track, std::int32_t cylinder, std::int32_t head,
              std::int32_t sector, std::int32_t sizeCode, std::int32_t offset,
              std::int32_t length);

// Says in words where a run that came up short stopped, as "no sector C17
// H0 R3 of track 34" or "sector C17 H0 R3 of track 34 holds only 128
// bytes".
void describeStop(const RunEnd& end, char* text, std::size_t size);

// The plans of the two kinds of disk, run on the selected disk.
void cutSystemDisk();
void cutCompanionDisk();

// Reads the selected disk's boot sector into the work buffer; true when it
// carries the system disk's signature.
bool isSystemDisk();
bool isSystemDisk(D88Image& image);

// The cut at `index` of a kind of disk's plan, in the order the plan runs,
// with its file name in `name` (at least kCutNameSize bytes). False past
// the plan's last cut.
constexpr std::int32_t kCutNameSize = 16;
bool plannedCut(bool systemDisk, std::int32_t index, char* name, FixedCut* cut);

// What the latest run did with each block, disk by disk in file order and
// block by block in plan order, for front ends: d88cutMain starts afresh.
constexpr std::int32_t kMaxPlanCuts = 19;
void forgetOutcomes();
std::int32_t outcomeDiskCount();
bool outcomeWasSystem(std::int32_t disk);
// Null past the disk's plan.
const BlockOutcome* blockOutcome(std::int32_t disk, std::int32_t index);

// How many files of this process could not be created or written.
std::int32_t outputFailures();

// The cut of the open image: every disk in file order, each by its kind's
// plan. Returns the exit status: 1 once a file could not be written.
int cutImage();

#endif
