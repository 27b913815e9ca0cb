// Writes the sample image: a system disk, then a companion disk, each of 80
// tracks of 16 sectors of 256 bytes with deterministic content.
#include <cstdio>

#include "d88_writer.h"

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.d88\n", argc > 0 ? argv[0] : "make_sample");
        return 2;
    }
    d88w::Disk system = d88w::formattedDisk(1);
    system.name = "SAMPLE SYSTEM";
    d88w::sign(system);
    d88w::Disk companion = d88w::formattedDisk(2);
    companion.name = "SAMPLE DATA";
    if (!d88w::writeFile(argv[1], d88w::build({system, companion}).bytes)) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
