// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <set>

#include "test_ttf_kontrola.hh"
#include "test_ttf_pisma.hh"
#include "ttfsubset.hh"
#include "ttfsubset_impl.hh"

using namespace zaklad;
using namespace ttf;

using namespace pisma;
using namespace std::literals;

namespace {

// A failure is recorded but does not stop the test, because a function that returns a value cannot
// use ASSERT. The caller then goes on with an empty string, so later failures about a missing
// table can follow from the one reported here.
std::string zmensi(std::string_view font, std::vector<std::int64_t> gid) {
    auto v = ttfZmensi(font, gid);
    if (!v) ADD_FAILURE() << v.error().zprava;
    return v.value_or("");
}

// Returns the message so that the whole text can be compared. The marker in brackets stands for
// success, so an unexpected success shows up in a readable comparison instead of reading an error
// that does not exist.
std::string chybaZmenseni(std::string_view font, std::vector<std::int64_t> gid = {}) {
    auto v = ttfZmensi(font, gid);
    return v ? "(bez chyby)" : v.error().zprava;
}

// The fourteen-glyph font most tests share. Glyph 5 is made of 7 and 9, and 9 of 3, so a
// request for 5 must reach 3 through two levels; 6 uses every argument and transformation size
// before its last part 4; 8 names a glyph the font does not have beside 2; 10 and 11 name each
// other; 12 announces a part that is cut off; 13 has an odd length.
navrh navrhSlozeny() {
    navrh n;
    // A glyph's position in the list is its ID. The empty entries hold the places of the composite
    // glyphs assigned below, so inserting or removing one would shift the part numbers and the
    // sets the tests expect.
    n.glyfy = {ctverec(0, 0, 500),
               ctverec(10, 10, 100),
               ctverec(20, 20, 100),
               ctverec(30, 30, 100),
               ctverec(40, 40, 100),
               {},
               {},
               ctverec(70, 70, 100),
               {},
               {},
               {},
               {},
               {},
               ctverec(130, 130, 100, "\xB0")};
    n.glyfy[5] = slozeny({{7, 0x0001, 5, 5}, {9, 0x0001, 300, 0}});
    n.glyfy[9] = slozeny({{3, 0x0000, -7, 7}});
    // The flags select the record size: 0x0001 makes the two arguments words instead of bytes, and
    // 0x0008, 0x0040 and 0x0080 add 2, 4 or 8 bytes of transformation. The first four records thus
    // take 8, 12, 14 and 6 bytes. One wrong size would misplace the next record, and glyph 4 at
    // the end would not be found.
    n.glyfy[6] = slozeny({{1, 0x0008}, {2, 0x0041}, {1, 0x0080}, {2, 0x0000, 3, 4}, {4}});
    n.glyfy[8] = slozeny({{200}, {2}});
    n.glyfy[10] = slozeny({{11}});
    n.glyfy[11] = slozeny({{10}});
    std::string useknuty = slozeny({{1}, {2}});
    n.glyfy[12] = useknuty.substr(0, useknuty.size() - 6);  // the second record loses its body
    return n;
}

// Turns the plan's flag per glyph into a set of glyph IDs, so a mismatch prints the IDs that
// differ.
std::set<std::size_t> drzeneVPlanu(const ttfPlan& plan) {
    std::set<std::size_t> s;
    for (std::size_t i = 0; i < plan.zachovany.size(); ++i)
        if (plan.zachovany[i]) s.insert(i);
    return s;
}

}  // namespace

