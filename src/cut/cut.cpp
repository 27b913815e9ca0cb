/*
 * Cuts the blocks of an image's disks into files and keeps what became of each block. cutImage
 * walks the disks in file order, cutDisk runs the plan of the disk's kind, and cutBlockOutcome
 * reads one block into the shared buffer and writes it out. Outcomes and the failure count live in
 * CutWork, so they can still be read after the cut. Missing or partial blocks do not change the
 * exit status; a failed write does.
 */
#include "cut/cut.h"

#include <cstdio>
#include <cstring>

#include "host/host.h"

namespace {

void reportWriteFailure(CutWork& work, const char* name, int error) {
    std::fprintf(stderr, "%s: cannot write: %s\n", name, writeErrorWords(error));
    ++work.writeFailures;
}

}  // namespace

BlockOutcome cutBlockOutcome(CutWork& work, Replacement& output, const PlanDisk& disk, const char* name,
                             std::int32_t track, std::int32_t cylinder, std::int32_t head, std::int32_t sector,
                             std::int32_t sizeCode, std::int32_t offset, std::int32_t length) {
    BlockOutcome outcome{BlockState::absent, WriteResult::notTried, 0, 0, {}};
    // The sum is taken in 64 bits so that it cannot overflow before the check. Offset 0x4FF00 with
    // length 0x100 just fits the buffer; length 0x200 is turned away, with nothing read.
    if (offset < 0 || length < 0 || std::int64_t{offset} + length > kWorkBufferSize) {
        return outcome;
    }
    outcome.total = offset + length;
    const std::int32_t got =
        disk.reader().readRun({track, cylinder, head, sector}, sizeCode, work.buffer, outcome.total, &outcome.end);
    // Only whole steps count, so a first sector that is present but short also ends here as
    // absent, without a message; outcome.end still tells the two apart.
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
    // The run was read from the start of its first sector, so the bytes before the offset are
    // skipped here.
    const int error = replaceFile(output, name, work.buffer + offset, static_cast<std::size_t>(length));
    if (error != 0) {
        reportWriteFailure(work, name, error);
        outcome.write = WriteResult::failed;
        outcome.writeError = error;
        return outcome;
    }
    outcome.write = WriteResult::written;
    return outcome;
}

bool cutBlock(CutWork& work, Replacement& output, const PlanDisk& disk, const char* name, std::int32_t track,
              std::int32_t cylinder, std::int32_t head, std::int32_t sector, std::int32_t sizeCode, std::int32_t offset,
              std::int32_t length) {
    return cutBlockOutcome(work, output, disk, name, track, cylinder, head, sector, sizeCode, offset, length).write ==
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

std::int32_t CutOutcomes::addDisk(bool kind) {
    if (disks >= kMaxDisks) {
        return -1;
    }
    system[disks] = kind;
    return disks++;
}

void CutOutcomes::record(std::int32_t disk, std::int32_t index, const BlockOutcome& outcome) {
    if (disk >= 0 && disk < disks && index >= 0 && index < kMaxPlanCuts) {
        outcomes[disk][index] = outcome;
    }
}

// The plan is asked again because entries past it are never recorded and may hold an earlier
// image's outcomes: forget resets only the disk count.
const BlockOutcome* CutOutcomes::block(std::int32_t disk, std::int32_t index) const {
    char name[kCutNameSize];
    FixedCut cut{};
    if (disk < 0 || disk >= disks || !plannedCut(system[disk], index, name, &cut)) {
        return nullptr;
    }
    return &outcomes[disk][index];
}

// Both kinds of disk run their plan through `plannedCut`, so the page's
// view of the plan and the cutter's order cannot drift apart.
void cutDisk(CutWork& work, Replacement& output, const PlanDisk& disk, bool systemDisk) {
    // With the table full the place is -1: record then ignores the outcomes, but the blocks are
    // still cut.
    const std::int32_t place = work.outcomes.addDisk(systemDisk);
    char name[kCutNameSize];
    FixedCut cut{};
    for (std::int32_t index = 0; plannedCut(systemDisk, index, name, &cut); ++index) {
        const BlockOutcome outcome = cutBlockOutcome(work, output, disk, cut.name, cut.track, cut.cylinder, cut.head,
                                                     cut.sector, kPlanSizeCode, cut.offset, cut.length);
        work.outcomes.record(place, index, outcome);
    }
}

int cutImage(CutWork& work, Replacement& output, D88Image& image) {
    work.outcomes.forget();
    // The count runs on across cuts in the same state, so only a rise during this one gives 1: 2
    // before and 3 after fails, 2 and 2 succeeds.
    const std::int32_t failuresBefore = work.writeFailures;
    const std::int32_t disks = image.diskCount();
    for (std::int32_t index = 0; index < disks; ++index) {
        const PlanDisk disk(image, index);
        cutDisk(work, output, disk, isSystemDisk(disk));
    }
    return work.writeFailures == failuresBefore ? 0 : 1;
}
