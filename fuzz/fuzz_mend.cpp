// Mend fuzz target: any image mended from any donor.
//
//   bytes 0-3   length L of IMAGE, u32 LE (capped at what the input holds)
//   bytes 4..   L bytes of IMAGE, then the donor
//
// Neither dump is ever changed, and the copy always reads back as planned.
// When the mend fails nothing is written, not even a temporary file. When
// it succeeds NEWIMAGE has passed its read-back, holds as many disks as
// IMAGE, and every sector that IMAGE holds soundly reads in it, through the
// reader, as it reads in IMAGE.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>

#include "d88/d88_image.h"
#include "driver/mend.h"
#include "driver/sector_table.h"
#include "fuzz_files.h"
#include "host/host.h"

namespace {

namespace fs = std::filesystem;
using namespace fuzzfiles;

fs::path scratch;
std::FILE* nowhere;

D88Image before;
D88Image after;
SectorTable table;
std::uint8_t was[0x10000];
std::uint8_t now[0x10000];

// Every sound sector of IMAGE, as the mend's own table finds them, read
// through the reader from both files.
void checkSoundSectors(const fs::path& image, const fs::path& mended) {
    check(before.open(image.c_str()) && after.open(mended.c_str()), "both images open");
    check(after.diskCount() == before.diskCount(), "NEWIMAGE holds as many disks as IMAGE");
    for (std::int32_t d = 0; d < before.diskCount(); ++d) {
        buildSectorTable(before, d, &table);
        check(after.selectDisk(d), "each disk of NEWIMAGE can be selected");
        for (std::int32_t t = 0; t < kMaxTracks; ++t) {
            const TrackEntry& track = table.track[t];
            for (std::int32_t i = 0; i < track.count; ++i) {
                const SectorEntry& s = track.sector[i];
                if (!s.sound) {
                    continue;
                }
                RunSector found{};
                const SectorAddress at{t, s.id[0], s.id[1], s.id[2]};
                check(after.findSector(at, s.id[3], false, &found), "a sound sector is still there");
                check(found.status == s.status && found.deleted == s.deleted && found.take == s.stored,
                      "a sound sector keeps its status, mark and size");
                check(before.readAt(s.headerPos + kSectorHeaderSize, was, s.stored) == s.stored &&
                          after.readAt(found.dataPos, now, found.take) == found.take &&
                          std::memcmp(was, now, static_cast<std::size_t>(s.stored)) == 0,
                      "a sound sector keeps its data");
            }
        }
    }
    before.open(nullptr);
    after.open(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    scratch = makeScratch("d88cut-fuzz-mend");
    nowhere = std::fopen("/dev/null", "w");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) {
        return 0;
    }
    std::size_t imageSize = readU32LE(data);
    imageSize = imageSize < size - 4 ? imageSize : size - 4;
    const std::uint8_t* imageBytes = data + 4;
    const std::uint8_t* donorBytes = imageBytes + imageSize;
    const std::size_t donorSize = size - 4 - imageSize;

    std::error_code ignored;
    fs::remove_all(scratch / "out", ignored);
    fs::create_directory(scratch / "out");
    const fs::path image = scratch / "image.d88";
    const fs::path donor = scratch / "donor.d88";
    const fs::path mended = scratch / "out" / "new.d88";
    spill(image, imageBytes, imageSize);
    spill(donor, donorBytes, donorSize);

    const std::string donorPath = donor.string();
    const char* donors[] = {donorPath.c_str()};
    std::FILE* err = std::tmpfile();
    check(err != nullptr, "a file for the messages");
    static Replacement output;
    const int status = mendImage(output, image.c_str(), mended.c_str(), donors, 1, nowhere, err);
    std::rewind(err);
    char messages[4096] = {};
    const std::size_t length = std::fread(messages, 1, sizeof messages - 1, err);
    std::fclose(err);
    check(std::strstr(std::string(messages, length).c_str(), "does not read back") == nullptr,
          "the copy always reads back as planned");
    check(slurp(image) == Bytes(imageBytes, imageBytes + imageSize), "IMAGE is only read");
    check(slurp(donor) == Bytes(donorBytes, donorBytes + donorSize), "the donor is only read");
    const auto files = std::distance(fs::directory_iterator(scratch / "out"), fs::directory_iterator());
    if (status != 0) {
        check(files == 0, "a mend that fails writes nothing");
        return 0;
    }
    check(files == 1 && fs::exists(mended), "only NEWIMAGE is written");
    checkSoundSectors(image, mended);
    return 0;
}