TEST(ttfCtiTabulky, chybyAdresare) {
    // Twelve bytes of header that announce one table. Its 16-byte record is missing, so each case
    // below can append a whole, short or misleading one; with a record the directory ends at byte
    // 28.
    const std::string jednaTabulka = u32(0x00010000) + u16(1) + u16(16) + u16(0) + u16(0);
    struct pripad {
        std::string_view nazev;
        std::string font;
        std::string_view chyba;
    };
    // With 15 bytes added the file has 27 of the 28 it needs. The next case has all 28, but its
    // table starts at 28, just past the end. In the last, 0xFFFFFFF0 + 0x20 wraps to 16 in 32
    // bits, which would seem to lie inside the 92-byte file, so the sum needs a wider type. The
    // tag literal is split because "\xFFf" would be read as one hex escape.
    const pripad pripady[] = {
        {"prázdný", "", "písmo je příliš krátké"},
        {"11 bajtů", std::string(11, '\0'), "písmo je příliš krátké"},
        {"adresář bez záznamu", jednaTabulka, "poškozený adresář tabulek"},
        {"záznam bez 1 bajtu", jednaTabulka + std::string(15, '\0'), "poškozený adresář tabulek"},
        {"tabulka za koncem, surové bajty tagu",
         jednaTabulka +
             "gl\xFF"
             "f" +
             u32(0) + u32(28) + u32(1),
         "tabulka gl\xFF"
         "f mimo soubor"},
        {"offset + délka přeteče 32 bitů",
         jednaTabulka + "kern" + u32(0) + u32(0xFFFFFFF0) + u32(0x20) + std::string(64, '\0'),
         "tabulka kern mimo soubor"},
    };
    for (const pripad& p : pripady) {
        SCOPED_TRACE(p.nazev);
        auto t = ttfCtiTabulky(p.font);
        ASSERT_FALSE(t.has_value());
        EXPECT_EQ(t.error().zprava, p.chyba);
    }
}

TEST(ttfCtiTabulky, pohledyDoVstupuPozdejsiZaznamVyhrava) {
    std::string font = zapis("true", {{"abcd", "111"}, {"abcd", "22"}, {"cvt ", "xyz!"}});
    auto t = ttfCtiTabulky(font);
    ASSERT_TRUE(t.has_value()) << t.error().zprava;
    // Three records give two entries, since both "abcd" records share one key.
    ASSERT_EQ(t->size(), 2u);
    EXPECT_EQ(t->at("abcd"), "22");
    EXPECT_EQ(t->at("cvt "), "xyz!");
    // The data pointer lies within the font's own buffer: tables are views, not copies. The font
    // string must therefore outlive the map, which is why the tests keep it in a named variable.
    EXPECT_GE(t->at("cvt ").data(), font.data());
    EXPECT_LT(t->at("cvt ").data(), font.data() + font.size());
    // A table may end exactly at the end of the file.
    const std::string jedna = zapis("true", {{"name", "abcd"}});
    // The bounds check has to accept offset + length equal to the file size and refuse only what
    // is greater.
    auto konec = ttfCtiTabulky(jedna);
    ASSERT_TRUE(konec.has_value());
    EXPECT_EQ(konec->at("name"), "abcd");
}

TEST(ttfZachovaneTabulky, ctrnactPevnychTagu) {
    const std::set<std::string, std::less<>> ocekavane = {"head", "hhea", "hmtx", "maxp", "loca",
                                                          "glyf", "cvt ", "fpgm", "prep", "gasp",
                                                          "OS/2", "cmap", "post", "name"};
    EXPECT_EQ(ttfZachovaneTabulky(), ocekavane);
    // Two calls give the same address, so the set is one shared object and not built anew for each
    // call.
    EXPECT_EQ(&ttfZachovaneTabulky(), &ttfZachovaneTabulky());
}

