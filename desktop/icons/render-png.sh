#!/usr/bin/env bash
# Renders the icon's PNG sizes from the SVG (librsvg's rsvg-convert). The PNGs are committed, so a
# build needs no rasteriser; run this after changing the SVG. rsvg-convert writes no time stamp or
# other varying chunk: the same SVG gives the same bytes.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
name=org.sorvimend.Sorvimend
for size in 16 22 24 32 48 64 128 256; do
  mkdir -p "$here/$size"
  rsvg-convert --width "$size" --height "$size" "$here/$name.svg" --output "$here/$size/$name.png"
done
