#include "d88/image_file.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <sys/stat.h>
#include <sys/types.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
static_assert(sizeof(off_t) >= 8, "a file position past 2 GiB needs a 64-bit off_t (_FILE_OFFSET_BITS=64)");
#endif

// An image must be a file of fixed length that can be read from any
// position, which a regular file is and a block device too (a disk holding
// a dump); a file the tool reads whole need only be a regular file.
std::FILE* openFixedFile(const char* path, bool devices) {
#ifdef _WIN32
    (void)devices;
    struct _stat64 info {};
    if (_stat64(path, &info) == 0 && (info.st_mode & _S_IFMT) == _S_IFDIR) {
        errno = EISDIR;
        return nullptr;
    }
    std::FILE* stream = std::fopen(path, "rb");
    if (stream != nullptr && (_fstat64(_fileno(stream), &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG)) {
        std::fclose(stream);
        errno = ESPIPE;
        return nullptr;
    }
    return stream;
#else
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    struct stat info {};
    int error = 0;
    if (fstat(fd, &info) != 0) {
        error = errno != 0 ? errno : EIO;
    } else if (S_ISDIR(info.st_mode)) {
        error = EISDIR;
    } else if (!S_ISREG(info.st_mode) && !(devices && S_ISBLK(info.st_mode))) {
        error = ESPIPE;
    }
    // O_NONBLOCK may stay: it changes nothing for a regular file or a
    // block device.
    std::FILE* stream = error == 0 ? fdopen(fd, "rb") : nullptr;
    if (stream == nullptr) {
        error = error != 0 ? error : (errno != 0 ? errno : EIO);
        close(fd);
        errno = error;
    }
    return stream;
#endif
}

ImageFile::ImageFile() : file(nullptr), position(0), length(0), windowStart(0), windowLength(0), window{} {}

ImageFile::~ImageFile() { close(); }

bool ImageFile::open(const char* path) {
    close();
    file = openFixedFile(path, true);
    if (file == nullptr) {
        return false;
    }
    // The window is the stream's buffer.
    std::setvbuf(file, nullptr, _IONBF, 0);
#ifdef _WIN32
    const bool sized = _fseeki64(file, 0, SEEK_END) == 0;
    const std::int64_t end = sized ? _ftelli64(file) : -1;
#else
    // A block device has no size in its status; its end is its length.
    const bool sized = fseeko(file, 0, SEEK_END) == 0;
    const std::int64_t end = sized ? static_cast<std::int64_t>(ftello(file)) : -1;
#endif
    length = end > 0 ? end : 0;
    return true;
}

void ImageFile::close() {
    if (file != nullptr) {
        std::fclose(file);
        file = nullptr;
    }
    position = 0;
    length = 0;
    windowStart = 0;
    windowLength = 0;
}

bool ImageFile::streamSeek(std::int64_t target) {
#ifdef _WIN32
    return _fseeki64(file, target, SEEK_SET) == 0;
#else
    return fseeko(file, static_cast<off_t>(target), SEEK_SET) == 0;
#endif
}

bool ImageFile::seekTo(std::int64_t target) {
    if (target < 0) {
        return false;
    }
    position = target;
    return true;
}

std::int32_t ImageFile::read(std::uint8_t* dest, std::int32_t count) {
    std::int32_t done = 0;
    while (file != nullptr && done < count) {
        const std::int32_t wanted = count - done;
        if (position < windowStart || position >= windowStart + windowLength) {
            if (!streamSeek(position)) {
                break;
            }
            // A large read goes straight into the caller's buffer.
            if (wanted >= kWindowSize) {
                const auto got = static_cast<std::int32_t>(
                    std::fread(dest + done, 1, static_cast<std::size_t>(wanted), file));
                done += got;
                position += got;
                break;
            }
            windowStart = position;
            windowLength = static_cast<std::int32_t>(std::fread(window, 1, sizeof window, file));
            if (windowLength == 0) {
                break;
            }
        }
        const auto at = static_cast<std::int32_t>(position - windowStart);
        const std::int32_t n = wanted < windowLength - at ? wanted : windowLength - at;
        std::memcpy(dest + done, window + at, static_cast<std::size_t>(n));
        done += n;
        position += n;
    }
    return done;
}
