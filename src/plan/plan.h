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

// The system disk's blocks with names of their own, in the order they run.
inline constexpr FixedCut kFixedCuts[3] = {
    //  file       track  cyl  head  sector  offset  length
    {"PROG",          0,   0,    0,      2,      0,   5120},
    {"PCMPRG",        4,   2,    0,     10,    120,    256},
    {"PCMDAT",        6,   3,    0,     11,      0,  11264},
};

// System disk.
inline constexpr CutEntry cutListMA0[10] = {
    // track  sector  offset  length       file
    {    19,     12,      0,   3584 },  // MA000
    {    49,     10,    208,   1536 },  // MA001
    {    34,     13,    252,   1280 },  // MA002
    {    34,     16,    125,    768 },  // MA003
    {    41,      8,     15,   1792 },  // MA004
    {    42,     15,    188,    768 },  // MA005
    {    67,     14,    169,    768 },  // MA006
    {    74,      7,    168,   2560 },  // MA007
    {    77,      1,     79,   1792 },  // MA008
    {     0,      0,      0,      0 },
};

inline constexpr CutEntry cutListMB0[8] = {
    // track  sector  offset  length       file
    {    20,     10,      0,   1792 },  // MB000
    {    35,      2,    254,    256 },  // MB001
    {    41,     15,     16,    512 },  // MB002
    {    43,      2,     61,    512 },  // MB003
    {    68,      1,     42,    768 },  // MB004
    {    74,     16,    169,   1024 },  // MB005
    {    77,      7,    208,   1280 },  // MB006
    {     0,      0,      0,      0 },
};

// Companion disks.
inline constexpr CutEntry cutListMA1[10] = {
    // track  sector  offset  length       file
    {     6,      1,    117,    768 },  // MA100
    {    12,      8,     10,   1536 },  // MA101
    {    19,      3,     22,   1024 },  // MA102
    {    46,      7,     82,   2560 },  // MA103
    {    52,      4,    211,   1792 },  // MA104
    {    60,     11,     59,   1792 },  // MA105
    {    62,      8,    207,   3840 },  // MA106
    {    75,     13,      0,    512 },  // MA107
    {    76,      2,      0,    768 },  // MA108
    {     0,      0,      0,      0 },
};

inline constexpr CutEntry cutListMB1[10] = {
    // track  sector  offset  length       file
    {     6,      3,    246,    768 },  // MB100
    {    12,     13,    139,   1280 },  // MB101
    {    19,      6,     23,    512 },  // MB102
    {    46,     15,    211,   2048 },  // MB103
    {    52,      9,    212,   1536 },  // MB104
    {    60,     13,    188,    768 },  // MB105
    {    61,      1,    211,   1536 },  // MB106
    {    65,     10,      0,   1792 },  // MB107
    {    75,     15,      0,    512 },  // MB108
    {     0,      0,      0,      0 },
};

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

// True when the disk's boot sector (track 0, C0 H0 R1 of the plan's size)
// is on its track once, with the status 0x00 or 0x10 (the deleted mark), and
// the file holds all its data. Only then does its kind tell: a disk whose
// boot sector is unsound reads as a companion disk unless the bytes it has
// carry the signature, and it takes no rank among the disks of its kind.
bool bootSectorSound(const PlanDisk& disk);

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
