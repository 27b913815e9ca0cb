// `d88cut --mend`: the dumps opened, the disks paired, every disk planned
// and reported block by block, the copy written and read back.
#include "mend/mend.h"

#include <cstring>

#include "dumps/dumps.h"
#include "host/host.h"
#include "mend/mend_plan.h"
#include "mend/mend_write.h"
#include "plan/plan.h"
#include "report/report_words.h"

namespace {

// Sums over the disks of IMAGE that reportAll plans; disks it skips as clean add nothing. A sector
// two blocks share counts once in named, because its fate is flagged as named the first time, so
// mended - named can be printed as the sectors outside the blocks made whole.
struct Totals {
    std::int32_t mended;
    std::int32_t named;  // mended sectors a block's line names
    std::int32_t madeWhole;
    std::int32_t notWhole;
    std::int32_t conflicts;
    std::int64_t dropped;
};

// A sector by its full ID; the size code only where it is not the plan's.
void sectorWords(std::int32_t t, const std::uint8_t* id, char* text, std::size_t room) {
    // Stays empty for the plan's own size code, so the usual sector reads "sector C5 H0 R3 of
    // track 10"; with size code 2, where that is not the plan's, it reads "sector C5 H0 R3 N2 of
    // track 10". The track is the index in the disk's track table and is given beside C and H
    // because it is not derived from them.
    char size[8] = "";
    if (id[3] != kPlanSizeCode) {
        std::snprintf(size, sizeof size, " N%d", id[3]);
    }
    std::snprintf(text, room, "sector C%d H%d R%d%s of track %d", id[0], id[1], id[2], size, static_cast<int>(t));
}

// Why a sector stays as IMAGE has it, in words.
void reasonWords(MendPlan& plan, const DumpOrder& dumps, std::int32_t t, const std::uint8_t* id, const SectorFate& f,
                 char* text, std::size_t room) {
    char sector[64];
    sectorWords(t, id, sector, sizeof sector);
    char holders[768];
    // There is no default, so each fate handled is spelled out. noteRest calls this for conflicts
    // alone; reportBlock calls it for the step that runFate marks as bad, whatever its fate.
    switch (f.fate) {
    case Fate::conflict:
        describeHolders(plan, dumps, t, id, holders, sizeof holders);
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
                      trackStateWords(plan.imageTable.track[t].state));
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
    case Fate::noSoundCopy:
    case Fate::sound:
    case Fate::mended:
        std::snprintf(text, room, "no dump holds %s soundly", sector);
        break;
    }
}

// "mending ... NAME: sector ... from DONOR, ..." for a block the mend makes
// whole; "not mended ... NAME: REASON" for one it leaves short of that.
void reportBlock(MendPlan& plan, const DumpOrder& dumps, std::FILE* out, const char* name, const BlockRun& run,
                 Totals* totals) {
    // runFate judges the run against the disk last planned, so planDisk must have run for this
    // disk. A block already sound in IMAGE gets no line and enters no total.
    const RunFate whole = runFate(plan, run);
    if (whole.outcome == RunOutcome::sound) {
        return;
    }
    // An index into run.at, not a sector number; it is used only in the branch for a block that is
    // not whole.
    const std::int32_t bad = whole.bad;
    std::uint8_t id[kSectorIdSize];
    if (whole.outcome == RunOutcome::notWhole) {
        planId(run.at[bad], id);
        SectorFate* f = fateOf(plan, run.at[bad].track, id);
        char reason[1024];
        reasonWords(plan, dumps, run.at[bad].track, id, *f, reason, sizeof reason);
        // Keeps noteRest from reporting the same conflict again as a note. The line names this one
        // sector alone: mended sectors of a block that stays not whole are left unnamed here and
        // end up among the other sectors, unless a block made whole holds them too.
        f->named = true;
        std::fprintf(out, "not mended ... %s: %s\n", name, reason);
        ++totals->notWhole;
        return;
    }
    std::fprintf(out, "mending ... %s:", name);
    // A space before the first sector and a comma before each later one; sectors of the run that
    // were sound in IMAGE are passed over.
    const char* separator = " ";
    for (std::int32_t s = 0; s < run.steps; ++s) {
        planId(run.at[s], id);
        SectorFate* f = fateOf(plan, run.at[s].track, id);
        if (f->fate == Fate::mended) {
            char sector[64];
            sectorWords(run.at[s].track, id, sector, sizeof sector);
            std::fprintf(out, "%s%s from %s", separator, sector, dumps.dumpAt(f->donor).shown);
            separator = ", ";
            // The count must come before the flag is set. If blocks A and B share a mended sector,
            // A's line adds 1 and B's adds 0, though both lines print it.
            totals->named += f->named ? 0 : 1;
            f->named = true;
        }
    }
    std::fputc('\n', out);
    ++totals->madeWhole;
}

