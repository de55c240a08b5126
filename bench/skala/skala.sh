#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A ten-year history at growing size: vario-sim data of N invoices and 10 × N items over
# 2016–2025, ten yearly summary PDFs printed for exactly the invoices of each year, and a whole
# console transfer of build/halvidor over the ten years with all ten PDFs. For each size the
# same transfer also runs without PDFs, so the memory that the cut invoices add shows apart from
# the tables.
#   bash bench/skala/skala.sh [BUILD_DIR] [N ...]        (default N: 10000 30000 100000)
# SKALA_DATA=FOLDER keeps the generated data and PDFs there for later runs (generated when
# missing); without it they go to a temporary folder.
# Goals: peak memory at most 1 GB at 100,000 invoices; the peak with PDFs above the peak
# without them by an amount that does not grow with N; the 100,000 run at most 11 × the
# 10,000 run.
set -euo pipefail
koren=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-$koren/build-bench}
shift || true
velikosti=("$@")
[ ${#velikosti[@]} -gt 0 ] || velikosti=(10000 30000 100000)
cmake -S "$koren" -B "$build" -G Ninja -DHALVIDOR_BENCH=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target halvidor vario-sim souhrn-pdf -j2 >/dev/null

prace=$(mktemp -d)
data_koren=${SKALA_DATA:-$prace/data}
server=
zastav() { [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null || true; server=; }
trap 'zastav; rm -rf "$prace"' EXIT

# Data and PDFs for N invoices, unless a finished set is there already.
priprav() {
    local n=$1 d=$data_koren/$1
    [ -f "$d/hotovo" ] && return
    rm -rf "$d"
    mkdir -p "$d/pdf"
    "$build/vario-sim" --generate "$d/data" --firmy 1 --faktur "$n" --polozek $((10 * n)) \
        --seed 1 --roky 2016-2025 >/dev/null
    for rok in $(seq 2016 2025); do
        "$build/vario-sim" --cisla "$d/data" Data0001 "$rok-01-01" "$rok-12-31" >"$d/pdf/$rok.txt"
        "$build/souhrn-pdf" --cisla "$d/pdf/$rok.txt" "$d/pdf/$rok.pdf" >/dev/null
    done
    touch "$d/hotovo"
}

# One console transfer of the ten years into $prace/ven; leaves "seconds peak-kB" in $prace/cas.
prevod() {
    local d=$1
    shift
    rm -rf "$prace/ven"
    echo demo | /usr/bin/time -f "%e %M" -o "$prace/cas" "$build/halvidor" -konzole \
        -server "$adresa" -uzivatel demo -databaze Data0001 -od 2016-01-01 -do 2025-12-31 \
        -vystup "$prace/ven" "$@" >"$prace/log" 2>&1 || { cat "$prace/log" >&2; exit 1; }
}

printf '%-8s %-9s %-12s %-12s %-12s %-12s %-8s %s\n' faktur polozek "čas s PDF" "paměť s PDF" \
    "čas bez PDF" "paměť bez" "balíků" "zátěž před/po"
for n in "${velikosti[@]}"; do
    priprav "$n"
    d=$data_koren/$n
    "$build/vario-sim" --data "$d/data" --port 0 >"$prace/server.txt" 2>&1 &
    server=$!
    for _ in $(seq 300); do grep -q '^port ' "$prace/server.txt" 2>/dev/null && break; sleep 0.1; done
    adresa="127.0.0.1,$(awk '/^port /{print $2; exit}' "$prace/server.txt")"

    zatez_pred=$(cut -d' ' -f1 /proc/loadavg)
    prevod "$d"
    read -r t_bez k_bez <"$prace/cas"
    prevod "$d" -pdf "$d/pdf"
    read -r t_s k_s <"$prace/cas"
    grep -q "^PDF přiřazeno $n faktur, bez PDF 0, " "$prace/log" ||
        { echo "převod $n: ne všechna PDF přiřazena" >&2; grep PDF "$prace/log" >&2; exit 1; }
    baliku=$(ls "$prace"/ven/*/*.zip | wc -l)
    zastav
    printf '%-8s %-9s %-12s %-12s %-12s %-12s %-8s %s\n' "$n" $((10 * n)) "$t_s s" \
        "$((k_s / 1024)) MB" "$t_bez s" "$((k_bez / 1024)) MB" "$baliku" \
        "$zatez_pred/$(cut -d' ' -f1 /proc/loadavg)"
    echo "$n $t_s $k_s $t_bez $k_bez" >>"$prace/krivka"
done

# The goals, from the smallest and the largest size measured.
read -r n1 t1 k1 _ kb1 < <(head -1 "$prace/krivka")
read -r n2 t2 k2 _ kb2 < <(tail -1 "$prace/krivka")
echo "největší: špička $((k2 / 1024)) MB (cíl ≤ 1024 MB)"
echo "paměť PDF navíc: $(((k1 - kb1) / 1024)) MB při $n1, $(((k2 - kb2) / 1024)) MB při $n2 (cíl: neroste)"
echo "čas $n2 / $n1: $(echo "scale=2; $t2 / $t1" | bc) × (cíl pro 100000 / 10000: ≤ 11)"
