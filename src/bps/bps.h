// BPS patches of blocks, and the CRC32 they carry.
//
// A BPS patch turns one file (the source) into another (the target):
//
//   "BPS1"
//   number   source size
//   number   target size
//   number   metadata size M, then M bytes of metadata (skipped)
//   actions, up to the trailer. Each is a number whose low 2 bits are the
//   command and whose other bits plus 1 are its length:
//     0 SourceRead  copies `length` bytes of the source from the output
//                   position (the bytes of the target written so far)
//     1 TargetRead  `length` bytes follow in the patch
//     2 SourceCopy  a relative offset follows (a number: low bit set when
//                   negative, the other bits its magnitude) that moves the
//                   source cursor; `length` bytes are copied from the cursor,
//                   which moves on past them
//     3 TargetCopy  likewise with the target cursor over the target written
//                   so far, a byte at a time, so that a copy overlapping its
//                   own output repeats the bytes before it
//   Both cursors start at 0 and keep their place from one copy to the next.
//   trailer (12 bytes): the CRC32 of the source, of the target and of every
//   byte of the patch before this last field, each u32 LE
//
// A number holds 7 bits a byte, low bits first; the high bit (0x80) marks
// its last byte. Each byte before the last stands for one more than its
// bits say (the decoder adds 1 << shift after it, the encoder subtracts one
// after writing it), so each value has one encoding.
//
// Nothing here allocates or throws. Every number, length and offset a
// patch gives is checked against the source, the target and the patch
// before it is used, in 64-bit arithmetic that cannot overflow.
#ifndef D88CUT_BPS_BPS_H
#define D88CUT_BPS_BPS_H

#include <cstddef>
#include <cstdint>

// CRC32 as zip and BPS use it: reflected polynomial 0xEDB88320, initial
// value and final XOR 0xFFFFFFFF. "123456789" gives 0xCBF43926.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size);
// The CRC32 of the bytes whose CRC32 is `crc`, followed by `size` more:
// `crc` is a finished CRC32 (0 for no bytes at all, which is the CRC32 of
// nothing), so crc32Update(crc32Update(0, a, n), b, m) is the CRC32 of a
// then b.
std::uint32_t crc32Update(std::uint32_t crc, const std::uint8_t* data, std::size_t size);

// The largest block of the plan (PCMDAT).
constexpr std::size_t kBpsMaxBlock = 11264;

constexpr std::size_t kBpsMagicSize = 4;
constexpr std::size_t kBpsTrailerSize = 12;
// Offsets in the trailer.
constexpr std::size_t kBpsTrailerSourceCrc = 0;
constexpr std::size_t kBpsTrailerTargetCrc = 4;
constexpr std::size_t kBpsTrailerPatchCrc = 8;
// A 64-bit value takes at most 10 bytes as a number.
constexpr std::size_t kBpsNumberMaxBytes = 10;

// The largest patch the decoder takes. An action makes at least one byte of
// the target, and the costliest action for a single byte is a SourceCopy or
// TargetCopy of length 1: a 1-byte action number and a relative offset
// whose magnitude, in a patch that applies, is at most the block's length
// (2 * 11264 + 1 is below 2113664, so 3 bytes). The actions of any patch
// that makes a block thus need at most 4 bytes a target byte, whatever tool
// wrote them; the three numbers of the header take at most 3 bytes each.
// Other tools may write metadata (a title, an author, a description): 4 KiB
// of it is allowed for.
constexpr std::size_t kBpsMetadataAllowance = 4096;
constexpr std::size_t kBpsMaxPatchSize =
    kBpsMagicSize + 3 * 3 + kBpsMetadataAllowance + 4 * kBpsMaxBlock + kBpsTrailerSize;  // 49177

// Writes `value` as a number; returns its bytes, or 0 when `capacity` is
// too small to hold them all (nothing is written then).
std::size_t writeBpsNumber(std::uint64_t value, std::uint8_t* out, std::size_t capacity);

