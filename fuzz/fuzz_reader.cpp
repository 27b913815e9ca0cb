// Reader fuzz target: the input is a script of D88Image calls followed by
// the image file they work on.
//
//   bytes 0-1   script length L, u16 LE
//   bytes 2..   L bytes of script, then the image file
//
// Each call's destination is allocated at exactly the size the call may
// fill, so AddressSanitizer reports any byte written past it.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "d88/d88_image.h"
#include "fuzz_files.h"

namespace {

using fuzzfiles::check;

namespace fs = std::filesystem;

// Destinations are at most the size of the tool's work buffer.
constexpr std::int32_t kMaxDest = 0x50000;

// Set once in LLVMFuzzerInitialize and rewritten for every input. The process ID in the name keeps
// fuzzing processes that run side by side from overwriting each other's image.
std::string imagePath;

// Hands out the script's bytes as call arguments. Past the end byte() gives 0 and does not move,
// so a call cut short still gets all its arguments: value() turns each missing byte into -16.
class Script {
public:
    Script(const std::uint8_t* bytes, std::size_t size) : p(bytes), end(bytes + size) {}
    bool done() const { return p >= end; }
    std::uint8_t byte() { return p < end ? *p++ : 0; }
    // Mostly small values, around the ones the format uses; 0xF0 and up
    // take the next four bytes as any 32-bit value.
    std::int32_t value() {
        // The shift by 16 puts small negative numbers within reach of one byte: 0x00 gives -16,
        // 0x10 gives 0 and 0xEF gives 223.
        const std::uint8_t b = byte();
        if (b < 0xF0) {
            return static_cast<std::int32_t>(b) - 16;
        }
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            v |= static_cast<std::uint32_t>(byte()) << (8 * i);
        }
        return static_cast<std::int32_t>(v);
    }
    // A destination size the caller could really have.
    std::int32_t size() {
        // Only the upper side is folded: 0x50001 becomes 0 and 0x50002 becomes 1. Negative sizes
        // pass through, so the readers are also tried with a maximum below 0.
        const std::int32_t v = value();
        return v > kMaxDest ? v % (kMaxDest + 1) : v;
    }

private:
    const std::uint8_t* p;
    const std::uint8_t* end;
};

// A size of 0 or less gives an array of no bytes: the pointer is not null, yet a single byte
// written through it is already an overrun.
std::unique_ptr<std::uint8_t[]> destination(std::int32_t size) {
    return std::unique_ptr<std::uint8_t[]>(new std::uint8_t[static_cast<std::size_t>(size > 0 ? size : 0)]);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    imagePath = (fs::temp_directory_path() / ("d88cut-fuzz-reader-" + std::to_string(getpid()) + ".d88")).string();
    // Registered after imagePath was constructed, so at exit it runs before the string is
    // destroyed.
    std::atexit([] { std::remove(imagePath.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    std::size_t scriptSize = readU16LE(data);
    // A length beyond the input is cut to what is there: with 10 bytes and L = 20 the script takes
    // 8 and the image file is empty.
    scriptSize = scriptSize < size - 2 ? scriptSize : size - 2;
    const std::uint8_t* file = data + 2 + scriptSize;
    const std::size_t fileSize = size - 2 - scriptSize;
    fuzzfiles::spill(imagePath, file, fileSize);

    D88Image image;
    bool open = image.open(imagePath.c_str());
    // Must hold for whatever bytes the file has, an empty file included; open() may not fail
    // because of the content.
    check(open, "an existing file opens");
    Script script(data + 2, scriptSize);
    while (!script.done()) {
        check(image.diskCount() >= 0 && image.diskCount() <= kMaxDisks, "disk count within 0..64");
        check(std::strlen(image.diskName()) <= 16, "name of at most 16 characters");
        check(image.mediaType() >= -1 && image.mediaType() <= 255, "media type -1 or a byte");
        // The remainder gives every byte value a call, so no script is rejected: 7 reopens just as
        // 0 does.
        switch (script.byte() % 7) {
            case 0:
                open = image.open(imagePath.c_str());
                check(open, "an existing file reopens");
                break;
            case 1:
                // A null path closes the image. `open` follows by hand, as the later checks depend
                // on it.
                check(image.open(nullptr), "closing succeeds");
                check(image.diskCount() == 0 && image.mediaType() == -1, "closing clears");
                open = false;
                break;
            case 2: {
                const std::int32_t index = script.value();
                const bool selected = image.selectDisk(index);
                check(!selected || (open && index >= 0 && index < image.diskCount()),
                      "only a disk found can be selected");
                // Reads as (selected == has a media type) || !open: with an image open, a refused
                // selection must leave the media type at -1.
                check(selected == (image.mediaType() != -1) || !open, "media type follows selection");
                break;
            }
            case 3: {
                // Taken in a statement of its own, because the order in which function arguments
                // are evaluated is unspecified and the same input could otherwise give different
                // calls.
                const std::int32_t first = script.value();
                image.setSectorRange(first, script.value());
                break;
            }
            case 4: {
                const std::int32_t t = script.value(), c = script.value(), h = script.value();
                const std::int32_t r = script.value(), n = script.value(), max = script.size();
                auto dest = destination(max);
                const std::int32_t got = image.readSector(t, c, h, r, n, dest.get(), max);
                // A negative maximum counts as 0 here, matching the empty array that destination()
                // made for it.
                check(got >= 0 && got <= (max > 0 ? max : 0), "readSector within its maximum");
                check(open || got == 0, "nothing read without an image");
                break;
            }
            case 5: {
                const std::int32_t t = script.value(), c = script.value(), h = script.value();
                const std::int32_t r = script.value(), n = script.value(), total = script.size();
                auto dest = destination(total);
                const std::int32_t got = image.readSectors(t, c, h, r, n, dest.get(), total);
                check(got >= 0 && got <= (total > 0 ? total : 0), "readSectors within its total");
                check(open || got == 0, "nothing read without an image");
                break;
            }
            case 6: {
                const std::int32_t t = script.value(), max = script.size();
                auto dest = destination(max);
                const std::int32_t got = image.listSectorIds(t, dest.get(), max);
                // The result counts bytes, not records, and a record is 4 bytes: with a maximum of
                // 10 at most 8 may come back.
                check(got >= 0 && got <= (max > 0 ? max : 0) && got % 4 == 0,
                      "listSectorIds gives whole records within its maximum");
                break;
            }
        }
    }
    return 0;
}
