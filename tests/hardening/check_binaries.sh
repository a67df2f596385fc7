#!/bin/sh
# Checks that the built commands and shared library are linked hardened: bound at load time (so
# lazy binding never spills registers onto the stack), a read-only relocation segment, and, for
# executables, position independence.
# Usage: check_binaries.sh READELF exe|lib:FILE...
set -u
readelf=${1:-readelf}
shift
[ "$#" -gt 0 ] || { echo "FAIL: no binaries given"; exit 1; }
command -v "$readelf" >/dev/null || { echo "FAIL: $readelf not found (binutils)"; exit 1; }

failures=0
fail() {
  echo "FAIL: $1: $2"
  failures=$((failures + 1))
}

for entry in "$@"; do
  kind=${entry%%:*}
  file=${entry#*:}
  name=$(basename "$file")
  dynamic=$("$readelf" -dW "$file") || { fail "$name" "readelf -d could not read it"; continue; }
  printf '%s\n' "$dynamic" | grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' ||
    fail "$name" "no BIND_NOW in its dynamic section (linked without -z now)"
  "$readelf" -lW "$file" | grep -q 'GNU_RELRO' ||
    fail "$name" "no GNU_RELRO segment (linked without -z relro)"
  if [ "$kind" = exe ]; then
    "$readelf" -hW "$file" | grep -Eq 'Type:[[:space:]]+DYN' ||
      fail "$name" "not a position-independent executable (ELF type is not DYN)"
  fi
done

[ "$failures" -eq 0 ] || exit 1
echo "ok: $# binaries bound at load time with RELRO, executables PIE"
