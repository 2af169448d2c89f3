#!/usr/bin/env bash
# Draws the application icon, a teal Z on the console's dark background, and packs it as
# assets/icons/zentavohq.png (256 px) and assets/icons/zentavohq.ico (16 to 256 px).
# Needs ImageMagick 6 (`convert`). Colours are the theme's BG, SURFACE_3 and ACCENT tokens.
set -euo pipefail
cd "$(dirname "$0")/../.."
out=assets/icons
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

bg='#080A10'
edge='#222A38'
accent='#2FE6C8'

# Drawn at 1024 px and scaled down, so every size gets smooth edges.
master="$work/master.png"
convert -size 1024x1024 xc:none \
    -fill "$bg" -stroke "$edge" -strokewidth 20 \
    -draw 'roundrectangle 18,18 1005,1005 224,224' \
    -fill none -stroke "$accent" -strokewidth 128 \
    -draw 'stroke-linejoin round stroke-linecap round polyline 318,322 706,322 318,702 706,702' \
    -fill "$accent" -stroke none \
    -draw 'circle 790,234 790,286' \
    "$master"

convert "$master" -filter Lanczos -resize 256x256 -strip "$out/zentavohq.png"

sizes=(16 24 32 48 64 128 256)
frames=()
for size in "${sizes[@]}"; do
    frames+=("$work/$size.png")
    convert "$master" -filter Lanczos -resize "${size}x${size}" -strip "PNG32:$work/$size.png"
done
convert "${frames[@]}" "$out/zentavohq.ico"
identify "$out/zentavohq.ico"
