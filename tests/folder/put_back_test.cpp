// `d88cut --put` through the real binary. The image a put-back must give is
// built here from the disks' description with the edits made in their
// sectors, so a new image is compared whole, byte for byte, with one that
// holds exactly those edits and nothing else.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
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

// The system disk with only the sectors `held` gives for each track kept
// (R from first to last), each followed by a sector of `fillerSize(track,
// R)` bytes of 0xE5 and R + 0x80, which no block holds, where that size is
// not negative; every other track gone.
Disk heldWithFillers(const std::map<int, std::pair<int, int>>& held, const std::function<int(int, int)>& fillerSize) {
    Disk disk = systemDisk();
    for (auto it = disk.tracks.begin(); it != disk.tracks.end();) {
        if (held.count(it->first) == 0) {
            it = disk.tracks.erase(it);
            continue;
        }
        std::vector<d88w::Sector> sectors;
        for (const d88w::Sector& s : it->second.sectors) {
            if (s.r < held.at(it->first).first || s.r > held.at(it->first).second) {
                continue;
            }
            sectors.push_back(s);
            const int size = fillerSize(it->first, s.r);
            if (size >= 0) {
                d88w::Sector filler = s;
                filler.r = static_cast<std::uint8_t>(s.r + 0x80);
                filler.data = Bytes(static_cast<std::size_t>(size), 0xE5);
                sectors.push_back(filler);
            }
        }
        (it++)->second.sectors = sectors;
    }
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
    // Temporary files left in either folder, or in a folder inside them.
    std::set<std::string> strays() const {
        std::set<std::string> found;
        for (const fs::path& dir : {work.root(), images.root()}) {
            for (const auto& entry : fs::recursive_directory_iterator(dir)) {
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
    // A line for each file that changes the image, and one for the 31 others.
    std::string out;
    for (const auto* plan : {&kSystemPlan, &kCompanionPlan}) {
        for (const PlannedCut& c : *plan) {
            if (edits.count(c.name) == 0) {
                continue;
            }
            out += std::string("putting ... ") + c.name + "\n";
            const std::map<std::string, std::string> shared = {
                {"MA002", "MA003"}, {"MA003", "MA002"}, {"MB105", "MA105"}};
            if (shared.count(c.name) != 0) {
                out += std::string(c.name) + ": shares bytes with " + shared.at(c.name) +
                       ", which now reads differently too\n";
            }
        }
    }
    EXPECT_EQ(result.out, out + "31 files unchanged\n");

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
        // A patch that stands alone is named in its block's refusals.
        {"a patch of a block no disk holds whole", {{"MA004.bps", Bytes{'B', 'P', 'S', '1'}}}, {path, newPath},
         "MA004.bps: no system disk of the image holds its block whole, so it cannot go back\n"},
        // MA002's byte 900 is MA003's byte 259: T35 R1 byte 128.
        {"a conflict", {{"MA002", edit(ma002, 900, "a")}, {"MA003", edit(ma003, 259, "b")}}, {path, newPath},
         "MA002 and MA003 change the bytes they share to different values, first in sector C17 H1 R1 of track 35 "
         "\\(byte 900 of MA002\\); nothing written\n"},
        {"a folder under a file's name", {}, {path, newPath}, "PROG: cannot be read: Is a directory\n"},
        // Looked at without waiting for a writer, as an IMAGE that is a FIFO.
        {"a FIFO under a file's name", {}, {path, newPath}, "PROG: cannot be read: Illegal seek\n"},
        {"IMAGE that cannot be opened", {}, {images.path("none.d88"), newPath},
         ".*none.d88: cannot be opened: .+\n"},
        {"IMAGE that is a folder", {}, {images.path("folder.d88"), newPath},
         ".*folder.d88: cannot be opened: Is a directory\n"},
        // Read from any position, an image cannot come through a pipe; the
        // FIFO has no writer, and is not waited on.
        {"IMAGE that is a FIFO", {}, {images.path("fifo.d88"), newPath},
         ".*fifo.d88: cannot be opened: Illegal seek\n"},
        {"NEWIMAGE that is IMAGE", {}, {path, path}, ".*image.d88: is .*image.d88 itself; nothing written, the "
                                                     "image is left as it is\n"},
        {"NEWIMAGE as a hard link to IMAGE", {}, {path, images.path("hard.d88")}, ".*hard.d88: is .* itself.*\n"},
        {"NEWIMAGE as a symbolic link to IMAGE", {}, {path, images.path("soft.d88")}, ".*soft.d88: is .* itself.*\n"},
        {"NEWIMAGE in a folder that is not there", {}, {path, images.path("none/new.d88")},
         ".*none/new.d88: cannot write: .+; nothing written\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (d88w::wrapped() && std::string(c.what).find("link") != std::string::npos) {
            continue;  // links made here are Linux links, which wine does not see as one file
        }
        if (d88w::wrapped() && std::string(c.what).find("FIFO") != std::string::npos) {
            continue;  // Windows has no FIFO in its file system
        }
        for (const auto& entry : fs::directory_iterator(work.root())) {
            fs::remove_all(entry.path());
        }
        fs::remove(images.path("hard.d88"));
        fs::remove(images.path("soft.d88"));
        fs::create_hard_link(path, images.path("hard.d88"));
        fs::create_symlink(path, images.path("soft.d88"));
        fs::create_directory(images.path("folder.d88"));
        if (!fs::exists(images.path("fifo.d88"))) {
            ASSERT_EQ(mkfifo(images.path("fifo.d88").c_str(), 0600), 0);
        }
        ASSERT_TRUE(d88w::writeFile(newPath, old));
        for (const auto& [name, bytes] : c.files) {
            put(name, bytes);
        }
        if (c.files.empty() && std::string(c.what).find("folder under") != std::string::npos) {
            fs::create_directory(work.path("PROG"));
        }
        if (std::string(c.what).find("FIFO under") != std::string::npos) {
            ASSERT_EQ(mkfifo(work.path("PROG").c_str(), 0600), 0);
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
    const std::string twice = "MA003: its block holds one byte of the image twice, at its bytes 0 and 240 (sector "
                              "C17 H0 R16 of track 34), and the file gives it two values; nothing written\n";
    EXPECT_EQ(result.err, twice);
    EXPECT_FALSE(fs::exists(newPath));
    EXPECT_EQ(strays(), std::set<std::string>{});
    // Nor could a patch of it go back: --make-patches refuses it in the
    // same words and writes none.
    result = run({"--make-patches", path});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, twice);
    EXPECT_FALSE(fs::exists(work.path("MA003.bps")));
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
    // The image is 348,847 bytes. The limit is set by the test with SIGXFSZ
    // ignored, and by a shell's `ulimit -f` with the signal at its default
    // action, which the tool must not die of.
    d88w::RunOptions ignored;
    ignored.fileSizeLimit = 300000;
    d88w::RunOptions shell;
    shell.shellFileSizeBlocks = 300;
    for (const d88w::RunOptions& options : {ignored, shell}) {
        SCOPED_TRACE(options.shellFileSizeBlocks < 0 ? "SIGXFSZ ignored" : "ulimit -f 300");
        const auto result = run({"--put", path, newPath}, options);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.out, "putting ... MA000\n");
        EXPECT_EQ(result.err, newPath + ": cannot write: " + std::strerror(EFBIG) + "; nothing written\n");
        EXPECT_EQ(file(newPath), (Bytes{'o', 'l', 'd'}));
        EXPECT_EQ(strays(), std::set<std::string>{});
    }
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

// A folder made of nested folders inside `root`, its path `length`
// characters long.
std::string nestedFolder(const fs::path& root, std::size_t length) {
    std::string path = root.string();
    while (path.size() < length) {
        const std::size_t room = length - path.size() - 1;
        path += "/" + std::string(room < 100 ? room : 100, 'f');
    }
    fs::create_directories(path);
    return path;
}

// The put-back writes NEWIMAGE under any path the system accepts: its
// temporary file beside it takes the path, a dot and about twenty
// characters more, shortened where that would pass the system's limits.
// Under wine the paths stay within what a Windows program opens through
// the C runtime (MAX_PATH, 260 characters, for the temporary name too): a
// folder of 205 characters, a name of 200 in a folder of about 35.
TEST_F(PutBackTest, NewImageUnderALongPathIsWritten) {
    const Disk system = systemDisk();
    const std::string path = image({system});
    const Bytes edited = edit(block(system, "MA000"), 0, "x");
    put("MA000", edited);
    Disk want = system;
    putInto(want, system, cutNamed("MA000"), edited);
    const Bytes wantImage = d88w::build({want}).bytes;

    const std::string deep = nestedFolder(images.root(), 205);
    ASSERT_GT(deep.size(), 200u);
    struct Case {
        const char* what;
        std::string newPath;
        bool linuxOnly;
    };
    std::vector<Case> cases = {
        {"a folder of 205 characters", deep + "/new.d88", false},
        {"a name of 200 characters", images.path(std::string(200, 'n')), false},
        // 255 is the longest name a Linux folder holds: its temporary name is shortened.
        {"a name of 255 characters", images.path(std::string(255, 'n')), true},
    };
    // The longest path Linux opens: PATH_MAX (4,096) less its NUL.
    constexpr std::size_t kLongest = 4095;
    const std::string far = nestedFolder(images.root() / "far", kLongest - 120);
    cases.push_back({"a path of 4,095 characters", far + "/" + std::string(kLongest - far.size() - 1, 'n'), true});
    ASSERT_EQ(cases.back().newPath.size(), kLongest);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.linuxOnly && d88w::wrapped()) {
            continue;  // past what a Windows program opens through the C runtime
        }
        const auto result = run({"--put", path, c.newPath});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, "putting ... MA000\n");
        EXPECT_EQ(result.err, "");
        EXPECT_TRUE(file(c.newPath) == wantImage);
        EXPECT_EQ(strays(), std::set<std::string>{});
        fs::remove(c.newPath);
    }

    // One character past the limit: the system refuses the name, and the
    // put-back says so.
    if (!d88w::wrapped()) {
        const std::string tooLong = far + "/" + std::string(kLongest - far.size(), 'n');
        const auto result = run({"--put", path, tooLong});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "putting ... MA000\n");
        EXPECT_EQ(result.err, tooLong + ": cannot write: " + std::strerror(ENAMETOOLONG) + "; nothing written\n");
        EXPECT_EQ(strays(), std::set<std::string>{});
    }
}

