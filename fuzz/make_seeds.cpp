// Writes the seed corpora of the fuzz targets: valid images of both kinds
// of disk, single and several, with and without sectors of the plan; and
// for the BPS target, real patches of edited blocks.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bps/bps.h"
#include "d88_writer.h"
#include "fuzz_bps_input.h"

namespace {

bool save(const std::string& path, const d88w::Bytes& bytes) {
    if (!d88w::writeFile(path, bytes)) {
        std::perror(path.c_str());
        return false;
    }
    return true;
}

// Patches of a few edits of the BPS target's source, as its inputs: one
// byte, a stretch, a fill, a longer and a shorter target; each also as the
// round trip of the same edit.
bool saveBpsSeeds(const std::string& dir) {
    struct Edit {
        const char* name;
        std::size_t sourceSize;
        std::size_t targetSize;
        std::size_t at;
        d88w::Bytes bytes;  // XORed into the target from `at`
    };
    const std::vector<Edit> edits = {
        {"one-byte", 256, 256, 100, {0x01}},
        {"stretch", kBpsMaxBlock, kBpsMaxBlock, 5000, d88w::Bytes(300, 0x5A)},
        {"fill", 1024, 1024, 0, d88w::Bytes(1024, 0xE5)},
        {"longer", 200, 260, 190, d88w::Bytes(40, 0x33)},
        {"shorter", 300, 120, 7, {0x80, 0x80}},
        {"empty", 0, 0, 0, {}},
    };
    bool ok = true;
    for (const Edit& edit : edits) {
        d88w::Bytes source(edit.sourceSize);
        for (std::size_t i = 0; i < source.size(); ++i) source[i] = bpsfuzz::sourceByte(i);
        d88w::Bytes target(edit.targetSize);
        for (std::size_t i = 0; i < target.size(); ++i) target[i] = bpsfuzz::sourceByte(i);
        for (std::size_t i = 0; i < edit.bytes.size() && edit.at + i < target.size(); ++i) {
            target[edit.at + i] = static_cast<std::uint8_t>(target[edit.at + i] ^ edit.bytes[i]);
        }
        d88w::Bytes patch(kBpsMaxPatchSize);
        patch.resize(makeBpsPatch(source.data(), source.size(), target.data(), target.size(), patch.data(),
                                  patch.size()));
        const auto sizes = [&](std::uint8_t mode) {
            return d88w::Bytes{mode, static_cast<std::uint8_t>(edit.sourceSize),
                               static_cast<std::uint8_t>(edit.sourceSize >> 8),
                               static_cast<std::uint8_t>(edit.targetSize),
                               static_cast<std::uint8_t>(edit.targetSize >> 8)};
        };
        d88w::Bytes applied = sizes(0);
        applied.insert(applied.end(), patch.begin(), patch.end());
        ok = !patch.empty() && save(dir + "/" + edit.name + ".bin", applied) && ok;
        d88w::Bytes trip = sizes(bpsfuzz::kRoundTrip);
        trip.push_back(static_cast<std::uint8_t>(edit.at));
        trip.push_back(static_cast<std::uint8_t>(edit.at >> 8));
        trip.insert(trip.end(), edit.bytes.begin(), edit.bytes.end());
        ok = save(dir + "/" + edit.name + "-trip.bin", trip) && ok;
    }
    return ok;
}

// Pairs of dumps for the mend target, each as its input: IMAGE's length,
// IMAGE, the donor. IMAGE lacks a sector, holds one short or flagged,
// lacks a track, or holds an ID twice; the donor is sound, holds its
// sectors in another order, or holds the disk second. The small disk's
// pairs are quick to run, so most of the fuzzing starts from them.
bool saveMendSeeds(const std::string& dir, const d88w::Disk& system, const d88w::Disk& companion,
                   const d88w::Disk& small) {
    d88w::Disk missing = system;
    auto& track34 = missing.tracks.at(34).sectors;
    track34.erase(track34.begin() + 13);
    d88w::Disk smallMissing = small;
    smallMissing.tracks.at(2).sectors.pop_back();
    d88w::Disk smallDamaged = small;
    smallDamaged.tracks.at(1).sectors.at(3).status = 0xA0;
    smallDamaged.tracks.at(1).sectors.at(5).data.resize(100);
    smallDamaged.tracks.erase(3);
    d88w::Disk smallDoubled = smallMissing;
    smallDoubled.tracks.at(0).sectors.push_back(smallDoubled.tracks.at(0).sectors.at(4));
    d88w::Disk smallReordered = small;
    for (auto& [index, track] : smallReordered.tracks) {
        std::reverse(track.sectors.begin(), track.sectors.end());
    }
    struct Pair {
        const char* name;
        std::vector<d88w::Disk> image;
        std::vector<d88w::Disk> donor;
    };
    const std::vector<Pair> pairs = {
        {"missing", {missing, companion}, {system, companion}},
        {"small-missing", {smallMissing}, {small}},
        {"small-damaged", {smallDamaged}, {smallReordered}},
        {"small-doubled", {smallDoubled}, {companion, small}},
    };
    bool ok = true;
    for (const Pair& pair : pairs) {
        const d88w::Bytes image = d88w::build(pair.image).bytes;
        const d88w::Bytes donor = d88w::build(pair.donor).bytes;
        d88w::Bytes seed(4);
        d88w::putU32(seed, 0, static_cast<std::uint32_t>(image.size()));
        seed.insert(seed.end(), image.begin(), image.end());
        seed.insert(seed.end(), donor.begin(), donor.end());
        ok = save(dir + "/" + pair.name + ".bin", seed) && ok;
    }
    return ok;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: make_seeds RUN_DIR READER_DIR PUT_DIR BPS_DIR MEND_DIR\n");
        return 2;
    }
    d88w::Disk system = d88w::formattedDisk(1);
    d88w::sign(system);
    const d88w::Disk companion = d88w::formattedDisk(2);
    d88w::Disk small = d88w::formattedDisk(3, 4);
    d88w::sign(small);
    d88w::Disk interleaved = d88w::formattedDisk(4, 8);
    for (auto& [index, track] : interleaved.tracks) {
        std::vector<d88w::Sector> order;
        for (std::size_t i = 0; i < track.sectors.size(); i += 2) order.push_back(track.sectors[i]);
        for (std::size_t i = 1; i < track.sectors.size(); i += 2) order.push_back(track.sectors[i]);
        track.sectors = order;
    }
    d88w::Disk shortSectors = d88w::formattedDisk(5, 10);
    for (auto& [index, track] : shortSectors.tracks) {
        for (auto& s : track.sectors) s.data.resize(static_cast<std::size_t>(s.r) * 8);
    }

