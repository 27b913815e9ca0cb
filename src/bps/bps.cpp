/*
 * Makes and applies BPS patches, and computes the CRC-32 that guards them. makeBpsPatch sends the
 * magic, three numbers, the actions and three checksums through one PatchWriter, which remembers a
 * write that did not fit, so the result is judged at the end. applyBpsPatch goes the other way:
 * readBpsHeader checks the layout and the patch's own checksum, then the source must match, and
 * only then do the actions run. The action functions share one ActionRun and check each length and
 * offset against its bounds before copying. The target is written in place, so a patch that fails
 * midway leaves it partly filled.
 */
#include "bps/bps.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>

namespace {

constexpr std::uint8_t kMagic[kBpsMagicSize] = {'B', 'P', 'S', '1'};
// The CRC-32 polynomial with its bits reversed, which is why the table and the update loop shift
// right.
constexpr std::uint32_t kCrcPolynomial = 0xEDB88320u;
constexpr std::uint64_t kNumberMax = std::numeric_limits<std::uint64_t>::max();
// Set on the last byte of a number. The other 7 bits of each byte carry the value, lowest group
// first.
constexpr std::uint8_t kNumberLast = 0x80;
constexpr std::uint8_t kNumberBits = 0x7F;

// The command in an action number's low 2 bits.
constexpr std::uint64_t kCommandMask = 3;
// Above the command sits the action's length minus 1, so a length of 0 cannot be expressed.
constexpr unsigned kCommandBits = 2;
constexpr std::uint64_t kSourceRead = 0;
constexpr std::uint64_t kTargetRead = 1;
constexpr std::uint64_t kSourceCopy = 2;
constexpr std::uint64_t kTargetCopy = 3;

// Wraps the array so that makeCrcTable can return it by value.
struct CrcTable {
    std::uint32_t entry[256];
};

// Entry i is what remains of the byte i after eight single-bit steps, so the update can take a
// whole byte at once. For i = 128, seven shifts give 1 and the eighth gives the polynomial itself.
constexpr CrcTable makeCrcTable() {
    CrcTable table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) {
            c = (c & 1u) != 0 ? (c >> 1) ^ kCrcPolynomial : c >> 1;
        }
        table.entry[i] = c;
    }
    return table;
}

constexpr CrcTable kCrcTable = makeCrcTable();

// Lowest byte first, whatever the machine's own order. The casts come before the shifts because a
// byte of 0x80 or more shifted by 24 would not fit a signed int.
std::uint32_t readU32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

// ---- The encoder ------------------------------------------------------------

// Appends to the patch while it has room; once a write does not fit, the
// patch is spoilt and nothing more is written.
class PatchWriter {
public:
    PatchWriter(std::uint8_t* patch, std::size_t room) : out(patch), capacity(room), size(0), fits(true) {}

    void bytes(const std::uint8_t* from, std::size_t count) {
        // size never exceeds capacity, so the subtraction cannot wrap, whereas size + count could.
        // After one failure `fits` stays false, so a later, shorter write cannot slip in behind a
        // gap.
        if (!fits || count > capacity - size) {
            fits = false;
            return;
        }
        // An empty block may come with a null pointer, which memcpy must not be given even for 0
        // bytes.
        if (count > 0) {
            std::memcpy(out + size, from, count);
        }
        size += count;
    }
    void number(std::uint64_t value) {
        std::uint8_t encoded[kBpsNumberMaxBytes];
        bytes(encoded, writeBpsNumber(value, encoded, sizeof encoded));
    }
    void u32(std::uint32_t value) {
        const std::uint8_t encoded[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                         static_cast<std::uint8_t>(value >> 16),
                                         static_cast<std::uint8_t>(value >> 24)};
        bytes(encoded, sizeof encoded);
    }
    // The length must be at least 1, or the subtraction wraps. A TargetRead of 5 gives (4 << 2) |
    // 1 = 17, written as the single byte 0x91.
    void action(std::uint64_t command, std::size_t length) {
        number(((static_cast<std::uint64_t>(length) - 1) << kCommandBits) | command);
    }
    // 0 means that some write did not fit; the bytes already in the buffer are then no usable
    // patch.
    std::size_t written() const { return fits ? size : 0; }
    const std::uint8_t* start() const { return out; }

private:
    std::uint8_t* out;
    std::size_t capacity;
    std::size_t size;
    bool fits;
};

