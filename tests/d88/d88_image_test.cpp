/*
 * Checks the disk image reader against images whose bytes and sector positions are known from the
 * builder that made them. Most tests write such an image to a scratch file, open it, select a disk
 * and then read sectors, runs or ID lists; without a selected disk a read gives nothing. The
 * target buffer is filled with 0xEE beforehand, so bytes written past the reported count show up.
 * The last part opens the same bytes once as a file and once from memory and compares long lists
 * of answers from both.
 */
#include "d88/d88_image.h"
#include "d88/image_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "d88_writer.h"
#include "scratch.h"

using d88w::Bytes;
using d88w::Disk;
using d88w::Image;
using d88w::Sector;

namespace {

// The first position a signed 32-bit integer cannot hold, 2147483648. The 1 is widened before the
// shift because shifting a 32-bit int that far would not fit.
constexpr std::int64_t k2p31 = std::int64_t{1} << 31;

// The size code `n` and the number of stored bytes are set apart from each other, so a test can
// make them disagree, such as n = 1 (256 bytes) with only 100 bytes of data.
Sector sector(std::uint8_t c, std::uint8_t h, std::uint8_t r, std::uint8_t n, std::size_t size,
              std::uint8_t fill) {
    Sector s;
    s.c = c;
    s.h = h;
    s.r = r;
    s.n = n;
    s.data.assign(size, fill);
    return s;
}

Disk named(const std::string& name) {
    Disk disk;
    disk.name = name;
    return disk;
}

// `index` is the place in the track table. It is not checked against the cylinder and head in the
// sectors, which lets tests store IDs that do not belong there.
Disk withTrack(int index, std::vector<Sector> sectors) {
    Disk disk;
    disk.tracks[index].sectors = std::move(sectors);
    return disk;
}

// One reader object serves all the images a test opens, so what an earlier image or selection
// leaves behind would be noticed by later checks.
class ReaderTest : public ::testing::Test {
protected:
    bool openBytes(const Bytes& bytes) {
        // Each image gets a new file name, so writing the next one does not touch the file the
        // reader still has open.
        const std::string path = scratch.path("image" + std::to_string(files++) + ".d88");
        EXPECT_TRUE(d88w::writeFile(path, bytes));
        return image.open(path.c_str());
    }
    // A failed assertion here ends only this helper; the calling test goes on.
    void openDisks(const std::vector<Disk>& disks) {
        ASSERT_TRUE(openBytes(d88w::build(disks).bytes));
    }
    // The buffer is refilled before each read, so its contents come from this read alone. `max` is
    // passed on unchecked and must not exceed the buffer's 0x10000 bytes.
    std::int32_t read(int track, int c, int h, int r, int n, std::int32_t max) {
        buffer.assign(buffer.size(), 0xEE);
        return image.readSector(track, c, h, r, n, buffer.data(), max);
    }

    d88w::Scratch scratch;
    int files = 0;
    D88Image image;
    Bytes buffer = Bytes(0x10000, 0xEE);
};

TEST(LittleEndian, AssemblesBytesLowFirst) {
    // The upper two bytes have their top bit set, so an assembly that extends their sign would
    // give a different number.
    const std::uint8_t bytes[] = {0x01, 0x02, 0x83, 0xF4};
    EXPECT_EQ(readU16LE(bytes), 0x0201u);
    EXPECT_EQ(readU16LE(bytes + 2), 0xF483u);
    EXPECT_EQ(readU32LE(bytes), 0xF4830201u);
}

// ---- The file room ----------------------------------------------------------

TEST(ImageFileTest, EachFileServesItsOwnBytesAndReadsLeaveThePositionAfterThem) {
    d88w::Scratch scratch;
    const auto pattern = [](std::uint8_t seed) {
        Bytes bytes(3 * kWindowSize);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // i * 7 alone repeats every 256 bytes; adding i >> 8 makes neighbouring 256-byte
            // stretches differ, so data taken from the wrong stretch is noticed. The seed makes
            // the two files differ at each position.
            bytes[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 8));
        }
        return bytes;
    };
    const Bytes a = pattern(1);
    const Bytes b = pattern(2);
    ASSERT_TRUE(d88w::writeFile(scratch.path("a"), a));
    ASSERT_TRUE(d88w::writeFile(scratch.path("b"), b));
    ImageFile file;
    Bytes got(2 * kWindowSize);
    ASSERT_TRUE(file.open(scratch.path("a").c_str()));
    EXPECT_EQ(file.size(), static_cast<std::int64_t>(a.size()));
    // This small read fills the window from the first file at the same position that is read from
    // the second file next.
    ASSERT_TRUE(file.seekTo(100) && file.readFully(got.data(), 16));
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 16, a.begin() + 100));
    // The window over the first file must not serve the second one's bytes.
    ASSERT_TRUE(file.open(scratch.path("b").c_str()));
    ASSERT_TRUE(file.seekTo(100) && file.readFully(got.data(), 16));
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 16, b.begin() + 100));
    // A read larger than the window goes straight to the caller, and the
    // next read goes on right after it.
    for (const std::int32_t size : {kWindowSize, kWindowSize + 1, 2 * kWindowSize}) {
        // The sizes are the window itself, one byte more and twice as much; the start at 3 keeps
        // the reads off any round position.
        SCOPED_TRACE(size);
        ASSERT_TRUE(file.seekTo(3));
        EXPECT_EQ(file.read(got.data(), size), size);
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + size, b.begin() + 3));
        EXPECT_EQ(file.tell(), 3 + size);
        ASSERT_TRUE(file.readFully(got.data(), 16));
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + 16, b.begin() + 3 + size));
    }
    // At the end of the file a read delivers what there is.
    const auto end = static_cast<std::int64_t>(b.size());
    ASSERT_TRUE(file.seekTo(end - 10));
    // A short read is not an error: it returns the 10 bytes left and moves to the end, where the
    // next read returns 0.
    EXPECT_EQ(file.read(got.data(), 2 * kWindowSize), 10);
    EXPECT_EQ(file.tell(), end);
    EXPECT_EQ(file.read(got.data(), 1), 0);
}

// ---- Disk scan -----------------------------------------------------------

TEST_F(ReaderTest, ScanOfEmptyAndShortFilesFindsNoDisk) {
    // 687 is one byte short of a disk header. Opening still succeeds for all three sizes; it is
    // the disk count that says there is nothing to select.
    for (std::size_t size : {0, 1, 687}) {
        SCOPED_TRACE(size);
        ASSERT_TRUE(openBytes(Bytes(size, 0x41)));
        EXPECT_EQ(image.diskCount(), 0);
        EXPECT_EQ(image.diskOffset(0), 0);
        EXPECT_FALSE(image.selectDisk(0));
    }
}

