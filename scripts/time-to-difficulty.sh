#!/usr/bin/env bash
# Average time for the command to reach a difficulty, over several events
# with throwaway keys. Usage: scripts/time-to-difficulty.sh DIFFICULTY THREADS [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."

difficulty=${1:?difficulty}
threads=${2:?threads}
runs=${3:-10}
miner=${MINER:-build/bin/quorvel-mine}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

total=0
for run in $(seq "$runs"); do
  key=$(od -An -tx1 -N32 /dev/urandom | tr -d ' \n')
  event="{\"kind\":1,\"created_at\":0,\"tags\":[],\"content\":\"race $run $RANDOM\"}"
  start=$(date +%s.%N)
  (cd "$work" && echo "$event" | "$OLDPWD/$miner" -pow "$difficulty" -nsec "$key" -threads "$threads" >/dev/null)
  end=$(date +%s.%N)
  total=$(awk -v t="$total" -v s="$start" -v e="$end" 'BEGIN { print t + e - s }')
done
awk -v t="$total" -v n="$runs" -v d="$difficulty" -v w="$threads" \
  'BEGIN { printf "difficulty %s, %s threads: %.3f s on average over %s runs\n", d, w, t / n, n }'
