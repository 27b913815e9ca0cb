#include <cstdio>
#include <cstring>

#include "driver/cut_plan.h"

D88Image d88Image;

namespace {

// "The file cannot be opened." in Japanese, as its Shift_JIS bytes.
constexpr char kOpenErrorMessage[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76\x83\x93"
    "\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1.\n";
// The array's size counts the closing NUL, hence the minus 1: 14 characters of two bytes each,
// then a full stop and a newline, make 28 + 2 = 30. An edit that drops or adds a byte stops the
// build.
static_assert(sizeof kOpenErrorMessage - 1 == 30, "the message is 30 bytes");

// A boot sector read short of the signature's end is a companion disk's: the
// buffer past the read holds bytes of earlier reads, which must not decide.
bool isSystemDisk() {
    const std::int32_t got =
        d88Image.readSector(0, 0, 0, 1, kPlanSizeCode, workBuffer, kBootReadSize);
    return got >= kSignatureOffset + kSignatureSize &&
           std::memcmp(workBuffer + kSignatureOffset, systemDiskSignature, kSignatureSize) == 0;
}

}  // namespace

int d88cutMain(int argc, char* argv[]) {
    if (argc != 2) {
        const char* program = argc > 0 && argv[0] != nullptr ? argv[0] : "d88cut";
        std::fprintf(stderr, "Usage: %s [d88file]\n", program);
        return 1;
    }
    if (!d88Image.open(argv[1])) {
        std::fwrite(kOpenErrorMessage, 1, sizeof kOpenErrorMessage - 1, stderr);
        return 1;
    }
    const std::int32_t failuresBefore = outputFailures();
    const std::int32_t disks = d88Image.diskCount();
    for (std::int32_t index = 0; index < disks; ++index) {
        d88Image.selectDisk(index);
        d88Image.setSectorRange(kSectorsFirst, kSectorsLast);
        if (isSystemDisk()) {
            cutSystemDisk();
        } else {
            cutCompanionDisk();
        }
    }
    return outputFailures() == failuresBefore ? 0 : 1;
}
