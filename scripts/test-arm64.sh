#!/usr/bin/env bash
# Cross-builds quorvel for 64-bit ARM (build-arm64, cmake/aarch64-linux-gnu.cmake) and runs the
# whole test suite under qemu-user, the commands the tests start included. As root, installs what
# is missing first (the arm64 set: the cross compiler, qemu-user and the arm64 builds of the
# dependencies, from multiarch). Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh arm64

# Without quorvel-post: its Boost and OpenSSL would be arm64 packages too, and its relay test runs
# natively only.
cmake -S . -B build-arm64 --toolchain cmake/aarch64-linux-gnu.cmake -DCMAKE_BUILD_TYPE=Release \
  -DBUILD_TESTING=ON -DQUORVEL_POST=OFF >/dev/null
cmake --build build-arm64 -j"$(nproc)" >/dev/null
cd build-arm64 && ctest --output-on-failure -j"$(nproc)" "$@"
