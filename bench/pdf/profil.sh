#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Where cutting spends its instructions: pdfRozdel on one worker and pdftotext on the same summary
# PDF, each under callgrind, with the instruction counts of the cut's steps. Instruction counts
# do not depend on what else the machine is doing, so two builds compare even on a busy machine.
#   bash bench/pdf/profil.sh [BUILD_DIR] [FAKTUR]       (default 300 invoices; 1,200 takes long)
# The build is Release with debug information, so the steps have names.
set -euo pipefail
koren=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-$koren/build-bench-profil}
faktur=${2:-300}
cmake -S "$koren" -B "$build" -G Ninja -DHALVIDOR_BENCH=ON -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_FLAGS=-g >/dev/null
cmake --build "$build" --target souhrn-pdf bench_rozdel -j2 >/dev/null

prace=$(mktemp -d)
trap 'rm -rf "$prace"' EXIT
souhrn="$prace/souhrn.pdf"
"$build/souhrn-pdf" --faktur "$faktur" "$souhrn" >/dev/null

valgrind --tool=callgrind --callgrind-out-file="$prace/nase" \
    "$build/bench/pdf/bench_rozdel" "$souhrn" 1 >/dev/null 2>"$prace/nase.log"
valgrind --tool=callgrind --callgrind-out-file="$prace/text" pdftotext "$souhrn" "$prace/t.txt" \
    2>"$prace/text.log"

celkem() { sed -n 's/.*I *refs: *//p' "$1" | tr -d ,; }
callgrind_annotate --inclusive=yes --threshold=100 "$prace/nase" >"$prace/nase.txt" 2>/dev/null
# Inclusive instructions of the first function whose name matches.
krok() { grep -m1 -- "$1" "$prace/nase.txt" | awk '{gsub(",", "", $1); print $1}'; }
n=$(celkem "$prace/nase.log")
t=$(celkem "$prace/text.log")
podil() { printf '%.3f' "$(echo "scale=4; ${1:-0} / $t" | bc)"; }
echo "souhrn: $faktur faktur, $(qpdf --show-npages "$souhrn") stran"
echo "pdftotext: $t instrukcí"
echo "pdfRozdel: $n instrukcí = $(podil "$n") × pdftotext, z toho:"
printf '  %s × pdftotext  %s\n' \
    "$(podil "$(krok 'ctiCislaStran.*_Function_handler\|_Function_handler.*ctiCislaStran')")" \
    "text stran (poppler)" \
    "$(podil "$(krok 'QPDF::addPage')")" "kopie stran (qpdf)" \
    "$(podil "$(krok 'pisma.cc:pdf::pdfZmensiPisma')")" "zmenšení písem" \
    "$(podil "$(krok 'pisma.cc:pdf::(anonymous namespace)::zakoduj(')")" "  z toho Flate podmnožin" \
    "$(podil "$(krok 'pisma.cc:pdf::(anonymous namespace)::dekodujPismo')")" \
    "  z toho čtení a dekódování písem" \
    "$(podil "$(krok 'pisma.cc:pdf::pdfZapisDoPameti')")" "zápis PDF (qpdf)"
