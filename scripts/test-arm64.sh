#!/usr/bin/env bash
# Cross-builds quorvel for 64-bit ARM (build-arm64, cmake/aarch64-linux-gnu.cmake) and runs the
# whole test suite under qemu-user, the commands the tests start included. As root, installs what
# is missing first: the cross compiler, qemu-user and the arm64 builds of the dependencies
# (multiarch). Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

host_packages=(g++-aarch64-linux-gnu qemu-user)
# libstdc++6:arm64 too: the emulated programs load one libc, the multiarch one, with its own loader.
arm64_packages=(libsecp256k1-dev:arm64 libcjson-dev:arm64 libgtest-dev:arm64 libstdc++6:arm64)

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

missing=()
for package in "${host_packages[@]}" "${arm64_packages[@]}"; do
  # qemu-user-static serves as well as qemu-user.
  if [ "$package" = qemu-user ] && command -v qemu-aarch64-static >/dev/null; then
    continue
  fi
  installed "$package" || missing+=("$package")
done

if [ ${#missing[@]} -ne 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Error: missing packages (install them as root): ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    dpkg --add-architecture arm64
    apt-get update
  fi
  apt-get install -y --no-install-recommends "${missing[@]}" ||
    { apt-get update && apt-get install -y --no-install-recommends "${missing[@]}"; }
fi

cmake -S . -B build-arm64 --toolchain cmake/aarch64-linux-gnu.cmake -DCMAKE_BUILD_TYPE=Release \
  -DBUILD_TESTING=ON >/dev/null
cmake --build build-arm64 -j"$(nproc)" >/dev/null
cd build-arm64 && ctest --output-on-failure -j"$(nproc)" "$@"
