// SPDX-License-Identifier: GPL-3.0-or-later
// Small TrueType fonts made up in code for the subsetter's tests: squares as simple glyphs,
// composites with every kind of argument and transformation, and a writer of font files that
// shares nothing with the one under test.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pisma {

inline std::string u16(std::uint32_t v) {
    return {static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)};
}
inline std::string u32(std::uint32_t v) {
    return u16(v >> 16) + u16(v & 0xFFFF);
}

inline std::uint32_t cti16(std::string_view b, std::size_t i) {
    return (std::uint32_t{static_cast<unsigned char>(b.at(i))} << 8) |
           static_cast<unsigned char>(b.at(i + 1));
}
inline std::uint32_t cti32(std::string_view b, std::size_t i) {
    return (cti16(b, i) << 16) | cti16(b, i + 2);
}

// A simple glyph: one closed square from (x, y) with side `a`, all points on the curve.
// `instrukce` bytes of hinting code make its length odd or even at will.
inline std::string ctverec(int x, int y, int a, std::string instrukce = {}) {
    std::string g = u16(1) + u16(x) + u16(y) + u16(x + a) + u16(y + a);
    g += u16(3) + u16(static_cast<std::uint32_t>(instrukce.size())) + instrukce;
    g += std::string(4, '\x01');  // on curve, 16-bit coordinates
    for (int dx : {x, a, 0, -a}) g += u16(static_cast<std::uint16_t>(dx));
    for (int dy : {y, 0, a, 0}) g += u16(static_cast<std::uint16_t>(dy));
    return g;
}

// One part of a composite glyph. `flags` adds to ARGS_ARE_XY_VALUES; argument and
// transformation sizes follow from it (0x0001 word arguments, 0x0008 / 0x0040 / 0x0080 scales).
struct slozka {
    std::uint16_t gid;
    std::uint16_t flags = 0x0001;
    int dx = 0, dy = 0;
};

inline std::string slozeny(const std::vector<slozka>& casti) {
    std::string g = u16(0xFFFF) + u16(0) + u16(0) + u16(1000) + u16(1000);
    for (std::size_t i = 0; i < casti.size(); ++i) {
        const slozka& s = casti[i];
        std::uint16_t flags = s.flags | 0x0002;
        if (i + 1 < casti.size()) flags |= 0x0020;
        g += u16(flags) + u16(s.gid);
        if (flags & 0x0001)
            g += u16(static_cast<std::uint16_t>(s.dx)) + u16(static_cast<std::uint16_t>(s.dy));
        else
            g += std::string{static_cast<char>(s.dx), static_cast<char>(s.dy)};
        if (flags & 0x0008)
            g += u16(0x4000);  // scale 1.0 in F2Dot14
        else if (flags & 0x0040)
            g += u16(0x4000) + u16(0x4000);
        else if (flags & 0x0080)
            g += u16(0x4000) + u16(0) + u16(0) + u16(0x4000);
    }
    return g;
}

struct tabulka {
    std::string tag;
    std::string data;
};

// A font file with the tables in the given order and the given directory; checksums are left 0,
// since the subsetter does not read them.
inline std::string zapis(std::string_view verze, const std::vector<tabulka>& tabulky) {
    std::string hlava = std::string(verze) + u16(static_cast<std::uint32_t>(tabulky.size())) +
                        u16(0) + u16(0) + u16(0);
    std::string telo;
    const std::size_t zacatek = 12 + 16 * tabulky.size();
    for (const auto& t : tabulky) {
        hlava += t.tag + u32(0) + u32(static_cast<std::uint32_t>(zacatek + telo.size())) +
                 u32(static_cast<std::uint32_t>(t.data.size()));
        telo += t.data;
        telo.resize((telo.size() + 3) / 4 * 4, '\0');
    }
    return hlava + telo;
}

struct navrh {
    std::vector<std::string> glyfy;  // glyph data by glyph ID
    bool dlouhaLoca = false;         // indexToLocFormat 1; else short offsets
    std::vector<tabulka> navic;      // further tables, written after the usual ones
    bool bezPost = false;
};

inline std::string head(bool dlouhaLoca) {
    std::string h = u32(0x00010000) + u32(0x00010000) + u32(0x12345678) + u32(0x5F0F3CF5);
    h += u16(0x000B) + u16(1000) + std::string(16, '\0');  // flags, unitsPerEm, dates
    h += u16(0) + u16(0) + u16(1000) + u16(1000);          // bounding box
    h += u16(0) + u16(8) + u16(2) + u16(dlouhaLoca ? 1 : 0) + u16(0);
    return h;  // 54 bytes
}

inline std::string maxp(std::size_t numGlyphs) {
    std::string m = u32(0x00010000) + u16(static_cast<std::uint32_t>(numGlyphs));
    for (int v : {100, 10, 400, 40, 2, 0, 0, 0, 0, 0, 0, 0, 16, 8}) m += u16(v);
    return m;  // 32 bytes
}

// post version 2.0 with a name per glyph: "g0", "g1", ...
inline std::string postSeJmeny(std::size_t numGlyphs) {
    std::string p =
        u32(0x00020000) + std::string(28, '\0') + u16(static_cast<std::uint32_t>(numGlyphs));
    std::string jmena;
    for (std::size_t i = 0; i < numGlyphs; ++i) {
        p += u16(static_cast<std::uint32_t>(258 + i));
        const std::string j = "g" + std::to_string(i);
        jmena += static_cast<char>(j.size()) + j;
    }
    return p + jmena;
}

// The glyph data laid out as the font's glyf, with loca in the chosen format. Each glyph is
// padded to an even length so short offsets can address it.
inline std::string vytvor(const navrh& n) {
    std::string glyf, loca;
    for (const std::string& g : n.glyfy) {
        loca += n.dlouhaLoca ? u32(static_cast<std::uint32_t>(glyf.size()))
                             : u16(static_cast<std::uint32_t>(glyf.size() / 2));
        glyf += g;
        if (!n.dlouhaLoca && glyf.size() % 2) glyf += '\0';
    }
    loca += n.dlouhaLoca ? u32(static_cast<std::uint32_t>(glyf.size()))
                         : u16(static_cast<std::uint32_t>(glyf.size() / 2));
    const std::size_t pocet = n.glyfy.size();
    std::string hhea = u32(0x00010000) + u16(800) + u16(0xFF38) + u16(0) + u16(1000) +
                       std::string(22, '\0') + u16(static_cast<std::uint32_t>(pocet));
    std::string hmtx;
    for (std::size_t i = 0; i < pocet; ++i)
        hmtx += u16(static_cast<std::uint32_t>(500 + i)) + u16(0);
    std::vector<tabulka> t = {{"head", head(n.dlouhaLoca)},
                              {"hhea", hhea},
                              {"maxp", maxp(pocet)},
                              {"hmtx", hmtx},
                              {"loca", loca},
                              {"glyf", glyf}};
    if (!n.bezPost) t.push_back({"post", postSeJmeny(pocet)});
    t.insert(t.end(), n.navic.begin(), n.navic.end());
    return zapis(std::string("\0\1\0\0", 4), t);
}

}  // namespace pisma
