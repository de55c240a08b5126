#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Writing packages, this tree against another build, side by side: for each size the ten-year
# history of bench/skala/skala.sh (N invoices, 10 × N items, ten yearly summary PDFs) goes
# through a whole console transfer of each build in turn, ROUNDS times, on the CPUs the run is
# given (taskset narrows them; the writers follow). The packages phase runs from the last
# "faktur N" line of the cut to "Balíky ověřeny"; the best round of each build counts. The
# packages of the last round of this tree are then checked again by bench_overeni on one
# thread: the read-back check's cost, set against this tree's transfer.
#   bash bench/baliky/baliky.sh OTHER_BUILD [N ...]      (default N: 10000 30000)
# OTHER_BUILD holds a Release halvidor (e.g. the base commit built in a second worktree).
# SKALA_DATA=FOLDER keeps the generated data as skala.sh does; BALIKY_KOL=ROUNDS (default 2).
# Goal: the packages phase at most a quarter of the other build's, the check at most 5 % of a
# whole transfer.
set -euo pipefail
koren=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$koren/build-bench
jiny=$(cd "$1" && pwd)
shift
velikosti=("$@")
[ ${#velikosti[@]} -gt 0 ] || velikosti=(10000 30000)
kol=${BALIKY_KOL:-2}
cmake -S "$koren" -B "$build" -G Ninja -DHALVIDOR_BENCH=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target halvidor vario-sim souhrn-pdf bench_overeni -j2 >/dev/null

source "$koren/bench/skala/data.sh"

# One transfer by BUILD of the ten years; prints "packages-s whole-s peak-MB".
prevod() {
    local b=$1 d=$2
    rm -rf "$prace/ven"
    echo demo | /usr/bin/time -f "%e %M" -o "$prace/cas" "$b/halvidor" -konzole \
        -server "$adresa" -uzivatel demo -databaze Data0001 -od 2016-01-01 -do 2025-12-31 \
        -vystup "$prace/ven" -pdf "$d/pdf" 2>&1 |
        while IFS= read -r radek; do printf '%s %s\n' "$EPOCHREALTIME" "$radek"; done >"$prace/log" ||
        true
    grep -q ' Balíky ověřeny: ' "$prace/log" || { cat "$prace/log" >&2; exit 1; }
    local z k
    z=$(grep -- ' faktur [0-9]*$' "$prace/log" | tail -1 | cut -d' ' -f1)
    k=$(grep -m1 -- ' Balíky ověřeny: ' "$prace/log" | cut -d' ' -f1)
    read -r t m <"$prace/cas"
    printf '%.2f %.2f %d\n' "$(echo "$k - $z" | bc)" "$t" $((m / 1024))
}

mensi() { echo "if ($1 < $2) $1 else $2" | bc; }

echo "faktur  balíky jiný  balíky tento  poměr   celý jiný  celý tento  paměť jiný/tento  ověření  podíl"
for n in "${velikosti[@]}"; do
    priprav "$n"
    d=$data_koren/$n
    spust_server "$d"
    bj=999999 cj=999999 bt=999999 ct=999999 mj=0 mt=0
    for _ in $(seq "$kol"); do
        read -r b c m < <(prevod "$jiny" "$d")
        bj=$(mensi "$bj" "$b") cj=$(mensi "$cj" "$c")
        ((m > mj)) && mj=$m
        read -r b c m < <(prevod "$build" "$d")
        bt=$(mensi "$bt" "$b") ct=$(mensi "$ct" "$c")
        ((m > mt)) && mt=$m
    done
    zastav
    overeni=$("$build/bench/baliky/bench_overeni" "$prace"/ven/*/*.zip | sed -n 's/.* ověření \([0-9.]*\) s.*/\1/p')
    printf '%-7s %-12s %-13s %-7s %-10s %-11s %-17s %-8s %s\n' "$n" "$bj s" "$bt s" \
        "$(echo "scale=2; $bt / $bj" | bc)" "$cj s" "$ct s" "$mj/$mt MB" "$overeni s" \
        "$(echo "scale=1; 100 * $overeni / $(nproc) / $ct" | bc) %"
done
echo "(ověření: bench_overeni na jednom vlákně; podíl: jeho čas rozdělený na $(nproc) jader proti celému převodu tohoto stromu)"
