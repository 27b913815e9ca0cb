// `d88cut --put` through the real binary. The image a put-back must give is
// built here from the disks' description with the edits made in their
// sectors, so a new image is compared whole, byte for byte, with one that
// holds exactly those edits and nothing else.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "d88_writer.h"
#include "expected_plan.h"
#include "run_tool.h"
#include "scratch.h"

using d88w::Bytes;
using d88w::Disk;
using namespace d88plan;

namespace {

namespace fs = std::filesystem;

// Puts the bytes where `block` differs from its block on `was` into the
// sectors of `disk` that hold them, as the put-back does.
void putInto(Disk& disk, const Disk& was, const PlannedCut& c, const Bytes& block) {
    const Bytes before = d88w::expectedBlock(was, c.track, c.sector, c.offset, c.length);
    for (std::size_t i = 0; i < block.size(); ++i) {
        if (block[i] == before.at(i)) {
            continue;
        }
        const int at = c.offset + static_cast<int>(i);
        int track = c.track;
        int r = c.sector;
        for (int step = 0; step < at / 256; ++step) {
            track += r == 16 ? 1 : 0;
            r = r == 16 ? 1 : r + 1;
        }
        d88w::findSector(disk, track, r)->data.at(static_cast<std::size_t>(at % 256)) = block[i];
    }
}

Disk systemDisk(std::uint8_t seed = 1) {
    Disk disk = d88w::formattedDisk(seed);
    d88w::sign(disk);
    return disk;
}

// `text` written over the block at `at`.
Bytes edit(Bytes block, std::size_t at, const std::string& text) {
    std::copy(text.begin(), text.end(), block.begin() + static_cast<long>(at));
    return block;
}

class PutBackTest : public ::testing::Test {
protected:
    std::string image(const std::vector<Disk>& disks, const std::string& name = "image.d88") {
        const std::string path = images.path(name);
        EXPECT_TRUE(d88w::writeFile(path, d88w::build(disks).bytes));
        return path;
    }
    d88w::RunResult run(const std::vector<std::string>& args, const d88w::RunOptions& options = {}) {
        return d88w::runTool(work.path(""), args, options);
    }
    void put(const std::string& name, const Bytes& bytes) { ASSERT_TRUE(d88w::writeFile(work.path(name), bytes)); }
    Bytes file(const std::string& path) const { return d88w::readFile(path).value_or(Bytes{}); }
    Bytes block(const Disk& disk, const std::string& name) const {
        const PlannedCut& c = cutNamed(name);
        return d88w::expectedBlock(disk, c.track, c.sector, c.offset, c.length);
    }
    // Temporary files left in either folder.
    std::set<std::string> strays() const {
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

    d88w::Scratch work;
    d88w::Scratch images;
};

TEST_F(PutBackTest, EditedFilesGoBackIntoTheirSectorsAndNothingElseChanges) {
    const std::vector<Disk> disks = {systemDisk(), d88w::formattedDisk(2)};
    const std::string path = image(disks);
    ASSERT_EQ(run({path}).status, 0);
    const Bytes before = file(path);

    // The edits of PROG and PCMDAT cross from head 0 to head 1 (T0 to T1)
    // and from cylinder 3 to 4 (T7 to T8). MA002 and MA003 share 639 bytes
    // from T34 R16 byte 125 on (MA002's byte 641 is MA003's byte 0): both
    // set MA003's first 4 bytes to the same values, and each edits shared
    // bytes the other leaves as they were (MA002 at its 700, MA003 at its
    // 600). MB105 edits bytes that MA105 shares (MB105 starts at MA105's
    // byte 641), and MA105 is left as it was.
    std::map<std::string, Bytes> edits = {
        {"PROG", edit(block(disks[0], "PROG"), 3830, "across the heads")},
        {"PCMDAT", edit(block(disks[0], "PCMDAT"), 5620, "across the cylinders")},
        {"MA002", edit(edit(block(disks[0], "MA002"), 641, "both"), 700, "two")},
        {"MA003", edit(edit(block(disks[0], "MA003"), 0, "both"), 600, "three")},
        {"MB105", edit(block(disks[1], "MB105"), 10, "shared")},
        {"MB108", edit(block(disks[1], "MB108"), 511, "!")},
    };
    for (const auto& [name, bytes] : edits) {
        put(name, bytes);
    }
    const auto result = run({"--put", path, images.path("new.d88")});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    std::string out;
    for (const auto* plan : {&kSystemPlan, &kCompanionPlan}) {
        for (const PlannedCut& c : *plan) {
            out += edits.count(c.name) != 0 ? std::string("putting ... ") + c.name + "\n"
                                            : std::string(c.name) + ": unchanged\n";
            const std::map<std::string, std::string> shared = {
                {"MA002", "MA003"}, {"MA003", "MA002"}, {"MB105", "MA105"}};
            if (shared.count(c.name) != 0) {
                out += std::string(c.name) + ": shares bytes with " + shared.at(c.name) +
                       ", which now reads differently too\n";
            }
        }
    }
    EXPECT_EQ(result.out, out);

    std::vector<Disk> want = disks;
    for (const auto& [name, bytes] : edits) {
        const std::size_t d = name[0] == 'P' || name[2] == '0' ? 0 : 1;
        putInto(want[d], disks[d], cutNamed(name), bytes);
    }
    EXPECT_TRUE(file(images.path("new.d88")) == d88w::build(want).bytes);
    EXPECT_TRUE(file(path) == before);
    EXPECT_EQ(strays(), std::set<std::string>{});

    // Cut again: every edited file reads as it was put back, but where a
    // file that shares its bytes changed them.
    d88w::Scratch again;
    ASSERT_EQ(d88w::runTool(again.path(""), {images.path("new.d88")}).status, 0);
    for (const auto& [name, bytes] : edits) {
        const Bytes cut = file(again.path(name));
        EXPECT_TRUE(cut == block(want[name[0] == 'P' || name[2] == '0' ? 0 : 1], name)) << name;
        EXPECT_EQ(cut == bytes, name != "MA002" && name != "MA003") << name;
    }
    const Bytes ma002 = file(again.path("MA002"));
    EXPECT_EQ(std::string(ma002.begin() + 641 + 600, ma002.begin() + 641 + 605), "three");
    EXPECT_EQ(std::string(ma002.begin() + 700, ma002.begin() + 703), "two");
    EXPECT_TRUE(file(again.path("MA105")) == block(want[1], "MA105"));
    EXPECT_FALSE(file(again.path("MA105")) == block(disks[1], "MA105"));
}

TEST_F(PutBackTest, FilesGoBackToTheLastDiskThatHoldsTheirBlockWhole) {
    // Two companion disks around the system disk; the last one lacks MA101's
    // first sector, so MA101 goes back to the first companion disk.
    std::vector<Disk> disks = {d88w::formattedDisk(2), systemDisk(), d88w::formattedDisk(3)};
    auto& sectors = disks[2].tracks[12].sectors;
    sectors.erase(sectors.begin() + 7);
    const std::string path = image(disks);
    ASSERT_EQ(run({path}).status, 0);
    const std::map<std::string, int> target = {{"MA100", 2}, {"MA101", 0}, {"MB000", 1}};
    std::vector<Disk> want = disks;
    for (const auto& [name, disk] : target) {
        const Bytes edited = edit(block(disks[static_cast<std::size_t>(disk)], name), 5, "new");
        put(name, edited);
        putInto(want[static_cast<std::size_t>(disk)], disks[static_cast<std::size_t>(disk)], cutNamed(name), edited);
    }
    const auto result = run({"--put", path, images.path("new.d88")});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("putting ... MA101\n"), std::string::npos);
    EXPECT_TRUE(file(images.path("new.d88")) == d88w::build(want).bytes);
}

TEST_F(PutBackTest, FilesOfAKindOfDiskTheImageLacksAreLeftOutWithOneLine) {
    const Disk system = systemDisk();
    const std::string path = image({system});
    put("MA100", Bytes(768, 1));
    put("MB108", Bytes(5, 1));
    put("NOTES", Bytes(3, 1));
    put("MA000", edit(block(system, "MA000"), 0, "x"));
    const auto result = run({"--put", path, images.path("new.d88")});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "putting ... MA000\ncompanion disk files left out: " + path + " holds no companion disk\n");
    Disk want = system;
    putInto(want, system, cutNamed("MA000"), edit(block(system, "MA000"), 0, "x"));
    EXPECT_TRUE(file(images.path("new.d88")) == d88w::build({want}).bytes);
}

