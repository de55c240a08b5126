#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The release's MSI under Wine, as an administrator deploys it: msiexec /i /qn installs the
# programs, the guide and the licence into Program Files\Halvidor, a Start menu shortcut to the
# installed halvidor.exe with the program's icon, and an entry among the installed programs with
# version and publisher. The installed halvidor.exe runs a console transfer against the Linux
# sample server and writes the same packages as the Linux halvidor. msiexec /x /qn removes it
# all. A later version of the package replaces this one (one entry, the later version); this
# one does not replace the later one.
#   instalace-msi.sh LINUX_BUILD MSI VERSION LATER_MSI LATER_VERSION HALVIDOR_EXE HALVIDOR_PDF_EXE
#                    RELEASE_FILES SOURCE_DIR V_KONZOLI_EXE
# RELEASE_FILES is the folder with the guide and the licence as packed. (WINEPREFIX set, LC_ALL
# UTF-8, a wineserver started on an X display: the console of the transfer has a window.)
set -euo pipefail
linux=$1
msi=$2
verze=$3
dalsiMsi=$4
dalsiVerze=$5
exe=$6
pdfExe=$7
soubory=$8
zdroje=$9
konzole=${10}
. "$(dirname "${BASH_SOURCE[0]}")/spolecne.sh"
d=$(mktemp -d)
[ -n "${DISPLAY:-}" ] || { echo "CHYBA: bez X displeje nemá konzole ve Wine okno" >&2; exit 1; }
# The installer's shortcuts stay inside Wine, out of the Linux desktop's menu.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}winemenubuilder.exe=d"

c=$WINEPREFIX/drive_c
program="$c/Program Files/Halvidor"
programWindows='C:\Program Files\Halvidor'
msiexec_() { timeout --kill-after=10 300 wine msiexec "$@"; }

# The entries of Halvidor among the installed programs, one line each: product code, version,
# publisher. Read from an export of the registry, which keeps every letter.
zaznamy() {
    rm -f "$d/odinstalace.reg"
    timeout --kill-after=10 60 wine reg export \
        'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' \
        "$(winepath_ -w "$d/odinstalace.reg")" /y >/dev/null 2>&1 ||
        { echo "CHYBA: seznam nainstalovaných programů nejde přečíst" >&2; return 1; }
    python3 - "$d/odinstalace.reg" <<'EOF'
import re, sys
text = open(sys.argv[1], encoding="utf-16").read()
for kod, telo in re.findall(r"^\[HKEY_LOCAL_MACHINE\\[^\]\n]*\\Uninstall\\([^\]\n]+)\]\n(.*?)(?=^\[|\Z)",
                            text.replace("\r\n", "\n"), re.M | re.S):
    hodnoty = dict(re.findall(r'^"([^"]+)"="((?:[^"\\]|\\.)*)"$', telo, re.M))
    if hodnoty.get("DisplayName") == "Halvidor":
        print(kod, hodnoty.get("DisplayVersion", "-"), hodnoty.get("Publisher", "-"))
EOF
}

# Whatever an earlier run left installed goes first, and whatever this one installed goes at the
# end.
odinstalujVse() {
    local kody kod
    kody=$(zaznamy) || return 0
    for kod in $(cut -d' ' -f1 <<<"$kody"); do
        msiexec_ /x "$kod" /qn >/dev/null 2>&1 || echo "CHYBA: $kod nejde odinstalovat" >&2
    done
}
trap 'odinstalujVse || true; zastavServer; rm -rf "$d"' EXIT
odinstalujVse

