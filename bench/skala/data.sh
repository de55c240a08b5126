# SPDX-License-Identifier: GPL-3.0-or-later
# The ten-year history the scale benchmarks share, sourced by bench/skala/skala.sh and
# bench/baliky/baliky.sh: priprav N makes, in $data_koren/N, vario-sim data of N invoices and
# 10 × N items over 2016–2025 and ten yearly summary PDFs printed for exactly the invoices of each
# year, unless a finished set is there already. Needs $build with vario-sim and souhrn-pdf.
# Sourcing it also makes the run's work folder $prace (gone at exit, with the sample server
# that $server names, started by spust_server and stopped by zastav) and $data_koren
# (SKALA_DATA, or inside $prace).
prace=$(mktemp -d)
data_koren=${SKALA_DATA:-$prace/data}
server=
zastav() { [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null || true; server=; }
# The sample server over the data in folder $1 on a free loopback port: sets $server and $adresa.
spust_server() {
    "$build/vario-sim" --data "$1/data" --port 0 >"$prace/server.txt" 2>&1 &
    server=$!
    for _ in $(seq 300); do grep -q '^port ' "$prace/server.txt" 2>/dev/null && break; sleep 0.1; done
    adresa="127.0.0.1,$(awk '/^port /{print $2; exit}' "$prace/server.txt")"
}
trap 'zastav; rm -rf "$prace"' EXIT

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
