// End to end: the real binary, run in a folder of its own, on images made
// by the test image writer. Files are compared with the sectors the writer
// was given, never with output of the tool.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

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

const std::string kOpenError =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76\x83\x93"
    "\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1.\n";

Disk systemDisk(std::uint8_t seed = 1) {
    Disk disk = d88w::formattedDisk(seed);
    d88w::sign(disk);
    return disk;
}

// The usage line names the program as it was started; under wine, as
// Windows passes it.
void expectUsage(const std::string& err) {
    if (d88w::wrapped()) {
        EXPECT_TRUE(std::regex_match(err, std::regex("Usage: \\S*d88cut\\.exe \\[d88file\\]\n"))) << err;
    } else {
        EXPECT_EQ(err, "Usage: " + d88w::toolPath() + " [d88file]\n");
    }
}

class D88cutTest : public ::testing::Test {
protected:
    d88w::RunResult run(const std::vector<std::string>& args) { return d88w::runTool(work.path(""), args); }
    d88w::RunResult cut(const Bytes& bytes) {
        const std::string path = images.path("image" + std::to_string(count++) + ".d88");
        EXPECT_TRUE(d88w::writeFile(path, bytes));
        return run({path});
    }
    d88w::RunResult cut(const std::vector<Disk>& disks) { return cut(d88w::build(disks).bytes); }

    void clearWork() const {
        for (const auto& entry : std::filesystem::directory_iterator(work.root())) {
            std::filesystem::remove_all(entry.path());
        }
    }
    std::set<std::string> files() const {
        std::set<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(work.root())) {
            found.insert(entry.path().filename().string());
        }
        return found;
    }
    Bytes file(const std::string& name) const { return d88w::readFile(work.path(name)).value_or(Bytes{}); }
    void put(const std::string& name, const Bytes& bytes) { ASSERT_TRUE(d88w::writeFile(work.path(name), bytes)); }

    // Every file of the plan but `skip` holds its block of `disk`.
    void expectBlocks(const Disk& disk, const std::vector<PlannedCut>& plan,
                      const std::set<std::string>& skip = {}) const {
        for (const PlannedCut& c : plan) {
            if (skip.count(c.name) == 0) {
                const Bytes want = d88w::expectedBlock(disk, c.track, c.sector, c.offset, c.length);
                ASSERT_EQ(want.size(), static_cast<std::size_t>(c.length)) << c.name;
                EXPECT_TRUE(file(c.name) == want) << c.name;
            }
        }
    }

    d88w::Scratch work;
    d88w::Scratch images;
    int count = 0;
};

TEST_F(D88cutTest, WrongArgumentCountPrintsUsage) {
    // --list takes one image and --put two names; any other count is still
    // the usage line, and so is either word in another place.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {}, {"a.d88", "b.d88"}, {"a", "b", "c"}, {"--list", "a", "b"}, {"--put", "a"}, {"--put", "a", "b", "c"},
             {"a", "--list"}, {"a", "--put", "b"}, {"--list", "--json", "a", "b"}, {"--json", "--list", "a"},
             {"--list", "a", "--json"}}) {
        SCOPED_TRACE(args.size());
        const auto result = run(args);
        EXPECT_EQ(result.status, 1);
        expectUsage(result.err);
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(files().empty());
    }
}

TEST_F(D88cutTest, HelpAndVersionAreTheSingleArgumentOnly) {
    const Disk disk = systemDisk();
    // An image named --help, beside the tool's working folder.
    put("--help", d88w::build({disk}).bytes);

    const auto help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.rfind("Usage: d88cut d88file\n", 0), 0u) << help.out;
    for (const char* part : {"PROG, PCMPRG, PCMDAT", "MA100 to MA108", "Exit status:", "./--help", "man d88cut",
                             "d88cut --list [--json] d88file", "d88cut --put d88file newfile",
                             "d88cut --compare [--json] d88file d88file...",
                             "d88cut --mend d88file newfile donor..."}) {
        EXPECT_NE(help.out.find(part), std::string::npos) << part;
    }
    const auto version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.err, "");
    EXPECT_EQ(version.out, "d88cut " D88CUT_VERSION "\n"
                           "Copyright (c) 2026 the d88cut authors. MIT licence: see the LICENSE file.\n");
    EXPECT_EQ(files(), (std::set<std::string>{"--help"}));

    for (const auto& args : std::vector<std::vector<std::string>>{{"--help", "x"}, {"x", "--version"}, {"--help", "--help"}}) {
        const auto result = run(args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        expectUsage(result.err);
    }

    const auto image = run({"./--help"});
    EXPECT_EQ(image.status, 0);
    EXPECT_EQ(image.out, progress(kSystemPlan));
    expectBlocks(disk, kSystemPlan);
}

