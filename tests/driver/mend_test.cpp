// `d88cut --mend` through the real binary. Each case damages the sample
// as dumps are damaged (a sector missing, short, flagged, doubled; a track
// missing), mends it from donors, and compares what NEWIMAGE holds, sector
// by sector through the reader, with the disks it must hold: the damaged
// ones with exactly the mends the rules allow, and nothing else changed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "d88/d88_image.h"
#include "d88_writer.h"
#include "expected_plan.h"
#include "other_dumps.h"
#include "run_tool.h"
#include "scratch.h"

using d88w::Bytes;
using d88w::Disk;
using d88w::Sector;

namespace {

namespace fs = std::filesystem;

// Every sector of every disk as the reader finds it, one line each, in the
// order the tracks store them: disk, name and media; track, ID, status,
// deleted mark and the CRC32 of the data of the first sector with that ID.
std::string sectorsOf(const std::string& path) {
    // Two images that hold the same sectors in the same track order give the same listing,
    // wherever their tracks lie in the file. That is why the mended image can be compared this way
    // even when its layout is not the writer's.
    D88Image image;
    if (!image.open(path.c_str())) {
        return "cannot be opened";
    }
    std::ostringstream out;
    for (std::int32_t d = 0; d < image.diskCount(); ++d) {
        image.selectDisk(d);
        out << "disk " << d << " '" << image.diskName() << "' media " << image.mediaType() << "\n";
        for (std::int32_t t = 0; t < kMaxTracks; ++t) {
            // Four bytes, C H R N, for each sector, with room for 256 sectors a track. The count
            // returned is in bytes, hence the loop's step of 4.
            std::uint8_t ids[4 * 256];
            const std::int32_t n = image.listSectorIds(t, ids, sizeof ids);
            for (std::int32_t i = 0; i < n; i += 4) {
                // Zeroed for each ID, so a sector that is not found prints zeros and a size of 0
                // instead of the values of the sector before it.
                RunSector s{};
                const SectorAddress at{t, ids[i], ids[i + 1], ids[i + 2]};
                // The lookup goes by ID, so an ID that is doubled on its track prints two equal
                // lines, both for the copy found. That there is a second copy shows in `copies`.
                const bool found = image.findSector(at, ids[i + 3], true, &s);
                Bytes data(static_cast<std::size_t>(found ? s.take : 0));
                image.readAt(s.dataPos, data.data(), static_cast<std::int32_t>(data.size()));
                char line[128];
                std::snprintf(line, sizeof line, "  t%d C%d H%d R%d N%d status %02x deleted %02x copies %d crc %08x size %zu\n",
                              t, ids[i], ids[i + 1], ids[i + 2], ids[i + 3], s.status, s.deleted, s.copies,
                              static_cast<unsigned>(dumps::crc32(data)), data.size());
                out << line;
            }
        }
    }
    return out.str();
}

// The reader takes a path, so the bytes go through a file of their own. The expected disks are
// thus read by the same code as the tool's output.
std::string sectorsOf(const Bytes& bytes) {
    d88w::Scratch dir;
    d88w::writeFile(dir.path("x.d88"), bytes);
    return sectorsOf(dir.path("x.d88"));
}

// The first line where two listings differ, with its place; empty when
// they are the same.
std::string firstDifference(const std::string& got, const std::string& want) {
    std::istringstream a(got);
    std::istringstream b(want);
    std::string x;
    std::string y;
    for (int line = 1;; ++line) {
        const bool moreA = static_cast<bool>(std::getline(a, x));
        const bool moreB = static_cast<bool>(std::getline(b, y));
        if (!moreA && !moreB) {
            return "";
        }
        if (!moreA || !moreB || x != y) {
            return "line " + std::to_string(line) + ": got '" + (moreA ? x : "(end)") + "', want '" +
                   (moreB ? y : "(end)") + "'";
        }
    }
}

// The tool runs in an empty folder, so whatever is there afterwards is a block file, keyed by the
// block's name. The image must lie elsewhere. Status 0 is expected also for an image some of whose
// blocks are not whole, for those are just not written.
std::map<std::string, Bytes> cutFiles(const std::string& image) {
    d88w::Scratch dir;
    const auto result = d88w::runTool(dir.path(""), {image});
    EXPECT_EQ(result.status, 0);
    std::map<std::string, Bytes> files;
    for (const auto& entry : fs::directory_iterator(dir.root())) {
        files[entry.path().filename().string()] = *d88w::readFile(entry.path().string());
    }
    return files;
}

// As the tool's report names a sector: track 34 and R14 give "sector C17 H0 R14 of track 34".
std::string sector(int track, int r) {
    return "sector C" + std::to_string(track / 2) + " H" + std::to_string(track % 2) + " R" + std::to_string(r) +
           " of track " + std::to_string(track);
}

std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
    return text;
}

// The damage the cases do.
Disk without(Disk disk, int track, int r) {
    // The disk is passed by value, here and in the helpers below, so each damages its own copy and
    // the calls can be nested.
    auto& sectors = disk.tracks.at(track).sectors;
    for (auto it = sectors.begin(); it != sectors.end(); ++it) {
        if (it->r == r) {
            // Erasing invalidates the iterator, so the loop has to stop here. Of a doubled ID the
            // first copy goes and the second stays.
            sectors.erase(it);
            break;
        }
    }
    return disk;
}
// With `otherData` each byte of the sector changes as well; without it the data is still right and
// the status alone makes the sector unsound. The tool has to go by the status in both cases.
Disk flagged(Disk disk, int track, int r, std::uint8_t status, bool otherData) {
    Sector* s = d88w::findSector(disk, track, r);
    s->status = status;
    if (otherData) {
        for (auto& b : s->data) {
            b = static_cast<std::uint8_t>(b ^ 0x5A);
        }
    }
    return disk;
}
// Only the data shrinks. The size code stays, so the sector holds fewer bytes than its ID
// promises.
Disk shortened(Disk disk, int track, int r, std::size_t bytes) {
    d88w::findSector(disk, track, r)->data.resize(bytes);
    return disk;
}
// One byte differs and the status stays sound, so nothing but a comparison with another dump can
// show the change.
Disk changed(Disk disk, int track, int r) {
    d88w::findSector(disk, track, r)->data.at(7) ^= 0xFF;
    return disk;
}
// The second copy goes to the end of the track and differs from the first in one bit of byte 0, so
// the two cannot be taken for one sector read twice alike.
Disk doubled(Disk disk, int track, int r) {
    Sector copy = *d88w::findSector(disk, track, r);
    copy.data.at(0) ^= 0x01;
    disk.tracks.at(track).sectors.push_back(copy);
    return disk;
}
Disk withSectorMoved(Disk disk, int track, int r, int afterR) {
    // Copied before the removal, which would leave nothing to insert. If `afterR` is not on the
    // track, the disk comes back without the sector.
    Sector moved = *d88w::findSector(disk, track, r);
    disk = without(disk, track, r);
    auto& sectors = disk.tracks.at(track).sectors;
    for (auto it = sectors.begin(); it != sectors.end(); ++it) {
        if (it->r == afterR) {
            sectors.insert(it + 1, moved);
            break;
        }
    }
    return disk;
}

Disk sys() { return dumps::sampleSystem(); }
// A system disk of another title: the sample's layout, other bytes.
Disk otherGame() {
    // The signature is what makes this a system disk; an unsigned one would be taken for a
    // companion disk and would not compete for the same partner.
    Disk disk = d88w::formattedDisk(7);
    d88w::sign(disk);
    disk.name = "OTHER GAME";
    return disk;
}
Disk data() { return dumps::sampleCompanion(); }
Bytes imageOf(const std::vector<Disk>& disks) { return d88w::build(disks).bytes; }

