// Reader for D88 floppy-disk image files.
//
// A D88 file holds one or more disks stored back to back. Each disk starts
// with a 688-byte disk header whose size field says where the next disk
// starts; the header's track table points at each track's first sector
// header. Every sector is a 16-byte sector header followed by its data.
//
//   Disk header (688 bytes, offsets from the start of the disk)
//   +0x00  17  disk name (NUL-terminated when shorter than 16 characters)
//   +0x11   9  reserved
//   +0x1A   1  write-protect flag
//   +0x1B   1  media type
//   +0x1C   4  disk size, u32 LE: the next disk starts this far from here
//   +0x20 656  track table: 164 x u32 LE, offset of the track's first
//              sector header from the start of this disk; 0 = absent
//
//   Sector header (16 bytes, followed by `data size` bytes of data)
//   +0x00   1  C  cylinder   -+
//   +0x01   1  H  head        |  sector ID
//   +0x02   1  R  sector      |
//   +0x03   1  N  size code  -+
//   +0x04   2  number of sectors in this track, u16 LE
//   +0x06   1  recording density
//   +0x07   1  deleted-data mark: 0x10 when the sector holds deleted data
//   +0x08   1  status the controller gave when the disk was dumped; 0 = good
//   +0x09   5  reserved
//   +0x0E   2  data size, u16 LE
//
// Values from the file are untrusted: sizes and offsets are unsigned 32-bit
// values, file positions are computed in 64 bits, and every seek and read is
// checked. Nothing is allocated and nothing is thrown; failures are reported
// by `false` or by a byte count of 0.
#ifndef D88CUT_D88_D88_IMAGE_H
#define D88CUT_D88_D88_IMAGE_H

#include <cstdint>

#include "d88/image_source.h"

// Disk header.
constexpr std::int32_t kDiskHeaderSize = 0x2B0;
constexpr std::int32_t kDiskNameOffset = 0x00;
constexpr std::int32_t kDiskNameMaxLength = 16;
constexpr std::int32_t kMediaTypeOffset = 0x1B;
constexpr std::int32_t kDiskSizeOffset = 0x1C;
constexpr std::int32_t kTrackTableOffset = 0x20;
constexpr std::int32_t kTrackEntrySize = 4;
constexpr std::int32_t kMaxTracks = 164;
constexpr std::int32_t kMaxDisks = 64;
static_assert(kTrackTableOffset + kMaxTracks * kTrackEntrySize == kDiskHeaderSize,
              "the track table fills the rest of the disk header");

// The scan stops where the next disk would begin at this file position or
// beyond, as though its header could not be read there.
constexpr std::int64_t kDiskOffsetLimit = std::int64_t{1} << 31;

// Sector header.
constexpr std::int32_t kSectorHeaderSize = 16;
constexpr std::int32_t kSectorCylinderOffset = 0;
constexpr std::int32_t kSectorHeadOffset = 1;
constexpr std::int32_t kSectorNumberOffset = 2;
constexpr std::int32_t kSectorSizeCodeOffset = 3;
constexpr std::int32_t kSectorCountOffset = 4;
constexpr std::int32_t kSectorDeletedOffset = 7;
constexpr std::int32_t kSectorStatusOffset = 8;
constexpr std::int32_t kSectorDataSizeOffset = 14;
constexpr std::int32_t kSectorIdSize = 4;

// A run of sectors steps by 128 << size code; larger codes would not give a
// positive 32-bit step.
constexpr std::int32_t kMaxSizeCode = 23;

// Media types a D88 header can give: 2D, 2DD, 2HD, 1D, 1DD.
constexpr std::int32_t kMediaTypes[] = {0x00, 0x10, 0x20, 0x30, 0x40};
// Size codes a floppy controller can read: 128 to 16,384 bytes a sector.
constexpr std::int32_t kMaxPlausibleSizeCode = 7;

// Where a run looks for a sector: the track index and the ID it seeks
// there (the size code stays the run's).
struct SectorAddress {
    std::int32_t track;
    std::int32_t cylinder;
    std::int32_t head;
    std::int32_t sector;
};

