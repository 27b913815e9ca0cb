// Block patches through the real binary: `d88cut --make-patches` writes
// NAME.bps beside each edited file, and `--put` takes NAME.bps for NAME,
// into the sample image and into other dumps of the same disks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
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

// Eight upper-case digits with leading zeros, so 0x1A gives "0000001A"; the buffer's ninth char is
// for the terminating zero. The expected error lines are compared as exact strings, so this must
// keep the digits the tool prints.
std::string hex(std::uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
    return text;
}

// Works on its own copy of the block, taken by value, and returns it at the same length. Nothing
// checks the range, so the caller must keep at + text.size() within the block: "far" at 700 ends
// at byte 702 of MA108's 768.
Bytes edit(Bytes block, std::size_t at, const std::string& text) {
    std::copy(text.begin(), text.end(), block.begin() + static_cast<long>(at));
    return block;
}

// The block as the plan places it on the disk, read straight from the sectors and not from a cut
// made by the tool. The expected bytes therefore don't depend on the binary under test.
Bytes blockOf(const d88w::Disk& disk, const std::string& name) {
    const PlannedCut& c = cutNamed(name);
    return d88w::expectedBlock(disk, c.track, c.sector, c.offset, c.length);
}

// The edits of the tests: a single byte of MA002; PCMDAT across cylinders 3
// and 4; MB105 in bytes that MA105 shares; MA108 on the companion disk.
std::map<std::string, Bytes> sampleEdits() {
    // Inverting the byte is certain to change it, whatever the sample holds there; a fixed value
    // could happen to equal the old one and leave nothing to patch.
    Bytes ma002 = blockOf(sampleSystem(), "MA002");
    ma002[100] = static_cast<std::uint8_t>(~ma002[100]);
    // The map is ordered by name, while the tool reports in an order of its own (PCMDAT, MA002,
    // MA108, MB105). Tests may loop over this map for contents, but must not take the order of the
    // output lines from it.
    return {
        {"MA002", ma002},
        {"PCMDAT", edit(blockOf(sampleSystem(), "PCMDAT"), 5620, "across the cylinders")},
        {"MB105", edit(blockOf(sampleCompanion(), "MB105"), 10, "shared")},
        {"MA108", edit(blockOf(sampleCompanion(), "MA108"), 700, "far")},
    };
}

// Each test gets fresh folders of its own: the tool runs inside one, and the images lie in the
// other. That lets a test empty or list the working folder without meeting an image there.
class MakePatchesTest : public ::testing::Test {
protected:
    void SetUp() override {
        samplePath = images.path("sample.d88");
        ASSERT_TRUE(d88w::writeFile(samplePath, sample()));
    }
    // The folder is the tool's working directory, where it finds and leaves the cut files and
    // patches. Images are therefore passed by their full path.
    d88w::RunResult run(const d88w::Scratch& dir, const std::vector<std::string>& args) {
        return d88w::runTool(dir.path(""), args);
    }
    // A file that can't be read comes back as empty bytes, the same as an empty file. The test of
    // other dumps relies on this to tell that a cut left a file out.
    static Bytes file(const std::string& path) { return d88w::readFile(path).value_or(Bytes{}); }
    static void put(const d88w::Scratch& dir, const std::string& name, const Bytes& bytes) {
        ASSERT_TRUE(d88w::writeFile(dir.path(name), bytes));
    }
    // Removes whole trees, since some cases put a folder where a file is expected. Tests with a
    // table of cases call it before each one, so that no file or patch of the case before is taken
    // up.
    static void empty(const d88w::Scratch& dir) {
        for (const auto& entry : fs::directory_iterator(dir.root())) {
            fs::remove_all(entry.path());
        }
    }
    // The sample cut into `work`, edited, and its patches made there.
    void cutEditAndMakePatches() {
        // A plain cut fills the folder with all the files of both disks; the edited blocks then
        // replace four of them, and the rest stay as cut.
        ASSERT_EQ(run(work, {samplePath}).status, 0);
        for (const auto& [name, bytes] : sampleEdits()) {
            put(work, name, bytes);
        }
        const auto made = run(work, {"--make-patches", samplePath});
        ASSERT_EQ(made.status, 0) << made.err;
        ASSERT_EQ(made.err, "");
        // The whole text is compared, so the order and the count both matter. Four patches and 33
        // unchanged files account for the 37 files of the cut; a file added to the plan changes
        // this number here and in the other tests that state it.
        EXPECT_EQ(made.out, "patch ... PCMDAT.bps\npatch ... MA002.bps\npatch ... MA108.bps\npatch ... MB105.bps\n"
                            "33 files unchanged\n");
    }
    // Temporary files left in either folder.
    std::set<std::string> strays() const {
        // Looks in both folders because patches are written into one and new images into the
        // other. A name counts if it contains ".tmp" or starts with a dot, so a leftover is found
        // whether it is marked by its ending or hidden.
        std::set<std::string> found;
        for (const fs::path& dir : {work.root(), images.root()}) {
            for (const auto& entry : fs::directory_iterator(dir)) {
                const std::string name = entry.path().filename().string();
                if (name.find(".tmp") != std::string::npos || name[0] == '.') {
                    found.insert(name);
                }
            }
        }
        return found;
    }
    // Goes by the extension alone, so a folder named like a patch is counted too.
    std::set<std::string> patchesIn(const d88w::Scratch& dir) const {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir.root())) {
            if (entry.path().extension() == ".bps") {
                found.insert(entry.path().filename().string());
            }
        }
        return found;
    }

    // Kept apart from the images so that emptying it between cases leaves the sample image in
    // place.
    d88w::Scratch work;
    d88w::Scratch images;
    std::string samplePath;
};

