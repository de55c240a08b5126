#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Peak memory of one large summary PDF by the number of cores: the 30,000 invoices of the
# ten-year history (data.sh) printed into a single summary of some 39,000 pages, cut by a whole
# console transfer under taskset on 2, 4 and 8 cores and on all of them, against the same transfer
# without PDFs. The workers are bounded by memory as well as by cores, so the peak must not grow
# with the cores.
#   bash bench/skala/pamet.sh [BUILD_DIR] [N]        (default N: 30000)
# SKALA_DATA as for skala.sh.
# Goal: at most 1 GB, and at most 450 MB over the transfer without PDFs, on every core count.
set -euo pipefail
koren=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-$koren/build-bench}
n=${2:-30000}
cmake -S "$koren" -B "$build" -G Ninja -DHALVIDOR_BENCH=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target halvidor vario-sim souhrn-pdf -j"$(nproc)" >/dev/null

source "$koren/bench/skala/data.sh"
priprav "$n"
d=$data_koren/$n
if [ ! -f "$d/jeden/hotovo" ]; then
    mkdir -p "$d/jeden"
    cat "$d"/pdf/*.txt >"$d/jeden/cisla.txt"
    "$build/souhrn-pdf" --cisla "$d/jeden/cisla.txt" "$d/jeden/souhrn.pdf" >/dev/null
    touch "$d/jeden/hotovo"
fi
spust_server "$d"

# "seconds peak-kB" of one transfer on the cores given (taskset's list, or "vse").
prevod() {
    local jadra=$1
    shift
    local ts=()
    [ "$jadra" = vse ] || ts=(taskset -c "$jadra")
    rm -rf "$prace/ven"
    echo demo | /usr/bin/time -f "%e %M" -o "$prace/cas" "${ts[@]}" "$build/halvidor" -konzole \
        -server "$adresa" -uzivatel demo -databaze Data0001 -od 2016-01-01 -do 2025-12-31 \
        -vystup "$prace/ven" "$@" >"$prace/log" 2>&1
    grep -q '^Hotovo – složka ' "$prace/log" || { cat "$prace/log" >&2; exit 1; }
    cat "$prace/cas"
}

stran=$(pdfinfo "$d/jeden/souhrn.pdf" | awk '/^Pages:/{print $2}')
read -r _ bez < <(prevod vse)
echo "jedno souhrnné PDF: $n faktur, $stran stran; bez PDF špička $((bez / 1024)) MB"
echo "jader  čas       špička    nad převodem bez PDF"
posledni=$(($(nproc) - 1))
for jadra in 0-1 0-3 0-7 vse; do
    if [ "$jadra" != vse ] && [ "${jadra#0-}" -gt "$posledni" ]; then continue; fi
    read -r t k < <(prevod "$jadra" -pdf "$d/jeden/souhrn.pdf")
    pocet=$([ "$jadra" = vse ] && nproc || echo $((${jadra#0-} + 1)))
    printf '%-6s %-9s %-9s %s\n' "$pocet" "$t s" "$((k / 1024)) MB" "$(((k - bez) / 1024)) MB"
done
echo "(cíl: špička nejvýš 1024 MB a nejvýš 450 MB nad převodem bez PDF, na každém počtu jader)"
