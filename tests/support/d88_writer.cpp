/*
 * Lays out D88 images byte by byte from Disk descriptions, and works out from the same
 * descriptions which bytes a cut must give. A test usually fills a Disk with formattedDisk(), may
 * stamp it with sign(), and passes it to build(), which copies everything into one byte string and
 * notes where each header went. Changes to a Disk therefore have to come before build(); later
 * ones are made in the bytes, at the noted positions. expectedBlock() reads the Disk and not the
 * built bytes, so its answer does not depend on the layout code.
 */
#include "d88_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace d88w {

namespace {

constexpr std::size_t kHeaderSize = 0x2B0;
constexpr std::size_t kSizePos = 0x1C;
constexpr std::size_t kMediaPos = 0x1B;
constexpr std::size_t kTrackTablePos = 0x20;
constexpr std::size_t kSectorHeaderSize = 16;

}  // namespace

// Low byte first: 0x1234 is stored as 34 12. The bytes must exist already, as at() throws past the
// end and does not grow the vector.
void putU16(Bytes& bytes, std::size_t pos, std::uint16_t value) {
    bytes.at(pos) = static_cast<std::uint8_t>(value);
    bytes.at(pos + 1) = static_cast<std::uint8_t>(value >> 8);
}

void putU32(Bytes& bytes, std::size_t pos, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        bytes.at(pos + i) = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

Image build(const std::vector<Disk>& disks) {
    Image image;
    for (const Disk& disk : disks) {
        const std::size_t start = image.bytes.size();
        image.diskPos.push_back(start);
        image.sectorPos.emplace_back();
        Bytes& out = image.bytes;
        out.resize(start + kHeaderSize, 0);
        // A longer name is cut at 17 bytes; a shorter one is followed by the zeros from the
        // resize.
        std::memcpy(out.data() + start, disk.name.data(), std::min<std::size_t>(disk.name.size(), 17));
        out[start + kMediaPos] = disk.mediaType;
        for (const auto& [index, track] : disk.tracks) {
            // Taken before the track's sectors are appended, so it is the offset of its first
            // header from the disk's start. With 16 sectors of 256 bytes the first track is at
            // 688, the second at 688 + 16 * 272 = 5040. The index must stay below 164 to land in
            // the table.
            putU32(out, start + kTrackTablePos + 4 * static_cast<std::size_t>(index),
                   static_cast<std::uint32_t>(out.size() - start));
            auto& positions = image.sectorPos.back()[index];
            for (const Sector& s : track.sectors) {
                const std::size_t pos = out.size();
                positions.push_back(pos);
                out.resize(pos + kSectorHeaderSize, 0);
                out[pos] = s.c;
                out[pos + 1] = s.h;
                out[pos + 2] = s.r;
                out[pos + 3] = s.n;
                out[pos + 7] = s.deleted;
                out[pos + 8] = s.status;
                putU16(out, pos + 4,
                       s.count.value_or(static_cast<std::uint16_t>(track.sectors.size())));
                // An explicit dataSize changes only this field; the data appended below keeps its
                // real length.
                putU16(out, pos + 14,
                       s.dataSize.value_or(static_cast<std::uint16_t>(s.data.size())));
                out.insert(out.end(), s.data.begin(), s.data.end());
            }
        }
        // Comes after the real entries so that it replaces them, and can also fill entries of
        // tracks that do not exist.
        for (const auto& [index, offset] : disk.trackOffsets) {
            putU32(out, start + kTrackTablePos + 4 * static_cast<std::size_t>(index), offset);
        }
        putU32(out, start + kSizePos,
               disk.size.value_or(static_cast<std::uint32_t>(out.size() - start)));
    }
    return image;
}

std::uint8_t contentByte(std::uint8_t seed, int track, int sector, int index) {
    // Every byte of every sector of every seed differs from its neighbours,
    // so a slice taken from the wrong place or disk does not compare equal.
    std::uint32_t x = (std::uint32_t{seed} << 24) ^ (static_cast<std::uint32_t>(track) << 16) ^
                      (static_cast<std::uint32_t>(sector) << 9) ^ static_cast<std::uint32_t>(index);
    // Up to here seed, track, sector and index sit in separate bits as long as index is below 512
    // and sector below 128. The multiplications wrap modulo 2^32, which is defined for unsigned
    // types.
    x *= 0x9E3779B1u;
    x ^= x >> 15;
    x *= 0x85EBCA77u;
    x ^= x >> 13;
    return static_cast<std::uint8_t>(x);
}

Disk formattedDisk(std::uint8_t seed, int tracks) {
    Disk disk;
    disk.name = "DISK" + std::to_string(seed);
    for (int t = 0; t < tracks; ++t) {
        Track& track = disk.tracks[t];
        for (int r = 1; r <= kSectorsPerTrack; ++r) {
            Sector s;
            s.c = static_cast<std::uint8_t>(t / 2);
            s.h = static_cast<std::uint8_t>(t % 2);
            s.r = static_cast<std::uint8_t>(r);
            // N gives the sector length as 128 << N, so 1 stands for 256 bytes.
            s.n = 1;
            s.data.resize(kSectorBytes);
            for (int i = 0; i < kSectorBytes; ++i) {
                s.data[static_cast<std::size_t>(i)] = contentByte(seed, t, r, i);
            }
            track.sectors.push_back(std::move(s));
        }
    }
    return disk;
}

// Matches R alone and returns the first hit in stored order, or null. The pointer goes into the
// disk and is lost when the track's sector list grows.
Sector* findSector(Disk& disk, int track, int r) {
    auto it = disk.tracks.find(track);
    if (it == disk.tracks.end()) {
        return nullptr;
    }
    for (Sector& s : it->second.sectors) {
        if (s.r == r) {
            return &s;
        }
    }
    return nullptr;
}

// The disk needs a sector R 1 on track 0 with at least 17 bytes, as formattedDisk() makes it. Byte
// 0 stays as it was.
void sign(Disk& disk) {
    Sector* boot = findSector(disk, 0, 1);
    std::memcpy(boot->data.data() + 1, kSignature, 16);
}

// Collects the run from the start of its first sector and drops the offset at the end. Offset 16
// and length 500 take 256 + 256 + 4 = 516 bytes and return the last 500; the third sector needs
// only 4 bytes to count.
Bytes expectedBlock(const Disk& disk, int track, int sector, int offset, int length) {
    Bytes run;
    const std::size_t total = static_cast<std::size_t>(offset + length);
    while (run.size() < total) {
        const Sector* found = nullptr;
        auto it = disk.tracks.find(track);
        if (it != disk.tracks.end()) {
            for (const Sector& s : it->second.sectors) {
                if (s.r == sector) {
                    found = &s;
                    break;
                }
            }
        }
        const std::size_t step = std::min<std::size_t>(kSectorBytes, total - run.size());
        if (found == nullptr || found->data.size() < step) {
            return {};
        }
        run.insert(run.end(), found->data.begin(), found->data.begin() + static_cast<long>(step));
        if (sector == kSectorsPerTrack) {
            ++track;
            sector = 1;
        } else {
            ++sector;
        }
    }
    return Bytes(run.begin() + offset, run.end());
}

// A failed open also ends in false, because the stream stays in its failed state through write and
// flush.
bool writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

bool writeSparse(const std::string& path, const std::vector<std::pair<std::int64_t, Bytes>>& records) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    bool ok = f != nullptr;
    for (const auto& [pos, bytes] : records) {
#ifdef _WIN32
        const bool sought = ok && _fseeki64(f, pos, SEEK_SET) == 0;
#else
        const bool sought = ok && fseeko(f, static_cast<off_t>(pos), SEEK_SET) == 0;
#endif
        ok = ok && sought && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    }
    // fclose() stands before ok so that the file is closed after a failed record too. Its result
    // counts because buffered bytes may be written only then.
    return f != nullptr && std::fclose(f) == 0 && ok;
}

std::optional<Bytes> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace d88w
