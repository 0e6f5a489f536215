#!/usr/bin/env bash
# Runs lintian on both Debian packages and fails on any error or warning,
# and on any of its informational tags too: the programs are built hardened
# (stack protector, fortified calls, relocations read-only and bound at
# start) and installed without the compilers' notes, as Debian's own are,
# and lintian's info tags are what would say that this was lost.
# The tags are judged on standard output (and lintian's exit status): run as
# root, lintian also prints a notice on standard error, which says nothing
# about the packages.
#   check_lintian.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
arch=$(dpkg --print-architecture)
debs=("$build/dbfcheck_${version}_${arch}.deb" "$build/vorlund_${version}_${arch}.deb")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
TMPDIR=$scratch lintian --fail-on error,warning,info --display-info \
  --tag-display-limit 0 "${debs[@]}" >"$scratch/tags" 2>"$scratch/stderr" ||
  status=$?
cat "$scratch/tags"
if grep -qE '^[EWI]: ' "$scratch/tags" || [[ $status -ne 0 ]]; then
  echo "lintian exit status $status; its standard error:" >&2
  cat "$scratch/stderr" >&2
  exit 1
fi
echo "lintian: no error, warning or info tag on ${debs[*]##*/}"
