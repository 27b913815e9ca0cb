// The report of `d88cut --diff`: the two dumps, then each block of the
// plan (or each NAMEd one) on each paired disk, in the order `--compare`
// gives them, that the two do not hold whole and alike, then the totals.
//
// The text has one record a line in the layout of `--compare`, fields in a
// fixed order separated by spaces and padded for the eye; only a dump's
// file name is quoted. A blank line stands between the dumps, each block
// listed and the totals:
//
//   dump D "FILE"
//   block KIND RANK NAME LENGTH differs bytes B stretches S
//   stretch KIND RANK NAME offset O length L at SECTOR byte K [to SECTOR byte K] bytes HEX HEX
//   block KIND RANK NAME LENGTH not-whole
//   total blocks N same S differs F not-whole W bytes B stretches T
//
// A stretch is a run of differing bytes with alike bytes (or the block's
// ends) on both sides; O and L are its offset and length in the block,
// `at` is the sector of its first byte and the byte's offset in it, `to`
// the same of its last byte when that lies in another sector. A sector is
// written T<track>:C<cylinder>:H<head>:R<sector>:N<size code>. The HEX
// fields are the bytes of the first dump and of the second; a stretch of
// more than 32 bytes shows its first 16 and its last 16, joined by `...`.
// Blocks both dumps hold whole and alike are only counted.
#include "driver/diff.h"

#include <cstring>
#include <initializer_list>

#include "driver/compare.h"
#include "driver/dumps.h"
#include "report/report_words.h"

namespace {

enum class DiffState : std::uint8_t { same, differs, notWhole };

const char* diffStateName(DiffState state) {
    switch (state) {
        case DiffState::same: return "same";
        case DiffState::differs: return "differs";
        default: return "not-whole";
    }
}

const char* kindName(bool system) { return system ? "system" : "companion"; }

struct Totals {
    std::int32_t blocks;
    std::int32_t byState[3];
    std::int32_t bytes;
    std::int32_t stretches;
};

// One dump's reading of the block at hand.
struct Side {
    bool whole;
    std::uint8_t bytes[kMaxBlockLength];
};

struct DiffWork;

// The report's records in one of its two forms, text or JSON. Each form
// is a table of its own, so that a front end that asks only for the JSON
// (the page) carries none of the text's code.
struct DiffForm {
    void (*dumps)(const DiffWork& work);
    // A block's first record, with its differing bytes and stretches.
    void (*block)(DiffWork* work, DiffState state, std::int32_t bytes, std::int32_t stretches);
    void (*stretch)(const DiffWork& work, std::int32_t start, std::int32_t end, bool first);
    void (*blockEnd)(const DiffWork& work);
    void (*totals)(const DiffWork& work);
};

// Everything the report's steps share: where it goes and in which form,
// which blocks it names, the block at hand with both readings and its
// sectors, the totals.
struct DiffWork {
    std::FILE* out;
    const DiffForm* form;
    DiffBytes withBytes;
    const char* const* names;
    std::int32_t nameCount;
    bool system;
    std::int32_t rank;
    std::int32_t disk[2];  // each dump's disk in the rows, from 0; -1 for none
    char name[kCutNameSize];
    FixedCut cut;
    Side side[2];
    BlockSectors sectors;
    std::int32_t blocksWritten;  // for the commas of the JSON array
    Totals totals;
};

// The stretch that begins at or after `from`: its offset and the offset
// past its end; false when no byte from `from` on differs.
bool nextStretch(const DiffWork& work, std::int32_t from, std::int32_t* start, std::int32_t* end) {
    const std::uint8_t* a = work.side[0].bytes;
    const std::uint8_t* b = work.side[1].bytes;
    const std::int32_t length = work.cut.length;
    std::int32_t i = from;
    while (i < length && a[i] == b[i]) {
        ++i;
    }
    if (i == length) {
        return false;
    }
    *start = i;
    while (i < length && a[i] != b[i]) {
        ++i;
    }
    *end = i;
    return true;
}

// The sector that holds byte `offset` of the block, and the byte's offset
// in it.
const BlockSector& sectorOf(const BlockSectors& sectors, std::int32_t offset, std::int32_t* inSector) {
    std::int32_t s = 0;
    while (s + 1 < sectors.count && sectors.sector[s + 1].blockOffset <= offset) {
        ++s;
    }
    *inSector = sectors.sector[s].sectorOffset + offset - sectors.sector[s].blockOffset;
    return sectors.sector[s];
}

void sectorIdText(const SectorAddress& at, char* text) {
    std::snprintf(text, kSectorTextSize, "T%d:C%d:H%d:R%d:N%d", static_cast<int>(at.track),
                  static_cast<int>(at.cylinder), static_cast<int>(at.head), static_cast<int>(at.sector),
                  static_cast<int>(kPlanSizeCode));
}

void putHex(std::FILE* out, const std::uint8_t* bytes, std::int32_t count) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char text[512];
    for (std::int32_t done = 0; done < count;) {
        std::size_t n = 0;
        for (; n + 2 <= sizeof text && done < count; ++done) {
            text[n++] = kDigits[bytes[done] >> 4];
            text[n++] = kDigits[bytes[done] & 0x0F];
        }
        std::fwrite(text, 1, n, out);
    }
}

