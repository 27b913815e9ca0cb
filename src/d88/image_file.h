// The image file as the reader sees it: a read position that can lie
// anywhere in a file of any size, and a window of the file held in memory.
//
// This is the host-specific part of the reader: the stream is sought with
// a 64-bit position on every host (`long` is 32 bits wide on Windows and
// on 32-bit systems), and it is opened in binary mode.
#ifndef D88CUT_D88_IMAGE_FILE_H
#define D88CUT_D88_IMAGE_FILE_H

#include <cstdint>
#include <cstdio>

// The window's size. glibc makes a system call for every fseek, even one
// inside its own buffer, and every sector read rescans its track from the
// first header. A window from a track's first header holds the whole track
// (16 sectors of 256 bytes take 4,352 bytes) and most of the next, so the
// rescans and a run on into the next track are served from memory. Larger
// windows measured no faster: a cut reads only a few tracks.
constexpr std::int32_t kWindowSize = 0x2000;

// Opens `path` for reading, in binary mode, when it holds bytes of a fixed
// length that can be read from any position: a regular file, and a block
// device when `devices` allows it. A folder is EISDIR; a FIFO, a terminal, a
// socket or another device ESPIPE. A FIFO is looked at without waiting for
// a writer. Null with errno set otherwise.
std::FILE* openFixedFile(const char* path, bool devices);

class ImageFile {
public:
    ImageFile();
    ~ImageFile();
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    // Closes any open file first. False, with errno saying why, when `path`
    // cannot be opened or is no file of a fixed length that can be read from
    // any position: a folder (EISDIR), a FIFO or a terminal (ESPIPE).
    bool open(const char* path);
    void close();
    bool isOpen() const { return file != nullptr; }

    // Moves the read position; the stream itself is sought only when the
    // window must be refilled. False for a negative position.
    bool seekTo(std::int64_t target);
    void skip(std::uint32_t count) { position += count; }
    std::int64_t tell() const { return position; }
    // The file's length when it was opened; 0 when none is open or it
    // cannot be told (a pipe).
    std::int64_t size() const { return length; }
    // Copies up to `count` bytes from the read position on; returns the bytes
    // delivered, fewer at the end of the file.
    std::int32_t read(std::uint8_t* dest, std::int32_t count);
    bool readFully(std::uint8_t* dest, std::int32_t count) { return read(dest, count) == count; }

private:
    bool streamSeek(std::int64_t target);

    std::FILE* file;
    std::int64_t position;
    std::int64_t length;
    std::int64_t windowStart;
    std::int32_t windowLength;
    std::uint8_t window[kWindowSize];
};

#endif
