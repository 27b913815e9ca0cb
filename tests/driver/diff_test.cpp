// `d88cut --diff` through the real binary. Each pair of dumps is cut by the
// tool itself, and the report expected is worked out here from the two
// folders of cut files alone: a block whose file one cut did not write is
// not whole, the stretches are found byte by byte, and each byte's sector
// follows from the plan's layout of the run. `--diff --json` is read by a
// strict JSON reader and rebuilt into the text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "d88_writer.h"
#include "expected_plan.h"
#include "json_reader.h"
#include "other_dumps.h"
#include "run_tool.h"
#include "scratch.h"

using d88json::Json;
using d88w::Bytes;
using d88w::Disk;
using d88w::format;
using namespace d88plan;

namespace {

const char* kindOf(bool system) { return system ? "system" : "companion"; }

// A byte of a block's run: its sector as the plan lays the run out (tracks
// of 16 sectors, the head the track's lowest bit) and its offset there.
struct Place {
    int track, r, offset;
};
// The run is counted from byte 0 of the cut's first sector, so the cut's own offset is added
// before dividing by 256. For PCMPRG, which starts at byte 120 of T4 R10, block byte 136 is run
// byte 256: one step on, giving T4 R11 byte 0.
Place placeOf(const PlannedCut& c, int blockOffset) {
    const int run = c.offset + blockOffset;
    Place p{c.track, c.sector, run % 256};
    for (int step = 0; step < run / 256; ++step) {
        // The track has to move before R does, because both lines test the old R: after R16 comes
        // R1 of the next track.
        p.track += p.r == 16 ? 1 : 0;
        p.r = p.r == 16 ? 1 : p.r + 1;
    }
    return p;
}
// The track number alone gives cylinder and head: T35 shows as C17 and H1. N1 is fixed text, since
// the plan's sectors are all 256 bytes long.
std::string placeText(const Place& p) {
    return format("T%d:C%d:H%d:R%d:N1 byte %3d", p.track, p.track / 2, p.track % 2, p.r, p.offset);
}

// Takes the half-open range from `from` up to but not including `to`, two capital digits a byte
// with nothing between them.
std::string hex(const Bytes& bytes, std::size_t from, std::size_t to) {
    std::string text;
    for (std::size_t i = from; i < to; ++i) {
        text += format("%02X", bytes[i]);
    }
    return text;
}
// Up to 32 bytes are shown whole. From 33 on the first 16 and the last 16 stay, so a stretch of 33
// bytes loses just its 17th byte to the dots.
std::string shownHex(const Bytes& bytes, std::size_t from, std::size_t to) {
    return to - from <= 32 ? hex(bytes, from, to) : hex(bytes, from, from + 16) + "..." + hex(bytes, to - 16, to);
}

// A half-open range of block offsets: `end` is one past the last differing byte, so the length is
// end - start.
struct Stretch {
    std::size_t start, end;
};
// A single equal byte ends a stretch: differences at 0, 1 and 3 give {0, 2} and {3, 4}. The loop
// runs over the length of `a` and reads `b` at the same index, so both must be cuts of the same
// planned block.
std::vector<Stretch> stretchesOf(const Bytes& a, const Bytes& b) {
    std::vector<Stretch> found;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // A stretch whose `end` is i stopped at the byte just before this one and is extended
        // below; otherwise a new one begins here.
        if (a[i] != b[i] && (found.empty() || found.back().end != i)) {
            found.push_back({i, i + 1});
        } else if (a[i] != b[i]) {
            found.back().end = i + 1;
        }
    }
    return found;
}

