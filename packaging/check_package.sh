#!/usr/bin/env bash
# Unpacks the two Debian packages into a scratch directory and checks them:
# the files each holds (every file in exactly one), their control fields (the
# dependencies above all), that the changelog, the metainfo, the manual pages
# and --version carry the release, that the copyright file carries LICENSE,
# and that the unpacked programs run.
#   check_package.sh BUILD_DIR VERSION RELEASE_DATE
set -euo pipefail
# A command that fails without a word still says where. (No "| head" in
# a pipe: with pipefail, the writer it leaves behind may die of SIGPIPE.)
trap 'echo "check_package.sh: line $LINENO: $BASH_COMMAND failed" >&2' ERR
build=$1
version=$2
release_date=$3
source_dir=$(cd "$(dirname "$0")/.." && pwd)
arch=$(dpkg --print-architecture)
maintainer='Vorlund developers <maintainers@vorlund.org>'

fail() { echo "$*" >&2; exit 1; }
deb() { echo "$build/$1_${version}_${arch}.deb"; }
field() { dpkg-deb -f "$(deb "$1")" "$2"; }
# The Depends field one relation a line ("a (>= 1) | b" stays one line).
depends() { field "$1" Depends | tr ',' '\n' | sed 's/^ *//; s/ *$//'; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for p in dbfcheck vorlund; do
  [[ -f "$(deb $p)" ]] || fail "no package at $(deb $p)"
  dpkg-deb -x "$(deb $p)" "$scratch/$p"
done

# What each package holds, exactly: a file in neither list, or in both,
# would be a file the other package lacks or one dpkg refuses to install.
expect_files() {
  local got
  got=$(cd "$scratch/$1" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
  [[ "$got" == "$2" ]] || fail "$1 holds:"$'\n'"$got"$'\n'"expected:"$'\n'"$2"
}
expect_files dbfcheck "usr/bin/dbfcheck
usr/share/bash-completion/completions/dbfcheck
usr/share/doc/dbfcheck/changelog.gz
usr/share/doc/dbfcheck/copyright
usr/share/doc/dbfcheck/third-party-notices
usr/share/man/man1/dbfcheck.1.gz
usr/share/metainfo/org.vorlund.dbfcheck.metainfo.xml"
icons=$(for s in 128 16 24 256 32 48 64; do
  echo "usr/share/icons/hicolor/${s}x${s}/apps/org.vorlund.Vorlund.png"
done)
expect_files vorlund "usr/bin/vorlund
usr/share/applications/org.vorlund.Vorlund.desktop
usr/share/doc/vorlund/changelog.gz
usr/share/doc/vorlund/copyright
$icons
usr/share/icons/hicolor/scalable/apps/org.vorlund.Vorlund.svg
usr/share/man/man1/vorlund.1.gz
usr/share/metainfo/org.vorlund.Vorlund.metainfo.xml"

# Control fields.
for p in dbfcheck vorlund; do
  for pair in "Package=$p" "Version=$version" "Architecture=$arch" \
              "Maintainer=$maintainer" "Source=vorlund" "Homepage="; do
    name=${pair%%=*}
    got=$(field $p "$name")
    [[ "$got" == "${pair#*=}" ]] || fail "$p: $name is '$got', not '${pair#*=}'"
  done
  if dpkg-deb -f "$(deb $p)" | grep -q '://'; then
    fail "$p: a web address in the control data: $(dpkg-deb -f "$(deb $p)")"
  fi
done

# Each its own synopsis (the description's first line).
for pair in "dbfcheck=command line to find and fix header damage in dBASE/FoxPro tables" \
            "vorlund=desktop program to find and fix header damage in dBASE/FoxPro tables"; do
  got=$(field "${pair%%=*}" Description | sed -n 1p)
  [[ "$got" == "${pair#*=}" ]] || fail "${pair%%=*}: synopsis '$got'"
done

# dbfcheck is for servers: the C and C++ runtimes and nothing else (no Qt).
dbfcheck_depends=$(depends dbfcheck)
while read -r relation; do
  case "${relation%% *}" in
    libc6 | libgcc-s1 | libstdc++6) ;;
    *) fail "dbfcheck depends on $relation: $dbfcheck_depends" ;;
  esac
done <<<"$dbfcheck_depends"
for lib in libc6 libstdc++6; do
  grep -q "^$lib " <<<"$dbfcheck_depends" ||
    fail "dbfcheck lacks $lib: $dbfcheck_depends"
done