// A folder is no image file, nor a FIFO, whose bytes cannot be read from
// any position (and which has no writer here: the cut must not wait on it).
TEST_F(D88cutTest, ImageThatCannotBeOpenedIsReported) {
    std::filesystem::create_directory(images.path("folder.d88"));
    ASSERT_TRUE(d88w::writeFile(images.path("folder.d88/inside"), {'i', 'n'}));
    ASSERT_EQ(mkfifo(images.path("fifo.d88").c_str(), 0600), 0);
    for (const char* name : {"missing.d88", "folder.d88", "fifo.d88"}) {
        SCOPED_TRACE(name);
        if (d88w::wrapped() && std::string(name) == "fifo.d88") {
            continue;  // Windows has no FIFO in its file system
        }
        const auto result = run({images.path(name)});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err.size(), 30u);
        EXPECT_EQ(result.err, kOpenError);
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(files().empty());
    }
}

TEST_F(D88cutTest, ImageWithoutADiskHeaderWritesNothing) {
    for (std::size_t size : {0, 1, 687}) {
        SCOPED_TRACE(size);
        const auto result = cut(Bytes(size, 0x53));
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "");
        EXPECT_TRUE(files().empty());
    }
}

TEST_F(D88cutTest, EveryDiskGivesItsPlanInOrderAndLaterDisksReplaceFiles) {
    struct Walked {
        Disk disk;
        const std::vector<PlannedCut>* plan;
    };
    const Walked system{systemDisk(1), &kSystemPlan};
    const Walked companion{d88w::formattedDisk(2), &kCompanionPlan};
    const Walked another{d88w::formattedDisk(3), &kCompanionPlan};
    const std::vector<std::vector<Walked>> cases = {
        {system}, {companion}, {system, companion}, {companion, system}, {companion, another},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        clearWork();
        std::vector<Disk> disks;
        std::string out;
        std::map<std::string, Bytes> want;  // the last disk to write a name wins
        for (const Walked& w : cases[i]) {
            disks.push_back(w.disk);
            out += progress(*w.plan);
            for (const PlannedCut& c : *w.plan) {
                want[c.name] = d88w::expectedBlock(w.disk, c.track, c.sector, c.offset, c.length);
                ASSERT_EQ(want[c.name].size(), static_cast<std::size_t>(c.length));
            }
        }
        const auto result = cut(disks);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, out);
        EXPECT_EQ(result.err, "");
        std::set<std::string> wantNames;
        for (const auto& [name, bytes] : want) {
            wantNames.insert(name);
            EXPECT_TRUE(file(name) == bytes) << name;
        }
        EXPECT_EQ(files(), wantNames);
    }
}

Bytes sectorData(const Disk& disk, int track, int r) {
    Disk copy = disk;
    return d88w::findSector(copy, track, r)->data;
}

TEST_F(D88cutTest, SignatureMustStandAtBytesOneToSixteen) {
    const std::string signature = d88w::kSignature;
    struct Case {
        const char* what;
        std::size_t at;
        std::string text;
        std::size_t bootSize;
        bool system;
    };
    const std::vector<Case> cases = {
        {"exact", 1, signature, 256, true},
        {"lower-case s", 1, "super LaydockSys", 256, false},
        {"upper-case last letter", 1, "Super LaydockSyS", 256, false},
        {"no space", 1, "Super_LaydockSys", 256, false},
        {"at byte 0", 0, signature, 256, false},
        {"at byte 2", 2, signature, 256, false},
        {"boot sector of 17 bytes", 1, signature, 17, true},
        {"boot sector of 16 bytes", 1, signature, 16, false},
    };
    for (const Case& c : cases) {
        for (const std::uint8_t around : {std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
            SCOPED_TRACE(std::string(c.what) + " " + std::to_string(around));
            clearWork();
            Disk disk = d88w::formattedDisk(4);
            Bytes& boot = d88w::findSector(disk, 0, 1)->data;
            boot[0] = boot[17] = boot[18] = around;
            std::memcpy(boot.data() + c.at, c.text.data(), c.text.size());
            boot.resize(c.bootSize);
            const auto result = cut({disk});
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.out, progress(c.system ? kSystemPlan : kCompanionPlan));
        }
    }
}

