// The sample image and other dumps of the same two disks, built by the
// image writer, for the tests of block patches: each dump differs from the
// sample as dumps of one set of disks do in circulation, outside the blocks
// of the plan, so every block of a disk it holds reads the same. Also a
// CRC32 and a BPS writer of the tests' own, to make patches by hand.
#ifndef D88CUT_TESTS_DRIVER_OTHER_DUMPS_H
#define D88CUT_TESTS_DRIVER_OTHER_DUMPS_H

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "d88_writer.h"
#include "expected_plan.h"

namespace dumps {

using d88w::Bytes;
using d88w::Disk;

inline Disk sampleSystem() {
    Disk disk = d88w::formattedDisk(1);
    disk.name = "SAMPLE SYSTEM";
    d88w::sign(disk);
    return disk;
}

inline Disk sampleCompanion() {
    Disk disk = d88w::formattedDisk(2);
    disk.name = "SAMPLE DATA";
    return disk;
}

// The sample image as tools/make_sample writes it.
inline Bytes sample() { return d88w::build({sampleSystem(), sampleCompanion()}).bytes; }

// The sectors (track, R) that some block of the disk's plan reads.
inline std::set<std::pair<int, int>> usedSectors(const std::vector<d88plan::PlannedCut>& plan) {
    std::set<std::pair<int, int>> used;
    for (const d88plan::PlannedCut& c : plan) {
        int track = c.track;
        int r = c.sector;
        for (int step = 0; step < (c.offset + c.length + 255) / 256; ++step) {
            used.insert({track, r});
            track += r == 16 ? 1 : 0;
            r = r == 16 ? 1 : r + 1;
        }
    }
    return used;
}

// The tracks of each disk stored in the file in the reverse order, the
// track table pointing at each where it now lies.
inline Bytes tracksReversed(const std::vector<Disk>& disks) {
    std::vector<Disk> stored;
    for (const Disk& disk : disks) {
        Disk reversed = disk;
        reversed.tracks.clear();
        const int last = disk.tracks.rbegin()->first;
        for (const auto& [index, track] : disk.tracks) {
            reversed.tracks[last - index] = track;
        }
        stored.push_back(reversed);
    }
    d88w::Image image = d88w::build(stored);
    for (std::size_t d = 0; d < disks.size(); ++d) {
        const int last = disks[d].tracks.rbegin()->first;
        const std::size_t table = image.diskPos[d] + 0x20;
        const Bytes before(image.bytes.begin() + static_cast<long>(table),
                           image.bytes.begin() + static_cast<long>(table) + 4 * (last + 1));
        for (int i = 0; i <= last; ++i) {
            std::copy(before.begin() + 4 * (last - i), before.begin() + 4 * (last - i) + 4,
                      image.bytes.begin() + static_cast<long>(table) + 4 * i);
        }
    }
    return image.bytes;
}

struct Dump {
    const char* what;
    Bytes bytes;
    bool system;     // it holds the system disk
    bool companion;  // and the companion disk
};

// Dumps of the sample's disks that differ from it only outside the blocks.
inline std::vector<Dump> otherDumps() {
    std::vector<Dump> all;
    {
        std::vector<Disk> disks = {sampleSystem(), sampleCompanion()};
        for (Disk& disk : disks) {
            for (auto& [index, track] : disk.tracks) {
                std::reverse(track.sectors.begin(), track.sectors.end());
            }
        }
        all.push_back({"sectors reordered in their tracks", d88w::build(disks).bytes, true, true});
    }
    all.push_back({"tracks stored in another order", tracksReversed({sampleSystem(), sampleCompanion()}), true, true});
    {
        Disk system = sampleSystem();
        Disk companion = sampleCompanion();
        system.name = "GAME DISK A";
        companion.name = "GAME DISK B";
        d88w::Image image = d88w::build({system, companion});
        image.bytes.at(image.diskPos[0] + 0x1A) = 0x10;  // write-protected
        all.push_back({"name and write-protect byte changed", image.bytes, true, true});
    }
    {
        std::vector<Disk> disks = {sampleSystem(), sampleCompanion()};
        const std::vector<d88plan::PlannedCut>* plans[] = {&d88plan::kSystemPlan, &d88plan::kCompanionPlan};
        for (std::size_t d = 0; d < disks.size(); ++d) {
            const auto used = usedSectors(*plans[d]);
            for (auto& [index, track] : disks[d].tracks) {
                for (d88w::Sector& s : track.sectors) {
                    if (used.count({index, s.r}) == 0) {
                        std::fill(s.data.begin(), s.data.end(), static_cast<std::uint8_t>(0x5A + d));
                    }
                }
            }
        }
        d88w::sign(disks[0]);
        all.push_back({"unused sectors rewritten", d88w::build(disks).bytes, true, true});
    }
    all.push_back({"the disks swapped", d88w::build({sampleCompanion(), sampleSystem()}).bytes, true, true});
    all.push_back({"the system disk alone", d88w::build({sampleSystem()}).bytes, true, false});
    {
        Bytes bytes = sample();
        bytes.resize(bytes.size() + 8192, 0);
        all.push_back({"zero padding at the end", bytes, true, true});
    }
    return all;
}

// CRC32 (reflected polynomial 0xEDB88320), a bit at a time.
inline std::uint32_t crc32(const Bytes& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint8_t b : bytes) {
        crc ^= b;
        for (int i = 0; i < 8; ++i) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// A BPS number: 7 bits a byte, the last byte marked, one taken off after
// each byte written.
inline Bytes number(std::uint64_t value) {
    Bytes out;
    for (;;) {
        const auto low = static_cast<std::uint8_t>(value & 0x7F);
        value >>= 7;
        if (value == 0) {
            out.push_back(static_cast<std::uint8_t>(0x80 | low));
            return out;
        }
        out.push_back(low);
        --value;
    }
}

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes action(int command, std::uint64_t length) { return number((length - 1) << 2 | unsigned(command)); }
inline Bytes sourceRead(std::uint64_t length) { return action(0, length); }
inline Bytes targetRead(const Bytes& bytes) { return action(1, bytes.size()) + bytes; }
inline Bytes relative(std::int64_t offset) {
    return number(static_cast<std::uint64_t>(offset < 0 ? -offset : offset) << 1 | (offset < 0 ? 1u : 0u));
}
inline Bytes sourceCopy(std::uint64_t length, std::int64_t offset) { return action(2, length) + relative(offset); }
inline Bytes targetCopy(std::uint64_t length, std::int64_t offset) { return action(3, length) + relative(offset); }

inline Bytes u32(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// A whole patch: the header, `actions` as given, and the trailer with the
// CRC32s stated and the patch's own.
inline Bytes patch(std::uint64_t sourceSize, std::uint64_t targetSize, const Bytes& actions, std::uint32_t sourceCrc,
                   std::uint32_t targetCrc, const Bytes& metadata = {}) {
    const Bytes body = Bytes{'B', 'P', 'S', '1'} + number(sourceSize) + number(targetSize) +
                       number(metadata.size()) + metadata + actions + u32(sourceCrc) + u32(targetCrc);
    return body + u32(crc32(body));
}

}  // namespace dumps

#endif
