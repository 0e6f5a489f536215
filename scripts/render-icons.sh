#!/usr/bin/env bash
# Renders data/icons/vorlund.svg to the PNG sizes the program embeds. The PNGs
# are committed, so only a change to the SVG needs this (rsvg-convert comes
# with librsvg2-bin, which scripts/install-deps.sh installs).
set -euo pipefail
cd "$(dirname "$0")/../data/icons"
for size in 16 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" vorlund.svg -o "vorlund-$size.png"
done
