// d88cut's block patches against an independent BPS codec, the npm package
// `bps` (its command line, as locked in package-lock.json beside this file):
// it applies d88cut's patches to cut files, d88cut takes the patches it
// makes, and a patch of a whole image, which it can make too, applies to
// no other dump of the same disks, where the block patches go back.
//
// Skipped, with the reason, where node or the package is not installed
// (`npm ci` in this folder installs it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "d88_writer.h"
#include "expected_plan.h"
#include "other_dumps.h"
#include "run_tool.h"
#include "scratch.h"

using d88w::Bytes;
using namespace d88plan;
using namespace dumps;

namespace {

namespace fs = std::filesystem;

const std::string kNode = D88CUT_NODE;
const std::string kCli = std::string(D88CUT_INTEROP_DIR) + "/node_modules/bps/bps.cli.js";

Bytes blockOf(const d88w::Disk& disk, const std::string& name) {
    const PlannedCut& c = cutNamed(name);
    return d88w::expectedBlock(disk, c.track, c.sector, c.offset, c.length);
}

std::map<std::string, Bytes> edits() {
    Bytes ma002 = blockOf(sampleSystem(), "MA002");
    ma002[100] = static_cast<std::uint8_t>(~ma002[100]);
    Bytes pcmdat = blockOf(sampleSystem(), "PCMDAT");
    std::fill(pcmdat.begin() + 5000, pcmdat.begin() + 6000, std::uint8_t{0});  // a run of one byte
    Bytes mb105 = blockOf(sampleCompanion(), "MB105");
    mb105[10] ^= 0x55;
    return {{"MA002", ma002}, {"PCMDAT", pcmdat}, {"MB105", mb105}};
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

class InteropTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (kNode.empty() || kNode.find("NOTFOUND") != std::string::npos) {
            GTEST_SKIP() << "no node: the npm package bps cannot run here";
        }
        if (!fs::exists(kCli)) {
            GTEST_SKIP() << "the npm package bps is not installed (npm ci in tests/interop)";
        }
        samplePath = images.path("sample.d88");
        ASSERT_TRUE(d88w::writeFile(samplePath, sample()));
    }
    // The npm tool's command (apply PATCH SOURCE OUTPUT, create SOURCE
    // TARGET OUTPUT); true when it says it succeeded. It exits with 0 either
    // way and tells in its output.
    bool npmBps(const std::string& command, const std::string& a, const std::string& b, const std::string& c) {
        const std::string log = images.path("npm.log");
        const std::string line = quoted(kNode) + " " + quoted(kCli) + " " + command + " " + quoted(a) + " " +
                                 quoted(b) + " " + quoted(c) + " >" + quoted(log) + " 2>&1";
        const int status = std::system(line.c_str());
        std::ifstream in(log);
        const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        lastSaid = said;
        return status == 0 && said.find("successfully") != std::string::npos && fs::exists(c);
    }
    static Bytes file(const std::string& path) { return d88w::readFile(path).value_or(Bytes{}); }

    d88w::Scratch work;
    d88w::Scratch images;
    std::string samplePath;
    std::string lastSaid;
};

TEST_F(InteropTest, NpmBpsAppliesD88cutsPatchesToCutFiles) {
    ASSERT_EQ(d88w::runTool(work.path(""), {samplePath}).status, 0);
    d88w::Scratch cut;
    ASSERT_EQ(d88w::runTool(cut.path(""), {samplePath}).status, 0);
    for (const auto& [name, bytes] : edits()) {
        ASSERT_TRUE(d88w::writeFile(work.path(name), bytes));
    }
    const auto made = d88w::runTool(work.path(""), {"--make-patches", samplePath});
    ASSERT_EQ(made.status, 0) << made.err;
    for (const auto& [name, bytes] : edits()) {
        SCOPED_TRACE(name);
        const std::string out = images.path(name + ".out");
        ASSERT_TRUE(npmBps("apply", work.path(name + ".bps"), cut.path(name), out)) << lastSaid;
        EXPECT_TRUE(file(out) == bytes);
    }
}

