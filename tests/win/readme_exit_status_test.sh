#!/usr/bin/env bash
# README.txt of the Windows packages names every exit status of dbfcheck:
# each one of src/cli/exit_status.h, and the interrupted ones as Windows
# has them (128 + 1, 2, 21: the console closed, Ctrl-C, Ctrl-Break).
#   readme_exit_status_test.sh EXIT_STATUS_H README.txt
set -euo pipefail
header=$1
readme=$2
failed=0
statuses=$(sed -n 's/^ *kExit[A-Za-z]* = \([0-9]*\),.*/\1/p' "$header")
[[ -n $statuses ]] || { echo "FAIL: no status read from $header" >&2; exit 1; }
for status in $statuses; do
  ((status >= 128)) && continue  # the interrupted ones, below
  grep -q "^ *$status  " "$readme" || {
    echo "FAIL: README.txt does not list exit status $status" >&2
    failed=1
  }
done
for status in 129 130 149; do
  grep -q "^ *$status  " "$readme" || {
    echo "FAIL: README.txt does not list exit status $status" >&2
    failed=1
  }
done
[[ $failed -eq 0 ]] && echo "README.txt lists every exit status:" $statuses
exit $failed