    struct Seed {
        std::string name;
        std::vector<d88w::Disk> disks;
        bool forReader;  // the reader target fares better on small images
    };
    const std::vector<Seed> images = {
        {"system-companion", {system, companion}, false},
        {"system", {system}, false},
        {"companion", {companion}, false},
        {"small", {small}, true},
        {"three", {small, interleaved, shortSectors}, true},
        {"interleaved", {interleaved}, true},
    };
    // A reader script: open, select 0, set the range, read, run and list.
    const d88w::Bytes script = {0x00, 2, 16, 3, 17, 32, 4, 16, 16, 16, 17, 17, 35,
                                5, 16, 16, 16, 18, 17, 0xF0, 0x00, 0x14, 0, 0, 6, 17, 0x50};
    bool ok = true;
    for (const Seed& image : images) {
        const d88w::Bytes bytes = d88w::build(image.disks).bytes;
        ok = save(std::string(argv[1]) + "/" + image.name + ".d88", bytes) && ok;
        // The put-back target: every other file edited in every byte, and
        // every file edited in one byte of five, so that files sharing bytes
        // both conflict and not.
        for (const d88w::Bytes& edit : {d88w::Bytes{0x55, 0, 3, 0, 0x01, 0x80, 0xFF},
                                        d88w::Bytes{0xFF, 0, 5, 0, 0, 0, 0x11, 0, 0}}) {
            d88w::Bytes put = edit;
            put.insert(put.end(), bytes.begin(), bytes.end());
            ok = save(std::string(argv[3]) + "/" + image.name + "-" + std::to_string(edit[2]) + ".bin", put) && ok;
        }
        if (!image.forReader) {
            continue;
        }
        d88w::Bytes seed = {static_cast<std::uint8_t>(script.size()), 0};
        seed.insert(seed.end(), script.begin(), script.end());
        seed.insert(seed.end(), bytes.begin(), bytes.end());
        ok = save(std::string(argv[2]) + "/" + image.name + ".bin", seed) && ok;
    }
    ok = saveBpsSeeds(argv[4]) && ok;
    ok = saveMendSeeds(argv[5], system, companion, small) && ok;
    return ok ? 0 : 1;
}
