// Several dumps opened side by side, and the kind and rank of each of
// their disks, by which the disks pair across dumps.
#include "driver/dumps.h"

#include <cerrno>
#include <cstring>

#include "driver/cut_plan.h"
#include "driver/folder.h"
#include "driver/listing.h"

D88Image dumpImage[kMaxDumps];
Dump dumps[kMaxDumps];
std::int32_t dumpCount;

namespace {

// Kind and rank of each disk of the dump, in file order.
void findKinds(std::int32_t index) {
    D88Image& image = dumpImage[index];
    Dump& dump = dumps[index];
    const std::int32_t padding = paddingStart(image);
    dump.disks = padding >= 0 ? padding : image.diskCount();
    std::int32_t ranks[2] = {0, 0};
    for (std::int32_t d = 0; d < dump.disks; ++d) {
        selectForPlan(image, d);
        const bool system = isSystemDisk(image);
        dump.disk[d] = {system, ++ranks[kindIndex(system)]};
    }
}

}  // namespace

bool openImageOf(D88Image& image, const char* path, std::FILE* err) {
    errno = 0;
    if (!image.open(path)) {
        std::fprintf(err, "%s: cannot be opened: %s\n", path, std::strerror(errno != 0 ? errno : ENOENT));
        return false;
    }
    // Nothing of such a file is a block.
    const char* code = "";
    char words[256];
    if (notD88Image(image, &code, words, sizeof words)) {
        std::fprintf(err, "%s: %s\n", path, words);
        return false;
    }
    return true;
}

bool openDumps(const char* const* paths, std::int32_t count, std::FILE* err) {
    for (std::int32_t i = 0; i < kMaxDumps; ++i) {
        dumpImage[i].open(nullptr);
    }
    dumpCount = 0;
    if (count > kMaxDumps) {
        std::fprintf(err, "at most %d dumps: %d given\n", static_cast<int>(kMaxDumps), static_cast<int>(count));
        return false;
    }
    for (std::int32_t i = 0; i < count; ++i) {
        if (!openImageOf(dumpImage[i], paths[i], err)) {
            return false;
        }
        dumps[i].path = paths[i];
        findKinds(i);
        dumpCount = i + 1;
    }
    return true;
}

void selectDumpDisk(std::int32_t dump, std::int32_t disk) { selectForPlan(dumpImage[dump], disk); }

std::int32_t findPartner(std::int32_t dump, bool system, std::int32_t rank) {
    if (dump < 0 || dump >= dumpCount) {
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
