#!/usr/bin/env bash
# Makes docs/screenshot.png: the main window after a run over a small tree of
# tables, drawn on a virtual X server (Xvfb), so the picture can be made
# again on any machine.
#   scripts/screenshot.sh [OUT.png]
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-docs/screenshot.png}"
build="${BUILD:-build}"

bash scripts/install-deps.sh
if [[ ! -x "$build/bin/window_screenshot" ]]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j2 --target window_screenshot
fi

work="$(mktemp -d /tmp/vorlund-shot.XXXXXX)"
trap 'rm -rf "$work"' EXIT

# The sample tree, in $work/data.
source scripts/sample-tree.sh
make_sample_tree "$work/data"

mkdir -p "$(dirname "$out")"
bin="$PWD/$build/bin/window_screenshot"
shot="$PWD/$out"
# From inside the scratch directory the box reads "data", and the directory
# lines stay short.
xvfb="$PWD/scripts/with-xvfb.sh"
(cd "$work" && bash "$xvfb" --size 800x600 --dpi 96 -- "$bin" data "$shot")
echo "screenshot: wrote $out"
