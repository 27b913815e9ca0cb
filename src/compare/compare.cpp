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
#include "compare/compare.h"

#include <cstring>
#include <initializer_list>

#include "dumps/dumps.h"
#include "listing/listing.h"
#include "mend/mend.h"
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

// The deleted-data status is a mark, not an error.
constexpr std::uint8_t kDeletedStatus = 0x10;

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

std::int32_t pairIndexOf(const Pairing& pairing, bool system, std::int32_t rank) {
    return system ? rank - 1 : pairing.highest[kindIndex(true)] + rank - 1;
}

std::int32_t placedDisk(const Pairing& pairing, const DumpSet& set, std::int32_t dump, bool system, std::int32_t rank) {
    for (std::int32_t disk = 0; disk < set.dump[dump].disks; ++disk) {
        if (pairing.placed[dump].disk[disk].system == system && pairing.placed[dump].disk[disk].rank == rank) {
            return disk;
        }
    }
    return -1;
}

// The mend of `dump` from the others, run dry: the blocks it makes whole,
// the rows of its disks whose boot sector is unsound, its donors, its
// disks' partners and the sectors it mends outside the blocks.
void forecastDump(Pairing& pairing, DumpSet& set, MendPlan& plan, std::int32_t dump) {
    forecastMend(set, plan, pairing.memo, dump, &pairing.forecast);
    Placed& p = pairing.placed[dump];
    std::memcpy(p.partner, pairing.forecast.partner, sizeof p.partner);
    std::memcpy(p.donor, pairing.forecast.donor, sizeof p.donor);
    std::memcpy(p.bootMended, pairing.forecast.bootMended, sizeof p.bootMended);
    p.otherSectors = pairing.forecast.otherSectors;
    for (std::int32_t disk = 0; disk < set.dump[dump].disks; ++disk) {
        DumpDisk as = pairing.forecast.as[disk];
        if (set.dump[dump].disk[disk].rank == 0) {
            as.rank = placedDisk(pairing, set, dump, as.system, as.rank) >= 0 ? 0 : as.rank;
            p.disk[disk] = as;
        }
        for (std::int32_t b = 0; as.rank > 0 && b < kMaxPlanCuts; ++b) {
            pairing.mendable[dump][pairIndexOf(pairing, as.system, as.rank)][b] = pairing.forecast.madeWhole[disk][b];
        }
    }
}

// Disk a of dump d and disk b of dump e are the same disk: the mend of
// either from the other pairs them.
bool sameDiskAs(Pairing& pairing, std::int32_t d, std::int32_t a, std::int32_t e, std::int32_t b) {
    return pairing.placed[d].partner[a][e] == b || pairing.placed[e].partner[b][d] == a;
}

