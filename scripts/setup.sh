#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sets up a fresh Debian 12 machine and builds Halvidor into build/.
#   bash scripts/setup.sh demo    the main job against the bundled sample VARIO server
#   bash scripts/setup.sh test    every test: C++ format check, normal build, sanitizer build,
#                                 Windows compile check, short fuzz runs; the Windows build and
#                                 its tests under Wine when scripts/windows.sh has cached its
#                                 dependencies
#   bash scripts/setup.sh bench   the benchmarks (on demand, never part of the tests)
# Missing Debian packages are installed with apt-get (as root, or through sudo).
set -euo pipefail

koren=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$koren"
rezim=${1:-test}

baliky=(
    g++ cmake ninja-build pkg-config python3 unzip zip time
    libfmt-dev nlohmann-json3-dev libgmp-dev zlib1g-dev libdeflate-dev libsqlite3-dev libgnutls28-dev
    libmimalloc-dev
    libqpdf-dev libpoppler-cpp-dev qpdf poppler-utils
    unixodbc unixodbc-dev odbcinst tdsodbc freetds-bin
    libgtest-dev libgmock-dev libbenchmark-dev
    libfreetype-dev fonts-dejavu-core fonts-liberation2 fonttools python3-fonttools
    mingw-w64 clang-19 libclang-rt-19-dev
    libharfbuzz-dev libharfbuzz-bin hyperfine
    libwxgtk3.2-dev wx3.2-i18n locales xvfb xdotool imagemagick clang-format strace
)

nainstaluj() { # nainstaluj [BALÍK…], without arguments the whole list above
    local chtene=("$@")
    ((${#chtene[@]})) || chtene=("${baliky[@]}")
    local chybi=()
    for b in "${chtene[@]}"; do
        dpkg-query -W -f='${Status}' "$b" 2>/dev/null | grep -q 'install ok installed' || chybi+=("$b")
    done
    if ((${#chybi[@]})); then
        echo "== instaluji: ${chybi[*]}"
        local sudo=()
        [ "$(id -u)" -eq 0 ] || sudo=(sudo)
        export DEBIAN_FRONTEND=noninteractive
        "${sudo[@]}" apt-get update -qq
        "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${chybi[@]}"
    fi
    # The window tests run on a Czech desktop, as the users do.
    if ! locale -a 2>/dev/null | grep -qix 'cs_CZ\.utf-\?8'; then
        local sudo=()
        [ "$(id -u)" -eq 0 ] || sudo=(sudo)
        "${sudo[@]}" sed -i 's/^# *\(cs_CZ\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
        grep -qx 'cs_CZ.UTF-8 UTF-8' /etc/locale.gen ||
            echo 'cs_CZ.UTF-8 UTF-8' | "${sudo[@]}" tee -a /etc/locale.gen >/dev/null
        "${sudo[@]}" locale-gen
    fi
    # Debian's tdsodbc registers the driver as "FreeTDS"; make sure it is there.
    if ! odbcinst -q -d -n FreeTDS >/dev/null 2>&1; then
        local sablona
        sablona=$(mktemp)
        printf '[FreeTDS]\nDescription=FreeTDS\nDriver=libtdsodbc.so\n' >"$sablona"
        local sudo=()
        [ "$(id -u)" -eq 0 ] || sudo=(sudo)
        "${sudo[@]}" odbcinst -i -d -f "$sablona"
        rm -f "$sablona"
    fi
}

# The tree is formatted with clang-format 14 (Debian 12's) and its .clang-format; other versions
# lay some lines out differently, so only 14 judges. Prints the program's name.
clang_format_14() {
    local k
    for k in clang-format-14 clang-format; do
        if command -v "$k" >/dev/null && "$k" --version | grep -q ' version 14\.'; then
            echo "$k"
            return 0
        fi
    done
    return 1
}

# Fails naming every C++ file under src/ and tests/ that clang-format 14 would change.
kontrola_formatu() {
    local fmt
    if ! fmt=$(clang_format_14); then
        nainstaluj clang-format-14
        fmt=$(clang_format_14) || { echo "clang-format 14 není k dispozici" >&2; return 1; }
    fi
    echo "== formát C++ v src/ a tests/ ($fmt, .clang-format)"
    local s
    local spatne=()
    while IFS= read -r -d '' s; do
        "$fmt" --style=file "$s" | cmp -s - "$s" || spatne+=("$s")
    done < <(find src tests -type f \( -name '*.cc' -o -name '*.hh' -o -name '*.h' -o -name '*.cpp' \) \
        -print0 | sort -z)
    if ((${#spatne[@]})); then
        echo "nenaformátováno:" >&2
        printf '  %s\n' "${spatne[@]}" >&2
        echo "oprava: $fmt -i ${spatne[*]}" >&2
        return 1
    fi
}

sestav() { # sestav SLOZKA [cmake options…]
    local slozka=$1
    shift
    cmake -S . -B "$slozka" -G Ninja "$@" >/dev/null
    cmake --build "$slozka" -j "$(nproc)"
}

testy() {
    kontrola_formatu

    # Tests on in every build tested, whatever an earlier configure left in the cache; and a
    # ctest run that finds no tests fails instead of passing.
    echo "== sestavení a testy (build/)"
    sestav build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVIDOR_TESTS=ON
    ctest --test-dir build --output-on-failure --no-tests=error -j "$(nproc)"

    echo "== testy pod AddressSanitizer a UndefinedBehaviorSanitizer (build-asan/)"
    sestav build-asan -DCMAKE_BUILD_TYPE=Debug -DHALVIDOR_SANITIZE=ON -DHALVIDOR_TESTS=ON
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        ctest --test-dir build-asan --output-on-failure --no-tests=error -j "$(nproc)"

    echo "== kód pro Windows se překládá (mingw-w64)"
    bash scripts/windows-preklad.sh

    # Building the Windows dependencies takes most of an hour, so only a machine that already
    # has them cached runs the Windows tests here.
    local proc
    if proc=$(bash scripts/windows.sh stav); then
        echo "== sestavení pro Windows a testy pod Wine (build-windows/)"
        bash scripts/windows.sh
    else
        echo "== testy pro Windows vynechány ($proc); spustí je: bash scripts/windows.sh"
    fi

    echo "== krátké běhy fuzzerů (build-fuzz/)"
    bash scripts/fuzz.sh "${HALVIDOR_FUZZ_SEKUND:-45}"
}

# The demo builds only its programs, but leaves build/ configured as the tests and
# scripts/windows.sh expect it, tests included.
ukazka() {
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVIDOR_TESTS=ON >/dev/null
    cmake --build build -j "$(nproc)" --target halvidor vario-sim souhrn-pdf halvidor-pdf
    bash scripts/ukazka.sh
}

nainstaluj
case "$rezim" in
    test) testy ;;
    demo) ukazka ;;
    bench) bash scripts/bench.sh ;;
    *) echo "použití: bash scripts/setup.sh demo|test|bench" >&2; exit 2 ;;
esac
