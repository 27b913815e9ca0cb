// `d88cut --list` through the real binary: the whole report of a sound
// image, worked out here from the plan, and for each damaged image the
// lines that its damage must change; `--list --json` read by a strict JSON
// reader of its own and held against the text, record for record.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <tuple>
#include <stdexcept>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "d88_writer.h"
#include "expected_plan.h"
#include "json_reader.h"
#include "other_dumps.h"
#include "run_tool.h"
#include "scratch.h"

#include <unistd.h>

using d88w::Bytes;
using d88w::Disk;
using namespace d88plan;
using d88json::Json;
using d88json::parsed;
using d88w::format;

namespace {

// Spells a sector as the listing prints it, working out C and H from the track: track 35 gives C17
// (35 / 2) and H1 (35 % 2), so (35, 2) becomes T35:C17:H1:R2.
std::string sector(int track, int r) { return format("T%d:C%d:H%d:R%d", track, track / 2, track % 2, r); }

// The sector `steps` steps of 256 bytes after (track, r).
std::string stepped(int track, int r, int steps) {
    // The track has to move before r does, since both lines test the old r. From (35, 16) one step
    // gives track 36, then r 1; the other way round the track test would see the new 1 and stay on
    // track 35.
    for (int i = 0; i < steps; ++i) {
        track += r == 16 ? 1 : 0;
        r = r == 16 ? 1 : r + 1;
    }
    return sector(track, r);
}

// CRC32 bit by bit (reflected polynomial 0xEDB88320), apart from the tool's.
std::uint32_t crc32Of(const Bytes& bytes) {
    // The register starts with all bits set and is complemented on return. Both belong to the
    // usual CRC32, so without either one the digits would not match those the tool prints.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            // Bits leave at the low end, which is why the polynomial is the reflected one and the
            // byte was XORed into the low eight bits above.
            crc = (crc & 1u) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        }
    }
    return ~crc;
}

// The state of a block that `disk` holds whole: its CRC32 as a cut file.
std::string whole(const Disk& disk, const PlannedCut& c) {
    // The CRC32 covers exactly the block's bytes, c.length of them from c.offset on, and not the
    // whole sectors of its run. It is taken from the `disk` passed in, so a disk that was edited
    // first gives the CRC32 of the edited content.
    return format("whole crc32 %08X", crc32Of(d88w::expectedBlock(disk, c.track, c.sector, c.offset, c.length)));
}

// Builds one block record. The two sector columns are the first and the last sector of the run,
// and the state is passed in ready made, so the same function serves whole, partial and absent
// blocks.
std::string blockLine(int disk, const PlannedCut& c, const std::string& state) {
    // The run starts at the beginning of the first sector, so the bytes before the block's offset
    // count towards its length in sectors.
    const int total = c.offset + c.length;
    // The last sector lies (total - 1) / 256 steps after the first. With a total of 512 that is
    // 511 / 256 = 1, the second sector; without the - 1 it would be 2, a sector past the run
    // whenever the total is a multiple of 256. A total of 376 also gives 1.
    return format("block %2d %-6s %5d %-15s %-15s %s", disk, c.name, c.length, sector(c.track, c.sector).c_str(),
                  stepped(c.track, c.sector, (total - 1) / 256).c_str(), state.c_str());
}

// A formatted disk that is signed as well. The tests expect "system" for this disk and "companion"
// for the formatted disks they leave unsigned.
Disk systemDisk() {
    Disk disk = d88w::formattedDisk(1);
    d88w::sign(disk);
    return disk;
}

// The report of a sound image of these disks, every block whole.
std::vector<std::string> soundReport(const std::vector<Disk>& disks, const std::vector<bool>& system) {
    // The image is built here only for its positions and length. `system` runs parallel to `disks`
    // and needs an entry for each of them.
    const d88w::Image image = d88w::build(disks);
    std::vector<std::string> lines;
    for (std::size_t d = 0; d < disks.size(); ++d) {
        // A disk reaches to the start of the next one, and the last disk to the end of the file,
        // so the expected size follows from the layout and not from a header field.
        const std::size_t end = d + 1 < disks.size() ? image.diskPos[d + 1] : image.bytes.size();
        // The media is written as 2D whatever the disk holds. A test that sets another media type
        // has to change this line itself.
        lines.push_back(format("disk %2zu offset %zu size %zu media 2D %s \"%s\"", d + 1, image.diskPos[d],
                               end - image.diskPos[d], system[d] ? "system" : "companion", disks[d].name.c_str()));
        // Blocks are listed in the order of the plan that fits the disk's kind, directly below the
        // disk's own line.
        for (const PlannedCut& c : system[d] ? kSystemPlan : kCompanionPlan) {
            lines.push_back(blockLine(static_cast<int>(d + 1), c, whole(disks[d], c)));
        }
    }
    // The total counts the blocks of all disks: one system disk and one companion give 19 + 18 =
    // 37.
    std::size_t blocks = 0;
    for (bool s : system) {
        blocks += (s ? kSystemPlan : kCompanionPlan).size();
    }
    lines.push_back(format("total disks %zu whole %zu partial 0 absent 0 flagged 0", disks.size(), blocks));
    return lines;
}

// Replaces the line that starts with `prefix`; inserts `after` below it.
void change(std::vector<std::string>& lines, const std::string& prefix, const std::string& line,
            const std::vector<std::string>& after = {}) {
    // Only the first line that matches is changed. The callers end their prefixes with a space, so
    // that a name cannot match a longer one that begins with it.
    for (auto it = lines.begin(); it != lines.end(); ++it) {
        if (it->rfind(prefix, 0) == 0) {
            *it = line;
            // The insertion may move the vector's storage and leave `it` dangling, hence the
            // assignment before it and the return right after. it + 1 is valid for the last line
            // too, where the new lines go to the end.
            lines.insert(it + 1, after.begin(), after.end());
            return;
        }
    }
    // A prefix that matches nothing fails the test here; otherwise the expected report would stay
    // unedited without a word about it.
    ADD_FAILURE() << "no line starts with " << prefix;
}

// Returns a copy, so the result can be handed to change() for the same vector. Tests use that to
// keep a line as it is and only insert others below it.
std::string lineStarting(const std::vector<std::string>& lines, const std::string& prefix) {
    for (const std::string& line : lines) {
        if (line.rfind(prefix, 0) == 0) {
            return line;
        }
    }
    ADD_FAILURE() << "no line starts with " << prefix;
    return "";
}

// Ends each line with a newline, the last one too, as the tool's output does; the reports are then
// compared as whole strings.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

// ---- --list --json -------------------------------------------------------

std::string sectorOf(const Json& at) {
    // All four numbers are taken from the document, and C and H are not worked out from the track.
    // A wrong cylinder in the JSON therefore shows up as a difference from the text.
    EXPECT_EQ(at.items.size(), 4u);
    return format("T%lld:C%lld:H%lld:R%lld", at.items[0].value, at.items[1].value, at.items[2].value,
                  at.items[3].value);
}

