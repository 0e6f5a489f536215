#!/usr/bin/env bash
# Renders a man page as a user would see it and checks that groff found
# nothing to complain about, that the text shows TEXT (so the page's body was
# rendered, not just its headings) and that each HEADING begins a line.
#   check_man_page.sh PAGE TEXT HEADING...
set -euo pipefail
page=$1
expected=$2
shift 2
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null || true)
if [[ -n "$warnings" ]]; then
  echo "man reported: $warnings" >&2
  exit 1
fi
text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null | col -b)
for heading in "$@"; do
  grep -q "^$heading" <<<"$text" || { echo "missing section $heading" >&2; exit 1; }
done
grep -q -- "$expected" <<<"$text" || { echo "$expected not rendered" >&2; exit 1; }
echo "man page $page renders"
