// `d88cut --compare IMAGE IMAGE...`: several dumps of one set of disks held
// against each other block by block, without writing anything. The disks
// pair across the dumps by kind and rank (dumps.h); for each block of the
// plan on each paired disk, each dump's reading (whole with its CRC32,
// read in part up to the sector where its run stops, absent, or no such
// disk), the verdict, the groups of dumps that read it alike, and the
// blocks that `--mend` of each dump from the others makes whole.
#ifndef D88CUT_DRIVER_COMPARE_H
#define D88CUT_DRIVER_COMPARE_H

#include <cstdint>
#include <cstdio>

enum class CompareFormat : std::uint8_t { text, json };
constexpr int kCompareJsonVersion = 1;

// Compares the `count` dumps of `paths` and prints the report on `out`, as
// text or as one JSON document. A dump that cannot be opened or is no D88
// image, and more than kMaxDumps, are refused in one line on `err`. Returns
// the exit status: 0 once compared, 1 on a refusal.
int compareDumps(const char* const* paths, std::int32_t count, std::FILE* out, std::FILE* err,
                 CompareFormat format = CompareFormat::text);

// The rows of the report for the dumps openDumps opened: each disk in the
// rows of its kind and rank, and a disk whose boot sector is unsound in
// those of the disk the mend pairs it with first (or in none). Every
// command that holds the dumps' disks side by side pairs them by this one
// call, so that they all pair alike.
void pairOpenDumps();
// After pairOpenDumps: the highest rank of the kind that any dump holds,
// and the disk of `dump` in the rows of that kind and rank, or -1.
std::int32_t pairedRanks(bool system);
std::int32_t pairedDisk(std::int32_t dump, bool system, std::int32_t rank);

#endif