TEST_F(MakePatchesTest, PatchesPutBackTheSameImageAsTheEditedFiles) {
    cutEditAndMakePatches();
    EXPECT_EQ(patchesIn(work), (std::set<std::string>{"MA002.bps", "MA108.bps", "MB105.bps", "PCMDAT.bps"}));
    // A one-byte edit: the header, three actions and the trailer, the same
    // bytes on every host.
    const Bytes ma002 = sampleEdits().at("MA002");
    // The actions add up to the block: 100 bytes kept, 1 new byte, 1179 kept, 1280 in all. The two
    // checksums are of the block before and after the edit, in that order.
    EXPECT_TRUE(file(work.path("MA002.bps")) ==
                patch(1280, 1280, sourceRead(100) + targetRead({ma002[100]}) + sourceRead(1179),
                      crc32(blockOf(sampleSystem(), "MA002")), crc32(ma002)));
    // By the BPS format this patch takes 27 bytes: 4 of magic, 2 for each size, 1 for the empty
    // metadata, 6 of actions and 12 of checksums. The limit leaves a little room, yet fails if the
    // block's unchanged bytes were stored.
    EXPECT_LE(fs::file_size(work.path("MA002.bps")), 40u);
    // The edit is 20 bytes of text, so 64 bytes are enough only if the patch stores little beyond
    // them.
    EXPECT_LE(fs::file_size(work.path("PCMDAT.bps")), 64u);
    // Making patches must leave the edited files as they were, or the later put-back from this
    // same folder would prove nothing.
    for (const auto& [name, bytes] : sampleEdits()) {
        EXPECT_TRUE(file(work.path(name)) == bytes) << name << " is as it was edited";
    }
    EXPECT_EQ(strays(), std::set<std::string>{});

    // The edited files alone, the patches alone, and the folder as
    // --make-patches left it (both, agreeing) give the same new image. A
    // patch that stands alone is named on its file's line; beside its file
    // it is not.
    d88w::Scratch edited;
    d88w::Scratch patches;
    for (const auto& [name, bytes] : sampleEdits()) {
        put(edited, name, bytes);
        put(patches, name + ".bps", file(work.path(name + ".bps")));
    }
    const auto fromFiles = run(edited, {"--put", samplePath, images.path("files.d88")});
    ASSERT_EQ(fromFiles.status, 0) << fromFiles.err;
    const auto fromPatches = run(patches, {"--put", samplePath, images.path("patches.d88")});
    ASSERT_EQ(fromPatches.status, 0) << fromPatches.err;
    // The expected output is built from that of the run with files, changing just the four
    // "putting" lines. Any other line, such as the one on the bytes MB105 shares with MA105, must
    // then be the same in both runs.
    std::string named = fromFiles.out;
    for (const auto& [name, bytes] : sampleEdits()) {
        const std::string line = "putting ... " + name + "\n";
        // The search text includes the line's end, so a name can't match the start of a longer
        // one, and a line already given its "(from ...)" ending is not found again.
        const std::size_t at = named.find(line);
        ASSERT_NE(at, std::string::npos) << name;
        named.replace(at, line.size(), "putting ... " + name + " (from " + name + ".bps)\n");
    }
    EXPECT_EQ(fromPatches.out, named);
    // This folder also holds the 33 untouched files of the cut, which is why its output has one
    // more line than that of the folder with just the edits.
    const auto fromBoth = run(work, {"--put", samplePath, images.path("both.d88")});
    ASSERT_EQ(fromBoth.status, 0) << fromBoth.err;
    EXPECT_EQ(fromBoth.out, fromFiles.out + "33 files unchanged\n");
    const Bytes want = file(images.path("files.d88"));
    // Without this, three images that were plain copies of the sample would agree with each other
    // and pass.
    EXPECT_FALSE(want == sample());
    EXPECT_TRUE(file(images.path("patches.d88")) == want);
    EXPECT_TRUE(file(images.path("both.d88")) == want);

    // Made again over them: the same patches, byte for byte.
    std::map<std::string, Bytes> first;
    // The patches are read before the second run, since that run writes over them under the same
    // names.
    for (const std::string& name : patchesIn(work)) {
        first[name] = file(work.path(name));
    }
    ASSERT_EQ(run(work, {"--make-patches", samplePath}).status, 0);
    for (const auto& [name, bytes] : first) {
        EXPECT_TRUE(file(work.path(name)) == bytes) << name;
    }
}

