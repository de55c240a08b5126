// SPDX-License-Identifier: GPL-3.0-or-later
// Internals of the TrueType subsetter, open to its tests: the table directory reader, the plan
// of what to keep, and the writer of a font file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "selhani.hh"

namespace ttf {

// One table to be written: its four-byte tag and its content without padding. `data` is a view;
// whoever builds the list keeps the bytes alive until `ttfSloz` returns.
struct ttfTabulka {
    std::string tag;
    std::string_view data;
};

// Tables by tag, as views into the font file that was read. A tag recorded twice keeps the later
// record.
using ttfTabulky = std::map<std::string, std::string_view, std::less<>>;

// Reads the table directory. Errors: "písmo je příliš krátké", "poškozený adresář tabulek",
// "tabulka " + the four raw tag bytes + " mimo soubor".
std::expected<ttfTabulky, zaklad::selhani> ttfCtiTabulky(std::string_view font);

// The fourteen tables a subset keeps; every other table is dropped. Built on first use, never
// changed afterwards.
const std::set<std::string, std::less<>>& ttfZachovaneTabulky();

// What a subset keeps, decided before anything is written. Views point into the input font.
struct ttfPlan {
    std::string_view verze;      // the first four bytes of the input (sfnt version)
    std::size_t delkaPisma = 0;  // length of the input font file
    ttfTabulky tabulky;          // every table of the input
    std::uint16_t numGlyphs = 0;
    std::vector<std::uint32_t> offset;  // numGlyphs + 1 glyph offsets into glyf, as read
    std::vector<bool> zachovany;        // per glyph ID: glyph 0, requested glyphs, components
};

// Reads the directory, checks the glyph tables and closes the requested set over composite
// components. Errors are those of ttfCtiTabulky, then "písmo nemá tabulky glyfů (není TrueType)"
// and "krátká tabulka loca".
std::expected<ttfPlan, zaklad::selhani> ttfNaplanuj(std::string_view font,
                                                    std::span<const std::int64_t> gid);

// Rebuilds glyf, loca, head and post from the plan and writes the kept tables. Fails with
// "glyfy v tabulce loca se překrývají" when glyph ranges overlap so much that the new glyf would
// outgrow the whole input font.
std::expected<std::string, zaklad::selhani> ttfProved(const ttfPlan& plan);

// Writes a font file: header, table records and the tables in the given order, each padded to
// four bytes, with checksums and, when a head table is present, its checkSumAdjustment.
// The version and every tag must be four bytes long (std::logic_error otherwise: a bug, not a
// bad font, since tags come from the parsed directory). Cannot fail otherwise.
std::string ttfSloz(std::string_view verze, std::span<const ttfTabulka> tabulky);

// Sum of the big-endian 32-bit words of `data`, a last short word filled with zero bytes.
std::uint32_t ttfSoucet(std::string_view data);

}  // namespace ttf
