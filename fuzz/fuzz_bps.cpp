// BPS fuzz target: any patch against a block, and any edit of a block made
// into a patch and applied again (the input's layout: fuzz_bps_input.h).
//
// A patch is refused with one of the verdicts or applied; either way
// nothing is written outside the target, which is allocated at exactly its
// size so that AddressSanitizer reports any byte past it. Applied, the
// source's and the target's CRC32 are the ones the patch states, and the
// header alone gives no other verdict than the whole patch for the faults
// it can see. A round trip gives the edited target back.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "bps/bps.h"
#include "fuzz_bps_input.h"
#include "fuzz_files.h"

namespace {

using fuzzfiles::check;

std::unique_ptr<std::uint8_t[]> bytes(std::size_t size) {
    return std::unique_ptr<std::uint8_t[]>(new std::uint8_t[size]);
}

std::size_t sizeField(const std::uint8_t* at) {
    return static_cast<std::size_t>(at[0] | (at[1] << 8)) % (kBpsMaxBlock + 1);
}

void putU32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// The source of every input: the same bytes, up to the size asked for.
const std::uint8_t* theSource() {
    static std::uint8_t source[kBpsMaxBlock];
    static bool made = false;
    if (!made) {
        for (std::size_t i = 0; i < kBpsMaxBlock; ++i) {
            source[i] = bpsfuzz::sourceByte(i);
        }
        made = true;
    }
    return source;
}

bool isVerdict(BpsVerdict verdict) {
    return static_cast<std::uint8_t>(verdict) <= static_cast<std::uint8_t>(BpsVerdict::wrongTarget);
}

bool headerFault(BpsVerdict verdict) {
    switch (verdict) {
        case BpsVerdict::notBps:
        case BpsVerdict::tooLarge:
        case BpsVerdict::truncated:
        case BpsVerdict::damaged:
            return true;
        default:
            return false;
    }
}

void applyPatch(std::uint8_t mode, std::size_t sourceSize, std::size_t targetSize, const std::uint8_t* given,
                std::size_t patchSize) {
    const std::uint8_t* source = theSource();
    // A copy at exactly its size, which the fixes below may change.
    auto patch = bytes(patchSize);
    if (patchSize > 0) {
        std::memcpy(patch.get(), given, patchSize);
    }
    BpsHeader header{};
    if ((mode & bpsfuzz::kSizesFromPatch) != 0 &&
        readBpsHeader(patch.get(), patchSize, &header) != BpsVerdict::notBps && header.sourceSize <= kBpsMaxBlock &&
        header.targetSize <= kBpsMaxBlock) {
        sourceSize = static_cast<std::size_t>(header.sourceSize);
        targetSize = static_cast<std::size_t>(header.targetSize);
    }
    if (patchSize >= kBpsMagicSize + kBpsTrailerSize) {
        const std::size_t trailer = patchSize - kBpsTrailerSize;
        if ((mode & bpsfuzz::kFixSourceCrc) != 0) {
            putU32(patch.get() + trailer + kBpsTrailerSourceCrc, crc32(source, sourceSize));
        }
        if ((mode & bpsfuzz::kFixPatchCrc) != 0) {
            putU32(patch.get() + trailer + kBpsTrailerPatchCrc, crc32(patch.get(), patchSize - 4));
        }
    }

    auto target = bytes(targetSize);
    const BpsVerdict verdict =
        applyBpsPatch(patch.get(), patchSize, source, sourceSize, target.get(), targetSize, &header);
    check(isVerdict(verdict), "the verdict is one of the list");
    const BpsVerdict headerVerdict = readBpsHeader(patch.get(), patchSize, nullptr);
    if (verdict == BpsVerdict::badNumber) {
        check(headerVerdict == verdict || headerVerdict == BpsVerdict::applied,
              "a number past 64 bits, in the header or in an action");
    } else if (headerFault(verdict)) {
        check(headerVerdict == verdict, "the header alone tells the faults it can see");
    } else {
        check(headerVerdict == BpsVerdict::applied, "a fault past the header is not the header's");
    }
    if (verdict == BpsVerdict::applied) {
        check(header.sourceSize == sourceSize && header.targetSize == targetSize, "applied with the sizes stated");
        check(crc32(source, sourceSize) == header.sourceCrc, "applied to the source it was made for");
        check(crc32(target.get(), targetSize) == header.targetCrc, "the target it was made to give");
    }
}

void roundTrip(std::size_t sourceSize, std::size_t targetSize, const std::uint8_t* edit, std::size_t editSize) {
    const std::uint8_t* source = theSource();
    auto target = bytes(targetSize);
    if (targetSize > 0) {
        std::memcpy(target.get(), source, targetSize);
    }
    if (editSize >= bpsfuzz::kEditOffsetSize && targetSize > 0) {
        std::size_t at = static_cast<std::size_t>(edit[0] | (edit[1] << 8)) % targetSize;
        for (std::size_t i = bpsfuzz::kEditOffsetSize; i < editSize && at < targetSize; ++i, ++at) {
            target[at] = static_cast<std::uint8_t>(target[at] ^ edit[i]);
        }
    }
    static std::uint8_t patch[kBpsMaxPatchSize];
    const std::size_t patchSize = makeBpsPatch(source, sourceSize, target.get(), targetSize, patch, sizeof patch);
    check(patchSize > 0 && patchSize <= kBpsMaxPatchSize, "the encoder's patch fits the decoder's limit");
    auto again = bytes(targetSize);
    BpsHeader header{};
    const BpsVerdict verdict = applyBpsPatch(patch, patchSize, source, sourceSize, again.get(), targetSize, &header);
    check(verdict == BpsVerdict::applied, "the encoder's patch applies");
    check(header.metadataSize == 0, "the encoder writes no metadata");
    check(targetSize == 0 || std::memcmp(again.get(), target.get(), targetSize) == 0, "the patch gives the target");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < bpsfuzz::kHeaderSize) {
        return 0;
    }
    const std::uint8_t mode = data[0];
    const std::size_t sourceSize = sizeField(data + 1);
    const std::size_t targetSize = sizeField(data + 3);
    const std::uint8_t* rest = data + bpsfuzz::kHeaderSize;
    const std::size_t restSize = size - bpsfuzz::kHeaderSize;
    if ((mode & bpsfuzz::kRoundTrip) != 0) {
        roundTrip(sourceSize, targetSize, rest, restSize);
    } else {
        applyPatch(mode, sourceSize, targetSize, rest, restSize);
    }
    return 0;
}