// A donor whose tracks are stored in another order and whose sectors are
// reversed in each track.
Bytes otherLayout() {
    std::vector<Disk> disks = {sys(), data()};
    for (Disk& disk : disks) {
        for (auto& [index, track] : disk.tracks) {
            std::reverse(track.sectors.begin(), track.sectors.end());
        }
    }
    return dumps::tracksReversed(disks);
}

// One run of the tool: the inputs, what it must print, and what NEWIMAGE must hold. The rows are
// filled by position, so a new field belongs at the end with a default. With a status other than 0
// nothing may be written, and `expected` is not looked at.
struct Case {
    const char* what;
    std::vector<Disk> image;
    std::vector<Bytes> donors;  // donor1.d88, donor2.d88, ...
    int status;
    std::vector<std::string> out;  // the report, line by line
    std::string err;
    std::vector<Disk> expected;  // what NEWIMAGE holds (status 0)
    // True when the mended image must equal a fresh build of `expected`. When false, the sectors
    // are still compared, and the bytes too if `layout` or `slack` tells what they are.
    bool writerLayout = true;     // ... byte for byte as the image writer lays it out
    // With `writerLayout` true these bytes must be gone from NEWIMAGE; with it false they must
    // still be there.
    std::uint32_t slack = 0;      // bytes at the end of IMAGE's last disk that no track refers to
    std::size_t padding = 0;      // zero bytes after IMAGE's last disk, and NEWIMAGE's
    Bytes layout = {};            // when given, NEWIMAGE byte for byte
    // For files the disk model cannot express, such as one cut short or one with a gap between two
    // tracks. `image` is left empty then.
    Bytes raw = {};               // when given, IMAGE in place of `image`
};

// The disks as the writer lays them out, but track `track` of the last disk
// stored after all its other tracks, its sectors in the order given.
Bytes trackStoredLast(std::vector<Disk> disks, int track, const std::vector<Sector>& sectors) {
    // The track is taken out before the build, so that it can be appended behind all the others
    // below.
    disks.back().tracks.erase(track);
    d88w::Image image = d88w::build(disks);
    const std::size_t disk = image.diskPos.back();
    // The track table starts at 0x20 of the disk with 4 bytes a track, counted from the disk's
    // start; the entry of track 46 is at 0xD8. The file's end is where the track will begin, so
    // the entry is set before the first sector is appended.
    d88w::putU32(image.bytes, disk + 0x20 + 4 * static_cast<std::size_t>(track),
                 static_cast<std::uint32_t>(image.bytes.size() - disk));
    for (const Sector& sector : sectors) {
        const std::size_t at = image.bytes.size();
        // A sector's header is 16 bytes. The new ones are zero, which leaves the deleted mark and
        // the status at 0: a normal, sound sector.
        image.bytes.resize(at + 16, 0);
        image.bytes[at] = sector.c;
        image.bytes[at + 1] = sector.h;
        image.bytes[at + 2] = sector.r;
        image.bytes[at + 3] = sector.n;
        // Each header of a track repeats the number of sectors on the track.
        d88w::putU16(image.bytes, at + 4, static_cast<std::uint16_t>(sectors.size()));
        d88w::putU16(image.bytes, at + 14, static_cast<std::uint16_t>(sector.data.size()));
        image.bytes.insert(image.bytes.end(), sector.data.begin(), sector.data.end());
    }
    // The disk's size at 0x1C can be set only now that the track is in. The disk is the last of
    // the file, so its end is the file's end.
    d88w::putU32(image.bytes, disk + 0x1C, static_cast<std::uint32_t>(image.bytes.size() - disk));
    return image.bytes;
}

Bytes imageWithSlack(const std::vector<Disk>& disks, std::uint32_t slack) {
    d88w::Image image = d88w::build(disks);
    const std::size_t last = image.diskPos.back();
    // The size in the disk's header grows with the file, so the extra bytes belong to the disk
    // although no entry of its track table leads to them. With a slack of 0 this is just the
    // writer's image.
    d88w::putU32(image.bytes, last + 0x1C, static_cast<std::uint32_t>(image.bytes.size() - last + slack));
    image.bytes.resize(image.bytes.size() + slack, 0xE5);
    return image.bytes;
}

std::string count(int n, const std::string& one, const std::string& more) {
    return std::to_string(n) + " " + (n == 1 ? one : more);
}
// The counts come in the order of the line. `whole` counts blocks, not sectors: one sector two
// blocks share can make both whole, and one outside every block makes none.
std::string summary(int sectors, int whole, int notWhole, int conflicts = 0, int dropped = 0) {
    return "new.d88: " + count(sectors, "sector", "sectors") + " mended, " + count(whole, "block", "blocks") +
           " made whole, " + count(notWhole, "block", "blocks") + " not whole, " +
           count(conflicts, "sector", "sectors") + " the dumps disagree on, " + count(dropped, "byte", "bytes") +
           " that no track refers to dropped";
}
std::string other(int n) { return "other sectors mended: " + std::to_string(n); }

// Every sector of track 46 of the companion disk, as a line names those of
// one block.
std::string track46(int from, int to) {
    // The entries are joined by commas, as the tool lists the sectors of one block on one line: 7
    // to 16 gives ten of them.
    std::string text;
    for (int r = from; r <= to; ++r) {
        text += (text.empty() ? "" : ", ") + sector(46, r) + " from donor1.d88";
    }
    return text;
}

// The sample's system disk with one byte of sector R14 of track 34 changed,
// and the CRC32 of that sector's data in the sample and in it.
Disk sampleCrc34(std::uint32_t* donor1, std::uint32_t* donor2) {
    // The first CRC32 belongs to the sample as it is, the second to the changed disk that is
    // returned. A case must therefore give the sample as donor1 and that disk in donor2, or the
    // report would name the values the other way round.
    Disk sound = sys();
    *donor1 = dumps::crc32(d88w::findSector(sound, 34, 14)->data);
    Disk other = changed(sys(), 34, 14);
    *donor2 = dumps::crc32(d88w::findSector(other, 34, 14)->data);
    return other;
}

// The system disk with one more sector on track 70, R17 of 512 bytes
// (size code 2), its bytes all `fill`.
Disk withBigSector(std::uint8_t fill) {
    Disk disk = sys();
    // A copy of a sector of the same track, so C and H fit the track; R, N and the data are then
    // set to the new sector's own. 512 is 128 shifted left by the size code 2.
    Sector s = disk.tracks.at(70).sectors.front();
    s.r = 17;
    s.n = 2;
    s.data.assign(512, fill);
    disk.tracks.at(70).sectors.push_back(s);
    return disk;
}

// A system disk whose track 70 holds `sectors` sectors, R1 to R`sectors`.
Disk longTrack(int sectors) {
    Disk disk = sys();
    auto& track = disk.tracks.at(70).sectors;
    // R1 to R16 are there already, so a count of 16 or less adds nothing. Each added sector is
    // filled with its own R, so two that were swapped would show.
    for (int r = 17; r <= sectors; ++r) {
        Sector s = track.front();
        s.r = static_cast<std::uint8_t>(r);
        s.data.assign(256, static_cast<std::uint8_t>(r));
        track.push_back(s);
    }
    return disk;
}