// The row's disk: the disks the dumps hold in the row, each in the first
// group whose first disk it is the same disk as; the largest group is the
// row's disk (of groups equally large, the one of the first dump), and
// every disk outside it is not the same disk.
void markOtherDisks(Pairing& pairing, DumpSet& set, bool system, std::int32_t rank) {
    std::int32_t groupOf[kMaxDumps];
    std::int32_t first[kMaxDumps];
    std::int32_t size[kMaxDumps];
    std::int32_t groups = 0;
    for (std::int32_t d = 0; d < set.count; ++d) {
        const std::int32_t disk = placedDisk(pairing, set, d, system, rank);
        groupOf[d] = -1;
        if (disk < 0) {
            continue;
        }
        std::int32_t g = 0;
        while (g < groups &&
               !sameDiskAs(pairing, first[g], placedDisk(pairing, set, first[g], system, rank), d, disk)) {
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
    for (std::int32_t d = 0; d < set.count; ++d) {
        pairing.placed[d].otherDisk[pairIndexOf(pairing, system, rank)] = groupOf[d] >= 0 && groupOf[d] != best;
    }
}

// Each disk where dumps.h puts it and the highest ranks; then the dry run
// of every dump's mend, which places a disk whose boot sector is unsound
// in another disk's rows and tells which disks are the same disk.
void placeDisks(Pairing& pairing, DumpSet& set, MendPlan& plan) {
    pairing.highest[0] = 0;
    pairing.highest[1] = 0;
    for (std::int32_t d = 0; d < set.count; ++d) {
        for (std::int32_t disk = 0; disk < set.dump[d].disks; ++disk) {
            const DumpDisk& dd = set.dump[d].disk[disk];
            pairing.placed[d].disk[disk] = dd;
            std::int32_t& high = pairing.highest[kindIndex(dd.system)];
            high = dd.rank > high ? dd.rank : high;
        }
    }
    for (std::int32_t d = 0; d < set.count; ++d) {
        forecastDump(pairing, set, plan, d);
    }
    for (bool system : {true, false}) {
        for (std::int32_t rank = 1; rank <= pairing.highest[kindIndex(system)]; ++rank) {
            markOtherDisks(pairing, set, system, rank);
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

Reading readBlock(const PlanDisk& disk, const FixedCut& cut) {
    const BlockSurvey survey = surveyBlock(disk.reader(), cut);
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
void readPair(CompareWork& work, Pairing& pairing, DumpSet& set, bool system, std::int32_t rank,
              std::int32_t pairIndex) {
    work.pair.system = system;
    work.pair.rank = rank;
    work.pair.blocks = 0;
    while (work.pair.blocks < kMaxPlanCuts &&
           plannedCut(system, work.pair.blocks, work.pair.names[work.pair.blocks], &work.pair.cuts[work.pair.blocks])) {
        work.pair.cuts[work.pair.blocks].name = work.pair.names[work.pair.blocks];
        ++work.pair.blocks;
    }
    for (std::int32_t d = 0; d < set.count; ++d) {
        const std::int32_t disk = placedDisk(pairing, set, d, system, rank);
        const PlanDisk onDisk(set.image[d], disk);
        for (std::int32_t b = 0; b < work.pair.blocks; ++b) {
            work.pair.readings[d][b] = disk >= 0 ? readBlock(onDisk, work.pair.cuts[b]) : Reading{};
            work.pair.readings[d][b].otherDisk = disk >= 0 && pairing.placed[d].otherDisk[pairIndex];
        }
    }
}

// The groups of dumps that read the block alike, in the order of their
// first dumps, and the verdict they give.
void groupBlock(CompareWork& work, DumpSet& set, std::int32_t b, BlockResult* result) {
    std::uint32_t groupCrc[kMaxDumps];
    result->groups = 0;
    bool allWhole = true;
    for (std::int32_t d = 0; d < set.count; ++d) {
        const Reading& r = work.pair.readings[d][b];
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

void putGroupsText(DumpSet& set, std::FILE* out, const BlockResult& result) {
    if (result.groups == 0) {
        std::fputs("-", out);
    }
    for (std::int32_t g = 0; g < result.groups; ++g) {
        bool first = true;
        std::fputs(g == 0 ? "" : "/", out);
        for (std::int32_t d = 0; d < set.count; ++d) {
            if (result.groupOf[d] == g) {
                std::fprintf(out, "%s%d", first ? "" : ",", static_cast<int>(d + 1));
                first = false;
            }
        }
    }
}

void putReadingText(CompareWork& work, std::FILE* out, std::int32_t d, std::int32_t b) {
    const Reading& r = work.pair.readings[d][b];
    std::fprintf(out, "reading %2d %-9s %2d %-6s ", static_cast<int>(d + 1), kindName(work.pair.system),
                 static_cast<int>(work.pair.rank), work.pair.names[b]);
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

void putBlockText(CompareWork& work, DumpSet& set, std::FILE* out, std::int32_t b, const BlockResult& result) {
    std::fprintf(out, "block %-9s %2d %-6s %5d %s groups ", kindName(work.pair.system),
                 static_cast<int>(work.pair.rank), work.pair.names[b], static_cast<int>(work.pair.cuts[b].length),
                 verdictName(result.verdict));
    putGroupsText(set, out, result);
    std::fputc('\n', out);
    for (std::int32_t d = 0; d < set.count; ++d) {
        putReadingText(work, out, d, b);
    }
}

void putReadingJson(CompareWork& work, std::FILE* out, std::int32_t d, std::int32_t b) {
    const Reading& r = work.pair.readings[d][b];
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
void putDumpArray(DumpSet& set, std::FILE* out, const BlockResult& result, std::int32_t group) {
    std::fputc('[', out);
    bool first = true;
    for (std::int32_t d = 0; d < set.count; ++d) {
        if (group >= 0 ? result.groupOf[d] == group : result.mendable[d]) {
            std::fprintf(out, "%s%d", first ? "" : ",", static_cast<int>(d + 1));
            first = false;
        }
    }
    std::fputc(']', out);
}

void putBlockJson(CompareWork& work, DumpSet& set, Report* report, std::int32_t b, const BlockResult& result) {
    std::FILE* out = report->out;
    std::fprintf(out, "%s\n{\"name\":\"%s\",\"kind\":\"%s\",\"rank\":%d,\"length\":%d,\"verdict\":\"%s\",\"groups\":[",
                 report->blocksWritten++ == 0 ? "" : ",", work.pair.names[b], kindName(work.pair.system),
                 static_cast<int>(work.pair.rank), static_cast<int>(work.pair.cuts[b].length),
                 verdictName(result.verdict));
    for (std::int32_t g = 0; g < result.groups; ++g) {
        std::fputs(g == 0 ? "" : ",", out);
        putDumpArray(set, out, result, g);
    }
    std::fputs("],\"readings\":[", out);
    for (std::int32_t d = 0; d < set.count; ++d) {
        putReadingJson(work, out, d, b);
    }
    std::fputs("],\"mendable\":", out);
    putDumpArray(set, out, result, -1);
    std::fputc('}', out);
}

void comparePair(CompareWork& work, Pairing& pairing, DumpSet& set, Report* report, bool system, std::int32_t rank) {
    readPair(work, pairing, set, system, rank, report->pairIndex);
    for (std::int32_t b = 0; b < work.pair.blocks; ++b) {
        BlockResult result{};
        groupBlock(work, set, b, &result);
        Totals& totals = report->totals;
        ++totals.blocks;
        ++totals.byVerdict[static_cast<int>(result.verdict)];
        for (std::int32_t d = 0; d < set.count; ++d) {
            result.mendable[d] = pairing.mendable[d][report->pairIndex][b];
            totals.mendable += result.mendable[d] ? 1 : 0;
        }
        if (isJson(*report)) {
            putBlockJson(work, set, report, b, result);
        } else {
            putBlockText(work, set, report->out, b, result);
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
void forEachOtherDisk(Pairing& pairing, DumpSet& set, std::int32_t dump, Each each) {
    for (bool system : {true, false}) {
        for (std::int32_t rank = 1; rank <= pairing.highest[kindIndex(system)]; ++rank) {
            if (pairing.placed[dump].otherDisk[pairIndexOf(pairing, system, rank)]) {
                each(system, rank, placedDisk(pairing, set, dump, system, rank));
            }
        }
    }
}

bool unknownKind(DumpSet& set, std::int32_t dump, std::int32_t disk) { return set.dump[dump].disk[disk].rank == 0; }
bool leftOut(Pairing& pairing, std::int32_t dump, std::int32_t other) {
    return other != dump && !pairing.placed[dump].donor[other];
}
bool bootMended(Pairing& pairing, DumpSet& set, std::int32_t dump) {
    bool any = false;
    for (std::int32_t disk = 0; disk < set.dump[dump].disks; ++disk) {
        any = any || pairing.placed[dump].bootMended[disk];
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

void putDumpJson(Pairing& pairing, DumpSet& set, std::FILE* out, std::int32_t d) {
    std::fprintf(out, "%s\n{\"number\":%d,\"file\":", d == 0 ? "" : ",", static_cast<int>(d + 1));
    putJsonString(out, set.dump[d].path);
    std::fprintf(out, ",\"disks\":%d", static_cast<int>(set.dump[d].disks));
    putNumbersJson(out, "unknownKind", set.dump[d].disks, [&](std::int32_t disk) { return unknownKind(set, d, disk); });
    putNumbersJson(out, "donors", set.count, [&](std::int32_t k) { return pairing.placed[d].donor[k]; });
    putNumbersJson(out, "leftOut", set.count, [&](std::int32_t k) { return leftOut(pairing, d, k); });
    std::fprintf(out, ",\"otherSectors\":%d,\"bootSector\":%s,\"notSameDisk\":[",
                 static_cast<int>(pairing.placed[d].otherSectors), bootMended(pairing, set, d) ? "true" : "false");
    const char* separator = "";
    forEachOtherDisk(pairing, set, d, [&](bool system, std::int32_t rank, std::int32_t disk) {
        std::fprintf(out, "%s{\"kind\":\"%s\",\"rank\":%d,\"disk\":%d}", separator, kindName(system),
                     static_cast<int>(rank), static_cast<int>(disk + 1));
        separator = ",";
    });
    std::fputs("]}", out);
}

void putDumps(Pairing& pairing, DumpSet& set, const Report& report) {
    if (isJson(report)) {
        std::fprintf(report.out, "{\"format\":\"d88cut-compare\",\"version\":%d,\n\"dumps\":[",
                     static_cast<int>(kCompareJsonVersion));
    }
    for (std::int32_t d = 0; d < set.count; ++d) {
        if (isJson(report)) {
            putDumpJson(pairing, set, report.out, d);
        } else {
            std::fprintf(report.out, "dump %2d ", static_cast<int>(d + 1));
            putQuoted(report.out, set.dump[d].path);
        }
    }
    if (isJson(report)) {
        std::fputs("],\n\"blocks\":[", report.out);
    }
}

// Calls `each(dump, system, rank, name)` for every mendable block, dump by
// dump, in the order of the blocks.
template <typename Each>
void forEachMendable(Pairing& pairing, std::int32_t dump, const std::int32_t* ranks, Each each) {
    std::int32_t pairIndex = 0;
    for (bool system : {true, false}) {
        for (std::int32_t rank = 1; rank <= ranks[kindIndex(system)]; ++rank, ++pairIndex) {
            char name[kCutNameSize];
            FixedCut cut{};
            for (std::int32_t b = 0; b < kMaxPlanCuts && plannedCut(system, b, name, &cut); ++b) {
                if (pairing.mendable[dump][pairIndex][b]) {
                    each(system, rank, name);
                }
            }
        }
    }
}

// The dump's records of the disks it holds whose kind cannot be told or
// that are not the row's disk, and of what the mend of it from the others
// does: its donors are the other dumps it does not leave out.
void putDumpFactsText(Pairing& pairing, DumpSet& set, std::FILE* out, std::int32_t d) {
    const int number = static_cast<int>(d + 1);
    forEachNumber(set.dump[d].disks, [&](std::int32_t disk) { return unknownKind(set, d, disk); },
                  [&](int disk) { std::fprintf(out, "unknown-kind %2d disk %d\n", number, disk); });
    forEachOtherDisk(pairing, set, d, [&](bool system, std::int32_t rank, std::int32_t disk) {
        std::fprintf(out, "not-same-disk %2d %-9s %2d disk %d\n", number, kindName(system), static_cast<int>(rank),
                     static_cast<int>(disk + 1));
    });
    forEachNumber(set.count, [&](std::int32_t k) { return leftOut(pairing, d, k); },
                  [&](int k) { std::fprintf(out, "left-out %2d %d\n", number, k); });
    if (pairing.placed[d].otherSectors > 0) {
        std::fprintf(out, "other-sectors %2d %d\n", number, static_cast<int>(pairing.placed[d].otherSectors));
    }
    if (bootMended(pairing, set, d)) {
        std::fprintf(out, "mendable-boot %2d\n", number);
    }
}

void putTotals(Pairing& pairing, DumpSet& set, const Report& report, const std::int32_t* ranks) {
    std::FILE* out = report.out;
    const Totals& t = report.totals;
    const auto n = [](std::int32_t v) { return static_cast<int>(v); };
    if (!isJson(report)) {
        for (std::int32_t d = 0; d < set.count; ++d) {
            forEachMendable(pairing, d, ranks, [&](bool system, std::int32_t rank, const char* name) {
                std::fprintf(out, "mendable %2d %-9s %2d %s\n", n(d + 1), kindName(system), n(rank), name);
            });
        }
        for (std::int32_t d = 0; d < set.count; ++d) {
            putDumpFactsText(pairing, set, out, d);
        }
        std::fprintf(out, "total dumps %d blocks %d same %d same-where-whole %d differs %d none-whole %d mendable %d\n",
                     n(set.count), n(t.blocks), n(t.byVerdict[0]), n(t.byVerdict[1]), n(t.byVerdict[2]),
                     n(t.byVerdict[3]), n(t.mendable));
        return;
    }
    std::fprintf(out,
                 "],\n\"total\":{\"dumps\":%d,\"blocks\":%d,\"same\":%d,\"sameWhereWhole\":%d,\"differs\":%d,"
                 "\"noneWhole\":%d,\"mendable\":%d,\n\"mendableByDump\":[",
                 n(set.count), n(t.blocks), n(t.byVerdict[0]), n(t.byVerdict[1]), n(t.byVerdict[2]),
                 n(t.byVerdict[3]), n(t.mendable));
    for (std::int32_t d = 0; d < set.count; ++d) {
        std::fprintf(out, "%s\n{\"dump\":%d,\"blocks\":[", d == 0 ? "" : ",", n(d + 1));
        bool first = true;
        forEachMendable(pairing, d, ranks, [&](bool system, std::int32_t rank, const char* name) {
            std::fprintf(out, "%s{\"kind\":\"%s\",\"rank\":%d,\"name\":\"%s\"}", first ? "" : ",", kindName(system),
                         n(rank), name);
            first = false;
        });
        std::fputs("]}", out);
    }
    std::fputs("]}}\n", out);
}

}  // namespace

void pairOpenDumps(Pairing& pairing, DumpSet& set, MendPlan& plan) {
    std::memset(pairing.mendable, 0, sizeof pairing.mendable);
    forgetPairs(pairing.memo);
    placeDisks(pairing, set, plan);
}

std::int32_t pairedRanks(const Pairing& pairing, bool system) { return pairing.highest[kindIndex(system)]; }

std::int32_t pairedDisk(const Pairing& pairing, const DumpSet& set, std::int32_t dump, bool system, std::int32_t rank) {
    return dump >= 0 && dump < set.count && rank >= 1 ? placedDisk(pairing, set, dump, system, rank) : -1;
}

int compareDumps(MendWork& mend, CompareWork& work, const char* const* paths, std::int32_t count, std::FILE* out,
                 std::FILE* err, CompareFormat format) {
    DumpSet& set = mend.dumps;
    if (!openDumps(set, paths, count, err)) {
        return 1;
    }
    Pairing& pairing = work.pairing;
    pairOpenDumps(pairing, set, mend.plan);
    Report report{out, format, 0, 0, Totals{}};
    putDumps(pairing, set, report);
    for (bool system : {true, false}) {
        for (std::int32_t rank = 1; rank <= pairing.highest[kindIndex(system)]; ++rank) {
            comparePair(work, pairing, set, &report, system, rank);
            ++report.pairIndex;
        }
    }
    putTotals(pairing, set, report, pairing.highest);
    return 0;
}
