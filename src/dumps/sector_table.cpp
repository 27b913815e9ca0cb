// A disk's sectors by track and full ID, walked as the reader walks a track.
#include "dumps/sector_table.h"

#include <algorithm>
#include <cstring>

namespace {

// A sector holds its whole size when its data is at least 128 << N bytes;
// a code past 9 asks for more than a 16-bit data size can give.
std::int64_t sizeOfCode(std::uint8_t code) { return code <= 9 ? std::int64_t{128} << code : std::int64_t{1} << 20; }

// True when two sectors of the track carry one sector number: only then can
// two carry one full ID.
bool numberRepeats(const TrackEntry& track) {
    // One bit for each of the 256 possible sector numbers: number 26 is bit 2 of byte 3.
    std::uint8_t seen[256 / 8] = {};
    for (std::int32_t i = 0; i < track.count; ++i) {
        const std::uint8_t r = track.sector[i].id[kSectorNumberOffset];
        const auto bit = static_cast<std::uint8_t>(1u << (r & 7u));
        if ((seen[r >> 3] & bit) != 0) {
            return true;
        }
        seen[r >> 3] = static_cast<std::uint8_t>(seen[r >> 3] | bit);
    }
    return false;
}

// Each sector starts with 1 copy of its ID; a track whose sector numbers all
// differ keeps that.
void countCopies(TrackEntry* track) {
    if (!numberRepeats(*track)) {
        return;
    }
    // Each full ID as one word, so that the count of every pair is a
    // comparison of two words.
    std::uint32_t key[kMaxTrackSectors];
    for (std::int32_t i = 0; i < track->count; ++i) {
        key[i] = readU32LE(track->sector[i].id);
    }
    // Each sector is compared with itself too, so the count is at least 1; three sectors with one
    // ID each get 3. A sector that shares its ID stops being sound, however good its own record
    // is.
    for (std::int32_t i = 0; i < track->count; ++i) {
        std::int32_t same = 0;
        for (std::int32_t j = 0; j < track->count; ++j) {
            same += key[i] == key[j] ? 1 : 0;
        }
        SectorEntry& s = track->sector[i];
        s.copies = static_cast<std::uint8_t>(same < 255 ? same : 255);
        s.sound = s.sound && s.copies == 1;
    }
}

// One record of a track at `pos`: false when the track ends before it, with
// the track's state and end set.
struct Walk {
    std::int64_t pos;
    std::int64_t declaredEnd;  // where the disk's size says it ends
    std::int64_t fileEnd;
};

bool walkRecord(ReadCache& cache, D88Image& image, Walk* walk, TrackEntry* track, std::int32_t index) {
    // Set before any check, so that each early return leaves the end just after the last record
    // taken.
    track->end = walk->pos;
    if (walk->pos + kSectorHeaderSize > walk->fileEnd) {
        // The reader's read of the header fails here too: the track ends.
        return false;
    }
    // The file's end was tested first: a disk cut short by its file keeps the state held, and
    // noEnd is left for a header that the file holds but the disk's size does not cover.
    if (walk->pos + kSectorHeaderSize > walk->declaredEnd) {
        track->state = TrackState::noEnd;
        return false;
    }
    std::uint8_t header[kSectorHeaderSize];
    if (cache.read(image, walk->pos, header, kSectorHeaderSize) != kSectorHeaderSize) {
        return false;
    }
    const std::uint16_t count = readU16LE(header + kSectorCountOffset);
    // The ending header belongs to the track's stretch, though it adds no sector.
    if (count == 0) {
        track->end = walk->pos + kSectorHeaderSize;
        return false;
    }
    // Tested only once a further record is known to follow, so a track of exactly 64 sectors and
    // then a header of count 0 is still held.
    if (track->count == kMaxTrackSectors) {
        track->state = TrackState::overLimit;
        return false;
    }
    const std::uint16_t dataSize = readU16LE(header + kSectorDataSizeOffset);
    const std::int64_t dataPos = walk->pos + kSectorHeaderSize;
    if (dataPos + dataSize > walk->declaredEnd) {
        track->state = TrackState::pastDisk;
        return false;
    }
    SectorEntry& s = track->sector[track->count++];
    std::memcpy(s.id, header, kSectorIdSize);
    s.status = header[kSectorStatusOffset];
    s.deleted = header[kSectorDeletedOffset];
    s.copies = 1;
    s.dataSize = dataSize;
    s.headerPos = walk->pos;
    // Not negative, since the whole header lies before the file's end. With 100 bytes left for a
    // data size of 256, stored is 100 and the sector is not sound.
    const std::int64_t inFile = walk->fileEnd - dataPos;
    s.stored = static_cast<std::int32_t>(inFile < dataSize ? inFile : dataSize);
    s.sound = (s.status == 0x00 || s.status == 0x10) && s.stored == dataSize &&
              dataSize >= sizeOfCode(s.id[kSectorSizeCodeOffset]);
    // Steps by the size the header gives, not by what is stored: after a record cut short, the
    // next call finds itself past the file's end and stops.
    walk->pos = dataPos + dataSize;
    track->end = walk->pos;
    // The place counts from 0, so with a count of 16 the record at index 15 is the last. A count
    // already passed does not end the track.
    return index != count - 1;
}

void walkTrack(ReadCache& cache, D88Image& image, const SectorTable& table, TrackEntry* track) {
    track->count = 0;
    track->end = 0;
    if (track->offset == 0) {
        track->state = TrackState::absent;
        return;
    }
    // Offset 0 was taken as absent above; any other offset inside the disk header, or at or past
    // the declared size, is never walked.
    if (track->offset < static_cast<std::uint32_t>(kDiskHeaderSize) || track->offset >= table.diskSize) {
        track->state = TrackState::outside;
        return;
    }
    // Stands unless walkRecord replaces it, so a walk that the file's end stops also counts as
    // held.
    track->state = TrackState::held;
    Walk walk{table.diskPos + track->offset, table.diskPos + table.diskSize, image.fileSize()};
    for (std::int32_t i = 0; walkRecord(cache, image, &walk, track, i); ++i) {
    }
    countCopies(track);
}

}  // namespace

