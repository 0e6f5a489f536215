#!/usr/bin/env bash
# The Windows installer under Wine: installs silently (/S) for the present
# user, checks what it put where (the programs stripped, the uninstall
# entry with its size), runs the installed dbfcheck.exe against
# the Linux dbfcheck on a tree of tables, uninstalls silently and waits for
# it (_?=), and checks that nothing of ours is left: files, shortcut,
# uninstall entry.
#   installer_test.sh SETUP.exe VERSION LINUX_DBFCHECK WINE-RUN...
set -euo pipefail
setup=$1
version=$2
linux=$3
shift 3
wine_run=("$@")
here=$(dirname "$0")

uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Vorlund'
work=$(mktemp -d)
instdir=""
shortcut=""
# Whatever happened, the prefix is left as it was found.
cleanup() {
  if [[ -n $instdir && -e $instdir ]]; then
    rm -rf "$instdir"
    [[ -n $shortcut ]] && rm -f "$shortcut"
    "${wine_run[@]}" reg delete "$uninstall_key" /f >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Each start of a program under Wine takes a second or more, so the
# prefix's folders are asked for in one go, and made Linux paths in another.
mapfile -t folders < <("${wine_run[@]}" cmd /c \
  'echo %LOCALAPPDATA%\Programs\Vorlund& echo %APPDATA%\Microsoft\Windows\Start Menu\Programs\Vorlund.lnk' \
  2>/dev/null | tr -d '\r')
instdir_win=${folders[0]:-}
mapfile -t folders < <("${wine_run[@]}" winepath -u "${folders[0]:-}" \
  "${folders[1]:-}" 2>/dev/null)
instdir=${folders[0]:-}
shortcut=${folders[1]:-}
[[ -n $instdir && -n $shortcut ]] || fail "cannot find the prefix's folders"
[[ ! -e $instdir ]] || fail "$instdir exists before the installation"

# Install.
"${wine_run[@]}" "$setup" /S || fail "the installer exited $?"
for file in vorlund.exe dbfcheck.exe README.txt LICENSE.txt \
    THIRD-PARTY-NOTICES.txt uninstall.exe; do
  [[ -f $instdir/$file ]] || fail "not installed: $file"
done
# The programs built, stripped: the same code without the symbols and
# debugging sections, and so much smaller.
built=$(dirname "$setup")/bin
for exe in vorlund.exe dbfcheck.exe; do
  cmp -s "$instdir/$exe" "$(dirname "$setup")/package-windows/$exe" ||
    fail "the installed $exe is not the one staged"
  sections=$(x86_64-w64-mingw32-objdump -h "$instdir/$exe")
  symbols=$(x86_64-w64-mingw32-objdump -t "$instdir/$exe")
  [[ $sections == *.text* ]] || fail "cannot read the sections of $exe"
  [[ $sections != *.debug_* ]] || fail "the installed $exe has debugging sections"
  ! grep -q '^\[' <<<"$symbols" || fail "the installed $exe has a symbol table"
  (($(stat -c %s "$instdir/$exe") < $(stat -c %s "$built/$exe"))) ||
    fail "the installed $exe is no smaller than the one built"
done
[[ -f $shortcut ]] || fail "no Start menu shortcut at $shortcut"
key=$("${wine_run[@]}" reg query "$uninstall_key" 2>/dev/null | tr -d '\r') ||
  fail "no uninstall entry"
grep -q "DisplayVersion.*REG_SZ.*$version\$" <<<"$key" ||
  fail "the uninstall entry does not say version $version: $key"
grep -q 'UninstallString.*uninstall.exe' <<<"$key" ||
  fail "the uninstall entry names no uninstaller: $key"
# EstimatedSize is in KiB: the installed files' size, within a few blocks.
estimated=$(sed -n 's/.*EstimatedSize.*REG_DWORD.*0x\([0-9a-fA-F]*\).*/\1/p' <<<"$key")
[[ -n $estimated ]] || fail "the uninstall entry has no EstimatedSize: $key"
estimated=$((16#$estimated))
files_kib=$(($(du -sb "$instdir" | cut -f1) / 1024))
((estimated > 0 && estimated >= files_kib - 16 && estimated <= files_kib + 16)) ||
  fail "EstimatedSize $estimated KiB, the files $files_kib KiB"

# The installed dbfcheck.exe says what the Linux dbfcheck says.
bash "$here/../cli/dbfcheck_matches_linux.sh" --one "$linux" \
  "$instdir/dbfcheck.exe" "${wine_run[@]}" ||
  fail "the installed dbfcheck.exe and the Linux dbfcheck disagree"

# Uninstall from a copy, as the uninstaller does itself, but waiting for it:
# with _?= it removes the folder it is told of and returns when done.
cp "$instdir/uninstall.exe" "$work/uninstall.exe"
"${wine_run[@]}" "$work/uninstall.exe" /S "_?=$instdir_win" ||
  fail "the uninstaller exited $?"
[[ ! -e $instdir ]] || fail "left behind: $(find "$instdir" | tr '\n' ' ')"
[[ ! -e $shortcut ]] || fail "the shortcut is left behind"
if "${wine_run[@]}" reg query "$uninstall_key" >/dev/null 2>&1; then
  fail "the uninstall entry is left behind"
fi
echo "installer: installed, compared, uninstalled; nothing left"
