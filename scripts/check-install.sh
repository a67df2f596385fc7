#!/usr/bin/env bash
# Builds quorvel in Release, installs it into a temporary prefix and checks the installed tree as
# a user of it would: the examples built and run once through pkg-config and once through the
# CMake package, the shared library's exported symbols, and a manual page for every command. A
# second install, its prefix given only at install time, must work the same through both.
# Everything it makes lives in one temporary directory, removed on exit.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
"$source_dir/scripts/install-deps.sh" test
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
jobs=$(nproc)

say() { echo "check-install: $*"; }
fail() {
  echo "check-install: FAILED: $*" >&2
  exit 1
}
# Runs a command with its output kept in a log that is shown only when it fails.
quietly() {
  "$@" >"$work/log" 2>&1 || {
    cat "$work/log" >&2
    fail "$*"
  }
}

prefix=$work/prefix
say "building in Release and installing into $prefix"
quietly cmake -S "$source_dir" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DCMAKE_INSTALL_PREFIX="$prefix"
quietly cmake --build "$work/build" -j"$jobs"
quietly cmake --install "$work/build"

# A staged install must put the same files under DESTDIR.
quietly env DESTDIR="$work/stage" cmake --install "$work/build"
diff <(cd "$prefix" && find . | sort) <(cd "$work/stage$prefix" && find . | sort) >/dev/null ||
  fail "an install with DESTDIR does not hold the same files under $work/stage$prefix"

# Installed elsewhere than configured: nothing it installs may point back at the first prefix.
moved=$work/moved
say "installing the same build into $moved with --prefix"
quietly cmake --install "$work/build" --prefix "$moved"
if grep -rlF "$prefix" "$moved" --include='*.pc' --include='*.cmake' >"$work/log"; then
  fail "the install into $moved names $prefix in: $(tr '\n' ' ' <"$work/log")"
fi

