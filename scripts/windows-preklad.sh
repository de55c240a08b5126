#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Compiles every C++ file of the Windows build with mingw-w64, syntax only, and checks the
# executable's resources, so that Windows-only code cannot rot unseen on Linux. Nothing is linked
# or run; the full build and its tests under Wine are scripts/windows.sh.
#
# The files are every *.cc under src/, tools/, tests/ and fuzz/ but those the Windows build
# leaves out (`linuxove` below, kept in step with the CMakeLists.txt files), so a new file is
# checked from the start. Headers of a library come from the Windows dependency prefix of scripts/windows.sh
# once that library is built there (its stamp exists); until then {fmt}, GoogleTest,
# nlohmann-json, qpdf, poppler-cpp, FreeType and libdeflate come from the Linux packages, whose
# headers serve mingw as they are. wxWidgets (wxMSW's own setup.h) and GMP (gmp.h is made per
# platform) have no such stand-in: a file that needs them is checked only when the prefix has
# them, and is listed as left out otherwise.
set -euo pipefail
koren=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$koren"
cxx=x86_64-w64-mingw32-g++-posix
cache=${HALVIDOR_WINDOWS_CACHE:-$HOME/.cache/halvidor-windows}
prefix=$cache/prefix
vystup=$(mktemp -d)
trap 'rm -rf "$vystup"' EXIT

# Linux-only parts: the POSIX implementations, the sample server and what runs it in process
# (under Wine the Linux host runs it), the Linux side of the Wine tests, and the summary-PDF
# program (the tests use only its library).
linuxove=(
    src/platform/platforma_posix.cc
    tests/podpora/podpora_posix.cc
    tools/vario-sim/
    tools/souhrn-pdf/main.cc
    tests/sim/
    tests/podpora/sim_zde.cc
    tests/podpora/server_testu.cc
    tests/podpora/prevod_testu.cc
    tests/podpora/prepojka.cc
    tests/app/test_halvidor.cc
    tests/gui/test_okno.cc
    tests/gui/test_halvidor_okno.cc
    tests/gui/obrazovka.cc
    tests/transfer/test_proved.cc
    tests/wine/hostitel.cc
)
for l in "${linuxove[@]}"; do
    [ -e "$l" ] || { echo "windows-preklad.sh: $l ze seznamu linuxových souborů neexistuje" >&2; exit 1; }
done

soubory=()
while IFS= read -r s; do
    for l in "${linuxove[@]}"; do
        [[ $s == "$l" || ($l == */ && $s == "$l"*) ]] && continue 2
    done
    soubory+=("$s")
done < <(find src tools tests fuzz -name '*.cc' | LC_ALL=C sort)

# The libraries' headers, each from the prefix when built there, else from Linux.
zahlavi=$vystup/include
mkdir -p "$zahlavi"
postaveno() { [ -f "$cache/razitka/$1" ]; }
z_prefixu=()
for k in "fmtlib fmt" "googletest gtest" "googletest gmock" "nlohmann-json3 nlohmann" "qpdf qpdf"; do
    read -r balik adresar <<<"$k"
    if postaveno "$balik" && [ -d "$prefix/include/$adresar" ]; then
        ln -s "$prefix/include/$adresar" "$zahlavi/$adresar"
        z_prefixu+=("$adresar")
    else
        ln -s "/usr/include/$adresar" "$zahlavi/$adresar"
    fi
done
if postaveno libdeflate && [ -f "$prefix/include/libdeflate.h" ]; then
    ln -s "$prefix/include/libdeflate.h" "$zahlavi/libdeflate.h"
    z_prefixu+=(libdeflate)
else
    ln -s /usr/include/libdeflate.h "$zahlavi/libdeflate.h"
fi
poppler=/usr/include/poppler/cpp
postaveno poppler && [ -d "$prefix/include/poppler/cpp" ] && poppler=$prefix/include/poppler/cpp &&
    z_prefixu+=(poppler)
freetype=/usr/include/freetype2
postaveno freetype && [ -d "$prefix/include/freetype2" ] && freetype=$prefix/include/freetype2 &&
    z_prefixu+=(freetype)
if postaveno gmp && [ -f "$prefix/include/gmp.h" ]; then
    ln -s "$prefix/include/gmp.h" "$zahlavi/gmp.h"
    z_prefixu+=(gmp)
fi
wx=()
if postaveno wxwidgets3.2 && [ -x "$prefix/bin/wx-config" ]; then
    # Its headers are system headers to the build (src/gui/CMakeLists.txt), their warnings not ours.
    for v in $("$prefix/bin/wx-config" --prefix="$prefix" --cxxflags); do
        if [[ $v == -I* ]]; then wx+=(-isystem "${v#-I}"); else wx+=("$v"); fi
    done
    z_prefixu+=(wxWidgets)
