// Sweeps of damaged images through the real binary: every interesting
// prefix of a two-disk image, every header field at extreme values, and
// sector chains that never end a scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "d88_writer.h"
#include "expected_plan.h"
#include "run_tool.h"
#include "scratch.h"

using d88w::Bytes;
using d88w::Disk;
using d88w::Image;
using namespace d88plan;

namespace {

// The track table starts at 0x20 and has 164 entries of 4 bytes, so a disk header is 32 + 656 =
// 688 bytes.
constexpr std::size_t kHeader = 688;
constexpr std::size_t kSectorHeader = 16;

// A newline at the end of the text adds no empty last line, and empty text gives no lines, so a
// silent run makes the loops over its output do nothing.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

class SweepTest : public ::testing::Test {
protected:
    // The system disk must come first: the tests pick the plan and the expected bytes by disk
    // index, 0 for the signed disk and 1 for its companion. Both disks are kept beside the built
    // image because the expected blocks are taken from them.
    void SetUp() override {
        system = d88w::formattedDisk(1);
        d88w::sign(system);
        companion = d88w::formattedDisk(2);
        image = d88w::build({system, companion});
    }

    // The work folder is emptied before the run, so files() afterwards shows what this run alone
    // has written. The image lies in the other scratch folder and so never counts as output.
    d88w::RunResult runOn(const Bytes& bytes) {
        for (const auto& entry : std::filesystem::directory_iterator(work.root())) {
            std::filesystem::remove_all(entry.path());
        }
        const std::string path = images.path("sweep.d88");
        EXPECT_TRUE(d88w::writeFile(path, bytes));
        return d88w::runTool(work.path(""), {path});
    }
    // A file that cannot be read is entered with empty contents rather than left out, so its name
    // still takes part in the comparison.
    std::map<std::string, Bytes> files() const {
        std::map<std::string, Bytes> found;
        for (const auto& entry : std::filesystem::directory_iterator(work.root())) {
            found[entry.path().filename().string()] = d88w::readFile(entry.path().string()).value_or(Bytes{});
        }
        return found;
    }
    // `r` counts from 1 and sectorPos from 0, so this is right only while the disks store their
    // sectors in the order R1, R2, and so on.
    std::size_t headerPos(std::size_t disk, int track, int r) const {
        return image.sectorPos[disk].at(track).at(static_cast<std::size_t>(r - 1));
    }

