// The report of `d88cut --compare`: the dumps, then for each paired disk
// (the system disks first, then the companion disks, each kind by rank)
// each block of its plan with its verdict and every dump's reading, then
// the blocks `--mend` makes whole in each dump, then the totals.
//
// The text has one record a line, its fields in a fixed order, separated by
// spaces and padded for the eye; only a dump's file name is quoted:
//
//   dump D "FILE"
//   block KIND RANK NAME LENGTH VERDICT groups G
//   reading D KIND RANK NAME whole crc32 XXXXXXXX [flagged]
//   reading D KIND RANK NAME partial READ of TOTAL stop SECTOR missing|short [flagged]
//   reading D KIND RANK NAME absent stop SECTOR missing|short [flagged]
//   reading D KIND RANK NAME no-disk
//   reading D KIND RANK NAME other-disk STATE...
//   mendable D KIND RANK NAME
//   unknown-kind D disk N
//   not-same-disk D KIND RANK disk N
//   left-out D E
//   other-sectors D N
//   mendable-boot D
//   total dumps N blocks B same S same-where-whole W differs F none-whole X mendable M
//
// VERDICT is `same` when every dump that holds the disk holds the block
// whole and they read alike, `same-where-whole` when those that hold it
// whole read alike and some dump holds it only in part or not at all,
// `differs` when the dumps that hold it whole read it in more than one way,
// and `none-whole` when no dump holds it whole. Dumps read alike when their
// bytes of the block have the same CRC32. G lists the groups of dumps that
// read alike, each as its dump numbers joined by commas, the groups joined
// by slashes (in the order of their first dumps), or `-` when there is none.
//
// A block is mendable in a dump when `--mend` of that dump from all the
// others, in the order given, would make it whole: the mend's own plan,
// run dry for every dump. Its pairing gives the dumps that mend would
// leave out (`left-out`: none of their disks pairs), and its plan the
// sectors it mends outside the blocks (`other-sectors`, only when there
// are any) and whether a boot sector is among them (`mendable-boot`).
//
// A disk whose boot sector is unsound has no rank (dumps.h) and is named
// (`unknown-kind`); it stands in the rows of the disk the mend pairs it
// with first, so that the grid and the mend see one pairing. One that
// pairs with no disk of a rank, or with one whose rows another disk of its
// dump already fills, is in no row.
//
// In each row the disks are grouped by the mend's majority guard (most
// sectors sound in both read alike): the largest group is the row's disk,
// on a tie the group of the first dump. A disk outside it is not the same
// disk (`not-same-disk`); its readings say `other-disk` before the state
// and take no part in the verdict or the groups.
#include "driver/compare.h"

#include <cstring>
#include <initializer_list>

#include "driver/dumps.h"
#include "driver/mend.h"
#include "listing/listing.h"
#include "plan/plan.h"
#include "report/report_words.h"

