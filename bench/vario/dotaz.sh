#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# dotaz over 50,000 item rows from vario-sim against FreeTDS's bsqldb reading the same statement
# from the same server, in one hyperfine run. Needs a build with -DHALVIDOR_BENCH=ON.
#   bash bench/vario/dotaz.sh BUILD_DIR
set -euo pipefail
build=${1:-build-bench}
prace=$(mktemp -d)
trap 'kill $(cat "$prace/pid" 2>/dev/null) 2>/dev/null || true; rm -rf "$prace"' EXIT

"$build/vario-sim" --generate "$prace/data" --firmy 1 --faktur 12000 --polozek 50000 --seed 1 >/dev/null
"$build/vario-sim" --data "$prace/data" --port 0 >"$prace/sim.txt" 2>&1 &
echo $! >"$prace/pid"
for _ in $(seq 50); do grep -q '^port ' "$prace/sim.txt" 2>/dev/null && break; sleep 0.1; done
port=$(awk '/^port /{print $2; exit}' "$prace/sim.txt")

# bsqldb sends a plain batch: the same statement with the period written in.
python3 - "$prace/dotaz.sql" <<'PY'
import re, sys
hlavicka = open("src/vario/include/dotazy.hh", encoding="utf-8").read()
blok = hlavicka[hlavicka.index("sqlPolozky ="):]
blok = blok[:blok.index(";\n")]
text = "".join(re.findall(r'"((?:[^"\\]|\\.)*)"', blok))
with open(sys.argv[1], "w") as f:
    f.write("SET TRANSACTION ISOLATION LEVEL READ UNCOMMITTED; "
            "DECLARE @od varchar(8) = '20220101'; DECLARE @do varchar(8) = '20260101'; " + text + "\n")
PY

nase=$(BENCH_HESLO=demo "$build/bench/vario/bench_dotaz" "127.0.0.1,$port" demo Data0001 2022-01-01 2025-12-31)
jejich=$(TDSPORT=$port TDSVER=7.4 bsqldb -S 127.0.0.1 -U demo -P demo -D Data0001 -i "$prace/dotaz.sql" -q -t '|' 2>/dev/null | wc -l)
echo "řádků: dotaz $nase, bsqldb $jejich"

hyperfine -N --warmup 2 --runs 10 --export-json "$prace/h.json" \
    -n dotaz "env BENCH_HESLO=demo $build/bench/vario/bench_dotaz 127.0.0.1,$port demo Data0001 2022-01-01 2025-12-31" \
    -n bsqldb "env TDSPORT=$port TDSVER=7.4 bsqldb -S 127.0.0.1 -U demo -P demo -D Data0001 -i $prace/dotaz.sql -q -o /dev/null"
python3 - "$prace/h.json" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
print(f"dotaz / bsqldb = {r['dotaz'] / r['bsqldb']:.2f}")
PY
