// `d88cut --mend IMAGE NEWIMAGE DONOR...`: a copy of IMAGE in which every
// sector that IMAGE lacks or holds unsoundly is taken from the donors that
// hold it soundly and agree on it byte for byte. A sector sound in IMAGE
// is never changed; a sector on its track twice is never mended nor taken.
// The report names the plan's blocks made whole and those still not whole,
// with the reason; IMAGE and the donors are only read, and NEWIMAGE takes
// its name only once the copy has been read back and found as planned.
#ifndef D88CUT_MEND_MEND_H
#define D88CUT_MEND_MEND_H

#include <cstdint>
#include <cstdio>

#include "dumps/dumps.h"
#include "host/host.h"
#include "mend/mend_plan.h"
#include "mend/mend_write.h"
#include "plan/plan.h"

// What the mend works in: the dumps, IMAGE first, the plan and the write.
// Large: made once by whoever runs the tool and handed to each run.
struct MendWork {
    MendWork() = default;
    MendWork(const MendWork&) = delete;
    MendWork& operator=(const MendWork&) = delete;

    DumpSet dumps;
    MendPlan plan;
    MendWrite write;
    // The disks of IMAGE the mend changes.
    bool changedDisk[kMaxDisks];
};

// The report goes to `out`, refusals and failures to `err` (one line
// each, `out` flushed first); NEWIMAGE is written through `output`. Returns the exit status: 0 once NEWIMAGE has
// been written, 1 on a refusal, when nothing can be mended, or when the
// copy cannot be written or does not read back.
int mendImage(MendWork& work, Replacement& output, const char* image, const char* newImage, const char* const* donors,
              std::int32_t donorCount, std::FILE* out, std::FILE* err);

// What `--mend` of one of the dumps of a set would make whole, with
// every other dump that holds a disk paired with one of its own as a donor,
// in the order given, planned as the mend plans it and written nowhere.
struct MendForecast {
    // Each disk as the mend cuts it (its kind, or for a disk whose boot
    // sector is unsound its first partner's) and the rank of the disk it
    // stands for: its own, or its first partner's; 0 when it has none.
    DumpDisk as[kMaxDisks];
    // The plan's blocks of each disk that the mend makes whole: not sound
    // in the dump, every sector of the run sound or mended.
    bool madeWhole[kMaxDisks][kMaxPlanCuts];
    // Each disk's partner in each other dump, the dumps numbered as the
    // command names them: -1 when none was weighed, -2 - N when disk N was
    // weighed and is not the same disk (the majority guard).
    std::int8_t partner[kMaxDisks][kMaxDumps];
    // The other dumps the mend takes from: one of its disks pairs.
    bool donor[kMaxDumps];
    // Sectors the mend mends that no block it makes whole holds.
    std::int32_t otherSectors;
    // Each disk whose boot sector (track 0, C0 H0 R1) the mend mends.
    bool bootMended[kMaxDisks];
};

// Forecasts the mend of `dump` of `set` (0 for the first as the command
// names them) into `forecast`, in `plan`; the pairs weighed are kept in
// `memo` (forgotten first whenever the set is opened anew) for the next.
void forecastMend(DumpSet& set, MendPlan& plan, PairMemo& memo, std::int32_t dump, MendForecast* forecast);

#endif