// A stretch where the target agrees with the source is read from the
// source when it is at least this long: the SourceRead and the TargetRead
// that resumes after it then cost less than its bytes as literals.
constexpr std::size_t kMinSourceRun = 4;
// A run of one byte is copied from the byte before it when at least this
// long: the TargetCopy's two numbers, with the TargetRead that resumes
// after it, cost at most 9 bytes.
constexpr std::size_t kMinRepeatRun = 16;

// Compares both sides at the same position, since SourceRead takes no offset and reads the source
// where the target is being written. Past the end of the source the run is 0.
std::size_t agreeingRun(const std::uint8_t* source, std::size_t sourceSize, const std::uint8_t* target,
                        std::size_t targetSize, std::size_t at) {
    std::size_t end = at;
    while (end < targetSize && end < sourceSize && source[end] == target[end]) {
        ++end;
    }
    return end - at;
}

// The bytes from `at` on that repeat the byte before it.
std::size_t repeatRun(const std::uint8_t* target, std::size_t targetSize, std::size_t at) {
    if (at == 0) {
        return 0;
    }
    std::size_t end = at;
    while (end < targetSize && target[end] == target[at - 1]) {
        ++end;
    }
    return end - at;
}

// The relative offset that moves a cursor from `from` to `to`.
std::uint64_t relativeOffset(std::size_t from, std::size_t to) {
    // The lowest bit is the sign and the rest the distance: from 7 to 10 gives 6, from 10 to 7
    // gives 7.
    return to >= from ? static_cast<std::uint64_t>(to - from) << 1 : (static_cast<std::uint64_t>(from - to) << 1) | 1u;
}

// Writes the pending bytes as one TargetRead. An empty stretch must write nothing, as an action
// has no way to say length 0.
void flushLiterals(PatchWriter& writer, const std::uint8_t* target, std::size_t from, std::size_t to) {
    if (to > from) {
        writer.action(kTargetRead, to - from);
        writer.bytes(target + from, to - from);
    }
}

// Every action makes at most 4 bytes of patch a target byte (a TargetRead
// of 1: at most 3 + 1; a SourceRead: at most 3; a TargetCopy of 16 or more:
// at most 6), so the patch stays within kBpsMaxPatchSize.
void writeActions(PatchWriter& writer, const std::uint8_t* source, std::size_t sourceSize, const std::uint8_t* target,
                  std::size_t targetSize) {
    std::size_t at = 0;
    // Bytes from here up to `at` are not yet covered by an action. They have to be flushed before
    // any other action is written, because the decoder fills the target strictly in order.
    std::size_t literalsFrom = 0;
    std::size_t targetCursor = 0;
    while (at < targetSize) {
        const std::size_t agreeing = agreeingRun(source, sourceSize, target, targetSize, at);
        if (agreeing >= kMinSourceRun) {
            flushLiterals(writer, target, literalsFrom, at);
            writer.action(kSourceRead, agreeing);
            at += agreeing;
            literalsFrom = at;
            continue;
        }
        // Tried only after the source, which needs no offset. For 1024 equal bytes unlike the
        // source, position 0 has no byte before it and becomes a literal; at position 1 the run is
        // 1023, copied from position 0.
        const std::size_t repeat = repeatRun(target, targetSize, at);
        if (repeat >= kMinRepeatRun) {
            flushLiterals(writer, target, literalsFrom, at);
            writer.action(kTargetCopy, repeat);
            writer.number(relativeOffset(targetCursor, at - 1));
            // Mirrors the decoder, whose cursor ends up behind the bytes it copied. If the two
            // drifted apart, the next relative offset would point at the wrong byte.
            targetCursor = at - 1 + repeat;
            at += repeat;
            literalsFrom = at;
            continue;
        }
        ++at;
    }
    flushLiterals(writer, target, literalsFrom, targetSize);
}

// ---- The decoder ------------------------------------------------------------

// The actions of a patch being applied, and both sides' cursors.
struct ActionRun {
    const std::uint8_t* patch;
    std::size_t pos;  // the next action byte
    std::size_t end;  // where the trailer starts
    const std::uint8_t* source;
    std::size_t sourceSize;
    std::size_t sourceCursor;  // at most sourceSize
    std::uint8_t* target;
    std::size_t targetSize;
    std::size_t written;       // at most targetSize
    std::size_t targetCursor;  // at most written
};

// Reads one number at the current position and steps past it. The limit is run.end, so a number
// can never take in trailer bytes; on failure the position stays where it was.
BpsVerdict nextNumber(ActionRun& run, std::uint64_t* value) {
    std::size_t length = 0;
    switch (readBpsNumber(run.patch + run.pos, run.end - run.pos, value, &length)) {
        case BpsNumberRead::read:
            run.pos += length;
            return BpsVerdict::applied;
        case BpsNumberRead::runsOff:
            return BpsVerdict::outsidePatch;
        case BpsNumberRead::overflows:
            break;
    }
    return BpsVerdict::badNumber;
}