// Reports the planned blocks of one disk in the plan's order. It reads plan.diskPlan, which holds
// one disk at a time, so it must follow planDisk for the same disk and come before the next one is
// planned.
void reportBlocks(MendPlan& plan, const DumpOrder& dumps, std::FILE* out, std::int32_t disk, Totals* totals) {
    const PlanDisk onDisk(dumps.imageAt(0), disk);
    // A block's name is enough while one disk of IMAGE has this kind. With two of a kind, the
    // second disk (index 1) gives "NAME of disk 2".
    std::int32_t ofKind = 0;
    for (std::int32_t d = 0; d < dumps.dumpAt(0).disks; ++d) {
        ofKind += plan.diskKind[d] == plan.diskPlan.system ? 1 : 0;
    }
    char name[kCutNameSize];
    FixedCut cut{};
    for (std::int32_t index = 0; plannedCut(plan.diskPlan.system, index, name, &cut); ++index) {
        // The 24 extra bytes take " of disk " (9 characters) and a 32-bit number of up to 11.
        char shown[kCutNameSize + 24];
        // The short format leaves the disk number unused, which printf formats allow: surplus
        // arguments are evaluated and ignored.
        std::snprintf(shown, sizeof shown, ofKind > 1 ? "%s of disk %d" : "%s", name, static_cast<int>(disk + 1));
        reportBlock(plan, dumps, out, shown, blockRun(onDisk, cut), totals);
    }
}

// The disk's sectors the dumps disagree on that no block's line named, and
// its tracks left as they stand.
void noteRest(MendPlan& plan, const DumpOrder& dumps, std::int32_t disk, Totals* totals) {
    // Has to run after reportBlocks, which sets the named flags tested below.
    for (std::int32_t t = 0; t < kMaxTracks; ++t) {
        TrackPlan& planned = plan.diskPlan.track[t];
        const TrackEntry& track = plan.imageTable.track[t];
        // Walks two lists as one: the sectors in IMAGE's table, then those the plan adds. With 14
        // in the table and 2 added, i = 13 is the last of the table, and i = 14 and 15 are added
        // entries 0 and 1.
        const std::int32_t count = track.count + planned.added;
        for (std::int32_t i = 0; i < count; ++i) {
            SectorFate& f = i < track.count ? planned.fate[i] : planned.addedFate[i - track.count];
            const std::uint8_t* id = i < track.count ? track.sector[i].id : planned.addedId[i - track.count];
            // Counts every conflict on the disk, named by a block or not, so the summary gives the
            // full number while the notes carry just those not yet reported.
            totals->conflicts += f.fate == Fate::conflict ? 1 : 0;
            if (f.fate == Fate::conflict && !f.named) {
                char reason[1024];
                reasonWords(plan, dumps, t, id, f, reason, sizeof reason);
                addNote(plan.notes, "not mended ... disk %d: %s", static_cast<int>(disk + 1), reason);
            }
        }
        // Tracks are noted for paired disks alone. Held tracks need no note, and absent ones have
        // nothing to leave as it is.
        if (plan.diskPlan.paired && track.state != TrackState::held && track.state != TrackState::absent) {
            addNote(plan.notes, "%s: track %d of disk %d is left as it is: %s", dumps.dumpAt(0).shown,
                    static_cast<int>(t), static_cast<int>(disk + 1), trackStateWords(track.state));
        }
    }
}

