// The report of `d88cut --list`: what the image holds, disk by disk and
// block by block, without writing anything.
//
// One record a line, its fields in a fixed order, separated by spaces and
// padded for the eye; only the last field of a record may be quoted text
// with spaces in it (a disk's name, a problem in words):
//
//   disk N offset O size S media M KIND "NAME"
//   problem N CODE "WORDS"
//   block N NAME LENGTH FIRST LAST whole
//   block N NAME LENGTH FIRST LAST partial READ of TOTAL stop SECTOR missing|short
//   block N NAME LENGTH FIRST LAST absent stop SECTOR missing|short
//   flag N NAME SECTOR status 0xSS MEANING | deleted 0xDD | copies K
//   total disks D whole W partial P absent A flagged F
//   not-d88 CODE "WORDS"
//
// A sector is written T<track>:C<cylinder>:H<head>:R<sector>.
#include <cstdio>
#include <cstring>

#include "driver/listing.h"

namespace {

// Counts over the whole image. whole, partial and absent count blocks, one of the three for each
// block listed; flagged counts sectors, so it can be larger than the other three together.
struct Totals {
    std::int32_t whole;
    std::int32_t partial;
    std::int32_t absent;
    std::int32_t flagged;
};

// Room for one sector in words, its end included. sectorText writes with this size and takes none
// from its caller, so a buffer handed to it must be no smaller.
constexpr std::size_t kSectorTextSize = 48;

void sectorText(const SectorAddress& at, char* text) {
    std::snprintf(text, kSectorTextSize, "T%d:C%d:H%d:R%d", static_cast<int>(at.track),
                  static_cast<int>(at.cylinder), static_cast<int>(at.head), static_cast<int>(at.sector));
}

// The name between quotes: a quote, a backslash and control bytes are
// escaped, every other byte (Shift_JIS names too) is kept as it is.
void putQuoted(std::FILE* out, const char* text) {
    // Opens the field. The closing quote is written together with the line end, so a call to this
    // also finishes the record and has to come last.
    std::fputc('"', out);
    for (const char* p = text; *p != '\0'; ++p) {
        // The unsigned byte matters: where char is signed, a Shift_JIS byte such as 0x83 would be
        // negative, pass the test for less than 0x20 and be escaped as a control byte.
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            std::fprintf(out, "\\%c", c);
        } else if (c < 0x20 || c == 0x7F) {
            // Two hex digits, so a line feed comes out as \x0A and cannot split the record over
            // two lines.
            std::fprintf(out, "\\x%02X", c);
        } else {
            std::fputc(c, out);
        }
    }
    std::fputs("\"\n", out);
}

// What the status byte means, in the values that D88 dumps use.
const char* statusMeaning(std::uint8_t status) {
    // The values are matched whole, not bit by bit. Zero would come out as "unknown", but
    // listBlock asks only for a status other than zero.
    switch (status) {
        case 0x10: return "deleted-data";
        case 0xA0: return "ID-CRC-error";
        case 0xB0: return "data-CRC-error";
        case 0xE0: return "no-address-mark";
        case 0xF0: return "no-data-mark";
        default: return "unknown";
    }
}

constexpr std::size_t kWordsSize = 256;

// Prints one block's record and its flag records, and adds it to totals. The block is read from
// the disk that d88Image has selected at the time; disk is only the number to print, counted from
// 1.
void listBlock(std::FILE* out, std::int32_t disk, const FixedCut& cut, Totals* totals) {
    const BlockSurvey survey = surveyBlock(cut);
    // The total counts from the start of the block's first sector, so it includes the cut's
    // offset. A cut of 500 bytes at offset 100 prints LENGTH 500, but its partial record says "of
    // 600".
    const std::int32_t total = survey.total;
    const RunEnd& end = survey.end;
    const RunSector* flagged = survey.flagged;
    const std::int32_t flags = survey.flags;
    const SectorAddress& first = survey.first;
    const SectorAddress& last = survey.last;
    char from[kSectorTextSize];
    char to[kSectorTextSize];
    char stop[kSectorTextSize];
    sectorText(first, from);
    sectorText(last, to);
    sectorText(end.at, stop);
    // Whatever is not a short sector reads as missing. The word is also set for a whole block,
    // whose record does not use it, and the same goes for the stop address.
    const char* why = end.why == RunStop::shortSector ? "short" : "missing";
    std::fprintf(out, "block %2d %-6s %5d %-15s %-15s ", static_cast<int>(disk), cut.name,
                 static_cast<int>(cut.length), from, to);
    // The flags have no say here: a block with a bad status on one of its sectors still counts as
    // whole if its bytes are all there.
    if (survey.state == BlockState::whole) {
        ++totals->whole;
        std::fputs("whole\n", out);
    } else if (survey.state == BlockState::partial) {
        ++totals->partial;
        std::fprintf(out, "partial %d of %d stop %s %s\n", static_cast<int>(end.bytes), static_cast<int>(total),
                     stop, why);
    } else {
        ++totals->absent;
        std::fprintf(out, "absent stop %s %s\n", stop, why);
    }
    // A sector may get up to three records, one for each thing noted about it. With status 0xB0
    // and two copies it prints a status line and a copies line.
    for (std::int32_t i = 0; i < flags; ++i) {
        const RunSector& f = flagged[i];
        char at[kSectorTextSize];
        sectorText(f.at, at);
        if (f.status != 0) {
            std::fprintf(out, "flag %2d %-6s %s status 0x%02X %s\n", static_cast<int>(disk), cut.name, at,
                         static_cast<unsigned>(f.status), statusMeaning(f.status));
        }
        if (f.deleted != 0) {
            std::fprintf(out, "flag %2d %-6s %s deleted 0x%02X\n", static_cast<int>(disk), cut.name, at,
                         static_cast<unsigned>(f.deleted));
        }
        if (f.copies > 1) {
            std::fprintf(out, "flag %2d %-6s %s copies %d\n", static_cast<int>(disk), cut.name, at,
                         static_cast<int>(f.copies));
        }
    }
    // Adds sectors, not lines printed: the sector with a status line and a copies line counts
    // once.
    totals->flagged += flags;
}

}  // namespace