TEST_F(ReaderTest, ScanChainsDisksBySizeAndCountsALongTailOnly) {
    const Image two = d88w::build({withTrack(0, {sector(0, 0, 1, 1, 256, 1)}), named("B")});
    const std::int64_t end = static_cast<std::int64_t>(two.bytes.size());
    struct Case {
        std::size_t tail;
        std::int32_t disks;
    };
    // A tail counts as a third disk from 688 bytes on, when a whole header fits; 687 bytes are
    // ignored.
    for (const Case& c : {Case{0, 2}, Case{687, 2}, Case{688, 3}, Case{2000, 3}}) {
        SCOPED_TRACE(c.tail);
        // A tail header of 0x01 bytes points its next disk past the end.
        Bytes bytes = two.bytes;
        bytes.resize(bytes.size() + c.tail, 0x01);
        ASSERT_TRUE(openBytes(bytes));
        EXPECT_EQ(image.diskCount(), c.disks);
        EXPECT_EQ(image.diskOffset(0), 0);
        EXPECT_EQ(image.diskOffset(1), static_cast<std::int64_t>(two.diskPos[1]));
        // This holds in all four cases: with two disks it is the place where the next would begin,
        // with three it is the start of the tail's own disk.
        EXPECT_EQ(image.diskOffset(2), end);
        ASSERT_TRUE(image.selectDisk(1));
        EXPECT_STREQ(image.diskName(), "B");
    }
}

// A size of 0 puts the next disk at the same offset again, so the scan repeats STUCK until the
// table is full and does not get to NEVER.
TEST_F(ReaderTest, SizeZeroFillsTheTableWithTheSameDisk) {
    Disk stuck = named("STUCK");
    stuck.size = 0;
    const Image built = d88w::build({named("FIRST"), stuck, named("NEVER")});
    ASSERT_TRUE(openBytes(built.bytes));
    EXPECT_EQ(image.diskCount(), kMaxDisks);
    for (std::int32_t i = 1; i < kMaxDisks; ++i) {
        EXPECT_EQ(image.diskOffset(i), static_cast<std::int64_t>(built.diskPos[1]));
    }
    ASSERT_TRUE(image.selectDisk(63));
    EXPECT_STREQ(image.diskName(), "STUCK");
}

TEST_F(ReaderTest, ScanStopsAtSixtyFourDisks) {
    std::vector<Disk> disks;
    // Six disks more than the table holds, so it is the limit of 64 and not the end of the file
    // that stops the scan.
    for (int i = 0; i < 70; ++i) {
        disks.push_back(named("D" + std::to_string(i)));
    }
    const Image built = d88w::build(disks);
    ASSERT_TRUE(openBytes(built.bytes));
    EXPECT_EQ(image.diskCount(), 64);
    EXPECT_EQ(image.diskOffset(63), static_cast<std::int64_t>(built.diskPos[63]));
    EXPECT_FALSE(image.selectDisk(64));
    ASSERT_TRUE(image.selectDisk(63));
    EXPECT_STREQ(image.diskName(), "D63");
    // One past the full table: the fields after it hold a disk's state, and
    // an entry read past the end would select some disk.
    EXPECT_FALSE(image.selectDisk(64));
    EXPECT_STREQ(image.diskName(), "");
    EXPECT_EQ(image.mediaType(), -1);
}

TEST_F(ReaderTest, DiskSizesAreUnsignedAndTheScanStopsAtTwoGiB) {
    struct Case {
        std::uint32_t size;
        std::int64_t next;
    };
    // A size of 0xFFFFFD50 read as signed would be -688 and lead backwards; as unsigned it gives
    // the offset 4294966608. In each case the next disk would start past the end of this small
    // file, so one disk is counted and HIDDEN is not found.
    for (const Case& c : {Case{0x80000000u, k2p31}, Case{0xFFFFFD50u, 0xFFFFFD50},
                          Case{0xFFFFFFFFu, 0xFFFFFFFF}, Case{0x7FFFFFFFu, 0x7FFFFFFF}}) {
        SCOPED_TRACE(c.size);
        Disk big = named("BIG");
        big.size = c.size;
        ASSERT_TRUE(openBytes(d88w::build({big, named("HIDDEN")}).bytes));
        EXPECT_EQ(image.diskCount(), 1);
        EXPECT_EQ(image.diskOffset(1), c.next);
    }
}

// ---- Selecting a disk ------------------------------------------------------

TEST_F(ReaderTest, SelectBeforeOpenIsRefused) {
    EXPECT_EQ(image.diskCount(), 0);
    EXPECT_FALSE(image.selectDisk(0));
    EXPECT_EQ(image.mediaType(), -1);
    EXPECT_STREQ(image.diskName(), "");
    // Closing with nothing open succeeds and changes nothing.
    EXPECT_TRUE(image.open(nullptr));
    EXPECT_EQ(image.diskCount(), 0);
}

TEST_F(ReaderTest, RefusedSelectionClearsTheSelectedDisk) {
    Disk disk = withTrack(0, {sector(0, 0, 1, 1, 256, 7)});
    disk.name = "NAME";
    disk.mediaType = 0x20;
    openDisks({disk});
    // Just below and just above the valid index, the table size, and both ends of the 32-bit
    // range. The disk is selected anew on each pass, so there is a state to be cleared.
    for (std::int32_t index : {-1, 1, 64, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(index);
        ASSERT_TRUE(image.selectDisk(0));
        EXPECT_EQ(image.mediaType(), 0x20);
        EXPECT_STREQ(image.diskName(), "NAME");
        EXPECT_EQ(read(0, 0, 0, 1, 1, 256), 256);
        EXPECT_FALSE(image.selectDisk(index));
        EXPECT_EQ(image.mediaType(), -1);
        EXPECT_STREQ(image.diskName(), "");
        // The same read that gave 256 bytes a moment ago gives nothing: the track table of the
        // earlier disk is no longer in use.
        EXPECT_EQ(read(0, 0, 0, 1, 1, 256), 0);
        EXPECT_FALSE(image.selectDisk(index)) << "refused again, with no disk selected";
    }
}

TEST_F(ReaderTest, NameStopsAtTheFirstNulOrSixteenBytes) {
    struct Case {
        std::string field;
        std::string name;
    };
    for (const Case& c : {Case{"ABCDEFGHIJKLMNOPQ", "ABCDEFGHIJKLMNOP"},
                          Case{std::string("AB\0CD", 5), "AB"}, Case{"", ""},
                          Case{"0123456789ABCDE", "0123456789ABCDE"}}) {
        SCOPED_TRACE(c.name);
        Disk disk = named(c.field);
        // The first disk has a name of the full 16 characters and is selected first, so any of it
        // left behind would show after a shorter name.
        Disk longName = named("XXXXXXXXXXXXXXXX");
        openDisks({longName, disk});
        ASSERT_TRUE(image.selectDisk(0));
        ASSERT_TRUE(image.selectDisk(1));
        EXPECT_EQ(std::string(image.diskName()), c.name);
    }
}

TEST_F(ReaderTest, MediaTypeIsTheRawByte) {
    // 0xFF must come back as 255 and not as -1, which is the answer for no selected disk.
    for (int type : {0x00, 0x10, 0x20, 0xFF}) {
        Disk disk;
        disk.mediaType = static_cast<std::uint8_t>(type);
        openDisks({disk});
        ASSERT_TRUE(image.selectDisk(0));
        EXPECT_EQ(image.mediaType(), type);
    }
}

TEST_F(ReaderTest, CloseThenSelectIsRefused) {
    openDisks({named("A")});
    ASSERT_TRUE(image.selectDisk(0));
    EXPECT_TRUE(image.open(nullptr));
    EXPECT_EQ(image.diskCount(), 0);
    EXPECT_EQ(image.mediaType(), -1);
    EXPECT_FALSE(image.selectDisk(0));
    EXPECT_EQ(read(0, 0, 0, 1, 1, 256), 0);
}

// Going through the folder itself takes a descriptor, which is counted too. It is there each time,
// so only the difference between two counts means anything.
std::size_t openDescriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++n;
    }
    return n;
}