// A file that is no D88 image gets the verdict that --list gives it, and
// nothing is written, though the folder holds a file of every name.
TEST_F(PutBackTest, FileThatIsNoD88ImageIsRefusedWithTheListingsVerdict) {
    const Disk system = systemDisk();
    ASSERT_EQ(run({image({system})}).status, 0);
    put("MA000", edit(block(system, "MA000"), 0, "x"));
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (int i = 0; png.size() < 4000; ++i) {
        png.push_back(static_cast<std::uint8_t>(i * 37 + (i >> 3)));
    }
    const std::string text = "Notes on the disks, kept beside the images, and long enough to be taken for a header: " +
                             std::string(700, '.');
    const std::string newPath = images.path("new.d88");
    for (const auto& [name, bytes] : std::map<std::string, Bytes>{
             {"empty.d88", {}}, {"short.d88", Bytes(687, 0)}, {"picture.png", png},
             {"notes.txt", Bytes(text.begin(), text.end())}}) {
        SCOPED_TRACE(name);
        const std::string path = images.path(name);
        ASSERT_TRUE(d88w::writeFile(path, bytes));
        const auto listed = run({"--list", path});
        ASSERT_EQ(listed.status, 0);
        std::smatch verdict;
        const std::string record = listed.out;
        ASSERT_TRUE(std::regex_match(record, verdict, std::regex("not-d88 [a-z-]+ \"(.*)\"\n"))) << record;
        const auto result = run({"--put", path, newPath});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, path + ": " + verdict[1].str() + "\n");
        EXPECT_FALSE(fs::exists(newPath));
        EXPECT_TRUE(file(path) == bytes);
        EXPECT_EQ(strays(), std::set<std::string>{});
    }
}