// A stretch's bytes of one dump in the text: all of them, or of a long
// one the first and last kShownEnds.
constexpr std::int32_t kShownEnds = 16;
void putStretchHex(std::FILE* out, const std::uint8_t* bytes, std::int32_t start, std::int32_t end) {
    std::fputc(' ', out);
    if (end - start <= 2 * kShownEnds) {
        putHex(out, bytes + start, end - start);
        return;
    }
    putHex(out, bytes + start, kShownEnds);
    std::fputs("...", out);
    putHex(out, bytes + end - kShownEnds, kShownEnds);
}

void putStretchText(const DiffWork& work, std::int32_t start, std::int32_t end) {
    std::FILE* out = work.out;
    std::int32_t first = 0;
    std::int32_t last = 0;
    const BlockSector& from = sectorOf(work.sectors, start, &first);
    const BlockSector& to = sectorOf(work.sectors, end - 1, &last);
    char at[kSectorTextSize];
    sectorIdText(from.at, at);
    std::fprintf(out, "stretch %-9s %2d %-6s offset %5d length %5d at %s byte %3d", kindName(work.system),
                 static_cast<int>(work.rank), work.name, static_cast<int>(start), static_cast<int>(end - start), at,
                 static_cast<int>(first));
    if (&from != &to) {
        sectorIdText(to.at, at);
        std::fprintf(out, " to %s byte %3d", at, static_cast<int>(last));
    }
    std::fputs(" bytes", out);
    putStretchHex(out, work.side[0].bytes, start, end);
    putStretchHex(out, work.side[1].bytes, start, end);
    std::fputc('\n', out);
}

void putJsonPlace(std::FILE* out, const SectorAddress& at, std::int32_t offset) {
    std::fprintf(out, "{\"track\":%d,\"c\":%d,\"h\":%d,\"r\":%d,\"n\":%d,\"offset\":%d}", static_cast<int>(at.track),
                 static_cast<int>(at.cylinder), static_cast<int>(at.head), static_cast<int>(at.sector),
                 static_cast<int>(kPlanSizeCode), static_cast<int>(offset));
}

void putStretchJson(const DiffWork& work, std::int32_t start, std::int32_t end, bool first) {
    std::FILE* out = work.out;
    std::int32_t inFirst = 0;
    std::int32_t inLast = 0;
    const BlockSector& from = sectorOf(work.sectors, start, &inFirst);
    const BlockSector& to = sectorOf(work.sectors, end - 1, &inLast);
    std::fprintf(out, "%s\n{\"offset\":%d,\"length\":%d,\"start\":", first ? "" : ",", static_cast<int>(start),
                 static_cast<int>(end - start));
    putJsonPlace(out, from.at, inFirst);
    std::fputs(",\"end\":", out);
    putJsonPlace(out, to.at, inLast);
    std::fputs(",\"bytes\":[\"", out);
    putHex(out, work.side[0].bytes + start, end - start);
    std::fputs("\",\"", out);
    putHex(out, work.side[1].bytes + start, end - start);
    std::fputs("\"]}", out);
}

void putHexOrNull(std::FILE* out, bool whole, const std::uint8_t* bytes, std::int32_t count) {
    if (!whole) {
        std::fputs("null", out);
        return;
    }
    std::fputc('"', out);
    putHex(out, bytes, count);
    std::fputc('"', out);
}

void putSectorsJson(std::FILE* out, const BlockSectors& sectors) {
    std::fputs(",\"sectors\":[", out);
    for (std::int32_t s = 0; s < sectors.count; ++s) {
        const BlockSector& sector = sectors.sector[s];
        std::fprintf(out, "%s{\"blockOffset\":%d,\"start\":", s == 0 ? "" : ",", static_cast<int>(sector.blockOffset));
        putJsonPlace(out, sector.at, sector.sectorOffset);
        std::fputc('}', out);
    }
    std::fputc(']', out);
}

