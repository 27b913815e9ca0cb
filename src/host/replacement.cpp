// The replacement of a file through a temporary file beside it, on every
// system that has files of its own (POSIX and Windows; the page keeps its
// replacement in host_web.cpp): the temporary names, the steps of a
// replacement from begin to commit or abandon, and the signal handling that
// removes the temporary file of a run that is stopped. What differs between
// the systems is asked of system.h.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "host/host.h"
#include "host/system.h"

using hostSystem::errnoOr;
using hostSystem::tempPath;

namespace {

// The longest name within a folder on the file systems in use (Linux's
// NAME_MAX, the component limit of NTFS and FAT): a temporary name is
// built within it and within the system's longest path.
constexpr std::size_t kNameLimit = 255;

// The temporary file in progress, for the signal handler: it may touch only
// tempPath and this flag. The flag is up from just before the file is
// created until it has been renamed or removed, so that no signal in
// between can leave it behind; it is down again when the name turned out to
// be taken, so another's file under it is never removed.
volatile std::sig_atomic_t tempExists;

}  // namespace

// A folder part of `name` stays in front, so the temporary file lies in
// the same folder and the rename cannot cross file systems. The leading
// dot keeps it apart from every output name; the tool's name and the
// process id say whose it is, should a killed run leave it behind. A name
// too long to take the additions whole is shortened in the temporary name
// only, so every name the system accepts can be written; false only when
// the folder part leaves no room for them at all.
bool Replacement::makeTempPath(const char* name, long pid) {
    const char* base = name;
    for (const char* p = name; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') {
            base = p + 1;
        }
    }
    char suffix[48];
    const int made = std::snprintf(suffix, sizeof suffix, ".d88cut-%ld-%u.tmp", pid, serial++);
    if (made <= 0 || static_cast<std::size_t>(made) >= sizeof suffix) {
        return false;
    }
    const auto suffixLength = static_cast<std::size_t>(made);
    const auto folder = static_cast<std::size_t>(base - name);
    const std::size_t pathLimit = hostSystem::pathLimit();
    // The dot, the suffix and the NUL after the folder part.
    if (folder + 1 + suffixLength + 1 > pathLimit || 1 + suffixLength > kNameLimit) {
        return false;
    }
    const std::size_t nameRoom = kNameLimit - 1 - suffixLength;
    const std::size_t pathRoom = pathLimit - folder - 1 - suffixLength - 1;
    const std::size_t keep =
        hostSystem::characterBoundary(base, std::min({std::strlen(base), nameRoom, pathRoom}));
    char* path = tempPath();
    std::memcpy(path, name, folder);
    path[folder] = '.';
    std::memcpy(path + folder + 1, base, keep);
    std::memcpy(path + folder + 1 + keep, suffix, suffixLength + 1);
    return true;
}

std::FILE* Replacement::createTemp(const char* name, int* error) {
    static const long pid = hostSystem::processId();
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (!makeTempPath(name, pid)) {
            *error = ENAMETOOLONG;
            return nullptr;
        }
        tempExists = 1;
        errno = 0;
        std::FILE* file = hostSystem::openExclusive(tempPath());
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

namespace {

extern "C" void removeTempAndStop(int sig) {
    if (tempExists != 0) {
        hostSystem::removeFile(tempPath());
    }
    // On POSIX hosts the handler was installed with SA_RESETHAND, on Windows
    // the runtime resets it: the default action ends the process.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

}  // namespace

void Replacement::closeSource() {
    if (source != nullptr) {
        std::fclose(source);
        source = nullptr;
    }
}

int Replacement::begin(const char* name) {
    if (hostSystem::specialFile(name)) {
        return kNotRegularFile;
    }
    kernelCopyRefused = false;
    int error = 0;
    out = createTemp(name, &error);
    if (out == nullptr) {
        return error;
    }
    // Every piece is written in one call: the stream needs no buffer of its own.
    std::setvbuf(out, nullptr, _IONBF, 0);
    errno = 0;
    if (!hostSystem::keepMode(name, out)) {
        error = errnoOr(EIO);
        abandon();
    }
    return error;
}

int Replacement::write(const std::uint8_t* data, std::size_t size) {
    errno = 0;
    if (std::fwrite(data, 1, size, out) != size || std::fflush(out) != 0) {
        // The first failure is the one to report, not what closing says after it.
        const int error = errnoOr(EIO);
        abandon();
        return error;
    }
    return 0;
}

int Replacement::copyFrom(const char* from, std::int64_t offset, std::int64_t length) {
    errno = 0;
    if (source == nullptr) {
        source = std::fopen(from, "rb");
        if (source == nullptr) {
            const int error = errnoOr(EIO);
            abandon();
            return error;
        }
    }
    if (offset < 0 || length < 0) {
        abandon();
        return EIO;
    }
    const int kernelError = hostSystem::copyInKernel(source, out, &offset, &length, &kernelCopyRefused);
    if (kernelError != 0) {
        abandon();
        return kernelError;
    }
    if (length > 0 && !hostSystem::seekFile(source, offset, SEEK_SET)) {
        const int error = errnoOr(EIO);
        abandon();
        return error;
    }
    while (length > 0) {
        const std::size_t want = length < static_cast<std::int64_t>(kCopyPiece) ? static_cast<std::size_t>(length)
                                                                                 : kCopyPiece;
        if (std::fread(piece, 1, want, source) != want) {
            const int error = errnoOr(EIO);
            abandon();
            return error;
        }
        const int error = write(piece, want);
        if (error != 0) {
            return error;
        }
        length -= static_cast<std::int64_t>(want);
    }
    return 0;
}

int Replacement::finish() {
    closeSource();
    errno = 0;
    const bool closed = std::fclose(out) == 0;
    out = nullptr;
    if (!closed) {
        const int error = errnoOr(EIO);
        abandon();
        return error;
    }
    return 0;
}

const char* Replacement::path() const { return tempPath(); }

int Replacement::commit(const char* name) {
    errno = 0;
    if (!hostSystem::renameOver(tempPath(), name)) {
        const int error = hostSystem::renameError();
        abandon();
        return error;
    }
    tempExists = 0;
    return 0;
}

void Replacement::abandon() {
    closeSource();
    if (out != nullptr) {
        std::fclose(out);
        out = nullptr;
    }
    if (tempExists != 0) {
        hostSystem::removeFile(tempPath());
        tempExists = 0;
    }
}

void prepareProcess() {
    hostSystem::prepareSystem();
    hostSystem::catchStopSignals(removeTempAndStop);
}