TEST_F(ReaderTest, ReopeningClosesTheEarlierStream) {
#ifdef _WIN32
    GTEST_SKIP() << "a Windows process's handles are not listed in /proc/self/fd (under wine it lists wine's own)";
#endif
    if (!std::filesystem::exists("/proc/self/fd")) {
        GTEST_SKIP() << "no /proc/self/fd here to count open descriptors in";
    }
    openDisks({named("A")});
    // The baseline includes one open image. Two further opens must leave the number the same, each
    // having closed the stream before it.
    const std::size_t before = openDescriptors();
    openDisks({named("B")});
    openDisks({named("C")});
    EXPECT_EQ(openDescriptors(), before);
    ASSERT_TRUE(image.selectDisk(0));
    EXPECT_STREQ(image.diskName(), "C");
    EXPECT_FALSE(image.open(scratch.path("missing").c_str()));
    // An open that fails has already closed the earlier image, hence one descriptor fewer, and no
    // disk can be selected afterwards.
    EXPECT_EQ(openDescriptors(), before - 1);
    EXPECT_FALSE(image.selectDisk(0));
}

// ---- Finding a sector --------------------------------------------------------

TEST_F(ReaderTest, SectorIsFoundByItsIdWhereverItIsStored) {
    // Interleaved, with a second copy of sector 3 after the first.
    openDisks({withTrack(4, {sector(2, 0, 3, 1, 256, 0x33), sector(2, 0, 1, 1, 256, 0x11),
                             sector(2, 0, 2, 1, 256, 0x22), sector(2, 0, 3, 1, 256, 0x99)})});
    ASSERT_TRUE(image.selectDisk(0));
    // Each sector is filled with 0x11 times its number, so the expected byte is worked out from
    // `r`. For R3 this is 0x33 of the first copy; 0x99 would mean the second was taken.
    for (int r : {1, 2, 3}) {
        SCOPED_TRACE(r);
        EXPECT_EQ(read(4, 2, 0, r, 1, 256), 256);
        EXPECT_EQ(buffer[0], 0x11 * r);
        EXPECT_EQ(buffer[255], 0x11 * r);
        EXPECT_EQ(buffer[256], 0xEE);
    }
    // A smaller maximum cuts the copy to 19 bytes and leaves byte 19 untouched.
    EXPECT_EQ(read(4, 2, 0, 3, 1, 19), 19);
    EXPECT_EQ(buffer[18], 0x33);
    EXPECT_EQ(buffer[19], 0xEE);
}

TEST_F(ReaderTest, SectorIdMustMatchInAllFourBytes) {
    openDisks({withTrack(4, {sector(2, 0, 1, 1, 256, 0x11)})});
    ASSERT_TRUE(image.selectDisk(0));
    struct Case {
        int track, c, h, r, n;
    };
    // 2 + 256 and -254 both have the low byte 2, so they would match if the number asked for were
    // cut down to a byte before comparing. The last two cases ask for the right ID on tracks that
    // have no sectors.
    for (const Case& k : {Case{4, 3, 0, 1, 1}, Case{4, 2, 1, 1, 1}, Case{4, 2, 0, 2, 1},
                          Case{4, 2, 0, 1, 2}, Case{4, 2 + 256, 0, 1, 1}, Case{4, -254, 0, 1, 1},
                          Case{5, 2, 0, 1, 1}, Case{0, 2, 0, 1, 1}}) {
        EXPECT_EQ(read(k.track, k.c, k.h, k.r, k.n, 256), 0)
            << k.track << " " << k.c << " " << k.h << " " << k.r << " " << k.n;
        EXPECT_EQ(buffer[0], 0xEE);
    }
    // The stored ID is still found, so the zeros above come from the IDs and not from an
    // unreadable track.
    EXPECT_EQ(read(4, 2, 0, 1, 1, 256), 256);
}

