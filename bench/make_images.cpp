// Writes the benchmark images: system + companion, and 1 to 64 companion disks;
// the 64 once more with one sector flagged.
#include <cstdio>
#include <string>
#include <vector>

#include "d88_writer.h"

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_bench_images DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    d88w::Disk system = d88w::formattedDisk(1);
    d88w::sign(system);
    bool ok = d88w::writeFile(dir + "/two.d88", d88w::build({system, d88w::formattedDisk(2)}).bytes);
    std::vector<d88w::Disk> companions;
    for (int n = 1; n <= 64; ++n) {
        companions.push_back(d88w::formattedDisk(static_cast<std::uint8_t>(n + 1)));
        if ((n & (n - 1)) == 0) {
            ok = d88w::writeFile(dir + "/companions-" + std::to_string(n) + ".d88",
                                 d88w::build(companions).bytes) && ok;
        }
    }
    // The 64 companion disks with one sector flagged in the 32nd, for the
    // mend from the sound image.
    companions[31].tracks.at(46).sectors.at(6).status = 0xB0;
    ok = d88w::writeFile(dir + "/companions-64-flagged.d88", d88w::build(companions).bytes) && ok;
    return ok ? 0 : 1;
}
