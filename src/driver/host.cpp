#include "driver/host.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// The temporary file in progress, for the signal handler: it may touch only
// these two objects. The flag is up from just before the file is created
// until it has been renamed or removed, so that no signal in between can
// leave it behind; removing a name that is not there is harmless, and one
// that is there under this process id is this tool's own.
char tempPath[64];
volatile std::sig_atomic_t tempExists;

std::FILE* outFile;
unsigned tempSerial;

// The source of copyIntoReplacement, open from its first call to the end
// of the replacement, and the buffer its bytes pass through.
std::FILE* copySource;
constexpr std::size_t kCopyPiece = std::size_t{1} << 18;
std::uint8_t copyPiece[kCopyPiece];

void closeCopySource() {
    if (copySource != nullptr) {
        std::fclose(copySource);
        copySource = nullptr;
    }
}

// A folder part of `name` stays in front, so the temporary file lies in
// the same folder and the rename cannot cross file systems. The leading
// dot keeps it apart from every output name; the tool's name and the
// process id say whose it is, should a killed run leave it behind.
bool makeTempPath(const char* name, long pid) {
    const char* base = name;
    for (const char* p = name; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') {
            base = p + 1;
        }
    }
    const int written = std::snprintf(tempPath, sizeof tempPath, "%.*s.%s.d88cut-%ld-%u.tmp",
                                      static_cast<int>(base - name), name, base, pid, tempSerial++);
    return written > 0 && static_cast<std::size_t>(written) < sizeof tempPath;
}

int errnoOr(int fallback) { return errno != 0 ? errno : fallback; }

#ifdef _WIN32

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

void removeTemp() { _unlink(tempPath); }

long processId() { return static_cast<long>(_getpid()); }

// Null with errno set when the file exists already or cannot be created.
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
bool keepMode(const char*, std::FILE*) { return true; }

bool renameOver(const char* from, const char* to) {
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
}

bool seekFile(std::FILE* file, std::int64_t offset) { return _fseeki64(file, offset, SEEK_SET) == 0; }

int renameError() { return lastErrorAsErrno(); }

#else

void removeTemp() { unlink(tempPath); }

long processId() { return static_cast<long>(getpid()); }

// "x": created here or not at all; the mode is 0666 less the umask.
std::FILE* openExclusive(const char* path) { return std::fopen(path, "wbx"); }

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

// All twelve bits are kept, set-user-ID, set-group-ID and sticky included:
// the file is the same file to its users, with new contents. Only a
// regular file passes its bits on; a symbolic link's are not its target's.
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

bool seekFile(std::FILE* file, std::int64_t offset) { return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0; }

int renameError() { return errnoOr(EIO); }

#endif

