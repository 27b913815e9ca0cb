#include "driver/cut_plan.h"

#include <cstdio>
#include <cstring>

#include "host/host.h"

std::uint8_t workBuffer[kWorkBufferSize];
D88Image d88Image;

namespace {

std::int32_t writeFailures;

void reportWriteFailure(const char* name, int error) {
    std::fprintf(stderr, "%s: cannot write: %s\n", name, writeErrorWords(error));
    ++writeFailures;
}

}  // namespace

// The system disk's blocks with names of their own, in the order they run.
const FixedCut kFixedCuts[3] = {
    //  file       track  cyl  head  sector  offset  length
    {"PROG",          0,   0,    0,      2,      0,   5120},
    {"PCMPRG",        4,   2,    0,     10,    120,    256},
    {"PCMDAT",        6,   3,    0,     11,      0,  11264},
};

// System disk.
const CutEntry cutListMA0[10] = {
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

const CutEntry cutListMB0[8] = {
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
const CutEntry cutListMA1[10] = {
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

const CutEntry cutListMB1[10] = {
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

BlockOutcome cutBlockOutcome(const char* name, std::int32_t track, std::int32_t cylinder, std::int32_t head,
                             std::int32_t sector, std::int32_t sizeCode, std::int32_t offset,
                             std::int32_t length) {
    BlockOutcome outcome{BlockState::absent, WriteResult::notTried, 0, 0, {}};
    if (offset < 0 || length < 0 || std::int64_t{offset} + length > kWorkBufferSize) {
        return outcome;
    }
    outcome.total = offset + length;
    const std::int32_t got =
        d88Image.readRun({track, cylinder, head, sector}, sizeCode, workBuffer, outcome.total, &outcome.end);
    if (got == 0) {
        return outcome;
    }
    // Past `got` the buffer holds bytes of other blocks; a partial block is
    // not written rather than padded with them.
    if (got < outcome.total) {
        outcome.state = BlockState::partial;
        char where[96];
        describeStop(outcome.end, where, sizeof where);
        std::fprintf(stderr, "%s: only %d of %d bytes could be read (%s); not written\n", name,
                     static_cast<int>(got), static_cast<int>(outcome.total), where);
        return outcome;
    }

    outcome.state = BlockState::whole;
    std::printf("cutting ... %s\n", name);
    const int error = replaceFile(name, workBuffer + offset, static_cast<std::size_t>(length));
    if (error != 0) {
        reportWriteFailure(name, error);
        outcome.write = WriteResult::failed;
        outcome.writeError = error;
        return outcome;
    }
    outcome.write = WriteResult::written;
    return outcome;
}

bool cutBlock(const char* name, std::int32_t track, std::int32_t cylinder, std::int32_t head,
              std::int32_t sector, std::int32_t sizeCode, std::int32_t offset,
              std::int32_t length) {
    return cutBlockOutcome(name, track, cylinder, head, sector, sizeCode, offset, length).write ==
           WriteResult::written;
}

void describeStop(const RunEnd& end, char* text, std::size_t size) {
    const int c = end.at.cylinder, h = end.at.head, r = end.at.sector, t = end.at.track;
    if (end.why == RunStop::shortSector) {
        std::snprintf(text, size, "sector C%d H%d R%d of track %d holds only %d bytes", c, h, r, t,
                      static_cast<int>(end.stored));
    } else {
        std::snprintf(text, size, "no sector C%d H%d R%d of track %d", c, h, r, t);
    }
}

namespace {

// What the latest run did with each block of each disk, for front ends.
BlockOutcome outcomes[kMaxDisks][kMaxPlanCuts];
bool outcomeSystem[kMaxDisks];
std::int32_t outcomeDisks;

// Both kinds of disk run their plan through `plannedCut`, so the page's
// view of the plan and the cutter's order cannot drift apart.
void runPlan(bool systemDisk) {
    const std::int32_t disk = outcomeDisks < kMaxDisks ? outcomeDisks++ : -1;
    if (disk >= 0) {
        outcomeSystem[disk] = systemDisk;
    }
    char name[kCutNameSize];
    FixedCut cut{};
    for (std::int32_t index = 0; plannedCut(systemDisk, index, name, &cut); ++index) {
        const BlockOutcome outcome = cutBlockOutcome(cut.name, cut.track, cut.cylinder, cut.head, cut.sector,
                                                     kPlanSizeCode, cut.offset, cut.length);
        if (disk >= 0 && index < kMaxPlanCuts) {
            outcomes[disk][index] = outcome;
        }
    }
}

}  // namespace

void forgetOutcomes() { outcomeDisks = 0; }

std::int32_t outcomeDiskCount() { return outcomeDisks; }

bool outcomeWasSystem(std::int32_t disk) { return disk >= 0 && disk < outcomeDisks && outcomeSystem[disk]; }

const BlockOutcome* blockOutcome(std::int32_t disk, std::int32_t index) {
    char name[kCutNameSize];
    FixedCut cut{};
    if (disk < 0 || disk >= outcomeDisks || !plannedCut(outcomeSystem[disk], index, name, &cut)) {
        return nullptr;
    }
    return &outcomes[disk][index];
}

void cutSystemDisk() { runPlan(true); }

void cutCompanionDisk() { runPlan(false); }

bool plannedCut(bool systemDisk, std::int32_t index, char* name, FixedCut* cut) {
    struct List {
        const CutEntry* rows;
        const char* nameFormat;
    };
    const List system[] = {{cutListMA0, "MA0%02d"}, {cutListMB0, "MB0%02d"}};
    const List companion[] = {{cutListMA1, "MA1%02d"}, {cutListMB1, "MB1%02d"}};
    if (index < 0) {
        return false;
    }
    if (systemDisk) {
        for (const FixedCut& fixed : kFixedCuts) {
            if (index-- == 0) {
                std::snprintf(name, kCutNameSize, "%s", fixed.name);
                *cut = fixed;
                cut->name = name;
                return true;
            }
        }
    }
    for (const List& list : systemDisk ? system : companion) {
        for (std::int32_t i = 0; list.rows[i].track != 0; ++i) {
            if (index-- == 0) {
                const CutEntry& row = list.rows[i];
                std::snprintf(name, kCutNameSize, list.nameFormat, static_cast<int>(i));
                *cut = {name, row.track, row.track / 2, row.track % 2, row.sector, row.offset, row.length};
                return true;
            }
        }
    }
    return false;
}

// A boot sector read short of the signature's end is a companion disk's: the
// buffer past the read holds bytes of earlier reads, which must not decide.
bool isSystemDisk() { return isSystemDisk(d88Image); }

bool isSystemDisk(D88Image& image) {
    const std::int32_t got = image.readSector(0, 0, 0, 1, kPlanSizeCode, workBuffer, kBootReadSize);
    return got >= kSignatureOffset + kSignatureSize &&
           std::memcmp(workBuffer + kSignatureOffset, systemDiskSignature, kSignatureSize) == 0;
}

int cutImage() {
    forgetOutcomes();
    const std::int32_t failuresBefore = outputFailures();
    const std::int32_t disks = d88Image.diskCount();
    for (std::int32_t index = 0; index < disks; ++index) {
        d88Image.selectDisk(index);
        d88Image.setSectorRange(kSectorsFirst, kSectorsLast);
        if (isSystemDisk()) {
            cutSystemDisk();
        } else {
            cutCompanionDisk();
        }
    }
    return outputFailures() == failuresBefore ? 0 : 1;
}

std::int32_t outputFailures() { return writeFailures; }
