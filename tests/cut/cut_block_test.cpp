// The cutter and the driver called in process, for what the command line
// cannot reach: cuts outside the built-in plan and an empty argument vector.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <string>

#include "cut/cut.h"
#include "cut_in_process.h"
#include "d88_writer.h"
#include "expected_plan.h"
#include "scratch.h"

namespace {

// Runs the cutter inside the test process on a formatted disk image opened before each test. A cut
// is judged by its return value, the text it prints and the files left in the work folder.
class CutBlockTest : public CutInProcess {
protected:
    void SetUp() override {
        // 80 tracks of 16 sectors of 256 bytes fill the work buffer exactly.
        disk = d88w::formattedDisk(5);
        openDisk(disk);
    }
    bool exists(const char* name) const { return std::filesystem::exists(work.path(name)); }

    // Kept after the image is opened because the expected bytes of a cut are computed from it.
    d88w::Disk disk;
};

TEST_F(CutBlockTest, CutsOutsideTheBufferAreRefusedSilently) {
    // The pairs break different bounds. {1, kWorkBufferSize} has an allowed length but ends one
    // byte past the buffer, and {INT_MAX, 1} has a sum that does not fit in 32 bits, so a check of
    // offset + length alone could wrap.
    struct Case {
        std::int32_t offset, length;
    };
    // {512, -256} has an offset that is accepted and a sum that could be read.
    for (const Case& c : {Case{-1, 256}, Case{0, -1}, Case{512, -256}, Case{INT_MIN, 256}, Case{0, kWorkBufferSize + 1},
                          Case{1, kWorkBufferSize}, Case{INT_MAX, 1}, Case{INT_MAX, INT_MAX}}) {
        SCOPED_TRACE(std::to_string(c.offset) + " " + std::to_string(c.length));
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(cutBlock(tool.cut, tool.output, firstDisk(), "REFUSED", 0, 0, 0, 1, 1, c.offset, c.length));
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_FALSE(exists("REFUSED"));
    }
}

TEST_F(CutBlockTest, CutOfTheWholeBufferIsWritten) {
    testing::internal::CaptureStdout();
    // The largest cut accepted: it ends exactly at the bound that {1, kWorkBufferSize} oversteps
    // by one byte.
    EXPECT_TRUE(cutBlock(tool.cut, tool.output, firstDisk(), "WHOLE", 0, 0, 0, 1, 1, 0, kWorkBufferSize));
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "cutting ... WHOLE\n");
    const d88w::Bytes want = d88w::expectedBlock(disk, 0, 1, 0, kWorkBufferSize);
    // Checked first, so that an expectation cut short cannot match an equally short file.
    ASSERT_EQ(want.size(), static_cast<std::size_t>(kWorkBufferSize));
    EXPECT_TRUE(d88w::readFile(work.path("WHOLE")) == want);

    testing::internal::CaptureStdout();
    // A length of 0 is a valid cut, not a refusal: its line is printed and an empty file is made.
    EXPECT_TRUE(cutBlock(tool.cut, tool.output, firstDisk(), "EMPTY", 1, 0, 1, 1, 1, 256, 0));
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "cutting ... EMPTY\n");
    EXPECT_TRUE(d88w::readFile(work.path("EMPTY")) == d88w::Bytes{});
}

TEST(PlanTest, PlannedCutsAreThePlanInTheOrderItRuns) {
    for (const bool system : {true, false}) {
        SCOPED_TRACE(system);
        const auto& plan = system ? d88plan::kSystemPlan : d88plan::kCompanionPlan;
        char name[kCutNameSize];
        FixedCut cut{};
        for (std::size_t i = 0; i < plan.size(); ++i) {
            // Stops the test on failure, since the fields compared below could otherwise be left
            // from an earlier entry.
            ASSERT_TRUE(plannedCut(system, static_cast<std::int32_t>(i), name, &cut)) << i;
            EXPECT_STREQ(cut.name, plan[i].name);
            EXPECT_EQ(cut.track, plan[i].track);
            // Tracks alternate between the two heads: track 13 is cylinder 6, head 1.
            EXPECT_EQ(cut.cylinder, plan[i].track / 2);
            EXPECT_EQ(cut.head, plan[i].track % 2);
            EXPECT_EQ(cut.sector, plan[i].sector);
            EXPECT_EQ(cut.offset, plan[i].offset);
            EXPECT_EQ(cut.length, plan[i].length);
        }
        // The index one past the end must give false, because the loop below ends on that answer
        // alone.
        EXPECT_FALSE(plannedCut(system, static_cast<std::int32_t>(plan.size()), name, &cut));
        EXPECT_FALSE(plannedCut(system, -1, name, &cut));
        // Every block's run fits the walk's bounds for one block.
        for (std::int32_t i = 0; plannedCut(system, i, name, &cut); ++i) {
            // Rounds up to whole sectors, counted from the start of the first one. For offset 117
            // and length 768 that is (885 + 255) / 256 = 4.
            EXPECT_LE((cut.offset + cut.length + 255) / 256, kMaxPlanSteps) << name;
            EXPECT_LT(i, kMaxPlanCuts);
        }
    }
}