// Each refusal leaves IMAGE and an old NEWIMAGE as they were, and no
// temporary file.
TEST_F(PutBackTest, RefusalsWriteNothing) {
    Disk system = systemDisk();
    auto& sectors = system.tracks[41].sectors;
    sectors.erase(sectors.begin() + 14);  // MA004 ends, MB002 starts at T41 R15
    const std::string path = image({system});
    const std::string newPath = images.path("new.d88");
    const Bytes old = {'o', 'l', 'd'};
    struct Case {
        const char* what;
        std::map<std::string, Bytes> files;
        std::vector<std::string> args;  // IMAGE and NEWIMAGE
        std::string err;                // a pattern
    };
    const Bytes ma002 = block(system, "MA002");
    const Bytes ma003 = block(system, "MA003");
    const std::vector<Case> cases = {
        {"one byte short", {{"MA003", Bytes(ma003.begin(), ma003.end() - 1)}}, {path, newPath},
         "MA003: 767 bytes, but its block holds 768\n"},
        {"one byte long", {{"MA003", edit(ma003, 0, "x")}, {"MB003", Bytes(513, 0)}}, {path, newPath},
         "MB003: 513 bytes, but its block holds 512\n"},
        {"a block no disk holds whole", {{"MA004", Bytes(1792, 0)}, {"MB002", Bytes(512, 0)}}, {path, newPath},
         "MA004: no system disk of the image holds its block whole, so it cannot go back\n"
         "MB002: no system disk of the image holds its block whole, so it cannot go back\n"},
        // MA002's byte 900 is MA003's byte 259: T35 R1 byte 128.
        {"a conflict", {{"MA002", edit(ma002, 900, "a")}, {"MA003", edit(ma003, 259, "b")}}, {path, newPath},
         "MA002 and MA003 change the bytes they share to different values, first in sector C17 H1 R1 of track 35 "
         "\\(byte 900 of MA002\\); nothing written\n"},
        {"a folder under a file's name", {}, {path, newPath}, "PROG: cannot be read: .+\n"},
        {"IMAGE that cannot be opened", {}, {images.path("none.d88"), newPath},
         ".*none.d88: cannot be opened: .+\n"},
        {"NEWIMAGE that is IMAGE", {}, {path, path}, ".*image.d88: is .*image.d88 itself; nothing written, the "
                                                     "image is left as it is\n"},
        {"NEWIMAGE as a hard link to IMAGE", {}, {path, images.path("hard.d88")}, ".*hard.d88: is .* itself.*\n"},
        {"NEWIMAGE as a symbolic link to IMAGE", {}, {path, images.path("soft.d88")}, ".*soft.d88: is .* itself.*\n"},
        {"NEWIMAGE in a folder that is not there", {}, {path, images.path("none/new.d88")},
         ".*none/new.d88: cannot write: .+\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (d88w::wrapped() && std::string(c.what).find("link") != std::string::npos) {
            continue;  // links made here are Linux links, which wine does not see as one file
        }
        for (const auto& entry : fs::directory_iterator(work.root())) {
            fs::remove_all(entry.path());
        }
        fs::remove(images.path("hard.d88"));
        fs::remove(images.path("soft.d88"));
        fs::create_hard_link(path, images.path("hard.d88"));
        fs::create_symlink(path, images.path("soft.d88"));
        ASSERT_TRUE(d88w::writeFile(newPath, old));
        for (const auto& [name, bytes] : c.files) {
            put(name, bytes);
        }
        if (c.files.empty() && std::string(c.what).find("folder under") != std::string::npos) {
            fs::create_directory(work.path("PROG"));
        }
        const Bytes before = file(path);
        const auto result = run({"--put", c.args[0], c.args[1]});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(std::regex_match(result.err, std::regex(c.err))) << result.err;
        EXPECT_TRUE(file(path) == before);
        EXPECT_EQ(file(newPath), old);
        EXPECT_EQ(strays(), std::set<std::string>{});
    }
}