fi
echo "  hlavičky z prefixu ($prefix): ${z_prefixu[*]:-žádné}"

# As the build has them: the warnings of the top-level CMakeLists.txt and the libraries' public
# folders for every file (a library's private headers sit beside its own files); for the tests
# the definitions their targets get, the support library, the summary-PDF library, the sample
# server's records and the libraries' private folders (their internals targets); the PDF
# library's private folder for the fuzz targets and halvidor-pdf; wxWidgets only for the window
# and its tests. A file elsewhere that includes a private header or wx thus fails here as it
# fails the build.
volby=(-std=c++23 -Wall -Wextra -Wno-missing-field-initializers -Werror -DFMT_HEADER_ONLY
    -isystem "$zahlavi" -isystem "$poppler" -isystem "$freetype"
    -Isrc/zaklad -Isrc/platform -Isrc/vario/include -Isrc/packages/include -Isrc/pdf/include
    -Isrc/transfer/include -Isrc/gui/include)
testy=(-DHALVIDOR_BUILD_DIR=\"build-windows\" -DHALVIDOR_SOURCE_DIR=\""$koren"\"
    -DHALVIDOR_PDF=\"halvidor-pdf.exe\" -DFONTTOOLS_PYTHON=\"python3\"
    -DOVER_PODMNOZINU=\"over_podmnozinu.py\" -Itests/podpora -Itools/souhrn-pdf
    -Itools/vario-sim/include -Isrc/vario -Isrc/packages -Isrc/pdf -Isrc/transfer -Isrc/app
    -Isrc/gui)

# One file: "ok", "vynechán: <headers>" or the compiler's messages, in its own result file.
preloz() {
    local s=$1 v
    v=$vystup/$(echo "$1" | tr / _)
    local o=("${volby[@]}")
    [[ $s == tests/* ]] && o+=("${testy[@]}")
    [[ $s == fuzz/* || $s == tools/halvidor-pdf/* ]] && o+=(-Isrc/pdf)
    [[ $s == src/gui/* || $s == tests/gui/* ]] && o+=("${wx[@]}")
    [[ $s == tools/souhrn-pdf/* ]] && o+=(-DPOINTERHOLDER_TRANSITION=4)
    # Headers the preprocessor cannot find come out as they were written (-MG).
    local chybi=() h
    while read -r h; do
        [[ -z $h || $h == /* || $h == *: || -e $h ]] || chybi+=("$h")
    done < <("$cxx" "${o[@]}" -M -MG "$s" 2>/dev/null | tr ' \\' '\n\n')
    if ((${#chybi[@]})); then
        local jen_z_prefixu=1
        # Only while the prefix lacks them: with wx built, wx/ missing means a file outside the
        # window asks for it.
        for h in "${chybi[@]}"; do
            [[ ($h == wx/* && ${#wx[@]} -eq 0) || ($h == gmp.h && ! -e $vystup/include/gmp.h) ]] ||
                jen_z_prefixu=0
        done
        if ((jen_z_prefixu)); then
            echo "vynechán, ${chybi[0]%%/*} bude až v prefixu" >"$v"
            return
        fi
    fi
    if "$cxx" "${o[@]}" -fsyntax-only "$s" >"$v.chyby" 2>&1; then echo ok >"$v"; else echo chyba >"$v"; fi
}

export -f preloz
export vystup cxx
# Arrays do not cross into the workers; each gets them as text to evaluate.
VOLBY=$(declare -p volby)
TESTY=$(declare -p testy)
WX=$(declare -p wx)
export VOLBY TESTY WX
printf '%s\0' "${soubory[@]}" |
    xargs -0 -P "$(nproc)" -n 1 bash -c 'eval "$VOLBY"; eval "$TESTY"; eval "$WX"; preloz "$1"' _

prelozeno=0 vynechano=0 chyb=0
for s in "${soubory[@]}"; do
    v=$vystup/$(echo "$s" | tr / _)
    case $(cat "$v") in
        ok)
            echo "  $s"
            prelozeno=$((prelozeno + 1))
            ;;
        vynechán*)
            echo "  $s: $(cat "$v")"
            vynechano=$((vynechano + 1))
            ;;
        *)
            echo "  $s: CHYBA" >&2
            cat "$v.chyby" >&2
            chyb=$((chyb + 1))
            ;;
    esac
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

echo "  souborů přeloženo: $prelozeno, vynecháno: $vynechano (čekají na prefix), s chybou: $chyb"
((chyb == 0))
