#!/usr/bin/env bash
# Builds quorvel in Release and mines the bundled example event with a fresh
# throwaway key. Usage: scripts/mine-example.sh [difficulty] [threads]
set -euo pipefail
cd "$(dirname "$0")/.."

difficulty=${1:-16}
threads=${2:-$(nproc)}

scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build -j"$(nproc)" --target quorvel-mine >/dev/null

# Never reuse this key: it is made here, shown nowhere and forgotten.
key=$(od -An -tx1 -N32 /dev/urandom | tr -d ' \n')
build/bin/quorvel-mine -pow "$difficulty" -nsec "$key" -threads "$threads" -e examples/event.json
