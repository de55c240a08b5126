#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A ten-year history at growing size: vario-sim data of N invoices and 10 × N items over
# 2016–2025, ten yearly summary PDFs printed for exactly the invoices of each year, and a whole
# console transfer of build/halvidor over the ten years with all ten PDFs. For each size the
# same transfer also runs without PDFs and with the first year's PDF alone, so the memory that
# the cut invoices add shows apart from the tables and from the size of one summary PDF. The
# phases are timed from the moments the log lines appear.
#   bash bench/skala/skala.sh [BUILD_DIR] [N ...]        (default N: 10000 30000 100000)
# SKALA_DATA=FOLDER keeps the generated data and PDFs there for later runs (generated when
# missing); without it they go to a temporary folder.
# The peer of the cut is the text pass alone: pdftotext over the same ten PDFs, as many at a time
# as the process may use cores (nproc), timed in the same run. Run the whole script under
# taskset to measure a smaller machine: the transfer and the peer then get the same cores.
# Goals: the whole transfer of 30,000 invoices at most 3.0 × the text pass on all cores and
# 2.5 × on two (taskset -c 0,1); 100,000 at most 25 s on all cores and 90 s on two; at most 1 s
# from the last line to the process's end; at most 1.2 × the export folder's bytes written to the
# disk; peak memory at most 1 GB at 100,000 invoices, and ten PDFs no more than one of them
# (nothing grows with the number of cut invoices).
set -euo pipefail
koren=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-$koren/build-bench}
shift || true
velikosti=("$@")
[ ${#velikosti[@]} -gt 0 ] || velikosti=(10000 30000 100000)
cmake -S "$koren" -B "$build" -G Ninja -DHALVIDOR_BENCH=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target halvidor vario-sim souhrn-pdf -j2 >/dev/null

source "$koren/bench/skala/data.sh"

# One console transfer of the ten years into $prace/ven; leaves "seconds peak-kB user-s sys-s
# 512-byte-blocks-written" in $prace/cas, every printed line behind the moment it came in
# $prace/log and the moment the process ended in $prace/konec.
prevod() {
    local d=$1
    shift
    rm -rf "$prace/ven"
    echo demo | /usr/bin/time -f "%e %M %U %S %O" -o "$prace/cas" "$build/halvidor" -konzole \
        -server "$adresa" -uzivatel demo -databaze Data0001 -od 2016-01-01 -do 2025-12-31 \
        -vystup "$prace/ven" "$@" 2>&1 |
        while IFS= read -r radek; do printf '%s %s\n' "$EPOCHREALTIME" "$radek"; done >"$prace/log" ||
        true
    echo "$EPOCHREALTIME" >"$prace/konec"
    grep -q ' Hotovo – složka ' "$prace/log" || { cat "$prace/log" >&2; exit 1; }
}

# Seconds between the first line and the first line matching a pattern (the last one with -l).
doba() {
    local z k
    z=$(head -1 "$prace/log" | cut -d' ' -f1)
    if [ "$1" = -l ]; then k=$(grep -- "$2" "$prace/log" | tail -1 | cut -d' ' -f1)
    else k=$(grep -m1 -- "$1" "$prace/log" | cut -d' ' -f1); fi
    printf '%.1f' "$(echo "$k - $z" | bc)"
}

# The text pass alone over the ten PDFs, one pdftotext per core at a time.
textovyPruchod() {
    local z k
    z=$(date +%s.%N)
    printf '%s\0' "$1"/*.pdf | xargs -0 -P "$(nproc)" -I{} pdftotext {} /dev/null
    k=$(date +%s.%N)
    printf '%.1f' "$(echo "$k - $z" | bc)"
}

# Czech letters take two bytes, which printf counts as two columns: the header is laid out by hand.
echo "faktur  paměť    s 1 PDF    bez PDF   čas        CPU       dotazy    řezání    text      poměr  balíky    po konci  zapsáno/výstup  bez PDF   zátěž před/po"
for n in "${velikosti[@]}"; do
    priprav "$n"
    d=$data_koren/$n
    spust_server "$d"

    zatez_pred=$(cut -d' ' -f1 /proc/loadavg)
    prevod "$d"
    read -r t_bez k_bez _ _ <"$prace/cas"
    prevod "$d" -pdf "$d/pdf/2016.pdf"
    read -r _ k_jedno _ _ <"$prace/cas"
    prevod "$d" -pdf "$d/pdf"
    read -r t_s k_s u_s s_s o_s <"$prace/cas"
    # What the disk was given, against what the export folder holds.
    vystup=$(du -sb "$prace"/ven/* | awk '{s += $1} END {print s}')
    zapsano=$(echo "scale=2; $o_s * 512 / $vystup" | bc)
    po_konci=$(printf '%.1f' "$(echo "$(cat "$prace/konec") - $(grep 'Součet pro kontrolu' "$prace/log" | cut -d' ' -f1)" | bc)")
    grep -q " PDF přiřazeno $n faktur, bez PDF 0, " "$prace/log" ||
        { echo "převod $n: ne všechna PDF přiřazena" >&2; grep PDF "$prace/log" >&2; exit 1; }
    # Queries end with the counts line, the cut with the last count of a PDF, the packages
    # with the PDF summary.
    t_dotazy=$(doba ' Faktur ')
    t_rez=$(doba -l ' faktur [0-9]*$')
    t_bal=$(doba ' PDF přiřazeno ')
    baliku=$(ls "$prace"/ven/*/*.zip | wc -l)
    zastav
    t_text=$(textovyPruchod "$d/pdf")
    rezani=$(echo "$t_rez - $t_dotazy" | bc)
    printf '%-7s %-8s %-10s %-9s %-10s %-9s %-9s %-9s %-9s %-6s %-9s %-9s %-15s %-9s %s\n' "$n" \
        "$((k_s / 1024)) MB" "$((k_jedno / 1024)) MB" "$((k_bez / 1024)) MB" "$t_s s" \
        "$(echo "$u_s + $s_s" | bc) s" "$t_dotazy s" "$rezani s" "$t_text s" \
        "$(echo "scale=2; $t_s / $t_text" | bc)" "$(echo "$t_bal - $t_rez" | bc) s" "$po_konci s" \
        "$zapsano" "$t_bez s" "$zatez_pred/$(cut -d' ' -f1 /proc/loadavg)"
    echo "$n $t_s $k_s $k_jedno $u_s $s_s" >>"$prace/krivka"
done
echo "(text: pdftotext nad deseti PDF, $(nproc) najednou; poměr: celý převod / text)"
echo "(paměť: špička s deseti PDF, s jedním PDF roku 2016 a bez PDF; $baliku balíků u největšího)"

# The goals, from the smallest and the largest size measured.
read -r n1 t1 _ _ u1 s1 < <(head -1 "$prace/krivka")
read -r n2 t2 k2 kj2 u2 s2 < <(tail -1 "$prace/krivka")
echo "největší: špička $((k2 / 1024)) MB (cíl ≤ 1024 MB)"
echo "deset PDF proti jednomu při $n2: $(((k2 - kj2) / 1024)) MB navíc za $((n2 - n2 / 10)) faktur navíc (cíl: neroste)"
echo "čas $n2 / $n1: $(echo "scale=2; $t2 / $t1" | bc) ×, CPU $(echo "scale=2; ($u2 + $s2) / ($u1 + $s1)" | bc) × (cíl pro 100000 / 10000: ≤ 11)"