// The system disk with one byte of the first `count` sectors sound in both
// it and the sample less T34 R14 and T41 R8 changed (the boot sector, which
// tells the kind, kept): with `count` half of those, exactly half of them
// read alike.
Disk partlyChanged(int count) {
    Disk disk = sys();
    for (auto& [t, track] : disk.tracks) {
        for (Sector& s : track.sectors) {
            // T34 R14 and T41 R8 are what IMAGE lacks in these cases. Left as they are, they can
            // still be taken from this donor, and they do not use up `count`, which is reckoned
            // over the sectors both sides hold.
            const bool kept = (t == 34 && s.r == 14) || (t == 41 && s.r == 8) || (t == 0 && s.r == 1);
            if (count > 0 && !kept) {
                s.data.at(3) ^= 0x81;
                --count;
            }
        }
    }
    return disk;
}
int sectorCount(const Disk& disk) {
    int n = 0;
    for (const auto& [t, track] : disk.tracks) {
        n += static_cast<int>(track.sectors.size());
    }
    return n;
}

// The system disk with one more sector on track 70, R17 with size code `n`
// and `bytes` bytes, all `fill`.
Disk withOddSector(std::uint8_t fill, std::uint8_t n, std::size_t bytes) {
    // The size code and the length are given apart, so neither is derived from the other. The
    // cases use code 0 with 128 bytes, which agree.
    Disk disk = sys();
    Sector s = disk.tracks.at(70).sectors.front();
    s.r = 17;
    s.n = n;
    s.data.assign(bytes, fill);
    disk.tracks.at(70).sectors.push_back(s);
    return disk;
}

// One disk as the writer lays it out, with `gap` bytes that no track refers
// to between track `track` - 1 and track `track`.
Bytes withGapBefore(const Disk& disk, int track, std::uint32_t gap) {
    d88w::Image image = d88w::build({disk});
    // Where the track's first sector header lies in the file, which is where the track begins.
    const std::size_t at = image.sectorPos[0].at(track).front();
    image.bytes.insert(image.bytes.begin() + static_cast<std::ptrdiff_t>(at), gap, 0xE5);
    // The tracks are stored in rising order, so the gap moves this track and those after it, and
    // none before it.
    for (int t = track; t < kMaxTracks; ++t) {
        const std::size_t entry = 0x20 + 4 * static_cast<std::size_t>(t);
        // The top byte is widened to 32 unsigned bits before its shift; as a plain int, a value
        // from 0x80 up would be shifted into the sign.
        const std::uint32_t offset = image.bytes[entry] | image.bytes[entry + 1] << 8 |
                                     image.bytes[entry + 2] << 16 | static_cast<std::uint32_t>(image.bytes[entry + 3]) << 24;
        // An offset of 0 means the disk has no such track. Adding the gap to it would make a track
        // of bytes that are none.
        if (offset != 0) {
            d88w::putU32(image.bytes, entry, offset + gap);
        }
    }
    // The file is this one disk, so the file's length is also the disk's.
    d88w::putU32(image.bytes, 0x1C, static_cast<std::uint32_t>(image.bytes.size()));
    return image.bytes;
}

// The disk with a header of sector count 0 ending track `track`.
Disk endedByCountZero(Disk disk, int track) {
    // Only a header of 16 bytes is added, as the data is cleared. Those are the 16 bytes the
    // report must count as dropped when the disk is laid out anew.
    Sector end = disk.tracks.at(track).sectors.front();
    end.r = 0xFF;
    end.count = 0;
    end.data.clear();
    disk.tracks.at(track).sectors.push_back(end);
    return disk;
}

// The sample, its companion disk's track 75 stored last, the file cut
// `cut` bytes short: T75 R16, in MB108, holds fewer bytes than its header
// gives.
Bytes cutShort(const Disk& companion, std::size_t cut) {
    // With track 75 last in the file, cutting the end takes bytes from its last sector: 100 bytes
    // less leave R16 with 156 of 256. The disk's header still gives the full size, since the cut
    // comes after it was written.
    Bytes bytes = trackStoredLast({sys(), companion}, 75, companion.tracks.at(75).sectors);
    bytes.resize(bytes.size() - cut);
    return bytes;
}

