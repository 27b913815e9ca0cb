# Cross build for i686 Linux, where `long` is 32 bits wide, with Debian's
# g++-i686-linux-gnu; every binary, the tests included, runs under
# qemu-i386-static (Debian's qemu-user-static), so that no support for
# 32-bit programs is needed in the kernel:
#   cmake -S . -B build-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/i686-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
find_program(D88CUT_QEMU qemu-i386-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${D88CUT_QEMU})
set(CMAKE_FIND_ROOT_PATH /usr/i686-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
