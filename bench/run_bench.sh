#!/usr/bin/env bash
# The speed figures of `make bench`, run against an optimised build:
#   bench/run_bench.sh [BUILD_DIR [WINDOWS_BUILD_DIR]]
#                                         (default build-bench, no Windows)
#
# Prints the micro-benchmarks, a table of what was timed, a table of what
# was counted, and one line per figure with its bound. Times are medians of
# per-round ratios of alternating runs (see alternate.cc; figure 9 times
# three programs in turn, see rotate below). Figures 1, 2 and 5 use CPU time
# (user + system), which a busy machine disturbs far less than wall time;
# figures 6, 7, 8 and 9 use wall time, since there the program mostly waits,
# for the file server or for the disk. Both clocks are printed for all of
# them.
#
# Figures 6, 7 and 9 run over a file server stand-in (share_fs, a FUSE file
# system that adds 1 ms to every request), mounted for the run under a
# scratch directory and unmounted on every way out; they need root and
# /dev/fuse. Figure 9 is the window (window_bench) on that share, with its
# automatic setting and with --jobs=1.
#
# Figure 10 is the Windows window (win_window_bench.exe, from the Windows
# build) against dbfcheck.exe under Wine, in a Wine prefix of its own with a
# virtual X server, made for the run and removed on every way out. Wall time
# of the whole process on both sides (Wine's start included in each; the
# Wine server's processor time belongs to neither).
#
# Trees are generated under BUILD_DIR/trees and kept, with a stamp of the
# generator's parameters and sources, for the next run.
#
# Settings, from the environment:
#   BENCH_ROUNDS=R     timed rounds per figure (default 7)
#   BENCH_BUDGET=S     figures 6, 7 and 9 stop adding rounds after S seconds,
#                      never before 3 rounds (default 60)
#   BENCH_FIGURES=...  which to run, of "micro 1 2 3 4 5 6 7 8 9 10"
#                      (default all)
#   BENCH_NO_JOBS=1    leave --jobs out of every dbfcheck command line, for a
#                      dbfcheck that does not know it yet: the sequential and
#                      the automatic run are then the same program
set -euo pipefail

build=${1:-build-bench}
windows_build=${2:-}
bin=$build/bin
trees=$build/trees
rounds=${BENCH_ROUNDS:-7}
budget=${BENCH_BUDGET:-60}
wanted_figures=" ${BENCH_FIGURES:-micro 1 2 3 4 5 6 7 8 9 10} "
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$trees"

note() { echo "bench: [${SECONDS} s] $*" >&2; }
die() {
  note "$*"
  exit 2
}
wanted() { [[ $wanted_figures == *" $1 "* ]]; }
for figure in $wanted_figures; do
  [[ " micro 1 2 3 4 5 6 7 8 9 10 " == *" $figure "* ]] ||
    die "BENCH_FIGURES: no figure \"$figure\" (micro, 1 to 10)"
done
load() { cut -d' ' -f1-3 /proc/loadavg; }

# --- scratch space, shares, and the way out -------------------------------
# Every way out unmounts the shares first: normal end, a failed command
# (set -e), Ctrl-C, SIGTERM and SIGHUP all pass through cleanup. Should this
# script be killed outright, each share_fs ends with it (it asks the kernel
# for a signal when its parent dies) and unmounts, and its auto_unmount
# drops the mount even if share_fs itself is killed.
scratch=$(mktemp -d /tmp/vorlund-bench.XXXXXX)
share_pids=()
share_mounts=()
wine_run=(bash "$here/../scripts/wine-run.sh" --prefix "$scratch/wine-prefix")

mounted() { awk -v m="$1" '$5 == m { found = 1 } END { exit !found }' \
  /proc/self/mountinfo; }

