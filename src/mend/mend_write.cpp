// Writing the mended image and reading it back.
#include "mend/mend_write.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/host.h"
#include "mend/mend_plan.h"

namespace {

// Sends the gathered bytes out and empties the buffer even after an error, so callers need no
// check of their own. The first error stays in `write.error`, and from then on nothing more
// reaches the output.
void flushOut(MendWrite& write, Replacement& output) {
    if (write.error == 0 && write.outLength > 0) {
        write.error = output.write(write.out, static_cast<std::size_t>(write.outLength));
    }
    write.outLength = 0;
}

// The counterpart of flushOut for the pending stretch of IMAGE. At most one of the two, gathered
// bytes or pending stretch, holds anything at a time: put empties the stretch first and
// copyStretch the bytes, which keeps the copy in order.
void flushCopy(MendWrite& write, Replacement& output) {
    if (write.error == 0 && write.copyLength > 0) {
        write.error = output.copyFrom(write.copySource, write.copyFrom, write.copyLength);
    }
    write.copyLength = 0;
}

// Queues a stretch of IMAGE without copying it yet. A length of zero or less does nothing, so
// callers pass the gap between two records without asking whether there is one.
void copyStretch(MendWrite& write, Replacement& output, std::int64_t from, std::int64_t length) {
    if (write.error != 0 || length <= 0) {
        return;
    }
    flushOut(write, output);
    // Bytes put since the last stretch would have left `copyLength` at 0, so two stretches join
    // only when nothing lies between them in the copy. Stretches 0 to 700 and 700 to 1000 go out
    // as one of 1000 bytes.
    if (write.copyLength > 0 && write.copyFrom + write.copyLength == from) {
        write.copyLength += length;
        return;
    }
    flushCopy(write, output);
    write.copyFrom = from;
    write.copyLength = length;
}

// Gathers bytes, cutting them where the buffer fills. With 262000 of its 262144 bytes taken, a
// record of 272 puts in 144, flushes, and leaves 128 at the start of the buffer. A failed flush
// ends the loop through `write.error`.
void put(MendWrite& write, Replacement& output, const std::uint8_t* data, std::int32_t length) {
    flushCopy(write, output);
    while (write.error == 0 && length > 0) {
        const std::int32_t n =
            length < MendWrite::kOutSize - write.outLength ? length : MendWrite::kOutSize - write.outLength;
        std::memcpy(write.out + write.outLength, data, static_cast<std::size_t>(n));
        write.outLength += n;
        data += n;
        length -= n;
        if (write.outLength == MendWrite::kOutSize) {
            flushOut(write, output);
        }
    }
}

// A record's header as it must read in the copy: its own, with the
// track's sector count set right when `count` is not negative.
void recordHeader(const MendPlan& plan, const DumpOrder& dumps, std::int32_t t, const Slot& slot, std::int32_t count,
                  std::uint8_t* header) {
    const SectorEntry& e = slotEntry(plan, t, slot);
    std::memset(header, 0, kSectorHeaderSize);
    dumps.imageAt(slot.dump).readAt(e.headerPos, header, kSectorHeaderSize);
    // Low byte first: a count of 17 is stored as 0x11, 0x00. A negative count leaves the two bytes
    // as the dump has them.
    if (count >= 0) {
        header[kSectorCountOffset] = static_cast<std::uint8_t>(count & 0xFF);
        header[kSectorCountOffset + 1] = static_cast<std::uint8_t>(count >> 8);
    }
}

// The count a slot's header carries in the copy: a donor's record always
// has its track's count, one of IMAGE's only in a track whose length changes.
std::int32_t slotCount(const MendPlan& plan, std::int32_t t, const Slot& slot) {
    // Write and read-back both ask here, so they agree on the header. In a track of 16 slots that
    // keeps its length, a donor's record gets 16, whatever its own dump counted, and one of
    // IMAGE's gets -1, its header untouched.
    const TrackPlan& planned = plan.diskPlan.track[t];
    return slot.dump != 0 || planned.grown ? planned.slots : -1;
}

void putRecord(MendWrite& write, MendPlan& plan, const DumpOrder& dumps, Replacement& output, std::int32_t t,
               const Slot& slot) {
    const SectorEntry& e = slotEntry(plan, t, slot);
    const std::int32_t count = slotCount(plan, t, slot);
    if (count < 0) {
        copyStretch(write, output, e.headerPos, kSectorHeaderSize + e.stored);
        return;
    }
    std::uint8_t header[kSectorHeaderSize];
    recordHeader(plan, dumps, t, slot, count, header);
    put(write, output, header, kSectorHeaderSize);
    // Only the header of IMAGE's own record differs, so its data can still go across as a stretch
    // of the file, starting just past the old header.
    if (slot.dump == 0) {
        copyStretch(write, output, e.headerPos + kSectorHeaderSize, e.stored);
        return;
    }
    // A stretch can only come from `copySource`, which is IMAGE, so a donor's data passes through
    // memory. A failed read gives no errno here and is reported as EIO, unless an earlier error is
    // already kept.
    if (!readEntryData(dumps.cache(), dumps.imageAt(slot.dump), e, write.data)) {
        write.error = write.error != 0 ? write.error : EIO;
        return;
    }
    put(write, output, write.data, e.stored);
}

// Lists the donors' records of a disk that keeps its layout, for putDisk to write and samePatched
// to check. Slot p is taken to cover IMAGE's sector p, so the position is that of the record being
// replaced, not the donor's.
std::int32_t findPatches(MendWrite& write, MendPlan& plan) {
    std::int32_t count = 0;
    for (std::int32_t t = 0; t < kMaxTracks; ++t) {
        const TrackPlan& planned = plan.diskPlan.track[t];
        for (std::int32_t p = 0; p < planned.slots; ++p) {
            if (planned.slot[p].dump != 0) {
                write.patches[count++] = {plan.imageTable.track[t].sector[p].headerPos, static_cast<std::int16_t>(t),
                                    static_cast<std::int16_t>(p)};
            }
        }
    }
    // Tracks need not lie in the file in the order of their numbers. The callers' cursor only
    // moves forward, and a patch behind it would give a negative gap, which copyStretch ignores.
    std::sort(write.patches, write.patches + count,
              [](const MendWrite::Patch& a, const MendWrite::Patch& b) { return a.pos < b.pos; });
    return count;
}

// A track as the copy holds it, IMAGE's records as they stand between the
// mended ones.
void putTrackInPlace(MendWrite& write, MendPlan& plan, const DumpOrder& dumps, Replacement& output, std::int32_t t) {
    const TrackEntry& track = plan.imageTable.track[t];
    const TrackPlan& planned = plan.diskPlan.track[t];
    // `offset` counts from the start of the disk, while `end` and `headerPos` are places in the
    // file, so the disk's own position is added here and nowhere below.
    std::int64_t cursor = plan.imageTable.diskPos + track.offset;
    for (std::int32_t p = 0; p < planned.slots; ++p) {
        if (planned.slot[p].dump != 0) {
            copyStretch(write, output, cursor, track.sector[p].headerPos - cursor);
            putRecord(write, plan, dumps, output, t, planned.slot[p]);
            // Steps over the record IMAGE holds, by that record's own length, since the cursor
            // walks IMAGE and not the copy.
            cursor = track.sector[p].headerPos + recordLength(track.sector[p]);
        }
    }
    copyStretch(write, output, cursor, track.end - cursor);
}

// The tracks in the order the disk laid out anew stores them: IMAGE's in
// the order IMAGE stores them, then those it lacks that the mend adds.
std::int32_t trackOrder(const MendPlan& plan, std::int16_t* order) {
    // A track is either held or absent, so it enters `order` at most once and kMaxTracks places
    // are enough. Tracks in another state get no place in the new layout.
    std::int32_t count = 0;
    for (std::int32_t t = 0; t < kMaxTracks; ++t) {
        if (plan.imageTable.track[t].state == TrackState::held) {
            order[count++] = static_cast<std::int16_t>(t);
        }
    }
    const SectorTable& table = plan.imageTable;
    // With track 0 stored at offset 5000 and track 1 at 700, the order begins 1, 0.
    std::sort(order, order + count,
              [&table](std::int16_t a, std::int16_t b) { return table.track[a].offset < table.track[b].offset; });
    for (std::int32_t t = 0; t < kMaxTracks; ++t) {
        if (plan.imageTable.track[t].state == TrackState::absent && plan.diskPlan.track[t].slots > 0) {
            order[count++] = static_cast<std::int16_t>(t);
        }
    }
    return count;
}

// The header of the disk laid out anew: IMAGE's, with the new size and
// track offsets.
void newHeader(const MendPlan& plan, std::uint8_t* header) {
    // Worked out from the plan alone, so sameAnew can call it again and expect the very bytes
    // putDiskAnew wrote.
    std::memcpy(header, plan.imageTable.header, kDiskHeaderSize);
    std::int16_t order[kMaxTracks];
    const std::int32_t count = trackOrder(plan, order);
    // Cleared first, so that a track missing from `order` is left with offset 0 instead of one
    // that pointed into the old layout.
    std::memset(header + kTrackTableOffset, 0, kMaxTracks * kTrackEntrySize);
    // Offsets count from the start of the disk, and the first track follows the header directly.
    // Two tracks of 4352 bytes put the third 8704 bytes after the header's end.
    std::int64_t at = kDiskHeaderSize;
    for (std::int32_t i = 0; i < count; ++i) {
        const auto value = static_cast<std::uint32_t>(at);
        for (std::int32_t b = 0; b < 4; ++b) {
            header[kTrackTableOffset + kTrackEntrySize * order[i] + b] = static_cast<std::uint8_t>(value >> (8 * b));
        }
        // This length must equal what putDiskAnew writes for the track; otherwise every later
        // offset points to the wrong place.
        at += plannedTrackLength(plan, order[i]);
    }
    const auto size = static_cast<std::uint32_t>(plan.diskPlan.newSize);
    for (std::int32_t b = 0; b < 4; ++b) {
        header[kDiskSizeOffset + b] = static_cast<std::uint8_t>(size >> (8 * b));
    }
}

void putDiskAnew(MendWrite& write, MendPlan& plan, const DumpOrder& dumps, Replacement& output) {
    std::uint8_t header[kDiskHeaderSize];
    newHeader(plan, header);
    put(write, output, header, kDiskHeaderSize);
    // The same order newHeader used for the offsets. The tracks must be written in it, one
    // straight after the other, for those offsets to hold.
    std::int16_t order[kMaxTracks];
    const std::int32_t count = trackOrder(plan, order);
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t t = order[i];
        const TrackPlan& planned = plan.diskPlan.track[t];
        // A track that keeps its length goes across with whatever lies between its records. One
        // that grows is written as its planned records alone, back to back.
        if (!planned.grown) {
            putTrackInPlace(write, plan, dumps, output, t);
            continue;
        }
        for (std::int32_t p = 0; p < planned.slots; ++p) {
            putRecord(write, plan, dumps, output, t, planned.slot[p]);
        }
    }
}

