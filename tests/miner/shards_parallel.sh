#!/usr/bin/env bash
# Three shards of one search, run by GNU parallel on this machine as on three hosts: the first
# to succeed ends the others, its event verifies, and its nonce lies in its own shard.
#
#   shards_parallel.sh <bin dir>
set -euo pipefail
bin=$(cd "$1" && pwd)
if ! command -v parallel >/dev/null; then
  echo "GNU parallel is missing (scripts/install-deps.sh test installs it)" >&2
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf '%s\n' 0000000000000000000000000000000000000000000000000000000000000003 >key
chmod 600 key
# The client tag lets the nonces be placed: long, at a base that keeps them in their shards.
printf '%s' '{"kind":1,"created_at":1,"tags":[["client","quorvel"]],"content":"three shards"}' \
  >event.json
pow=26

status=0
parallel --will-cite --halt now,success=1 --tag --joblog jobs.log \
  "$bin/quorvel-mine" -pow "$pow" --key-file key -threads 2 --compact -e event.json \
  --shard {}/3 ::: 0 1 2 >found.txt || status=$?
fail() {
  echo "FAIL: $*" >&2
  cat jobs.log found.txt >&2
  exit 1
}
[ "$status" -eq 0 ] || fail "parallel exited with $status"

# Columns: Seq Host Starttime JobRuntime Send Receive Exitval Signal Command; the shards that
# parallel ended are not logged.
succeeded=$(awk 'NR > 1 && $7 == 0 && $8 == 0' jobs.log | wc -l)
failed=$(awk 'NR > 1 && ($7 != 0 || $8 != 0)' jobs.log | wc -l)
[ "$succeeded" -ge 1 ] || fail "no shard succeeded"
[ "$failed" -eq 0 ] || fail "a shard failed"
# All three finishing within the moment parallel takes to end them would be a freak of chance.
[ "$succeeded" -lt 3 ] || fail "every shard ran to its end"
for process in /proc/[0-9]*; do
  if [ "$(readlink "$process/cwd" 2>/dev/null)" = "$work" ] &&
    [ "$(readlink "$process/exe" 2>/dev/null)" = "$bin/quorvel-mine" ]; then
    fail "shard $(tr '\0' ' ' <"$process/cmdline") still runs"
  fi
done

while IFS=$'\t' read -r shard event; do
  nonce=$(printf '%s' "$event" | sed -n 's/.*\["nonce","\([0-9]*\)","'"$pow"'"\]\].*/\1/p')
  [ -n "$nonce" ] || fail "no nonce tag in: $event"
  [ "${#nonce}" -ge 13 ] && [ "${#nonce}" -le 20 ] && [ "${nonce#0}" = "$nonce" ] ||
    fail "nonce $nonce is not placed"
  # Past the shell's 63 bits: 10 is 1 modulo 3, so the digits' sum has the nonce's remainder.
  digit_sum=0
  for ((i = 0; i < ${#nonce}; i++)); do
    digit_sum=$((digit_sum + ${nonce:i:1}))
  done
  [ $((digit_sum % 3)) -eq "$shard" ] || fail "nonce $nonce is not in shard $shard"
  verdict=$(printf '%s\n' "$event" | "$bin/quorvel-verify" --min-pow "$pow") ||
    fail "quorvel-verify refuses: $verdict"
done <found.txt
[ -s found.txt ] || fail "nothing printed"
echo "shards: $succeeded of 3 succeeded, the others ended by the first success"
