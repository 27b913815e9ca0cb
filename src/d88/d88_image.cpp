#include "d88/d88_image.h"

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
    : file(),
      numDisks(0),
      firstSector(1),
      lastSector(16),
      diskOffsets{},
      curDiskSize(0),
      curDiskOffset(0),
      trackOffsets{},
      curMediaType(-1),
      curDiskName{} {}

bool D88Image::open(const char* path) {
    file.close();
    if (path == nullptr) {
        numDisks = 0;
        curMediaType = -1;
        return true;
    }
    if (!file.open(path)) {
        return false;
    }

    std::uint8_t header[kDiskHeaderSize];
    std::int64_t offset = 0;
    numDisks = 0;
    while (numDisks < kMaxDisks) {
        diskOffsets[numDisks] = offset;
        if (offset >= kDiskOffsetLimit || !file.seekTo(offset) ||
            !file.readFully(header, kDiskHeaderSize)) {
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
    if (!file.isOpen()) {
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
    if (!file.seekTo(diskOffsets[index]) || !file.readFully(header, kDiskHeaderSize)) {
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
    if (!file.isOpen() || track < 0 || track >= kMaxTracks) {
        return false;
    }
    const std::uint32_t trackOffset = trackOffsets[track];
    // An offset equal to the disk size is accepted: the scan then starts
    // right after the disk.
    if (trackOffset == 0 || trackOffset > curDiskSize) {
        return false;
    }
    return file.seekTo(curDiskOffset + trackOffset);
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
        if (!file.readFully(header, kSectorHeaderSize)) {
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
            return file.read(dest, n);
        }
        file.skip(dataSize);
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
        if (!file.readFully(header, kSectorHeaderSize)) {
            break;
        }
        std::memcpy(dest + written, header, kSectorIdSize);
        written += kSectorIdSize;
        file.skip(readU16LE(header + kSectorDataSizeOffset));
        if (i == readU16LE(header + kSectorCountOffset) - 1) {
            break;
        }
    }
    return written;
}
