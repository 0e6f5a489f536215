#!/usr/bin/env bash
# Makes docs/screenshot-windows.png and docs/question-windows.png: the
# Windows window after a run over a small tree of tables, and its re-link
# question box, drawn by Wine on a virtual X server (Xvfb). Wine draws with
# its own stand-in fonts, so the pictures show Wine's rendering, not
# Windows'.
#   scripts/screenshot-windows.sh [WINDOW.png QUESTION.png]
set -euo pipefail
cd "$(dirname "$0")/.."
window_out="${1:-docs/screenshot-windows.png}"
question_out="${2:-docs/question-windows.png}"
build="${WINDOWS_BUILD:-build-windows}"

bash scripts/install-deps.sh
bash scripts/install-deps.sh windows
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake >/dev/null
fi
cmake --build "$build" -j2 --target win_screenshot

work="$(mktemp -d /tmp/vorlund-winshot.XXXXXX)"
prefix="$work/wine-prefix"
cleanup() {
  scripts/wine-run.sh --prefix "$prefix" --remove || true
  rm -rf "$work"
}
trap cleanup EXIT

source scripts/sample-tree.sh
make_sample_tree "$work/data" --with-index

# Wine draws the caption buttons with glyphs of the Marlett font; a prefix
# that cannot find it shows "0 1 r" in their place. Wine's own Marlett
# (fonts-wine) goes into the prefix's Fonts folder, where Wine loads every
# font it finds.
scripts/wine-run.sh --prefix "$prefix" --init
marlett=/usr/share/wine/fonts/marlett.ttf
[[ -f $marlett ]] || { echo "screenshot: no $marlett (fonts-wine)" >&2; exit 1; }
cp "$marlett" "$prefix/drive_c/windows/Fonts/"

mkdir -p "$(dirname "$window_out")" "$(dirname "$question_out")"
exe="$PWD/$build/bin/win_screenshot.exe"
window_png=$(realpath -m "$window_out")
question_png=$(realpath -m "$question_out")
# With no window manager on the X server, Wine draws the frames and
# captions itself, as Windows would (scripts/wine-run.sh sets it up so).
shoot() {
  # From inside the scratch directory the box reads "data", and the
  # directory lines stay short.
  cd "$tree_parent"
  "$OLDPWD/scripts/wine-run.sh" --keep-display --prefix "$prefix" "$exe" \
    data "Z:$window_png" "Z:$question_png"
}
export -f shoot
tree_parent="$work"
export prefix tree_parent exe window_png question_png
scripts/with-xvfb.sh --size 800x600 -- bash -c shoot
echo "screenshot: wrote $window_out and $question_out"