// Gives the slot whose stretch holds the whole range, or else -1 - slot for the one to refill: -3
// means slot 2, and slot 0 can still be told from a refill.
std::int32_t ReadCache::slotFor(const D88Image& image, std::int64_t pos, std::int32_t count) {
    std::int32_t own = -1;
    for (std::int32_t i = 0; i < kSlots; ++i) {
        const Span& span = spans[i];
        if (span.image != &image) {
            continue;
        }
        if (pos >= span.start && pos + count <= span.start + span.length) {
            return i;
        }
        // An image that has a slot refills that one, so no image ever takes up two.
        own = i;
    }
    if (own < 0) {
        // Slots are taken in turn, stepping over the one used last: with both at 2, slot 3 is
        // taken and the next turn is 0.
        own = nextSlot == lastSlot ? (nextSlot + 1) % kSlots : nextSlot;
        nextSlot = (own + 1) % kSlots;
    }
    return -1 - own;
}

const std::uint8_t* ReadCache::view(D88Image& image, std::int64_t pos, std::int32_t count, std::int32_t* got) {
    *got = 0;
    if (count <= 0 || pos < 0 || count > kSpanSize) {
        return nullptr;
    }
    std::int32_t slot = slotFor(image, pos, count);
    if (slot < 0) {
        slot = -1 - slot;
        // The new stretch starts at the position asked for, so a walk forward finds its next
        // records already in memory.
        spans[slot] = {&image, pos, image.readAt(pos, bytes[slot], kSpanSize)};
    }
    lastSlot = slot;
    const Span& span = spans[slot];
    // Less than was asked for only where the refill came up short: 300 bytes read for a request of
    // 512 give 300.
    const std::int64_t have = span.start + span.length - pos;
    *got = have < count ? static_cast<std::int32_t>(have < 0 ? 0 : have) : count;
    return bytes[slot] + (pos - span.start);
}

std::int32_t ReadCache::read(D88Image& image, std::int64_t pos, std::uint8_t* dest, std::int32_t count) {
    // Longer than a slot, so it goes straight to the image and leaves the stretches alone.
    if (count > kSpanSize) {
        return image.readAt(pos, dest, count);
    }
    std::int32_t got = 0;
    const std::uint8_t* bytesIn = view(image, pos, count, &got);
    // Also keeps the null pointer of a refused view away from memcpy.
    if (got > 0) {
        std::memcpy(dest, bytesIn, static_cast<std::size_t>(got));
    }
    return got;
}

