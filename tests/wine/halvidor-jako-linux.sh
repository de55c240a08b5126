#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# halvidor.exe -konzole under Wine runs a transfer with a summary PDF against the Linux sample
# server, through Wine's odbc32 and the host's unixODBC, and writes the same packages as the
# Linux halvidor given the same answers: the same ZIP files with the same entries, byte for byte
# apart from the time of the run. The .exe runs in a console of its own (v-konzoli.exe) as from
# a command prompt: it must attach to that console, print UTF-8 text there, and read the password
# typed into it with the echo off. The PDF and the output folder are named in Greek and Cyrillic.
# Run again without a database, the wizard is interactive: it opens a console of its own, asks
# for the company and waits for Enter, and writes the same packages. Started with no console
# around it, it opens one too. No driver is named: the .exe chooses from the drivers that Wine
# lists, the host's FreeTDS. It writes them as well against servers that force encryption and
# that have none (the default encrypts the login only).
#   halvidor-jako-linux.sh LINUX_BUILD HALVIDOR_EXE V_KONZOLI_EXE
# (WINEPREFIX set, LC_ALL UTF-8, and a wineserver started on an X display: Wine gives a console
# a window.)
set -euo pipefail
linux=$1
exe=$2
konzole=$3
. "$(dirname "${BASH_SOURCE[0]}")/spolecne.sh"
d=$(mktemp -d)
trap 'zastavServer; rm -rf "$d"' EXIT

[ -n "${DISPLAY:-}" ] || { echo "CHYBA: bez X displeje nemá konzole ve Wine okno" >&2; exit 1; }

"$linux/vario-sim" --generate "$d/data" --firmy 2 --faktur 150 --polozek 600 --seed 3 >/dev/null
heslo=Tajne-Heslo-42
spustServer "$linux" "$d/data" "ucetni:$heslo:Data0001" "$d/dukazy.jsonl" "$d/server.txt"

od=2024-01-01
do=2024-06-30
pdf="$d/Σύνοψη-сводка.pdf"
"$linux/vario-sim" --cisla "$d/data" Data0001 "$od" "$do" >"$d/cisla.txt"
"$linux/souhrn-pdf" --cisla "$d/cisla.txt" "$pdf"
# A small package limit, so that the PDFs spread over several packages.
spolecne=(-konzole -server "127.0.0.1,$port" -uzivatel ucetni -databaze Data0001 -od "$od"
    -do "$do" -max 0.2)

mkdir "$d/linux" "$d/windows-Ελλάδα-Россия"
echo "$heslo" | "$linux/halvidor" "${spolecne[@]}" -vystup "$d/linux" "$pdf" >"$d/linux.out" ||
    selhani "linuxový halvidor skončil chybou: $(cat "$d/linux.out")"

w_pdf=$(winepath_ -w "$pdf")
printf '%s\n' "$heslo" >"$d/klavesy.txt"
kod=0
HALVIDOR_ODBC_DRIVER= wine_ "$konzole" "$(winepath_ -w "$d/klavesy.txt")" \
    "$(winepath_ -w "$d/obrazovka.txt")" "$exe" "${spolecne[@]}" \
    -vystup "$(winepath_ -w "$d/windows-Ελλάδα-Россия")" "$w_pdf" || kod=$?
[ "$kod" -eq 0 ] ||
    selhani "halvidor.exe: status $kod; obrazovka: $(cat "$d/obrazovka.txt" 2>/dev/null)"

# The console showed the wizard's lines, Czech letters whole, and never the password; the
# program left it in UTF-8.
obrazovka="$d/obrazovka.txt"
[ "$(head -n1 "$obrazovka")" = "kódové stránky: 65001 65001" ] ||
    selhani "konzole: $(head -n1 "$obrazovka"), čekal jsem UTF-8 (65001) pro výstup i vstup"
for radek in 'Halvidor v0.2.0 · ' 'Ve Variu jen čte – nic nezapisuje ani nemění.' \
    "SQL server: 127.0.0.1,$port" 'Heslo SQL účtu ucetni:' 'Rozděluji Σύνοψη-сводка.pdf…' \
    'Hotovo – složka .:\\.*\\windows-Ελλάδα-Россия\\[0-9]{8}_[0-9]{4}_export:'; do
    grep -Eq "^$radek" "$obrazovka" || selhani "v konzoli chybí řádek „$radek“"
