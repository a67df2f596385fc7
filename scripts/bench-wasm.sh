#!/usr/bin/env bash
# Attempts per second of the quorvel-pow package (both engines, one and four workers) beside
# notemine and nostr-tools' minePow, all in one Node process on the same event; prints a Markdown
# table (tests/web/bench.mjs says how each miner's attempts are counted). Builds and installs the
# package as scripts/test-web.sh does. QUORVEL_BENCH_ROUNDS (3) rounds of QUORVEL_BENCH_MS (3000)
# milliseconds for each miner.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/test-web.sh --prepare >&2
cd "${QUORVEL_WASM_DIR:-build-wasm}/web-tests" && node bench.mjs