pc_file=$(find "$prefix" -name quorvel.pc)
[ -n "$pc_file" ] || fail "quorvel.pc was not installed"
libdir=$(dirname "$(dirname "$pc_file")")
[ -f "$prefix/include/quorvel.h" ] || fail "include/quorvel.h was not installed"
[ -f "$libdir/libquorvel.a" ] || fail "libquorvel.a was not installed"
shared=$(readlink -f "$libdir/libquorvel.so")
soname=$(readelf -d "$shared" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
if [ -z "$soname" ] || [ ! -e "$libdir/$soname" ]; then
  fail "libquorvel.so has no installed soname link"
fi
moved_libdir=$moved/${libdir#"$prefix"/}
[ -f "$moved_libdir/pkgconfig/quorvel.pc" ] || fail "quorvel.pc was not installed under $moved"
say "libraries: $(basename "$shared") (soname $soname) and libquorvel.a"

# Runs an example and checks that it printed every part of its walk through the library.
run_example() {
  local output
  output=$("$@") || fail "$* exited with status $?"
  for expected in '^alice nsec: nsec1' '^alice npub: npub1' '"sig":' '^NIP-44 payload: A' \
    '^decrypted: '; do
    grep -q "$expected" <<<"$output" || fail "$* printed no line matching $expected"
  done
}

# The program ($1) must load the shared library installed in $2, not some other copy.
loads_installed_library() {
  local line
  line=$(ldd "$1" | grep libquorvel) || fail "$1 is not linked to libquorvel.so"
  grep -q "=> $2/" <<<"$line" || fail "$1 does not load the libquorvel of $2: $line"
}

# The examples through the quorvel.pc of an installed prefix ($1, its library directory $2): the
# shared library from C and C++, and the static archive with the static flags of the .pc, which
# name its private needs. The header check later needs the cflags again, so they are kept.
declare -A pc_cflags
pkg_config_examples() {
  local root=$1 lib=$2 program
  local -x PKG_CONFIG_PATH=$lib/pkgconfig
  [ "$(cd "$(pkg-config --variable=prefix quorvel)" && pwd -P)" = "$(cd "$root" && pwd -P)" ] ||
    fail "the quorvel.pc under $root names the prefix $(pkg-config --variable=prefix quorvel)"
  pc_cflags[$root]=$(pkg-config --cflags quorvel)
  local cflags libs static_libs
  read -ra cflags <<<"${pc_cflags[$root]}"
  read -ra libs <<<"$(pkg-config --libs quorvel)"
  read -ra static_libs <<<"$(pkg-config --static --libs quorvel |
    sed 's/-lquorvel\b/-l:libquorvel.a/')"
  local out
  out=$work/pkg_config_$(basename "$root")
  mkdir -p "$out"
  quietly "${CC:-cc}" -std=c11 "${strict[@]}" "$source_dir/examples/c/keys_and_messages.c" \
    "${cflags[@]}" "${libs[@]}" -o "$out/c_shared"
  quietly "${CXX:-c++}" -std=c++20 "${strict[@]}" "$source_dir/examples/cpp/keys_and_messages.cpp" \
    "${cflags[@]}" "${libs[@]}" -o "$out/cpp_shared"
  quietly "${CC:-cc}" -std=c11 "${strict[@]}" "$source_dir/examples/c/keys_and_messages.c" \
    "${cflags[@]}" "${static_libs[@]}" -o "$out/c_static"
  for program in c_shared cpp_shared; do
    LD_LIBRARY_PATH=$lib loads_installed_library "$out/$program" "$lib"
    LD_LIBRARY_PATH=$lib run_example "$out/$program"
  done
  if ldd "$out/c_static" | grep -q libquorvel; then
    fail "$out/c_static is linked to the shared library"
  fi
  run_example "$out/c_static"
}

# The example in language $1 through find_package(quorvel) in the prefix $2. It must load the
# shared library from $3, or, with $3 "static", link quorvel::quorvel_static and not load it.
cmake_example() {
  local language=$1 root=$2 lib=$3 build options=()
  build=$work/cmake_${language}_$(basename "$root")
  if [ "$lib" = static ]; then
    options=(-DQUORVEL_EXAMPLE_STATIC=ON)
    build+=_static
  fi
  quietly cmake -S "$source_dir/examples/$language" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$root" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON "${options[@]}"
  quietly cmake --build "$build"
  if [ "$lib" != static ]; then
    loads_installed_library "$build/keys_and_messages" "$lib"
  elif ldd "$build/keys_and_messages" | grep -q libquorvel; then
    fail "the example built with quorvel::quorvel_static is linked to the shared library"
  fi
  run_example "$build/keys_and_messages"
}

strict=(-Wall -Wextra -Wpedantic -Werror)
say "examples through the pkg-config file of $prefix"
pkg_config_examples "$prefix" "$libdir"
say "examples through the pkg-config file of $moved"
pkg_config_examples "$moved" "$moved_libdir"

say "examples through find_package(quorvel)"
cmake_example c "$prefix" "$libdir"
cmake_example cpp "$prefix" "$libdir"
# The package of the second install finds its own files.
cmake_example c "$moved" "$moved_libdir"
# quorvel::quorvel_static from a project with no C++ enabled.
cmake_example c "$prefix" static

say "exported symbols"
exported=$(nm -D --defined-only "$shared" | awk '{ print $3 }' | sort)
allowed='^(nostr_|AES_|chacha20_)|^(base64_encode|ecdh_shared_secret|BIP39_WORDLIST)$'
unexpected=$(grep -Ev "$allowed" <<<"$exported" || true)
[ -z "$unexpected" ] || fail "libquorvel.so exports names outside the public ones:
$unexpected"
# Every function and object the installed header declares, and nothing else, is exported.
read -ra cflags <<<"${pc_cflags[$prefix]}"
declared=$("${CC:-cc}" -E -P "${cflags[@]}" "$prefix/include/quorvel.h" |
  grep -oE '\b[A-Za-z_][A-Za-z0-9_]*[[:space:]]*[[(]' | sed -E 's/[[:space:]]*[[(]$//' |
  grep -E "$allowed" | sort -u)
diff <(echo "$declared") <(echo "$exported") >"$work/symbols.diff" || {
  cat "$work/symbols.diff" >&2
  fail "the exported symbols (>) differ from the header's declarations (<)"
}
say "$(wc -l <<<"$exported") symbols exported, all declared in quorvel.h"

say "commands and manual pages"
commands=()
for program in "$prefix"/bin/*; do
  if [ -x "$program" ]; then
    commands+=("$(basename "$program")")
  fi
done
[ ${#commands[@]} -gt 0 ] || fail "no command was installed"
for command in "${commands[@]}"; do
  page=$prefix/share/man/man1/$command.1
  [ -f "$page" ] || fail "$command has no manual page at share/man/man1/$command.1"
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) ||
    fail "man could not format $page"
  [ -z "$warnings" ] || fail "man warns about $page: $warnings"
done
say "installed commands with pages: ${commands[*]}"
say "all checks passed"
