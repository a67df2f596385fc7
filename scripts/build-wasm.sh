#!/usr/bin/env bash
# Builds the search as WebAssembly with Debian's emscripten, one module with SIMD and one
# without, and packs the npm package quorvel-pow: build-wasm/package/ (the package as it is
# installed) and build-wasm/quorvel-pow-<version>.tgz, which `npm install` takes. cJSON is
# compiled from Debian's source package, which apt checks against the archive's signatures.
# QUORVEL_WASM_DIR picks another folder than build-wasm. As root, installs the wasm set.
set -euo pipefail
cd "$(dirname "$0")/.."

out=$(realpath -m "${QUORVEL_WASM_DIR:-build-wasm}")
scripts/install-deps.sh wasm
# Debian's emscripten runs tools that load acorn from Debian's node modules, where a node from
# elsewhere does not look.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

mkdir -p "$out"
scripts/fetch-debian-source.sh cjson "$out/cjson"

build_module() {
  local name=$1 simd=$2
  emcmake cmake -S web -B "$out/$name" -DQUORVEL_WASM_SIMD128="$simd" \
    -DQUORVEL_CJSON_SOURCE="$out/cjson" >/dev/null
  cmake --build "$out/$name" -j"$(nproc)"
}
build_module simd128 ON
build_module scalar OFF

rm -rf "$out/package"
cp -r web/package "$out/package"
cp "$out/simd128/quorvel-pow-simd128.wasm" "$out/scalar/quorvel-pow-scalar.wasm" "$out/package/"
rm -f "$out"/quorvel-pow-*.tgz
(cd "$out" && npm pack ./package --loglevel=error --no-update-notifier >/dev/null)
ls "$out"/quorvel-pow-*.tgz