TEST_F(MakePatchesTest, HelpNamesItAndOtherArgumentCountsGiveTheUsageLine) {
    const auto help = run(work, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("d88cut --make-patches d88file\n"), std::string::npos) << help.out;
    // One argument too many, and the option in the wrong place: with two arguments the second list
    // has the right count for the option, but the option doesn't come first.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--make-patches", samplePath, samplePath}, {samplePath, "--make-patches"}}) {
        const auto result = run(work, args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        // Under the wrapper the path the program prints for itself is not the one the test knows,
        // so any path without spaces that ends in the program's name is accepted. Run directly,
        // the path must match exactly.
        if (d88w::wrapped()) {
            EXPECT_TRUE(std::regex_match(result.err, std::regex("Usage: \\S*d88cut\\.exe \\[d88file\\]\n")))
                << result.err;
        } else {
            EXPECT_EQ(result.err, "Usage: " + d88w::toolPath() + " [d88file]\n");
        }
    }
    // Covers the three runs above together: neither the help nor a usage error may leave a file
    // behind.
    EXPECT_TRUE(fs::is_empty(work.root()));
}

TEST_F(MakePatchesTest, PatchLeftFromAnEarlierEditIsNamedNotDeleted) {
    cutEditAndMakePatches();
    const Bytes patch = file(work.path("MA002.bps"));
    // Undoes the edit in the file but leaves its patch, so the two now disagree.
    put(work, "MA002", blockOf(sampleSystem(), "MA002"));
    const auto result = run(work, {"--make-patches", samplePath});
    EXPECT_EQ(result.status, 0) << result.err;
    // The notice stands where MA002's patch line would have been, and MA002 now counts as
    // unchanged, so 33 becomes 34. The run still succeeds, since a patch that was kept is no
    // failure.
    EXPECT_EQ(result.out,
              "patch ... PCMDAT.bps\n"
              "MA002.bps: kept from an earlier edit, though MA002 now matches its block; --put refuses the two while "
              "they differ, so delete MA002.bps if the edit is undone\n"
              "patch ... MA108.bps\npatch ... MB105.bps\n34 files unchanged\n");
    EXPECT_TRUE(file(work.path("MA002.bps")) == patch);
    // And --put refuses the pair, as the line says.
    const auto put = run(work, {"--put", samplePath, images.path("new.d88")});
    // The CRC32 in the message is that of the bytes the patch makes, not of the file beside it.
    // Byte 100 is the one byte the edit inverted, so it is the first difference.
    EXPECT_EQ(put.status, 1);
    EXPECT_EQ(put.err, "MA002.bps: makes other bytes than the MA002 beside it (CRC32 " +
                           hex(crc32(sampleEdits().at("MA002"))) + "), first at its byte 100; keep one of the two\n");
    EXPECT_FALSE(fs::exists(images.path("new.d88")));
}

// The folder a patch was received in holds only NAME.bps files: there is
// no edited file to make a patch of, and each patch stays as it came.
TEST_F(MakePatchesTest, FolderOfPatchesAloneIsLeftAsItIs) {
    // Made in the usual folder first, to have real patches; then nothing but the patches is
    // carried over to the second one.
    cutEditAndMakePatches();
    d88w::Scratch received;
    std::map<std::string, Bytes> patches;
    for (const std::string& name : patchesIn(work)) {
        patches[name] = file(work.path(name));
        put(received, name, patches[name]);
    }
    const auto result = run(received, {"--make-patches", samplePath});
    EXPECT_EQ(result.status, 0) << result.err;
    // Not even a count is printed: a patch without its file is not counted as an unchanged file.
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(patchesIn(received).size(), patches.size());
    for (const auto& [name, bytes] : patches) {
        EXPECT_TRUE(file(received.path(name)) == bytes) << name;
    }
    // Counts the entries of any name, where the check above sees just those ending in .bps, so a
    // cut file or a temporary file made there would show.
    EXPECT_EQ(std::distance(fs::directory_iterator(received.root()), fs::directory_iterator{}),
              static_cast<std::ptrdiff_t>(patches.size()));
}

// A lone patch goes back by what it makes: over a block of zeros as over
// one of the sample's bytes, its block changes in the new image; one that
// makes its block as it is changes nothing.
TEST_F(MakePatchesTest, LonePatchChangesTheImageWhateverItsBlockHolds) {
    d88w::Disk zeroed = sampleSystem();
    // MA002 starts near the end of track 34 and runs on into track 35, so both must be cleared for
    // its 1280 bytes to be zeros; the assertion after the loop confirms it.
    for (int track : {34, 35}) {
        for (d88w::Sector& s : zeroed.tracks.at(track).sectors) {
            std::fill(s.data.begin(), s.data.end(), std::uint8_t{0});
        }
    }
    ASSERT_TRUE(blockOf(zeroed, "MA002") == Bytes(1280, 0));
    // With changes unset, the patch is valid but its result equals its source, so both of its
    // checksums are the same.
    struct Case {
        const char* what;
        d88w::Disk system;
        bool changes;
    };
    for (const Case& c : {Case{"a block of zeros", zeroed, true},
                          Case{"a block of the sample's bytes", sampleSystem(), true},
                          Case{"the block as it is", sampleSystem(), false}}) {
        SCOPED_TRACE(c.what);
        // Taken from this case's own image, because a patch is refused unless its source checksum
        // matches the block it is put into.
        const Bytes block = blockOf(c.system, "MA002");
        Bytes wanted = block;
        if (c.changes) {
            wanted[100] = static_cast<std::uint8_t>(~wanted[100]);
        }
        const std::string path = images.path("image.d88");
        const std::string newPath = images.path("new.d88");
        ASSERT_TRUE(d88w::writeFile(path, d88w::build({c.system, sampleCompanion()}).bytes));
        // Leaves the patch as the folder's one entry, so there is no MA002 file to compare it
        // with.
        empty(work);
        put(work, "MA002.bps",
            patch(1280, 1280, sourceRead(100) + targetRead({wanted[100]}) + sourceRead(1179), crc32(block),
                  crc32(wanted)));
        const auto result = run(work, {"--put", path, newPath});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, c.changes ? "putting ... MA002 (from MA002.bps)\n" : "1 file unchanged\n");
        d88w::Scratch again;
        // The new image is cut afresh in another folder, so that what is checked is the bytes in
        // the image and not a file that was lying there.
        ASSERT_EQ(run(again, {newPath}).status, 0);
        EXPECT_TRUE(file(again.path("MA002")) == wanted);
        // The last case is expected to give an equal image, not a missing one. The new image of
        // the case before still lies under this path and differs by one byte, so equality also
        // shows that the file was written again.
        EXPECT_EQ(file(newPath) == file(path), !c.changes);
    }
}

