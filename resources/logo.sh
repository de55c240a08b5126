#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Draws the program's logo (logo.png, 364 x 160 RGBA) and its icon (halvidor.ico: 256, 128, 64,
# 48, 32, 24 and 16 pixels, 32-bit) with ImageMagick and DejaVu Sans Bold. Both files are kept in
# git; run this only to change them, then review the pictures.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
pismo=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
modra='#27496d'
docasna=$(mktemp -d)
trap 'rm -rf "$docasna"' EXIT

# The emblem: a white H on a rounded blue square, drawn large and scaled down for each use.
convert -size 512x512 xc:none -fill "$modra" -draw 'roundrectangle 0,0 511,511 96,96' \
    -fill white -font "$pismo" -pointsize 380 -gravity center -annotate +0+8 'H' \
    "$docasna/znak.png"

convert -size 364x160 xc:none \
    \( "$docasna/znak.png" -resize 120x120 \) -gravity NorthWest -geometry +6+20 -composite \
    -fill '#2d2d2d' -font "$pismo" -pointsize 44 -annotate +138+53 'Halvidor' \
    -strip -define png:exclude-chunks=date,time PNG32:logo.png

for s in 256 128 64 48 32 24 16; do
    convert "$docasna/znak.png" -resize "${s}x${s}" -strip PNG32:"$docasna/ikona-$s.png"
done
convert "$docasna"/ikona-{256,128,64,48,32,24,16}.png -strip halvidor.ico
