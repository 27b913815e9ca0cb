// The mend's plan of one track, step by step: the dumps opened side by
// side in memory, the disks paired and one disk planned, with no command
// run and no file read or written. What each sector becomes (and where a sector a donor
// adds goes) decides the copy's bytes; here it is read straight from the
// plan, case by case.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <memory>
#include <vector>

#include "d88_writer.h"
#include "dumps/dumps.h"
#include "mend/mend_plan.h"

namespace {

constexpr int kTrack = 5;  // C2 H1
constexpr std::uint8_t kSector = 3;

using Edit = std::function<void(d88w::Disk&)>;

void flag(d88w::Disk& disk) { d88w::findSector(disk, kTrack, kSector)->status = 0xB0; }
void drop(d88w::Disk& disk) {
    auto& sectors = disk.tracks[kTrack].sectors;
    sectors.erase(sectors.begin() + (kSector - 1));
}
void reword(d88w::Disk& disk) { d88w::findSector(disk, kTrack, kSector)->data[0] ^= 0xFF; }
void doubleId(d88w::Disk& disk) { d88w::findSector(disk, kTrack, kSector + 1)->r = kSector; }
void none(d88w::Disk&) {}

struct Case {
    const char* what;
    Edit image;
    std::vector<Edit> donors;
    std::uint8_t donorSeed;  // the donors' disk: 1 is IMAGE's, any other a different disk
    Fate fate;
    std::int8_t donor;  // the dump a mended sector is taken from, or the first that holds it soundly
    bool grown;
    std::int32_t mended;  // records of the track taken from donors
};

struct Planned {
    std::vector<d88w::Bytes> images;  // IMAGE's, then the donors'
    std::unique_ptr<DumpSet> set = std::make_unique<DumpSet>();
    std::unique_ptr<MendPlan> plan = std::make_unique<MendPlan>();
};

// IMAGE and the donors built in memory, paired and the first disk planned.
void planCase(const Case& c, Planned* out) {
    const auto build = [&](std::uint8_t seed, const Edit& edit) {
        d88w::Disk disk = d88w::formattedDisk(seed);
        edit(disk);
        out->images.push_back(d88w::build({disk}).bytes);
    };
    build(1, c.image);
    for (const Edit& edit : c.donors) {
        build(c.donorSeed, edit);
    }
    const char* const names[] = {"image.d88", "donor1.d88", "donor2.d88"};
    ASSERT_LE(out->images.size(), std::size(names));
    std::vector<DumpBytes> dumps;
    for (const d88w::Bytes& image : out->images) {
        dumps.push_back({names[dumps.size()], image.data(), static_cast<std::int64_t>(image.size())});
    }
    ASSERT_TRUE(openDumps(*out->set, dumps.data(), static_cast<std::int32_t>(dumps.size()), stderr));
    const DumpOrder order(*out->set, 0);
    pairDisks(*out->plan, order);
    planDisk(*out->plan, order, 0);
}

TEST(MendPlanTest, EachSectorsFateOnItsTrack) {
    const Case cases[] = {
        {"flagged in IMAGE, sound in the donor", flag, {none}, 1, Fate::mended, 1, false, 1},
        {"missing in IMAGE: added after its neighbour", drop, {none}, 1, Fate::mended, 1, true, 1},
        {"the donors disagree", flag, {none, reword}, 1, Fate::conflict, 1, false, 0},
        {"flagged in every dump", flag, {flag}, 1, Fate::flagged, -1, false, 0},
        {"flagged in the first donor, taken from the second", flag, {flag, none}, 1, Fate::mended, 2, false, 1},
        // Neither copy is taken nor mended; the R4 that IMAGE lacks is added.
        {"on its track twice in IMAGE", doubleId, {none}, 1, Fate::ambiguous, -1, true, 1},
        {"the donor's disk is another disk", flag, {none}, 9, Fate::unpaired, -1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Planned planned;
        planCase(c, &planned);
        MendPlan& plan = *planned.plan;
        const std::uint8_t id[kSectorIdSize] = {kTrack / 2, kTrack % 2, kSector, 1};
        const SectorFate* f = fateOf(plan, kTrack, id);
        EXPECT_EQ(f->fate, c.fate);
        EXPECT_EQ(f->donor, c.donor);
        const TrackPlan& track = plan.diskPlan.track[kTrack];
        EXPECT_EQ(track.grown, c.grown);
        EXPECT_EQ(plan.diskPlan.rewrite, c.grown);
        EXPECT_EQ(track.mended, c.mended);
        if (c.fate == Fate::mended) {
            // In place of IMAGE's record, or added right after R2.
            const Slot& slot = track.slot[kSector - 1];
            EXPECT_EQ(slot.dump, c.donor);
            EXPECT_EQ(slotEntry(plan, kTrack, slot).id[2], kSector);
            EXPECT_EQ(track.slots, 16);
        }
        if (c.donorSeed != 1) {
            EXPECT_EQ(plan.partnerOf[0][1], leftOutPartner(0));
        }
    }
}

}  // namespace

namespace {

// Every sector flagged but the boot sector, which keeps the disk's rank.
void flagAllButBoot(d88w::Disk& disk) {
    for (auto& entry : disk.tracks) {
        for (d88w::Sector& s : entry.second.sectors) {
            s.status = entry.first == 0 && s.r == 1 ? 0x00 : 0xB0;
        }
    }
}

// The dry runs of every dump's mend share a memo; disks byte for byte the
// same are weighed once for all of them. Whatever the memo knows, each
// dump's pairing is the one it has alone: twins, a copy one byte apart, a
// disk the dump holds last where the others hold it first, twins with no
// sound sector, and a disk of another content.
TEST(MendPlanTest, MemoGivesThePairingEachDumpHasAlone) {
    const auto disk = [](std::uint8_t seed, const Edit& edit) {
        d88w::Disk d = d88w::formattedDisk(seed);
        edit(d);
        return d;
    };
    const std::vector<std::vector<d88w::Disk>> dumps = {
        {disk(1, none), disk(2, none)},    {disk(1, none), disk(2, none)},   {disk(1, reword), disk(2, none)},
        {disk(1, none), disk(2, flagAllButBoot)}, {disk(1, none), disk(2, flagAllButBoot)}, {disk(1, none)},
        {disk(1, none), disk(7, none)},    {disk(1, flag), disk(2, drop)},
    };
    const char* const names[] = {"d0.d88", "d1.d88", "d2.d88", "d3.d88", "d4.d88", "d5.d88", "d6.d88", "d7.d88"};
    std::vector<d88w::Bytes> images;
    std::vector<DumpBytes> opened;
    for (const auto& disks : dumps) {
        images.push_back(d88w::build(disks).bytes);
    }
    for (const d88w::Bytes& image : images) {
        opened.push_back({names[opened.size()], image.data(), static_cast<std::int64_t>(image.size())});
    }
    auto set = std::make_unique<DumpSet>();
    ASSERT_TRUE(openDumps(*set, opened.data(), static_cast<std::int32_t>(opened.size()), stderr));
    auto alone = std::make_unique<MendPlan>();
    auto shared = std::make_unique<MendPlan>();
    auto memo = std::make_unique<PairMemo>();
    forgetPairs(*memo);
    for (std::int32_t first = 0; first < set->count; ++first) {
        SCOPED_TRACE(first);
        const DumpOrder order(*set, first);
        pairDisks(*alone, order);
        pairDisks(*shared, order, memo.get());
        for (std::int32_t d = 0; d < order.dumpAt(0).disks; ++d) {
            EXPECT_EQ(shared->cleanDisk[d], alone->cleanDisk[d]) << "disk " << d;
            for (std::int32_t k = 1; k < set->count; ++k) {
                EXPECT_EQ(shared->partnerOf[d][k], alone->partnerOf[d][k]) << "disk " << d << ", donor " << k;
            }
        }
    }
    // The memo's answers are not all one: the twins pair, and so do the
    // twins whose one sound sector reads alike, but not a disk of another
    // content; the flagged twins are not clean.
    const DumpOrder first(*set, 3);
    pairDisks(*shared, first, memo.get());
    EXPECT_EQ(shared->partnerOf[1][4], 1);
    EXPECT_EQ(shared->partnerOf[1][1], 1);
    EXPECT_EQ(shared->partnerOf[1][6], leftOutPartner(1));
    EXPECT_FALSE(shared->cleanDisk[1]);
    EXPECT_TRUE(shared->cleanDisk[0]);
}

}  // namespace
