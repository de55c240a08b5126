// SPDX-License-Identifier: GPL-3.0-or-later
// Builds summary PDFs with qpdf. The fonts are embedded whole, as VARIO does: a cut invoice
// starts out carrying every glyph of every font, which is what the shrinking has to undo.
// Glyph strings alternate between hexadecimal Tj and literal strings inside TJ arrays (with
// escaped parentheses and octal bytes), so a scanner that only knows one form misses glyphs.
#include "souhrn.hh"

#include <zlib.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <fmt/format.h>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <unordered_map>

using namespace zaklad;

namespace {

using oh = QPDFObjectHandle;

// ---- TrueType: just what the PDF font dictionaries need -------------------------------------

struct ttf {
    // The complete font file; it is embedded unchanged, and the table views in nactiTtf point into
    // it.
    std::string data;
    std::string jmeno;
    int unitsPerEm = 1000;
    // In font units as the file has them; novePismo scales them to the thousandths of an em that
    // PDF uses.
    int xMin = 0, yMin = 0, xMax = 0, yMax = 0, ascent = 0, descent = 0, capHeight = 0;
    int numGlyphs = 0;
    std::vector<int> sirky;  // advance widths in font units, per glyph
    std::unordered_map<char32_t, std::uint16_t> cmap;
};

// Big-endian read of up to four bytes: 01 02 gives 258. The table parsing reads its numbers
// through here, so a table that ends too early throws instead of being read past its end.
std::uint32_t cti(std::string_view d, std::size_t kde, int bajtu) {
    if (kde + bajtu > d.size()) throw std::runtime_error("písmo je poškozené");
    std::uint32_t v = 0;
    for (int i = 0; i < bajtu; ++i) v = (v << 8) | static_cast<unsigned char>(d[kde + i]);
    return v;
}
// Sign-extends 16 bits: FF38 gives -200, as a descent usually is negative.
int s16(std::string_view d, std::size_t kde) {
    return static_cast<std::int16_t>(cti(d, kde, 2));
}

// Maps the table directory to views by tag, then takes metrics, widths, the character map and the
// name from them. It throws on a font it cannot use; souhrnPdf turns that into an error value.
ttf nactiTtf(const std::string& cesta) {
    std::ifstream f(cesta, std::ios::binary);
    if (!f) throw std::runtime_error(fmt::format("{}: nejde otevřít", cesta));
    std::ostringstream o;
    o << f.rdbuf();
    ttf t;
    t.data = o.str();
    std::string_view d = t.data;
    std::map<std::string, std::string_view> tab;
    const auto n = cti(d, 4, 2);
    for (std::uint32_t i = 0; i < n; ++i) {
        // The directory starts behind a 12-byte header with 16 bytes per table: tag, checksum,
        // offset, length. The third record is therefore at 12 + 32 = 44.
        const auto z = 12 + 16 * i;
        const auto off = cti(d, z + 8, 4), len = cti(d, z + 12, 4);
        if (off + len > d.size()) throw std::runtime_error(fmt::format("{}: poškozené", cesta));
        tab[std::string(d.substr(z, 4))] = d.substr(off, len);
    }
    for (const char* nutna : {"head", "hhea", "maxp", "hmtx", "cmap", "glyf", "loca"})
        if (!tab.count(nutna))
            throw std::runtime_error(fmt::format("{}: chybí tabulka {}", cesta, nutna));
    const auto head = tab["head"], hhea = tab["hhea"], hmtx = tab["hmtx"], cm = tab["cmap"];
    t.unitsPerEm = static_cast<int>(cti(head, 18, 2));
    t.xMin = s16(head, 36), t.yMin = s16(head, 38), t.xMax = s16(head, 40), t.yMax = s16(head, 42);
    t.ascent = s16(hhea, 4), t.descent = s16(hhea, 6);
    t.capHeight = t.ascent;
    // The capital height exists only from version 2 of the OS/2 table; without it the ascent set
    // above stays.
    if (auto os2 = tab.find("OS/2"); os2 != tab.end() && cti(os2->second, 0, 2) >= 2)
        t.capHeight = s16(os2->second, 88);
    t.numGlyphs = static_cast<int>(cti(tab["maxp"], 4, 2));
    const auto metrik = cti(hhea, 34, 2);
    for (int g = 0; g < t.numGlyphs; ++g) {
        // hmtx may hold fewer full records than there are glyphs, and the glyphs behind them share
        // the last advance. With 3 records, glyphs 2, 3 and 4 all read record 2.
        const auto m = std::min<std::uint32_t>(g, metrik - 1);
        t.sirky.push_back(static_cast<int>(cti(hmtx, 4 * m, 2)));
    }
    // Prefer the full Unicode map (3,10 format 12), else the BMP one (3,1 format 4).
    std::size_t f12 = 0, f4 = 0;
    const auto pocet = cti(cm, 2, 2);
    for (std::uint32_t i = 0; i < pocet; ++i) {
        const auto pid = cti(cm, 4 + 8 * i, 2), eid = cti(cm, 6 + 8 * i, 2);
        // Subtable offsets count from the start of cmap, where its own header lies, so 0 can stand
        // for "not found" in f12 and f4.
        const auto off = cti(cm, 8 + 8 * i, 4);
        const auto format = cti(cm, off, 2);
        if (format == 12 && (pid == 0 || (pid == 3 && eid == 10))) f12 = off;
        if (format == 4 && (pid == 0 || (pid == 3 && eid == 1))) f4 = off;
    }
    if (f12) {
        const auto skupin = cti(cm, f12 + 12, 4);
        for (std::uint32_t i = 0; i < skupin; ++i) {
            const auto z = f12 + 16 + 12 * i;
            const auto od = cti(cm, z, 4), po = cti(cm, z + 4, 4), g = cti(cm, z + 8, 4);
            // Glyphs run in step with the characters: a group from U+0041 with first glyph 36
            // gives U+0043 glyph 38. The bound at 0x110000 keeps a broken group from running on
            // past Unicode.
            for (auto c = od; c <= po && c < 0x110000; ++c) t.cmap.emplace(c, g + (c - od));
        }
    } else if (f4) {
        // The table stores twice the segment count. Four parallel arrays follow, with two padding
        // bytes behind the first: for 2 segments they start at 14, 20, 24 and 28 from f4.
        const auto seg = cti(cm, f4 + 6, 2) / 2;
        const auto konce = f4 + 14, zacatky = konce + 2 * seg + 2, delty = zacatky + 2 * seg,
                   rozsahy = delty + 2 * seg;
        for (std::uint32_t i = 0; i < seg; ++i) {
            const auto po = cti(cm, konce + 2 * i, 2), od = cti(cm, zacatky + 2 * i, 2);
            const auto delta = cti(cm, delty + 2 * i, 2), rozsah = cti(cm, rozsahy + 2 * i, 2);
            // 0xFFFF closes the segment list and is no character, so it is left out.
            for (auto c = od; c <= po && c != 0xFFFF; ++c) {
                std::uint32_t g;
                if (rozsah == 0) {
                    // The delta works modulo 65536, which is how it moves down: 0x41 + 0xFFE3 =
                    // 0x10024, cut to glyph 0x24.
                    g = (c + delta) & 0xFFFF;
                } else {
                    // A non-zero range offset counts from the place where it is itself stored,
                    // hence rozsahy + 2 * i in the sum. Glyph 0 read here means a missing
                    // character, so the delta must not be added to it.
                    g = cti(cm, rozsahy + 2 * i + rozsah + 2 * (c - od), 2);
                    if (g) g = (g + delta) & 0xFFFF;
                }
                if (g) t.cmap.emplace(c, g);
            }
        }
    } else {
        throw std::runtime_error(fmt::format("{}: nemá unicodovou tabulku cmap", cesta));
    }
    // The PostScript name (name ID 6) names the font in the PDF; the file name will do without.
    t.jmeno = cesta.substr(cesta.find_last_of('/') + 1);
    t.jmeno = t.jmeno.substr(0, t.jmeno.rfind('.'));
    if (auto nm = tab.find("name"); nm != tab.end()) {
        const auto d2 = nm->second;
        const auto zaznamu = cti(d2, 2, 2), uloziste = cti(d2, 4, 2);
        for (std::uint32_t i = 0; i < zaznamu; ++i) {
            const auto z = 6 + 12 * i;
            // Platform 3 stores names as UTF-16BE, which the loop below relies on.
            if (cti(d2, z, 2) != 3 || cti(d2, z + 6, 2) != 6) continue;
            const auto len = cti(d2, z + 8, 2), off = cti(d2, z + 10, 2);
            std::string j;
            // Takes the low byte of each two-byte unit, enough for PostScript names, which are
            // ASCII.
            for (std::uint32_t k = 0; k + 1 < len; k += 2)
                j += static_cast<char>(cti(d2, uloziste + off + k + 1, 1));
            if (!j.empty()) t.jmeno = j;
            break;
        }
    }
    // Spaces, slashes and parentheses have a meaning in PDF syntax, so they become "_" before the
    // name is used behind a "/".
    for (auto& c : t.jmeno)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') c = '_';
    return t;
}

// ---- PDF pieces ---------------------------------------------------------------------------

// Level 9, not zlib's default that qpdf writes with: a stream recompressed on the way through a
// cut then shows in its bytes.
std::string deflate(std::string_view data) {
    // compressBound gives the largest size the result can have, so the buffer cannot be too small;
    // compress2 then puts the real length into delka.
    uLongf delka = compressBound(data.size());
    std::string vystup(delka, '\0');
    if (compress2(reinterpret_cast<Bytef*>(vystup.data()), &delka,
                  reinterpret_cast<const Bytef*>(data.data()), data.size(), 9) != Z_OK)
        throw std::runtime_error("zlib selhal");
    vystup.resize(delka);
    return vystup;
}

oh proudFlate(QPDF& pdf, std::string_view data) {
    auto s = pdf.makeIndirectObject(oh::newStream(&pdf));
    // The data is handed over already compressed, so the filter has to be named along with it.
    // Callers add further keys to the stream's dictionary.
    s.replaceStreamData(deflate(data), oh::newName("/FlateDecode"), oh::newNull());
    return s;
}

// Expects valid UTF-8; a sequence cut off at the end yields a code point from the bytes present.
// The lead byte gives the length and the top bits, each further byte six more: C4 8D is 4 << 6 |
// 0x0D = U+010D.
std::vector<char32_t> kodoveBody(std::string_view utf8) {
    std::vector<char32_t> v;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        for (int k = 1; k < n && i + k < utf8.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        v.push_back(c);
        i += n;
    }
    return v;
}

// One embedded font file, shared by every font dictionary that draws with it.
struct souborPisma {
    ttf t;
    oh fontFile;
};

// One Type0 font dictionary; widths and ToUnicode are written once the pages are done, for
// the glyphs they use.
struct pismoPdf {
    // Not owned; generator holds the file at a fixed address for as long as the font.
    souborPisma* soubor = nullptr;
    oh type0, cid;
    // Filled by kresba::text. Sorted by glyph, and the first character that used a glyph keeps it,
    // so each glyph has one entry in /W and /ToUnicode.
    std::map<std::uint16_t, char32_t> pouzite;
};

// Builds the descriptor, the CIDFont and the Type0 font above it. The result lacks /W and
// /ToUnicode until dokonciPismo has run.
pismoPdf novePismo(QPDF& pdf, souborPisma& s, bool tucne, bool mapaProudem) {
    pismoPdf p;
    p.soubor = &s;
    const auto& t = s.t;
    // Font units to thousandths of an em: 1024 in a font of 2048 units gives 500. Integer division
    // drops the rest.
    auto mer = [&](int v) { return oh::newInteger(v * 1000 / t.unitsPerEm); };
    auto desc = pdf.makeIndirectObject(oh::parse("<< /Type /FontDescriptor /Flags 32 >>"));
    desc.replaceKey("/FontName", oh::newName("/" + t.jmeno));
    auto bbox = oh::newArray();
    for (int v : {t.xMin, t.yMin, t.xMax, t.yMax}) bbox.appendItem(mer(v));
    desc.replaceKey("/FontBBox", bbox);
    desc.replaceKey("/ItalicAngle", oh::newInteger(0));
    desc.replaceKey("/Ascent", mer(t.ascent));
    desc.replaceKey("/Descent", mer(t.descent));
    desc.replaceKey("/CapHeight", mer(t.capHeight));
    desc.replaceKey("/StemV", oh::newInteger(tucne ? 140 : 80));
    desc.replaceKey("/FontFile2", s.fontFile);
    p.cid = pdf.makeIndirectObject(
        oh::parse("<< /Type /Font /Subtype /CIDFontType2 /DW 1000"
                  " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> >>"));
    p.cid.replaceKey("/BaseFont", oh::newName("/" + t.jmeno));
    p.cid.replaceKey("/FontDescriptor", desc);
    // Both branches map each CID to the glyph of the same number; the stream only spells it out,
    // two bytes per glyph with the high byte first, so glyph 300 is 01 2C.
    if (mapaProudem) {
        std::string mapa;
        for (int g = 0; g < t.numGlyphs; ++g) {
            mapa += static_cast<char>(g >> 8);
            mapa += static_cast<char>(g & 0xFF);
        }
        p.cid.replaceKey("/CIDToGIDMap", proudFlate(pdf, mapa));
    } else {
        p.cid.replaceKey("/CIDToGIDMap", oh::newName("/Identity"));
    }
    p.type0 = pdf.makeIndirectObject(
        oh::parse("<< /Type /Font /Subtype /Type0 /Encoding /Identity-H >>"));
    p.type0.replaceKey("/BaseFont", oh::newName("/" + t.jmeno));
    auto pot = oh::newArray();
    pot.appendItem(p.cid);
    p.type0.replaceKey("/DescendantFonts", pot);
    return p;
}

// Has to run after the last text is drawn with the font: glyphs used later would have neither a
// width nor a Unicode value.
void dokonciPismo(QPDF& pdf, pismoPdf& p) {
    const auto& t = p.soubor->t;
    auto w = oh::newArray();
    std::string cmap =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    std::vector<std::pair<std::uint16_t, char32_t>> vse(p.pouzite.begin(), p.pouzite.end());
    // A CMap allows at most 100 entries in one bfchar block, so 250 glyphs are written as 100, 100
    // and 50.
    for (std::size_t i = 0; i < vse.size(); i += 100) {
        const auto kus = std::min<std::size_t>(100, vse.size() - i);
        cmap += fmt::format("{} beginbfchar\n", kus);
        for (std::size_t k = i; k < i + kus; ++k) {
            auto [g, c] = vse[k];
            std::string u;
            // Characters beyond the BMP are written as a UTF-16 surrogate pair: U+1F600 leaves
            // 0xF600 and gives D83D DE00.
            if (c >= 0x10000) {
                const char32_t v = c - 0x10000;
                u = fmt::format("{:04X}{:04X}", 0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF));
            } else {
                u = fmt::format("{:04X}", static_cast<unsigned>(c));
            }
            cmap += fmt::format("<{:04X}> <{}>\n", g, u);
        }
        cmap += "endbfchar\n";
    }
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    // Each glyph gets its number and a one-element array: an advance of 1229 in 2048 units is
    // written as 600. Glyphs not listed fall back to the /DW of 1000.
    for (auto [g, c] : vse) {
        w.appendItem(oh::newInteger(g));
        auto jedna = oh::newArray();
        jedna.appendItem(oh::newInteger(t.sirky[g] * 1000 / t.unitsPerEm));
        w.appendItem(jedna);
    }
    p.cid.replaceKey("/W", w);
    p.type0.replaceKey("/ToUnicode", proudFlate(pdf, cmap));
}

