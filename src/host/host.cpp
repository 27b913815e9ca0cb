// The steps every build shares, the page's included: a whole file replaced
// through the steps of a replacement, and a small file read whole.
#include "host/host.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "d88/image_file.h"
#include "host/system.h"

using hostSystem::errnoOr;

const char* writeErrorWords(int error) {
    return error == kNotRegularFile ? "not a regular file (a device, a FIFO or a socket)" : std::strerror(error);
}

bool notRegularFile(const char* name) { return hostSystem::specialFile(name); }

int replaceFile(Replacement& output, const char* name, const std::uint8_t* data, std::size_t size) {
    int error = output.begin(name);
    if (error == 0) {
        error = output.write(data, size);
    }
    if (error == 0) {
        error = output.finish();
    }
    if (error == 0) {
        error = output.commit(name);
    }
    return error;
}

std::int64_t readSmallFile(const char* name, std::uint8_t* dest, std::size_t capacity, int* error) {
    errno = 0;
    std::FILE* file = openFixedFile(name, false);
    if (file == nullptr) {
        *error = errnoOr(EIO);
        return -1;
    }
    const bool sized = hostSystem::seekFile(file, 0, SEEK_END);
    const std::int64_t size = sized ? hostSystem::tellFile(file) : -1;
    const bool rewound = hostSystem::seekFile(file, 0, SEEK_SET);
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
