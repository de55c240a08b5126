#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What writing the invoice PDFs into packages costs, step by step: the 1,200 invoice PDFs cut
# from the benchmark summary, read back as the spool hands them over, CRC-32 by zlib and by
# libdeflate, raw Deflate by zlib (as the ZIP writer does today) and by libdeflate at their
# default level 6 and at level 1, and zlib's inflate as a read-back check would run it.
#   bash bench/baliky/deflate.sh [BUILD_DIR]
# Needs libdeflate (Debian: libdeflate-dev); without it bench_deflate is not built.
set -euo pipefail
koren=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-$koren/build-bench}
cmake -S "$koren" -B "$build" -G Ninja -DHALVIDOR_BENCH=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target souhrn-pdf halvidor-pdf bench_deflate -j2 >/dev/null

prace=$(mktemp -d)
trap 'rm -rf "$prace"' EXIT
"$build/souhrn-pdf" --faktur 1200 "$prace/souhrn.pdf" >/dev/null
mkdir "$prace/faktury"
"$build/halvidor-pdf" rozdel "$prace/souhrn.pdf" "$prace/faktury" >/dev/null
echo "zátěž (1/5/15 min): před $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) jader"
"$build/bench/baliky/bench_deflate" "$prace/faktury" 3
echo "zátěž po: $(cut -d' ' -f1-3 /proc/loadavg)"