// A sector of a run as the walk finds it.
struct RunSector {
    SectorAddress at;
    std::int64_t dataPos;   // file position of its data
    std::int32_t runPos;    // bytes of the run before this sector's step
    std::int32_t take;      // bytes of the run it holds, from its first on
    std::uint8_t status;    // the controller status the dump recorded
    std::uint8_t deleted;   // the deleted-data mark
    std::int32_t copies;    // sectors of the track with this ID (counted on request, else 1)
    // What its header gives as its data size, and how much of that the
    // file holds (a truncated dump ends inside it): a run needs only its
    // step of it, a mend the whole.
    std::int32_t size;
    std::int32_t stored;
};

enum class RunStop : std::uint8_t {
    complete,     // every step was read
    missing,      // no sector carries the ID sought (or its track is absent)
    shortSector,  // the sector holds fewer bytes than its step
};

// How a run ended: the bytes of its whole steps, and for a run that came up
// short, the sector where it stopped.
struct RunEnd {
    std::int32_t bytes;
    RunStop why;
    SectorAddress at;
    std::int64_t dataPos;  // shortSector: where its data lies
    std::int32_t stored;   // shortSector: the bytes it holds
};

// What a disk header gets wrong, as bits of DiskCheck::problems.
enum DiskProblem : std::uint32_t {
    kSizeBelowHeader = 1u << 0,     // the disk size cannot even hold its header
    kSizePastEnd = 1u << 1,         // the disk reaches past the end of the file
    kTrackInsideHeader = 1u << 2,   // a track offset points into the header
    kTrackOutsideDisk = 1u << 3,    // a track offset lies at or past the disk's end
    kUnknownMediaType = 1u << 4,
    kNoTrack = 1u << 5,
    kFirstSectorMissing = 1u << 6,  // the first track's first header cannot be read
    kFirstSectorCount = 1u << 7,    // ... gives 0 sectors, or more than the disk holds
    kFirstSectorSizeCode = 1u << 8, // ... gives a size code no controller reads
};
// A first disk with one of these is no D88 disk at all. A disk that only
// reaches past the end of the file is a truncated dump, still worth reading.
constexpr std::uint32_t kNotAnImage = kSizeBelowHeader | kTrackInsideHeader | kTrackOutsideDisk |
                                      kFirstSectorMissing | kFirstSectorCount | kFirstSectorSizeCode;

struct DiskCheck {
    std::uint32_t problems;
    std::int64_t fileSize;
    std::int32_t badTrack;          // the first track whose offset is wrong
    std::uint32_t badTrackOffset;
    std::int32_t firstTrack;        // the first track present, or -1
    std::uint16_t firstCount;       // its first header's sector count
    std::uint8_t firstSizeCode;     // and size code
};

std::uint32_t readU32LE(const std::uint8_t* bytes);
std::uint16_t readU16LE(const std::uint8_t* bytes);

class D88Image {
public:
    D88Image();
    D88Image(const D88Image&) = delete;
    D88Image& operator=(const D88Image&) = delete;

    // Opens `path` and finds its disks; a null path closes the image.
    // False only when the file cannot be opened as an image file (see
    // ImageFile::open: a folder or a FIFO is none), with errno saying why.
    bool open(const char* path);
    // Reads the `size` bytes at `bytes` as open reads a file that holds
    // them, every answer the same; the caller keeps them, unchanged, until
    // the image is opened anew or closed. False, with no image open, for a
    // negative size or no bytes for a size above 0.
    bool openBytes(const std::uint8_t* bytes, std::int64_t size);
    std::int32_t diskCount() const { return numDisks; }
    // Reads the disk's header for the reads that follow; selecting the disk
    // that is selected already reads nothing.
    bool selectDisk(std::int32_t index);
    void setSectorRange(std::int32_t first, std::int32_t last);
    const char* diskName() const { return curDiskName; }
    std::int32_t mediaType() const { return curMediaType; }