// The disk planned in diskPlan, from `cursor` on; returns where IMAGE's
// bytes go on after it.
std::int64_t putDisk(MendWrite& write, MendPlan& plan, const DumpOrder& dumps, Replacement& output,
                     std::int64_t cursor) {
    if (plan.diskPlan.rewrite) {
        // Everything since the last mended disk, unchanged disks included, goes out before the new
        // header.
        copyStretch(write, output, cursor, plan.imageTable.diskPos - cursor);
        putDiskAnew(write, plan, dumps, output);
        return plan.imageTable.diskPos + plan.imageTable.diskSize;
    }
    const std::int32_t count = findPatches(write, plan);
    for (std::int32_t i = 0; i < count; ++i) {
        const MendWrite::Patch& patch = write.patches[i];
        const Slot& slot = plan.diskPlan.track[patch.track].slot[patch.slot];
        copyStretch(write, output, cursor, patch.pos - cursor);
        putRecord(write, plan, dumps, output, patch.track, slot);
        // Moves on by the length of the donor's record. A patched disk keeps its length, so this
        // has to be the length of the record it covers as well.
        cursor = patch.pos + recordLength(slotEntry(plan, patch.track, slot));
    }
    // The rest of the disk is not copied here: it falls into the next stretch the caller or the
    // next disk starts from this cursor.
    return cursor;
}

