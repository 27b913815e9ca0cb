#include "plan/plan.h"

#include <cstdio>
#include <cstring>


// The system disk's blocks with names of their own, in the order they run.
const FixedCut kFixedCuts[3] = {
    //  file       track  cyl  head  sector  offset  length
    {"PROG",          0,   0,    0,      2,      0,   5120},
    {"PCMPRG",        4,   2,    0,     10,    120,    256},
    {"PCMDAT",        6,   3,    0,     11,      0,  11264},
};

// System disk.
const CutEntry cutListMA0[10] = {
    // track  sector  offset  length       file
    {    19,     12,      0,   3584 },  // MA000
    {    49,     10,    208,   1536 },  // MA001
    {    34,     13,    252,   1280 },  // MA002
    {    34,     16,    125,    768 },  // MA003
    {    41,      8,     15,   1792 },  // MA004
    {    42,     15,    188,    768 },  // MA005
    {    67,     14,    169,    768 },  // MA006
    {    74,      7,    168,   2560 },  // MA007
    {    77,      1,     79,   1792 },  // MA008
    {     0,      0,      0,      0 },
};

const CutEntry cutListMB0[8] = {
    // track  sector  offset  length       file
    {    20,     10,      0,   1792 },  // MB000
    {    35,      2,    254,    256 },  // MB001
    {    41,     15,     16,    512 },  // MB002
    {    43,      2,     61,    512 },  // MB003
    {    68,      1,     42,    768 },  // MB004
    {    74,     16,    169,   1024 },  // MB005
    {    77,      7,    208,   1280 },  // MB006
    {     0,      0,      0,      0 },
};

// Companion disks.
const CutEntry cutListMA1[10] = {
    // track  sector  offset  length       file
    {     6,      1,    117,    768 },  // MA100
    {    12,      8,     10,   1536 },  // MA101
    {    19,      3,     22,   1024 },  // MA102
    {    46,      7,     82,   2560 },  // MA103
    {    52,      4,    211,   1792 },  // MA104
    {    60,     11,     59,   1792 },  // MA105
    {    62,      8,    207,   3840 },  // MA106
    {    75,     13,      0,    512 },  // MA107
    {    76,      2,      0,    768 },  // MA108
    {     0,      0,      0,      0 },
};

const CutEntry cutListMB1[10] = {
    // track  sector  offset  length       file
    {     6,      3,    246,    768 },  // MB100
    {    12,     13,    139,   1280 },  // MB101
    {    19,      6,     23,    512 },  // MB102
    {    46,     15,    211,   2048 },  // MB103
    {    52,      9,    212,   1536 },  // MB104
    {    60,     13,    188,    768 },  // MB105
    {    61,      1,    211,   1536 },  // MB106
    {    65,     10,      0,   1792 },  // MB107
    {    75,     15,      0,    512 },  // MB108
    {     0,      0,      0,      0 },
};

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
                cut->name = name;
                return true;
            }
        }
    }
    for (const List& list : systemDisk ? system : companion) {
        for (std::int32_t i = 0; list.rows[i].track != 0; ++i) {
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
    selectForPlan(*owner, disk);
    return *owner;
}

bool isSystemDisk(const PlanDisk& disk) { return isSystemDisk(disk.reader()); }

bool isSystemDisk(D88Image& image) {
    std::uint8_t boot[kBootReadSize];
    const std::int32_t got = image.readSector(0, 0, 0, 1, kPlanSizeCode, boot, kBootReadSize);
    return got >= kSignatureOffset + kSignatureSize &&
           std::memcmp(boot + kSignatureOffset, systemDiskSignature, kSignatureSize) == 0;
}

void selectForPlan(D88Image& image, std::int32_t disk) {
    image.selectDisk(disk);
    image.setSectorRange(kSectorsFirst, kSectorsLast);
}

std::int32_t kindIndex(bool system) { return system ? 1 : 0; }
