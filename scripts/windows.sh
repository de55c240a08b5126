#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Halvidor for 64-bit Windows on Debian 12 with mingw-w64 and tests it under Wine.
#   bash scripts/windows.sh              dependencies (once), build-windows/, tests under Wine
#   bash scripts/windows.sh vydani       the same, then the release files in build-windows/vydani/
#                                        (ZIP and MSI), tested under Wine with the rest
#   bash scripts/windows.sh zavislosti   only the dependencies
#   bash scripts/windows.sh sestav       dependencies and build-windows/, no tests
#   bash scripts/windows.sh stav         exit status 0 when the cached dependencies are complete
#                                        and current; otherwise says why, installs nothing
#
# The dependencies are cross-built from Debian's source packages (apt-get source, the same
# archive as the Linux packages) into one static prefix under HALVIDOR_WINDOWS_CACHE (default
# ~/.cache/halvidor-windows). Each one has a stamp holding its source version, the recipe and
# toolchain it was built with and the stamps of what it builds on; it is built again only when
# one of them changes. zlib comes from Debian's libz-mingw-w64-dev, ODBC is the system's odbc32.
# Small dependencies (`male`) may be missing from a cache that counts as ready: the build makes
# them.
set -euo pipefail

koren=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$koren"
rezim=${1:-vse}
cache=${HALVIDOR_WINDOWS_CACHE:-$HOME/.cache/halvidor-windows}
prefix=$cache/prefix
razitka=$cache/razitka
prace=$cache/prace
protokoly=$cache/protokoly
toolchain=$koren/scripts/windows/mingw64.cmake
mingw=x86_64-w64-mingw32
jobs=$(nproc)
stavba=$koren/build-windows

# In build order; each entry's own dependencies come before it.
zavislosti=(iconv libdeflate libjpeg-turbo qpdf freetype poppler gmp fmtlib nlohmann-json3
    googletest libpng1.6 wxwidgets3.2)
# Built in seconds and needed by nothing else here: a cache that lacks one of them, or holds an
# old build, still counts as ready ("stav"), and the next build makes it. A cache made before a
# small dependency came in thus runs the Windows tests instead of skipping them.
male=(libdeflate)
declare -A stavi_na=(
    [qpdf]="libjpeg-turbo"
    [poppler]="iconv libjpeg-turbo freetype"
    [wxwidgets3.2]="libjpeg-turbo libpng1.6"
)

baliky=(
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    mingw-w64-x86-64-dev libz-mingw-w64-dev
    cmake ninja-build make pkg-config dpkg-dev nasm autoconf automake libtool m4
    wine wine64 xvfb xauth xdotool x11-utils imagemagick python3
    unixodbc odbcinst tdsodbc qpdf
    # the release: the MSI and the guide in HTML
    wixl msitools python3-markdown
    # the Linux build of the tools the tests under Wine compare with and run in
    g++ libfmt-dev nlohmann-json3-dev libgmp-dev zlib1g-dev libdeflate-dev libmimalloc-dev libsqlite3-dev libqpdf-dev
    libpoppler-cpp-dev unixodbc-dev libgtest-dev libgmock-dev libfreetype-dev libwxgtk3.2-dev
    libgnutls28-dev
)
# The toolchain is part of every stamp: static C++ libraries must be linked by the compiler and
# the libstdc++ they were built with.
baliky_prekladace=(gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
    binutils-mingw-w64-x86-64 libz-mingw-w64-dev)

sudo_=()
[ "$(id -u)" -eq 0 ] || sudo_=(sudo)