std::string literal(std::string_view bajty) {
    std::string s = "(";
    for (unsigned char b : bajty) {
        if (b == '(' || b == ')' || b == '\\') {
            s += '\\';
            s += static_cast<char>(b);
        } else if (b < 0x20 || b >= 0x7F) {
            // Always three octal digits, so a digit that follows is not taken into the escape:
            // byte 3 before "7" gives \0037.
            s += fmt::format("\\{:03o}", b);
        } else {
            s += static_cast<char>(b);
        }
    }
    return s + ")";
}

// Content being written, with the fonts it draws with.
class kresba {
public:
    // Open to callers, who add their own operators between the texts.
    std::string obsah;

    // Writes the text and also records its glyphs in p, so text that bypasses this method gets no
    // widths. jmeno must be the name p has in the resources in force where the content is drawn;
    // this is not checked. A character the font lacks throws.
    void text(pismoPdf& p, std::string_view jmeno, int velikost, int x, int y,
              std::string_view utf8) {
        std::string kody;
        for (char32_t c : kodoveBody(utf8)) {
            auto g = p.soubor->t.cmap.find(c);
            if (g == p.soubor->t.cmap.end())
                throw std::runtime_error(fmt::format("písmo {} nemá znak U+{:04X}",
                                                     p.soubor->t.jmeno, static_cast<unsigned>(c)));
            // The codes are glyph numbers, two bytes each, because the font is encoded as
            // Identity-H.
            p.pouzite.emplace(g->second, c);
            kody += static_cast<char>(g->second >> 8);
            kody += static_cast<char>(g->second & 0xFF);
        }
        // Each text has its own BT and ET, which resets the text matrix, so x and y count from the
        // origin and not from the previous text.
        obsah += fmt::format("BT /{} {} Tf {} {} Td ", jmeno, velikost, x, y);
        if (strid++ % 2 == 0) {
            obsah += '<';
            for (unsigned char b : kody) obsah += fmt::format("{:02x}", b);
            obsah += "> Tj ET\n";
        } else {
            // Pieces of up to five glyphs with a small kern between them.
            obsah += '[';
            // Ten bytes are five two-byte codes, so a piece never splits a glyph code.
            for (std::size_t i = 0; i < kody.size(); i += 10) {
                if (i) obsah += " -12 ";
                obsah += literal(std::string_view(kody).substr(i, 10));
            }
            obsah += "] TJ ET\n";
        }
    }

private:
    // Counted per object: the first text of every page or form is hexadecimal, the second literal.
    int strid = 0;
};

