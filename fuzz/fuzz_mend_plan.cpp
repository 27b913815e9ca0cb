// Mend plan fuzz target: the mend of any image from any donor planned and
// checked in memory, nothing written; the same input as fuzz_mend's:
//
//   bytes 0-3   length L of IMAGE, u32 LE (capped at what the input holds)
//   bytes 4..   L bytes of IMAGE, then the donor
//
// Both dumps are read where they lie in the input, with no file; every
// disk of IMAGE is paired and planned as --mend plans it, and the plan must
// keep the mend's promises: a sector sound in IMAGE keeps its place and its
// record, a record taken from a donor is a sound sector of a paired disk
// whose ID it takes the place of or adds, every donor that holds it soundly
// holds it alike, a track holds no more than the table allows, and a disk
// laid out anew is as long as its tracks. fuzz_mend writes and reads back.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "dumps/dumps.h"
#include "fuzz_files.h"
#include "mend/mend_plan.h"

namespace {

using namespace fuzzfiles;

std::FILE* nowhere;
std::uint8_t taken[kMaxSectorData];
std::uint8_t other[kMaxSectorData];

// Every donor paired with the disk that holds `id` soundly on track `t`
// holds the data of the record the plan takes.
void checkAgreement(MendPlan& plan, const DumpOrder& dumps, std::int32_t t, const Slot& slot) {
    const SectorEntry& from = slotEntry(plan, t, slot);
    check(readEntryData(dumps.cache(), dumps.imageAt(slot.dump), from, taken), "a taken record can be read");
    for (std::int32_t k = 1; k < dumps.count(); ++k) {
        const TrackEntry& track = plan.donorTable[k].track[t];
        const std::int32_t j = plan.partnerOf[plan.diskPlan.disk][k] >= 0 && track.state == TrackState::held
                                   ? findEntry(track, from.id)
                                   : -1;
        if (j < 0 || !track.sector[j].sound) {
            continue;
        }
        const SectorEntry& s = track.sector[j];
        check(s.dataSize == from.dataSize && readEntryData(dumps.cache(), dumps.imageAt(k), s, other) &&
                  std::memcmp(taken, other, static_cast<std::size_t>(from.stored)) == 0,
              "every donor that holds a taken sector soundly holds it alike");
    }
}

// A slot of a donor: a sound sector of a paired disk, whose ID is the
// IMAGE sector's it stands in for or one the track adds.
void checkDonorSlot(MendPlan& plan, const DumpOrder& dumps, std::int32_t t, std::int32_t p) {
    const TrackPlan& planned = plan.diskPlan.track[t];
    const TrackEntry& held = plan.imageTable.track[t];
    const Slot& slot = planned.slot[p];
    check(slot.dump > 0 && slot.dump < dumps.count() && plan.partnerOf[plan.diskPlan.disk][slot.dump] >= 0,
          "a record is taken only from a donor whose disk pairs");
    const TrackEntry& from = plan.donorTable[slot.dump].track[t];
    check(slot.index >= 0 && slot.index < from.count && from.sector[slot.index].sound,
          "a record is taken only where its donor holds it soundly");
    const std::uint8_t* id = from.sector[slot.index].id;
    const std::int32_t i = findEntry(held, id);
    check(i < 0 || !held.sector[i].sound, "no sound sector of IMAGE is replaced");
    check(fateOf(plan, t, id)->fate == Fate::mended, "a taken record's sector is mended");
    checkAgreement(plan, dumps, t, slot);
}

// The slots of a track: IMAGE's sound sectors each in one slot of its own,
// the donors' records as checkDonorSlot has them, the count within the
// table and the mended count theirs.
std::int64_t checkTrack(MendPlan& plan, const DumpOrder& dumps, std::int32_t t) {
    const TrackPlan& planned = plan.diskPlan.track[t];
    const TrackEntry& held = plan.imageTable.track[t];
    check(planned.slots >= 0 && planned.slots <= kMaxTrackSectors, "a track holds at most its table's sectors");
    std::int32_t fromDonors = 0;
    std::int32_t ownSound = 0;
    for (std::int32_t p = 0; p < planned.slots; ++p) {
        const Slot& slot = planned.slot[p];
        if (slot.dump == 0) {
            check(slot.index >= 0 && slot.index < held.count, "an IMAGE slot is a sector of its track");
            ownSound += held.sector[slot.index].sound ? 1 : 0;
            continue;
        }
        ++fromDonors;
        checkDonorSlot(plan, dumps, t, p);
    }
    std::int32_t sound = 0;
    for (std::int32_t i = 0; i < held.count; ++i) {
        sound += held.sector[i].sound ? 1 : 0;
        check(!held.sector[i].sound || planned.fate[i].fate == Fate::sound, "a sound sector's fate is sound");
    }
    check(ownSound == sound, "every sound sector of IMAGE keeps a slot");
    check(fromDonors == planned.mended, "the track's mended count is its donors' records");
    check(planned.grown || planned.slots == held.count, "a track whose length holds keeps its sectors' count");
    const bool laidOut = held.state == TrackState::held || planned.grown;
    return laidOut ? plannedTrackLength(plan, t) : 0;
}

void checkDisk(MendPlan& plan, const DumpOrder& dumps, std::int32_t disk) {
    planDisk(plan, dumps, disk);
    std::int64_t size = kDiskHeaderSize;
    std::int32_t mended = 0;
    bool grown = false;
    for (std::int32_t t = 0; t < kMaxTracks; ++t) {
        size += checkTrack(plan, dumps, t);
        mended += plan.diskPlan.track[t].mended;
        grown = grown || plan.diskPlan.track[t].grown;
    }
    check(mended == plan.diskPlan.mended, "the disk's mended count is its tracks'");
    check(grown == plan.diskPlan.rewrite, "a disk is laid out anew exactly when a track's length changes");
    check(!plan.diskPlan.rewrite || size == plan.diskPlan.newSize, "a disk laid out anew is as long as its tracks");
    check(!plan.diskPlan.tangled || mended == 0, "nothing of a disk whose tracks share bytes is mended");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    nowhere = std::fopen("/dev/null", "w");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) {
        return 0;
    }
    std::size_t imageSize = readU32LE(data);
    imageSize = imageSize < size - 4 ? imageSize : size - 4;
    const DumpBytes inputs[] = {
        {"image.d88", data + 4, static_cast<std::int64_t>(imageSize)},
        {"donor.d88", data + 4 + imageSize, static_cast<std::int64_t>(size - 4 - imageSize)},
    };

    static DumpSet set;
    static MendPlan plan;
    if (!openDumps(set, inputs, 2, nowhere)) {
        return 0;
    }
    const DumpOrder dumps(set, 0);
    forgetNotes(plan.notes);
    pairDisks(plan, dumps);
    for (std::int32_t d = 0; d < dumps.dumpAt(0).disks; ++d) {
        check(plan.partnerOf[d][1] >= -1 || -2 - plan.partnerOf[d][1] < dumps.dumpAt(1).disks,
              "a disk left out is a disk of the donor");
        checkDisk(plan, dumps, d);
    }
    return 0;
}