// The text's quoting, for records built back from the JSON.
std::string inQuotes(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        // Plain char may be signed, and then a byte such as 0x82 would be negative, pass the test
        // for less than 0x20 and be escaped. As an unsigned value it falls through to the last
        // branch and stays as it is.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7F) {
            // Control bytes and DEL become a backslash, an x and two upper-case digits, so byte
            // 0x01 turns into the four characters \x01.
            out += format("\\x%02X", u);
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The text listing as the JSON document says it: every record built back
// from the document's fields, in the text's order and form.
std::string textOf(const Json& doc) {
    EXPECT_EQ(doc["format"].text, "d88cut-list");
    EXPECT_EQ(doc["version"].value, 1);
    // A file that is no D88 image has one record only. The document must then hold no disks and a
    // null total, and nothing else of it is read.
    if (doc["notD88"].kind != Json::null) {
        EXPECT_TRUE(doc["disks"].items.empty());
        EXPECT_EQ(doc["total"].kind, Json::null);
        return "not-d88 " + doc["notD88"]["code"].text + " " + inQuotes(doc["notD88"]["words"].text) + "\n";
    }
    std::string text;
    for (const Json& disk : doc["disks"].items) {
        const int n = static_cast<int>(disk["number"].value);
        std::string name;
        // The name comes as a list of byte numbers and is put together again byte by byte. Names
        // like 0x82 0xA0 are not valid UTF-8, and this way they come back exactly.
        for (const Json& byte : disk["name"].items) {
            name += static_cast<char>(byte.value);
        }
        // The quoted name is appended after format() and does not go through a %s, where a zero
        // byte within it would end the text early.
        text += format("disk %2d offset %lld size %lld media %s %s ", n, disk["offset"].value, disk["size"].value,
                       disk["media"].text.c_str(), disk["kind"].text.c_str()) +
                inQuotes(name) + "\n";
        // A disk's problems stand between its own line and its blocks. The whole text is compared,
        // so this order counts as much as the words.
        for (const Json& problem : disk["problems"].items) {
            text += format("problem %2d %s ", n, problem["code"].text.c_str()) + inQuotes(problem["words"].text) + "\n";
        }
        for (const Json& block : disk["blocks"].items) {
            const std::string state = block["state"].text;
            const std::string first = sectorOf(block["first"]);
            const std::string last = sectorOf(block["last"]);
            text += format("block %2d %-6s %5lld %-15s %-15s ", n, block["name"].text.c_str(), block["length"].value,
                           first.c_str(), last.c_str());
            // The run as the plan lays it out: from the first sector to the
            // last, one sector for each 256 bytes.
            const auto& run = block["run"].items;
            // The number of sectors is the total rounded up to whole steps of 256: 376 gives 631 /
            // 256 = 2, and 512 gives 767 / 256 = 2.
            EXPECT_EQ(static_cast<long long>(run.size()), (block["total"].value + 255) / 256) << block["name"].text;
            // front() and back() are undefined on an empty vector. An empty run has normally
            // failed the count above already, so it is only skipped here.
            if (!run.empty()) {
                EXPECT_EQ(sectorOf(run.front()), first);
                EXPECT_EQ(sectorOf(run.back()), last);
            }
            // A whole block has a CRC32 and no stop, and every byte of its total was read. The
            // other states have a stop and no CRC32, since there is no complete block to take it
            // over.
            if (state == "whole") {
                EXPECT_EQ(block["stop"].kind, Json::null);
                EXPECT_EQ(block["read"].value, block["total"].value);
                text += "whole crc32 " + block["crc32"].text + "\n";
            } else {
                EXPECT_EQ(block["crc32"].kind, Json::null);
                const std::string stop = sectorOf(block["stop"]["at"]) + " " + block["stop"]["why"].text;
                // A partial block gives the bytes read before the stop and the total; an absent
                // one has nothing to count and names the stop alone.
                text += state == "partial" ? format("partial %lld of %lld stop ", block["read"].value,
                                                    block["total"].value) + stop + "\n"
                                           : "absent stop " + stop + "\n";
            }
            // Flags follow directly below their block's line. Which field a flag carries decides
            // its form: a status with its meaning, a deleted mark, or the number of copies of an
            // ID.
            for (const Json& flag : block["flags"].items) {
                text += format("flag %2d %-6s ", n, block["name"].text.c_str()) + sectorOf(flag["at"]);
                if (flag.has("status")) {
                    text += format(" status 0x%02llX ", flag["status"].value) + flag["meaning"].text + "\n";
                } else if (flag.has("deleted")) {
                    text += format(" deleted 0x%02llX\n", flag["deleted"].value);
                } else {
                    text += format(" copies %lld\n", flag["copies"].value);
                }
            }
        }
    }
    // The padding is null in most documents. Where it is present, its record comes after the last
    // disk's records and before the total.
    const Json& padding = doc["padding"];
    if (padding.kind != Json::null) {
        text += format("padding %2lld %lld offset %lld ", padding["first"].value, padding["last"].value,
                       padding["offset"].value) +
                padding["code"].text + " " + inQuotes(padding["words"].text) + "\n";
    }
    // The total is taken from the document and not counted from the blocks above, so a wrong count
    // in the JSON is seen as well.
    const Json& total = doc["total"];
    return text + format("total disks %lld whole %lld partial %lld absent %lld flagged %lld\n", total["disks"].value,
                         total["whole"].value, total["partial"].value, total["absent"].value,
                         total["flagged"].value);
}


// A read-only loop device over `path`, detached when it goes; `device` is
// empty when none could be set up.
struct LoopDevice {
    // Runs losetup, which picks a free device and prints its name. The path is put between single
    // quotes for the shell, so it must not contain one itself.
    explicit LoopDevice(const std::string& path) {
        std::FILE* out = popen(("losetup -r -f --show '" + path + "' 2>/dev/null").c_str(), "r");
        if (out == nullptr) {
            return;
        }
        char line[256] = "";
        // The line has to be read before pclose(), which closes the stream. The name is accepted
        // only if a line came and losetup ended with status 0, so on any failure `device` stays
        // empty.
        const bool read = std::fgets(line, sizeof line, out) != nullptr;
        if (pclose(out) == 0 && read) {
            device = line;
            // fgets keeps the newline, which would otherwise become part of the device's path.
            while (!device.empty() && device.back() == '\n') {
                device.pop_back();
            }
        }
    }
    // Detaches only what the constructor attached; with an empty `device` there is nothing to
    // undo.
    ~LoopDevice() {
        if (!device.empty()) {
            std::system(("losetup -d '" + device + "'").c_str());
        }
    }
    // A copy would detach the same device a second time, when the number may already belong to
    // another file.
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;
    // The path losetup printed, or empty, which callers must check before they use the object.
    std::string device;
};

// GoogleTest makes a new fixture for each test, so folders and the counter start fresh. The tool
// is run with `work`, while the images are written to `images`; only this separation lets a test
// demand that `work` is still empty after a listing.
class ListingTest : public ::testing::Test {
protected:
    // Each call writes its bytes to a new file, image0.d88, image1.d88 and so on, so a test may
    // list many images without one replacing another. The result is returned unchecked.
    d88w::RunResult list(const Bytes& bytes) {
        const std::string path = images.path("image" + std::to_string(count++) + ".d88");
        EXPECT_TRUE(d88w::writeFile(path, bytes));
        return d88w::runTool(work.path(""), {"--list", path});
    }
    // Lists the image and checks that it wrote nothing.
    std::string report(const Bytes& bytes) {
        // Status 0 and an empty error output are expected for any content that could be read,
        // files that are no D88 image included; those are reported in the output itself.
        const auto result = list(bytes);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_TRUE(std::filesystem::is_empty(work.root()));
        return result.out;
    }

    // The tool's folder. A file put here by a test would make the check for an empty folder fail.
    d88w::Scratch work;
    d88w::Scratch images;
    // Numbers the image files within one test. The JSON test draws on it too, for names with
    // another prefix.
    int count = 0;
};

TEST_F(ListingTest, SoundImageIsReportedWholeAndNothingIsWritten) {
    const std::vector<Disk> disks = {systemDisk(), d88w::formattedDisk(2)};
    EXPECT_EQ(report(d88w::build(disks).bytes), joined(soundReport(disks, {true, false})));
}

// One row of the table below: `apply` damages a fresh system disk, and `expect` turns the sound
// report of that already damaged disk into the one the tool should give. Sizes and CRC32s thus
// follow the damage by themselves, and `expect` handles only the lines whose state, media or flags
// differ.
struct Damage {
    const char* what;
    std::function<void(Disk&)> apply;  // to the system disk
    std::function<void(std::vector<std::string>&)> expect;
};

TEST_F(ListingTest, DamageShowsInTheLinesOfTheBlocksItTouches) {
    const auto remove = [](int track, int r) {
        return [=](Disk& disk) {
            auto& sectors = disk.tracks[track].sectors;
            // The index r - 1 holds because the sectors of a formatted track lie in the order R1
            // to R16, and only while none has been removed before.
            sectors.erase(sectors.begin() + (r - 1));
        };
    };
    const auto set = [](int track, int r, std::function<void(d88w::Sector&)> edit) {
        // The sector has to exist, since the pointer is followed without a test. `edit` is
        // captured by value because the returned function outlives this call.
        return [=](Disk& disk) { edit(*d88w::findSector(disk, track, r)); };
    };
    // Covers images of a single system disk, so whole, partial and absent must add up to that
    // disk's 19 blocks.
    const auto total = [](int whole, int partial, int absent, int flagged) {
        return format("total disks 1 whole %d partial %d absent %d flagged %d", whole, partial, absent, flagged);
    };
    // T35 R2 gone: MA002 and MA003 stop there, MB001 starts there.
    const auto t35r2Missing = [&](std::vector<std::string>& lines) {
        // Three blocks need this sector. MA002 has read five sectors before it (5 * 256 = 1280)
        // and MA003 two (512), while MB001 has read none and is absent. That leaves 19 - 3 = 16
        // whole blocks.
        change(lines, "block  1 MA002 ", blockLine(1, cutNamed("MA002"), "partial 1280 of 1532 stop T35:C17:H1:R2 missing"));
        change(lines, "block  1 MA003 ", blockLine(1, cutNamed("MA003"), "partial 512 of 893 stop T35:C17:H1:R2 missing"));
        change(lines, "block  1 MB001 ", blockLine(1, cutNamed("MB001"), "absent stop T35:C17:H1:R2 missing"));
        change(lines, "total ", total(16, 2, 1, 0));
    };
    const std::vector<Damage> cases = {
        {"a block's first sector missing ends the block before it on the same track", remove(41, 15),
         [&](auto& lines) {
             // MA004 takes 1807 - 1792 = 15 bytes from T41 R15, after seven full sectors. MB002
             // begins in that same sector, so one missing sector alters two blocks.
             change(lines, "block  1 MA004 ",
                    blockLine(1, cutNamed("MA004"), "partial 1792 of 1807 stop T41:C20:H1:R15 missing"));
             change(lines, "block  1 MB002 ", blockLine(1, cutNamed("MB002"), "absent stop T41:C20:H1:R15 missing"));
             change(lines, "total ", total(17, 1, 1, 0));
         }},
        {"a sector missing after a track boundary", remove(35, 2),
         t35r2Missing},
        // PCMPRG takes 120 bytes of T4 R11.
        {"a sector one byte shorter than its step", set(4, 11, [](auto& s) { s.data.resize(119); }),
         [&](auto& lines) {
             // The block needs 376 - 256 = 120 bytes of its second sector, and 119 are one too
             // few. A short sector gives nothing at all: the count stays at 256 and does not
             // become 375. With exactly 120, the next case, the report does not change.
             change(lines, "block  1 PCMPRG ",
                    blockLine(1, cutNamed("PCMPRG"), "partial 256 of 376 stop T4:C2:H0:R11 short"));
             change(lines, "total ", total(18, 1, 0, 0));
         }},
        {"a sector exactly as long as its step", set(4, 11, [](auto& s) { s.data.resize(120); }), [](auto&) {}},
        // MA002 takes only 252 bytes of T35 R2, MA003 and MB001 all of it.
        {"a sector shorter than one block's step and not another's", set(35, 2, [](auto& s) { s.data.resize(252); }),
         [&](auto& lines) {
             // MA002 needs 252 bytes of the sector, just what is left, and stays whole. The length
             // is measured against what each block takes, not against 256.
             change(lines, "block  1 MA003 ",
                    blockLine(1, cutNamed("MA003"), "partial 512 of 893 stop T35:C17:H1:R2 short"));
             change(lines, "block  1 MB001 ", blockLine(1, cutNamed("MB001"), "absent stop T35:C17:H1:R2 short"));
             change(lines, "total ", total(17, 1, 1, 0));
         }},
        {"every status value, a deleted mark and a duplicate ID in PROG's run",
         [](Disk& disk) {
             // Seven values go to R2 up to R8 of track 0, in this order, and each must come back
             // as a flag line with its meaning. Values without a meaning of their own, such as
             // 0x01, are called unknown.
             const std::uint8_t statuses[] = {0x10, 0xA0, 0xB0, 0xE0, 0xF0, 0x01, 0xFF};
             for (int i = 0; i < 7; ++i) {
                 d88w::findSector(disk, 0, 2 + i)->status = statuses[i];
             }
             d88w::findSector(disk, 1, 3)->deleted = 0x10;
             // The sector is copied to a variable of its own first, because push_back may move the
             // vector the pointer leads into. The twin gets other data, so PROG's CRC32 depends on
             // which of the two copies is read.
             d88w::Sector twin = *d88w::findSector(disk, 1, 4);
             twin.data.assign(256, 0x55);
             disk.tracks[1].sectors.push_back(twin);
         },
         [&](auto& lines) {
             // PROG's line is put back unchanged, with the flags below it in the order of the run.
             // A flag takes nothing away from a block, which is still whole with its CRC32.
             change(lines, "block  1 PROG ", lineStarting(lines, "block  1 PROG "),
                    {"flag  1 PROG   T0:C0:H0:R2 status 0x10 deleted-data",
                     "flag  1 PROG   T0:C0:H0:R3 status 0xA0 ID-CRC-error",
                     "flag  1 PROG   T0:C0:H0:R4 status 0xB0 data-CRC-error",
                     "flag  1 PROG   T0:C0:H0:R5 status 0xE0 no-address-mark",
                     "flag  1 PROG   T0:C0:H0:R6 status 0xF0 no-data-mark",
                     "flag  1 PROG   T0:C0:H0:R7 status 0x01 unknown",
                     "flag  1 PROG   T0:C0:H0:R8 status 0xFF unknown",
                     "flag  1 PROG   T1:C0:H1:R3 deleted 0x10",
                     "flag  1 PROG   T1:C0:H1:R4 copies 2"});
             // All nine flags belong to one block, so the last number counts flags and not flagged
             // blocks.
             change(lines, "total ", total(19, 0, 0, 9));
         }},
        {"flags outside a block's run, or past where it stops, are not its flags",
         [](Disk& disk) {
             // Both marks lie where no block reads: one just past PROG's last sector, the other
             // behind the missing sector at which the blocks have stopped. The expected report is
             // therefore the one for the missing sector alone, with 0 flagged.
             d88w::findSector(disk, 1, 6)->status = 0xB0;  // PROG ends at T1 R5
             d88w::findSector(disk, 35, 3)->status = 0xB0;  // after the missing T35 R2
             auto& sectors = disk.tracks[35].sectors;
             sectors.erase(sectors.begin() + 1);
         },
         t35r2Missing},
        {"a media type that is no D88 value",
         [](Disk& disk) { disk.mediaType = 0x55; },
         [&](auto& lines) {
             // The disk's line is the first of the report, and 8 is the length of "media 2D". The
             // problem goes in directly below it, while the blocks and the total stay as they are:
             // an unknown media type does not keep the disk from being read.
             lines[0].replace(lines[0].find("media 2D"), 8, "media 0x55");
             lines.insert(lines.begin() + 1,
                          "problem  1 unknown-media-type \"the media type is none of 0x00, 0x10, 0x20, 0x30 and "
                          "0x40\"");
         }},
        {"an unknown media type with letters in its hexadecimal, written in upper case",
         [](Disk& disk) { disk.mediaType = 0xAB; },
         [&](auto& lines) {
             lines[0].replace(lines[0].find("media 2D"), 8, "media 0xAB");
             lines.insert(lines.begin() + 1,
                          "problem  1 unknown-media-type \"the media type is none of 0x00, 0x10, 0x20, 0x30 and "
                          "0x40\"");
         }},
        {"media type 0x10, 2DD", [](Disk& disk) { disk.mediaType = 0x10; },
         [&](auto& lines) { lines[0].replace(lines[0].find("media 2D"), 8, "media 2DD"); }},
        {"media type 0x20, 2HD", [](Disk& disk) { disk.mediaType = 0x20; },
         [&](auto& lines) { lines[0].replace(lines[0].find("media 2D"), 8, "media 2HD"); }},
        {"media type 0x30, 1D", [](Disk& disk) { disk.mediaType = 0x30; },
         [&](auto& lines) { lines[0].replace(lines[0].find("media 2D"), 8, "media 1D"); }},
        {"media type 0x40, 1DD", [](Disk& disk) { disk.mediaType = 0x40; },
         [&](auto& lines) { lines[0].replace(lines[0].find("media 2D"), 8, "media 1DD"); }},
    };
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a new disk, so no damage carries over into the next. The damage
        // must be applied before soundReport() is called, which takes its sizes and CRC32s from
        // the damaged disk.
        Disk disk = systemDisk();
        c.apply(disk);
        std::vector<std::string> want = soundReport({disk}, {true});
        c.expect(want);
        EXPECT_EQ(report(d88w::build({disk}).bytes), joined(want));
    }
}

