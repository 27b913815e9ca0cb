// Whole-run fuzz target: the input is an image file, run through the same
// walk and cut plan as the command line, with the files cut into a scratch
// folder. Every file written must be exactly as long as its block.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "driver/cut_plan.h"
#include "driver/driver.h"

namespace {

namespace fs = std::filesystem;

fs::path scratch;
fs::path imagePath;
fs::path outDir;
fs::path startDir;
std::map<std::string, std::int32_t> blockLengths;

void addList(const CutEntry* list, const char* format) {
    char name[16];
    for (int i = 0; list[i].track != 0; ++i) {
        std::snprintf(name, sizeof name, format, i);
        blockLengths[name] = list[i].length;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern = (fs::temp_directory_path() / "d88cut-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::abort();
    }
    scratch = pattern;
    imagePath = scratch / "input.d88";
    outDir = scratch / "out";
    fs::create_directory(outDir);
    startDir = fs::current_path();
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(scratch, ignored);
    });
    for (const FixedCut& cut : kFixedCuts) {
        blockLengths[cut.name] = cut.length;
    }
    addList(cutListMA0, "MA0%02d");
    addList(cutListMB0, "MB0%02d");
    addList(cutListMA1, "MA1%02d");
    addList(cutListMB1, "MB1%02d");
    return 0;
}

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
    const int status = d88cutMain(2, argv);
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
    return 0;
}
