// Every failure branch of the cutter's write path, taken on purpose one at
// a time. This test is linked with the linker's --wrap for the calls the
// write path makes, so a wrapper below can make one of them fail for the
// temporary file; the tool's own code has no hook for it.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "cut/cut.h"
#include "cut_in_process.h"
#include "d88_writer.h"
#include "scratch.h"

#ifdef _WIN32

TEST(CutFailureTest, NeedsTheLinkersWrap) {
    GTEST_SKIP() << "the linker's --wrap does not reach the C runtime's imports on Windows";
}

#else

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <vector>

#include "host/host.h"

namespace {

enum class Fail { none, create, chmod, write, flush, close, rename, corrupt, lengthen };

Fail failing = Fail::none;
int failError = 0;
bool alsoFailClose = false;  // with Fail::write: the close that follows fails with EIO
// With Fail::corrupt: the file position of the one byte changed, or -1 for
// the first byte of every write.
long long corruptAt = -1;
bool wrapped = false;

// Names planted under the temporary names the cutter tries next: a
// regular file for the first, a symbolic link to `plantTarget` for the
// second.
int planting = 0;
std::string plantTarget;
std::vector<std::string> planted;

// A signal raised in the middle of writing the temporary file of the
// `raiseAt`-th file.
int raiseSignal = 0;
int raiseAt = 0;
int tempWrites = 0;

// The system's copy of a stretch of one file into another: refused or
// failed with `copyError` when it is not 0, the calls counted, and the
// error of the last real call kept.
int copyError = 0;
int copyCalls = 0;
int copyInterrupts = 0;  // calls that fail with EINTR, as if a signal came, before the others
// Calls that copy nothing and say so with 0, as at the end of a source that
// shrank while it was read; a copy that asked again for ever would meet a
// failure after this many.
int copyNothing = 0;
int realCopyError = 0;

// Only the calls on the temporary file fail, never the test's own.
bool isTemp(const char* path) { return path != nullptr && path[0] == '.' && std::strstr(path, ".tmp") != nullptr; }
std::FILE* tempStream;
std::string lastTempName;

bool fails(Fail what) {
    if (failing != what) {
        return false;
    }
    errno = failError;
    return true;
}

}  // namespace

