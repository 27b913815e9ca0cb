// The pairing of IMAGE's disks with the donors' and the fate of each of
// IMAGE's sectors: what the mend takes, from where, and where it goes.
#include "mend/mend_plan.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "bps/bps.h"
#include "report/report_words.h"

namespace {

bool isDeleted(const SectorEntry& s) { return s.deleted != 0 || s.status == 0x10; }

// Two sound sectors read alike: the same data, byte for byte, and the same
// deleted mark.
bool readAlike(MendPlan& plan, const DumpOrder& dumps, D88Image& a, const SectorEntry& x, D88Image& b,
               const SectorEntry& y) {
    if (x.dataSize != y.dataSize || x.deleted != y.deleted || isDeleted(x) != isDeleted(y)) {
        return false;
    }
    // Sound sectors hold all their data; they are weighed where the cache
    // holds them (one image's second view could replace its first).
    std::int32_t gotX = 0;
    std::int32_t gotY = 0;
    const std::uint8_t* bytesX = plan.data;
    if (&a == &b) {
        gotX = readEntryData(dumps.cache(), a, x, plan.data) ? x.stored : 0;
    } else {
        bytesX = dumps.cache().view(a, x.headerPos + kSectorHeaderSize, x.stored, &gotX);
    }
    const std::uint8_t* bytesY = dumps.cache().view(b, y.headerPos + kSectorHeaderSize, y.stored, &gotY);
    return gotX == x.stored && gotY == y.stored &&
           (x.stored == 0 || std::memcmp(bytesX, bytesY, static_cast<std::size_t>(x.stored)) == 0);
}

struct Likeness {
    std::int32_t both;  // sectors sound in both disks
    std::int32_t alike;
};

// Sectors sound in both disks, and how many of them read alike; with
// `majority`, the count stops once more than half of them do.
Likeness likeness(MendPlan& plan, const DumpOrder& dumps, const SectorTable& a, D88Image& imageB, const SectorTable& b,
                  bool majority) {
    Likeness l{0, 0};
    for (std::int32_t t = 0; t < kMaxTracks; ++t) {
        const TrackEntry& ta = a.track[t];
        for (std::int32_t i = 0; ta.state == TrackState::held && i < ta.count; ++i) {
            const std::int32_t j = findEntry(b.track[t], ta.sector[i].id, i);
            l.both +=
                ta.sector[i].sound && j >= 0 && b.track[t].state == TrackState::held && b.track[t].sector[j].sound;
        }
    }
    for (std::int32_t t = 0; t < kMaxTracks && !(majority && l.alike * 2 > l.both); ++t) {
        const TrackEntry& ta = a.track[t];
        const TrackEntry& tb = b.track[t];
        for (std::int32_t i = 0; ta.state == TrackState::held && tb.state == TrackState::held && i < ta.count; ++i) {
            const std::int32_t j = findEntry(tb, ta.sector[i].id, i);
            if (ta.sector[i].sound && j >= 0 && tb.sector[j].sound &&
                readAlike(plan, dumps, dumps.imageAt(0), ta.sector[i], imageB, tb.sector[j])) {
                ++l.alike;
            }
        }
    }
    return l;
}

// The donor's disk that holds the most of the sound sectors of IMAGE's
// disk in the plan's imageTable alike, or -1 when none holds any.
std::int32_t mostAlike(MendPlan& plan, const DumpOrder& dumps, std::int32_t dump) {
    std::int32_t best = -1;
    std::int32_t bestAlike = 0;
    for (std::int32_t disk = 0; disk < dumps.dumpAt(dump).disks; ++disk) {
        buildSectorTable(dumps.cache(), dumps.imageAt(dump), disk, &plan.candidate);
        const Likeness l = likeness(plan, dumps, plan.imageTable, dumps.imageAt(dump), plan.candidate, false);
        if (l.alike > bestAlike) {
            best = disk;
            bestAlike = l.alike;
        }
    }
    return best;
}

// Every sector IMAGE's disk holds is sound and every track walked whole.
bool allSound(const SectorTable& table) {
    for (const TrackEntry& track : table.track) {
        if (track.state != TrackState::held && track.state != TrackState::absent) {
            return false;
        }
        for (std::int32_t i = 0; i < track.count; ++i) {
            if (!track.sector[i].sound) {
                return false;
            }
        }
    }
    return true;
}

// IMAGE's disk holds every sector the partner holds.
bool holdsAll(const SectorTable& table, const SectorTable& partner) {
    for (std::int32_t t = 0; t < kMaxTracks; ++t) {
        const TrackEntry& track = partner.track[t];
        for (std::int32_t j = 0; track.state == TrackState::held && j < track.count; ++j) {
            if (findEntry(table.track[t], track.sector[j].id, j) < 0) {
                return false;
            }
        }
    }
    return true;
}

// Every sector of every block of the disk's plan is there.
bool holdsPlan(MendPlan& plan, const DumpOrder& dumps, std::int32_t disk, bool system) {
    const PlanDisk onDisk(dumps.imageAt(0), disk);
    char name[kCutNameSize];
    FixedCut cut{};
    for (std::int32_t index = 0; plannedCut(system, index, name, &cut); ++index) {
        const BlockRun run = blockRun(onDisk, cut);
        for (std::int32_t s = 0; s < run.steps; ++s) {
            std::uint8_t id[kSectorIdSize];
            planId(run.at[s], id);
            if (findEntry(plan.imageTable.track[run.at[s].track], id) < 0) {
                return false;
            }
        }
    }
    return true;
}

// The majority guard: most of the sectors sound in both disks read alike.
bool sameDisk(const Likeness& l) { return l.alike * 2 > l.both; }

// IMAGE's disk into the plan's imageTable once, when a step needs it; and
// its record into the plan's diskBytes once, where it fits (`held` bytes, 0
// when it does not, -1 not yet read).
struct ImageDisk {
    std::int32_t disk;
    bool loaded;
    std::int64_t held;
};
void loadImageDisk(MendPlan& plan, const DumpOrder& dumps, ImageDisk* image) {
    if (!image->loaded) {
        buildSectorTable(dumps.cache(), dumps.imageAt(0), image->disk, &plan.imageTable);
        image->loaded = true;
    }
}

// Some sector of a held track is sound: two disks byte for byte the same are
// then the same disk by the guard, and each holds every sector of the other.
bool anySound(const SectorTable& table) {
    for (const TrackEntry& track : table.track) {
        for (std::int32_t i = 0; track.state == TrackState::held && i < track.count; ++i) {
            if (track.sector[i].sound) {
                return true;
            }
        }
    }
    return false;
}

// How far past a disk's start its walk reads the file: its record, and the
// header's length past it, where a track with no end is found to end at the
// file's end or at the disk's (walkRecord in sector_table.cpp).
std::int64_t reachOf(const D88Image& image, std::int64_t pos, std::int64_t size) {
    const std::int64_t rest = image.fileSize() - pos;
    return rest < size + kSectorHeaderSize ? rest : size + kSectorHeaderSize;
}

// IMAGE's disk's record into the plan's diskBytes, once: a disk whole in its
// file, its header read, that fits.
std::int64_t holdImageDisk(MendPlan& plan, const DumpOrder& dumps, ImageDisk* image) {
    if (image->held < 0) {
        const SectorTable& t = plan.imageTable;
        D88Image& own = dumps.imageAt(0);
        const bool fits = t.read && t.diskSize <= static_cast<std::uint32_t>(kMaxHeldDisk) &&
                          t.diskPos + t.diskSize <= own.fileSize();
        const auto size = static_cast<std::int32_t>(fits ? t.diskSize : 0);
        image->held = fits && own.readAt(t.diskPos, plan.diskBytes, size) == size ? size : 0;
    }
    return image->held;
}

// Disk `other` of donor `k` holds IMAGE's disk's record byte for byte, where
// it lies as far from its file's end: its sector table is IMAGE's disk's.
bool sameBytes(MendPlan& plan, const DumpOrder& dumps, ImageDisk* image, std::int32_t k, std::int32_t other) {
    const std::int64_t size = holdImageDisk(plan, dumps, image);
    D88Image& donor = dumps.imageAt(k);
    if (size == 0 || other >= donor.diskCount()) {
        return false;
    }
    const std::int64_t pos = donor.diskOffset(other);
    if (reachOf(donor, pos, size) != reachOf(dumps.imageAt(0), plan.imageTable.diskPos, size)) {
        return false;
    }
    for (std::int64_t done = 0; done < size; done += kMaxSectorData) {
        const auto count = static_cast<std::int32_t>(size - done < kMaxSectorData ? size - done : kMaxSectorData);
        if (donor.readAt(pos + done, plan.data, count) != count ||
            std::memcmp(plan.data, plan.diskBytes + done, static_cast<std::size_t>(count)) != 0) {
            return false;
        }
    }
    return true;
}

// IMAGE's disk and disk `other` of donor `k` are byte for byte the same: known
// from a root they share, or found by reading the donor's and kept.
bool twins(MendPlan& plan, const DumpOrder& dumps, PairMemo& memo, ImageDisk* image, std::int32_t k,
           std::int32_t other) {
    std::int16_t& mine = memo.twin[dumps.named(0)][image->disk];
    std::int16_t& theirs = memo.twin[dumps.named(k)][other];
    if (mine >= 0 && mine == theirs) {
        return true;
    }
    if (!sameBytes(plan, dumps, image, k, other)) {
        return false;
    }
    const auto root = mine >= 0 ? mine
                      : theirs >= 0 ? theirs
                                    : static_cast<std::int16_t>(dumps.named(0) * kMaxDisks + image->disk);
    mine = mine >= 0 ? mine : root;
    theirs = theirs >= 0 ? theirs : root;
    memo.rootSound[root] = anySound(plan.imageTable) ? 1 : 0;
    std::int8_t& own = memo.selfClean[dumps.named(0)][image->disk];
    std::int8_t& twin = memo.selfClean[dumps.named(k)][other];
    if (twin < 0 && dumps.dumpAt(k).disk[other].system == dumps.dumpAt(0).disk[image->disk].system) {
        twin = own;
    }
    return true;
}

// Every sector of IMAGE's disk sound, every track walked whole and every
// sector of its plan's blocks there; weighed once a set of dumps where a
// memo is kept.
bool soundAndWhole(MendPlan& plan, const DumpOrder& dumps, PairMemo* memo, ImageDisk* image, bool system) {
    std::int8_t* known = memo != nullptr ? &memo->selfClean[dumps.named(0)][image->disk] : nullptr;
    if (known != nullptr && *known >= 0) {
        return *known == 1;
    }
    loadImageDisk(plan, dumps, image);
    const bool clean = allSound(plan.imageTable) && holdsPlan(plan, dumps, image->disk, system);
    if (known != nullptr) {
        *known = clean ? 1 : 0;
    }
    return clean;
}

// The majority guard between IMAGE's disk and disk `other` of donor `k`,
// and whether IMAGE's disk holds every sector the donor's does. The guard
// is symmetric: with a memo, a pair of disks of rank weighed in one dry run
// is weighed for the other dump's as well, each side's holding of the other's
// sectors with both tables at hand, and not weighed again.
PairMemo::Weighed weighPair(MendPlan& plan, const DumpOrder& dumps, PairMemo* memo, ImageDisk* image, std::int32_t k,
                            std::int32_t other, bool ranked) {
    const std::int32_t self = dumps.named(0);
    const std::int32_t donor = dumps.named(k);
    const bool memoized = memo != nullptr && ranked && dumps.dumpAt(k).disk[other].rank > 0;
    if (memoized && memo->pair[self][image->disk][donor].other == other) {
        return memo->pair[self][image->disk][donor];
    }
    PairMemo::Weighed w{static_cast<std::int8_t>(other), false, false};
    const std::int16_t root = memoized ? memo->twin[self][image->disk] : -1;
    const bool known = root >= 0 && root == memo->twin[donor][other];
    if (!known) {
        loadImageDisk(plan, dumps, image);
    }
    if (known || (memoized && twins(plan, dumps, *memo, image, k, other))) {
        w.same = memo->rootSound[memo->twin[self][image->disk]] == 1;
        w.holdsAll = w.same;
        memo->pair[self][image->disk][donor] = w;
        memo->pair[donor][other][self] = {static_cast<std::int8_t>(image->disk), w.same, w.same};
        return w;
    }
    buildSectorTable(dumps.cache(), dumps.imageAt(k), other, &plan.candidate);
    w.same = sameDisk(likeness(plan, dumps, plan.imageTable, dumps.imageAt(k), plan.candidate, true));
    w.holdsAll = w.same && holdsAll(plan.imageTable, plan.candidate);
    if (memoized) {
        memo->pair[self][image->disk][donor] = w;
        memo->pair[donor][other][self] = {static_cast<std::int8_t>(image->disk), w.same,
                                          w.same && holdsAll(plan.candidate, plan.imageTable)};
    }
    return w;
}

// A disk whose boot sector is unsound has no rank (dumps.h): it pairs by
// content.
void pairDisk(MendPlan& plan, const DumpOrder& dumps, PairMemo* memo, std::int32_t disk) {
    ImageDisk image{disk, false, -1};
    const bool system = dumps.dumpAt(0).disk[disk].system;
    const std::int32_t rank = dumps.dumpAt(0).disk[disk].rank;
    const bool known = rank > 0;
    if (!known) {
        loadImageDisk(plan, dumps, &image);
    }
    bool clean = soundAndWhole(plan, dumps, memo, &image, system);
    bool any = false;
    bool kindKnown = known;
    plan.diskKind[disk] = system;
    for (std::int32_t k = 1; k < dumps.count(); ++k) {
        plan.partnerOf[disk][k] = -1;
        const std::int32_t other = known ? findPartner(dumps.dumpAt(k), system, rank) : mostAlike(plan, dumps, k);
        if (other < 0) {
            continue;
        }
        const PairMemo::Weighed w = weighPair(plan, dumps, memo, &image, k, other, known);
        if (!w.same) {
            plan.partnerOf[disk][k] = leftOutPartner(other);
            continue;
        }
        plan.partnerOf[disk][k] = other;
        // A boot sector that cannot be read soundly does not tell the
        // kind: the first partner's whose boot sector is sound does, or
        // failing that the first partner's.
        const bool partnerKnown = dumps.dumpAt(k).disk[other].rank > 0;
        if (!kindKnown && (partnerKnown || !any)) {
            plan.diskKind[disk] = dumps.dumpAt(k).disk[other].system;
            kindKnown = partnerKnown;
        }
        any = true;
        clean = clean && w.holdsAll;
    }
    plan.cleanDisk[disk] = clean && any;
}

bool takenInDonor(MendPlan& plan, const DumpOrder& dumps, std::int32_t k, std::int32_t other) {
    for (std::int32_t disk = 0; disk < dumps.dumpAt(0).disks; ++disk) {
        if (plan.partnerOf[disk][k] == other) {
            return true;
        }
    }
    return false;
}

// The disk of IMAGE not yet weighed against donor `k` that the donor's disk
// in the plan's candidate holds the most sound sectors of alike, or -1.
std::int32_t mostAlikeFree(MendPlan& plan, const DumpOrder& dumps, std::int32_t k) {
    std::int32_t best = -1;
    std::int32_t bestAlike = 0;
    for (std::int32_t disk = 0; disk < dumps.dumpAt(0).disks; ++disk) {
        if (plan.partnerOf[disk][k] != -1) {
            continue;
        }
        buildSectorTable(dumps.cache(), dumps.imageAt(0), disk, &plan.imageTable);
        const Likeness l = likeness(plan, dumps, plan.imageTable, dumps.imageAt(k), plan.candidate, false);
        if (l.alike > bestAlike) {
            best = disk;
            bestAlike = l.alike;
        }
    }
    return best;
}

// A donor's disk whose boot sector is unsound pairs by content as well:
// with the disk of IMAGE, among those its kind-and-rank partners leave
// free, that it holds the most sound sectors of alike; the guard decides.
// A disk of IMAGE that gains a partner here is planned.
void pairUnknownDonorDisks(MendPlan& plan, const DumpOrder& dumps, std::int32_t k) {
    for (std::int32_t other = 0; other < dumps.dumpAt(k).disks; ++other) {
        if (dumps.dumpAt(k).disk[other].rank > 0 || takenInDonor(plan, dumps, k, other)) {
            continue;
        }
        buildSectorTable(dumps.cache(), dumps.imageAt(k), other, &plan.candidate);
        const std::int32_t disk = mostAlikeFree(plan, dumps, k);
        if (disk < 0) {
            continue;
        }
        buildSectorTable(dumps.cache(), dumps.imageAt(0), disk, &plan.imageTable);
        const bool same = sameDisk(likeness(plan, dumps, plan.imageTable, dumps.imageAt(k), plan.candidate, true));
        plan.partnerOf[disk][k] = same ? other : leftOutPartner(other);
        plan.cleanDisk[disk] = false;
    }
}

// The notes of the pairing, disk by disk of IMAGE: the pairs left out, a
// disk no donor pairs with; then each donor that pairs with nothing, in
// one line of its own. A name shows as lineText writes it.
void notePairs(MendPlan& plan, const DumpOrder& dumps) {
    char name[4 * 17 + 1];
    for (std::int32_t disk = 0; disk < dumps.dumpAt(0).disks; ++disk) {
        bool any = false;
        for (std::int32_t k = 1; k < dumps.count(); ++k) {
            const std::int32_t other = plan.partnerOf[disk][k];
            any = any || other >= 0;
            if (other < -1 && givesAny(plan, dumps, k)) {
                dumps.imageAt(k).selectDisk(leftOutPartner(other));
                lineText(dumps.imageAt(k).diskName(), name, sizeof name);
                addNote(plan.notes, "%s: disk %d (%s) is not the same disk as disk %d of %s; left out",
                        dumps.dumpAt(k).shown, static_cast<int>(leftOutPartner(other) + 1), name,
                        static_cast<int>(disk + 1), dumps.dumpAt(0).shown);
            }
        }
        if (!any) {
            dumps.imageAt(0).selectDisk(disk);
            lineText(dumps.imageAt(0).diskName(), name, sizeof name);
            addNote(plan.notes, "%s: disk %d (%s) pairs with no donor's disk; left as it is", dumps.dumpAt(0).shown,
                    static_cast<int>(disk + 1), name);
        }
    }
    for (std::int32_t k = 1; k < dumps.count(); ++k) {
        if (!givesAny(plan, dumps, k)) {
            addNote(plan.notes, "%s: none of its disks pairs with a disk of %s; left out", dumps.dumpAt(k).shown,
                    dumps.dumpAt(0).shown);
        }
    }
}

// The fate of a sector IMAGE lacks or holds unsoundly (`held`, or null):
// taken from the first donor that holds it soundly when every such donor
// agrees with it.
SectorFate decide(MendPlan& plan, const DumpOrder& dumps, std::int32_t t, const std::uint8_t* id,
                  const SectorEntry* held) {
    SectorFate f{Fate::noSoundCopy, -1, -1, false};
    bool flaggedEverywhere = held != nullptr && !(held->status == 0x00 || held->status == 0x10);
    const SectorEntry* first = nullptr;
    for (std::int32_t k = 1; k < dumps.count(); ++k) {
        if (plan.partnerOf[plan.diskPlan.disk][k] < 0) {
            continue;
        }
        const TrackEntry& track = plan.donorTable[k].track[t];
        const std::int32_t j = track.state == TrackState::held ? findEntry(track, id) : -1;
        if (j < 0 || !track.sector[j].sound) {
            flaggedEverywhere = flaggedEverywhere && j >= 0 && track.sector[j].copies == 1 &&
                                !(track.sector[j].status == 0x00 || track.sector[j].status == 0x10);
            continue;
        }
        flaggedEverywhere = false;
        const SectorEntry& s = track.sector[j];
        if (first == nullptr) {
            first = &s;
            f = {Fate::mended, static_cast<std::int8_t>(k), static_cast<std::int16_t>(j), false};
        } else if (!readAlike(plan, dumps, dumps.imageAt(f.donor), *first, dumps.imageAt(k), s)) {
            f.fate = Fate::conflict;
            return f;
        }
    }
    if (first == nullptr && flaggedEverywhere) {
        f.fate = Fate::flagged;
    }
    return f;
}

bool slotHasId(const MendPlan& plan, std::int32_t t, const Slot& slot, const std::uint8_t* id) {
    return std::memcmp(slotEntry(plan, t, slot).id, id, kSectorIdSize) == 0;
}

// A sector a donor adds goes right after the nearest sector before it in
// that donor's track that the mended track holds, or at the track's start.
void insertSlot(MendPlan& plan, std::int32_t t, const Slot& slot) {
    TrackPlan& planned = plan.diskPlan.track[t];
    const TrackEntry& from = plan.donorTable[slot.dump].track[t];
    std::int32_t at = 0;
    for (std::int32_t j = slot.index - 1; j >= 0 && at == 0; --j) {
        for (std::int32_t p = 0; p < planned.slots; ++p) {
            if (slotHasId(plan, t, planned.slot[p], from.sector[j].id)) {
                at = p + 1;
                break;
            }
        }
    }
    for (std::int32_t p = planned.slots; p > at; --p) {
        planned.slot[p] = planned.slot[p - 1];
    }
    planned.slot[at] = slot;
    ++planned.slots;
}

void mendHeld(MendPlan& plan, const DumpOrder& dumps, std::int32_t t, bool rewritable) {
    const TrackEntry& track = plan.imageTable.track[t];
    TrackPlan& planned = plan.diskPlan.track[t];
    for (std::int32_t i = 0; i < track.count; ++i) {
        const SectorEntry& s = track.sector[i];
        SectorFate& f = planned.fate[i];
        if (s.sound || s.copies > 1) {
            f = {s.sound ? Fate::sound : Fate::ambiguous, -1, -1, false};
            continue;
        }
        f = decide(plan, dumps, t, s.id, &s);
        // A record cut short by the file's end changes its length too.
        if (f.fate == Fate::mended &&
            recordLength(plan.donorTable[f.donor].track[t].sector[f.index]) != kSectorHeaderSize + s.stored) {
            f.fate = rewritable ? Fate::mended : Fate::notInPlace;
            planned.grown = planned.grown || rewritable;
        }
        if (f.fate == Fate::mended) {
            planned.slot[i] = {f.donor, f.index};
            ++planned.mended;
        }
    }
}

bool alreadyWeighed(const TrackPlan& planned, const TrackEntry& track, const std::uint8_t* id) {
    if (findEntry(track, id) >= 0) {
        return true;
    }
    for (std::int32_t a = 0; a < planned.added; ++a) {
        if (std::memcmp(planned.addedId[a], id, kSectorIdSize) == 0) {
            return true;
        }
    }
    return false;
}

// The sectors the donors hold on the track that IMAGE lacks, donor by
// donor in their tracks' order.
void addMissing(MendPlan& plan, const DumpOrder& dumps, std::int32_t t, bool rewritable) {
    TrackPlan& planned = plan.diskPlan.track[t];
    for (std::int32_t k = 1; k < dumps.count(); ++k) {
        const TrackEntry& track = plan.donorTable[k].track[t];
        for (std::int32_t j = 0; plan.partnerOf[plan.diskPlan.disk][k] >= 0 && track.state == TrackState::held &&
                                 j < track.count && planned.added < kMaxAddedKeys;
             ++j) {
            const std::uint8_t* id = track.sector[j].id;
            if (alreadyWeighed(planned, plan.imageTable.track[t], id)) {
                continue;
            }
            SectorFate f = decide(plan, dumps, t, id, nullptr);
            if (f.fate == Fate::mended && !rewritable) {
                f.fate = Fate::notInPlace;
            } else if (f.fate == Fate::mended && planned.slots == kMaxTrackSectors) {
                f.fate = Fate::trackFull;
            }
            std::memcpy(planned.addedId[planned.added], id, kSectorIdSize);
            planned.addedFate[planned.added++] = f;
            if (f.fate == Fate::mended) {
                insertSlot(plan, t, {f.donor, f.index});
                planned.grown = true;
                ++planned.mended;
            }
        }
    }
}

void planTrack(MendPlan& plan, const DumpOrder& dumps, std::int32_t t, bool rewritable) {
    const TrackEntry& track = plan.imageTable.track[t];
    TrackPlan& planned = plan.diskPlan.track[t];
    planned.added = 0;
    planned.grown = false;
    planned.mended = 0;
    planned.slots = track.count;
    for (std::int32_t i = 0; i < track.count; ++i) {
        planned.slot[i] = {0, static_cast<std::int16_t>(i)};
        planned.fate[i] = {Fate::sound, -1, -1, false};
    }
    if (track.state != TrackState::held && track.state != TrackState::absent) {
        for (std::int32_t i = 0; i < track.count; ++i) {
            planned.fate[i].fate = track.sector[i].sound ? Fate::sound : Fate::trackLeft;
        }
        return;
    }
    if (!plan.diskPlan.paired || plan.diskPlan.tangled) {
        const Fate none = plan.diskPlan.paired ? Fate::tangled : Fate::unpaired;
        for (std::int32_t i = 0; i < track.count; ++i) {
            planned.fate[i].fate = track.sector[i].sound ? Fate::sound : none;
        }
        return;
    }
    mendHeld(plan, dumps, t, rewritable);
    addMissing(plan, dumps, t, rewritable);
}

// The bytes of IMAGE's track from its start to the end of its walk.
std::int64_t heldStretch(const MendPlan& plan, const TrackEntry& track) {
    return track.end - (plan.imageTable.diskPos + track.offset);
}

// The bytes of IMAGE's track that its records hold: its stretch less the
// header of count 0 that ended it, which a track laid out anew leaves out.
std::int64_t heldRecords(const MendPlan& plan, const TrackEntry& track) {
    const std::int64_t start = plan.imageTable.diskPos + track.offset;
    const SectorEntry* last = track.count > 0 ? &track.sector[track.count - 1] : nullptr;
    return last != nullptr ? last->headerPos + recordLength(*last) - start : 0;
}

// The new layout's size: the header, IMAGE's tracks and the added ones;
// and the bytes of the old disk that the new layout does not carry: those
// no track's stretch holds, and the header of count 0 that ended a track
// laid out anew.
void sizeDisk(MendPlan& plan) {
    std::int64_t size = kDiskHeaderSize;
    std::int64_t kept = kDiskHeaderSize;
    for (std::int32_t t = 0; t < kMaxTracks; ++t) {
        const TrackEntry& track = plan.imageTable.track[t];
        const bool held = track.state == TrackState::held;
        kept += !held ? 0 : plan.diskPlan.track[t].grown ? heldRecords(plan, track) : heldStretch(plan, track);
        size += held || plan.diskPlan.track[t].grown ? plannedTrackLength(plan, t) : 0;
    }
    plan.diskPlan.newSize = size;
    plan.diskPlan.dropped = (plan.imageTable.diskEnd - plan.imageTable.diskPos) - kept;
}

}  // namespace

