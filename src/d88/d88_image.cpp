#include "d88/d88_image.h"

#include <climits>
#include <cstring>

std::uint32_t readU32LE(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) |
           (static_cast<std::uint32_t>(bytes[3]) << 24);
}

std::uint16_t readU16LE(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

D88Image::D88Image()
    : file(nullptr),
      numDisks(0),
      firstSector(1),
      lastSector(16),
      diskOffsets{},
      curDiskSize(0),
      curDiskOffset(0),
      trackOffsets{},
      curMediaType(-1),
      curDiskName{},
      position(0),
      windowStart(0),
      windowLength(0),
      window{} {}

D88Image::~D88Image() {
    if (file != nullptr) {
        std::fclose(file);
    }
}

bool D88Image::streamSeek(std::int64_t target) {
    if (target <= LONG_MAX) {
        return std::fseek(file, static_cast<long>(target), SEEK_SET) == 0;
    }
    // `long` is 32 bits wide on some hosts (Windows): farther positions are
    // reached in steps.
    if (std::fseek(file, LONG_MAX, SEEK_SET) != 0) {
        return false;
    }
    for (target -= LONG_MAX; target > 0;) {
        const long step = target > LONG_MAX ? LONG_MAX : static_cast<long>(target);
        if (std::fseek(file, step, SEEK_CUR) != 0) {
            return false;
        }
        target -= step;
    }
    return true;
}

bool D88Image::seekTo(std::int64_t target) {
    if (target < 0) {
        return false;
    }
    position = target;
    return true;
}

std::int32_t D88Image::read(std::uint8_t* dest, std::int32_t count) {
    std::int32_t done = 0;
    while (done < count) {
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

bool D88Image::readFully(std::uint8_t* dest, std::int32_t count) {
    return read(dest, count) == count;
}

bool D88Image::open(const char* path) {
    if (file != nullptr) {
        std::fclose(file);
        file = nullptr;
    }
    if (path == nullptr) {
        numDisks = 0;
        curMediaType = -1;
        return true;
    }
    file = std::fopen(path, "rb");
    windowLength = 0;
    if (file == nullptr) {
        return false;
    }
    // The reader keeps the stream's buffer itself, in `window`.
    std::setvbuf(file, nullptr, _IONBF, 0);

    std::uint8_t header[kDiskHeaderSize];
    std::int64_t offset = 0;
    numDisks = 0;
    while (numDisks < kMaxDisks) {
        diskOffsets[numDisks] = offset;
        if (offset >= kDiskOffsetLimit || !seekTo(offset) ||
            !readFully(header, kDiskHeaderSize)) {
            break;
        }
        // A size of 0 leaves the offset where it is: the same header is
        // counted again until the table is full.
        offset += readU32LE(header + kDiskSizeOffset);
        ++numDisks;
    }
    return true;
}

bool D88Image::selectDisk(std::int32_t index) {
    if (file == nullptr) {
        return false;
    }
    curDiskOffset = -1;
    curMediaType = -1;
    curDiskSize = 0;
    curDiskName[0] = '\0';
    if (index < 0 || index >= numDisks) {
        return false;
    }

    std::uint8_t header[kDiskHeaderSize];
    if (!seekTo(diskOffsets[index]) || !readFully(header, kDiskHeaderSize)) {
        // The file changed since the scan; stay without a selected disk.
        return false;
    }
    curDiskOffset = diskOffsets[index];
    for (std::int32_t t = 0; t < kMaxTracks; ++t) {
        trackOffsets[t] = readU32LE(header + kTrackTableOffset + kTrackEntrySize * t);
    }
    curMediaType = header[kMediaTypeOffset];
    curDiskSize = readU32LE(header + kDiskSizeOffset);
    // Bytes after the first NUL of the name are never copied; byte 16 of the
    // name field is never read, so the name always stays terminated.
    const std::uint8_t* name = header + kDiskNameOffset;
    const void* nul = std::memchr(name, 0, kDiskNameMaxLength);
    const auto length = static_cast<std::size_t>(
        nul != nullptr ? static_cast<const std::uint8_t*>(nul) - name : kDiskNameMaxLength);
    std::memcpy(curDiskName, name, length);
    std::memset(curDiskName + length, 0, kDiskNameMaxLength - length);
    return true;
}

void D88Image::setSectorRange(std::int32_t first, std::int32_t last) {
    firstSector = first;
    lastSector = last;
}

std::int64_t D88Image::diskOffset(std::int32_t index) const {
    return index >= 0 && index < kMaxDisks ? diskOffsets[index] : -1;
}

bool D88Image::seekTrack(std::int32_t track) {
    if (file == nullptr || track < 0 || track >= kMaxTracks) {
        return false;
    }
    const std::uint32_t trackOffset = trackOffsets[track];
    // An offset equal to the disk size is accepted: the scan then starts
    // right after the disk.
    if (trackOffset == 0 || trackOffset > curDiskSize) {
        return false;
    }
    return seekTo(curDiskOffset + trackOffset);
}

std::int32_t D88Image::readSector(std::int32_t track, std::int32_t cylinder, std::int32_t head,
                                  std::int32_t sector, std::int32_t sizeCode,
                                  std::uint8_t* dest, std::int32_t maxBytes) {
    if (maxBytes < 0 || !seekTrack(track)) {
        return 0;
    }
    std::uint8_t header[kSectorHeaderSize];
    // A track has no end marker: every header repeats the track's sector
    // count, and the scan ends at the header whose count equals its position
    // + 1. Counts that never match let the scan run on past the track, to
    // the end of the file at the latest.
    for (std::int64_t i = 0;; ++i) {
        if (!readFully(header, kSectorHeaderSize)) {
            return 0;
        }
        const std::uint16_t count = readU16LE(header + kSectorCountOffset);
        const std::uint16_t dataSize = readU16LE(header + kSectorDataSizeOffset);
        if (count == 0) {
            return 0;
        }
        if (header[kSectorCylinderOffset] == cylinder && header[kSectorHeadOffset] == head &&
            header[kSectorNumberOffset] == sector && header[kSectorSizeCodeOffset] == sizeCode) {
            const std::int32_t n = dataSize < maxBytes ? dataSize : maxBytes;
            return read(dest, n);
        }
        position += dataSize;
        if (i == count - 1) {
            return 0;
        }
    }
}

std::int32_t D88Image::readSectors(std::int32_t track, std::int32_t cylinder, std::int32_t head,
                                   std::int32_t sector, std::int32_t sizeCode,
                                   std::uint8_t* dest, std::int32_t totalBytes) {
    if (sizeCode < 0 || sizeCode > kMaxSizeCode) {
        return 0;
    }
    std::int32_t done = 0;
    std::int32_t step = 128 << sizeCode;
    while (done < totalBytes) {
        if (totalBytes - done < step) {
            step = totalBytes - done;
        }
        if (readSector(track, cylinder, head, sector, sizeCode, dest + done, step) < step) {
            return done;
        }
        done += step;
        // A sector is read only after its ID matched, so cylinder and sector
        // are at most 255 here and track at most 163: the steps cannot
        // overflow.
        if (sector == lastSector) {
            ++track;
            if (head == 0) {
                head = 1;
            } else {
                head = 0;
                ++cylinder;
            }
            sector = firstSector;
        } else {
            ++sector;
        }
    }
    return done;
}

std::int32_t D88Image::listSectorIds(std::int32_t track, std::uint8_t* dest,
                                     std::int32_t maxBytes) {
    if (!seekTrack(track)) {
        return 0;
    }
    std::uint8_t header[kSectorHeaderSize];
    std::int32_t written = 0;
    // Unlike readSector, a count of 0 does not end the listing.
    for (std::int64_t i = 0; maxBytes - written >= kSectorIdSize; ++i) {
        if (!readFully(header, kSectorHeaderSize)) {
            break;
        }
        std::memcpy(dest + written, header, kSectorIdSize);
        written += kSectorIdSize;
        position += readU16LE(header + kSectorDataSizeOffset);
        if (i == readU16LE(header + kSectorCountOffset) - 1) {
            break;
        }
    }
    return written;
}