// An edit that changes bytes another block holds names that block, whether
// the folder holds its file or not; the files that change nothing are
// counted in one line. MA105 (file 24 of the plan) and MB105 (file 33)
// share 768 bytes: MB105 starts at MA105's byte 641. MA002 and MA003 share
// 639: MA003 starts at MA002's byte 641.
TEST_F(PutBackTest, SharesBytesLineNamesTheOtherBlockWhetherTheFolderHoldsItOrNot) {
    const std::vector<Disk> disks = {systemDisk(), d88w::formattedDisk(2)};
    const std::string path = image(disks);
    struct Case {
        const char* name;
        std::size_t at;     // the edited byte
        const char* other;  // the block that shares it, or null
        bool otherInFolder;
    };
    const Case cases[] = {
        {"MA105", 700, "MB105", false}, {"MA105", 700, "MB105", true}, {"MB105", 10, "MA105", false},
        {"MB105", 10, "MA105", true},   {"MA002", 700, "MA003", false}, {"MA003", 5, "MA002", true},
        {"MA105", 640, nullptr, true},  {"MA002", 640, nullptr, false},
    };
    const std::string newPath = images.path("new.d88");
    for (const Case& c : cases) {
        const std::string partner = c.other != nullptr ? c.other : c.name[2] == '0' ? "MA003" : "MB105";
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.at) + (c.otherInFolder ? ", " : ", no ") +
                     partner);
        for (const auto& entry : fs::directory_iterator(work.root())) {
            fs::remove_all(entry.path());
        }
        const std::size_t d = c.name[2] == '0' ? 0 : 1;
        const Bytes edited = edit(block(disks[d], c.name), c.at, "#");
        put(c.name, edited);
        if (c.otherInFolder) {
            put(partner, block(disks[d], partner));
        }
        const auto result = run({"--put", path, newPath});
        EXPECT_EQ(result.status, 0) << result.err;
        std::string out = std::string("putting ... ") + c.name + "\n";
        if (c.other != nullptr) {
            out += std::string(c.name) + ": shares bytes with " + c.other + ", which now reads differently too\n";
        }
        EXPECT_EQ(result.out, out + (c.otherInFolder ? "1 file unchanged\n" : ""));

        std::vector<Disk> want = disks;
        putInto(want[d], disks[d], cutNamed(c.name), edited);
        EXPECT_TRUE(file(newPath) == d88w::build(want).bytes);
        EXPECT_EQ(block(want[d], partner) != block(disks[d], partner), c.other != nullptr);
    }
}