TEST_F(ReaderTest, TrackIndexOutsideTheTableIsRefused) {
    // The field after the track table holds the media type, 0x40: read as a
    // track offset it points into the disk header, at track entries 8 to 15,
    // which spell a sector header of ID (0x51, 1, 1, 1) and 16 bytes of data.
    Disk disk;
    disk.mediaType = 0x40;
    disk.tracks[0].sectors = {sector(0, 0, 1, 1, 256, 1)};
    // Entry 8 lies at 0x20 + 4 * 8 = 0x40, the value of the media type. The low-first bytes of
    // 0x01010151 are 51 01 01 01, the ID; entry 9 gives the count 1; the upper half of entry 11 is
    // bytes 14 and 15 of the sector header, the data size 16.
    disk.trackOffsets = {{8, 0x01010151}, {9, 1}, {10, 0}, {11, 16u << 16},
                         {12, 0x5A5A5A5A}, {13, 0x5A5A5A5A}, {14, 0x5A5A5A5A}, {15, 0x5A5A5A5A},
                         {163, 0x40}};
    openDisks({disk});
    ASSERT_TRUE(image.selectDisk(0));
    ASSERT_EQ(image.mediaType(), 0x40);
    // Entry 163 points at the planted sector on purpose: it can be read through the last valid
    // index, so the refusals below are due to the index alone.
    EXPECT_EQ(read(163, 0x51, 1, 1, 1, 256), 16);
    EXPECT_EQ(buffer[0], 0x5A);
    for (int track : {164, 165, -1, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(read(track, 0x51, 1, 1, 1, 256), 0) << track;
        EXPECT_EQ(image.listSectorIds(track, buffer.data(), 64), 0) << track;
    }
}

TEST_F(ReaderTest, DataSizeDecidesWhatIsCopiedAndSkipped) {
    openDisks({withTrack(0, {sector(0, 0, 1, 1, 512, 0x11), sector(0, 0, 2, 1, 100, 0x22),
                             sector(0, 0, 3, 1, 0, 0x33), sector(0, 0, 4, 1, 256, 0x44)})});
    ASSERT_TRUE(image.selectDisk(0));
    // R1 to R3 have size code 1 but store 512, 100 and 0 bytes, and the copy follows the stored
    // size. Finding R4 behind them shows that skipping follows it too.
    EXPECT_EQ(read(0, 0, 0, 1, 1, 600), 512);
    EXPECT_EQ(read(0, 0, 0, 2, 1, 256), 100);
    EXPECT_EQ(buffer[99], 0x22);
    EXPECT_EQ(buffer[100], 0xEE);
    EXPECT_EQ(read(0, 0, 0, 3, 1, 256), 0);
    EXPECT_EQ(read(0, 0, 0, 4, 1, 256), 256);
    EXPECT_EQ(buffer[0], 0x44);
    EXPECT_EQ(read(0, 0, 0, 4, 1, 0), 0);
    EXPECT_EQ(read(0, 0, 0, 4, 1, -1), 0);
}

TEST_F(ReaderTest, LargeSectorsAreCopiedWholeAndSkippedWhole) {
    // Sectors larger than the reader's window, read in full, in part and cut
    // short by the end of the file.
    Sector big = sector(0, 0, 1, 6, 0, 0);
    // The low byte of i * 7 + i / 256 differs between neighbouring 256-byte stretches, so a piece
    // copied from the wrong place does not compare equal.
    for (int i = 0; i < 40000; ++i) {
        big.data.push_back(static_cast<std::uint8_t>(i * 7 + i / 256));
    }
    Sector last = big;
    last.r = 3;
    const Image built = d88w::build({withTrack(0, {big, sector(0, 0, 2, 1, 256, 0x22), last})});
    ASSERT_TRUE(openBytes(built.bytes));
    ASSERT_TRUE(image.selectDisk(0));
    // Whatever part of the large sector is copied, the byte after it stays as it was, and R2
    // behind the 40000 bytes must still be found.
    for (std::int32_t max : {40000, 39999, 9000, 8192, 8191, 1}) {
        SCOPED_TRACE(max);
        EXPECT_EQ(read(0, 0, 0, 1, 6, max), max);
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + max, big.data.begin()));
        EXPECT_EQ(buffer[static_cast<std::size_t>(max)], 0xEE);
        EXPECT_EQ(read(0, 0, 0, 2, 1, 256), 256);
        EXPECT_EQ(buffer[255], 0x22);
    }
    const std::size_t third = built.sectorPos[0].at(0)[2];
    // The file ends 30000 bytes into the data of the third sector, with its header whole.
    ASSERT_TRUE(openBytes(Bytes(built.bytes.begin(), built.bytes.begin() + static_cast<long>(third + 16 + 30000))));
    ASSERT_TRUE(image.selectDisk(0));
    EXPECT_EQ(read(0, 0, 0, 3, 6, 40000), 30000);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 30000, big.data.begin()));
    EXPECT_EQ(read(0, 0, 0, 3, 6, 5000), 5000);
    // Three IDs of 4 bytes: the third sector is listed although its data is cut off, as its header
    // is complete.
    EXPECT_EQ(image.listSectorIds(0, buffer.data(), 64), 12);
}

TEST_F(ReaderTest, SectorCountsEndTheScan) {
    // The scan stops at a header giving 0 sectors before comparing its ID,
    // and at the header whose count is its position + 1 after comparing it.
    auto counted = [](std::uint8_t r, std::uint16_t count) {
        Sector s = sector(0, 0, r, 1, 256, r);
        s.count = count;
        return s;
    };
    struct Case {
        std::vector<Sector> sectors;
        int r;
        std::int32_t expected;
    };
    // In the third case R2 is at position 1 with count 2 = 1 + 1, so it is compared, found and
    // would end the scan. In the fourth R1 already has count 1 = 0 + 1, so R2 is not reached. In
    // the last R3 ends the scan before R4.
    const std::vector<Case> cases = {
        {{counted(1, 0)}, 1, 0},
        {{counted(1, 2), counted(2, 0), counted(3, 3)}, 3, 0},
        {{counted(1, 2), counted(2, 2)}, 2, 256},
        {{counted(1, 1), counted(2, 1)}, 2, 0},
        {{counted(1, 9), counted(2, 9), counted(3, 3)}, 3, 256},
        {{counted(1, 9), counted(2, 9), counted(3, 3), counted(4, 9)}, 4, 0},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        openDisks({withTrack(2, cases[i].sectors)});
        ASSERT_TRUE(image.selectDisk(0));
        EXPECT_EQ(read(2, 0, 0, cases[i].r, 1, 256), cases[i].expected);
    }
}

TEST_F(ReaderTest, ScanThatNeverMatchesItsCountsEndsAtTheEndOfTheFile) {
    // Counts of 100 let the scan of track 0 run on into track 1, where it
    // finds sector 7, and then on to the end of the file.
    Sector a = sector(0, 0, 1, 1, 256, 1);
    a.count = 100;
    Sector b = a;
    b.r = 2;
    Sector c = a;
    c.r = 7;
    c.data.assign(256, 7);
    // The last header's count is already behind its position: nothing but
    // the end of the file ends the scan.
    Sector d = b;
    d.count = 2;
    Disk disk = withTrack(0, {a, b});
    disk.tracks[1].sectors = {c, d};
    openDisks({disk});
    ASSERT_TRUE(image.selectDisk(0));
    EXPECT_EQ(read(0, 0, 0, 7, 1, 256), 256);
    EXPECT_EQ(buffer[0], 7);
    EXPECT_EQ(read(0, 0, 0, 8, 1, 256), 0);
    // Four headers were passed, two from each track, at 4 bytes an ID.
    EXPECT_EQ(image.listSectorIds(0, buffer.data(), 4096), 16);
}

TEST_F(ReaderTest, TruncatedTrackEndsTheScanAndCountsOnlyDeliveredBytes) {
    const Image built = d88w::build({withTrack(0, {sector(0, 0, 1, 1, 256, 1),
                                                   sector(0, 0, 2, 1, 256, 2)})});
    const std::size_t second = built.sectorPos[0].at(0)[1];
    // Cut inside the second header, then inside its data.
    Bytes bytes(built.bytes.begin(), built.bytes.begin() + static_cast<long>(second + 8));
    ASSERT_TRUE(openBytes(bytes));
    ASSERT_TRUE(image.selectDisk(0));
    EXPECT_EQ(read(0, 0, 0, 1, 1, 256), 256);
    EXPECT_EQ(read(0, 0, 0, 2, 1, 256), 0);
    EXPECT_EQ(image.listSectorIds(0, buffer.data(), 64), 4);

    // Now the header is whole and 100 data bytes remain.
    bytes.assign(built.bytes.begin(), built.bytes.begin() + static_cast<long>(second + 16 + 100));
    ASSERT_TRUE(openBytes(bytes));
    ASSERT_TRUE(image.selectDisk(0));
    EXPECT_EQ(read(0, 0, 0, 2, 1, 256), 100);
    EXPECT_EQ(buffer[99], 2);
    EXPECT_EQ(buffer[100], 0xEE);
    // A single read reports the 100 bytes it got, but a run counts whole steps only: the second
    // step needs 256 bytes, so the result stays at the first 256.
    EXPECT_EQ(image.readSectors(0, 0, 0, 1, 1, buffer.data(), 512), 256);
}

