#!/usr/bin/env bash
# Tests the quorvel-pow npm package as a user gets it: scripts/build-wasm.sh packs it, the tarball
# is installed into a scratch project in build-wasm/web-tests (or QUORVEL_WASM_DIR's) beside the
# pinned packages of tests/web, bundlers among them, and node --test runs the tests there, in
# Node and in headless Chromium (on PATH, or QUORVEL_CHROMIUM). As root, installs the packages of
# the web set when any is missing.
# Usage: scripts/test-web.sh [--prepare]; --prepare makes the scratch project and runs no test.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh web
scripts/build-wasm.sh

out=${QUORVEL_WASM_DIR:-build-wasm}
project=$out/web-tests
version=$(node -p 'require("./web/package/package.json").version')
tarball=$(realpath "$out/quorvel-pow-$version.tgz")
# A new project each time: installing the tarball changes its package files.
rm -rf "$project"
mkdir -p "$project"
cp tests/web/package.json tests/web/package-lock.json "$project/"
npm ci --prefix "$project" --no-audit --no-fund --loglevel=error >&2
npm install --prefix "$project" --no-audit --no-fund --loglevel=error "$tarball" >&2
# Beside node_modules, so that their imports resolve.
cp tests/web/*.mjs "$project/"

[ "${1:-}" = --prepare ] && exit 0
cd "$project" && node --test node_test.mjs browser_test.mjs
