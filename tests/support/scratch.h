// A temporary folder for one test, removed with everything in it.
#ifndef D88CUT_TESTS_SUPPORT_SCRATCH_H
#define D88CUT_TESTS_SUPPORT_SCRATCH_H

#include <cstdlib>
#include <filesystem>
#include <string>

namespace d88w {

class Scratch {
public:
    Scratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "d88cut-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        dir = pattern;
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