extern "C" {
std::FILE* __real_fopen(const char* path, const char* mode);
std::FILE* __real_fopen64(const char* path, const char* mode);
std::size_t __real_fwrite(const void* data, std::size_t size, std::size_t count, std::FILE* stream);
int __real_fflush(std::FILE* stream);
int __real_fclose(std::FILE* stream);
int __real_rename(const char* from, const char* to);
int __real_fchmod(int fd, mode_t mode);

namespace {
std::FILE* openTemp(std::FILE* (*real)(const char*, const char*), const char* path, const char* mode) {
    if (isTemp(path) && fails(Fail::create)) {
        return nullptr;
    }
    if (isTemp(path) && planting > 0) {
        if (planting-- == 2) {
            std::FILE* plant = real(path, "wb");
            __real_fwrite("planted", 1, 7, plant);
            __real_fclose(plant);
        } else {
            symlink(plantTarget.c_str(), path);
        }
        planted.emplace_back(path);
    }
    std::FILE* stream = real(path, mode);
    if (isTemp(path)) {
        tempStream = stream;
        lastTempName = path;
    }
    return stream;
}
}  // namespace

std::FILE* __wrap_fopen(const char* path, const char* mode) { return openTemp(__real_fopen, path, mode); }
std::FILE* __wrap_fopen64(const char* path, const char* mode) { return openTemp(__real_fopen64, path, mode); }

std::size_t __wrap_fwrite(const void* data, std::size_t size, std::size_t count, std::FILE* stream) {
    if (stream == tempStream && raiseSignal != 0 && ++tempWrites == raiseAt) {
        std::raise(raiseSignal);
    }
    if (stream == tempStream && failing == Fail::corrupt && size * count > 0) {
        // The bytes reach the file with one of them changed, as a faulty
        // disk might store them: only reading them back can tell.
        std::vector<unsigned char> changed(static_cast<const unsigned char*>(data),
                                           static_cast<const unsigned char*>(data) + size * count);
        const long long at = corruptAt < 0 ? 0 : corruptAt - static_cast<long long>(lseek(fileno(stream), 0, SEEK_CUR));
        if (at >= 0 && at < static_cast<long long>(changed.size())) {
            changed[static_cast<std::size_t>(at)] = static_cast<unsigned char>(~changed[static_cast<std::size_t>(at)]);
        }
        return __real_fwrite(changed.data(), size, count, stream);
    }
    if (stream == tempStream && fails(Fail::write)) {
        // Part of the block reaches the file, as on a disk that fills up.
        return __real_fwrite(data, size, count / 2, stream);
    }
    return __real_fwrite(data, size, count, stream);
}

int __wrap_fflush(std::FILE* stream) {
    if (stream == tempStream && fails(Fail::flush)) {
        return EOF;
    }
    return __real_fflush(stream);
}

int __wrap_fclose(std::FILE* stream) {
    wrapped = true;
    const bool fail = stream == tempStream && (failing == Fail::close || (failing == Fail::write && alsoFailClose));
    if (stream == tempStream && failing == Fail::lengthen) {
        __real_fwrite("+", 1, 1, stream);  // a byte past the end, outside every block
    }
    const int result = __real_fclose(stream);
    if (fail && failing == Fail::write) {
        tempStream = nullptr;
        errno = EIO;
        return EOF;
    }
    if (stream == tempStream) {
        tempStream = nullptr;
    }
    return fail && fails(Fail::close) ? EOF : result;
}

int __wrap_rename(const char* from, const char* to) {
    if (isTemp(from) && fails(Fail::rename)) {
        return -1;
    }
    return __real_rename(from, to);
}

ssize_t __real_copy_file_range(int from, off_t* fromOffset, int to, off_t* toOffset, std::size_t length,
                               unsigned flags);
ssize_t __wrap_copy_file_range(int from, off_t* fromOffset, int to, off_t* toOffset, std::size_t length,
                               unsigned flags) {
    ++copyCalls;
    if (copyInterrupts > 0) {
        --copyInterrupts;
        errno = EINTR;
        return -1;
    }
    if (copyError != 0) {
        errno = copyError;
        return -1;
    }
    if (copyNothing > 0) {
        --copyNothing;
        errno = copyNothing == 0 ? EIO : 0;
        return copyNothing == 0 ? -1 : 0;
    }
    errno = 0;
    const ssize_t copied = __real_copy_file_range(from, fromOffset, to, toOffset, length, flags);
    realCopyError = copied < 0 ? errno : 0;
    return copied;
}

int __wrap_fchmod(int fd, mode_t mode) {
    if (fails(Fail::chmod)) {
        return -1;
    }
    return __real_fchmod(fd, mode);
}
}

namespace {

class CutFailureTest : public CutInProcess {
protected:
    void SetUp() override {
        // A probe: fclose reaches the wrapper only when the link wrapped it.
        std::FILE* probe = std::fopen(images.path("probe").c_str(), "wb");
        ASSERT_NE(probe, nullptr);
        std::fclose(probe);
        if (!wrapped) {
            GTEST_SKIP() << "this test binary was linked without --wrap";
        }
        disk = d88w::formattedDisk(6);
        openDisk(disk);
    }
    void TearDown() override {
        failing = Fail::none;
        alsoFailClose = false;
        planting = 0;
        copyError = 0;
        copyInterrupts = 0;
        copyNothing = 0;
        corruptAt = -1;
        CutInProcess::TearDown();
    }
    // `d88cut --put` of the image into NEWIMAGE in process, MA100 edited;
    // its exit status, with what it printed.
    // Another image, and its disk, may stand for the fixture's.
    int putBack(const std::string& newImage, std::string* out, std::string* err,
                const std::string& imageName = "disk.d88", const d88w::Disk* from = nullptr) {
        // MA100: 768 bytes from byte 117 of T6 R1 on; its byte 300 is its own.
        d88w::Bytes ma100 = d88w::expectedBlock(from != nullptr ? *from : disk, 6, 1, 117, 768);
        ma100[300] = static_cast<std::uint8_t>(~ma100[300]);
        EXPECT_TRUE(d88w::writeFile(work.path("MA100"), ma100));
        return putFolder(imageName, newImage, out, err);
    }
    // `d88cut --put` of the image into NEWIMAGE in process, with the files
    // the folder holds.
    int putFolder(const std::string& imageName, const std::string& newImage, std::string* out, std::string* err) {
        char program[] = "d88cut";
        char put[] = "--put";
        std::string image = images.path(imageName);
        std::string target = newImage;
        char* argv[] = {program, put, image.data(), target.data(), nullptr};
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int status = d88cutMain(4, argv, tool);
        std::fflush(stdout);
        *out = testing::internal::GetCapturedStdout();
        *err = testing::internal::GetCapturedStderr();
        return status;
    }
    // Cuts PCMPRG, its lines captured; true when it was written.
    bool cutPcmprg(std::string* err) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const bool written = cutBlock(tool.cut, tool.output, firstDisk(), "PCMPRG", 4, 2, 0, 10, 1, 120, 256);
        std::fflush(stdout);
        testing::internal::GetCapturedStdout();
        *err = testing::internal::GetCapturedStderr();
        return written;
    }
    std::set<std::string> temporaryFiles() const {
        std::set<std::string> found;
        for (const std::string& name : files()) {
            if (name.find(".tmp") != std::string::npos) {
                found.insert(name);
            }
        }
        return found;
    }

