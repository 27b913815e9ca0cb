// `d88cut --mend`: the dumps opened, the disks paired, every disk planned
// and reported block by block, the copy written and read back.
#include "driver/mend.h"

#include <cstring>

#include "driver/dumps.h"
#include "driver/mend_plan.h"
#include "driver/mend_write.h"
#include "report/report_words.h"
#include "host/host.h"
#include "plan/plan.h"

namespace {

// Sums over the disks of IMAGE. Blocks that were sound from the start are in neither madeWhole nor
// notWhole.
struct Totals {
    std::int32_t mended;
    std::int32_t named;  // mended sectors a block's line names
    std::int32_t madeWhole;
    std::int32_t notWhole;
    std::int32_t conflicts;
    std::int64_t dropped;
};

// Set by reportAll for the disks that get at least one mended sector, then handed to both
// writeMended and checkMended, so the two work from the same list.
bool changedDisk[kMaxDisks];

// A sector by its full ID; the size code only where it is not the plan's.
void sectorWords(std::int32_t t, const std::uint8_t* id, char* text, std::size_t room) {
    // Stays empty for the plan's own size code, so the usual sector reads "sector C0 H0 R1 of
    // track 0" and one with size code 3 gets " N3" after R1.
    char size[8] = "";
    if (id[3] != kPlanSizeCode) {
        std::snprintf(size, sizeof size, " N%d", id[3]);
    }
    std::snprintf(text, room, "sector C%d H%d R%d%s of track %d", id[0], id[1], id[2], size, static_cast<int>(t));
}

// Why a sector stays as IMAGE has it, in words.
void reasonWords(std::int32_t t, const std::uint8_t* id, const SectorFate& f, char* text, std::size_t room) {
    char sector[64];
    sectorWords(t, id, sector, sizeof sector);
    // Smaller than the 1024 bytes that callers give for the reason, so that the holders, the
    // sector and the words around them fit together.
    char holders[768];
    switch (f.fate) {
    case Fate::conflict:
        describeHolders(t, id, holders, sizeof holders);
        std::snprintf(text, room, "the dumps disagree on %s (%s)", sector, holders);
        break;
    case Fate::flagged:
        std::snprintf(text, room, "%s is flagged in every dump", sector);
        break;
    case Fate::ambiguous:
        std::snprintf(text, room, "%s is on its track more than once", sector);
        break;
    case Fate::trackLeft:
        std::snprintf(text, room, "track %d is left as it is: %s", static_cast<int>(t),
                      trackStateWords(imageTable.track[t].state));
        break;
    case Fate::unpaired:
        std::snprintf(text, room, "no donor's disk pairs with its disk");
        break;
    case Fate::tangled:
        std::snprintf(text, room, "the tracks of its disk lie over each other in the file");
        break;
    case Fate::notInPlace:
        std::snprintf(text, room, "%s would change the length of its disk, which cannot be laid out anew", sector);
        break;
    case Fate::trackFull:
        std::snprintf(text, room, "%s would make its track hold more than %d sectors", sector,
                      static_cast<int>(kMaxTrackSectors));
        break;
    // Three fates share one text. The switch has no default, so a new fate needs its own case, or
    // text would be left unset.
    case Fate::noSoundCopy:
    case Fate::sound:
    case Fate::mended:
        std::snprintf(text, room, "no dump holds %s soundly", sector);
        break;
    }
}

// "mending ... NAME: sector ... from DONOR, ..." for a block the mend makes
// whole; "not mended ... NAME: REASON" for one it leaves short of that.
void reportBlock(std::FILE* out, const char* name, const BlockRun& run, Totals* totals) {
    // The outcome of the run decides all: a sound block prints nothing and counts nowhere.
    const RunFate whole = runFate(run);
    if (whole.outcome == RunOutcome::sound) {
        return;
    }
    const std::int32_t bad = whole.bad;
    std::uint8_t id[kSectorIdSize];
    if (whole.outcome == RunOutcome::notWhole) {
        // The step at bad is the one that keeps the block from being whole, and the only one whose
        // reason is printed.
        planId(run.at[bad], id);
        SectorFate* f = fateOf(run.at[bad].track, id);
        char reason[1024];
        reasonWords(run.at[bad].track, id, *f, reason, sizeof reason);
        // Marks the sector as told, so noteRest does not report the same conflict again. The mark
        // is on the sector's fate, which other blocks using that sector share.
        f->named = true;
        std::fprintf(out, "not mended ... %s: %s\n", name, reason);
        ++totals->notWhole;
        return;
    }
    std::fprintf(out, "mending ... %s:", name);
    // A space before the first sector, then a comma before each further one.
    const char* separator = " ";
    for (std::int32_t s = 0; s < run.steps; ++s) {
        planId(run.at[s], id);
        SectorFate* f = fateOf(run.at[s].track, id);
        if (f->fate == Fate::mended) {
            char sector[64];
            sectorWords(run.at[s].track, id, sector, sizeof sector);
            std::fprintf(out, "%s%s from %s", separator, sector, dumps[f->donor].shown);
            separator = ", ";
            // Counted before the mark is set on the next line; the other way round nothing would
            // be counted. A mended sector shared by two blocks is printed for both but counted
            // once.
            totals->named += f->named ? 0 : 1;
            f->named = true;
        }
    }
    std::fputc('\n', out);
    ++totals->madeWhole;
}

// Needs the plan of this disk in diskPlan, so planDisk must have run for it just before. It also
// fixes which sectors count as named, on which noteRest relies.
void reportBlocks(std::FILE* out, std::int32_t disk, Totals* totals) {
    selectForPlan(dumpImage[0], disk);
    // How many disks of IMAGE are cut by the same plan. With more than one, the block's name alone
    // would be ambiguous and the disk's number is added.
    std::int32_t ofKind = 0;
    for (std::int32_t d = 0; d < dumps[0].disks; ++d) {
        ofKind += diskKind[d] == diskPlan.system ? 1 : 0;
    }
    char name[kCutNameSize];
    FixedCut cut{};
    for (std::int32_t index = 0; plannedCut(diskPlan.system, index, name, &cut); ++index) {
        // The 24 extra bytes hold " of disk " (9 characters) and a number of up to 11. Where the
        // format is only "%s", the number is an unused argument, which printf functions ignore.
        char shown[kCutNameSize + 24];
        std::snprintf(shown, sizeof shown, ofKind > 1 ? "%s of disk %d" : "%s", name, static_cast<int>(disk + 1));
        reportBlock(out, shown, blockRun(cut), totals);
    }
}

// The disk's sectors the dumps disagree on that no block's line named, and
// its tracks left as they stand.
void noteRest(std::int32_t disk, Totals* totals) {
    // Runs after reportBlocks, whose marks tell which conflicts have already been printed.
    for (std::int32_t t = 0; t < kMaxTracks; ++t) {
        TrackPlan& plan = diskPlan.track[t];
        const TrackEntry& track = imageTable.track[t];
        // One index runs over the sectors the track has and then over those the mend adds. With 16
        // present and 2 added, index 15 is the last present one and 16 is the first added.
        const std::int32_t count = track.count + plan.added;
        for (std::int32_t i = 0; i < count; ++i) {
            SectorFate& f = i < track.count ? plan.fate[i] : plan.addedFate[i - track.count];
            const std::uint8_t* id = i < track.count ? track.sector[i].id : plan.addedId[i - track.count];
            // Each conflict is counted here, named or not, so the total does not depend on which
            // blocks were reported.
            totals->conflicts += f.fate == Fate::conflict ? 1 : 0;
            if (f.fate == Fate::conflict && !f.named) {
                char reason[1024];
                reasonWords(t, id, f, reason, sizeof reason);
                addNote("not mended ... disk %d: %s", static_cast<int>(disk + 1), reason);
            }
        }
        // An unpaired disk gets no such notes for its tracks, and a track that is held or absent
        // has nothing to explain.
        if (diskPlan.paired && track.state != TrackState::held && track.state != TrackState::absent) {
            addNote("%s: track %d of disk %d is left as it is: %s", dumps[0].shown, static_cast<int>(t),
                    static_cast<int>(disk + 1), trackStateWords(track.state));
        }
    }
}

// Plans and reports one disk at a time. diskPlan is shared and filled anew for each disk, so its
// lines, notes and sums must be taken before the loop goes on.
Totals reportAll(std::FILE* out) {
    Totals totals{};
    for (std::int32_t d = 0; d < dumps[0].disks; ++d) {
        changedDisk[d] = false;
        // A clean disk is not planned at all; its entry has already been set to false, so nothing
        // from an earlier run stays in changedDisk.
        if (cleanDisk[d]) {
            continue;
        }
        planDisk(d);
        reportBlocks(out, d, &totals);
        noteRest(d, &totals);
        changedDisk[d] = diskPlan.mended > 0;
        totals.mended += diskPlan.mended;
        totals.dropped += diskPlan.dropped;
    }
    return totals;
}

const char* plural(long long n, const char* one, const char* more) { return n == 1 ? one : more; }

void printSummary(std::FILE* out, const char* newImage, const Totals& totals) {
    // The mended sectors that no block's line named. Those in a block that is still not whole are
    // among them, as its line gives only what holds it back.
    std::fprintf(out, "other sectors mended: %d\n", static_cast<int>(totals.mended - totals.named));
    std::fprintf(out, "%s: %d %s mended, %d %s made whole, %d %s not whole, %d %s the dumps disagree on, %lld %s",
                 newImage, static_cast<int>(totals.mended), plural(totals.mended, "sector", "sectors"),
                 static_cast<int>(totals.madeWhole), plural(totals.madeWhole, "block", "blocks"),
                 static_cast<int>(totals.notWhole), plural(totals.notWhole, "block", "blocks"),
                 static_cast<int>(totals.conflicts), plural(totals.conflicts, "sector", "sectors"),
                 static_cast<long long>(totals.dropped), plural(totals.dropped, "byte", "bytes"));
    std::fprintf(out, " that no track refers to dropped\n");
}

// NEWIMAGE may be none of the dumps, nor a device, a FIFO or a socket.
bool newImageApart(const char* newImage, const char* shown, std::FILE* err) {
    if (notRegularFile(newImage)) {
        std::fprintf(err, "%s: cannot write: %s; nothing written\n", shown, writeErrorWords(kNotRegularFile));
        return false;
    }
    // Starts at 0, so IMAGE itself is refused as well as the donors. The dumps must be open by
    // now, since their paths are read from the table.
    for (std::int32_t k = 0; k < dumpCount; ++k) {
        if (sameFile(dumps[k].path, newImage)) {
            std::fprintf(err, "%s: is %s itself; nothing written, the dumps are left as they are\n", shown,
                         dumps[k].shown);
            return false;
        }
    }
    return true;
}

// Writes the copy into output, reads it back and only then commits it under the new name. A
// failure at any step returns false with its own message.
bool writeAndCommit(Replacement& output, const char* image, const char* newImage, const char* shown, std::FILE* err) {
    const int error = writeMended(output, image, newImage, changedDisk);
    if (error != 0) {
        std::fprintf(err, "%s: cannot write: %s; nothing written\n", shown, writeErrorWords(error));
        return false;
    }
    char why[96];
    // Must come before the commit: a copy that reads back differently is abandoned and never takes
    // the place of newImage.
    if (!checkMended(output, changedDisk, why, sizeof why)) {
        output.abandon();
        std::fprintf(err, "%s: the copy does not read back as written at %s; nothing written\n", shown, why);
        return false;
    }
    const int renamed = output.commit(newImage);
    if (renamed != 0) {
        std::fprintf(err, "%s: cannot write: %s; nothing written\n", shown, writeErrorWords(renamed));
        return false;
    }
    return true;
}

// The kind a disk of IMAGE is cut by and the rank of the disk it stands
// for, from the pairs just found: the first partner's with a rank.
DumpDisk standsFor(std::int32_t disk) {
    // A disk with a rank of its own stands for itself; partners are looked at only when its rank
    // is 0.
    const DumpDisk own = dumps[0].disk[disk];
    if (own.rank > 0) {
        return own;
    }
    for (std::int32_t k = 1; k < dumpCount; ++k) {
        const std::int32_t other = partnerOf[disk][k];
        if (other >= 0 && dumps[k].disk[other].rank > 0) {
            return {diskKind[disk], dumps[k].disk[other].rank};
        }
    }
    // No partner has a rank either: the kind is still known, and rank 0 says that the disk's place
    // is not.
    return {diskKind[disk], 0};
}

// The disk just planned: the blocks the mend makes whole, each mended
// sector they hold counted once; the rest of its mended sectors are other
// sectors, the boot sector among them or not.
void forecastDisk(std::int32_t d, MendForecast* forecast) {
    bool* whole = forecast->madeWhole[d];
    // The row is cleared first, because a clean disk returns early and the loop below ends with
    // the plan, leaving the later entries untouched.
    for (std::int32_t b = 0; b < kMaxPlanCuts; ++b) {
        whole[b] = false;
    }
    forecast->bootMended[d] = false;
    if (cleanDisk[d]) {
        return;
    }
    planDisk(d);
    selectForPlan(dumpImage[0], d);
    char name[kCutNameSize];
    FixedCut cut{};
    std::int32_t named = 0;
    // Stops at the end of the plan or of the row in madeWhole, whichever comes first.
    for (std::int32_t b = 0; b < kMaxPlanCuts && plannedCut(diskKind[d], b, name, &cut); ++b) {
        const BlockRun run = blockRun(cut);
        whole[b] = runFate(run).outcome == RunOutcome::madeWhole;
        // A block that does not become whole is passed over, so its mended sectors fall under the
        // other sectors, as in the real report.
        for (std::int32_t s = 0; whole[b] && s < run.steps; ++s) {
            std::uint8_t id[kSectorIdSize];
            planId(run.at[s], id);
            SectorFate* f = fateOf(run.at[s].track, id);
            // Adds before it marks, so a sector used by two blocks counts once. With 5 mended
            // sectors on the disk and 4 named here, 1 goes to otherSectors.
            named += f->fate == Fate::mended && !f->named ? 1 : 0;
            f->named = f->named || f->fate == Fate::mended;
        }
    }
    forecast->otherSectors += diskPlan.mended - named;
    // The boot sector by its ID: cylinder 0, head 0, sector 1, in the plan's sector size, looked
    // up on track 0.
    const std::uint8_t boot[kSectorIdSize] = {0, 0, 1, kPlanSizeCode};
    forecast->bootMended[d] = fateOf(0, boot)->fate == Fate::mended;
}

// Each disk's partners and the donors, the dumps numbered as the command
// names them.
void forecastPartners(MendForecast* forecast) {
    // Clears all places, also those beyond the dumps in use; -1 stands for no partner.
    for (std::int32_t k = 0; k < kMaxDumps; ++k) {
        forecast->donor[k] = false;
        for (std::int32_t d = 0; d < kMaxDisks; ++d) {
            forecast->partner[d][k] = -1;
        }
    }
    // Starts at 1, as dump 0 is the one being mended. commandPlace turns the present order into
    // that of the command, so the place of dump 0 keeps false and -1.
    for (std::int32_t k = 1; k < dumpCount; ++k) {
        const std::int32_t named = commandPlace(k);
        forecast->donor[named] = givesAny(k);
        for (std::int32_t d = 0; d < dumps[0].disks; ++d) {
            forecast->partner[d][named] = static_cast<std::int8_t>(partnerOf[d][k]);
        }
    }
}

}  // namespace