TEST_F(ListingTest, TruncatedDumpAndDiskWithoutTracksAreNamedAndListed) {
    // The companion disk is cut off in the middle of MB108's last sector,
    // T75 R16, whose header and 100 data bytes remain; MA108's track 76 is
    // gone.
    const Disk companion = d88w::formattedDisk(2);
    const d88w::Image image = d88w::build({systemDisk(), companion});
    // Index 15 is R16. The cut falls after its 16-byte header and 100 of its 256 data bytes, so
    // the sector is still found but is too short.
    const std::size_t cut = image.sectorPos[1].at(75)[15] + 16 + 100;
    std::vector<std::string> want = soundReport({systemDisk(), companion}, {true, false});
    // The disk line keeps the size from the header, although the file now ends earlier; only the
    // problem line shows the real length, `cut`.
    change(want, "disk  2 ", format("disk  2 offset %zu size %zu media 2D companion \"DISK2\"", image.diskPos[1],
                                    image.bytes.size() - image.diskPos[1]),
           {format("problem  2 size-past-end \"the disk (%zu bytes from %zu) reaches past the end of the file (%zu "
                   "bytes): a truncated dump\"",
                   image.bytes.size() - image.diskPos[1], image.diskPos[1], cut)});
    // Of the 37 blocks two are hit. MA108's track lies wholly past the cut, so its sector is
    // missing. MB108 has read R15, 256 of its 512 bytes, and stops at R16, whose header is there,
    // as short.
    change(want, "block  2 MA108 ", blockLine(2, cutNamed("MA108"), "absent stop T76:C38:H0:R2 missing"));
    change(want, "block  2 MB108 ", blockLine(2, cutNamed("MB108"), "partial 256 of 512 stop T75:C37:H1:R16 short"));
    change(want, "total ", "total disks 2 whole 35 partial 1 absent 1 flagged 0");
    EXPECT_EQ(report(Bytes(image.bytes.begin(), image.bytes.begin() + static_cast<long>(cut))), joined(want));

    // A second disk with no tracks: every block absent at its first sector.
    Disk blank;
    // A disk that has only a name builds to its bare header, hence the size 688 below.
    blank.name = "BLANK";
    const d88w::Image two = d88w::build({systemDisk(), blank});
    std::vector<std::string> lines = soundReport({systemDisk()}, {true});
    // The total must be the last line, so the old one is taken off before the second disk's lines
    // are added.
    lines.pop_back();
    lines.push_back(format("disk  2 offset %zu size 688 media 2D companion \"BLANK\"", two.diskPos[1]));
    lines.push_back("problem  2 no-track \"the track table lists no track\"");
    // The system disk keeps its 19 whole blocks, while each of the 18 companion blocks stops at
    // its own first sector.
    for (const PlannedCut& c : kCompanionPlan) {
        lines.push_back(blockLine(2, c, "absent stop " + sector(c.track, c.sector) + " missing"));
    }
    lines.push_back("total disks 2 whole 19 partial 0 absent 18 flagged 0");
    EXPECT_EQ(report(two.bytes), joined(lines));

    // A later disk cut off 5 bytes into its first track's first sector
    // header: that header cannot be read, as on a first disk.
    const std::size_t cutAt = image.diskPos[1] + 688 + 5;
    std::vector<std::string> third = soundReport({systemDisk()}, {true});
    third.pop_back();
    third.push_back(format("disk  2 offset %zu size %zu media 2D companion \"DISK2\"", image.diskPos[1],
                           image.bytes.size() - image.diskPos[1]));
    third.push_back(format("problem  2 size-past-end \"the disk (%zu bytes from %zu) reaches past the end of the file "
                           "(%zu bytes): a truncated dump\"",
                           image.bytes.size() - image.diskPos[1], image.diskPos[1], cutAt));
    third.push_back("problem  2 first-sector-missing \"the first sector header of track 0 cannot be read\"");
    for (const PlannedCut& c : kCompanionPlan) {
        third.push_back(blockLine(2, c, "absent stop " + sector(c.track, c.sector) + " missing"));
    }
    third.push_back("total disks 2 whole 19 partial 0 absent 18 flagged 0");
    EXPECT_EQ(report(Bytes(image.bytes.begin(), image.bytes.begin() + static_cast<long>(cutAt))), joined(third));
}

