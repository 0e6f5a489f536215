#!/usr/bin/env bash
# Builds the Debian package, unpacks it into a scratch root and runs the
# unpacked dbfcheck there: its version and a scan of a small tree.
set -euo pipefail
build=$1
version=$2
cd "$build"
cpack -G DEB >/dev/null
deb="$build/vorlund_${version}_$(dpkg --print-architecture).deb"
[[ -f "$deb" ]] || { echo "no package at $deb" >&2; exit 1; }

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"
for f in usr/bin/dbfcheck usr/bin/vorlund usr/share/man/man1/dbfcheck.1.gz \
         usr/share/applications/org.vorlund.Vorlund.desktop \
         usr/share/metainfo/org.vorlund.Vorlund.metainfo.xml \
         usr/share/icons/hicolor/scalable/apps/org.vorlund.Vorlund.svg \
         usr/share/icons/hicolor/48x48/apps/org.vorlund.Vorlund.png \
         usr/share/bash-completion/completions/dbfcheck; do
  [[ -e "$root/$f" ]] || { echo "package lacks $f" >&2; exit 1; }
done
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libqt6widgets6; do
  grep -q "$lib" <<<"$depends" || { echo "Depends lacks $lib: $depends" >&2; exit 1; }
done

got=$("$root/usr/bin/dbfcheck" --version)
[[ "$got" == "dbfcheck $version" ]] || { echo "version: $got" >&2; exit 1; }

# A table whose header claims 1 record while its size holds 3.
tree="$root/tree"
mkdir -p "$tree"
{
  printf '\003\000\000\000\001\000\000\000\040\000\012\000'
  head -c 20 /dev/zero
  printf 'rrrrrrrrrrrrrrrrrrrrrrrrrrrrrr\032'
} >"$tree/Bad.DBF"
status=0
out=$("$root/usr/bin/dbfcheck" "$tree") || status=$?
expected=$'bad.dbf      Recs is 1, s/b 3\nChecked 1 files...'
[[ "$out" == "$expected" && $status -eq 1 ]] || {
  echo "scan gave status $status: $out" >&2; exit 1; }
echo "package $deb unpacks and runs"
