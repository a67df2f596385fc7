#!/usr/bin/env bash
# Unpacks the source of one of this Debian release's packages into DIR, fetched through a
# private apt state (nothing of the machine's own apt setup changes) and checked by apt against
# the archive's signatures. Does nothing when DIR already holds it.
# Usage: scripts/fetch-debian-source.sh PACKAGE DIR
set -euo pipefail

package=$1
dest=$(realpath -m "$2")
[ -f "$dest/.fetched" ] && exit 0

apt=$(mktemp -d)
trap 'rm -rf "$apt"' EXIT
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/source"
cat >"$apt/sources.list" <<SOURCES
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $codename main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security $codename-security main
SOURCES
options=(-o "Dir::Etc::SourceList=$apt/sources.list" -o Dir::Etc::SourceParts=/nonexistent
  -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o APT::Sandbox::User=root -qq)
apt-get "${options[@]}" update >&2
(cd "$apt/source" && apt-get "${options[@]}" source --download-only "$package" >&2 &&
  dpkg-source -x ./*.dsc tree >&2)
rm -rf "$dest"
mkdir -p "$(dirname "$dest")"
mv "$apt/source/tree" "$dest"
touch "$dest/.fetched"
