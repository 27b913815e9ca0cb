// A fixture for the cutter called in process: one disk written as an image,
// opened in the workspace's image, and the current folder moved into a
// scratch folder for the files cut.
#ifndef D88CUT_TESTS_CUT_CUT_IN_PROCESS_H
#define D88CUT_TESTS_CUT_CUT_IN_PROCESS_H

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "cli/command_line.h"
#include "cut/cut.h"
#include "d88_writer.h"
#include "scratch.h"

// Every command's tables, made once for the test program as main makes
// them for a run.
inline Workspace& workspace() {
    static Workspace work;
    return work;
}

class CutInProcess : public ::testing::Test {
protected:
    void openDisk(const d88w::Disk& disk) {
        const std::string path = images.path("disk.d88");
        ASSERT_TRUE(d88w::writeFile(path, d88w::build({disk}).bytes));
        ASSERT_TRUE(tool.image.open(path.c_str()));
        ASSERT_TRUE(tool.image.selectDisk(0));
        previous = std::filesystem::current_path();
        std::filesystem::current_path(work.root());
    }
    void TearDown() override {
        if (!previous.empty()) {
            std::filesystem::current_path(previous);
        }
        tool.image.open(nullptr);
    }
    std::set<std::string> files() const {
        std::set<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(work.root())) {
            found.insert(entry.path().filename().string());
        }
        return found;
    }

    // The first disk of the image, as the cut walks it.
    PlanDisk firstDisk() const { return PlanDisk(tool.image, 0); }

    Workspace& tool = workspace();
    d88w::Scratch images;
    d88w::Scratch work;
    std::filesystem::path previous;
};

#endif
