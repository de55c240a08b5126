# SPDX-License-Identifier: GPL-3.0-or-later
# Checks a subset font with fontTools, apart from our own code: every table checksum and the
# whole-file sum, the glyph count, and per glyph that the glyphs asked for (and their parts, to any
# depth) are unchanged while all others are empty. Prints what differs; exit status 0 when all holds.
# Usage: over_podmnozinu.py ORIGINAL.ttf SUBSET.ttf [GID ...]
import struct
import sys

from fontTools.ttLib import TTFont


def main():
    puvodni_cesta, podmnozina_cesta = sys.argv[1], sys.argv[2]
    pozadovane = [int(g) for g in sys.argv[3:]]
    data = open(podmnozina_cesta, "rb").read()
    chyby = []
    if len(data) % 4 or sum(struct.unpack(">%dI" % (len(data) // 4), data)) % 2**32 != 0xB1B0AFBA:
        chyby.append("whole-file sum is not 0xB1B0AFBA")

    # checkChecksums=2 makes fontTools assert each table's checksum as it reads the table.
    podmnozina = TTFont(podmnozina_cesta, checkChecksums=2)
    for tag in podmnozina.keys():
        podmnozina[tag]
    puvodni = TTFont(puvodni_cesta)
    poradi = puvodni.getGlyphOrder()
    if len(podmnozina.getGlyphOrder()) != len(poradi):
        chyby.append("glyph count differs")
    glyf_p, glyf_n = puvodni["glyf"], podmnozina["glyf"]
    jmena_n = podmnozina.getGlyphOrder()

    drzene = {0}
    fronta = [g for g in pozadovane if 0 <= g < len(poradi) and g not in drzene]
    drzene.update(fronta)
    while fronta:
        g = glyf_p[poradi[fronta.pop()]]
        if g.isComposite():
            for c in g.components:
                gid = puvodni.getGlyphID(c.glyphName)
                if gid not in drzene:
                    drzene.add(gid)
                    fronta.append(gid)

    for gid, jmeno in enumerate(poradi):
        a, b = glyf_p[jmeno], glyf_n[jmena_n[gid]]
        if gid in drzene:
            a.expand(glyf_p)
            b.expand(glyf_n)
            if a.compile(glyf_p) != b.compile(glyf_n):
                chyby.append("glyph %d changed" % gid)
        elif b.numberOfContours != 0:
            chyby.append("glyph %d should be empty" % gid)
    if podmnozina["post"].formatType != 3.0:
        chyby.append("post is not version 3.0")
    if podmnozina["head"].indexToLocFormat != 1:
        chyby.append("loca is not long")
    for c in chyby[:20]:
        print(c)
    sys.exit(1 if chyby else 0)


main()
