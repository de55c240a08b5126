// SPDX-License-Identifier: GPL-3.0-or-later
// The package plan: which cut PDFs are packed, under what names, in which package.
//
// Entry names come from invoice numbers with every unsafe character replaced, so FV/1 and FV.1
// both come out as FV_1. Two entries of one name would make unzip keep only one PDF, and the
// portal stores them by name; on Windows FV_1 and fv_1 are one name too. So names are made
// unique over the whole transfer, without regard to letter case: every name first goes to the
// first PDF that has it by its own right, then each later clash takes the first free "-2",
// "-3" ... suffix. Reserving the plain names first keeps a suffixed name from taking the plain
// name of a later invoice (FV/1, FV.1, FV_1-2).
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "balik_impl.hh"
#include "utf8.hh"

namespace {

bool povolenyZnak(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
           c == '-';
}

// Entry names hold only ASCII letters, digits, "_" and "-", so ASCII lower case is all it takes
// to compare them as Windows does.
std::string klicJmena(std::string_view jmeno) {
    std::string klic(jmeno);
    for (char& c : klic)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return klic;
}

void pojmenuj(std::vector<pdfVBaliku>& baleni, const std::vector<pdfFaktura>& pdf) {
    std::vector<std::string> jmena;
    for (const auto& p : baleni) jmena.push_back(jmenoPdf(pdf[p.faktura].Cislo));

    std::unordered_set<std::string> obsazena;  // by klicJmena
    std::vector<std::size_t> kolize;
    for (std::size_t k = 0; k < baleni.size(); ++k) {
        if (obsazena.insert(klicJmena(jmena[k])).second)
            baleni[k].soubor = jmena[k] + ".pdf";
        else
            kolize.push_back(k);
    }
    std::unordered_map<std::string, int> dalsiPripona;
    for (std::size_t k : kolize) {
        int& n = dalsiPripona.try_emplace(klicJmena(jmena[k]), 2).first->second;
        std::string jmeno;
        do jmeno = jmena[k] + "-" + std::to_string(n++);
        while (!obsazena.insert(klicJmena(jmeno)).second);
        baleni[k].soubor = jmeno + ".pdf";
    }
}

// A PDF joins the open package while the package's PDF bytes stay within the limit; one larger
// than the limit gets a package of its own.
std::vector<std::vector<std::size_t>> rozdel(const std::vector<pdfVBaliku>& baleni,
                                             const std::vector<pdfFaktura>& pdf,
                                             std::int64_t limit) {
    std::vector<std::vector<std::size_t>> skupiny;
    std::uint64_t vSkupine = 0;
    for (std::size_t k = 0; k < baleni.size(); ++k) {
        const std::uint64_t velikost = pdf[baleni[k].faktura].Data.size();
        if (skupiny.empty() || vSkupine + velikost > static_cast<std::uint64_t>(limit)) {
            skupiny.emplace_back();
            vSkupine = 0;
        }
        skupiny.back().push_back(k);
        vSkupine += velikost;
    }
    return skupiny;
}

}  // namespace

std::int64_t limitBajtu(double maxMB) {
    const double bajty = std::floor(maxMB * 1048576.0);
    if (!(bajty > 0)) return 0;
    if (bajty >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(bajty);
}

std::string jmenoPdf(std::string_view cislo) {
    std::string jmeno;
    for (std::size_t i = 0; i < cislo.size();) {
        char32_t znak;
        const std::size_t delka = znakUtf8(cislo, i, znak);
        jmeno += delka == 1 && povolenyZnak(cislo[i]) ? cislo[i] : '_';
        i += delka == 0 ? 1 : delka;
    }
    return jmeno;
}

planBaliku naplanujBaliky(const tabulka& faktury, const std::vector<pdfFaktura>& pdf,
                          std::size_t delkaFaktur, std::size_t delkaPolozek, double maxMB) {
    planBaliku plan;
    plan.limit = limitBajtu(maxMB);

    std::unordered_set<std::string> vObdobi;
    for (const auto& radek : faktury.Surove) vObdobi.insert(hodnota(radek["Cislo_dokladu"]));

    std::unordered_set<std::string> vzate;
    for (std::size_t i = 0; i < pdf.size(); ++i) {
        const std::string& cislo = pdf[i].Cislo;
        if (!vObdobi.contains(cislo))
            plan.navic.push_back(cislo);
        else if (!vzate.insert(cislo).second)
            plan.upozorneni.push_back("faktura " + cislo + " je v PDF vícekrát – použita první");
        else
            plan.pdf.push_back({i, {}});
    }
    if (!pdf.empty()) {
        for (const auto& radek : faktury.Surove) {
            std::string cislo = hodnota(radek["Cislo_dokladu"]);
            if (!vzate.contains(cislo)) plan.chybi.push_back(std::move(cislo));
        }
    }
    pojmenuj(plan.pdf, pdf);
    if (plan.pdf.empty()) return plan;

    // Only a third of the CSV bytes counts: they compress that well, PDFs hardly at all.
    std::uint64_t odhad = delkaFaktur / 3 + delkaPolozek / 3;
    for (const auto& p : plan.pdf) odhad += pdf[p.faktura].Data.size();
    plan.pdfVDatovem = odhad < static_cast<std::uint64_t>(plan.limit);
    if (!plan.pdfVDatovem) plan.skupiny = rozdel(plan.pdf, pdf, plan.limit);
    return plan;
}
