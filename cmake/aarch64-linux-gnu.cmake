# Cross build for 64-bit ARM on Debian: the cross compiler g++-aarch64-linux-gnu, the arm64
# builds of the dependencies from multiarch (dpkg --add-architecture arm64), and qemu-user to run
# what is built. Usage: cmake -S . -B build-arm64 --toolchain cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# The cross libc lives under /usr/aarch64-linux-gnu; the multiarch packages are in the host's
# /usr, where CMAKE_LIBRARY_ARCHITECTURE picks their lib/aarch64-linux-gnu over the host's own.
# Programs (pkg-config, readelf) are the host's.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# Only the arm64 .pc files, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# CTest and gtest_discover_tests run the test binaries through this; -cpu max has the SHA-2
# instructions. No -L /usr/aarch64-linux-gnu: that loader is the cross libc's, an older build than
# the multiarch libc6:arm64 the dependencies bring, and the mix hangs threads and fork() children.
find_program(QUORVEL_QEMU_AARCH64 NAMES qemu-aarch64 qemu-aarch64-static)
if(NOT QUORVEL_QEMU_AARCH64)
  set(QUORVEL_QEMU_AARCH64 qemu-aarch64)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR "${QUORVEL_QEMU_AARCH64};-cpu;max")
