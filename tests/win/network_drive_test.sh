#!/usr/bin/env bash
# The Windows window on a network drive under Wine: drive X: of the test
# run's prefix, of the type "network" in Wine's drive settings, is mapped
# onto the file server stand-in (share_fs, a FUSE file system whose every
# request waits 1 ms) mounted over a scratch directory; the window's
# network-drive tests run there. The drive, the setting and the mount go
# again afterwards, whatever happens. Needs root and /dev/fuse.
#   network_drive_test.sh SHARE_FS TESTS.exe WINE-RUN...
# (WINE-RUN is the emulator command, scripts/wine-run.sh --prefix DIR.)
set -euo pipefail
share_fs=$1
tests=$2
shift 2
wine_run=("$@")
prefix=""
for ((i = 0; i + 1 < ${#wine_run[@]}; i++)); do
  [[ ${wine_run[i]} == --prefix ]] && prefix=$(realpath -m "${wine_run[i + 1]}")
done
[[ -n $prefix ]] || { echo "no --prefix in: ${wine_run[*]}" >&2; exit 2; }

if [[ $(id -u) -ne 0 || ! -w /dev/fuse || ! -x $share_fs ]]; then
  echo "skipped: needs root, /dev/fuse and share_fs"
  exit 0
fi

work=$(mktemp -d)
server=""
drive_key='HKLM\Software\Wine\Drives'
cleanup() {
  set +e
  "${wine_run[@]}" reg delete "$drive_key" /v x: /f >/dev/null 2>&1
  rm -f "$prefix/dosdevices/x:"
  # Wine's own services learn of the drive only when they start.
  "${wine_run[@]}" --server -k 2>/dev/null
  "${wine_run[@]}" --server -w 2>/dev/null
  [[ -n $server ]] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  mountpoint -q "$work/share" && umount -l "$work/share"
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/source" "$work/share"
"$share_fs" --delay=1 --cache=1 "$work/source" "$work/share" \
  2>"$work/share.log" &
server=$!
for _ in $(seq 1 200); do
  mountpoint -q "$work/share" && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.05
done
if ! mountpoint -q "$work/share"; then
  echo "skipped: the file server stand-in did not mount" >&2
  cat "$work/share.log" >&2
  exit 0
fi

# Make sure the prefix exists before its settings are changed.
"${wine_run[@]}" --init >/dev/null 2>&1 || true
"${wine_run[@]}" reg add "$drive_key" /v x: /d network /f >/dev/null
ln -sfn "$work/share" "$prefix/dosdevices/x:"
"${wine_run[@]}" --server -k 2>/dev/null || true
"${wine_run[@]}" --server -w 2>/dev/null || true

VORLUND_NETWORK_DRIVE='x:\' "${wine_run[@]}" "$tests" \
  --gtest_filter='NetworkDriveTest.*'
