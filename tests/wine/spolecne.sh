# SPDX-License-Identifier: GPL-3.0-or-later
# What the tests of the Windows programs under Wine share; sourced, not run. Failures are counted
# in $chyb so that a test reports all of them; every Wine run has a time limit.

chyb=0
selhani() {
    echo "CHYBA: $*" >&2
    chyb=$((chyb + 1))
}
# Wine's own failures must not hang a test.
wine_() { timeout --kill-after=10 300 wine "$@"; }
winepath_() { timeout --kill-after=10 60 winepath "$@"; }

# spustServer LINUX_BUILD DATA LOGIN LOG OUT [ENCRYPTION]: the Linux sample server on a free
# loopback port, with the one login given ("name:password:databases") and its PRELOGIN offering
# ENCRYPTION (off, login or force; login unless given); sets $server (its process) and $port.
# Ends the test when it does not start.
server=
port=
spustServer() {
    "$1/vario-sim" --data "$2" --port 0 --login "$3" --log "$4" --encryption "${6:-login}" \
        >"$5" 2>&1 &
    server=$!
    # Its first line, for as long as it runs; the test's own time limit ends a hang.
    until grep -q '^port ' "$5" 2>/dev/null; do
        kill -0 "$server" 2>/dev/null || break
        sleep 0.1
    done
    port=$(awk '/^port /{print $2; exit}' "$5")
    [ -n "$port" ] || { echo "CHYBA: ukázkový server se nespustil: $(cat "$5")" >&2; exit 1; }
}
zastavServer() {
    [ -z "$server" ] || { kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true; }
    server=
}

# slozka FOLDER: the one export folder under FOLDER.
slozka() {
    local s=("$1"/*_export)
    [ "${#s[@]}" -eq 1 ] && [ -d "${s[0]}" ] ||
        { selhani "v $1 není právě jedna složka exportu"; return 1; }
    [[ $(basename "${s[0]}") =~ ^[0-9]{8}_[0-9]{4}_export$ ]] ||
        { selhani "složka exportu ${s[0]} má jiné jméno"; return 1; }
    echo "${s[0]}"
}

# porovnejBaliky LINUX_FOLDER WINDOWS_FOLDER: the same ZIP files with the same entries, byte for
# byte but for the time of the run; at least a data package and two PDF packages.
porovnejBaliky() {
    diff <(cd "$1" && ls) <(cd "$2" && ls) || selhani "jiné soubory ve složce exportu $2"
    python3 - "$1" "$2" <<'EOF' || selhani "balíky v $2 se liší od linuxových"
import json, os, sys, zipfile
linux, windows = sys.argv[1:]
baliky = sorted(n for n in os.listdir(linux) if n.endswith(".zip"))
if len(baliky) < 3:
    sys.exit(f"čekal jsem datový balík a aspoň dva balíky PDF, jsou {baliky}")
chyb = 0
for n in baliky:
    a, b = zipfile.ZipFile(os.path.join(linux, n)), zipfile.ZipFile(os.path.join(windows, n))
    if a.namelist() != b.namelist():
        print(f"{n}: položky {a.namelist()} × {b.namelist()}")
        chyb += 1
        continue
    for e in a.namelist():
        x, y = a.read(e), b.read(e)
        if e == "manifest.json":
            # The time of the run is the one thing that may differ.
            x, y = json.loads(x), json.loads(y)
            if not x.pop("vytvoreno", None) or not y.pop("vytvoreno", None):
                print(f"{n}: manifest bez času vytvoření")
                chyb += 1
        if x != y:
            print(f"{n}: {e} se liší")
            chyb += 1
sys.exit(chyb)
EOF
}

# bezRozdilu PROTOCOL: the protocol but for the time, the computer's name and the folder's path.
bezRozdilu() {
    sed -E -e 's/[0-9]{1,2}\. [0-9]{1,2}\. [0-9]{4} [0-9]{2}:[0-9]{2}/ČAS/' \
        -e 's/^(Počítač: )[^ ]+/\1POČÍTAČ/' -e 's/^(Hotovo – složka ).*:\r$/\1SLOŽKA:/' "$1"
}