    d88w::Disk disk;
};

TEST_F(CutFailureTest, EachFailingCallIsReportedAndLeavesTheOldFile) {
    struct Case {
        const char* what;
        Fail fail;
        int error;
    };
    // The old file's bits differ from a new file's, so the new one is chmod-ed.
    const d88w::Bytes old = {'o', 'l', 'd'};
    const d88w::Bytes block = d88w::expectedBlock(disk, 4, 10, 120, 256);
    for (const Case& c : {Case{"create", Fail::create, EACCES}, Case{"chmod", Fail::chmod, EPERM},
                          Case{"write", Fail::write, ENOSPC}, Case{"flush", Fail::flush, EIO},
                          Case{"close", Fail::close, EDQUOT}, Case{"rename", Fail::rename, EXDEV},
                          Case{"nothing", Fail::none, 0}}) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(d88w::writeFile(work.path("PCMPRG"), old));
        std::filesystem::permissions(work.path("PCMPRG"), std::filesystem::perms(0604));
        failing = c.fail;
        failError = c.error;
        const std::int32_t before = tool.cut.writeFailures;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const bool written = cutBlock(tool.cut, tool.output, firstDisk(), "PCMPRG", 4, 2, 0, 10, 1, 120, 256);
        std::fflush(stdout);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        failing = Fail::none;
        EXPECT_EQ(out, "cutting ... PCMPRG\n");
        EXPECT_EQ(files(), (std::set<std::string>{"PCMPRG"}));
        if (c.fail == Fail::none) {
            EXPECT_TRUE(written);
            EXPECT_EQ(err, "");
            EXPECT_EQ(tool.cut.writeFailures, before);
            EXPECT_TRUE(d88w::readFile(work.path("PCMPRG")) == block);
        } else {
            EXPECT_FALSE(written);
            EXPECT_EQ(err, std::string("PCMPRG: cannot write: ") + std::strerror(c.error) + "\n");
            EXPECT_EQ(tool.cut.writeFailures, before + 1);
            EXPECT_TRUE(d88w::readFile(work.path("PCMPRG")) == old);
        }
    }
}

TEST_F(CutFailureTest, AFailedRunExitsWithOne) {
    failing = Fail::close;
    failError = EIO;
    const std::string image = images.path("disk.d88");
    char program[] = "d88cut";
    std::string path = image;
    char* argv[] = {program, path.data(), nullptr};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(d88cutMain(2, argv, tool), 1);
    std::fflush(stdout);
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    failing = Fail::none;
    // The disk is unsigned: every file of a companion disk failed to close.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 18);
    EXPECT_TRUE(files().empty());
    testing::internal::CaptureStdout();
    EXPECT_EQ(d88cutMain(2, argv, tool), 0);
    std::fflush(stdout);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(files().size(), 18u);
}

TEST_F(CutFailureTest, NamesTakenUnderTheTemporaryNamesAreLeftAlone) {
    // A file and a symbolic link where the next two temporary files would
    // go, as a killed run or another user might leave them: neither is
    // written through, and the cut goes on under the name after them.
    plantTarget = images.path("precious");
    ASSERT_TRUE(d88w::writeFile(plantTarget, {'k', 'e', 'e', 'p'}));
    planted.clear();
    planting = 2;
    std::string err;
    EXPECT_TRUE(cutPcmprg(&err));
    EXPECT_EQ(err, "");
    ASSERT_EQ(planted.size(), 2u);
    EXPECT_NE(planted[0], planted[1]);
    EXPECT_TRUE(d88w::readFile(work.path(planted[0])) == (d88w::Bytes{'p', 'l', 'a', 'n', 't', 'e', 'd'}));
    EXPECT_TRUE(std::filesystem::is_symlink(work.path(planted[1])));
    EXPECT_TRUE(d88w::readFile(plantTarget) == (d88w::Bytes{'k', 'e', 'e', 'p'}));
    EXPECT_TRUE(d88w::readFile(work.path("PCMPRG")) == d88w::expectedBlock(disk, 4, 10, 120, 256));
}

