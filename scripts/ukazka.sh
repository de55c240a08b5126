#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The main job against the bundled sample VARIO server: sample data, the server on a free
# loopback port, a summary PDF printed for the period, and a complete console transfer of the
# period into the upload packages with build/halvidor. The SQL login's password comes through
# standard input, as a script would give it.
set -euo pipefail
koren=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$koren"
b=build
ukazka=$b/ukazka
mkdir -p "$ukazka"
rm -rf "$ukazka/data"

echo "== ukázková data VARIA ($ukazka/data)"
"$b/vario-sim" --generate "$ukazka/data" --firmy 3 --faktur 1200 --polozek 5000 --seed 1

server=
zastav() { [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null || true; }
trap zastav EXIT
trap 'exit 130' INT TERM
"$b/vario-sim" --data "$ukazka/data" --port 0 --log "$ukazka/server.jsonl" >"$ukazka/server.txt" 2>&1 &
server=$!
for _ in $(seq 100); do grep -q '^port ' "$ukazka/server.txt" 2>/dev/null && break; sleep 0.1; done
port=$(awk '/^port /{print $2; exit}' "$ukazka/server.txt")
if [ -z "$port" ]; then
    echo "ukázkový server se nespustil:" >&2
    cat "$ukazka/server.txt" >&2
    exit 1
fi
echo "== ukázkový SQL server VARIA na 127.0.0.1,$port"

od=2024-01-01
do=2024-12-31
echo "== souhrnné PDF faktur za období $od až $do, jak je tiskne Vario"
"$b/vario-sim" --cisla "$ukazka/data" Data0001 "$od" "$do" >"$ukazka/cisla.txt"
"$b/souhrn-pdf" --cisla "$ukazka/cisla.txt" "$ukazka/souhrn-$od-$do.pdf"

echo "== převod: build/halvidor -konzole …"
echo
echo demo | "$b/halvidor" -konzole -server "127.0.0.1,$port" -uzivatel demo -databaze Data0001 \
    -od "$od" -do "$do" -vystup "$ukazka/vystup" -pdf "$ukazka/souhrn-$od-$do.pdf" \
    | tee "$ukazka/prevod.txt"
slozka=$(sed -n 's/^Hotovo – složka \(.*\):$/\1/p' "$ukazka/prevod.txt" | tail -n 1)
echo
echo "== balíky a protokol jsou ve složce $slozka"
ls -l "$slozka"
