#!/usr/bin/env bash
# Checks quorvel-mine, quorvel-verify, quorvel-msg and quorvel-key against nostr-tools from npm, an
# independent signer, verifier and key encryptor (tests/interop/nostr_tools_check.mjs). As root,
# installs what is missing first (the interop set: the test set, and Debian's node and npm unless
# both are there). The build is build/ (QUORVEL_BUILD_DIR picks another); its commands are built
# when missing, and nostr-tools goes into <build>/interop, outside what git tracks.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${QUORVEL_BUILD_DIR:-build}
interop=$build/interop

scripts/install-deps.sh interop

if [ ! -x "$build/bin/quorvel-mine" ] || [ ! -x "$build/bin/quorvel-verify" ] ||
  [ ! -x "$build/bin/quorvel-msg" ] || [ ! -x "$build/bin/quorvel-key" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null
  cmake --build "$build" -j"$(nproc)" --target quorvel-mine quorvel-verify quorvel-msg \
    quorvel-key
fi

installed=$interop/node_modules/nostr-tools/package.json
if [ ! -f "$installed" ] || ! grep -q '"version": *"2\.' "$installed"; then
  mkdir -p "$interop"
  npm install --prefix "$interop" --no-audit --no-fund --loglevel=error nostr-tools@2 >&2
fi

node tests/interop/nostr_tools_check.mjs "$build/bin" "$interop"
