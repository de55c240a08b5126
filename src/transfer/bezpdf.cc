// SPDX-License-Identifier: GPL-3.0-or-later
// The list of invoices that went without their PDF, for the user to print again or to look up
// in VARIO. It lies beside the packages in their CSV form, so a spreadsheet opens it the same
// way, but it is nobody's upload: the portal never sees it.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <unordered_set>

#include <fmt/format.h>

#include "platforma.hh"
#include "prevod.hh"
#include "prevod_impl.hh"
#include "priciny.hh"
#include "rozepsane.hh"

namespace prevod {

using namespace zaklad;
using namespace sql;

namespace fs = std::filesystem;

namespace {

// A spreadsheet takes a cell that begins like this for a formula; the apostrophe keeps it text.
std::string jakoText(std::string s) {
    if (!s.empty() && std::string_view("=+-@\t\r").find(s.front()) != std::string_view::npos)
        s.insert(s.begin(), '\'');
    return s;
}

}  // namespace

std::string csvBezPdf(const tabulka& faktury, const std::vector<std::string>& cisla) {
    const std::unordered_set<std::string> chybi(cisla.begin(), cisla.end());
    std::vector<std::vector<std::string>> radky;
    for (const auto r : faktury.Surove()) {
        std::string cislo = hodnota(r["Cislo_dokladu"]);
        if (!chybi.contains(cislo)) continue;
        std::string celkem = hodnota(r["Celkem"]);
        // A Czech spreadsheet reads a decimal comma as a number and a point as text or a date.
        std::ranges::replace(celkem, '.', ',');
        // The amount and the date are ours to write; the texts came from whoever typed them.
        radky.push_back({std::move(cislo), hodnota(r["Datum"]), jakoText(hodnota(r["Nazev_firmy"])),
                         jakoText(hodnota(r["ICO"])), std::move(celkem)});
    }
    std::ranges::stable_sort(radky, {}, [](const auto& r) -> const std::string& { return r[0]; });
    for (auto& r : radky) r[0] = jakoText(std::move(r[0]));
    tabulka t({"Číslo dokladu", "Datum vystavení", "Odběratel", "IČO", "Celkem Kč"});
    for (auto& r : radky) {
        std::vector<surova> hodnoty;
        for (auto& pole : r) hodnoty.emplace_back(std::move(pole));
        t.pridejRadek(hodnoty);
    }
    return balik::csvBajty(t);
}

std::expected<void, selhani> zapisSeznamBezPdf(const std::string& slozka, const tabulka& faktury,
                                               const std::vector<std::string>& cisla) {
    const std::string obsah = csvBezPdf(faktury, cisla);
    const std::string jmeno =
        platforma::text(platforma::cesta(slozka) / platforma::cesta(std::string(souborBezPdf)));
    if (auto r = zapisSouborCely(jmeno, obsah); !r)
        return std::unexpected(
            selhani{fmt::format("seznam faktur bez PDF nelze zapsat do {}: {}", jmeno, r.error())});
    return {};
}

}  // namespace prevod
