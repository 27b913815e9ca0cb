// What `--mend` does with each sector of IMAGE: which donor disks pair with
// each of IMAGE's disks, and, disk by disk, the fate of every sector and the
// layout of every track once mended. The dumps are a DumpOrder of dumps.h:
// place 0 is IMAGE, the others the donors in the order given.
//
// The tables are a MendPlan, made once by whoever runs the tool: one disk
// of IMAGE is planned at a time, with the sector tables of its partners in
// the donors beside it.
#ifndef D88CUT_MEND_MEND_PLAN_H
#define D88CUT_MEND_MEND_PLAN_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "dumps/dumps.h"
#include "dumps/sector_table.h"
#include "plan/plan.h"

enum class Fate : std::uint8_t {
    sound,        // sound in IMAGE: never changed
    ambiguous,    // on its track more than once in IMAGE
    trackLeft,    // its track is left as IMAGE has it
    unpaired,     // no donor's disk pairs with its disk
    mended,
    noSoundCopy,  // no dump holds it soundly
    flagged,      // flagged in every dump
    conflict,     // the dumps that hold it soundly disagree
    notInPlace,   // the mend would change its disk's length, and the disk cannot be laid out anew
    trackFull,    // its track would hold more than kMaxTrackSectors sectors
    tangled,      // its disk's tracks lie over each other in the file
};

struct SectorFate {
    Fate fate;
    std::int8_t donor;   // mended: the dump it is taken from
    std::int16_t index;  // and its place in that dump's track
    bool named;          // the report has named it
};

// A sector of a mended track: one of IMAGE's (place 0), as it stands or with
// a donor's record in its place, or one a donor adds.
struct Slot {
    std::int8_t dump;
    std::int16_t index;
};

// A track of IMAGE once mended: the fate of each of its sectors, and of
// each sector IMAGE lacks that a donor holds; its sectors in order.
constexpr std::int32_t kMaxAddedKeys = 2 * kMaxTrackSectors;
struct TrackPlan {
    SectorFate fate[kMaxTrackSectors];
    std::int32_t added;
    std::uint8_t addedId[kMaxAddedKeys][kSectorIdSize];
    SectorFate addedFate[kMaxAddedKeys];
    std::int32_t slots;
    Slot slot[kMaxTrackSectors];
    bool grown;  // its length changes: every header's count is set right
    std::int32_t mended;
};

struct DiskPlan {
    std::int32_t disk;
    bool paired;
    bool tangled;  // its tracks share bytes: nothing of it is mended
    bool system;   // the kind its plan is cut by
    bool rewrite;  // its length changes: it is laid out anew
    std::int32_t mended;
    std::int64_t newSize;  // rewrite: the disk's new size
    std::int64_t dropped;  // rewrite: bytes of the disk no track refers to
    TrackPlan track[kMaxTracks];
};

constexpr std::int32_t leftOutPartner(std::int32_t disk) { return -2 - disk; }

// The lines printed after the blocks' lines, kept until the report ends;
// those past its room are counted.
struct MendNotes {
    static constexpr std::size_t kSize = 1 << 16;
    char text[kSize];
    std::size_t length = 0;
    std::int32_t leftOut = 0;
};

