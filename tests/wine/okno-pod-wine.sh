#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# halvidor.exe under Wine opens its window on the X display, waits for the password of its SQL
# login with the focus in "Heslo", loads the companies from the Linux sample server once it is
# typed and Enter pressed, and shows the overview of the first one; a picture of the window is
# kept. The sample server's evidence log tells what the window asked for.
#   okno-pod-wine.sh LINUX_BUILD HALVIDOR_EXE SNIMEK.png
# (WINEPREFIX set, LC_ALL UTF-8, HALVIDOR_ODBC_DRIVER naming the host's driver, DISPLAY set.)
set -euo pipefail
linux=$1
exe=$2
snimek=$3
d=$(mktemp -d)
server=
okno=
zastav() {
    [ -z "$okno" ] || { kill "$okno" 2>/dev/null; wait "$okno" 2>/dev/null || true; }
    [ -z "$server" ] || { kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true; }
    rm -rf "$d"
}
trap zastav EXIT
[ -n "${DISPLAY:-}" ] || { echo "CHYBA: okno potřebuje X displej" >&2; exit 1; }

"$linux/vario-sim" --generate "$d/data" --firmy 3 --faktur 150 --polozek 600 --seed 5 >/dev/null
# A login with a password: one made before it is typed would go without it and be refused.
"$linux/vario-sim" --data "$d/data" --port 0 --login "okno:tajne7:Data0001,Data0002" \
    --log "$d/dukazy.jsonl" >"$d/server.txt" 2>&1 &
server=$!
until grep -q '^port ' "$d/server.txt" 2>/dev/null; do
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
done
port=$(awk '/^port /{print $2; exit}' "$d/server.txt")
[ -n "$port" ] || { echo "CHYBA: ukázkový server se nespustil: $(cat "$d/server.txt")" >&2; exit 1; }

mkdir "$d/výstup-Ελλάδα"
vystup=$(timeout --kill-after=10 60 winepath -w "$d/výstup-Ελλάδα")
timeout --kill-after=10 300 wine "$exe" -server "127.0.0.1,$port" -uzivatel okno -vystup "$vystup" \
    >"$d/okno.out" 2>"$d/okno.err" &
okno=$!

# Until the window shows, for as long as Wine runs it (its own time limit ends a hang).
id=
while [ -z "$id" ]; do
    id=$(xdotool search --onlyvisible --name '^Halvidor v' 2>/dev/null | head -n1 || true)
    [ -n "$id" ] && break
    kill -0 "$okno" 2>/dev/null || break
    sleep 1
done
[ -n "$id" ] || { echo "CHYBA: okno se neotevřelo: $(cat "$d/okno.err")" >&2; exit 1; }
# The password typed into "Heslo", which has the focus, then Enter.
xdotool windowfocus --sync "$id" type --delay 40 tajne7
xdotool windowfocus --sync "$id" key Return

# The window loaded the list (read from the register) when it asks for the overview of the first
# company in that company's database.
prehled() {
    python3 - "$d/dukazy.jsonl" <<'EOF'
import json, sys
udalosti = [json.loads(r) for r in open(sys.argv[1], encoding="utf-8") if r.strip()]
def bylo(druh, databaze):
    return any(u.get("udalost") == "prikaz" and u.get("uzivatel") == "okno" and
               u.get("druh") == druh and u.get("databaze") == databaze for u in udalosti)
seznam, roky = bylo("registr", "master"), bylo("roky", "Data0001")
sys.exit(0 if seznam and roky else 1)
EOF
}
# Until then, or the box of a failed connection, for as long as the window runs.
until [ -f "$d/dukazy.jsonl" ] && prehled; do
    kill -0 "$okno" 2>/dev/null || break
    [ -z "$(xdotool search --onlyvisible --name '^Připojení k SQL$' 2>/dev/null)" ] || break
    sleep 1
done
if ! prehled; then
    echo "CHYBA: okno si nenačetlo firmy a přehled první z nich" >&2
    cat "$d/okno.err" "$d/dukazy.jsonl" >&2 2>/dev/null || true
    exit 1
fi
# Nothing connected before the password was given: every login went with it.
if grep '"udalost":"prihlaseni"' "$d/dukazy.jsonl" | grep -qv '"prijato":true'; then
    echo "CHYBA: okno se připojilo dřív, než dostalo heslo" >&2
    exit 1
fi
kill -0 "$okno" 2>/dev/null || { echo "CHYBA: okno skončilo: $(cat "$d/okno.err")" >&2; exit 1; }
id=$(xdotool search --name '^Halvidor' | head -n1 || true)
[ -n "$id" ] || { echo "CHYBA: na displeji není okno s titulkem Halvidor" >&2; exit 1; }
# The icon group "APP" from the executable's resources: Wine hands the window's icons to X, and
# each must be the image of that size in resources/halvidor.ico, pixel for pixel (Wine's default
# icon otherwise).
xprop -id "$id" -notype -f _NET_WM_ICON 32c ' = $0+\n' _NET_WM_ICON >"$d/ikony.txt"
python3 - "$(dirname "$0")/../../resources/halvidor.ico" "$d/ikony.txt" <<'EOF' ||
import re, struct, sys
ico = open(sys.argv[1], "rb").read()
obrazky = {}
for k in range(struct.unpack("<H", ico[4:6])[0]):
    w, h, _, _, _, _, _, zacatek = struct.unpack("<BBBBHHII", ico[6 + 16 * k:22 + 16 * k])
    if ico[zacatek:zacatek + 4] != b"(\0\0\0":
        continue  # a PNG inside; X gets the small sizes
    # A 32-bit DIB: rows from the bottom, pixels as B, G, R, A.
    body = ico[zacatek + 40:zacatek + 40 + w * h * 4]
    radky = [body[r * w * 4:(r + 1) * w * 4] for r in reversed(range(h))]
    obrazky[(w, h)] = [a << 24 | r << 16 | g << 8 | b
                       for radek in radky for b, g, r, a in zip(*[iter(radek)] * 4)]
text = open(sys.argv[2]).read()
cisla = [int(x) for x in re.findall(r"\d+", text.split("=", 1)[1])] if "=" in text else []
i = shodnych = 0
while i + 2 <= len(cisla):
    w, h = cisla[i], cisla[i + 1]
    if obrazky.get((w, h)) != cisla[i + 2:i + 2 + w * h]:
        sys.exit(f"ikona {w}×{h} v okně není obrázek z halvidor.ico")
    shodnych += 1
    i += 2 + w * h
sys.exit(0 if shodnych else "okno nemá ikonu")
EOF
    { echo "CHYBA: okno nemá ikony skupiny APP z prostředků programu" >&2; exit 1; }

# The picture of the window alone, on top, with the pointer off it (no tooltip), once it has
# drawn what it received: two looks in a row alike and not blank (more than a few colours).
mkdir -p "$(dirname "$snimek")"
xdotool mousemove 1279 1023 windowraise "$id"
predchozi=
while kill -0 "$okno" 2>/dev/null; do
    import -window "$id" -depth 8 -define png:exclude-chunks=date,time "$d/pohled.png" || true
    soucet=$(sha256sum <"$d/pohled.png")
    barev=$(identify -format '%k' "$d/pohled.png" 2>/dev/null || echo 0)
    [ "$soucet" = "$predchozi" ] && [ "$barev" -gt 100 ] && break
    predchozi=$soucet
done
import -window "$id" -define png:exclude-chunks=date,time "$snimek"
echo "okno pod Wine: firmy načteny, snímek $snimek"
