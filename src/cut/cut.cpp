#include "cut/cut.h"

#include <cstdio>
#include <cstring>

#include "host/host.h"

namespace {

std::int32_t writeFailures;

void reportWriteFailure(const char* name, int error) {
    std::fprintf(stderr, "%s: cannot write: %s\n", name, std::strerror(error));
    ++writeFailures;
}

}  // namespace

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
