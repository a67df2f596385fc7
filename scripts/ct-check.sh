#!/usr/bin/env bash
# Constant-time check: builds tests/ct/ct_check.cpp (build-hard, optimised as
# shipped) and runs it under valgrind, where secret bytes are marked undefined
# and any branch or table index on them is an error.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh dev
cmake -S . -B build-hard -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null
cmake --build build-hard -j"$(nproc)" --target quorvel_ct_check >/dev/null
valgrind -q --error-exitcode=1 --track-origins=yes build-hard/bin/quorvel_ct_check
