// SPDX-License-Identifier: GPL-3.0-or-later
// rozdel SOUHRN.pdf SLOŽKA: cuts a summary PDF into invoices the way a transfer does and writes
// them as NNN_ČÍSLO.pdf, so a summary PDF can be checked before the transfer.
#include <fmt/core.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "pdfsplit.hh"
#include "platforma.hh"
#include "prikazy.hh"

using namespace zaklad;
using namespace pdf;

namespace {

// The number as part of a file name: anything but [0-9A-Za-z_-] becomes "_", so "2024/17"
// cannot reach into another folder.
std::string bezpecneCislo(std::string_view cislo) {
    std::string s(cislo);
    for (char& c : s) {
        const bool smi = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                         (c >= 'a' && c <= 'z') || c == '_' || c == '-';
        if (!smi) c = '_';
    }
    return s;
}

void vypisUpozorneni(const std::vector<std::string>& upozorneni) {
    for (const auto& u : upozorneni) fmt::print("upozornění: {}\n", u);
    std::fflush(stdout);
}

}  // namespace

vysledekPrikazu prikazRozdel(argumenty a) {
    if (a.size() != 2) return spatnePouziti("zadejte souhrnné PDF a výstupní složku");
    auto r = pdfRozdel(a[0]);
    if (!r) {
        vypisUpozorneni(r.error().upozorneni);
        return selhal(r.error().chyba.zprava);
    }
    vypisUpozorneni(r->upozorneni);
    const std::filesystem::path slozka = platforma::cesta(a[1]);
    std::error_code chyba;
    std::filesystem::create_directories(slozka, chyba);
    if (chyba) return selhal(fmt::format("složka {}: {}", a[1], chyba.message()));
    for (std::size_t i = 0; i < r->faktury.size(); ++i) {
        const auto& f = r->faktury[i];
        const auto soubor =
            slozka / platforma::cesta(fmt::format("{:03}_{}.pdf", i + 1, bezpecneCislo(f.Cislo)));
        if (auto z = zapisSoubor(platforma::text(soubor), f.Data); !z) return selhal(z.error());
    }
    return {};
}