    // Copies at most `maxBytes` of the data of the first sector of the track
    // whose ID is (cylinder, head, sector, sizeCode); returns the bytes
    // copied, 0 when there is no such sector.
    std::int32_t readSector(std::int32_t track, std::int32_t cylinder, std::int32_t head,
                            std::int32_t sector, std::int32_t sizeCode, std::uint8_t* dest,
                            std::int32_t maxBytes);
    // Reads `totalBytes` of consecutive sectors, one step of 128 << sizeCode
    // bytes per sector, moving on to the next track after `lastSector`.
    // Returns the bytes of the whole steps read before the first short one.
    std::int32_t readSectors(std::int32_t track, std::int32_t cylinder, std::int32_t head,
                             std::int32_t sector, std::int32_t sizeCode, std::uint8_t* dest,
                             std::int32_t totalBytes);
    // Writes the 4-byte IDs of the track's sectors in stored order, whole
    // records only; returns the bytes written.
    std::int32_t listSectorIds(std::int32_t track, std::uint8_t* dest, std::int32_t maxBytes);

    // Finds the first sector of `track` whose ID is (cylinder, head, sector,
    // sizeCode), as readSector does; `copies` counts the track's sectors
    // with that ID when `tallyCopies` asks for it (the scan then goes on to
    // the end of the track), else it is 1.
    bool findSector(const SectorAddress& at, std::int32_t sizeCode, bool tallyCopies, RunSector* found);
    // The sector a run seeks after `at`: the next number, or after
    // lastSector the first of the next track (head 0 to 1, or head 1 to the
    // next cylinder's head 0).
    SectorAddress nextAddress(const SectorAddress& at) const;
    // Reads `totalBytes` of the run from `first` as readSectors does, and
    // says in `end` where and why it stopped.
    std::int32_t readRun(const SectorAddress& first, std::int32_t sizeCode, std::uint8_t* dest,
                         std::int32_t totalBytes, RunEnd* end);
    // Copies up to `count` bytes from file position `pos`; returns the bytes
    // delivered.
    std::int32_t readAt(std::int64_t pos, std::uint8_t* dest, std::int32_t count);
    // The image's length in bytes, a file's or one in memory; 0 with no
    // image open.
    std::int64_t fileSize() const { return source.size(); }
    // What the selected disk's header gets wrong.
    DiskCheck checkDisk();
    std::int64_t selectedOffset() const { return curDiskOffset; }
    std::uint32_t selectedSize() const { return curDiskSize; }

    // Where the scan met each disk header; entry diskCount() is where it
    // stopped when it found fewer than kMaxDisks disks. -1 outside the table.
    std::int64_t diskOffset(std::int32_t index) const;

private:
    // Scans the disk headers from the start of the image.
    void findDisks();
    // Seeks to the first sector header of `track` of the selected disk.
    bool seekTrack(std::int32_t track);

    ImageSource source;
    std::int32_t numDisks;
    std::int32_t selected;  // the disk whose header was read last, or -1
    std::int32_t firstSector;
    std::int32_t lastSector;
    std::int64_t diskOffsets[kMaxDisks];
    std::uint32_t curDiskSize;
    std::int64_t curDiskOffset;
    std::uint32_t trackOffsets[kMaxTracks];
    std::int32_t curMediaType;
    char curDiskName[kDiskNameMaxLength + 1];
};

// The walk over a run of sectors that every reader of blocks shares: it
// yields each sector of the run with its place in the file, and ends at the
// first sector that is missing or shorter than its step. Steps are 128 <<
// sizeCode bytes; only the last may be shorter.
class SectorRun {
public:
    SectorRun(D88Image& image, const SectorAddress& first, std::int32_t sizeCode, std::int32_t totalBytes,
              bool tallyCopies = false);
    // The next sector of the run; false once the run is over.
    bool next(RunSector* sector);
    const RunEnd& end() const { return ended; }

private:
    D88Image& image;
    SectorAddress at;
    std::int32_t sizeCode;
    std::int32_t total;
    std::int32_t step;
    bool tallyCopies;
    bool over;
    RunEnd ended;
};

#endif