TEST_F(ReaderTest, TrackOffsetsAreUnsignedAndBoundedByTheDiskSize) {
    // The second disk's track 0 entry 0xFFFFFFF0 would be -16 as a signed
    // value and point at the sector planted at the end of the first disk.
    Disk first = withTrack(0, {sector(0, 0, 1, 1, 256, 0x55)});
    Disk second;
    second.trackOffsets[0] = 0xFFFFFFF0u;
    Image built = d88w::build({first, second});
    // The last 16 bytes of the first disk, where a header with R1's ID and a data size of 16 is
    // placed. Were the offset taken as signed, the read would find it there.
    const std::size_t planted = built.diskPos[1] - 16;
    std::memcpy(built.bytes.data() + planted, built.bytes.data() + built.sectorPos[0].at(0)[0], 16);
    d88w::putU16(built.bytes, planted + 14, 16);
    ASSERT_TRUE(openBytes(built.bytes));
    ASSERT_TRUE(image.selectDisk(1));
    EXPECT_EQ(read(0, 0, 0, 1, 1, 256), 0);
    EXPECT_EQ(image.listSectorIds(0, buffer.data(), 64), 0);

    // With a disk size as large, the guard passes and the seek lands past
    // the end of the file.
    d88w::putU32(built.bytes, built.diskPos[1] + 0x1C, 0xFFFFFFFFu);
    ASSERT_TRUE(openBytes(built.bytes));
    ASSERT_TRUE(image.selectDisk(1));
    EXPECT_EQ(read(0, 0, 0, 1, 1, 256), 0);
    EXPECT_EQ(image.listSectorIds(0, buffer.data(), 64), 0);
}

// Writes `records` at their positions into a sparse file; false where the
// file system cannot hold it.
TEST_F(ReaderTest, PositionsBeyondTwoGiBAreUnsigned) {
    const std::string path = scratch.path("far.d88");
    const Image built = d88w::build({withTrack(0, {sector(0, 0, 1, 1, 256, 0x77)})});
    // Everything after the disk header, which is the one sector's header and its data, to be
    // placed far into the file on its own.
    const Bytes track(built.bytes.begin() + kDiskHeaderSize, built.bytes.end());
    Bytes header(built.bytes.begin(), built.bytes.begin() + kDiskHeaderSize);

    // The next disk's header lies at the first disk's size; the scan takes
    // none that begins at 2 GiB or beyond.
    for (std::uint32_t size : {0x7FFFFFFFu, 0x80000000u}) {
        SCOPED_TRACE(size);
        d88w::putU32(header, 0x1C, size);
        if (!d88w::writeSparse(path, {{0, header}, {size, header}})) {
            GTEST_SKIP() << "no room for a sparse file of 2 GiB";
        }
        ASSERT_TRUE(image.open(path.c_str()));
        // With 0x7FFFFFFF the second header begins one byte below 2 GiB and is counted; with
        // 0x80000000 it is there too but the scan does not take it.
        EXPECT_EQ(image.diskCount(), size < 0x80000000u ? 2 : 1);
    }

    // Track 0 lies 2 GiB after the disk header; it is there only for a disk
    // size that reaches it.
    d88w::putU32(header, 0x20, 0x80000000u);
    for (std::uint32_t size : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(size);
        d88w::putU32(header, 0x1C, size);
        ASSERT_TRUE(d88w::writeSparse(path, {{0, header}, {k2p31, track}}));
        ASSERT_TRUE(image.open(path.c_str()));
        ASSERT_TRUE(image.selectDisk(0));
        // The track offset is 0x80000000. A disk of 0x7FFFFFFF bytes does not reach it, and one of
        // exactly 0x80000000 does, as an offset equal to the size is accepted.
        const bool reached = size >= 0x80000000u;
        EXPECT_EQ(read(0, 0, 0, 1, 1, 256), reached ? 256 : 0);
        EXPECT_EQ(buffer[0], reached ? 0x77 : 0xEE);
        EXPECT_EQ(image.listSectorIds(0, buffer.data(), 64), reached ? 4 : 0);
    }
}

TEST_F(ReaderTest, TrackOffsetEqualToTheDiskSizeIsAccepted) {
    // The track lies right after the disk's declared end.
    const Image built = d88w::build({withTrack(0, {sector(0, 0, 1, 1, 256, 0x5A)})});
    // The track starts at 688, right after the header. Only the declared size is changed; the
    // sector's bytes are in the file both times, so the 0 for 687 comes from the bound.
    for (std::uint32_t size : {688u, 687u}) {
        SCOPED_TRACE(size);
        Bytes bytes = built.bytes;
        d88w::putU32(bytes, 0x1C, size);
        ASSERT_TRUE(openBytes(bytes));
        ASSERT_TRUE(image.selectDisk(0));
        EXPECT_EQ(read(0, 0, 0, 1, 1, 256), size == 688 ? 256 : 0);
    }
}

// ---- Runs of sectors ---------------------------------------------------------

class RunTest : public ReaderTest {
protected:
    void SetUp() override {
        // The disk fills the whole track table, so runs can be started on the last track as well
        // as the first. `disk` is kept to work out the expected bytes.
        disk = d88w::formattedDisk(9, kMaxTracks);
        openDisks({disk});
        ASSERT_TRUE(image.selectDisk(0));
    }
    Disk disk;
};

TEST_F(RunTest, WorkedExamplesAndWrapsAcrossHeadsAndCylinders) {
    struct Case {
        int track, c, h, r;
        std::int32_t total, result;
    };
    // From track 1 R16, 600 bytes are 256 there, 256 from track 2 R1 and 88 from R2. From track
    // 163 R15 only R15 and R16 exist, so 512 of 768 bytes are read. The first case takes 15
    // sectors of track 0 and 5 of track 1.
    for (const Case& k : {Case{0, 0, 0, 2, 5120, 5120}, Case{1, 0, 1, 16, 600, 600},
                          Case{163, 81, 1, 15, 768, 512}, Case{6, 3, 0, 11, 11264, 11264},
                          Case{35, 17, 1, 2, 510, 510}}) {
        SCOPED_TRACE(k.track);
        buffer.assign(buffer.size(), 0xEE);
        ASSERT_EQ(image.readSectors(k.track, k.c, k.h, k.r, 1, buffer.data(), k.total), k.result);
        const Bytes want = d88w::expectedBlock(disk, k.track, k.r, 0, k.result);
        ASSERT_EQ(want.size(), static_cast<std::size_t>(k.result));
        EXPECT_TRUE(std::equal(want.begin(), want.end(), buffer.begin()));
        // The byte after the data is checked for complete runs only, since a run that stops can
        // leave uncounted bytes of the sector it stopped at.
        if (k.result == k.total) {
            EXPECT_EQ(buffer[static_cast<std::size_t>(k.total)], 0xEE);
        }
    }
}

