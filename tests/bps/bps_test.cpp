/*
 * Checks the BPS patch code from the bottom up: the CRC32, the variable-length numbers, then
 * making patches and applying them. Small builders make byte strings, and makePatch and apply wrap
 * the two library calls, apply with guard bytes behind the target. Good patches come from the
 * library's own maker and are applied back to their target; refused ones are written action by
 * action with PatchBuilder, or made by changing a good patch. A patch's own CRC is tested before
 * its contents, so a change meant to reach a later check must be followed by fixCrc or made before
 * sealed adds the trailer.
 */
#include "bps/bps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

// Verdicts by name in the messages of failed checks.
void PrintTo(BpsVerdict verdict, std::ostream* out) {
    // A verdict's numeric value is the index here, so the names must stand in the order of the
    // enumerators; a verdict added in the middle needs its name at the same place.
    static const char* const names[] = {
        "applied",       "notBps",          "tooLarge",    "truncated",       "damaged",
        "badNumber",     "wrongSourceSize", "wrongSource", "wrongTargetSize", "outsideSource",
        "outsideTarget", "outsidePatch",    "shortTarget", "wrongTarget",
    };
    // A value past the table prints as "(no verdict)" instead of reading beyond it; a negative one
    // becomes a huge std::size_t and ends there too.
    const auto index = static_cast<std::size_t>(verdict);
    *out << (index < sizeof names / sizeof names[0] ? names[index] : "(no verdict)");
}

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

// Takes the characters up to the first NUL and leaves the NUL out, so a literal with a zero byte
// inside would be cut short there.
Bytes text(const char* s) {
    return Bytes(s, s + std::strlen(s));
}

// Deterministic bytes that look like data: a linear congruential sequence.
Bytes noise(std::size_t size, std::uint32_t seed) {
    Bytes bytes(size);
    for (auto& b : bytes) {
        // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on every platform and
        // a failure can be repeated. The byte comes from bits 16 to 23, because the low bits of
        // such a sequence repeat after very few steps.
        seed = seed * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(seed >> 16);
    }
    return bytes;
}

std::uint32_t crcOf(const Bytes& bytes) {
    return crc32(bytes.data(), bytes.size());
}

// Least significant byte first, the order of the trailer's CRCs: 0xCBF43926 is appended as 26 39
// F4 CB.
void putU32(Bytes& bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// Encodes with the library's own writer, so patches built from it are only as right as that
// writer; DocumentedEncodings holds it against literal bytes.
Bytes number(std::uint64_t value) {
    std::uint8_t encoded[kBpsNumberMaxBytes];
    const std::size_t length = writeBpsNumber(value, encoded, sizeof encoded);
    return Bytes(encoded, encoded + length);
}

// ---- CRC32 ------------------------------------------------------------------

// The CRC a bit at a time, straight from the polynomial, to hold the table
// against.
std::uint32_t bitwiseCrc32(const Bytes& bytes) {
    // The register starts with all bits set and is complemented at the end. Bits go through lowest
    // first, which is why it shifts right and uses the polynomial in its reversed form,
    // 0xEDB88320.
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::uint8_t b : bytes) {
        c ^= b;
        for (int bit = 0; bit < 8; ++bit) {
            c = (c >> 1) ^ ((c & 1u) != 0 ? 0xEDB88320u : 0u);
        }
    }
    return ~c;
}

TEST(Crc32, GivesTheCheckValuesOfTheCommonCrc) {
    EXPECT_EQ(crcOf(text("123456789")), 0xCBF43926u);
    EXPECT_EQ(crcOf(text("The quick brown fox jumps over the lazy dog")), 0x414FA339u);
    // No bytes at all give 0, the complement of the untouched starting register, and the null
    // pointer must not be read.
    EXPECT_EQ(crc32(nullptr, 0), 0u);
    const Bytes data = noise(1000, 7);
    EXPECT_EQ(crcOf(data), bitwiseCrc32(data));
}

// crc32Update takes the finished CRC of the bytes before, 0 when there are none, so calls can be
// chained without a separate closing step. The cuts at 0 and at 300 make one of the two pieces
// empty.
TEST(Crc32, UpdateOverPiecesGivesTheCrcOfTheWhole) {
    const Bytes data = noise(300, 3);
    const std::uint32_t whole = crcOf(data);
    for (std::size_t cut = 0; cut <= data.size(); ++cut) {
        const std::uint32_t first = crc32Update(0, data.data(), cut);
        EXPECT_EQ(first, crc32(data.data(), cut));
        EXPECT_EQ(crc32Update(first, data.data() + cut, data.size() - cut), whole) << "cut at " << cut;
    }
    std::uint32_t running = 0;
    for (std::size_t at = 0; at < data.size(); at += 7) {
        // 300 is 42 times 7 and 6 more, so the last piece is shorter than the others and std::min
        // keeps it inside the data.
        running = crc32Update(running, data.data() + at, std::min<std::size_t>(7, data.size() - at));
    }
    EXPECT_EQ(running, whole);
}

// ---- Numbers ----------------------------------------------------------------

TEST(BpsNumber, DocumentedEncodings) {
    EXPECT_EQ(number(0), (Bytes{0x80}));
    EXPECT_EQ(number(1), (Bytes{0x81}));
    EXPECT_EQ(number(127), (Bytes{0xFF}));
    // Each byte holds seven bits, lowest first, and every further byte takes one off what is left,
    // so no value has two encodings. 128 gives low bits 0, then (128 >> 7) - 1 = 0 with the end
    // mark: 00 80. 16512 gives 0, then 129 - 1 = 128, so another 0, then 1 - 1 = 0: 00 00 80.
    EXPECT_EQ(number(128), (Bytes{0x00, 0x80}));
    EXPECT_EQ(number(255), (Bytes{0x7F, 0x80}));
    EXPECT_EQ(number(16511), (Bytes{0x7F, 0xFF}));
    EXPECT_EQ(number(16512), (Bytes{0x00, 0x00, 0x80}));
}