// A disk other than the first whose track 0 lies past its end, over bytes
// that can be read: those are the next disk's, 688 bytes into disk 3 (its
// first sector header), and are no sector of disk 2.
TEST_F(ListingTest, FirstTrackPastTheDiskOverTheNextDiskIsOutsideAndMissing) {
    std::vector<Disk> disks = {systemDisk(), d88w::formattedDisk(2), d88w::formattedDisk(3)};
    // Built once without the change, because the offset to be set depends on the size of the
    // second disk.
    const d88w::Image sound = d88w::build(disks);
    const std::size_t size = sound.diskPos[2] - sound.diskPos[1];
    // Track offsets count from the start of their own disk. Its size plus 688 therefore leads past
    // its end and past the header of disk 3, to that disk's first sector header.
    disks[1].trackOffsets[0] = static_cast<std::uint32_t>(size + 688);
    const d88w::Image image = d88w::build(disks);
    // Setting the offset must not move any disk. If it did, the offset would no longer point at
    // disk 3's sector header and the test would check something else.
    ASSERT_EQ(image.diskPos, sound.diskPos);
    // Only the two problem lines are added. The blocks of disk 2 and the total stay as in a sound
    // report, so none of its planned blocks needs track 0.
    std::vector<std::string> want = soundReport(disks, {true, false, false});
    change(want, "disk  2 ", lineStarting(want, "disk  2 "),
           {format("problem  2 track-outside-disk \"track 0 starts at %zu, outside the disk (%zu bytes)\"", size + 688,
                   size),
            "problem  2 first-sector-missing \"the first sector header of track 0 cannot be read\""});
    EXPECT_EQ(report(image.bytes), joined(want));
}