TEST_F(RunTest, RunFollowsTheIdsItComputesNotThePositions) {
    // Track index and cylinder/head are stepped side by side: a run started
    // with a head that disagrees with the track index finds nothing there.
    EXPECT_EQ(image.readSectors(2, 1, 1, 1, 1, buffer.data(), 256), 0);
    // No sector on this disk has size code 2, so not even the first step is found.
    EXPECT_EQ(image.readSectors(0, 0, 0, 16, 2, buffer.data(), 256), 0);
    for (std::int32_t total : {0, -1, INT32_MIN}) {
        EXPECT_EQ(image.readSectors(0, 0, 0, 1, 1, buffer.data(), total), 0);
    }
}

TEST_F(RunTest, SectorRangeDecidesWhereARunWraps) {
    // With the range 3 to 4, a run from track 0 R4 goes on at track 1 R3 and then R4: three steps,
    // 768 bytes.
    image.setSectorRange(3, 4);
    ASSERT_EQ(image.readSectors(0, 0, 0, 4, 1, buffer.data(), 768), 768);
    Bytes want = d88w::expectedBlock(disk, 0, 4, 0, 256);
    for (int r : {3, 4}) {
        const Bytes next = d88w::expectedBlock(disk, 1, r, 0, 256);
        want.insert(want.end(), next.begin(), next.end());
    }
    EXPECT_TRUE(std::equal(want.begin(), want.end(), buffer.begin()));

    // A start above the last sector never wraps; first above last is stored as given.
    image.setSectorRange(16, 1);
    // R2 is already above the last sector 1, so the run counts on to R16 and ends at R17, which is
    // not there: 15 sectors.
    EXPECT_EQ(image.readSectors(0, 0, 0, 2, 1, buffer.data(), 20 * 256), 15 * 256);
    // R1 is the last sector of the range, so the run moves to the next track and starts there at
    // the first sector of the range, R16.
    EXPECT_EQ(image.readSectors(0, 0, 0, 1, 1, buffer.data(), 512), 512);
    const Bytes wrapped = d88w::expectedBlock(disk, 1, 16, 0, 256);
    EXPECT_TRUE(std::equal(wrapped.begin(), wrapped.end(), buffer.begin() + 256));
}

TEST_F(ReaderTest, RunStopsBeforeASectorShorterThanItsStep) {
    openDisks({withTrack(0, {sector(0, 0, 1, 1, 256, 1), sector(0, 0, 2, 1, 512, 2),
                             sector(0, 0, 3, 1, 255, 3), sector(0, 0, 4, 1, 256, 4)})});
    ASSERT_TRUE(image.selectDisk(0));
    // R2 stores 512 bytes but gives only its step of 256. R3 is one byte short of its step and
    // stops the run at 512.
    EXPECT_EQ(image.readSectors(0, 0, 0, 1, 1, buffer.data(), 1024), 512);
    EXPECT_EQ(buffer[256], 2);
    EXPECT_EQ(buffer[511], 2);
    // The short sector's bytes are copied after the whole steps, uncounted.
    EXPECT_EQ(buffer[512], 3);
    // The step is what the run still needs, up to the sector size, so R3's 255 bytes are enough
    // for 255 but not for 256.
    EXPECT_EQ(image.readSectors(0, 0, 0, 3, 1, buffer.data(), 255), 255);
    EXPECT_EQ(image.readSectors(0, 0, 0, 3, 1, buffer.data(), 256), 0);
}

TEST_F(ReaderTest, SizeCodesWithoutAPositiveStepAreRefused) {
    // Codes 24 and 255 have sectors of their own with matching IDs, so the refusals below come
    // from the size and not from a failed search.
    openDisks({withTrack(0, {sector(0, 0, 1, 23, 256, 1), sector(0, 0, 1, 24, 256, 2),
                             sector(0, 0, 1, 0, 256, 3), sector(0, 0, 1, 255, 256, 4)})});
    ASSERT_TRUE(image.selectDisk(0));
    // The step is 128 shifted left by the code: 23 gives 1073741824, the largest that a signed
    // 32-bit integer holds, and 24 would give 2147483648. The run takes the smaller of step and
    // total, here 256.
    EXPECT_EQ(image.readSectors(0, 0, 0, 1, 23, buffer.data(), 256), 256);
    EXPECT_EQ(image.readSectors(0, 0, 0, 1, 0, buffer.data(), 128), 128);
    for (int n : {24, 31, 32, 255, -1, INT32_MIN}) {
        EXPECT_EQ(image.readSectors(0, 0, 0, 1, n, buffer.data(), 256), 0) << n;
    }
    // Reading a single sector uses the code only as part of the ID, so 24 is no obstacle here.
    EXPECT_EQ(read(0, 0, 0, 1, 24, 256), 256);
}

