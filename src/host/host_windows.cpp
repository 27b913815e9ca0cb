// The Windows system's primitives (system.h) and its answer to whether two
// names are one file: the C runtime's own file calls where they serve, the
// Win32 calls where they do not (a rename over an existing name, a file's
// identity), Win32 errors turned into errno values.
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "host/host.h"
#include "host/system.h"

namespace hostSystem {

namespace {

int lastErrorAsErrno() {
    switch (GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EACCES;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        default:
            return EIO;
    }
}

char tempPathBytes[MAX_PATH];

}  // namespace

std::size_t pathLimit() { return MAX_PATH; }

char* tempPath() { return tempPathBytes; }

long processId() { return static_cast<long>(_getpid()); }

// The ANSI code page, whose lead bytes start characters of two bytes.
std::size_t characterBoundary(const char* text, std::size_t keep) {
    std::size_t at = 0;
    while (at < keep) {
        const std::size_t next = at + (IsDBCSLeadByte(static_cast<BYTE>(text[at])) != 0 ? 2 : 1);
        if (next > keep) {
            break;
        }
        at = next;
    }
    return at;
}

std::FILE* openExclusive(const char* path) {
    const int fd = _open(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, "wb");
    if (file == nullptr) {
        const int error = errnoOr(EIO);
        _close(fd);
        _unlink(path);
        errno = error;
    }
    return file;
}

// Windows keeps no permission bits beyond the read-only attribute, which
// the rename refuses to replace.
// A device name (NUL, CON) cannot be renamed over; no FIFO or socket has a
// name in a folder.
bool specialFile(const char*) { return false; }

bool keepMode(const char*, std::FILE*) { return true; }

bool renameOver(const char* from, const char* to) {
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
}

int renameError() { return lastErrorAsErrno(); }

void removeFile(const char* path) { _unlink(path); }

bool seekFile(std::FILE* file, std::int64_t offset, int whence) { return _fseeki64(file, offset, whence) == 0; }

std::int64_t tellFile(std::FILE* file) { return _ftelli64(file); }

// Windows has no call that copies a stretch of one file into another:
// every stretch goes through memory.
int copyInKernel(std::FILE*, std::FILE*, std::int64_t*, std::int64_t*, bool* refused) {
    *refused = true;
    return 0;
}

// The messages are the same bytes on every system: no CR before the
// newline, and the open-error message stays its 30 Shift_JIS bytes.
void prepareSystem() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

void catchStopSignals(StopHandler* handler) {
    const int signals[] = {SIGINT, SIGTERM, SIGBREAK};
    for (int sig : signals) {
        std::signal(sig, handler);
    }
}

}  // namespace hostSystem

bool sameFile(const char* a, const char* b) {
    struct Id {
        bool ok;
        BY_HANDLE_FILE_INFORMATION info;
    };
    const auto id = [](const char* path) {
        Id result{false, {}};
        // Opened for no access at all, only to ask which file it is.
        const HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            result.ok = GetFileInformationByHandle(handle, &result.info) != 0;
            CloseHandle(handle);
        }
        return result;
    };
    const Id x = id(a);
    const Id y = id(b);
    return x.ok && y.ok && x.info.dwVolumeSerialNumber == y.info.dwVolumeSerialNumber &&
           x.info.nFileIndexHigh == y.info.nFileIndexHigh && x.info.nFileIndexLow == y.info.nFileIndexLow;
}