TEST(ttfZmensi, chybyPisma) {
    const std::string dobre = vytvor(navrhSlozeny());
    // Rebuilds the good font with one table dropped or replaced. A replacement of "-" means drop,
    // so that text cannot serve as table content; an empty replacement would leave a table of
    // length 0.
    auto bez = [&](std::string_view tag, std::string nahrada = "-") {
        auto tabulky = ttfCtiTabulky(dobre).value();
        std::vector<tabulka> nove;
        for (auto& [k, v] : tabulky) {
            if (k == tag && nahrada == "-") continue;
            nove.push_back({k, k == tag ? nahrada : std::string(v)});
        }
        // The length is given because the version starts with a zero byte, at which a plain C
        // string would end.
        return zapis(std::string("\0\1\0\0", 4), nove);
    };
    const std::string loca(ttfCtiTabulky(dobre).value().at("loca"));
    navrh dlouha = navrhSlozeny();
    dlouha.dlouhaLoca = true;
    std::string dlouhaF = vytvor(dlouha);
    const std::string locaDlouha(ttfCtiTabulky(dlouhaF).value().at("loca"));

    // A collection puts "ttcf", its version and the font count where a font has its directory.
    const std::string kolekce = "ttcf" + u16(1) + u16(0) + u32(1) + u32(16) + dobre;
    // Outlines in CFF: "OTTO" and a maxp of version 0.5, no loca or glyf.
    const std::string cff = zapis("OTTO", {{"CFF ", std::string(40, '\x01')},
                                           {"head", head(false)},
                                           {"maxp", u32(0x00005000) + u16(14)}});

    struct pripad {
        std::string_view nazev;
        std::string font;
        std::string_view chyba;
    };
    // The short cases each miss by one byte: head needs 54 bytes, maxp 6 to hold the glyph count,
    // and loca 15 entries for 14 glyphs, so 30 bytes short or 60 long. In the collection, the
    // bytes where a font has its table count read as 1 and the 16 that follows is taken for a tag.
    // Its message contains zero bytes, hence the sv literal.
    const pripad pripady[] = {
        {"bez glyf", bez("glyf"), "písmo nemá tabulky glyfů (není TrueType)"},
        {"bez loca", bez("loca"), "písmo nemá tabulky glyfů (není TrueType)"},
        {"bez head", bez("head"), "písmo nemá tabulky glyfů (není TrueType)"},
        {"bez maxp", bez("maxp"), "písmo nemá tabulky glyfů (není TrueType)"},
        {"head 53 bajtů", bez("head", head(false).substr(0, 53)),
         "písmo nemá tabulky glyfů (není TrueType)"},
        {"maxp 5 bajtů", bez("maxp", maxp(14).substr(0, 5)),
         "písmo nemá tabulky glyfů (není TrueType)"},
        {"krátká loca o 1 bajt", bez("loca", loca.substr(0, loca.size() - 1)),
         "krátká tabulka loca"},
        {"dlouhá loca o 1 bajt",
         [&] {
             // The helper above works on the font with short offsets, so the long variant is taken
             // apart and rebuilt here.
             auto t = ttfCtiTabulky(dlouhaF).value();
             std::vector<tabulka> nove;
             for (auto& [k, v] : t)
                 nove.push_back({k, k == "loca" ? locaDlouha.substr(0, locaDlouha.size() - 1)
                                                : std::string(v)});
             return zapis(std::string("\0\1\0\0", 4), nove);
         }(),
         "krátká tabulka loca"},
        {"kolekce TrueType", kolekce, "tabulka \0\0\0\x10 mimo soubor"sv},
        {"CFF", cff, "písmo nemá tabulky glyfů (není TrueType)"},
        {"chyba adresáře beze změny", "\0\1\0\0", "písmo je příliš krátké"},
    };
    for (const pripad& p : pripady) {
        SCOPED_TRACE(p.nazev);
        EXPECT_EQ(chybaZmenseni(p.font, {1, 2}), p.chyba);
    }
}

TEST(ttfZmensi, prazdnaTabulkaSePocitaJakoPritomna) {
    // No glyph has any data; glyf of length 0 is still a glyf.
    navrh n;
    n.glyfy = {"", "", ""};
    const std::string font = vytvor(n);
    // Checks the setup first: glyf is in the directory with length 0. Testing for an empty table
    // instead of a missing one would wrongly refuse this font.
    ASSERT_EQ(ttfCtiTabulky(font).value().at("glyf").size(), 0u);
    const std::string vystup = zmensi(font, {1, 2});
    auto t = overSoubor(vystup);
    EXPECT_EQ(t.at("glyf"), "");
    // Three glyphs need four offsets, and the output uses four bytes for each: 16 zero bytes.
    EXPECT_EQ(t.at("loca"), std::string(16, '\0'));
}

