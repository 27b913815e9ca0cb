// Several dumps opened side by side, and the kind and rank of each of
// their disks, by which the disks pair across dumps.
#include "driver/dumps.h"

#include "listing/listing.h"
#include "plan/plan.h"
#include "report/report_words.h"

const DumpImages dumpImage{};
const DumpTable dumps{};
std::int32_t dumpCount;

namespace {

D88Image openedImage[kMaxDumps];
Dump openedDump[kMaxDumps];
// The dump that stands at each place of the order; openDumps sets it.
std::int32_t order[kMaxDumps];

// The boot sector (track 0, C0 H0 R1 of the plan's size) is on its track
// once, with a sound status, and the file holds all its data.
bool bootSound(D88Image& image) {
    RunSector boot{};
    return image.findSector({0, 0, 0, 1}, kPlanSizeCode, true, &boot) && boot.copies == 1 &&
           (boot.status == 0x00 || boot.status == 0x10) && boot.stored == boot.size &&
           boot.size >= (128 << kPlanSizeCode);
}

// Kind and rank of each disk of the dump, in file order.
void findKinds(std::int32_t index) {
    D88Image& image = openedImage[index];
    Dump& dump = openedDump[index];
    const std::int32_t padding = paddingStart(image);
    dump.disks = padding >= 0 ? padding : image.diskCount();
    std::int32_t ranks[2] = {0, 0};
    for (std::int32_t d = 0; d < dump.disks; ++d) {
        selectForPlan(image, d);
        const bool system = isSystemDisk(image);
        dump.disk[d] = {system, bootSound(image) ? ++ranks[kindIndex(system)] : 0};
    }
}

}  // namespace

D88Image& DumpImages::operator[](std::int32_t dump) const { return openedImage[order[dump]]; }
Dump& DumpTable::operator[](std::int32_t dump) const { return openedDump[order[dump]]; }

void weighFirst(std::int32_t dump) {
    order[0] = dump;
    for (std::int32_t k = 1; k < kMaxDumps; ++k) {
        order[k] = k <= dump ? k - 1 : k;
    }
}

std::int32_t commandPlace(std::int32_t dump) { return order[dump]; }

bool openDumps(const char* const* paths, std::int32_t count, std::FILE* err) {
    weighFirst(0);
    for (std::int32_t i = 0; i < kMaxDumps; ++i) {
        openedImage[i].open(nullptr);
    }
    dumpCount = 0;
    if (count > kMaxDumps) {
        std::fprintf(err, "at most %d dumps: %d given\n", static_cast<int>(kMaxDumps), static_cast<int>(count));
        return false;
    }
    for (std::int32_t i = 0; i < count; ++i) {
        if (!openImageOf(openedImage[i], paths[i], err)) {
            return false;
        }
        openedDump[i].path = paths[i];
        lineText(paths[i], openedDump[i].shown, sizeof openedDump[i].shown);
        findKinds(i);
        dumpCount = i + 1;
    }
    return true;
}

void selectDumpDisk(std::int32_t dump, std::int32_t disk) { selectForPlan(dumpImage[dump], disk); }

std::int32_t findPartner(std::int32_t dump, bool system, std::int32_t rank) {
    if (dump < 0 || dump >= dumpCount || rank < 1) {
        return -1;
    }
    const Dump& d = dumps[dump];
    for (std::int32_t disk = 0; disk < d.disks; ++disk) {
        if (d.disk[disk].system == system && d.disk[disk].rank == rank) {
            return disk;
        }
    }
    return -1;
}