TEST_F(ListingTest, SixtyFourDisksAreListedInFileOrder) {
    std::vector<Disk> disks;
    std::vector<bool> system;
    // The system disk is put at index 40, as disk 41, so its kind has to come from the disk itself
    // and not from its place in the file. `system` is filled in the same step to stay parallel to
    // `disks`.
    for (int i = 0; i < 64; ++i) {
        disks.push_back(i == 40 ? systemDisk() : d88w::formattedDisk(static_cast<std::uint8_t>(i + 2)));
        system.push_back(i == 40);
    }
    EXPECT_EQ(report(d88w::build(disks).bytes), joined(soundReport(disks, system)));
}

// Files that are no D88 image, and the header checks at their boundaries:
// the first disk decides, with the reason in words.
TEST_F(ListingTest, FileThatIsNoD88ImageIsNamedSoWithItsReason) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::string line;  // empty: listed as an image
    };
    // Makes the smallest image used here, a single sector of 256 bytes on track 0: 688 + 16 + 256
    // = 960 bytes. `edit` runs before the build, so it can override header fields that the writer
    // would otherwise work out.
    const auto oneTrack = [](std::function<void(Disk&, d88w::Sector&)> edit) {
        Disk disk;
        disk.name = "ONE";
        d88w::Sector s;
        s.data.assign(256, 0x11);
        disk.tracks[0].sectors.push_back(s);
        edit(disk, disk.tracks[0].sectors[0]);
        return d88w::build({disk}).bytes;
    };
    // One track of one sector: the track starts at 688, the disk is 960.
    const auto withTrackOffset = [&](std::uint32_t offset) {
        return oneTrack([=](Disk& disk, d88w::Sector&) { disk.trackOffsets[1] = offset; });
    };
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                 0, 0, 2, 0, 0, 0, 1, 0x80, 8, 6, 0, 0, 0, 0x5C, 0x72, 0xA8, 0x66};
    // The filler starts at byte 33, so its values for i = 3 to 6 are bytes 36 to 39: 0x6F, 0x94,
    // 0xB9, 0xDE. Read low byte first they are the 3736704111 of the expected message, so another
    // formula here would need another message there.
    for (int i = 0; png.size() < 4000; ++i) {
        png.push_back(static_cast<std::uint8_t>(i * 37 + (i >> 3)));
    }
    std::string text;
    // The sentence is 52 bytes long with its newline, and the expected numbers come from its
    // letters. Bytes 28 to 31 are "kept", read as the size 1953523051; track 8's entry at bytes 64
    // to 67 falls into the second line on "bout", which gives 1953853282. A change of wording
    // changes both.
    while (text.size() < 3000) {
        text += "Some notes about the disks, kept beside the images.\n";
    }
    const Bytes oneTrackImage = d88w::build({d88w::formattedDisk(1, 1)}).bytes;
    // Most limits are tested from both sides. Track offsets 688 and 959 pass, while 687 and 960 do
    // not. 17 sector headers of 16 bytes fill the 272 bytes after the disk header exactly, and 18
    // would take 288. The last case keeps 700 bytes, only 12 of the first sector header's 16.
    const std::vector<Case> cases = {
        {"an empty file", {}, "not-d88 no-disk-header \"not a D88 image: the file holds 0 bytes, less than one disk "
                              "header (688 bytes)\""},
        {"687 bytes", Bytes(687, 0), "not-d88 no-disk-header \"not a D88 image: the file holds 687 bytes, less than "
                                     "one disk header (688 bytes)\""},
        // The size field is bytes 28 to 31: the interlace byte and three of
        // the CRC; track 1 (bytes 36 to 39) is the first beyond it.
        {"a PNG", png,
         "not-d88 track-outside-disk \"not a D88 image: track 1 starts at 3736704111, outside the disk (2826066944 "
         "bytes)\""},
        {"a text file", Bytes(text.begin(), text.end()),
         "not-d88 track-outside-disk \"not a D88 image: track 8 starts at 1953853282, outside the disk (1953523051 "
         "bytes)\""},
        {"a disk size of 687", oneTrack([](Disk& disk, d88w::Sector&) { disk.size = 687; }),
         "not-d88 size-below-header \"not a D88 image: the disk size (687 bytes) is smaller than its own header (688 "
         "bytes)\""},
        {"a track at 687, inside the header", withTrackOffset(687),
         "not-d88 track-inside-header \"not a D88 image: track 1 starts at 687, inside the disk header (688 bytes)\""},
        {"a track at 688", withTrackOffset(688), ""},
        {"a track at 959, the disk's last byte", withTrackOffset(959), ""},
        {"a track at 960, the disk's end", withTrackOffset(960),
         "not-d88 track-outside-disk \"not a D88 image: track 1 starts at 960, outside the disk (960 bytes)\""},
        {"17 sectors in 272 bytes", oneTrack([](Disk&, d88w::Sector& s) { s.count = 17; }), ""},
        {"18 sectors in 272 bytes", oneTrack([](Disk&, d88w::Sector& s) { s.count = 18; }),
         "not-d88 first-sector-count \"not a D88 image: the first sector header of track 0 gives 18 sectors, which "
         "the disk cannot hold\""},
        {"0 sectors", oneTrack([](Disk&, d88w::Sector& s) { s.count = 0; }),
         "not-d88 first-sector-count \"not a D88 image: the first sector header of track 0 gives 0 sectors, which "
         "the disk cannot hold\""},
        {"size code 7", oneTrack([](Disk&, d88w::Sector& s) { s.n = 7; }), ""},
        {"size code 8", oneTrack([](Disk&, d88w::Sector& s) { s.n = 8; }),
         "not-d88 first-sector-size-code \"not a D88 image: the first sector header of track 0 gives the size code "
         "8 (at most 7 is read)\""},
        {"a first track whose header lies past the end of the file", Bytes(oneTrackImage.begin(), oneTrackImage.begin() + 700),
         "not-d88 first-sector-missing \"not a D88 image: the first sector header of track 0 cannot be read\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = report(c.bytes);
        // For a header that is accepted, only the start of the report is checked, since these odd
        // images have many further lines that are not the point here. rfind(..., 0) == 0 means
        // that the text begins with the words.
        if (c.line.empty()) {
            EXPECT_EQ(out.rfind("disk  1 offset 0 ", 0), 0u) << out;
            EXPECT_EQ(out.find("not-d88"), std::string::npos) << out;
        } else {
            EXPECT_EQ(out, c.line + "\n");
        }
    }
}

