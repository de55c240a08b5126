// SPDX-License-Identifier: GPL-3.0-or-later
// Summary PDFs the way VARIO prints them, for tests, demos and benchmarks: every page of an
// invoice shows "Číslo dokladu:" with its number, text is drawn with Type0 / Identity-H /
// CIDFontType2 fonts that embed whole TrueType programs (FontFile2, Flate), two-byte glyph
// strings, widths and a ToUnicode CMap, so the text extracts like VARIO's does.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "selhani.hh"

struct zadaniSouhrnu {
    // TrueType files to embed: the first draws the body text, the second headings (the first
    // is used for both when only one is given).
    std::vector<std::string> Pisma;
    // The label block of every page, one entry per page: its lines separated by '\n'; an empty
    // entry prints no label at all.
    std::vector<std::string> Strany;

    // Additional drawing that the cutting and shrinking code must not disturb.
    bool FormularBezZdroju = false;  // forms without "Resources" on the page and in the header
    bool DveJmena = false;           // a second Type0 font sharing the body font's file
    bool CidToGidProud = false;      // fonts with a CIDToGIDMap stream, one sharing the bold file
    bool VlozenyObrazek = false;     // inline image data holding "(", "[" and "%"
    bool ZdedeneZdroje = false;      // resources on the page-tree root instead of the pages
    bool BezObrazku = false;         // no logo image in the header form
};

// Label blocks for invoices with the given numbers: invoice i gets delky[i % size] pages
// (all 1 when empty), its number printed on every page or on its first page only.
std::vector<std::string> stranyFaktur(const std::vector<std::string>& cisla,
                                      const std::vector<int>& delky, bool jenPrvni);

// Page counts of the benchmark layout: one page, two for every fourth invoice, three for
// every twentieth (1,200 invoices make 1,560 pages).
std::vector<int> delkyVaria(std::size_t faktur);

// The PDF file, or the reason why it could not be made (unreadable font, missing glyph).
std::expected<std::string, zaklad::selhani> souhrnPdf(const zadaniSouhrnu& zadani);

// The fonts used when none are given.
std::vector<std::string> vychoziPisma();
