#!/usr/bin/env bash
# Checks the changelog date that debian_docs.cmake computes from a release
# date against date(1), over leap years, century years and the ends of
# months, and that dates which do not exist stop the configuration.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cat >"$scratch/date.cmake" <<CMAKE
include($here/debian_docs.cmake)
vorlund_debian_date(\${RELEASE_DATE} out)
message(NOTICE "\${out}")
CMAKE
debian_date() { cmake -DRELEASE_DATE="$1" -P "$scratch/date.cmake" 2>&1; }

failed=0
for date in 2026-12-12 2026-01-01 2026-02-28 2026-03-01 2026-12-31 \
            2024-02-29 2000-02-29 2000-03-01 1999-12-31 2100-02-28 \
            2100-03-01 2027-06-15 2028-01-31 2030-09-30 2031-11-01; do
  got=$(debian_date "$date")
  expected=$(LC_ALL=C date -u -d "$date" -R)
  if [[ "$got" != "$expected" ]]; then
    echo "$date: got '$got', expected '$expected'" >&2
    failed=1
  fi
done
for date in 2026-02-29 2100-02-29 2026-04-31 2026-13-01 2026-00-10 \
            2026-01-00 2026-1-1 26-01-01; do
  if out=$(debian_date "$date"); then
    echo "'$date' accepted: $out" >&2
    failed=1
  fi
done
[[ $failed -eq 0 ]] && echo "changelog dates agree with date(1)"
exit $failed
