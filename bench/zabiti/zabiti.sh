#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The long kill loop: the ctest case halvidor.zabitiVNahodnychChvilichNenechaNicNeuplnehoJakoHotove
# with many more runs of build/halvidor, each killed at a random moment (SIGKILL, SIGINT,
# SIGTERM, SIGHUP) and followed by a run that must tidy what it left; after each the output
# folder is checked as the test checks it. Prints the count of kills and of broken rules (the
# test fails on any). On demand, never part of the tests; it takes minutes.
#   bash bench/zabiti/zabiti.sh [BUILD_DIR] [RUNS] [SEED] [INVOICES]
# Defaults: build, 400 runs, seed 26, the test's small data set (INVOICES > 0 generates one of
# that many invoices over 2022–2025, cut into packages of 2 MB).
set -euo pipefail
koren=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-$koren/build}
behu=${2:-400}
semeno=${3:-26}
faktur=${4:-0}
cmake -S "$koren" -B "$build" -G Ninja -DHALVIDOR_TESTS=ON >/dev/null
cmake --build "$build" --target halvidor test_halvidor -j8 >/dev/null
log=$(mktemp)
trap 'rm -f "$log"' EXIT
stav=0
HALVIDOR_ZABITI=$behu HALVIDOR_ZABITI_SEMENO=$semeno HALVIDOR_ZABITI_FAKTUR=$faktur \
    "$build/tests/app/test_halvidor" \
    --gtest_filter=halvidor.zabitiVNahodnychChvilichNenechaNicNeuplnehoJakoHotove >"$log" 2>&1 ||
    stav=$?
grep -E '^zabití:|Failure|As Text|PASSED|FAILED' "$log" || cat "$log"
exit "$stav"
