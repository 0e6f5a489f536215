#!/usr/bin/env bash
# Runs a Windows program under Wine in a private, throw-away prefix. The
# prefix is made on first use (wineboot takes a while, so one prefix serves
# every program of a test run) and removed with --remove.
#   scripts/wine-run.sh --prefix DIR PROGRAM.exe [ARGS...]
#   scripts/wine-run.sh --prefix DIR --init [--xvfb]  make the prefix now
#   scripts/wine-run.sh --prefix DIR --remove         stop its server (and its
#                                                     X server), delete it
#   scripts/wine-run.sh --keep-display --prefix DIR PROGRAM.exe [ARGS...]
# Programs run without a display, unless the prefix was made with --xvfb:
# then a virtual X server of its own (Xvfb on a free display, which it
# reports through -displayfd) lives as long as the prefix, and every program
# in the prefix, windows and all, runs on it. --keep-display runs the
# program on the caller's DISPLAY instead (scripts/with-xvfb.sh gives one).
#   scripts/wine-run.sh --prefix DIR --server ARGS...  wineserver ARGS (-k, -w)
set -euo pipefail

keep_display=0
if [[ "${1:-}" == "--keep-display" ]]; then
  keep_display=1
  shift
fi
if [[ "${1:-}" != "--prefix" || $# -lt 3 ]]; then
  echo "usage: $0 [--keep-display] --prefix DIR" \
       "(--init [--xvfb] | --remove | --server ARGS... | PROGRAM [ARGS...])" >&2
  exit 2
fi
prefix=$(realpath -m "$2")
shift 2
xvfb_pid_file="$prefix.xvfb-pid"
xvfb_display_file="$prefix.display"

# Debian's wine64 package installs the loader here; /usr/bin/wine comes
# only with the optional "wine" package.
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
[[ -x $wine ]] || wine=$(command -v wine64 || command -v wine)
[[ -x $wineserver ]] || wineserver=$(command -v wineserver)

export WINEPREFIX=$prefix
export WINEDEBUG=-all
# Wine reads Unix file names and arguments in the locale's character set:
# UTF-8 whatever the caller's locale (a test's LC_ALL=C among them), so
# that names in every script reach the programs as they are.
export LC_ALL=C.UTF-8
# No Mono or Gecko: console programs need neither, and wineboot would
# otherwise offer to download them.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset WAYLAND_DISPLAY
if [[ $keep_display -eq 0 ]]; then
  # Console programs need no display; without one Wine opens no window.
  unset DISPLAY
fi

xvfb_alive() {
  [[ -f $xvfb_pid_file ]] || return 1
  local pid
  pid=$(cat "$xvfb_pid_file")
  [[ "$(cat "/proc/$pid/comm" 2>/dev/null)" == Xvfb ]]
}

# Starts the prefix's X server, detached from this script's output so that
# whoever waits for this script (CTest) does not wait for it.
start_xvfb() {
  xvfb_alive && return 0
  local fifo
  fifo=$(mktemp -u "$prefix.displayfd.XXXXXX")
  mkfifo "$fifo"
  setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
    3>"$fifo" </dev/null >"$prefix.xvfb.log" 2>&1 &
  echo $! >"$xvfb_pid_file"
  local display=""
  if ! read -r -t 30 display <"$fifo" || [[ -z $display ]]; then
    rm -f "$fifo"
    echo "wine-run: Xvfb did not start:" >&2
    cat "$prefix.xvfb.log" >&2
    return 1
  fi
  rm -f "$fifo"
  echo ":$display" >"$xvfb_display_file"
}

stop_xvfb() {
  if xvfb_alive; then
    local pid
    pid=$(cat "$xvfb_pid_file")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
  fi
  rm -f "$xvfb_pid_file" "$xvfb_display_file" "$prefix.xvfb.log"
}

use_prefix_display() {
  if [[ $keep_display -eq 0 ]] && xvfb_alive && [[ -f $xvfb_display_file ]]; then
    DISPLAY=$(cat "$xvfb_display_file")
    export DISPLAY
  fi
}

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
    # The virtual X servers the programs run on have no window manager.
    # Wine then manages its windows itself and draws their frames, as
    # Windows does, instead of waiting on every show and hide for a manager
    # that never answers.
    "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f \
      >/dev/null 2>&1
    "$wineserver" -w
    touch "$prefix/.ready"
  fi
  flock -u 9
  exec 9>&-
}

case "${1}" in
  --init)
    if [[ "${2:-}" == "--xvfb" ]]; then
      mkdir -p "$(dirname "$prefix")"
      start_xvfb
    fi
    use_prefix_display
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
    stop_xvfb
    rm -f "$prefix.lock"
    ;;
  *)
    use_prefix_display
    make_prefix
    exec "$wine" "$@"
    ;;
esac