TEST_F(CutFailureTest, TheFirstFailureIsTheOneReported) {
    failing = Fail::write;
    failError = ENOSPC;
    alsoFailClose = true;
    std::string err;
    EXPECT_FALSE(cutPcmprg(&err));
    EXPECT_EQ(err, std::string("PCMPRG: cannot write: ") + std::strerror(ENOSPC) + "\n");
    EXPECT_EQ(temporaryFiles(), std::set<std::string>{});
}

TEST_F(CutFailureTest, RefusedPermissionChangeIsNoFailureWhenTheBitsAreThereAlready) {
    // The cutter learns the default bits of a new file once; under another
    // umask the new file has the old file's 0600 before any change, and a
    // file system that refuses every change (vfat) must not fail the cut.
    std::string err;
    const mode_t mask = umask(022);
    ASSERT_TRUE(cutPcmprg(&err));
    umask(077);
    std::filesystem::permissions(work.path("PCMPRG"), std::filesystem::perms(0600));
    failing = Fail::chmod;
    failError = EPERM;
    const bool written = cutPcmprg(&err);
    umask(mask);
    EXPECT_TRUE(written);
    EXPECT_EQ(err, "");
    EXPECT_EQ(static_cast<int>(std::filesystem::status(work.path("PCMPRG")).permissions()) & 07777, 0600);
}

// A refusal to change the bits, where the new file has them already, is
// taken as EPERM only, as a file system without permission bits (vfat)
// refuses; any other fails the replacement with its reason. The default
// bits are learnt first, under umask 022, by a replacement; under 077 the
// new file then has the old file's 0600 before any change.
TEST_F(CutFailureTest, RefusedPermissionChangeIsTakenAsEpermOnly) {
    std::string err;
    const mode_t mask = umask(022);
    ASSERT_TRUE(cutPcmprg(&err));
    ASSERT_TRUE(cutPcmprg(&err));
    umask(077);
    for (const int error : {EPERM, EROFS, EACCES, EIO}) {
        SCOPED_TRACE(std::strerror(error));
        ASSERT_TRUE(d88w::writeFile(work.path("PCMPRG"), {'o', 'l', 'd'}));
        std::filesystem::permissions(work.path("PCMPRG"), std::filesystem::perms(0600));
        failing = Fail::chmod;
        failError = error;
        const bool written = cutPcmprg(&err);
        failing = Fail::none;
        EXPECT_EQ(written, error == EPERM);
        if (error == EPERM) {
            EXPECT_EQ(err, "");
            EXPECT_TRUE(d88w::readFile(work.path("PCMPRG")) == d88w::expectedBlock(disk, 4, 10, 120, 256));
        } else {
            EXPECT_EQ(err, std::string("PCMPRG: cannot write: ") + std::strerror(error) + "\n");
            EXPECT_TRUE(d88w::readFile(work.path("PCMPRG")) == (d88w::Bytes{'o', 'l', 'd'}));
        }
        EXPECT_EQ(static_cast<int>(std::filesystem::status(work.path("PCMPRG")).permissions()) & 07777, 0600);
        EXPECT_EQ(temporaryFiles(), std::set<std::string>{});
    }
    umask(mask);
}

// The run in a child process, stopped by a signal raised while the third
// file's temporary file is being written: a known point, every time.
TEST_F(CutFailureTest, SignalsRemoveTheTemporaryFileAndIgnoredOnesStayIgnored) {
    struct Case {
        const char* what;
        int ignored;  // by the caller, before the tool starts; 0 for none
        int sig;
        bool stops;
    };
    const Case cases[] = {
        {"SIGTERM", 0, SIGTERM, true},
        {"SIGINT", 0, SIGINT, true},
        {"SIGHUP", 0, SIGHUP, true},
        {"SIGTERM with SIGINT ignored", SIGINT, SIGTERM, true},
        {"SIGHUP with SIGTERM ignored", SIGTERM, SIGHUP, true},
        {"SIGHUP ignored, as under nohup", SIGHUP, SIGHUP, false},
    };
    const std::string image = images.path("disk.d88");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& name : files()) {
            std::filesystem::remove(work.path(name));
        }
        std::fflush(stdout);
        const pid_t pid = fork();
        if (pid == 0) {
            if (c.ignored != 0) {
                std::signal(c.ignored, SIG_IGN);
            }
            std::freopen("/dev/null", "w", stdout);
            prepareProcess();
            raiseSignal = c.sig;
            raiseAt = 3;
            tempWrites = 0;
            char program[] = "d88cut";
            std::string path = image;
            char* argv[] = {program, path.data(), nullptr};
            _exit(d88cutMain(2, argv, tool));
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        if (c.stops) {
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(WTERMSIG(status), c.sig);
            EXPECT_EQ(files().size(), 2u);
        } else {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 0);
            EXPECT_EQ(files().size(), 18u);
        }
        EXPECT_EQ(temporaryFiles(), std::set<std::string>{});
    }
}

