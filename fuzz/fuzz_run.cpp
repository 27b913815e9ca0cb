// Whole-run fuzz target: the input is an image file, run through the same
// walk and cut plan as the command line, with the files cut into a scratch
// folder. Every file written must be exactly as long as its block. An
// input whose first byte (a byte of the first disk's name) is odd is then
// compared with itself: two copies of one dump read every block alike, so
// none differs and none is mendable. Half the inputs only, as the compare
// costs about as much again as the cut.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "cli/command_line.h"
#include "driver/compare.h"
#include "fuzz_files.h"
#include "plan/plan.h"

namespace {

namespace fs = std::filesystem;

fs::path scratch;
fs::path imagePath;
fs::path outDir;
fs::path startDir;
std::map<std::string, std::int32_t> blockLengths;
fs::path reportPath;
fs::path refusalPath;

void addList(const CutEntry* list, const char* format) {
    char name[16];
    for (int i = 0; list[i].track != 0; ++i) {
        std::snprintf(name, sizeof name, format, i);
        blockLengths[name] = list[i].length;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    scratch = fuzzfiles::makeScratch("d88cut-fuzz");
    imagePath = scratch / "input.d88";
    outDir = scratch / "out";
    reportPath = scratch / "compare.txt";
    refusalPath = scratch / "refusal.txt";
    fs::create_directory(outDir);
    startDir = fs::current_path();
    for (const FixedCut& cut : kFixedCuts) {
        blockLengths[cut.name] = cut.length;
    }
    addList(cutListMA0, "MA0%02d");
    addList(cutListMB0, "MB0%02d");
    addList(cutListMA1, "MA1%02d");
    addList(cutListMB1, "MB1%02d");
    return 0;
}

namespace {

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The image against itself: refused only as no D88 image, else no block
// differs, holds whole in one copy only, or is mendable.
void compareWithItself() {
    std::FILE* out = std::fopen(reportPath.c_str(), "wb");
    std::FILE* err = std::fopen(refusalPath.c_str(), "wb");
    if (out == nullptr || err == nullptr) {
        std::abort();
    }
    const std::string path = imagePath.string();
    const char* paths[] = {path.c_str(), path.c_str()};
    const int status = compareDumps(paths, 2, out, err);
    if (std::fclose(out) != 0 || std::fclose(err) != 0) {
        std::abort();
    }
    const std::string report = contents(reportPath);
    if (status != 0) {
        if (!report.empty() || contents(refusalPath).find(": not a D88 image: ") == std::string::npos) {
            std::fprintf(stderr, "a compare of a readable image was refused otherwise than as no D88 image\n");
            std::abort();
        }
        return;
    }
    const auto total = report.rfind("\ntotal dumps 2 ");
    const std::string none = " mendable 0\n";
    if (total == std::string::npos ||
        report.find(" same-where-whole 0 differs 0 none-whole ", total) == std::string::npos ||
        report.compare(report.size() - none.size(), none.size(), none) != 0) {
        std::fprintf(stderr, "an image compared with itself reads a block two ways:\n%s", report.c_str());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::FILE* image = std::fopen(imagePath.c_str(), "wb");
    if (image == nullptr || std::fwrite(data, 1, size, image) != size || std::fclose(image) != 0) {
        std::abort();
    }
    for (const auto& entry : fs::directory_iterator(outDir)) {
        fs::remove(entry.path());
    }

    char program[] = "d88cut";
    std::string path = imagePath.string();
    char* argv[] = {program, path.data(), nullptr};
    // The files are cut into the current directory; libFuzzer keeps its
    // artifacts in the one it started in.
    fs::current_path(outDir);
    static Workspace work;
    const int status = d88cutMain(2, argv, work);
    fs::current_path(startDir);
    if (status != 0) {
        std::fprintf(stderr, "a run over a readable image and a writable folder failed\n");
        std::abort();
    }
    for (const auto& entry : fs::directory_iterator(outDir)) {
        const auto known = blockLengths.find(entry.path().filename().string());
        if (known == blockLengths.end() ||
            fs::file_size(entry.path()) != static_cast<std::uintmax_t>(known->second)) {
            std::fprintf(stderr, "unexpected file %s\n", entry.path().filename().c_str());
            std::abort();
        }
    }
    if (size > 0 && (data[0] & 1u) != 0) {
        compareWithItself();
    }
    return 0;
}
