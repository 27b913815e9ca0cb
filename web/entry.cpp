// The page's way into the tool: the same walk and plan as the command line,
// run on an image that the page has put into the in-memory file system.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "driver/cut_plan.h"

namespace {

// What the page is told of an image beside the tool's own lines: one line
// a disk and one a block of its plan.
char description[1 << 17];

}  // namespace

extern "C" {

// Runs the tool on `image`, its files written into the folder `folder`, as
// a run from the command line would; returns its exit status.
int d88cut_run(const char* image, const char* folder) {
    // Every run starts as a new process does, with an empty work buffer;
    // the progress lines reach the page as they are printed, as on a
    // terminal (set before the first output, the only time it may be).
    static const bool lineBuffered = std::setvbuf(stdout, nullptr, _IOLBF, 0) == 0;
    (void)lineBuffered;
    std::memset(workBuffer, 0, sizeof workBuffer);
    if (chdir(folder) != 0) {
        return 1;
    }
    char program[] = "d88cut";
    char path[512];
    std::snprintf(path, sizeof path, "%s", image);
    char* argv[] = {program, path, nullptr};
    const int status = d88cutMain(2, argv);
    std::fflush(stdout);
    std::fflush(stderr);
    return status;
}

// Describes the image last run: "disk N system|companion" for each disk,
// then "block N NAME present|absent" for each block of its plan. A block is
// absent when the first step of its read comes up short, as when its first
// sector is not in the image: the tool then skips it without a word.
const char* d88cut_describe() {
    std::size_t used = 0;
    auto put = [&](const char* format, auto... values) {
        if (used < sizeof description) {
            const int n = std::snprintf(description + used, sizeof description - used, format, values...);
            used += n > 0 ? static_cast<std::size_t>(n) : 0;
        }
    };
    constexpr std::int32_t kStep = 128 << kPlanSizeCode;
    std::uint8_t first[kStep];
    for (std::int32_t disk = 0; disk < d88Image.diskCount(); ++disk) {
        d88Image.selectDisk(disk);
        d88Image.setSectorRange(kSectorsFirst, kSectorsLast);
        const bool system = isSystemDisk();
        put("disk %d %s\n", static_cast<int>(disk), system ? "system" : "companion");
        char name[kCutNameSize];
        FixedCut cut{};
        for (std::int32_t i = 0; plannedCut(system, i, name, &cut); ++i) {
            // The first step of the cutter's read, no more.
            const std::int32_t step = cut.offset + cut.length < kStep ? cut.offset + cut.length : kStep;
            const bool present = d88Image.readSectors(cut.track, cut.cylinder, cut.head, cut.sector,
                                                      kPlanSizeCode, first, step) > 0;
            put("block %d %s %s\n", static_cast<int>(disk), name, present ? "present" : "absent");
        }
    }
    description[used < sizeof description ? used : sizeof description - 1] = '\0';
    return description;
}
}
