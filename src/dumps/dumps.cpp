// Several dumps opened side by side, and the kind and rank of each of
// their disks, by which the disks pair across dumps.
#include "dumps/dumps.h"

#include "listing/listing.h"
#include "plan/plan.h"
#include "report/report_words.h"

namespace {

// Kind and rank of each disk of the dump, in file order.
void findKinds(D88Image& image, Dump& dump) {
    const std::int32_t padding = paddingStart(image);
    dump.disks = padding >= 0 ? padding : image.diskCount();
    std::int32_t ranks[2] = {0, 0};
    for (std::int32_t d = 0; d < dump.disks; ++d) {
        const PlanDisk disk(image, d);
        const bool system = isSystemDisk(disk);
        dump.disk[d] = {system, bootSectorSound(disk) ? ++ranks[kindIndex(system)] : 0};
    }
}

// Closes what the set held; false, said on `err`, for more dumps than it holds.
bool startSet(DumpSet& set, std::int32_t count, std::FILE* err) {
    for (D88Image& image : set.image) {
        image.open(nullptr);
    }
    set.cache.forget();
    set.count = 0;
    if (count > kMaxDumps) {
        std::fprintf(err, "at most %d dumps: %d given\n", static_cast<int>(kMaxDumps), static_cast<int>(count));
        return false;
    }
    return true;
}

// The dump whose image was just opened at place `i`.
void addDump(DumpSet& set, std::int32_t i, const char* name) {
    Dump& dump = set.dump[i];
    dump.path = name;
    lineText(name, dump.shown, sizeof dump.shown);
    findKinds(set.image[i], dump);
    set.count = i + 1;
}

}  // namespace

bool openDumps(DumpSet& set, const char* const* paths, std::int32_t count, std::FILE* err) {
    if (!startSet(set, count, err)) {
        return false;
    }
    for (std::int32_t i = 0; i < count; ++i) {
        if (!openImageOf(set.image[i], paths[i], err)) {
            return false;
        }
        addDump(set, i, paths[i]);
    }
    return true;
}

bool openDumps(DumpSet& set, const DumpBytes* dumps, std::int32_t count, std::FILE* err) {
    if (!startSet(set, count, err)) {
        return false;
    }
    for (std::int32_t i = 0; i < count; ++i) {
        const DumpBytes& d = dumps[i];
        if (!openImageBytesOf(set.image[i], d.name, d.bytes, d.size, err)) {
            return false;
        }
        addDump(set, i, d.name);
    }
    return true;
}

std::int32_t findPartner(const Dump& dump, bool system, std::int32_t rank) {
    if (rank < 1) {
        return -1;
    }
    for (std::int32_t disk = 0; disk < dump.disks; ++disk) {
        if (dump.disk[disk].system == system && dump.disk[disk].rank == rank) {
            return disk;
        }
    }
    return -1;
}
