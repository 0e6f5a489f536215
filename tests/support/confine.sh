#!/usr/bin/env bash
# Runs a command in a private mount namespace in which every file system is
# read-only but the paths named, so that a command that goes wrong (a repair
# whose directory a fault widened to "/") can change nothing else. Refuses
# to run the command (status 125) when that cannot be made sure of; needs
# root, as unshare does.
#   confine.sh WRITABLE_PATH... -- COMMAND [ARGS...]
set -euo pipefail

if [[ ${VORLUND_CONFINED:-} != 1 ]]; then
  # The new namespace's mounts are private copies: nothing done to them
  # reaches the rest of the machine.
  VORLUND_CONFINED=1 exec unshare --mount --propagation private "$0" "$@"
fi

fail() {
  echo "confine.sh: $*" >&2
  exit 125
}

writable=()
while [[ $# -gt 0 && $1 != -- ]]; do
  [[ -e $1 ]] || fail "no such path: $1"
  writable+=("$(realpath "$1")")
  shift
done
[[ $# -ge 2 ]] || fail "usage: confine.sh WRITABLE_PATH... -- COMMAND [ARGS...]"
shift

# Each writable path becomes a mount of its own, then every mount is made
# read-only, then the writable ones writable again.
for path in "${writable[@]}"; do
  mount --bind "$path" "$path" || fail "cannot bind $path"
done
mount_points() {
  # Field 5 of mountinfo, with its octal escapes (\040 for a blank) undone.
  awk '{print $5}' /proc/self/mountinfo | while read -r point; do
    printf '%b\n' "$point"
  done | sort -u
}
while read -r point; do
  mount -o remount,bind,ro "$point" 2>/dev/null || true
done < <(mount_points)
for path in "${writable[@]}"; do
  mount -o remount,bind,rw "$path" || fail "cannot make $path writable"
done

# Make sure: every mount but the writable ones is read-only now. Where
# mounts are stacked on one point only the last, the one paths reach,
# counts.
is_writable_path() {
  local path
  for path in "${writable[@]}"; do [[ $1 == "$path" ]] && return 0; done
  return 1
}
declare -A options_of
while read -r point options; do
  options_of[$(printf '%b' "$point")]=$options
done < <(awk '{print $5, $6}' /proc/self/mountinfo)
for point in "${!options_of[@]}"; do
  is_writable_path "$point" && continue
  options=${options_of[$point]}
  [[ $options == ro || $options == ro,* ]] || fail "$point is still writable"
done

# The working directory was entered before the mounts: enter it again
# through them.
cd -- "$PWD"
exec "$@"