// A patch that cannot be written (a folder stands under its name) is
// reported, the others are written all the same, and the run fails.
TEST_F(MakePatchesTest, PatchThatCannotBeWrittenIsReportedAndTheOthersAreWritten) {
    ASSERT_EQ(run(work, {samplePath}).status, 0);
    for (const auto& [name, bytes] : sampleEdits()) {
        put(work, name, bytes);
    }
    // A folder under the patch's name makes the write fail, and does so without relying on file
    // permissions.
    fs::create_directory(work.path("MA002.bps"));
    const auto result = run(work, {"--make-patches", samplePath});
    EXPECT_EQ(result.status, 1);
    // The line for MA002.bps is printed although its write fails: it announces the attempt, and
    // the failure is reported on the error stream.
    EXPECT_EQ(result.out, "patch ... PCMDAT.bps\npatch ... MA002.bps\npatch ... MA108.bps\npatch ... MB105.bps\n"
                          "33 files unchanged\n");
    // The system words the reason, so any text is accepted. The dot of the pattern doesn't match a
    // line end, so the match also shows that there is just this one line.
    EXPECT_TRUE(std::regex_match(result.err, std::regex("MA002\\.bps: cannot write: .+\n"))) << result.err;
    EXPECT_TRUE(fs::is_directory(work.path("MA002.bps")));
    for (const char* name : {"PCMDAT.bps", "MA108.bps", "MB105.bps"}) {
        EXPECT_TRUE(fs::is_regular_file(work.path(name))) << name;
    }
    EXPECT_EQ(strays(), std::set<std::string>{});
}

// Standard output and standard error joined into one file, and both on a
// terminal: each "patch ..." or "putting ..." line comes before a failure
// that follows it, and the copy's failure after the lines that led to it.
TEST_F(MakePatchesTest, LinesAndFailuresComeInTheirOrderOnOneStream) {
    using Streams = d88w::RunOptions::Streams;
    // The put-back's folder holds the edited files only; the other one a
    // folder too, under the name of MA002's patch.
    d88w::Scratch edited;
    ASSERT_EQ(run(work, {samplePath}).status, 0);
    for (const auto& [name, bytes] : sampleEdits()) {
        put(work, name, bytes);
        // The second folder must hold the edits without their patches. The first one has a folder
        // named MA002.bps, which --put would refuse before it prints a line.
        put(edited, name, bytes);
    }
    fs::create_directory(work.path("MA002.bps"));
    // The folder "missing" doesn't exist, so the put-back gets as far as writing the image and
    // fails there, after its lines are out.
    const std::string newPath = images.path("missing/new.d88");
    // The folder is held by pointer, so both folders must outlive the list of cases; they do,
    // being the fixture's and this test's own.
    struct Case {
        const char* what;
        const d88w::Scratch* dir;
        std::vector<std::string> args;
        std::string lines;  // a pattern
    };
    const std::vector<Case> cases = {
        {"--make-patches", &work, {"--make-patches", samplePath},
         "patch \\.\\.\\. PCMDAT\\.bps\npatch \\.\\.\\. MA002\\.bps\nMA002\\.bps: cannot write: .+\n"
         "patch \\.\\.\\. MA108\\.bps\npatch \\.\\.\\. MB105\\.bps\n33 files unchanged\n"},
        {"--put", &edited, {"--put", samplePath, newPath},
         "putting \\.\\.\\. PCMDAT\nputting \\.\\.\\. MA002\nputting \\.\\.\\. MA108\nputting \\.\\.\\. MB105\n"
         "MB105: shares bytes with MA105, which now reads differently too\n.*missing/new\\.d88: "
         "cannot write: " +
             std::string(std::strerror(ENOENT)) + "; nothing written\n"},
    };
    for (const Case& c : cases) {
        // A C or C++ program's standard output is usually buffered when it goes to a file, while
        // its errors are not. Lines held back in that buffer would come after the failure they
        // should precede, so the file and the terminal are both tried.
        for (const Streams streams : {Streams::joined, Streams::terminal}) {
            if (streams == Streams::terminal && d88w::wrapped()) {
                continue;  // wine draws a console of its own on a terminal, its escape sequences among the lines
            }
            SCOPED_TRACE(std::string(c.what) + (streams == Streams::joined ? " into one file" : " on a terminal"));
            d88w::RunOptions options;
            options.streams = streams;
            const auto result = d88w::runTool(c.dir->path(""), c.args, options);
            EXPECT_EQ(result.status, 1);
            // Both streams arrive together in the output here, so one pattern covers the whole
            // text and fixes the place of the error line among the others.
            EXPECT_TRUE(std::regex_match(result.out, std::regex(c.lines))) << result.out;
        }
    }
}