// The text report of two dumps from their cut files; `kinds` says which
// kinds of disk either dump holds, `wanted` which blocks (all when empty).
std::string expectedReport(const std::string& pathA, const std::string& pathB, const d88w::Scratch& cutA,
                           const d88w::Scratch& cutB, const std::vector<bool>& kinds,
                           const std::vector<std::string>& wanted, int* differs) {
    std::string text = format("dump  1 \"%s\"\ndump  2 \"%s\"\n", pathA.c_str(), pathB.c_str());
    // Indexed by outcome: 0 same, 1 differs, 2 not whole. Their sum is the total of blocks looked
    // at, after the name filter.
    int counts[3] = {0, 0, 0};
    int bytes = 0;
    int stretches = 0;
    for (bool system : kinds) {
        for (const PlannedCut& c : system ? kSystemPlan : kCompanionPlan) {
            // The names only filter the walk through the plan, so the report keeps the plan's
            // order however the names were given.
            if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), c.name) == wanted.end()) {
                continue;
            }
            const auto a = d88w::readFile(cutA.path(c.name));
            const auto b = d88w::readFile(cutB.path(c.name));
            // The leading newline puts an empty line before each block. The disk number is fixed
            // at 1, so a pair used here may hold no second disk of a kind.
            const std::string head = format("\nblock %-9s  1 %-6s %5d ", kindOf(system), c.name, c.length);
            if (!a || !b) {
                ++counts[2];
                text += head + "not-whole\n";
                continue;
            }
            const std::vector<Stretch> found = stretchesOf(*a, *b);
            if (found.empty()) {
                // A block that is the same gets no line of its own and shows in the total alone.
                ++counts[0];
                continue;
            }
            ++counts[1];
            // The stretch lines are gathered apart, because the block's line that precedes them
            // gives the sum of the differing bytes.
            std::string lines;
            int differing = 0;
            for (const Stretch& s : found) {
                differing += static_cast<int>(s.end - s.start);
                const Place from = placeOf(c, static_cast<int>(s.start));
                // The place of the last differing byte, not of `end`: for a stretch that stops at
                // byte 255 of a sector, `end` would already name byte 0 of the next one.
                const Place to = placeOf(c, static_cast<int>(s.end - 1));
                lines += format("stretch %-9s  1 %-6s offset %5zu length %5zu at ", kindOf(system), c.name, s.start,
                                s.end - s.start) +
                         placeText(from);
                if (from.track != to.track || from.r != to.r) {
                    lines += " to " + placeText(to);
                }
                lines += " bytes " + shownHex(*a, s.start, s.end) + " " + shownHex(*b, s.start, s.end) + "\n";
            }
            text += head + format("differs bytes %d stretches %zu\n", differing, found.size()) + lines;
            bytes += differing;
            stretches += static_cast<int>(found.size());
        }
    }
    *differs = counts[1];
    return text + format("\ntotal blocks %d same %d differs %d not-whole %d bytes %d stretches %d\n",
                         counts[0] + counts[1] + counts[2], counts[0], counts[1], counts[2], bytes, stretches);
}

// ---- the JSON rebuilt into the text ---------------------------------------

