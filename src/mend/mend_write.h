// The mended image written beside NEWIMAGE, and read back before it takes
// the name. Disks whose sectors only change their bytes are patched where
// they lie; a disk whose length changes is laid out anew; every other byte
// of IMAGE goes across as it stands, copied inside the system where it can.
#ifndef D88CUT_MEND_MEND_WRITE_H
#define D88CUT_MEND_MEND_WRITE_H

#include <cstddef>
#include <cstdint>

#include "d88/d88_image.h"
#include "dumps/sector_table.h"
#include "host/host.h"
#include "mend/mend_plan.h"

// The write's buffers and state, and the copy as it is read back.
struct MendWrite {
    MendWrite() = default;
    MendWrite(const MendWrite&) = delete;
    MendWrite& operator=(const MendWrite&) = delete;

    // Headers and donors' data gather here and go out in one write; IMAGE's
    // stretches between them are copied, joined where they follow each
    // other.
    static constexpr std::int32_t kOutSize = 1 << 18;
    std::uint8_t out[kOutSize];
    std::int32_t outLength = 0;
    const char* copySource = nullptr;
    std::int64_t copyFrom = 0;
    std::int64_t copyLength = 0;
    int error = 0;
    // A donor's data on its way to the copy.
    std::uint8_t data[kMaxSectorData];

    // The mended records of a disk patched where it lies, in file order.
    struct Patch {
        std::int64_t pos;
        std::int16_t track;
        std::int16_t slot;
    };
    Patch patches[kMaxTracks * kMaxTrackSectors];

    // The copy as it is read back, through a reader of its own.
    D88Image copy;
    SectorTable copyTable;
    // Small enough that both stretches compared stay in the processor's
    // cache.
    static constexpr std::int32_t kCompareSize = 1 << 17;
    std::uint8_t bytesA[kCompareSize];
    std::uint8_t bytesB[kCompareSize];
    std::uint8_t dataNow[kMaxSectorData];
    std::uint8_t dataWas[kMaxSectorData];
};

// Writes the copy of IMAGE (place 0 of `dumps`) through `output`, with each
// disk of `changed` mended as planDisk plans it; 0, or the errno of the
// first failure (the temporary file is then gone).
int writeMended(MendWrite& write, MendPlan& plan, const DumpOrder& dumps, Replacement& output, const char* image,
                const char* newImage, const bool* changed);

// Reads the finished temporary file back: every mended sector as its donor
// holds it, every other sector and byte as IMAGE holds it. False with the
// place in `why` when it does not.
bool checkMended(MendWrite& write, MendPlan& plan, const DumpOrder& dumps, const Replacement& output,
                 const bool* changed, char* why, std::size_t room);

#endif