// The refusals of --put's folder, each with nothing written: no patch, not
// even for the files that would pass.
TEST_F(MakePatchesTest, RefusalsWriteNoPatch) {
    d88w::Disk system = sampleSystem();
    auto& sectors = system.tracks[41].sectors;
    // Index 14 is the fifteenth sector, R15. With it gone, neither MA004 nor MB002 can be read
    // whole from this disk.
    sectors.erase(sectors.begin() + 14);  // MA004 ends, MB002 starts at T41 R15
    const std::string holed = images.path("holed.d88");
    // Built from the system disk alone, so the image has no companion disk; the end of this test
    // relies on that.
    ASSERT_TRUE(d88w::writeFile(holed, d88w::build({system}).bytes));
    const std::string png = images.path("picture.d88");
    ASSERT_TRUE(d88w::writeFile(png, Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
    const Bytes ma002 = blockOf(system, "MA002");
    const Bytes ma003 = blockOf(system, "MA003");
    struct Case {
        const char* what;
        std::map<std::string, Bytes> files;
        std::string image;
        std::string err;  // a pattern
    };
    // In the conflict, MA003 starts 641 bytes into MA002 (900 - 259), so both edits hit one byte.
    // Track 35 is cylinder 17, head 1, since 17 * 2 + 1 = 35, which is how the message names the
    // sector. The texts are patterns, hence the escaped parentheses; where the system gives the
    // reason, any text will do.
    const std::vector<Case> cases = {
        {"one byte short", {{"MA003", Bytes(ma003.begin(), ma003.end() - 1)}}, holed,
         "MA003: 767 bytes, but its block holds 768\n"},
        {"one byte long", {{"MB003", Bytes(513, 0)}}, holed, "MB003: 513 bytes, but its block holds 512\n"},
        {"a block no disk holds whole", {{"MA004", Bytes(1792, 0)}, {"MB002", Bytes(512, 0)}}, holed,
         "MA004: no system disk of the image holds its block whole, so it cannot go back\n"
         "MB002: no system disk of the image holds its block whole, so it cannot go back\n"},
        // MA002's byte 900 is MA003's byte 259: two patches that could
        // never go back together.
        {"a conflict", {{"MA002", edit(ma002, 900, "a")}, {"MA003", edit(ma003, 259, "b")}}, holed,
         "MA002 and MA003 change the bytes they share to different values, first in sector C17 H1 R1 of track 35 "
         "\\(byte 900 of MA002\\); nothing written\n"},
        {"a folder under a file's name", {}, holed, "PROG: cannot be read: .+\n"},
        {"not a D88 image", {}, png, ".*picture.d88: not a D88 image: .+\n"},
        {"an image that cannot be opened", {}, images.path("none.d88"), ".*none.d88: cannot be opened: .+\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        empty(work);
        // This file is a proper edit in every case. If patches were written as the files are
        // checked, its patch would turn up in some of them, so its absence shows that the whole
        // folder is checked before the first write.
        put(work, "MA000", edit(blockOf(system, "MA000"), 0, "would pass"));
        for (const auto& [name, bytes] : c.files) {
            put(work, name, bytes);
        }
        // The folder is made on the strength of the case's label. Rewording that label without
        // changing this line would leave the case with nothing to refuse.
        if (std::string(c.what).find("folder under") != std::string::npos) {
            fs::create_directory(work.path("PROG"));
        }
        const auto result = run(work, {"--make-patches", c.image});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(std::regex_match(result.err, std::regex(c.err))) << result.err;
        EXPECT_EQ(patchesIn(work), std::set<std::string>{});
        EXPECT_EQ(strays(), std::set<std::string>{});
    }
    // The folder that passes: MA000's patch alone, files of the missing
    // companion disk left out.
    empty(work);
    put(work, "MA000", edit(blockOf(system, "MA000"), 0, "would pass"));
    // Belongs to the companion disk, which this image lacks, so it is left out with a notice and
    // the run still succeeds.
    put(work, "MA100", Bytes(5, 0));
    const auto result = run(work, {"--make-patches", holed});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "patch ... MA000.bps\ncompanion disk files left out: " + holed + " holds no companion disk\n");
    EXPECT_EQ(patchesIn(work), std::set<std::string>{"MA000.bps"});

    // Both edits give the shared byte the same value: both patches, which
    // go back together.
    empty(work);
    // The same shared byte as in the conflict above, but now given the same letter from both
    // sides, so there is nothing to refuse.
    put(work, "MA002", edit(ma002, 900, "a"));
    put(work, "MA003", edit(ma003, 259, "a"));
    const auto agreeing = run(work, {"--make-patches", holed});
    EXPECT_EQ(agreeing.status, 0) << agreeing.err;
    EXPECT_EQ(agreeing.err, "");
    EXPECT_EQ(agreeing.out, "patch ... MA002.bps\npatch ... MA003.bps\n");
    EXPECT_EQ(patchesIn(work), (std::set<std::string>{"MA002.bps", "MA003.bps"}));
}

// Every refusal of a patch by --put: one line naming it, exit status 1, and
// IMAGE, an old NEWIMAGE and the folder as they were.
TEST_F(MakePatchesTest, MalformedPatchesAreRefusedAndNothingIsWritten) {
    const Bytes block = blockOf(sampleSystem(), "MA002");  // 1280 bytes
    const Bytes wanted = sampleEdits().at("MA002");
    const std::uint32_t from = crc32(block);
    const std::uint32_t to = crc32(wanted);
    const Bytes actions = sourceRead(100) + targetRead({wanted[100]}) + sourceRead(1179);
    const Bytes good = patch(1280, 1280, actions, from, to);
    Bytes flipped = good;
    // One bit of the patch is changed and its own closing checksum left alone, so the two no
    // longer agree. By the BPS format, offset 12 is the new byte itself: 9 bytes of header, 2 for
    // the first action and 1 that opens the second.
    flipped[12] ^= 0x01;
    // In BPS a number goes on until a byte with its high bit set. Here ten zero bytes come before
    // that one, and at 7 bits a byte they make 77 bits, more than 64 can hold.
    const Bytes eleven = {'B', 'P', 'S', '1', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80};  // a number of 11 bytes
    // Eight bytes stand in the place of the source and target checksums, then comes a correct
    // checksum of the patch itself. Without that last one the patch would be reported as damaged
    // and its number not reached.
    const Bytes overflowing = eleven + Bytes(8, 0) + u32(crc32(eleven + Bytes(8, 0)));
    // Equal to the patch's result but for byte 1279, the last one, so a comparison that stops one
    // byte early would let the pair pass.
    Bytes lastByteOther = wanted;
    lastByteOther[1279] = static_cast<std::uint8_t>(~lastByteOther[1279]);
    struct Case {
        const char* what;
        Bytes patch;
        std::string err;        // the whole line, or its start where the system gives the rest
        // The default lets most cases leave it out. Empty means that no MA002 is written, so an
        // empty MA002 can't be tried through this field.
        Bytes beside = {};      // MA002 beside it, unless empty
    };
    // The copies miss their limits by one byte: 5 bytes from 1276 end at 1281 of 1280, 5 from -1
    // start before the source, and a copy from 10 with 10 bytes made reads one that doesn't exist
    // yet. The TargetRead built as a bare action claims 280 bytes but brings none, so it would
    // have to take them from the checksums.
    const std::vector<Case> cases = {
        {"a source with another CRC32", patch(1280, 1280, actions, from ^ 1, to),
         "MA002.bps: made for an MA002 with CRC32 " + hex(from ^ 1) + "; this image's MA002 has " + hex(from) + "\n"},
        {"a source one byte short", patch(1279, 1280, actions, from, to),
         "MA002.bps: made for a source of 1279 bytes with CRC32 " + hex(from) + "; this image's MA002 has 1280 bytes\n"},
        {"a source one byte long", patch(1281, 1280, actions, from, to),
         "MA002.bps: made for a source of 1281 bytes with CRC32 " + hex(from) + "; this image's MA002 has 1280 bytes\n"},
        {"a target one byte short", patch(1280, 1279, sourceRead(1279), from, to),
         "MA002.bps: makes a file of 1279 bytes, but the block of MA002 holds 1280\n"},
        {"a target one byte long", patch(1280, 1281, actions + targetRead({0}), from, to),
         "MA002.bps: makes a file of 1281 bytes, but the block of MA002 holds 1280\n"},
        {"no BPS patch: another magic", Bytes{'B', 'P', 'S', '2'} + Bytes(good.begin() + 4, good.end()),
         "MA002.bps: not a BPS patch (it does not start with \"BPS1\")\n"},
        {"no BPS patch: an empty file", {}, "MA002.bps: not a BPS patch (it does not start with \"BPS1\")\n"},
        {"a damaged patch", flipped,
         "MA002.bps: damaged: its bytes have CRC32 " + hex(crc32(Bytes(flipped.begin(), flipped.end() - 4))) +
             ", but it states " + hex(crc32(Bytes(good.begin(), good.end() - 4))) + "\n"},
        {"a patch that ends in its header", Bytes(good.begin(), good.begin() + 6),
         "MA002.bps: truncated: it ends before its header and its closing checksums are complete\n"},
        {"a number too large for 64 bits", overflowing, "MA002.bps: holds a number too large for 64 bits\n"},
        {"a SourceCopy past the source's end", patch(1280, 1280, sourceRead(1275) + sourceCopy(5, 1276), from, to),
         "MA002.bps: an action reads outside its source (the 1280 bytes of MA002)\n"},
        {"a SourceCopy before the source's start", patch(1280, 1280, sourceCopy(5, -1) + sourceRead(1275), from, to),
         "MA002.bps: an action reads outside its source (the 1280 bytes of MA002)\n"},
        {"a TargetRead past the target's end", patch(1280, 1280, sourceRead(1280) + targetRead({1}), from, to),
         "MA002.bps: an action reaches outside its target (writes past byte 1280, or copies bytes not yet made)\n"},
        {"a TargetCopy of bytes not yet made", patch(1280, 1280, sourceRead(10) + targetCopy(4, 10), from, to),
         "MA002.bps: an action reaches outside its target (writes past byte 1280, or copies bytes not yet made)\n"},
        {"a TargetRead that runs into the trailer", patch(1280, 1280, sourceRead(1000) + action(1, 280), from, to),
         "MA002.bps: an action runs past the patch's last action into its closing checksums\n"},
        {"actions that end early", patch(1280, 1280, sourceRead(1279), from, to),
         "MA002.bps: its actions end before all 1280 bytes of MA002 are made\n"},
        {"a result with another CRC32", patch(1280, 1280, actions, from, to ^ 1),
         "MA002.bps: the result has CRC32 " + hex(to) + ", but the patch states " + hex(to ^ 1) + " for it\n"},
        {"beside an MA002 with other bytes", good,
         "MA002.bps: makes other bytes than the MA002 beside it (CRC32 " + hex(to) +
             "), first at its byte 100; keep one of the two\n",
         block},
        {"beside an MA002 with other bytes in its last byte only", good,
         "MA002.bps: makes other bytes than the MA002 beside it (CRC32 " + hex(to) +
             "), first at its byte 1279; keep one of the two\n",
         lastByteOther},
        {"a folder under the patch's name", {}, "MA002.bps: cannot be read: "},
    };
    const std::string newPath = images.path("new.d88");
    // Stands in for an image from an earlier run. It is written anew for each case, and a refusal
    // must leave it as it is.
    const Bytes old = {'o', 'l', 'd'};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        empty(work);
        ASSERT_TRUE(d88w::writeFile(newPath, old));
        // A good patch beside it, which alone would go back.
        put(work, "MA108.bps", patch(768, 768, targetRead(sampleEdits().at("MA108")),
                                     crc32(blockOf(sampleCompanion(), "MA108")), crc32(sampleEdits().at("MA108"))));
        // Found by its label, like the folder case in the test of refusals above, so the label
        // must keep these words.
        if (std::string(c.what).find("folder under") != std::string::npos) {
            fs::create_directory(work.path("MA002.bps"));
        } else {
            put(work, "MA002.bps", c.patch);
        }
        if (!c.beside.empty()) {
            put(work, "MA002", c.beside);
        }
        const auto result = run(work, {"--put", samplePath, newPath});
        EXPECT_EQ(result.status, 1);
        // The refusal comes before the first "putting" line, although the good patch of MA108 is
        // in the folder as well.
        EXPECT_EQ(result.out, "");
        // An expected text without a line end is just the start of the line, the rest being the
        // system's. The start must then match, and exactly one line must have been printed.
        if (c.err.back() == '\n') {
            EXPECT_EQ(result.err, c.err);
        } else {
            EXPECT_EQ(result.err.rfind(c.err, 0), 0u) << result.err;
            EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);
        }
        EXPECT_TRUE(file(samplePath) == sample());
        EXPECT_EQ(file(newPath), old);
        EXPECT_EQ(strays(), std::set<std::string>{});
    }
    // The other side of each limit: the good patch (made by hand, beside
    // the edited file or alone) goes back, and so do actions that reach
    // exactly to the ends of the source and of the bytes made.
    Bytes copied = block;  // bytes 10 to 13 copied from 6 to 9, then the last 5 copied from source 1275
    // Copies from the untouched block into the result, and the two ranges don't meet: bytes 6 to 9
    // go to 10 to 13.
    std::copy(block.begin() + 6, block.begin() + 10, copied.begin() + 10);
    struct Good {
        const char* what;
        Bytes patch;
        Bytes result;
        bool withFile;
    };
    // The last patch makes 5 + 5 + 4 + 1261 + 5 = 1280 bytes. Its target copy reads 6 to 9 when
    // exactly 10 bytes are made. BPS counts a source copy's offset from where the previous source
    // copy ended, here 5, so 1275 is written as 1275 - 5, and its 5 bytes end exactly at 1280.
    const std::vector<Good> goods = {
        {"alone", good, wanted, false},
        {"beside the MA002 it makes", good, wanted, true},
        {"copies at the limits",
         patch(1280, 1280,
               sourceCopy(5, 0) + sourceRead(5) + targetCopy(4, 6) + sourceRead(1261) + sourceCopy(5, 1275 - 5),
               from, crc32(copied)),
         copied, false},
    };
    for (const Good& g : goods) {
        SCOPED_TRACE(g.what);
        empty(work);
        put(work, "MA002.bps", g.patch);
        // Here the file beside the patch is the patch's own result, so the two agree and the pair
        // is accepted.
        if (g.withFile) {
            put(work, "MA002", g.result);
        }
        const auto result = run(work, {"--put", samplePath, newPath});
        EXPECT_EQ(result.status, 0) << result.err;
        d88w::Scratch again;
        ASSERT_EQ(run(again, {newPath}).status, 0);
        EXPECT_TRUE(file(again.path("MA002")) == g.result);
    }
}