# unmount_share I: unmounts the I-th share and waits for its server to end.
unmount_share() {
  local mnt=${share_mounts[$1]} pid=${share_pids[$1]} tries
  [[ -n $mnt ]] || return 0
  if mounted "$mnt"; then
    fusermount3 -u -z "$mnt" 2>/dev/null || umount -l "$mnt" 2>/dev/null ||
      true
  fi
  for ((tries = 0; tries < 50; ++tries)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -TERM "$pid" 2>/dev/null; then
    sleep 1
    kill -KILL "$pid" 2>/dev/null || true
  fi
  wait "$pid" 2>/dev/null || true
  if mounted "$mnt"; then
    note "could not unmount $mnt: unmount it by hand"
  else
    rmdir "$mnt" 2>/dev/null || true
  fi
  share_mounts[$1]=""
}

cleanup() {
  local i
  set +e
  for i in "${!share_mounts[@]}"; do unmount_share "$i"; done
  [[ -d $scratch/wine-prefix ]] && "${wine_run[@]}" --remove >/dev/null 2>&1
  # Never through a mount point left behind: that would delete the tree.
  rm -rf --one-file-system "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# mount_share NAME CACHE SOURCE: mounts SOURCE through share_fs with 1 ms
# per request and CACHE seconds of name and attribute cache at
# $scratch/NAME, and sets share_index, share_mnt, share_pid and share_log.
mount_share() {
  local name=$1 cache=$2 source=$3 tries
  share_mnt=$scratch/$name
  share_log=$scratch/$name.log
  mkdir "$share_mnt"
  "$bin/share_fs" --delay=1 --cache="$cache" "$source" "$share_mnt" \
    2>"$share_log" &
  share_pid=$!
  share_pids+=("$share_pid")
  share_mounts+=("$share_mnt")
  share_index=$((${#share_mounts[@]} - 1))
  for ((tries = 0; ; ++tries)); do
    mounted "$share_mnt" && break
    if ! kill -0 "$share_pid" 2>/dev/null || ((tries == 200)); then
      cat "$share_log" >&2
      die "share_fs did not mount $share_mnt"
    fi
    sleep 0.05
  done
}

# share_counts: the share's request counts since the last call, into
# counts_line ("share_fs: requests=N getattr=N ..."); counting starts again.
share_counts() {
  local before after tries
  before=$(grep -c '^share_fs: requests=' "$share_log" || true)
  kill -USR1 "$share_pid"
  for ((tries = 0; tries < 250; ++tries)); do
    after=$(grep -c '^share_fs: requests=' "$share_log" || true)
    ((after > before)) && break
    sleep 0.02
  done
  ((after > before)) || die "share_fs did not report its requests"
  counts_line=$(grep '^share_fs: requests=' "$share_log" | tail -n 1)
}

# count KIND: the number of KIND requests in counts_line (0 if none).
count() { awk -v k="$1" '{ for (i = 2; i <= NF; ++i) { split($i, kv, "=")
  if (kv[1] == k) n = kv[2] } } END { print n + 0 }' <<<"$counts_line"; }

# counted PAUSE OUT COMMAND...: runs COMMAND once through the share, after
# PAUSE seconds for its cache to expire, output into OUT, and leaves its
# requests in counts_line. Also warms the page cache under the share. Its
# standard error is shown only if it fails (Qt's start-up chatter).
counted() {
  local pause=$1 out=$2
  shift 2
  sleep "$pause"
  share_counts
  local status=0
  "$@" >"$out" 2>"$scratch/counted.err" </dev/null || status=$?
  if ((status > 1)); then
    cat "$scratch/counted.err" >&2
    die "failed: $*"
  fi
  sleep 0.2 # the kernel sends the last releases after the program ends
  share_counts
  note "  ${1##*/}: ${counts_line#share_fs: }"
}

# --- dbfcheck's two settings ------------------------------------------------
if [[ ${BENCH_NO_JOBS:-0} == 1 ]]; then
  jobs1=()
  note "BENCH_NO_JOBS=1: no --jobs on any dbfcheck command line"
else
  jobs1=(--jobs 1)
  if ! "$bin/dbfcheck" --help 2>/dev/null | grep -q -- '--jobs'; then
    die "$bin/dbfcheck has no --jobs; BENCH_NO_JOBS=1 measures without it"
  fi
fi
sequential=("$bin/dbfcheck" "${jobs1[@]}")
automatic=("$bin/dbfcheck")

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
    ok = (op == "<=") ? v <= b : (op == "<") ? v < b : (op == ">=") ? v >= b \
      : v == b
    print ok ? "PASS" : "FAIL" }'
}

# field FILE NAME: the value of NAME=... on the "median" line of alternate.
field() { awk -v k="$2" '$1 == "median" { for (i = 2; i <= NF; ++i) {
  split($i, kv, "="); if (kv[1] == k) print kv[2] } }' "$1"; }

# syscalls COMMAND...: total system calls of the command, under strace -c -f.
syscalls() {
  strace -c -f -o "$scratch/strace" "$@" >/dev/null || [[ $? -eq 1 ]]
  awk '$NF == "total" { print $4 }' "$scratch/strace"
}

timed=()    # what was timed: medians of both clocks and their ratios
counts=()   # what was counted
figures=()  # the closing lines
timed_row() { timed+=("$(printf '%-44s %8s %8s %8s %8s %7s %7s' "$@")"); }
count_row() { counts+=("$(printf '%-44s %10s %10s %9s' "$@")"); }
# alternate_row LABEL FILE: a row from alternate's medians.
alternate_row() {
  timed_row "$1" "$(field "$2" a_cpu)" "$(field "$2" b_cpu)" \
    "$(field "$2" a)" "$(field "$2" b)" "$(field "$2" cpu_ratio)" \
    "$(field "$2" ratio)"
}
# per_table COUNT TABLES: COUNT / TABLES to two places.
per_table() { awk -v c="$1" -v n="$2" 'BEGIN { printf "%.2f", c / n }'; }

# --- three programs in turn -----------------------------------------------------
# timed_run PAUSE OUT COMMAND...: waits PAUSE seconds, runs COMMAND with its
# standard output into OUT, and sets run_wall and run_cpu (seconds) and
# run_self (the seconds= it printed, or 0). Exit statuses 0 and 1 count as
# success, as in alternate. The CPU time is the difference between what
# `times` gives for this shell's ended children just before and just after
# (taken in this shell, with nothing started between them but COMMAND; in
# a subshell it would count that subshell's children only).
timed_run() {
  local pause=$1 out=$2 start end status=0
  shift 2
  sleep "$pause"
  times >"$scratch/times.before"
  start=${EPOCHREALTIME/[^0-9]/}
  "$@" >"$out" 2>"$scratch/timed.err" </dev/null || status=$?
  end=${EPOCHREALTIME/[^0-9]/}
  times >"$scratch/times.after"
  if ((status > 1)); then
    cat "$scratch/timed.err" >&2
    die "failed (status $status): $*"
  fi
  run_wall=$(awk -v us=$((end - start)) 'BEGIN { printf "%.4f", us / 1e6 }')
  # The second line of each: the children's user and system time, "1m2.345s".
  run_cpu=$(awk 'FNR == 2 { gsub(/,/, "."); sign = FILENAME ~ /after$/ ? 1 : -1
    for (i = 1; i <= 2; ++i) { split($i, ms, /[ms]/)
      s += sign * (ms[1] * 60 + ms[2]) } } END { printf "%.4f", s }' \
    "$scratch/times.before" "$scratch/times.after")
  run_self=$(sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' "$out" | tail -n 1)
  run_self=${run_self:-0}
}

# median VALUE...: the median of the values.
median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
    printf "%.4f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# rotate PAUSE OUT --a A... --b B... --c C...: times the three commands
# side by side, as alternate does two: $rounds rounds, each running all
# three, each after PAUSE seconds, the order turned by one from round to
# round (A B C, B C A, C A B), so that each takes every place alike; no more
# rounds once $budget seconds are spent, but never fewer than 3. Standard output goes to OUT.a, OUT.b and OUT.c. Writes to OUT one line
# per round and a "median" line, as alternate does, with both clocks of each
# command (a, b, c; a_cpu, b_cpu, c_cpu), the medians of the per-round
# ratios of B to A and of C to B (ratio_ba, ratio_cb and cpu_ratio_ba,
# cpu_ratio_cb), and of B's own seconds= over A's wall time (self_ratio_ba).
rotate() {
  local pause=$1 out=$2 round turn key line r_ba r_cb c_ba c_cb s_ba
  local start=${EPOCHREALTIME/[^0-9]/}
  local -a cmd_a=() cmd_b=() cmd_c=()
  local -A wall cpu self
  local arg which=
  shift 2
  for arg; do
    case $arg:$which in
      --[abc]:*) which=${arg#--} ;;
      *:a) cmd_a+=("$arg") ;;
      *:b) cmd_b+=("$arg") ;;
      *:c) cmd_c+=("$arg") ;;
      *) die "rotate: $arg before --a" ;;
    esac
  done
  ((${#cmd_a[@]} && ${#cmd_b[@]} && ${#cmd_c[@]})) ||
    die "rotate: needs --a, --b and --c commands"
  local -a keys=(a b c) walls_a walls_b walls_c cpus_a cpus_b cpus_c
  local -a ratios_ba ratios_cb cpu_ratios_ba cpu_ratios_cb self_ratios_ba
  : >"$out"
  for ((round = 1; round <= rounds; ++round)); do
    if ((round > 3)) && awk -v us=$((${EPOCHREALTIME/[^0-9]/} - start)) \
      -v b="$budget" 'BEGIN { exit !(b > 0 && us / 1e6 >= b) }'; then
      break
    fi
    for ((turn = 0; turn < 3; ++turn)); do
      key=${keys[(round - 1 + turn) % 3]}
      case $key in
        a) timed_run "$pause" "$out.a" "${cmd_a[@]}" ;;
        b) timed_run "$pause" "$out.b" "${cmd_b[@]}" ;;
        c) timed_run "$pause" "$out.c" "${cmd_c[@]}" ;;
      esac
      wall[$key]=$run_wall cpu[$key]=$run_cpu self[$key]=$run_self
    done
    walls_a+=("${wall[a]}") walls_b+=("${wall[b]}") walls_c+=("${wall[c]}")
    cpus_a+=("${cpu[a]}") cpus_b+=("${cpu[b]}") cpus_c+=("${cpu[c]}")
    line=$(awk -v wa="${wall[a]}" -v wb="${wall[b]}" -v wc="${wall[c]}" \
      -v ca="${cpu[a]}" -v cb="${cpu[b]}" -v cc="${cpu[c]}" \
      -v sb="${self[b]}" 'function q(x, y) { return y > 0 ? x / y : 0 }
      BEGIN { printf "%.4f %.4f %.4f %.4f %.4f", q(wb, wa), q(wc, wb),
        q(cb, ca), q(cc, cb), q(sb, wa) }')
    read -r r_ba r_cb c_ba c_cb s_ba <<<"$line"
    ratios_ba+=("$r_ba") ratios_cb+=("$r_cb")
    cpu_ratios_ba+=("$c_ba") cpu_ratios_cb+=("$c_cb")
    self_ratios_ba+=("$s_ba")
    echo "round $round a=${wall[a]} b=${wall[b]} c=${wall[c]}" \
      "ratio_ba=$r_ba ratio_cb=$r_cb a_cpu=${cpu[a]} b_cpu=${cpu[b]}" \
      "c_cpu=${cpu[c]} cpu_ratio_ba=$c_ba cpu_ratio_cb=$c_cb" \
      "b_self=${self[b]} self_ratio_ba=$s_ba" | tee -a "$out" >&2
  done
  echo "median a=$(median "${walls_a[@]}") b=$(median "${walls_b[@]}")" \
    "c=$(median "${walls_c[@]}") ratio_ba=$(median "${ratios_ba[@]}")" \
    "ratio_cb=$(median "${ratios_cb[@]}") a_cpu=$(median "${cpus_a[@]}")" \
    "b_cpu=$(median "${cpus_b[@]}") c_cpu=$(median "${cpus_c[@]}")" \
    "cpu_ratio_ba=$(median "${cpu_ratios_ba[@]}")" \
    "cpu_ratio_cb=$(median "${cpu_ratios_cb[@]}")" \
    "self_ratio_ba=$(median "${self_ratios_ba[@]}") rounds=${#ratios_ba[@]}" |
    tee -a "$out" >&2
}

