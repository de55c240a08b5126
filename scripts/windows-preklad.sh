#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Compiles the Windows implementations with mingw-w64 so that Windows-only code cannot rot
# unseen on Linux. Only compiles; nothing is linked or run.
set -euo pipefail
koren=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$koren"
cxx=x86_64-w64-mingw32-g++-posix
vystup=$(mktemp -d)
trap 'rm -rf "$vystup"' EXIT

# {fmt} is used header-only here: the Linux headers serve, without the rest of /usr/include.
mkdir -p "$vystup/include"
ln -s /usr/include/fmt "$vystup/include/fmt"

soubory=(
    src/platform/platforma_windows.cc
    src/vario/odbc_spojeni.cc
    src/vario/odbc_hodnoty.cc
    src/vario/odbc_prikazy.cc
)
for s in "${soubory[@]}"; do
    "$cxx" -std=c++23 -Wall -Wextra -Werror -DFMT_HEADER_ONLY -isystem "$vystup/include" \
        -Isrc/zaklad -Isrc/platform -Isrc/vario -c "$s" -o "$vystup/$(basename "$s").o"
    echo "  $s"
done