// Edits that lie a few KiB apart over more than the 256 KiB the copy takes
// through memory at once: every byte of PROG, PCMPRG and PCMDAT edited,
// each sector of theirs (and the boot sector) followed by a sector of 3,800
// bytes that no block holds, no other sector on their tracks, and no other
// track.
TEST_F(PutBackTest, CloseEditsOverMoreThanOneCopyPieceGoBack) {
    const Disk disk = heldWithFillers({{0, {1, 16}}, {1, {1, 5}}, {4, {10, 11}}, {6, {11, 16}}, {7, {1, 16}},
                                       {8, {1, 16}}, {9, {1, 6}}},
                                      [](int, int) { return 3800; });
    const d88w::Image built = d88w::build({disk});
    ASSERT_GT(built.sectorPos[0].at(9).back() - built.sectorPos[0].at(0).front(), std::size_t{1} << 18);
    const std::string path = image({disk});
    Disk want = disk;
    for (const std::string name : {"PROG", "PCMPRG", "PCMDAT"}) {
        Bytes edited = block(disk, name);
        ASSERT_FALSE(edited.empty()) << name;
        for (std::size_t i = 0; i < edited.size(); ++i) {
            edited[i] = static_cast<std::uint8_t>(~edited[i]);
        }
        put(name, edited);
        putInto(want, disk, cutNamed(name), edited);
    }
    const auto result = run({"--put", path, images.path("new.d88")});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "putting ... PROG\nputting ... PCMPRG\nputting ... PCMDAT\n");
    EXPECT_TRUE(file(images.path("new.d88")) == d88w::build({want}).bytes);
}

