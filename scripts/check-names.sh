#!/usr/bin/env bash
# Checks the naming rule of .clang-tidy over every source the build compiles (build-tidy).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh dev
cmake -S . -B build-tidy -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON -DQUORVEL_BUILD_BENCH=ON \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
# The generated headers come from the build itself.
cmake --build build-tidy --target quorvel >/dev/null
# clang-tidy 14 cannot compile C++20 coroutines against GCC 12's library, so the one file that
# uses them is left out.
run-clang-tidy -p build-tidy -quiet -j"$(nproc)" \
  "^$PWD/(?!relay/relay_client\.cpp$)(lib|common|cli|miner|relay|tests|bench|fuzz|examples)/.*"
