// SPDX-License-Identifier: GPL-3.0-or-later
// Internals of the package builder that the tests reach: the package plan, the entry names, the
// CSV line and the JSON writer. Not part of the public interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "balik.hh"

// One packed invoice PDF: which cut invoice, and its file name without "pdf/".
struct pdfVBaliku {
    std::size_t faktura;  // index into the list of cut invoices
    std::string soubor;   // FV_2024_7.pdf; unique across the transfer, letter case aside
};

// Where every file of one transfer goes, decided before anything is written.
struct planBaliku {
    std::int64_t limit = 0;                         // bytes
    std::vector<pdfVBaliku> pdf;                    // packed PDFs in packing order
    bool pdfVDatovem = false;                       // all PDFs ride in the data package
    std::vector<std::vector<std::size_t>> skupiny;  // PDF packages: positions in `pdf`
    std::vector<std::string> upozorneni;            // the builder's own warnings
    std::vector<std::string> chybi, navic;
};

// floor(maxMB * 1048576); 0 for NaN or a limit of zero or less, saturated at the int64 maximum.
std::int64_t limitBajtu(double maxMB);

// The invoice number with every character outside [0-9A-Za-z_-] replaced by one "_" (a UTF-8
// sequence counts as one character, an invalid byte as one), without ".pdf".
std::string jmenoPdf(std::string_view cislo);

// Chooses the PDFs, names them and spreads them over the packages. The CSV lengths are the
// byte lengths of faktury.csv and polozky.csv.
planBaliku naplanujBaliky(const tabulka& faktury, const std::vector<pdfFaktura>& pdf,
                          std::size_t delkaFaktur, std::size_t delkaPolozek, double maxMB);

// Appends one CSV line: fields in double quotes with inner quotes doubled, ";" between, CR LF.
void pridejCsvRadek(std::string& vystup, std::span<const std::string_view> pole);
inline constexpr std::string_view csvBom = "\xEF\xBB\xBF";

// A flat JSON object, enough for both manifests. Keys come out in ascending byte order.
using jsonHodnota = std::variant<std::string, std::int64_t, bool, std::vector<std::string>>;
using jsonObjekt = std::map<std::string, jsonHodnota>;

// Two-space indent, one key per line, "[]" for an empty array, no line end after "}".
// <, >, &, U+2028 and U+2029 are escaped; invalid UTF-8 becomes U+FFFD.
std::string jsonText(const jsonObjekt& objekt);