// The put-back's copy, through the same wrapped calls: a failed close of
// the copy is reported and leaves nothing, a copy whose bytes come back
// other than written is refused by the read-back, and the system's own copy
// of the unedited stretches gives way to the copy through memory where it
// is refused, giving the same image.
TEST_F(CutFailureTest, PutBackReportsAFailedCloseOfTheCopy) {
    failing = Fail::close;
    failError = EDQUOT;
    std::string out;
    std::string err;
    EXPECT_EQ(putBack("new.d88", &out, &err), 1);
    failing = Fail::none;
    EXPECT_EQ(out, "putting ... MA100\n");
    EXPECT_EQ(err, std::string("new.d88: cannot write: ") + std::strerror(EDQUOT) + "; nothing written\n");
    EXPECT_EQ(files(), std::set<std::string>{"MA100"});
}

TEST_F(CutFailureTest, PutBackReadsEveryByteOfTheCopyBack) {
    failing = Fail::corrupt;
    std::string out;
    std::string err;
    EXPECT_EQ(putBack("new.d88", &out, &err), 1);
    failing = Fail::none;
    EXPECT_EQ(out, "putting ... MA100\n");
    EXPECT_EQ(err, "new.d88: the copy does not read back as written at MA100; nothing written\n");
    EXPECT_EQ(files(), std::set<std::string>{"MA100"});

    // A byte of MA101, which the folder does not hold, changed on its way
    // through memory (the system's own copy refused): its block is read
    // back too. MA101 starts at byte 10 of T12 R8.
    failing = Fail::corrupt;
    copyError = ENOSYS;
    corruptAt = static_cast<long long>(d88w::build({disk}).sectorPos[0].at(12).at(7)) + 16 + 10 + 100;
    EXPECT_EQ(putBack("new.d88", &out, &err), 1);
    failing = Fail::none;
    copyError = 0;
    EXPECT_EQ(out, "putting ... MA100\n");
    EXPECT_EQ(err, "new.d88: the copy does not read back as written at MA101; nothing written\n");
    EXPECT_EQ(files(), std::set<std::string>{"MA100"});

    // A copy one byte longer than the image, every block as it must be.
    failing = Fail::lengthen;
    EXPECT_EQ(putBack("new.d88", &out, &err), 1);
    failing = Fail::none;
    EXPECT_EQ(err, "new.d88: the copy does not read back as written; nothing written\n");
    EXPECT_EQ(files(), std::set<std::string>{"MA100"});
}

// The mend reads its copy back as the put-back does: a byte changed on its
// way out, before the mended disk or in a mended sector's data, keeps the
// copy from taking NEWIMAGE's name, and its temporary file is removed.
TEST_F(CutFailureTest, MendReadsTheBytesBeforeTheMendedDiskAndEveryMendedSectorBack) {
    d88w::Disk damaged = disk;
    d88w::findSector(damaged, 20, 5)->status = 0xB0;
    d88w::findSector(damaged, 30, 9)->status = 0xB0;
    const d88w::Disk first = d88w::formattedDisk(4);
    const d88w::Image image = d88w::build({first, damaged});
    ASSERT_TRUE(d88w::writeFile(images.path("damaged.d88"), image.bytes));
    ASSERT_TRUE(d88w::writeFile(images.path("donor.d88"), d88w::build({first, disk}).bytes));
    const auto mend = [&](std::string* err) {
        char program[] = "d88cut";
        char option[] = "--mend";
        std::string from = images.path("damaged.d88");
        std::string to = "new.d88";
        std::string donor = images.path("donor.d88");
        char* argv[] = {program, option, from.data(), to.data(), donor.data(), nullptr};
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int status = d88cutMain(5, argv, tool);
        std::fflush(stdout);
        testing::internal::GetCapturedStdout();
        *err = testing::internal::GetCapturedStderr();
        return status;
    };
    const struct {
        long long at;
        const char* where;
    } faults[] = {
        {static_cast<long long>(image.sectorPos[0].at(40).at(3)) + 16 + 7, "the disks before disk 2"},
        {static_cast<long long>(image.sectorPos[1].at(30).at(8)) + 16 + 255, "track 30 of disk 2"},
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.where);
        failing = Fail::corrupt;
        copyError = ENOSYS;  // every byte through memory, where the wrapper sees it
        corruptAt = fault.at;
        std::string err;
        EXPECT_EQ(mend(&err), 1);
        failing = Fail::none;
        copyError = 0;
        EXPECT_EQ(err, std::string("new.d88: the copy does not read back as written at ") + fault.where +
                           "; nothing written\n");
        EXPECT_TRUE(files().empty()) << "no NEWIMAGE, no temporary file";
    }
    std::string err;
    ASSERT_EQ(mend(&err), 0) << err;
    EXPECT_EQ(d88w::readFile(work.path("new.d88")), d88w::build({first, disk}).bytes);
}