TEST_F(ReaderTest, WalkYieldsEachSectorsPlaceAndMarksAndSaysWhereItStopped) {
    // Track 0 stores R2 before R1, and R1 a second time; R3 is short.
    Disk disk = withTrack(0, {sector(0, 0, 2, 1, 300, 2), sector(0, 0, 1, 1, 256, 1),
                              sector(0, 0, 1, 1, 256, 9), sector(0, 0, 3, 1, 200, 3)});
    disk.tracks[0].sectors[0].status = 0xB0;
    disk.tracks[0].sectors[1].deleted = 0x10;
    const Image built = d88w::build({disk});
    openDisks({disk});
    ASSERT_TRUE(image.selectDisk(0));
    const auto& pos = built.sectorPos[0].at(0);
    for (bool countCopies : {false, true}) {
        SCOPED_TRACE(countCopies);
        // The first argument in braces is the start: track, cylinder, head and sector. R1 is
        // stored second, so the first step must come from pos[1] and the second from pos[0].
        SectorRun run(image, {0, 0, 0, 1}, 1, 1000, countCopies);
        RunSector s{};
        ASSERT_TRUE(run.next(&s));
        EXPECT_EQ(s.dataPos, static_cast<std::int64_t>(pos[1] + 16));
        EXPECT_EQ(s.runPos, 0);
        EXPECT_EQ(s.take, 256);
        EXPECT_EQ(s.deleted, 0x10);
        EXPECT_EQ(s.status, 0);
        // With counting on, the second R1 is noticed; with it off, the answer is 1 whatever else
        // is stored. The place is that of the first copy either way.
        EXPECT_EQ(s.copies, countCopies ? 2 : 1);
        ASSERT_TRUE(run.next(&s));
        EXPECT_EQ(s.dataPos, static_cast<std::int64_t>(pos[0] + 16));
        EXPECT_EQ(s.runPos, 256);
        EXPECT_EQ(s.status, 0xB0);
        EXPECT_EQ(s.copies, 1);
        // R3 holds 200 of the 256 bytes its step needs. The run ends at the 512 bytes of R1 and
        // R2, and the end names the sector, its stored size and its position.
        EXPECT_FALSE(run.next(&s));
        EXPECT_EQ(run.end().bytes, 512);
        EXPECT_EQ(run.end().why, RunStop::shortSector);
        EXPECT_EQ(run.end().at.sector, 3);
        EXPECT_EQ(run.end().stored, 200);
        EXPECT_EQ(run.end().dataPos, static_cast<std::int64_t>(pos[3] + 16));
    }
    // The last step takes only what the run still needs; then the run is
    // complete, or stops at the first sector it cannot find.
    SectorRun shortRun(image, {0, 0, 0, 2}, 1, 456);
    RunSector s{};
    ASSERT_TRUE(shortRun.next(&s));
    ASSERT_TRUE(shortRun.next(&s));
    EXPECT_EQ(s.take, 200);
    // next() returns false for a finished run as well as a broken one, so the reason has to be
    // taken from end().
    EXPECT_FALSE(shortRun.next(&s));
    EXPECT_EQ(shortRun.end().why, RunStop::complete);
    EXPECT_EQ(shortRun.end().bytes, 456);
    SectorRun missing(image, {0, 0, 0, 4}, 1, 256);
    EXPECT_FALSE(missing.next(&s));
    EXPECT_EQ(missing.end().why, RunStop::missing);
    EXPECT_EQ(missing.end().at.sector, 4);
    EXPECT_EQ(missing.end().bytes, 0);
}

TEST_F(ReaderTest, DataCutOffByTheEndOfTheFileIsShort) {
    const Bytes bytes = d88w::build({withTrack(0, {sector(0, 0, 1, 1, 256, 1)})}).bytes;
    for (std::size_t cut : {std::size_t{0}, std::size_t{1}}) {
        SCOPED_TRACE(cut);
        ASSERT_TRUE(openBytes(Bytes(bytes.begin(), bytes.end() - static_cast<long>(cut))));
        ASSERT_TRUE(image.selectDisk(0));
        SectorRun run(image, {0, 0, 0, 1}, 1, 256);
        RunSector s{};
        EXPECT_EQ(run.next(&s), cut == 0);
        // With the whole file one step completes the run, and end() says so without a further call
        // of next(). With the last byte gone, 255 of 256 remain and no step is given.
        EXPECT_EQ(run.end().why, cut == 0 ? RunStop::complete : RunStop::shortSector);
        EXPECT_EQ(run.end().stored, cut == 0 ? 0 : 255);
    }
}

// ---- Listing the IDs of a track ------------------------------------------------

TEST_F(ReaderTest, ListingGivesIdsInStoredOrderAndWholeRecordsOnly) {
    openDisks({withTrack(3, {sector(1, 1, 9, 1, 256, 0), sector(1, 1, 1, 1, 10, 0),
                             sector(7, 0, 5, 3, 0, 0)})});
    ASSERT_TRUE(image.selectDisk(0));
    // The third ID belongs to a sector without data; it is listed like the others.
    const std::uint8_t ids[] = {1, 1, 9, 1, 1, 1, 1, 1, 7, 0, 5, 3};
    struct Case {
        std::int32_t max, written;
    };
    for (const Case& c : {Case{64, 12}, Case{12, 12}, Case{11, 8}, Case{6, 4}, Case{4, 4},
                          Case{3, 0}, Case{0, 0}, Case{-5, 0}}) {
        SCOPED_TRACE(c.max);
        buffer.assign(buffer.size(), 0xEE);
        // An ID is written whole or not at all: 11 bytes have room for two IDs, 6 for one and 3
        // for none, and a negative size counts as no room.
        EXPECT_EQ(image.listSectorIds(3, buffer.data(), c.max), c.written);
        EXPECT_EQ(std::memcmp(buffer.data(), ids, static_cast<std::size_t>(c.written)), 0);
        EXPECT_EQ(buffer[static_cast<std::size_t>(c.written)], 0xEE);
    }
    EXPECT_EQ(image.listSectorIds(2, buffer.data(), 64), 0);
}

TEST_F(ReaderTest, ListingGoesOnPastHeadersGivingZeroSectors) {
    auto counted = [](std::uint8_t r, std::uint16_t count) {
        Sector s = sector(0, 0, r, 1, 16, 0);
        s.count = count;
        return s;
    };
    openDisks({withTrack(0, {counted(1, 0), counted(2, 0), counted(3, 3), counted(4, 0)})});
    ASSERT_TRUE(image.selectDisk(0));
    // The two zero counts do not end the list. The third header does, its count 3 being its
    // position 2 + 1, so R4 is left out and 12 bytes are written.
    EXPECT_EQ(image.listSectorIds(0, buffer.data(), 64), 12);
    EXPECT_EQ(buffer[8 + 2], 3);
    // The same zero count does end the search of a read, so a sector that is listed cannot always
    // be read.
    EXPECT_EQ(read(0, 0, 0, 1, 1, 16), 0);
}

}  // namespace

// ---- An image in memory ------------------------------------------------------