// Moves `cursor` (at most `limit`) by the relative offset `offset`; false
// when that would take it below 0 or past `limit`.
bool moveCursor(std::size_t* cursor, std::uint64_t offset, std::size_t limit) {
    // The distance is compared in 64 bits before the cursor moves, so nothing wraps and a refused
    // offset leaves the cursor as it was. With the cursor at 5 and a limit of 8, offset 6 moves it
    // to 8 and offset 8 is refused.
    const std::uint64_t magnitude = offset >> 1;
    if ((offset & 1u) != 0) {
        if (magnitude > *cursor) {
            return false;
        }
        *cursor -= static_cast<std::size_t>(magnitude);
    } else {
        if (magnitude > limit - *cursor) {
            return false;
        }
        *cursor += static_cast<std::size_t>(magnitude);
    }
    return true;
}

bool roomInTarget(const ActionRun& run, std::uint64_t length) {
    // Subtracting on this side is sound because written never exceeds targetSize; written + length
    // could wrap for a huge length.
    return length <= run.targetSize - run.written;
}

// Copies from the source at the position being written, and leaves both copy cursors alone. The
// target may be longer than the source, so written is compared with sourceSize first; otherwise
// the subtraction could wrap.
BpsVerdict sourceRead(ActionRun& run, std::uint64_t length) {
    if (run.written > run.sourceSize || length > run.sourceSize - run.written) {
        return BpsVerdict::outsideSource;
    }
    if (!roomInTarget(run, length)) {
        return BpsVerdict::outsideTarget;
    }
    const auto count = static_cast<std::size_t>(length);
    std::memcpy(run.target + run.written, run.source + run.written, count);
    run.written += count;
    return BpsVerdict::applied;
}

// The literals follow the action number directly in the patch, so the patch position advances
// along with the target. They must end before the trailer.
BpsVerdict targetRead(ActionRun& run, std::uint64_t length) {
    if (!roomInTarget(run, length)) {
        return BpsVerdict::outsideTarget;
    }
    if (length > run.end - run.pos) {
        return BpsVerdict::outsidePatch;
    }
    const auto count = static_cast<std::size_t>(length);
    std::memcpy(run.target + run.written, run.patch + run.pos, count);
    run.pos += count;
    run.written += count;
    return BpsVerdict::applied;
}

// The offset follows the action number and moves the cursor before the length is checked. The
// cursor then ends behind the copied bytes, and the next SourceCopy's offset counts from there.
BpsVerdict sourceCopy(ActionRun& run, std::uint64_t length) {
    std::uint64_t offset = 0;
    const BpsVerdict read = nextNumber(run, &offset);
    if (read != BpsVerdict::applied) {
        return read;
    }
    if (!moveCursor(&run.sourceCursor, offset, run.sourceSize) || length > run.sourceSize - run.sourceCursor) {
        return BpsVerdict::outsideSource;
    }
    if (!roomInTarget(run, length)) {
        return BpsVerdict::outsideTarget;
    }
    const auto count = static_cast<std::size_t>(length);
    std::memcpy(run.target + run.written, run.source + run.sourceCursor, count);
    run.sourceCursor += count;
    run.written += count;
    return BpsVerdict::applied;
}

BpsVerdict targetCopy(ActionRun& run, std::uint64_t length) {
    std::uint64_t offset = 0;
    const BpsVerdict read = nextNumber(run, &offset);
    if (read != BpsVerdict::applied) {
        return read;
    }
    // The cursor must rest on a byte already written; each byte copied
    // then comes from before the one being written.
    if (!moveCursor(&run.targetCursor, offset, run.written) || run.targetCursor == run.written ||
        !roomInTarget(run, length)) {
        return BpsVerdict::outsideTarget;
    }
    const auto count = static_cast<std::size_t>(length);
    // Goes byte by byte, forwards, because the ranges may overlap and later bytes may come from
    // ones just written. With one byte X written and the cursor on it, a length of 3 gives XXXX;
    // memcpy is undefined for such ranges.
    for (std::size_t i = 0; i < count; ++i) {
        run.target[run.written + i] = run.target[run.targetCursor + i];
    }
    run.targetCursor += count;
    run.written += count;
    return BpsVerdict::applied;
}