TEST(BpsNumber, EveryByteCountBoundaryRoundTrips) {
    // The first value that takes k + 1 bytes is 128 + 128^2 + ... + 128^k.
    std::vector<std::uint64_t> firstOfLength = {0};
    std::uint64_t power = 1;
    std::uint64_t sum = 0;
    // Nine steps are as far as 64 bits go: 128^9 is 2^63 and the sum still fits, while 128^10
    // would be 2^70. The last entry is thus the first value that takes ten bytes.
    for (int k = 1; k <= 9; ++k) {
        power *= 128;
        sum += power;
        firstOfLength.push_back(sum);
    }
    EXPECT_EQ(firstOfLength[1], 128u);
    EXPECT_EQ(firstOfLength[2], 16512u);
    EXPECT_EQ(firstOfLength[3], 2113664u);

    struct Case {
        std::uint64_t value;
        std::size_t bytes;
    };
    std::vector<Case> cases = {{0, 1}, {kU64Max, 10}};
    // The index k is also the byte count just below the boundary: for k = 1 the cases are 127 in
    // one byte, and 128 and 129 in two.
    for (std::size_t k = 1; k < firstOfLength.size(); ++k) {
        cases.push_back({firstOfLength[k] - 1, k});
        cases.push_back({firstOfLength[k], k + 1});
        cases.push_back({firstOfLength[k] + 1, k + 1});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const Bytes encoded = number(c.value);
        ASSERT_EQ(encoded.size(), c.bytes);
        for (std::size_t i = 0; i < encoded.size(); ++i) {
            EXPECT_EQ((encoded[i] & 0x80) != 0, i + 1 == encoded.size()) << "the high bit marks the last byte";
        }
        // Followed by other bytes, it takes only its own.
        Bytes stream = encoded;
        // 0x81 is a complete number by itself, so a reader that missed the end mark would return
        // another value and another length.
        stream.push_back(0x81);
        std::uint64_t value = 0;
        std::size_t length = 0;
        ASSERT_EQ(readBpsNumber(stream.data(), stream.size(), &value, &length), BpsNumberRead::read);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(length, c.bytes);
        // Without its last byte the number has lost its only end mark. For a one-byte number this
        // leaves a length of 0, which must run off as well.
        EXPECT_EQ(readBpsNumber(encoded.data(), encoded.size() - 1, &value, &length), BpsNumberRead::runsOff);
        // Room for every byte but one is no room.
        std::uint8_t out[kBpsNumberMaxBytes + 1] = {};
        // The writer answers 0 when the number does not fit. For one-byte values the room given is
        // 0.
        EXPECT_EQ(writeBpsNumber(c.value, out, c.bytes - 1), 0u);
        EXPECT_EQ(writeBpsNumber(c.value, out, c.bytes), c.bytes);
    }
}

TEST(BpsNumber, ValuesPast64BitsOverflow) {
    std::uint64_t value = 0;
    std::size_t length = 0;
    // The largest value plus one: its last byte's bits count 2^63 each.
    Bytes beyond = number(kU64Max);
    ASSERT_EQ(beyond.size(), 10u);
    // The last of the ten bytes goes from 0x80 to 0x81, which adds 128^9 = 2^63 to a value that is
    // already 2^64 - 1.
    ++beyond.back();
    EXPECT_EQ(readBpsNumber(beyond.data(), beyond.size(), &value, &length), BpsNumberRead::overflows);
    // An eleventh byte.
    Bytes eleven = number(kU64Max);
    // Clearing the end mark of the tenth byte makes the number go on into the eleventh, whose
    // place counts 128^10 = 2^70.
    eleven.back() = 0x00;
    eleven.push_back(0x80);
    EXPECT_EQ(readBpsNumber(eleven.data(), eleven.size(), &value, &length), BpsNumberRead::overflows);
    // Overflow is told as soon as it is certain, before the bytes run off.
    // Nine bytes of the most each can hold pass 64 bits before the last.
    Bytes nine(9, 0x7F);
    // The nine bytes give 128^9 - 1, and the steps to the next length add 128 + ... + 128^9.
    // Together that is more than 2^64, whatever the tenth byte holds.
    nine.push_back(0x80);
    EXPECT_EQ(readBpsNumber(nine.data(), nine.size(), &value, &length), BpsNumberRead::overflows);
    const Bytes endless(10, 0x7F);
    EXPECT_EQ(readBpsNumber(endless.data(), endless.size(), &value, &length), BpsNumberRead::overflows);
    // Eight such bytes still fit in 64 bits, so here the missing end is the fault told, not an
    // overflow.
    EXPECT_EQ(readBpsNumber(endless.data(), 8, &value, &length), BpsNumberRead::runsOff);
    EXPECT_EQ(readBpsNumber(endless.data(), 0, &value, &length), BpsNumberRead::runsOff);
}

// ---- Applying, with the bytes after the target watched -----------------------

constexpr std::size_t kGuardSize = 64;

// The value changes with the position. As 29 is odd, i * 29 differs modulo 256 for any 256
// positions in a row, so no two of the 64 guard bytes are equal and a copied or constant run
// written over them shows.
std::uint8_t guardByte(std::size_t i) {
    return static_cast<std::uint8_t>(0xA5 ^ (i * 29));
}

struct Result {
    BpsVerdict verdict;
    Bytes target;
    BpsHeader header;
};

// Applies a patch into a buffer with kGuardSize bytes more than the size the library is told, then
// checks that those kept their pattern, whether the patch was applied or refused. After a refusal
// the returned target may be guard bytes or a partial result, so callers compare it only when the
// verdict is applied. The guard also keeps the buffer from being empty for a target of 0 bytes.
Result apply(const Bytes& patch, const Bytes& source, std::size_t targetSize) {
    Bytes room(targetSize + kGuardSize);
    for (std::size_t i = 0; i < room.size(); ++i) {
        room[i] = guardByte(i);
    }
    // Zeroed first, so the header fields have defined values even when the patch is refused before
    // they are filled.
    Result result{};
    result.verdict = applyBpsPatch(patch.data(), patch.size(), source.data(), source.size(), room.data(), targetSize,
                                   &result.header);
    for (std::size_t i = targetSize; i < room.size(); ++i) {
        EXPECT_EQ(room[i], guardByte(i)) << "written past the target at " << i;
    }
    result.target.assign(room.begin(), room.begin() + static_cast<std::ptrdiff_t>(targetSize));
    return result;
}

