#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the libFuzzer targets with clang and runs each for a short while over its seed corpus.
#   bash scripts/fuzz.sh [SECONDS]
set -euo pipefail
koren=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$koren"
sekund=${1:-45}
CC=clang-19 CXX=clang++-19 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DHALVIDOR_FUZZ=ON >/dev/null
cile=$(cmake --build build-fuzz --target help | sed -n 's/^\(fuzz_[a-z_]*\): .*/\1/p' | sort -u)
[ -n "$cile" ] || { echo "fuzz.sh: build-fuzz nemá žádný cíl fuzz_*" >&2; exit 1; }
cmake --build build-fuzz --target $cile
for cil in $cile; do
    korpus=fuzz/corpus/${cil#fuzz_}
    prace=$(mktemp -d)
    echo "  $cil ($sekund s)"
    # New inputs go to a scratch folder; the committed corpus stays small and unchanged. A crash's
    # input lands beside the log; once fixed, it goes into the corpus, whose every file the test
    # build replays.
    "build-fuzz/fuzz/$cil" -max_total_time="$sekund" -print_final_stats=0 \
        -artifact_prefix="build-fuzz/$cil-" "$prace" "$korpus" \
        >"build-fuzz/$cil.log" 2>&1 || { tail -50 "build-fuzz/$cil.log"; rm -rf "$prace"; exit 1; }
    rm -rf "$prace"
done