enum class BpsNumberRead : std::uint8_t {
    read,       // `value` and `length` are set
    runsOff,    // the `size` bytes end before its last byte
    overflows,  // its value does not fit in 64 bits
};
// Reads a number from the start of the `size` bytes at `bytes`.
BpsNumberRead readBpsNumber(const std::uint8_t* bytes, std::size_t size, std::uint64_t* value, std::size_t* length);

// Writes a patch turning `source` into `target` (each at most kBpsMaxBlock
// bytes; their sizes may differ) into `patch`; returns its size, or 0 when
// it does not fit in `capacity` or a size is out of range. The same input
// always gives the same patch, without metadata: SourceReads over the
// stretches where the target agrees with the source, TargetReads for the
// rest, and a TargetCopy for a long run of one byte. Such a patch never
// takes more than kBpsMaxPatchSize bytes.
std::size_t makeBpsPatch(const std::uint8_t* source, std::size_t sourceSize, const std::uint8_t* target,
                         std::size_t targetSize, std::uint8_t* patch, std::size_t capacity);

struct BpsHeader {
    std::uint64_t sourceSize;
    std::uint64_t targetSize;
    std::uint64_t metadataSize;
    std::uint32_t sourceCrc;  // as the patch's trailer states them
    std::uint32_t targetCrc;
    std::uint32_t patchCrc;
    std::size_t metadataOffset;  // where the metadata starts; the actions follow it
};

// What a patch is found to be, in the order the checks are made.
enum class BpsVerdict : std::uint8_t {
    applied,          // the target was written and its CRC32 is the patch's
    notBps,           // no "BPS1" at its start (or shorter than the magic)
    tooLarge,         // larger than kBpsMaxPatchSize
    truncated,        // ends inside its header (the numbers, the metadata) or has no room for its trailer
    damaged,          // the patch's own CRC32 (over all bytes before its last 4) is not the one it states
    badNumber,        // a number whose value does not fit in 64 bits
    wrongSourceSize,  // the source given is not as long as the patch's source
    wrongSource,      // the source's CRC32 is not the patch's source CRC32
    wrongTargetSize,  // the patch's target size is not the size the caller expects
    outsideSource,    // a SourceRead or SourceCopy reaches outside the source
    outsideTarget,    // an action writes past the target's end, or a TargetCopy reads where the
                      // target is not yet written (or before its start)
    outsidePatch,     // a TargetRead's bytes, or an action's numbers, run into the trailer
    shortTarget,      // the actions end before the target is complete
    wrongTarget,      // the result's CRC32 is not the patch's target CRC32
};

// Reads the header and trailer only: the magic, the size limit, the three
// numbers, the metadata length against the patch, the trailer, and the
// patch's own CRC32. Returns `applied` when none of these is at fault (the
// patch can be applied, as far as it alone tells), else the first fault.
// `header` (which may be null) is filled as far as it could be read: the
// trailer's CRCs whenever the patch is long enough to have one, so that a
// caller can name them in a message, and the numbers read before a fault;
// what could not be read is 0.
//
// A patch that ends inside its header is `truncated` even when its CRC32
// is wrong too; a number of the header that overflows is told only once the
// patch's CRC32 holds, as the damage is the likelier cause.
BpsVerdict readBpsHeader(const std::uint8_t* patch, std::size_t patchSize, BpsHeader* header);

// Checks as readBpsHeader, then the source (size, CRC32), the target size
// against `targetSize` (the length the caller expects), then runs the
// actions into `target` (exactly targetSize bytes of room), and finally
// checks the target's CRC32. Returns `applied` only when all of that holds;
// on any other verdict the target's bytes are unspecified (the caller
// discards them), but nothing outside target[0, targetSize) is ever
// written. Actions left once the target is complete are `outsideTarget`.
BpsVerdict applyBpsPatch(const std::uint8_t* patch, std::size_t patchSize, const std::uint8_t* source,
                         std::size_t sourceSize, std::uint8_t* target, std::size_t targetSize, BpsHeader* header);

#endif