void ReadCache::forget() {
    for (Span& span : spans) {
        span = {nullptr, 0, 0};
    }
    lastSlot = -1;
}

void buildSectorTable(ReadCache& cache, D88Image& image, std::int32_t disk, SectorTable* table) {
    table->read = false;
    table->diskPos = image.diskOffset(disk);
    table->diskSize = 0;
    table->diskEnd = table->diskPos;
    std::memset(table->header, 0, sizeof table->header);
    const bool read = disk >= 0 && disk < image.diskCount() &&
                      image.readAt(table->diskPos, table->header, kDiskHeaderSize) == kDiskHeaderSize;
    const std::uint32_t size = readU32LE(table->header + kDiskSizeOffset);
    // A size below the header's holds no track, but still says where the
    // next disk starts.
    table->read = read && size >= static_cast<std::uint32_t>(kDiskHeaderSize);
    if (read) {
        table->diskSize = size;
        // Only diskEnd is cut to the file; the walk keeps the declared size. For a disk at 1000 of
        // size 5000 in a file of 4000 bytes, diskEnd is 4000, but records are checked against
        // 6000.
        const std::int64_t end = table->diskPos + size;
        table->diskEnd = end < image.fileSize() ? end : image.fileSize();
    }
    // Runs for an unreadable disk too: every offset is then 0, which clears what an earlier disk
    // left in the table.
    for (std::int32_t t = 0; t < kMaxTracks; ++t) {
        TrackEntry& track = table->track[t];
        track.offset = table->read ? readU32LE(table->header + kTrackTableOffset + kTrackEntrySize * t) : 0;
        walkTrack(cache, image, *table, &track);
    }
}

std::int32_t findEntry(const TrackEntry& track, const std::uint8_t* id, std::int32_t near) {
    // An ID the track holds once is the first with it wherever it stands.
    if (near >= 0 && near < track.count && track.sector[near].copies == 1 &&
        std::memcmp(track.sector[near].id, id, kSectorIdSize) == 0) {
        return near;
    }
    for (std::int32_t i = 0; i < track.count; ++i) {
        if (std::memcmp(track.sector[i].id, id, kSectorIdSize) == 0) {
            return i;
        }
    }
    return -1;
}

bool tracksOverlap(const SectorTable& table) {
    struct Stretch {
        std::int64_t from;
        std::int64_t to;
    };
    Stretch stretches[kMaxTracks];
    std::int32_t count = 0;
    for (const TrackEntry& track : table.track) {
        const std::int64_t from = table.diskPos + track.offset;
        // A track that yielded no record and no ending header has its end at its start, and takes
        // no part.
        if (track.state != TrackState::absent && track.state != TrackState::outside && track.end > from) {
            stretches[count++] = {from, track.end};
        }
    }
    std::sort(stretches, stretches + count, [](const Stretch& a, const Stretch& b) { return a.from < b.from; });
    // Sorted by start, neighbours are enough: a stretch that reaches into a later one also reaches
    // into the one right after it. Stretches that merely touch do not overlap.
    for (std::int32_t i = 1; i < count; ++i) {
        if (stretches[i].from < stretches[i - 1].to) {
            return true;
        }
    }
    return false;
}

bool tracksApart(const SectorTable& table) {
    for (const TrackEntry& track : table.track) {
        if (track.state != TrackState::absent && track.state != TrackState::held) {
            return false;
        }
    }
    return !tracksOverlap(table);
}

bool readEntryData(ReadCache& cache, D88Image& image, const SectorEntry& sector, std::uint8_t* dest) {
    // With nothing stored, it succeeds without a read and leaves dest untouched.
    return sector.stored == 0 ||
           cache.read(image, sector.headerPos + kSectorHeaderSize, dest, sector.stored) == sector.stored;
}

const char* trackStateWords(TrackState state) {
    switch (state) {
    case TrackState::overLimit:
        return "it holds more than 64 sectors";
    case TrackState::outside:
        return "its offset lies outside its disk";
    case TrackState::pastDisk:
        return "a sector of it reaches past its disk's end";
    case TrackState::noEnd:
        return "no sector header ends it before its disk's end";
    case TrackState::absent:
    case TrackState::held:
        break;
    }
    return "";
}
