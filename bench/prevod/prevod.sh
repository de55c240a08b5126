#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A whole console transfer from the sample server (1,200 invoices, 5,000 items, a summary PDF of
# 1,560 pages) against the sum of its phases measured alone, in the same run.
#   bash bench/prevod/prevod.sh [BUILD_DIR]
# Goal: the whole adds at most 10 % to the sum of its phases. Also reports peak memory.
set -euo pipefail
koren=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-$koren/build-bench}
cmake -S "$koren" -B "$build" -G Ninja -DHALVIDOR_BENCH=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target halvidor vario-sim souhrn-pdf bench_faze -j2 >/dev/null

prace=$(mktemp -d)
server=
uklid() { [ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$prace"; }
trap uklid EXIT
"$build/vario-sim" --generate "$prace/data" --firmy 1 --faktur 1200 --polozek 5000 --seed 1
"$build/vario-sim" --data "$prace/data" --port 0 >"$prace/server.txt" 2>&1 &
server=$!
for _ in $(seq 100); do grep -q '^port ' "$prace/server.txt" 2>/dev/null && break; sleep 0.1; done
adresa="127.0.0.1,$(awk '/^port /{print $2; exit}' "$prace/server.txt")"
od=2022-01-01 do=2025-12-31
"$build/vario-sim" --cisla "$prace/data" Data0001 $od $do >"$prace/cisla.txt"
"$build/souhrn-pdf" --cisla "$prace/cisla.txt" "$prace/souhrn.pdf"
stran=$(qpdf --show-npages "$prace/souhrn.pdf")

mensi() { echo "if ($1 < $2) $1 else $2" | bc; }
hodnota() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p" "$2"; }
# Two rounds, interleaved; the better time of each counts.
t_cely=999999 t_dotazy=999999 t_rezani=999999 t_baliky=999999 rss=0
for kolo in 1 2; do
    rm -rf "$prace/ven"
    echo demo | /usr/bin/time -f "%e %M" -o "$prace/cas" "$build/halvidor" -konzole -server "$adresa" \
        -uzivatel demo -databaze Data0001 -od $od -do $do -vystup "$prace/ven" -pdf "$prace/souhrn.pdf" \
        >"$prace/log"
    read -r t k <"$prace/cas"
    t_cely=$(mensi "$t_cely" "$t")
    ((k > rss)) && rss=$k
    rm -rf "$prace/faze"
    echo demo | "$build/bench/prevod/bench_faze" "$adresa" demo Data0001 $od $do "$prace/souhrn.pdf" \
        "$prace/faze" >"$prace/faze.txt"
    t_dotazy=$(mensi "$t_dotazy" "$(hodnota dotazy "$prace/faze.txt")")
    t_rezani=$(mensi "$t_rezani" "$(hodnota rezani "$prace/faze.txt")")
    t_baliky=$(mensi "$t_baliky" "$(hodnota baliky "$prace/faze.txt")")
done
soucet=$(echo "$t_dotazy + $t_rezani + $t_baliky" | bc)
echo "převod:         $(grep -c . "$prace/cisla.txt") faktur, $stran stran PDF, $(ls "$prace"/ven/*/*.zip | wc -l) balíků"
echo "celý převod:    $t_cely s, špička paměti $((rss / 1024)) MB"
echo "dotazy:         $t_dotazy s"
echo "řezání PDF:     $t_rezani s"
echo "zápis balíků:   $t_baliky s"
echo "poměr:          $(echo "scale=3; $t_cely / $soucet" | bc) × součet fází (cíl ≤ 1.10)"
