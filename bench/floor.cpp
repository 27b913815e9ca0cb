// The floor for the end-to-end benchmark: the least work that gives the
// same files and lines as d88cut on a well-formed image. It maps the image,
// so that only the pages of the sectors it needs are read, indexes each
// track it needs once and writes each file with one writev straight from
// the mapped bytes. It trusts its input: it is for timing only.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cut/cut.h"

namespace {

// Files are replaced as d88cut replaces them, a new file with the old one's
// permission bits renamed over it, or with --in-place truncated and
// rewritten, which is cheaper but loses the old file when a write fails.
bool inPlace;
mode_t createdMode;

struct Disk {
    const std::uint8_t* base;
    const std::uint8_t* end;
    std::uint32_t size;
    bool indexed[kMaxTracks];
    // data[track][sector] and its size, for sectors whose ID matches their place.
    const std::uint8_t* data[kMaxTracks][256];
    std::uint16_t dataSize[kMaxTracks][256];
};

void index(Disk& d, int t) {
    d.indexed[t] = true;
    std::memset(d.data[t], 0, sizeof d.data[t]);
    const std::uint32_t off = readU32LE(d.base + kTrackTableOffset + 4 * t);
    if (off == 0 || off > d.size) return;
    {
        const std::uint8_t* p = d.base + off;
        for (int i = 0; p + kSectorHeaderSize <= d.end; ++i) {
            const int count = readU16LE(p + kSectorCountOffset);
            const int size = readU16LE(p + kSectorDataSizeOffset);
            if (count == 0) break;
            if (p[0] == t / 2 && p[1] == t % 2 && p[3] == 1 && d.data[t][p[2]] == nullptr) {
                d.data[t][p[2]] = p + kSectorHeaderSize;
                d.dataSize[t][p[2]] = static_cast<std::uint16_t>(size);
            }
            p += kSectorHeaderSize + size;
            if (i == count - 1) break;
        }
    }
}

void cut(Disk& d, const char* name, int track, int sector, int offset, int length) {
    iovec parts[kWorkBufferSize / 256 + 2];
    int n = 0;
    int skip = offset;
    int left = length;
    for (int t = track, r = sector; left > 0;) {
        if (t < kMaxTracks && !d.indexed[t]) index(d, t);
        if (t >= kMaxTracks || d.data[t][r] == nullptr || d.dataSize[t][r] < 256) return;
        const int take = skip >= 256 ? 0 : (256 - skip < left ? 256 - skip : left);
        if (take > 0) {
            parts[n++] = {const_cast<std::uint8_t*>(d.data[t][r]) + skip, static_cast<std::size_t>(take)};
            left -= take;
        }
        skip = skip >= 256 ? skip - 256 : 0;
        if (r == kSectorsLast) { ++t; r = kSectorsFirst; } else { ++r; }
    }
    std::printf("cutting ... %s\n", name);
    if (inPlace) {
        const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (fd < 0 || writev(fd, parts, n) != length || ::close(fd) != 0) std::exit(1);
        return;
    }
    char temp[32];
    std::snprintf(temp, sizeof temp, ".%s.floor", name);
    const int fd = ::open(temp, O_WRONLY | O_CREAT | O_EXCL, 0666);
    // The file that is replaced gives its permission bits to the new one.
    struct stat old;
    const bool keep = lstat(name, &old) == 0 && S_ISREG(old.st_mode) && (old.st_mode & 07777) != createdMode;
    if (fd < 0 || (keep && fchmod(fd, old.st_mode & 07777) != 0) || writev(fd, parts, n) != length ||
        ::close(fd) != 0 || std::rename(temp, name) != 0) {
        std::exit(1);
    }
}

Disk disk;

}  // namespace

int main(int argc, char* argv[]) {
    inPlace = argc == 3 && std::strcmp(argv[1], "--in-place") == 0;
    if (argc != 2 && !inPlace) return 1;
    createdMode = 0666 & ~umask(0);
    umask(0666 & ~createdMode);
    const int fd = ::open(argv[argc - 1], O_RDONLY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) return 1;
    const auto length = static_cast<std::size_t>(st.st_size);
    void* mapped = length > 0 ? mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0) : nullptr;
    if (mapped == MAP_FAILED) return 1;
    const auto* image = static_cast<const std::uint8_t*>(mapped);
    std::size_t pos = 0;
    for (int n = 0; n < kMaxDisks && pos + kDiskHeaderSize <= length; ++n) {
        disk.base = image + pos;
        disk.end = image + length;
        disk.size = readU32LE(disk.base + kDiskSizeOffset);
        std::memset(disk.indexed, 0, sizeof disk.indexed);
        index(disk, 0);
        const std::uint8_t* boot = disk.data[0][1];
        const bool system = boot != nullptr && disk.dataSize[0][1] >= 17 &&
                            std::memcmp(boot + 1, systemDiskSignature, kSignatureSize) == 0;
        char name[16];
        if (system) {
            for (const FixedCut& c : kFixedCuts) cut(disk, c.name, c.track, c.sector, c.offset, c.length);
        }
        const CutEntry* lists[2] = {system ? cutListMA0 : cutListMA1, system ? cutListMB0 : cutListMB1};
        const char* formats[2] = {system ? "MA0%02d" : "MA1%02d", system ? "MB0%02d" : "MB1%02d"};
        for (int l = 0; l < 2; ++l) {
            for (int i = 0; lists[l][i].track != 0; ++i) {
                std::snprintf(name, sizeof name, formats[l], i);
                cut(disk, name, lists[l][i].track, lists[l][i].sector, lists[l][i].offset, lists[l][i].length);
            }
        }
        pos += disk.size;
    }
    return 0;
}
