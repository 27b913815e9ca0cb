// The report of `d88cut --list`: what the image holds, disk by disk and
// block by block, without writing anything, as text for people and for
// scripts, or with `--json` as one JSON document.
//
// The text has one record a line, its fields in a fixed order, separated by
// spaces and padded for the eye; only the last field of a record may be
// quoted text with spaces in it (a disk's name, a problem in words):
//
//   disk N offset O size S media M KIND "NAME"
//   problem N CODE "WORDS"
//   block N NAME LENGTH FIRST LAST whole crc32 XXXXXXXX
//   block N NAME LENGTH FIRST LAST partial READ of TOTAL stop SECTOR missing|short
//   block N NAME LENGTH FIRST LAST absent stop SECTOR missing|short
//   flag N NAME SECTOR status 0xSS MEANING | deleted 0xDD | copies K
//   padding N LAST offset O zeros|size-0 "WORDS"
//   total disks D whole W partial P absent A flagged F
//   not-d88 CODE "WORDS"
//
// A sector is written T<track>:C<cylinder>:H<head>:R<sector>. The JSON
// document holds the same records, field for field (see the manual page).
#include "listing/listing.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bps/bps.h"
#include "report/report_words.h"

namespace {

struct Totals {
    std::int32_t whole;
    std::int32_t partial;
    std::int32_t absent;
    std::int32_t flagged;
};

constexpr std::size_t kWordsSize = 256;

// What the status byte means, in the values that D88 dumps use.
const char* statusMeaning(std::uint8_t status) {
    switch (status) {
        case 0x10: return "deleted-data";
        case 0xA0: return "ID-CRC-error";
        case 0xB0: return "data-CRC-error";
        case 0xE0: return "no-address-mark";
        case 0xF0: return "no-data-mark";
        default: return "unknown";
    }
}

// Where the report goes, and in which form; `items` counts what the JSON
// array being written holds so far, for its commas.
struct Report {
    std::FILE* out;
    ListFormat format;
    std::int32_t items;
};

bool isJson(const Report& report) { return report.format == ListFormat::json; }

// Starts the next item of a JSON array.
void nextItem(Report* report) {
    if (report->items++ > 0) {
        std::fputc(',', report->out);
    }
}

void putBlockText(std::FILE* out, std::int32_t disk, const FixedCut& cut, const BlockSurvey& survey) {
    char from[kSectorTextSize];
    char to[kSectorTextSize];
    char stop[kSectorTextSize];
    sectorText(survey.first, from);
    sectorText(survey.last, to);
    sectorText(survey.end.at, stop);
    std::fprintf(out, "block %2d %-6s %5d %-15s %-15s ", static_cast<int>(disk), cut.name,
                 static_cast<int>(cut.length), from, to);
    if (survey.state == BlockState::whole && survey.crcKnown) {
        std::fprintf(out, "whole crc32 %08X\n", static_cast<unsigned>(survey.crc32));
    } else if (survey.state == BlockState::whole) {
        std::fputs("whole crc32 unreadable\n", out);
    } else if (survey.state == BlockState::partial) {
        std::fprintf(out, "partial %d of %d stop %s %s\n", static_cast<int>(survey.end.bytes),
                     static_cast<int>(survey.total), stop, stopName(survey.end.why));
    } else {
        std::fprintf(out, "absent stop %s %s\n", stop, stopName(survey.end.why));
    }
    for (std::int32_t i = 0; i < survey.flags; ++i) {
        const RunSector& f = survey.flagged[i];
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
}

// The JSON block: the text record's fields, its flags, and every sector of
// its run as the plan lays it out, read or not.
void putBlockJson(std::FILE* out, const D88Image& image, const FixedCut& cut, const BlockSurvey& survey) {
    std::fprintf(out, "\n{\"name\":\"%s\",\"length\":%d,\"first\":", cut.name, static_cast<int>(cut.length));
    putJsonSector(out, survey.first);
    std::fputs(",\"last\":", out);
    putJsonSector(out, survey.last);
    std::fprintf(out, ",\"state\":\"%s\",\"read\":%d,\"total\":%d,\"stop\":", stateName(survey.state),
                 static_cast<int>(survey.end.bytes), static_cast<int>(survey.total));
    if (survey.state == BlockState::whole && survey.crcKnown) {
        std::fprintf(out, "null,\"crc32\":\"%08X\"", static_cast<unsigned>(survey.crc32));
    } else if (survey.state == BlockState::whole) {
        std::fputs("null,\"crc32\":null", out);
    } else {
        std::fputs("{\"at\":", out);
        putJsonSector(out, survey.end.at);
        std::fprintf(out, ",\"why\":\"%s\"},\"crc32\":null", stopName(survey.end.why));
    }
    std::fputs(",\"flags\":[", out);
    Report flags{out, ListFormat::json, 0};
    for (std::int32_t i = 0; i < survey.flags; ++i) {
        const RunSector& f = survey.flagged[i];
        if (f.status != 0) {
            nextItem(&flags);
            std::fputs("{\"at\":", out);
            putJsonSector(out, f.at);
            std::fprintf(out, ",\"status\":%u,\"meaning\":\"%s\"}", static_cast<unsigned>(f.status),
                         statusMeaning(f.status));
        }
        if (f.deleted != 0) {
            nextItem(&flags);
            std::fputs("{\"at\":", out);
            putJsonSector(out, f.at);
            std::fprintf(out, ",\"deleted\":%u}", static_cast<unsigned>(f.deleted));
        }
        if (f.copies > 1) {
            nextItem(&flags);
            std::fputs("{\"at\":", out);
            putJsonSector(out, f.at);
            std::fprintf(out, ",\"copies\":%d}", static_cast<int>(f.copies));
        }
    }
    std::fputs("],\"run\":[", out);
    SectorAddress at = survey.first;
    for (std::int32_t step = 0; step < survey.steps; ++step) {
        std::fputs(step == 0 ? "" : ",", out);
        putJsonSector(out, at);
        at = image.nextAddress(at);
    }
    std::fputs("]}", out);
}

void listBlock(Report* report, const PlanDisk& disk, const FixedCut& cut, Totals* totals) {
    D88Image& image = disk.reader();
    const BlockSurvey survey = surveyBlock(image, cut);
    if (survey.state == BlockState::whole) {
        ++totals->whole;
    } else if (survey.state == BlockState::partial) {
        ++totals->partial;
    } else {
        ++totals->absent;
    }
    totals->flagged += survey.flags;
    if (isJson(*report)) {
        nextItem(report);
        putBlockJson(report->out, image, cut, survey);
    } else {
        putBlockText(report->out, disk.index() + 1, cut, survey);
    }
}

// A disk: its record, the problems of its header, and each block of its
// kind's plan.
void listDisk(Report* report, const PlanDisk& disk, Totals* totals) {
    std::FILE* out = report->out;
    const std::int32_t index = disk.index();
    D88Image& image = disk.reader();
    const DiskCheck check = image.checkDisk();
    const std::int64_t offset = image.selectedOffset();
    const std::uint32_t size = image.selectedSize();
    const bool system = isSystemDisk(disk);
    char media[8];
    const char* mediaText = mediaName(image.mediaType(), media);
    const char* kind = system ? "system" : "companion";
    if (isJson(*report)) {
        nextItem(report);
        std::fprintf(out,
                     "\n{\"number\":%d,\"offset\":%lld,\"size\":%lld,\"media\":\"%s\",\"kind\":\"%s\","
                     "\"kindKnown\":%s,\"name\":[",
                     static_cast<int>(index + 1), static_cast<long long>(offset), static_cast<long long>(size),
                     mediaText, kind, bootSectorSound(disk) ? "true" : "false");
        // The name's bytes as the header holds them (Shift_JIS on these disks).
        for (const char* p = image.diskName(); *p != '\0'; ++p) {
            std::fprintf(out, "%s%u", p == image.diskName() ? "" : ",", static_cast<unsigned char>(*p));
        }
        std::fputs("],\"problems\":[", out);
    } else {
        std::fprintf(out, "disk %2d offset %lld size %lld media %s %s ", static_cast<int>(index + 1),
                     static_cast<long long>(offset), static_cast<long long>(size), mediaText, kind);
        putQuoted(out, image.diskName());
    }
    Report inner{out, report->format, 0};
    for (std::uint32_t problem = 1; problem != 0 && problem <= check.problems; problem <<= 1) {
        if ((check.problems & problem) == 0) {
            continue;
        }
        const char* code = "";
        char words[kWordsSize];
        describeProblem(problem, check, offset, size, &code, words, sizeof words);
        if (isJson(inner)) {
            nextItem(&inner);
            std::fprintf(out, "{\"code\":\"%s\",\"words\":", code);
            putJsonString(out, words);
            std::fputc('}', out);
        } else {
            std::fprintf(out, "problem %2d %s ", static_cast<int>(index + 1), code);
            putQuoted(out, words);
        }
    }
    if (isJson(inner)) {
        std::fputs("],\"blocks\":[", out);
        inner.items = 0;
    }
    char name[kCutNameSize];
    FixedCut cut{};
    for (std::int32_t i = 0; plannedCut(system, i, name, &cut); ++i) {
        listBlock(&inner, disk, cut, totals);
    }
    if (isJson(inner)) {
        std::fputs("]}", out);
    }
}

// The padding record: where its header lies, and whether it holds nothing
// but zeros (the file's padding) or other bytes with the size 0.
void listPadding(const Report& report, D88Image& image, std::int32_t first) {
    const std::int32_t last = image.diskCount() - 1;
    const std::int64_t offset = image.diskOffset(first);
    std::uint8_t header[kDiskHeaderSize];
    bool zeros = image.readAt(offset, header, kDiskHeaderSize) == kDiskHeaderSize;
    for (std::int32_t i = 0; zeros && i < kDiskHeaderSize; ++i) {
        zeros = header[i] == 0;
    }
    const char* code = zeros ? "zeros" : "size-0";
    char words[kWordsSize];
    std::snprintf(words, sizeof words, "disks %d to %d: the same empty header at offset %lld (%s)",
                  static_cast<int>(first + 1), static_cast<int>(last + 1), static_cast<long long>(offset),
                  zeros ? "the file's padding" : "a header that gives the disk size 0");
    if (isJson(report)) {
        std::fprintf(report.out, "\n\"padding\":{\"first\":%d,\"last\":%d,\"offset\":%lld,\"code\":\"%s\",\"words\":",
                     static_cast<int>(first + 1), static_cast<int>(last + 1), static_cast<long long>(offset), code);
        putJsonString(report.out, words);
        std::fputs("},", report.out);
    } else {
        std::fprintf(report.out, "padding %2d %d offset %lld %s ", static_cast<int>(first + 1),
                     static_cast<int>(last + 1), static_cast<long long>(offset), code);
        putQuoted(report.out, words);
    }
}

// The record of a file that is no D88 image: the only one it gets.
void listNotD88(const Report& report, const char* code, const char* words) {
    if (isJson(report)) {
        std::fprintf(report.out, "{\"format\":\"d88cut-list\",\"version\":%d,\"notD88\":{\"code\":\"%s\",\"words\":",
                     static_cast<int>(kListJsonVersion), code);
        putJsonString(report.out, words);
        std::fputs("},\"disks\":[],\"padding\":null,\"total\":null}\n", report.out);
    } else {
        std::fprintf(report.out, "not-d88 %s ", code);
        putQuoted(report.out, words);
    }
}

void listTotals(const Report& report, const D88Image& image, const Totals& totals) {
    const char* pattern = isJson(report)
                              ? "\n\"total\":{\"disks\":%d,\"whole\":%d,\"partial\":%d,\"absent\":%d,\"flagged\":%d}}\n"
                              : "total disks %d whole %d partial %d absent %d flagged %d\n";
    std::fprintf(report.out, pattern, static_cast<int>(image.diskCount()), static_cast<int>(totals.whole),
                 static_cast<int>(totals.partial), static_cast<int>(totals.absent), static_cast<int>(totals.flagged));
}

// The bytes of the block that a sector of its run holds (the run's bytes
// from `offset` on) added to the CRC32 of those before them; false when
// they cannot be read.
bool addToCrc(D88Image& image, const RunSector& s, std::int32_t offset, std::uint32_t* crc) {
    const std::int32_t end = s.runPos + s.take;
    if (end <= offset) {
        return true;
    }
    const std::int32_t from = s.runPos > offset ? s.runPos : offset;
    std::uint8_t bytes[128 << kPlanSizeCode];
    const std::int32_t count = end - from;
    if (count > static_cast<std::int32_t>(sizeof bytes) ||
        image.readAt(s.dataPos + (from - s.runPos), bytes, count) != count) {
        return false;
    }
    *crc = crc32Update(*crc, bytes, static_cast<std::size_t>(count));
    return true;
}

}  // namespace

const char* mediaName(std::int32_t type, char* text) {
    const char* names[] = {"2D", "2DD", "2HD", "1D", "1DD"};
    for (std::size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
        if (kMediaTypes[i] == type) {
            return names[i];
        }
    }
    std::snprintf(text, 8, "0x%02X", static_cast<unsigned>(type) & 0xFFu);
    return text;
}

void describeProblem(std::uint32_t problem, const DiskCheck& check, std::int64_t offset, std::uint32_t size,
                 const char** code, char* words, std::size_t room) {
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
        default:
            *code = "first-sector-size-code";
            std::snprintf(words, room, "the first sector header of track %d gives the size code %d (at most %d is read)",
                          static_cast<int>(check.firstTrack), static_cast<int>(check.firstSizeCode),
                          static_cast<int>(kMaxPlausibleSizeCode));
            break;
    }
}