// Plans and reports the disks one after another. Everything wanted from plan.diskPlan, the totals
// included, is taken before the loop moves on, since the next planDisk call replans that same
// member.
Totals reportAll(MendPlan& plan, const DumpOrder& dumps, std::FILE* out, bool* changed) {
    Totals totals{};
    for (std::int32_t d = 0; d < dumps.dumpAt(0).disks; ++d) {
        // Set before the clean disk is skipped, so every disk of IMAGE has a value even when the
        // array still holds those of an earlier run. The write and the read-back are both handed
        // this array.
        changed[d] = false;
        if (plan.cleanDisk[d]) {
            continue;
        }
        planDisk(plan, dumps, d);
        reportBlocks(plan, dumps, out, d, &totals);
        noteRest(plan, dumps, d, &totals);
        changed[d] = plan.diskPlan.mended > 0;
        totals.mended += plan.diskPlan.mended;
        totals.dropped += plan.diskPlan.dropped;
    }
    return totals;
}

// Zero takes the plural, as in "0 sectors"; long long holds both the 32-bit counts and the 64-bit
// byte count.
const char* plural(long long n, const char* one, const char* more) { return n == 1 ? one : more; }

void printSummary(std::FILE* out, const char* newImage, const Totals& totals) {
    // With 5 sectors mended and 3 of them named on lines of blocks made whole, this prints 2.
    std::fprintf(out, "other sectors mended: %d\n", static_cast<int>(totals.mended - totals.named));
    std::fprintf(out, "%s: %d %s mended, %d %s made whole, %d %s not whole, %d %s the dumps disagree on, %lld %s",
                 newImage, static_cast<int>(totals.mended), plural(totals.mended, "sector", "sectors"),
                 static_cast<int>(totals.madeWhole), plural(totals.madeWhole, "block", "blocks"),
                 static_cast<int>(totals.notWhole), plural(totals.notWhole, "block", "blocks"),
                 static_cast<int>(totals.conflicts), plural(totals.conflicts, "sector", "sectors"),
                 static_cast<long long>(totals.dropped), plural(totals.dropped, "byte", "bytes"));
    // Ends the line begun above, as in "1 byte that no track refers to dropped".
    std::fprintf(out, " that no track refers to dropped\n");
}

// NEWIMAGE may be none of the dumps, nor a device, a FIFO or a socket.
bool newImageApart(const DumpOrder& dumps, const char* newImage, const char* shown, std::FILE* err) {
    if (notRegularFile(newImage)) {
        std::fprintf(err, "%s: cannot write: %s; nothing written\n", shown, writeErrorWords(kNotRegularFile));
        return false;
    }
    // Starts at 0, so IMAGE is checked along with the donors.
    for (std::int32_t k = 0; k < dumps.count(); ++k) {
        if (sameFile(dumps.dumpAt(k).path, newImage)) {
            std::fprintf(err, "%s: is %s itself; nothing written, the dumps are left as they are\n", shown,
                         dumps.dumpAt(k).shown);
            return false;
        }
    }
    return true;
}