namespace {

enum class Verdict : std::uint8_t { same, sameWhereWhole, differs, noneWhole };

const char* verdictName(Verdict verdict) {
    switch (verdict) {
        case Verdict::same: return "same";
        case Verdict::sameWhereWhole: return "same-where-whole";
        case Verdict::differs: return "differs";
        default: return "none-whole";
    }
}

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

// The deleted-data status is a mark, not an error.
constexpr std::uint8_t kDeletedStatus = 0x10;

// The blocks of a paired disk: the cut's plan and every dump's readings.
struct PairedDisk {
    bool system;
    std::int32_t rank;
    std::int32_t blocks;
    char names[kMaxPlanCuts][kCutNameSize];
    FixedCut cuts[kMaxPlanCuts];
    Reading readings[kMaxDumps][kMaxPlanCuts];
};
PairedDisk pair;

// What a block's readings give: the group of each dump (-1 for none), the
// groups' count, and the dumps in which the mend makes it whole.
struct BlockResult {
    Verdict verdict;
    std::int32_t groups;
    std::int32_t groupOf[kMaxDumps];
    bool mendable[kMaxDumps];
};

struct Totals {
    std::int32_t blocks;
    std::int32_t byVerdict[4];
    std::int32_t mendable;
};

// The blocks each dump's mend makes whole, by paired disk: a paired disk
// is one of at most kMaxDisks ranks of each kind.
constexpr std::int32_t kMaxPairs = 2 * kMaxDisks;
bool mendable[kMaxDumps][kMaxPairs][kMaxPlanCuts];
MendForecast forecast;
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
Placed placed[kMaxDumps];
// The highest rank of each kind that any dump holds.
std::int32_t highest[2];

std::int32_t pairIndexOf(bool system, std::int32_t rank) {
    return system ? rank - 1 : highest[kindIndex(true)] + rank - 1;
}

std::int32_t placedDisk(std::int32_t dump, bool system, std::int32_t rank) {
    for (std::int32_t disk = 0; disk < dumps[dump].disks; ++disk) {
        if (placed[dump].disk[disk].system == system && placed[dump].disk[disk].rank == rank) {
            return disk;
        }
    }
    return -1;
}

// The mend of `dump` from the others, run dry: the blocks it makes whole,
// the rows of its disks whose boot sector is unsound, its donors, its
// disks' partners and the sectors it mends outside the blocks.
void forecastDump(std::int32_t dump) {
    forecastMend(dump, &forecast);
    Placed& p = placed[dump];
    std::memcpy(p.partner, forecast.partner, sizeof p.partner);
    std::memcpy(p.donor, forecast.donor, sizeof p.donor);
    std::memcpy(p.bootMended, forecast.bootMended, sizeof p.bootMended);
    p.otherSectors = forecast.otherSectors;
    for (std::int32_t disk = 0; disk < dumps[dump].disks; ++disk) {
        DumpDisk as = forecast.as[disk];
        if (dumps[dump].disk[disk].rank == 0) {
            as.rank = placedDisk(dump, as.system, as.rank) >= 0 ? 0 : as.rank;
            p.disk[disk] = as;
        }
        for (std::int32_t b = 0; as.rank > 0 && b < kMaxPlanCuts; ++b) {
            mendable[dump][pairIndexOf(as.system, as.rank)][b] = forecast.madeWhole[disk][b];
        }
    }
}

// Disk a of dump d and disk b of dump e are the same disk: the mend of
// either from the other pairs them.
bool sameDiskAs(std::int32_t d, std::int32_t a, std::int32_t e, std::int32_t b) {
    return placed[d].partner[a][e] == b || placed[e].partner[b][d] == a;
}

// The row's disk: the disks the dumps hold in the row, each in the first
// group whose first disk it is the same disk as; the largest group is the
// row's disk (of groups equally large, the one of the first dump), and
// every disk outside it is not the same disk.
void markOtherDisks(bool system, std::int32_t rank) {
    std::int32_t groupOf[kMaxDumps];
    std::int32_t first[kMaxDumps];
    std::int32_t size[kMaxDumps];
    std::int32_t groups = 0;
    for (std::int32_t d = 0; d < dumpCount; ++d) {
        const std::int32_t disk = placedDisk(d, system, rank);
        groupOf[d] = -1;
        if (disk < 0) {
            continue;
        }
        std::int32_t g = 0;
        while (g < groups && !sameDiskAs(first[g], placedDisk(first[g], system, rank), d, disk)) {
            ++g;
        }
        if (g == groups) {
            first[groups] = d;
            size[groups++] = 0;
        }
        ++size[g];
        groupOf[d] = g;
    }
    std::int32_t best = 0;
    for (std::int32_t g = 1; g < groups; ++g) {
        best = size[g] > size[best] ? g : best;
    }
    for (std::int32_t d = 0; d < dumpCount; ++d) {
        placed[d].otherDisk[pairIndexOf(system, rank)] = groupOf[d] >= 0 && groupOf[d] != best;
    }
}

// Each disk where dumps.h puts it and the highest ranks; then the dry run
// of every dump's mend, which places a disk whose boot sector is unsound
// in another disk's rows and tells which disks are the same disk.
void placeDisks() {
    highest[0] = 0;
    highest[1] = 0;
    for (std::int32_t d = 0; d < dumpCount; ++d) {
        for (std::int32_t disk = 0; disk < dumps[d].disks; ++disk) {
            const DumpDisk& dd = dumps[d].disk[disk];
            placed[d].disk[disk] = dd;
            std::int32_t& high = highest[kindIndex(dd.system)];
            high = dd.rank > high ? dd.rank : high;
        }
    }
    for (std::int32_t d = 0; d < dumpCount; ++d) {
        forecastDump(d);
    }
    for (bool system : {true, false}) {
        for (std::int32_t rank = 1; rank <= highest[kindIndex(system)]; ++rank) {
            markOtherDisks(system, rank);
        }
    }
}

struct Report {
    std::FILE* out;
    CompareFormat format;
    std::int32_t pairIndex;
    std::int32_t blocksWritten;  // for the commas of the JSON array
    Totals totals;
};

bool isJson(const Report& report) { return report.format == CompareFormat::json; }

const char* kindName(bool system) { return system ? "system" : "companion"; }

Reading readBlock(D88Image& image, const FixedCut& cut) {
    const BlockSurvey survey = surveyBlock(image, cut);
    Reading reading{};
    reading.disk = true;
    reading.state = survey.state;
    reading.crcKnown = survey.state == BlockState::whole && survey.crcKnown;
    reading.flagged = survey.flags > 0;
    bool error = false;
    for (std::int32_t i = 0; i < survey.flags; ++i) {
        const RunSector& f = survey.flagged[i];
        error = error || (f.status != 0 && f.status != kDeletedStatus);
        reading.doubled = reading.doubled || f.copies > 1;
    }
    reading.sound = reading.crcKnown && !error && !reading.doubled && survey.fullSectors;
    reading.crc32 = survey.crc32;
    reading.total = survey.total;
    reading.end = survey.end;
    return reading;
}

// Every dump's reading of every block of the plan on the disk of that kind
// and rank.
void readPair(bool system, std::int32_t rank, std::int32_t pairIndex) {
    pair.system = system;
    pair.rank = rank;
    pair.blocks = 0;
    while (pair.blocks < kMaxPlanCuts &&
           plannedCut(system, pair.blocks, pair.names[pair.blocks], &pair.cuts[pair.blocks])) {
        pair.cuts[pair.blocks].name = pair.names[pair.blocks];
        ++pair.blocks;
    }
    for (std::int32_t d = 0; d < dumpCount; ++d) {
        const std::int32_t disk = placedDisk(d, system, rank);
        if (disk >= 0) {
            selectDumpDisk(d, disk);
        }
        for (std::int32_t b = 0; b < pair.blocks; ++b) {
            pair.readings[d][b] = disk >= 0 ? readBlock(dumpImage[d], pair.cuts[b]) : Reading{};
            pair.readings[d][b].otherDisk = disk >= 0 && placed[d].otherDisk[pairIndex];
        }
    }
}

// The groups of dumps that read the block alike, in the order of their
// first dumps, and the verdict they give.
void groupBlock(std::int32_t b, BlockResult* result) {
    std::uint32_t groupCrc[kMaxDumps];
    result->groups = 0;
    bool allWhole = true;
    for (std::int32_t d = 0; d < dumpCount; ++d) {
        const Reading& r = pair.readings[d][b];
        result->groupOf[d] = -1;
        if (r.otherDisk) {
            continue;
        }
        if (!r.crcKnown) {
            allWhole = allWhole && !r.disk;
            continue;
        }
        std::int32_t g = 0;
        while (g < result->groups && groupCrc[g] != r.crc32) {
            ++g;
        }
        if (g == result->groups) {
            groupCrc[result->groups++] = r.crc32;
        }
        result->groupOf[d] = g;
    }
    result->verdict = result->groups == 0 ? Verdict::noneWhole
                      : result->groups > 1 ? Verdict::differs
                      : allWhole           ? Verdict::same
                                           : Verdict::sameWhereWhole;
}

void putGroupsText(std::FILE* out, const BlockResult& result) {
    if (result.groups == 0) {
        std::fputs("-", out);
    }
    for (std::int32_t g = 0; g < result.groups; ++g) {
        bool first = true;
        std::fputs(g == 0 ? "" : "/", out);
        for (std::int32_t d = 0; d < dumpCount; ++d) {
            if (result.groupOf[d] == g) {
                std::fprintf(out, "%s%d", first ? "" : ",", static_cast<int>(d + 1));
                first = false;
            }
        }
    }
}

void putReadingText(std::FILE* out, std::int32_t d, std::int32_t b) {
    const Reading& r = pair.readings[d][b];
    std::fprintf(out, "reading %2d %-9s %2d %-6s ", static_cast<int>(d + 1), kindName(pair.system),
                 static_cast<int>(pair.rank), pair.names[b]);
    char stop[kSectorTextSize];
    sectorText(r.end.at, stop);
    std::fputs(r.otherDisk ? "other-disk " : "", out);
    if (!r.disk) {
        std::fputs("no-disk", out);
    } else if (r.crcKnown) {
        std::fprintf(out, "whole crc32 %08X", static_cast<unsigned>(r.crc32));
    } else if (r.state == BlockState::whole) {
        std::fputs("whole crc32 unreadable", out);
    } else if (r.state == BlockState::partial) {
        std::fprintf(out, "partial %d of %d stop %s %s", static_cast<int>(r.end.bytes), static_cast<int>(r.total),
                     stop, stopName(r.end.why));
    } else {
        std::fprintf(out, "absent stop %s %s", stop, stopName(r.end.why));
    }
    std::fputs(r.flagged ? " flagged\n" : "\n", out);
}

void putBlockText(std::FILE* out, std::int32_t b, const BlockResult& result) {
    std::fprintf(out, "block %-9s %2d %-6s %5d %s groups ", kindName(pair.system), static_cast<int>(pair.rank),
                 pair.names[b], static_cast<int>(pair.cuts[b].length), verdictName(result.verdict));
    putGroupsText(out, result);
    std::fputc('\n', out);
    for (std::int32_t d = 0; d < dumpCount; ++d) {
        putReadingText(out, d, b);
    }
}

void putReadingJson(std::FILE* out, std::int32_t d, std::int32_t b) {
    const Reading& r = pair.readings[d][b];
    const char* state = r.otherDisk ? "other-disk" : r.disk ? stateName(r.state) : "no-disk";
    std::fprintf(out, "%s{\"dump\":%d,\"state\":\"%s\",\"crc32\":", d == 0 ? "" : ",", static_cast<int>(d + 1),
                 state);
    if (r.crcKnown) {
        std::fprintf(out, "\"%08X\"", static_cast<unsigned>(r.crc32));
    } else {
        std::fputs("null", out);
    }
    std::fprintf(out, ",\"flagged\":%s", r.flagged ? "true" : "false");
    if (r.disk && r.state != BlockState::whole) {
        std::fprintf(out, ",\"read\":%d,\"total\":%d,\"stop\":{\"at\":", static_cast<int>(r.end.bytes),
                     static_cast<int>(r.total));
        putJsonSector(out, r.end.at);
        std::fprintf(out, ",\"why\":\"%s\"}}", stopName(r.end.why));
    } else {
        std::fputs(",\"stop\":null}", out);
    }
}

// A list of dump numbers as a JSON array: those of group `group`, or with
// group -1 those the mend makes the block whole in.
void putDumpArray(std::FILE* out, const BlockResult& result, std::int32_t group) {
    std::fputc('[', out);
    bool first = true;
    for (std::int32_t d = 0; d < dumpCount; ++d) {
        if (group >= 0 ? result.groupOf[d] == group : result.mendable[d]) {
            std::fprintf(out, "%s%d", first ? "" : ",", static_cast<int>(d + 1));
            first = false;
        }
    }
    std::fputc(']', out);
}

void putBlockJson(Report* report, std::int32_t b, const BlockResult& result) {
    std::FILE* out = report->out;
    std::fprintf(out, "%s\n{\"name\":\"%s\",\"kind\":\"%s\",\"rank\":%d,\"length\":%d,\"verdict\":\"%s\",\"groups\":[",
                 report->blocksWritten++ == 0 ? "" : ",", pair.names[b], kindName(pair.system),
                 static_cast<int>(pair.rank), static_cast<int>(pair.cuts[b].length), verdictName(result.verdict));
    for (std::int32_t g = 0; g < result.groups; ++g) {
        std::fputs(g == 0 ? "" : ",", out);
        putDumpArray(out, result, g);
    }
    std::fputs("],\"readings\":[", out);
    for (std::int32_t d = 0; d < dumpCount; ++d) {
        putReadingJson(out, d, b);
    }
    std::fputs("],\"mendable\":", out);
    putDumpArray(out, result, -1);
    std::fputc('}', out);
}

void comparePair(Report* report, bool system, std::int32_t rank) {
    readPair(system, rank, report->pairIndex);
    for (std::int32_t b = 0; b < pair.blocks; ++b) {
        BlockResult result{};
        groupBlock(b, &result);
        Totals& totals = report->totals;
        ++totals.blocks;
        ++totals.byVerdict[static_cast<int>(result.verdict)];
        for (std::int32_t d = 0; d < dumpCount; ++d) {
            result.mendable[d] = mendable[d][report->pairIndex][b];
            totals.mendable += result.mendable[d] ? 1 : 0;
        }
        if (isJson(*report)) {
            putBlockJson(report, b, result);
        } else {
            putBlockText(report->out, b, result);
        }
    }
}

// Calls `each(number)` for each number from 1 to `count` that `holds`.
template <typename Holds, typename Each>
void forEachNumber(std::int32_t count, Holds holds, Each each) {
    for (std::int32_t i = 0; i < count; ++i) {
        if (holds(i)) {
            each(static_cast<int>(i + 1));
        }
    }
}

// Calls `each(system, rank, disk)` for each row in which the dump's disk is
// not the row's disk.
template <typename Each>
void forEachOtherDisk(std::int32_t dump, Each each) {
    for (bool system : {true, false}) {
        for (std::int32_t rank = 1; rank <= highest[kindIndex(system)]; ++rank) {
            if (placed[dump].otherDisk[pairIndexOf(system, rank)]) {
                each(system, rank, placedDisk(dump, system, rank));
            }
        }
    }
}

bool unknownKind(std::int32_t dump, std::int32_t disk) { return dumps[dump].disk[disk].rank == 0; }
bool leftOut(std::int32_t dump, std::int32_t other) { return other != dump && !placed[dump].donor[other]; }
bool bootMended(std::int32_t dump) {
    bool any = false;
    for (std::int32_t disk = 0; disk < dumps[dump].disks; ++disk) {
        any = any || placed[dump].bootMended[disk];
    }
    return any;
}

// A JSON array of the numbers `forEachNumber` gives.
template <typename Holds>
void putNumbersJson(std::FILE* out, const char* field, std::int32_t count, Holds holds) {
    std::fprintf(out, ",\"%s\":[", field);
    const char* separator = "";
    forEachNumber(count, holds, [&](int n) {
        std::fprintf(out, "%s%d", separator, n);
        separator = ",";
    });
    std::fputc(']', out);
}

void putDumpJson(std::FILE* out, std::int32_t d) {
    std::fprintf(out, "%s\n{\"number\":%d,\"file\":", d == 0 ? "" : ",", static_cast<int>(d + 1));
    putJsonString(out, dumps[d].path);
    std::fprintf(out, ",\"disks\":%d", static_cast<int>(dumps[d].disks));
    putNumbersJson(out, "unknownKind", dumps[d].disks, [&](std::int32_t disk) { return unknownKind(d, disk); });
    putNumbersJson(out, "donors", dumpCount, [&](std::int32_t k) { return placed[d].donor[k]; });
    putNumbersJson(out, "leftOut", dumpCount, [&](std::int32_t k) { return leftOut(d, k); });
    std::fprintf(out, ",\"otherSectors\":%d,\"bootSector\":%s,\"notSameDisk\":[",
                 static_cast<int>(placed[d].otherSectors), bootMended(d) ? "true" : "false");
    const char* separator = "";
    forEachOtherDisk(d, [&](bool system, std::int32_t rank, std::int32_t disk) {
        std::fprintf(out, "%s{\"kind\":\"%s\",\"rank\":%d,\"disk\":%d}", separator, kindName(system),
                     static_cast<int>(rank), static_cast<int>(disk + 1));
        separator = ",";
    });
    std::fputs("]}", out);
}

void putDumps(const Report& report) {
    if (isJson(report)) {
        std::fprintf(report.out, "{\"format\":\"d88cut-compare\",\"version\":%d,\n\"dumps\":[",
                     static_cast<int>(kCompareJsonVersion));
    }
    for (std::int32_t d = 0; d < dumpCount; ++d) {
        if (isJson(report)) {
            putDumpJson(report.out, d);
        } else {
            std::fprintf(report.out, "dump %2d ", static_cast<int>(d + 1));
            putQuoted(report.out, dumps[d].path);
        }
    }
    if (isJson(report)) {
        std::fputs("],\n\"blocks\":[", report.out);
    }
}

// Calls `each(dump, system, rank, name)` for every mendable block, dump by
// dump, in the order of the blocks.
template <typename Each>
void forEachMendable(std::int32_t dump, const std::int32_t* ranks, Each each) {
    std::int32_t pairIndex = 0;
    for (bool system : {true, false}) {
        for (std::int32_t rank = 1; rank <= ranks[kindIndex(system)]; ++rank, ++pairIndex) {
            char name[kCutNameSize];
            FixedCut cut{};
            for (std::int32_t b = 0; b < kMaxPlanCuts && plannedCut(system, b, name, &cut); ++b) {
                if (mendable[dump][pairIndex][b]) {
                    each(system, rank, name);
                }
            }
        }
    }
}

// The dump's records of the disks it holds whose kind cannot be told or
// that are not the row's disk, and of what the mend of it from the others
// does: its donors are the other dumps it does not leave out.
void putDumpFactsText(std::FILE* out, std::int32_t d) {
    const int number = static_cast<int>(d + 1);
    forEachNumber(dumps[d].disks, [&](std::int32_t disk) { return unknownKind(d, disk); },
                  [&](int disk) { std::fprintf(out, "unknown-kind %2d disk %d\n", number, disk); });
    forEachOtherDisk(d, [&](bool system, std::int32_t rank, std::int32_t disk) {
        std::fprintf(out, "not-same-disk %2d %-9s %2d disk %d\n", number, kindName(system), static_cast<int>(rank),
                     static_cast<int>(disk + 1));
    });
    forEachNumber(dumpCount, [&](std::int32_t k) { return leftOut(d, k); },
                  [&](int k) { std::fprintf(out, "left-out %2d %d\n", number, k); });
    if (placed[d].otherSectors > 0) {
        std::fprintf(out, "other-sectors %2d %d\n", number, static_cast<int>(placed[d].otherSectors));
    }
    if (bootMended(d)) {
        std::fprintf(out, "mendable-boot %2d\n", number);
    }
}

void putTotals(const Report& report, const std::int32_t* ranks) {
    std::FILE* out = report.out;
    const Totals& t = report.totals;
    const auto n = [](std::int32_t v) { return static_cast<int>(v); };
    if (!isJson(report)) {
        for (std::int32_t d = 0; d < dumpCount; ++d) {
            forEachMendable(d, ranks, [&](bool system, std::int32_t rank, const char* name) {
                std::fprintf(out, "mendable %2d %-9s %2d %s\n", n(d + 1), kindName(system), n(rank), name);
            });
        }
        for (std::int32_t d = 0; d < dumpCount; ++d) {
            putDumpFactsText(out, d);
        }
        std::fprintf(out, "total dumps %d blocks %d same %d same-where-whole %d differs %d none-whole %d mendable %d\n",
                     n(dumpCount), n(t.blocks), n(t.byVerdict[0]), n(t.byVerdict[1]), n(t.byVerdict[2]),
                     n(t.byVerdict[3]), n(t.mendable));
        return;
    }
    std::fprintf(out,
                 "],\n\"total\":{\"dumps\":%d,\"blocks\":%d,\"same\":%d,\"sameWhereWhole\":%d,\"differs\":%d,"
                 "\"noneWhole\":%d,\"mendable\":%d,\n\"mendableByDump\":[",
                 n(dumpCount), n(t.blocks), n(t.byVerdict[0]), n(t.byVerdict[1]), n(t.byVerdict[2]),
                 n(t.byVerdict[3]), n(t.mendable));
    for (std::int32_t d = 0; d < dumpCount; ++d) {
        std::fprintf(out, "%s\n{\"dump\":%d,\"blocks\":[", d == 0 ? "" : ",", n(d + 1));
        bool first = true;
        forEachMendable(d, ranks, [&](bool system, std::int32_t rank, const char* name) {
            std::fprintf(out, "%s{\"kind\":\"%s\",\"rank\":%d,\"name\":\"%s\"}", first ? "" : ",", kindName(system),
                         n(rank), name);
            first = false;
        });
        std::fputs("]}", out);
    }
    std::fputs("]}}\n", out);
}

}  // namespace

void pairOpenDumps() {
    std::memset(mendable, 0, sizeof mendable);
    placeDisks();
}

std::int32_t pairedRanks(bool system) { return highest[kindIndex(system)]; }

std::int32_t pairedDisk(std::int32_t dump, bool system, std::int32_t rank) {
    return dump >= 0 && dump < dumpCount && rank >= 1 ? placedDisk(dump, system, rank) : -1;
}

int compareDumps(const char* const* paths, std::int32_t count, std::FILE* out, std::FILE* err,
                 CompareFormat format) {
    if (!openDumps(paths, count, err)) {
        return 1;
    }
    pairOpenDumps();
    Report report{out, format, 0, 0, Totals{}};
    putDumps(report);
    for (bool system : {true, false}) {
        for (std::int32_t rank = 1; rank <= highest[kindIndex(system)]; ++rank) {
            comparePair(&report, system, rank);
            ++report.pairIndex;
        }
    }
    putTotals(report, highest);
    return 0;
}