BlockSurvey surveyBlock(D88Image& image, const FixedCut& cut) {
    BlockSurvey survey{};
    survey.total = cut.offset + cut.length;
    survey.first = {cut.track, cut.cylinder, cut.head, cut.sector};
    survey.steps = 0;
    SectorRun run(image, survey.first, kPlanSizeCode, survey.total, true);
    RunSector s{};
    bool readable = true;
    survey.fullSectors = true;
    while (run.next(&s)) {
        if ((s.status != 0 || s.deleted != 0 || s.copies > 1) && survey.flags < kMaxPlanSteps) {
            survey.flagged[survey.flags++] = s;
        }
        survey.fullSectors = survey.fullSectors && s.stored == s.size && s.size >= (128 << kPlanSizeCode);
        readable = readable && addToCrc(image, s, cut.offset, &survey.crc32);
    }
    survey.end = run.end();
    survey.crcKnown = readable && survey.end.bytes == survey.total;
    // The last sector of the run as the plan lays it out, read or not.
    constexpr std::int32_t kStep = 128 << kPlanSizeCode;
    survey.last = survey.first;
    for (std::int32_t done = kStep; done < survey.total; done += kStep) {
        survey.last = image.nextAddress(survey.last);
    }
    survey.steps = (survey.total + kStep - 1) / kStep;
    survey.state = survey.end.bytes == survey.total ? BlockState::whole
                   : survey.end.bytes > 0           ? BlockState::partial
                                                    : BlockState::absent;
    return survey;
}