// What the page asks beside the report: each dump's disk (from 1, 0 for
// none), each side's whole bytes (null when not whole) and the sectors of
// the run.
void putWholeBytesJson(const DiffWork& work) {
    std::fprintf(work.out, ",\"disks\":[%d,%d],\"whole\":[", static_cast<int>(work.disk[0] + 1),
                 static_cast<int>(work.disk[1] + 1));
    putHexOrNull(work.out, work.side[0].whole, work.side[0].bytes, work.cut.length);
    std::fputc(',', work.out);
    putHexOrNull(work.out, work.side[1].whole, work.side[1].bytes, work.cut.length);
    std::fputc(']', work.out);
    putSectorsJson(work.out, work.sectors);
}

// The block at hand in the report, with its stretches; counts them.
void putBlock(DiffWork* work, DiffState state) {
    std::int32_t bytes = 0;
    std::int32_t stretches = 0;
    std::int32_t start = 0;
    std::int32_t end = 0;
    for (std::int32_t from = 0; state == DiffState::differs && nextStretch(*work, from, &start, &end); from = end) {
        bytes += end - start;
        ++stretches;
    }
    work->form->block(work, state, bytes, stretches);
    for (std::int32_t from = 0; state == DiffState::differs && nextStretch(*work, from, &start, &end); from = end) {
        work->form->stretch(*work, start, end, from == 0);
    }
    work->form->blockEnd(*work);
    work->totals.bytes += bytes;
    work->totals.stretches += stretches;
}

bool wanted(const DiffWork& work, const char* name) {
    for (std::int32_t i = 0; i < work.nameCount; ++i) {
        if (std::strcmp(work.names[i], name) == 0) {
            return true;
        }
    }
    return work.nameCount == 0;
}

// Both dumps' readings of each wanted block of the disks in the rows of
// that kind and rank.
void diffPair(DiffWork* work, bool system, std::int32_t rank) {
    work->system = system;
    work->rank = rank;
    std::int32_t* disk = work->disk;
    for (std::int32_t d = 0; d < 2; ++d) {
        disk[d] = pairedDisk(d, system, rank);
        if (disk[d] >= 0) {
            selectDumpDisk(d, disk[d]);
        }
    }
    BlockSectors other{};
    for (std::int32_t b = 0; plannedCut(system, b, work->name, &work->cut); ++b) {
        if (!wanted(*work, work->name)) {
            continue;
        }
        work->cut.name = work->name;
        for (std::int32_t d = 0; d < 2; ++d) {
            BlockSectors* sectors = d == 0 ? &work->sectors : &other;
            work->side[d].whole = disk[d] >= 0 && readBlockBytes(dumpImage[d], work->cut, work->side[d].bytes, sectors);
        }
        // The run's sectors are the plan's, in either dump, as far as it reads.
        if (!work->side[0].whole && other.count > work->sectors.count) {
            work->sectors = other;
        }
        const bool whole = work->side[0].whole && work->side[1].whole;
        const DiffState state =
            !whole ? DiffState::notWhole
            : std::memcmp(work->side[0].bytes, work->side[1].bytes, static_cast<std::size_t>(work->cut.length)) == 0
                ? DiffState::same
                : DiffState::differs;
        ++work->totals.blocks;
        ++work->totals.byState[static_cast<int>(state)];
        putBlock(work, state);
    }
}

void putDumpsText(const DiffWork& work) {
    for (std::int32_t d = 0; d < 2; ++d) {
        std::fprintf(work.out, "dump %2d ", static_cast<int>(d + 1));
        putQuoted(work.out, dumps[d].path);
    }
}

void putBlockText(DiffWork* work, DiffState state, std::int32_t bytes, std::int32_t stretches) {
    if (state == DiffState::same) {
        return;
    }
    std::fprintf(work->out, "\nblock %-9s %2d %-6s %5d %s", kindName(work->system), static_cast<int>(work->rank),
                 work->name, static_cast<int>(work->cut.length), diffStateName(state));
    if (state == DiffState::differs) {
        std::fprintf(work->out, " bytes %d stretches %d", static_cast<int>(bytes), static_cast<int>(stretches));
    }
    std::fputc('\n', work->out);
}

void putStretchOfText(const DiffWork& work, std::int32_t start, std::int32_t end, bool) {
    putStretchText(work, start, end);
}

void putNothing(const DiffWork&) {}

void putTotalsText(const DiffWork& work) {
    const Totals& t = work.totals;
    const auto n = [](std::int32_t v) { return static_cast<int>(v); };
    std::fprintf(work.out, "\ntotal blocks %d same %d differs %d not-whole %d bytes %d stretches %d\n", n(t.blocks),
                 n(t.byState[0]), n(t.byState[1]), n(t.byState[2]), n(t.bytes), n(t.stretches));
}

