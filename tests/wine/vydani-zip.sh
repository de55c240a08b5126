#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The portable ZIP of the release holds exactly the two programs as built, the user guide as one
# HTML file that shows its pictures offline, and the licence; its name carries the project's
# version.
#   vydani-zip.sh ZIP VERSION HALVIDOR_EXE HALVIDOR_PDF_EXE SOURCE_DIR
set -euo pipefail
zip=$1
verze=$2
exe=$3
pdfExe=$4
zdroje=$5

[ "$(basename "$zip")" = "halvidor-$verze-win64.zip" ] ||
    { echo "CHYBA: ZIP se jmenuje $(basename "$zip"), ne halvidor-$verze-win64.zip" >&2; exit 1; }
python3 - "$zip" "$exe" "$pdfExe" "$zdroje" <<'EOF'
import base64, html.parser, pathlib, re, sys, zipfile

zip_, exe, pdf_exe, zdroje = sys.argv[1:]
zdroje = pathlib.Path(zdroje)
chyb = []
z = zipfile.ZipFile(zip_)
if z.testzip() is not None:
    sys.exit(f"CHYBA: poškozená položka {z.testzip()}")
ocekavane = {"halvidor.exe", "halvidor-pdf.exe", "navod.html", "LICENSE.txt"}
if set(z.namelist()) != ocekavane or len(z.namelist()) != len(ocekavane):
    chyb.append(f"položky ZIPu {sorted(z.namelist())}, čekal jsem {sorted(ocekavane)}")

def bajty(jmeno):
    return z.read(jmeno) if jmeno in z.namelist() else b""

for jmeno, sestaveny in (("halvidor.exe", exe), ("halvidor-pdf.exe", pdf_exe)):
    if bajty(jmeno) != pathlib.Path(sestaveny).read_bytes():
        chyb.append(f"{jmeno} v ZIPu není sestavený {sestaveny}")
if bajty("LICENSE.txt") != (zdroje / "LICENSE").read_bytes().replace(b"\n", b"\r\n"):
    chyb.append("LICENSE.txt není LICENSE s konci řádků Windows")

# The guide: every heading of docs/navod.md, every picture it names embedded byte for byte, and
# nothing that would be fetched from elsewhere.
class Navod(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.nadpisy, self.obrazky, self.odkazy, self.v = [], [], [], None
    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag in ("h1", "h2", "h3"):
            self.v = tag
            self.nadpisy.append("")
        if tag == "img":
            self.obrazky.append(a.get("src", ""))
        for k in ("src", "href"):
            if tag in ("script", "link", "iframe", "img") and k in a:
                self.odkazy.append(a[k])
    def handle_endtag(self, tag):
        if tag == self.v:
            self.v = None
    def handle_data(self, data):
        if self.v:
            self.nadpisy[-1] += data

text = (zdroje / "docs" / "navod.md").read_text(encoding="utf-8")
n = Navod()
n.feed(bajty("navod.html").decode("utf-8", "replace"))
nadpisy = [m.group(1).strip() for m in re.finditer(r"^#{1,3} (.+)$", text, re.MULTILINE)]
if n.nadpisy != nadpisy:
    chyb.append(f"nadpisy v HTML {n.nadpisy}, v navod.md {nadpisy}")
obrazky = re.findall(r"!\[[^\]]*\]\(([^)]+)\)", text)
if len(obrazky) < 3 or len(n.obrazky) != len(obrazky):
    chyb.append(f"v HTML je {len(n.obrazky)} obrázků, navod.md jich ukazuje {len(obrazky)}")
for src, cesta in zip(n.obrazky, obrazky):
    predpona = "data:image/png;base64,"
    if not src.startswith(predpona) or \
            base64.b64decode(src[len(predpona):]) != (zdroje / "docs" / cesta).read_bytes():
        chyb.append(f"obrázek {cesta} není v HTML vložený")
ciziOdkazy = [o for o in n.odkazy if not o.startswith("data:")]
if ciziOdkazy:
    chyb.append(f"HTML si bere soubory odjinud: {ciziOdkazy}")

for c in chyb:
    print("CHYBA:", c, file=sys.stderr)
if chyb:
    sys.exit(1)
print(f"{pathlib.Path(zip_).name}: {' '.join(z.namelist())}")
EOF
