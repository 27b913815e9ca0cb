// Writing the mended image and reading it back.
#include "driver/mend_write.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "driver/mend_plan.h"
#include "host/host.h"

namespace {

// Headers and donors' data gather here and go out in one write; IMAGE's
// stretches between them are copied, joined where they follow each other.
constexpr std::int32_t kOutSize = 1 << 18;
std::uint8_t outBuffer[kOutSize];
std::int32_t outLength;
const char* copySourcePath;
std::int64_t copyFrom;
std::int64_t copyLength;
int writeError;

// The copy as it is read back, through a reader of its own.
D88Image copy;
SectorTable copyTable;

// Small enough that both stretches compared stay in the processor's cache.
constexpr std::int32_t kCompareSize = 1 << 17;
std::uint8_t bytesA[kCompareSize];
std::uint8_t bytesB[kCompareSize];

void flushOut(Replacement& output) {
    if (writeError == 0 && outLength > 0) {
        writeError = output.write(outBuffer, static_cast<std::size_t>(outLength));
    }
    outLength = 0;
}

void flushCopy(Replacement& output) {
    if (writeError == 0 && copyLength > 0) {
        writeError = output.copyFrom(copySourcePath, copyFrom, copyLength);
    }
    copyLength = 0;
}

void copyStretch(Replacement& output, std::int64_t from, std::int64_t length) {
    if (writeError != 0 || length <= 0) {
        return;
    }
    flushOut(output);
    if (copyLength > 0 && copyFrom + copyLength == from) {
        copyLength += length;
        return;
    }
    flushCopy(output);
    copyFrom = from;
    copyLength = length;
}

void put(Replacement& output, const std::uint8_t* data, std::int32_t length) {
    flushCopy(output);
    while (writeError == 0 && length > 0) {
        const std::int32_t n = length < kOutSize - outLength ? length : kOutSize - outLength;
        std::memcpy(outBuffer + outLength, data, static_cast<std::size_t>(n));
        outLength += n;
        data += n;
        length -= n;
        if (outLength == kOutSize) {
            flushOut(output);
        }
    }
}

// A record's header as it must read in the copy: its own, with the
// track's sector count set right when `count` is not negative.
void recordHeader(std::int32_t t, const Slot& slot, std::int32_t count, std::uint8_t* header) {
    const SectorEntry& e = slotEntry(t, slot);
    std::memset(header, 0, kSectorHeaderSize);
    dumpImage[slot.dump].readAt(e.headerPos, header, kSectorHeaderSize);
    if (count >= 0) {
        header[kSectorCountOffset] = static_cast<std::uint8_t>(count & 0xFF);
        header[kSectorCountOffset + 1] = static_cast<std::uint8_t>(count >> 8);
    }
}

// The count a slot's header carries in the copy: a donor's record always
// has its track's count, one of IMAGE's only in a track whose length changes.
std::int32_t slotCount(std::int32_t t, const Slot& slot) {
    const TrackPlan& plan = diskPlan.track[t];
    return slot.dump != 0 || plan.grown ? plan.slots : -1;
}

void putRecord(Replacement& output, std::int32_t t, const Slot& slot) {
    const SectorEntry& e = slotEntry(t, slot);
    const std::int32_t count = slotCount(t, slot);
    if (count < 0) {
        copyStretch(output, e.headerPos, kSectorHeaderSize + e.stored);
        return;
    }
    std::uint8_t header[kSectorHeaderSize];
    recordHeader(t, slot, count, header);
    put(output, header, kSectorHeaderSize);
    if (slot.dump == 0) {
        copyStretch(output, e.headerPos + kSectorHeaderSize, e.stored);
        return;
    }
    static std::uint8_t data[0x10000];
    if (!readEntryData(dumpImage[slot.dump], e, data)) {
        writeError = writeError != 0 ? writeError : EIO;
        return;
    }
    put(output, data, e.stored);
}

// The mended records of a disk patched where it lies, in file order.
struct Patch {
    std::int64_t pos;
    std::int16_t track;
    std::int16_t slot;
};
Patch patches[kMaxTracks * kMaxTrackSectors];

std::int32_t findPatches() {
    std::int32_t count = 0;
    for (std::int32_t t = 0; t < kMaxTracks; ++t) {
        const TrackPlan& plan = diskPlan.track[t];
        for (std::int32_t p = 0; p < plan.slots; ++p) {
            if (plan.slot[p].dump != 0) {
                patches[count++] = {imageTable.track[t].sector[p].headerPos, static_cast<std::int16_t>(t),
                                    static_cast<std::int16_t>(p)};
            }
        }
    }
    std::sort(patches, patches + count, [](const Patch& a, const Patch& b) { return a.pos < b.pos; });
    return count;
}

// A track as the copy holds it, IMAGE's records as they stand between the
// mended ones.
void putTrackInPlace(Replacement& output, std::int32_t t) {
    const TrackEntry& track = imageTable.track[t];
    const TrackPlan& plan = diskPlan.track[t];
    std::int64_t cursor = imageTable.diskPos + track.offset;
    for (std::int32_t p = 0; p < plan.slots; ++p) {
        if (plan.slot[p].dump != 0) {
            copyStretch(output, cursor, track.sector[p].headerPos - cursor);
            putRecord(output, t, plan.slot[p]);
            cursor = track.sector[p].headerPos + recordLength(track.sector[p]);
        }
    }
    copyStretch(output, cursor, track.end - cursor);
}

// The tracks in the order the disk laid out anew stores them: IMAGE's in
// the order IMAGE stores them, then those it lacks that the mend adds.
std::int32_t trackOrder(std::int16_t* order) {
    std::int32_t count = 0;
    for (std::int32_t t = 0; t < kMaxTracks; ++t) {
        if (imageTable.track[t].state == TrackState::held) {
            order[count++] = static_cast<std::int16_t>(t);
        }
    }
    std::sort(order, order + count,
              [](std::int16_t a, std::int16_t b) { return imageTable.track[a].offset < imageTable.track[b].offset; });
    for (std::int32_t t = 0; t < kMaxTracks; ++t) {
        if (imageTable.track[t].state == TrackState::absent && diskPlan.track[t].slots > 0) {
            order[count++] = static_cast<std::int16_t>(t);
        }
    }
    return count;
}

// The header of the disk laid out anew: IMAGE's, with the new size and
// track offsets.
void newHeader(std::uint8_t* header) {
    std::memcpy(header, imageTable.header, kDiskHeaderSize);
    std::int16_t order[kMaxTracks];
    const std::int32_t count = trackOrder(order);
    std::memset(header + kTrackTableOffset, 0, kMaxTracks * kTrackEntrySize);
    std::int64_t at = kDiskHeaderSize;
    for (std::int32_t i = 0; i < count; ++i) {
        const auto value = static_cast<std::uint32_t>(at);
        for (std::int32_t b = 0; b < 4; ++b) {
            header[kTrackTableOffset + kTrackEntrySize * order[i] + b] = static_cast<std::uint8_t>(value >> (8 * b));
        }
        at += plannedTrackLength(order[i]);
    }
    const auto size = static_cast<std::uint32_t>(diskPlan.newSize);
    for (std::int32_t b = 0; b < 4; ++b) {
        header[kDiskSizeOffset + b] = static_cast<std::uint8_t>(size >> (8 * b));
    }
}

void putDiskAnew(Replacement& output) {
    std::uint8_t header[kDiskHeaderSize];
    newHeader(header);
    put(output, header, kDiskHeaderSize);
    std::int16_t order[kMaxTracks];
    const std::int32_t count = trackOrder(order);
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t t = order[i];
        const TrackPlan& plan = diskPlan.track[t];
        if (!plan.grown) {
            putTrackInPlace(output, t);
            continue;
        }
        for (std::int32_t p = 0; p < plan.slots; ++p) {
            putRecord(output, t, plan.slot[p]);
        }
    }
}

