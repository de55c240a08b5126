// SPDX-License-Identifier: GPL-3.0-or-later
// TrueType subsetting with glyph IDs kept in place.
//
// What is trusted when. The table directory is checked once, before anything reads a table:
// every table lies inside the file (ttfCtiTabulky). Before the glyphs are touched, head, maxp
// and loca are checked for the fields read from them; after that, those fields are read without
// further checks. glyf is never trusted: every glyph range is checked against glyf when it is
// used, a range that is reversed or runs past glyf is an empty glyph, and a component walk stops
// at the end of its glyph. Nothing else is validated; damage beyond that is copied through.
//
// Bounds on the work. Each glyph ID enters the queue at most once, so the composite walk reads
// every glyph at most once and a component cycle cannot loop. A damaged loca may let glyph ranges
// overlap, so copying kept glyphs could write the same bytes many times over; the new glyf may
// not outgrow the whole input font (a valid font never comes near that), which keeps the output
// within a small multiple of the input.
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "ttfsubset.hh"
#include "ttfsubset_impl.hh"

namespace ttf {

using namespace zaklad;

namespace {

std::uint16_t ctiU16(std::string_view b, std::size_t i) {
    return static_cast<std::uint16_t>((static_cast<unsigned char>(b[i]) << 8) |
                                      static_cast<unsigned char>(b[i + 1]));
}

std::uint32_t ctiU32(std::string_view b, std::size_t i) {
    return (std::uint32_t{static_cast<unsigned char>(b[i])} << 24) |
           (std::uint32_t{static_cast<unsigned char>(b[i + 1])} << 16) |
           (std::uint32_t{static_cast<unsigned char>(b[i + 2])} << 8) |
           std::uint32_t{static_cast<unsigned char>(b[i + 3])};
}

void pisU16(char* kam, std::uint32_t v) {
    kam[0] = static_cast<char>((v >> 8) & 0xFF);
    kam[1] = static_cast<char>(v & 0xFF);
}

void pisU32(char* kam, std::uint32_t v) {
    kam[0] = static_cast<char>(v >> 24);
    kam[1] = static_cast<char>((v >> 16) & 0xFF);
    kam[2] = static_cast<char>((v >> 8) & 0xFF);
    kam[3] = static_cast<char>(v & 0xFF);
}

std::size_t zarovnej4(std::size_t n) {
    return (n + 3) & ~std::size_t{3};
}

// The bytes of glyph g, empty when its range is reversed or runs past glyf.
std::string_view dataGlyfu(const ttfPlan& plan, std::string_view glyf, std::size_t g) {
    const std::uint32_t od = plan.offset[g];
    const std::uint32_t po = plan.offset[g + 1];
    if (po <= od || po > glyf.size()) return {};
    return glyf.substr(od, po - od);
}

// Composite glyphs name their parts by glyph ID; drop a part and the glyph draws nothing.
void pridejSlozky(ttfPlan& plan, std::string_view glyf, std::vector<std::uint16_t>& fronta) {
    for (std::size_t i = 0; i < fronta.size(); ++i) {
        const std::string_view g = dataGlyfu(plan, glyf, fronta[i]);
        if (g.size() < 10 || static_cast<std::int16_t>(ctiU16(g, 0)) >= 0) continue;
        std::size_t pos = 10;
        while (pos + 4 <= g.size()) {
            const std::uint16_t flags = ctiU16(g, pos);
            const std::uint16_t glyphIndex = ctiU16(g, pos + 2);
            if (glyphIndex < plan.numGlyphs && !plan.zachovany[glyphIndex]) {
                plan.zachovany[glyphIndex] = true;
                fronta.push_back(glyphIndex);
            }
            pos += 4 + ((flags & 0x0001) ? 4 : 2);
            if (flags & 0x0008)
                pos += 2;
            else if (flags & 0x0040)
                pos += 4;
            else if (flags & 0x0080)
                pos += 8;
            if (!(flags & 0x0020)) break;
        }
    }
}

}  // namespace

std::uint32_t ttfSoucet(std::string_view data) {
    std::uint32_t soucet = 0;
    std::size_t i = 0;
    for (; i + 4 <= data.size(); i += 4) soucet += ctiU32(data, i);
    if (i < data.size()) {
        char posledni[4] = {0, 0, 0, 0};
        std::memcpy(posledni, data.data() + i, data.size() - i);
        soucet += ctiU32(std::string_view(posledni, 4), 0);
    }
    return soucet;
}

const std::set<std::string, std::less<>>& ttfZachovaneTabulky() {
    static const std::set<std::string, std::less<>> zachovane = {
        "head", "hhea", "hmtx", "maxp", "loca", "glyf", "cvt ",
        "fpgm", "prep", "gasp", "OS/2", "cmap", "post", "name"};
    return zachovane;
}

std::expected<ttfTabulky, selhani> ttfCtiTabulky(std::string_view font) {
    if (font.size() < 12) return std::unexpected(selhani{"písmo je příliš krátké"});
    const std::size_t n = ctiU16(font, 4);
    if (font.size() < 12 + 16 * n) return std::unexpected(selhani{"poškozený adresář tabulek"});
    ttfTabulky tabulky;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t zaznam = 12 + 16 * i;
        const std::string_view tag = font.substr(zaznam, 4);
        const std::uint64_t offset = ctiU32(font, zaznam + 8);
        const std::uint64_t delka = ctiU32(font, zaznam + 12);
        if (offset + delka > font.size())
            return std::unexpected(selhani{"tabulka " + std::string(tag) + " mimo soubor"});
        tabulky.insert_or_assign(std::string(tag), font.substr(offset, delka));
    }
    return tabulky;
}

