// SPDX-License-Identifier: GPL-3.0-or-later
// The steps of pdfRozdel, open to tests and the fuzz target.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pdfsplit.hh"

namespace pdf {

// The first document number in a page's text (UTF-8): the characters [0-9A-Za-z/_.-] that
// follow "Číslo", blanks, "dokladu", blanks, ":" and blanks, where a blank is exactly a space,
// tab, line feed, form feed or carriage return. Nothing when the text has no such match.
std::optional<std::string_view> cisloDokladu(std::string_view text);

// For the text pass: the bytes of `pdf` followed by one update that puts the plain objects the
// pages' resources share into an object stream, which poppler parses once instead of on every
// page, and writes the shared streams other than images again decoded. Nothing when the file
// shares nothing or is encrypted, damaged or otherwise not safe to extend that way.
std::optional<std::string> sSdilenymiObjekty(std::string_view pdf);

// The file name of a path: what follows its last slash or backslash.
std::string_view nazevZdroje(std::string_view cesta);

// The plan of a cut: invoices (without Data) from the number found on each page (nothing for
// a page without one), and the page warnings.
struct planRozdeleni {
    std::vector<zaklad::pdfFaktura> faktury;
    std::vector<std::string> upozorneni;
};
planRozdeleni rozdelNaBehy(std::span<const std::optional<std::string>> cislaStran,
                           std::string_view zdroj);

// How pdfRozdelData reports and delivers, and on how many worker threads it cuts.
struct volbyRozdeleni {
    prubehRozdeleni prubeh;
    prijemceFaktur prijemce;  // empty: the invoices come back in the result
    unsigned pracovniku = 0;  // 0: one per core
    // On the worker, right after each invoice is cut (souboryRozdeleni::naPracovniku).
    std::function<void(std::size_t poradi, zaklad::pdfFaktura& faktura)> naPracovniku = {};
};

// pdfRozdel on the bytes of a summary PDF named `zdroj`.
std::expected<vysledekRozdeleni, selhaniRozdeleni> pdfRozdelData(std::string_view pdf,
                                                                 std::string_view zdroj,
                                                                 const volbyRozdeleni& volby = {});

}  // namespace pdf
