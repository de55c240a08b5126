#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Writes the seed inputs of fuzz_obsah and fuzz_ttf into fuzz/corpus/. Run it from anywhere with
# a Python that has fontTools (Debian: fonttools) and the DejaVu fonts (fonts-dejavu-core):
#   /usr/bin/python3 fuzz/ttf_seminka.py
# A fuzz_ttf input is one byte k, k signed 16-bit big-endian glyph IDs, then the font file.
import io
import os
import struct

from fontTools import subset
from fontTools.ttLib import TTFont

KORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def gidy(*g):
    return bytes([len(g)]) + b"".join(struct.pack(">h", x) for x in g)


def dejavu(text, dlouha_loca):
    """A few glyphs of DejaVu Sans, composites and a kern table among them."""
    font = TTFont(DEJAVU)
    volby = subset.Options()
    volby.name_IDs = [1]
    volby.name_languages = [0x409]
    volby.layout_features = ["kern"]
    volby.drop_tables += ["FFTM", "MATH", "GDEF", "GPOS"]
    volby.hinting = True
    podmnozina = subset.Subsetter(volby)
    podmnozina.populate(text=text)
    podmnozina.subset(font)
    font["head"].indexToLocFormat = 1 if dlouha_loca else 0
    b = io.BytesIO()
    font.save(b)
    return b.getvalue()


def zapis_tabulky(verze, tabulky):
    """A font file with the tables in the given order; checksums left 0."""
    hlava = verze + struct.pack(">HHHH", len(tabulky), 0, 0, 0)
    telo = b""
    zacatek = 12 + 16 * len(tabulky)
    for tag, data in tabulky:
        hlava += tag + struct.pack(">III", 0, zacatek + len(telo), len(data))
        telo += data + b"\0" * (-len(data) % 4)
    return hlava + telo


def slozeny(*casti):
    """A composite glyph; each part is (glyph ID, flags), arguments and scales by the flags."""
    g = struct.pack(">hhhhh", -1, 0, 0, 100, 100)
    for i, (gid, flags) in enumerate(casti):
        flags |= 0x0002 | (0x0020 if i + 1 < len(casti) else 0)
        g += struct.pack(">HH", flags, gid)
        g += b"\0" * (4 if flags & 0x0001 else 2)
        g += b"\x40\0" * (1 if flags & 0x0008 else 2 if flags & 0x0040 else 4 if flags & 0x0080 else 0)
    return g


def ctverec():
    return struct.pack(">hhhhhHH", 1, 0, 0, 10, 10, 3, 0) + b"\1" * 4 + struct.pack(
        ">8h", 0, 10, 0, -10, 0, 0, 10, 0)


def slozeny_font():
    """Short loca; glyph 1 -> 2 -> 3 with every transformation size, 4 <-> 5 a cycle, 6 names a
    glyph beyond the font, 7 announces a part it does not have."""
    glyfy = [ctverec(), slozeny((2, 0x0008)), slozeny((3, 0x0041), (0, 0x0080)), ctverec(),
             slozeny((5, 1)), slozeny((4, 1)), slozeny((900, 1), (3, 1)), slozeny((3, 1))[:-6]]
    glyf, loca = b"", b""
    for g in glyfy:
        loca += struct.pack(">H", len(glyf) // 2)
        glyf += g + b"\0" * (len(g) % 2)
    loca += struct.pack(">H", len(glyf) // 2)
    head = struct.pack(">IIII", 0x10000, 0x10000, 0, 0x5F0F3CF5) + struct.pack(">HH", 11, 1000)
    head += b"\0" * 16 + struct.pack(">hhhhHhhhh", 0, 0, 100, 100, 0, 8, 2, 0, 0)
    maxp = struct.pack(">IH", 0x10000, len(glyfy)) + b"\0" * 26
    post = struct.pack(">I", 0x20000) + b"\0" * 28 + struct.pack(">H", 1) + struct.pack(">H", 0)
    return zapis_tabulky(b"\0\1\0\0", [(b"DSIG", b"sig"), (b"glyf", glyf), (b"head", head),
                                       (b"loca", loca), (b"maxp", maxp), (b"post", post)])


def main():
    ttf = {
        "dejavu-kratka-loca": gidy(1, 3, -2, 700, 5) + dejavu("AÁřůČ½", False),
        "dejavu-dlouha-loca": gidy(2, 4) + dejavu("Kč 1,50", True),
        "slozene-cyklus-mimo": gidy(1, 4, 6, 7) + slozeny_font(),
        "kolekce": gidy(1) + b"ttcf\0\1\0\0\0\0\0\1\0\0\0\x10" + slozeny_font(),
        "cff": gidy() + zapis_tabulky(b"OTTO", [(b"CFF ", b"\1\0\4\1"), (b"maxp", b"\0\0\x50\0\0\3")]),
    }
    obsah = {
        "faktura": b"BT /F1 10 Tf 1 0 0 1 72 700 Tm <00240045004600470048> Tj\n"
                   b"[(Faktura) -250 (\\(c\\)) 120 <0041>] TJ T* (\\101\\0053\\n\\\n) ' 1 2 (x) \" ET\n",
        "q-a-Q": b"q /F1 1 Tf q /F2 9 Tf (A) Tj Q (B) Tj Q Q /F3 1 Tf [(C)] ] TJ",
        "obrazek-slovnik-komentar": b"/P <</MCID 0>> BDC % (X) Tj\rBI /W 4 /H 1 /BPC 8 ID ([%\xff]EI)"
                                    b"\n EI EMC <0 04 1 4G> Tj (a(b)c",
    }
    for slozka, seminka in (("ttf", ttf), ("obsah", obsah)):
        os.makedirs(os.path.join(KORPUS, slozka), exist_ok=True)
        for jmeno, data in seminka.items():
            with open(os.path.join(KORPUS, slozka, jmeno), "wb") as f:
                f.write(data)


main()
