/*
 * Walks the cut lists of plan.h to turn a running number into a block, and reads a disk's boot
 * sector to tell its kind. plannedCut needs no disk, only the kind. The boot sector checks go
 * through PlanDisk::reader, which sets the disk and sector range anew at each call.
 */
#include "plan/plan.h"

#include <cstdio>
#include <cstring>

bool plannedCut(bool systemDisk, std::int32_t index, char* name, FixedCut* cut) {
    struct List {
        const CutEntry* rows;
        const char* nameFormat;
    };
    const List system[] = {{cutListMA0, "MA0%02d"}, {cutListMB0, "MB0%02d"}};
    const List companion[] = {{cutListMA1, "MA1%02d"}, {cutListMB1, "MB1%02d"}};
    if (index < 0) {
        return false;
    }
    if (systemDisk) {
        for (const FixedCut& fixed : kFixedCuts) {
            if (index-- == 0) {
                std::snprintf(name, kCutNameSize, "%s", fixed.name);
                *cut = fixed;
                // The name points into the caller's buffer, so the cut is good only as long as
                // that buffer is.
                cut->name = name;
                return true;
            }
        }
    }
    for (const List& list : systemDisk ? system : companion) {
        for (std::int32_t i = 0; list.rows[i].track != 0; ++i) {
            // The index counts down across the lists. On a system disk, 12 passes the 3 fixed cuts
            // and the 9 rows of MA0 and lands on MB000: track 20, cylinder 10, head 0.
            if (index-- == 0) {
                const CutEntry& row = list.rows[i];
                std::snprintf(name, kCutNameSize, list.nameFormat, static_cast<int>(i));
                *cut = {name, row.track, row.track / 2, row.track % 2, row.sector, row.offset, row.length};
                return true;
            }
        }
    }
    return false;
}

D88Image& PlanDisk::reader() const {
    owner->selectDisk(disk);
    owner->setSectorRange(kSectorsFirst, kSectorsLast);
    return *owner;
}

bool isSystemDisk(const PlanDisk& disk) {
    std::uint8_t boot[kBootReadSize];
    const std::int32_t got = disk.reader().readSector(0, 0, 0, 1, kPlanSizeCode, boot, kBootReadSize);
    // Of the 19 bytes asked for, 17 are enough to reach the signature's end.
    return got >= kSignatureOffset + kSignatureSize &&
           std::memcmp(boot + kSignatureOffset, systemDiskSignature, kSignatureSize) == 0;
}

bool bootSectorSound(const PlanDisk& disk) {
    RunSector boot{};
    return disk.reader().findSector({0, 0, 0, 1}, kPlanSizeCode, true, &boot) && boot.copies == 1 &&
           (boot.status == 0x00 || boot.status == 0x10) && boot.stored == boot.size &&
           boot.size >= (128 << kPlanSizeCode);
}

std::int32_t kindIndex(bool system) { return system ? 1 : 0; }