// The disks, each with `slack` bytes at its end that no track refers to.
Bytes eachWithSlack(const std::vector<Disk>& disks, std::uint32_t slack) {
    // Each disk is built as an image of its own and the images are joined, because imageWithSlack
    // lengthens only the last disk of what it is given.
    Bytes bytes;
    for (const Disk& disk : disks) {
        const Bytes one = imageWithSlack({disk}, slack);
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    return bytes;
}

std::vector<Case> cases() {
    std::uint32_t crcA = 0;
    std::uint32_t crcB = 0;
    // This call also fills the two CRC32 values that the expected lines below quote.
    const Disk disagreeing = sampleCrc34(&crcA, &crcB);
    const std::uint32_t crc11 = dumps::crc32(Bytes(512, 0x11));
    const std::uint32_t crc22 = dumps::crc32(Bytes(512, 0x22));
    const Bytes sample = dumps::sample();
    // The sectors a pairing can compare. For a disk of 1280 sectors that is 1278. With 639 of them
    // changed 639 are alike, exactly half, and the donor's disk is left out; with 638 changed 640
    // are alike and it pairs.
    const int both = sectorCount(sys()) - 2;  // sound in IMAGE lacking T34 R14 and T41 R8, and in the donor
    const std::uint32_t crcN0a = dumps::crc32(Bytes(128, 0x11));
    const std::uint32_t crcN0b = dumps::crc32(Bytes(128, 0x22));
    // One bit of the sector's last byte is changed, so a comparison of donors that stopped short
    // of the sector's end would take the two for alike.
    const Disk lastByte = [] {
        Disk d = sys();
        d88w::findSector(d, 34, 14)->data.back() ^= 0x01;
        return d;
    }();
    // The cast is there because findSector takes a disk it could change; the sector is only read.
    const std::uint32_t crcLast = dumps::crc32(d88w::findSector(const_cast<Disk&>(lastByte), 34, 14)->data);
    // Lines are listed as the tool prints them: the blocks, then the disks and donors left out,
    // then the other sectors and the summary. A run that mends nothing prints neither of the last
    // two; it ends with status 1 and its reason on stderr. Many cases also damage T70 R5, which
    // lies in no block. That sector can be mended, so NEWIMAGE is written and can be shown to hold
    // the sector under test unchanged.
    return {
        {"a sector missing", {without(sys(), 34, 14), data()}, {sample}, 0,
         {"mending ... MA002: " + sector(34, 14) + " from donor1.d88", other(0), summary(1, 1, 0)}, "", {sys(), data()}},
        {"a sector short", {shortened(sys(), 19, 12, 128), data()}, {sample}, 0,
         {"mending ... MA000: " + sector(19, 12) + " from donor1.d88", other(0), summary(1, 1, 0)}, "", {sys(), data()}},
        {"status 0xB0 and other data", {flagged(sys(), 41, 8, 0xB0, true), data()}, {sample}, 0,
         {"mending ... MA004: " + sector(41, 8) + " from donor1.d88", other(0), summary(1, 1, 0)}, "", {sys(), data()}},
        {"status 0xA0", {flagged(sys(), 42, 15, 0xA0, false), data()}, {sample}, 0,
         {"mending ... MA005: " + sector(42, 15) + " from donor1.d88", other(0), summary(1, 1, 0)}, "", {sys(), data()}},
        {"status 0x80", {flagged(sys(), 42, 15, 0x80, false), data()}, {sample}, 0,
         {"mending ... MA005: " + sector(42, 15) + " from donor1.d88", other(0), summary(1, 1, 0)}, "", {sys(), data()}},
        {"a short sector flagged in the donor is no sound copy, nor flagged in every dump",
         {shortened(sys(), 19, 12, 128), without(data(), 70, 5)},
         {imageOf({flagged(shortened(sys(), 19, 12, 128), 19, 12, 0xB0, false), data()})}, 0,
         {"not mended ... MA000: no dump holds " + sector(19, 12) + " soundly", other(1), summary(1, 0, 1)}, "",
         {shortened(sys(), 19, 12, 128), data()}},
        {"an ID doubled whose first copy leads its track", {doubled(sys(), 68, 1), without(data(), 70, 5)}, {sample},
         0,
         {"not mended ... MA006: " + sector(68, 1) + " is on its track more than once",
          "not mended ... MB004: " + sector(68, 1) + " is on its track more than once", other(1), summary(1, 0, 2)},
         "", {doubled(sys(), 68, 1), data()}},
        {"donors that differ only in a sector's last byte", {without(sys(), 34, 14), flagged(data(), 52, 5, 0xB0, true)},
         {sample, imageOf({lastByte, data()})}, 0,
         {"not mended ... MA002: the dumps disagree on " + sector(34, 14) + " (donor1.d88 CRC32 " + hex(crcA) +
              ", donor2.d88 CRC32 " + hex(crcLast) + ")",
          "mending ... MA104: " + sector(52, 5) + " from donor1.d88", other(0), summary(1, 1, 1, 1)},
         "", {without(sys(), 34, 14), data()}},
        {"a pair with exactly half alike is not the same disk", {without(without(sys(), 34, 14), 41, 8), data()},
         {imageOf({partlyChanged(both / 2), data()}), sample}, 0,
         {"mending ... MA002: " + sector(34, 14) + " from donor2.d88",
          "mending ... MA004: " + sector(41, 8) + " from donor2.d88",
          "donor1.d88: disk 1 (SAMPLE SYSTEM) is not the same disk as disk 1 of image.d88; left out", other(0),
          summary(2, 2, 0)},
         "", {sys(), data()}},
        {"a pair with one more than half alike is the same disk", {without(without(sys(), 34, 14), 41, 8), data()},
         {imageOf({partlyChanged(both / 2 - 1), data()})}, 0,
         {"mending ... MA002: " + sector(34, 14) + " from donor1.d88",
          "mending ... MA004: " + sector(41, 8) + " from donor1.d88", other(0), summary(2, 2, 0)},
         "", {sys(), data()}},
        {"of two donor disks equally alike, the first", {flagged(without(sys(), 34, 14), 0, 1, 0xB0, false)},
         {imageOf({sys(), changed(sys(), 34, 14)})}, 0,
         {"mending ... MA002: " + sector(34, 14) + " from donor1.d88", other(1), summary(2, 1, 0)}, "", {sys()}},
        {"a sector lacking on a disk no donor pairs with", {without(sys(), 34, 14), flagged(data(), 46, 7, 0xB0, true)},
         {imageOf({data()})}, 0,
         {"not mended ... MA002: no donor's disk pairs with its disk",
          "mending ... MA103: " + sector(46, 7) + " from donor1.d88",
          "image.d88: disk 1 (SAMPLE SYSTEM) pairs with no donor's disk; left as it is", other(0), summary(1, 1, 1)},
         "", {without(sys(), 34, 14), data()}},
        {"a 64th sector added to a track of 63", {without(longTrack(64), 70, 64)}, {imageOf({longTrack(64)})}, 0,
         {other(1), summary(1, 0, 0)}, "", {longTrack(64)}},
        {"a size code below the plan's is named", {sys(), without(data(), 70, 5)},
         {imageOf({withOddSector(0x11, 0, 128), data()}), imageOf({withOddSector(0x22, 0, 128), data()})}, 0,
         {"not mended ... disk 1: the dumps disagree on sector C35 H0 R17 N0 of track 70 (donor1.d88 CRC32 " +
              hex(crcN0a) + ", donor2.d88 CRC32 " + hex(crcN0b) + ")",
          other(1), summary(1, 0, 0, 1)},
         "", {sys(), data()}},
        {"two sectors mended in place in one disk",
         {flagged(flagged(sys(), 41, 8, 0xB0, true), 67, 15, 0xB0, true), data()}, {sample}, 0,
         {"mending ... MA004: " + sector(41, 8) + " from donor1.d88",
          "mending ... MA006: " + sector(67, 15) + " from donor1.d88", other(0), summary(2, 2, 0)},
         "", {sys(), data()}},
        {"the dropped bytes of two disks laid out anew", {}, {sample}, 0,
         {"mending ... MA002: " + sector(34, 14) + " from donor1.d88",
          "mending ... MA103: " + sector(46, 7) + " from donor1.d88", other(0), summary(2, 2, 0, 0, 600)},
         "", {sys(), data()}, false, 0, 0, {}, eachWithSlack({without(sys(), 34, 14), without(data(), 46, 7)}, 300)},
        {"a gap between two tracks of a disk laid out anew is dropped", {}, {sample}, 0,
         {"mending ... MA103: " + sector(46, 7) + " from donor1.d88", other(0), summary(1, 1, 0, 0, 100)}, "",
         {data()}, true, 0, 0, {}, withGapBefore(without(data(), 46, 7), 50, 100)},
        {"the header of count 0 that ends a track laid out anew is dropped and counted",
         {sys(), endedByCountZero(without(data(), 46, 7), 46)}, {sample}, 0,
         {"mending ... MA103: " + sector(46, 7) + " from donor1.d88", other(0), summary(1, 1, 0, 0, 16)}, "",
         {sys(), data()}},
        {"a disk cut short by the file's end is mended in place, its last sector unsound", {}, {sample}, 0,
         {"mending ... MA103: " + sector(46, 7) + " from donor1.d88",
          "not mended ... MB108: " + sector(75, 16) +
              " would change the length of its disk, which cannot be laid out anew",
          other(0), summary(1, 1, 1)},
         "", {sys(), shortened(data(), 75, 16, 156)}, false, 0, 0, cutShort(data(), 100),
         cutShort(flagged(data(), 46, 7, 0xB0, true), 100)},
        {"a sector outside every block", {sys(), without(data(), 70, 5)}, {sample}, 0,
         {other(1), summary(1, 0, 0)}, "", {sys(), data()}},
        {"bytes no track refers to are dropped from a disk laid out anew", {sys(), shortened(data(), 46, 7, 100)},
         {sample}, 0, {"mending ... MA103: " + sector(46, 7) + " from donor1.d88", other(0), summary(1, 1, 0, 0, 300)},
         "", {sys(), data()}, true, 300},
        {"bytes no track refers to stay in a disk patched in place", {sys(), flagged(data(), 46, 7, 0xB0, true)},
         {sample}, 0, {"mending ... MA103: " + sector(46, 7) + " from donor1.d88", other(0), summary(1, 1, 0)}, "",
         {sys(), data()}, false, 300},
        {"the padding after the last disk follows a disk laid out anew", {sys(), shortened(data(), 46, 7, 100)},
         {sample}, 0, {"mending ... MA103: " + sector(46, 7) + " from donor1.d88", other(0), summary(1, 1, 0)}, "",
         {sys(), data()}, true, 0, 8192},
        {"a track missing",
         {sys(), [] { Disk d = data(); d.tracks.erase(46); return d; }()}, {sample}, 0,
         {"mending ... MA103: " + track46(7, 16), "mending ... MB103: " + track46(15, 16), other(6),
          summary(16, 2, 0)},
         "", {sys(), data()}, false, 0, 0, trackStoredLast({sys(), data()}, 46, data().tracks.at(46).sectors)},
        {"a track missing, from a donor of another layout",
         {sys(), [] { Disk d = data(); d.tracks.erase(46); return d; }()}, {otherLayout()}, 0,
         {"mending ... MA103: " + track46(7, 16), "mending ... MB103: " + track46(15, 16), other(6),
          summary(16, 2, 0)},
         "",
         {sys(), [] { Disk d = data(); auto& t = d.tracks.at(46).sectors; std::reverse(t.begin(), t.end()); return d; }()},
         false, 0, 0,
         [] {
             // The donor stores its sectors in reverse, and a track added whole keeps the order of
             // the donor it came from. It goes behind the tracks IMAGE already has.
             std::vector<Sector> reversed = data().tracks.at(46).sectors;
             std::reverse(reversed.begin(), reversed.end());
             return trackStoredLast({sys(), data()}, 46, reversed);
         }()},
        {"a doubled ID is never mended", {doubled(sys(), 49, 10), without(data(), 70, 5)}, {sample}, 0,
         {"not mended ... MA001: " + sector(49, 10) + " is on its track more than once", other(1), summary(1, 0, 1)},
         "", {doubled(sys(), 49, 10), data()}},
        {"a doubled ID is never taken", {without(sys(), 34, 14), data()},
         {imageOf({doubled(sys(), 34, 14), data()}), sample}, 0,
         {"mending ... MA002: " + sector(34, 14) + " from donor2.d88", other(0), summary(1, 1, 0)}, "", {sys(), data()}},
        {"two donors that agree", {without(sys(), 34, 14), flagged(data(), 52, 5, 0xB0, true)},
         {sample, dumps::otherDumps().at(2).bytes}, 0,
         {"mending ... MA002: " + sector(34, 14) + " from donor1.d88",
          "mending ... MA104: " + sector(52, 5) + " from donor1.d88", other(0), summary(2, 2, 0)},
         "", {sys(), data()}},
        {"donors that disagree", {without(sys(), 34, 14), flagged(data(), 52, 5, 0xB0, true)},
         {sample, imageOf({disagreeing, data()})}, 0,
         {"not mended ... MA002: the dumps disagree on " + sector(34, 14) + " (donor1.d88 CRC32 " + hex(crcA) +
              ", donor2.d88 CRC32 " + hex(crcB) + ")",
          "mending ... MA104: " + sector(52, 5) + " from donor1.d88", other(0), summary(1, 1, 1, 1)},
         "", {without(sys(), 34, 14), data()}},
        {"donors that disagree on the deleted mark alone", {without(sys(), 34, 14), data()},
         {sample, imageOf({[] { Disk d = sys(); d88w::findSector(d, 34, 14)->deleted = 0x10; return d; }(), data()})},
         1,
         {"not mended ... MA002: the dumps disagree on " + sector(34, 14) + " (donor1.d88 CRC32 " + hex(crcA) +
          ", donor2.d88 CRC32 " + hex(crcA) + ")"},
         "new.d88: nothing to mend: no sector image.d88 lacks or holds unsoundly is held soundly alike by the donors; "
         "nothing written\n",
         {}},
        {"two companion disks, each paired by its rank", {sys(), data(), shortened(data(), 46, 7, 100)},
         {imageOf({sys(), data(), data()})}, 0,
         {"mending ... MA103 of disk 3: " + sector(46, 7) + " from donor1.d88", other(0), summary(1, 1, 0)}, "",
         {sys(), data(), data()}},
        {"donors that disagree outside every block", {sys(), without(data(), 70, 5)},
         {imageOf({withBigSector(0x11), data()}), imageOf({withBigSector(0x22), data()})}, 0,
         {"not mended ... disk 1: the dumps disagree on sector C35 H0 R17 N2 of track 70 (donor1.d88 CRC32 " +
              hex(crc11) + ", donor2.d88 CRC32 " + hex(crc22) + ")",
          other(1), summary(1, 0, 0, 1)},
         "", {sys(), data()}},
        {"a sector flagged in every dump", {flagged(sys(), 41, 8, 0xB0, true), without(data(), 70, 5)},
         {imageOf({flagged(sys(), 41, 8, 0xB0, false), data()})}, 0,
         {"not mended ... MA004: " + sector(41, 8) + " is flagged in every dump", other(1), summary(1, 0, 1)}, "",
         {flagged(sys(), 41, 8, 0xB0, true), data()}},
        {"a donor of another layout", {without(sys(), 34, 14), data()}, {otherLayout()}, 0,
         {"mending ... MA002: " + sector(34, 14) + " from donor1.d88", other(0), summary(1, 1, 0)}, "",
         {withSectorMoved(sys(), 34, 14, 15), data()}},
        {"the companion disk in its own file", {sys(), shortened(data(), 46, 7, 100)}, {imageOf({data()})}, 0,
         {"mending ... MA103: " + sector(46, 7) + " from donor1.d88",
          "image.d88: disk 1 (SAMPLE SYSTEM) pairs with no donor's disk; left as it is", other(0), summary(1, 1, 0)},
         "", {sys(), data()}},
        {"the companion disk alone, mended from the pair's file", {shortened(data(), 46, 7, 100)}, {sample}, 0,
         {"mending ... MA103: " + sector(46, 7) + " from donor1.d88", other(0), summary(1, 1, 0)}, "", {data()}},
        {"a donor whose other block differs", {without(sys(), 34, 14), data()},
         {imageOf({changed(sys(), 67, 15), data()})}, 0,
         {"mending ... MA002: " + sector(34, 14) + " from donor1.d88", other(0), summary(1, 1, 0)}, "", {sys(), data()}},
        {"an unsound boot sector pairs by content", {flagged(sys(), 0, 1, 0xB0, false), data()},
         {imageOf({data(), sys()})}, 0, {other(1), summary(1, 0, 0)}, "", {sys(), data()}},
        {"a boot sector missing does not shift the ranks of the disks after it",
         {without(sys(), 0, 1), flagged(data(), 46, 7, 0xB0, true)}, {sample}, 0,
         {"mending ... MA103: " + sector(46, 7) + " from donor1.d88", other(1), summary(2, 1, 0)}, "",
         {sys(), data()}},
        {"a donor's boot sector missing does not shift the ranks of the donor's disks after it",
         {sys(), flagged(data(), 46, 7, 0xB0, true)}, {imageOf({without(sys(), 0, 1), data()})}, 0,
         {"mending ... MA103: " + sector(46, 7) + " from donor1.d88", other(0), summary(1, 1, 0)}, "",
         {sys(), data()}},
        {"a donor's disk whose boot sector is unsound pairs by content", {without(sys(), 34, 14), data()},
         {imageOf({flagged(sys(), 0, 1, 0xB0, true), data()})}, 0,
         {"mending ... MA002: " + sector(34, 14) + " from donor1.d88", other(0), summary(1, 1, 0)}, "",
         {sys(), data()}},
        {"a donor alone, its boot sector unsound, pairs by content", {without(data(), 46, 7)},
         {imageOf({without(data(), 0, 1)})}, 0,
         {"mending ... MA103: " + sector(46, 7) + " from donor1.d88", other(0), summary(1, 1, 0)}, "",
         {data()}},
        {"the boot sector bad on both sides", {flagged(sys(), 0, 1, 0xB0, true), without(data(), 46, 7)},
         {imageOf({without(sys(), 0, 1), data()})}, 0,
         {"mending ... MA103 of disk 2: " + sector(46, 7) + " from donor1.d88", other(0), summary(1, 1, 0)}, "",
         {flagged(sys(), 0, 1, 0xB0, true), data()}},
        {"the boot sector bad on both sides, a third dump tells the kind",
         {flagged(sys(), 0, 1, 0xB0, true), without(data(), 46, 7)}, {imageOf({without(sys(), 0, 1), data()}), sample},
         0, {"mending ... MA103: " + sector(46, 7) + " from donor1.d88", other(1), summary(2, 1, 0)}, "",
         {sys(), data()}},
        {"a donor disk that is not the same disk", {without(sys(), 34, 14), data()},
         {imageOf({[] { Disk d = d88w::formattedDisk(9); d88w::sign(d); return d; }(), data()}), sample}, 0,
         {"mending ... MA002: " + sector(34, 14) + " from donor2.d88",
          "donor1.d88: disk 1 (DISK9) is not the same disk as disk 1 of image.d88; left out", other(0),
          summary(1, 1, 0)},
         "", {sys(), data()}},
        {"a disk whose tracks lie over each other is not mended",
         {[] {
             // T6 R1 is made unsound so that there is something to mend; a disk without a lacking
             // sector would give no such line.
             Disk d = flagged(data(), 6, 1, 0xB0, true);
             // The header takes 0x2B0 bytes and each of the tracks 0 to 5 takes 16 sectors of 16 +
             // 256 bytes, so this is 688 + 26112 = 26800, the start of track 6. Tracks 6 and 7
             // then share the same bytes, and a mend of one would change the other.
             d.trackOffsets[7] = 0x2B0 + 6 * 16 * (16 + 256);
             return d;
         }()},
         {imageOf({data()})}, 1, {"not mended ... MA100: the tracks of its disk lie over each other in the file"},
         "new.d88: nothing to mend: no sector image.d88 lacks or holds unsoundly is held soundly alike by the donors; "
         "nothing written\n",
         {}},
        {"nothing to mend", {sys(), data()}, {sample}, 1, {},
         "new.d88: nothing to mend: no sector image.d88 lacks or holds unsoundly is held soundly alike by the donors; "
         "nothing written\n",
         {}},
        {"no dump holds it soundly", {without(sys(), 34, 14), data()}, {imageOf({without(sys(), 34, 14), data()})}, 1,
         {"not mended ... MA002: no dump holds " + sector(34, 14) + " soundly"},
         "new.d88: nothing to mend: no sector image.d88 lacks or holds unsoundly is held soundly alike by the donors; "
         "nothing written\n",
         {}},
        {"a donor none of whose disks pairs is left out", {without(sys(), 34, 14), data()},
         {sample, imageOf({[] { Disk d = d88w::formattedDisk(9); d88w::sign(d); return d; }()})}, 0,
         {"mending ... MA002: " + sector(34, 14) + " from donor1.d88",
          "donor2.d88: none of its disks pairs with a disk of image.d88; left out", other(0), summary(1, 1, 0)},
         "", {sys(), data()}},
        {"a wrong file first among the donors", {without(sys(), 34, 14), without(data(), 46, 7)},
         {imageOf({[] { Disk d = d88w::formattedDisk(9); d88w::sign(d); return d; }()}),
          imageOf({otherGame(), data()}), sample},
         0,
         {"mending ... MA002: " + sector(34, 14) + " from donor3.d88",
          "mending ... MA103: " + sector(46, 7) + " from donor2.d88",
          "donor2.d88: disk 1 (OTHER GAME) is not the same disk as disk 1 of image.d88; left out",
          "donor1.d88: none of its disks pairs with a disk of image.d88; left out", other(0), summary(2, 2, 0)},
         "", {sys(), data()}},
        {"every donor left out", {without(sys(), 34, 14), data()}, {imageOf({otherGame()}), imageOf({otherGame()})},
         1,
         {"not mended ... MA002: no donor's disk pairs with its disk",
          "image.d88: disk 1 (SAMPLE SYSTEM) pairs with no donor's disk; left as it is",
          "image.d88: disk 2 (SAMPLE DATA) pairs with no donor's disk; left as it is",
          "donor1.d88: none of its disks pairs with a disk of image.d88; left out",
          "donor2.d88: none of its disks pairs with a disk of image.d88; left out"},
         "new.d88: nothing to mend: no sector image.d88 lacks or holds unsoundly is held soundly alike by the donors; "
         "nothing written\n",
         {}},
    };
}

// The newline at the end of the text adds no empty line, and empty text gives no lines at all,
// which is what a case with an empty `out` expects.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST(MendTest, EachDamagedDumpIsMendedWhereTheDonorsAgreeAndLeftWhereTheyDoNot) {
    // What each block must hold once mended. The sample is cut one time for all the cases, since
    // it does not depend on them.
    const std::map<std::string, Bytes> soundFiles = [] {
        d88w::Scratch dir;
        d88w::writeFile(dir.path("sample.d88"), dumps::sample());
        return cutFiles(dir.path("sample.d88"));
    }();
    // 19 blocks of the system disk and 18 of the companion. The test stops here if one is lacking,
    // because the lookups further down rely on all of them.
    ASSERT_EQ(soundFiles.size(), 37u);
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        d88w::Scratch dir;
        // With a slack of 0, as in most cases, imageWithSlack gives the plain image of the disks.
        Bytes image = c.raw.empty() ? imageWithSlack(c.image, c.slack) : c.raw;
        // The padding lies behind the last disk and outside its size, unlike the slack. The same
        // zeros are added to the expected image below.
        image.resize(image.size() + c.padding, 0);
        ASSERT_TRUE(d88w::writeFile(dir.path("image.d88"), image));
        std::vector<std::string> args = {"--mend", "image.d88", "new.d88"};
        for (std::size_t k = 0; k < c.donors.size(); ++k) {
            // Counted from 1 in the order given, since the report tells the donors apart by these
            // names and the order decides which of several agreeing donors is named.
            const std::string name = "donor" + std::to_string(k + 1) + ".d88";
            ASSERT_TRUE(d88w::writeFile(dir.path(name), c.donors[k]));
            args.push_back(name);
        }
        const auto result = d88w::runTool(dir.path(""), args);
        EXPECT_EQ(result.status, c.status);
        // The list is compared whole, so a line too many or in another place fails the case too.
        EXPECT_EQ(linesOf(result.out), c.out);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(*d88w::readFile(dir.path("image.d88")), image) << "IMAGE is only read";
        // The inputs are IMAGE and the donors. Any file beyond those and NEWIMAGE, such as a
        // temporary one left behind, makes the count too high.
        const std::size_t files = static_cast<std::size_t>(std::distance(fs::directory_iterator(dir.root()), {}));
        if (c.status != 0) {
            EXPECT_EQ(files, 1 + c.donors.size()) << "nothing written";
            continue;
        }
        EXPECT_EQ(files, 2 + c.donors.size());
        Bytes expected = imageOf(c.expected);
        expected.resize(expected.size() + c.padding, 0);
        // This holds for each written image, whatever its layout, and names the first sector that
        // is wrong where the byte comparisons below can only say that something is.
        EXPECT_EQ(firstDifference(sectorsOf(dir.path("new.d88")), sectorsOf(expected)), "");
        const Bytes written = *d88w::readFile(dir.path("new.d88"));
        if (!c.layout.empty()) {
            EXPECT_TRUE(written == c.layout) << "byte for byte, the added track after IMAGE's";
        }
        // Whether the slack goes depends on the mend. A sector short at 100 bytes changes its
        // disk's length, so the disk is laid out anew and its 300 extra bytes are dropped. A
        // sector with status 0xB0 has its full length already and is patched where it lies, so
        // they stay.
        if (c.writerLayout) {
            EXPECT_TRUE(written == expected) << "byte for byte";
        } else if (c.slack > 0) {
            EXPECT_TRUE(written == imageWithSlack(c.expected, c.slack)) << "byte for byte, the slack kept";
        }
        // The blocks the mend made whole cut as the sound sample's.
        for (const auto& [name, bytes] : cutFiles(dir.path("new.d88"))) {
            // The colon right after the name limits this to lines without a disk number. "mending
            // ... MA103 of disk 3:" does not match, so such a block is not compared here. Nor do
            // lines that begin with "not mended" match.
            const std::string mended = "mending ... " + name + ":";
            if (result.out.find(mended) != std::string::npos) {
                EXPECT_EQ(bytes, soundFiles.at(name)) << name;
            }
        }
    }
}


