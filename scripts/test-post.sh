#!/usr/bin/env bash
# Runs quorvel-post (with gift wraps from quorvel-msg) against relays that the test starts on the
# loopback interface (tests/post). As root, installs the test set's packages when any is missing. The
# build is build/ (QUORVEL_BUILD_DIR picks another); quorvel-post is built when missing, and the
# relay packages from npm (tests/post/package-lock.json) go into <build>/post-relays.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${QUORVEL_BUILD_DIR:-build}
relays=$build/post-relays

scripts/install-deps.sh test

if [ ! -x "$build/bin/quorvel-post" ] || [ ! -x "$build/bin/quorvel-msg" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null
  cmake --build "$build" -j"$(nproc)" --target quorvel-post quorvel-msg
fi

mkdir -p "$relays"
# npm ci again only when the pinned versions changed.
if ! cmp -s tests/post/package-lock.json "$relays/package-lock.json" ||
  [ ! -d "$relays/node_modules" ]; then
  cp tests/post/package.json tests/post/package-lock.json "$relays/"
  npm ci --prefix "$relays" --no-audit --no-fund --loglevel=error >&2
fi
# Beside node_modules, so that their imports resolve.
cp tests/post/*.mjs "$relays/"

# quorvel-msg makes the gift wraps that quorvel-post publishes.
QUORVEL_POST=$(realpath "$build/bin/quorvel-post") QUORVEL_MSG=$(realpath "$build/bin/quorvel-msg") \
  node --test "$relays/post_test.mjs"