TEST_F(D88cutTest, SignatureLeftInTheBufferByAnEarlierDiskDoesNotCount) {
    // The system disk's last cut, MB006, reads track 77 from sector 7 on to
    // the start of the buffer; sector 7 carries the signature at bytes 1 to
    // 16 there. The next disk's boot sector is absent, or too short to hold
    // the signature, so the buffer's bytes 1 to 16 still spell it after the
    // boot read.
    Disk system = systemDisk(1);
    std::memcpy(d88w::findSector(system, 77, 7)->data.data() + 1, d88w::kSignature, 16);
    Disk noBoot = d88w::formattedDisk(2);
    noBoot.tracks.erase(0);
    // A boot sector of `size` bytes that carries as much of the signature
    // as it holds: 16 bytes end one short of it, 17 hold it whole.
    auto bootOf = [](std::size_t size) {
        Disk disk = d88w::formattedDisk(2);
        Bytes& boot = d88w::findSector(disk, 0, 1)->data;
        std::memcpy(boot.data() + 1, d88w::kSignature, 16);
        boot.resize(size);
        return disk;
    };
    struct Case {
        const char* what;
        Disk second;
        bool system;
    };
    for (const Case& c : {Case{"no boot sector", noBoot, false}, Case{"10 bytes", bootOf(10), false},
                          Case{"16 bytes", bootOf(16), false}, Case{"17 bytes", bootOf(17), true}}) {
        SCOPED_TRACE(c.what);
        clearWork();
        const auto result = cut({system, c.second});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, progress(kSystemPlan) + progress(c.system ? kSystemPlan : kCompanionPlan));
        expectBlocks(c.second, c.system ? kSystemPlan : kCompanionPlan);
    }
}

TEST_F(D88cutTest, BlockWhoseFirstTrackIsMissingIsSkippedSilently) {
    Disk disk = systemDisk();
    disk.tracks.erase(4);
    const Bytes earlier = {'k', 'e', 'e', 'p'};
    put("PCMPRG", earlier);
    const auto result = cut({disk});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, progress(kSystemPlan, {"PCMPRG"}));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(files(), names(kSystemPlan));
    EXPECT_EQ(file("PCMPRG"), earlier);
    expectBlocks(disk, kSystemPlan, {"PCMPRG"});
}

TEST_F(D88cutTest, BlockReadOnlyInPartIsNotWritten) {
    // PROG runs into a sector of 100 bytes after 3 sectors; MA000 runs off
    // track 19 into the missing track 20, where MB000 starts.
    Disk disk = systemDisk();
    d88w::findSector(disk, 0, 5)->data.resize(100);
    disk.tracks.erase(20);
    const Bytes earlier = {'o', 'l', 'd'};
    put("PROG", earlier);
    put("MA000", earlier);
    const auto result = cut({disk});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, progress(kSystemPlan, {"PROG", "MA000", "MB000"}));
    EXPECT_EQ(result.err,
              "PROG: only 768 of 5120 bytes could be read (sector C0 H0 R5 of track 0 holds only 100 bytes); "
              "not written\n"
              "MA000: only 1280 of 3584 bytes could be read (no sector C10 H0 R1 of track 20); not written\n");
    EXPECT_EQ(file("PROG"), earlier);
    EXPECT_EQ(file("MA000"), earlier);
    EXPECT_EQ(files().count("MB000"), 0u);
    expectBlocks(disk, kSystemPlan, {"PROG", "MA000", "MB000"});
}

// ---- Writing the files ------------------------------------------------------

// Blocks of another disk: files a good earlier run left, which no block of
// the disks cut in these tests equals.
std::map<std::string, Bytes> earlierFiles(const std::vector<PlannedCut>& plan) {
    const Disk other = d88w::formattedDisk(9);
    std::map<std::string, Bytes> earlier;
    for (const PlannedCut& c : plan) {
        earlier[c.name] = d88w::expectedBlock(other, c.track, c.sector, c.offset, c.length);
    }
    return earlier;
}

std::string reasonPattern(int error) {
    // Another system gives its own reasons.
    return d88w::wrapped() ? std::string(".+") : std::string(std::strerror(error));
}

