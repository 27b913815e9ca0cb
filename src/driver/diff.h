// `d88cut --diff IMAGE OTHER [NAME...]`: where two dumps of one set of
// disks differ, byte by byte, block by block. The disks pair as
// `--compare` pairs them (compare.h); for each block of the plan on each
// paired disk (or only the blocks NAMEd), whether the two hold it whole and
// alike, whole and different, or not both whole, and for a block that
// differs every stretch of differing bytes with the sector where it lies.
//
// The page reads the same report (`--diff --json`), and through the same
// reader one block's bytes with the sectors they come from.
#ifndef D88CUT_DRIVER_DIFF_H
#define D88CUT_DRIVER_DIFF_H

#include <cstdint>
#include <cstdio>

#include "d88/d88_image.h"
#include "plan/plan.h"

enum class DiffFormat : std::uint8_t { text, json };
constexpr int kDiffJsonVersion = 1;

// Compares the blocks of `names` (all of the plan when `nameCount` is 0)
// in the two dumps of `paths` and prints the report on `out`. Returns the
// exit status as cmp gives it: 0 when every block both hold whole reads
// alike, 1 when one differs, 2 on a refusal (one line on `err`: a dump
// that cannot be opened or is no D88 image, a NAME not in the plan).
int diffDumps(const char* const* paths, const char* const* names, std::int32_t nameCount, std::FILE* out,
              std::FILE* err, DiffFormat format = DiffFormat::text);

// What the page asks beyond the command's report: each block's disk in
// each dump (from 1, 0 for none), its whole bytes on both sides and the
// sectors of its run, in each block of the JSON.
enum class DiffBytes : std::uint8_t { stretches, whole };

// The report as JSON alone, as --diff --json prints it, with `bytes` as
// asked.
int diffDumpsJson(const char* const* paths, const char* const* names, std::int32_t nameCount, std::FILE* out,
                  std::FILE* err, DiffBytes bytes);

// The sectors of a block's run: where each piece of the block begins in
// the block, the sector's place (its ID's size code is the plan's) and the
// offset in that sector where the piece begins.
struct BlockSector {
    std::int32_t blockOffset;
    SectorAddress at;
    std::int32_t sectorOffset;
};
struct BlockSectors {
    std::int32_t count;
    BlockSector sector[kMaxPlanSteps];
};

// Reads the block `cut` of the selected disk of `image` into `bytes` (at
// least cut.length bytes) by the walk every command shares, and the
// sectors it comes from into `sectors`. True when the disk holds it whole
// and every byte could be read.
bool readBlockBytes(D88Image& image, const FixedCut& cut, std::uint8_t* bytes, BlockSectors* sectors);

#endif
