// SPDX-License-Identifier: GPL-3.0-or-later
// Independent checks of a subset font: a reader of the file layout written apart from the
// subsetter, and FreeType for the outlines.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "test_ttf_pisma.hh"

namespace pisma {

inline std::uint32_t soucetSlov(std::string data) {
    data.resize((data.size() + 3) / 4 * 4, '\0');
    std::uint32_t soucet = 0;
    for (std::size_t j = 0; j < data.size(); j += 4) soucet += cti32(data, j);
    return soucet;
}

// Reads a written font file the long way and checks everything a reader relies on: the header
// fields, tables in tag order laid out back to back with zero padding, every table checksum
// (head's with checkSumAdjustment as 0) and the whole-file sum. Returns the tables by tag.
inline std::map<std::string, std::string> overSoubor(std::string_view f) {
    std::map<std::string, std::string> tabulky;
    EXPECT_EQ(f.size() % 4, 0u);
    EXPECT_EQ(soucetSlov(std::string(f)), 0xB1B0AFBAu) << "checkSumAdjustment";
    const std::uint32_t n = cti16(f, 4);
    std::uint32_t p = 1, log2p = 0;
    while (p * 2 <= n) p *= 2, ++log2p;
    EXPECT_EQ(cti16(f, 6), 16 * p);
    EXPECT_EQ(cti16(f, 8), log2p);
    EXPECT_EQ(cti16(f, 10), 16 * n - 16 * p);
    std::size_t ocekavanyOffset = 12 + 16 * n;
    std::string predchozi;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::size_t z = 12 + 16 * i;
        const std::string tag(f.substr(z, 4));
        const std::uint32_t offset = cti32(f, z + 8), delka = cti32(f, z + 12);
        EXPECT_LT(predchozi, tag) << "tables out of tag order";
        predchozi = tag;
        EXPECT_EQ(offset, ocekavanyOffset) << tag;
        if (offset + std::size_t{delka} > f.size()) {
            ADD_FAILURE() << tag << " past the end";
            break;
        }
        std::string data(f.substr(offset, delka));
        const std::size_t padded = (delka + 3) / 4 * 4;
        EXPECT_EQ(f.substr(offset + delka, padded - delka).find_first_not_of('\0'),
                  std::string_view::npos)
            << tag << " padding";
        std::string proSoucet = data;
        if (tag == "head") proSoucet.replace(8, 4, u32(0));
        EXPECT_EQ(cti32(f, z + 4), soucetSlov(proSoucet)) << tag << " checksum";
        ocekavanyOffset += padded;
        tabulky[tag] = std::move(data);
    }
    EXPECT_EQ(ocekavanyOffset, f.size());
    return tabulky;
}

// One glyph as FreeType loads it, unscaled and unhinted.
struct obrys {
    bool nacten = false;
    std::vector<std::pair<long, long>> body;
    std::vector<char> znacky;
    std::vector<short> konce;
    long sirka = 0;
    bool operator==(const obrys&) const = default;
};

class freetype {
public:
    freetype() { FT_Init_FreeType(&knihovna_); }
    ~freetype() { FT_Done_FreeType(knihovna_); }
    freetype(const freetype&) = delete;
    freetype& operator=(const freetype&) = delete;

    // The face of a font held in `data` (which must outlive the face), or nullptr.
    FT_Face otevri(const std::string& data) {
        FT_Face face = nullptr;
        if (FT_New_Memory_Face(knihovna_, reinterpret_cast<const FT_Byte*>(data.data()),
                               static_cast<FT_Long>(data.size()), 0, &face))
            return nullptr;
        return face;
    }

private:
    FT_Library knihovna_ = nullptr;
};

inline obrys nactiObrys(FT_Face face, unsigned gid) {
    obrys o;
    if (FT_Load_Glyph(face, gid, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP)) return o;
    o.nacten = true;
    const FT_Outline& ol = face->glyph->outline;
    for (int i = 0; i < ol.n_points; ++i) {
        o.body.emplace_back(ol.points[i].x, ol.points[i].y);
        o.znacky.push_back(ol.tags[i]);
    }
    o.konce.assign(ol.contours, ol.contours + ol.n_contours);
    o.sirka = face->glyph->metrics.horiAdvance;
    return o;
}

// The parts of a composite glyph as FreeType reads them, followed to any depth.
inline std::set<unsigned> uzaverFt(FT_Face face, const std::vector<std::int64_t>& pozadovane) {
    std::set<unsigned> drzene = {0};
    std::vector<unsigned> fronta;
    for (auto g : pozadovane)
        if (g >= 0 && g < face->num_glyphs && drzene.insert(unsigned(g)).second)
            fronta.push_back(unsigned(g));
    while (!fronta.empty()) {
        const unsigned g = fronta.back();
        fronta.pop_back();
        if (FT_Load_Glyph(face, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_RECURSE)) continue;
        if (face->glyph->format != FT_GLYPH_FORMAT_COMPOSITE) continue;
        for (FT_UInt i = 0; i < face->glyph->num_subglyphs; ++i) {
            FT_Int index, arg1, arg2;
            FT_UInt flags;
            FT_Matrix m;
            FT_Get_SubGlyph_Info(face->glyph, i, &index, &flags, &arg1, &arg2, &m);
            if (drzene.insert(unsigned(index)).second) fronta.push_back(unsigned(index));
        }
    }
    return drzene;
}

}  // namespace pisma
