// The plan: which blocks each kind of disk holds, where each lies, the
// name of its file, and how a disk tells its kind.
//
// A disk's boot sector tells the system disk from a companion disk, and the
// plan of its kind names its blocks. All blocks are addressed in sectors of
// 256 bytes (size code 1), numbered 1 to 16 on each track, on two heads.
#ifndef D88CUT_PLAN_PLAN_H
#define D88CUT_PLAN_PLAN_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "d88/d88_image.h"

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
// The most steps of 256 bytes that a block of the plan takes (PCMDAT: 44).
constexpr std::int32_t kMaxPlanSteps = 48;

// One disk of one image as the plan walks it, its sectors numbered 1 to 16:
// a value, handed to each step that reads the disk. Each step that reads
// through it selects its disk afresh (the image keeps the disk it selected
// last, so that costs nothing while one disk is walked), and so no step
// relies on a selection that an earlier call left behind.
class PlanDisk {
public:
    PlanDisk(D88Image& image, std::int32_t index) : owner(&image), disk(index) {}
    // The image to read the disk through: this disk selected for the walk.
    D88Image& reader() const;
    std::int32_t index() const { return disk; }

private:
    D88Image* owner;
    std::int32_t disk;
};

// True when the disk's boot sector carries the system disk's signature. A
// boot sector read short of the signature's end is a companion disk's.
bool isSystemDisk(const PlanDisk& disk);
// The same, of the disk selected in `image`.
bool isSystemDisk(D88Image& image);

// Selects a disk of `image` for a walk of the plan, for the steps that are
// handed the image rather than a PlanDisk.
void selectForPlan(D88Image& image, std::int32_t disk);

// The index of a kind of disk in tables of both kinds: companion 0, system 1.
std::int32_t kindIndex(bool system);

// The cut at `index` of a kind of disk's plan, in the order the plan runs,
// with its file name in `name` (at least kCutNameSize bytes). False past
// the plan's last cut.
constexpr std::int32_t kCutNameSize = 16;
bool plannedCut(bool systemDisk, std::int32_t index, char* name, FixedCut* cut);
// The most cuts a kind of disk's plan holds.
constexpr std::int32_t kMaxPlanCuts = 19;
// The largest block of the plan (PCMDAT).
constexpr std::int32_t kMaxBlockLength = 11264;

#endif