// The names stand in the order of kMediaTypes, entry for entry, so a change to one list needs the
// same change in the other. The result may point into text, which must then live as long as the
// result is used.
const char* mediaName(std::int32_t type, char* text) {
    const char* names[] = {"2D", "2DD", "2HD", "1D", "1DD"};
    for (std::size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
        if (kMediaTypes[i] == type) {
            return names[i];
        }
    }
    // Only the low eight bits are shown, so the text is four characters and its end, within the 8
    // bytes the caller must provide.
    std::snprintf(text, 8, "0x%02X", static_cast<unsigned>(type) & 0xFFu);
    return text;
}

// Takes exactly one problem bit; a mask with several bits set matches none of the cases and falls
// to the default. The code is a string literal and stays valid, while words is the caller's buffer
// and is overwritten by the next call.
void describeProblem(std::uint32_t problem, const DiskCheck& check, std::int64_t offset, std::uint32_t size,
                 const char** code, char* words, std::size_t room) {
    // The %lld format needs a long long, which std::int64_t is not on all platforms.
    const auto ll = [](std::int64_t v) { return static_cast<long long>(v); };
    switch (problem) {
        case kSizeBelowHeader:
            *code = "size-below-header";
            std::snprintf(words, room, "the disk size (%lld bytes) is smaller than its own header (%d bytes)",
                          ll(size), static_cast<int>(kDiskHeaderSize));
            break;
        case kSizePastEnd:
            *code = "size-past-end";
            std::snprintf(words, room,
                          "the disk (%lld bytes from %lld) reaches past the end of the file (%lld bytes): "
                          "a truncated dump",
                          ll(size), ll(offset), ll(check.fileSize));
            break;
        case kTrackInsideHeader:
            *code = "track-inside-header";
            std::snprintf(words, room, "track %d starts at %lld, inside the disk header (%d bytes)",
                          static_cast<int>(check.badTrack), ll(check.badTrackOffset),
                          static_cast<int>(kDiskHeaderSize));
            break;
        case kTrackOutsideDisk:
            *code = "track-outside-disk";
            std::snprintf(words, room, "track %d starts at %lld, outside the disk (%lld bytes)",
                          static_cast<int>(check.badTrack), ll(check.badTrackOffset), ll(size));
            break;
        case kUnknownMediaType:
            *code = "unknown-media-type";
            std::snprintf(words, room, "the media type is none of 0x00, 0x10, 0x20, 0x30 and 0x40");
            break;
        case kNoTrack:
            *code = "no-track";
            std::snprintf(words, room, "the track table lists no track");
            break;
        case kFirstSectorMissing:
            *code = "first-sector-missing";
            std::snprintf(words, room, "the first sector header of track %d cannot be read",
                          static_cast<int>(check.firstTrack));
            break;
        case kFirstSectorCount:
            *code = "first-sector-count";
            std::snprintf(words, room, "the first sector header of track %d gives %d sectors, which the disk cannot hold",
                          static_cast<int>(check.firstTrack), static_cast<int>(check.firstCount));
            break;
        // The size code problem has no case of its own, so a new problem bit needs a case above or
        // it will be described with these words.
        default:
            *code = "first-sector-size-code";
            std::snprintf(words, room, "the first sector header of track %d gives the size code %d (at most %d is read)",
                          static_cast<int>(check.firstTrack), static_cast<int>(check.firstSizeCode),
                          static_cast<int>(kMaxPlausibleSizeCode));
            break;
    }
}