BlockRun blockRun(const PlanDisk& disk, const FixedCut& cut) {
    BlockRun run{0, {}};
    constexpr std::int32_t kStep = 128 << kPlanSizeCode;
    const std::int32_t steps = (cut.offset + cut.length + kStep - 1) / kStep;
    SectorAddress at{cut.track, cut.cylinder, cut.head, cut.sector};
    D88Image& image = disk.reader();
    for (; run.steps < steps && run.steps < kMaxPlanSteps && at.track < kMaxTracks; ++run.steps) {
        run.at[run.steps] = at;
        at = image.nextAddress(at);
    }
    return run;
}

void planId(const SectorAddress& at, std::uint8_t* id) {
    id[0] = static_cast<std::uint8_t>(at.cylinder);
    id[1] = static_cast<std::uint8_t>(at.head);
    id[2] = static_cast<std::uint8_t>(at.sector);
    id[3] = kPlanSizeCode;
}

void forgetPairs(PairMemo& memo) {
    std::memset(memo.selfClean, -1, sizeof memo.selfClean);
    std::memset(memo.twin, -1, sizeof memo.twin);
    std::memset(memo.rootSound, -1, sizeof memo.rootSound);
    for (auto& ofDump : memo.pair) {
        for (auto& ofDisk : ofDump) {
            for (PairMemo::Weighed& w : ofDisk) {
                w = {-1, false, false};
            }
        }
    }
}