// The run keeps what became of each block, for the page to read.
TEST_F(CutBlockTest, EachRunRecordsTheOutcomeOfEveryBlock) {
    // The signed disk is cut by the system plan, the unsigned one by the companion plan.
    d88w::Disk system = d88w::formattedDisk(1);
    d88w::sign(system);
    d88w::Disk companion = d88w::formattedDisk(2);
    auto& sectors = companion.tracks[12].sectors;
    sectors.erase(sectors.begin() + 7);  // MA101 starts at T12 R8
    d88w::findSector(companion, 6, 3)->data.resize(100);  // MA100's third sector
    const std::string path = images.path("two.d88");
    ASSERT_TRUE(d88w::writeFile(path, d88w::build({system, companion}).bytes));
    std::filesystem::create_directory(work.path("MB000"));  // cannot be replaced
    // Writable arrays, because argv takes char* and a string literal is const.
    char program[] = "d88cut";
    std::string image = path;
    char* argv[] = {program, image.data(), nullptr};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // A failed block does not end the run: the second disk is still cut, and the status of 1
    // reports the failure.
    EXPECT_EQ(d88cutMain(2, argv, tool), 1);
    std::fflush(stdout);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(tool.cut.outcomes.diskCount(), 2);
    EXPECT_TRUE(tool.cut.outcomes.wasSystem(0));
    EXPECT_FALSE(tool.cut.outcomes.wasSystem(1));
    // An index past the disk's last block, or a disk past the last one, gives null.
    EXPECT_EQ(tool.cut.outcomes.block(0, 19), nullptr);
    EXPECT_EQ(tool.cut.outcomes.block(1, 18), nullptr);
    EXPECT_EQ(tool.cut.outcomes.block(2, 0), nullptr);
    const BlockOutcome* prog = tool.cut.outcomes.block(0, 0);
    ASSERT_NE(prog, nullptr);
    EXPECT_EQ(prog->state, BlockState::whole);
    EXPECT_EQ(prog->write, WriteResult::written);
    // Reading and writing are recorded apart: this block came off the disk whole, and only its
    // write failed, on the directory of the same name.
    const BlockOutcome* mb000 = tool.cut.outcomes.block(0, 12);
    EXPECT_EQ(mb000->state, BlockState::whole);
    EXPECT_EQ(mb000->write, WriteResult::failed);
    EXPECT_NE(mb000->writeError, 0);
    const BlockOutcome* ma100 = tool.cut.outcomes.block(1, 0);
    EXPECT_EQ(ma100->state, BlockState::partial);
    // A partial block is never offered for writing, so this is not a failed write.
    EXPECT_EQ(ma100->write, WriteResult::notTried);
    // Two full sectors of 256 bytes; the 100 bytes of the shortened third add nothing. The count
    // starts at the first sector, not at the block's own offset within it.
    EXPECT_EQ(ma100->end.bytes, 512);
    EXPECT_EQ(ma100->end.why, RunStop::shortSector);
    EXPECT_EQ(ma100->end.at.sector, 3);
    // Absent rather than partial, because the very first sector of its run is missing and nothing
    // was read.
    const BlockOutcome* ma101 = tool.cut.outcomes.block(1, 1);
    EXPECT_EQ(ma101->state, BlockState::absent);
    EXPECT_EQ(ma101->end.why, RunStop::missing);
    EXPECT_EQ(ma101->end.at.track, 12);
    EXPECT_EQ(ma101->end.at.sector, 8);
}

TEST(DriverTest, UsageWithoutAProgramNameNamesTheTool) {
    // With an argument count of 0, argv[0] is the terminating null, so the usage line has to
    // supply the tool's name itself.
    char* argv[] = {nullptr};
    testing::internal::CaptureStderr();
    EXPECT_EQ(d88cutMain(0, argv, workspace()), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Usage: d88cut [d88file]\n");
}

}  // namespace
