// `d88cut --compare` through the real binary. The report of dumps whose
// blocks read whole is worked out here from the disks' descriptions; each
// damaged dump then changes only the lines of the blocks its damage
// touches: the dump's reading, the block's verdict and groups, the blocks
// the mend makes whole, and the totals. `--compare --json` is read by
// a strict JSON reader and held against the text, record for record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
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
using namespace d88plan;
using d88w::format;

namespace {

using Lines = std::vector<std::string>;

// Sorts a disk as system or companion by content: bytes 1 to 16 of track 0's sector R1 must equal
// the signature. The sector needs 17 bytes, because the comparison skips byte 0. A disk without
// track 0 or without an R1 counts as a companion, so this must be given the undamaged description
// of a disk: a dump whose boot sector was removed would otherwise land under the wrong kind.
bool isSystem(const Disk& disk) {
    const auto track = disk.tracks.find(0);
    if (track == disk.tracks.end()) {
        return false;
    }
    for (const d88w::Sector& s : track->second.sectors) {
        if (s.r == 1) {
            return s.data.size() >= 17 && std::memcmp(s.data.data() + 1, d88w::kSignature, 16) == 0;
        }
    }
    return false;
}

// A file name as the text quotes it: a quote and a backslash escaped (the
// tests' names hold no control bytes).
std::string quoted(const std::string& text) {
    // Builds the result byte by byte between two quotes, so a"b becomes "a\"b" and a lone
    // backslash comes out doubled.
    std::string out = "\"";
    for (char c : text) {
        out += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
    }
    return out + "\"";
}

// The longer word has nine letters, which is why every format that prints a kind uses %-9s: both
// kinds then fill the same column.
const char* kindOf(bool system) { return system ? "system" : "companion"; }

// The kind of a block follows from its name alone. A name that the system plan lacks is taken for
// a companion block without a check, so a misspelt name shows up later, when no report line has
// its prefix.
bool inSystemPlan(const std::string& name) {
    for (const PlannedCut& c : kSystemPlan) {
        if (name == c.name) {
            return true;
        }
    }
    return false;
}

// Cuts the planned block out of the described disk and gives its CRC32 as eight upper-case hex
// digits, zeros in front included. An empty block means that the description does not hold what
// the plan asks for; that fails the test, but the run goes on so that the other lines are still
// compared.
std::string crcText(const Disk& disk, const PlannedCut& c) {
    const Bytes block = d88w::expectedBlock(disk, c.track, c.sector, c.offset, c.length);
    EXPECT_FALSE(block.empty()) << c.name;
    return format("%08X", dumps::crc32(block));
}

// The start of a reading line, up to the state. It serves both to write the line and to find it
// again in `replace`, so the two cannot drift apart. The closing blank belongs to the key: it ends
// the name column before the state begins.
std::string readingPrefix(int dump, bool system, int rank, const std::string& name) {
    return format("reading %2d %-9s %2d %-6s ", dump, kindOf(system), rank, name.c_str());
}

// The key of a block's own line: as for a reading, but without a dump number, since one such line
// stands for all dumps.
std::string blockPrefix(bool system, int rank, const std::string& name) {
    return format("block %-9s %2d %-6s ", kindOf(system), rank, name.c_str());
}

// Completes the block line with the planned length, right-aligned in five columns, the verdict and
// the groups, where a comma joins dumps that agree and a slash parts those that do not: "1,2/3"
// says that dumps 1 and 2 agree and 3 differs.
std::string blockLine(bool system, int rank, const PlannedCut& c, const std::string& verdict,
                      const std::string& groups) {
    return blockPrefix(system, rank, c.name) + format("%5d %s groups %s", c.length, verdict.c_str(), groups.c_str());
}

// The disk of each kind and rank that a dump holds, counted in file order.
std::map<std::pair<bool, int>, const Disk*> ranked(const std::vector<Disk>& disks) {
    // The key is the kind (true for system) with a rank that counts from 1 within that kind. A
    // file of companion, system, companion gives (false, 1), (true, 1) and (false, 2). The values
    // point into `disks`, so that vector must outlive the map and must not be resized meanwhile.
    std::map<std::pair<bool, int>, const Disk*> held;
    int ranks[2] = {0, 0};
    for (const Disk& disk : disks) {
        const bool system = isSystem(disk);
        // The increment comes before the use, so the first disk of a kind gets rank 1, not 0.
        held[{system, ++ranks[system ? 1 : 0]}] = &disk;
    }
    return held;
}

// A row of a dump whose disk is not the row's disk: dump, kind, rank.
using Row = std::tuple<int, bool, int>;

// The report of dumps (as described) whose every block reads whole where
// they hold its disk: the groups by CRC32 in the order of their first
// dumps, `same` for one group and `differs` for more. The readings of the
// rows in `others` are of another disk and in no group; `facts` are the
// dumps' records before the totals.
Lines wholeReport(const std::vector<std::vector<Disk>>& described, const std::vector<std::string>& paths,
                  const std::set<Row>& others = {}, const Lines& facts = {}) {
    Lines lines;
    std::vector<std::map<std::pair<bool, int>, const Disk*>> held;
    int highest[2] = {0, 0};
    for (std::size_t d = 0; d < described.size(); ++d) {
        lines.push_back(format("dump %2zu ", d + 1) + quoted(paths[d]));
        held.push_back(ranked(described[d]));
        for (const auto& [key, disk] : held.back()) {
            highest[key.first ? 1 : 0] = std::max(highest[key.first ? 1 : 0], key.second);
        }
    }
    int blocks = 0;
    int counts[2] = {0, 0};  // same, differs
    for (bool system : {true, false}) {
        for (int rank = 1; rank <= highest[system ? 1 : 0]; ++rank) {
            for (const PlannedCut& c : system ? kSystemPlan : kCompanionPlan) {
                Lines readings;
                std::vector<std::string> crcs;
                std::vector<std::string> groups;
                for (std::size_t d = 0; d < described.size(); ++d) {
                    const auto disk = held[d].find({system, rank});
                    const std::string prefix = readingPrefix(static_cast<int>(d + 1), system, rank, c.name);
                    if (disk == held[d].end()) {
                        readings.push_back(prefix + "no-disk");
                        continue;
                    }
                    const std::string crc = crcText(*disk->second, c);
                    if (others.count({static_cast<int>(d + 1), system, rank}) > 0) {
                        readings.push_back(prefix + "other-disk whole crc32 " + crc);
                        continue;
                    }
                    readings.push_back(prefix + "whole crc32 " + crc);
                    const auto g = std::find(crcs.begin(), crcs.end(), crc) - crcs.begin();
                    if (g == static_cast<long>(crcs.size())) {
                        crcs.push_back(crc);
                        groups.push_back(std::to_string(d + 1));
                    } else {
                        groups[static_cast<std::size_t>(g)] += "," + std::to_string(d + 1);
                    }
                }
                std::string joined;
                for (const std::string& g : groups) {
                    joined += (joined.empty() ? "" : "/") + g;
                }
                lines.push_back(blockLine(system, rank, c, groups.size() == 1 ? "same" : "differs", joined));
                lines.insert(lines.end(), readings.begin(), readings.end());
                ++blocks;
                ++counts[groups.size() == 1 ? 0 : 1];
            }
        }
    }
    lines.insert(lines.end(), facts.begin(), facts.end());
    lines.push_back(format("total dumps %zu blocks %d same %d same-where-whole 0 differs %d none-whole 0 mendable 0",
                           described.size(), blocks, counts[0], counts[1]));
    return lines;
}

// Replaces the line that starts with `prefix` by `with`.
void replace(Lines& lines, const std::string& prefix, const Lines& with) {
    // Only the first match is replaced. The function returns straight after the insertion, because
    // erasing and inserting invalidate the loop's iterators. `with` may hold several lines, which
    // is how the mendable lines get in front of the total.
    for (auto it = lines.begin(); it != lines.end(); ++it) {
        // Searching backwards from position 0 can match only at the very start of the line, so
        // this is a prefix test that does not scan the rest.
        if (it->rfind(prefix, 0) == 0) {
            it = lines.erase(it);
            lines.insert(it, with.begin(), with.end());
            return;
        }
    }
    // Without this failure, an expectation for a block that the report lacks would be dropped
    // silently.
    ADD_FAILURE() << "no line starts with " << prefix;
}

// Every line gets its newline, the last one too, as the tool prints it; the result can be compared
// with the whole standard output.
std::string joined(const Lines& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

// The changes a damaged set of dumps makes to the report of whole ones.
// Blocks are named by their name on the first disk of their kind.
struct Change {
    // Not owned: the edits go straight into the caller's report, which must live as long as this
    // object.
    Lines* lines;

    Change& reading(int dump, const std::string& name, const std::string& state, int rank = 1) {
        const bool system = inSystemPlan(name);
        replace(*lines, readingPrefix(dump, system, rank, name), {readingPrefix(dump, system, rank, name) + state});
        return *this;
    }
    Change& block(const std::string& name, const std::string& verdict, const std::string& groups, int rank = 1) {
        const bool system = inSystemPlan(name);
        replace(*lines, blockPrefix(system, rank, name), {blockLine(system, rank, cutNamed(name), verdict, groups)});
        return *this;
    }
    // The closing lines: the blocks mendable in each dump, and the totals.
    // Then the dumps' records (`facts`).
    void total(int dumps, int blocks, int same, int whereWhole, int differs, int noneWhole,
               const std::vector<std::pair<int, std::string>>& mendable, const Lines& facts = {}) {
        Lines closing;
        for (const auto& [dump, name] : mendable) {
            closing.push_back(format("mendable %2d %-9s %2d %s", dump, kindOf(inSystemPlan(name)), 1, name.c_str()));
        }
        closing.insert(closing.end(), facts.begin(), facts.end());
        closing.push_back(format("total dumps %d blocks %d same %d same-where-whole %d differs %d none-whole %d "
                                 "mendable %zu",
                                 dumps, blocks, same, whereWhole, differs, noneWhole, mendable.size()));
        replace(*lines, "total ", closing);
    }
};

// ---- --compare --json ----------------------------------------------------

std::string sectorOf(const Json& at) {
    // The document gives a sector as four numbers, in the order track, cylinder, head, record:
    // [41, 20, 1, 15] becomes "T41:C20:H1:R15", the form in the text report.
    EXPECT_EQ(at.items.size(), 4u);
    return format("T%lld:C%lld:H%lld:R%lld", at.items[0].value, at.items[1].value, at.items[2].value,
                  at.items[3].value);
}

// Joins dump numbers with `joiner`, so [2, 3] and a comma give "2,3"; an empty array gives an
// empty string, which `textOf` relies on for a block without groups.
std::string dumpList(const Json& array, const char* joiner) {
    std::string text;
    for (const Json& n : array.items) {
        EXPECT_EQ(n.kind, Json::number);
        text += (text.empty() ? "" : joiner) + std::to_string(n.value);
    }
    return text;
}

std::string readingText(const Json& r) {
    std::string state = r["state"].text;
    std::string text;
    EXPECT_EQ(r["flagged"].kind, Json::boolean);
    if (state == "whole" || state == "no-disk") {
        EXPECT_EQ(r["stop"].kind, Json::null);
    }
    if (state == "no-disk") {
        EXPECT_FALSE(r["flagged"].flag);
        EXPECT_EQ(r["crc32"].kind, Json::null);
        return "no-disk";
    }
    if (state == "other-disk") {
        text = "other-disk ";
        state = r["crc32"].kind != Json::null ? "whole" : r["read"].value > 0 ? "partial" : "absent";
    }
    if (state == "whole") {
        EXPECT_EQ(r["crc32"].kind, Json::string);
        text += "whole crc32 " + r["crc32"].text;
    } else {
        EXPECT_EQ(r["crc32"].kind, Json::null);
        const std::string stop = "stop " + sectorOf(r["stop"]["at"]) + " " + r["stop"]["why"].text;
        if (state == "partial") {
            text += format("partial %lld of %lld ", r["read"].value, r["total"].value) + stop;
        } else {
            EXPECT_EQ(state, "absent");
            EXPECT_EQ(r["read"].value, 0);
            text += "absent " + stop;
        }
    }
    return text + (r["flagged"].flag ? " flagged" : "");
}

// A dump's records of its disks and of its mend, as its JSON says them; its
// donors and the dumps it leaves out are every other dump, once.
std::string dumpFactsText(const Json& dump, long long dumps) {
    const long long d = dump["number"].value;
    std::string text;
    for (const Json& disk : dump["unknownKind"].items) {
        text += format("unknown-kind %2lld disk %lld\n", d, disk.value);
    }
    for (const Json& row : dump["notSameDisk"].items) {
        text += format("not-same-disk %2lld %-9s %2lld disk %lld\n", d, row["kind"].text.c_str(), row["rank"].value,
                       row["disk"].value);
    }
    std::vector<long long> others;
    for (const Json& k : dump["donors"].items) {
        others.push_back(k.value);
    }
    for (const Json& k : dump["leftOut"].items) {
        text += format("left-out %2lld %lld\n", d, k.value);
        others.push_back(k.value);
    }
    std::sort(others.begin(), others.end());
    std::vector<long long> all;
    for (long long k = 1; k <= dumps; ++k) {
        if (k != d) {
            all.push_back(k);
        }
    }
    EXPECT_EQ(others, all) << "dump " << d << ": its donors and the dumps it leaves out";
    EXPECT_EQ(dump["otherSectors"].kind, Json::number);
    if (dump["otherSectors"].value > 0) {
        text += format("other-sectors %2lld %lld\n", d, dump["otherSectors"].value);
    }
    EXPECT_EQ(dump["bootSector"].kind, Json::boolean);
    return text + (dump["bootSector"].flag ? format("mendable-boot %2lld\n", d) : "");
}

// The text report as the JSON document says it, record for record.
std::string textOf(const Json& doc) {
    EXPECT_EQ(doc["format"].text, "d88cut-compare");
    EXPECT_EQ(doc["version"].value, 1);
    std::string text;
    for (const Json& dump : doc["dumps"].items) {
        text += format("dump %2lld ", dump["number"].value) + quoted(dump["file"].text) + "\n";
    }
    std::map<std::pair<std::string, long long>, bool> mendable;
    for (const Json& block : doc["blocks"].items) {
        const bool system = block["kind"].text == "system";
        EXPECT_TRUE(system || block["kind"].text == "companion");
        const int rank = static_cast<int>(block["rank"].value);
        const std::string name = block["name"].text;
        std::string groups;
        for (const Json& group : block["groups"].items) {
            groups += (groups.empty() ? "" : "/") + dumpList(group, ",");
        }
        text += blockPrefix(system, rank, name) +
                format("%5lld %s groups %s\n", block["length"].value, block["verdict"].text.c_str(),
                       groups.empty() ? "-" : groups.c_str());
        for (const Json& r : block["readings"].items) {
            text += readingPrefix(static_cast<int>(r["dump"].value), system, rank, name) + readingText(r) + "\n";
        }
        for (const Json& n : block["mendable"].items) {
            mendable[{block["kind"].text + " " + std::to_string(rank) + " " + name, n.value}] = true;
        }
    }
    const Json& total = doc["total"];
    long long listed = 0;
    for (const Json& dump : total["mendableByDump"].items) {
        for (const Json& b : dump["blocks"].items) {
            text += format("mendable %2lld %-9s %2lld %s\n", dump["dump"].value, b["kind"].text.c_str(),
                           b["rank"].value, b["name"].text.c_str());
            const std::string key = b["kind"].text + " " + std::to_string(b["rank"].value) + " " + b["name"].text;
            EXPECT_TRUE((mendable[{key, dump["dump"].value}])) << key << " in the summary, not in its block";
            ++listed;
        }
    }
    EXPECT_EQ(listed, static_cast<long long>(mendable.size()));
    for (const Json& dump : doc["dumps"].items) {
        text += dumpFactsText(dump, static_cast<long long>(doc["dumps"].items.size()));
    }
    return text + format("total dumps %lld blocks %lld same %lld same-where-whole %lld differs %lld none-whole %lld "
                         "mendable %lld\n",
                         total["dumps"].value, total["blocks"].value, total["same"].value,
                         total["sameWhereWhole"].value, total["differs"].value, total["noneWhole"].value,
                         total["mendable"].value);
}

// Keeps the inputs and the tool's working directory apart, so that a comparison which leaves any
// file behind can be noticed. `write` puts the dumps down, `compare` runs the tool once, and
// `report` runs it in both forms and checks them against each other.
class CompareTest : public ::testing::Test {
protected:
    // Returns the paths in the order of the dumps, so paths[0] is dump 1 in a report when the list
    // is passed on unchanged. The running number keeps the names of several calls within one test
    // distinct.
    std::vector<std::string> write(const std::vector<Bytes>& dumps) {
        std::vector<std::string> paths;
        for (const Bytes& bytes : dumps) {
            paths.push_back(images.path("dump" + std::to_string(count++) + ".d88"));
            EXPECT_TRUE(d88w::writeFile(paths.back(), bytes));
        }
        return paths;
    }
    // The option goes between the command and the files. The exit status is left to the caller, as
    // some tests expect a refusal.
    d88w::RunResult compare(const std::vector<std::string>& paths, bool json = false) {
        std::vector<std::string> args = {"--compare"};
        if (json) {
            args.push_back("--json");
        }
        args.insert(args.end(), paths.begin(), paths.end());
        return d88w::runTool(work.path(""), args);
    }
    // Compares the dumps as text and as JSON, checks that the two say the
    // same and that nothing was written, and returns the text.
    std::string report(const std::vector<std::string>& paths) {
        const auto text = compare(paths);
        // The status is 0 for differing and damaged dumps as well: a finding is a result, not an
        // error.
        EXPECT_EQ(text.status, 0);
        EXPECT_EQ(text.err, "");
        const auto json = compare(paths, true);
        EXPECT_EQ(json.status, 0);
        EXPECT_EQ(json.err, "");
        // A document that cannot be read is reported together with its text, and the check of the
        // working directory below still runs.
        try {
            EXPECT_EQ(textOf(d88json::parsed(json.out)), text.out);
        } catch (const std::exception& fault) {
            ADD_FAILURE() << fault.what() << "\n" << json.out;
        }
        // This holds only while tests put their own files, mended dumps included, into `images`
        // and none into `work`.
        EXPECT_TRUE(std::filesystem::is_empty(work.root()));
        return text.out;
    }

    // Defined further down, since it needs `crcOf` and the sample disks' helpers, which come after
    // the class.
    void expectMendAsListed(const std::vector<std::string>& paths, const Lines& expected);

    d88w::Scratch work;
    d88w::Scratch images;
    // Shared by `write` and the mended dumps, so no file of a test overwrites another.
    int count = 0;
};

Bytes built(const std::vector<Disk>& disks) { return d88w::build(disks).bytes; }

// The disks with the sectors of every track stored in the reverse order.
std::vector<Disk> reordered(std::vector<Disk> disks) {
    // Works on a copy. Each sector keeps its ID and data and just its place in the track changes,
    // so the blocks should read as before.
    for (Disk& disk : disks) {
        for (auto& [index, track] : disk.tracks) {
            std::reverse(track.sectors.begin(), track.sectors.end());
        }
    }
    return disks;
}

// One disk of each kind, so both have rank 1. Together they make the 37 blocks that the totals of
// the damage cases add up to.
const std::vector<Disk> kSample = {dumps::sampleSystem(), dumps::sampleCompanion()};

// The system disk with one edit.
using Edit = std::function<void(Disk&)>;
// Starts from a fresh sample each time, so edits do not pile up from one case to the next.
Disk edited(const Edit& edit) {
    Disk disk = dumps::sampleSystem();
    edit(disk);
    return disk;
}
// Erases by position, not by ID: R15 is taken to be the fifteenth entry. That holds while the
// track's sectors stand in order from R1 and none before it is gone, so an edit that removes two
// sectors of one track would have to start with the higher one.
Edit removed(int track, int r) {
    return [=](Disk& disk) {
        auto& sectors = disk.tracks[track].sectors;
        sectors.erase(sectors.begin() + (r - 1));
    };
}
// Finds the sector by its ID, so it does not depend on the order in the track, but the sector must
// exist because the result is used at once.
Edit sectorSet(int track, int r, std::function<void(d88w::Sector&)> edit) {
    return [=](Disk& disk) { edit(*d88w::findSector(disk, track, r)); };
}
// PCMPRG takes its last 120 bytes from the start of T4 R11, which no other
// block reads.
Edit otherPcmprgData(std::uint8_t status) {
    // Inverting the first byte is certain to change it, and with it the block's CRC. With status 0
    // the result is a sound sector with other data; with 0xB0 it is the same data but flagged.
    return sectorSet(4, 11, [=](d88w::Sector& s) {
        s.data[0] ^= 0xFF;
        s.status = status;
    });
}
std::string crcOf(const Disk& disk, const std::string& name) { return crcText(disk, cutNamed(name)); }

TEST_F(CompareTest, DumpsThatReadAlikeAreTheSameInEveryBlock) {
    // The same bytes under two file names: each of the 37 blocks must form the single group "1,2",
    // with no line calling anything mendable.
    const std::vector<std::string> paths = write({built(kSample), built(kSample)});
    EXPECT_EQ(report(paths), joined(wholeReport({kSample, kSample}, paths)));
}

// The summary is the mend's own: for each dump, `--mend` of it from the
// others in order (it leaves out those none of whose disks pairs with one
// of the dump's) makes whole exactly the blocks the report calls mendable
// in it (its "mending ..." lines), and each of them then reads whole and
// sound, as the sample holds it.
void CompareTest::expectMendAsListed(const std::vector<std::string>& paths, const Lines& expected) {
    for (std::size_t d = 0; d < paths.size(); ++d) {
        SCOPED_TRACE("the mend of dump " + std::to_string(d + 1));
        std::vector<std::string> mendable;
        for (const std::string& line : expected) {
            if (line.rfind(format("mendable %2zu ", d + 1), 0) == 0) {
                mendable.push_back(line.substr(line.rfind(' ') + 1));
            }
        }
        const std::string mended = images.path("mended" + std::to_string(count++) + ".d88");
        std::vector<std::string> args = {"--mend", paths[d], mended};
        for (std::size_t k = 0; k < paths.size(); ++k) {
            if (k != d) {
                args.push_back(paths[k]);
            }
        }
        const auto mend = d88w::runTool(work.path(""), args);
        std::vector<std::string> madeWhole;
        for (std::size_t at = 0; (at = mend.out.find("mending ... ", at)) != std::string::npos;) {
            at += std::strlen("mending ... ");
            madeWhole.push_back(mend.out.substr(at, mend.out.find(':', at) - at));
        }
        EXPECT_EQ(madeWhole, mendable) << mend.out;
        if (mendable.empty()) {
            continue;
        }
        ASSERT_EQ(mend.status, 0) << mend.out;
        const auto after = compare({mended, paths[d == 0 ? 1 : 0]});
        ASSERT_EQ(after.status, 0);
        for (const std::string& name : mendable) {
            const bool system = inSystemPlan(name);
            const std::string prefix = readingPrefix(1, system, 1, name);
            const Disk sample = system ? dumps::sampleSystem() : dumps::sampleCompanion();
            EXPECT_NE(after.out.find("\n" + prefix + "whole crc32 " + crcOf(sample, name) + "\n"), std::string::npos)
                << name << " is not whole in the mended dump:\n" << after.out;
        }
    }
}

struct Case {
    const char* what;
    std::vector<std::vector<Disk>> dumps;  // as written
    std::vector<std::vector<Disk>> whole;  // the same dumps before the damage
    std::function<void(Change&)> expect;
    std::set<Row> others = {};  // rows in which a dump's disk is not the row's disk
};

TEST_F(CompareTest, DamageChangesTheLinesOfTheBlocksItTouches) {
    const Disk companion = dumps::sampleCompanion();
    const Disk system = dumps::sampleSystem();
    const auto pair = [&](const Disk& s) { return std::vector<Disk>{s, companion}; };
    const Disk otherPcmprg = edited(otherPcmprgData(0));
    const Disk otherTitle = [] {
        Disk disk = d88w::formattedDisk(7);
        d88w::sign(disk);
        return disk;
    }();
    const Disk patchedMa002 = edited(sectorSet(34, 14, [](d88w::Sector& s) { s.data[0] ^= 0xFF; }));
    // T41 R15 gone: MA004 stops there, MB002 starts there.
    const auto t41r15Mendable = [](Change& c, std::vector<int> groups) {
        const std::string g = groups.size() == 2 ? "2,3" : "2";
        c.reading(1, "MA004", "partial 1792 of 1807 stop T41:C20:H1:R15 missing")
            .reading(1, "MB002", "absent stop T41:C20:H1:R15 missing")
            .block("MA004", "same-where-whole", g)
            .block("MB002", "same-where-whole", g);
    };
    // The boot sector lies in no block, yet the mend mends it.
    const Lines bootMendable = {"unknown-kind  1 disk 1", "other-sectors  1 1", "mendable-boot  1"};
    const std::vector<Case> cases = {
        {"a sector missing", {pair(edited(removed(41, 15))), kSample}, {kSample, kSample},
         [&](Change& c) {
             t41r15Mendable(c, {2});
             c.total(2, 37, 35, 2, 0, 0, {{1, "MA004"}, {1, "MB002"}});
         }},
        {"a sector one byte short", {pair(edited(sectorSet(4, 11, [](auto& s) { s.data.resize(119); }))), kSample},
         {kSample, kSample},
         [&](Change& c) {
             c.reading(1, "PCMPRG", "partial 256 of 376 stop T4:C2:H0:R11 short")
                 .block("PCMPRG", "same-where-whole", "2")
                 .total(2, 37, 36, 1, 0, 0, {{1, "PCMPRG"}});
         }},
        // Whole, and the same bytes, yet unsound: the mend takes the donor's.
        {"a sector short of its size, holding all the block needs of it",
         {pair(edited(sectorSet(4, 11, [](auto& s) { s.data.resize(200); }))), kSample}, {kSample, kSample},
         [&](Change& c) { c.total(2, 37, 37, 0, 0, 0, {{1, "PCMPRG"}}); }},
        {"status 0xB0 and other data", {pair(edited(otherPcmprgData(0xB0))), kSample}, {kSample, kSample},
         [&](Change& c) {
             c.reading(1, "PCMPRG", "whole crc32 " + crcOf(otherPcmprg, "PCMPRG") + " flagged")
                 .block("PCMPRG", "differs", "1/2")
                 .total(2, 37, 36, 0, 1, 0, {{1, "PCMPRG"}});
         }},
        {"status 0xA0, the data as the donor's",
         {pair(edited(sectorSet(4, 11, [](auto& s) { s.status = 0xA0; }))), kSample}, {kSample, kSample},
         [&](Change& c) {
             c.reading(1, "PCMPRG", "whole crc32 " + crcOf(system, "PCMPRG") + " flagged")
                 .total(2, 37, 37, 0, 0, 0, {{1, "PCMPRG"}});
         }},
        // Deleted data is the disk's own: flagged, but sound, and nothing to mend.
        {"a deleted mark", {pair(edited(sectorSet(4, 11, [](auto& s) { s.deleted = 0x10; }))), kSample},
         {kSample, kSample},
         [&](Change& c) {
             c.reading(1, "PCMPRG", "whole crc32 " + crcOf(system, "PCMPRG") + " flagged")
                 .total(2, 37, 37, 0, 0, 0, {});
         }},
        {"the deleted-data status", {pair(edited(sectorSet(4, 11, [](auto& s) { s.status = 0x10; }))), kSample},
         {kSample, kSample},
         [&](Change& c) {
             c.reading(1, "PCMPRG", "whole crc32 " + crcOf(system, "PCMPRG") + " flagged")
                 .total(2, 37, 37, 0, 0, 0, {});
         }},
        // The first copy is read; a doubled ID is never mended.
        {"a doubled ID",
         {pair(edited([](Disk& d) {
              d88w::Sector copy = *d88w::findSector(d, 4, 11);
              copy.data[0] ^= 0xFF;
              d.tracks[4].sectors.push_back(copy);
          })),
          kSample},
         {kSample, kSample},
         [&](Change& c) {
             c.reading(1, "PCMPRG", "whole crc32 " + crcOf(system, "PCMPRG") + " flagged")
                 .total(2, 37, 37, 0, 0, 0, {});
         }},
        {"a flagged sector before the one missing",
         {pair(edited([](Disk& d) {
              removed(41, 15)(d);
              d88w::findSector(d, 41, 9)->status = 0xB0;
          })),
          kSample},
         {kSample, kSample},
         [&](Change& c) {
             t41r15Mendable(c, {2});
             c.reading(1, "MA004", "partial 1792 of 1807 stop T41:C20:H1:R15 missing flagged")
                 .total(2, 37, 35, 2, 0, 0, {{1, "MA004"}, {1, "MB002"}});
         }},
        {"a track missing", {pair(edited([](Disk& d) { d.tracks.erase(41); })), kSample}, {kSample, kSample},
         [&](Change& c) {
             c.reading(1, "MA004", "absent stop T41:C20:H1:R8 missing")
                 .reading(1, "MB002", "absent stop T41:C20:H1:R15 missing")
                 .block("MA004", "same-where-whole", "2")
                 .block("MB002", "same-where-whole", "2")
                 .total(2, 37, 35, 2, 0, 0, {{1, "MA004"}, {1, "MB002"}}, {"other-sectors  1 7"});
         }},
        {"two donors that agree, one of another layout", {pair(edited(removed(41, 15))), kSample, reordered(kSample)},
         {kSample, kSample, kSample},
         [&](Change& c) {
             t41r15Mendable(c, {2, 3});
             c.total(3, 37, 35, 2, 0, 0, {{1, "MA004"}, {1, "MB002"}});
         }},
        {"two donors that differ", {pair(edited(removed(4, 11))), kSample, pair(otherPcmprg)},
         {kSample, kSample, kSample},
         [&](Change& c) {
             c.reading(1, "PCMPRG", "partial 256 of 376 stop T4:C2:H0:R11 missing")
                 .reading(3, "PCMPRG", "whole crc32 " + crcOf(otherPcmprg, "PCMPRG"))
                 .block("PCMPRG", "differs", "2/3")
                 .total(3, 37, 36, 0, 1, 0, {});
         }},
        // A donor's doubled ID is no sound copy to take.
        {"the only donor's sector doubled",
         {pair(edited(removed(4, 11))), pair(edited([](Disk& d) {
              d.tracks[4].sectors.push_back(*d88w::findSector(d, 4, 11));
          }))},
         {kSample, kSample},
         [&](Change& c) {
             c.reading(1, "PCMPRG", "partial 256 of 376 stop T4:C2:H0:R11 missing")
                 .reading(2, "PCMPRG", "whole crc32 " + crcOf(system, "PCMPRG") + " flagged")
                 .block("PCMPRG", "same-where-whole", "2")
                 .total(2, 37, 36, 1, 0, 0, {});
         }},
        {"a sector flagged in every dump", {pair(edited(otherPcmprgData(0xB0))), pair(edited(otherPcmprgData(0xB0)))},
         {kSample, kSample},
         [&](Change& c) {
             for (int d : {1, 2}) {
                 c.reading(d, "PCMPRG", "whole crc32 " + crcOf(otherPcmprg, "PCMPRG") + " flagged");
             }
             c.total(2, 37, 37, 0, 0, 0, {});
         }},
        {"a donor whose other block differs where the dump needs nothing of it",
         {pair(edited(removed(41, 15))), pair(otherPcmprg)}, {kSample, kSample},
         [&](Change& c) {
             t41r15Mendable(c, {2});
             c.reading(2, "PCMPRG", "whole crc32 " + crcOf(otherPcmprg, "PCMPRG"))
                 .block("PCMPRG", "differs", "1/2")
                 .total(2, 37, 34, 2, 1, 0, {{1, "MA004"}, {1, "MB002"}});
         }},
        // The donors' MA002 differ in T34 R14, which the dump holds soundly:
        // the one sector it lacks reads alike in both.
        {"a donor whose block differs in a sector the dump does not need",
         {pair(edited(removed(35, 2))), kSample, pair(patchedMa002)}, {kSample, kSample, kSample},
         [&](Change& c) {
             c.reading(1, "MA002", "partial 1280 of 1532 stop T35:C17:H1:R2 missing")
                 .reading(1, "MA003", "partial 512 of 893 stop T35:C17:H1:R2 missing")
                 .reading(1, "MB001", "absent stop T35:C17:H1:R2 missing")
                 .reading(3, "MA002", "whole crc32 " + crcOf(patchedMa002, "MA002"))
                 .block("MA002", "differs", "2/3")
                 .block("MA003", "same-where-whole", "2,3")
                 .block("MB001", "same-where-whole", "2,3")
                 .total(3, 37, 34, 2, 1, 0, {{1, "MA002"}, {1, "MA003"}, {1, "MB001"}});
         }},
        // A disk whose boot sector is unsound has no rank: it stands in the
        // rows of the disk the mend pairs it with, its companion disk still
        // the first. The boot sector lies in no block.
        {"the system disk's boot sector missing", {pair(edited(removed(0, 1))), kSample}, {kSample, kSample},
         [&](Change& c) { c.total(2, 37, 37, 0, 0, 0, {}, bootMendable); }},
        {"the system disk's boot sector missing, and a sector of MA004",
         {pair(edited([](Disk& d) {
              removed(0, 1)(d);
              removed(41, 15)(d);
          })),
          kSample},
         {kSample, kSample},
         [&](Change& c) {
             t41r15Mendable(c, {2});
             c.total(2, 37, 35, 2, 0, 0, {{1, "MA004"}, {1, "MB002"}}, bootMendable);
         }},
        {"the system disk's boot sector with status 0xB0, and a sector of MA004",
         {pair(edited([](Disk& d) {
              d88w::findSector(d, 0, 1)->status = 0xB0;
              removed(41, 15)(d);
          })),
          kSample},
         {kSample, kSample},
         [&](Change& c) {
             t41r15Mendable(c, {2});
             c.total(2, 37, 35, 2, 0, 0, {{1, "MA004"}, {1, "MB002"}}, bootMendable);
         }},
        // A donor's disk whose boot sector is unsound pairs by content, and
        // the donor's own mend takes the boot sector back.
        {"a sector missing, the donor's boot sector missing", {pair(edited(removed(41, 15))), pair(edited(removed(0, 1)))},
         {kSample, kSample},
         [&](Change& c) {
             t41r15Mendable(c, {2});
             c.total(2, 37, 35, 2, 0, 0, {{1, "MA004"}, {1, "MB002"}},
                     {"unknown-kind  2 disk 1", "other-sectors  2 1", "mendable-boot  2"});
         }},
        // Another title's system disk among the dumps: its readings are of
        // another disk, in no group; its companion disk is still a donor.
        {"a disk of another title among the dumps", {pair(edited(removed(41, 15))), kSample, pair(otherTitle)},
         {kSample, kSample, pair(otherTitle)},
         [&](Change& c) {
             t41r15Mendable(c, {2});
             c.total(3, 37, 35, 2, 0, 0, {{1, "MA004"}, {1, "MB002"}}, {"not-same-disk  3 system     1 disk 1"});
         },
         {{3, true, 1}}},
        // Given first, another title is still the odd one out: the two
        // dumps of the sample are the larger group.
        {"another title first, a damaged dump second", {pair(otherTitle), pair(edited(removed(41, 15))), kSample},
         {pair(otherTitle), kSample, kSample},
         [&](Change& c) {
             c.reading(2, "MA004", "partial 1792 of 1807 stop T41:C20:H1:R15 missing")
                 .reading(2, "MB002", "absent stop T41:C20:H1:R15 missing")
                 .block("MA004", "same-where-whole", "3")
                 .block("MB002", "same-where-whole", "3")
                 .total(3, 37, 35, 2, 0, 0, {{2, "MA004"}, {2, "MB002"}}, {"not-same-disk  1 system     1 disk 1"});
         },
         {{1, true, 1}}},
        // The boot sector on its track twice tells no kind, and a doubled
        // ID is never mended; the deleted-data status is sound.
        {"a doubled boot sector",
         {pair(edited([](Disk& d) { d.tracks[0].sectors.push_back(*d88w::findSector(d, 0, 1)); })), kSample},
         {kSample, kSample}, [&](Change& c) { c.total(2, 37, 37, 0, 0, 0, {}, {"unknown-kind  1 disk 1"}); }},
        {"a boot sector with the deleted-data status", {pair(edited(sectorSet(0, 1, [](auto& s) { s.status = 0x10; }))),
                                                         kSample},
         {kSample, kSample}, [&](Change& c) { c.total(2, 37, 37, 0, 0, 0, {}); }},
        {"a damaged dump given second", {kSample, pair(edited(removed(41, 15)))}, {kSample, kSample},
         [&](Change& c) {
             c.reading(2, "MA004", "partial 1792 of 1807 stop T41:C20:H1:R15 missing")
                 .reading(2, "MB002", "absent stop T41:C20:H1:R15 missing")
                 .block("MA004", "same-where-whole", "1")
                 .block("MB002", "same-where-whole", "1")
                 .total(2, 37, 35, 2, 0, 0, {{2, "MA004"}, {2, "MB002"}});
         }},
        // A disk whose boot sector is unsound beside one of the rank it
        // stands for is in no row (its other MA004 unseen); the mend still
        // takes its boot sector.
        {"a disk of unknown kind beside the disk of its rank",
         {{edited([](Disk& d) {
               removed(0, 1)(d);
               d88w::findSector(d, 41, 15)->data[0] ^= 0xFF;
           }),
           system, companion},
          kSample},
         {kSample, kSample},
         [&](Change& c) {
             c.total(2, 37, 37, 0, 0, 0, {}, {"unknown-kind  1 disk 1", "other-sectors  1 1", "mendable-boot  1"});
         }},
        {"no dump holds a block whole", {pair(edited(removed(41, 15))), pair(edited(removed(41, 15)))},
         {kSample, kSample},
         [&](Change& c) {
             for (int d : {1, 2}) {
                 c.reading(d, "MA004", "partial 1792 of 1807 stop T41:C20:H1:R15 missing")
                     .reading(d, "MB002", "absent stop T41:C20:H1:R15 missing");
             }
             c.block("MA004", "none-whole", "-").block("MB002", "none-whole", "-").total(2, 37, 35, 0, 0, 2, {});
         }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        std::vector<Bytes> bytes;
        for (const auto& disks : test.dumps) {
            bytes.push_back(built(disks));
        }
        const std::vector<std::string> paths = write(bytes);
        Lines expected = wholeReport(test.whole, paths, test.others);
        Change change{&expected};
        test.expect(change);
        EXPECT_EQ(report(paths), joined(expected));
        for (std::size_t d = 0; d < paths.size(); ++d) {
            EXPECT_EQ(d88w::readFile(paths[d]), bytes[d]) << "a dump was changed";
        }
        expectMendAsListed(paths, expected);
    }
}

// Each dump of the sample's disks in another layout, or with only some of
// them, reads every block it holds as the sample does: the disks pair by
// kind and rank, not by their place in the file. A dump whose every sector
// outside the blocks was rewritten holds other disks as the mend weighs
// them (most sectors sound in both differ): its readings are of another
// disk, and neither dump is the other's donor.
TEST_F(CompareTest, OtherLayoutsReadAsTheSample) {
    for (const dumps::Dump& other : dumps::otherDumps()) {
        SCOPED_TRACE(other.what);
        std::vector<Disk> held;
        if (other.system) {
            held.push_back(dumps::sampleSystem());
        }
        if (other.companion) {
            held.push_back(dumps::sampleCompanion());
        }
        const std::vector<std::string> paths = write({built(kSample), other.bytes});
        const bool rewritten = std::string(other.what) == "unused sectors rewritten";
        const std::set<Row> others = rewritten ? std::set<Row>{{2, true, 1}, {2, false, 1}} : std::set<Row>{};
        const Lines facts = rewritten ? Lines{"left-out  1 2", "not-same-disk  2 system     1 disk 1",
                                              "not-same-disk  2 companion  1 disk 2", "left-out  2 1"}
                                      : Lines{};
        EXPECT_EQ(report(paths), joined(wholeReport({kSample, held}, paths, others, facts)));
    }
}

TEST_F(CompareTest, CompanionDiskInItsOwnFilePairsWithTheCompanionOfATwoDiskDump) {
    Disk companion = dumps::sampleCompanion();
    // MA101 runs from T12 R8 to R14.
    auto& sectors = companion.tracks[12].sectors;
    sectors.erase(sectors.begin() + 9);
    const std::vector<std::string> paths =
        write({built(kSample), built({dumps::sampleSystem()}), built({companion})});
    Lines expected = wholeReport({kSample, {dumps::sampleSystem()}, {dumps::sampleCompanion()}}, paths);
    // Mendable from dump 1 alone: none of dump 2's disks pairs with dump 3's
    // companion disk, so it is no donor of dump 3's.
    Change{&expected}
        .reading(3, "MA101", "partial 512 of 1546 stop T12:C6:H0:R10 missing")
        .block("MA101", "same-where-whole", "1")
        .total(3, 37, 36, 1, 0, 0, {{3, "MA101"}}, {"left-out  2 3", "left-out  3 2"});
    EXPECT_EQ(report(paths), joined(expected));
    expectMendAsListed(paths, expected);
}

// Companion disks pair by their rank among the companion disks: the second
// with the second, wherever the system disk lies. The third dump holds its
// companion disks in the other order, so in each row its disk is not the
// same disk as the two others'.
TEST_F(CompareTest, CompanionDisksPairByRank) {
    const Disk system = dumps::sampleSystem();
    const Disk first = d88w::formattedDisk(2);
    const Disk second = d88w::formattedDisk(3);
    const std::vector<std::vector<Disk>> sets = {
        {system, first, second}, {first, second, system}, {second, system, first}};
    const std::vector<std::string> paths = write({built(sets[0]), built(sets[1]), built(sets[2])});
    const std::string text = report(paths);
    EXPECT_EQ(text, joined(wholeReport(sets, paths, {{3, false, 1}, {3, false, 2}},
                                       {"not-same-disk  3 companion  1 disk 1", "not-same-disk  3 companion  2 disk 3"})));
    EXPECT_NE(text.find(blockLine(false, 2, cutNamed("MB108"), "same", "1,2") + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("total dumps 3 blocks 55 same 55 same-where-whole 0 differs 0 "), std::string::npos) << text;
}

// A second companion disk, so more companion ranks than system ranks: its
// blocks are in their own rows, and mendable there.
TEST_F(CompareTest, ASecondCompanionDiskIsMendableInItsOwnRows) {
    const Disk system = dumps::sampleSystem();
    const Disk first = d88w::formattedDisk(2);
    const Disk second = d88w::formattedDisk(3);
    Disk damaged = second;
    auto& t6 = damaged.tracks[6].sectors;
    t6.erase(t6.begin());  // MA100 starts at T6 R1
    const std::vector<std::string> paths = write({built({system, first, damaged}), built({system, first, second})});
    const std::string text = report(paths);
    EXPECT_NE(text.find(blockLine(false, 2, cutNamed("MA100"), "same-where-whole", "2") + "\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("\nmendable  1 companion  2 MA100\ntotal "), std::string::npos) << text;
    EXPECT_NE(text.find(" mendable 1\n"), std::string::npos) << text;
}

// A Shift_JIS file name keeps the document valid UTF-8: each of its bytes
// past ASCII is the code point of that value, as the reader gives it back.
TEST_F(CompareTest, AShiftJisFileNameKeepsTheJsonValid) {
    if (d88w::wrapped()) {
        GTEST_SKIP() << "the name's bytes reach Windows in another code page";
    }
    const std::string name = images.path("\x83\x5A\x81\x5B\x83\x75.d88");  // "セーブ" in Shift_JIS
    ASSERT_TRUE(d88w::writeFile(name, built(kSample)));
    const std::vector<std::string> paths = {name, write({built(kSample)})[0]};
    const auto json = compare(paths, true);
    ASSERT_EQ(json.status, 0);
    EXPECT_EQ(std::count_if(json.out.begin(), json.out.end(), [](char c) { return (c & 0x80) != 0; }), 0);
    EXPECT_EQ(d88json::parsed(json.out)["dumps"].items.at(0)["file"].text, name);
    report(paths);
}

// The name is the one free text of the report: quoted, a quote in it
// escaped in the text and kept as it is in the JSON. Windows names hold no
// quote.
TEST_F(CompareTest, FileNameWithSpacesAndQuotesIsQuoted) {
    // Where the tool runs through a wrapper, the name keeps its blanks but loses its quotes.
    const bool quotes = !d88w::wrapped();
    const std::string odd = images.path(quotes ? "my \"best\" dump.d88" : "my best dump.d88");
    ASSERT_TRUE(d88w::writeFile(odd, built(kSample)));
    const std::vector<std::string> paths = {odd, write({built(kSample)})[0]};
    const std::string text = report(paths);
    // Looks at the first line alone, which belongs to dump 1, the file with the odd name. The
    // blanks in it need no escape.
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "dump  1 \"" + images.path(quotes ? "my \\\"best\\\" dump.d88" : "my best dump.d88") + "\"");
    // The reader undoes the JSON escapes, so the value must equal the real path with plain quotes.
    EXPECT_EQ(d88json::parsed(compare(paths, true).out)["dumps"].items.at(0)["file"].text, odd);
}

TEST_F(CompareTest, AFileThatCannotBeComparedIsRefusedInOneLineNamingIt) {
    const std::string sound = write({built(kSample)})[0];
    const std::string notImage = images.path("notes.txt");
    // Ten bytes, fewer than the 688 of a disk header, so the file is refused for its size before
    // its content could matter.
    ASSERT_TRUE(d88w::writeFile(notImage, Bytes(10, 'x')));
    const std::string missing = images.path("missing.d88");
    const std::string folder = images.path("folder.d88");
    std::filesystem::create_directory(folder);
    // Each refused file with the complete error output expected for it: the path, a colon, the
    // cause and a newline, with nothing before or after.
    const std::vector<std::pair<std::string, std::string>> refusals = {
        {notImage, notImage + ": not a D88 image: the file holds 10 bytes, less than one disk header (688 bytes)\n"},
        {missing, missing + ": cannot be opened: No such file or directory\n"},
        {folder, folder + ": cannot be opened: Is a directory\n"},
    };
    for (const auto& [path, line] : refusals) {
        // The bad file stands once in front and once behind two sound ones. In the second case the
        // tool has already met good dumps and still must print nothing of them.
        for (const auto& paths : std::vector<std::vector<std::string>>{{path, sound}, {sound, sound, path}}) {
            for (bool json : {false, true}) {
                SCOPED_TRACE(line + (json ? " --json" : ""));
                const auto result = compare(paths, json);
                EXPECT_EQ(result.status, 1);
                EXPECT_EQ(result.out, "");
                EXPECT_EQ(result.err, line);
            }
        }
    }
    EXPECT_TRUE(std::filesystem::is_empty(work.root()));
}

TEST_F(CompareTest, TwoToSixteenDumpsAreCompared) {
    const std::string sound = write({built(kSample)})[0];
    // No file or a single one, with and without --json: the option must not be counted as a dump.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--compare"}, {"--compare", sound}, {"--compare", "--json"}, {"--compare", "--json", sound}}) {
        SCOPED_TRACE(args.size());
        const auto result = d88w::runTool(work.path(""), args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "Usage: d88cut --compare [--json] d88file d88file...\n");
    }
    // The same path sixteen times is accepted: a dump counts by its place in the arguments, so
    // each block has one group from 1 to 16.
    std::vector<std::string> sixteen(16, sound);
    EXPECT_EQ(report(sixteen), joined(wholeReport(std::vector<std::vector<Disk>>(16, kSample), sixteen)));
    // One more than the limit gives a message with the number given, not the usage line.
    sixteen.push_back(sound);
    const auto result = compare(sixteen);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "at most 16 dumps: 17 given\n");
}

TEST_F(CompareTest, JsonDocumentNamesTheDumpsAndTheReadings) {
    // Dump 1 holds both disks, with a sector missing on the system disk; dump 2 holds the system
    // disk alone. So one document shows a partial reading, a whole one and a missing disk.
    const Disk damaged = edited(removed(41, 15));
    const std::vector<std::string> paths = write({built({damaged, dumps::sampleCompanion()}), built({dumps::sampleSystem()})});
    const auto result = compare(paths, true);
    ASSERT_EQ(result.status, 0);
    const Json doc = d88json::parsed(result.out);
    ASSERT_EQ(doc["dumps"].items.size(), 2u);
    EXPECT_EQ(doc["dumps"].items[0]["file"].text, paths[0]);
    EXPECT_EQ(doc["dumps"].items[0]["disks"].value, 2);
    EXPECT_EQ(doc["dumps"].items[1]["disks"].value, 1);
    const Json* ma004 = nullptr;
    const Json* ma100 = nullptr;
    for (const Json& block : doc["blocks"].items) {
        // Keeps a pointer once the name is found and passes it on through the remaining blocks.
        // The pointers lead into `doc`, which must stay alive and unchanged until the last check.
        ma004 = block["name"].text == "MA004" ? &block : ma004;
        ma100 = block["name"].text == "MA100" ? &block : ma100;
    }
    ASSERT_NE(ma004, nullptr);
    ASSERT_NE(ma100, nullptr);
    // Readings stand in the order of the dumps, so entry 0 is the damaged dump 1 and entry 1 is
    // dump 2.
    const Json& partial = (*ma004)["readings"].items[0];
    EXPECT_EQ(partial["state"].text, "partial");
    EXPECT_EQ(partial["stop"]["why"].text, "missing");
    EXPECT_EQ(sectorOf(partial["stop"]["at"]), "T41:C20:H1:R15");
    EXPECT_EQ((*ma004)["readings"].items[1]["crc32"].text, crcOf(dumps::sampleSystem(), "MA004"));
    EXPECT_EQ(dumpList((*ma004)["mendable"], ","), "1");
    EXPECT_EQ((*ma100)["kind"].text, "companion");
    EXPECT_EQ((*ma100)["readings"].items[1]["state"].text, "no-disk");
    // One dump holding the disk is enough for `same`: the missing disk in dump 2 adds no group and
    // no disagreement, and the single group lists dump 1 alone.
    EXPECT_EQ((*ma100)["verdict"].text, "same");
    EXPECT_EQ(dumpList((*ma100)["groups"].items.at(0), ","), "1");
}

}  // namespace
