#include "d88/d88_image.h"

#include <cstring>

std::uint32_t readU32LE(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) |
           (static_cast<std::uint32_t>(bytes[3]) << 24);
}

std::uint16_t readU16LE(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

D88Image::D88Image()
    : source(),
      numDisks(0),
      selected(-1),
      firstSector(1),
      lastSector(16),
      diskOffsets{},
      curDiskSize(0),
      curDiskOffset(0),
      trackOffsets{},
      curMediaType(-1),
      curDiskName{} {}

bool D88Image::open(const char* path) {
    source.close();
    selected = -1;
    if (path == nullptr) {
        numDisks = 0;
        curMediaType = -1;
        return true;
    }
    if (!source.open(path)) {
        return false;
    }
    findDisks();
    return true;
}

bool D88Image::openBytes(const std::uint8_t* bytes, std::int64_t size) {
    selected = -1;
    numDisks = 0;
    curMediaType = -1;
    if (!source.openBytes(bytes, size)) {
        return false;
    }
    findDisks();
    return true;
}

void D88Image::findDisks() {
    std::uint8_t header[kDiskHeaderSize];
    std::int64_t offset = 0;
    numDisks = 0;
    while (numDisks < kMaxDisks) {
        diskOffsets[numDisks] = offset;
        if (offset >= kDiskOffsetLimit || !source.seekTo(offset) ||
            !source.readFully(header, kDiskHeaderSize)) {
            break;
        }
        // A size of 0 leaves the offset where it is: the same header is
        // counted again until the table is full.
        offset += readU32LE(header + kDiskSizeOffset);
        ++numDisks;
    }
}

bool D88Image::selectDisk(std::int32_t index) {
    if (!source.isOpen()) {
        return false;
    }
    // No disk selected is -1, which is no disk to select.
    if (index == selected && selected >= 0) {
        return true;
    }
    selected = -1;
    curDiskOffset = -1;
    curMediaType = -1;
    curDiskSize = 0;
    curDiskName[0] = '\0';
    if (index < 0 || index >= numDisks) {
        return false;
    }

    std::uint8_t header[kDiskHeaderSize];
    if (!source.seekTo(diskOffsets[index]) || !source.readFully(header, kDiskHeaderSize)) {
        // The file changed since the scan; stay without a selected disk.
        return false;
    }
    curDiskOffset = diskOffsets[index];
    for (std::int32_t t = 0; t < kMaxTracks; ++t) {
        trackOffsets[t] = readU32LE(header + kTrackTableOffset + kTrackEntrySize * t);
    }
    curMediaType = header[kMediaTypeOffset];
    curDiskSize = readU32LE(header + kDiskSizeOffset);
    // Bytes after the first NUL of the name are never copied; byte 16 of the
    // name field is never read, so the name always stays terminated.
    const std::uint8_t* name = header + kDiskNameOffset;
    const void* nul = std::memchr(name, 0, kDiskNameMaxLength);
    const auto length = static_cast<std::size_t>(
        nul != nullptr ? static_cast<const std::uint8_t*>(nul) - name : kDiskNameMaxLength);
    std::memcpy(curDiskName, name, length);
    std::memset(curDiskName + length, 0, kDiskNameMaxLength - length);
    selected = index;
    return true;
}

void D88Image::setSectorRange(std::int32_t first, std::int32_t last) {
    firstSector = first;
    lastSector = last;
}

std::int64_t D88Image::diskOffset(std::int32_t index) const {
    return index >= 0 && index < kMaxDisks ? diskOffsets[index] : -1;
}

bool D88Image::seekTrack(std::int32_t track) {
    if (!source.isOpen() || track < 0 || track >= kMaxTracks) {
        return false;
    }
    const std::uint32_t trackOffset = trackOffsets[track];
    // An offset equal to the disk size is accepted: the scan then starts
    // right after the disk.
    if (trackOffset == 0 || trackOffset > curDiskSize) {
        return false;
    }
    return source.seekTo(curDiskOffset + trackOffset);
}

bool D88Image::findSector(const SectorAddress& at, std::int32_t sizeCode, bool tallyCopies,
                          RunSector* found) {
    if (!seekTrack(at.track)) {
        return false;
    }
    std::uint8_t header[kSectorHeaderSize];
    bool matched = false;
    // A track has no end marker: every header repeats the track's sector
    // count, and the scan ends at the header whose count equals its position
    // + 1. Counts that never match let the scan run on past the track, to
    // the end of the file at the latest.
    for (std::int64_t i = 0;; ++i) {
        if (!source.readFully(header, kSectorHeaderSize)) {
            return matched;
        }
        const std::uint16_t count = readU16LE(header + kSectorCountOffset);
        const std::uint16_t dataSize = readU16LE(header + kSectorDataSizeOffset);
        if (count == 0) {
            return matched;
        }
        if (header[kSectorCylinderOffset] == at.cylinder && header[kSectorHeadOffset] == at.head &&
            header[kSectorNumberOffset] == at.sector && header[kSectorSizeCodeOffset] == sizeCode) {
            if (matched) {
                ++found->copies;
            } else {
                matched = true;
                found->at = at;
                found->dataPos = source.tell();
                // What the file holds of the data: a truncated dump ends
                // inside it.
                const std::int64_t inFile = source.size() - found->dataPos;
                found->take = inFile < dataSize ? static_cast<std::int32_t>(inFile < 0 ? 0 : inFile) : dataSize;
                found->size = dataSize;
                found->stored = found->take;
                found->status = header[kSectorStatusOffset];
                found->deleted = header[kSectorDeletedOffset];
                found->copies = 1;
                if (!tallyCopies) {
                    return true;
                }
            }
        }
        source.skip(dataSize);
        if (i == count - 1) {
            return matched;
        }
    }
}

SectorAddress D88Image::nextAddress(const SectorAddress& at) const {
    // A sector is sought only after its predecessor matched, so cylinder
    // and sector are at most 255 and track at most 163: nothing overflows.
    if (at.sector != lastSector) {
        return {at.track, at.cylinder, at.head, at.sector + 1};
    }
    return at.head == 0 ? SectorAddress{at.track + 1, at.cylinder, 1, firstSector}
                        : SectorAddress{at.track + 1, at.cylinder + 1, 0, firstSector};
}

std::int32_t D88Image::readAt(std::int64_t pos, std::uint8_t* dest, std::int32_t count) {
    if (count <= 0 || !source.seekTo(pos)) {
        return 0;
    }
    return source.read(dest, count);
}

std::int32_t D88Image::readSector(std::int32_t track, std::int32_t cylinder, std::int32_t head,
                                  std::int32_t sector, std::int32_t sizeCode,
                                  std::uint8_t* dest, std::int32_t maxBytes) {
    RunSector found{};
    if (maxBytes < 0 || !findSector({track, cylinder, head, sector}, sizeCode, false, &found)) {
        return 0;
    }
    return readAt(found.dataPos, dest, found.take < maxBytes ? found.take : maxBytes);
}

std::int32_t D88Image::readRun(const SectorAddress& first, std::int32_t sizeCode, std::uint8_t* dest,
                               std::int32_t totalBytes, RunEnd* end) {
    SectorRun run(*this, first, sizeCode, totalBytes);
    RunSector s{};
    while (run.next(&s)) {
        if (readAt(s.dataPos, dest + s.runPos, s.take) < s.take) {
            // The file changed under the walk: the run ends here.
            *end = {s.runPos, RunStop::shortSector, s.at, s.dataPos, 0};
            return s.runPos;
        }
    }
    *end = run.end();
    // The bytes of a sector shorter than its step follow the whole steps,
    // though they are not counted.
    if (end->why == RunStop::shortSector) {
        readAt(end->dataPos, dest + end->bytes, end->stored);
    }
    return end->bytes;
}

std::int32_t D88Image::readSectors(std::int32_t track, std::int32_t cylinder, std::int32_t head,
                                   std::int32_t sector, std::int32_t sizeCode,
                                   std::uint8_t* dest, std::int32_t totalBytes) {
    RunEnd end{};
    return readRun({track, cylinder, head, sector}, sizeCode, dest, totalBytes, &end);
}

DiskCheck D88Image::checkDisk() {
    DiskCheck check{0, source.size(), -1, 0, -1, 0, 0};
    if (curDiskOffset < 0) {
        return check;
    }
    if (curDiskSize < static_cast<std::uint32_t>(kDiskHeaderSize)) {
        check.problems |= kSizeBelowHeader;
    }
    if (curDiskOffset + curDiskSize > check.fileSize) {
        check.problems |= kSizePastEnd;
    }
    bool known = false;
    for (std::int32_t type : kMediaTypes) {
        known = known || curMediaType == type;
    }
    if (!known) {
        check.problems |= kUnknownMediaType;
    }
    for (std::int32_t t = 0; t < kMaxTracks; ++t) {
        const std::uint32_t offset = trackOffsets[t];
        if (offset == 0) {
            continue;
        }
        std::uint32_t problem = 0;
        if (offset < static_cast<std::uint32_t>(kDiskHeaderSize)) {
            problem = kTrackInsideHeader;
        } else if (offset >= curDiskSize) {
            problem = kTrackOutsideDisk;
        }
        if (problem != 0 && check.badTrack < 0) {
            check.badTrack = t;
            check.badTrackOffset = offset;
        }
        check.problems |= problem;
        if (check.firstTrack < 0) {
            check.firstTrack = t;
        }
    }
    if (check.firstTrack < 0) {
        check.problems |= kNoTrack;
        return check;
    }
    std::uint8_t header[kSectorHeaderSize];
    const std::uint32_t offset = trackOffsets[check.firstTrack];
    if (offset > curDiskSize || !source.seekTo(curDiskOffset + offset) ||
        !source.readFully(header, kSectorHeaderSize)) {
        check.problems |= kFirstSectorMissing;
        return check;
    }
    check.firstCount = readU16LE(header + kSectorCountOffset);
    check.firstSizeCode = header[kSectorSizeCodeOffset];
    // Every sector takes at least its header: a count that the rest of the
    // disk cannot hold is no count.
    if (check.firstCount == 0 || check.firstCount > (curDiskSize - offset) / kSectorHeaderSize) {
        check.problems |= kFirstSectorCount;
    }
    if (check.firstSizeCode > kMaxPlausibleSizeCode) {
        check.problems |= kFirstSectorSizeCode;
    }
    return check;
}

SectorRun::SectorRun(D88Image& reader, const SectorAddress& first, std::int32_t code, std::int32_t totalBytes,
                     bool count)
    : image(reader),
      at(first),
      sizeCode(code),
      total(totalBytes),
      step(code >= 0 && code <= kMaxSizeCode ? 128 << code : 0),
      tallyCopies(count),
      over(false),
      ended{0, RunStop::complete, first, 0, 0} {
    if (step == 0 && total > 0) {
        over = true;
        ended.why = RunStop::missing;
    }
}

bool SectorRun::next(RunSector* sector) {
    if (over || ended.bytes >= total) {
        over = true;
        return false;
    }
    const std::int32_t want = total - ended.bytes < step ? total - ended.bytes : step;
    RunSector found{};
    if (!image.findSector(at, sizeCode, tallyCopies, &found)) {
        over = true;
        ended.why = RunStop::missing;
        ended.at = at;
        return false;
    }
    if (found.take < want) {
        over = true;
        ended = {ended.bytes, RunStop::shortSector, at, found.dataPos, found.take};
        return false;
    }
    found.runPos = ended.bytes;
    found.take = want;
    *sector = found;
    ended.bytes += want;
    ended.at = at;
    at = image.nextAddress(at);
    return true;
}

std::int32_t D88Image::listSectorIds(std::int32_t track, std::uint8_t* dest,
                                     std::int32_t maxBytes) {
    if (!seekTrack(track)) {
        return 0;
    }
    std::uint8_t header[kSectorHeaderSize];
    std::int32_t written = 0;
    // Unlike readSector, a count of 0 does not end the listing.
    for (std::int64_t i = 0; maxBytes - written >= kSectorIdSize; ++i) {
        if (!source.readFully(header, kSectorHeaderSize)) {
            break;
        }
        std::memcpy(dest + written, header, kSectorIdSize);
        written += kSectorIdSize;
        source.skip(readU16LE(header + kSectorDataSizeOffset));
        if (i == readU16LE(header + kSectorCountOffset) - 1) {
            break;
        }
    }
    return written;
}