// Takes hundredths of a crown and groups thousands from the right: 1234567 gives "12 345,67 Kč".
std::string castka(std::uint64_t halere) {
    std::string cela = std::to_string(halere / 100);
    std::string s;
    for (std::size_t i = 0; i < cela.size(); ++i) {
        if (i && (cela.size() - i) % 3 == 0) s += ' ';
        s += cela[i];
    }
    return fmt::format("{},{:02} Kč", s, halere % 100);
}

// Owns the document and the fonts. They are held through unique_ptr because references to them,
// and the pointer in pismoPdf, must survive the growth of the vectors.
struct generator {
    QPDF pdf;
    std::vector<std::unique_ptr<souborPisma>> soubory;
    std::vector<std::unique_ptr<pismoPdf>> pisma;

    souborPisma& pridejSoubor(const std::string& cesta) {
        auto s = std::make_unique<souborPisma>();
        s->t = nactiTtf(cesta);
        s->fontFile = proudFlate(pdf, s->t.data);
        // The length of the font before compression, which a TrueType font file stream has to
        // state.
        s->fontFile.getDict().replaceKey("/Length1",
                                         oh::newInteger(static_cast<long long>(s->t.data.size())));
        soubory.push_back(std::move(s));
        return *soubory.back();
    }
    pismoPdf& pridejPismo(souborPisma& s, bool tucne, bool mapaProudem) {
        pisma.push_back(std::make_unique<pismoPdf>(novePismo(pdf, s, tucne, mapaProudem)));
        return *pisma.back();
    }
};

