#!/usr/bin/env bash
# Installs the Debian packages the build needs, and those named as arguments, when run as root and
# any is missing.
set -euo pipefail

packages=(build-essential cmake pkg-config libsecp256k1-dev libcjson-dev libgtest-dev
          libbenchmark-dev libssl-dev
          # fuzzing (libFuzzer), and the constant-time and leak checks
          clang libclang-rt-14-dev valgrind
          "$@")

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Error: missing packages (install them as root): ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get install -y --no-install-recommends "${missing[@]}" ||
  { apt-get update && apt-get install -y --no-install-recommends "${missing[@]}"; }