TEST_F(MakePatchesTest, LargestPatchIsTakenAndOneByteMoreIsNot) {
    const Bytes block = blockOf(sampleSystem(), "MA002");
    const Bytes wanted = sampleEdits().at("MA002");
    const Bytes actions = sourceRead(100) + targetRead({wanted[100]}) + sourceRead(1179);
    // Metadata fills the patch up to the decoder's limit, 49,177 bytes.
    constexpr std::size_t kLimit = 49177;
    // Everything but the metadata is measured with a large metadata block, because the number
    // stating its length grows with it. In BPS, 40000 and the roughly 49,150 bytes used below both
    // take three bytes, so the remainder stays the same; measured with empty metadata it would
    // come out two bytes short.
    const std::size_t bare = patch(1280, 1280, actions, crc32(block), crc32(wanted), Bytes(40000, 'm')).size() - 40000;
    const std::string newPath = images.path("new.d88");
    for (std::size_t size : {kLimit, kLimit + 1}) {
        SCOPED_TRACE(size);
        // The metadata doesn't affect the result, so both patches are valid in all but size, and
        // the second can be refused for its length alone.
        const Bytes p = patch(1280, 1280, actions, crc32(block), crc32(wanted), Bytes(size - bare, 'm'));
        ASSERT_EQ(p.size(), size);
        empty(work);
        put(work, "MA002.bps", p);
        const auto result = run(work, {"--put", samplePath, newPath});
        if (size == kLimit) {
            EXPECT_EQ(result.status, 0) << result.err;
        } else {
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.err, "MA002.bps: 49178 bytes, more than any patch of a block needs (49177 at most)\n");
        }
    }
}