# vorlund: the dbfcheck of its own version, Qt Widgets, Qt's platform
# plugins, the fonts.
vorlund_depends=$(depends vorlund)
for relation in "dbfcheck (= $version)" qt6-qpa-plugins \
                "fonts-liberation2 | fonts-liberation"; do
  grep -qxF "$relation" <<<"$vorlund_depends" ||
    fail "vorlund lacks '$relation': $vorlund_depends"
done
grep -q '^libqt6widgets6 (>= ' <<<"$vorlund_depends" ||
  fail "vorlund lacks Qt Widgets: $vorlund_depends"

# The changelog's newest entry is this release.
for p in dbfcheck vorlund; do
  zcat "$scratch/$p/usr/share/doc/$p/changelog.gz" >"$scratch/changelog"
  for pair in "Source=vorlund" "Version=$version" "Maintainer=$maintainer"; do
    got=$(dpkg-parsechangelog -l "$scratch/changelog" -S "${pair%%=*}")
    [[ "$got" == "${pair#*=}" ]] ||
      fail "$p changelog: ${pair%%=*} is '$got', not '${pair#*=}'"
  done
  got=$(date -u -d "$(dpkg-parsechangelog -l "$scratch/changelog" -S Date)" +%F)
  [[ "$got" == "$release_date" ]] || fail "$p changelog: dated $got"
done

# The manual pages' headers name the release.
for p in dbfcheck vorlund; do
  got=$(zcat "$scratch/$p/usr/share/man/man1/$p.1.gz" | sed -n 1p)
  [[ "$got" == ".TH ${p^^} 1 \"$release_date\" \"Vorlund $version\" \"User Commands\"" ]] ||
    fail "$p.1 header: $got"
done

# The copyright file: the notice and the licence text of LICENSE.
license_text=$(sed -n '/^Permission/,$p' "$source_dir/LICENSE")
for p in dbfcheck vorlund; do
  copyright="$scratch/$p/usr/share/doc/$p/copyright"
  grep -qx 'Copyright: 2026 The Vorlund developers' "$copyright" ||
    fail "$p: copyright notice missing"
  # The licence paragraph's lines without their indent, " ." as empty.
  got=$(sed -n '/^License: MIT$/{n;/^ /{:a;p;n;/^ /ba}}' "$copyright" |
        sed 's/^ //; s/^\.$//')
  [[ "$got" == "$license_text" ]] || fail "$p: licence text differs: $got"
done

# The metainfo: this release, MIT, its own program, no web address.
check_metainfo() {
  local file=$1 binary=$2
  grep -qF "<release version=\"$version\" date=\"$release_date\"/>" "$file" ||
    fail "$file: not this release"
  grep -qF '<project_license>MIT</project_license>' "$file" ||
    fail "$file: licence"
  [[ $(grep -o '<binary>[^<]*</binary>' "$file") == "<binary>$binary</binary>" ]] ||
    fail "$file: provides other than $binary"
  if grep -q '://' "$file"; then fail "$file: a web address"; fi
}
check_metainfo "$scratch/dbfcheck/usr/share/metainfo/org.vorlund.dbfcheck.metainfo.xml" dbfcheck
check_metainfo "$scratch/vorlund/usr/share/metainfo/org.vorlund.Vorlund.metainfo.xml" vorlund

# The unpacked programs say their version; dbfcheck checks a small tree.
got=$("$scratch/dbfcheck/usr/bin/dbfcheck" --version)
[[ "$got" == "dbfcheck $version" ]] || fail "dbfcheck --version: $got"
got=$(QT_QPA_PLATFORM=offscreen "$scratch/vorlund/usr/bin/vorlund" --version)
[[ "$got" == "vorlund $version" ]] || fail "vorlund --version: $got"

# A table whose header claims 1 record while its size holds 3.
tree="$scratch/tree"
mkdir -p "$tree"
{
  printf '\003\000\000\000\001\000\000\000\040\000\012\000'
  head -c 20 /dev/zero
  printf 'rrrrrrrrrrrrrrrrrrrrrrrrrrrrrr\032'
} >"$tree/Bad.DBF"
status=0
out=$("$scratch/dbfcheck/usr/bin/dbfcheck" "$tree") || status=$?
expected=$'bad.dbf      Recs is 1, s/b 3\nChecked 1 files...'
[[ "$out" == "$expected" && $status -eq 1 ]] || {
  echo "scan gave status $status: $out" >&2; exit 1; }
echo "packages dbfcheck and vorlund $version unpack, hold what they should and run"