// One command line and its outcome, for runs on either side of a limit. `out` must match in full;
// of `err` just the beginning is compared, so an empty `err` accepts whatever stderr holds.
struct Refusal {
    const char* what;
    std::vector<std::string> args;  // after the tool's name
    int status;
    std::string out;
    std::string err;  // its start
};

// Refusals on both sides of their limits, in a folder that holds image.d88
// (the sample lacking sector R14 of track 34), the sample as donor1.d88 to
// donor16.d88, junk.d88 (no D88 image), link.d88 (a hard link to
// donor1.d88), long64.d88 and long65.d88 (a track of 64 or 65 sectors, one
// of them flagged) and their sound donors sound64.d88 and sound65.d88.
std::vector<Refusal> refusals() {
    // The full report of a successful run on image.d88. It names donor1.d88 even with fifteen
    // donors, because they are all the same sample and the first is the one named.
    const std::string mended = "mending ... MA002: " + sector(34, 14) + " from donor1.d88\n" + other(0) + "\n" +
                               summary(1, 1, 0) + "\n";
    std::vector<std::string> fifteen = {"--mend", "image.d88", "new.d88"};
    for (int k = 1; k <= 15; ++k) {
        fifteen.push_back("donor" + std::to_string(k) + ".d88");
    }
    // Copied before the sixteenth is added, so that `fifteen` stays exactly at the limit.
    std::vector<std::string> sixteen = fifteen;
    sixteen.push_back("donor16.d88");
    const std::string nothing = "new.d88: nothing to mend";
    // The row with link.d88 gives the linked donor second and under its other name, so neither a
    // comparison of names nor a look at the first donor alone would find it. The rows with 64 and
    // 65 sectors differ in nothing but the track's length, and the flagged sector lies outside the
    // blocks, so it counts among the other sectors.
    return {
        {"two arguments", {"--mend", "image.d88", "new.d88"}, 1, "", "Usage: d88cut --mend d88file newfile donor...\n"},
        {"three arguments", {"--mend", "image.d88", "new.d88", "donor1.d88"}, 0, mended, ""},
        {"fifteen donors", fifteen, 0, mended, ""},
        {"sixteen donors", sixteen, 1, "", "at most 15 donors: 16 given\n"},
        {"NEWIMAGE is IMAGE", {"--mend", "image.d88", "image.d88", "donor1.d88"}, 1, "",
         "image.d88: is image.d88 itself; nothing written"},
        {"NEWIMAGE is a donor", {"--mend", "image.d88", "donor1.d88", "donor1.d88"}, 1, "",
         "donor1.d88: is donor1.d88 itself; nothing written"},
        {"NEWIMAGE is a link to a donor", {"--mend", "image.d88", "link.d88", "donor2.d88", "donor1.d88"}, 1, "",
         "link.d88: is donor1.d88 itself; nothing written"},
        {"IMAGE cannot be opened", {"--mend", "none.d88", "new.d88", "donor1.d88"}, 1, "",
         "none.d88: cannot be opened: "},
        {"a donor that is no D88 image", {"--mend", "image.d88", "new.d88", "donor1.d88", "junk.d88"}, 1, "",
         "junk.d88: not a D88 image: "},
        {"a track of 64 sectors", {"--mend", "long64.d88", "new.d88", "sound64.d88"}, 0,
         other(1) + "\n" + summary(1, 0, 0) + "\n", ""},
        {"a track of 65 sectors", {"--mend", "long65.d88", "new.d88", "sound65.d88"}, 1,
         "long65.d88: track 70 of disk 1 is left as it is: it holds more than 64 sectors\n", nothing},
    };
}