// Runs actions until the trailer is reached or one fails. Every round consumes at least one patch
// byte, so the loop ends.
BpsVerdict runActions(ActionRun& run) {
    while (run.pos < run.end) {
        std::uint64_t action = 0;
        const BpsVerdict read = nextNumber(run, &action);
        if (read != BpsVerdict::applied) {
            return read;
        }
        // Undoes the encoder's packing: 17 is command 1 with length (17 >> 2) + 1 = 5. The shift
        // leaves room for the + 1, even for the largest number.
        const std::uint64_t length = (action >> kCommandBits) + 1;
        BpsVerdict done = BpsVerdict::applied;
        switch (action & kCommandMask) {
            case kSourceRead:
                done = sourceRead(run, length);
                break;
            case kTargetRead:
                done = targetRead(run, length);
                break;
            case kSourceCopy:
                done = sourceCopy(run, length);
                break;
            case kTargetCopy:
                done = targetCopy(run, length);
                break;
        }
        if (done != BpsVerdict::applied) {
            return done;
        }
    }
    // Writing too much was refused by the actions themselves, so only a target left short remains
    // to be caught.
    return run.written == run.targetSize ? BpsVerdict::applied : BpsVerdict::shortTarget;
}

}  // namespace

// Start with crc 0 and pass each result to the next call to continue over data in pieces. The
// inversion on entry undoes the one on the previous call's exit, so the split points do not affect
// the result.
std::uint32_t crc32Update(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
    std::uint32_t c = crc ^ 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        c = kCrcTable.entry[(c ^ data[i]) & 0xFFu] ^ (c >> 8);
    }
    return c ^ 0xFFFFFFFFu;
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
    return crc32Update(0, data, size);
}

std::size_t writeBpsNumber(std::uint64_t value, std::uint8_t* out, std::size_t capacity) {
    std::uint8_t encoded[kBpsNumberMaxBytes];
    std::size_t length = 0;
    for (;;) {
        const auto bits = static_cast<std::uint8_t>(value & kNumberBits);
        value >>= 7;
        if (value == 0) {
            encoded[length++] = static_cast<std::uint8_t>(bits | kNumberLast);
            break;
        }
        encoded[length++] = bits;
        // Taking 1 off for each further byte leaves every value a single encoding. 127 is 0xFF and
        // 128 is 0x00 0x80; 300 gives 0x2C, leaves 2, and becomes 0x2C 0x81.
        --value;
    }
    // Checked before copying, so `out` is untouched when the number does not fit. 0 is
    // unambiguous, as every number takes at least one byte.
    if (length > capacity) {
        return 0;
    }
    std::memcpy(out, encoded, length);
    return length;
}

// Adds up 7 bits a byte, plus the 1 that the writer took off at each step: 0x2C 0x81 gives 44 +
// 128 + 1 * 128 = 300. The outputs are set only when the result is `read`.
BpsNumberRead readBpsNumber(const std::uint8_t* bytes, std::size_t size, std::uint64_t* value, std::size_t* length) {
    std::uint64_t data = 0;
    std::uint64_t shift = 1;
    for (std::size_t i = 0; i < size; ++i) {
        // A value only grows with each byte, so the first step past 64 bits
        // settles it.
        const std::uint64_t bits = bytes[i] & kNumberBits;
        // Dividing the remaining room by shift tests bits * shift without computing a product that
        // might wrap.
        if (bits > (kNumberMax - data) / shift) {
            return BpsNumberRead::overflows;
        }
        data += bits * shift;
        if ((bytes[i] & kNumberLast) != 0) {
            *value = data;
            *length = i + 1;
            return BpsNumberRead::read;
        }
        // Beyond this, shifting by 7 would push the set bit out of the 64 and leave a scale of 0.
        if (shift > (kNumberMax >> 7)) {
            return BpsNumberRead::overflows;
        }
        shift <<= 7;
        if (data > kNumberMax - shift) {
            return BpsNumberRead::overflows;
        }
        data += shift;
    }
    return BpsNumberRead::runsOff;
}

// Returns the patch's length, or 0 when a block is over the size limit or the patch does not fit
// the buffer.
std::size_t makeBpsPatch(const std::uint8_t* source, std::size_t sourceSize, const std::uint8_t* target,
                         std::size_t targetSize, std::uint8_t* patch, std::size_t capacity) {
    if (sourceSize > kBpsMaxBlock || targetSize > kBpsMaxBlock) {
        return 0;
    }
    PatchWriter writer(patch, capacity);
    writer.bytes(kMagic, kBpsMagicSize);
    writer.number(sourceSize);
    writer.number(targetSize);
    // The metadata length: none is written, so the actions start right after this byte.
    writer.number(0);
    writeActions(writer, source, sourceSize, target, targetSize);
    writer.u32(crc32(source, sourceSize));
    writer.u32(crc32(target, targetSize));
    if (writer.written() == 0) {
        return 0;
    }
    // Covers everything before it, the two block checksums included, so it has to be computed and
    // written last.
    writer.u32(crc32(writer.start(), writer.written()));
    return writer.written();
}

