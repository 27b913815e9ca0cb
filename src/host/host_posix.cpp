// The POSIX system's primitives (system.h) and its answer to whether two
// names are one file: Linux and the other Unix systems, and the page's
// build, whose C library is POSIX. On Linux with glibc 2.27 or later a
// stretch of a copy is copied inside the kernel.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "host/host.h"
#include "host/system.h"

namespace hostSystem {

namespace {

char tempPathBytes[PATH_MAX];

}  // namespace

std::size_t pathLimit() { return PATH_MAX; }

char* tempPath() { return tempPathBytes; }

long processId() { return static_cast<long>(getpid()); }

// UTF-8: a cut never falls before a continuation byte.
std::size_t characterBoundary(const char* text, std::size_t keep) {
    while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) {
        --keep;
    }
    return keep;
}

// "x": created here or not at all; the mode is 0666 less the umask.
std::FILE* openExclusive(const char* path) { return std::fopen(path, "wbx"); }

namespace {

// What creating a file gives it: 0666 less the umask, which can only be
// read by setting it.
mode_t createdMode() {
    static const mode_t mode = [] {
        const mode_t mask = umask(0);
        umask(mask);
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

}  // namespace

// All twelve bits are kept, set-user-ID, set-group-ID and sticky included:
// the file is the same file to its users, with new contents. Only a
// regular file passes its bits on; a symbolic link's are not its target's.
bool specialFile(const char* name) {
    struct stat st;
    return lstat(name, &st) == 0 && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode) ||
                                     S_ISSOCK(st.st_mode));
}

bool keepMode(const char* name, std::FILE* file) {
    struct stat old;
    if (lstat(name, &old) != 0 || !S_ISREG(old.st_mode)) {
        return true;
    }
    const mode_t mode = old.st_mode & 07777;
    if (mode == createdMode() || fchmod(fileno(file), mode) == 0) {
        return true;
    }
    // A file system without permission bits (vfat) refuses every change;
    // a new file that has the bits already needs none.
    struct stat created;
    const int error = errno;
    const bool same = error == EPERM && fstat(fileno(file), &created) == 0 && (created.st_mode & 07777) == mode;
    errno = error;
    return same;
}

bool renameOver(const char* from, const char* to) { return std::rename(from, to) == 0; }

int renameError() { return errnoOr(EIO); }

void removeFile(const char* path) { unlink(path); }

bool seekFile(std::FILE* file, std::int64_t offset, int whence) {
    return fseeko(file, static_cast<off_t>(offset), whence) == 0;
}

std::int64_t tellFile(std::FILE* file) { return static_cast<std::int64_t>(ftello(file)); }

// Linux copies a stretch of one file into another inside the kernel
// (copy_file_range, glibc 2.27 on): no byte passes through the process, and
// a file system that can share blocks between files may share them, as cp
// does. Some pairs of files it refuses (across file systems on some kernels,
// on file systems without the call, under an emulator without it).
#if defined(__linux__) && defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 27))

namespace {

bool refusesKernelCopy(int error) {
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

}  // namespace

int copyInKernel(std::FILE* source, std::FILE* dest, std::int64_t* offset, std::int64_t* length, bool* refused) {
    // Each call stays within what a signed size can count on 32-bit hosts.
    constexpr std::int64_t kMostAtOnce = std::int64_t{1} << 30;
    while (!*refused && *length > 0) {
        off_t from = static_cast<off_t>(*offset);
        const auto want = static_cast<std::size_t>(*length < kMostAtOnce ? *length : kMostAtOnce);
        errno = 0;
        const ssize_t copied = copy_file_range(fileno(source), &from, fileno(dest), nullptr, want, 0);
        if (copied < 0 && errno == EINTR) {
            continue;
        }
        if (copied < 0 && refusesKernelCopy(errno)) {
            *refused = true;
        } else if (copied < 0) {
            return errnoOr(EIO);
        } else if (copied == 0) {
            return EIO;  // the source ends before the stretch does
        } else {
            *offset += copied;
            *length -= copied;
        }
    }
    return 0;
}

#else

// Without the call every stretch goes through memory.
int copyInKernel(std::FILE*, std::FILE*, std::int64_t*, std::int64_t*, bool* refused) {
    *refused = true;
    return 0;
}

#endif

// A file-size limit (ulimit -f) is a full disk: the write that passes it
// fails with EFBIG and is reported, and the temporary file is removed,
// where the signal's default action would end the run and leave it.
void prepareSystem() { std::signal(SIGXFSZ, SIG_IGN); }

void catchStopSignals(StopHandler* handler) {
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    for (int sig : signals) {
        struct sigaction old;
        // A signal the caller ignores (nohup) stays ignored.
        if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = static_cast<decltype(action.sa_flags)>(SA_RESETHAND);
        sigaction(sig, &action, nullptr);
    }
}

}  // namespace hostSystem

bool sameFile(const char* a, const char* b) {
    struct stat x;
    struct stat y;
    return stat(a, &x) == 0 && stat(b, &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}
