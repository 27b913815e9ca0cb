// Builds D88 images in memory for tests, fuzz seeds and the sample image.
//
// A disk is described by its tracks and sectors; every header field can be
// given any value, and the positions of the records written are returned so
// that a test can patch single fields afterwards.
#ifndef D88CUT_TESTS_SUPPORT_D88_WRITER_H
#define D88CUT_TESTS_SUPPORT_D88_WRITER_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace d88w {

using Bytes = std::vector<std::uint8_t>;

struct Sector {
    std::uint8_t c = 0;
    std::uint8_t h = 0;
    std::uint8_t r = 1;
    std::uint8_t n = 1;
    std::uint8_t deleted = 0;  // the deleted-data mark
    std::uint8_t status = 0;   // the controller status of the dump
    Bytes data;
    std::optional<std::uint16_t> count;     // default: the sectors of its track
    std::optional<std::uint16_t> dataSize;  // default: data.size()
};

struct Track {
    std::vector<Sector> sectors;
};

struct Disk {
    std::string name;  // the first 17 bytes are written
    std::uint8_t mediaType = 0;
    std::map<int, Track> tracks;                // by track index
    std::optional<std::uint32_t> size;          // default: the bytes the disk takes
    std::map<int, std::uint32_t> trackOffsets;  // written instead of the real offset
};

struct Image {
    Bytes bytes;
    std::vector<std::size_t> diskPos;
    // sectorPos[disk][track][i]: file position of the i-th stored sector header.
    std::vector<std::map<int, std::vector<std::size_t>>> sectorPos;
};

constexpr int kSectorsPerTrack = 16;
constexpr int kSectorBytes = 256;
constexpr int kFormattedTracks = 80;
constexpr char kSignature[] = "Super LaydockSys";

Image build(const std::vector<Disk>& disks);

// A disk of `tracks` tracks, 16 sectors of 256 bytes each, IDs as the
// physical position gives them, data made from the seed and the position.
Disk formattedDisk(std::uint8_t seed, int tracks = kFormattedTracks);
std::uint8_t contentByte(std::uint8_t seed, int track, int sector, int index);
// Puts the system disk's signature at bytes 1 to 16 of the boot sector.
void sign(Disk& disk);
Sector* findSector(Disk& disk, int track, int r);

// The block a cut must give, taken from the disk's description: `length`
// bytes from `offset` on, of the run of sectors from (track, sector). Empty
// when a sector of the run is missing or short.
Bytes expectedBlock(const Disk& disk, int track, int sector, int offset, int length);

void putU16(Bytes& bytes, std::size_t pos, std::uint16_t value);
void putU32(Bytes& bytes, std::size_t pos, std::uint32_t value);

bool writeFile(const std::string& path, const Bytes& bytes);
// A file with each record's bytes at its position and holes between them.
bool writeSparse(const std::string& path, const std::vector<std::pair<std::int64_t, Bytes>>& records);
std::optional<Bytes> readFile(const std::string& path);

}  // namespace d88w

#endif