// Appends a line to the notes.
void addNote(MendNotes& notes, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
void printNotes(const MendNotes& notes, std::FILE* out);
void forgetNotes(MendNotes& notes);

// The largest data of a sector.
constexpr std::int32_t kMaxSectorData = 0x10000;
// The largest disk whose record the pairing holds whole, to find it byte for
// byte the same as another dump's: a 2HD disk is some 1.3 MB.
constexpr std::int32_t kMaxHeldDisk = 1 << 21;

// The mend's tables: the pairing of IMAGE's disks, the plan of one of them,
// the sector tables it is made of, the notes.
struct MendPlan {
    MendPlan() = default;
    MendPlan(const MendPlan&) = delete;
    MendPlan& operator=(const MendPlan&) = delete;

    // Each disk of IMAGE's partner in each donor; -1 when none was weighed,
    // and leftOutPartner(disk) when the donor's disk was weighed and is not
    // the same disk.
    std::int32_t partnerOf[kMaxDisks][kMaxDumps];
    // A disk of IMAGE with nothing to mend and nothing to say: every sector
    // sound, every track walked whole, every sector its partners hold and
    // every sector of its plan's blocks there. Found while the disks pair.
    bool cleanDisk[kMaxDisks];
    // The kind each disk of IMAGE is cut by: its boot sector's, or where
    // that is unsound its first partner's.
    bool diskKind[kMaxDisks];
    SectorTable imageTable;
    SectorTable donorTable[kMaxDumps];
    DiskPlan diskPlan;
    // The disk whose plan diskPlan holds: the report, the write and the
    // read-back of a dump with one disk to mend plan it once. A pairing
    // forgets it.
    std::int32_t plannedDisk = -1;
    // A candidate disk of a donor while the pairs are found, and the data
    // of a sector being weighed.
    SectorTable candidate;
    std::uint8_t data[kMaxSectorData];
    // The record of IMAGE's disk being paired, read whole where it fits.
    std::uint8_t diskBytes[kMaxHeldDisk];
    // What fateOf gives for a sector no table holds.
    SectorFate none;
    MendNotes notes;
};

// What the pairing weighed of the disks of a set of dumps, kept across the
// dry runs of every dump's mend (the dumps as the command names them):
// each disk's own soundness, and for each pair of disks of rank weighed by
// the majority guard the verdict and whether each side holds every sector
// of the other's. A pairing with a memo gives what one without gives.
struct PairMemo {
    // 1 when every sector of the disk is sound, every track walked whole
    // and every sector of its plan's blocks there; 0 when not; -1 not yet
    // weighed.
    std::int8_t selfClean[kMaxDumps][kMaxDisks];
    struct Weighed {
        std::int8_t other;  // the other dump's disk weighed, -1 none yet
        bool same;          // the majority guard holds
        bool holdsAll;      // this disk holds every sector the other does
    };
    Weighed pair[kMaxDumps][kMaxDisks][kMaxDumps];
    // Disks found byte for byte the same share a root (dump * kMaxDisks +
    // disk of the first of them), -1 none yet: two disks of one root are
    // weighed without reading either, since the guard between two such disks
    // holds whenever one sector of them is sound; a disk's soundness, known,
    // is its twin's of the same kind.
    std::int16_t twin[kMaxDumps][kMaxDisks];
    // Each root's disk holds a sound sector (1) or not (0).
    std::int8_t rootSound[kMaxDumps * kMaxDisks];
};
void forgetPairs(PairMemo& memo);

// Pairs every disk of IMAGE with the donors' disks: by kind and rank, or,
// for a disk whose boot sector is unsound, with the donor disk that holds
// the most of its sound sectors alike; a pair is kept only where most of
// the sectors sound in both read alike. A donor's disk whose boot sector
// is unsound pairs by content too, with the disk of IMAGE, among those
// left free, that it holds the most sound sectors of alike. Each pair left
// out, each disk no donor pairs with and each donor none of whose disks
// pairs (it gives nothing) is a line appended to the notes.
// With `memo`, what it holds is not weighed again and what is weighed is
// kept in it.
void pairDisks(MendPlan& plan, const DumpOrder& dumps, PairMemo* memo = nullptr);

// Donor `k` pairs with at least one disk of IMAGE: the mend takes from it.
bool givesAny(const MendPlan& plan, const DumpOrder& dumps, std::int32_t k);

// Plans disk `disk` of IMAGE into diskPlan, its tables loaded; the plan
// already there when it is that disk's and no pairing came after it.
void planDisk(MendPlan& plan, const DumpOrder& dumps, std::int32_t disk);

// The sector with this full ID on track `t` as diskPlan decided it: the
// fate, and for a sector IMAGE lacks that no donor holds, noSoundCopy.
SectorFate* fateOf(MendPlan& plan, std::int32_t t, const std::uint8_t* id);

// The entry a slot of track `t` stands for, in its dump's table.
const SectorEntry& slotEntry(const MendPlan& plan, std::int32_t t, const Slot& slot);

// The bytes a track IMAGE holds, or one the mend adds, takes in the copy:
// its planned records where its length changes, else its stretch as IMAGE
// holds it.
std::int64_t plannedTrackLength(const MendPlan& plan, std::int32_t t);

// The sectors of a block's run on `disk`, in the order the run reads
// them; and the full ID the plan seeks.
struct BlockRun {
    std::int32_t steps;
    SectorAddress at[kMaxPlanSteps];
};
BlockRun blockRun(const PlanDisk& disk, const FixedCut& cut);
void planId(const SectorAddress& at, std::uint8_t* id);

// What the plan of the disk in diskPlan makes of a block's run: every
// sector sound in IMAGE, made whole (each sector sound or mended), or not
// whole, from its step `bad` on.
enum class RunOutcome : std::uint8_t { sound, madeWhole, notWhole };
struct RunFate {
    RunOutcome outcome;
    std::int32_t bad;
};
RunFate runFate(MendPlan& plan, const BlockRun& run);

// The dumps that hold a sector soundly, each with the CRC32 of its data,
// as "a.d88 CRC32 0123abcd, b.d88 CRC32 ..." in `text`.
void describeHolders(MendPlan& plan, const DumpOrder& dumps, std::int32_t t, const std::uint8_t* id, char* text,
                     std::size_t room);

#endif