TEST(MendTest, RefusalsOnBothSidesOfTheirLimits) {
    for (const Refusal& r : refusals()) {
        SCOPED_TRACE(r.what);
        d88w::Scratch dir;
        const Bytes image = imageOf({without(sys(), 34, 14), data()});
        ASSERT_TRUE(d88w::writeFile(dir.path("image.d88"), image));
        for (int k = 1; k <= 16; ++k) {
            ASSERT_TRUE(d88w::writeFile(dir.path("donor" + std::to_string(k) + ".d88"), dumps::sample()));
        }
        ASSERT_TRUE(d88w::writeFile(dir.path("junk.d88"), Bytes(1000, 0x41)));
        // The link needs donor1.d88 to be there already. Both names then lead to one file, so
        // writing through link.d88 would change the donor.
        ASSERT_EQ(link(dir.path("donor1.d88").c_str(), dir.path("link.d88").c_str()), 0);
        // T70 R5 is the flagged sector on both long disks, and each has a donor of the same length
        // that holds it soundly. Whether it is mended thus hangs on the number of sectors alone.
        for (int n : {64, 65}) {
            const std::string size = std::to_string(n);
            ASSERT_TRUE(d88w::writeFile(dir.path("long" + size + ".d88"),
                                        imageOf({flagged(longTrack(n), 70, 5, 0xB0, true)})));
            ASSERT_TRUE(d88w::writeFile(dir.path("sound" + size + ".d88"), imageOf({longTrack(n)})));
        }
        // Reads names and contents of the whole folder at the time of the call; it is called once
        // ahead of the run and once after it.
        const auto before = [&] {
            std::map<std::string, Bytes> files;
            for (const auto& entry : fs::directory_iterator(dir.root())) {
                files[entry.path().filename().string()] = *d88w::readFile(entry.path().string());
            }
            return files;
        };
        const std::map<std::string, Bytes> was = before();
        const auto result = d88w::runTool(dir.path(""), r.args);
        EXPECT_EQ(result.status, r.status);
        EXPECT_EQ(result.out, r.out);
        EXPECT_EQ(result.err.substr(0, r.err.size()), r.err) << result.err;
        std::map<std::string, Bytes> now = before();
        // Only a run with status 0 may leave new.d88. It is checked and then taken out of the map,
        // so that one comparison below serves both outcomes: after a refusal, a new.d88 in the map
        // fails it.
        if (r.status == 0) {
            ASSERT_EQ(now.count("new.d88"), 1u);
            // The long image is a system disk alone with its own extra sectors; the other
            // successful runs all start from image.d88 and end with the sample's sectors.
            const Bytes want = r.args[1] == "long64.d88" ? imageOf({longTrack(64)}) : dumps::sample();
            EXPECT_EQ(firstDifference(sectorsOf(dir.path("new.d88")), sectorsOf(want)), "");
            now.erase("new.d88");
        }
        EXPECT_TRUE(now == was) << "the inputs are only read, and nothing else is written";
    }
}


