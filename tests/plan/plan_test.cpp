// The plan's view of one disk of an image, called with nothing but an image
// in memory opened beside it: each view reads its own disk, whatever another view read
// last, which no walk of the tool's own (one disk after the other) shows.
#include <gtest/gtest.h>

#include <cstdint>

#include "d88/d88_image.h"
#include "d88_writer.h"
#include "plan/plan.h"

namespace {

TEST(PlanDiskTest, EachViewReadsItsOwnDiskInAnyOrder) {
    const std::uint8_t seeds[] = {11, 22, 33};
    d88w::Disk system = d88w::formattedDisk(seeds[1], 4);
    d88w::sign(system);
    const d88w::Bytes bytes =
        d88w::build({d88w::formattedDisk(seeds[0], 4), system, d88w::formattedDisk(seeds[2], 4)}).bytes;
    D88Image image;
    ASSERT_TRUE(image.openBytes(bytes.data(), static_cast<std::int64_t>(bytes.size())));
    const PlanDisk disks[] = {{image, 0}, {image, 1}, {image, 2}, {image, 3}};
    // Back and forth, each disk twice running, and a disk the image lacks
    // between them: it reads nothing and leaves the next view whole.
    for (const int index : {2, 0, 1, 1, 3, 0, 2, 3, 1}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(disks[index].index(), index);
        EXPECT_EQ(isSystemDisk(disks[index]), index == 1);
        std::uint8_t data[256] = {};
        // Track 3 is cylinder 1, head 1; its last sector, R16.
        const std::int32_t got = disks[index].reader().readSector(3, 1, 1, 16, kPlanSizeCode, data, sizeof data);
        if (index == 3) {
            EXPECT_EQ(got, 0);
            continue;
        }
        ASSERT_EQ(got, 256);
        for (const int at : {0, 7, 255}) {
            EXPECT_EQ(data[at], d88w::contentByte(seeds[index], 3, 16, at)) << at;
        }
    }
}

}  // namespace