done
grep -qF "$heslo" "$obrazovka" && selhani "heslo je vidět v konzoli"
grep -qF "$heslo" "$d"/windows-*/*/protokol.txt && selhani "heslo je v protokolu"

# Started with no console to attach to (from Linux) the wizard opens one of its own: its lines
# go there, not to the standard output given, and it ends with the connection error.
mkdir "$d/bez-konzole"
kod=0
wine_ "$exe" -konzole -server 127.0.0.1,1 -databaze Data0001 -od "$od" -do "$do" \
    -vystup "$(winepath_ -w "$d/bez-konzole")" >"$d/bez-konzole.out" 2>&1 </dev/null || kod=$?
[ "$kod" -eq 1 ] || selhani "bez konzole: status $kod místo 1"
[ ! -s "$d/bez-konzole.out" ] ||
    selhani "bez konzole psal jinam než do konzole: $(cat "$d/bez-konzole.out")"

L=$(slozka "$d/linux") && W=$(slozka "$d/windows-Ελλάδα-Россия") || exit 1

# The same ZIP files with the same entries, byte for byte but for the time of the run.
porovnejBaliky "$L" "$W"

# The protocol too, but for the time, the computer's name and the folder's path.
diff <(bezRozdilu "$L/protokol.txt") <(bezRozdilu "$W/protokol.txt") ||
    selhani "protokol se liší od linuxového"

# Without a database the wizard is interactive: it opens a console of its own, asks for the
# company and waits for Enter at the end. The helper types into that console; the last Enter
# only once "Enter = konec" shows, since what is typed during the transfer is thrown away.
mkdir "$d/interaktivne"
printf '%s\n1\n\001Enter = konec\n\n' "$heslo" >"$d/klavesy-interaktivne.txt"
kod=0
HALVIDOR_ODBC_DRIVER= wine_ "$konzole" --vlastni "$(winepath_ -w "$d/klavesy-interaktivne.txt")" \
    "$(winepath_ -w "$d/obrazovka-interaktivne.txt")" "$exe" -konzole -server "127.0.0.1,$port" \
    -uzivatel ucetni -od "$od" -do "$do" -max 0.2 -vystup "$(winepath_ -w "$d/interaktivne")" \
    "$w_pdf" || kod=$?
obrazovka="$d/obrazovka-interaktivne.txt"
[ "$kod" -eq 0 ] ||
    selhani "interaktivně: status $kod; obrazovka: $(cat "$obrazovka" 2>/dev/null)"
for radek in 'Heslo SQL účtu ucetni:$' 'Firmy ve Variu:$' '   1\) Data0001  ' \
    'Vyberte firmu \(číslo řádku\) \[1\]: 1$' 'Vybráno: Data0001 ' 'Enter = konec'; do
    grep -Eq "^$radek" "$obrazovka" || selhani "interaktivně: v konzoli chybí řádek „$radek“"
done
grep -qF "$heslo" "$obrazovka" && selhani "interaktivně: heslo je vidět v konzoli"
if W2=$(slozka "$d/interaktivne"); then porovnejBaliky "$L" "$W2"; fi

# The server above encrypts the login only; against one that forces encryption, and one
# without TLS, the .exe writes the same packages, every login encrypted as the server offers.
grep -q '"sifrovani":"prihlaseni"' "$d/dukazy.jsonl" ||
    selhani "výchozí server nešifroval přihlášení: $(cat "$d/dukazy.jsonl")"
for sifrovani in force off; do
    zastavServer
    spustServer "$linux" "$d/data" "ucetni:$heslo:Data0001" "$d/dukazy-$sifrovani.jsonl" \
        "$d/server-$sifrovani.txt" "$sifrovani"
    mkdir "$d/windows-$sifrovani"
    kod=0
    HALVIDOR_ODBC_DRIVER= wine_ "$konzole" "$(winepath_ -w "$d/klavesy.txt")" \
        "$(winepath_ -w "$d/obrazovka-$sifrovani.txt")" "$exe" "${spolecne[@]/#127.0.0.1,*/127.0.0.1,$port}" \
        -vystup "$(winepath_ -w "$d/windows-$sifrovani")" "$w_pdf" || kod=$?
    [ "$kod" -eq 0 ] ||
        selhani "šifrování $sifrovani: status $kod; obrazovka: $(cat "$d/obrazovka-$sifrovani.txt" 2>/dev/null)"
    if W3=$(slozka "$d/windows-$sifrovani"); then porovnejBaliky "$L" "$W3"; fi
    ocekavane=$([ "$sifrovani" = force ] && echo cele || echo zadne)
    python3 - "$d/dukazy-$sifrovani.jsonl" "$ocekavane" <<'EOF' ||
import json, sys
u = [json.loads(r) for r in open(sys.argv[1], encoding="utf-8") if r.strip()]
p = [x for x in u if x.get("udalost") == "prihlaseni"]
sys.exit(0 if p and all(x.get("sifrovani") == sys.argv[2] and x.get("prijato") for x in p) else 1)
EOF
        selhani "šifrování $sifrovani: přihlášení nebyla $ocekavane: $(cat "$d/dukazy-$sifrovani.jsonl")"
done

[ "$chyb" -eq 0 ] || exit 1
echo "halvidor.exe: $(ls "$W" | grep -c '\.zip$') balíků jako na Linuxu, heslo z konzole bez ozvěny"