TEST(ttfZmensi, uzaverSlozenychGlyfu) {
    const std::string font = vytvor(navrhSlozeny());
    struct pripad {
        std::string_view nazev;
        std::vector<std::int64_t> pozadovane;
        std::set<std::size_t> drzene;
    };
    // Glyph 0 is in each result, even for an empty request. A bad part is skipped without giving
    // up its glyph or the parts after it: 8 still brings in 2. The cycle must end with each glyph
    // kept once. Requested IDs outside 0 to 13 are ignored, including one that does not fit in 32
    // bits.
    const pripad pripady[] = {
        {"nic: jen .notdef", {}, {0}},
        {"5 -> 7, 9 -> 3", {5}, {0, 3, 5, 7, 9}},
        {"všechny velikosti argumentů a transformací", {6}, {0, 1, 2, 4, 6}},
        {"součást mimo písmo se přeskočí", {8}, {0, 2, 8}},
        {"cyklus", {10}, {0, 10, 11}},
        {"useknutý seznam součástí", {12}, {0, 1, 12}},
        {"mimo rozsah a záporné", {-1, -5, 14, 15, 65535, 1LL << 40, 4}, {0, 4}},
        {"opakovaná ID", {7, 7, 0, 7}, {0, 7}},
    };
    for (const pripad& p : pripady) {
        SCOPED_TRACE(p.nazev);
        // The plan is checked before the written font, so a failure tells whether the choice of
        // glyphs or the writing went wrong.
        auto plan = ttfNaplanuj(font, p.pozadovane);
        ASSERT_TRUE(plan.has_value());
        EXPECT_EQ(drzeneVPlanu(*plan), p.drzene);

        // Kept glyphs with data have a non-empty loca range, all others an empty one.
        const auto t = overSoubor(zmensi(font, p.pozadovane));
        const std::string& loca = t.at("loca");
        ASSERT_EQ(loca.size(), 4u * 15);
        for (std::size_t g = 0; g < 14; ++g) {
            // All fourteen source glyphs have data, so here an empty range means exactly that the
            // glyph was left out.
            const bool plny = cti32(loca, 4 * (g + 1)) > cti32(loca, 4 * g);
            EXPECT_EQ(plny, p.drzene.contains(g)) << "glyph " << g;
        }
        // The last offset closes the last glyph and must equal the length of glyf, with no bytes
        // left over.
        EXPECT_EQ(cti32(loca, 4 * 14), t.at("glyf").size());
    }
}

TEST(ttfZmensi, slozenaNotdefNeniNasledovana) {
    navrh n;
    // Glyph 0 is composite here and asked for by ID, yet its part 1 stays out: the search for
    // parts does not start from .notdef.
    n.glyfy = {slozeny({{1}}), ctverec(0, 0, 10)};
    const std::string font = vytvor(n);
    auto plan = ttfNaplanuj(font, std::vector<std::int64_t>{0});
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(drzeneVPlanu(*plan), (std::set<std::size_t>{0}));
}

TEST(ttfZmensi, obrysyDrzenychGlyfuPodleFreeType) {
    // FreeType reads the subset on its own terms: kept glyphs draw as before, others draw nothing.
    freetype ft;
    for (bool dlouha : {false, true}) {
        SCOPED_TRACE(dlouha ? "dlouhá loca" : "krátká loca");
        navrh n = navrhSlozeny();
        n.glyfy[10] = n.glyfy[11] = n.glyfy[12] = {};  // FreeType refuses cycles
        // Part 200 is gone from this version, because every glyph must load in both fonts for the
        // comparison below.
        n.glyfy[8] = slozeny({{2}});
        n.dlouhaLoca = dlouha;
        const std::string font = vytvor(n);
        const std::string vystup = zmensi(font, {5, 6, 13});
        FT_Face puvodni = ft.otevri(font);
        FT_Face novy = ft.otevri(vystup);
        ASSERT_TRUE(puvodni && novy);
        // The closure of the request: 5 brings 7, 9 and 3; 6 brings 1, 2 and 4; 13 stands alone
        // and 0 is added. Of the glyphs left out, 8 is the one that still had an outline in the
        // source.
        const std::set<unsigned> drzene = {0, 1, 2, 3, 4, 5, 6, 7, 9, 13};
        for (unsigned g = 0; g < 14; ++g) {
            SCOPED_TRACE(g);
            const obrys a = nactiObrys(puvodni, g), b = nactiObrys(novy, g);
            ASSERT_TRUE(a.nacten && b.nacten);
            if (drzene.contains(g)) {
                EXPECT_EQ(a, b);
            } else {
                EXPECT_TRUE(b.body.empty() && b.konce.empty());
                // A dropped glyph loses its outline but keeps its width, so text set with the
                // subset does not shift.
                EXPECT_EQ(a.sirka, b.sirka);
            }
        }
        EXPECT_EQ(nactiObrys(novy, 5).body.size(), 8u);  // both parts, one of them via glyph 9
        FT_Done_Face(puvodni);
        FT_Done_Face(novy);
    }
}

