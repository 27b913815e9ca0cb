// Several dumps of the same set of disks, opened side by side for the
// commands that weigh one dump against others (`--compare`, `--mend`):
// each dump refused in one line when it cannot be read, and each of its
// disks with its kind and its rank among the disks of that kind, so that
// the disks pair across dumps as the cut sees them - the system disk with
// the system disk, the n-th companion disk with the n-th companion disk,
// whatever file each lies in and wherever in it. A disk whose boot sector
// is unsound has no rank: its kind is not known, and it pairs by content.
//
// The tables are static, sized by kMaxDumps and kMaxDisks: nothing is
// allocated.
#ifndef D88CUT_DRIVER_DUMPS_H
#define D88CUT_DRIVER_DUMPS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "d88/d88_image.h"

constexpr std::int32_t kMaxDumps = 16;

// A disk of a dump as the cut sees it: its kind, by the boot sector's
// signature, and its rank among the dump's disks of that kind, from 1.
// A disk whose boot sector is unsound (missing, short, with an error
// status or on its track twice) has rank 0 and is left out of the count,
// so that the disks of its kind after it keep their ranks.
struct DumpDisk {
    bool system;
    std::int32_t rank;
};

constexpr std::size_t kShownNameSize = 1024;

struct Dump {
    const char* path;
    // The path as a report's line shows it (report_words.h, lineText).
    char shown[kShownNameSize];
    // The disks to pair; a run of padding at the end of the file (see
    // paddingStart) holds none.
    std::int32_t disks;
    DumpDisk disk[kMaxDisks];
};

// Each dump's image and disks, dump 0 first: in the order the command
// names them, unless weighFirst has put another dump before the rest.
struct DumpImages {
    D88Image& operator[](std::int32_t dump) const;
};
struct DumpTable {
    Dump& operator[](std::int32_t dump) const;
};
extern const DumpImages dumpImage;
extern const DumpTable dumps;
extern std::int32_t dumpCount;

// Makes `dump` (as the command names them) dump 0, the others after it in
// their order, as a mend of it from all the others sees them; 0 restores
// the command's order.
void weighFirst(std::int32_t dump);
// The place in the command's order of the dump at `dump` in the present one.
std::int32_t commandPlace(std::int32_t dump);

// Opens the `count` dumps of `paths` in order and finds their disks; any
// that was open before is closed. The first refusal is one line on `err`
// and the rest are not opened; more than kMaxDumps are refused as well.
bool openDumps(const char* const* paths, std::int32_t count, std::FILE* err);

// Selects a disk of a dump for a walk of the plan (sectors 1 to 16).
void selectDumpDisk(std::int32_t dump, std::int32_t disk);

// The disk of `dump` of that kind and rank, or -1 when it holds none.
std::int32_t findPartner(std::int32_t dump, bool system, std::int32_t rank);

#endif