TEST_F(MakePatchesTest, PatchesGoBackIntoOtherDumpsOfTheSameDisks) {
    cutEditAndMakePatches();
    // Holds the patches without the edited files, so the edits can reach the new image through the
    // patches alone.
    d88w::Scratch patches;
    for (const std::string& name : patchesIn(work)) {
        put(patches, name, file(work.path(name)));
    }
    for (const Dump& dump : otherDumps()) {
        SCOPED_TRACE(dump.what);
        const std::string path = images.path("other.d88");
        const std::string newPath = images.path("other-new.d88");
        ASSERT_TRUE(d88w::writeFile(path, dump.bytes));
        // A dump equal to the sample would only repeat what the earlier tests show.
        ASSERT_FALSE(dump.bytes == sample());
        const auto result = run(patches, {"--put", path, newPath});
        ASSERT_EQ(result.status, 0) << result.err;
        // The notice must appear exactly when the dump has no companion disk. The patches of MA108
        // and MB105 are then left out, and the run still succeeds.
        EXPECT_EQ(result.out.find("companion disk files left out") != std::string::npos, !dump.companion);
        // Bytes are replaced where they lie, so the image must neither grow nor shrink.
        EXPECT_EQ(fs::file_size(newPath), dump.bytes.size());

        // A cut of the result gives the edited files, and every other file
        // as a cut of the dump itself gives it.
        d88w::Scratch before;
        d88w::Scratch after;
        ASSERT_EQ(run(before, {path}).status, 0);
        ASSERT_EQ(run(after, {newPath}).status, 0);
        const auto edits = sampleEdits();
        for (const auto* plan : {&kSystemPlan, &kCompanionPlan}) {
            // Tells whether this dump has the disk that the plan belongs to; files of a disk it
            // lacks are expected to be missing from the cut.
            const bool held = plan == &kSystemPlan ? dump.system : dump.companion;
            for (const PlannedCut& c : *plan) {
                const Bytes cut = file(after.path(c.name));
                // A missing file reads as empty, so this checks both ways: a file is there if its
                // disk is, and is not there otherwise.
                EXPECT_EQ(cut.empty(), !held) << c.name;
                if (edits.count(c.name) != 0 && held) {
                    EXPECT_TRUE(cut == edits.at(c.name)) << c.name;
                } else if (std::string(c.name) == "MA105" && held) {
                    // MB105's edit reaches into the bytes MA105 shares.
                    EXPECT_FALSE(cut == file(before.path(c.name)));
                } else {
                    // Also reached for files of a disk the dump lacks: they are missing from both
                    // cuts, so empty is compared with empty.
                    EXPECT_TRUE(cut == file(before.path(c.name))) << c.name;
                }
            }
        }
    }
}