void pairDisks(MendPlan& plan, const DumpOrder& dumps, PairMemo* memo) {
    plan.plannedDisk = -1;
    for (std::int32_t disk = 0; disk < dumps.dumpAt(0).disks; ++disk) {
        pairDisk(plan, dumps, memo, disk);
    }
    for (std::int32_t k = 1; k < dumps.count(); ++k) {
        pairUnknownDonorDisks(plan, dumps, k);
    }
    notePairs(plan, dumps);
}

bool givesAny(const MendPlan& plan, const DumpOrder& dumps, std::int32_t k) {
    for (std::int32_t disk = 0; disk < dumps.dumpAt(0).disks; ++disk) {
        if (plan.partnerOf[disk][k] >= 0) {
            return true;
        }
    }
    return false;
}

void planDisk(MendPlan& plan, const DumpOrder& dumps, std::int32_t disk) {
    if (disk == plan.plannedDisk) {
        return;
    }
    plan.plannedDisk = disk;
    plan.diskPlan.disk = disk;
    plan.diskPlan.paired = false;
    plan.diskPlan.system = plan.diskKind[disk];
    buildSectorTable(dumps.cache(), dumps.imageAt(0), disk, &plan.imageTable);
    for (std::int32_t k = 1; k < dumps.count(); ++k) {
        const std::int32_t other = plan.partnerOf[disk][k];
        if (other >= 0) {
            buildSectorTable(dumps.cache(), dumps.imageAt(k), other, &plan.donorTable[k]);
            plan.diskPlan.paired = true;
        }
    }
    // A disk cut short by the file's end is only patched: its last record
    // would not end where its header says once laid out anew.
    const bool rewritable = plan.imageTable.read &&
                            plan.imageTable.diskPos + plan.imageTable.diskSize <= dumps.imageAt(0).fileSize() &&
                            tracksApart(plan.imageTable);
    plan.diskPlan.tangled = tracksOverlap(plan.imageTable);
    plan.diskPlan.mended = 0;
    plan.diskPlan.rewrite = false;
    for (std::int32_t t = 0; t < kMaxTracks; ++t) {
        planTrack(plan, dumps, t, rewritable);
        plan.diskPlan.mended += plan.diskPlan.track[t].mended;
        plan.diskPlan.rewrite = plan.diskPlan.rewrite || plan.diskPlan.track[t].grown;
    }
    plan.diskPlan.newSize = 0;
    plan.diskPlan.dropped = 0;
    if (plan.diskPlan.rewrite) {
        sizeDisk(plan);
    }
}