// A null zdroje leaves /Resources out, so the names in the content have to resolve in the
// resources of whatever draws the form.
oh formular(QPDF& pdf, const std::string& obsah, oh zdroje) {
    auto f = proudFlate(pdf, obsah);
    auto d = f.getDict();
    d.replaceKey("/Type", oh::newName("/XObject"));
    d.replaceKey("/Subtype", oh::newName("/Form"));
    d.replaceKey("/BBox", oh::parse("[0 0 595 842]"));
    if (!zdroje.isNull()) d.replaceKey("/Resources", zdroje);
    return f;
}

oh logo(QPDF& pdf) {
    std::string rgb;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // A gradient of 768 bytes; at the far corner the values are 220, 210 and 50, so each
            // fits a byte.
            rgb += static_cast<char>(40 + x * 12);
            rgb += static_cast<char>(90 + y * 8);
            rgb += static_cast<char>(200 - x * 5 - y * 5);
        }
    auto i = proudFlate(pdf, rgb);
    auto d = i.getDict();
    d.replaceKey("/Type", oh::newName("/XObject"));
    d.replaceKey("/Subtype", oh::newName("/Image"));
    d.replaceKey("/Width", oh::newInteger(16));
    d.replaceKey("/Height", oh::newInteger(16));
    d.replaceKey("/ColorSpace", oh::newName("/DeviceRGB"));
    d.replaceKey("/BitsPerComponent", oh::newInteger(8));
    return i;
}