TEST_F(ListingTest, DiskNameIsQuotedWithItsSpecialBytesEscaped) {
    Disk disk = systemDisk();
    // DEL (0x7F) is a control byte too; bytes from 0x80 on are the name's
    // own (Shift_JIS), as the dump holds them.
    disk.name = std::string("A \"B\\C\x01\x7F\x82\xA0", 11);
    const std::string out = report(d88w::build({disk}).bytes);
    // Only the first line is compared, up to its newline. The quote and the backslash get a
    // backslash before them, 0x01 and 0x7F become \x01 and \x7F, and the last two bytes appear
    // raw.
    EXPECT_EQ(out.substr(0, out.find('\n')),
              "disk  1 offset 0 size " + std::to_string(d88w::build({disk}).bytes.size()) +
                  " media 2D system \"A \\\"B\\\\C\\x01\\x7F\x82\xA0\"");
}

// Every reason an image cannot be opened is named, as --put names it, in
// the text and the JSON form alike (the cut keeps its own message).
TEST_F(ListingTest, ImageThatCannotBeOpenedIsNamedWithItsReason) {
    // An ordinary file, so that a path leading through it as if it were a folder fails with
    // ENOTDIR.
    ASSERT_TRUE(d88w::writeFile(images.path("plain"), {'p'}));
    // Nothing ever opens this FIFO for writing, so a plain blocking open for reading would wait
    // for ever. The expected reason, ESPIPE, is the one for seeking in a pipe.
    ASSERT_EQ(mkfifo(images.path("fifo.d88").c_str(), 0600), 0);
    const struct {
        std::string path;
        int error;
    } cases[] = {
        {images.path("none.d88"), ENOENT},
        {images.path("plain/inside.d88"), ENOTDIR},
        {images.path(std::string(300, 'a') + ".d88"), ENAMETOOLONG},
        {images.path("fifo.d88"), ESPIPE},
    };
    for (const auto& c : cases) {
        if (d88w::wrapped() && c.error == ESPIPE) {
            continue;  // Windows has no FIFO in its file system
        }
        for (const bool json : {false, true}) {
            // Keeps only the last 40 characters of the path, or the name of 300 letters would fill
            // the failure message.
            SCOPED_TRACE(c.path.substr(c.path.size() < 40 ? 0 : c.path.size() - 40) + (json ? " --json" : ""));
            std::vector<std::string> args = {"--list", c.path};
            if (json) {
                // The option goes between --list and the path, at index 1.
                args.insert(args.begin() + 1, "--json");
            }
            const auto result = d88w::runTool(work.path(""), args);
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.out, "");
            // Under wine the path and the reason are in the words of the
            // Windows C library that ran the tool.
            if (d88w::wrapped()) {
                // Only the file name and the fixed words are searched for, as the folder is
                // spelled differently there. The size check then demands at least one more
                // character besides the closing newline, so an empty reason would fail.
                const std::string named = std::filesystem::path(c.path).filename().string() + ": cannot be opened: ";
                const std::size_t at = result.err.find(named);
                EXPECT_NE(at, std::string::npos) << result.err;
                EXPECT_GT(result.err.size(), at + named.size() + 1) << result.err;
                EXPECT_EQ(result.err.back(), '\n');
            } else {
                // The reason is made with strerror() in the test itself, so the tool has to print
                // the system's own words for exactly this error.
                EXPECT_EQ(result.err, c.path + ": cannot be opened: " + std::strerror(c.error) + "\n");
            }
            EXPECT_TRUE(std::filesystem::is_empty(work.root()));
        }
    }
}

// A folder, which the system opens for reading too, is no image file: no
// file of 9,223,372,036,854,775,807 bytes, nor an empty one. It is named,
// with the reason, as --put names it.
TEST_F(ListingTest, FolderGivenAsTheImageIsNamedSo) {
    std::filesystem::create_directory(images.path("folder.d88"));
    // The empty string stands for the plain text listing and is not passed on as an argument; the
    // refusal has to be the same in both forms.
    for (const char* option : {"", "--json"}) {
        SCOPED_TRACE(option);
        std::vector<std::string> args = {"--list", images.path("folder.d88")};
        if (*option != '\0') {
            args.insert(args.begin() + 1, option);
        }
        const auto result = d88w::runTool(work.path(""), args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, images.path("folder.d88") + ": cannot be opened: Is a directory\n");
        EXPECT_TRUE(std::filesystem::is_empty(work.root()));
    }
}

// A block device holding a dump (a disk the image was written to) is
// listed as the file itself is: here a read-only loop device of the sample,
// padded to the device's 512-byte blocks with fewer zeros than a header.
TEST_F(ListingTest, BlockDeviceHoldingTheSampleIsListedAsTheFile) {
    if (d88w::wrapped()) {
        GTEST_SKIP() << "a Windows program under wine sees no Linux block device";
    }
    // Skipping comes before any file is written, and a machine that gives no loop device skips
    // further down. The test never fails just because it could not be set up.
    if (geteuid() != 0) {
        GTEST_SKIP() << "a loop device can be set up only by root";
    }
    Bytes bytes = dumps::sample();
    // Rounds up to the next multiple of 512; 1000 bytes, for example, would become 1511 / 512 *
    // 512 = 1024. At most 511 zeros are added, fewer than the 688 of a disk header, so they do not
    // count as another disk.
    bytes.resize((bytes.size() + 511) / 512 * 512, 0);
    const std::string path = images.path("sample.d88");
    ASSERT_TRUE(d88w::writeFile(path, bytes));
    // A local of the test body, so it is detached before the fixture removes the folder with the
    // file behind it.
    const LoopDevice loop(path);
    if (loop.device.empty()) {
        GTEST_SKIP() << "no loop device could be set up (losetup -r -f --show failed or is missing)";
    }
    const auto file = d88w::runTool(work.path(""), {"--list", path});
    ASSERT_EQ(file.status, 0) << file.err;
    // The file's own listing is held against the expected report first. Without this, the file and
    // the device could agree with each other and both be wrong.
    EXPECT_EQ(file.out, joined(soundReport({dumps::sampleSystem(), dumps::sampleCompanion()}, {true, false})));
    for (const char* option : {"", "--json"}) {
        SCOPED_TRACE(option);
        std::vector<std::string> args = {"--list", loop.device};
        std::vector<std::string> fileArgs = {"--list", path};
        if (*option != '\0') {
            args.insert(args.begin() + 1, option);
            fileArgs.insert(fileArgs.begin() + 1, option);
        }
        const auto result = d88w::runTool(work.path(""), args);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, d88w::runTool(work.path(""), fileArgs).out);
    }
    EXPECT_TRUE(std::filesystem::is_empty(work.root()));
}

