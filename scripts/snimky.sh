#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Refreshes the pictures of the window in the user guide (docs/obrazky/, shown by docs/navod.md
# and the README) from a build: the window tests drive build/halvidor on an Xvfb display of
# their own and keep a picture at start, with the companies loaded and after a transfer in
# BUILD/test-artefakty; this copies them, quantised with pngquant to keep them small.
#   bash scripts/snimky.sh [BUILD]       BUILD defaults to build/
# Missing Debian packages are installed with apt-get (as root, or through sudo).
set -euo pipefail

koren=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$koren"
stavba=${1:-build}
cil=docs/obrazky
# The pictures of the guide, each from the picture a window test keeps: the start without a
# server, then a SQL login with its password typed, a transfer, and one that ends with a warning.
declare -A zdroje=(
    [okno-po-spusteni]=okno-po-spusteni
    [okno-firmy-nactene]=navod-firmy-nactene
    [okno-po-prevodu]=navod-po-prevodu
    [okno-hotovo-s-upozornenim]=navod-hotovo-s-upozornenim
)
snimky=(okno-po-spusteni okno-firmy-nactene okno-po-prevodu okno-hotovo-s-upozornenim)

chybi=()
for b in pngquant xvfb xdotool imagemagick; do
    dpkg-query -W -f='${Status}' "$b" 2>/dev/null | grep -q 'install ok installed' || chybi+=("$b")
done
if ((${#chybi[@]})); then
    echo "== instaluji: ${chybi[*]}"
    sudo_=()
    [ "$(id -u)" -eq 0 ] || sudo_=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
    "${sudo_[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends \
        "${chybi[@]}"
fi

# The window tests are test programs: the build needs them on.
if [ -f "$stavba/CMakeCache.txt" ]; then
    cmake -S . -B "$stavba" -DHALVIDOR_TESTS=ON >/dev/null
else
    cmake -S . -B "$stavba" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVIDOR_TESTS=ON >/dev/null
fi
cmake --build "$stavba" -j "$(nproc)" --target test_halvidor_okno halvidor souhrn-pdf

for s in "${snimky[@]}"; do rm -f "$stavba/test-artefakty/${zdroje[$s]}.png"; done
ctest --test-dir "$stavba" --no-tests=error --output-on-failure \
    -R '^halvidorOkno\.(bezServeruCekaNaZadani|prevodSHeslemAPrevodSUpozornenim)$'

mkdir -p "$cil"
for s in "${snimky[@]}"; do
    zdroj=$stavba/test-artefakty/${zdroje[$s]}.png
    [ -f "$zdroj" ] || { echo "snimky.sh: test nenechal snímek $zdroj" >&2; exit 1; }
    # A window is a few flat colours: a palette of 256 keeps it sharp at a third of the size.
    kod=0
    pngquant --quality 70-95 --speed 1 --strip --force --output "$cil/$s.png" "$zdroj" || kod=$?
    if ((kod == 99)); then
        echo "   $s: paleta by snímek zkreslila, beru ho celý"
        cp "$zdroj" "$cil/$s.png"
    elif ((kod != 0)); then
        echo "snimky.sh: pngquant skončil chybou $kod u $zdroj" >&2
        exit 1
    fi
    printf '   %s  %s×%s, %s kB\n' "$cil/$s.png" $(identify -format '%w %h' "$cil/$s.png") \
        "$(($(stat -c %s "$cil/$s.png") / 1024))"
done
echo "Prohlédněte si je, než je zapíšete do gitu."