// Fonts come first, then the header form and the resources shared by all pages, then the pages.
// The fonts are finished after all drawing, and the document is written last.
std::string vytvor(const zadaniSouhrnu& z) {
    generator g;
    auto& pdf = g.pdf;
    pdf.emptyPDF();
    pdf.setSuppressWarnings(true);
    const auto cesty = z.Pisma.empty() ? vychoziPisma() : z.Pisma;
    auto& sTelo = g.pridejSoubor(cesty[0]);
    // With a single path both fonts are the same file and the same dictionary, so F1 and F2 name
    // one object.
    auto& sTucne = cesty.size() > 1 ? g.pridejSoubor(cesty[1]) : sTelo;
    auto& f1 = g.pridejPismo(sTelo, false, false);
    auto& f2 = cesty.size() > 1 ? g.pridejPismo(sTucne, true, false) : f1;

    // The header is one form drawn on every page, with its own resources; there the body font
    // goes by another name (H2) than on the pages (F1).
    auto zdrojeHlavicky = oh::newDictionary();
    auto fontyHlavicky = oh::newDictionary();
    fontyHlavicky.replaceKey("/H1", f2.type0);
    fontyHlavicky.replaceKey("/H2", f1.type0);
    zdrojeHlavicky.replaceKey("/Font", fontyHlavicky);
    auto xHlavicky = oh::newDictionary();
    kresba hlav;
    if (!z.BezObrazku) {
        xHlavicky.replaceKey("/Logo", logo(pdf));
        hlav.obsah += "q 40 0 0 40 50 770 cm /Logo Do Q\n";
    }
    hlav.text(f2, "H1", 14, 100, 795, "Halvidor Trade s.r.o.");
    hlav.text(f1, "H2", 9, 100, 782,
              "Průmyslová 1234/5, 602 00 Brno – IČO 12345678, DIČ CZ12345678");
    if (z.FormularBezZdroju) {
        // Drawn with the header's resources, since it has none of its own.
        kresba vnor;
        vnor.text(f2, "H1", 8, 400, 800, "www.halvidor.cz ¤");
        xHlavicky.replaceKey("/Vnor", formular(pdf, vnor.obsah, oh::newNull()));
        hlav.obsah += "/Vnor Do\n";
    }
    zdrojeHlavicky.replaceKey("/XObject", xHlavicky);
    // formular compresses the content as it stands, so everything the header shows must be in hlav
    // by now.
    auto hlavicka = formular(pdf, hlav.obsah, pdf.makeIndirectObject(zdrojeHlavicky));

    auto fonty = oh::newDictionary();
    fonty.replaceKey("/F1", f1.type0);
    fonty.replaceKey("/F2", f2.type0);
    auto xobjekty = oh::newDictionary();
    xobjekty.replaceKey("/Hlav", hlavicka);
    pismoPdf* f3 = nullptr;
    pismoPdf* f4 = nullptr;
    pismoPdf* f5 = nullptr;
    if (z.DveJmena) {
        // A second dictionary over the same font file. Each records only its own glyphs, so what
        // the file has to keep is the union of both.
        f3 = &g.pridejPismo(sTelo, false, false);
        fonty.replaceKey("/F3", f3->type0);
    }
    if (z.CidToGidProud) {
        auto& sTreti = g.pridejSoubor(cesty.size() > 2 ? cesty[2]
                                                       : "/usr/share/fonts/truetype/liberation2/"
                                                         "LiberationSans-Regular.ttf");
        f4 = &g.pridejPismo(sTreti, false, true);
        // The bold file once more, this time through a map stream, while F2 uses it with
        // /Identity.
        f5 = &g.pridejPismo(sTucne, true, true);
        fonty.replaceKey("/F4", f4->type0);
        fonty.replaceKey("/F5", f5->type0);
    }
    if (z.FormularBezZdroju) {
        kresba pata;
        // Written with the page's name F1, since the form has no resources of its own.
        pata.text(f1, "F1", 8, 50, 40, "Vystavil: Jiří Novák ¦ tel. 777 123 456 ©");
        xobjekty.replaceKey("/Pata", formular(pdf, pata.obsah, oh::newNull()));
    }
    auto zdroje = oh::newDictionary();
    zdroje.replaceKey("/Font", fonty);
    zdroje.replaceKey("/XObject", xobjekty);
    // Made indirect so that the pages refer to one dictionary instead of each carrying a copy.
    zdroje = pdf.makeIndirectObject(zdroje);

    QPDFPageDocumentHelper stranky(pdf);
    // A fixed seed, so repeated runs of the same program give the same invoices.
    std::uint64_t nahoda = 12345;
    auto dalsi = [&nahoda](std::uint64_t mez) {
        // The multiplication is meant to wrap modulo 2^64. The upper bits are used, being the
        // better mixed ones in such a generator, and the result lies in 0 to mez - 1.
        nahoda = nahoda * 6364136223846793005ULL + 1442695040888963407ULL;
        return (nahoda >> 33) % mez;
    };
    for (std::size_t i = 0; i < z.Strany.size(); ++i) {
        kresba k;
        k.obsah += "q /Hlav Do Q\n";
        k.text(f2, "F2", 16, 50, 740, "FAKTURA – DAŇOVÝ DOKLAD");
        int y = 715;
        std::string_view blok = z.Strany[i];
        // Each line moves down by 14 even when it is empty and draws nothing: "A\n\nB" puts A at
        // 715 and B at 687.
        while (!blok.empty()) {
            const auto konec = blok.find('\n');
            const auto radek = blok.substr(0, konec);
            if (!radek.empty()) k.text(f1, "F1", 11, 50, y, radek);
            y -= 14;
            blok = konec == std::string_view::npos ? "" : blok.substr(konec + 1);
        }
        const auto zakaznik = 1 + dalsi(400);
        k.text(f1, "F1", 10, 50, 640,
               fmt::format("Odběratel: Zákazník {} s.r.o., Dlouhá {}, 110 00 Praha 1", zakaznik,
                           1 + dalsi(90)));
        k.text(f1, "F1", 10, 50, 626,
               fmt::format("Datum vystavení: {}. 3. 2024    Datum splatnosti: {}. 4. 2024",
                           1 + dalsi(28), 1 + dalsi(28)));
        static constexpr const char* zbozi[] = {
            "Šroub M6 × 20 pozinkovaný", "Matice M6 nerezová",   "Podložka 6,4 mm",
            "Hmoždinka 8 × 40",          "Vrut do dřeva 4 × 30", "Kotva chemická 300 ml",
            "Řetěz 5 mm, metráž",        "Úhelník 40 × 40 mm",   "Lepidlo Ďábel 50 g"};
        std::uint64_t celkem = 0;
        // Three to eight items; the eighth is at 600 - 98 = 502, still above the total at 440.
        const auto polozek = 3 + dalsi(6);
        for (std::uint64_t p = 0; p < polozek; ++p) {
            const auto ks = 1 + dalsi(50), cena = 100 + dalsi(20000);
            celkem += ks * cena;
            k.text(f1, "F1", 9, 50, static_cast<int>(600 - 14 * p),
                   fmt::format("{}. {}   {} ks × {} = {}", p + 1, zbozi[dalsi(9)], ks, castka(cena),
                               castka(ks * cena)));
        }
        k.text(f2, "F2", 11, 50, 440, "Celkem k úhradě: " + castka(celkem));
        k.text(f1, "F1", 8, 500, 20, fmt::format("Strana {}", i + 1));
        if (f3) k.text(*f3, "F3", 9, 50, 420, "Poznámka: § ¶ ±");
        if (f4) k.text(*f4, "F4", 9, 50, 405, "Liberation µ");
        if (f5) k.text(*f5, "F5", 9, 200, 405, "½ ¾");
        if (z.FormularBezZdroju) k.obsah += "q /Pata Do Q\n";
        if (z.VlozenyObrazek) {
            // The four data bytes are one row of four grey pixels, but read as content they would
            // open a string, an array and a comment. A scanner that does not skip inline image
            // data then misreads the text drawn after it.
            k.obsah += "q 40 0 0 10 450 440 cm BI /W 4 /H 1 /BPC 8 /CS /G ID ([%( EI Q\n";
            k.text(f1, "F1", 9, 50, 390, "Děkujeme ¬ °");
        }
        auto strana =
            pdf.makeIndirectObject(oh::parse("<< /Type /Page /MediaBox [0 0 595 842] >>"));
        strana.replaceKey("/Contents", proudFlate(pdf, k.obsah));
        if (!z.ZdedeneZdroje) strana.replaceKey("/Resources", zdroje);
        stranky.addPage(QPDFPageObjectHelper(strana), false);
    }
    // Pages without /Resources inherit them from the page tree node above them.
    if (z.ZdedeneZdroje) pdf.getRoot().getKey("/Pages").replaceKey("/Resources", zdroje);
    for (auto& p : g.pisma) dokonciPismo(pdf, *p);

    QPDFWriter w(pdf);
    w.setOutputMemory();
    // The file ID is computed from the content instead of the time, so equal input can give equal
    // bytes.
    w.setDeterministicID(true);
    w.setObjectStreamMode(qpdf_o_disable);
    w.write();
    // The buffer is available only after write; its bytes are copied into the returned string.
    auto b = w.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(b->getBuffer()), b->getSize());
}

}  // namespace