load_start=$(load)
note "load average at the start: $load_start"

# --- micro-benchmarks --------------------------------------------------------
if wanted micro; then
  note "micro-benchmarks"
  "$bin/micro_bench" --benchmark_min_time=0.2
fi

# --- trees --------------------------------------------------------------------
if wanted 1 || wanted 8; then t100k=$(tree n100k 100000 1000 few); fi
if wanted 2 || wanted 3; then t10k=$(tree n10k 10000 100 few); fi
if wanted 2 || wanted 4; then t300k=$(tree n300k 300000 3000 few); fi
if wanted 6 || wanted 7 || wanted 9; then t2k=$(tree n2k 2000 40 few); fi

# --- figure 1: dbfcheck over the floor ------------------------------------------
if wanted 1; then
  note "figure 1: dbfcheck and floor, $rounds rounds"
  "$bin/alternate" --rounds="$rounds" \
    --a "${sequential[@]}" -r --relink=no "$t100k" \
    --b "$bin/floor" "$t100k" | tee "$scratch/f1" >&2
  r1=$(field "$scratch/f1" cpu_ratio)
  alternate_row "1 dbfcheck / floor, 100,000 in 1,000 dirs" "$scratch/f1"
  figures+=("figure 1: dbfcheck/floor CPU time at N=100000 in 1000 dirs = $r1 (bound 1.25) $(verdict "$r1" "<=" 1.25); wall $(field "$scratch/f1" ratio)")
