// Every failure branch of the cutter's write path, taken on purpose one at
// a time. This test is linked with the linker's --wrap for the calls the
// write path makes, so a wrapper below can make one of them fail for the
// temporary file; the tool's own code has no hook for it.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "cut_in_process.h"
#include "d88_writer.h"
#include "driver/cut_plan.h"
#include "scratch.h"

#ifdef _WIN32

TEST(CutFailureTest, NeedsTheLinkersWrap) {
    GTEST_SKIP() << "the linker's --wrap does not reach the C runtime's imports on Windows";
}

#else

#include <sys/stat.h>
#include <sys/types.h>

namespace {

enum class Fail { none, create, chmod, write, flush, close, rename };

Fail failing = Fail::none;
int failError = 0;
bool wrapped = false;

// Only the calls on the temporary file fail, never the test's own.
bool isTemp(const char* path) { return path != nullptr && path[0] == '.' && std::strstr(path, ".tmp") != nullptr; }
std::FILE* tempStream;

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
    std::FILE* stream = real(path, mode);
    if (isTemp(path)) {
        tempStream = stream;
    }
    return stream;
}
}  // namespace

std::FILE* __wrap_fopen(const char* path, const char* mode) { return openTemp(__real_fopen, path, mode); }
std::FILE* __wrap_fopen64(const char* path, const char* mode) { return openTemp(__real_fopen64, path, mode); }

std::size_t __wrap_fwrite(const void* data, std::size_t size, std::size_t count, std::FILE* stream) {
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
    const bool fail = stream == tempStream && failing == Fail::close;
    const int result = __real_fclose(stream);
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
        CutInProcess::TearDown();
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
        const std::int32_t before = outputFailures();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const bool written = cutBlock("PCMPRG", 4, 2, 0, 10, 1, 120, 256);
        std::fflush(stdout);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        failing = Fail::none;
        EXPECT_EQ(out, "cutting ... PCMPRG\n");
        EXPECT_EQ(files(), (std::set<std::string>{"PCMPRG"}));
        if (c.fail == Fail::none) {
            EXPECT_TRUE(written);
            EXPECT_EQ(err, "");
            EXPECT_EQ(outputFailures(), before);
            EXPECT_TRUE(d88w::readFile(work.path("PCMPRG")) == block);
        } else {
            EXPECT_FALSE(written);
            EXPECT_EQ(err, std::string("PCMPRG: cannot write: ") + std::strerror(c.error) + "\n");
            EXPECT_EQ(outputFailures(), before + 1);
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
    EXPECT_EQ(d88cutMain(2, argv), 1);
    std::fflush(stdout);
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    failing = Fail::none;
    // The disk is unsigned: every file of a companion disk failed to close.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 18);
    EXPECT_TRUE(files().empty());
    testing::internal::CaptureStdout();
    EXPECT_EQ(d88cutMain(2, argv), 0);
    std::fflush(stdout);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(files().size(), 18u);
}

}  // namespace

#endif
