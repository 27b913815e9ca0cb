// Several dumps of the same set of disks, opened side by side for the
// commands that weigh one dump against others (`--compare`, `--mend`):
// each dump refused in one line when it cannot be read, and each of its
// disks with its kind and its rank among the disks of that kind, so that
// the disks pair across dumps as the cut sees them - the system disk with
// the system disk, the n-th companion disk with the n-th companion disk,
// whatever file each lies in and wherever in it. A disk whose boot sector
// is unsound has no rank: its kind is not known, and it pairs by content.
//
// The set is one object, sized by kMaxDumps and kMaxDisks: nothing is
// allocated. A command makes it (or is handed it) and hands it to each step.
#ifndef D88CUT_DUMPS_DUMPS_H
#define D88CUT_DUMPS_DUMPS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "d88/d88_image.h"
#include "dumps/sector_table.h"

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
    const char* path;  // or the name of a dump that lies in memory
    // The path as a report's line shows it (report_words.h, lineText).
    char shown[kShownNameSize];
    // The disks to pair; a run of padding at the end of the file (see
    // paddingStart) holds none.
    std::int32_t disks;
    DumpDisk disk[kMaxDisks];
};

// The dumps a command holds side by side, in the order it names them, and
// the cache every read of their sectors goes through.
struct DumpSet {
    DumpSet() = default;
    DumpSet(const DumpSet&) = delete;
    DumpSet& operator=(const DumpSet&) = delete;

    D88Image image[kMaxDumps];
    Dump dump[kMaxDumps];
    std::int32_t count = 0;
    ReadCache cache;
};

// Opens the `count` dumps of `paths` in order into `set` and finds their
// disks; any that was open before is closed and the cache forgotten. The
// first refusal is one line on `err` and the rest are not opened; more
// than kMaxDumps are refused as well.
bool openDumps(DumpSet& set, const char* const* paths, std::int32_t count, std::FILE* err);

// A dump that lies in memory, for a step run with no file (a test, a fuzz
// target): the name shown where a file's path would be, and its bytes, which
// the caller keeps unchanged while the set holds them.
struct DumpBytes {
    const char* name;
    const std::uint8_t* bytes;
    std::int64_t size;
};
// Opens the `count` dumps of `dumps` as the other openDumps opens files,
// with the same refusals; each is read where it lies.
bool openDumps(DumpSet& set, const DumpBytes* dumps, std::int32_t count, std::FILE* err);

// The disk of `dump` of that kind and rank, or -1 when it holds none.
std::int32_t findPartner(const Dump& dump, bool system, std::int32_t rank);

// The dumps of a set as a mend of one of them from all the others weighs
// them: that dump at place 0, the others after it in the command's order.
// A value: the set itself keeps the command's order.
class DumpOrder {
public:
    DumpOrder(DumpSet& set, std::int32_t first) : dumps(&set), weighedFirst(first) {}
    std::int32_t count() const { return dumps->count; }
    // The place in the command's order of the dump at `place` in this one.
    std::int32_t named(std::int32_t place) const {
        return place == 0 ? weighedFirst : place <= weighedFirst ? place - 1 : place;
    }
    D88Image& imageAt(std::int32_t place) const { return dumps->image[named(place)]; }
    const Dump& dumpAt(std::int32_t place) const { return dumps->dump[named(place)]; }
    ReadCache& cache() const { return dumps->cache; }

private:
    DumpSet* dumps;
    std::int32_t weighedFirst;
};

#endif
