#!/usr/bin/env bash
# The speed figures of `make bench`, run against an optimised build:
#   bench/run_bench.sh [BUILD_DIR]        (default build-bench)
#
# Prints the micro-benchmarks, a table of what was measured, and one line per
# figure with its bound. Times are medians of per-round ratios of alternating
# runs on a warm page cache (see alternate.cc). The figures use CPU time (user
# + system), which a busy machine disturbs far less than wall time; the wall
# time ratios are in the table beside them.
#
# Trees are generated under BUILD_DIR/trees and kept, with a stamp of the
# generator's parameters and sources, for the next run. BENCH_ROUNDS sets
# the number of timed rounds per figure (default 7).
set -euo pipefail

build=${1:-build-bench}
bin=$build/bin
trees=$build/trees
rounds=${BENCH_ROUNDS:-7}
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d /tmp/vorlund-bench.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$trees"

note() { echo "bench: $*" >&2; }

# tree NAME TABLES DIRS DAMAGE: prints the tree's path, generating it first
# unless a tree made with the same parameters and generator is there.
tree() {
  local name=$1 tables=$2 dirs=$3 damage=$4
  local path=$trees/$name stamp=$trees/$name.stamp
  local want
  want="seed=1 tables=$tables dirs=$dirs damage=$damage generator=$(
    cat "$here/tree_layout.h" "$here/tree_layout.cc" "$here/make_tree.cc" |
      sha1sum | cut -c1-16)"
  if [[ -d $path && -f $stamp && $(<"$stamp") == "$want" ]]; then
    echo "$path"
    return
  fi
  note "generating $name ($tables tables in $dirs directories, damage $damage)"
  rm -rf "$path" "$stamp"
  "$bin/make_tree" --seed=1 --damage="$damage" "$tables" "$dirs" "$path" >&2
  echo "$want" >"$stamp"
  echo "$path"
}

# verdict VALUE OP BOUND: PASS or FAIL, comparing as numbers.
verdict() {
  awk -v v="$1" -v op="$2" -v b="$3" 'BEGIN {
    ok = (op == "<=") ? v <= b : (op == "<") ? v < b : v == b
    print ok ? "PASS" : "FAIL" }'
}

# field NAME FILE: the value of NAME=... on the "median" line of alternate.
field() { awk -v k="$2" '$1 == "median" { for (i = 2; i <= NF; ++i) {
  split($i, kv, "="); if (kv[1] == k) print kv[2] } }' "$1"; }

# syscalls COMMAND...: total system calls of the command, under strace -c -f.
syscalls() {
  strace -c -f -o "$scratch/strace" "$@" >/dev/null || [[ $? -eq 1 ]]
  awk '$NF == "total" { print $4 }' "$scratch/strace"
}

rows=()     # the table: measure, a, b, result, wall-time ratio
figures=()  # the closing lines
row() { rows+=("$(printf '%-46s %9s %9s %8s %8s' "$@")"); }
# timed_row LABEL FILE: a row from alternate's medians.
timed_row() {
  row "$1" "$(field "$2" a_cpu)" "$(field "$2" b_cpu)" \
    "$(field "$2" cpu_ratio)" "$(field "$2" ratio)"
}

# --- micro-benchmarks --------------------------------------------------------
note "micro-benchmarks"
"$bin/micro_bench" --benchmark_min_time=0.2

# --- trees --------------------------------------------------------------------
t100k=$(tree n100k 100000 1000 few)
t10k=$(tree n10k 10000 100 few)
t300k=$(tree n300k 300000 3000 few)

# --- figure 1: dbfcheck over the floor ------------------------------------------
note "figure 1: dbfcheck and floor, $rounds rounds"
"$bin/alternate" --rounds="$rounds" \
  --a "$bin/dbfcheck" -r --relink=no "$t100k" \
  --b "$bin/floor" "$t100k" | tee "$scratch/f1" >&2
r1=$(field "$scratch/f1" cpu_ratio)
timed_row "1 dbfcheck / floor, 100,000 in 1,000 dirs" "$scratch/f1"
figures+=("figure 1: dbfcheck/floor CPU time at N=100000 in 1000 dirs = $r1 (bound 1.25) $(verdict "$r1" "<=" 1.25)")

# --- figure 2: growth --------------------------------------------------------------
# The small run is short, so each round takes the mean of 5 of them.
note "figure 2: 300,000 and 10,000 tables, $rounds rounds"
"$bin/alternate" --rounds="$rounds" --repeat-b=5 \
  --a "$bin/dbfcheck" -r --relink=no "$t300k" \
  --b "$bin/dbfcheck" -r --relink=no "$t10k" | tee "$scratch/f2" >&2
per_table() { awk -v r="$1" 'BEGIN { printf "%.4f", r * 10000 / 300000 }'; }
r2=$(per_table "$(field "$scratch/f2" cpu_ratio)")
row "2 dbfcheck 300,000 / 10,000, per table" "$(field "$scratch/f2" a_cpu)" \
  "$(field "$scratch/f2" b_cpu)" "$r2" \
  "$(per_table "$(field "$scratch/f2" ratio)")"