// Walks the sectors that a cut needs and reports how far they can be read. It works on the global
// d88Image, so the caller must have selected the disk first.
BlockSurvey surveyBlock(const FixedCut& cut) {
    BlockSurvey survey{};
    survey.total = cut.offset + cut.length;
    survey.first = {cut.track, cut.cylinder, cut.head, cut.sector};
    survey.steps = 0;
    SectorRun run(d88Image, survey.first, kPlanSizeCode, survey.total, true);
    RunSector s{};
    while (run.next(&s)) {
        // The limit keeps the list within its array. Sectors beyond it are still read but not
        // listed, and the loop must go on to reach the true end of the run.
        if ((s.status != 0 || s.deleted != 0 || s.copies > 1) && survey.flags < kMaxPlanSteps) {
            survey.flagged[survey.flags++] = s;
        }
    }
    // Asked only after next has returned false, when the run has stopped and its end is settled.
    survey.end = run.end();
    // The last sector of the run as the plan lays it out, read or not.
    constexpr std::int32_t kStep = 128 << kPlanSizeCode;
    survey.last = survey.first;
    // Moves on once for each further sector that starts below the total. With steps of 256 bytes,
    // a total of 512 moves once and 513 moves twice; a total of one step or less leaves last equal
    // to first.
    for (std::int32_t done = kStep; done < survey.total; done += kStep) {
        survey.last = d88Image.nextAddress(survey.last);
    }
    // Rounded up, since a sector used in part must still be read: 513 bytes in steps of 256 make 3
    // steps.
    survey.steps = (survey.total + kStep - 1) / kStep;
    survey.state = survey.end.bytes == survey.total ? BlockState::whole
                   : survey.end.bytes > 0           ? BlockState::partial
                                                    : BlockState::absent;
    return survey;
}

// Returns true, with code and words filled, if the file does not pass as an image; on false
// neither is touched. It selects disk 0 as a side effect, so a caller must select its own disk
// afterwards.
bool notD88Image(const char** code, char* words, std::size_t room) {
    // Must come first, as with no disk there is nothing for selectDisk to select.
    if (d88Image.diskCount() == 0) {
        *code = "no-disk-header";
        std::snprintf(words, room, "not a D88 image: the file holds %lld bytes, less than one disk header (%d bytes)",
                      static_cast<long long>(d88Image.fileSize()), static_cast<int>(kDiskHeaderSize));
        return true;
    }
    d88Image.selectDisk(0);
    const DiskCheck check = d88Image.checkDisk();
    // Only the problems in kNotAnImage reject the file. The others are left for listImage to print
    // as problem records.
    const std::uint32_t basic = check.problems & kNotAnImage;
    if (basic == 0) {
        return false;
    }
    // The lowest bit first: the one that shows most plainly that these
    // bytes were never a disk header.
    char reason[kWordsSize - 32];
    // The expression keeps the lowest set bit alone: binary 1100 gives 0100. The reason buffer is
    // 32 bytes shorter than kWordsSize, which leaves room for the 17 characters put before it
    // below.
    describeProblem(basic & (~basic + 1), check, d88Image.selectedOffset(), d88Image.selectedSize(), code, reason,
                    sizeof reason);
    std::snprintf(words, room, "not a D88 image: %s", reason);
    return true;
}

// Returns 0 even for a file that is no image: that is a finding of the report, given as its one
// record, with no total line after it.
int listImage(std::FILE* out) {
    const std::int32_t disks = d88Image.diskCount();
    char words[kWordsSize];
    const char* code = "";
    if (notD88Image(&code, words, sizeof words)) {
        std::fprintf(out, "not-d88 %s ", code);
        putQuoted(out, words);
        return 0;
    }
    Totals totals{0, 0, 0, 0};
    for (std::int32_t index = 0; index < disks; ++index) {
        // The selection comes before everything else in the loop, because the check, the offset,
        // the name and the block surveys all refer to the selected disk.
        d88Image.selectDisk(index);
        d88Image.setSectorRange(kSectorsFirst, kSectorsLast);
        const DiskCheck check = d88Image.checkDisk();
        const std::int64_t offset = d88Image.selectedOffset();
        const std::uint32_t size = d88Image.selectedSize();
        const bool system = isSystemDisk();
        char media[8];
        std::fprintf(out, "disk %2d offset %lld size %lld media %s %s ", static_cast<int>(index + 1),
                     static_cast<long long>(offset), static_cast<long long>(size),
                     mediaName(d88Image.mediaType(), media), system ? "system" : "companion");
        putQuoted(out, d88Image.diskName());
        // Tries the bits from the lowest up, so problems of binary 101 give two records, for 1 and
        // 4. The test against zero ends the loop when the shift pushes out the top bit; zero would
        // otherwise stay below any mask for ever.
        for (std::uint32_t problem = 1; problem != 0 && problem <= check.problems; problem <<= 1) {
            if ((check.problems & problem) != 0) {
                describeProblem(problem, check, offset, size, &code, words, sizeof words);
                std::fprintf(out, "problem %2d %s ", static_cast<int>(index + 1), code);
                putQuoted(out, words);
            }
        }
        char name[kCutNameSize];
        FixedCut cut{};
        // The plan is asked by index until it has no more blocks, and the kind of disk decides
        // which plan is followed.
        for (std::int32_t i = 0; plannedCut(system, i, name, &cut); ++i) {
            listBlock(out, index + 1, cut, &totals);
        }
    }
    std::fprintf(out, "total disks %d whole %d partial %d absent %d flagged %d\n", static_cast<int>(disks),
                 static_cast<int>(totals.whole), static_cast<int>(totals.partial), static_cast<int>(totals.absent),
                 static_cast<int>(totals.flagged));
    return 0;
}
