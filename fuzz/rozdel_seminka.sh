#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Writes the seeds of fuzz_rozdel into fuzz/corpus/rozdel: summary PDFs from souhrn-pdf whose
# fonts are cut down by pyftsubset (fonttools) to the characters the generator draws, so each
# seed stays a few kilobytes while still carrying Type0 / Identity-H fonts with FontFile2.
# Usage: fuzz/rozdel_seminka.sh BUILD_DIR_WITH_souhrn-pdf
set -eu
build=${1:?build folder with souhrn-pdf}
tady=$(cd "$(dirname "$0")" && pwd)
ven="$tady/corpus/rozdel"
docasne=$(mktemp -d)
trap 'rm -rf "$docasne"' EXIT
mkdir -p "$ven"

# Every character the generator draws: its full output run through pdftotext.
"$build/souhrn-pdf" --faktur 20 --vse "$docasne/vse.pdf"
pdftotext "$docasne/vse.pdf" "$docasne/znaky.txt"
printf 'Číslo dokladu:číslo0123456789ABFV-/_.' >> "$docasne/znaky.txt"
for f in /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf \
         /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf \
         /usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf; do
    pyftsubset "$f" --text-file="$docasne/znaky.txt" --layout-features= --no-hinting \
        --output-file="$docasne/$(basename "$f")"
done
p1="$docasne/DejaVuSans.ttf" p2="$docasne/DejaVuSans-Bold.ttf" p3="$docasne/LiberationSans-Regular.ttf"

"$build/souhrn-pdf" --pismo "$p1" --pismo "$p2" --bez-obrazku --faktur 2 --delky 1,2 \
    "$ven/dve-faktury-3-strany.pdf"
"$build/souhrn-pdf" --pismo "$p1" --pismo "$p2" --pismo "$p3" --vse --zdedene-zdroje \
    --strany '|Číslo dokladu: A|Číslo dokladu: A|číslo dokladu: B|Číslo\ndokladu : 2024/7' \
    "$ven/vse-a-a-b.pdf"
"$build/souhrn-pdf" --pismo "$p1" --bez-obrazku --strany '|' "$ven/bez-stitku.pdf"
ls -l "$ven"