// The disk planned in diskPlan, from `cursor` on; returns where IMAGE's
// bytes go on after it.
std::int64_t putDisk(Replacement& output, std::int64_t cursor) {
    if (diskPlan.rewrite) {
        copyStretch(output, cursor, imageTable.diskPos - cursor);
        putDiskAnew(output);
        return imageTable.diskPos + imageTable.diskSize;
    }
    const std::int32_t count = findPatches();
    for (std::int32_t i = 0; i < count; ++i) {
        const Patch& patch = patches[i];
        const Slot& slot = diskPlan.track[patch.track].slot[patch.slot];
        copyStretch(output, cursor, patch.pos - cursor);
        putRecord(output, patch.track, slot);
        cursor = patch.pos + recordLength(slotEntry(patch.track, slot));
    }
    return cursor;
}

// `length` bytes of IMAGE from `from` and of the copy from `to` read alike.
bool sameBytes(std::int64_t from, std::int64_t to, std::int64_t length) {
    while (length > 0) {
        const std::int32_t n = length < kCompareSize ? static_cast<std::int32_t>(length) : kCompareSize;
        if (dumpImage[0].readAt(from, bytesA, n) != n || copy.readAt(to, bytesB, n) != n ||
            std::memcmp(bytesA, bytesB, static_cast<std::size_t>(n)) != 0) {
            return false;
        }
        from += n;
        to += n;
        length -= n;
    }
    return true;
}