    Disk system;
    Disk companion;
    Image image;
    d88w::Scratch work;
    d88w::Scratch images;
};

// What the tool must print and write for the image cut after `size` bytes:
// a sector gives a step only when its header and the step's bytes are all
// in the file.
struct Expected {
    std::string out;
    std::string err;
    std::map<std::string, Bytes> files;
};

// For each length the test works out the output, the errors and the files from the plans and the
// positions of the sectors, and then wants exactly those from the tool.
TEST_F(SweepTest, EveryPrefixGivesTheWholeBlocksItHolds) {
    const std::vector<const Disk*> disks = {&system, &companion};
    std::set<std::size_t> sizes = {0, 1, kHeader - 1, kHeader, kHeader + 1, image.bytes.size()};
    auto around = [&](std::size_t pos) {
        // 15, 16 and 17 lie around the end of a sector header, and 271, 272 and 273 around the end
        // of its 256 data bytes. At the boot sector 32 leaves 16 data bytes, one fewer than the 17
        // asked for below.
        for (std::size_t d : {0, 1, 15, 16, 17, 18, 32, 271, 272, 273}) {
            sizes.insert(pos + d);
            // The distance is capped at `pos`, as the subtraction is unsigned and would wrap round
            // for positions near the start of the image.
            sizes.insert(pos - std::min(pos, d));
        }
    };
    for (std::size_t d = 0; d < 2; ++d) {
        around(image.diskPos[d]);
        around(image.diskPos[d] + kHeader);
        around(headerPos(d, 0, 1));
        for (const PlannedCut& c : d == 0 ? kSystemPlan : kCompanionPlan) {
            around(headerPos(d, c.track, c.sector));
            // Sectors counted from 0 at R1 of the block's first track. For 11264 bytes from R11
            // with offset 0 this is 10 + 11263 / 256 = 53, which is three tracks on (53 / 16) at
            // R6 (53 % 16 + 1).
            const int last = c.sector - 1 + (c.offset + c.length - 1) / 256;
            around(headerPos(d, c.track + last / 16, last % 16 + 1));
        }
    }
    for (std::size_t pos = 0; pos < image.bytes.size(); pos += 8192) {
        sizes.insert(pos);
    }

    std::size_t swept = 0;
    for (const std::size_t size : sizes) {
        // Positions near the end of the image, with the distances added, can exceed its length.
        if (size > image.bytes.size()) {
            continue;
        }
        ++swept;
        SCOPED_TRACE(size);
        Expected want;
        for (std::size_t d = 0; d < 2 && image.diskPos[d] + kHeader <= size; ++d) {
            // The number of the step's data bytes the file still holds, 0 when the sector header
            // itself is not whole. The comparison comes first because `size - data` would wrap.
            auto delivered = [&](int track, int r, std::size_t step) {
                const std::size_t data = headerPos(d, track, r) + kSectorHeader;
                return data <= size ? std::min(step, size - data) : 0;
            };
            // The first disk counts as the system disk once 17 of the 19 bytes asked of track 0 R1
            // are there; with fewer it is expected to be cut by the companion plan.
            const bool isSystem = d == 0 && delivered(0, 1, 19) >= 17;
            for (const PlannedCut& c : isSystem ? kSystemPlan : kCompanionPlan) {
                // A run is read from the start of its first sector, so the offset counts towards
                // what must be read although those bytes are not part of the block.
                const std::size_t total = static_cast<std::size_t>(c.offset + c.length);
                std::size_t done = 0;
                for (int track = c.track, r = c.sector; done < total;) {
                    const std::size_t step = std::min<std::size_t>(256, total - done);
                    // A step that is only partly there adds nothing, so a run that stops early has
                    // `done` at a multiple of 256.
                    if (delivered(track, r, step) < step) {
                        break;
                    }
                    done += step;
                    // The track must move before `r` is reset, since both updates test the old
                    // sector number.
                    track += r == 16 ? 1 : 0;
                    r = r == 16 ? 1 : r + 1;
                }
                // A block whose very first step is missing matches neither branch: no line on
                // either stream and no file.
                if (done == total) {
                    want.out += std::string("cutting ... ") + c.name + "\n";
                    want.files[c.name] = d88w::expectedBlock(*disks[d], c.track, c.sector, c.offset, c.length);
                } else if (done > 0) {
                    // The sector where the run stopped: its header cut off,
                    // or its data.
                    int track = c.track, r = c.sector;
                    // One move for each whole sector read. From track 0 R16 with 512 bytes done,
                    // the moves lead to track 1 R1 and then to R2, the sector that stopped the
                    // run.
                    for (std::size_t at = 256; at <= done; at += 256) {
                        track += r == 16 ? 1 : 0;
                        r = r == 16 ? 1 : r + 1;
                    }
                    // The message depends on where the cut falls in this sector: inside its header
                    // it is missing, behind the header it holds what is left. A cut right after
                    // the header gives "holds only 0 bytes".
                    const std::size_t header = headerPos(d, track, r);
                    const std::string id = "C" + std::to_string(track / 2) + " H" + std::to_string(track % 2) +
                                           " R" + std::to_string(r) + " of track " + std::to_string(track);
                    const std::string where =
                        header + kSectorHeader > size
                            ? "no sector " + id
                            : "sector " + id + " holds only " + std::to_string(size - header - kSectorHeader) + " bytes";
                    want.err += std::string(c.name) + ": only " + std::to_string(done) + " of " +
                                std::to_string(total) + " bytes could be read (" + where + "); not written\n";
                }
            }
        }
        const auto result = runOn(Bytes(image.bytes.begin(), image.bytes.begin() + static_cast<long>(size)));
        // A cut image is not a failure of the run: the status stays 0 even when errors are
        // printed.
        ASSERT_EQ(result.status, 0);
        ASSERT_EQ(result.out, want.out);
        ASSERT_EQ(result.err, want.err);
        ASSERT_TRUE(files() == want.files);
    }
    std::printf("%zu prefixes of an image of %zu bytes\n", swept, image.bytes.size());
}

// Here the exact output is not predicted. Whatever the field holds, the run must end with status
// 0, each file must hold the true bytes of a block, and each error line must be one of the known
// form with believable numbers.
TEST_F(SweepTest, HeaderFieldsAtExtremeValuesBreakNothing) {
    struct Field {
        std::string what;
        std::size_t pos;
        int width;
    };
    std::vector<Field> fields;
    for (std::size_t d = 0; d < 2; ++d) {
        const std::string disk = "disk " + std::to_string(d) + " ";
        const std::size_t start = image.diskPos[d];
        fields.push_back({disk + "media type", start + 0x1B, 1});
        fields.push_back({disk + "size", start + 0x1C, 4});
        for (int t : {0, 6, 7, 77, 79, 80, 163}) {
            fields.push_back({disk + "track entry " + std::to_string(t), start + 0x20 + 4 * static_cast<std::size_t>(t), 4});
        }
        // The boot sector, the first sector of a block, one inside a run.
        for (const auto& [t, r] : std::vector<std::pair<int, int>>{{0, 1}, {6, d == 0 ? 11 : 1}, {7, 16}}) {
            const std::size_t h = headerPos(d, t, r);
            const std::string where = disk + "track " + std::to_string(t) + " sector " + std::to_string(r) + " ";
            fields.push_back({where + "C", h, 1});
            fields.push_back({where + "H", h + 1, 1});
            fields.push_back({where + "R", h + 2, 1});
            fields.push_back({where + "N", h + 3, 1});
            fields.push_back({where + "count", h + 4, 2});
            fields.push_back({where + "data size", h + 14, 2});
        }
    }
    // Zero, one and the largest values of 1, 2 and 4 bytes, with the two numbers on either side of
    // the sign change of a 32-bit integer.
    const std::vector<std::uint64_t> values = {0, 1, 255, 65535, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};

    std::map<std::string, std::pair<const Disk*, const PlannedCut*>> blocks;
    // Both plans are applied to both disks, because a damaged boot sector or size can change which
    // plan a disk is cut by. A file passes if it equals one of the candidates under its name.
    std::map<std::string, std::vector<Bytes>> truths;
    for (const Disk* disk : {&system, &companion}) {
        for (const auto* plan : {&kSystemPlan, &kCompanionPlan}) {
            for (const PlannedCut& c : *plan) {
                truths[c.name].push_back(d88w::expectedBlock(*disk, c.track, c.sector, c.offset, c.length));
                blocks[c.name] = {disk, &c};
            }
        }
    }
    // Group 1 is the name, group 2 the bytes read and group 3 the bytes wanted; the checks below
    // use these three.
    const std::regex partial(
        "([A-Z0-9]+): only ([0-9]+) of ([0-9]+) bytes could be read \\((no sector|sector) C[0-9]+ H[01] R[0-9]+ of "
        "track [0-9]+( holds only [0-9]+ bytes)?\\); not written");

    std::size_t runs = 0;
    for (const Field& field : fields) {
        for (const std::uint64_t value : values) {
            // Values too wide for the field are left out: 65535 >> 8 is 255, so a one-byte field
            // skips it, while a two-byte field takes it.
            if (value >> (8 * field.width) != 0) {
                continue;
            }
            ++runs;
            SCOPED_TRACE(field.what + " = " + std::to_string(value));
            // Each run starts again from the undamaged image, so a failure belongs to the one
            // field named in the trace.
            Bytes bytes = image.bytes;
            for (int i = 0; i < field.width; ++i) {
                bytes[field.pos + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
            }
            const auto result = runOn(bytes);
            ASSERT_EQ(result.status, 0);
            const auto written = files();
            std::set<std::string> announced;
            for (const std::string& line : lines(result.out)) {
                ASSERT_EQ(line.rfind("cutting ... ", 0), 0u) << line;
                // 12 is the length of "cutting ... ", so the name of the block remains.
                announced.insert(line.substr(12));
            }
            for (const auto& [name, content] : written) {
                ASSERT_EQ(announced.count(name), 1u) << name;
                const auto& candidates = truths.at(name);
                EXPECT_NE(std::find(candidates.begin(), candidates.end(), content), candidates.end())
                    << name << " holds bytes that are not its block";
            }
            // Each written file was found among the announced names above, so equal counts mean
            // that nothing was announced without being written.
            EXPECT_EQ(announced.size(), written.size());
            for (const std::string& line : lines(result.err)) {
                std::smatch m;
                ASSERT_TRUE(std::regex_match(line, m, partial)) << line;
                const PlannedCut& c = *blocks.at(m[1]).second;
                EXPECT_EQ(std::stoi(m[3]), c.offset + c.length) << line;
                // Both bounds are strict: a run that read nothing prints no line, and one that
                // read everything writes its file.
                EXPECT_GT(std::stoi(m[2]), 0) << line;
                EXPECT_LT(std::stoi(m[2]), c.offset + c.length) << line;
            }
        }
    }
    std::printf("%zu fields, %zu runs\n", fields.size(), runs);
}

TEST_F(SweepTest, ChainThatNeverEndsAScanStopsAtTheEndOfA32MiBImage) {
    // Every track of the disk starts at one chain of 1 Mi sectors of 16 bytes
    // whose counts never equal their position + 1 and whose IDs are never
    // asked for, so every scan of the run goes on to the end of the file.
    constexpr std::size_t kRecord = kSectorHeader + 16;
    // A record is 16 + 16 = 32 bytes, so 32 MiB hold 1048576 of them.
    constexpr std::size_t kRecords = (32u << 20) / kRecord;
    Disk disk;
    for (int t = 0; t < 164; ++t) {
        disk.trackOffsets[t] = kHeader;
    }
    Bytes bytes = d88w::build({disk}).bytes;
    bytes.resize(kHeader + kRecords * kRecord, 0x00);
    for (std::size_t i = 0; i < kRecords; ++i) {
        const std::size_t h = kHeader + i * kRecord;
        std::fill(bytes.begin() + static_cast<long>(h), bytes.begin() + static_cast<long>(h + 4), 0xFF);
        // Record 65534 is the one place where a count of 0xFFFF would equal position + 1 and end
        // the scan, so it gets 2 instead.
        d88w::putU16(bytes, h + 4, i == 65534 ? 2 : 0xFFFF);
        d88w::putU16(bytes, h + 14, 16);
    }
    // The declared size covers the whole file, so the track offsets lie inside the disk and no
    // second disk follows.
    d88w::putU32(bytes, 0x1C, static_cast<std::uint32_t>(bytes.size()));

    const auto start = std::chrono::steady_clock::now();
    // The time also includes emptying the work folder and writing the image. It is only reported;
    // no limit is checked.
    const auto result = runOn(bytes);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("a run of 19 scans over a chain of 32 MiB took %.2f s\n", seconds);
    RecordProperty("seconds", std::to_string(seconds));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(files().empty());
}

}  // namespace
