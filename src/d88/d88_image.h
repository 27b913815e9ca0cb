// Reader for D88 floppy-disk image files.
//
// A D88 file holds one or more disks stored back to back. Each disk starts
// with a 688-byte disk header whose size field says where the next disk
// starts; the header's track table points at each track's first sector
// header. Every sector is a 16-byte sector header followed by its data.
//
//   Disk header (688 bytes, offsets from the start of the disk)
//   +0x00  17  disk name (NUL-terminated when shorter than 16 characters)
//   +0x11   9  reserved
//   +0x1A   1  write-protect flag
//   +0x1B   1  media type
//   +0x1C   4  disk size, u32 LE: the next disk starts this far from here
//   +0x20 656  track table: 164 x u32 LE, offset of the track's first
//              sector header from the start of this disk; 0 = absent
//
//   Sector header (16 bytes, followed by `data size` bytes of data)
//   +0x00   1  C  cylinder   -+
//   +0x01   1  H  head        |  sector ID
//   +0x02   1  R  sector      |
//   +0x03   1  N  size code  -+
//   +0x04   2  number of sectors in this track, u16 LE
//   +0x06   8  density, deleted mark, status, reserved (not read)
//   +0x0E   2  data size, u16 LE
//
// Values from the file are untrusted: sizes and offsets are unsigned 32-bit
// values, file positions are computed in 64 bits, and every seek and read is
// checked. Nothing is allocated and nothing is thrown; failures are reported
// by `false` or by a byte count of 0.
#ifndef D88CUT_D88_D88_IMAGE_H
#define D88CUT_D88_D88_IMAGE_H

#include <cstdint>

#include "d88/image_file.h"

// Disk header.
constexpr std::int32_t kDiskHeaderSize = 0x2B0;
constexpr std::int32_t kDiskNameOffset = 0x00;
constexpr std::int32_t kDiskNameMaxLength = 16;
constexpr std::int32_t kMediaTypeOffset = 0x1B;
constexpr std::int32_t kDiskSizeOffset = 0x1C;
constexpr std::int32_t kTrackTableOffset = 0x20;
constexpr std::int32_t kTrackEntrySize = 4;
constexpr std::int32_t kMaxTracks = 164;
constexpr std::int32_t kMaxDisks = 64;
static_assert(kTrackTableOffset + kMaxTracks * kTrackEntrySize == kDiskHeaderSize,
              "the track table fills the rest of the disk header");

// The scan stops where the next disk would begin at this file position or
// beyond, as though its header could not be read there.
constexpr std::int64_t kDiskOffsetLimit = std::int64_t{1} << 31;

// Sector header.
constexpr std::int32_t kSectorHeaderSize = 16;
constexpr std::int32_t kSectorCylinderOffset = 0;
constexpr std::int32_t kSectorHeadOffset = 1;
constexpr std::int32_t kSectorNumberOffset = 2;
constexpr std::int32_t kSectorSizeCodeOffset = 3;
constexpr std::int32_t kSectorCountOffset = 4;
constexpr std::int32_t kSectorDataSizeOffset = 14;
constexpr std::int32_t kSectorIdSize = 4;

// A run of sectors steps by 128 << size code; larger codes would not give a
// positive 32-bit step.
constexpr std::int32_t kMaxSizeCode = 23;

std::uint32_t readU32LE(const std::uint8_t* bytes);
std::uint16_t readU16LE(const std::uint8_t* bytes);

class D88Image {
public:
    D88Image();
    D88Image(const D88Image&) = delete;
    D88Image& operator=(const D88Image&) = delete;

    // Opens `path` and finds its disks; a null path closes the image.
    // False only when the file cannot be opened.
    bool open(const char* path);
    std::int32_t diskCount() const { return numDisks; }
    bool selectDisk(std::int32_t index);
    void setSectorRange(std::int32_t first, std::int32_t last);
    const char* diskName() const { return curDiskName; }
    std::int32_t mediaType() const { return curMediaType; }

    // Copies at most `maxBytes` of the data of the first sector of the track
    // whose ID is (cylinder, head, sector, sizeCode); returns the bytes
    // copied, 0 when there is no such sector.
    std::int32_t readSector(std::int32_t track, std::int32_t cylinder, std::int32_t head,
                            std::int32_t sector, std::int32_t sizeCode, std::uint8_t* dest,
                            std::int32_t maxBytes);
    // Reads `totalBytes` of consecutive sectors, one step of 128 << sizeCode
    // bytes per sector, moving on to the next track after `lastSector`.
    // Returns the bytes of the whole steps read before the first short one.
    std::int32_t readSectors(std::int32_t track, std::int32_t cylinder, std::int32_t head,
                             std::int32_t sector, std::int32_t sizeCode, std::uint8_t* dest,
                             std::int32_t totalBytes);
    // Writes the 4-byte IDs of the track's sectors in stored order, whole
    // records only; returns the bytes written.
    std::int32_t listSectorIds(std::int32_t track, std::uint8_t* dest, std::int32_t maxBytes);

    // Where the scan met each disk header; entry diskCount() is where it
    // stopped when it found fewer than kMaxDisks disks. -1 outside the table.
    std::int64_t diskOffset(std::int32_t index) const;

private:
    // Seeks to the first sector header of `track` of the selected disk.
    bool seekTrack(std::int32_t track);

    ImageFile file;
    std::int32_t numDisks;
    std::int32_t firstSector;
    std::int32_t lastSector;
    std::int64_t diskOffsets[kMaxDisks];
    std::uint32_t curDiskSize;
    std::int64_t curDiskOffset;
    std::uint32_t trackOffsets[kMaxTracks];
    std::int32_t curMediaType;
    char curDiskName[kDiskNameMaxLength + 1];
};

#endif
