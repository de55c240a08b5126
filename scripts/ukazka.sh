#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The main job against the bundled sample VARIO server: sample data, the server on a free
# loopback port, a summary PDF printed for the period, and a transfer of the period into the
# upload packages. Until the console front end exists this runs the preliminary
# halvidor-ukazka, which chains the finished parts.
set -euo pipefail
koren=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$koren"
b=build
ukazka=$b/ukazka
mkdir -p "$ukazka"
rm -rf "$ukazka/data"

echo "== ukázková data VARIA ($ukazka/data)"
"$b/vario-sim" --generate "$ukazka/data" --firmy 3 --faktur 1200 --polozek 5000 --seed 1

"$b/vario-sim" --data "$ukazka/data" --port 0 --log "$ukazka/server.jsonl" >"$ukazka/server.txt" 2>&1 &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT
for _ in $(seq 100); do grep -q '^port ' "$ukazka/server.txt" 2>/dev/null && break; sleep 0.1; done
port=$(awk '/^port /{print $2; exit}' "$ukazka/server.txt")
echo "== ukázkový SQL server VARIA na 127.0.0.1,$port"

od=2024-01-01
do=2024-12-31
echo "== souhrnné PDF faktur za období $od až $do, jak je tiskne Vario"
"$b/vario-sim" --cisla "$ukazka/data" Data0001 "$od" "$do" >"$ukazka/cisla.txt"
"$b/souhrn-pdf" --cisla "$ukazka/cisla.txt" "$ukazka/souhrn-2024.pdf"

echo "== převod"
echo demo | "$b/tools/ukazka/halvidor-ukazka" "127.0.0.1,$port" demo Data0001 "$od" "$do" \
    "$ukazka/vystup" "$ukazka/souhrn-2024.pdf"