TEST(JsonReaderTest, FaultsOfSyntaxAreCaught) {
    EXPECT_EQ(parsed("{\"a\":[1,-2,{\"b\":null}],\"c\":\"x\\\"\\u0082\"}")["c"].text, "x\"\x82");
    // Each text has one fault, such as a missing or trailing comma, a missing colon, or something
    // left over after the end. The tests of the JSON listing rely on this strictness, as a lenient
    // reader would let a malformed report through.
    for (const char* bad : {"[1 2]", "[1,]", "{\"a\":1 \"b\":2}", "{\"a\":1,}", "{\"a\" 1}", "[1]]", "[\"\\q\"]",
                            "[\"a]", "", "[01x]"}) {
        EXPECT_THROW(parsed(bad), std::runtime_error) << bad;
    }
}

// Every record of the text, field for field, in the JSON document of the
// same image, and nothing else in it.
TEST_F(ListingTest, JsonReportHoldsTheRecordsOfTheText) {
    const auto without = [](int track, int r) {
        Disk disk = systemDisk();
        auto& sectors = disk.tracks[track].sectors;
        sectors.erase(sectors.begin() + (r - 1));
        return disk;
    };
    Disk flagged = systemDisk();
    d88w::findSector(flagged, 0, 2)->status = 0xB0;
    d88w::findSector(flagged, 0, 3)->status = 0x10;
    d88w::findSector(flagged, 0, 3)->deleted = 0x10;
    // Copied by value before the vector grows. Pushed twice, it makes three sectors with the same
    // ID, where the text test has two.
    d88w::Sector twin = *d88w::findSector(flagged, 1, 4);
    flagged.tracks[1].sectors.push_back(twin);
    flagged.tracks[1].sectors.push_back(twin);
    Disk shortSector = systemDisk();
    d88w::findSector(shortSector, 4, 11)->data.resize(119);
    Disk named = systemDisk();
    // The length 10 takes in the literal's closing zero byte along with its nine characters.
    named.name = std::string("A \"B\\C\x01\x82\xA0", 10);
    named.mediaType = 0x55;
    const d88w::Image two = d88w::build({systemDisk(), d88w::formattedDisk(2)});
    Bytes truncated(two.bytes.begin(), two.bytes.end() - 5000);
    Disk odd = d88w::formattedDisk(3);
    // The three changes each make a problem of their own: an unknown media type, a size that
    // reaches past the end of the file, and a track offset of 100, which lies within the 688-byte
    // header.
    odd.mediaType = 0x77;
    odd.size = 1000000;
    odd.trackOffsets[7] = 100;
    Bytes padded = two.bytes;
    padded.resize(padded.size() + 3 * 688, 0);
    Disk blank;
    blank.name = "BLANK";
    // The boot sector (T0 R1) of disk `d` of a system and a companion disk
    // edited: its kind is known only where the sector is sound, whatever the
    // kind the text gives it.
    const auto boot = [](std::size_t d, std::function<void(std::vector<d88w::Sector>&)> edit) {
        // `d` is 0 for the system disk and 1 for the companion. The edit works on the whole track
        // 0, where the boot sector is the first entry, so it can also remove or double it.
        std::vector<Disk> disks = {systemDisk(), d88w::formattedDisk(2)};
        edit(disks[d].tracks[0].sectors);
        return d88w::build(disks).bytes;
    };
    // The value is captured by copy, because the returned function is called after `value` itself
    // is gone.
    const auto status = [](std::uint8_t value) { return [=](std::vector<d88w::Sector>& t) { t[0].status = value; }; };
    const auto sized = [](std::size_t bytes) { return [=](std::vector<d88w::Sector>& t) { t[0].data.resize(bytes); }; };
    const auto gone = [](std::vector<d88w::Sector>& t) { t.erase(t.begin()); };
    const auto doubled = [](std::vector<d88w::Sector>& t) { t.push_back(t[0]); };
    const auto deleted = [](std::vector<d88w::Sector>& t) { t[0].status = 0x10; t[0].deleted = 0x10; };
    // The file ending inside the companion disk's boot sector, or just after it.
    const d88w::Image sound = d88w::build({systemDisk(), d88w::formattedDisk(2)});
    const auto cutAt = [&](std::size_t kept) {
        // Keeps `kept` data bytes after the sector's 16-byte header: 255 leaves the sector one
        // byte short, and 256 leaves it complete as the last thing in the file.
        return Bytes(sound.bytes.begin(), sound.bytes.begin() + static_cast<std::ptrdiff_t>(
                                                                   sound.sectorPos[1].at(0).at(0) + 16 + kept));
    };
    struct Row {
        const char* what;
        Bytes bytes;
        std::vector<bool> kindKnown;  // of each disk listed
    };
    // In the rows below the kind stays known with a deleted mark and with 512 bytes of data. It is
    // unknown when the boot sector is missing, doubled or shorter than 256 bytes, or has a status
    // such as 0xB0, 0x80 or 0x01. Rows without any disk expect an empty list.
    const std::vector<Row> cases = {
        {"a sound image of two disks", two.bytes, {true, true}},
        {"a missing sector across a track boundary", d88w::build({without(35, 2)}).bytes, {true}},
        {"a first sector missing", d88w::build({without(41, 15)}).bytes, {true}},
        {"a short sector", d88w::build({shortSector}).bytes, {true}},
        {"status bytes, a deleted mark and an ID three times", d88w::build({flagged}).bytes, {true}},
        {"a name to escape and an unknown media type", d88w::build({named}).bytes, {true}},
        {"a truncated dump", truncated, {true, true}},
        {"three problems of one disk", d88w::build({systemDisk(), odd}).bytes, {true, true}},
        {"a disk without tracks", d88w::build({systemDisk(), blank}).bytes, {true, false}},
        {"zero padding", padded, {true, true}},
        {"an empty file", {}, {}},
        {"a text file", Bytes(3000, 'x'), {}},
        {"the system disk's boot sector missing", boot(0, gone), {false, true}},
        {"the companion disk's boot sector missing", boot(1, gone), {true, false}},
        {"a boot sector with a data CRC error", boot(0, status(0xB0)), {false, true}},
        {"a boot sector with the status 0x80", boot(1, status(0x80)), {true, false}},
        {"a boot sector with the status 0x01", boot(0, status(0x01)), {false, true}},
        {"a boot sector with the deleted mark 0x10", boot(0, deleted), {true, true}},
        {"a companion's boot sector with the deleted mark 0x10", boot(1, deleted), {true, true}},
        {"the system disk's boot sector doubled", boot(0, doubled), {false, true}},
        {"the companion disk's boot sector doubled", boot(1, doubled), {true, false}},
        {"a boot sector of 255 bytes", boot(0, sized(255)), {false, true}},
        {"a companion's boot sector of 255 bytes", boot(1, sized(255)), {true, false}},
        {"a boot sector of 512 bytes", boot(1, sized(512)), {true, true}},
        {"the file ending a byte inside the companion's boot sector", cutAt(255), {true, false}},
        {"the file ending just after the companion's boot sector", cutAt(256), {true, true}},
    };
    for (const auto& [what, bytes, kindKnown] : cases) {
        SCOPED_TRACE(what);
        // The text comes from its own run of the tool on the same bytes. That report is the
        // standard the JSON is held to, so this test shows that the two agree, while the other
        // tests show that the text is right.
        const std::string text = report(bytes);
        const std::string path = images.path(std::string("json") + std::to_string(count++) + ".d88");
        ASSERT_TRUE(d88w::writeFile(path, bytes));
        const auto json = d88w::runTool(work.path(""), {"--list", "--json", path});
        EXPECT_EQ(json.status, 0);
        EXPECT_EQ(json.err, "");
        EXPECT_TRUE(std::filesystem::is_empty(work.root()));
        // The reader throws on malformed JSON. Caught here, that fails this one case, with the
        // output shown, and the loop goes on.
        try {
            const Json doc = parsed(json.out);
            EXPECT_EQ(textOf(doc), text) << json.out;
            // Whether the kind is known appears in no line of the text, so textOf() cannot cover
            // it and it is compared on its own, disk by disk.
            std::vector<bool> known;
            for (const Json& disk : doc["disks"].items) {
                EXPECT_EQ(disk["kindKnown"].kind, Json::boolean);
                known.push_back(disk["kindKnown"].flag);
            }
            EXPECT_EQ(known, kindKnown);
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what() << "\n" << json.out;
        }
    }
}

