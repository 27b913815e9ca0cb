// A fixture for the cutter called in process: one disk written as an image,
// opened in the run's image and selected as the driver selects it, and the
// current folder moved into a scratch folder for the files cut.
#ifndef D88CUT_TESTS_DRIVER_CUT_IN_PROCESS_H
#define D88CUT_TESTS_DRIVER_CUT_IN_PROCESS_H

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "d88_writer.h"
#include "cut/cut.h"
#include "cli/command_line.h"
#include "scratch.h"

class CutInProcess : public ::testing::Test {
protected:
    void openDisk(const d88w::Disk& disk) {
        const std::string path = images.path("disk.d88");
        ASSERT_TRUE(d88w::writeFile(path, d88w::build({disk}).bytes));
        ASSERT_TRUE(d88Image.open(path.c_str()));
        ASSERT_TRUE(d88Image.selectDisk(0));
        d88Image.setSectorRange(kSectorsFirst, kSectorsLast);
        previous = std::filesystem::current_path();
        std::filesystem::current_path(work.root());
    }
    void TearDown() override {
        if (!previous.empty()) {
            std::filesystem::current_path(previous);
        }
        d88Image.open(nullptr);
    }
    std::set<std::string> files() const {
        std::set<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(work.root())) {
            found.insert(entry.path().filename().string());
        }
        return found;
    }

    d88w::Scratch images;
    d88w::Scratch work;
    std::filesystem::path previous;
};

#endif