TEST_F(CutFailureTest, PutBackCopiesInPiecesWhereTheSystemRefusesToCopy) {
    std::string out;
    std::string err;
    ASSERT_EQ(putBack("kernel.d88", &out, &err), 0) << err;
    const auto kernel = d88w::readFile(work.path("kernel.d88"));
    ASSERT_TRUE(kernel.has_value());
    if (copyCalls == 0) {
        GTEST_SKIP() << "this build copies through memory only";
    }
    struct Case {
        const char* what;
        int error;
        int status;
    };
    for (const Case& c : {Case{"across file systems", EXDEV, 0}, Case{"not for these files", EINVAL, 0},
                          Case{"no such call", ENOSYS, 0}, Case{"not on this file system", EOPNOTSUPP, 0},
                          Case{"a full disk", ENOSPC, 1}, Case{"an I/O error", EIO, 1}}) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(work.path("new.d88"));
        copyError = c.error;
        copyCalls = 0;
        const int status = putBack("new.d88", &out, &err);
        copyError = 0;
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(out, "putting ... MA100\n");
        // Refused once, the system is not asked again for this copy.
        EXPECT_EQ(copyCalls, 1);
        if (c.status == 0) {
            EXPECT_EQ(err, "");
            EXPECT_TRUE(d88w::readFile(work.path("new.d88")) == kernel);
        } else {
            EXPECT_EQ(err, std::string("new.d88: cannot write: ") + std::strerror(c.error) + "; nothing written\n");
            EXPECT_FALSE(std::filesystem::exists(work.path("new.d88")));
        }
        EXPECT_EQ(temporaryFiles(), std::set<std::string>{});
    }
    // Interrupted, the system's copy is asked again and goes on.
    std::filesystem::remove(work.path("new.d88"));
    copyInterrupts = 1;
    copyCalls = 0;
    EXPECT_EQ(putBack("new.d88", &out, &err), 0) << err;
    EXPECT_EQ(copyInterrupts, 0);
    EXPECT_GE(copyCalls, 2);
    EXPECT_TRUE(d88w::readFile(work.path("new.d88")) == kernel);
}

