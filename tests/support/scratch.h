// A temporary folder for one test, removed with everything in it.
#ifndef D88CUT_TESTS_SUPPORT_SCRATCH_H
#define D88CUT_TESTS_SUPPORT_SCRATCH_H

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace d88w {

class Scratch {
public:
    // create_directory makes a folder that was not there, or fails: no
    // other process or test shares it.
    Scratch() {
        const auto base = std::filesystem::temp_directory_path();
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        for (unsigned attempt = 0; attempt < 1000; ++attempt) {
            dir = base / ("d88cut-" + std::to_string(stamp) + "-" + std::to_string(attempt));
            std::error_code error;
            if (std::filesystem::create_directory(dir, error)) {
                return;
            }
        }
        std::abort();
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    std::string path(const std::string& name) const { return (dir / name).string(); }
    const std::filesystem::path& root() const { return dir; }

private:
    std::filesystem::path dir;
};

}  // namespace d88w

#endif