namespace {

// Adds two numbers for a stretch of bytes, its length and a hash, so the answers stay short even
// for large reads. The unsigned arithmetic wraps by definition, and a count of 0 leaves the
// starting value.
void hashInto(std::vector<std::int64_t>& out, const std::uint8_t* bytes, std::int32_t count) {
    std::uint64_t hash = 14695981039346656037u;
    for (std::int32_t i = 0; i < count; ++i) {
        hash = (hash ^ bytes[i]) * 1099511628211u;
    }
    out.push_back(count);
    out.push_back(static_cast<std::int64_t>(hash));
}

// Each sector the track lists, found with its copies counted, and a run of
// three tracks' worth from its first.
void trackAnswers(D88Image& image, std::int32_t track, Bytes& buffer, std::vector<std::int64_t>& out) {
    std::uint8_t ids[4 * 64];
    // There is room for 64 IDs; on a track with more, the sectors beyond these are not looked up.
    const std::int32_t listed = image.listSectorIds(track, ids, sizeof ids);
    hashInto(out, ids, listed);
    for (std::int32_t i = 0; i + 4 <= listed; i += 4) {
        // Zeroed for each sector, so fields a failed search may leave alone still compare equal
        // between the two readers.
        RunSector s{};
        out.push_back(image.findSector({track, ids[i], ids[i + 1], ids[i + 2]}, ids[i + 3], true, &s));
        out.insert(out.end(), {s.dataPos, s.status, s.deleted, s.copies, s.size, s.stored});
    }
    // `ids` is not initialised, so its first ID may be used only when one was listed. Codes above
    // 7, a sector size of more than 16384 bytes, are not tried as runs.
    if (listed >= 4 && ids[3] <= 7) {
        RunEnd end{};
        const std::int32_t got =
            image.readRun({track, ids[0], ids[1], ids[2]}, ids[3], buffer.data(), 3 * 16 * 256, &end);
        hashInto(out, buffer.data(), got);
        out.insert(out.end(), {end.bytes, static_cast<std::int64_t>(end.why), end.at.track, end.at.sector,
                               end.dataPos, end.stored});
    }
}

// Every answer the reader gives of the open image: its disks, each disk's
// header and check, each track's sectors and runs, and reads about the
// window's size at the places where the end or a window falls.
std::vector<std::int64_t> answers(D88Image& image) {
    Bytes buffer(0x20000);
    std::vector<std::int64_t> out{image.fileSize(), image.diskCount()};
    // One index past the last disk is asked for as well, so the offset after the last disk and the
    // refused selection are among the answers.
    for (std::int32_t d = 0; d <= image.diskCount(); ++d) {
        out.push_back(image.diskOffset(d));
        out.push_back(image.selectDisk(d));
        out.insert(out.end(), {image.mediaType(), image.selectedOffset(), image.selectedSize()});
        hashInto(out, reinterpret_cast<const std::uint8_t*>(image.diskName()),
                 static_cast<std::int32_t>(std::strlen(image.diskName())));
        if (d < image.diskCount()) {
            const DiskCheck c = image.checkDisk();
            out.insert(out.end(), {c.problems, c.fileSize, c.badTrack, c.badTrackOffset, c.firstTrack,
                                   c.firstCount, c.firstSizeCode});
            for (std::int32_t t = 0; t < kMaxTracks; ++t) {
                trackAnswers(image, t, buffer, out);
            }
        }
    }
    const std::int64_t size = image.fileSize();
    // For images smaller than the window some of these positions are negative, so reads before the
    // start are compared as well as those at the end and far beyond it.
    for (const std::int64_t pos : {std::int64_t{0}, std::int64_t{1}, size / 2, size - kWindowSize, size - 17,
                                   size - 1, size, size + 1, k2p31}) {
        for (const std::int32_t count : {0, 1, 17, kWindowSize - 1, kWindowSize, kWindowSize + 1}) {
            // The number of bytes delivered is used as the length to hash, so old contents of the
            // buffer behind a short read do not count.
            hashInto(out, buffer.data(), image.readAt(pos, buffer.data(), count));
        }
    }
    return out;
}

// A disk of small sectors on two tracks, and one with a sector larger than
// the file's window, one that says it is larger than it is and a track
// table that points outside the disk.
Disk smallDisk(std::uint8_t seed) {
    Disk disk = d88w::formattedDisk(seed, 2);
    for (auto& [index, track] : disk.tracks) {
        // Two tracks of four sectors, each 16 + 128 bytes, keep the image small enough to run all
        // the answers again at each length it is cut to.
        track.sectors.resize(4);
        for (Sector& s : track.sectors) {
            s.n = 0;
            s.data.resize(128);
        }
    }
    return disk;
}

Disk oddDisk() {
    Disk disk = withTrack(0, {sector(0, 0, 1, 7, 0x4000, 0x11), sector(0, 0, 2, 1, 256, 0x22),
                              sector(0, 0, 2, 1, 256, 0x33)});
    // 300 is declared where 256 bytes are stored, so a scan that skips by the declared size looks
    // for the next header 44 bytes after its true start.
    disk.tracks[0].sectors[1].dataSize = 300;
    disk.tracks[1].sectors = {sector(0, 1, 1, 6, 0x2000, 0x44)};
    disk.trackOffsets[5] = 0x7FFFFFF0;
    return disk;
}

}  // namespace

TEST(MemoryImageTest, EveryAnswerIsTheFileOfTheSameBytes) {
    d88w::Scratch scratch;
    const std::string path = scratch.path("image.d88");
    D88Image fromFile;
    D88Image fromMemory;
    // The caller must already have written the same bytes to `path`; this only opens both and
    // compares. A failed assertion leaves the lambda, not the test.
    const auto same = [&](const Bytes& bytes) {
        ASSERT_TRUE(fromFile.open(path.c_str()));
        ASSERT_TRUE(fromMemory.openBytes(bytes.data(), static_cast<std::int64_t>(bytes.size())));
        ASSERT_EQ(answers(fromMemory), answers(fromFile));
    };
    Disk system = d88w::formattedDisk(3);
    d88w::sign(system);
    Disk padding;
    padding.size = 0;
    // An image of no disks, an ordinary pair, and a mixture that ends in a disk of size 0, which
    // the scan enters again and again until the table is full.
    const std::vector<std::vector<Disk>> images = {
        {},
        {d88w::formattedDisk(1), system},
        {oddDisk(), smallDisk(2), padding},
    };
    for (std::size_t i = 0; i < images.size(); ++i) {
        SCOPED_TRACE("image " + std::to_string(i));
        const Bytes bytes = d88w::build(images[i]).bytes;
        ASSERT_TRUE(d88w::writeFile(path, bytes));
        same(bytes);
    }
    // Every truncation of an image of two disks, cut short from its end.
    Bytes bytes = d88w::build({smallDisk(4), smallDisk(5)}).bytes;
    ASSERT_TRUE(d88w::writeFile(path, bytes));
    while (!bytes.empty()) {
        // The bytes and the file lose one byte each in step, and the comparison comes after the
        // cut, so the empty image is the last one checked.
        bytes.pop_back();
        std::filesystem::resize_file(path, bytes.size());
        SCOPED_TRACE("cut to " + std::to_string(bytes.size()));
        same(bytes);
    }
}

TEST(MemoryImageTest, ANegativeSizeOpensNothingAndClosingForgetsTheBytes) {
    const Bytes bytes = d88w::build({d88w::formattedDisk(1, 2)}).bytes;
    D88Image image;
    ASSERT_TRUE(image.openBytes(bytes.data(), static_cast<std::int64_t>(bytes.size())));
    EXPECT_EQ(image.diskCount(), 1);
    // A refused open does not keep the image that was open before: its disk count is gone and no
    // disk can be selected.
    EXPECT_FALSE(image.openBytes(bytes.data(), -1));
    EXPECT_EQ(image.diskCount(), 0);
    EXPECT_FALSE(image.selectDisk(0));
    ASSERT_TRUE(image.openBytes(bytes.data(), static_cast<std::int64_t>(bytes.size())));
    // Closing is the same call as for a file, and it ends an image in memory too.
    ASSERT_TRUE(image.open(nullptr));
    EXPECT_EQ(image.fileSize(), 0);
    EXPECT_FALSE(image.selectDisk(0));
}
