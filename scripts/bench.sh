#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every benchmark against its named peer, each measured in the same run (on demand; never part
# of the tests). Results go to standard output.
set -euo pipefail
koren=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$koren"
b=build-bench
cmake -S . -B "$b" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHALVIDOR_BENCH=ON -DHALVIDOR_TESTS=OFF >/dev/null
cmake --build "$b" -j "$(nproc)"

echo "== ttfZmensi proti hb-subset (retain-gids), pdfCtiObsah proti memchr"
"$b/bench/ttf/bench_ttf" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
echo "== vario-sim: položky přes bsqldb proti přímému čtení SQLite"
"$b/bench/sim/bench_sim" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
echo "== dotaz proti bsqldb"
bash bench/vario/dotaz.sh "$b"
echo "== pdfRozdel proti pdftotext + qpdf --split-pages"
bash bench/pdf/rozdel.sh "$koren/$b"
echo "== celý převod proti součtu jeho fází"
bash bench/prevod/prevod.sh "$koren/$b"
echo "== deset let historie: 10 000, 30 000 a 100 000 faktur, paměť a čas celého převodu"
bash bench/skala/skala.sh "$koren/$b"
echo "== jedno souhrnné PDF 39 000 stran: špička paměti na 2, 4, 8 a všech jádrech"
bash bench/skala/pamet.sh "$koren/$b"
# Writing packages needs an older build to stand beside (e.g. the base commit built in a second
# worktree with -DCMAKE_BUILD_TYPE=Release), named by HALVIDOR_BENCH_JINY.
if [ -n "${HALVIDOR_BENCH_JINY:-}" ]; then
    echo "== zápis balíků proti sestavení $HALVIDOR_BENCH_JINY, s ověřením"
    bash bench/baliky/baliky.sh "$HALVIDOR_BENCH_JINY"
fi