TEST(ttfZmensi, headLocaPostAOstatniTabulky) {
    navrh n = navrhSlozeny();
    const std::string font = vytvor(n);
    const auto vstup = ttfCtiTabulky(font).value();
    const auto t = overSoubor(zmensi(font, {5}));

    // Short offsets come out long, glyphs at multiples of four.
    EXPECT_EQ(cti16(t.at("head"), 50), 1u);
    // Bytes 8 to 11 hold checkSumAdjustment and are blanked on both sides. Bytes 50 and 51 hold
    // indexToLocFormat; they are set back to 0 only in the output, as the source used short
    // offsets.
    std::string head = t.at("head"), puvodniHead(vstup.at("head"));
    head.replace(8, 4, u32(0));
    puvodniHead.replace(8, 4, u32(0));
    head.replace(50, 2, u16(0));
    EXPECT_EQ(head, puvodniHead) << "only checkSumAdjustment and indexToLocFormat change";
    for (std::size_t g = 0; g <= 14; ++g) EXPECT_EQ(cti32(t.at("loca"), 4 * g) % 4, 0u);

    // Glyph 5's bytes are copied unchanged.
    const std::string_view glyf5 =
        vstup.at("glyf").substr(2 * cti16(vstup.at("loca"), 10),
                                2 * (cti16(vstup.at("loca"), 12) - cti16(vstup.at("loca"), 10)));
    // Short loca stores half the offset in two bytes, so glyph 5 was found above at bytes 10 and
    // 12, times two. The long loca has its full offset at byte 5 * 4 = 20.
    const std::string& loca = t.at("loca");
    EXPECT_EQ(t.at("glyf").substr(cti32(loca, 20), glyf5.size()), glyf5);

    // Names go; the 32-byte header stays with version 3.0.
    EXPECT_EQ(t.at("post"), u32(0x00030000) + std::string(vstup.at("post").substr(4, 28)));
    // With maxp and hmtx unchanged, the glyph count and the numbering stay as they were, so glyph
    // IDs used outside the font remain valid.
    for (const char* tag : {"hhea", "hmtx", "maxp"}) EXPECT_EQ(t.at(tag), vstup.at(tag)) << tag;
}

TEST(ttfZmensi, postKratsiNez32BajtuZustava) {
    navrh n = navrhSlozeny();
    n.bezPost = true;
    // 4 + 27 = 31 bytes, one short of the header. Such a table is passed on whole and its version
    // stays 2.0.
    n.navic = {{"post", u32(0x00020000) + std::string(27, '\x07')}};
    const auto t = overSoubor(zmensi(vytvor(n), {}));
    EXPECT_EQ(t.at("post"), u32(0x00020000) + std::string(27, '\x07'));
}