std::expected<ttfPlan, selhani> ttfNaplanuj(std::string_view font,
                                            std::span<const std::int64_t> gid) {
    auto tabulky = ttfCtiTabulky(font);
    if (!tabulky) return std::unexpected(tabulky.error());

    ttfPlan plan;
    plan.verze = font.substr(0, 4);
    plan.delkaPisma = font.size();
    plan.tabulky = std::move(*tabulky);
    const auto head = plan.tabulky.find("head");
    const auto maxp = plan.tabulky.find("maxp");
    const auto loca = plan.tabulky.find("loca");
    const auto glyf = plan.tabulky.find("glyf");
    if (head == plan.tabulky.end() || head->second.size() < 54 || maxp == plan.tabulky.end() ||
        maxp->second.size() < 6 || loca == plan.tabulky.end() || glyf == plan.tabulky.end())
        return std::unexpected(selhani{"písmo nemá tabulky glyfů (není TrueType)"});

    plan.numGlyphs = ctiU16(maxp->second, 4);
    const bool dlouhe = ctiU16(head->second, 50) == 1;
    const std::size_t pocet = std::size_t{plan.numGlyphs} + 1;
    if (loca->second.size() < pocet * (dlouhe ? 4 : 2))
        return std::unexpected(selhani{"krátká tabulka loca"});
    plan.offset.resize(pocet);
    for (std::size_t i = 0; i < pocet; ++i)
        plan.offset[i] =
            dlouhe ? ctiU32(loca->second, 4 * i) : std::uint32_t{ctiU16(loca->second, 2 * i)} * 2;

    plan.zachovany.assign(plan.numGlyphs, false);
    // Glyph 0 is kept but never queued, so the parts of a composite .notdef are not followed.
    if (plan.numGlyphs > 0) plan.zachovany[0] = true;
    std::vector<std::uint16_t> fronta;
    for (const std::int64_t g : gid) {
        if (g < 0 || g >= plan.numGlyphs || plan.zachovany[g]) continue;
        plan.zachovany[g] = true;
        fronta.push_back(static_cast<std::uint16_t>(g));
    }
    pridejSlozky(plan, glyf->second, fronta);
    return plan;
}