TEST_F(InteropTest, D88cutTakesNpmBpsPatches) {
    d88w::Scratch cut;
    d88w::Scratch edited;
    d88w::Scratch patches;
    ASSERT_EQ(d88w::runTool(cut.path(""), {samplePath}).status, 0);
    for (const auto& [name, bytes] : edits()) {
        ASSERT_TRUE(d88w::writeFile(edited.path(name), bytes));
        ASSERT_TRUE(npmBps("create", cut.path(name), edited.path(name), patches.path(name + ".bps"))) << lastSaid;
    }
    const auto fromFiles = d88w::runTool(edited.path(""), {"--put", samplePath, images.path("files.d88")});
    ASSERT_EQ(fromFiles.status, 0) << fromFiles.err;
    const auto fromPatches = d88w::runTool(patches.path(""), {"--put", samplePath, images.path("patches.d88")});
    ASSERT_EQ(fromPatches.status, 0) << fromPatches.err;
    EXPECT_TRUE(file(images.path("patches.d88")) == file(images.path("files.d88")));

    // And into another dump, where the block reads the same.
    const std::string other = images.path("other.d88");
    ASSERT_TRUE(d88w::writeFile(other, otherDumps().at(1).bytes));
    const auto intoOther = d88w::runTool(patches.path(""), {"--put", other, images.path("other-new.d88")});
    ASSERT_EQ(intoOther.status, 0) << intoOther.err;
    d88w::Scratch again;
    ASSERT_EQ(d88w::runTool(again.path(""), {images.path("other-new.d88")}).status, 0);
    for (const auto& [name, bytes] : edits()) {
        EXPECT_TRUE(file(again.path(name)) == bytes) << name;
    }
}

// The whole-image patch of the same edit (what people share today) works on
// the very dump it was made from and on none of the others; the block
// patches go back into all of them.
TEST_F(InteropTest, WholeImagePatchAppliesToNoOtherDump) {
    for (const auto& [name, bytes] : edits()) {
        ASSERT_TRUE(d88w::writeFile(work.path(name), bytes));
    }
    const std::string patched = images.path("patched.d88");
    ASSERT_EQ(d88w::runTool(work.path(""), {"--put", samplePath, patched}).status, 0);
    const auto made = d88w::runTool(work.path(""), {"--make-patches", samplePath});
    ASSERT_EQ(made.status, 0) << made.err;
    d88w::Scratch blockPatches;
    for (const auto& [name, bytes] : edits()) {
        ASSERT_TRUE(d88w::writeFile(blockPatches.path(name + ".bps"), file(work.path(name + ".bps"))));
    }
    const std::string whole = images.path("whole.bps");
    ASSERT_TRUE(npmBps("create", samplePath, patched, whole)) << lastSaid;
    ASSERT_TRUE(npmBps("apply", whole, samplePath, images.path("again.d88"))) << lastSaid;
    EXPECT_TRUE(file(images.path("again.d88")) == file(patched));

    int wholeApplies = 0;
    int blocksGoBack = 0;
    const std::vector<Dump> others = otherDumps();
    for (const Dump& dump : others) {
        SCOPED_TRACE(dump.what);
        const std::string path = images.path("other.d88");
        const std::string out = images.path("other-whole.d88");
        fs::remove(out);
        ASSERT_TRUE(d88w::writeFile(path, dump.bytes));
        const bool applied = npmBps("apply", whole, path, out);
        EXPECT_FALSE(applied) << "the whole-image patch applied to a dump it was not made from";
        EXPECT_NE(lastSaid.find("Source is not compatible"), std::string::npos) << lastSaid;
        wholeApplies += applied ? 1 : 0;

        const std::string newPath = images.path("other-new.d88");
        const auto put = d88w::runTool(blockPatches.path(""), {"--put", path, newPath});
        EXPECT_EQ(put.status, 0) << put.err;
        d88w::Scratch again;
        ASSERT_EQ(d88w::runTool(again.path(""), {newPath}).status, 0);
        bool all = put.status == 0;
        for (const auto& [name, bytes] : edits()) {
            const bool companion = names(kCompanionPlan).count(name) != 0;
            all = all && (companion && !dump.companion ? !fs::exists(again.path(name)) : file(again.path(name)) == bytes);
        }
        EXPECT_TRUE(all);
        blocksGoBack += all ? 1 : 0;
        std::cout << "  " << dump.what << ": the whole-image patch " << (applied ? "applies" : "does not apply")
                  << ", the block patches " << (all ? "go back" : "do not go back") << "\n";
    }
    std::cout << "the whole-image patch applies to " << wholeApplies << " of " << others.size()
              << " other dumps; the block patches go back into " << blocksGoBack << " of " << others.size() << "\n";
    EXPECT_EQ(wholeApplies, 0);
    EXPECT_EQ(blocksGoBack, static_cast<int>(others.size()));
}

}  // namespace