RunFate runFate(MendPlan& plan, const BlockRun& run) {
    bool before = true;
    for (std::int32_t s = 0; s < run.steps; ++s) {
        std::uint8_t id[kSectorIdSize];
        planId(run.at[s], id);
        const Fate fate = fateOf(plan, run.at[s].track, id)->fate;
        if (fate != Fate::sound && fate != Fate::mended) {
            return {RunOutcome::notWhole, s};
        }
        before = before && fate == Fate::sound;
    }
    return {before ? RunOutcome::sound : RunOutcome::madeWhole, -1};
}

SectorFate* fateOf(MendPlan& plan, std::int32_t t, const std::uint8_t* id) {
    TrackPlan& planned = plan.diskPlan.track[t];
    const std::int32_t i = findEntry(plan.imageTable.track[t], id);
    if (i >= 0) {
        return &planned.fate[i];
    }
    for (std::int32_t a = 0; a < planned.added; ++a) {
        if (std::memcmp(planned.addedId[a], id, kSectorIdSize) == 0) {
            return &planned.addedFate[a];
        }
    }
    const TrackState state = plan.imageTable.track[t].state;
    const Fate held = plan.diskPlan.tangled ? Fate::tangled : Fate::noSoundCopy;
    plan.none = {state == TrackState::held || state == TrackState::absent
                     ? (plan.diskPlan.paired ? held : Fate::unpaired)
                     : Fate::trackLeft,
                 -1, -1, false};
    return &plan.none;
}

