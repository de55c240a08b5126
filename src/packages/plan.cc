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
//
// Package sizes are bounded before anything is compressed: every entry counts at Deflate's
// worst case plus its ZIP records, and each package's map and manifest are measured as they
// will be written (only the time and the package number are taken at their widest). So a PDF
// package never passes the limit unless its one PDF cannot keep within it. The CSV files of the
// data package alone count at a third of their size, an estimate of how well invoice tables
// compress: the data package's bound holds as far as that estimate does.
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "balik_impl.hh"
#include "utf8.hh"

namespace balik {

using namespace zaklad;
using namespace sql;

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

void pojmenuj(std::vector<pdfVBaliku>& baleni, std::span<const pdfKBaleni> pdf) {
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

// One PDF entry at its largest: PDFs hardly compress, so Deflate's worst case is near the truth.
std::uint64_t polozkaPdf(const pdfVBaliku& p, std::span<const pdfKBaleni> pdf) {
    return zipZaznamyPolozky(4 + p.soubor.size()) + deflateNejvys(pdf[p.faktura].Velikost);
}

std::size_t delkaRadkuMapy(const pdfVBaliku& p, std::span<const pdfKBaleni> pdf) {
    std::string radek;
    pridejRadekMapy(radek, p.soubor, pdf[p.faktura].Cislo);
    return radek.size();
}

// The package's own files at their largest: the map, the manifest and the end record.
std::uint64_t mapaAManifest(std::size_t delkaMapy, std::size_t delkaManifestu) {
    return zipZaznamyPolozky(jmenoMapy.size()) + deflateNejvys(delkaMapy) +
           zipZaznamyPolozky(jmenoManifestu.size()) + deflateNejvys(delkaManifestu) + zipKonec;
}

// PDFs are dealt in packing order: a PDF joins the open package while the package, its map,
// manifest and ZIP records counted at their largest, stays within the limit; otherwise it opens
// the next package. A PDF too large for a package of its own still gets one, and a warning.
void rozdel(planBaliku& plan, std::span<const pdfKBaleni> pdf, const udajeDat& dat) {
    const std::string_view databaze = dat.databaze;
    const auto& baleni = plan.pdf;
    // "i/n" at its widest: there are never more packages than PDFs.
    const std::string cislice(std::to_string(baleni.size()).size(), '9');
    const std::string vzorBaliku = cislice + "/" + cislice;
    const auto horniMez = [&](std::size_t prvni, std::size_t posledni, std::size_t pocet,
                              std::uint64_t pdfBajty, std::size_t delkaMapy) {
        const std::size_t delkaManifestu =
            manifestPdf(databaze, vzorBaliku, pdf[baleni[prvni].faktura].Cislo,
                        pdf[baleni[posledni].faktura].Cislo, static_cast<std::int64_t>(pocet),
                        vzorCasu)
                .size();
        return pdfBajty + mapaAManifest(delkaMapy, delkaManifestu);
    };
    const auto limit = static_cast<std::uint64_t>(plan.limit);
    std::uint64_t pdfBajty = 0;
    std::size_t delkaMapy = 0;
    for (std::size_t k = 0; k < baleni.size(); ++k) {
        const std::uint64_t polozka = polozkaPdf(baleni[k], pdf);
        const std::size_t radek = delkaRadkuMapy(baleni[k], pdf);
        if (!plan.skupiny.empty()) {
            auto& skupina = plan.skupiny.back();
            const std::uint64_t mez = horniMez(skupina.front(), k, skupina.size() + 1,
                                               pdfBajty + polozka, delkaMapy + radek);
            if (mez <= limit) {
                skupina.push_back(k);
                pdfBajty += polozka;
                delkaMapy += radek;
                plan.horniMezeSkupin.back() = mez;
                continue;
            }
        }
        pdfBajty = polozka;
        delkaMapy = hlavickaMapy().size() + radek;
        plan.skupiny.push_back({k});
        plan.horniMezeSkupin.push_back(horniMez(k, k, 1, pdfBajty, delkaMapy));
    }
    const std::size_t n = plan.skupiny.size();
    const std::string stitek = stitekBaliku(databaze, dat.od, dat.do_);
    for (std::size_t i = 0; i < n; ++i) {
        if (plan.horniMezeSkupin[i] <= limit) continue;
        const pdfKBaleni& f = pdf[baleni[plan.skupiny[i].front()].faktura];
        plan.prilisVelke.push_back(fmt::format(
            "balík {} může mít až {} bajtů, víc než limit {} bajtů: PDF faktury {} "
            "má samo {} bajtů",
            jmenoBalikuPdf(stitek, i + 1, n), plan.horniMezeSkupin[i], limit, f.Cislo, f.Velikost));
    }
    plan.upozorneni.insert(plan.upozorneni.end(), plan.prilisVelke.begin(), plan.prilisVelke.end());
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

std::string stitekBaliku(std::string_view databaze, std::string_view od, std::string_view do_) {
    return fmt::format("{}-{}-{}", malaPismena(databaze), od, do_);
}

std::string jmenoBalikuPdf(std::string_view stitek, std::size_t i, std::size_t n) {
    const std::size_t sirka = n >= 100 ? std::to_string(n).size() : 2;
    return fmt::format("lumora-originaly-vario-{}-{:0{}}z{:0{}}.zip", stitek, i, sirka, n, sirka);
}

std::vector<pdfKBaleni> kBaleni(const std::vector<pdfFaktura>& pdf) {
    std::vector<pdfKBaleni> v;
    v.reserve(pdf.size());
    for (const auto& f : pdf) v.push_back({f.Cislo, f.Data.size()});
    return v;
}

planBaliku naplanujBaliky(const tabulka& faktury, const std::vector<pdfFaktura>& pdf,
                          std::size_t delkaFaktur, std::size_t delkaPolozek, double maxMB,
                          const udajeDat& dat) {
    return naplanujBaliky(faktury, kBaleni(pdf), delkaFaktur, delkaPolozek, maxMB, dat);
}

planBaliku naplanujBaliky(const tabulka& faktury, std::span<const pdfKBaleni> pdf,
                          std::size_t delkaFaktur, std::size_t delkaPolozek, double maxMB,
                          const udajeDat& dat, bool pdfZadano) {
    planBaliku plan;
    plan.limit = limitBajtu(maxMB);

    const auto sloupecCisla = faktury.sloupec("Cislo_dokladu");
    const auto cisloRadku = [&](const radekSurovy& r) {
        return sloupecCisla ? hodnota(r.cti(*sloupecCisla)) : std::string();
    };
    std::unordered_set<std::string> vObdobi;
    for (const auto radek : faktury.Surove()) vObdobi.insert(cisloRadku(radek));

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
    // PDFs that were given but all failed to cut leave every invoice without one.
    if (pdfZadano || !pdf.empty()) {
        for (const auto radek : faktury.Surove()) {
            std::string cislo = cisloRadku(radek);
            if (!vzate.contains(cislo)) plan.chybi.push_back(std::move(cislo));
        }
    }
    pojmenuj(plan.pdf, pdf);
    if (plan.pdf.empty()) return plan;

    // Only a third of the CSV bytes counts: they compress that well, PDFs hardly at all.
    std::uint64_t mez = delkaFaktur / 3 + delkaPolozek / 3 + zipZaznamyPolozky(jmenoFaktur.size()) +
                        zipZaznamyPolozky(jmenoPolozek.size());
    std::size_t delkaMapy = hlavickaMapy().size();
    for (const auto& p : plan.pdf) {
        mez += polozkaPdf(p, pdf);
        delkaMapy += delkaRadkuMapy(p, pdf);
    }
    const std::string manifest =
        manifestDat(dat, static_cast<std::int64_t>(plan.pdf.size()),
                    static_cast<std::int64_t>(plan.chybi.size()), plan.upozorneni, vzorCasu);
    plan.horniMezDat = mez + mapaAManifest(delkaMapy, manifest.size());
    plan.pdfVDatovem = plan.horniMezDat < static_cast<std::uint64_t>(plan.limit);
    if (!plan.pdfVDatovem) rozdel(plan, pdf, dat);
    return plan;
}

}  // namespace balik