Bytes makePatch(const Bytes& source, const Bytes& target) {
    Bytes patch(kBpsMaxPatchSize);
    const std::size_t size =
        makeBpsPatch(source.data(), source.size(), target.data(), target.size(), patch.data(), patch.size());
    // ASSERT macros return without a value and so cannot stand in a function that returns one. A
    // failed make therefore goes on as an empty patch, which TypicalEditsApplyToTheirTarget
    // asserts against.
    EXPECT_GT(size, 0u);
    patch.resize(size);
    return patch;
}

// ---- Making patches ----------------------------------------------------------

struct Edit {
    const char* name;
    Bytes source;
    Bytes target;
};

std::vector<Edit> typicalEdits() {
    const Bytes block = noise(kBpsMaxBlock, 11);
    // Each change works on its own copy of the block, so the edits do not add up from one entry to
    // the next.
    const auto edited = [&](const std::function<void(Bytes&)>& change) {
        Bytes b = block;
        change(b);
        return b;
    };
    const Bytes small = noise(300, 5);
    return {
        {"unchanged", block, block},
        {"one byte", block, edited([](Bytes& b) { b[5000] ^= 0x01; })},
        {"first byte", block, edited([](Bytes& b) { b[0] ^= 0x80; })},
        {"last byte", block, edited([](Bytes& b) { b.back() ^= 0x80; })},
        {"a stretch", block, edited([](Bytes& b) {
             for (std::size_t i = 700; i < 1300; ++i) {
                 b[i] = static_cast<std::uint8_t>(i);
             }
         })},
        {"scattered bytes", block, edited([](Bytes& b) {
             for (std::size_t i = 3; i < b.size(); i += 97) {
                 b[i] ^= 0x5A;
             }
         })},
        {"every byte", block, edited([](Bytes& b) {
             for (auto& x : b) {
                 x ^= 0xFF;
             }
         })},
        {"filled with one byte", block, Bytes(kBpsMaxBlock, 0xE5)},
        {"runs of one byte among data", block, edited([](Bytes& b) {
             // The byte at 400 stays as it was and parts the 300 zeros from the 16 bytes of 0x20,
             // so two runs lie one byte apart. The third run needs a block longer than 9000 bytes.
             std::fill(b.begin() + 100, b.begin() + 400, 0x00);
             std::fill(b.begin() + 401, b.begin() + 417, 0x20);
             std::fill(b.begin() + 9000, b.end(), 0xFF);
         })},
        {"longer target", small,
         [&] {
             // The target grows to 501 bytes, 201 of them beyond the source's end, where there is
             // no source byte at the output position to read.
             Bytes b = small;
             b.insert(b.end(), 200, 0x00);
             b.push_back(0x42);
             return b;
         }()},
        {"shorter target", small, Bytes(small.begin(), small.begin() + 123)},
        {"unrelated bytes", small, noise(280, 99)},
        {"empty source", Bytes{}, small},
        {"empty target", small, Bytes{}},
        {"both empty", Bytes{}, Bytes{}},
        {"largest sizes", block, noise(kBpsMaxBlock, 12)},
    };
}

TEST(MakeBpsPatch, TypicalEditsApplyToTheirTarget) {
    for (const Edit& edit : typicalEdits()) {
        SCOPED_TRACE(edit.name);
        const Bytes patch = makePatch(edit.source, edit.target);
        ASSERT_FALSE(patch.empty());
        EXPECT_LE(patch.size(), kBpsMaxPatchSize);
        const Result result = apply(patch, edit.source, edit.target.size());
        ASSERT_EQ(result.verdict, BpsVerdict::applied);
        EXPECT_EQ(result.target, edit.target);
        EXPECT_EQ(result.header.sourceSize, edit.source.size());
        EXPECT_EQ(result.header.targetSize, edit.target.size());
        EXPECT_EQ(result.header.metadataSize, 0u);
        EXPECT_EQ(result.header.sourceCrc, crcOf(edit.source));
        EXPECT_EQ(result.header.targetCrc, crcOf(edit.target));
        // The patch's CRC covers all that stands before it, the source's and target's CRCs
        // included, hence all but the last 4 bytes.
        EXPECT_EQ(result.header.patchCrc, crc32(patch.data(), patch.size() - 4));
        // The same input gives the same patch; it fits exactly its own size.
        Bytes again(patch.size());
        EXPECT_EQ(makeBpsPatch(edit.source.data(), edit.source.size(), edit.target.data(), edit.target.size(),
                               again.data(), again.size()),
                  patch.size());
        EXPECT_EQ(again, patch);
        // With one byte of room less the maker must answer 0 instead of a size, as it does for
        // every other refusal tested here.
        EXPECT_EQ(makeBpsPatch(edit.source.data(), edit.source.size(), edit.target.data(), edit.target.size(),
                               again.data(), again.size() - 1),
                  0u);
    }
}