figures+=("figure 2: CPU time per table at N=300000 over N=10000 = $r2 (bound 1.15) $(verdict "$r2" "<=" 1.15)")

# --- figure 3: system calls per table ---------------------------------------------
note "figure 3: system calls under strace"
calls=$(syscalls "$bin/dbfcheck" -r --relink=no "$t10k")
per_table=$(awk -v c="$calls" 'BEGIN { printf "%.2f", c / 10000 }')
row "3 syscalls per table, report-only, 10,000" "$calls" "" "$per_table" ""
awk '$1 ~ /^[0-9.]+$/ && $NF != "total" && $4 >= 1000 {
  printf "    %-42s %9s %9s %8.2f\n", $NF, $4, "", $4 / 10000 }' \
  "$scratch/strace" >"$scratch/breakdown"
while IFS= read -r line; do rows+=("$line"); done <"$scratch/breakdown"
# A tree whose every table needs both repairs; the repair changes it, so it
# is made afresh each time.
rm -rf "$trees/repair10k"
"$bin/make_tree" --seed=1 --damage=count-and-flag 10000 100 \
  "$trees/repair10k" >&2
report_calls=$(syscalls "$bin/dbfcheck" -r --relink=yes "$trees/repair10k")
repair_calls=$(syscalls "$bin/dbfcheck" -r --relink=yes --repair \
  "$trees/repair10k")
rm -rf "$trees/repair10k"
extra=$(awk -v a="$repair_calls" -v b="$report_calls" \
  'BEGIN { printf "%.2f", (a - b) / 10000 }')
row "  repair minus report, count + flag, 10,000" "$repair_calls" \
  "$report_calls" "$extra" ""
figures+=("figure 3: syscalls per table report-only at N=10000 = $per_table (bound 6) $(verdict "$per_table" "<=" 6); repair adds $extra per table (bound 3) $(verdict "$extra" "<=" 3)")

# --- figure 4: peak memory ------------------------------------------------------------
note "figure 4: peak memory at 300,000 tables"
/usr/bin/time -v -o "$scratch/time" "$bin/dbfcheck" -r --relink=no "$t300k" \
  >/dev/null || [[ $? -eq 1 ]]
rss_kib=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$scratch/time")
rss_mb=$(awk -v k="$rss_kib" 'BEGIN { printf "%.1f", k * 1024 / 1e6 }')
row "4 peak RSS of dbfcheck, 300,000 (MB)" "" "" "$rss_mb" ""
figures+=("figure 4: peak RSS of dbfcheck at N=300000 = $rss_mb MB (bound 100 MB) $(verdict "$rss_mb" "<" 100)")

# --- figure 5: the window ----------------------------------------------------------
if [[ -x $bin/window_bench ]]; then
  tall=$(tree all100k 100000 1000 all)
  note "figure 5: window and dbfcheck, $rounds rounds"
  QT_QPA_PLATFORM=offscreen "$bin/alternate" --rounds="$rounds" \
    --a-output="$scratch/window" \
    --a "$bin/window_bench" "$tall" \
    --b "$bin/dbfcheck" -r "$tall" | tee "$scratch/f5" >&2
  r5=$(field "$scratch/f5" cpu_ratio)
  pumps=$(sed -n 's/.*pumps=\([0-9]*\).*/\1/p' "$scratch/window")
  lines=$(sed -n 's/.*lines=\([0-9]*\).*/\1/p' "$scratch/window")
  cli_lines=$("$bin/dbfcheck" -r "$tall" </dev/null | wc -l || true)
  # The run pumps every 7 tables; collection every 7 entries of a directory,
  # counting its tables in the pattern walk and every entry in the
  # subdirectory walk. Dot-named directories are listed but not entered.
  entry='%h\t%y\t%f\n'
  collect=$(find "$tall" -mindepth 1 \( -type d -name '.*' -printf "$entry" \
    -prune \) -o -printf "$entry" |
    awk -F'\t' '{ ++n[$1]; if ($2 != "d" && tolower($3) ~ /\.dbf$/) ++n[$1] }
      END { for (d in n) s += int(n[d] / 7); print s + 0 }')
  want_pumps=$((100000 / 7 + collect))
  timed_row "5 window / dbfcheck, 100,000 all damaged" "$scratch/f5"
  row "  the window's own seconds / dbfcheck wall" "" "" \
    "$(field "$scratch/f5" self_ratio)" ""
  row "  pumps: window, expected ($((100000 / 7)) + $collect)" "$pumps" \
    "$want_pumps" "" ""
  row "  lines: window, dbfcheck" "$lines" "$cli_lines" "" ""
  figures+=("figure 5: window/dbfcheck CPU time at N=100000 all with a finding = $r5 (bound 2.0) $(verdict "$r5" "<=" 2.0); pumps $pumps, expected $want_pumps $(verdict "${pumps:-0}" "==" "$want_pumps")")
else
  figures+=("figure 5: skipped (window_bench not built)")
fi

echo
printf '%-46s %9s %9s %8s %8s\n' "measure (times: CPU seconds, median)" "a" "b" \
  "result" "wall"
printf '%s\n' "${rows[@]}"
echo
printf '%s\n' "${figures[@]}"
