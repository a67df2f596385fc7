#!/usr/bin/env bash
# The whole test suite under AddressSanitizer with UndefinedBehaviorSanitizer
# (build-asan), then the multi-thread tests of the library, the mining run and
# the command under ThreadSanitizer (build-tsan). The command's own runs are
# instrumented too, so a leak or race in any of its paths, the early error
# exits included, breaks the stderr those tests compare.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh dev

build() {
  local dir=$1 sanitizer=$2
  shift 2
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
    -DQUORVEL_SANITIZE="$sanitizer" >/dev/null
  cmake --build "$dir" -j"$(nproc)" "$@" >/dev/null
}

echo "== ASan+UBSan: whole suite (build-asan)"
build build-asan address
# exitcode=23: a leak also changes the exit status the command tests expect.
ASAN_OPTIONS=detect_leaks=1:exitcode=23:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$(nproc)"

echo "== TSan: multi-thread tests (build-tsan)"
build build-tsan thread --target quorvel_tests quorvel-mine quorvel-key quorvel-post
threaded='ConcurrencyTest.*:MiningRunTest.*:FailingWorker/FailedStartTest.*'
threaded+=':Table/MiningCommandTest.*:MinerCommandFifo.*:MinerCommandProcess.*'
threaded+=':KeyMiningTest.*:Searches/EverySearchTest.*:KeyCommandTest.MinesKeys*'
# No suppressions: cJSON and libsecp256k1 come uninstrumented from Debian, and
# the one shared thing in them, cJSON's parse error pointer, is kept to one
# thread at a time by the mining run itself.
TSAN_OPTIONS=halt_on_error=1:exitcode=66:second_deadlock_stack=1 \
  build-tsan/bin/quorvel_tests --gtest_filter="$threaded" --gtest_brief=1