// More added records than the copy gathers in one write (256 KiB): every
// track but the first of the companion disk, from a donor.
TEST(MendTest, AddedRecordsPastOneWriteGoOutWhole) {
    d88w::Scratch dir;
    Disk lacking = data();
    // Track 0 stays, and with it the boot sector. With 80 tracks to a disk the loop takes away 79,
    // and their records are 79 x 16 x 272 = 343,808 bytes, more than the 262,144 of one write.
    for (int t = 1; t < d88w::kFormattedTracks; ++t) {
        lacking.tracks.erase(t);
    }
    ASSERT_TRUE(d88w::writeFile(dir.path("image.d88"), imageOf({sys(), lacking})));
    ASSERT_TRUE(d88w::writeFile(dir.path("donor1.d88"), dumps::sample()));
    const auto result = d88w::runTool(dir.path(""), {"--mend", "image.d88", "new.d88", "donor1.d88"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    const std::vector<std::string> lines = linesOf(result.out);
    ASSERT_FALSE(lines.empty());
    const int sectors = (d88w::kFormattedTracks - 1) * d88w::kSectorsPerTrack;
    // All 18 blocks of the companion disk were lacking sectors, so all 18 are made whole. Just the
    // last line is compared, as the lines before it name over a thousand sectors.
    EXPECT_EQ(lines.back(), summary(sectors, 18, 0));
    EXPECT_EQ(firstDifference(sectorsOf(dir.path("new.d88")), sectorsOf(dumps::sample())), "");
}

// A control byte in a file name shows as \xNN, as `--compare` writes it:
// a newline in a donor's name or NEWIMAGE's does not split a line.
TEST(MendTest, ANewlineInANameDoesNotSplitALine) {
    if (d88w::wrapped()) {
        GTEST_SKIP() << "a Windows file name holds no newline";
    }
    d88w::Scratch dir;
    ASSERT_TRUE(d88w::writeFile(dir.path("image.d88"), imageOf({without(sys(), 34, 14), data()})));
    // The names hold a real newline, byte 0x0A, in a donor's name here and in NEWIMAGE's in the
    // arguments below. The first appears in a mending line, the second in the summary.
    ASSERT_TRUE(d88w::writeFile(dir.path("donor\n1.d88"), dumps::sample()));
    const auto result = d88w::runTool(dir.path(""), {"--mend", "image.d88", "new\n.d88", "donor\n1.d88"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    std::string summaryLine = summary(1, 1, 0);
    // summary() begins with the plain name, so replacing that many characters at the start leaves
    // the counts as they are.
    summaryLine.replace(0, std::strlen("new.d88"), "new\\x0A.d88");
    EXPECT_EQ(linesOf(result.out),
              (std::vector<std::string>{"mending ... MA002: " + sector(34, 14) + " from donor\\x0A1.d88", other(0),
                                        summaryLine}));
    // The escape is for display alone: the file is found under the name with the real newline in
    // it.
    EXPECT_EQ(firstDifference(sectorsOf(dir.path("new\n.d88")), sectorsOf(dumps::sample())), "");
}

// An output that exists as a FIFO (as a device would, /dev/null given as
// NEWIMAGE by root) is refused in one line and left as it is, by the cut,
// `--put` and `--mend`; nothing else is written.
TEST(MendTest, AnOutputThatIsNoRegularFileIsRefusedAndLeftAsItIs) {
    if (d88w::wrapped()) {
        GTEST_SKIP() << "a Windows folder holds no FIFO";
    }
    const std::string refused = ": cannot write: not a regular file (a device, a FIFO or a socket)";
    // `fifo` is the output that is made a FIFO before the run. The cut meets it under a block's
    // name and goes on to the other blocks; the other two have it as their one output, so their
    // message ends by saying that nothing was written.
    const struct {
        std::vector<std::string> args;
        const char* fifo;
        std::string err;
    } outputs[] = {
        {{"image.d88"}, "PROG", std::string("PROG") + refused + "\n"},
        {{"--put", "image.d88", "new.d88"}, "new.d88", "new.d88" + refused + "; nothing written\n"},
        {{"--mend", "image.d88", "new.d88", "donor1.d88"}, "new.d88", "new.d88" + refused + "; nothing written\n"},
    };
    for (const auto& o : outputs) {
        SCOPED_TRACE(o.args.front());
        d88w::Scratch dir;
        ASSERT_TRUE(d88w::writeFile(dir.path("image.d88"), imageOf({without(sys(), 34, 14), data()})));
        ASSERT_TRUE(d88w::writeFile(dir.path("donor1.d88"), dumps::sample()));
        // Opening a FIFO to write waits until someone reads it, and nobody does here. A tool that
        // tried the open before looking at the file's type would hang instead of printing its
        // line.
        ASSERT_EQ(mkfifo(dir.path(o.fifo).c_str(), 0600), 0);
        const auto result = d88w::runTool(dir.path(""), o.args);
        EXPECT_EQ(result.status, 1);
        // Looked for anywhere in stderr, so other lines beside it do not fail the test.
        EXPECT_NE(result.err.find(o.err), std::string::npos) << result.err;
        EXPECT_EQ(result.out.find("putting"), std::string::npos) << "refused before the report";
        // It must still be a FIFO: putting a finished regular file in its place by a rename would
        // count as a failure too.
        EXPECT_TRUE(fs::is_fifo(dir.path(o.fifo)));
        std::size_t regular = 0;
        for (const auto& entry : fs::directory_iterator(dir.root())) {
            // The FIFO is no regular file and the two inputs are left out by name, so what is
            // counted is what the tool wrote.
            regular += entry.is_regular_file() && entry.path().filename() != "donor1.d88" &&
                               entry.path().filename() != "image.d88"
                           ? 1
                           : 0;
        }
        // 37 blocks less PROG, whose name the FIFO holds, and less MA002, which needs the lacking
        // sector R14 of track 34.
        EXPECT_EQ(regular, o.args.front() == "image.d88" ? 35u : 0u) << "the cut writes the other blocks";
    }
}

TEST(MendTest, ACopyThatCannotBeWrittenLeavesNothingAndTheOldFileAsItWas) {
    if (d88w::wrapped()) {
        GTEST_SKIP() << "wine cannot start under a file size limit this small";
    }
    d88w::Scratch dir;
    ASSERT_TRUE(d88w::writeFile(dir.path("image.d88"), imageOf({without(sys(), 34, 14), data()})));
    ASSERT_TRUE(d88w::writeFile(dir.path("donor1.d88"), dumps::sample()));
    // An old NEWIMAGE with contents unlike a disk image, so that even a partial overwrite would
    // show.
    ASSERT_TRUE(d88w::writeFile(dir.path("new.d88"), Bytes{'o', 'l', 'd'}));
    // The copy is 697,696 bytes long.
    d88w::RunOptions limited;
    // The limit falls inside the first disk, which takes 348,848 bytes, so the copying starts well
    // and fails on the way with EFBIG.
    limited.fileSizeLimit = 300000;
    const auto result = d88w::runTool(dir.path(""), {"--mend", "image.d88", "new.d88", "donor1.d88"}, limited);
    EXPECT_EQ(result.status, 1);
    // The mends are worked out and reported before the copy is written, so stdout is the same as
    // for a run that succeeds. The status and stderr alone tell of the failure.
    EXPECT_EQ(result.out, "mending ... MA002: " + sector(34, 14) + " from donor1.d88\n" + other(0) + "\n" +
                              summary(1, 1, 0) + "\n");
    EXPECT_EQ(result.err, "new.d88: cannot write: " + std::string(std::strerror(EFBIG)) + "; nothing written\n");
    EXPECT_EQ(*d88w::readFile(dir.path("new.d88")), (Bytes{'o', 'l', 'd'}));
    // The three are image.d88, donor1.d88 and the old new.d88.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.root()), {}), 3) << "no temporary file is left";
}

}  // namespace