std::string placeOfJson(const Json& at) {
    // C, H and N are taken from the JSON instead of being worked out from the track, so the
    // comparison with the expected text also checks that they agree with it.
    return format("T%lld:C%lld:H%lld:R%lld:N%lld byte %3lld", at["track"].value, at["c"].value, at["h"].value,
                  at["r"].value, at["n"].value, at["offset"].value);
}
// A digit left over at the end is dropped: "ABC" gives the one byte 0xAB. The caller compares the
// size with the stretch's length.
Bytes bytesOf(const std::string& hexText) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hexText.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(hexText.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// Rebuilds the text report from the JSON alone, so comparing the result with the expected text
// shows that both forms say the same. The checks on the way do not stop the rebuilding; they cover
// what the text cannot show, such as a stretch listed under a block that is the same.
std::string textOf(const Json& doc) {
    EXPECT_EQ(doc["format"].text, "d88cut-diff");
    EXPECT_EQ(doc["version"].value, 1);
    std::string text;
    for (std::size_t d = 0; d < doc["dumps"].items.size(); ++d) {
        text += format("dump %2zu \"%s\"\n", d + 1, doc["dumps"].items[d]["file"].text.c_str());
    }
    for (const Json& block : doc["blocks"].items) {
        const std::string state = block["state"].text;
        // The JSON lists blocks that are the same while the text leaves them out, so they are
        // skipped here.
        if (state == "same") {
            EXPECT_TRUE(block["stretches"].items.empty());
            continue;
        }
        text += format("\nblock %-9s %2lld %-6s %5lld %s", block["kind"].text.c_str(), block["disk"].value,
                       block["name"].text.c_str(), block["length"].value, state.c_str());
        if (state == "not-whole") {
            EXPECT_TRUE(block["stretches"].items.empty());
            text += "\n";
            continue;
        }
        std::string lines;
        long long bytes = 0;
        for (const Json& s : block["stretches"].items) {
            const Bytes a = bytesOf(s["bytes"].items.at(0).text);
            const Bytes b = bytesOf(s["bytes"].items.at(1).text);
            EXPECT_EQ(a.size(), static_cast<std::size_t>(s["length"].value));
            EXPECT_EQ(b.size(), a.size());
            bytes += s["length"].value;
            const std::string from = placeOfJson(s["start"]);
            const std::string to = placeOfJson(s["end"]);
            // What comes before " byte" is the sector's whole address. When it is equal for both
            // ends the stretch stays in one sector, and the text names one place.
            const bool oneSector = from.substr(0, from.find(" byte")) == to.substr(0, to.find(" byte"));
            lines += format("stretch %-9s %2lld %-6s offset %5lld length %5lld at ", block["kind"].text.c_str(),
                            block["disk"].value, block["name"].text.c_str(), s["offset"].value, s["length"].value) +
                     from + (oneSector ? "" : " to " + to) + " bytes " + shownHex(a, 0, a.size()) + " " +
                     shownHex(b, 0, b.size()) + "\n";
        }
        text += format(" bytes %lld stretches %zu\n", bytes, block["stretches"].items.size()) + lines;
    }
    // The totals are read as the JSON gives them and not counted again, so a wrong total shows up
    // as a difference from the expected text.
    const Json& t = doc["total"];
    return text + format("\ntotal blocks %lld same %lld differs %lld not-whole %lld bytes %lld stretches %lld\n",
                         t["blocks"].value, t["same"].value, t["differs"].value, t["notWhole"].value,
                         t["bytes"].value, t["stretches"].value);
}

// ---- the pairs -------------------------------------------------------------

// A byte of a sector of the sample's system disk, changed.
struct Edit {
    int track, r, index;
};
Bytes sampleEdited(const std::vector<Edit>& edits) {
    Disk system = dumps::sampleSystem();
    for (const Edit& e : edits) {
        d88w::Sector* s = d88w::findSector(system, e.track, e.r);
        // Exclusive or with a value other than zero changes the byte whatever it held. The same
        // edit listed twice would put the old byte back.
        s->data.at(static_cast<std::size_t>(e.index)) ^= 0xA5;
    }
    return d88w::build({system, dumps::sampleCompanion()}).bytes;
}

// Every byte of the sectors from (track, r) on, for `count` sectors.
std::vector<Edit> wholeSectors(int track, int r, int count) {
    std::vector<Edit> edits;
    // The track is stepped before R, as it tests the old R. Two sectors from (4, 10) are T4 R10
    // and R11, which makes 512 edits.
    for (int k = 0; k < count; ++k, track += r == 16 ? 1 : 0, r = r == 16 ? 1 : r + 1) {
        for (int i = 0; i < 256; ++i) {
            edits.push_back({track, r, i});
        }
    }
    return edits;
}

// A pair that names neither kinds nor blocks is expected to report both plans in full, the system
// disk's first.
struct Pair {
    std::string what;
    Bytes a, b;
    std::vector<bool> kinds = {true, false};
    std::vector<std::string> names = {};
};

std::vector<Pair> pairs() {
    const Bytes sample = dumps::sample();
    // Bytes 255 of one sector and 0 of the next lie side by side in a run, so edits there must
    // come out as one stretch with two places, across a track's end as well.
    std::vector<Pair> all = {
        {"a sector's first and last byte", sample, sampleEdited({{34, 14, 0}, {34, 14, 255}})},
        {"across two sectors", sample, sampleEdited({{34, 14, 250}, {34, 14, 255}, {34, 15, 0}, {34, 15, 3}})},
        {"across two tracks", sample, sampleEdited({{34, 16, 254}, {34, 16, 255}, {35, 1, 0}})},
        // PCMPRG: 256 bytes from byte 120 of T4 R10.
        {"a whole block", sample, sampleEdited(wholeSectors(4, 10, 2))},
        // MA002 and MA003 both read bytes of T34 R16.
        {"a doubled byte of a shared run", sample, sampleEdited({{34, 16, 200}})},
        {"only the blocks named, in the plan's order", sampleEdited({{34, 16, 200}, {0, 2, 5}}), sample,
         {true, false}, {"MA003", "PROG", "MB100"}},
    };
    {
        // Without this sector the blocks that read it are not cut from the first dump. They must
        // be reported as not whole, whatever the other dump holds there.
        Disk system = dumps::sampleSystem();
        auto& sectors = system.tracks.at(35).sectors;
        sectors.erase(sectors.begin() + 1);  // T35 R2
        all.push_back({"a block partial in one", d88w::build({system, dumps::sampleCompanion()}).bytes,
                       sampleEdited({{34, 13, 252}, {35, 1, 100}})});
    }
    {
        // A disk whose boot sector is unsound has no rank: it pairs by content, as --compare pairs it.
        Disk system = dumps::sampleSystem();
        d88w::findSector(system, 0, 1)->status = 0xB0;
        d88w::findSector(system, 0, 3)->data.at(7) ^= 0xA5;
        all.push_back({"a boot sector with a data CRC error", d88w::build({system, dumps::sampleCompanion()}).bytes,
                       sample});
    }
    for (dumps::Dump& other : dumps::otherDumps()) {
        all.push_back({std::string("the sample edited against ") + other.what,
                       sampleEdited({{34, 13, 255}, {74, 16, 169}}), other.bytes});
    }
    return all;
}

// The dumps lie in `images` while the tool runs in `work`, so a file the tool left behind would be
// the only thing in `work`.
class DiffTest : public ::testing::Test {
protected:
    d88w::Scratch images;
    d88w::Scratch work;

    std::string write(const std::string& name, const Bytes& bytes) {
        const std::string path = images.path(name);
        EXPECT_TRUE(d88w::writeFile(path, bytes));
        return path;
    }
    d88w::RunResult diff(const std::vector<std::string>& args, bool json = false) {
        std::vector<std::string> all = {"--diff"};
        if (json) {
            all.push_back("--json");
        }
        all.insert(all.end(), args.begin(), args.end());
        return d88w::runTool(work.path(""), all);
    }
};

TEST_F(DiffTest, EachPairIsReportedAsItsCutFilesDiffer) {
    for (const Pair& pair : pairs()) {
        SCOPED_TRACE(pair.what);
        const std::string a = write("a.d88", pair.a);
        const std::string b = write("b.d88", pair.b);
        // New folders for each pair: a file left from an earlier pair would make a block look
        // whole that this cut did not write.
        d88w::Scratch cutA;
        d88w::Scratch cutB;
        d88w::runTool(cutA.path(""), {a});
        d88w::runTool(cutB.path(""), {b});
        int differs = 0;
        const std::string expected = expectedReport(a, b, cutA, cutB, pair.kinds, pair.names, &differs);
        std::vector<std::string> args = {a, b};
        args.insert(args.end(), pair.names.begin(), pair.names.end());
        const auto text = diff(args);
        EXPECT_EQ(text.err, "");
        EXPECT_EQ(text.out, expected);
        // Status 1 says that at least one block differs. Blocks that are not whole leave it at 0.
        EXPECT_EQ(text.status, differs > 0 ? 1 : 0);
        const auto json = diff(args, true);
        EXPECT_EQ(json.status, text.status);
        EXPECT_EQ(textOf(d88json::parsed(json.out)), expected);
    }
    EXPECT_TRUE(std::filesystem::is_empty(work.root()));
}

// The sample against the system disk alone: the companion disk's blocks
// are not whole in both, and that is no difference.
TEST_F(DiffTest, BlocksNotWholeInBothAreNoDifference) {
    // The second dump has no companion disk, so that disk's 18 blocks have no cut file on its
    // side. With the 19 system blocks, all the same, that makes the 37.
    const std::string a = write("a.d88", dumps::sample());
    const std::string b = write("b.d88", d88w::build({dumps::sampleSystem()}).bytes);
    const auto result = diff({a, b});
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find("\nblock companion  1 MA100    768 not-whole\n"), std::string::npos);
    EXPECT_NE(result.out.find("\ntotal blocks 37 same 19 differs 0 not-whole 18 bytes 0 stretches 0\n"),
              std::string::npos);
}

