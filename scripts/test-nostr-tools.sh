#!/usr/bin/env bash
# Checks quorvel-mine, quorvel-verify and quorvel-msg against nostr-tools from npm, an independent signer and
# verifier (tests/interop/nostr_tools_check.mjs). As root, installs Debian's node and npm when
# they are missing. The build is build/ (QUORVEL_BUILD_DIR picks another); its commands are
# built when missing, and nostr-tools goes into <build>/interop, outside what git tracks.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${QUORVEL_BUILD_DIR:-build}
interop=$build/interop

# A node and npm from outside Debian's packages serve as well.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  scripts/install-deps.sh nodejs npm
fi

if [ ! -x "$build/bin/quorvel-mine" ] || [ ! -x "$build/bin/quorvel-verify" ] ||
  [ ! -x "$build/bin/quorvel-msg" ]; then
  scripts/install-deps.sh
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null
  cmake --build "$build" -j"$(nproc)" --target quorvel-mine quorvel-verify quorvel-msg
fi

installed=$interop/node_modules/nostr-tools/package.json
if [ ! -f "$installed" ] || ! grep -q '"version": *"2\.' "$installed"; then
  mkdir -p "$interop"
  npm install --prefix "$interop" --no-audit --no-fund --loglevel=error nostr-tools@2 >&2
fi

node tests/interop/nostr_tools_check.mjs "$build/bin" "$interop"