TEST_F(D88cutTest, FolderTakingAnOutputNameIsReportedAndLeftAsItIs) {
    std::filesystem::create_directory(work.path("PCMPRG"));
    put("PCMPRG/inside", {'i', 'n'});
    const Disk disk = systemDisk();
    const auto result = cut({disk});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, progress(kSystemPlan));
    EXPECT_TRUE(std::regex_match(result.err, std::regex("PCMPRG: cannot write: " + reasonPattern(EISDIR) + "\n")))
        << result.err;
    EXPECT_TRUE(std::filesystem::is_directory(work.path("PCMPRG")));
    EXPECT_EQ(file("PCMPRG/inside"), (Bytes{'i', 'n'}));
    EXPECT_EQ(files(), names(kSystemPlan));
    expectBlocks(disk, kSystemPlan, {"PCMPRG"});
}

TEST_F(D88cutTest, ExistingFilesAreReplacedWhole) {
    for (const auto& [name, bytes] : earlierFiles(kSystemPlan)) {
        // Longer than every block, so a file rewritten in place would keep a tail.
        Bytes longer = bytes;
        longer.resize(20000, 0x5A);
        put(name, longer);
    }
    const Disk disk = systemDisk();
    const auto result = cut({disk});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(files(), names(kSystemPlan));
    expectBlocks(disk, kSystemPlan);
}

TEST_F(D88cutTest, SymbolicLinkIsReplacedAndItsTargetKept) {
    if (d88w::wrapped()) {
        GTEST_SKIP() << "symbolic links are not the Windows build's concern";
    }
    const std::string target = images.path("target");
    ASSERT_TRUE(d88w::writeFile(target, {'t'}));
    std::filesystem::create_symlink(target, work.path("MA000"));
    std::filesystem::create_symlink(images.path("dangling"), work.path("MB000"));
    const Disk disk = systemDisk();
    const auto result = cut({disk});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_FALSE(std::filesystem::is_symlink(work.path("MA000")));
    EXPECT_FALSE(std::filesystem::is_symlink(work.path("MB000")));
    EXPECT_EQ(d88w::readFile(target), (Bytes{'t'}));
    EXPECT_FALSE(std::filesystem::exists(images.path("dangling")));
    EXPECT_EQ(files(), names(kSystemPlan));
    expectBlocks(disk, kSystemPlan);
}

TEST_F(D88cutTest, FullDiskLeavesEveryEarlierFileWholeAndReplacesTheRest) {
    if (d88w::wrapped()) {
        GTEST_SKIP() << "wine cannot start under a file size limit this small";
    }
    // Writes past 2,048 bytes fail with EFBIG, as on a disk that is full:
    // PROG, PCMDAT, MA000 and MA007 are longer, MA001 and MA002 fit.
    constexpr long long kLimit = 2048;
    const auto earlier = earlierFiles(kSystemPlan);
    for (const auto& [name, bytes] : earlier) {
        put(name, bytes);
    }
    const Disk disk = systemDisk();
    const std::string path = images.path("full.d88");
    ASSERT_TRUE(d88w::writeFile(path, d88w::build({disk}).bytes));
    // The limit set by the test with SIGXFSZ ignored, and by a shell's
    // `ulimit -f 2` (2 blocks of 1,024 bytes) with the signal at its default
    // action: the tool must take it for a full disk, not die of it.
    d88w::RunOptions ignored;
    ignored.fileSizeLimit = kLimit;
    d88w::RunOptions shell;
    shell.shellFileSizeBlocks = kLimit / 1024;
    for (const d88w::RunOptions& options : {ignored, shell}) {
        SCOPED_TRACE(options.shellFileSizeBlocks < 0 ? "SIGXFSZ ignored" : "ulimit -f 2");
        for (const auto& [name, bytes] : earlier) {
            put(name, bytes);
        }
        const auto result = d88w::runTool(work.path(""), {path}, options);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.out, progress(kSystemPlan));
        std::string err;
        std::set<std::string> failed;
        for (const PlannedCut& c : kSystemPlan) {
            if (c.length > kLimit) {
                failed.insert(c.name);
                err += std::string(c.name) + ": cannot write: " + reasonPattern(EFBIG) + "\n";
            }
        }
        EXPECT_EQ(failed, (std::set<std::string>{"PROG", "PCMDAT", "MA000", "MA007"}));
        EXPECT_TRUE(std::regex_match(result.err, std::regex(err))) << result.err;
        EXPECT_EQ(files(), names(kSystemPlan));
        for (const std::string& name : failed) {
            EXPECT_TRUE(file(name) == earlier.at(name)) << name;
        }
        expectBlocks(disk, kSystemPlan, failed);
    }
}