// Two edits that overlap where the copy's 256 KiB through memory ends:
// every byte of MA002, and MA003's bytes 100 to 253 of T35 R2 (the first
// 152 of them MA002's too, edited alike), after edits a few KiB apart that
// start exactly 256 KiB before the end of MA002's edit there. MA003's edit
// runs 2 bytes past that bound, beyond MA002's.
TEST_F(PutBackTest, OverlappingEditsAtTheCopyPiecesBoundGoBack) {
    constexpr std::size_t kPiece = std::size_t{1} << 18;
    const std::map<int, std::pair<int, int>> held = {{0, {1, 16}}, {1, {1, 5}},   {4, {10, 11}}, {6, {11, 16}},
                                                     {7, {1, 16}}, {8, {1, 16}},  {9, {1, 6}},   {34, {13, 16}},
                                                     {35, {1, 3}}};
    // Each sector of tracks 0 to 9 is followed by one that no block holds;
    // the last of them, before track 34, is `tune` bytes long.
    const auto layout = [&](std::size_t tune) {
        return heldWithFillers(held, [tune](int track, int r) {
            return track >= 34 ? -1 : track == 9 && r == 6 ? static_cast<int>(tune) : 3700;
        });
    };
    // Where each byte of a block lies in the file.
    const auto positions = [&](const Disk& disk, const d88w::Image& built, const PlannedCut& c) {
        std::vector<std::size_t> at;
        for (int i = 0; i < c.length; ++i) {
            int track = c.track;
            int r = c.sector;
            for (int step = 0; step < (c.offset + i) / 256; ++step) {
                track += r == 16 ? 1 : 0;
                r = r == 16 ? 1 : r + 1;
            }
            const auto& sectors = disk.tracks.at(track).sectors;
            std::size_t index = 0;
            while (sectors.at(index).r != r) {
                ++index;
            }
            at.push_back(built.sectorPos[0].at(track).at(index) + 16 + static_cast<std::size_t>((c.offset + i) % 256));
        }
        return at;
    };
    const std::vector<std::string> early = {"PROG", "PCMPRG", "PCMDAT"};
    // The tuning that puts a byte of those blocks exactly 256 KiB before
    // the end of MA002's edit in T35 R2 (its byte 1279): the gap before
    // track 34 stays within the 4 KiB that edits are joined across.
    const Disk base = layout(0);
    const d88w::Image baseImage = d88w::build({base});
    std::set<std::size_t> earlyBytes;
    for (const std::string& name : early) {
        for (std::size_t pos : positions(base, baseImage, cutNamed(name))) {
            earlyBytes.insert(pos);
        }
    }
    const std::size_t boundAt0 = positions(base, baseImage, cutNamed("MA002")).back() + 1;
    std::size_t tune = 0;
    while (tune <= 3800 && earlyBytes.count(boundAt0 + tune - kPiece) == 0) {
        ++tune;
    }
    ASSERT_LE(tune, 3800u);
    const Disk disk = layout(tune);
    const d88w::Image built = d88w::build({disk});
    const std::size_t start = boundAt0 + tune - kPiece;
    const std::string path = image({disk});

    Disk want = disk;
    const auto invert = [](std::uint8_t b) { return static_cast<std::uint8_t>(~b); };
    for (const std::string& name : early) {
        Bytes edited = block(disk, name);
        const std::vector<std::size_t> at = positions(disk, built, cutNamed(name));
        for (std::size_t i = 0; i < edited.size(); ++i) {
            edited[i] = at[i] >= start ? invert(edited[i]) : edited[i];
        }
        put(name, edited);
        putInto(want, disk, cutNamed(name), edited);
    }
    Bytes ma002 = block(disk, "MA002");
    std::transform(ma002.begin(), ma002.end(), ma002.begin(), invert);
    ASSERT_EQ(positions(disk, built, cutNamed("MA002")).back() + 1 - start, kPiece);
    // MA003's byte 387 is byte 0 of T35 R2; its bytes 0 to 638 are
    // MA002's 641 to 1279.
    Bytes ma003 = block(disk, "MA003");
    for (std::size_t i = 387 + 100; i <= 387 + 253; ++i) {
        ma003[i] = invert(ma003[i]);
    }
    put("MA002", ma002);
    put("MA003", ma003);
    putInto(want, disk, cutNamed("MA002"), ma002);
    putInto(want, disk, cutNamed("MA003"), ma003);
    const auto result = run({"--put", path, images.path("new.d88")});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(file(images.path("new.d88")) == d88w::build({want}).bytes);
}

// MA003's first bytes edited alike in MA003 and in MA002, whose edit of the
// same sector (T34 R16, from byte 125 on) runs on past them, with no other
// edit near: the shorter edit lies inside the longer one, which still goes
// back whole.
TEST_F(PutBackTest, EditInsideAnotherFilesEditOfTheSameBytesGoesBackWhole) {
    const Disk system = systemDisk();
    const std::string path = image({system});
    const Bytes ma002 = edit(block(system, "MA002"), 641, "both, and on past them");
    const Bytes ma003 = edit(block(system, "MA003"), 0, "both");
    put("MA002", ma002);
    put("MA003", ma003);
    const auto result = run({"--put", path, images.path("new.d88")});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "putting ... MA002\nMA002: shares bytes with MA003, which now reads differently too\n"
                          "putting ... MA003\n");
    Disk want = system;
    putInto(want, system, cutNamed("MA002"), ma002);
    EXPECT_TRUE(file(images.path("new.d88")) == d88w::build({want}).bytes);
}

}  // namespace