bool openNamedImage(D88Image& image, const char* path, std::FILE* err) {
    errno = 0;
    if (!image.open(path)) {
        std::fprintf(err, "%s: cannot be opened: %s\n", path, std::strerror(errno != 0 ? errno : ENOENT));
        return false;
    }
    return true;
}

namespace {

// Nothing of such a file is a block.
bool refuseNonImage(D88Image& image, const char* name, std::FILE* err) {
    const char* code = "";
    char words[256];
    if (notD88Image(image, &code, words, sizeof words)) {
        std::fprintf(err, "%s: %s\n", name, words);
        return false;
    }
    return true;
}

}  // namespace

bool openImageOf(D88Image& image, const char* path, std::FILE* err) {
    return openNamedImage(image, path, err) && refuseNonImage(image, path, err);
}

bool openImageBytesOf(D88Image& image, const char* name, const std::uint8_t* bytes, std::int64_t size,
                      std::FILE* err) {
    if (!image.openBytes(bytes, size)) {
        std::fprintf(err, "%s: cannot be opened: %lld bytes\n", name, static_cast<long long>(size));
        return false;
    }
    return refuseNonImage(image, name, err);
}

std::int32_t paddingStart(const D88Image& image) {
    const std::int32_t disks = image.diskCount();
    if (disks < 2 || image.diskOffset(disks - 2) != image.diskOffset(disks - 1)) {
        return -1;
    }
    std::int32_t first = disks - 2;
    while (first > 0 && image.diskOffset(first - 1) == image.diskOffset(disks - 1)) {
        --first;
    }
    return first;
}

