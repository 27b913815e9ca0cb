// The cut: each block of the plan read from the image and written to a
// file of its name in the current folder, and what became of each block,
// for front ends.
#ifndef D88CUT_CUT_CUT_H
#define D88CUT_CUT_CUT_H

#include <cstddef>
#include <cstdint>

#include "d88/d88_image.h"
#include "plan/plan.h"

enum class WriteResult : std::uint8_t { notTried, written, failed };
struct BlockOutcome {
    BlockState state;
    WriteResult write;
    int writeError;      // errno of a failed write
    std::int32_t total;  // bytes of the run: offset + length
    RunEnd end;          // where the run stopped, when it came up short
};

// Reads offset + length bytes of consecutive sectors from the given first
// sector and writes the `length` bytes from `offset` on to the file `name`.
// A block that cannot be read whole is not written and leaves any file of
// that name as it was.
BlockOutcome cutBlockOutcome(const char* name, std::int32_t track, std::int32_t cylinder, std::int32_t head,
                             std::int32_t sector, std::int32_t sizeCode, std::int32_t offset,
                             std::int32_t length);
// The same, true once the file has been written and closed.
bool cutBlock(const char* name, std::int32_t track, std::int32_t cylinder, std::int32_t head,
              std::int32_t sector, std::int32_t sizeCode, std::int32_t offset,
              std::int32_t length);

// Says in words where a run that came up short stopped, as "no sector C17
// H0 R3 of track 34" or "sector C17 H0 R3 of track 34 holds only 128
// bytes".
void describeStop(const RunEnd& end, char* text, std::size_t size);

// The plans of the two kinds of disk, run on the selected disk.
void cutSystemDisk();
void cutCompanionDisk();

// What the latest run did with each block, disk by disk in file order and
// block by block in plan order, for front ends: d88cutMain starts afresh.
void forgetOutcomes();
std::int32_t outcomeDiskCount();
bool outcomeWasSystem(std::int32_t disk);
// Null past the disk's plan.
const BlockOutcome* blockOutcome(std::int32_t disk, std::int32_t index);

// How many files of this process could not be created or written.
std::int32_t outputFailures();

// The cut of the open image: every disk in file order, each by its kind's
// plan. Returns the exit status: 1 once a file could not be written.
int cutImage();

#endif
