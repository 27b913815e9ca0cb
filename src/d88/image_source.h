// Where the reader's bytes come from: an image file (image_file.h), or an
// image that lies in memory, a span of bytes its caller owns and leaves
// unchanged while it is open. Both read alike: the same position moved by
// the same seeks and skips, the same size, and a read past the end as short
// as the file's. The span is read where it lies: nothing is copied or
// allocated.
#ifndef D88CUT_D88_IMAGE_SOURCE_H
#define D88CUT_D88_IMAGE_SOURCE_H

#include <cstdint>

#include "d88/image_file.h"

class ImageSource {
public:
    ImageSource() = default;
    ImageSource(const ImageSource&) = delete;
    ImageSource& operator=(const ImageSource&) = delete;

    // As ImageFile::open; closes any image open before.
    bool open(const char* path);
    // Closes any image open before. False for a negative size, or no bytes
    // for a size above 0.
    bool openBytes(const std::uint8_t* bytes, std::int64_t size);
    void close();
    bool isOpen() const { return inMemory || file.isOpen(); }

    // As ImageFile's, for either source.
    bool seekTo(std::int64_t target);
    void skip(std::uint32_t count);
    std::int64_t tell() const { return inMemory ? position : file.tell(); }
    std::int64_t size() const { return inMemory ? length : file.size(); }
    std::int32_t read(std::uint8_t* dest, std::int32_t count);
    bool readFully(std::uint8_t* dest, std::int32_t count) { return read(dest, count) == count; }

private:
    ImageFile file;
    bool inMemory = false;
    const std::uint8_t* bytes = nullptr;
    std::int64_t length = 0;
    std::int64_t position = 0;
};

#endif