std::int64_t plannedTrackLength(const MendPlan& plan, std::int32_t t) {
    const TrackPlan& planned = plan.diskPlan.track[t];
    if (!planned.grown) {
        return heldStretch(plan, plan.imageTable.track[t]);
    }
    std::int64_t length = 0;
    for (std::int32_t p = 0; p < planned.slots; ++p) {
        length += recordLength(slotEntry(plan, t, planned.slot[p]));
    }
    return length;
}

const SectorEntry& slotEntry(const MendPlan& plan, std::int32_t t, const Slot& slot) {
    const SectorTable& table = slot.dump == 0 ? plan.imageTable : plan.donorTable[slot.dump];
    return table.track[t].sector[slot.index];
}

void describeHolders(MendPlan& plan, const DumpOrder& dumps, std::int32_t t, const std::uint8_t* id, char* text,
                     std::size_t room) {
    std::size_t used = 0;
    text[0] = '\0';
    for (std::int32_t k = 1; k < dumps.count() && used < room; ++k) {
        const TrackEntry& track = plan.donorTable[k].track[t];
        const std::int32_t j =
            plan.partnerOf[plan.diskPlan.disk][k] >= 0 && track.state == TrackState::held ? findEntry(track, id) : -1;
        if (j < 0 || !track.sector[j].sound ||
            !readEntryData(dumps.cache(), dumps.imageAt(k), track.sector[j], plan.data)) {
            continue;
        }
        const std::uint32_t crc = crc32(plan.data, track.sector[j].dataSize);
        const int n = std::snprintf(text + used, room - used, "%s%s CRC32 %08X", used > 0 ? ", " : "",
                                    dumps.dumpAt(k).shown, static_cast<unsigned>(crc));
        used += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
}

void addNote(MendNotes& notes, const char* format, ...) {
    char line[1024];
    std::va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    const std::size_t length = n > 0 ? static_cast<std::size_t>(n) : 0;
    if (notes.length + length + 2 > MendNotes::kSize) {
        ++notes.leftOut;
        return;
    }
    std::memcpy(notes.text + notes.length, line, length < sizeof line ? length : sizeof line - 1);
    notes.length += length < sizeof line ? length : sizeof line - 1;
    notes.text[notes.length++] = '\n';
    notes.text[notes.length] = '\0';
}

void printNotes(const MendNotes& notes, std::FILE* out) {
    std::fwrite(notes.text, 1, notes.length, out);
    if (notes.leftOut > 0) {
        std::fprintf(out, "... and %d more such lines\n", static_cast<int>(notes.leftOut));
    }
}

void forgetNotes(MendNotes& notes) {
    notes.length = 0;
    notes.leftOut = 0;
    notes.text[0] = '\0';
}