// The cut run in a folder whose path is over 200 characters, on an image
// in that folder: a temporary name of the tool is no longer than the
// system allows. Under wine the folder's path and every name in it stay
// within MAX_PATH (260 characters), which a Windows program's C runtime
// opens.
TEST_F(D88cutTest, CutRunsInAFolderWithALongPath) {
    std::string deep = work.root().string();
    while (deep.size() < 205) {
        const std::size_t room = 205 - deep.size() - 1;
        deep += "/" + std::string(room < 100 ? room : 100, 'f');
    }
    ASSERT_GT(deep.size(), 200u);
    std::filesystem::create_directories(deep);
    const std::vector<Disk> disks = {systemDisk(), d88w::formattedDisk(2)};
    const std::string path = deep + "/image.d88";
    ASSERT_TRUE(d88w::writeFile(path, d88w::build(disks).bytes));
    const auto result = d88w::runTool(deep, {path});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, progress(kSystemPlan) + progress(kCompanionPlan));
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(deep)) {
        found.insert(entry.path().filename().string());
    }
    std::set<std::string> want = names(kSystemPlan);
    for (const std::string& name : names(kCompanionPlan)) {
        want.insert(name);
    }
    want.insert("image.d88");
    EXPECT_EQ(found, want);
    for (const auto& plan : {std::make_pair(&disks[0], &kSystemPlan), std::make_pair(&disks[1], &kCompanionPlan)}) {
        for (const PlannedCut& c : *plan.second) {
            EXPECT_TRUE(d88w::readFile(deep + "/" + c.name) ==
                        d88w::expectedBlock(*plan.first, c.track, c.sector, c.offset, c.length))
                << c.name;
        }
    }
}

TEST_F(D88cutTest, FolderWhereNoFileCanBeCreatedKeepsWhatItHolds) {
    if (d88w::wrapped()) {
        GTEST_SKIP() << "the Windows build under wine runs as the user who owns the folder";
    }
    put("PROG", {'o', 'l', 'd'});
    // As root, the tool runs as the user nobody, to whom the rights apply.
    std::filesystem::permissions(work.root(), std::filesystem::perms(0555));
    std::filesystem::permissions(images.root(), std::filesystem::perms(0755));
    const Disk disk = systemDisk();
    const std::string path = images.path("readonly.d88");
    ASSERT_TRUE(d88w::writeFile(path, d88w::build({disk}).bytes));
    std::filesystem::permissions(path, std::filesystem::perms(0644));
    d88w::RunOptions options;
    options.unprivileged = true;
    const auto result = d88w::runTool(work.path(""), {path}, options);
    std::filesystem::permissions(work.root(), std::filesystem::perms(0700));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, progress(kSystemPlan));
    std::string err;
    for (const PlannedCut& c : kSystemPlan) {
        err += std::string(c.name) + ": cannot write: " + std::strerror(EACCES) + "\n";
    }
    EXPECT_EQ(result.err, err);
    EXPECT_EQ(files(), (std::set<std::string>{"PROG"}));
    EXPECT_EQ(file("PROG"), (Bytes{'o', 'l', 'd'}));
}

TEST_F(D88cutTest, ReplacedFilesKeepTheirPermissionBitsAndNewOnesFollowTheUmask) {
    if (d88w::wrapped()) {
        GTEST_SKIP() << "Windows keeps no permission bits";
    }
    // Each old file's bits differ from a new file's in a way that shows
    // what became of them: 0777 less the umask (a new file gets 0666 less
    // it), the set-user-ID and sticky bits, and a symbolic link to a 0600
    // file, whose bits are the target's and not the link's to pass on.
    const std::string target = images.path("target");
    ASSERT_TRUE(d88w::writeFile(target, {'t'}));
    std::filesystem::permissions(target, std::filesystem::perms(0600));
    const std::string path = images.path("modes.d88");
    ASSERT_TRUE(d88w::writeFile(path, d88w::build({systemDisk()}).bytes));
    for (const int mask : {022, 077}) {
        SCOPED_TRACE(mask);
        clearWork();
        const std::map<std::string, int> old = {
            {"PROG", 0604}, {"MA000", 0751}, {"MA001", 0777 & ~mask}, {"MA002", 04755}, {"MA003", 01755}};
        for (const auto& [name, mode] : old) {
            put(name, {'o', 'l', 'd'});
            std::filesystem::permissions(work.path(name), std::filesystem::perms(mode));
        }
        std::filesystem::create_symlink(target, work.path("MA004"));
        d88w::RunOptions options;
        options.umask = mask;
        const auto result = d88w::runTool(work.path(""), {path}, options);
        EXPECT_EQ(result.status, 0);
        auto mode = [&](const std::string& name) {
            return static_cast<int>(std::filesystem::symlink_status(work.path(name)).permissions()) & 07777;
        };
        for (const auto& [name, bits] : old) {
            EXPECT_EQ(mode(name), bits) << name;
        }
        EXPECT_FALSE(std::filesystem::is_symlink(work.path("MA004")));
        EXPECT_EQ(mode("MA004"), 0666 & ~mask);
        EXPECT_EQ(static_cast<int>(std::filesystem::status(target).permissions()) & 07777, 0600);
        EXPECT_EQ(mode("MB006"), 0666 & ~mask);
    }
}

