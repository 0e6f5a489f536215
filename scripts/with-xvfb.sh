#!/usr/bin/env bash
# Runs a command on a virtual X server of its own: Xvfb on a free display
# (Xvfb picks it and tells us through -displayfd, so tests started side by
# side never race for a number), and with --wm a small window manager
# (openbox), for tests that need frames, stacking or focus. Everything it
# started is stopped on every way out.
#   scripts/with-xvfb.sh [--wm] [--size WxH] [--dpi N] -- COMMAND [ARGS...]
# The command's exit status is the script's.
set -euo pipefail

wm=0
size=1024x768
dpi=96
while [[ $# -gt 0 ]]; do
  case "$1" in
    --wm) wm=1; shift ;;
    --size) size="$2"; shift 2 ;;
    --dpi) dpi="$2"; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
if [[ $# -eq 0 ]]; then
  echo "usage: $0 [--wm] [--size WxH] [--dpi N] -- COMMAND [ARGS...]" >&2
  exit 2
fi

work=$(mktemp -d /tmp/vorlund-xvfb.XXXXXX)
xvfb_pid=""
wm_pid=""
cleanup() {
  [[ -n $wm_pid ]] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Xvfb writes the display number and a newline to the fifo once it listens.
mkfifo "$work/displayfd"
Xvfb -displayfd 3 -screen 0 "${size}x24" -dpi "$dpi" -nolisten tcp \
  -noreset 3>"$work/displayfd" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
display=""
if ! read -r -t 30 display <"$work/displayfd" || [[ -z $display ]]; then
  echo "with-xvfb: Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$display"
unset WAYLAND_DISPLAY
# The window manager and the programs under test need no session bus.
export NO_AT_BRIDGE=1

if [[ $wm -eq 1 ]]; then
  # An empty configuration directory keeps the user's openbox settings out.
  mkdir -p "$work/config"
  XDG_CONFIG_HOME="$work/config" openbox --sm-disable \
    >"$work/openbox.log" 2>&1 &
  wm_pid=$!
  # Ready once it names itself on the root window (EWMH).
  for _ in $(seq 1 200); do
    wmctrl -m >/dev/null 2>&1 && break
    kill -0 "$wm_pid" 2>/dev/null || break
    sleep 0.05
  done
  if ! wmctrl -m >/dev/null 2>&1; then
    echo "with-xvfb: the window manager did not start:" >&2
    cat "$work/openbox.log" >&2
    exit 1
  fi
fi

status=0
"$@" || status=$?
exit "$status"