TEST_F(MakePatchesTest, DumpWhoseBlockDiffersIsRefusedWithBothChecksums) {
    cutEditAndMakePatches();
    d88w::Disk system = sampleSystem();
    // MA002 starts at T34 R13, byte 252: its byte 300 is R14's byte 40.
    d88w::findSector(system, 34, 14)->data[40] ^= 0xFF;
    const std::string path = images.path("other.d88");
    // The companion disk is as in the sample, so MA108's patch alone would fit this image; the one
    // block that differs must stop the whole put-back.
    ASSERT_TRUE(d88w::writeFile(path, d88w::build({system, sampleCompanion()}).bytes));
    d88w::Scratch patches;
    put(patches, "MA002.bps", file(work.path("MA002.bps")));
    put(patches, "MA108.bps", file(work.path("MA108.bps")));
    const auto result = run(patches, {"--put", path, images.path("new.d88")});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    // The first checksum is of the block the patch was made from, the second of the same block in
    // this image. MA108's patch isn't mentioned, as there is nothing wrong with it.
    EXPECT_EQ(result.err, "MA002.bps: made for an MA002 with CRC32 " + hex(crc32(blockOf(sampleSystem(), "MA002"))) +
                              "; this image's MA002 has " + hex(crc32(blockOf(system, "MA002"))) + "\n");
    EXPECT_FALSE(fs::exists(images.path("new.d88")));
    EXPECT_EQ(strays(), std::set<std::string>{});
}

}  // namespace