TEST(MakeBpsPatch, ASmallEditGivesASmallPatch) {
    const Bytes block = noise(kBpsMaxBlock, 21);
    for (std::size_t at = 0; at < block.size(); ++at) {
        Bytes target = block;
        target[at] ^= 0x10;
        const Bytes patch = makePatch(block, target);
        // The magic takes 4 bytes and the trailer 12, which leaves at most 23 for the header's
        // numbers and the actions. A maker that lost its place after the edit and went on with
        // literals would go far past that.
        ASSERT_LT(patch.size(), 40u) << "one byte edited at " << at;
        // A patch is made for an edit at every position, but applied only for positions 0, 509,
        // 1018 and so on, and for the last byte.
        if (at % 509 == 0 || at + 1 == block.size()) {
            const Result result = apply(patch, block, target.size());
            ASSERT_EQ(result.verdict, BpsVerdict::applied) << at;
            EXPECT_EQ(result.target, target) << at;
        }
    }
    Bytes stretch = block;
    for (std::size_t i = 4000; i < 4032; ++i) {
        // The complement differs from the source in each of the 32 bytes. The limit below allows
        // one literal for each on top of the 40 bytes of a single edit.
        stretch[i] = static_cast<std::uint8_t>(~stretch[i]);
    }
    EXPECT_LT(makePatch(block, stretch).size(), 40u + 32u);
    // A fill is a literal byte and a copy of it.
    EXPECT_LT(makePatch(block, Bytes(kBpsMaxBlock, 0)).size(), 40u);
}

TEST(MakeBpsPatch, EveryOneByteEditOfASmallBlockApplies) {
    const Bytes block = noise(300, 8);
    for (std::size_t at = 0; at < block.size(); ++at) {
        // One flip changes only the lowest bit, the other all eight. Unlike the test on the large
        // block, this one applies every patch it makes.
        for (const std::uint8_t flip : {std::uint8_t{0x01}, std::uint8_t{0xFF}}) {
            Bytes target = block;
            target[at] ^= flip;
            const Result result = apply(makePatch(block, target), block, target.size());
            ASSERT_EQ(result.verdict, BpsVerdict::applied) << at;
            ASSERT_EQ(result.target, target) << at;
        }
    }
}

TEST(MakeBpsPatch, RefusesSizesPastTheLargestBlock) {
    // The buffer really holds the byte past the limit, so the calls with too large a size never
    // describe memory that is not there. The call with both sizes at the limit shows that the
    // refusals come from the size alone.
    const Bytes big = noise(kBpsMaxBlock + 1, 4);
    Bytes patch(kBpsMaxPatchSize);
    const auto make = [&](std::size_t sourceSize, std::size_t targetSize) {
        return makeBpsPatch(big.data(), sourceSize, big.data(), targetSize, patch.data(), patch.size());
    };
    EXPECT_GT(make(kBpsMaxBlock, kBpsMaxBlock), 0u);
    EXPECT_EQ(make(kBpsMaxBlock + 1, kBpsMaxBlock), 0u);
    EXPECT_EQ(make(kBpsMaxBlock, kBpsMaxBlock + 1), 0u);
    // A target that shares no byte with the source, all literals, fits.
    Bytes target(kBpsMaxBlock);
    for (std::size_t i = 0; i < target.size(); ++i) {
        // Adding 1 at even and 2 at odd positions, modulo 256, makes each byte differ from the
        // source byte at the same place, so no SourceRead can serve and the patch comes near its
        // largest size.
        target[i] = static_cast<std::uint8_t>(big[i] + 1 + (i & 1));
    }
    EXPECT_GT(makeBpsPatch(big.data(), kBpsMaxBlock, target.data(), target.size(), patch.data(), patch.size()), 0u);
}

// ---- A patch written by hand -------------------------------------------------

TEST(ApplyBpsPatch, FollowsTheFormatForAPatchWrittenByHand) {
    const Bytes source = text("ABCDEFGH");
    const Bytes expected = text("ABGHDEFxxxxxGHD");
    // An action number holds the command in its two low bits and the length less one above them:
    // 0x8A holds 10, command 2 and length 3. A copy's offset holds its sign in the lowest bit:
    // 0x8C holds 12, so +6, and 0x8B holds 11, so -5. SourceCopy and TargetCopy each keep a cursor
    // of their own, which ends behind the bytes just copied.
    Bytes patch = {
        'B',  'P',  'S', '1',
        0x88,                  // source size 8
        0x8F,                  // target size 15
        0x83, 'm',  'e', 't',  // 3 bytes of metadata
        0x84,                  // SourceRead 2: "AB"
        0x86, 0x8C,            // SourceCopy 2, cursor +6: "GH", cursor now 8
        0x8A, 0x8B,            // SourceCopy 3, cursor -5: "DEF", cursor now 6
        0x81, 'x',             // TargetRead 1: "x"
        0x8F, 0x8E,            // TargetCopy 4, cursor +7 (the "x"), overlapping: "xxxx", cursor now 11
        0x8B, 0x93,            // TargetCopy 3, cursor -9: "GHD"
    };
    putU32(patch, crcOf(source));
    putU32(patch, crcOf(expected));
    // Must come last, since it covers the two CRCs added before it.
    putU32(patch, crcOf(patch));
    const Result result = apply(patch, source, expected.size());
    ASSERT_EQ(result.verdict, BpsVerdict::applied);
    EXPECT_EQ(result.target, expected);
    EXPECT_EQ(result.header.metadataSize, 3u);
    // The magic's 4 bytes and three header numbers of one byte each.
    EXPECT_EQ(result.header.metadataOffset, 7u);

    // Numbers of more than one byte: a 130-byte source and target, one
    // SourceRead of 130 (action (129 << 2) = 516 = 0x04 + 0x80 + 0x0180).
    const Bytes longer = noise(130, 1);
    // 130 is written 02 80: the low bits are 2, and the second byte adds 128. The single 0x80
    // after the two sizes is the metadata length, 0. In 04 83 the 3 counts 384, beside the 4 and
    // the 128 of the second place.
    Bytes copy = {'B', 'P', 'S', '1', 0x02, 0x80, 0x02, 0x80, 0x80, 0x04, 0x83};
    putU32(copy, crcOf(longer));
    putU32(copy, crcOf(longer));
    putU32(copy, crcOf(copy));
    const Result copied = apply(copy, longer, longer.size());
    ASSERT_EQ(copied.verdict, BpsVerdict::applied);
    EXPECT_EQ(copied.target, longer);
}