TEST_F(ListingTest, JsonReportOfAnImageThatCannotBeOpenedIsTheTextsRefusal) {
    const auto text = d88w::runTool(work.path(""), {"--list", images.path("none.d88")});
    const auto json = d88w::runTool(work.path(""), {"--list", "--json", images.path("none.d88")});
    EXPECT_EQ(json.status, 1);
    // Even with --json a refusal writes no document to the output; the reason goes to the error
    // output in the same words as for the text.
    EXPECT_EQ(json.out, "");
    EXPECT_NE(json.err, "");
    EXPECT_EQ(json.err, text.err);
}

// A header that gives the size 0 is met again at the same place until the
// table of 64 disks is full: one record says so.
TEST_F(ListingTest, RunOfEmptyHeadersIsOneRecord) {
    const std::vector<Disk> disks = {systemDisk(), d88w::formattedDisk(2)};
    const d88w::Image two = d88w::build(disks);
    const std::size_t end = two.bytes.size();
    const auto padded = [&](std::size_t zeros) {
        Bytes bytes = two.bytes;
        // Appends zeros right after the last disk, so `end` is where the first empty header
        // begins.
        bytes.resize(end + zeros, 0);
        return bytes;
    };
    std::vector<std::string> want = soundReport(disks, {true, false});
    // The old total is overwritten by the padding record, and the new total comes after it. All 64
    // disks are counted there, but the blocks of the empty ones are not: whole stays at 19 + 18 =
    // 37 and absent at 0.
    want.back() = format("padding  3 64 offset %zu zeros \"disks 3 to 64: the same empty header at offset %zu (the "
                         "file's padding)\"", end, end);
    want.push_back("total disks 64 whole 37 partial 0 absent 0 flagged 0");
    // Less than a header after the last disk is no disk at all.
    EXPECT_EQ(report(padded(687)), joined(soundReport(disks, {true, false})));
    EXPECT_EQ(report(padded(688)), joined(want));
    // How many zeros follow makes no difference. A disk of size 0 does not move the reading on, so
    // the same header is met at `end` each time, as with a single one.
    EXPECT_EQ(report(padded(5 * 688 + 100)), joined(want));

    // A header with other bytes that gives the size 0.
    Bytes junk = padded(688);
    junk[end] = 'J';
    // The byte just before the size field. Bytes 0x1C to 0x1F stay zero, so the header still gives
    // the size 0 but no longer consists of zeros only, and the record's code changes from zeros to
    // size-0.
    junk[end + 0x1B] = 0x20;
    std::vector<std::string> other = want;
    // The last line but one is the padding record; only the total follows it.
    other[other.size() - 2] = format("padding  3 64 offset %zu size-0 \"disks 3 to 64: the same empty header at "
                                     "offset %zu (a header that gives the disk size 0)\"", end, end);
    EXPECT_EQ(report(junk), joined(other));
    // The same when its only bytes that are not zero lie in its track table.
    Bytes tracked = padded(688);
    // The track table starts at 0x20 with four bytes per track, so this is the second byte of
    // track 7's entry.
    tracked[end + 0x20 + 4 * 7 + 1] = 0x02;
    EXPECT_EQ(report(tracked), joined(other));

    // One empty header as the 64th disk is a disk like the others.
    std::vector<Disk> many;
    std::vector<bool> system;
    // 63 real disks leave room for exactly one more, so the empty header is met only once and
    // there is no run to sum up.
    for (int i = 0; i < 63; ++i) {
        many.push_back(i == 0 ? systemDisk() : d88w::formattedDisk(static_cast<std::uint8_t>(i + 2)));
        system.push_back(i == 0);
    }
    const d88w::Image image = d88w::build(many);
    Bytes last = image.bytes;
    last.resize(last.size() + 688, 0);
    std::vector<std::string> lines = soundReport(many, system);
    lines.pop_back();
    // Listed as a disk of its own, it gets two problems and, unlike padding, its 18 blocks count
    // as absent. An all-zero header reads as media 2D with an empty name.
    lines.push_back(format("disk 64 offset %zu size 0 media 2D companion \"\"", image.bytes.size()));
    lines.push_back("problem 64 size-below-header \"the disk size (0 bytes) is smaller than its own header (688 "
                    "bytes)\"");
    lines.push_back("problem 64 no-track \"the track table lists no track\"");
    for (const PlannedCut& c : kCompanionPlan) {
        lines.push_back(blockLine(64, c, "absent stop " + sector(c.track, c.sector) + " missing"));
    }
    // One system disk and 62 companions are whole: 19 + 62 * 18 = 1135 blocks.
    lines.push_back(format("total disks 64 whole %zu partial 0 absent 18 flagged 0",
                           kSystemPlan.size() + 62 * kCompanionPlan.size()));
    EXPECT_EQ(report(last), joined(lines));
}

// The cut of an image with zero padding is the cut of the image without it.
TEST_F(ListingTest, ZeroPaddingLeavesTheCutAsItIs) {
    const d88w::Image two = d88w::build({systemDisk(), d88w::formattedDisk(2)});
    Bytes padded = two.bytes;
    padded.resize(padded.size() + 40 * 688, 0);
    // Cuts an image in a new folder and returns everything that can be observed: the status, both
    // outputs, and each file's name with its content. The folder lasts only for the call, so the
    // files are read into the map before the return.
    const auto cut = [&](const Bytes& bytes, const std::string& name) {
        d88w::Scratch folder;
        const std::string path = images.path(name);
        EXPECT_TRUE(d88w::writeFile(path, bytes));
        const auto result = d88w::runTool(folder.path(""), {path});
        std::map<std::string, Bytes> files;
        for (const auto& entry : std::filesystem::directory_iterator(folder.root())) {
            files[entry.path().filename().string()] = *d88w::readFile(entry.path().string());
        }
        return std::make_tuple(result.status, result.out, result.err, files);
    };
    const auto plain = cut(two.bytes, "plain.d88");
    // Makes sure that there is something to compare, 37 files; two cuts that both failed the same
    // way would be equal as well.
    EXPECT_EQ(std::get<3>(plain).size(), kSystemPlan.size() + kCompanionPlan.size());
    // Compares the outputs too. The two images have different file names, so the messages must not
    // depend on the name either.
    EXPECT_EQ(cut(padded, "padded.d88"), plain);
}

}  // namespace
