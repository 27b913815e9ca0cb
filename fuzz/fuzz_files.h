// What the fuzz targets share: a broken promise that stops the run, a
// scratch folder of the run's own that goes when it ends, and whole files
// written and read back.
#ifndef D88CUT_FUZZ_FUZZ_FILES_H
#define D88CUT_FUZZ_FUZZ_FILES_H

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace fuzzfiles {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Stops the run, naming the promise, when `ok` is false.
inline void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "broken promise: %s\n", what);
        std::abort();
    }
}

// A new folder in the system's temporary folder, named after `prefix`,
// removed with all it holds when the run ends. Made once a run.
inline fs::path makeScratch(const char* prefix) {
    static fs::path made;
    std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::abort();
    }
    made = pattern;
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(made, ignored);
    });
    return made;
}

inline Bytes slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes `size` bytes as the whole file; stops the run when it cannot.
inline void spill(const fs::path& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr || std::fwrite(data, 1, size, out) != size || std::fclose(out) != 0) {
        std::abort();
    }
}

}  // namespace fuzzfiles

#endif
