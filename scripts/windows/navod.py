#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Turns the user guide (docs/navod.md) into one HTML file for the Windows release that shows its
# pictures offline, wherever it is opened from: every picture is embedded as a data: address.
# The Markdown itself is Debian's python3-markdown.
#   navod.py NAVOD.md NAVOD.html
import base64
import html
import pathlib
import re
import sys

import markdown

SABLONA = """<!DOCTYPE html>
<html lang="cs">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>{titulek}</title>
<style>
body {{ font-family: "Segoe UI", Tahoma, sans-serif; line-height: 1.5; color: #222;
       max-width: 58em; margin: 2em auto; padding: 0 1em; }}
h1, h2, h3 {{ color: #27496d; }}
img {{ max-width: 100%; border: 1px solid #bbb; }}
table {{ border-collapse: collapse; margin: 1em 0; }}
th, td {{ border: 1px solid #bbb; padding: 0.3em 0.5em; vertical-align: top; text-align: left; }}
th {{ background: #eef2f6; }}
pre {{ background: #f4f4f4; padding: 0.6em; overflow-x: auto; }}
code {{ font-family: Consolas, monospace; }}
blockquote {{ border-left: 4px solid #27496d; margin: 1em 0; padding: 0.2em 1em; background: #f4f7fa; }}
</style>
</head>
<body>
{telo}
</body>
</html>
"""


def main():
    if len(sys.argv) != 3:
        sys.exit("použití: navod.py NAVOD.md NAVOD.html")
    zdroj, cil = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    text = zdroj.read_text(encoding="utf-8")
    nadpis = re.search(r"^# (.+)$", text, re.MULTILINE)
    if not nadpis:
        sys.exit(f"navod.py: {zdroj} nemá nadpis první úrovně")
    telo = markdown.markdown(text, extensions=["tables", "fenced_code"], output_format="html")

    def vloz(m):
        cesta = html.unescape(m.group(2))
        # Only pictures beside the guide: an address elsewhere would not show offline.
        if re.match(r"^[A-Za-z][A-Za-z0-9+.-]*:", cesta) or not cesta.endswith(".png"):
            sys.exit(f"navod.py: obrázek {cesta} není soubor PNG vedle návodu")
        data = base64.b64encode((zdroj.parent / cesta).read_bytes()).decode("ascii")
        return f"{m.group(1)}data:image/png;base64,{data}{m.group(3)}"

    telo = re.sub(r'(<img [^>]*src=")([^"]*)(")', vloz, telo)
    cil.write_text(SABLONA.format(titulek=html.escape(nadpis.group(1)), telo=telo),
                   encoding="utf-8")


if __name__ == "__main__":
    main()