fi

# --- figure 2: growth --------------------------------------------------------------
# The small run is short, so each round takes the mean of 5 of them.
if wanted 2; then
  note "figure 2: 300,000 and 10,000 tables, $rounds rounds"
  "$bin/alternate" --rounds="$rounds" --repeat-b=5 \
    --a "${sequential[@]}" -r --relink=no "$t300k" \
    --b "${sequential[@]}" -r --relink=no "$t10k" | tee "$scratch/f2" >&2
  growth() { awk -v r="$1" 'BEGIN { printf "%.4f", r * 10000 / 300000 }'; }
  r2=$(growth "$(field "$scratch/f2" cpu_ratio)")
  r2_wall=$(growth "$(field "$scratch/f2" ratio)")
  timed_row "2 dbfcheck 300,000 / 10,000, per table" \
    "$(field "$scratch/f2" a_cpu)" "$(field "$scratch/f2" b_cpu)" \
    "$(field "$scratch/f2" a)" "$(field "$scratch/f2" b)" "$r2" "$r2_wall"
  figures+=("figure 2: CPU time per table at N=300000 over N=10000 = $r2 (bound 1.15) $(verdict "$r2" "<=" 1.15); wall $r2_wall")
fi

# --- figure 3: system calls per table ---------------------------------------------
if wanted 3; then
  note "figure 3: system calls under strace"
  calls=$(syscalls "${sequential[@]}" -r --relink=no "$t10k")
  per_call=$(per_table "$calls" 10000)
  count_row "3 syscalls per table, report-only, 10,000" "$calls" "" \
    "$per_call"
  awk '$1 ~ /^[0-9.]+$/ && $NF != "total" && $4 >= 1000 {
    printf "    %-40s %10s %10s %9.2f\n", $NF, $4, "", $4 / 10000 }' \
    "$scratch/strace" >"$scratch/breakdown"
  while IFS= read -r line; do counts+=("$line"); done <"$scratch/breakdown"
  # A tree whose every table needs both repairs; the repair changes it, so
  # it is made afresh each time.
  rm -rf "$trees/repair10k"
  "$bin/make_tree" --seed=1 --damage=count-and-flag 10000 100 \
    "$trees/repair10k" >&2
  report_calls=$(syscalls "${sequential[@]}" -r --relink=yes \
    "$trees/repair10k")
  repair_calls=$(syscalls "${sequential[@]}" -r --relink=yes --repair \
    "$trees/repair10k")
  rm -rf "$trees/repair10k"
  extra=$(per_table "$((repair_calls - report_calls))" 10000)
  count_row "  repair minus report, count + flag, 10,000" "$repair_calls" \
    "$report_calls" "$extra"
  # A repair adds the size checked again before the writes, the look at
  # where the file lies before its first change, and the two writes.
  figures+=("figure 3: syscalls per table report-only at N=10000 = $per_call (bound 6) $(verdict "$per_call" "<=" 6); repair adds $extra per table (bound 4) $(verdict "$extra" "<=" 4)")