TEST(ttfZmensi, vyberAPoradiTabulekAAdresar) {
    // All fourteen kept tables, written in a scrambled order, plus three that go.
    const std::vector<tabulka> navic = {
        {"name", "jmeno"}, {"kern", "k"},    {"cvt ", u16(7)}, {"GSUB", "g"},   {"prep", "pp"},
        {"fpgm", "f"},     {"DSIG", "sig!"}, {"gasp", "gasp"}, {"OS/2", "os2"}, {"cmap", "cm"}};
    navrh n = navrhSlozeny();
    n.navic = navic;
    const std::string vystup = zmensi(vytvor(n), {1});
    const auto t = overSoubor(vystup);
    std::vector<std::string> tagy;
    for (const auto& [tag, data] : t) tagy.push_back(tag);
    EXPECT_EQ(tagy,
              (std::vector<std::string>{"OS/2", "cmap", "cvt ", "fpgm", "gasp", "glyf", "head",
                                        "hhea", "hmtx", "loca", "maxp", "name", "post", "prep"}));
    // Records follow the same order as the data (checked by overSoubor); 14 tables: 128, 3, 96.
    EXPECT_EQ(cti16(vystup, 4), 14u);
    EXPECT_EQ(cti16(vystup, 6), 128u);
    EXPECT_EQ(cti16(vystup, 8), 3u);
    EXPECT_EQ(cti16(vystup, 10), 96u);
    EXPECT_EQ(t.at("name"), "jmeno");
    EXPECT_EQ(t.at("cvt "), u16(7));

    n.navic.erase(n.navic.begin());  // no name: 13 tables
    const std::string bezName = zmensi(vytvor(n), {1});
    // Called for its checks alone; the returned tables are not needed.
    overSoubor(bezName);
    EXPECT_EQ(cti16(bezName, 4), 13u);
    EXPECT_EQ(cti16(bezName, 10), 80u);
    // The sfnt version is copied as it was.
    EXPECT_EQ(bezName.substr(0, 4), std::string("\0\1\0\0", 4));
}

TEST(ttfZmensi, poskozenaLoca) {
    navrh n;
    n.dlouhaLoca = true;
    n.glyfy = {ctverec(0, 0, 10), ctverec(1, 1, 10), ctverec(2, 2, 10), ctverec(3, 3, 10)};
    const std::string font = vytvor(n);
    const auto tabulky = ttfCtiTabulky(font).value();
    // Puts the given offsets in place of loca and leaves glyf alone, so ranges can fall, overrun
    // or overlap.
    auto sLocou = [&](std::vector<std::uint32_t> offsety) {
        std::string loca;
        for (auto o : offsety) loca += u32(o);
        std::vector<tabulka> t;
        for (auto& [k, v] : tabulky) t.push_back({k, k == "loca" ? loca : std::string(v)});
        return zapis(std::string("\0\1\0\0", 4), t);
    };
    struct pripad {
        std::string_view nazev;
        std::vector<std::uint32_t> loca;
        std::vector<std::uint32_t> novaLoca;
    };
    // Each square is 34 bytes, padded to 36 in the output, and glyf is 136 bytes long. In the
    // first case glyph 1 runs from 34 back to 20 and becomes empty, while glyph 2 runs from 20 to
    // 102, 82 bytes padded to 84, hence 36 + 84 = 120. In the last, glyphs 0 and 2 share bytes 0
    // to 34 and each gets its own copy.
    const pripad pripady[] = {
        {"klesající offset dá prázdný glyf", {0, 34, 20, 102, 136}, {0, 36, 36, 120, 156}},
        {"konec za glyf dá prázdný glyf", {0, 34, 68, 102, 137}, {0, 36, 72, 108, 108}},
        {"glyf sdílí bajty s jiným", {0, 34, 0, 34, 68}, {0, 36, 36, 72, 108}},
    };
    for (const pripad& p : pripady) {
        SCOPED_TRACE(p.nazev);
        const auto t = overSoubor(zmensi(sLocou(p.loca), {0, 1, 2, 3}));
        std::vector<std::uint32_t> loca;
        for (std::size_t i = 0; i < 5; ++i) loca.push_back(cti32(t.at("loca"), 4 * i));
        EXPECT_EQ(loca, p.novaLoca);
    }

    // Thousands of glyphs all pointing at the whole of glyf would make a subset many times the
    // font's size; that is refused instead of allocated.
    navrh velky;
    velky.dlouhaLoca = true;
    velky.glyfy.assign(4000, "");
    // The letter x has its top bit clear, so the contour count reads as positive and the glyph is
    // not taken for a composite.
    velky.glyfy[0] = std::string(2000, 'x');
    std::string loca;
    // Even glyphs span 0 to 2000 and odd ones fall back from 2000 to 0, so they are empty. The
    // 2000 even glyphs would need 4,000,000 bytes, copied from a glyf of 2000.
    for (int i = 0; i <= 4000; ++i) loca += u32(i % 2 ? 2000 : 0);
    std::vector<tabulka> t;
    const std::string velkyFont = vytvor(velky);
    const auto velkeTabulky = ttfCtiTabulky(velkyFont).value();
    for (auto& [k, v] : velkeTabulky) t.push_back({k, k == "loca" ? loca : std::string(v)});
    std::vector<std::int64_t> vse(4000);
    for (int i = 0; i < 4000; ++i) vse[i] = i;
    EXPECT_EQ(chybaZmenseni(zapis(std::string("\0\1\0\0", 4), t), vse),
              "glyfy v tabulce loca se překrývají");
}