TEST_F(D88cutTest, SignalsDuringARunLeaveNoTemporaryFile) {
    if (d88w::wrapped()) {
        GTEST_SKIP() << "POSIX signals do not reach a Windows program under wine as such";
    }
    // 64 companion disks: a run writes 1,152 files, so a signal sent at a
    // random moment most often finds a file in the making.
    const Disk disk = d88w::formattedDisk(2);
    const std::string path = images.path("long.d88");
    ASSERT_TRUE(d88w::writeFile(path, d88w::build(std::vector<Disk>(64, disk)).bytes));
    std::map<std::string, Bytes> blocks;
    for (const PlannedCut& c : kCompanionPlan) {
        blocks[c.name] = d88w::expectedBlock(disk, c.track, c.sector, c.offset, c.length);
    }
    int stopped = 0;
    for (int i = 0; i < 60; ++i) {
        const int sig = i % 3 == 0 ? SIGTERM : i % 3 == 1 ? SIGINT : SIGHUP;
        SCOPED_TRACE(std::to_string(i) + " signal " + std::to_string(sig));
        clearWork();
        d88w::ToolProcess tool(work.path(""), {path});
        usleep(static_cast<useconds_t>(2000 + 250 * i));
        tool.kill(sig);
        const auto result = tool.wait();
        if (result.signal == sig) {
            ++stopped;
        } else {
            EXPECT_EQ(result.status, 0);
        }
        for (const std::string& name : files()) {
            ASSERT_EQ(blocks.count(name), 1u) << "left behind: " << name;
            EXPECT_TRUE(file(name) == blocks.at(name)) << name;
        }
    }
    std::printf("%d of 60 runs were stopped by their signal\n", stopped);
    EXPECT_GT(stopped, 30);
}

TEST_F(D88cutTest, BlocksCrossTracksAndSliceSectorsExactly) {
    const Disk disk = systemDisk();
    cut({disk});
    // PCMDAT: track 6 from sector 11, tracks 7 and 8 whole, track 9 to sector 6.
    Bytes pcmdat;
    auto append = [&](int track, int from, int to) {
        for (int r = from; r <= to; ++r) {
            const Bytes data = sectorData(disk, track, r);
            pcmdat.insert(pcmdat.end(), data.begin(), data.end());
        }
    };
    append(6, 11, 16);
    append(7, 1, 16);
    append(8, 1, 16);
    append(9, 1, 6);
    EXPECT_EQ(pcmdat.size(), 44u * 256u);
    EXPECT_TRUE(file("PCMDAT") == pcmdat);

    // MB001: the last 2 bytes of sector 2 and the first 254 of sector 3 of track 35.
    const Bytes two = sectorData(disk, 35, 2);
    const Bytes three = sectorData(disk, 35, 3);
    Bytes mb001(two.end() - 2, two.end());
    mb001.insert(mb001.end(), three.begin(), three.begin() + 254);
    EXPECT_TRUE(file("MB001") == mb001);

    // PCMPRG: the last 136 bytes of sector 10 and the first 120 of sector 11 of track 4.
    const Bytes ten = sectorData(disk, 4, 10);
    const Bytes eleven = sectorData(disk, 4, 11);
    Bytes pcmprg(ten.begin() + 120, ten.end());
    pcmprg.insert(pcmprg.end(), eleven.begin(), eleven.begin() + 120);
    EXPECT_TRUE(file("PCMPRG") == pcmprg);
}

}  // namespace
