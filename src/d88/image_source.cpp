/*
 * Sends seeks, skips and reads to the file or the memory span, as inMemory says; both ways of
 * opening close first, so a failed open leaves neither source open.
 */
#include "d88/image_source.h"

#include <cstring>

bool ImageSource::open(const char* path) {
    close();
    return file.open(path);
}

bool ImageSource::openBytes(const std::uint8_t* data, std::int64_t size) {
    close();
    // Null with size 0 passes: an empty image that still counts as open, since inMemory tells, not
    // bytes.
    if (size < 0 || (data == nullptr && size > 0)) {
        return false;
    }
    inMemory = true;
    bytes = data;
    length = size;
    return true;
}

void ImageSource::close() {
    file.close();
    inMemory = false;
    bytes = nullptr;
    length = 0;
    position = 0;
}

bool ImageSource::seekTo(std::int64_t target) {
    if (!inMemory) {
        return file.seekTo(target);
    }
    if (target < 0) {
        return false;
    }
    position = target;
    return true;
}

void ImageSource::skip(std::uint32_t count) {
    if (inMemory) {
        position += count;
    } else {
        file.skip(count);
    }
}

std::int32_t ImageSource::read(std::uint8_t* dest, std::int32_t count) {
    if (!inMemory) {
        return file.read(dest, count);
    }
    // The position may lie anywhere past the end, as a file's may.
    if (count <= 0 || position >= length) {
        return 0;
    }
    const std::int64_t left = length - position;
    // Compared in 64 bits, so left is narrowed only when it is below count and fits: at position
    // 250 of 256, a count of 16 gives 6.
    const std::int32_t n = left < count ? static_cast<std::int32_t>(left) : count;
    std::memcpy(dest, bytes + static_cast<std::size_t>(position), static_cast<std::size_t>(n));
    position += n;
    return n;
}