void putDumpsJson(const DiffWork& work) {
    std::FILE* out = work.out;
    std::fprintf(out, "{\"format\":\"d88cut-diff\",\"version\":%d,\n\"dumps\":[", static_cast<int>(kDiffJsonVersion));
    for (std::int32_t d = 0; d < 2; ++d) {
        std::fputs(d == 0 ? "{\"file\":" : ",{\"file\":", out);
        putJsonString(out, dumps[d].path);
        std::fputc('}', out);
    }
    std::fputs("],\n\"blocks\":[", out);
}

void putBlockJson(DiffWork* work, DiffState state, std::int32_t, std::int32_t) {
    std::fprintf(work->out,
                 "%s\n{\"name\":\"%s\",\"kind\":\"%s\",\"disk\":%d,\"length\":%d,\"state\":\"%s\",\"stretches\":[",
                 work->blocksWritten++ == 0 ? "" : ",", work->name, kindName(work->system),
                 static_cast<int>(work->rank), static_cast<int>(work->cut.length), diffStateName(state));
}

void putBlockEndJson(const DiffWork& work) {
    std::fputc(']', work.out);
    if (work.withBytes == DiffBytes::whole) {
        putWholeBytesJson(work);
    }
    std::fputc('}', work.out);
}

void putTotalsJson(const DiffWork& work) {
    const Totals& t = work.totals;
    const auto n = [](std::int32_t v) { return static_cast<int>(v); };
    std::fprintf(work.out,
                 "],\n\"total\":{\"blocks\":%d,\"same\":%d,\"differs\":%d,\"notWhole\":%d,\"bytes\":%d,"
                 "\"stretches\":%d}}\n",
                 n(t.blocks), n(t.byState[0]), n(t.byState[1]), n(t.byState[2]), n(t.bytes), n(t.stretches));
}

constexpr DiffForm kTextForm = {putDumpsText, putBlockText, putStretchOfText, putNothing, putTotalsText};
constexpr DiffForm kJsonForm = {putDumpsJson, putBlockJson, putStretchJson, putBlockEndJson, putTotalsJson};

bool inPlan(const char* wantedName) {
    for (bool system : {true, false}) {
        char name[kCutNameSize];
        FixedCut cut{};
        for (std::int32_t b = 0; plannedCut(system, b, name, &cut); ++b) {
            if (std::strcmp(name, wantedName) == 0) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

bool readBlockBytes(D88Image& image, const FixedCut& cut, std::uint8_t* bytes, BlockSectors* sectors) {
    const std::int32_t end = cut.offset + cut.length;
    SectorRun run(image, {cut.track, cut.cylinder, cut.head, cut.sector}, kPlanSizeCode, end);
    RunSector s{};
    sectors->count = 0;
    bool read = true;
    while (run.next(&s)) {
        const std::int32_t from = s.runPos > cut.offset ? s.runPos : cut.offset;
        const std::int32_t to = s.runPos + s.take < end ? s.runPos + s.take : end;
        if (to <= from) {
            continue;
        }
        if (sectors->count < kMaxPlanSteps) {
            sectors->sector[sectors->count++] = {from - cut.offset, s.at, from - s.runPos};
        }
        read = read && image.readAt(s.dataPos + (from - s.runPos), bytes + (from - cut.offset), to - from) == to - from;
    }
    return read && run.end().why == RunStop::complete;
}

namespace {

int runDiff(const char* const* paths, const char* const* names, std::int32_t nameCount, std::FILE* out,
            std::FILE* err, const DiffForm& form, DiffBytes bytes) {
    for (std::int32_t i = 0; i < nameCount; ++i) {
        if (!inPlan(names[i])) {
            std::fprintf(err, "%s: no block of the plan has this name\n", names[i]);
            return 2;
        }
    }
    if (!openDumps(paths, 2, err)) {
        return 2;
    }
    pairOpenDumps();
    DiffWork work{};
    work.out = out;
    work.form = &form;
    work.withBytes = bytes;
    work.names = names;
    work.nameCount = nameCount;
    form.dumps(work);
    for (bool system : {true, false}) {
        for (std::int32_t rank = 1; rank <= pairedRanks(system); ++rank) {
            diffPair(&work, system, rank);
        }
    }
    form.totals(work);
    return work.totals.byState[static_cast<int>(DiffState::differs)] > 0 ? 1 : 0;
}

}  // namespace

int diffDumps(const char* const* paths, const char* const* names, std::int32_t nameCount, std::FILE* out,
              std::FILE* err, DiffFormat format) {
    return runDiff(paths, names, nameCount, out, err, format == DiffFormat::json ? kJsonForm : kTextForm,
                   DiffBytes::stretches);
}

int diffDumpsJson(const char* const* paths, const char* const* names, std::int32_t nameCount, std::FILE* out,
                  std::FILE* err, DiffBytes bytes) {
    return runDiff(paths, names, nameCount, out, err, kJsonForm, bytes);
}