// `length` bytes of IMAGE from `from` and of the copy from `to` read alike.
bool sameBytes(MendWrite& write, const DumpOrder& dumps, std::int64_t from, std::int64_t to, std::int64_t length) {
    while (length > 0) {
        // Compares in pieces: 300000 bytes are read as 131072, 131072 and 37856. A read that comes
        // up short on either side counts as a difference, and a length of zero or less as alike.
        const std::int32_t n =
            length < MendWrite::kCompareSize ? static_cast<std::int32_t>(length) : MendWrite::kCompareSize;
        if (dumps.imageAt(0).readAt(from, write.bytesA, n) != n || write.copy.readAt(to, write.bytesB, n) != n ||
            std::memcmp(write.bytesA, write.bytesB, static_cast<std::size_t>(n)) != 0) {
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
bool sameSectors(MendWrite& write, MendPlan& plan, const DumpOrder& dumps, char* why, std::size_t room) {
    for (std::int32_t t = 0; t < kMaxTracks; ++t) {
        const TrackPlan& planned = plan.diskPlan.track[t];
        const TrackEntry& now = write.copyTable.track[t];
        const TrackState was = plan.imageTable.track[t].state;
        if (was != TrackState::held && was != TrackState::absent) {
            continue;
        }
        // A track planned without sectors passes whatever its state in the copy, as long as the
        // copy counts none there either.
        bool good = now.count == planned.slots && (planned.slots == 0 || now.state == TrackState::held);
        for (std::int32_t p = 0; good && p < planned.slots; ++p) {
            const SectorEntry& want = slotEntry(plan, t, planned.slot[p]);
            const SectorEntry& got = now.sector[p];
            std::uint8_t header[kSectorHeaderSize];
            std::uint8_t read[kSectorHeaderSize];
            recordHeader(plan, dumps, t, planned.slot[p], slotCount(plan, t, planned.slot[p]), header);
            // The order of these tests matters: the stored lengths must be equal and both reads
            // done before the data is compared over `want.stored` bytes. The first test to fail
            // also ends the loop over the slots.
            good = write.copy.readAt(got.headerPos, read, kSectorHeaderSize) == kSectorHeaderSize &&
                   std::memcmp(header, read, kSectorHeaderSize) == 0 && got.stored == want.stored &&
                   readEntryData(dumps.cache(), write.copy, got, write.dataNow) &&
                   readEntryData(dumps.cache(), dumps.imageAt(planned.slot[p].dump), want, write.dataWas) &&
                   std::memcmp(write.dataNow, write.dataWas, static_cast<std::size_t>(want.stored)) == 0;
        }
        if (!good) {
            std::snprintf(why, room, "track %d of disk %d", static_cast<int>(t),
                          static_cast<int>(plan.diskPlan.disk + 1));
            return false;
        }
    }
    return true;
}

// A patched disk: IMAGE's bytes between the mended records, and those
// records as planned.
bool samePatched(MendWrite& write, MendPlan& plan, const DumpOrder& dumps, std::int64_t shift, char* why,
                 std::size_t room) {
    const std::int32_t count = findPatches(write, plan);
    // Walks IMAGE's positions; `shift` is how far disks laid out anew before this one have moved
    // it. After one that grew by 272 bytes, IMAGE's byte 5000 is looked for at 5272 in the copy.
    std::int64_t cursor = plan.imageTable.diskPos;
    for (std::int32_t i = 0; i < count; ++i) {
        if (!sameBytes(write, dumps, cursor, cursor + shift, write.patches[i].pos - cursor)) {
            std::snprintf(why, room, "disk %d", static_cast<int>(plan.diskPlan.disk + 1));
            return false;
        }
        cursor = write.patches[i].pos +
                 recordLength(plan.imageTable.track[write.patches[i].track].sector[write.patches[i].slot]);
    }
    if (!sameBytes(write, dumps, cursor, cursor + shift, plan.imageTable.diskEnd - cursor)) {
        std::snprintf(why, room, "disk %d", static_cast<int>(plan.diskPlan.disk + 1));
        return false;
    }
    // The comparison above stepped over the mended records, so they are checked here against their
    // donors.
    return sameSectors(write, plan, dumps, why, room);
}

// A disk laid out anew: its name, write-protect byte and media type as
// IMAGE's, the new size, and every sector as planned.
bool sameAnew(MendWrite& write, MendPlan& plan, const DumpOrder& dumps, std::int32_t disk, char* why,
              std::size_t room) {
    std::uint8_t header[kDiskHeaderSize];
    newHeader(plan, header);
    // The whole header is compared, since a wrong track offset or size would not be named by the
    // sector check that follows.
    if (std::memcmp(header, write.copyTable.header, kDiskHeaderSize) != 0) {
        std::snprintf(why, room, "the header of disk %d", static_cast<int>(disk + 1));
        return false;
    }
    return sameSectors(write, plan, dumps, why, room);
}

// Where the copy must hold each disk, and every stretch of IMAGE between
// the mended disks read alike in both: unchanged disks and the bytes after
// the last, padding or whatever the file holds.
bool checkDisks(MendWrite& write, MendPlan& plan, const DumpOrder& dumps, const bool* changed, char* why,
                std::size_t room) {
    std::int64_t shift = 0;
    std::int64_t same = 0;  // IMAGE's bytes from here on go across as they stand
    for (std::int32_t d = 0; d < dumps.dumpAt(0).disks; ++d) {
        // Checked for unchanged disks too: each must have moved by exactly what the disks before
        // it gained.
        if (write.copy.diskOffset(d) != dumps.imageAt(0).diskOffset(d) + shift) {
            std::snprintf(why, room, "the place of disk %d", static_cast<int>(d + 1));
            return false;
        }
        if (!changed[d]) {
            continue;
        }
        // The plan holds one disk at a time, so this must come before any use of `imageTable` or
        // `diskPlan` for disk `d`.
        planDisk(plan, dumps, d);
        if (!sameBytes(write, dumps, same, same + shift, plan.imageTable.diskPos - same)) {
            std::snprintf(why, room, "the disks before disk %d", static_cast<int>(d + 1));
            return false;
        }
        buildSectorTable(dumps.cache(), write.copy, d, &write.copyTable);
        if (!(plan.diskPlan.rewrite ? sameAnew(write, plan, dumps, d, why, room)
                                    : samePatched(write, plan, dumps, shift, why, room))) {
            return false;
        }
        same = plan.diskPlan.rewrite ? plan.imageTable.diskPos + plan.imageTable.diskSize : plan.imageTable.diskEnd;
        // Only a disk laid out anew moves what follows. One going from 348000 to 348272 bytes adds
        // 272, and the next disk is then expected 272 bytes further on.
        shift += plan.diskPlan.rewrite ? plan.diskPlan.newSize - plan.imageTable.diskSize : 0;
    }
    // The size is tested as well because sameBytes reads only as far as IMAGE goes and would not
    // see extra bytes at the copy's end.
    if (write.copy.fileSize() != dumps.imageAt(0).fileSize() + shift ||
        !sameBytes(write, dumps, same, same + shift, dumps.imageAt(0).fileSize() - same)) {
        std::snprintf(why, room, "the bytes after the last disk mended");
        return false;
    }
    return true;
}

}  // namespace

// Walks IMAGE once from front to back, `cursor` marking the first byte not yet sent. If begin
// fails, the loop is skipped and the calls after it do nothing, so a single test of `write.error`
// covers every step.
int writeMended(MendWrite& write, MendPlan& plan, const DumpOrder& dumps, Replacement& output, const char* image,
                const char* newImage, const bool* changed) {
    write.error = output.begin(newImage);
    write.outLength = 0;
    write.copyLength = 0;
    write.copySource = image;
    std::int64_t cursor = 0;
    for (std::int32_t d = 0; write.error == 0 && d < dumps.dumpAt(0).disks; ++d) {
        if (changed[d]) {
            planDisk(plan, dumps, d);
            cursor = putDisk(write, plan, dumps, output, cursor);
        }
    }
    // Takes in the tail of the last mended disk and all that follows it. With no disk changed,
    // this one stretch is the whole file.
    copyStretch(write, output, cursor, dumps.imageAt(0).fileSize() - cursor);
    flushOut(write, output);
    flushCopy(write, output);
    if (write.error != 0) {
        // A failed step has removed the temporary file already.
        output.abandon();
        return write.error;
    }
    return output.finish();
}

bool checkMended(MendWrite& write, MendPlan& plan, const DumpOrder& dumps, const Replacement& output,
                 const bool* changed, char* why, std::size_t room) {
    // The answer when the copy does not open or counts another number of disks; checkDisks writes
    // over it with a closer place.
    std::snprintf(why, room, "the disks");
    // The cache serves the dumps and the copy alike, so it is emptied before the copy is read and
    // again once its reader has let go of the file.
    dumps.cache().forget();
    const bool good = write.copy.open(output.path()) && write.copy.diskCount() == dumps.imageAt(0).diskCount() &&
                      checkDisks(write, plan, dumps, changed, why, room);
    write.copy.open(nullptr);
    dumps.cache().forget();
    return good;
}
