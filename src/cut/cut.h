// The cut: each block of the plan read from a disk of the image and written
// to a file of its name in the current folder, and what became of each
// block, for front ends. Every step is handed the cut's working state and
// the disk it reads; nothing is kept between calls but what CutWork holds.
#ifndef D88CUT_CUT_CUT_H
#define D88CUT_CUT_CUT_H

#include <cstddef>
#include <cstdint>

#include "d88/d88_image.h"
#include "host/host.h"
#include "plan/plan.h"

enum class WriteResult : std::uint8_t { notTried, written, failed };
struct BlockOutcome {
    BlockState state;
    WriteResult write;
    int writeError;      // errno of a failed write
    std::int32_t total;  // bytes of the run: offset + length
    RunEnd end;          // where the run stopped, when it came up short
};

// What a cut did with each block, disk by disk in file order and block by
// block in plan order, for front ends: each cut of an image starts afresh.
class CutOutcomes {
public:
    void forget() { disks = 0; }
    // A disk's place in the table, or -1 once the table is full.
    std::int32_t addDisk(bool system);
    void record(std::int32_t disk, std::int32_t index, const BlockOutcome& outcome);

    std::int32_t diskCount() const { return disks; }
    bool wasSystem(std::int32_t disk) const { return disk >= 0 && disk < disks && system[disk]; }
    // Null past the disk's plan.
    const BlockOutcome* block(std::int32_t disk, std::int32_t index) const;

private:
    BlockOutcome outcomes[kMaxDisks][kMaxPlanCuts];
    bool system[kMaxDisks];
    std::int32_t disks = 0;
};

// Every read of a cut lands at the start of the buffer, which is never
// cleared: bytes past the latest read keep what earlier reads left, and
// only a block read whole is written.
constexpr std::int32_t kWorkBufferSize = 0x50000;

// The cut's working state, made once by its caller and handed to each step;
// it outlives a run, so that a front end can read the outcomes after it.
struct CutWork {
    std::uint8_t buffer[kWorkBufferSize];
    // How many files the cuts in this state could not create or write.
    std::int32_t writeFailures = 0;
    CutOutcomes outcomes;
};

// Reads offset + length bytes of consecutive sectors of `disk` from the
// given first sector and writes the `length` bytes from `offset` on to the
// file `name`, through `output`. A block that cannot be read whole is not
// written and leaves any file of that name as it was.
BlockOutcome cutBlockOutcome(CutWork& work, Replacement& output, const PlanDisk& disk, const char* name,
                             std::int32_t track, std::int32_t cylinder, std::int32_t head, std::int32_t sector,
                             std::int32_t sizeCode, std::int32_t offset, std::int32_t length);
// The same, true once the file has been written and closed.
bool cutBlock(CutWork& work, Replacement& output, const PlanDisk& disk, const char* name, std::int32_t track,
              std::int32_t cylinder, std::int32_t head, std::int32_t sector, std::int32_t sizeCode, std::int32_t offset,
              std::int32_t length);

// Says in words where a run that came up short stopped, as "no sector C17
// H0 R3 of track 34" or "sector C17 H0 R3 of track 34 holds only 128
// bytes".
void describeStop(const RunEnd& end, char* text, std::size_t size);

// The plan of the disk's kind run on the disk, its outcomes recorded.
void cutDisk(CutWork& work, Replacement& output, const PlanDisk& disk, bool systemDisk);

// The cut of the open image: every disk in file order, each by its kind's
// plan. Returns the exit status: 1 once a file could not be written.
int cutImage(CutWork& work, Replacement& output, D88Image& image);

#endif
