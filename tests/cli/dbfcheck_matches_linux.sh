#!/usr/bin/env bash
# Runs the Linux dbfcheck and dbfcheck.exe (under Wine) on the same small
# tree of tables and checks that they agree: the same lines, with '\' where
# Linux prints '/' in a directory, the same exit status, and after --repair
# the same bytes in every file; and that dbfcheck.exe undoes its own repair
# from its journal.
#   dbfcheck_matches_linux.sh [--one] LINUX_DBFCHECK DBFCHECK_EXE EMULATOR [ARGS...]
# With --one, only the first comparison is made (a recursive report), for
# a quick check that a dbfcheck.exe found elsewhere is the right program.
set -euo pipefail

one=0
if [[ ${1:-} == --one ]]; then
  one=1
  shift
fi
linux=$1
exe=$2
shift 2
emulator=("$@")
confine_sh=$(dirname "$0")/../support/confine.sh
# The emulator is scripts/wine-run.sh --prefix DIR: the Wine prefix.
prefix=""
for ((i = 0; i + 1 < ${#emulator[@]}; i++)); do
  [[ ${emulator[i]} == --prefix ]] && prefix=$(realpath -m "${emulator[i + 1]}")
done
# One collation for both: the names below sort alike in any locale, but the
# run should not depend on the caller's.
export LC_ALL=C

work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT

# Little-endian bytes of a number, as printf escapes.
le() {
  local value=$1 width=$2 out="" i
  for ((i = 0; i < width; i++)); do
    out+=$(printf '\\x%02x' $(((value >> (8 * i)) & 0xFF)))
  done
  printf '%s' "$out"
}

# table PATH VERSION COUNT HEADER_LENGTH RECORD_LENGTH FLAGS DATA_BYTES
# A 32-byte header, then filler up to HEADER_LENGTH + DATA_BYTES, then the
# 0x1A end marker.
table() {
  local path=$1 version=$2 count=$3 hlen=$4 rlen=$5 flags=$6 data=$7
  mkdir -p "$(dirname "$path")"
  {
    printf "\\x$version\\x7c\\x01\\x01$(le "$count" 4)$(le "$hlen" 2)"
    printf "$(le "$rlen" 2)"
    head -c 16 /dev/zero
    printf "$(le "$flags" 1)\\x00\\x00\\x00"
    head -c $((hlen - 32 + data)) /dev/zero | tr '\0' ' '
    printf '\x1a'
  } >"$path"
}

tree=$work/tree
table "$tree/good.dbf" 03 3 65 10 0 30           # nothing to say
table "$tree/Count.DBF" 03 5 65 10 0 30          # stored 5, holds 3
table "$tree/linked.dbf" 30 2 65 10 0 20         # index in another case
: >"$tree/LINKED.CDX"
table "$tree/flag.dbf" f5 2 65 10 1 20           # flag set, no index
table "$tree/ro.dbf" 03 1 65 10 0 10
chmod 444 "$tree/ro.dbf"
table "$tree/bad.dbf" 8b 0 65 10 0 10            # not a table version
: >"$tree/empty.dbf"
table "$tree/long_table_name.dbf" 03 9 65 10 0 10
table "$tree/zeta.dbf" 03 7 65 10 0 10
mkdir -p "$tree/old.dbf"                         # a directory, not a table
table "$tree/.data/skipped.dbf" 03 9 65 10 0 10  # dot directory: not searched
table "$tree/SUB/inner.dbf" 03 0 65 10 0 40
table "$tree/SUB/deep/x.dbf" 03 1 65 10 1 10
ln -s .. "$tree/SUB/loop"                        # back to an ancestor
ln -s SUB "$tree/sublink"                        # a directory link: not entered
ln -s nowhere "$tree/flag.cdx"                   # a link to nothing: no index

# The repairs run confined, so that a fault that widened "tree" (to "/",
# say) could change nothing but the run's own copy: in a private mount
# namespace where every other file system is read-only. For the Windows
# build that holds Wine's server too, as the server is what opens files:
# the shared server is stopped (this test runs alone), the run starts one
# of its own inside, with the prefix writable, and that one is stopped
# after it.
#   confine_linux DIR COMMAND...    confine_windows DIR COMMAND...
confine_linux() {
  local dir=$1
  shift
  "$confine_sh" "$dir" -- "$@"
}
confine_windows() {
  local dir=$1 status=0
  shift
  [[ -n $prefix ]] || { echo "no Wine prefix in: ${emulator[*]}" >&2; return 125; }
  local server_tmp=$work/wine-server
  mkdir -p "$server_tmp"
  "${emulator[@]}" --server -k 2>/dev/null || true
  "${emulator[@]}" --server -w
  TMPDIR=$server_tmp "$confine_sh" "$dir" "$prefix" "$prefix.lock" \
    "$server_tmp" -- "$@" || status=$?
  TMPDIR=$server_tmp "${emulator[@]}" --server -k 2>/dev/null || true
  TMPDIR=$server_tmp "${emulator[@]}" --server -w
  return $status
}
unconfined() {
  shift
  "$@"
}

# Runs one build on its own copy of the tree, DIR/tree, from DIR/WHERE,
# through CONFINE (one of the three above). Its output, with the Windows
# line ends taken off, goes to DIR.out and its exit status to DIR.status.
run() {
  local dir=$1 where=$2 confine=$3
  shift 3
  mkdir "$dir"
  cp -a "$tree" "$dir/tree"
  set +e
  (cd "$dir/$where" && "$confine" "$dir" "$@" >"$dir.raw" 2>"$dir.err")
  echo $? >"$dir.status"
  set -e
  tr -d '\r' <"$dir.raw" >"$dir.out"
}

failed=0
# compare NAME WHERE ARGS...: both builds with ARGS, started in WHERE;
# confined when ARGS hold --repair.
compare() {
  local name=$1 where=$2 linux_run=unconfined windows_run=unconfined
  shift 2
  if [[ " $* " == *" --repair "* ]]; then
    linux_run=confine_linux windows_run=confine_windows
  fi
  run "$work/$name.linux" "$where" "$linux_run" "$linux" "$@"
  run "$work/$name.windows" "$where" "$windows_run" "${emulator[@]}" "$exe" "$@"
  # Paths appear only in the "Directory: " lines; "R/O" and "s/b" stay.
  sed '/^Directory: /y|/|\\|' <"$work/$name.linux.out" >"$work/$name.expected"
  if ! diff -u "$work/$name.expected" "$work/$name.windows.out"; then
    echo "FAIL: dbfcheck $*: lines differ (expected: Linux with '\\')" >&2
    failed=1
  fi
  if ! diff "$work/$name.linux.status" "$work/$name.windows.status" \
      >/dev/null; then
    echo "FAIL: dbfcheck $*: exit status $(cat "$work/$name.linux.status")" \
      "on Linux, $(cat "$work/$name.windows.status") on Windows" >&2
    cat "$work/$name.windows.err" >&2
    failed=1
  fi
  # A comparison of two empty outputs would prove nothing.
  if [[ ! -s $work/$name.linux.out ]]; then
    echo "FAIL: dbfcheck $*: the Linux build printed nothing" >&2
    failed=1
  fi
}

compare report . -r --relink yes tree
if [[ $one -eq 1 ]]; then
  [[ $failed -eq 0 ]] && cat "$work/report.windows.out"
  exit $failed
fi
compare here tree -r --relink yes
compare flat . --relink no tree
if [[ $(id -u) -ne 0 ]] || ! unshare --mount true 2>/dev/null; then
  # Never a repair with nothing to hold a wrong path in.
  echo "SKIP: the repairs need root for a private mount namespace" >&2
  exit 0
fi
compare repair . -r --repair --relink yes tree
# The repairs themselves: every file the same, byte for byte.
if ! diff -r --no-dereference "$work/repair.linux" "$work/repair.windows"; then
  echo "FAIL: dbfcheck --repair left different files" >&2
  failed=1
fi
if cmp -s "$tree/Count.DBF" "$work/repair.linux/tree/Count.DBF"; then
  echo "FAIL: dbfcheck --repair changed nothing" >&2
  failed=1
fi

# A repair with a journal on Windows, then its undo: every table as it was.
undo=$work/undo
mkdir "$undo"
cp -a "$tree" "$undo/tree"
# Both confined to the copy, as the repairs above.
set +e
(cd "$undo" && confine_windows "$undo" "${emulator[@]}" "$exe" -r --repair \
  --relink yes --journal journal.txt tree >repair.out 2>repair.err)
(cd "$undo" && confine_windows "$undo" "${emulator[@]}" "$exe" \
  --undo journal.txt >undo.raw 2>undo.err)
status=$?
set -e
tr -d '\r' <"$undo/undo.raw" >"$undo/undo.out"
# The repair changes several tables, so the undo has them to take back.
if ! grep -q '^Undone [1-9]' "$undo/undo.out"; then
  echo "FAIL: dbfcheck.exe --undo took nothing back" >&2
  failed=1
fi
if [[ $status -ne 0 ]] ||
    ! diff -r --no-dereference "$tree" "$undo/tree"; then
  echo "FAIL: dbfcheck.exe --undo (status $status) did not restore the tree" >&2
  cat "$undo/repair.err" "$undo/undo.out" "$undo/undo.err" >&2
  failed=1
fi

if [[ $failed -eq 0 ]]; then
  echo "dbfcheck.exe and the Linux dbfcheck agree:"
  cat "$work/report.windows.out"
fi
exit $failed