# The Start menu shortcuts named Halvidor. Windows puts a per-machine package's shortcut into the
# common Start menu; Wine's installer keeps the user's one even then, so both are looked at.
zastupci() {
    find "$c/ProgramData/Microsoft/Windows/Start Menu/Programs" \
        "$c"/users/*/AppData/Roaming/Microsoft/Windows/"Start Menu"/Programs \
        -maxdepth 1 -iname 'Halvidor.lnk' 2>/dev/null
}

# Target, working folder and icon of a shortcut (a Shell Link file), one per line.
cilZastupce() {
    python3 - "$1" <<'EOF'
import struct, sys
b = open(sys.argv[1], "rb").read()
if b[:4] != b"L\0\0\0":
    sys.exit("není to zástupce")
priznaky = struct.unpack_from("<I", b, 0x14)[0]
i = 0x4C
if priznaky & 0x1:  # the target as a list of shell items
    i += 2 + struct.unpack_from("<H", b, i)[0]
cil = ""
if priznaky & 0x2:  # the target as a local path (in the ANSI code page; these are ASCII)
    delka, _, _, _, zaklad, _, pripona = struct.unpack_from("<7I", b, i)
    cil = b[i + zaklad:b.index(b"\0", i + zaklad)].decode("latin-1")
    cil += b[i + pripona:b.index(b"\0", i + pripona)].decode("latin-1")
    i += delka
texty = {}
for bit, jmeno in ((0x4, "popis"), (0x8, "relativni"), (0x10, "slozka"), (0x20, "argumenty"),
                   (0x40, "ikona")):
    if priznaky & bit:
        n = struct.unpack_from("<H", b, i)[0]
        texty[jmeno] = b[i + 2:i + 2 + 2 * n].decode("utf-16-le") if priznaky & 0x80 else \
            b[i + 2:i + 2 + n].decode("latin-1")
        i += 2 + (2 * n if priznaky & 0x80 else n)
print(cil)
print(texty.get("slozka", ""))
print(texty.get("ikona", ""))
EOF
}

nainstalovano() { # VERSION: the files, the shortcut and the one entry of that version
    local v=$1 f
    [ -d "$program" ] || { selhani "$v: složka $programWindows nevznikla"; return; }
    diff <(cd "$program" && ls) <(printf '%s\n' LICENSE.txt halvidor-pdf.exe halvidor.exe navod.html) ||
        selhani "$v: ve složce programu jsou jiné soubory"
    cmp -s "$program/halvidor.exe" "$exe" || selhani "$v: nainstalovaný halvidor.exe není sestavený"
    cmp -s "$program/halvidor-pdf.exe" "$pdfExe" ||
        selhani "$v: nainstalovaný halvidor-pdf.exe není sestavený"
    for f in navod.html LICENSE.txt; do
        cmp -s "$program/$f" "$soubory/$f" || selhani "$v: nainstalovaný $f není ten z vydání"
    done

    local z
    mapfile -t z < <(zastupci)
    if [ "${#z[@]}" -ne 1 ]; then
        selhani "$v: zástupců Halvidor v nabídce Start je ${#z[@]}, ne jeden: ${z[*]}"
    else
        local udaje
        mapfile -t udaje < <(cilZastupce "${z[0]}" || true)
        udaje+=("" "" "")
        [ "${udaje[0],,}" = "${programWindows,,}\\halvidor.exe" ] ||
            selhani "$v: zástupce vede na „${udaje[0]}“"
        [ "${udaje[1],,}" = "${programWindows,,}" ] || [ "${udaje[1],,}" = "${programWindows,,}\\" ] ||
            selhani "$v: zástupce spouští ve složce „${udaje[1]}“"
        # The icon is the program's own, kept by the installer.
        local ikona
        ikona=$(winepath_ -u "${udaje[2]%,*}" 2>/dev/null || true)
        [ -n "$ikona" ] && cmp -s "$ikona" "$zdroje/resources/halvidor.ico" ||
            selhani "$v: zástupce nemá ikonu programu („${udaje[2]}“)"
    fi

    local zaznam
    zaznam=$(zaznamy) || { selhani "$v: registr nejde přečíst"; return; }
    [[ $zaznam =~ ^\{[0-9A-F-]{36}\}\ $v\ Halvidor$ ]] ||
        selhani "$v: v nainstalovaných programech je „$zaznam“, čekal jsem jeden Halvidor $v od Halvidor"
}

odinstalovano() { # what: nothing of Halvidor stays
    [ ! -e "$program" ] || selhani "$1: složka $programWindows zůstala: $(ls "$program")"
    [ -z "$(zastupci)" ] || selhani "$1: zástupce zůstal: $(zastupci)"
    [ -z "$(zaznamy)" ] || selhani "$1: v nainstalovaných programech zůstal $(zaznamy)"
}

w_msi=$(winepath_ -w "$msi")
w_dalsi=$(winepath_ -w "$dalsiMsi")

# Installed quietly, per machine.
kod=0
msiexec_ /i "$w_msi" /qn /l*v "$(winepath_ -w "$d/instalace.log")" || kod=$?
[ "$kod" -eq 0 ] || { echo "CHYBA: msiexec /i skončil $kod" >&2; tail -n 30 "$d/instalace.log" >&2; exit 1; }
nainstalovano "$verze"

# The installed program does a transfer: the same packages as the Linux one.
"$linux/vario-sim" --generate "$d/data" --firmy 2 --faktur 150 --polozek 600 --seed 3 >/dev/null
heslo=Tajne-Heslo-42
spustServer "$linux" "$d/data" "ucetni:$heslo:Data0001" "$d/dukazy.jsonl" "$d/server.txt"
od=2024-01-01
do=2024-06-30
"$linux/vario-sim" --cisla "$d/data" Data0001 "$od" "$do" >"$d/cisla.txt"
"$linux/souhrn-pdf" --cisla "$d/cisla.txt" "$d/souhrn.pdf"
# A small package limit, so that the PDFs spread over several packages.
spolecne=(-konzole -server "127.0.0.1,$port" -uzivatel ucetni -databaze Data0001 -od "$od"
    -do "$do" -max 0.2)
mkdir "$d/linux" "$d/windows"
echo "$heslo" | "$linux/halvidor" "${spolecne[@]}" -vystup "$d/linux" "$d/souhrn.pdf" \
    >"$d/linux.out" || selhani "linuxový halvidor skončil chybou: $(cat "$d/linux.out")"
printf '%s\n' "$heslo" >"$d/klavesy.txt"
kod=0
wine_ "$konzole" "$(winepath_ -w "$d/klavesy.txt")" "$(winepath_ -w "$d/obrazovka.txt")" \
    "$programWindows\\halvidor.exe" "${spolecne[@]}" -vystup "$(winepath_ -w "$d/windows")" \
    "$(winepath_ -w "$d/souhrn.pdf")" || kod=$?
[ "$kod" -eq 0 ] ||
    selhani "nainstalovaný halvidor.exe: status $kod; obrazovka: $(cat "$d/obrazovka.txt" 2>/dev/null)"
if L=$(slozka "$d/linux") && W=$(slozka "$d/windows"); then
    porovnejBaliky "$L" "$W"
    diff <(bezRozdilu "$L/protokol.txt") <(bezRozdilu "$W/protokol.txt") ||
        selhani "protokol nainstalovaného programu se liší od linuxového"
fi
zastavServer

# Removed quietly: files, folder, shortcut and entry.
kod=0
msiexec_ /x "$w_msi" /qn || kod=$?
[ "$kod" -eq 0 ] || selhani "msiexec /x skončil $kod"
odinstalovano "po odinstalaci"

# A later version replaces this one; this one then does not replace the later one.
kod=0
msiexec_ /i "$w_msi" /qn || kod=$?
[ "$kod" -eq 0 ] || selhani "znovu: msiexec /i skončil $kod"
kod=0
msiexec_ /i "$w_dalsi" /qn || kod=$?
[ "$kod" -eq 0 ] || selhani "$dalsiVerze přes $verze: msiexec /i skončil $kod"
nainstalovano "$dalsiVerze"
kod=0
msiexec_ /i "$w_msi" /qn || kod=$?
[ "$kod" -ne 0 ] || selhani "$verze se nainstalovala přes novější $dalsiVerze"
nainstalovano "$dalsiVerze"
kod=0
msiexec_ /x "$w_dalsi" /qn || kod=$?
[ "$kod" -eq 0 ] || selhani "msiexec /x $dalsiVerze skončil $kod"
odinstalovano "po odinstalaci $dalsiVerze"

[ "$chyb" -eq 0 ] || exit 1
echo "MSI $(basename "$msi"): instalace, zástupce, záznam $verze, převod jako na Linuxu, odinstalace;" \
    "$dalsiVerze ji nahradí, zpět nejde"
