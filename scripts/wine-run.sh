#!/usr/bin/env bash
# Runs a Windows console program under Wine in a private, throw-away prefix,
# without a display. The prefix is made on first use (wineboot takes a
# while, so one prefix serves every program of a test run) and removed with
# --remove.
#   scripts/wine-run.sh --prefix DIR PROGRAM.exe [ARGS...]
#   scripts/wine-run.sh --prefix DIR --init      make the prefix now
#   scripts/wine-run.sh --prefix DIR --remove    stop its server, delete it
#   scripts/wine-run.sh --prefix DIR --server ARGS...   wineserver ARGS (-k, -w)
set -euo pipefail

if [[ "${1:-}" != "--prefix" || $# -lt 3 ]]; then
  echo "usage: $0 --prefix DIR (--init | --remove | PROGRAM [ARGS...])" >&2
  exit 2
fi
prefix=$(realpath -m "$2")
shift 2

# Debian's wine64 package installs the loader here; /usr/bin/wine comes
# only with the optional "wine" package.
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
[[ -x $wine ]] || wine=$(command -v wine64 || command -v wine)
[[ -x $wineserver ]] || wineserver=$(command -v wineserver)

export WINEPREFIX=$prefix
export WINEDEBUG=-all
# No Mono or Gecko: console programs need neither, and wineboot would
# otherwise offer to download them.
export WINEDLLOVERRIDES="mscoree,mshtml="
# Console programs need no display; without one Wine opens no window.
unset DISPLAY WAYLAND_DISPLAY

make_prefix() {
  mkdir -p "$(dirname "$prefix")"
  # Tests may start side by side: the first one makes the prefix, the
  # others wait for it.
  exec 9>"$prefix.lock"
  flock 9
  if [[ ! -f $prefix/.ready ]]; then
    rm -rf "$prefix"
    mkdir -p "$prefix"
    # The message about syswow64 is expected: this Wine has no 32-bit side.
    "$wine" wineboot -i >/dev/null 2>&1
    "$wineserver" -w
    touch "$prefix/.ready"
  fi
  flock -u 9
  exec 9>&-
}

case "${1}" in
  --init)
    make_prefix
    ;;
  --server)
    shift
    exec "$wineserver" "$@"
    ;;
  --remove)
    if [[ -d $prefix ]]; then
      "$wineserver" -k 2>/dev/null || true
      "$wineserver" -w 2>/dev/null || true
      rm -rf "$prefix"
    fi
    rm -f "$prefix.lock"
    ;;
  *)
    make_prefix
    exec "$wine" "$@"
    ;;
esac
