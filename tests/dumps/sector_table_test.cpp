// A disk's sector table built straight from an image in memory, with no
// command run and no file: each track's state where its offset or records go wrong, and each
// sector's copies and soundness as the mend weighs them.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "d88_writer.h"
#include "dumps/sector_table.h"

namespace {

// Indexes trackOffsets and tracks on the disk's description and track in the table, so an edit and
// its checks meet on the same track.
constexpr int kTrack = 7;

// One edit to a freshly formatted disk and what the table must then say of kTrack. With a count
// below 2, copies and sound are not compared, so their 0 and false there are only fillers.
struct Case {
    const char* what;
    std::function<void(d88w::Disk&)> edit;
    TrackState state;
    std::int32_t count;
    std::uint8_t copies;  // of the track's sector R2
    bool sound;           // R2
};

TEST(SectorTableTest, EachTrackAsTheReaderWalksIt) {
    const Case cases[] = {
        {"a formatted track", [](d88w::Disk&) {}, TrackState::held, 16, 1, true},
        {"no offset", [](d88w::Disk& d) { d.trackOffsets[kTrack] = 0; }, TrackState::absent, 0, 0, false},
        {"an offset inside the disk header", [](d88w::Disk& d) { d.trackOffsets[kTrack] = 0x20; },
         TrackState::outside, 0, 0, false},
        {"an error status", [](d88w::Disk& d) { d88w::findSector(d, kTrack, 2)->status = 0xB0; }, TrackState::held,
         16, 1, false},
        {"the deleted-data status is no error",
         [](d88w::Disk& d) { d88w::findSector(d, kTrack, 2)->status = 0x10; }, TrackState::held, 16, 1, true},
        {"data shorter than its size code", [](d88w::Disk& d) { d88w::findSector(d, kTrack, 2)->data.resize(100); },
         TrackState::held, 16, 1, false},
        {"its ID twice on the track", [](d88w::Disk& d) { d88w::findSector(d, kTrack, 3)->r = 2; },
         TrackState::held, 16, 2, false},
        {"more sectors than the table holds",
         [](d88w::Disk& d) {
             auto& sectors = d.tracks[kTrack].sectors;
             // Stops at kMaxTrackSectors + 1 sectors, one more than the table is expected to
             // count.
             while (sectors.size() <= static_cast<std::size_t>(kMaxTrackSectors)) {
                 sectors.push_back(sectors.back());
                 // The size already includes the sector just added: the first one after the 16
                 // formatted gets r 17 instead of repeating 16.
                 sectors.back().r = static_cast<std::uint8_t>(sectors.size());
             }
         },
         TrackState::overLimit, kMaxTrackSectors, 1, true},
    };
    // The cache and the table are reused by all cases, while disk, bytes and image are new in
    // each.
    const auto cache = std::make_unique<ReadCache>();
    const auto table = std::make_unique<SectorTable>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        d88w::Disk disk = d88w::formattedDisk(4);
        c.edit(disk);
        // Declared before image, so the buffer openBytes points into is destroyed after it.
        const d88w::Bytes bytes = d88w::build({disk}).bytes;
        D88Image image;
        ASSERT_TRUE(image.openBytes(bytes.data(), static_cast<std::int64_t>(bytes.size())));
        // What the cache kept from the previous case's image must not answer reads of this one.
        cache->forget();
        buildSectorTable(*cache, image, 0, table.get());
        const TrackEntry& track = table->track[kTrack];
        EXPECT_EQ(track.state, c.state);
        // Fatal, because the checks on sector[1] below rely on this count.
        ASSERT_EQ(track.count, c.count);
        if (c.count >= 2) {
            // Entries are in track order: when R3 is renamed to 2, sector[1] is still the original
            // R2, now with two copies.
            EXPECT_EQ(track.sector[1].id[2], 2);
            EXPECT_EQ(track.sector[1].copies, c.copies);
            EXPECT_EQ(track.sector[1].sound, c.sound);
        }
        // Trouble on one track must not spread: the next one is expected to be held in every case.
        EXPECT_EQ(table->track[kTrack + 1].state, TrackState::held);
    }
}

}  // namespace