TEST_F(PutBackTest, BlockThatHoldsAByteTwiceMustGiveItOneValue) {
    // A crafted image: track 35 starts inside the data of T34 R16, so T35
    // R1's data lies over T34 R16's from its byte 16 on, and MA003 (125
    // bytes into T34 R16, then T35 R1 to R3) holds T34 R16's bytes 125 to
    // 255 twice: at its bytes 0 to 130 and again at 240 to 370.
    const d88w::Image built = d88w::build({systemDisk()});
    Bytes bytes = built.bytes;
    const std::size_t r16 = built.sectorPos[0].at(34)[15] + 16;
    for (std::uint8_t r = 1; r <= 3; ++r) {
        const std::size_t at = r16 + (r - 1) * (16 + 256);
        const Bytes header = {17, 1, r, 1, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        std::copy(header.begin(), header.end(), bytes.begin() + static_cast<long>(at));
    }
    d88w::putU32(bytes, 0x20 + 4 * 35, static_cast<std::uint32_t>(r16));
    const std::string path = images.path("crafted.d88");
    ASSERT_TRUE(d88w::writeFile(path, bytes));
    ASSERT_EQ(run({path}).status, 0);
    const Bytes ma003 = file(work.path("MA003"));
    ASSERT_EQ(ma003.size(), 768u);
    ASSERT_EQ(ma003[0], ma003[240]);
    fs::remove_all(work.path("MA002"));
    fs::remove_all(work.path("MB001"));
    const std::string newPath = images.path("new.d88");

    // One value for both places: put back.
    Bytes both = ma003;
    both[0] = both[240] = static_cast<std::uint8_t>(~ma003[0]);
    put("MA003", both);
    auto result = run({"--put", path, newPath});
    EXPECT_EQ(result.status, 0) << result.err;
    d88w::Scratch again;
    ASSERT_EQ(d88w::runTool(again.path(""), {newPath}).status, 0);
    EXPECT_TRUE(file(again.path("MA003")) == both);

    // Two values: refused, as no image could give the file back.
    fs::remove(newPath);
    Bytes one = ma003;
    one[0] = static_cast<std::uint8_t>(~ma003[0]);
    put("MA003", one);
    result = run({"--put", path, newPath});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "MA003: its block holds one byte of the image twice, at its bytes 0 and 240 (sector C17 H0 "
                          "R16 of track 34), and the file gives it two values; nothing written\n");
    EXPECT_FALSE(fs::exists(newPath));
    EXPECT_EQ(strays(), std::set<std::string>{});
}

