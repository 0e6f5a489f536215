#!/usr/bin/env bash
# The Windows programs' resources, read from the files (icoutils' wrestool
# and icotool, binutils' strings; no Wine): a version resource carrying the
# project's version and release date and the file's own name, the icon in
# every size, and the manifests: both programs long-path aware, the window
# with Common Controls 6 and per-monitor DPI awareness.
#   resources_test.sh VERSION RELEASE_DATE VORLUND.exe DBFCHECK.exe
set -euo pipefail
version=$1
date=$2
window=$3
cli=$4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

for exe in "$window" "$cli"; do
  name=$(basename "$exe")
  # The version resource's strings are UTF-16.
  wrestool -x --raw --type=16 "$exe" >"$work/version" 2>/dev/null ||
    fail "$name has no version resource"
  strings -el "$work/version" >"$work/version.txt"
  for expected in "$version" "Released $date" "$name" "Vorlund"; do
    grep -qxF "$expected" "$work/version.txt" ||
      fail "$name: the version resource does not say '$expected':" \
        "$(tr '\n' '|' <"$work/version.txt")"
  done

  wrestool -x --type=14 "$exe" -o "$work/icon.ico" 2>/dev/null ||
    fail "$name has no icon"
  for size in 16 24 32 48 64 128 256; do
    icotool -l "$work/icon.ico" | grep -q -- "--width=$size --height=$size" ||
      fail "$name: the icon has no $size x $size image"
  done
done

for exe in "$window" "$cli"; do
  name=$(basename "$exe")
  wrestool -x --raw --type=24 "$exe" >"$work/manifest" 2>/dev/null ||
    fail "$name has no manifest"
  expected=("version=\"$version.0\"" 'level="asInvoker"'
            '>true</longPathAware>')
  if [[ $exe == "$window" ]]; then
    expected+=('name="Microsoft.Windows.Common-Controls"' 'version="6.0.0.0"'
               'PerMonitorV2')
  fi
  for want in "${expected[@]}"; do
    grep -qF "$want" "$work/manifest" || fail "$name: the manifest lacks $want"
  done
done

[[ $failed -eq 0 ]] && echo "resources: version $version, icons, manifest"
exit $failed
