# Cross build for s390x Linux, a big-endian processor, with Debian's
# g++-s390x-linux-gnu; every binary, the tests included, runs under
# qemu-s390x-static (Debian's qemu-user-static):
#   cmake -S . -B build-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/s390x-linux-gnu.cmake
set(D88CUT_TRIPLE s390x-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(D88CUT_QEMU qemu-s390x-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
