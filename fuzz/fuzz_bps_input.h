// The input of the BPS fuzz target, shared with the seed writer.
//
//   byte 0      what the input is: the bits below
//   bytes 1-2   source size, u16 LE, modulo kBpsMaxBlock + 1
//   bytes 3-4   target size, likewise
//   bytes 5..   a patch; or, for a round trip, an edit: bytes 5-6 where it
//               starts (u16 LE, modulo the target size), and the rest XORed
//               into the target from there on (to its end at most)
//
// The source's bytes are sourceByte(0), sourceByte(1), ...; a round trip's
// target starts as sourceByte(0) ... up to its own size.
#ifndef D88CUT_FUZZ_FUZZ_BPS_INPUT_H
#define D88CUT_FUZZ_FUZZ_BPS_INPUT_H

#include <cstddef>
#include <cstdint>

namespace bpsfuzz {

constexpr std::size_t kHeaderSize = 5;
constexpr std::size_t kEditOffsetSize = 2;

// The patch's own CRC32 is set right before it is applied, so that changed
// actions reach the decoder rather than stop at its CRC check.
constexpr std::uint8_t kFixPatchCrc = 1u << 0;
// The source's CRC32 in the patch is set to the source's own.
constexpr std::uint8_t kFixSourceCrc = 1u << 1;
// The sizes are the ones the patch's header gives, when it gives sizes of
// a block, instead of those of bytes 1-4.
constexpr std::uint8_t kSizesFromPatch = 1u << 2;
// A round trip through the encoder instead of a patch.
constexpr std::uint8_t kRoundTrip = 1u << 3;

inline std::uint8_t sourceByte(std::size_t i) {
    // Stretches of a few kinds: runs, steps and noise, as blocks have them.
    const std::size_t kind = (i >> 9) % 3;
    if (kind == 0) {
        return static_cast<std::uint8_t>(i >> 6);
    }
    if (kind == 1) {
        return static_cast<std::uint8_t>(i * 7);
    }
    return static_cast<std::uint8_t>((static_cast<std::uint32_t>(i) * 2654435761u) >> 13);
}

}  // namespace bpsfuzz

#endif
