#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Cutting a 1,200-invoice summary PDF (about 1,500 pages, DejaVu Sans and DejaVu Sans Bold embedded
# whole) against its peers on the same file in the same run: pdftotext (the text pass alone) plus
# qpdf --split-pages (a plain page split with whole fonts in every file).
#   bash bench/pdf/rozdel.sh [BUILD_DIR]
# Goals: time ratio pdfRozdel / (pdftotext + qpdf --split-pages) at most 0.3 and pdfRozdel /
# pdftotext at most 1.0 on a two-core machine (pdfRozdel runs one worker per core it may use, so
# `taskset -c 0,1 bash bench/pdf/rozdel.sh` measures one here; the time on one worker is shown
# beside it); peak
# memory at most 3 × (input + all invoice PDFs); the invoice PDFs a small fraction of the page
# split's bytes. The load average before and after is printed: other work on the machine skews
# the ratio, so measure when it is low.
set -euo pipefail
koren=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-$koren/build-bench-pdf}
cmake -S "$koren" -B "$build" -G Ninja -DHALVIDOR_BENCH=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target souhrn-pdf bench_rozdel -j2 >/dev/null

prace=$(mktemp -d)
trap 'rm -rf "$prace"' EXIT
souhrn="$prace/souhrn-1200.pdf"
"$build/souhrn-pdf" --faktur 1200 "$souhrn"
vstup=$(stat -c %s "$souhrn")

cas() { local z k; z=$(date +%s.%N); "$@" >/dev/null; k=$(date +%s.%N); echo "$k - $z" | bc; }
mensi() { echo "if ($1 < $2) $1 else $2" | bc; }

# Two rounds of ours and the peers, interleaved; the better time of each counts, so a busy
# moment on the machine does not decide the ratio.
zatez_pred=$(cut -d' ' -f1-3 /proc/loadavg)
t_nase=999999 t_jedno=999999 t_text=999999 t_split=999999
for kolo in 1 2; do
    /usr/bin/time -f %M -o "$prace/rss$kolo" "$build/bench/pdf/bench_rozdel" "$souhrn" >"$prace/nase$kolo"
    t_nase=$(mensi "$t_nase" "$(sed -n 's/.*sekund=\([0-9.]*\).*/\1/p' "$prace/nase$kolo")")
    "$build/bench/pdf/bench_rozdel" "$souhrn" 1 >"$prace/jedno$kolo"
    cmp -s <(sed 's/ sekund=.*//' "$prace/nase$kolo") <(sed 's/ sekund=.*//' "$prace/jedno$kolo") ||
        { echo "jedno vlákno dalo jiný výsledek" >&2; exit 1; }
    t_jedno=$(mensi "$t_jedno" "$(sed -n 's/.*sekund=\([0-9.]*\).*/\1/p' "$prace/jedno$kolo")")
    t_text=$(mensi "$t_text" "$(cas pdftotext "$souhrn" "$prace/text.txt")")
    mkdir "$prace/split"
    t_split=$(mensi "$t_split" "$(cas qpdf --split-pages "$souhrn" "$prace/split/strana.pdf")")
    split_bajtu=$(du -sb "$prace/split" | cut -f1)
    split_souboru=$(ls "$prace/split" | wc -l)
    rm -rf "$prace/split"
done

hodnota() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p" "$2"; }
bajtu=$(hodnota bajtu "$prace/nase1")
rss_kb=$(sort -n "$prace/rss1" "$prace/rss2" | tail -1)
echo "vstup:            $vstup B, $(hodnota stran "$prace/nase1") stran, $(hodnota faktur "$prace/nase1") faktur"
echo "zátěž (1/5/15 min): před $zatez_pred, po $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) jader"
echo "pdfRozdel:        $t_nase s (upozornění: $(hodnota upozorneni "$prace/nase1"))"
echo "  jedno vlákno:   $t_jedno s"
echo "pdftotext:        $t_text s"
echo "qpdf split-pages: $t_split s, $split_souboru souborů, $split_bajtu B"
echo "faktury celkem:   $bajtu B = $(echo "scale=4; $bajtu / $split_bajtu" | bc) × rozdělení po stranách"
echo "poměr času:       $(echo "scale=3; $t_nase / ($t_text + $t_split)" | bc) (cíl ≤ 0.3)"
echo "  k pdftotext:    $(echo "scale=3; $t_nase / $t_text" | bc) (cíl ≤ 1.0)"
echo "  jedno vlákno:   $(echo "scale=3; $t_jedno / ($t_text + $t_split)" | bc)"
echo "špička paměti:    $rss_kb kB = $(echo "scale=3; $rss_kb * 1024 / ($vstup + $bajtu)" | bc) × (vstup + výstupy) (cíl ≤ 3)"
