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

# The tests' own Windows parts too: the support library's processes and its client of the Wine
# host, and the console helper of the Wine tests.
soubory=(
    src/platform/platforma_windows.cc
    src/vario/odbc_spojeni.cc
    src/vario/odbc_hodnoty.cc
    src/vario/odbc_prikazy.cc
    tests/podpora/podpora.cc
    tests/podpora/podpora_windows.cc
    tests/podpora/sim_hostitel.cc
    tests/wine/v_konzoli.cc
)
for s in "${soubory[@]}"; do
    "$cxx" -std=c++23 -Wall -Wextra -Wno-missing-field-initializers -Werror -DFMT_HEADER_ONLY \
        -isystem "$vystup/include" -Isrc/zaklad -Isrc/platform -Isrc/vario -Itests/podpora \
        -Itools/vario-sim -c "$s" -o "$vystup/$(basename "$s").o"
    echo "  $s"
done

# The executable's resources: icon group, manifest, version record. The compiled file is read
# back to see that the icon group "APP" holds its seven 32-bit images and the manifest is there.
windres=x86_64-w64-mingw32-windres
"$windres" -i resources/halvidor.rc -O coff -o "$vystup/halvidor-rc.o"
"$windres" -i resources/halvidor.rc -O res -o "$vystup/halvidor.res"
"$windres" -i "$vystup/halvidor.res" -o "$vystup/zpet.rc"
obrazku=$(grep -c '^ *"[^"]*", 1, 32, ' "$vystup/zpet.rc" || true)
grep -q '^"APP" 14 /\* RT_GROUP_ICON \*/' "$vystup/zpet.rc" && [ "$obrazku" -eq 7 ] ||
    { echo "  resources/halvidor.rc: skupina ikon APP nemá sedm 32bitových obrázků" >&2; exit 1; }
grep -q 'RT_MANIFEST' "$vystup/zpet.rc" ||
    { echo "  resources/halvidor.rc: chybí manifest" >&2; exit 1; }
echo "  resources/halvidor.rc"