// Every track of the disk in the copy (copyTable) holds the planned
// sectors in their order: header and data as their dumps hold them, with
// the counts set right.
bool sameSectors(char* why, std::size_t room) {
    static std::uint8_t dataNow[0x10000];
    static std::uint8_t dataWas[0x10000];
    for (std::int32_t t = 0; t < kMaxTracks; ++t) {
        const TrackPlan& plan = diskPlan.track[t];
        const TrackEntry& now = copyTable.track[t];
        const TrackState was = imageTable.track[t].state;
        if (was != TrackState::held && was != TrackState::absent) {
            continue;
        }
        bool good = now.count == plan.slots && (plan.slots == 0 || now.state == TrackState::held);
        for (std::int32_t p = 0; good && p < plan.slots; ++p) {
            const SectorEntry& want = slotEntry(t, plan.slot[p]);
            const SectorEntry& got = now.sector[p];
            std::uint8_t header[kSectorHeaderSize];
            std::uint8_t read[kSectorHeaderSize];
            recordHeader(t, plan.slot[p], slotCount(t, plan.slot[p]), header);
            good = copy.readAt(got.headerPos, read, kSectorHeaderSize) == kSectorHeaderSize &&
                   std::memcmp(header, read, kSectorHeaderSize) == 0 && got.stored == want.stored &&
                   readEntryData(copy, got, dataNow) && readEntryData(dumpImage[plan.slot[p].dump], want, dataWas) &&
                   std::memcmp(dataNow, dataWas, static_cast<std::size_t>(want.stored)) == 0;
        }
        if (!good) {
            std::snprintf(why, room, "track %d of disk %d", static_cast<int>(t), static_cast<int>(diskPlan.disk + 1));
            return false;
        }
    }
    return true;
}

// A patched disk: IMAGE's bytes between the mended records, and those
// records as planned.
bool samePatched(std::int64_t shift, char* why, std::size_t room) {
    const std::int32_t count = findPatches();
    std::int64_t cursor = imageTable.diskPos;
    for (std::int32_t i = 0; i < count; ++i) {
        if (!sameBytes(cursor, cursor + shift, patches[i].pos - cursor)) {
            std::snprintf(why, room, "disk %d", static_cast<int>(diskPlan.disk + 1));
            return false;
        }
        cursor = patches[i].pos + recordLength(imageTable.track[patches[i].track].sector[patches[i].slot]);
    }
    if (!sameBytes(cursor, cursor + shift, imageTable.diskEnd - cursor)) {
        std::snprintf(why, room, "disk %d", static_cast<int>(diskPlan.disk + 1));
        return false;
    }
    return sameSectors(why, room);
}

// A disk laid out anew: its name, write-protect byte and media type as
// IMAGE's, the new size, and every sector as planned.
bool sameAnew(std::int32_t disk, char* why, std::size_t room) {
    std::uint8_t header[kDiskHeaderSize];
    newHeader(header);
    if (std::memcmp(header, copyTable.header, kDiskHeaderSize) != 0) {
        std::snprintf(why, room, "the header of disk %d", static_cast<int>(disk + 1));
        return false;
    }
    return sameSectors(why, room);
}

// Where the copy must hold each disk, and every stretch of IMAGE between
// the mended disks read alike in both: unchanged disks and the bytes after
// the last, padding or whatever the file holds.
bool checkDisks(const bool* changed, char* why, std::size_t room) {
    std::int64_t shift = 0;
    std::int64_t same = 0;  // IMAGE's bytes from here on go across as they stand
    for (std::int32_t d = 0; d < dumps[0].disks; ++d) {
        if (copy.diskOffset(d) != dumpImage[0].diskOffset(d) + shift) {
            std::snprintf(why, room, "the place of disk %d", static_cast<int>(d + 1));
            return false;
        }
        if (!changed[d]) {
            continue;
        }
        planDisk(d);
        if (!sameBytes(same, same + shift, imageTable.diskPos - same)) {
            std::snprintf(why, room, "the disks before disk %d", static_cast<int>(d + 1));
            return false;
        }
        buildSectorTable(copy, d, &copyTable);
        if (!(diskPlan.rewrite ? sameAnew(d, why, room) : samePatched(shift, why, room))) {
            return false;
        }
        same = diskPlan.rewrite ? imageTable.diskPos + imageTable.diskSize : imageTable.diskEnd;
        shift += diskPlan.rewrite ? diskPlan.newSize - imageTable.diskSize : 0;
    }
    if (copy.fileSize() != dumpImage[0].fileSize() + shift ||
        !sameBytes(same, same + shift, dumpImage[0].fileSize() - same)) {
        std::snprintf(why, room, "the bytes after the last disk mended");
        return false;
    }
    return true;
}

}  // namespace

int writeMended(Replacement& output, const char* image, const char* newImage, const bool* changed) {
    writeError = output.begin(newImage);
    outLength = 0;
    copyLength = 0;
    copySourcePath = image;
    std::int64_t cursor = 0;
    for (std::int32_t d = 0; writeError == 0 && d < dumps[0].disks; ++d) {
        if (changed[d]) {
            planDisk(d);
            cursor = putDisk(output, cursor);
        }
    }
    copyStretch(output, cursor, dumpImage[0].fileSize() - cursor);
    flushOut(output);
    flushCopy(output);
    if (writeError != 0) {
        // A failed step has removed the temporary file already.
        output.abandon();
        return writeError;
    }
    return output.finish();
}

bool checkMended(const Replacement& output, const bool* changed, char* why, std::size_t room) {
    std::snprintf(why, room, "the disks");
    forgetCachedReads();
    const bool good = copy.open(output.path()) && copy.diskCount() == dumpImage[0].diskCount() &&
                      checkDisks(changed, why, room);
    copy.open(nullptr);
    forgetCachedReads();
    return good;
}
