#!/usr/bin/env bash
# Cross-builds quorvel for 64-bit ARM (build-arm64, cmake/aarch64-linux-gnu.cmake) and runs the
# whole test suite under qemu-user, the commands the tests start included. As root, installs what
# is missing first: the cross compiler, qemu-user and the arm64 builds of the dependencies
# (multiarch). Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."

host_packages=(g++-aarch64-linux-gnu)
# qemu-user-static serves as well as qemu-user.
command -v qemu-aarch64-static >/dev/null || host_packages+=(qemu-user)
# libstdc++6:arm64 too: the emulated programs load one libc, the multiarch one, with its own loader.
arm64_packages=(libsecp256k1-dev:arm64 libcjson-dev:arm64 libgtest-dev:arm64 libstdc++6:arm64)

# apt knows no arm64 package before the architecture is added; without root, install-deps.sh names
# them as missing.
if [ "$(id -u)" -eq 0 ] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
  dpkg --add-architecture arm64
  apt-get update
fi
scripts/install-deps.sh "${host_packages[@]}" "${arm64_packages[@]}"

# Without quorvel-post: its Boost and OpenSSL would be arm64 packages too, and its relay test runs
# natively only.
cmake -S . -B build-arm64 --toolchain cmake/aarch64-linux-gnu.cmake -DCMAKE_BUILD_TYPE=Release \
  -DBUILD_TESTING=ON -DQUORVEL_POST=OFF >/dev/null
cmake --build build-arm64 -j"$(nproc)" >/dev/null
cd build-arm64 && ctest --output-on-failure -j"$(nproc)" "$@"