// ---- Malformed patches -------------------------------------------------------

// `body` with the trailer after it.
Bytes sealed(Bytes body, std::uint32_t sourceCrc, std::uint32_t targetCrc) {
    // The two CRCs are taken as given, so a caller can seal a patch whose contents do not agree
    // with them. Only the patch's own CRC is computed, over the body and both of them, so that
    // check passes.
    putU32(body, sourceCrc);
    putU32(body, targetCrc);
    putU32(body, crcOf(body));
    return body;
}

// Writes a patch action by action; `finish` adds the trailer.
class PatchBuilder {
public:
    PatchBuilder(std::uint64_t sourceSize, std::uint64_t targetSize, const Bytes& metadata = {}) {
        bytes = text("BPS1");
        raw(number(sourceSize)).raw(number(targetSize)).raw(number(metadata.size())).raw(metadata);
    }
    // Appends bytes without looking at them, which lets a row put a number too large, or an
    // unfinished one, where an action or offset is due.
    PatchBuilder& raw(const Bytes& more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
    // `length` must be at least 1, because the number holds one less: SourceRead 5 is (5 - 1) << 2
    // | 0 = 16, the byte 0x90. A length of 0 would wrap to a huge one, so targetRead needs at
    // least one literal too.
    PatchBuilder& action(int command, std::uint64_t length) {
        return raw(number(((length - 1) << 2) | static_cast<std::uint64_t>(command)));
    }
    PatchBuilder& sourceRead(std::uint64_t length) { return action(0, length); }
    PatchBuilder& targetRead(const Bytes& literal) { return action(1, literal.size()).raw(literal); }
    // Offsets are relative moves of the cursor, negative ones included.
    PatchBuilder& sourceCopy(std::uint64_t length, std::int64_t offset) {
        return action(2, length).raw(number(relative(offset)));
    }
    PatchBuilder& targetCopy(std::uint64_t length, std::int64_t offset) {
        return action(3, length).raw(number(relative(offset)));
    }
    // `source` and `target` serve only for their CRCs and are not compared with what the actions
    // make. Rows that are refused before the target's CRC is checked pass whatever is at hand,
    // often `source` twice.
    Bytes finish(const Bytes& source, const Bytes& target) const { return sealed(bytes, crcOf(source), crcOf(target)); }

private:
    static std::uint64_t relative(std::int64_t offset) {
        // The magnitude is shifted up by one and the lowest bit tells backward: -5 becomes 11, +6
        // becomes 12. The smallest 64-bit value has no positive counterpart and must not be
        // passed.
        return offset < 0 ? (static_cast<std::uint64_t>(-offset) << 1) | 1u : static_cast<std::uint64_t>(offset) << 1;
    }
    Bytes bytes;
};

// Sets the patch's own CRC32 right again after a change.
Bytes fixCrc(Bytes patch) {
    // The last 4 bytes are replaced whatever they hold, so this also completes a body with 4
    // filler bytes at its end. The patch must have at least 4 bytes, or the subtraction wraps.
    const std::uint32_t crc = crc32(patch.data(), patch.size() - 4);
    patch.resize(patch.size() - 4);
    putU32(patch, crc);
    return patch;
}

Bytes flipped(Bytes patch, std::size_t at) {
    // Flips one bit, so the byte is sure to change while the high bit, which ends a number, stays
    // as it was. `at` must lie inside the patch.
    patch[at] ^= 0x04;
    return patch;
}

struct Malformed {
    std::string name;
    Bytes patch;
    Bytes source;
    std::size_t targetSize;
    BpsVerdict verdict;
    Bytes target;  // when applied
};

// Each refusal, and where it has a limit the case just inside it.
std::vector<Malformed> malformedPatches() {
    const Bytes source = text("abcdefghijklmnop");  // 16 bytes
    Bytes target = source;
    target[5] = 'X';
    const Bytes good = makePatch(source, target);
    const std::size_t trailer = good.size() - kBpsTrailerSize;
    // Finds the changed byte in the patch, where it stands as a literal. If there were none, 0
    // would point into the magic and the rows that use it would fail with notBps.
    const auto literalAt = [&] {
        for (std::size_t i = 0; i < good.size(); ++i) {
            if (good[i] == 'X') {
                return i;
            }
        }
        return std::size_t{0};
    }();
    const Bytes longer = text("abcdefghijklmnopq");
    const Bytes shorter = text("abcdefghijklmno");

    std::vector<Malformed> rows;
    // Most rows share the 16-byte source and a target of the same size. `expected` is given only
    // for rows that apply, as the test does not look at it otherwise.
    const auto row = [&](std::string name, Bytes patch, BpsVerdict verdict, Bytes expected = {}) {
        rows.push_back({std::move(name), std::move(patch), source, source.size(), verdict, std::move(expected)});
    };
    // A row whose patch makes a target of another size than the source.
    const auto sized = [&](std::string name, Bytes patch, std::size_t targetSize, BpsVerdict verdict) {
        rows.push_back({std::move(name), std::move(patch), source, targetSize, verdict, {}});
    };
    row("the good patch", good, BpsVerdict::applied, target);

    // The CRC is set right after the change, so nothing but the magic is left to refuse.
    row("no magic", fixCrc([&] {
            Bytes p = good;
            p[3] = '2';
            return p;
        }()),
        BpsVerdict::notBps);
    row("shorter than the magic", text("BPS"), BpsVerdict::notBps);
    row("empty", Bytes{}, BpsVerdict::notBps);

    // The size limit: a patch of exactly kBpsMaxPatchSize bytes (the rest
    // is metadata) is read; one byte more is not.
    const auto padded = [&](std::size_t size) {
        // The first guess leaves out that a long metadata length takes more bytes than the 0 in
        // `good`, so the patch comes out a little too large. The excess is then taken off the
        // metadata until the size is exact.
        std::size_t metadata = size - good.size();
        for (;;) {
            const Bytes p = PatchBuilder(source.size(), target.size(), Bytes(metadata, 'm'))
                                .sourceRead(5)
                                .targetRead(text("X"))
                                .sourceRead(10)
                                .finish(source, target);
            if (p.size() == size) {
                return p;
            }
            metadata -= p.size() - size;
        }
    };
    row("exactly the largest size", padded(kBpsMaxPatchSize), BpsVerdict::applied, target);
    row("one byte past the largest size", padded(kBpsMaxPatchSize + 1), BpsVerdict::tooLarge);
    // The magic is told before the size: a large file of another kind is no patch.
    row("no magic, one byte past the largest size", fixCrc([&] {
            Bytes p = padded(kBpsMaxPatchSize + 1);
            p[3] = '2';
            return p;
        }()),
        BpsVerdict::notBps);

    // 15 bytes are one fewer than the magic and the 12-byte trailer need together.
    row("no room for the trailer", Bytes(good.begin(), good.begin() + 15), BpsVerdict::truncated);
    // "BPS1", two numbers, and a third that runs into the trailer.
    row("a header number runs into the trailer",
        fixCrc(text("BPS1\x90\x90\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d")), BpsVerdict::truncated);
    rows.push_back({"metadata ends at the trailer", PatchBuilder(0, 0, text("meta")).finish(Bytes{}, Bytes{}), Bytes{},
                    0, BpsVerdict::applied, Bytes{}});
    row("metadata runs into the trailer", fixCrc([&] {
            Bytes p = PatchBuilder(0, 0, text("meta")).finish(Bytes{}, Bytes{});
            // Byte 6 is the metadata length, after the magic and two sizes of one byte. 0x85
            // claims 5 bytes where only 4 stand before the trailer.
            p[6] = 0x85;
            return p;
        }()),
        BpsVerdict::truncated);

    row("an action byte changed", flipped(good, trailer - 1), BpsVerdict::damaged);
    row("a literal changed", flipped(good, literalAt), BpsVerdict::damaged);
    row("the source CRC changed", flipped(good, trailer + kBpsTrailerSourceCrc), BpsVerdict::damaged);
    // Offset 3 is the highest byte of the stored CRC, so a comparison of only its lower bytes
    // would miss the change.
    row("the patch CRC changed", flipped(good, trailer + kBpsTrailerPatchCrc + 3), BpsVerdict::damaged);

    // The largest value a number holds is read; one more is not.
    Bytes tooBig = number(kU64Max);
    ++tooBig.back();
    row("the largest source size", PatchBuilder(kU64Max, 16).finish(source, target), BpsVerdict::wrongSourceSize);
    Bytes tooBigSource = text("BPS1");
    tooBigSource.insert(tooBigSource.end(), tooBig.begin(), tooBig.end());
    // A target size of 16 and no metadata, so the source size is the only number at fault.
    tooBigSource.insert(tooBigSource.end(), {0x90, 0x80});
    row("a source size past 64 bits", sealed(tooBigSource, crcOf(source), crcOf(target)), BpsVerdict::badNumber);
    // Byte 5 lies inside the oversized number. With the patch's CRC wrong, the verdict must be
    // damaged: the checksum is judged before the numbers it covers.
    row("a source size past 64 bits in a damaged patch", flipped(sealed(tooBigSource, crcOf(source), crcOf(target)), 5),
        BpsVerdict::damaged);
    row("an action past 64 bits", PatchBuilder(16, 16).sourceRead(15).raw(tooBig).finish(source, target),
        BpsVerdict::badNumber);
    row("a copy offset past 64 bits", PatchBuilder(16, 16).action(2, 1).raw(tooBig).finish(source, target),
        BpsVerdict::badNumber);

    rows.push_back({"a source one byte short", good, shorter, 16, BpsVerdict::wrongSourceSize, {}});
    rows.push_back({"a source one byte long", good, longer, 16, BpsVerdict::wrongSourceSize, {}});
    rows.push_back({"another source", good, text("abcdefghijklmnoP"), 16, BpsVerdict::wrongSource, {}});
    row("the source CRC changed, patch CRC set right", fixCrc(flipped(good, trailer + kBpsTrailerSourceCrc)),
        BpsVerdict::wrongSource);
    rows.push_back({"a target one byte shorter expected", good, source, 15, BpsVerdict::wrongTargetSize, {}});
    rows.push_back({"a target one byte longer expected", good, source, 17, BpsVerdict::wrongTargetSize, {}});
    // The source is checked before the target's size: a patch of another
    // block is told as such, whatever size it makes.
    rows.push_back({"another source and another target size", good, text("abcdefghijklmnoP"), 17,
                    BpsVerdict::wrongSource, {}});

    // A SourceRead reads at the output position.
    row("a SourceRead to the source's end", PatchBuilder(16, 16).sourceRead(16).finish(source, source),
        BpsVerdict::applied, source);
    sized("a SourceRead one byte past the source", PatchBuilder(16, 17).sourceRead(17).finish(source, longer), 17,
          BpsVerdict::outsideSource);
    sized("a SourceRead one byte past the target", PatchBuilder(16, 15).sourceRead(16).finish(source, shorter), 15,
          BpsVerdict::outsideTarget);
    // The literal moves the output to position 1, so the 16 bytes would be source bytes 1 to 16,
    // and the source ends at 15.
    sized("a SourceRead after a literal, one byte past the source",
          PatchBuilder(16, 17).targetRead(text("q")).sourceRead(16).finish(source, longer), 17,
          BpsVerdict::outsideSource);
    // 17 literals bring the output to position 17, already past the 16 source bytes. A bound
    // worked out as source size less position would wrap to a huge number here and let the read
    // through.
    sized("a SourceRead once the output is past the source's end",
          PatchBuilder(16, 18).targetRead(text("abcdefghijklmnopq")).sourceRead(1).finish(source, source), 18,
          BpsVerdict::outsideSource);
    // The copy leaves its cursor at 16, yet the SourceRead goes on from output position 1 with
    // "bcd...": it neither uses nor moves that cursor.
    row("a SourceCopy of the last source byte",
        PatchBuilder(16, 16).sourceCopy(1, 15).sourceRead(15).finish(source, text("pbcdefghijklmnop")),
        BpsVerdict::applied, text("pbcdefghijklmnop"));
    row("a SourceCopy one byte past the source",
        PatchBuilder(16, 16).sourceCopy(2, 15).sourceRead(14).finish(source, source), BpsVerdict::outsideSource);
    sized("a SourceCopy one byte past the target", PatchBuilder(16, 15).sourceCopy(16, 0).finish(source, shorter), 15,
          BpsVerdict::outsideTarget);
    row("a SourceCopy from the source's end", PatchBuilder(16, 16).sourceCopy(1, 16).finish(source, source),
        BpsVerdict::outsideSource);
    row("a SourceCopy moved past the source's end", PatchBuilder(16, 16).sourceCopy(1, 17).finish(source, source),
        BpsVerdict::outsideSource);
    // The first copy leaves the cursor at 16, so -16 brings it to 0; -17 in the next row would
    // bring it to -1.
    row("a SourceCopy moved back to the first byte",
        PatchBuilder(16, 16).sourceCopy(8, 8).sourceCopy(8, -16).finish(source, text("ijklmnopabcdefgh")),
        BpsVerdict::applied, text("ijklmnopabcdefgh"));
    row("a SourceCopy moved before the source",
        PatchBuilder(16, 16).sourceCopy(8, 8).sourceCopy(8, -17).finish(source, source), BpsVerdict::outsideSource);
    // kU64Max - 1 is even, so it means forward by 2^63 - 1; kU64Max in the next row is odd and
    // means back by as much. The bounds must hold without the cursor's arithmetic overflowing.
    row("a SourceCopy by the largest offset forward",
        PatchBuilder(16, 16).action(2, 1).raw(number(kU64Max - 1)).finish(source, source), BpsVerdict::outsideSource);
    row("a SourceCopy by the largest offset back",
        PatchBuilder(16, 16).action(2, 1).raw(number(kU64Max)).finish(source, source), BpsVerdict::outsideSource);

    row("a TargetRead one byte past the target",
        PatchBuilder(16, 16).sourceRead(15).targetRead(text("pq")).finish(source, source), BpsVerdict::outsideTarget);
    row("an action after the target is complete",
        PatchBuilder(16, 16).sourceRead(16).targetRead(text("q")).finish(source, source), BpsVerdict::outsideTarget);
    // Only one byte exists when the copy of 15 starts, and each byte after it is read from the one
    // just written. The copy has to go forward a byte at a time; a block copy would take bytes not
    // yet made.
    row("a TargetCopy of the last byte written",
        PatchBuilder(16, 16).sourceRead(1).targetCopy(15, 0).finish(source, Bytes(16, 'a')), BpsVerdict::applied,
        Bytes(16, 'a'));
    // Offset 1 is the output position itself, the first byte that does not exist yet. The limit
    // for reading is what has been written, not the target's full size.
    row("a TargetCopy of a byte not yet written",
        PatchBuilder(16, 16).sourceRead(1).targetCopy(15, 1).finish(source, source), BpsVerdict::outsideTarget);
    row("a TargetCopy with nothing written", PatchBuilder(16, 16).targetCopy(16, 0).finish(source, source),
        BpsVerdict::outsideTarget);
    // The first copy reads bytes 4 to 7 and leaves the cursor at 8, so -8 reaches byte 0 and
    // copies "abcd"; -9 in the next row falls one before it.
    row("a TargetCopy moved back to the first byte",
        PatchBuilder(16, 16).sourceRead(8).targetCopy(4, 4).targetCopy(4, -8).finish(source, text("abcdefghefghabcd")),
        BpsVerdict::applied, text("abcdefghefghabcd"));
    row("a TargetCopy moved before the target",
        PatchBuilder(16, 16).sourceRead(8).targetCopy(4, 4).targetCopy(4, -9).finish(source, source),
        BpsVerdict::outsideTarget);
    row("a TargetCopy one byte past the target",
        PatchBuilder(16, 16).sourceRead(8).targetCopy(9, 0).finish(source, source), BpsVerdict::outsideTarget);
    row("a TargetCopy by the largest offset back",
        PatchBuilder(16, 16).sourceRead(8).action(3, 1).raw(number(kU64Max)).finish(source, source),
        BpsVerdict::outsideTarget);
    // 2^64 - 4 has both low bits clear, so it is a SourceRead, of 2^62 bytes. It passes the source
    // and the target alike, and the source is the one told.
    row("the largest length", PatchBuilder(16, 16).raw(number(kU64Max - 3)).finish(source, source),
        BpsVerdict::outsideSource);

    // The literals of a TargetRead end at the trailer, or one byte past it.
    row("a TargetRead's bytes end at the trailer",
        PatchBuilder(16, 16).sourceRead(15).targetRead(text("p")).finish(source, source), BpsVerdict::applied, source);
    // The action announces one literal but none follows, so the next byte belongs to the trailer
    // and must not be taken as data.
    row("a TargetRead's bytes run into the trailer",
        PatchBuilder(16, 16).sourceRead(15).action(1, 1).finish(source, source), BpsVerdict::outsidePatch);
    // Both limits are broken at once, and the target's is told first.
    row("a TargetRead past both the target and the patch",
        PatchBuilder(16, 16).sourceRead(15).action(1, 2).finish(source, source), BpsVerdict::outsideTarget);
    // 0x00 has no end mark, so the number would go on into the trailer's bytes.
    row("an action runs into the trailer", PatchBuilder(16, 16).sourceRead(15).raw(Bytes{0x00}).finish(source, source),
        BpsVerdict::outsidePatch);
    row("a copy's offset runs into the trailer",
        PatchBuilder(16, 16).sourceRead(15).action(2, 1).finish(source, source), BpsVerdict::outsidePatch);

    row("no actions", PatchBuilder(16, 16).finish(source, source), BpsVerdict::shortTarget);
    row("one byte short", PatchBuilder(16, 16).sourceRead(15).finish(source, source), BpsVerdict::shortTarget);

    // The actions still make the right target and all earlier checks pass, so only the comparison
    // with the target's CRC at the end can refuse it.
    row("the target CRC changed, patch CRC set right", fixCrc(flipped(good, trailer + kBpsTrailerTargetCrc)),
        BpsVerdict::wrongTarget);
    row("a literal changed, patch CRC set right", fixCrc(flipped(good, literalAt)), BpsVerdict::wrongTarget);
    return rows;
}

// The verdicts that readBpsHeader must give by itself. badNumber is left out because it can come
// from a header number or from an action, and the verdict alone does not tell which.
bool checkedByTheHeader(BpsVerdict verdict) {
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

TEST(ApplyBpsPatch, EachMalformedPatchGetsItsVerdict) {
    for (const Malformed& m : malformedPatches()) {
        SCOPED_TRACE(m.name);
        const Result result = apply(m.patch, m.source, m.targetSize);
        EXPECT_EQ(result.verdict, m.verdict);
        if (m.verdict == BpsVerdict::applied) {
            EXPECT_EQ(result.target, m.target);
        }
        // The header alone tells its own faults, and only those (a number
        // past 64 bits is a header fault only in the header).
        BpsHeader header{};
        const BpsVerdict headerVerdict = readBpsHeader(m.patch.data(), m.patch.size(), &header);
        if (checkedByTheHeader(m.verdict)) {
            EXPECT_EQ(headerVerdict, m.verdict);
        } else if (m.verdict != BpsVerdict::badNumber) {
            EXPECT_EQ(headerVerdict, BpsVerdict::applied);
        }
        // Both headers start zeroed, so this also holds for patches too short to have a trailer to
        // read the CRCs from.
        EXPECT_EQ(header.sourceCrc, result.header.sourceCrc);
        EXPECT_EQ(header.targetCrc, result.header.targetCrc);
    }
}

TEST(ApplyBpsPatch, AHeaderNamesTheCrcsOfARefusedPatch) {
    const Bytes source = noise(256, 2);
    Bytes target = source;
    target[9] ^= 1;
    const Bytes good = makePatch(source, target);
    const Result wrong = apply(good, noise(256, 3), target.size());
    EXPECT_EQ(wrong.verdict, BpsVerdict::wrongSource);
    EXPECT_EQ(wrong.header.sourceCrc, crcOf(source));
    EXPECT_EQ(wrong.header.targetCrc, crcOf(target));
    EXPECT_EQ(wrong.header.sourceSize, 256u);
    // Sizes of 256 take two bytes each, so byte 7 is the second byte of the target size. The CRCs
    // are still read, as they stand at a fixed distance from the patch's end, whatever the numbers
    // before them say.
    const Result damaged = apply(flipped(good, 7), source, target.size());
    EXPECT_EQ(damaged.verdict, BpsVerdict::damaged);
    EXPECT_EQ(damaged.header.sourceCrc, crcOf(source));
    EXPECT_EQ(damaged.header.targetCrc, crcOf(target));
}

TEST(ApplyBpsPatch, APatchCutAtEveryLengthIsRefused) {
    const Bytes source = noise(200, 6);
    Bytes target = source;
    target[100] ^= 0x33;
    target.insert(target.end(), {1, 2, 3});
    // Built by hand to have metadata, so the cuts also fall inside it. The last 103 target bytes
    // are literals, 3 of them past the source's end.
    const Bytes good = PatchBuilder(source.size(), target.size(), text("a title"))
                           .sourceRead(100)
                           .targetRead(Bytes(target.begin() + 100, target.end()))
                           .finish(source, target);
    BpsHeader header{};
    ASSERT_EQ(readBpsHeader(good.data(), good.size(), &header), BpsVerdict::applied);
    const std::size_t headerEnd = header.metadataOffset + static_cast<std::size_t>(header.metadataSize);
    ASSERT_EQ(apply(good, source, target.size()).target, target);
    for (std::size_t length = 0; length < good.size(); ++length) {
        SCOPED_TRACE(length);
        const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length));
        // The header ends at 4 + 2 + 2 + 1 + 7 = 16. Cuts below 4 bytes lack the magic, those from
        // 4 to 27 leave no full header before a 12-byte trailer, and from 28 on the last 4 bytes
        // are read as a CRC that does not match.
        const BpsVerdict expected = length < kBpsMagicSize                 ? BpsVerdict::notBps
                                    : length < headerEnd + kBpsTrailerSize ? BpsVerdict::truncated
                                                                           : BpsVerdict::damaged;
        EXPECT_EQ(apply(cut, source, target.size()).verdict, expected);
    }
}

TEST(ApplyBpsPatch, AnyByteChangedAfterTheHeaderIsDamage) {
    const Bytes source = noise(200, 9);
    Bytes target = source;
    std::fill(target.begin() + 20, target.begin() + 60, 0x00);
    target[150] ^= 0x01;
    const Bytes good = makePatch(source, target);
    BpsHeader header{};
    ASSERT_EQ(readBpsHeader(good.data(), good.size(), &header), BpsVerdict::applied);
    // Starts behind the header's numbers, where a change could also give notBps or truncated, and
    // runs through the actions and the whole trailer. A CRC32 catches any change confined to one
    // byte, so no position is an exception. The flip of 0x80 also moves the end of a number where
    // it meets one.
    for (std::size_t at = header.metadataOffset; at < good.size(); ++at) {
        for (const std::uint8_t flip : {std::uint8_t{0x01}, std::uint8_t{0x80}}) {
            Bytes changed = good;
            changed[at] ^= flip;
            EXPECT_EQ(apply(changed, source, target.size()).verdict, BpsVerdict::damaged) << at;
        }
    }
}

}  // namespace