// The order counts: vytvor takes the first as the text font and the second as the bold one.
std::vector<std::string> vychoziPisma() {
    return {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
            "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"};
}

std::vector<int> delkyVaria(std::size_t faktur) {
    std::vector<int> d;
    // Each comparison adds one page: index 3 gives 2 pages, and index 19 meets both conditions and
    // gives 3.
    for (std::size_t i = 0; i < faktur; ++i) d.push_back(1 + (i % 4 == 3) + (i % 20 == 19));
    return d;
}

// Lengths repeat when there are more invoices than lengths: 1,3 over three invoices gives 1 + 3 +
// 1 = 5 pages. With jenPrvni the following pages are empty strings, which still become pages but
// carry no number.
std::vector<std::string> stranyFaktur(const std::vector<std::string>& cisla,
                                      const std::vector<int>& delky, bool jenPrvni) {
    std::vector<std::string> s;
    for (std::size_t i = 0; i < cisla.size(); ++i) {
        const int n = delky.empty() ? 1 : delky[i % delky.size()];
        for (int p = 0; p < n; ++p)
            s.push_back(p == 0 || !jenPrvni ? "Číslo dokladu: " + cisla[i] : "");
    }
    return s;
}

// The helpers report trouble by throwing, be it an unreadable font, a missing character, zlib or
// qpdf. Here that becomes an error value with the exception's text as its message.
std::expected<std::string, selhani> souhrnPdf(const zadaniSouhrnu& zadani) {
    try {
        return vytvor(zadani);
    } catch (const std::exception& e) {
        return std::unexpected(selhani{e.what()});
    }
}
