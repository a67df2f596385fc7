#!/usr/bin/env bash
# Builds quorvel's five commands in Release and mines the bundled example event
# with a fresh throwaway key. Usage: scripts/mine-example.sh [difficulty] [threads]
set -euo pipefail
cd "$(dirname "$0")/.."

difficulty=${1:-20}
threads=${2:-$(nproc)}

scripts/install-deps.sh build
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build -j"$(nproc)" >/dev/null

# Never reuse this key: it is made here, shown nowhere and forgotten.
key=$(build/bin/quorvel-key generate | sed -n 's/.*"seckey":"\([0-9a-f]*\)".*/\1/p')

# The miner works in a scratch folder, where it leaves its debug.log.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && "$OLDPWD/build/bin/quorvel-mine" -pow "$difficulty" -nsec "$key" -threads "$threads" \
  -e "$OLDPWD/examples/event.json")
