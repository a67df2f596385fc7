#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan+UBSan, and cJSON from Debian's
# source under the same sanitizers) into build-fuzz and runs each for its share
# of a bounded time. Usage: scripts/fuzz.sh [total_seconds]
# (default 60). New inputs stay in a scratch folder; an input that crashes a
# target is copied into fuzz/corpus/<target>/, where the replay tests of the
# normal suite keep running it, and the script fails.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

total=${1:-60}
targets=(key_text mnemonic payload event nip49 verify_stream search_api relay_message relay_nip11
  relay_url pow_refusal)
per_target=$(( total / ${#targets[@]} ))
(( per_target >= 1 )) || per_target=1

scripts/install-deps.sh dev
scripts/fetch-debian-source.sh cjson build-fuzz/cjson
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
  -DQUORVEL_FUZZ=ON -DQUORVEL_SANITIZE=address -DQUORVEL_CJSON_SOURCE="$root/build-fuzz/cjson" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]/%/_fuzz}" >/dev/null

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

failed=()
for target in "${targets[@]}"; do
  work="$scratch/$target"
  mkdir -p "$work/corpus" "$work/artifacts"
  echo "== fuzzing $target for ${per_target}s"
  options=()
  # quorvel-verify's error lines would fill the log; libFuzzer keeps its own and the sanitizers'.
  [ "$target" = verify_stream ] && options+=(-close_fd_mask=2)
  # The search writes debug.log into the working directory: keep it in scratch.
  if ! (cd "$work" && "$root/build-fuzz/bin/${target}_fuzz" -max_total_time="$per_target" \
          -timeout=25 -rss_limit_mb=4096 -max_len=4096 -print_final_stats=1 \
          -artifact_prefix="$work/artifacts/" "${options[@]}" corpus "$root/fuzz/corpus/$target" \
          >"$work/log" 2>&1); then
    tail -n 40 "$work/log"
    failed+=("$target")
  else
    grep -E '^(Done|stat::number_of_executed_units)' "$work/log" || true
  fi
  for crash in "$work"/artifacts/*; do
    [ -e "$crash" ] || continue
    cp "$crash" "fuzz/corpus/$target/"
    echo "crash input kept as fuzz/corpus/$target/$(basename "$crash")"
    failed+=("$target")
  done
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: failures in ${failed[*]}" >&2
  exit 1
fi
echo "fuzz: ${#targets[@]} targets ran ${per_target}s each without a crash"