// Writes the copy, reads it back, then gives it its name, in that order: commit comes last, so a
// copy that fails the check is abandoned without taking the name of NEWIMAGE. Each failure prints
// one line and returns false.
bool writeAndCommit(MendWork& work, const DumpOrder& dumps, Replacement& output, const char* image,
                    const char* newImage, const char* shown, std::FILE* err) {
    const int error = writeMended(work.write, work.plan, dumps, output, image, newImage, work.changedDisk);
    if (error != 0) {
        std::fprintf(err, "%s: cannot write: %s; nothing written\n", shown, writeErrorWords(error));
        return false;
    }
    char why[96];
    if (!checkMended(work.write, work.plan, dumps, output, work.changedDisk, why, sizeof why)) {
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
DumpDisk standsFor(MendPlan& plan, const DumpOrder& dumps, std::int32_t disk) {
    // Needs pairDisks to have run, as it fills the partners read below. A disk with a rank of its
    // own is returned unchanged, whatever its partners are.
    const DumpDisk own = dumps.dumpAt(0).disk[disk];
    if (own.rank > 0) {
        return own;
    }
    for (std::int32_t k = 1; k < dumps.count(); ++k) {
        const std::int32_t other = plan.partnerOf[disk][k];
        // Negative entries are no partners: -1 means none was weighed, and -2 - N that disk N was
        // weighed and turned down, so -5 stands for disk 3. They must be ruled out before the
        // value is used as an index.
        if (other >= 0 && dumps.dumpAt(k).disk[other].rank > 0) {
            return {plan.diskKind[disk], dumps.dumpAt(k).disk[other].rank};
        }
    }
    return {plan.diskKind[disk], 0};
}

// The disk just planned: the blocks the mend makes whole, each mended
// sector they hold counted once; the rest of its mended sectors are other
// sectors, the boot sector among them or not.
void forecastDisk(MendPlan& plan, const DumpOrder& dumps, std::int32_t d, MendForecast* forecast) {
    bool* whole = forecast->madeWhole[d];
    // The forecast may hold an earlier result, so all entries are cleared before the return for a
    // clean disk and beyond the last block the plan has.
    for (std::int32_t b = 0; b < kMaxPlanCuts; ++b) {
        whole[b] = false;
    }
    forecast->bootMended[d] = false;
    if (plan.cleanDisk[d]) {
        return;
    }
    planDisk(plan, dumps, d);
    const PlanDisk onDisk(dumps.imageAt(0), d);
    char name[kCutNameSize];
    FixedCut cut{};
    std::int32_t named = 0;
    // Bounded by kMaxPlanCuts as well as by plannedCut, because each block has its entry in whole.
    for (std::int32_t b = 0; b < kMaxPlanCuts && plannedCut(plan.diskKind[d], b, name, &cut); ++b) {
        const BlockRun run = blockRun(onDisk, cut);
        whole[b] = runFate(plan, run).outcome == RunOutcome::madeWhole;
        // For a block that is not made whole the condition fails at once, so its mended sectors
        // stay among the other sectors, as they do in the real report.
        for (std::int32_t s = 0; whole[b] && s < run.steps; ++s) {
            std::uint8_t id[kSectorIdSize];
            planId(run.at[s], id);
            SectorFate* f = fateOf(plan, run.at[s].track, id);
            // Counted before the flag is set, as in reportBlock. Blocks holding 3 and 2 mended
            // sectors with one in common give 4; if the disk has 5 mended, 1 is left over.
            named += f->fate == Fate::mended && !f->named ? 1 : 0;
            f->named = f->named || f->fate == Fate::mended;
        }
    }
    forecast->otherSectors += plan.diskPlan.mended - named;
    const std::uint8_t boot[kSectorIdSize] = {0, 0, 1, kPlanSizeCode};
    forecast->bootMended[d] = fateOf(plan, 0, boot)->fate == Fate::mended;
}

// Each disk's partners and the donors, the dumps numbered as the command
// names them.
void forecastPartners(MendPlan& plan, const DumpOrder& dumps, MendForecast* forecast) {
    // Clears the whole table, not just the dumps in use, so the column of the forecast dump itself
    // and those of unused places read as no partner and no donor.
    for (std::int32_t k = 0; k < kMaxDumps; ++k) {
        forecast->donor[k] = false;
        for (std::int32_t d = 0; d < kMaxDisks; ++d) {
            forecast->partner[d][k] = -1;
        }
    }
    for (std::int32_t k = 1; k < dumps.count(); ++k) {
        // k counts in the order that puts the forecast dump first; named(k) turns it back into the
        // command's numbering, by which the forecast is indexed.
        const std::int32_t named = dumps.named(k);
        forecast->donor[named] = givesAny(plan, dumps, k);
        for (std::int32_t d = 0; d < dumps.dumpAt(0).disks; ++d) {
            // The narrowing holds as long as -2 - N is no less than -128, that is for disk indexes
            // up to 126.
            forecast->partner[d][named] = static_cast<std::int8_t>(plan.partnerOf[d][k]);
        }
    }
}

}  // namespace

// Takes the mend's own steps, pairing and then planning disk by disk, without output. Pairing
// comes first because the partners, the ranks and the plans all rest on it. The notes are dropped
// unprinted, and cache and notes are forgotten at both ends so that one forecast leaves neither to
// the next; the memo is what carries over.
void forecastMend(DumpSet& set, MendPlan& plan, PairMemo& memo, std::int32_t dump, MendForecast* forecast) {
    const DumpOrder dumps(set, dump);
    set.cache.forget();
    forgetNotes(plan.notes);
    pairDisks(plan, dumps, &memo);
    forecastPartners(plan, dumps, forecast);
    forecast->otherSectors = 0;
    for (std::int32_t d = 0; d < dumps.dumpAt(0).disks; ++d) {
        forecast->as[d] = standsFor(plan, dumps, d);
        forecastDisk(plan, dumps, d, forecast);
    }
    forgetNotes(plan.notes);
    set.cache.forget();
}

// Refusals come first, then the report, then the write. The mending lines and the summary are
// therefore out before NEWIMAGE exists, and the exit status tells whether it was written.
int mendImage(MendWork& work, Replacement& output, const char* image, const char* newImage, const char* const* donors,
              std::int32_t donorCount, std::FILE* out, std::FILE* err) {
    std::fflush(out);
    // The usage counts donors, and so does its limit.
    if (donorCount > kMaxDumps - 1) {
        std::fprintf(err, "at most %d donors: %d given\n", static_cast<int>(kMaxDumps - 1),
                     static_cast<int>(donorCount));
        return 1;
    }
    // The limit checked above keeps IMAGE plus the donors within this array. IMAGE goes in at 0,
    // which is why dump 0 means IMAGE throughout the mend.
    const char* paths[kMaxDumps];
    paths[0] = image;
    for (std::int32_t k = 0; k < donorCount; ++k) {
        paths[k + 1] = donors[k];
    }
    char shown[kShownNameSize];
    lineText(newImage, shown, sizeof shown);
    const DumpOrder dumps(work.dumps, 0);
    // The order of the two tests matters: newImageApart goes through the opened dumps, so it may
    // run only once openDumps has succeeded.
    if (!openDumps(work.dumps, paths, donorCount + 1, err) || !newImageApart(dumps, newImage, shown, err)) {
        return 1;
    }
    MendPlan& plan = work.plan;
    forgetNotes(plan.notes);
    // A donor none of whose disks pairs gives nothing and is named in the
    // notes; the mend goes on with the others.
    pairDisks(plan, dumps);
    // Block lines go straight to the output during this call, while notes from pairing and from
    // noteRest are collected and printed after them.
    const Totals totals = reportAll(plan, dumps, out, work.changedDisk);
    printNotes(plan.notes, out);
    std::fflush(out);
    // Tested before anything touches the output, so a run with nothing to mend ends with status 1
    // and no copy, its report and notes already printed.
    if (totals.mended == 0) {
        std::fprintf(err, "%s: nothing to mend: no sector %s lacks or holds unsoundly is held soundly alike by "
                          "the donors; nothing written\n",
                     shown, dumps.dumpAt(0).shown);
        return 1;
    }
    printSummary(out, shown, totals);
    std::fflush(out);
    return writeAndCommit(work, dumps, output, image, newImage, shown, err) ? 0 : 1;
}