TEST_F(PutBackTest, FullDiskForTheNewImageLeavesTheOldOneWhole) {
    if (d88w::wrapped()) {
        GTEST_SKIP() << "wine cannot start under a file size limit this small";
    }
    const Disk system = systemDisk();
    const std::string path = image({system});
    const std::string newPath = images.path("new.d88");
    ASSERT_TRUE(d88w::writeFile(newPath, Bytes{'o', 'l', 'd'}));
    put("MA000", edit(block(system, "MA000"), 0, "x"));
    d88w::RunOptions options;
    options.fileSizeLimit = 300000;  // the image is 348,847 bytes
    const auto result = run({"--put", path, newPath}, options);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "putting ... MA000\n");
    EXPECT_EQ(result.err, newPath + ": cannot write: " + std::strerror(EFBIG) + "\n");
    EXPECT_EQ(file(newPath), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(strays(), std::set<std::string>{});
}

TEST_F(PutBackTest, ImagePastTwoGiBIsCopiedAndPatchedBeyondIt) {
    // A companion disk whose tracks lie 2 GiB further on, with a hole
    // between its header and its first track.
    const Disk disk = d88w::formattedDisk(2);
    const Bytes built = d88w::build({disk}).bytes;
    constexpr std::uint32_t kShift = 0x80000000u;
    Bytes header(built.begin(), built.begin() + 688);
    for (std::size_t t = 0; t < 164; ++t) {
        const std::size_t at = 0x20 + 4 * t;
        std::uint32_t offset = 0;
        for (std::size_t i = 4; i-- > 0;) {
            offset = offset << 8 | header[at + i];
        }
        if (offset != 0) {
            d88w::putU32(header, at, offset + kShift);
        }
    }
    d88w::putU32(header, 0x1C, static_cast<std::uint32_t>(built.size()) + kShift);
    const Bytes tracks(built.begin() + 688, built.end());
    const std::string path = images.path("far.d88");
    if (!d88w::writeSparse(path, {{0, header}, {std::int64_t{kShift} + 688, tracks}})) {
        GTEST_SKIP() << "no room for a sparse file past 2 GiB";
    }
    const Bytes edited = edit(block(disk, "MA108"), 700, "far away");
    put("MA108", edited);
    const std::string newPath = images.path("new.d88");
    const auto result = run({"--put", path, newPath});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("putting ... MA108\n"), std::string::npos);
    ASSERT_EQ(fs::file_size(newPath), fs::file_size(path));
    Disk want = disk;
    putInto(want, disk, cutNamed("MA108"), edited);
    const Bytes wantImage = d88w::build({want}).bytes;
    const Bytes wantTracks(wantImage.begin() + 688, wantImage.end());
    // The header, and everything from the tracks on, as they must be.
    std::FILE* f = std::fopen(newPath.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    Bytes head(688);
    Bytes tail(wantTracks.size());
    EXPECT_EQ(std::fread(head.data(), 1, head.size(), f), head.size());
    EXPECT_EQ(fseeko(f, static_cast<off_t>(kShift) + 688, SEEK_SET), 0);
    EXPECT_EQ(std::fread(tail.data(), 1, tail.size(), f), tail.size());
    std::fclose(f);
    EXPECT_TRUE(head == header);
    EXPECT_TRUE(tail == wantTracks);
    fs::remove(newPath);
}

}  // namespace
