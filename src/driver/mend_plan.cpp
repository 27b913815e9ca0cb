// The pairing of IMAGE's disks with the donors' and the fate of each of
// IMAGE's sectors: what the mend takes, from where, and where it goes.
#include "driver/mend_plan.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "bps/bps.h"
#include "report/report_words.h"

std::int32_t partnerOf[kMaxDisks][kMaxDumps];
bool cleanDisk[kMaxDisks];
bool diskKind[kMaxDisks];
SectorTable imageTable;
SectorTable donorTable[kMaxDumps];
DiskPlan diskPlan;

namespace {

// The data of two sectors being weighed.
constexpr std::int32_t kMaxData = 0x10000;
std::uint8_t dataA[kMaxData];

// A candidate disk of a donor while the pairs are found.
SectorTable candidate;

// The disk whose plan diskPlan holds: the report, the write and the read-back
// of a dump with one disk to mend plan it once. The pairing loads imageTable
// anew, and so forgets it.
std::int32_t plannedDisk = -1;

constexpr std::size_t kNotesSize = 1 << 16;
char notes[kNotesSize];
std::size_t notesLength;
std::int32_t notesLeftOut;

bool isDeleted(const SectorEntry& s) { return s.deleted != 0 || s.status == 0x10; }

// Two sound sectors read alike: the same data, byte for byte, and the same
// deleted mark.
bool readAlike(D88Image& a, const SectorEntry& x, D88Image& b, const SectorEntry& y) {
    if (x.dataSize != y.dataSize || x.deleted != y.deleted || isDeleted(x) != isDeleted(y)) {
        return false;
    }
    // Sound sectors hold all their data; they are weighed where the cache
    // holds them (one image's second view could replace its first).
    std::int32_t gotX = 0;
    std::int32_t gotY = 0;
    const std::uint8_t* bytesX = dataA;
    if (&a == &b) {
        gotX = readEntryData(a, x, dataA) ? x.stored : 0;
    } else {
        bytesX = cachedView(a, x.headerPos + kSectorHeaderSize, x.stored, &gotX);
    }
    const std::uint8_t* bytesY = cachedView(b, y.headerPos + kSectorHeaderSize, y.stored, &gotY);
    return gotX == x.stored && gotY == y.stored &&
           (x.stored == 0 || std::memcmp(bytesX, bytesY, static_cast<std::size_t>(x.stored)) == 0);
}

struct Likeness {
    std::int32_t both;  // sectors sound in both disks
    std::int32_t alike;
};

// Sectors sound in both disks, and how many of them read alike; with
// `majority`, the count stops once more than half of them do.
Likeness likeness(const SectorTable& a, D88Image& imageB, const SectorTable& b, bool majority) {
    Likeness l{0, 0};
    for (std::int32_t t = 0; t < kMaxTracks; ++t) {
        const TrackEntry& ta = a.track[t];
        for (std::int32_t i = 0; ta.state == TrackState::held && i < ta.count; ++i) {
            const std::int32_t j = findEntry(b.track[t], ta.sector[i].id, i);
            l.both += ta.sector[i].sound && j >= 0 && b.track[t].state == TrackState::held && b.track[t].sector[j].sound;
        }
    }
    for (std::int32_t t = 0; t < kMaxTracks && !(majority && l.alike * 2 > l.both); ++t) {
        const TrackEntry& ta = a.track[t];
        const TrackEntry& tb = b.track[t];
        for (std::int32_t i = 0; ta.state == TrackState::held && tb.state == TrackState::held && i < ta.count; ++i) {
            const std::int32_t j = findEntry(tb, ta.sector[i].id, i);
            if (ta.sector[i].sound && j >= 0 && tb.sector[j].sound &&
                readAlike(dumpImage[0], ta.sector[i], imageB, tb.sector[j])) {
                ++l.alike;
            }
        }
    }
    return l;
}

// The donor's disk that holds the most of the sound sectors of IMAGE's
// disk in imageTable alike, or -1 when none holds any.
std::int32_t mostAlike(std::int32_t dump) {
    std::int32_t best = -1;
    std::int32_t bestAlike = 0;
    for (std::int32_t disk = 0; disk < dumps[dump].disks; ++disk) {
        buildSectorTable(dumpImage[dump], disk, &candidate);
        const Likeness l = likeness(imageTable, dumpImage[dump], candidate, false);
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
bool holdsPlan(std::int32_t disk, bool system) {
    dumpImage[0].selectDisk(disk);
    dumpImage[0].setSectorRange(kSectorsFirst, kSectorsLast);
    char name[kCutNameSize];
    FixedCut cut{};
    for (std::int32_t index = 0; plannedCut(system, index, name, &cut); ++index) {
        const BlockRun run = blockRun(cut);
        for (std::int32_t s = 0; s < run.steps; ++s) {
            std::uint8_t id[kSectorIdSize];
            planId(run.at[s], id);
            if (findEntry(imageTable.track[run.at[s].track], id) < 0) {
                return false;
            }
        }
    }
    return true;
}

// The majority guard: most of the sectors sound in both disks read alike.
bool sameDisk(const Likeness& l) { return l.alike * 2 > l.both; }

// A disk whose boot sector is unsound has no rank (dumps.h): it pairs by
// content.
void pairDisk(std::int32_t disk) {
    buildSectorTable(dumpImage[0], disk, &imageTable);
    const bool system = dumps[0].disk[disk].system;
    const std::int32_t rank = dumps[0].disk[disk].rank;
    const bool known = rank > 0;
    bool clean = allSound(imageTable) && holdsPlan(disk, system);
    bool any = false;
    bool kindKnown = known;
    diskKind[disk] = system;
    for (std::int32_t k = 1; k < dumpCount; ++k) {
        partnerOf[disk][k] = -1;
        const std::int32_t other = known ? findPartner(k, system, rank) : mostAlike(k);
        if (other < 0) {
            continue;
        }
        buildSectorTable(dumpImage[k], other, &candidate);
        if (!sameDisk(likeness(imageTable, dumpImage[k], candidate, true))) {
            partnerOf[disk][k] = leftOutPartner(other);
            continue;
        }
        partnerOf[disk][k] = other;
        // A boot sector that cannot be read soundly does not tell the
        // kind: the first partner's whose boot sector is sound does, or
        // failing that the first partner's.
        const bool partnerKnown = dumps[k].disk[other].rank > 0;
        if (!kindKnown && (partnerKnown || !any)) {
            diskKind[disk] = dumps[k].disk[other].system;
            kindKnown = partnerKnown;
        }
        any = true;
        clean = clean && holdsAll(imageTable, candidate);
    }
    cleanDisk[disk] = clean && any;
}

bool takenInDonor(std::int32_t k, std::int32_t other) {
    for (std::int32_t disk = 0; disk < dumps[0].disks; ++disk) {
        if (partnerOf[disk][k] == other) {
            return true;
        }
    }
    return false;
}

// The disk of IMAGE not yet weighed against donor `k` that the donor's disk
// in candidate holds the most sound sectors of alike, or -1.
std::int32_t mostAlikeFree(std::int32_t k) {
    std::int32_t best = -1;
    std::int32_t bestAlike = 0;
    for (std::int32_t disk = 0; disk < dumps[0].disks; ++disk) {
        if (partnerOf[disk][k] != -1) {
            continue;
        }
        buildSectorTable(dumpImage[0], disk, &imageTable);
        const Likeness l = likeness(imageTable, dumpImage[k], candidate, false);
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
void pairUnknownDonorDisks(std::int32_t k) {
    for (std::int32_t other = 0; other < dumps[k].disks; ++other) {
        if (dumps[k].disk[other].rank > 0 || takenInDonor(k, other)) {
            continue;
        }
        buildSectorTable(dumpImage[k], other, &candidate);
        const std::int32_t disk = mostAlikeFree(k);
        if (disk < 0) {
            continue;
        }
        buildSectorTable(dumpImage[0], disk, &imageTable);
        const bool same = sameDisk(likeness(imageTable, dumpImage[k], candidate, true));
        partnerOf[disk][k] = same ? other : leftOutPartner(other);
        cleanDisk[disk] = false;
    }
}

// The notes of the pairing, disk by disk of IMAGE: the pairs left out, a
// disk no donor pairs with; then each donor that pairs with nothing, in
// one line of its own. A name shows as lineText writes it.
void notePairs() {
    char name[4 * 17 + 1];
    for (std::int32_t disk = 0; disk < dumps[0].disks; ++disk) {
        bool any = false;
        for (std::int32_t k = 1; k < dumpCount; ++k) {
            const std::int32_t other = partnerOf[disk][k];
            any = any || other >= 0;
            if (other < -1 && givesAny(k)) {
                dumpImage[k].selectDisk(leftOutPartner(other));
                lineText(dumpImage[k].diskName(), name, sizeof name);
                addNote("%s: disk %d (%s) is not the same disk as disk %d of %s; left out", dumps[k].shown,
                        static_cast<int>(leftOutPartner(other) + 1), name,
                        static_cast<int>(disk + 1), dumps[0].shown);
            }
        }
        if (!any) {
            dumpImage[0].selectDisk(disk);
            lineText(dumpImage[0].diskName(), name, sizeof name);
            addNote("%s: disk %d (%s) pairs with no donor's disk; left as it is", dumps[0].shown,
                    static_cast<int>(disk + 1), name);
        }
    }
    for (std::int32_t k = 1; k < dumpCount; ++k) {
        if (!givesAny(k)) {
            addNote("%s: none of its disks pairs with a disk of %s; left out", dumps[k].shown, dumps[0].shown);
        }
    }
}

// The fate of a sector IMAGE lacks or holds unsoundly (`held`, or null):
// taken from the first donor that holds it soundly when every such donor
// agrees with it.
SectorFate decide(std::int32_t t, const std::uint8_t* id, const SectorEntry* held) {
    SectorFate f{Fate::noSoundCopy, -1, -1, false};
    bool flaggedEverywhere = held != nullptr && !(held->status == 0x00 || held->status == 0x10);
    const SectorEntry* first = nullptr;
    for (std::int32_t k = 1; k < dumpCount; ++k) {
        if (partnerOf[diskPlan.disk][k] < 0) {
            continue;
        }
        const TrackEntry& track = donorTable[k].track[t];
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
        } else if (!readAlike(dumpImage[f.donor], *first, dumpImage[k], s)) {
            f.fate = Fate::conflict;
            return f;
        }
    }
    if (first == nullptr && flaggedEverywhere) {
        f.fate = Fate::flagged;
    }
    return f;
}

bool slotHasId(std::int32_t t, const Slot& slot, const std::uint8_t* id) {
    return std::memcmp(slotEntry(t, slot).id, id, kSectorIdSize) == 0;
}

// A sector a donor adds goes right after the nearest sector before it in
// that donor's track that the mended track holds, or at the track's start.
void insertSlot(std::int32_t t, const Slot& slot) {
    TrackPlan& plan = diskPlan.track[t];
    const TrackEntry& from = donorTable[slot.dump].track[t];
    std::int32_t at = 0;
    for (std::int32_t j = slot.index - 1; j >= 0 && at == 0; --j) {
        for (std::int32_t p = 0; p < plan.slots; ++p) {
            if (slotHasId(t, plan.slot[p], from.sector[j].id)) {
                at = p + 1;
                break;
            }
        }
    }
    for (std::int32_t p = plan.slots; p > at; --p) {
        plan.slot[p] = plan.slot[p - 1];
    }
    plan.slot[at] = slot;
    ++plan.slots;
}

void mendHeld(std::int32_t t, bool rewritable) {
    const TrackEntry& track = imageTable.track[t];
    TrackPlan& plan = diskPlan.track[t];
    for (std::int32_t i = 0; i < track.count; ++i) {
        const SectorEntry& s = track.sector[i];
        SectorFate& f = plan.fate[i];
        if (s.sound || s.copies > 1) {
            f = {s.sound ? Fate::sound : Fate::ambiguous, -1, -1, false};
            continue;
        }
        f = decide(t, s.id, &s);
        // A record cut short by the file's end changes its length too.
        if (f.fate == Fate::mended &&
            recordLength(donorTable[f.donor].track[t].sector[f.index]) != kSectorHeaderSize + s.stored) {
            f.fate = rewritable ? Fate::mended : Fate::notInPlace;
            plan.grown = plan.grown || rewritable;
        }
        if (f.fate == Fate::mended) {
            plan.slot[i] = {f.donor, f.index};
            ++plan.mended;
        }
    }
}

bool alreadyWeighed(const TrackPlan& plan, const TrackEntry& track, const std::uint8_t* id) {
    if (findEntry(track, id) >= 0) {
        return true;
    }
    for (std::int32_t a = 0; a < plan.added; ++a) {
        if (std::memcmp(plan.addedId[a], id, kSectorIdSize) == 0) {
            return true;
        }
    }
    return false;
}

// The sectors the donors hold on the track that IMAGE lacks, donor by
// donor in their tracks' order.
void addMissing(std::int32_t t, bool rewritable) {
    TrackPlan& plan = diskPlan.track[t];
    for (std::int32_t k = 1; k < dumpCount; ++k) {
        const TrackEntry& track = donorTable[k].track[t];
        for (std::int32_t j = 0; partnerOf[diskPlan.disk][k] >= 0 && track.state == TrackState::held &&
                                 j < track.count && plan.added < kMaxAddedKeys;
             ++j) {
            const std::uint8_t* id = track.sector[j].id;
            if (alreadyWeighed(plan, imageTable.track[t], id)) {
                continue;
            }
            SectorFate f = decide(t, id, nullptr);
            if (f.fate == Fate::mended && !rewritable) {
                f.fate = Fate::notInPlace;
            } else if (f.fate == Fate::mended && plan.slots == kMaxTrackSectors) {
                f.fate = Fate::trackFull;
            }
            std::memcpy(plan.addedId[plan.added], id, kSectorIdSize);
            plan.addedFate[plan.added++] = f;
            if (f.fate == Fate::mended) {
                insertSlot(t, {f.donor, f.index});
                plan.grown = true;
                ++plan.mended;
            }
        }
    }
}

void planTrack(std::int32_t t, bool rewritable) {
    const TrackEntry& track = imageTable.track[t];
    TrackPlan& plan = diskPlan.track[t];
    plan.added = 0;
    plan.grown = false;
    plan.mended = 0;
    plan.slots = track.count;
    for (std::int32_t i = 0; i < track.count; ++i) {
        plan.slot[i] = {0, static_cast<std::int16_t>(i)};
        plan.fate[i] = {Fate::sound, -1, -1, false};
    }
    if (track.state != TrackState::held && track.state != TrackState::absent) {
        for (std::int32_t i = 0; i < track.count; ++i) {
            plan.fate[i].fate = track.sector[i].sound ? Fate::sound : Fate::trackLeft;
        }
        return;
    }
    if (!diskPlan.paired || diskPlan.tangled) {
        const Fate none = diskPlan.paired ? Fate::tangled : Fate::unpaired;
        for (std::int32_t i = 0; i < track.count; ++i) {
            plan.fate[i].fate = track.sector[i].sound ? Fate::sound : none;
        }
        return;
    }
    mendHeld(t, rewritable);
    addMissing(t, rewritable);
}

// The bytes of IMAGE's track from its start to the end of its walk.
std::int64_t heldStretch(const TrackEntry& track) { return track.end - (imageTable.diskPos + track.offset); }

// The bytes of IMAGE's track that its records hold: its stretch less the
// header of count 0 that ended it, which a track laid out anew leaves out.
std::int64_t heldRecords(const TrackEntry& track) {
    const std::int64_t start = imageTable.diskPos + track.offset;
    const SectorEntry* last = track.count > 0 ? &track.sector[track.count - 1] : nullptr;
    return last != nullptr ? last->headerPos + recordLength(*last) - start : 0;
}

// The new layout's size: the header, IMAGE's tracks and the added ones;
// and the bytes of the old disk that the new layout does not carry: those
// no track's stretch holds, and the header of count 0 that ended a track
// laid out anew.
void sizeDisk() {
    std::int64_t size = kDiskHeaderSize;
    std::int64_t kept = kDiskHeaderSize;
    for (std::int32_t t = 0; t < kMaxTracks; ++t) {
        const TrackEntry& track = imageTable.track[t];
        const bool held = track.state == TrackState::held;
        kept += !held ? 0 : diskPlan.track[t].grown ? heldRecords(track) : heldStretch(track);
        size += held || diskPlan.track[t].grown ? plannedTrackLength(t) : 0;
    }
    diskPlan.newSize = size;
    diskPlan.dropped = (imageTable.diskEnd - imageTable.diskPos) - kept;
}

}  // namespace

BlockRun blockRun(const FixedCut& cut) {
    BlockRun run{0, {}};
    constexpr std::int32_t kStep = 128 << kPlanSizeCode;
    const std::int32_t steps = (cut.offset + cut.length + kStep - 1) / kStep;
    SectorAddress at{cut.track, cut.cylinder, cut.head, cut.sector};
    for (; run.steps < steps && run.steps < kMaxPlanSteps && at.track < kMaxTracks; ++run.steps) {
        run.at[run.steps] = at;
        at = dumpImage[0].nextAddress(at);
    }
    return run;
}

void planId(const SectorAddress& at, std::uint8_t* id) {
    id[0] = static_cast<std::uint8_t>(at.cylinder);
    id[1] = static_cast<std::uint8_t>(at.head);
    id[2] = static_cast<std::uint8_t>(at.sector);
    id[3] = kPlanSizeCode;
}

void pairDisks() {
    plannedDisk = -1;
    for (std::int32_t disk = 0; disk < dumps[0].disks; ++disk) {
        pairDisk(disk);
    }
    for (std::int32_t k = 1; k < dumpCount; ++k) {
        pairUnknownDonorDisks(k);
    }
    notePairs();
}

bool givesAny(std::int32_t k) {
    for (std::int32_t disk = 0; disk < dumps[0].disks; ++disk) {
        if (partnerOf[disk][k] >= 0) {
            return true;
        }
    }
    return false;
}

void planDisk(std::int32_t disk) {
    if (disk == plannedDisk) {
        return;
    }
    plannedDisk = disk;
    diskPlan.disk = disk;
    diskPlan.paired = false;
    diskPlan.system = diskKind[disk];
    buildSectorTable(dumpImage[0], disk, &imageTable);
    for (std::int32_t k = 1; k < dumpCount; ++k) {
        const std::int32_t other = partnerOf[disk][k];
        if (other >= 0) {
            buildSectorTable(dumpImage[k], other, &donorTable[k]);
            diskPlan.paired = true;
        }
    }
    // A disk cut short by the file's end is only patched: its last record
    // would not end where its header says once laid out anew.
    const bool rewritable = imageTable.read && imageTable.diskPos + imageTable.diskSize <= dumpImage[0].fileSize() &&
                            tracksApart(imageTable);
    diskPlan.tangled = tracksOverlap(imageTable);
    diskPlan.mended = 0;
    diskPlan.rewrite = false;
    for (std::int32_t t = 0; t < kMaxTracks; ++t) {
        planTrack(t, rewritable);
        diskPlan.mended += diskPlan.track[t].mended;
        diskPlan.rewrite = diskPlan.rewrite || diskPlan.track[t].grown;
    }
    diskPlan.newSize = 0;
    diskPlan.dropped = 0;
    if (diskPlan.rewrite) {
        sizeDisk();
    }
}

RunFate runFate(const BlockRun& run) {
    bool before = true;
    for (std::int32_t s = 0; s < run.steps; ++s) {
        std::uint8_t id[kSectorIdSize];
        planId(run.at[s], id);
        const Fate fate = fateOf(run.at[s].track, id)->fate;
        if (fate != Fate::sound && fate != Fate::mended) {
            return {RunOutcome::notWhole, s};
        }
        before = before && fate == Fate::sound;
    }
    return {before ? RunOutcome::sound : RunOutcome::madeWhole, -1};
}

SectorFate* fateOf(std::int32_t t, const std::uint8_t* id) {
    static SectorFate none;
    TrackPlan& plan = diskPlan.track[t];
    const std::int32_t i = findEntry(imageTable.track[t], id);
    if (i >= 0) {
        return &plan.fate[i];
    }
    for (std::int32_t a = 0; a < plan.added; ++a) {
        if (std::memcmp(plan.addedId[a], id, kSectorIdSize) == 0) {
            return &plan.addedFate[a];
        }
    }
    const TrackState state = imageTable.track[t].state;
    const Fate held = diskPlan.tangled ? Fate::tangled : Fate::noSoundCopy;
    none = {state == TrackState::held || state == TrackState::absent ? (diskPlan.paired ? held : Fate::unpaired)
                                                                     : Fate::trackLeft,
            -1, -1, false};
    return &none;
}

std::int64_t plannedTrackLength(std::int32_t t) {
    const TrackPlan& plan = diskPlan.track[t];
    if (!plan.grown) {
        return heldStretch(imageTable.track[t]);
    }
    std::int64_t length = 0;
    for (std::int32_t p = 0; p < plan.slots; ++p) {
        length += recordLength(slotEntry(t, plan.slot[p]));
    }
    return length;
}

const SectorEntry& slotEntry(std::int32_t t, const Slot& slot) {
    const SectorTable& table = slot.dump == 0 ? imageTable : donorTable[slot.dump];
    return table.track[t].sector[slot.index];
}

void describeHolders(std::int32_t t, const std::uint8_t* id, char* text, std::size_t room) {
    std::size_t used = 0;
    text[0] = '\0';
    for (std::int32_t k = 1; k < dumpCount && used < room; ++k) {
        const TrackEntry& track = donorTable[k].track[t];
        const std::int32_t j =
            partnerOf[diskPlan.disk][k] >= 0 && track.state == TrackState::held ? findEntry(track, id) : -1;
        if (j < 0 || !track.sector[j].sound || !readEntryData(dumpImage[k], track.sector[j], dataA)) {
            continue;
        }
        const std::uint32_t crc = crc32(dataA, track.sector[j].dataSize);
        const int n = std::snprintf(text + used, room - used, "%s%s CRC32 %08X", used > 0 ? ", " : "",
                                    dumps[k].shown, static_cast<unsigned>(crc));
        used += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
}

void addNote(const char* format, ...) {
    char line[1024];
    std::va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    const std::size_t length = n > 0 ? static_cast<std::size_t>(n) : 0;
    if (notesLength + length + 2 > kNotesSize) {
        ++notesLeftOut;
        return;
    }
    std::memcpy(notes + notesLength, line, length < sizeof line ? length : sizeof line - 1);
    notesLength += length < sizeof line ? length : sizeof line - 1;
    notes[notesLength++] = '\n';
    notes[notesLength] = '\0';
}

void printNotes(std::FILE* out) {
    std::fwrite(notes, 1, notesLength, out);
    if (notesLeftOut > 0) {
        std::fprintf(out, "... and %d more such lines\n", static_cast<int>(notesLeftOut));
    }
}

void forgetNotes() {
    notesLength = 0;
    notesLeftOut = 0;
    notes[0] = '\0';
}