nainstaluj() {
    local chybi=() b
    for b in "${baliky[@]}"; do
        dpkg-query -W -f='${Status}' "$b" 2>/dev/null | grep -q 'install ok installed' || chybi+=("$b")
    done
    local aktualizovat=0
    if ! apt-get source --print-uris -qq fmtlib >/dev/null 2>&1; then
        zdroje_src
        aktualizovat=1
    fi
    if ((${#chybi[@]})) || ((aktualizovat)); then
        export DEBIAN_FRONTEND=noninteractive
        "${sudo_[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
    fi
    if ((${#chybi[@]})); then
        echo "== instaluji: ${chybi[*]}"
        "${sudo_[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends \
            "${chybi[@]}"
    fi
}

# deb-src lines for the same archive, suites and keys as the binary ones.
zdroje_src() {
    echo "== zapínám zdrojové balíky (deb-src) pro tentýž archiv"
    local d=/etc/apt/sources.list.d
    if [ -f $d/debian.sources ]; then
        sed 's/^Types: deb$/Types: deb-src/' $d/debian.sources |
            "${sudo_[@]}" tee $d/halvidor-deb-src.sources >/dev/null
    elif [ -f /etc/apt/sources.list ]; then
        grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
            "${sudo_[@]}" tee $d/halvidor-deb-src.list >/dev/null
    else
        echo "windows.sh: nenašel jsem zdroje apt (debian.sources ani sources.list)" >&2
        exit 1
    fi
}

verze_prekladace() {
    local b
    for b in "${baliky_prekladace[@]}"; do
        echo "$b $(dpkg-query -W -f='${Version}' "$b" 2>/dev/null || echo chybí)"
    done
    echo "toolchain $(sha256sum <"$toolchain" | cut -c1-16)"
}

# What a package's stamp must say for the cached build to be reused.
klic() {
    local b=$1 verze
    if [ "$b" = iconv ]; then
        verze=$(cat scripts/windows/iconv/iconv.[ch] | sha256sum | cut -c1-16)
    else
        verze=$(verze_balicku "$b")
        verze=${verze%%$'\n'*}
        [ -n "$verze" ] || { echo "windows.sh: zdrojový balík $b není v indexu apt" >&2; return 1; }
    fi
    echo "$b $verze"
    echo "predpis $(declare -f "predpis_$(jmeno_funkce "$b")" | sha256sum | cut -c1-16)"
    verze_prekladace
    local z
    for z in ${stavi_na[$b]:-}; do
        echo "stavi na: $(head -n1 "$razitka/$z" 2>/dev/null || echo chybí)"
        echo "  $(sed -n 2p "$razitka/$z" 2>/dev/null)"
    done
}

jmeno_funkce() { echo "${1//[-.]/_}"; }

aktualni() { [ -f "$razitka/$1" ] && [ "$(cat "$razitka/$1")" = "$(klic "$1")" ]; }

# apt-get source of the newest version the mirror actually serves: a just-published security
# update may be listed before its files reach the mirror.
stahni() {
    local b=$1 cil=$2 v
    mkdir -p "$cil"
    while read -r v; do
        if (cd "$cil" && apt-get source -qq "$b=$v" >"$cil/apt-source.log" 2>&1); then
            echo "$v" >"$cil/verze"
            return 0
        fi
        echo "   $b $v se nepodařilo stáhnout, zkouším starší verzi"
        cat "$cil/apt-source.log"
        find "$cil" -mindepth 1 -delete
    done < <(verze_balicku "$b")
    echo "windows.sh: zdrojový balík $b se nepodařilo stáhnout" >&2
    return 1
}

# The versions of a source package that the archive lists, newest first.
verze_balicku() {
    local v=() i j t
    mapfile -t v < <(apt-cache showsrc --only-source "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -u)
    for ((i = 1; i < ${#v[@]}; i++)); do
        for ((j = i; j > 0; j--)); do
            dpkg --compare-versions "${v[j]}" gt "${v[j - 1]}" || break
            t=${v[j]}
            v[j]=${v[j - 1]}
            v[j - 1]=$t
        done
    done
    ((${#v[@]} == 0)) || printf '%s\n' "${v[@]}"
}

cm() { # cm SOURCE [options…]: configure a CMake dependency in the current folder
    local zdroj=$1
    shift
    cmake -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DHALVIDOR_WINDOWS_PREFIX="$prefix" \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF \
        "$@" "$zdroj"
}
zl=(-DZLIB_LIBRARY=/usr/$mingw/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/$mingw/include)
autotools=(--host=$mingw --build=x86_64-pc-linux-gnu --prefix="$prefix" --enable-static
    --disable-shared CC=$mingw-gcc-posix CXX=$mingw-g++-posix)

# One recipe per package. Each runs in an empty build folder with the unpacked source in $zdroj.
predpis_iconv() {
    $mingw-gcc-posix -O2 -Wall -c "$koren/scripts/windows/iconv/iconv.c" -o iconv.o
    $mingw-gcc-ar-posix rcs libiconv.a iconv.o
    mkdir -p "$prefix/include" "$prefix/lib"
    cp "$koren/scripts/windows/iconv/iconv.h" "$prefix/include/"
    cp libiconv.a "$prefix/lib/"
}

predpis_libdeflate() {
    # The static library alone, by its own Makefile, which names it libdeflatestatic.lib for
    # MinGW; in the prefix it is libdeflate.a, which -ldeflate finds, with the header and a
    # pkg-config file made from the package's template.
    make -C "$zdroj" -j"$jobs" CC=$mingw-gcc-posix AR=$mingw-gcc-ar-posix libdeflatestatic.lib
    mkdir -p "$prefix/include" "$prefix/lib/pkgconfig"
    cp "$zdroj/libdeflate.h" "$prefix/include/"
    cp "$zdroj/libdeflatestatic.lib" "$prefix/lib/libdeflate.a"
    local verze
    verze=$(sed -n 's/^#define LIBDEFLATE_VERSION_STRING[[:space:]]*"\(.*\)"/\1/p' "$zdroj/libdeflate.h")
    sed -e "s|@PREFIX@|$prefix|" -e "s|@INCDIR@|$prefix/include|" -e "s|@LIBDIR@|$prefix/lib|" \
        -e "s|@VERSION@|$verze|" "$zdroj/libdeflate.pc.in" >"$prefix/lib/pkgconfig/libdeflate.pc"
}

predpis_libjpeg_turbo() {
    cm "$zdroj" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=ON \
        -DREQUIRE_SIMD=ON
    ninja -j"$jobs"
    ninja install
}

predpis_qpdf() {
    # The import library is libadvapi32.a; on a case-sensitive file system "Advapi32" is not
    # found and every configure check fails with it.
    sed -i 's/list(APPEND CMAKE_REQUIRED_LIBRARIES Advapi32)/list(APPEND CMAKE_REQUIRED_LIBRARIES advapi32)/' \
        "$zdroj/CMakeLists.txt"
    cm "$zdroj" -DBUILD_STATIC_LIBS=ON -DUSE_IMPLICIT_CRYPTO=OFF -DREQUIRE_CRYPTO_NATIVE=ON \
        -DBUILD_DOC=OFF -DINSTALL_EXAMPLES=OFF -DINSTALL_MANUAL=OFF -DINSTALL_PKGCONFIG=ON \
        -DINSTALL_CMAKE_PACKAGE=ON "${zl[@]}"
    ninja -j"$jobs" libqpdf
    # The CMake package files belong to no component.
    cmake --install . --component dev
    cmake --install . --component Unspecified
}

predpis_freetype() {
    cm "$zdroj" -DFT_REQUIRE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON \
        -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON "${zl[@]}"
    ninja -j"$jobs"
    ninja install
}

predpis_poppler() {
    # Only the C++ frontend's text extraction is used: no rendering back ends, no utilities,
    # no colour management, signatures or network.
    cm "$zdroj" -DENABLE_CPP=ON -DENABLE_UTILS=OFF -DENABLE_GLIB=OFF \
        -DENABLE_GOBJECT_INTROSPECTION=OFF -DENABLE_QT5=OFF -DENABLE_QT6=OFF \
        -DBUILD_GTK_TESTS=OFF -DBUILD_QT5_TESTS=OFF -DBUILD_QT6_TESTS=OFF -DBUILD_CPP_TESTS=OFF \
        -DBUILD_MANUAL_TESTS=OFF -DENABLE_SPLASH=OFF -DENABLE_BOOST=OFF -DENABLE_LIBCURL=OFF \
        -DENABLE_LIBOPENJPEG=none -DENABLE_CMS=none -DENABLE_DCTDECODER=libjpeg -DENABLE_ZLIB=ON \
        -DWITH_Cairo=OFF -DWITH_NSS3=OFF -DWITH_TIFF=OFF -DWITH_PNG=OFF \
        -DFONT_CONFIGURATION=win32 -DENABLE_RELOCATABLE=OFF -DRUN_GPERF_IF_PRESENT=OFF \
        "${zl[@]}"
    ninja -j"$jobs"
    ninja install
}

predpis_gmp() {
    # Debian's +dfsg tarball drops doc/ and relies on dh_autoreconf to drop it from the build.
    (cd "$zdroj" && autoreconf -fi >/dev/null)
    "$zdroj/configure" "${autotools[@]}" --disable-cxx
    make -j"$jobs"
    make install
}

predpis_fmtlib() {
    cm "$zdroj" -DFMT_DOC=OFF -DFMT_TEST=OFF -DFMT_INSTALL=ON
    ninja -j"$jobs"
    ninja install
}

predpis_nlohmann_json3() {
    cm "$zdroj" -DJSON_BuildTests=OFF -DJSON_Install=ON
    ninja install
}

predpis_googletest() {
    cm "$zdroj" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
    ninja -j"$jobs"
    ninja install
}

predpis_libpng1_6() {
    cm "$zdroj" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF "${zl[@]}"
    ninja -j"$jobs"
    ninja install
}

predpis_wxwidgets3_2() {
    # Debian's +dfsg source has no bundled zlib, libpng, libjpeg, libtiff or expat; the first
    # three come from the prefix, the other two are left out with what needs them.
    # wxWidgets' configure knows --disable-shared but not --enable-static.
    "$zdroj/configure" --host=$mingw --build=x86_64-pc-linux-gnu --prefix="$prefix" \
        --disable-shared CC=$mingw-gcc-posix CXX=$mingw-g++-posix --with-msw --enable-unicode \
        CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib" \
        --with-zlib=sys --with-libpng=sys --with-libjpeg=sys --without-libtiff --without-expat \
        --with-regex=builtin --with-nanosvg --without-opengl --without-libcurl \
        --disable-sockets --disable-html --disable-htmlhelp --disable-xrc --disable-aui \
        --disable-propgrid --disable-ribbon --disable-stc --disable-richtext --disable-mediactrl \
        --disable-webview --disable-webrequest --disable-debugreport --disable-precomp-headers \
        --disable-dependency-tracking
    make -j"$jobs"
    make install
}

sestav_zavislost() {
    local b=$1
    local p=$prace/$b
    rm -rf "$p"
    mkdir -p "$p/stavba" "$protokoly"
    local zacatek=$SECONDS
    local log=$protokoly/$b.log
    echo "== $b: sestavuji (protokol $log)"
    # Not "( ... ) || …": bash ignores errexit inside a command whose status is tested, and a
    # recipe must stop at its first failing step.
    set +e
    (
        set -euo pipefail
        zdroj=""
        if [ "$b" != iconv ]; then
            stahni "$b" "$p/zdroj"
            zdroj=$(find "$p/zdroj" -mindepth 1 -maxdepth 1 -type d -print -quit)
        fi
        cd "$p/stavba"
        "predpis_$(jmeno_funkce "$b")"
    ) >"$log" 2>&1
    local vysledek=$?
    set -e
    if ((vysledek != 0)); then
        echo "windows.sh: $b se nepodařilo sestavit; konec protokolu $log:" >&2
        tail -n 30 "$log" >&2
        exit 1
    fi
    local postaveno=$( [ -f "$p/zdroj/verze" ] && cat "$p/zdroj/verze" || echo "-")
    klic "$b" >"$razitka/$b" || {
        rm -f "$razitka/$b"
        echo "windows.sh: razítko pro $b nelze zapsat" >&2
        exit 1
    }
    echo "sestaveno z $postaveno za $((SECONDS - zacatek)) s, $(date -Is)" >"$razitka/$b.info"
    rm -rf "$p"
    echo "   hotovo za $((SECONDS - zacatek)) s (zdroj $postaveno)"
}

# In a subshell: the cross prefix's pkg-config must not reach the Linux build that follows.
zavislosti_() (
    mkdir -p "$prefix" "$razitka" "$prace"
    export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig:/usr/$mingw/lib/pkgconfig
    unset PKG_CONFIG_PATH
    local zacatek=$SECONDS b z
    for b in "${zavislosti[@]}"; do
        if aktualni "$b"; then
            echo "== $b: beze změny ($(head -n1 "$razitka/$b"))"
        else
            # Whatever was built on a package being rebuilt must follow it.
            for z in "${zavislosti[@]}"; do
                [[ " ${stavi_na[$z]:-} " == *" $b "* ]] && rm -f "$razitka/$z"
            done
            sestav_zavislost "$b"
        fi
    done
    echo "== závislosti pro Windows: $((SECONDS - zacatek)) s, prefix $prefix"
)

mala() { [[ " ${male[*]} " == *" $1 "* ]]; }

stav() {
    local b
    if [ ! -d "$razitka" ]; then
        echo "závislosti pro Windows nejsou sestavené v $cache"
        return 1
    fi
    for b in "${zavislosti[@]}"; do
        if [ ! -f "$razitka/$b" ] && ! mala "$b"; then
            echo "v $cache chybí závislost $b"
            return 1
        fi
    done
    if ! apt-get source --print-uris -qq fmtlib >/dev/null 2>&1; then
        echo "chybí zdrojové balíky (deb-src)"
        return 1
    fi
    for b in "${zavislosti[@]}"; do
        if ! aktualni "$b"; then
            if mala "$b"; then
                echo "malá závislost $b v $cache chybí nebo je stará, sestavení ji udělá" >&2
                continue
            fi
            echo "závislost $b v $cache neodpovídá verzi v Debianu nebo předpisu"
            return 1
        fi
    done
}

# The Linux tools the Windows tests lean on: the host they run in (a test program), the sample
# server and the summary-PDF printer, and the Linux halvidor and halvidor-pdf whose output the
# .exe files must match. An existing build/ keeps its settings; the tests are switched on.
linux_nastroje() {
    echo "== linuxové nástroje pro testy (build/)"
    if [ -f build/CMakeCache.txt ]; then
        cmake -S . -B build -DHALVIDOR_TESTS=ON >/dev/null
    else
        cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVIDOR_TESTS=ON >/dev/null
    fi
    cmake --build build -j "$jobs" --target hostitel vario-sim souhrn-pdf halvidor-pdf halvidor
}

sestav_projekt() {
    echo "== sestavení pro Windows ($stavba)"
    cmake -S . -B "$stavba" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DHALVIDOR_WINDOWS_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release \
        -DHALVIDOR_LINUX_BUILD="$koren/build" "${zl[@]}" \
        -DwxWidgets_CONFIG_EXECUTABLE="$prefix/bin/wx-config" >/dev/null
    cmake --build "$stavba" -j "$jobs"
    local exe hlavicky
    for exe in "$stavba"/*.exe; do
        [ -e "$exe" ] || continue
        hlavicky=$($mingw-objdump -p "$exe")
        printf '   %-16s %s MB, podsystém %s, DLL: %s\n' "$(basename "$exe")" \
            "$(awk -v b="$(stat -c %s "$exe")" 'BEGIN { printf "%.1f", b / 1048576 }')" \
            "$(awk '/^Subsystem/ { print $2 }' <<<"$hlavicky")" \
            "$(awk '/DLL Name/ { printf "%s ", $3 }' <<<"$hlavicky")"
    done
    # The window program is a GUI-subsystem program (2) with its resources: the icon group "APP",
    # the version record (type 16) and the manifest (type 24).
    if [ -e "$stavba/halvidor.exe" ]; then
        hlavicky=$($mingw-objdump -p "$stavba/halvidor.exe")
        if ! grep -q '^Subsystem[[:space:]]*00000002' <<<"$hlavicky"; then
            echo "windows.sh: halvidor.exe není program s oknem (podsystém GUI)" >&2
            exit 1
        fi
        local typ chybi=()
        grep -Eq 'Entry: name: .*: APP, ' <<<"$hlavicky" || chybi+=("skupina ikon APP")
        for typ in 00000e:"skupina ikon" 000010:"záznam verze" 000018:manifest; do
            grep -Eq "^0[0-9a-f]{2}   Entry: ID: 0x${typ%%:*}, " <<<"$hlavicky" || chybi+=("${typ#*:}")
        done
        if ((${#chybi[@]})); then
            echo "windows.sh: halvidor.exe nemá v prostředcích: ${chybi[*]}" >&2
            exit 1
        fi
    fi
}

# Wine with its own prefix under the build tree; Wine's odbc32 hands over to the host's unixODBC,
# so FreeTDS serves the database tests.
prostredi_wine() {
    # Without its debugger a program that crashes ends at once instead of waiting for the
    # debugger until the test's time limit.
    # Nor does Wine's menu builder turn the installer's shortcuts into the Linux desktop's menu.
    export WINEPREFIX=$stavba/wine WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe,winemenubuilder.exe=d"
    export WINEARCH=win64 HALVIDOR_ODBC_DRIVER=FreeTDS
    # Wine turns the UTF-8 command line into the Windows one by the locale's code set.
    export LC_ALL=C.UTF-8
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "== prefix Wine ($WINEPREFIX)"
        timeout --kill-after=10 600 wineboot -i >/dev/null 2>&1 || {
            echo "windows.sh: wineboot -i nedoběhl" >&2
            exit 1
        }
        timeout 120 wineserver -w || true
    fi
}

# An X display of the tests' own: Wine gives every console a window, and the window test takes
# a picture of it. A wineserver started without a display would serve the tests without one.
xvfb=
displej() {
    local soubor
    soubor=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$soubor" 2>/dev/null &
    xvfb=$!
    for _ in $(seq 100); do
        [ -s "$soubor" ] && break
        sleep 0.1
    done
    if [ ! -s "$soubor" ]; then
        echo "windows.sh: Xvfb se nespustil" >&2
        rm -f "$soubor"
        exit 1
    fi
    export DISPLAY=:$(head -n1 "$soubor")
    rm -f "$soubor"
}

testy() {
    prostredi_wine
    echo "== testy pro Windows pod Wine"
    timeout 60 wineserver -k 2>/dev/null || true
    displej
    trap 'timeout 60 wineserver -k 2>/dev/null || true; kill "$xvfb" 2>/dev/null || true' EXIT
    # Every test case is a process of its own; a wineserver kept running spares each one
    # starting it again. Wine's services start with it here, away from the pipes through which
    # ctest reads a test's output: started by a test, they would hold them open.
    wineserver -p
    timeout --kill-after=10 300 wineboot </dev/null >/dev/null 2>&1 || {
        echo "windows.sh: služby Wine se nespustily" >&2
        return 1
    }
    local vysledek=0
    # A test that Wine leaves hanging ends after ten minutes rather than stalling the run.
    ctest --test-dir "$stavba" --no-tests=error --output-on-failure -j "$jobs" --timeout 600 ||
        vysledek=$?
    # The release files are made and tested by the run (tests/wine: the fixture vydani); a release
    # is only what passed every test.
    if ((vysledek != 0)) && [ "$rezim" = vydani ]; then
        rm -f "$stavba"/vydani/*.zip "$stavba"/vydani/*.msi
        echo "windows.sh: testy neprošly, vydání nevzniklo" >&2
    fi
    return "$vysledek"
}

vydani() {
    cmake --build "$stavba" --target vydani
    echo "== vydání ($stavba/vydani)"
    local f
    for f in "$stavba"/vydani/*; do
        printf '   %-32s %s MB, sha256 %s\n' "$(basename "$f")" \
            "$(awk -v b="$(stat -c %s "$f")" 'BEGIN { printf "%.1f", b / 1048576 }')" \
            "$(sha256sum <"$f" | cut -c1-16)"
    done
}

case "$rezim" in
    stav) stav ;;
    zavislosti)
        nainstaluj
        zavislosti_
        ;;
    sestav)
        nainstaluj
        zavislosti_
        linux_nastroje
        sestav_projekt
        ;;
    vse)
        nainstaluj
        zavislosti_
        linux_nastroje
        sestav_projekt
        testy
        ;;
    vydani)
        nainstaluj
        zavislosti_
        linux_nastroje
        sestav_projekt
        testy
        vydani
        ;;
    *)
        echo "použití: bash scripts/windows.sh [vydani|zavislosti|sestav|stav]" >&2
        exit 2
        ;;
esac