std::expected<std::string, selhani> ttfProved(const ttfPlan& plan) {
    const std::string_view glyf = plan.tabulky.at("glyf");

    std::string novyGlyf;
    novyGlyf.reserve(glyf.size() / 4);
    std::string novaLoca(4 * (std::size_t{plan.numGlyphs} + 1), '\0');
    for (std::size_t j = 0; j < plan.numGlyphs; ++j) {
        pisU32(novaLoca.data() + 4 * j, static_cast<std::uint32_t>(novyGlyf.size()));
        if (!plan.zachovany[j]) continue;
        const std::string_view g = dataGlyfu(plan, glyf, j);
        if (g.empty()) continue;
        if (novyGlyf.size() + zarovnej4(g.size()) > plan.delkaPisma)
            return std::unexpected(selhani{"glyfy v tabulce loca se překrývají"});
        novyGlyf.append(g);
        novyGlyf.resize(zarovnej4(novyGlyf.size()), '\0');
    }
    pisU32(novaLoca.data() + 4 * plan.numGlyphs, static_cast<std::uint32_t>(novyGlyf.size()));

    std::string novyHead(plan.tabulky.at("head"));
    pisU32(novyHead.data() + 8, 0);   // checkSumAdjustment, set again by ttfSloz
    pisU16(novyHead.data() + 50, 1);  // indexToLocFormat: long offsets

    // Version 3.0 carries no glyph names; the 32-byte header is all it has.
    std::string novyPost;
    const auto post = plan.tabulky.find("post");
    if (post != plan.tabulky.end() && post->second.size() >= 32) {
        novyPost.assign(post->second.substr(0, 32));
        pisU32(novyPost.data(), 0x00030000);
    }

    // The map is ordered by tag bytes, which is the order the tables are written in.
    std::vector<ttfTabulka> vybrane;
    const auto& zachovane = ttfZachovaneTabulky();
    for (const auto& [tag, data] : plan.tabulky) {
        if (!zachovane.contains(tag)) continue;
        std::string_view obsah = data;
        if (tag == "glyf")
            obsah = novyGlyf;
        else if (tag == "loca")
            obsah = novaLoca;
        else if (tag == "head")
            obsah = novyHead;
        else if (tag == "post" && !novyPost.empty())
            obsah = novyPost;
        vybrane.push_back(ttfTabulka{tag, obsah});
    }
    return ttfSloz(plan.verze, vybrane);
}

std::string ttfSloz(std::string_view verze, std::span<const ttfTabulka> tabulky) {
    // Four bytes of each are copied whatever their length: a shorter one would copy what
    // follows it in memory into the font.
    if (verze.size() != 4) throw std::logic_error("verze sfnt nemá 4 bajty");
    const std::size_t n = tabulky.size();
    std::size_t p = 1, log2p = 0;
    while (p * 2 <= n) {
        p *= 2;
        ++log2p;
    }
    if (n == 0) p = 0;

    std::size_t delka = 12 + 16 * n;
    for (const auto& t : tabulky) delka += zarovnej4(t.data.size());
    std::string vystup(delka, '\0');
    char* z = vystup.data();
    std::memcpy(z, verze.data(), 4);
    pisU16(z + 4, static_cast<std::uint32_t>(n));
    pisU16(z + 6, static_cast<std::uint32_t>(16 * p));
    pisU16(z + 8, static_cast<std::uint32_t>(log2p));
    pisU16(z + 10, static_cast<std::uint32_t>(16 * n - 16 * p));

    std::size_t pozice = 12 + 16 * n;
    std::size_t offsetHead = 0;
    bool maHead = false;
    for (std::size_t i = 0; i < n; ++i) {
        const ttfTabulka& t = tabulky[i];
        if (t.tag.size() != 4) throw std::logic_error("značka tabulky nemá 4 bajty");
        char* zaznam = z + 12 + 16 * i;
        std::memcpy(zaznam, t.tag.data(), 4);
        pisU32(zaznam + 4, ttfSoucet(t.data));
        pisU32(zaznam + 8, static_cast<std::uint32_t>(pozice));
        pisU32(zaznam + 12, static_cast<std::uint32_t>(t.data.size()));
        if (!t.data.empty()) std::memcpy(z + pozice, t.data.data(), t.data.size());
        if (t.tag == "head" && !maHead && t.data.size() >= 12) {
            maHead = true;
            offsetHead = pozice;
        }
        pozice += zarovnej4(t.data.size());
    }
    if (maHead) pisU32(z + offsetHead + 8, 0xB1B0AFBAu - ttfSoucet(vystup));
    return vystup;
}

std::expected<std::string, selhani> ttfZmensi(std::string_view font,
                                              std::span<const std::int64_t> gid) {
    auto plan = ttfNaplanuj(font, gid);
    if (!plan) return std::unexpected(plan.error());
    return ttfProved(*plan);
}

}  // namespace ttf
