#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, but only those
# that are missing, so a second run costs one dpkg query.
#   scripts/install-deps.sh            core, window and test packages
#   scripts/install-deps.sh windows    also the mingw-w64 toolchain, Wine and
#                                      the Windows installer's tools
#   scripts/install-deps.sh bench      also what make bench needs
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qt6-base-dev libgl-dev libxcb1-dev
  libcli11-dev nlohmann-json3-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  strace time util-linux
  fuse3 libfuse3-dev
  fontconfig fonts-dejavu-core fonts-liberation
  xvfb xauth openbox xdotool wmctrl x11-utils
  librsvg2-bin
  dpkg-dev desktop-file-utils appstream man-db groff-base bsdextrautils
  lintian
)
for group in "$@"; do
  case "$group" in
    windows) packages+=(g++-mingw-w64-x86-64-posix wine64 fonts-wine nsis icoutils) ;;
    bench) ;;  # the file server stand-in's FUSE is a test package too
    *) echo "install-deps: unknown group $group" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -ne 0 ]]; then
  echo "install-deps: missing packages: ${missing[*]}" >&2
  echo "install-deps: run as root, or install them with apt-get" >&2
  exit 1
fi
echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
