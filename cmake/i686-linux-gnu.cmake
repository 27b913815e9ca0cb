# Cross build for i686 Linux, where `long` is 32 bits wide, with Debian's
# g++-i686-linux-gnu; every binary, the tests included, runs under
# qemu-i386-static (Debian's qemu-user-static), so that no support for
# 32-bit programs is needed in the kernel:
#   cmake -S . -B build-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/i686-linux-gnu.cmake
set(D88CUT_TRIPLE i686-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(D88CUT_QEMU qemu-i386-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
