// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "pisma.hh"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_RunLength.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pdfsplit.hh"
#include "rozdel_impl.hh"
#include "test_rozdel_pomoc.hh"

using namespace zaklad;
using namespace pdf;

namespace {

using namespace rozdelTest;
using oh = QPDFObjectHandle;

// Built from pointer and length, so NUL bytes in font data or compressed streams survive, and the
// copy does not depend on the buffer living on.
std::string bajty(const std::shared_ptr<Buffer>& b) {
    return std::string(reinterpret_cast<const char*>(b->getBuffer()), b->getSize());
}
// The data with its filters undone, for comparing fonts as fonts. qpdf throws when it cannot
// decode the stream.
std::string dekodovany(oh proud) {
    return bajty(proud.getStreamData(qpdf_dl_all));
}
// The data as stored, filters still applied. Equality here is stricter than for decoded data: the
// same content compressed anew may differ.
std::string surovy(oh proud) {
    return bajty(proud.getRawStreamData());
}

// qpdf reads a memory file in place, so the bytes live beside the model (and outlive it).
struct drzakDat {
    std::string data;
};
// The order of the bases matters: they are destroyed in reverse, so the QPDF goes first and the
// string it reads from after it.
struct pdfVPameti : drzakDat, QPDF {};

std::unique_ptr<pdfVPameti> otevri(std::string pdf) {
    auto q = std::make_unique<pdfVPameti>();
    // The string reaches its final place before qpdf gets a pointer to its bytes. The object sits
    // on the heap, so handing on the unique_ptr moves neither.
    q->data = std::move(pdf);
    q->setSuppressWarnings(true);
    q->processMemoryFile("test.pdf", q->data.data(), q->data.size());
    return q;
}

// The PDF written again after its fonts were shrunk, with or without a cache across PDFs.
std::string zmensi(const std::string& pdf, mezipametPisem* m) {
    auto q = otevri(pdf);
    const auto z = pdfZmensiPisma(*q, m);
    // The message is evaluated only when the check fails, so error() is not called on a result
    // that holds a value.
    EXPECT_TRUE(z.has_value()) << z.error().zprava;
    auto w = pdfZapisDoPameti(*q);
    EXPECT_TRUE(w.has_value());
    return w.value_or("");
}

std::string zapis(QPDF& q) {
    QPDFWriter w(q);
    w.setOutputMemory();
    // Streams as they are, filters and all.
    w.setDecodeLevel(qpdf_dl_none);
    // qpdf would otherwise put Flate on streams that have no filter, and the test case with an
    // unfiltered font file would no longer test one.
    w.setCompressStreams(false);
    w.write();
    // The buffer can be taken only once write() has finished.
    return bajty(w.getBufferSharedPointer());
}

// Font file streams by the FontName of the descriptors that refer to them.
std::map<std::string, oh> souboryVPdf(QPDF& q) {
    std::map<std::string, oh> s;
    for (auto& o : q.getAllObjects()) {
        if (!o.isDictionary() || !o.getKey("/Type").isNameAndEquals("/FontDescriptor")) continue;
        auto soubor = o.getKey("/FontFile2");
        if (!soubor.isStream()) continue;
        // getName() includes the leading slash, which the names used as keys in the tests do not
        // have.
        const auto jmeno = o.getKey("/FontName").getName().substr(1);
        // Several descriptors may carry one FontName as long as they refer to the same file
        // object. Otherwise a lookup by name would be ambiguous, as emplace keeps the first stream
        // it met.
        if (auto byl = s.find(jmeno); byl != s.end()) {
            EXPECT_EQ(byl->second.getObjGen(), soubor.getObjGen()) << jmeno << " má dva soubory";
        }
        s.emplace(jmeno, soubor);
    }
    return s;
}

// ---- FreeType as the judge of the fonts -------------------------------------------------------

struct freetype {
    // Faces belong to the library, so the tests declare this before their pismo objects and it is
    // destroyed after them.
    FT_Library knihovna = nullptr;
    freetype() { FT_Init_FreeType(&knihovna); }
    ~freetype() { FT_Done_FreeType(knihovna); }
};

// FreeType reads the font from the caller's string without copying it: the string must outlive
// this object, which rules out passing a temporary.
struct pismo {
    FT_Face tvar = nullptr;
    explicit pismo(freetype& ft, const std::string& data) {
        // A nonzero result is an error. The face is then null, which callers test before use and
        // the destructor skips.
        if (FT_New_Memory_Face(ft.knihovna, reinterpret_cast<const FT_Byte*>(data.data()),
                               static_cast<FT_Long>(data.size()), 0, &tvar))
            tvar = nullptr;
    }
    ~pismo() {
        if (tvar) FT_Done_Face(tvar);
    }
    // A copy would release the same face a second time.
    pismo(const pismo&) = delete;
    pismo& operator=(const pismo&) = delete;
};

// A glyph's outline as FreeType loads it, unscaled; empty when the glyph draws nothing.
std::vector<long> obrys(FT_Face f, unsigned g) {
    // A glyph that fails to load must not pass for one that draws nothing, so it gets a value of
    // its own instead of the empty list.
    if (FT_Load_Glyph(f, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING)) return {-1};
    std::vector<long> v;
    const auto& o = f->glyph->outline;
    for (int i = 0; i < o.n_points; ++i) {
        v.push_back(o.points[i].x);
        v.push_back(o.points[i].y);
        // Bit 0 tells a point on the curve from a control point. The other tag bits are left out
        // of the comparison.
        v.push_back(o.tags[i] & 1);
    }
    // The last point index of each contour: the same points divided into contours differently are
    // a different outline.
    for (int i = 0; i < o.n_contours; ++i) v.push_back(o.contours[i]);
    return v;
}

// Expects well-formed UTF-8, as in the literals of this file. The first byte gives the length and
// the top bits, each further byte six more: "Č" is C4 8C, so n is 2, C4 & 1F is 4, and 4 * 64 + 0C
// is U+010C.
std::u32string znaky(std::string_view utf8) {
    std::u32string v;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        for (int k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        v.push_back(c);
        i += n;
    }
    return v;
}

// The shrunk font file: smaller, Length1 its decoded length, a font FreeType reads with the
// same glyph count, the glyphs of `ukazane` drawn exactly as before under the same IDs, every
// glyph either as before or empty, and the glyphs of `chybejici` empty.
void overZmenseny(oh puvodni, oh novy, std::string_view ukazane, std::string_view chybejici = "") {
    // Declared before the faces below, which read these strings until they are destroyed.
    const std::string p = dekodovany(puvodni), n = dekodovany(novy);
    EXPECT_LT(n.size(), p.size());
    EXPECT_EQ(novy.getDict().getKey("/Length1").getIntValue(), static_cast<long long>(n.size()));
    EXPECT_EQ(novy.getDict().getKey("/Filter").unparse(),
              puvodni.getDict().getKey("/Filter").unparse());
    freetype ft;
    pismo fp(ft, p), fn(ft, n);
    ASSERT_TRUE(fp.tvar && fn.tvar) << "FreeType nepřečetl písmo";
    // Content streams name glyphs by ID, so a font with glyphs renumbered or cut off would show
    // wrong text. Equal counts also keep the IDs below valid in both faces.
    ASSERT_EQ(fn.tvar->num_glyphs, fp.tvar->num_glyphs);
    for (char32_t c : znaky(ukazane)) {
        // Characters are looked up in the original face and the ID is used in both, so the new
        // font is judged by glyph ID alone and not by its own character map.
        const unsigned g = FT_Get_Char_Index(fp.tvar, c);
        // FreeType returns 0 for a character the font lacks, so this catches a test text that the
        // font could not have drawn in the first place.
        ASSERT_NE(g, 0u) << "U+" << std::hex << static_cast<unsigned>(c);
        const auto o = obrys(fp.tvar, g);
        // Two empty outlines would compare equal and prove nothing, so of the listed characters
        // only the space may be blank.
        EXPECT_FALSE(o.empty() && c != U' ');
        EXPECT_EQ(obrys(fn.tvar, g), o) << "U+" << std::hex << static_cast<unsigned>(c);
    }
    for (char32_t c : znaky(chybejici)) {
        const unsigned g = FT_Get_Char_Index(fp.tvar, c);
        EXPECT_TRUE(obrys(fn.tvar, g).empty()) << "U+" << std::hex << static_cast<unsigned>(c);
    }
    // Goes through the glyphs the caller did not list as well: one may be dropped or kept, but
    // what is kept must not be altered.
    for (long g = 0; g < fn.tvar->num_glyphs; ++g) {
        const auto o = obrys(fn.tvar, static_cast<unsigned>(g));
        if (!o.empty()) {
            EXPECT_EQ(o, obrys(fp.tvar, static_cast<unsigned>(g))) << "glyf " << g;
        }
    }
}

// Raw bytes and the whole dictionary must match, so decoding and compressing the same font again
// would count as a change.
void overNezmeneny(oh puvodni, oh novy) {
    EXPECT_TRUE(surovy(puvodni) == surovy(novy));
    EXPECT_EQ(novy.getDict().unparse(), puvodni.getDict().unparse());
}

// Every stream of the invoice other than the shrunk font files (contents, forms, images, maps,
// fonts left alone) is a stream of the summary PDF, byte for byte.
void overOstatniProudy(QPDF& zdroj, QPDF& faktura, std::map<std::string, oh>& pisma) {
    // The key joins the raw bytes and the filter, since equal bytes under another filter would
    // decode to something else.
    std::set<std::string> puvodni;
    for (auto& o : zdroj.getAllObjects())
        if (o.isStream())
            puvodni.insert(surovy(o) + '\0' + o.getDict().getKey("/Filter").unparse());
    // A font file that is not found among the source streams counts as shrunk and is skipped
    // below. One left alone is found there, so it is checked with the other streams.
    std::set<QPDFObjGen> zmenene;
    for (auto& [jmeno, soubor] : pisma)
        if (!puvodni.count(surovy(soubor) + '\0' + soubor.getDict().getKey("/Filter").unparse()))
            zmenene.insert(soubor.getObjGen());
    int proudu = 0;
    for (auto& o : faktura.getAllObjects()) {
        if (!o.isStream() || zmenene.count(o.getObjGen())) continue;
        oh typ = o.getDict().getKey("/Type");
        // Object and cross-reference streams are built by whatever writes the PDF, so they need no
        // counterpart in the summary.
        if (typ.isNameAndEquals("/ObjStm") || typ.isNameAndEquals("/XRef")) continue;
        ++proudu;
        EXPECT_TRUE(puvodni.count(surovy(o) + '\0' + o.getDict().getKey("/Filter").unparse()))
            << "proud " << o.getObjGen().unparse(' ') << " " << o.getDict().unparse();
    }
    // Guards against a loop that skipped everything and so compared nothing: at least four streams
    // must have been checked.
    EXPECT_GT(proudu, 3);
}

// These are FontName values without the slash, the keys that souboryVPdf uses.
constexpr std::string_view telo = "DejaVuSans", tucne = "DejaVuSans-Bold",
                           liberation = "LiberationSans";

// What the first invoice of a summary shows with each font, or nothing for a font file that
// must come out unchanged.
TEST(pdfZmensiPisma, pismaPrvniFaktury) {
    // A map entry without a text demands an unchanged file. The size of the map matters too: the
    // invoice must hold exactly as many font files as are listed.
    struct pripad {
        std::string_view nazev;
        std::function<void(zadaniSouhrnu&)> nastav;
        std::map<std::string_view, std::optional<std::string_view>> ukazane;
    };
    // Just the set of characters counts, not where or in which order the invoice shows them.
    const std::string_view zakladTela = "Číslo dokladu: 2024000001 Odběratel Průmyslová IČO 602";
    const std::string_view zakladTucneho = "FAKTURA – DAŇOVÝ DOKLAD Halvidor Trade s.r.o. úhradě";
    const pripad pripady[] = {
        {"formular s vlastnimi zdroji sdileny strankami, jedno pismo pod dvema jmeny",
         [](zadaniSouhrnu&) {},
         {{telo, zakladTela}, {tucne, zakladTucneho}}},
        {"formulare bez zdroju na strance a ve formulari",
         [](zadaniSouhrnu& z) { z.FormularBezZdroju = true; },
         {{telo, "¦©Vystavil"}, {tucne, "¤www"}}},
        {"dve pisma Type0 nad jednim souborem",
         [](zadaniSouhrnu& z) { z.DveJmena = true; },
         {{telo, "§¶±Poznámka"}, {tucne, zakladTucneho}}},
        {"vlozeny obrazek se zavorkou a procentem",
         [](zadaniSouhrnu& z) { z.VlozenyObrazek = true; },
         {{telo, "¬°Děkujeme"}, {tucne, zakladTucneho}}},
        {"CIDToGIDMap proudem, jednou nad souborem tucneho pisma",
         [](zadaniSouhrnu& z) { z.CidToGidProud = true; },
         {{telo, zakladTela}, {tucne, std::nullopt}, {liberation, std::nullopt}}},
        {"zdroje zdedene ze stromu stranek",
         [](zadaniSouhrnu& z) { z.ZdedeneZdroje = true; },
         {{telo, zakladTela}, {tucne, zakladTucneho}}},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        slozka s;
        zadaniSouhrnu z;
        z.Strany = stranyFaktur({"2024000001", "2024000002"}, {2, 1}, false);
        p.nastav(z);
        const auto cesta = souhrn(s, "souhrn.pdf", z);
        const auto r = pdfRozdel(cesta.string());
        ASSERT_TRUE(r.has_value()) << r.error().chyba.zprava;
        ASSERT_EQ(r->faktury.size(), 2u);
        // A font that could not be shrunk is reported as a warning while the split still succeeds,
        // so success alone would not show that the shrinking went through.
        EXPECT_TRUE(r->upozorneni.empty());
        auto zdroj = otevri(podpora::ctiSoubor(cesta));
        auto faktura = otevri(r->faktury[0].Data);
        auto puvodni = souboryVPdf(*zdroj);
        auto nove = souboryVPdf(*faktura);
        ASSERT_EQ(nove.size(), p.ukazane.size());
        for (const auto& [jmeno, ukazane] : p.ukazane) {
            SCOPED_TRACE(jmeno);
            const std::string j(jmeno);
            // operator[] below would add an empty handle for a missing name, so both names are
            // confirmed first.
            ASSERT_TRUE(puvodni.count(j) && nove.count(j));
            // The three characters handed over as missing are shown by none of the expected texts,
            // so their glyphs must come out empty.
            if (ukazane)
                overZmenseny(puvodni[j], nove[j], *ukazane, "жЖ€");
            else
                overNezmeneny(puvodni[j], nove[j]);
        }
        overOstatniProudy(*zdroj, *faktura, nove);
    }
}

// A summary PDF loaded for changes before the shrinking runs.
struct upravenySouhrn {
    // The unmodified bytes are kept next to the model opened from a copy of them, so a test can
    // change q at will and still compare with the start.
    std::string pdf;
    std::unique_ptr<pdfVPameti> q;
    explicit upravenySouhrn(const zadaniSouhrnu& z) {
        auto p = souhrnPdf(z);
        if (!p) throw std::runtime_error(p.error().zprava);
        pdf = std::move(*p);
        q = otevri(pdf);
    }
    // The handle refers to the object inside q: replacing its stream data changes the model. The
    // file is looked up anew at each call, so it shows the state at that moment.
    oh soubor(std::string_view jmeno) { return souboryVPdf(*q)[std::string(jmeno)]; }
    // Opens a separate model at each call. Tests keep the result in a variable, because handles
    // taken from it are of use only while it lives.
    std::unique_ptr<pdfVPameti> puvodni() { return otevri(pdf); }
};

// The smallest summary the tests need: one page, one invoice number, no images. Texts that expect
// "Číslo dokladu: 1" rely on this page text.
zadaniSouhrnu jednaStrana() {
    zadaniSouhrnu z;
    z.Strany = {"Číslo dokladu: 1"};
    z.BezObrazku = true;
    return z;
}

// The content is emptied and the forms are removed, but the fonts stay in the page's resources.
// They count as used with no glyph shown, so what remains is glyph 0, which a font needs for codes
// it has no glyph for.
TEST(pdfZmensiPisma, pismoVeZdrojichAleNeukazaneMaJenGlyfNula) {
    upravenySouhrn u(jednaStrana());
    oh strana = u.q->getAllPages()[0];
    strana.replaceKey("/Contents", u.q->makeIndirectObject(oh::newStream(u.q.get(), "")));
    strana.getKey("/Resources").removeKey("/XObject");
    ASSERT_TRUE(pdfZmensiPisma(*u.q).has_value());
    auto puvodni = u.puvodni();
    for (auto jmeno : {telo, tucne}) {
        SCOPED_TRACE(jmeno);
        const auto p = dekodovany(souboryVPdf(*puvodni)[std::string(jmeno)]);
        const auto n = dekodovany(u.soubor(jmeno));
        freetype ft;
        pismo fp(ft, p), fn(ft, n);
        ASSERT_TRUE(fp.tvar && fn.tvar);
        EXPECT_EQ(obrys(fn.tvar, 0), obrys(fp.tvar, 0));
        // Makes the comparison above meaningful: two blank outlines would be equal as well.
        EXPECT_FALSE(obrys(fn.tvar, 0).empty());
        for (long g = 1; g < fn.tvar->num_glyphs; ++g)
            ASSERT_TRUE(obrys(fn.tvar, static_cast<unsigned>(g)).empty()) << "glyf " << g;
    }
}

// Without /Contents nothing invokes the forms, yet those in the page's /XObject resources keep
// their glyphs. The "k" of "dokladu" stood in the page text and goes away with it.
TEST(pdfZmensiPisma, stranaBezObsahuProjdeFormulareZeZdroju) {
    upravenySouhrn u(jednaStrana());
    oh strana = u.q->getAllPages()[0];
    strana.removeKey("/Contents");
    ASSERT_TRUE(pdfZmensiPisma(*u.q).has_value());
    auto puvodni = u.puvodni();
    overZmenseny(souboryVPdf(*puvodni)[std::string(telo)], u.soubor(telo), "Průmyslová IČO", "kKF");
    overZmenseny(souboryVPdf(*puvodni)[std::string(tucne)], u.soubor(tucne), "Halvidor", "FKÚ");
}

TEST(pdfZmensiPisma, podmnozinaKteraNeniMensiNechaProudBytZaBajt) {
    upravenySouhrn u(jednaStrana());
    ASSERT_TRUE(pdfZmensiPisma(*u.q).has_value());
    // Copies are taken before the second run, as the handle would show whatever that run leaves in
    // the stream.
    const std::string poPrvni = surovy(u.soubor(telo));
    const auto length1 = u.soubor(telo).getDict().getKey("/Length1").getIntValue();
    // The second run finds the same glyphs in a file already cut down to them. The new subset is
    // no smaller, so the stream and its Length1 must stay as they are.
    ASSERT_TRUE(pdfZmensiPisma(*u.q).has_value());
    EXPECT_TRUE(surovy(u.soubor(telo)) == poPrvni);
    EXPECT_EQ(u.soubor(telo).getDict().getKey("/Length1").getIntValue(), length1);
}

// The page's resource name of the font drawing with `jmeno`, and the glyph IDs of `text` in it.
std::pair<std::string, std::string> pismoStrany(upravenySouhrn& u, std::string_view jmeno,
                                                std::string_view text) {
    // Stays empty when no font of the page has that FontName; a caller that needs one has to
    // check. Were several resource names to lead to the font, the last in key order would win.
    std::string nazev;
    oh strana = u.q->getAllPages()[0];
    for (auto& [klic, f] : strana.getKey("/Resources").getKey("/Font").ditems()) {
        // Relies on the page's fonts being composite ones, with a descendant that holds the
        // descriptor.
        oh popis = f.getKey("/DescendantFonts").getArrayItem(0).getKey("/FontDescriptor");
        if (popis.getKey("/FontName").getName().substr(1) == jmeno) nazev = klic.substr(1);
    }
    freetype ft;
    // Read from the model as it is now, so this has to run before the shrinking if characters the
    // page does not show are to be looked up.
    const std::string data = dekodovany(u.soubor(jmeno));
    pismo f(ft, data);
    std::string kody;
    for (char32_t c : znaky(text)) {
        const unsigned g = FT_Get_Char_Index(f.tvar, c);
        // Under Identity-H a code has two bytes and here equals the glyph ID, hence four hex
        // digits a character: glyph 300 is written 012C.
        kody += fmt::format("{:04X}", g);
    }
    return {nazev, kody};
}

// A form field's appearance is drawn beside the page content: the glyphs it shows stay.
TEST(pdfZmensiPisma, vzhledAnotaceSeProjde) {
    upravenySouhrn u(jednaStrana());
    const auto [nazev, kody] = pismoStrany(u, telo, "жЖ");
    ASSERT_FALSE(nazev.empty());
    oh strana = u.q->getAllPages()[0];
    oh zdroje = oh::parse("<< /Font << >> >>");
    // The appearance gets resources of its own with the page's font under the same name. Its
    // glyphs therefore have to end up in the same font file as those of the page content.
    zdroje.getKey("/Font").replaceKey(
        "/" + nazev, strana.getKey("/Resources").getKey("/Font").getKey("/" + nazev));
    oh vzhled = u.q->makeIndirectObject(
        oh::newStream(u.q.get(), fmt::format("BT /{} 10 Tf 5 5 Td <{}> Tj ET", nazev, kody)));
    vzhled.replaceDict(oh::parse("<< /Type /XObject /Subtype /Form /BBox [0 0 100 20] >>"));
    // Set after replaceDict, which swaps in a whole new dictionary and would discard /Resources
    // set earlier.
    vzhled.getDict().replaceKey("/Resources", zdroje);
    oh anotace = oh::parse("<< /Type /Annot /Subtype /FreeText /Rect [50 50 150 70] /AP << >> >>");
    anotace.getKey("/AP").replaceKey("/N", vzhled);
    strana.replaceKey("/Annots", oh::newArray({u.q->makeIndirectObject(anotace)}));
    ASSERT_TRUE(pdfZmensiPisma(*u.q).has_value());
    auto puvodni = u.puvodni();
    // Glyphs of the page and of the appearance must both be there, while "€", shown by neither,
    // must be empty. So the appearance adds to the set instead of stopping the file from being
    // shrunk.
    overZmenseny(souboryVPdf(*puvodni)[std::string(telo)], u.soubor(telo), "жЖ Průmyslová", "€");
}

// A qualifying font reached from somewhere the walk does not go (here a pattern's resources)
// may show any glyph: its file stays whole.
TEST(pdfZmensiPisma, pismoMimoProchazeneZdrojeNechaSouborCely) {
    upravenySouhrn u(jednaStrana());
    const auto [nazev, kody] = pismoStrany(u, telo, "ж");
    oh strana = u.q->getAllPages()[0];
    oh font = strana.getKey("/Resources").getKey("/Font").getKey("/" + nazev);
    // The copy is a font object of its own that still leads to the same font file. The page's font
    // is walked as usual, and the copy is reachable only through the pattern.
    oh kopie = u.q->makeIndirectObject(font.shallowCopy());
    oh vzor = u.q->makeIndirectObject(
        oh::newStream(u.q.get(), fmt::format("BT /Fx 10 Tf <{}> Tj ET", kody)));
    vzor.replaceDict(
        oh::parse("<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] "
                  "/XStep 10 /YStep 10 /Resources << /Font << >> >> >>"));
    vzor.getDict().getKey("/Resources").getKey("/Font").replaceKey("/Fx", kopie);
    oh vzory = oh::newDictionary();
    vzory.replaceKey("/P1", vzor);
    // The page content does not paint with the pattern. That its resources hold the font is enough
    // to keep the whole file.
    strana.getKey("/Resources").replaceKey("/Pattern", vzory);
    ASSERT_TRUE(pdfZmensiPisma(*u.q).has_value());
    auto puvodni = u.puvodni();
    overNezmeneny(souboryVPdf(*puvodni)[std::string(telo)], u.soubor(telo));
    // The heading font, which nothing outside the walk uses, is still shrunk.
    overZmenseny(souboryVPdf(*puvodni)[std::string(tucne)], u.soubor(tucne), "Halvidor");
}

// ---- filter chains: the shrunk file is written back through the filters it came with -------

std::string pipeline(std::string_view data, std::function<std::unique_ptr<Pipeline>(Pipeline*)> f) {
    // Declared before the encoder, which passes its output on to this buffer, so the buffer is
    // destroyed last.
    Pl_Buffer buf("buf");
    auto p = f(&buf);
    p->write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    // finish() flushes what the encoder still holds, and a Pl_Buffer gives out its data only after
    // it.
    p->finish();
    return bajty(buf.getBufferSharedPointer());
}
std::string flate(std::string_view d) {
    return pipeline(
        d, [](Pipeline* n) { return std::make_unique<Pl_Flate>("f", n, Pl_Flate::a_deflate); });
}
std::string runLength(std::string_view d) {
    return pipeline(d, [](Pipeline* n) {
        return std::make_unique<Pl_RunLength>("r", n, Pl_RunLength::a_encode);
    });
}
std::string hex(std::string_view d) {
    std::string v;
    for (unsigned char c : d) v += fmt::format("{:02x}", c);
    // ">" marks the end of the data for the hex filter.
    return v + ">";
}
// Four bytes form one big-endian number written as five base 85 digits from "!". A last group of n
// bytes is padded with zeros and cut to n + 1 digits: "A" becomes 65 * 2^24, whose first two
// digits are 20 and 75, giving "5l". Zero groups are written out in full, without the short form
// "z".
std::string a85(std::string_view d) {
    std::string v;
    for (std::size_t i = 0; i < d.size(); i += 4) {
        std::string kus(d.substr(i, 4));
        const std::size_t n = kus.size();
        kus.resize(4, '\0');
        std::uint64_t x = 0;
        for (unsigned char c : kus) x = x * 256 + c;
        std::string pet(5, '!');
        for (int k = 4; k >= 0; --k, x /= 85) pet[k] = static_cast<char>('!' + x % 85);
        v += pet.substr(0, n + 1);
    }
    return v + "~>";
}
// PNG predictor "None" on rows of four bytes.
std::string prediktor(std::string_view d) {
    std::string v;
    // In PNG prediction each row starts with a byte that names its filter, and 0 leaves the row as
    // it is. The row length has to agree with /Columns 4 in the decode parameters the tests set.
    for (std::size_t i = 0; i < d.size(); i += 4) v += '\0' + std::string(d.substr(i, 4));
    return flate(v);
}

TEST(pdfZmensiPisma, retezFiltruZustane) {
    struct pripad {
        std::string_view nazev, filtr, parametry;
        std::function<std::string(std::string_view)> zakoduj;
        std::string_view chyba;  // empty: shrinks
    };
    const pripad pripady[] = {
        {"bez filtru", "null", "null", [](std::string_view d) { return std::string(d); }, ""},
        {"Flate", "/FlateDecode", "null", flate, ""},
        {"hexa nad Flate", "[/ASCIIHexDecode /FlateDecode]", "null",
         [](std::string_view d) { return hex(flate(d)); }, ""},
        {"ASCII85", "/ASCII85Decode", "null", a85, ""},
        {"RunLength", "[/RunLengthDecode]", "[null]", runLength, ""},
        {"Flate s prediktorem", "/FlateDecode", "<< /Predictor 12 /Columns 4 >>", prediktor,
         "prediktor filtru /FlateDecode neumím zakódovat"},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        upravenySouhrn u(jednaStrana());
        auto soubor = u.soubor(telo);
        const std::string ttf = dekodovany(soubor);
        soubor.replaceStreamData(p.zakoduj(ttf), oh::parse(std::string(p.filtr)),
                                 oh::parse(std::string(p.parametry)));
        // Checks the encoders of this test first. A faulty one would otherwise look like a fault
        // in the shrinking.
        ASSERT_TRUE(dekodovany(soubor) == ttf) << "kódování v testu";
        // Through a written file, as a cut invoice would carry it.
        auto q = otevri(zapis(*u.q));
        // A second model of the same bytes, because the shrinking changes q in place and the
        // comparison needs the state before it.
        auto pred = otevri(zapis(*u.q));
        const auto z = pdfZmensiPisma(*q);
        auto puvodniSoubor = souboryVPdf(*pred)[std::string(telo)];
        auto novySoubor = souboryVPdf(*q)[std::string(telo)];
        if (p.chyba.empty()) {
            ASSERT_TRUE(z.has_value()) << z.error().zprava;
            // Both sides are parsed and printed by qpdf, so spacing and notation make no
            // difference, while the order of filters in a chain does.
            EXPECT_EQ(novySoubor.getDict().getKey("/Filter").unparse(),
                      oh::parse(std::string(p.filtr)).unparse());
            overZmenseny(puvodniSoubor, novySoubor, "Číslo dokladu: 1", "Q");
        } else {
            ASSERT_FALSE(z.has_value());
            EXPECT_EQ(z.error().zprava, p.chyba);
            // A filter that can be decoded but not encoded again gives an error, and the font file
            // must then be left as it was, not half replaced.
            overNezmeneny(puvodniSoubor, novySoubor);
        }
    }
}

TEST(pdfZmensiPisma, obsahFormulareKteryNejdeDekodovatJeChyba) {
    upravenySouhrn u(jednaStrana());
    oh strana = u.q->getAllPages()[0];
    auto hlavicka = strana.getKey("/Resources").getKey("/XObject").getKey("/Hlav");
    // The text is no zlib data, so reading the form's content fails while its glyphs are being
    // collected.
    hlavicka.replaceStreamData("toto není zlib", oh::newName("/FlateDecode"), oh::newNull());
    const auto z = pdfZmensiPisma(*u.q);
    ASSERT_FALSE(z.has_value());
    EXPECT_FALSE(z.error().zprava.empty());
    // The glyphs are all gathered before any font file changes.
    auto puvodni = u.puvodni();
    overNezmeneny(souboryVPdf(*puvodni)[std::string(telo)], u.soubor(telo));
    overNezmeneny(souboryVPdf(*puvodni)[std::string(tucne)], u.soubor(tucne));
}

// The invoice whose fonts cannot be shrunk is still delivered, whole, with a warning.
TEST(pdfRozdel, pismoKtereNejdeZmensitJeUpozorneni) {
    upravenySouhrn u(jednaStrana());
    auto soubor = u.soubor(telo);
    const std::string ttf = dekodovany(soubor);
    // The predictor case from the filter tests: the font decodes well but cannot be encoded again,
    // so the shrinking is bound to fail for this summary.
    soubor.replaceStreamData(prediktor(ttf), oh::newName("/FlateDecode"),
                             oh::parse("<< /Predictor 12 /Columns 4 >>"));
    slozka s;
    const auto cesta = s / "prediktor.pdf";
    podpora::zapisSoubor(cesta, zapis(*u.q));
    const auto r = pdfRozdel(cesta.string());
    ASSERT_TRUE(r.has_value()) << r.error().chyba.zprava;
    ASSERT_EQ(r->faktury.size(), 1u);
    // The warning names the invoice by its number, here the 1 from the page text, and carries the
    // message of the shrinking in parentheses.
    EXPECT_EQ(r->upozorneni,
              std::vector<std::string>{
                  "faktura 1: písmo nezmenšeno (prediktor filtru /FlateDecode neumím zakódovat)"});
    const auto vystup = s / "faktura.pdf";
    podpora::zapisSoubor(vystup, r->faktury[0].Data);
    EXPECT_EQ(qpdfCheck(vystup), 0);
    // The summary has a single page, so page 1 of the invoice must render exactly like page 1 of
    // the summary.
    EXPECT_TRUE(vykresli(vystup, 1, s) == vykresli(cesta, 1, s));
}

// Font warnings follow invoice order on any number of workers, with the same invoice bytes.
TEST(pdfRozdel, upozorneniPisemVPoradiFaktur) {
    const std::vector<std::string> cisla = {"P1", "P2", "P3", "P4", "P5", "P6", "P7"};
    zadaniSouhrnu z;
    z.Strany = stranyFaktur(cisla, {1, 2}, false);
    z.BezObrazku = true;
    // One font file serves the whole summary, so spoiling it once gives a warning for each of the
    // seven invoices.
    upravenySouhrn u(z);
    auto soubor = u.soubor(telo);
    soubor.replaceStreamData(prediktor(dekodovany(soubor)), oh::newName("/FlateDecode"),
                             oh::parse("<< /Predictor 12 /Columns 4 >>"));
    const std::string pdf = zapis(*u.q);
    std::vector<std::string> ocekavana;
    for (const auto& c : cisla)
        ocekavana.push_back(fmt::format(
            "faktura {}: písmo nezmenšeno (prediktor filtru /FlateDecode neumím zakódovat)", c));
    // The run with one worker is the reference for the runs with two and four, both for the
    // warnings and for the invoice bytes.
    const auto jeden = pdfRozdelData(pdf, "p.pdf", volbyRozdeleni{{}, {}, 1});
    ASSERT_TRUE(jeden.has_value()) << jeden.error().chyba.zprava;
    EXPECT_EQ(jeden->upozorneni, ocekavana);
    for (unsigned pracovniku : {2u, 4u}) {
        SCOPED_TRACE(pracovniku);
        const auto r = pdfRozdelData(pdf, "p.pdf", volbyRozdeleni{{}, {}, pracovniku});
        ASSERT_TRUE(r.has_value()) << r.error().chyba.zprava;
        EXPECT_EQ(r->upozorneni, ocekavana);
        // The loop below indexes both lists, so their lengths have to agree first.
        ASSERT_EQ(r->faktury.size(), jeden->faktury.size());
        for (std::size_t i = 0; i < r->faktury.size(); ++i)
            EXPECT_TRUE(r->faktury[i].Data == jeden->faktury[i].Data) << cisla[i];
    }
}

// A subset from the cache is the one made anew, byte for byte; the same glyphs of a font file
// are subset once, and what the cache holds is what goes into the document.
TEST(mezipametPisem, stejneGlyfyJednouAStejneBajty) {
    auto souhrnSeStitkem = [](std::string stitek) {
        zadaniSouhrnu z = jednaStrana();
        z.Strany = {std::move(stitek)};
        auto p = souhrnPdf(z);
        if (!p) throw std::runtime_error(p.error().zprava);
        return *p;
    };
    // "ж" adds a glyph of the body font that no other text shows.
    const std::string a = souhrnSeStitkem("Číslo dokladu: 1"),
                      b = souhrnSeStitkem("Číslo dokladu: 1 ж");
    // Results without a cache are the reference; the runs that share m must reproduce them.
    const std::string bezA = zmensi(a, nullptr), bezB = zmensi(b, nullptr);
    mezipametPisem m;
    EXPECT_TRUE(zmensi(a, &m) == bezA);
    EXPECT_TRUE(zmensi(a, &m) == bezA);
    EXPECT_TRUE(zmensi(b, &m) == bezB);
    ASSERT_EQ(m.zaznamy.size(), 2u);  // the body and the bold font file
    std::vector<std::size_t> podmnozin;
    // Counts are gathered and sorted because the order of the records is not part of the test. The
    // second run of a adds nothing, and b adds a subset for the body font alone, since its bold
    // text is the same: one and two.
    for (const auto& z : m.zaznamy) podmnozin.push_back(z.podmnoziny.size());
    std::sort(podmnozin.begin(), podmnozin.end());
    EXPECT_EQ(podmnozin, (std::vector<std::size_t>{1, 2}));
    // A planted subset shows up in the document: the cache is what the document gets.
    for (auto& z : m.zaznamy)
        for (auto& [gid, p] : z.podmnoziny)
            p = std::make_shared<const std::optional<mezipametPisem::podmnozina>>(
                mezipametPisem::podmnozina{"podstrčená podmnožina", 21});
    // The planted text is searched for in the written PDF as it stands, which also shows that
    // cached bytes go into the stream without being encoded again.
    EXPECT_NE(zmensi(a, &m).find("podstrčená podmnožina"), std::string::npos);
}

// Between summary PDFs the cache keeps what the last one met and drops the rest, so a run of
// summaries with fonts of their own holds no more than a cache for the last one would.
TEST(mezipametPisem, dalsiSouhrnNechaJenPismaPoslednihoSouhrnu) {
    auto souhrnSPismy = [](std::vector<std::string> pisma) {
        zadaniSouhrnu z = jednaStrana();
        z.Pisma = std::move(pisma);
        auto p = souhrnPdf(z);
        if (!p) throw std::runtime_error(p.error().zprava);
        return *p;
    };
    const std::string dejavu = souhrnSPismy({}),
                      liberation = souhrnSPismy(
                          {"/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"});
    const std::string bezMezipameti = zmensi(dejavu, nullptr);
    mezipametPisem jenLiberation;
    // A cache that has met the Liberation summary alone, the measure for what m may hold at the
    // end.
    zmensi(liberation, &jenLiberation);
    ASSERT_EQ(jenLiberation.zaznamy.size(), 1u);

    mezipametPisem m;
    zmensi(dejavu, &m);
    // An entry by origin is planted by hand. It is keyed by an object number, which means
    // something only within one PDF, so it must be gone before the next summary.
    m.podlePuvodu.emplace(QPDFObjGen(1, 0), &m.zaznamy.front());
    pdfDalsiSouhrn(m);
    // Both DejaVu records were met by the summary just finished, so the first call keeps them.
    // They are still there while the next summary runs, which makes three with its own font.
    EXPECT_EQ(m.zaznamy.size(), 2u);
    EXPECT_TRUE(m.podlePuvodu.empty());
    zmensi(liberation, &m);
    EXPECT_EQ(m.zaznamy.size(), 3u);
    pdfDalsiSouhrn(m);
    // The second call drops the two DejaVu records, as the Liberation summary did not use them.
    // The byte total has to shrink with them, or the cache would seem fuller than it is.
    ASSERT_EQ(m.zaznamy.size(), 1u);
    EXPECT_EQ(m.zaznamy.front().surove, jenLiberation.zaznamy.front().surove);
    EXPECT_EQ(m.bajtu, jenLiberation.bajtu);
    // Records that were dropped are simply made again, with the same result as without a cache.
    EXPECT_TRUE(zmensi(dejavu, &m) == bezMezipameti);
    EXPECT_EQ(m.zaznamy.size(), 3u);
}

// Invoices after the first find their font files in the cache by the summary's font file they
// copy, without the bytes being read: each still comes out as its pages shrunk on their own,
// without a cache, however the summary's fonts share files, forms and inherited resources.
TEST(mezipametPisem, puvodSouboruDaStejneBajtyJakoBezMezipameti) {
    const struct {
        const char* nazev;
        std::function<void(zadaniSouhrnu&)> nastav;
    } pripady[] = {
        {"zakladni", [](zadaniSouhrnu&) {}},
        {"dve jmena nad jednim souborem", [](zadaniSouhrnu& z) { z.DveJmena = true; }},
        {"CIDToGIDMap proudem", [](zadaniSouhrnu& z) { z.CidToGidProud = true; }},
        {"zdedene zdroje", [](zadaniSouhrnu& z) { z.ZdedeneZdroje = true; }},
        {"formulare bez zdroju", [](zadaniSouhrnu& z) { z.FormularBezZdroju = true; }},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        zadaniSouhrnu z;
        z.Strany = stranyFaktur({"2024000001", "2024000002", "2024000013", "2024000005"},
                                {2, 1, 1, 3}, false);
        p.nastav(z);
        const auto pdf = souhrnPdf(z);
        ASSERT_TRUE(pdf.has_value()) << pdf.error().zprava;
        const auto r = pdfRozdelData(*pdf, "souhrn.pdf", volbyRozdeleni{{}, {}, 1});
        ASSERT_TRUE(r.has_value()) << r.error().chyba.zprava;
        ASSERT_EQ(r->faktury.size(), 4u);
        // Kept open until the invoices built from it are written, since copied pages may still
        // read their stream data from here.
        auto zdroj = otevri(*pdf);
        const std::vector<oh> stranky = zdroj->getAllPages();
        for (const auto& f : r->faktury) {
            QPDF cil;
            cil.emptyPDF();
            QPDFPageDocumentHelper h(cil);
            // Page numbers in Strany start at 1 and the vector at 0. The false appends each page
            // at the end, so the order of the invoice is kept.
            for (const auto s : f.Strany) h.addPage(QPDFPageObjectHelper(stranky[s - 1]), false);
            // No cache is passed, so this result comes from reading the font bytes themselves.
            const auto zmenseno = pdfZmensiPisma(cil);
            ASSERT_TRUE(zmenseno.has_value()) << zmenseno.error().zprava;
            const auto samo = pdfZapisDoPameti(cil);
            ASSERT_TRUE(samo.has_value());
            EXPECT_TRUE(*samo == f.Data) << "faktura " << f.Cislo;
        }
    }
}

// ---- which fonts qualify ----------------------------------------------------------------------

TEST(pdfPismoCID, kvalifikace) {
    QPDF q;
    q.emptyPDF();
    auto soubor = q.makeIndirectObject(oh::newStream(&q, "ttf"));
    auto mapa = q.makeIndirectObject(oh::newStream(&q, "mapa"));
    auto jmeno = q.makeIndirectObject(oh::newName("/Identity"));
    // Objects just made in a new document have generation 0, so the number is enough to write a
    // reference.
    const auto ff = fmt::format("{} 0 R", soubor.getObjectID());
    // Writes a Type0 font with one descendant: navic goes into the descendant's dictionary and
    // popis into its descriptor, so a case can spoil one spot and leave the rest valid.
    auto pismo = [&](std::string_view typ, std::string_view kodovani, std::string_view potomek,
                     std::string_view navic, std::string_view popis) {
        return fmt::format(
            "<< /Type /Font /Subtype {} /Encoding {} /DescendantFonts [ << /Type /Font /Subtype {} "
            "{} /FontDescriptor << /Type /FontDescriptor {} >> >> ] >>",
            typ, kodovani, potomek, navic, popis);
    };
    const std::string ffPopis = "/FontFile2 " + ff;
    struct pripad {
        std::string_view nazev;
        std::string text;
        bool kvalifikuje;
    };
    // The accepted form is pinned down from both sides. Even an indirect reference to the name
    // /Identity is refused as CIDToGIDMap, though it resolves to the accepted value.
    const pripad pripady[] = {
        {"Type0 Identity-H CIDFontType2",
         pismo("/Type0", "/Identity-H", "/CIDFontType2", "", ffPopis), true},
        {"CIDToGIDMap Identity",
         pismo("/Type0", "/Identity-H", "/CIDFontType2", "/CIDToGIDMap /Identity", ffPopis), true},
        {"CIDToGIDMap proud",
         pismo("/Type0", "/Identity-H", "/CIDFontType2",
               fmt::format("/CIDToGIDMap {} 0 R", mapa.getObjectID()), ffPopis),
         false},
        {"CIDToGIDMap neprime jmeno",
         pismo("/Type0", "/Identity-H", "/CIDFontType2",
               fmt::format("/CIDToGIDMap {} 0 R", jmeno.getObjectID()), ffPopis),
         false},
        {"kodovani Identity-V", pismo("/Type0", "/Identity-V", "/CIDFontType2", "", ffPopis),
         false},
        {"kodovani CMap proudem",
         pismo("/Type0", fmt::format("{} 0 R", mapa.getObjectID()), "/CIDFontType2", "", ffPopis),
         false},
        {"potomek CIDFontType0", pismo("/Type0", "/Identity-H", "/CIDFontType0", "", ffPopis),
         false},
        {"jednoduche TrueType", pismo("/TrueType", "/Identity-H", "/CIDFontType2", "", ffPopis),
         false},
        {"FontFile misto FontFile2",
         pismo("/Type0", "/Identity-H", "/CIDFontType2", "", "/FontFile " + ff), false},
        {"bez FontFile2", pismo("/Type0", "/Identity-H", "/CIDFontType2", "", ""), false},
        {"FontFile2 primo", pismo("/Type0", "/Identity-H", "/CIDFontType2", "", "/FontFile2 5"),
         false},
        {"bez popisu",
         "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [ << /Subtype /CIDFontType2 >> "
         "] >>",
         false},
        {"prazdne DescendantFonts",
         "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [ ] >>", false},
        {"DescendantFonts neni pole",
         "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts 3 >>", false},
        {"neni slovnik", "42", false},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        // A fresh collection for each case, so that the size below tells whether this font alone
        // left an entry.
        souboryPisem soubory;
        auto* v = pdfPismoCID(q, oh::parse(&q, p.text), soubory);
        EXPECT_EQ(v != nullptr, p.kvalifikuje);
        if (v) {
            EXPECT_EQ(v->soubor, soubor.getObjGen());
            // Qualifying registers the file but no glyph; glyphs are for the caller to add.
            EXPECT_TRUE(v->gid.empty());
        }
        // A refused font must leave no entry behind, not even an empty one.
        EXPECT_EQ(soubory.size(), p.kvalifikuje ? 1u : 0u);
    }
    // Two fonts over one file share one entry, so their glyphs merge.
    souboryPisem soubory;
    const auto text = pismo("/Type0", "/Identity-H", "/CIDFontType2", "", ffPopis);
    auto* a = pdfPismoCID(q, q.makeIndirectObject(oh::parse(&q, text)), soubory);
    a->gid.insert(7);
    // The pointer from the first call is used again after this one, so a further lookup must not
    // move or replace the entry. The 7 inserted through a has to be visible through b.
    auto* b = pdfPismoCID(q, q.makeIndirectObject(oh::parse(&q, text)), soubory);
    EXPECT_EQ(a, b);
    EXPECT_EQ(b->gid, std::set<std::int64_t>{7});
}

}  // namespace
