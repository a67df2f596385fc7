#!/usr/bin/env bash
# Builds quorvel in Release with its benchmarks and runs them; extra
# arguments go to Google Benchmark (e.g. --benchmark_filter=Search).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh bench
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DQUORVEL_BUILD_BENCH=ON >/dev/null
cmake --build build-bench -j"$(nproc)" --target quorvel_bench >/dev/null
build-bench/bin/quorvel_bench "$@"