// A kernel copy that copies nothing before the stretch is done (the image
// shrank while it was read) fails the copy at once: it is not asked again.
TEST_F(CutFailureTest, PutBackFailsWhereTheKernelCopiesNothing) {
    copyNothing = 100;
    copyCalls = 0;
    std::string out;
    std::string err;
    const int status = putBack("new.d88", &out, &err);
    const int calls = copyCalls;
    copyNothing = 0;
    if (calls == 0) {
        GTEST_SKIP() << "this build copies through memory only";
    }
    EXPECT_EQ(status, 1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(out, "putting ... MA100\n");
    EXPECT_EQ(err, std::string("new.d88: cannot write: ") + std::strerror(EIO) + "; nothing written\n");
    EXPECT_EQ(files(), std::set<std::string>{"MA100"});
}

// Two put-backs in one process, as the page makes them, from two images:
// each copies from its own, in the kernel and in pieces.
TEST_F(CutFailureTest, TwoPutBacksInOneProcessCopyEachFromItsOwnImage) {
    const d88w::Disk other = d88w::formattedDisk(9);
    ASSERT_TRUE(d88w::writeFile(images.path("other.d88"), d88w::build({other}).bytes));
    // MA100's byte 300 is byte 161 of T6 R2.
    const auto edited = [](const d88w::Disk& from) {
        const d88w::Image image = d88w::build({from});
        d88w::Bytes bytes = image.bytes;
        const std::size_t at = image.sectorPos[0].at(6).at(1) + 16 + 161;
        bytes[at] = static_cast<std::uint8_t>(~bytes[at]);
        return bytes;
    };
    for (const int refused : {0, EXDEV}) {
        SCOPED_TRACE(refused == 0 ? "in the kernel" : "in pieces");
        copyError = refused;
        std::string out;
        std::string err;
        EXPECT_EQ(putBack("first.d88", &out, &err), 0) << err;
        EXPECT_EQ(putBack("second.d88", &out, &err, "other.d88", &other), 0) << err;
        copyError = 0;
        EXPECT_TRUE(d88w::readFile(work.path("first.d88")) == edited(disk));
        EXPECT_TRUE(d88w::readFile(work.path("second.d88")) == edited(other));
    }
}

// The copy in pieces through memory (the kernel's copy refused), over an
// edited sector of MA105 that lies across the image's first 256 KiB, and
// more than a piece after it: the image goes back exactly, no byte past
// the last piece. Track 0 keeps R1 to R7 only, R1 shortened, so that the
// edit starts 100 bytes before the bound.
TEST_F(CutFailureTest, PiecesOverAnEditAcrossTheFirst256KiBGoBackExactly) {
    constexpr std::size_t kPiece = std::size_t{1} << 18;
    // MA105: 1792 bytes from byte 59 of T60 R11 on; its first 197 lie there.
    const auto firstByte = [](const d88w::Disk& d) {
        const d88w::Image image = d88w::build({d});
        return image.sectorPos[0].at(60).at(10) + 16 + 59;
    };
    d88w::Disk first = disk;
    auto& track0 = first.tracks.at(0).sectors;
    track0.erase(track0.begin() + 7, track0.end());
    const std::size_t shorter = firstByte(first) + 100 - kPiece;
    ASSERT_LT(shorter, 256u);
    track0[0].data.resize(256 - shorter);
    ASSERT_EQ(firstByte(first) + 100, kPiece);
    // A system disk after it, so that MA105 goes back to the first.
    d88w::Disk second = d88w::formattedDisk(7);
    d88w::sign(second);
    const d88w::Image image = d88w::build({first, second});
    ASSERT_GT(image.bytes.size() - kPiece, kPiece + 197);
    ASSERT_TRUE(d88w::writeFile(images.path("across.d88"), image.bytes));

    d88w::Bytes ma105 = d88w::expectedBlock(first, 60, 11, 59, 1792);
    d88w::Bytes want = image.bytes;
    for (std::size_t i = 0; i < 197; ++i) {
        ma105[i] = static_cast<std::uint8_t>(~ma105[i]);
        want[kPiece - 100 + i] = ma105[i];
    }
    ASSERT_TRUE(d88w::writeFile(work.path("MA105"), ma105));
    copyError = EXDEV;
    std::string out;
    std::string err;
    const int status = putFolder("across.d88", "new.d88", &out, &err);
    copyError = 0;
    EXPECT_EQ(status, 0) << err;
    EXPECT_EQ(out, "putting ... MA105\n");
    EXPECT_TRUE(d88w::readFile(work.path("new.d88")) == want);
}

// Every temporary name ends in ".tmp": one made after a longer one keeps no
// tail of it.
TEST_F(CutFailureTest, TemporaryNameAfterALongerOneEndsInTmp) {
    const std::string pid = std::to_string(getpid());
    const std::uint8_t data[] = {'n', 'e', 'w'};
    for (const std::string& name : {std::string(200, 'n'), std::string("x"), std::string(40, 'm'), std::string("y")}) {
        SCOPED_TRACE(name);
        lastTempName.clear();
        ASSERT_EQ(replaceFile(tool.output, name.c_str(), data, sizeof data), 0);
        EXPECT_TRUE(std::regex_match(lastTempName, std::regex("\\." + name + "\\.d88cut-" + pid + "-[0-9]+\\.tmp")))
            << lastTempName;
        EXPECT_TRUE(d88w::readFile(work.path(name)) == d88w::Bytes(data, data + sizeof data));
    }
}

// The temporary name needs room after the folder part for a dot, its
// additions and the NUL within the longest path (PATH_MAX, 4,096): a folder
// part that leaves exactly that room is written into, one byte longer and
// one of 4,080 bytes are refused, with nothing created. (Built with the
// sanitizers, a name built past its buffer shows as a fault.)
TEST_F(CutFailureTest, FolderPartMustLeaveRoomForTheTemporaryName) {
    // A relative folder whose part of a path, its last slash included, is
    // `length` bytes long.
    const auto folder = [](std::size_t length) {
        std::string path;
        while (path.size() < length) {
            const std::size_t room = length - path.size() - 1;
            path += std::string(room < 100 ? room : 100, static_cast<char>('a' + length % 26)) + "/";
        }
        std::filesystem::create_directories(path);
        return path;
    };
    const std::uint8_t data[] = {'n', 'e', 'w'};
    ASSERT_EQ(replaceFile(tool.output, "probe", data, sizeof data), 0);
    // The next temporary name's additions, from the serial of the last.
    unsigned serial = static_cast<unsigned>(std::stoul(lastTempName.substr(lastTempName.rfind('-') + 1)));
    const auto additions = [&] {
        return (".d88cut-" + std::to_string(getpid()) + "-" + std::to_string(++serial) + ".tmp").size();
    };
    const std::size_t exact = 4096 - 2 - additions();
    const std::string fits = folder(exact) + "n";
    EXPECT_EQ(replaceFile(tool.output, fits.c_str(), data, sizeof data), 0);
    EXPECT_TRUE(d88w::readFile(fits) == d88w::Bytes(data, data + sizeof data));
    for (const std::size_t length : {4096 - 2 - additions() + 1, std::size_t{4080}}) {
        SCOPED_TRACE(length);
        const std::string path = folder(length) + "n";
        EXPECT_EQ(replaceFile(tool.output, path.c_str(), data, sizeof data), ENAMETOOLONG);
        EXPECT_TRUE(std::filesystem::is_empty(path.substr(0, length)));
        additions();
    }
}

// A NEWIMAGE name too long to take the temporary name's additions whole is
// shortened there at a character's start: the name of 253 to 255 bytes is
// Japanese in UTF-8 (three bytes a character) after 0 to 2 ASCII letters,
// so that one of the three would be cut inside a character.
TEST_F(CutFailureTest, ShortenedTemporaryNameKeepsWholeCharacters) {
    const auto wholeCharacters = [](const std::string& text) {
        for (std::size_t i = 0; i < text.size();) {
            const auto lead = static_cast<unsigned char>(text[i]);
            const std::size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 0;
            if (length == 0 || i + length > text.size()) {
                return false;
            }
            for (std::size_t k = 1; k < length; ++k) {
                if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                    return false;
                }
            }
            i += length;
        }
        return true;
    };
    for (std::size_t ascii = 0; ascii < 3; ++ascii) {
        SCOPED_TRACE(ascii);
        std::string name(ascii, 'n');
        while (name.size() + 3 <= 255) {
            name += "\xE3\x81\x82";
        }
        lastTempName.clear();
        std::string out;
        std::string err;
        EXPECT_EQ(putBack(name, &out, &err), 0) << err;
        EXPECT_LE(lastTempName.size(), 255u);
        // A dot, the start of the name, then the additions.
        const std::size_t additions = lastTempName.find(".d88cut-", 1);
        ASSERT_NE(additions, std::string::npos) << lastTempName;
        EXPECT_LT(additions - 1, name.size());
        EXPECT_EQ(lastTempName.substr(1, additions - 1), name.substr(0, additions - 1));
        EXPECT_TRUE(wholeCharacters(lastTempName)) << lastTempName;
        EXPECT_TRUE(std::filesystem::exists(work.path(name)));
        std::filesystem::remove(work.path(name));
    }
}

// Two files are one only on one device: the roots of /proc and /sys are
// both inode 1 on Linux, of two file systems.
TEST_F(CutFailureTest, SameFileComparesTheDeviceToo) {
    struct stat proc {};
    struct stat sys {};
    if (stat("/proc", &proc) != 0 || stat("/sys", &sys) != 0 || proc.st_ino != sys.st_ino ||
        proc.st_dev == sys.st_dev) {
        GTEST_SKIP() << "/proc and /sys are not two roots of one inode number here";
    }
    EXPECT_FALSE(sameFile("/proc", "/sys"));
    EXPECT_TRUE(sameFile("/proc", "/proc/."));
    EXPECT_TRUE(sameFile(images.path("disk.d88").c_str(), images.path("disk.d88").c_str()));
    EXPECT_FALSE(sameFile(images.path("disk.d88").c_str(), images.path("probe").c_str()));
}

}  // namespace

#endif