// Works out what mending the given dump would yield, without writing. The order matters: the dump
// is put first, the disks are paired anew, and only then can partners, ranks and plans be read.
void forecastMend(std::int32_t dump, MendForecast* forecast) {
    weighFirst(dump);
    forgetCachedReads();
    forgetNotes();
    pairDisks();
    forecastPartners(forecast);
    // forecastDisk adds to this for each disk, so it must start from zero.
    forecast->otherSectors = 0;
    for (std::int32_t d = 0; d < dumps[0].disks; ++d) {
        forecast->as[d] = standsFor(d);
        forecastDisk(d, forecast);
    }
    // The notes from planning are dropped and the first dump is put back in its place, so that a
    // forecast shows up in no later report.
    forgetNotes();
    forgetCachedReads();
    weighFirst(0);
}

// Runs the whole mend: opens the dumps, pairs the disks, reports, then writes. Returns 0 only once
// the copy is committed, and 1 for a refusal, a failure or nothing to mend.
int mendImage(Replacement& output, const char* image, const char* newImage, const char* const* donors,
              std::int32_t donorCount, std::FILE* out, std::FILE* err) {
    // Text already waiting in out goes first, so that messages on err do not overtake it.
    std::fflush(out);
    // The usage counts donors, and so does its limit.
    if (donorCount > kMaxDumps - 1) {
        std::fprintf(err, "at most %d donors: %d given\n", static_cast<int>(kMaxDumps - 1),
                     static_cast<int>(donorCount));
        return 1;
    }
    const char* paths[kMaxDumps];
    paths[0] = image;
    for (std::int32_t k = 0; k < donorCount; ++k) {
        paths[k + 1] = donors[k];
    }
    forgetCachedReads();
    char shown[kShownNameSize];
    lineText(newImage, shown, sizeof shown);
    // The order of the two matters: newImageApart compares against the dumps that openDumps has
    // entered.
    if (!openDumps(paths, donorCount + 1, err) || !newImageApart(newImage, shown, err)) {
        return 1;
    }
    forgetNotes();
    // A donor none of whose disks pairs gives nothing and is named in the
    // notes; the mend goes on with the others.
    pairDisks();
    const Totals totals = reportAll(out);
    printNotes(out);
    std::fflush(out);
    // Comes after the report and the notes, so the user has already seen why nothing could be
    // mended. No copy is made in this case.
    if (totals.mended == 0) {
        std::fprintf(err, "%s: nothing to mend: no sector %s lacks or holds unsoundly is held soundly alike by "
                          "the donors; nothing written\n",
                     shown, dumps[0].shown);
        return 1;
    }
    // The figures come from the plan and are printed before the write, so a message about a failed
    // write follows them.
    printSummary(out, shown, totals);
    std::fflush(out);
    return writeAndCommit(output, image, newImage, shown, err) ? 0 : 1;
}
