// SPDX-License-Identifier: GPL-3.0-or-later
// The subsetter over real fonts from the Debian packages fonts-dejavu-core and
// fonts-liberation2, with FreeType as the judge of what each glyph draws.
#include <gtest/gtest.h>

#include <limits>

#include "podpora.hh"
#include "test_ttf_kontrola.hh"
#include "ttfsubset.hh"
#include "ttfsubset_impl.hh"

using namespace zaklad;
using namespace ttf;

using namespace pisma;

namespace {

// Each font here is subset five times, from an empty request to all glyphs, and each result is
// checked twice: its tables byte by byte through overSoubor, then its outlines by loading every
// glyph from both the old and the new face. Glyph IDs are expected to stay as they were, so the
// two faces can be compared at the same index.
const char* const systemovaPisma[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Italic.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSerif-Bold.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf",
};

// The glyphs of a line from an invoice, through the font's own character map.
std::vector<std::int64_t> glyfyTextu(FT_Face face) {
    std::vector<std::int64_t> g;
    // FT_Get_Char_Index gives 0 for a character the font does not map, so such a character merely
    // requests glyph 0. Repeated characters leave duplicate IDs in the list.
    for (char32_t z : std::u32string_view(U"Faktura č. 2024/0815 – Celkem k úhradě: 12 345,67 Kč "
                                          U"(DPH 21 %) Ůžěšďťň ÁÉÍÓÚÝ ½ ﬁ"))
        g.push_back(FT_Get_Char_Index(face, z));
    return g;
}

}  // namespace

TEST(ttfZmensiSystemovaPisma, drzeneGlyfyKresliJakoPredtimOstatniNic) {
    freetype ft;
    for (const char* cesta : systemovaPisma) {
        SCOPED_TRACE(cesta);
        ASSERT_TRUE(std::filesystem::exists(cesta))
            << "install fonts-dejavu-core and fonts-liberation2";
        const std::string font = podpora::ctiSoubor(cesta);
        // The face reads straight from `font`, so the string has to stay alive and unchanged until
        // FT_Done_Face below.
        FT_Face puvodni = ft.otevri(font);
        ASSERT_NE(puvodni, nullptr);
        const auto numGlyphs = static_cast<std::int64_t>(puvodni->num_glyphs);
        const auto vstup = ttfCtiTabulky(font).value();

        std::vector<std::int64_t> kazdySedmy, vsechny;
        for (std::int64_t g = 0; g < numGlyphs; ++g) {
            // Picks 3, 10, 17 and so on. Glyph 0 is not among them, yet uzaverFt still expects it
            // to be kept.
            if (g % 7 == 3) kazdySedmy.push_back(g);
            vsechny.push_back(g);
        }
        // One below the range, the first ID past the end, one well beyond, and a value that would
        // not survive narrowing to 32 bits.
        const std::vector<std::int64_t> mimo = {-1, numGlyphs, numGlyphs + 1000,
                                                std::numeric_limits<std::int64_t>::max()};
        struct sada {
            const char* nazev;
            std::vector<std::int64_t> gid;
        };
        // The empty set must come before the out-of-range one, whose output is compared with the
        // `prazdna` saved from it.
        const sada sady[] = {{"prázdná", {}},
                             {"text faktury", glyfyTextu(puvodni)},
                             {"každý sedmý", kazdySedmy},
                             {"všechny", vsechny},
                             {"mimo písmo", mimo}};
        std::string prazdna;
        for (const sada& s : sady) {
            SCOPED_TRACE(s.nazev);
            auto vysledek = ttfZmensi(font, s.gid);
            ASSERT_TRUE(vysledek.has_value()) << vysledek.error().zprava;
            const std::string& vystup = *vysledek;
            const auto tabulky = overSoubor(vystup);
            for (const auto& [tag, data] : vstup) {
                EXPECT_EQ(tabulky.contains(tag), ttfZachovaneTabulky().contains(tag)) << tag;
            }
            for (const char* tag :
                 {"hhea", "hmtx", "maxp", "cmap", "name", "OS/2", "cvt ", "fpgm", "prep", "gasp"}) {
                if (!vstup.contains(tag)) continue;
                EXPECT_EQ(tabulky.at(tag), vstup.at(tag)) << tag;
            }
            // Offset 50 of head is indexToLocFormat; 1 means 32-bit loca offsets.
            EXPECT_EQ(cti16(tabulky.at("head"), 50), 1u);
            // Version 3.0 of post carries no glyph names.
            EXPECT_EQ(cti32(tabulky.at("post"), 0), 0x00030000u);
            if (s.gid.size() < vsechny.size()) {
                EXPECT_LT(vystup.size(), font.size());
            }

            FT_Face novy = ft.otevri(vystup);
            ASSERT_NE(novy, nullptr);
            EXPECT_EQ(novy->num_glyphs, numGlyphs);
            // Taken from the original face, so parts reached only through composites count as kept
            // too.
            const std::set<unsigned> drzene = uzaverFt(puvodni, s.gid);
            std::size_t rozdilu = 0;
            for (unsigned g = 0; g < numGlyphs; ++g) {
                const obrys a = nactiObrys(puvodni, g), b = nactiObrys(novy, g);
                // A dropped glyph must still load, with no points and its old advance width.
                const bool dobre =
                    drzene.contains(g) ? a == b : b.nacten && b.body.empty() && b.sirka == a.sirka;
                // `rozdilu` counts every mismatch, but only the first five are named.
                if (!dobre && ++rozdilu <= 5) ADD_FAILURE() << "glyph " << g;
            }
            EXPECT_EQ(rozdilu, 0u);
            FT_Done_Face(novy);

            if (s.gid.empty()) prazdna = vystup;
            if (s.gid == mimo) {
                EXPECT_EQ(vystup, prazdna) << "IDs outside the font are ignored";
            }
        }
        FT_Done_Face(puvodni);
    }
}
