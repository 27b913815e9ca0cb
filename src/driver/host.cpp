#include "driver/host.h"

#include <algorithm>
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
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#endif
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#include "d88/image_file.h"

namespace {

int errnoOr(int fallback) { return errno != 0 ? errno : fallback; }

// The longest path the system opens, its terminating NUL included, and the
// longest name within a folder on the file systems in use (Linux's NAME_MAX,
// the component limit of NTFS and FAT): a temporary name is built within
// both, in static storage.
#ifdef _WIN32
constexpr std::size_t kPathLimit = MAX_PATH;
#else
constexpr std::size_t kPathLimit = PATH_MAX;
#endif
constexpr std::size_t kNameLimit = 255;

// The temporary file in progress, for the signal handler: it may touch only
// these two objects. The flag is up from just before the file is created
// until it has been renamed or removed, so that no signal in between can
// leave it behind; it is down again when the name turned out to be taken,
// so another's file under it is never removed.
char tempPath[kPathLimit];
volatile std::sig_atomic_t tempExists;

std::FILE* outFile;
unsigned tempSerial;

// The source of copyIntoReplacement, open from its first call to the end
// of the replacement, and the buffer its bytes pass through where the
// system cannot copy them itself.
std::FILE* copySource;
constexpr std::size_t kCopyPiece = std::size_t{1} << 18;
std::uint8_t copyPiece[kCopyPiece];

// Linux copies a stretch of one file into another inside the kernel
// (copy_file_range, glibc 2.27 on): no byte passes through the process, and
// a file system that can share blocks between files may share them, as cp
// does. Some pairs of files it refuses (across file systems on some kernels,
// on file systems without the call, under an emulator without it); the copy
// then goes on in pieces through memory, for the rest of the replacement.
#if defined(__linux__) && defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 27))
#define D88CUT_KERNEL_COPY 1
bool kernelCopyRefused;

bool refusesKernelCopy(int error) {
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// Copies what it can of the stretch from `*offset` on, moving both on by
// the bytes copied. Returns 0 when the stretch is done or the kernel
// refused these files (the rest then goes in pieces), else an errno value.
int copyInKernel(std::int64_t* offset, std::int64_t* length) {
    // Each call stays within what a signed size can count on 32-bit hosts.
    constexpr std::int64_t kMostAtOnce = std::int64_t{1} << 30;
    while (!kernelCopyRefused && *length > 0) {
        off_t from = static_cast<off_t>(*offset);
        const auto want = static_cast<std::size_t>(*length < kMostAtOnce ? *length : kMostAtOnce);
        errno = 0;
        const ssize_t copied = copy_file_range(fileno(copySource), &from, fileno(outFile), nullptr, want, 0);
        if (copied < 0 && errno == EINTR) {
            continue;
        }
        if (copied < 0 && refusesKernelCopy(errno)) {
            kernelCopyRefused = true;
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
#endif

void closeCopySource() {
    if (copySource != nullptr) {
        std::fclose(copySource);
        copySource = nullptr;
    }
}

// The first `keep` bytes of `text`, or fewer, so that no character is cut
// in two: a name shortened for a temporary name stays valid in the
// system's encoding (UTF-8, or the ANSI code page on Windows).
std::size_t characterBoundary(const char* text, std::size_t keep) {
#ifdef _WIN32
    std::size_t at = 0;
    while (at < keep) {
        const std::size_t next = at + (IsDBCSLeadByte(static_cast<BYTE>(text[at])) != 0 ? 2 : 1);
        if (next > keep) {
            break;
        }
        at = next;
    }
    return at;
#else
    while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) {
        --keep;
    }
    return keep;
#endif
}

// A folder part of `name` stays in front, so the temporary file lies in
// the same folder and the rename cannot cross file systems. The leading
// dot keeps it apart from every output name; the tool's name and the
// process id say whose it is, should a killed run leave it behind. A name
// too long to take the additions whole is shortened in the temporary name
// only, so every name the system accepts can be written; false only when
// the folder part leaves no room for them at all.
bool makeTempPath(const char* name, long pid) {
    const char* base = name;
    for (const char* p = name; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') {
            base = p + 1;
        }
    }
    char suffix[48];
    const int made = std::snprintf(suffix, sizeof suffix, ".d88cut-%ld-%u.tmp", pid, tempSerial++);
    if (made <= 0 || static_cast<std::size_t>(made) >= sizeof suffix) {
        return false;
    }
    const auto suffixLength = static_cast<std::size_t>(made);
    const auto folder = static_cast<std::size_t>(base - name);
    // The dot, the suffix and the NUL after the folder part.
    if (folder + 1 + suffixLength + 1 > kPathLimit || 1 + suffixLength > kNameLimit) {
        return false;
    }
    const std::size_t nameRoom = kNameLimit - 1 - suffixLength;
    const std::size_t pathRoom = kPathLimit - folder - 1 - suffixLength - 1;
    const std::size_t keep = characterBoundary(base, std::min({std::strlen(base), nameRoom, pathRoom}));
    std::memcpy(tempPath, name, folder);
    tempPath[folder] = '.';
    std::memcpy(tempPath + folder + 1, base, keep);
    std::memcpy(tempPath + folder + 1 + keep, suffix, suffixLength + 1);
    return true;
}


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
        const int failed = errno;
        tempExists = 0;
        errno = failed;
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

#ifdef __EMSCRIPTEN__
// In the page a replacement is a list of pieces, kept by the worker
// (web/worker.js): the bytes written, and each stretch of the source as a
// slice of the browser's File, not a byte of it copied. Finishing makes
// them one Blob, mounted to be read back; committing hands it to the page,
// or writes it into the in-memory file system (the cut's files). Each call
// returns 1, or 0 when it failed.
EM_JS(int, piecesBegin, (), { return Module.d88cutPieces.begin(); });
EM_JS(int, piecesWrite, (const std::uint8_t* data, std::size_t size),
      { return Module.d88cutPieces.write(HEAPU8.subarray(data, data + size)); });
EM_JS(int, piecesCopy, (const char* source, double offset, double length),
      { return Module.d88cutPieces.copy(UTF8ToString(source), offset, length); });
EM_JS(int, piecesFinish, (const char* path), { return Module.d88cutPieces.finish(UTF8ToString(path)); });
EM_JS(int, piecesCommit, (const char* name), { return Module.d88cutPieces.commit(UTF8ToString(name)); });
EM_JS(void, piecesAbandon, (), { Module.d88cutPieces.abandon(); });
constexpr char kPiecesPath[] = "/replacement/copy";
#endif

int beginReplacement(const char* name) {
#ifdef __EMSCRIPTEN__
    return piecesBegin() != 0 ? 0 : EIO;
#endif
#ifdef D88CUT_KERNEL_COPY
    kernelCopyRefused = false;
#endif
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
#ifdef __EMSCRIPTEN__
    return piecesWrite(data, size) != 0 ? 0 : EIO;
#endif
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
#ifdef __EMSCRIPTEN__
    return offset >= 0 && length >= 0 &&
                   piecesCopy(source, static_cast<double>(offset), static_cast<double>(length)) != 0
               ? 0
               : EIO;
#endif
    errno = 0;
    if (copySource == nullptr) {
        copySource = std::fopen(source, "rb");
        if (copySource == nullptr) {
            const int error = errnoOr(EIO);
            abandonReplacement();
            return error;
        }
    }
    if (offset < 0 || length < 0) {
        abandonReplacement();
        return EIO;
    }
#ifdef D88CUT_KERNEL_COPY
    const int kernelError = copyInKernel(&offset, &length);
    if (kernelError != 0) {
        abandonReplacement();
        return kernelError;
    }
#endif
    if (length > 0 && !seekFile(copySource, offset)) {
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
#ifdef __EMSCRIPTEN__
    return piecesFinish(kPiecesPath) != 0 ? 0 : EIO;
#endif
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

const char* replacementPath() {
#ifdef __EMSCRIPTEN__
    return kPiecesPath;
#endif
    return tempPath;
}

int commitReplacement(const char* name) {
#ifdef __EMSCRIPTEN__
    return piecesCommit(name) != 0 ? 0 : EIO;
#endif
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
#ifdef __EMSCRIPTEN__
    piecesAbandon();
    return;
#endif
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
    std::FILE* file = openFixedFile(name, false);
    if (file == nullptr) {
        *error = errnoOr(EIO);
        return -1;
    }
#ifdef _WIN32
    const bool sized = _fseeki64(file, 0, SEEK_END) == 0;
    const std::int64_t size = sized ? _ftelli64(file) : -1;
    const bool rewound = _fseeki64(file, 0, SEEK_SET) == 0;
#else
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
    // A file-size limit (ulimit -f) is a full disk: the write that passes it
    // fails with EFBIG and is reported, and the temporary file is removed,
    // where the signal's default action would end the run and leave it.
    std::signal(SIGXFSZ, SIG_IGN);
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
