#!/usr/bin/env bash
# Runs a Windows program with Wine's screen resolution (LogPixels) set to
# DPI, and puts the prefix back at 96 dpi afterwards, whatever happens. The
# program learns the DPI it should see from VORLUND_EXPECTED_DPI.
#   at_dpi.sh DPI WINE-RUN... PROGRAM.exe [ARGS...]
# (WINE-RUN is the emulator command, scripts/wine-run.sh --prefix DIR.)
set -euo pipefail
dpi="$1"
wine_run=("$2" "$3" "$4")
shift 4

set_dpi() {
  "${wine_run[@]}" reg add 'HKCU\Control Panel\Desktop' /v LogPixels \
    /t REG_DWORD /d "$1" /f >/dev/null
}
trap 'set_dpi 96' EXIT
set_dpi "$dpi"
VORLUND_EXPECTED_DPI="$dpi" "${wine_run[@]}" "$@"
