// In-process benchmarks of the reader and of whole runs of the cut plan.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cut/cut.h"
#include "d88_writer.h"
#include "scratch.h"

namespace {

d88w::Scratch& scratch() {
    static d88w::Scratch folder;
    return folder;
}

// The file is written only when the name is new to the folder, so a name must stand for one set of
// disks: a second call with other disks under the same name gets the old file back. The library
// may call a benchmark function several times while it settles the iteration count, and those
// calls reuse the image.
std::string imageFile(const std::string& name, const std::vector<d88w::Disk>& disks) {
    const std::string path = scratch().path(name);
    if (!std::filesystem::exists(path)) {
        d88w::writeFile(path, d88w::build(disks).bytes);
    }
    return path;
}

void runPlan(benchmark::State& state, const std::string& image) {
    const auto previous = std::filesystem::current_path();
    std::filesystem::create_directories(scratch().path("out"));
    std::filesystem::current_path(scratch().path("out"));
    // The progress lines go to /dev/null while the runs are timed.
    std::fflush(stdout);
    // Keeps the real stdout, so that it can be put back for the library's report.
    const int saved = dup(1);
    const int null = ::open("/dev/null", O_WRONLY);
    dup2(null, 1);
    std::string path = image;
    char program[] = "d88cut";
    char* argv[] = {program, path.data(), nullptr};
    static Workspace work;
    for (auto _ : state) {
        benchmark::DoNotOptimize(d88cutMain(2, argv, work));
    }
    // Flushed while descriptor 1 still leads to /dev/null; after the dup2 below, progress lines
    // left in the buffer would land in the report.
    std::fflush(stdout);
    dup2(saved, 1);
    ::close(saved);
    ::close(null);
    std::filesystem::current_path(previous);
}

void BM_PlanSystemAndCompanion(benchmark::State& state) {
    d88w::Disk system = d88w::formattedDisk(1);
    d88w::sign(system);
    runPlan(state, imageFile("two.d88", {system, d88w::formattedDisk(2)}));
}
BENCHMARK(BM_PlanSystemAndCompanion)->Unit(benchmark::kMillisecond);

void BM_Plan64Companions(benchmark::State& state) {
    std::vector<d88w::Disk> disks;
    for (int i = 0; i < 64; ++i) {
        disks.push_back(d88w::formattedDisk(static_cast<std::uint8_t>(i + 2)));
    }
    runPlan(state, imageFile("companions-64.d88", disks));
}
BENCHMARK(BM_Plan64Companions)->Unit(benchmark::kMillisecond);

// Reads every sector of an 80-track disk in one run, with the sectors of
// each track stored in order (0) or interleaved 1, 9, 2, 10, ... (1).
void BM_ReadWholeDisk(benchmark::State& state) {
    d88w::Disk disk = d88w::formattedDisk(7);
    if (state.range(0) == 1) {
        for (auto& [index, track] : disk.tracks) {
            std::vector<d88w::Sector> order;
            // Step i takes the sectors at places i and i + 8, so i = 0 gives 1, 9 and i = 1 gives
            // 2, 10. Each track must hold at least 16 sectors.
            for (std::size_t i = 0; i < 8; ++i) {
                order.push_back(track.sectors[i]);
                order.push_back(track.sectors[i + 8]);
            }
            track.sectors = order;
        }
    }
    // The argument is part of the name (disk0.d88, disk1.d88), or imageFile would hand the second
    // layout the first one's file.
    const std::string path = imageFile("disk" + std::to_string(state.range(0)) + ".d88", {disk});
    static D88Image image;
    image.open(path.c_str());
    image.selectDisk(0);
    std::vector<std::uint8_t> buffer(kWorkBufferSize);
    for (auto _ : state) {
        if (image.readSectors(0, 0, 0, 1, 1, buffer.data(), kWorkBufferSize) != kWorkBufferSize) {
            // SkipWithError does not leave the loop itself, hence the break.
            state.SkipWithError("the disk was not read whole");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kWorkBufferSize);
}
BENCHMARK(BM_ReadWholeDisk)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