bool notD88Image(D88Image& image, const char** code, char* words, std::size_t room) {
    if (image.diskCount() == 0) {
        *code = "no-disk-header";
        std::snprintf(words, room, "not a D88 image: the file holds %lld bytes, less than one disk header (%d bytes)",
                      static_cast<long long>(image.fileSize()), static_cast<int>(kDiskHeaderSize));
        return true;
    }
    image.selectDisk(0);
    const DiskCheck check = image.checkDisk();
    const std::uint32_t basic = check.problems & kNotAnImage;
    if (basic == 0) {
        return false;
    }
    // The lowest bit first: the one that shows most plainly that these
    // bytes were never a disk header.
    char reason[kWordsSize - 32];
    describeProblem(basic & (~basic + 1), check, image.selectedOffset(), image.selectedSize(), code, reason,
                    sizeof reason);
    std::snprintf(words, room, "not a D88 image: %s", reason);
    return true;
}

int listImage(D88Image& image, std::FILE* out, ListFormat format) {
    Report report{out, format, 0};
    char words[kWordsSize];
    const char* code = "";
    if (notD88Image(image, &code, words, sizeof words)) {
        listNotD88(report, code, words);
        return 0;
    }
    const std::int32_t padding = paddingStart(image);
    const std::int32_t disks = padding >= 0 ? padding : image.diskCount();
    if (isJson(report)) {
        std::fprintf(out, "{\"format\":\"d88cut-list\",\"version\":%d,\"notD88\":null,\n\"disks\":[",
                     static_cast<int>(kListJsonVersion));
    }
    Totals totals{0, 0, 0, 0};
    for (std::int32_t index = 0; index < disks; ++index) {
        listDisk(&report, PlanDisk(image, index), &totals);
    }
    if (isJson(report)) {
        std::fputs("],", out);
        if (padding < 0) {
            std::fputs("\n\"padding\":null,", out);
        }
    }
    if (padding >= 0) {
        listPadding(report, image, padding);
    }
    listTotals(report, image, totals);
    return 0;
}