TEST_F(DiffTest, JsonHoldsEveryByteOfALongStretchAndListsTheSameBlocks) {
    const std::string a = write("a.d88", dumps::sample());
    const std::string b = write("b.d88", sampleEdited(wholeSectors(4, 10, 2)));
    const Json doc = d88json::parsed(diff({a, b, "PROG", "PCMPRG"}, true).out);
    ASSERT_EQ(doc["blocks"].items.size(), 2u);
    EXPECT_EQ(doc["blocks"].items[0]["name"].text, "PROG");
    EXPECT_EQ(doc["blocks"].items[0]["state"].text, "same");
    const Json& s = doc["blocks"].items[1]["stretches"].items.at(0);
    EXPECT_EQ(s["length"].value, 256);
    // The edits cover 512 bytes, T4 R10 and R11, and the block takes bytes 120 to 375 of them.
    // Each byte of the block thus differs, which makes one stretch of 256.
    const Bytes block = d88w::expectedBlock(dumps::sampleSystem(), 4, 10, 120, 256);
    // The text form would cut this down to 32 bytes and dots; the JSON must give all 512 digits.
    EXPECT_EQ(s["bytes"].items.at(0).text, hex(block, 0, block.size()));
    Bytes edited = block;
    for (std::uint8_t& byte : edited) {
        byte ^= 0xA5;
    }
    EXPECT_EQ(s["bytes"].items.at(1).text, hex(edited, 0, edited.size()));
    EXPECT_EQ(doc["dumps"].items.at(1)["file"].text, b);
}