BpsVerdict readBpsHeader(const std::uint8_t* patch, std::size_t patchSize, BpsHeader* header) {
    BpsHeader unused;
    BpsHeader& h = header != nullptr ? *header : unused;
    // Clears the caller's header up front, so an early return leaves no values from a previous
    // patch in it. Later failures keep the fields read so far.
    h = BpsHeader{};
    if (patchSize < kBpsMagicSize || std::memcmp(patch, kMagic, kBpsMagicSize) != 0) {
        return BpsVerdict::notBps;
    }
    if (patchSize > kBpsMaxPatchSize) {
        return BpsVerdict::tooLarge;
    }
    if (patchSize < kBpsMagicSize + kBpsTrailerSize) {
        return BpsVerdict::truncated;
    }
    const std::size_t trailer = patchSize - kBpsTrailerSize;
    h.sourceCrc = readU32(patch + trailer + kBpsTrailerSourceCrc);
    h.targetCrc = readU32(patch + trailer + kBpsTrailerTargetCrc);
    h.patchCrc = readU32(patch + trailer + kBpsTrailerPatchCrc);

    // The numbers, and the metadata, lie before the trailer.
    std::size_t pos = kBpsMagicSize;
    // An overflowing number is only noted here, so that the checksum below is still tested: a
    // corrupted patch is then reported as damaged, and badNumber is kept for one whose checksum
    // holds.
    bool overflow = false;
    for (std::uint64_t* field : {&h.sourceSize, &h.targetSize, &h.metadataSize}) {
        std::size_t length = 0;
        const BpsNumberRead read = readBpsNumber(patch + pos, trailer - pos, field, &length);
        if (read == BpsNumberRead::runsOff) {
            return BpsVerdict::truncated;
        }
        if (read == BpsNumberRead::overflows) {
            overflow = true;
            break;
        }
        pos += length;
    }
    if (!overflow) {
        // The size comes from the patch and may be anything up to 64 bits, so it is compared with
        // the room left rather than added to pos.
        if (h.metadataSize > trailer - pos) {
            return BpsVerdict::truncated;
        }
        h.metadataOffset = pos;
    }
    // Leaves out the last 4 bytes, which hold this checksum itself.
    if (crc32(patch, patchSize - 4) != h.patchCrc) {
        return BpsVerdict::damaged;
    }
    return overflow ? BpsVerdict::badNumber : BpsVerdict::applied;
}

BpsVerdict applyBpsPatch(const std::uint8_t* patch, std::size_t patchSize, const std::uint8_t* source,
                         std::size_t sourceSize, std::uint8_t* target, std::size_t targetSize, BpsHeader* header) {
    BpsHeader unused;
    BpsHeader& h = header != nullptr ? *header : unused;
    const BpsVerdict read = readBpsHeader(patch, patchSize, &h);
    if (read != BpsVerdict::applied) {
        return read;
    }
    // The size is compared before the checksum, so a block of the wrong length gets its own
    // verdict. All these checks come before the first write to the target.
    if (h.sourceSize != sourceSize) {
        return BpsVerdict::wrongSourceSize;
    }
    if (crc32(source, sourceSize) != h.sourceCrc) {
        return BpsVerdict::wrongSource;
    }
    if (h.targetSize != targetSize) {
        return BpsVerdict::wrongTargetSize;
    }
    // Zeroed, so both cursors and the written count start at 0, as the format's relative offsets
    // expect.
    ActionRun run{};
    run.patch = patch;
    // The header was read: the metadata ends at the trailer at the latest.
    run.pos = h.metadataOffset + static_cast<std::size_t>(h.metadataSize);
    run.end = patchSize - kBpsTrailerSize;
    run.source = source;
    run.sourceSize = sourceSize;
    run.target = target;
    run.targetSize = targetSize;
    const BpsVerdict ran = runActions(run);
    if (ran != BpsVerdict::applied) {
        return ran;
    }
    // Actions that stay within bounds can still build the wrong bytes, so the finished target must
    // match the patch's checksum. With wrongTarget the buffer has already been filled.
    return crc32(target, targetSize) == h.targetCrc ? BpsVerdict::applied : BpsVerdict::wrongTarget;
}