fi

# --- figure 4: peak memory ------------------------------------------------------------
# peak_mb COMMAND...: the peak resident memory of the command, in MB.
peak_mb() {
  /usr/bin/time -v -o "$scratch/time" "$@" >/dev/null || [[ $? -eq 1 ]]
  awk -F': ' '/Maximum resident set size/ { printf "%.1f", $2 * 1024 / 1e6 }' \
    "$scratch/time"
}
if wanted 4; then
  note "figure 4: peak memory at 300,000 tables"
  rss_seq=$(peak_mb "${sequential[@]}" -r --relink=no "$t300k")
  rss_auto=$(peak_mb "${automatic[@]}" -r --relink=no "$t300k")
  count_row "4 peak RSS at 300,000 (MB): --jobs 1, auto" "$rss_seq" \
    "$rss_auto" ""
  figures+=("figure 4: peak RSS of dbfcheck at N=300000 = $rss_seq MB with --jobs 1 $(verdict "$rss_seq" "<" 100), $rss_auto MB automatic $(verdict "$rss_auto" "<" 100) (bound 100 MB)")
fi

# --- figure 5: the window ----------------------------------------------------------
if wanted 5 && [[ -x $bin/window_bench ]]; then
  tall=$(tree all100k 100000 1000 all)
  note "figure 5: window and dbfcheck, $rounds rounds"
  QT_QPA_PLATFORM=offscreen "$bin/alternate" --rounds="$rounds" \
    --a-output="$scratch/window" \
    --a "$bin/window_bench" "$tall" \
    --b "${sequential[@]}" -r "$tall" | tee "$scratch/f5" >&2
  r5=$(field "$scratch/f5" cpu_ratio)
  pumps=$(sed -n 's/.*pumps=\([0-9]*\).*/\1/p' "$scratch/window")
  lines=$(sed -n 's/.*lines=\([0-9]*\).*/\1/p' "$scratch/window")
  cli_lines=$("${sequential[@]}" -r "$tall" </dev/null | wc -l || true)
  # The run pumps every 7 tables; collection every 7 entries of a directory,
  # counting its tables in the pattern walk and every entry in the
  # subdirectory walk. Dot-named directories are listed but not entered.
  entry='%h\t%y\t%f\n'
  collect=$(find "$tall" -mindepth 1 \( -type d -name '.*' -printf "$entry" \
    -prune \) -o -printf "$entry" |
    awk -F'\t' '{ ++n[$1]; if ($2 != "d" && tolower($3) ~ /\.dbf$/) ++n[$1] }
      END { for (d in n) s += int(n[d] / 7); print s + 0 }')
  want_pumps=$((100000 / 7 + collect))
  alternate_row "5 window / dbfcheck, 100,000 all damaged" "$scratch/f5"
  count_row "5 the window's own seconds / dbfcheck wall" "" "" \
    "$(field "$scratch/f5" self_ratio)"
  count_row "  pumps: window, expected ($((100000 / 7)) + $collect)" \
    "$pumps" "$want_pumps" ""
  count_row "  lines: window, dbfcheck" "$lines" "$cli_lines" ""
  figures+=("figure 5: window/dbfcheck CPU time at N=100000 all with a finding = $r5 (bound 2.0) $(verdict "$r5" "<=" 2.0); wall $(field "$scratch/f5" ratio); pumps $pumps, expected $want_pumps $(verdict "${pumps:-0}" "==" "$want_pumps")")
elif wanted 5; then
  figures+=("figure 5: skipped (window_bench not built)")
fi

# --- figures 6 and 7: a file server -------------------------------------------------
# request_row LABEL: a row from counts_line, for the 2,000-table tree.
request_row() {
  count_row "  $1" "$(count requests)" "$(count at_once)" \
    "$(per_table "$(count requests)" 2000)"
}

# share_checks FIGURE CACHE PAUSE: mounts the 2,000-table tree as a share and
# runs the parallel floor and dbfcheck once each (and, for figure 6, dbfcheck
# --jobs 1; for figure 9 the window, automatic and with --jobs=1, in place of
# dbfcheck), untimed, counting their requests. These runs also check the
# measuring itself: the floor read all tables and every read was a request
# of its own (no data cache), dbfcheck finds through the share exactly what
# it finds on the local tree, and the window lists as many lines through the
# share as dbfcheck prints for the local tree.
share_checks() {
  local figure=$1 cache=$2 pause=$3 tables=2000
  mount_share "share$figure" "$cache" "$t2k"
  # The kernel serves the first look-up of each name on a new mount with
  # fewer requests in flight than later ones: one untimed pass first, so
  # that no counted or timed run is a first.
  "$bin/parallel_floor" "$share_mnt" >/dev/null
  note "figure $figure: counting requests (share_fs --cache=$cache)"
  counted "$pause" "$scratch/pfloor.out" "$bin/parallel_floor" "$share_mnt"
  read -r got_tables _ got_bytes <"$scratch/pfloor.out"
  if [[ $got_tables != "tables=$tables" || $got_bytes != "bytes=$((33 * tables))" ]]; then
    die "parallel_floor through the share: $(<"$scratch/pfloor.out")"
  fi
  (($(count read) == 2 * tables)) ||
    die "share_fs answered reads from a cache: $counts_line"
  count_row "$figure share requests: all, most at once, per table" "" "" ""
  request_row "parallel floor"

  "${automatic[@]}" -r "$t2k" >"$scratch/local.out" </dev/null ||
    [[ $? -eq 1 ]]
  if ((figure == 9)); then
    window_checks "$pause" "$(wc -l <"$scratch/local.out")"
    return
  fi
  counted "$pause" "$scratch/auto.out" "${automatic[@]}" -r "$share_mnt"
  request_row "dbfcheck"
  if ! sed "s|$share_mnt|$t2k|g" "$scratch/auto.out" |
    cmp -s - "$scratch/local.out"; then
    diff <(sed "s|$share_mnt|$t2k|g" "$scratch/auto.out") \
      "$scratch/local.out" | head -20 >&2 || true
    die "dbfcheck finds something else through the share than on disk"
  fi
  if ((figure == 6)); then
    counted "$pause" "$scratch/seq.out" "${sequential[@]}" -r "$share_mnt"
    request_row "dbfcheck ${jobs1[*]:-(no --jobs)}"
  fi
}

# window_checks PAUSE LINES: the window's untimed runs through the share
# for figure 9, automatic and with --jobs=1, each of which must list LINES
# lines; the pumps and lines go to the "counted" table.
window_checks() {
  local pause=$1 want_lines=$2 setting out got_lines
  for setting in automatic --jobs=1; do
    out=$scratch/window9${setting#--jobs=}.out
    if [[ $setting == automatic ]]; then
      counted "$pause" "$out" "$bin/window_bench" "$share_mnt"
    else
      counted "$pause" "$out" "$bin/window_bench" "$setting" "$share_mnt"
    fi
    request_row "window, $setting"
    got_lines=$(sed -n 's/.*lines=\([0-9]*\).*/\1/p' "$out")
    count_row "    pumps, lines (dbfcheck on disk: $want_lines)" \
      "$(sed -n 's/.*pumps=\([0-9]*\).*/\1/p' "$out")" "$got_lines" ""
    [[ $got_lines == "$want_lines" ]] ||
      die "the window ($setting) lists $got_lines lines through the share, dbfcheck $want_lines on disk"
  done
}

if wanted 6 || wanted 7 || wanted 9; then
  if [[ $(id -u) -ne 0 || ! -c /dev/fuse ]]; then
    for f in 6 7 9; do
      wanted $f && figures+=("figure $f: skipped (needs root and /dev/fuse)")
    done
  else
    if wanted 6; then
      # A run must not find the names and attributes the one before it left
      # in the share's 1 s cache: each starts once that has expired.
      share_checks 6 1 1.2
      note "figure 6: dbfcheck and parallel floor, share with 1 s cache"
      "$bin/alternate" --rounds="$rounds" --budget="$budget" --pause=1.2 \
        --no-warm-up \
        --a "${automatic[@]}" -r "$share_mnt" \
        --b "$bin/parallel_floor" "$share_mnt" | tee "$scratch/f6" >&2
      note "figure 6: dbfcheck ${jobs1[*]:-(no --jobs)} and dbfcheck"
      "$bin/alternate" --rounds="$rounds" --budget="$budget" --pause=1.2 \
        --no-warm-up \
        --a "${sequential[@]}" -r "$share_mnt" \
        --b "${automatic[@]}" -r "$share_mnt" | tee "$scratch/f6s" >&2
      unmount_share "$share_index"
      r6=$(field "$scratch/f6" ratio)
      r6s=$(field "$scratch/f6s" ratio)
      alternate_row "6 share 1 s cache: dbfcheck / par. floor" "$scratch/f6"
      alternate_row "  share 1 s cache: --jobs 1 / dbfcheck" "$scratch/f6s"
      figures+=("figure 6: share with 1 ms per request and 1 s cache, 2000 tables in 40 dirs: dbfcheck/parallel floor wall time = $r6 (bound 1.5) $(verdict "$r6" "<=" 1.5); dbfcheck --jobs 1/dbfcheck wall time = $r6s (at least 10) $(verdict "$r6s" ">=" 10); CPU $(field "$scratch/f6" cpu_ratio), $(field "$scratch/f6s" cpu_ratio)")
    fi
    if wanted 7; then
      share_checks 7 0 0
      note "figure 7: dbfcheck and parallel floor, share with no cache"
      "$bin/alternate" --rounds="$rounds" --budget="$budget" --no-warm-up \
        --a "${automatic[@]}" -r "$share_mnt" \
        --b "$bin/parallel_floor" "$share_mnt" | tee "$scratch/f7" >&2
      unmount_share "$share_index"
      r7=$(field "$scratch/f7" ratio)
      alternate_row "7 share no cache: dbfcheck / par. floor" "$scratch/f7"
      figures+=("figure 7: share with 1 ms per request and no cache, 2000 tables in 40 dirs: dbfcheck/parallel floor wall time = $r7 (bound 2.0) $(verdict "$r7" "<=" 2.0); CPU $(field "$scratch/f7" cpu_ratio)")
    fi
    if wanted 9 && [[ ! -x $bin/window_bench ]]; then
      figures+=("figure 9: skipped (window_bench not built)")
    elif wanted 9; then
      # The share of figure 6, the window in its two settings beside the
      # parallel floor, all three in every round.
      export QT_QPA_PLATFORM=offscreen
      share_checks 9 1 1.2
      note "figure 9: parallel floor, window and window --jobs=1, share with 1 s cache"
      rotate 1.2 "$scratch/f9" \
        --a "$bin/parallel_floor" "$share_mnt" \
        --b "$bin/window_bench" "$share_mnt" \
        --c "$bin/window_bench" --jobs=1 "$share_mnt"
      unmount_share "$share_index"
      r9=$(field "$scratch/f9" ratio_ba)
      r9s=$(field "$scratch/f9" ratio_cb)
      timed_row "9 share 1 s cache: window / par. floor" \
        "$(field "$scratch/f9" b_cpu)" "$(field "$scratch/f9" a_cpu)" \
        "$(field "$scratch/f9" b)" "$(field "$scratch/f9" a)" \
        "$(field "$scratch/f9" cpu_ratio_ba)" "$r9"
      timed_row "  share 1 s cache: window --jobs=1 / window" \
        "$(field "$scratch/f9" c_cpu)" "$(field "$scratch/f9" b_cpu)" \
        "$(field "$scratch/f9" c)" "$(field "$scratch/f9" b)" \
        "$(field "$scratch/f9" cpu_ratio_cb)" "$r9s"
      count_row "9 the window's own seconds / par. floor wall" "" "" \
        "$(field "$scratch/f9" self_ratio_ba)"
      figures+=("figure 9: Qt window on the share with 1 ms per request and 1 s cache, 2000 tables in 40 dirs: window/parallel floor wall time = $r9 (bound 1.5) $(verdict "$r9" "<=" 1.5); window --jobs=1/window wall time = $r9s (at least 10) $(verdict "$r9s" ">=" 10); CPU $(field "$scratch/f9" cpu_ratio_ba), $(field "$scratch/f9" cpu_ratio_cb)")
    fi
  fi
fi

# --- figure 8: the automatic setting on a local disk --------------------------------
if wanted 8; then
  note "figure 8: dbfcheck and dbfcheck ${jobs1[*]:-(no --jobs)}, $rounds rounds"
  "$bin/alternate" --rounds="$rounds" \
    --a "${automatic[@]}" -r --relink=no "$t100k" \
    --b "${sequential[@]}" -r --relink=no "$t100k" | tee "$scratch/f8" >&2
  r8=$(field "$scratch/f8" ratio)
  alternate_row "8 local: dbfcheck / --jobs 1, 100,000" "$scratch/f8"
  figures+=("figure 8: local disk, N=100000 in 1000 dirs: dbfcheck/dbfcheck --jobs 1 wall time = $r8 (bound 1.1) $(verdict "$r8" "<=" 1.1); CPU $(field "$scratch/f8" cpu_ratio)")
fi

# --- figure 10: the Windows window under Wine --------------------------------------
wexe=${windows_build:+$windows_build/bin}
if wanted 10 && [[ -n $wexe && -f $wexe/win_window_bench.exe &&
  -f $wexe/dbfcheck.exe ]] && command -v Xvfb >/dev/null; then
  t3k=$(realpath "$(tree all3k 3000 30 all)")
  wdir="Z:${t3k//\//\\}"
  note "figure 10: making a Wine prefix"
  "${wine_run[@]}" --init --xvfb >&2
  note "figure 10: Windows window and dbfcheck.exe under Wine, $rounds rounds"
  "$bin/alternate" --rounds="$rounds" --budget="$budget" \
    --a-output="$scratch/winwindow" \
    --a "${wine_run[@]}" "$wexe/win_window_bench.exe" "$wdir" \
    --b "${wine_run[@]}" "$wexe/dbfcheck.exe" -r "$wdir" |
    tee "$scratch/f10" >&2
  "${wine_run[@]}" --remove >&2
  r10=$(field "$scratch/f10" ratio)
  lines=$(sed -n 's/.*lines=\([0-9]*\).*/\1/p' "$scratch/winwindow")
  alternate_row "10 Wine: window / dbfcheck.exe, 3,000" "$scratch/f10"
  count_row "10 the window's own seconds / dbfcheck.exe wall" "" "" \
    "$(field "$scratch/f10" self_ratio)"
  count_row "  lines: window" "$lines" "" ""
  figures+=("figure 10: Windows window under Wine, 3000 tables in 30 dirs all with a finding: window/dbfcheck.exe wall time = $r10 (bound 2.0) $(verdict "$r10" "<=" 2.0); the window's own seconds/dbfcheck.exe wall $(field "$scratch/f10" self_ratio)")
elif wanted 10; then
  figures+=("figure 10: skipped (needs the Windows build's win_window_bench.exe and dbfcheck.exe, and Xvfb: make bench builds them)")
fi

echo
if ((${#timed[@]})); then
  printf '%-44s %8s %8s %8s %8s %7s %7s\n' \
    "timed (median seconds, ratios a/b)" "a cpu" "b cpu" "a wall" "b wall" \
    "cpu" "wall"
  printf '%s\n' "${timed[@]}"
  echo
fi
if ((${#counts[@]})); then
  printf '%-44s %10s %10s %9s\n' "counted" "a" "b" "result"
  printf '%s\n' "${counts[@]}"
  echo
fi
((${#jobs1[@]})) || echo "without --jobs (BENCH_NO_JOBS=1): the sequential and automatic runs are the same program"
echo "load average (1, 5, 15 min): $load_start at the start, $(load) at the end; $SECONDS s in all"
# In the order of their numbers: figure 9 runs with the other shares.
printf '%s\n' "${figures[@]}" | sort -s -t' ' -k2,2n
