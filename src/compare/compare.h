// `d88cut --compare IMAGE IMAGE...`: several dumps of one set of disks held
// against each other block by block, without writing anything. The disks
// pair across the dumps by kind and rank (dumps.h); for each block of the
// plan on each paired disk, each dump's reading (whole with its CRC32,
// read in part up to the sector where its run stops, absent, or no such
// disk), the verdict, the groups of dumps that read it alike, and the
// blocks that `--mend` of each dump from the others makes whole.
#ifndef D88CUT_COMPARE_COMPARE_H
#define D88CUT_COMPARE_COMPARE_H

#include <cstdint>
#include <cstdio>

#include "dumps/dumps.h"
#include "listing/listing.h"
#include "mend/mend.h"
#include "plan/plan.h"

enum class CompareFormat : std::uint8_t { text, json };
constexpr int kCompareJsonVersion = 1;

// The blocks each dump's mend makes whole, by paired disk: a paired disk
// is one of at most kMaxDisks ranks of each kind.
constexpr std::int32_t kMaxPairs = 2 * kMaxDisks;

// What is weighed of each dump before its rows are read: the kind and rank
// each of its disks stands in (its own, or what a dry run of the mend
// found it stands for), what the mend of it from the others does, and the
// rows in which its disk is not the row's disk.
struct Placed {
    DumpDisk disk[kMaxDisks];
    std::int8_t partner[kMaxDisks][kMaxDumps];  // as MendForecast has it
    bool donor[kMaxDumps];
    std::int32_t otherSectors;
    bool bootMended[kMaxDisks];
    bool otherDisk[kMaxPairs];
};

// The rows the disks of a set of dumps stand in, as pairOpenDumps finds
// them, and what each dump's mend from the others makes whole.
struct Pairing {
    Placed placed[kMaxDumps];
    // The highest rank of each kind that any dump holds.
    std::int32_t highest[2];
    bool mendable[kMaxDumps][kMaxPairs][kMaxPlanCuts];
    // The dry run of one dump's mend at a time, and the pairs of disks the
    // dry runs weighed.
    MendForecast forecast;
    PairMemo memo;
};

// One dump's reading of one block.
struct Reading {
    bool disk;        // the dump holds the paired disk
    BlockState state;
    bool crcKnown;    // whole, and every byte of it could be read
    bool flagged;     // a sector of its run is flagged: an error or deleted mark, a doubled ID
    bool doubled;     // a sector of its run is on its track more than once
    bool sound;       // crcKnown, and every sector of it sound as the mend weighs one
    bool otherDisk;   // the dump's disk of the row is not the row's disk
    std::uint32_t crc32;
    std::int32_t total;
    RunEnd end;
};

// The blocks of a paired disk: the cut's plan and every dump's readings.
struct PairedDisk {
    bool system;
    std::int32_t rank;
    std::int32_t blocks;
    char names[kMaxPlanCuts][kCutNameSize];
    FixedCut cuts[kMaxPlanCuts];
    Reading readings[kMaxDumps][kMaxPlanCuts];
};

// What the comparison works in beside the mend's: the pairing and the rows
// of one paired disk at a time. Made once by whoever runs the tool.
struct CompareWork {
    CompareWork() = default;
    CompareWork(const CompareWork&) = delete;
    CompareWork& operator=(const CompareWork&) = delete;

    Pairing pairing;
    PairedDisk pair;
};

// Compares the `count` dumps of `paths`, opened in `mend`'s set and each
// one's mend run dry in its plan, and prints the report on `out`, as
// text or as one JSON document. A dump that cannot be opened or is no D88
// image, and more than kMaxDumps, are refused in one line on `err`. Returns
// the exit status: 0 once compared, 1 on a refusal.
int compareDumps(MendWork& mend, CompareWork& work, const char* const* paths, std::int32_t count, std::FILE* out,
                 std::FILE* err, CompareFormat format = CompareFormat::text);

// The rows of the report for the dumps of `set`: each disk in the rows of
// its kind and rank, and a disk whose boot sector is unsound in those of
// the disk the mend pairs it with first (or in none), the mend run dry in
// `plan`. Every command that holds the dumps' disks side by side pairs
// them by this one call, so that they all pair alike.
void pairOpenDumps(Pairing& pairing, DumpSet& set, MendPlan& plan);
// After pairOpenDumps: the highest rank of the kind that any dump holds,
// and the disk of `dump` in the rows of that kind and rank, or -1.
std::int32_t pairedRanks(const Pairing& pairing, bool system);
std::int32_t pairedDisk(const Pairing& pairing, const DumpSet& set, std::int32_t dump, bool system, std::int32_t rank);

#endif
