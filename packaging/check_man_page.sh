#!/usr/bin/env bash
# Renders the man page as a user would see it and checks that it has its
# sections and that groff found nothing to complain about.
set -euo pipefail
page=$1
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null || true)
if [[ -n "$warnings" ]]; then
  echo "man reported: $warnings" >&2
  exit 1
fi
text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null | col -b)
for heading in NAME SYNOPSIS DESCRIPTION OPTIONS FINDINGS "EXIT STATUS" EXAMPLES; do
  grep -q "^$heading" <<<"$text" || { echo "missing section $heading" >&2; exit 1; }
done
grep -q -- "--relink=WHEN" <<<"$text" || { echo "options not rendered" >&2; exit 1; }
echo "man page renders"
