#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# halvidor-pdf.exe under Wine cuts a summary PDF and shrinks its fonts into the same bytes and
# the same messages as the Linux halvidor-pdf, with the input file and the output folder named
# in Greek and Cyrillic letters, which the ANSI code page cannot carry.
#   halvidor-pdf-jako-linux.sh LINUX_BUILD HALVIDOR_PDF_EXE      (WINEPREFIX set, LC_ALL UTF-8)
set -euo pipefail
linux=$1
exe=$2
d=$(mktemp -d)
trap 'rm -rf "$d"' EXIT
chyb=0
selhani() {
    echo "CHYBA: $*" >&2
    chyb=$((chyb + 1))
}
# Windows programs end their lines with CR LF in text mode.
bezCr() { sed 's/\r$//' "$1"; }
# Wine's own failures must not hang the test.
wine_() { timeout --kill-after=10 300 wine "$@"; }
winepath_() { timeout --kill-after=10 60 winepath "$@"; }

vstup="$d/Σύνοψη-сводка.pdf"
# Numbers on one page only and every peculiarity of VARIO's prints: warnings and shrinking
# are exercised too.
printf '2024/17\nFV.2024-3_a\nB\n' >"$d/cisla.txt"
"$linux/souhrn-pdf" --cisla "$d/cisla.txt" --delky 1,3,2 --jen-prvni --vse "$vstup"
qpdf --check "$vstup" >/dev/null

linux_ven="$d/linux-Ελλάδα-Россия"
windows_ven="$d/windows-Ελλάδα-Россия"
"$linux/halvidor-pdf" rozdel "$vstup" "$linux_ven" >"$d/linux.out" 2>"$d/linux.err" ||
    selhani "linuxový halvidor-pdf rozdel skončil chybou: $(cat "$d/linux.err")"
w_vstup=$(winepath_ -w "$vstup")
wine_ "$exe" rozdel "$w_vstup" "$(winepath_ -w "$windows_ven")" >"$d/windows.out" \
    2>"$d/windows.err" || selhani "halvidor-pdf.exe rozdel skončil chybou: $(cat "$d/windows.err")"

[ -d "$windows_ven" ] || selhani "výstupní složka s řeckým a azbukovým jménem nevznikla"
diff <(cd "$linux_ven" && ls) <(cd "$windows_ven" && ls) || selhani "jiné soubory faktur"
pocet=0
for f in "$linux_ven"/*.pdf; do
    jmeno=$(basename "$f")
    cmp "$f" "$windows_ven/$jmeno" || selhani "$jmeno se liší od linuxového"
    qpdf --check "$windows_ven/$jmeno" >/dev/null || selhani "qpdf --check $jmeno"
    pocet=$((pocet + 1))
done
[ "$pocet" -eq 3 ] || selhani "čekal jsem 3 faktury, je jich $pocet"
diff <(cat "$d/linux.out") <(bezCr "$d/windows.out") || selhani "jiná upozornění na stdout"
grep -q 'Σύνοψη-сводка.pdf' "$d/windows.out" || selhani "jméno souhrnu chybí v upozorněních"
diff <(cat "$d/linux.err") <(bezCr "$d/windows.err") || selhani "jiný stderr"

mensi="$d/menší-windows-Ελλάδα.pdf"
"$linux/halvidor-pdf" zmensi "$vstup" "$d/mensi-linux.pdf" ||
    selhani "linuxový halvidor-pdf zmensi skončil chybou"
wine_ "$exe" zmensi "$w_vstup" "$(winepath_ -w "$mensi")" || selhani "halvidor-pdf.exe zmensi skončil chybou"
cmp "$d/mensi-linux.pdf" "$mensi" || selhani "zmenšené PDF se liší od linuxového"

# A name in those letters that does not exist is an error of reading, not of the command line.
kod=0
wine_ "$exe" rozdel "$(winepath_ -w "$d/Ελλάδα-нет.pdf")" "$(winepath_ -w "$d/nikam")" >/dev/null \
    2>"$d/chybi.err" || kod=$?
[ "$kod" -eq 1 ] || selhani "chybějící soubor: status $kod místo 1"
grep -q '^PDF nejde přečíst: ' "$d/chybi.err" || selhani "chybějící soubor: $(bezCr "$d/chybi.err")"

[ "$chyb" -eq 0 ] || exit 1
echo "halvidor-pdf.exe: $pocet faktur a zmenšené PDF bajt po bajtu jako na Linuxu"
