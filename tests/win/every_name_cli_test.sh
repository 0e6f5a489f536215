#!/usr/bin/env bash
# dbfcheck.exe under Wine over a tree of names in many scripts (Greek,
# Cyrillic, CJK, an emoji, Ŝtock beside Stock) and tables below a path of
# more than 300 characters: every table checked once, each name written as
# it is (UTF-8 bytes in a pipe, in the lines and in the JSON), each damaged
# table repaired on disk; a Greek directory named on the command line; the
# help for "/?"; a directory in quotes or written with '/'; a pipe closed
# before the first line.
#   every_name_cli_test.sh DBFCHECK_EXE WINE-RUN...
set -euo pipefail
exe=$1
shift
emulator=("$@")
confine_sh=$(dirname "$0")/../support/confine.sh
prefix=""
for ((i = 0; i + 1 < ${#emulator[@]}; i++)); do
  [[ ${emulator[i]} == --prefix ]] && prefix=$(realpath -m "${emulator[i + 1]}")
done
# Bytes, not characters: the columns are padded by bytes, as on Linux.
export LC_ALL=C

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

le32() {
  printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) \
    $(($1 >> 16 & 255)) $(($1 >> 24 & 255))
}
# table PATH COUNT RECORDS: a 65-byte header saying COUNT records of 10
# bytes, RECORDS records, the end marker.
table() {
  local path=$1 count=$2 records=$3
  mkdir -p "$(dirname "$path")"
  {
    printf "\\x03\\x7c\\x01\\x01$(le32 "$count")\\x41\\x00\\x0a\\x00"
    head -c 53 /dev/zero
    head -c $((records * 10)) /dev/zero | tr '\0' ' '
    printf '\x1a'
  } >"$path"
}
# The count a table's header says.
count_of() { od -An -t u4 -j 4 -N 4 "$1" | tr -d ' '; }

deep=$(printf 'd%.0s' {1..100})/$(printf 'e%.0s' {1..100})/$(printf 'f%.0s' {1..100})
# relative path, count, records
tables=(
  "Ελλάδα.dbf 5 3"
  "日本.dbf 4 4"
  "Łodz.dbf 6 2"
  "Müller.dbf 3 3"
  "Stock.dbf 7 5"
  "Ŝtock.dbf 9 5"
  "😀.dbf 1 2"
  "Москва/Дума.dbf 8 1"
  "Москва/ok.dbf 2 2"
  "$deep/tief.dbf 3 1"
  "$deep/深い.dbf 2 4"
  "$deep/g/ok.dbf 1 1"
)
tree=$work/tree
for t in "${tables[@]}"; do
  read -r rel count records <<<"$t"
  table "$tree/$rel" "$count" "$records"
done
[[ $(realpath "$tree/$deep") == /*/*/* ]] && (($(printf %s "Z:$tree/$deep/x.dbf" | wc -c) > 300)) ||
  fail "the deep tables are not below 300 characters"

# run NAME ARGS...: dbfcheck.exe from $work; stdout (CR LF made LF) to
# NAME.out, stderr to NAME.err, status to NAME.status.
run() {
  local name=$1
  shift
  set +e
  (cd "$work" && "${emulator[@]}" "$exe" "$@" >"$work/$name.raw" \
    2>"$work/$name.err")
  echo $? >"$work/$name.status"
  set -e
  tr -d '\r' <"$work/$name.raw" >"$work/$name.out"
}
expect_status() {
  local name=$1 want=$2 got
  got=$(cat "$work/$name.status")
  [[ $got == "$want" ]] || {
    fail "$name: exit status $got, expected $want"
    cat "$work/$name.err" >&2
  }
}

# The report: one line for each damaged table, the count of them all.
run report -r tree
expect_status report 1
for t in "${tables[@]}"; do
  read -r rel count records <<<"$t"
  [[ $count == "$records" ]] && continue
  name=${rel##*/}
  name=$(tr 'A-Z' 'a-z' <<<"$name")  # the ASCII letters only
  line=$(printf '%-12s Recs is %d, s/b %d' "$name" "$count" "$records")
  n=$(grep -cFx -- "$line" "$work/report.out" || true)
  [[ $n == 1 ]] || fail "report: '$line' written $n times"
done
[[ $(tail -n 1 "$work/report.out") == "Checked ${#tables[@]} files..." ]] ||
  fail "report: ends '$(tail -n 1 "$work/report.out")', not Checked ${#tables[@]}"
grep -qFx "Directory: tree\\${deep//\//\\}\\" "$work/report.out" ||
  fail "report: no line for the deep directory"
[[ ! -s $work/report.err ]] || fail "report: $(cat "$work/report.err")"

# The JSON: every table once, its path the name itself.
run json -r --format=json tree
expect_status json 1
[[ $(grep -c '"path": ' "$work/json.out") == "${#tables[@]}" ]] ||
  fail "json: $(grep -c '"path": ' "$work/json.out") paths, not ${#tables[@]}"
for t in "${tables[@]}"; do
  read -r rel _ <<<"$t"
  path="tree\\\\${rel//\//\\\\}"
  n=$(grep -cF "\"path\": \"$path\"," "$work/json.out" || true)
  [[ $n == 1 ]] || fail "json: \"$path\" given $n times"
done

# A Greek directory named on the command line, not "Invalid name".
mkdir -p "$work/Κατάλογος"
cp "$tree/Ελλάδα.dbf" "$work/Κατάλογος/"
run greek Κατάλογος
expect_status greek 1
grep -qFx "Ελλάδα.dbf Recs is 5, s/b 3" "$work/greek.out" ||
  fail "greek: $(cat "$work/greek.out")"

# A directory written with '/' and rooted on the drive ("/data/shop") is a
# directory, not an unknown option of the "/r" kind.
run rooted -r "$work/tree"
expect_status rooted 1
[[ $(tail -n 1 "$work/rooted.out") == "Checked ${#tables[@]} files..." ]] ||
  fail "rooted: ends '$(tail -n 1 "$work/rooted.out")'"

# Explorer's "Copy as path" quotes: the same run as without.
run quoted -r '"tree"'
expect_status quoted 1
diff -u "$work/report.out" "$work/quoted.out" >&2 || fail "quoted: not the same run"

# The help, as Windows tools give it for "/?", with Windows' interrupts.
run help '/?'
expect_status help 0
grep -q '^Usage: dbfcheck' "$work/help.out" || fail "help: no usage line"
grep -q 'Ctrl-Break' "$work/help.out" || fail "help: no word of Ctrl-Break"
! grep -q 'SIGINT' "$work/help.out" || fail "help: speaks of POSIX signals"

# A pipe whose reader has gone before the first line: the FIFO is opened
# both ways, opened for writing, and its reading end closed again.
mkfifo "$work/fifo"
exec 3<>"$work/fifo" 4>"$work/fifo" 3<&-
set +e
(cd "$work" && "${emulator[@]}" "$exe" -r tree >&4 2>"$work/pipe.err")
status=$?
set -e
exec 4>&-
[[ $status == 4 ]] || fail "closed pipe: exit status $status, expected 4"
grep -qF 'standard output: the pipe was closed' "$work/pipe.err" ||
  fail "closed pipe: $(cat "$work/pipe.err")"

# The repair, confined to its copy of the tree (see dbfcheck_matches_linux.sh:
# Wine's server, which opens the files, runs inside too).
if [[ $(id -u) -ne 0 ]] || ! unshare --mount true 2>/dev/null || [[ -z $prefix ]]; then
  echo "SKIP: the repair needs root for a private mount namespace" >&2
else
  repair=$work/repair
  mkdir "$repair"
  cp -a "$tree" "$repair/tree"
  server_tmp=$work/wine-server
  mkdir -p "$server_tmp"
  "${emulator[@]}" --server -k 2>/dev/null || true
  "${emulator[@]}" --server -w
  set +e
  (cd "$repair" && TMPDIR=$server_tmp "$confine_sh" "$repair" "$prefix" \
    "$prefix.lock" "$server_tmp" -- "${emulator[@]}" "$exe" -r --repair tree \
    >"$work/repair.out" 2>"$work/repair.err")
  status=$?
  set -e
  TMPDIR=$server_tmp "${emulator[@]}" --server -k 2>/dev/null || true
  TMPDIR=$server_tmp "${emulator[@]}" --server -w
  [[ $status == 1 ]] || { fail "repair: exit status $status"; cat "$work/repair.err" >&2; }
  for t in "${tables[@]}"; do
    read -r rel count records <<<"$t"
    got=$(count_of "$repair/tree/$rel")
    [[ $got == "$records" ]] || fail "repair: $rel says $got records, holds $records"
    # Nothing but the count changed.
    cmp -s <(head -c 4 "$tree/$rel"; tail -c +9 "$tree/$rel") \
      <(head -c 4 "$repair/tree/$rel"; tail -c +9 "$repair/tree/$rel") ||
      fail "repair: $rel changed beyond its count"
  done
fi

if [[ $failed -eq 0 ]]; then
  echo "dbfcheck.exe checked every name once:"
  cat "$work/report.out"
fi
exit $failed