std::FILE* createTemp(const char* name, int* error) {
    static const long pid = processId();
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (!makeTempPath(name, pid)) {
            *error = ENAMETOOLONG;
            return nullptr;
        }
        tempExists = 1;
        errno = 0;
        std::FILE* file = openExclusive(tempPath);
        if (file != nullptr) {
            return file;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    *error = errnoOr(EEXIST);
    tempExists = 0;
    return nullptr;
}

extern "C" void removeTempAndStop(int sig) {
    if (tempExists != 0) {
        removeTemp();
    }
    // On POSIX hosts the handler was installed with SA_RESETHAND, on Windows
    // the runtime resets it: the default action ends the process.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

}  // namespace

int beginReplacement(const char* name) {
    int error = 0;
    outFile = createTemp(name, &error);
    if (outFile == nullptr) {
        return error;
    }
    // Every piece is written in one call: the stream needs no buffer of its own.
    std::setvbuf(outFile, nullptr, _IONBF, 0);
    errno = 0;
    if (!keepMode(name, outFile)) {
        error = errnoOr(EIO);
        abandonReplacement();
    }
    return error;
}

int writeReplacement(const std::uint8_t* data, std::size_t size) {
    errno = 0;
    if (std::fwrite(data, 1, size, outFile) != size || std::fflush(outFile) != 0) {
        // The first failure is the one to report, not what closing says after it.
        const int error = errnoOr(EIO);
        abandonReplacement();
        return error;
    }
    return 0;
}

int copyIntoReplacement(const char* source, std::int64_t offset, std::int64_t length) {
    errno = 0;
    if (copySource == nullptr) {
        copySource = std::fopen(source, "rb");
        if (copySource == nullptr) {
            const int error = errnoOr(EIO);
            abandonReplacement();
            return error;
        }
    }
    if (offset < 0 || length < 0 || !seekFile(copySource, offset)) {
        const int error = errnoOr(EIO);
        abandonReplacement();
        return error;
    }
    while (length > 0) {
        const std::size_t want = length < static_cast<std::int64_t>(kCopyPiece) ? static_cast<std::size_t>(length)
                                                                                 : kCopyPiece;
        if (std::fread(copyPiece, 1, want, copySource) != want) {
            const int error = errnoOr(EIO);
            abandonReplacement();
            return error;
        }
        const int error = writeReplacement(copyPiece, want);
        if (error != 0) {
            return error;
        }
        length -= static_cast<std::int64_t>(want);
    }
    return 0;
}

int finishReplacement() {
    closeCopySource();
    errno = 0;
    const bool closed = std::fclose(outFile) == 0;
    outFile = nullptr;
    if (!closed) {
        const int error = errnoOr(EIO);
        abandonReplacement();
        return error;
    }
    return 0;
}

const char* replacementPath() { return tempPath; }

int commitReplacement(const char* name) {
    errno = 0;
    if (!renameOver(tempPath, name)) {
        const int error = renameError();
        abandonReplacement();
        return error;
    }
    tempExists = 0;
    return 0;
}

void abandonReplacement() {
    closeCopySource();
    if (outFile != nullptr) {
        std::fclose(outFile);
        outFile = nullptr;
    }
    if (tempExists != 0) {
        removeTemp();
        tempExists = 0;
    }
}

int replaceFile(const char* name, const std::uint8_t* data, std::size_t size) {
    int error = beginReplacement(name);
    if (error == 0) {
        error = writeReplacement(data, size);
    }
    if (error == 0) {
        error = finishReplacement();
    }
    if (error == 0) {
        error = commitReplacement(name);
    }
    return error;
}

bool sameFile(const char* a, const char* b) {
#ifdef _WIN32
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
#else
    struct stat x;
    struct stat y;
    return stat(a, &x) == 0 && stat(b, &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
#endif
}

std::int64_t readSmallFile(const char* name, std::uint8_t* dest, std::size_t capacity, int* error) {
    errno = 0;
    std::FILE* file = std::fopen(name, "rb");
    if (file == nullptr) {
        *error = errnoOr(EIO);
        return -1;
    }
#ifdef _WIN32
    const bool sized = _fseeki64(file, 0, SEEK_END) == 0;
    const std::int64_t size = sized ? _ftelli64(file) : -1;
    const bool rewound = _fseeki64(file, 0, SEEK_SET) == 0;
#else
    // A folder opens for reading too, and gives no size worth the name.
    struct stat info {};
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
        *error = S_ISDIR(info.st_mode) ? EISDIR : errnoOr(EINVAL);
        std::fclose(file);
        return -1;
    }
    const bool sized = fseeko(file, 0, SEEK_END) == 0;
    const std::int64_t size = sized ? static_cast<std::int64_t>(ftello(file)) : -1;
    const bool rewound = fseeko(file, 0, SEEK_SET) == 0;
#endif
    std::int64_t result = size;
    if (size < 0 || !rewound) {
        *error = errnoOr(EIO);
        result = -1;
    } else if (static_cast<std::uint64_t>(size) <= capacity) {
        const auto want = static_cast<std::size_t>(size);
        // One byte more than the size tells a file that grew since it was sized.
        if (std::fread(dest, 1, want, file) != want || std::fgetc(file) != EOF) {
            *error = errnoOr(EIO);
            result = -1;
        }
    }
    std::fclose(file);
    return result;
}

void prepareProcess() {
#ifdef _WIN32
    // The messages are the same bytes on every system: no CR before the
    // newline, and the open-error message stays its 30 Shift_JIS bytes.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    const int signals[] = {SIGINT, SIGTERM, SIGBREAK};
    for (int sig : signals) {
        std::signal(sig, removeTempAndStop);
    }
#else
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    for (int sig : signals) {
        struct sigaction old;
        // A signal the caller ignores (nohup) stays ignored.
        if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = removeTempAndStop;
        sigemptyset(&action.sa_mask);
        action.sa_flags = static_cast<decltype(action.sa_flags)>(SA_RESETHAND);
        sigaction(sig, &action, nullptr);
    }
#endif
}
