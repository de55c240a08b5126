// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as a summary PDF: cutting must not crash, and what it returns must keep its
// promises: invoices with a number, ascending pages without gaps and a PDF file each; an error
// with no invoices, carrying page warnings only when no page bore a number.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "rozdel_impl.hh"

using namespace zaklad;
using namespace pdf;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view pdf(reinterpret_cast<const char*>(data), size);
    const auto r = pdfRozdelData(pdf, "fuzz.pdf");
    if (!r) {
        const auto& zprava = r.error().chyba.zprava;
        if (zprava.empty()) std::abort();
        if (!r.error().upozorneni.empty() && !zprava.ends_with("je to PDF faktur z Varia?"))
            std::abort();
        return 0;
    }
    if (r->faktury.empty()) std::abort();
    for (const auto& f : r->faktury) {
        if (f.Cislo.empty() || f.Strany.empty() || f.Zdroj != "fuzz.pdf") std::abort();
        for (std::size_t i = 1; i < f.Strany.size(); ++i)
            if (f.Strany[i] != f.Strany[i - 1] + 1) std::abort();
        if (!f.Data.starts_with("%PDF-")) std::abort();
    }
    return 0;
}
