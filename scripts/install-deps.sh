#!/usr/bin/env bash
# Installs one named set of Debian packages, when run as root and any of them is missing; with
# --list, prints the set's packages one a line and installs nothing.
# Usage: scripts/install-deps.sh [--list] SET, SET one of:
#   build    the library and the commands
#   test     build, and what the test suite (with its relays from npm) and the install check need
#   bench    build, and the benchmarks
#   dev      test and bench, and fuzzing, the sanitizers and the constant-time check
#   arm64    the cross build for 64-bit ARM and its test run under qemu-user
#   interop  the checks against nostr-tools: what test needs
#   wasm     the WebAssembly build of the search and its npm package
#   web      wasm, and the package's tests in Node and in a browser
# A package without an architecture is the machine's own: one installed only for another
# architecture does not count.
set -euo pipefail

fail() {
  echo "Error: $*" >&2
  exit 1
}

# The packages of a set, one a line, in the order they are first named.
set_packages() {
  case $1 in
    # Boost.Beast and OpenSSL: quorvel-post's relay client; dpkg-dev: the key search compiles
    # libsecp256k1's internals from Debian's source package (scripts/fetch-debian-source.sh).
    build) printf '%s\n' build-essential cmake pkg-config libsecp256k1-dev libcjson-dev \
      libutf8proc-dev libsodium-dev libboost-dev libssl-dev dpkg-dev ;;
    # valgrind: the test build compiles the constant-time check, which includes its header;
    # man-db: check-install.sh formats every installed manual page.
    # node, npm and openssl: quorvel-post's tests run relays from npm, one over TLS;
    # parallel: the shards of one search run by GNU parallel, as the README shows.
    # web: the suite builds and tests the npm package quorvel-pow too.
    test) set_packages build && printf '%s\n' libgtest-dev valgrind man-db openssl parallel &&
      node_packages && set_packages web ;;
    bench) set_packages build && printf '%s\n' libbenchmark-dev ;;
    # clang and its runtime for libFuzzer; the constant-time check runs under test's valgrind.
    dev) set_packages test && set_packages bench && printf '%s\n' clang libclang-rt-14-dev clang-tidy ;;
    arm64) arm64_packages ;;
    # test: the commands are built beside the tests, in the same build folder as scripts/test.sh.
    interop) set_packages test ;;
    # dpkg-dev: cJSON's source comes from Debian's source package (scripts/build-wasm.sh).
    wasm) printf '%s\n' emscripten cmake make dpkg-dev && node_packages ;;
    web) set_packages wasm && printf '%s\n' chromium ;;
    *) return 1 ;;
  esac
}

arm64_packages() {
  printf '%s\n' cmake make pkg-config g++-aarch64-linux-gnu dpkg-dev
  # qemu-user-static serves as well as qemu-user.
  command -v qemu-aarch64-static >/dev/null || echo qemu-user
  # libstdc++6:arm64 too: the emulated programs load one libc, the multiarch one, with its own
  # loader.
  printf '%s:arm64\n' libsecp256k1-dev libcjson-dev libutf8proc-dev libsodium-dev libgtest-dev \
    libstdc++6
}

# A node and npm from outside Debian's packages serve as well.
node_packages() {
  if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    printf '%s\n' nodejs npm
  fi
}

native=$(dpkg --print-architecture)

# Whether a package (name or name:arch) is installed for its architecture; "all" packages serve
# every one.
installed() {
  local name=${1%%:*} arch=$native
  [[ $1 == *:* ]] && arch=${1#*:}
  dpkg-query -W -f='${Status} ${Architecture}\n' "$name" 2>/dev/null |
    grep -qE "^install ok installed ($arch|all)\$"
}

# apt knows no package of another architecture before that architecture is added.
add_foreign_architectures() {
  local arch added=0
  for arch in $(printf '%s\n' "$@" | sed -n 's/^[^:]*://p' | sort -u); do
    if [ "$arch" != "$native" ] && ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
      dpkg --add-architecture "$arch"
      added=1
    fi
  done
  [ "$added" -eq 0 ] || apt-get update
}

list=0
if [ "${1:-}" = --list ]; then
  list=1
  shift
fi
[ $# -eq 1 ] || fail "usage: scripts/install-deps.sh [--list] build|test|bench|dev|arm64|interop|wasm|web"
packages=$(set_packages "$1" | awk '!seen[$0]++') || fail "no package set named '$1'"
if [ "$list" -eq 1 ]; then
  echo "$packages"
  exit 0
fi

missing=()
for package in $packages; do
  installed "$package" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

[ "$(id -u)" -eq 0 ] || fail "missing packages (install them as root): ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
add_foreign_architectures "${missing[@]}"
apt-get install -y --no-install-recommends "${missing[@]}" ||
  { apt-get update && apt-get install -y --no-install-recommends "${missing[@]}"; }
