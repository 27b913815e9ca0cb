// A disk's sectors track by track, as the mend weighs them: each sector's
// full ID, where its record lies, its size and status, its deleted mark, how
// many sectors of its track carry the same ID, and whether it is sound.
//
// The table is walked with the reader's own checked reads and the reader's
// rule for a track's end (the header whose sector count equals its place +
// 1, or a count of 0), so it sees what a read of the disk sees. Every count,
// offset and size of the file is untrusted: a track that the table cannot
// hold whole, or that leaves its disk, is marked and left as it stands.
#ifndef D88CUT_DUMPS_SECTOR_TABLE_H
#define D88CUT_DUMPS_SECTOR_TABLE_H

#include <cstdint>

#include "d88/d88_image.h"

// The most sectors a track of the table holds; a formatted track has 16,
// 26 or 8. A track with more is left as it stands.
constexpr std::int32_t kMaxTrackSectors = 64;

struct SectorEntry {
    std::uint8_t id[kSectorIdSize];  // C, H, R, N
    std::uint8_t status;
    std::uint8_t deleted;
    std::uint8_t copies;  // sectors of the track with this ID (at most 255 counted)
    bool sound;
    std::uint16_t dataSize;  // as its header gives it
    std::int32_t stored;     // of those, the bytes the file holds (fewer where it ends)
    std::int64_t headerPos;  // file position of its 16-byte header
};

// Why a track is left as the image has it.
enum class TrackState : std::uint8_t {
    absent,     // the track table gives no offset
    held,       // walked whole
    overLimit,  // more than kMaxTrackSectors sectors
    outside,    // its offset points into the disk header or past the disk
    pastDisk,   // a record reaches past its disk's end while the file goes on
    noEnd,      // no header ends it before the disk's end
};

struct TrackEntry {
    TrackState state;
    std::int32_t count;
    std::uint32_t offset;  // from the disk's start, as the track table gives it
    // File position after the track's stretch: its last record, and the
    // header of count 0 that ended it when one did.
    std::int64_t end;
    SectorEntry sector[kMaxTrackSectors];
};

struct SectorTable {
    bool read;             // the disk header could be read
    std::int64_t diskPos;  // file position of the disk header
    std::uint32_t diskSize;
    std::int64_t diskEnd;  // the disk's end, or the file's where it is cut short
    std::uint8_t header[kDiskHeaderSize];
    TrackEntry track[kMaxTracks];
};

// Reads as image.readAt does, through a large stretch of each image read
// lately kept in memory: the walk reads a 16-byte header every few hundred
// bytes and the mend weighs the data of most sectors, which through the
// reader's small window is a system call for every few records. Images
// are known by their address: an image opened anew must first be
// forgotten. Its stretches are its own: a command makes one and hands it
// to every step that reads through it.
class ReadCache {
public:
    std::int32_t read(D88Image& image, std::int64_t pos, std::uint8_t* dest, std::int32_t count);
    // The same bytes in place, `*got` of them: valid until the next read of
    // another image but one (two views may be held side by side).
    const std::uint8_t* view(D88Image& image, std::int64_t pos, std::int32_t count, std::int32_t* got);
    void forget();

private:
    // 128 KiB holds the largest sector whole; the four stretches stay in
    // the processor's cache while they are walked and are few pages for the
    // system to map: 1 MiB stretches made the mend of a 22 MB image some
    // 3 ms slower.
    static constexpr std::int32_t kSlots = 4;
    static constexpr std::int32_t kSpanSize = 1 << 17;
    struct Span {
        const D88Image* image;
        std::int64_t start;
        std::int32_t length;
    };
    std::int32_t slotFor(const D88Image& image, std::int64_t pos, std::int32_t count);

    Span spans[kSlots] = {};
    std::uint8_t bytes[kSlots][kSpanSize];
    std::int32_t nextSlot = 0;
    std::int32_t lastSlot = -1;  // never the one replaced: a view of it may be in use
};

// Walks every track of `disk` of `image` into `table`, through `cache`.
void buildSectorTable(ReadCache& cache, D88Image& image, std::int32_t disk, SectorTable* table);

// The first sector of `track` with this full ID, or -1 when the track holds
// none. `near` is where it is looked for first: tracks of one disk in two
// dumps mostly hold their sectors in the same order.
std::int32_t findEntry(const TrackEntry& track, const std::uint8_t* id, std::int32_t near = -1);

// True when two tracks' stretches, as far as they were walked, share bytes
// (a crafted track table can point two tracks into one another): a record
// mended in one would change the other.
bool tracksOverlap(const SectorTable& table);
// True when every track is held or absent, and no two overlap: the disk
// can be laid out anew from its tracks.
bool tracksApart(const SectorTable& table);

// Copies the data the file holds of the sector (stored bytes) to `dest`,
// through `cache`; false when the file does not deliver it.
bool readEntryData(ReadCache& cache, D88Image& image, const SectorEntry& sector, std::uint8_t* dest);

// The bytes of the record: its header and its data.
inline std::int64_t recordLength(const SectorEntry& sector) { return kSectorHeaderSize + sector.dataSize; }

// The words for a track left as it stands ("holds more than 64 sectors").
const char* trackStateWords(TrackState state);

#endif