TEST(ttfZmensi, stejnyVstupStejnyVystupAVstupBezeZmeny) {
    const std::string font = vytvor(navrhSlozeny());
    const std::string kopie = font;
    const std::string a = zmensi(font, {5, 6, 13});
    EXPECT_EQ(font, kopie);
    EXPECT_EQ(zmensi(font, {5, 6, 13}), a);
    EXPECT_EQ(zmensi(font, {13, 6, 6, 5, -2, 99}), a) << "order and repeats do not matter";
    // Guards the equalities above: a request without 13 must give a different file.
    EXPECT_NE(zmensi(font, {5, 6}), a);
}

TEST(ttfSloz, hlavickaPodlePoctuTabulek) {
    struct pripad {
        std::size_t n;
        std::uint32_t searchRange, entrySelector, rangeShift;
    };
    // The search range is 16 times the largest power of two not above the count, the selector is
    // that power's exponent, and the shift is the rest of the directory. For 13 tables: 8 * 16 =
    // 128, 3, and 13 * 16 - 128 = 80. Exact powers leave a shift of 0.
    for (const pripad p : {pripad{1, 16, 0, 0},
                           {2, 32, 1, 0},
                           {3, 32, 1, 16},
                           {4, 64, 2, 0},
                           {5, 64, 2, 16},
                           {13, 128, 3, 80},
                           {14, 128, 3, 96},
                           {16, 256, 4, 0}}) {
        SCOPED_TRACE(p.n);
        std::vector<std::string> tagy;
        std::vector<ttfTabulka> t;
        // Counting from 100 keeps every tag four characters long and in ascending order.
        for (std::size_t i = 0; i < p.n; ++i) tagy.push_back("t" + std::to_string(100 + i));
        for (std::size_t i = 0; i < p.n; ++i) t.push_back({tagy[i], "abcde"});
        const std::string f = ttfSloz("wxyz", t);
        EXPECT_EQ(f.substr(0, 4), "wxyz");
        EXPECT_EQ(cti16(f, 4), p.n);
        EXPECT_EQ(cti16(f, 6), p.searchRange);
        EXPECT_EQ(cti16(f, 8), p.entrySelector);
        EXPECT_EQ(cti16(f, 10), p.rangeShift);
        // A 12-byte header, 16 bytes per record, and five bytes of data padded to eight per table.
        EXPECT_EQ(f.size(), 12 + 16 * p.n + 8 * p.n);
        // Without head nothing is adjusted: every record's length is unpadded, data in order.
        for (std::size_t i = 0; i < p.n; ++i) {
            EXPECT_EQ(cti32(f, 12 + 16 * i + 8), 12 + 16 * p.n + 8 * i);
            EXPECT_EQ(cti32(f, 12 + 16 * i + 12), 5u);
            // The checksum adds big-endian 32-bit words: "abcd", then "e" followed by three zero
            // bytes. It comes out right only if the padding counts as zeros.
            EXPECT_EQ(cti32(f, 12 + 16 * i + 4), 0x61626364u + 0x65000000u);
        }
    }
}