TEST_F(DiffTest, RefusalsAreOneLineNamingWhatIsWrongWithStatus2) {
    const std::string sound = write("sound.d88", dumps::sample());
    const std::string notImage = write("notes.txt", Bytes(10, 'x'));
    const std::string missing = images.path("missing.d88");
    const std::string usage = "Usage: d88cut --diff [--json] d88file otherfile [NAME...]\n";
    // The arguments and the whole of stderr expected for them. A known name beside an unknown one
    // does not rescue the run: PROG is not reported either.
    const std::vector<std::pair<std::vector<std::string>, std::string>> refusals = {
        {{missing, sound}, missing + ": cannot be opened: No such file or directory\n"},
        {{sound, notImage}, notImage + ": not a D88 image: the file holds 10 bytes, less than one disk header (688 bytes)\n"},
        {{sound, sound, "PROG", "MA999"}, "MA999: no block of the plan has this name\n"},
        {{sound}, usage},
        {{}, usage},
    };
    for (const auto& [args, line] : refusals) {
        // A refusal is plain text on stderr with `--json` too, and stdout stays empty. Status 2
        // keeps it apart from the 1 that means a difference.
        for (bool json : {false, true}) {
            SCOPED_TRACE(line + (json ? " --json" : ""));
            const auto result = diff(args, json);
            EXPECT_EQ(result.status, 2);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err, line);
        }
    }
}

}  // namespace
