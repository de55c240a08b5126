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

void pojmenuj(std::vector<pdfVBaliku>& baleni, std::span<const std::string> cisla) {
    std::vector<std::string> jmena;
    for (const auto& p : baleni) jmena.push_back(jmenoPdf(cisla[p.faktura]));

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

// The package's own files at their largest: the map, the manifest and the end record.
std::uint64_t mapaAManifest(std::size_t delkaMapy, std::size_t delkaManifestu) {
    return zipZaznamyPolozky(jmenoMapy.size()) + deflateNejvys(delkaMapy) +
           zipZaznamyPolozky(jmenoManifestu.size()) + deflateNejvys(delkaManifestu) + zipKonec;
}

}  // namespace

// PDFs are dealt in packing order: a PDF joins the open package while the package, its map,
// manifest and ZIP records counted at their largest, stays within the limit; otherwise it opens
// the next package. A PDF too large for a package of its own still gets one, and a warning.
delicPdf::delicPdf(std::int64_t limit, std::string_view databaze, std::size_t pdfCelkem)
    : limit_(static_cast<std::uint64_t>(limit)),
      databaze_(databaze),
      // "i/n" at its widest: there are never more packages than PDFs.
      vzorBaliku_(std::string(std::to_string(pdfCelkem).size(), '9') + "/" +
                  std::string(std::to_string(pdfCelkem).size(), '9')) {}

std::uint64_t delicPdf::horniMez(std::string_view prvni, std::string_view posledni,
                                 std::size_t pocet, std::uint64_t pdfBajty,
                                 std::size_t delkaMapy) const {
    const std::size_t delkaManifestu = manifestPdf(databaze_, vzorBaliku_, prvni, posledni,
                                                   static_cast<std::int64_t>(pocet), vzorCasu)
                                           .size();
    return pdfBajty + mapaAManifest(delkaMapy, delkaManifestu);
}

bool delicPdf::pridej(std::string_view soubor, std::string_view cislo, std::uint64_t velikost) {
    const std::uint64_t polozka = pdfZaznamyNejvys(soubor, velikost);
    const std::size_t radek = delkaRadkuMapy(soubor, cislo);
    const std::size_t k = pridanych_++;
    if (!skupiny_.empty()) {
        const std::uint64_t mez = horniMez(prvniCislo_, cislo, skupiny_.back().size() + 1,
                                           pdfBajty_ + polozka, delkaMapy_ + radek);
        if (mez <= limit_) {
            skupiny_.back().push_back(k);
            pdfBajty_ += polozka;
            delkaMapy_ += radek;
            horniMeze_.back() = mez;
            return false;
        }
    }
    pdfBajty_ = polozka;
    delkaMapy_ = hlavickaMapy().size() + radek;
    prvniCislo_ = std::string(cislo);
    skupiny_.push_back({k});
    horniMeze_.push_back(horniMez(cislo, cislo, 1, pdfBajty_, delkaMapy_));
    return true;
}

std::vector<std::string> delicPdf::prilisVelke(
    std::string_view stitek, std::span<const std::string> cislaPrvnich,
    std::span<const std::uint64_t> velikostiPrvnich) const {
    std::vector<std::string> upozorneni;
    const std::size_t n = skupiny_.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (horniMeze_[i] <= limit_) continue;
        upozorneni.push_back(
            fmt::format("balík {} může mít až {} bajtů, víc než limit {} bajtů: PDF faktury {} "
                        "má samo {} bajtů",
                        jmenoBalikuPdf(stitek, i + 1, n), horniMeze_[i], limit_, cislaPrvnich[i],
                        velikostiPrvnich[i]));
    }
    return upozorneni;
}

namespace {

void rozdel(planBaliku& plan, std::span<const pdfKBaleni> pdf, const udajeDat& dat) {
    delicPdf delic(plan.limit, dat.databaze, plan.pdf.size());
    for (const auto& p : plan.pdf)
        delic.pridej(p.soubor, pdf[p.faktura].Cislo, pdf[p.faktura].Velikost);
    plan.skupiny = delic.skupiny();
    plan.horniMezeSkupin = delic.horniMeze();
    std::vector<std::string> cisla;
    std::vector<std::uint64_t> velikosti;
    for (const auto& skupina : plan.skupiny) {
        const pdfKBaleni& f = pdf[plan.pdf[skupina.front()].faktura];
        cisla.push_back(f.Cislo);
        velikosti.push_back(f.Velikost);
    }
    plan.prilisVelke =
        delic.prilisVelke(stitekBaliku(dat.databaze, dat.od, dat.do_), cisla, velikosti);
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

vyberBaleni vyberPdf(const tabulka& faktury, std::span<const std::string> cisla, bool pdfZadano) {
    vyberBaleni v;
    const auto sloupecCisla = faktury.sloupec("Cislo_dokladu");
    const auto cisloRadku = [&](const radekSurovy& r) {
        return sloupecCisla ? hodnota(r.cti(*sloupecCisla)) : std::string();
    };
    std::unordered_set<std::string> vObdobi;
    for (const auto radek : faktury.Surove()) vObdobi.insert(cisloRadku(radek));

    std::unordered_set<std::string> vzate;
    for (std::size_t i = 0; i < cisla.size(); ++i) {
        const std::string& cislo = cisla[i];
        if (!vObdobi.contains(cislo))
            v.navic.push_back(cislo);
        else if (!vzate.insert(cislo).second)
            v.upozorneni.push_back("faktura " + cislo + " je v PDF vícekrát – použita první");
        else
            v.pdf.push_back({i, {}});
    }
    // PDFs that were given but all failed to cut leave every invoice without one.
    if (pdfZadano || !cisla.empty()) {
        for (const auto radek : faktury.Surove()) {
            std::string cislo = cisloRadku(radek);
            if (!vzate.contains(cislo)) v.chybi.push_back(std::move(cislo));
        }
    }
    pojmenuj(v.pdf, cisla);
    return v;
}

std::uint64_t horniMezDatovehoBaliku(std::uint64_t delkaFaktur, std::uint64_t delkaPolozek,
                                     std::uint64_t pdfZaznamy, std::size_t delkaMapy,
                                     std::size_t delkaManifestu) {
    // Only a third of the CSV bytes counts: they compress that well, PDFs hardly at all.
    return delkaFaktur / 3 + delkaPolozek / 3 + zipZaznamyPolozky(jmenoFaktur.size()) +
           zipZaznamyPolozky(jmenoPolozek.size()) + pdfZaznamy +
           mapaAManifest(delkaMapy, delkaManifestu);
}

std::uint64_t pdfZaznamyNejvys(std::string_view soubor, std::uint64_t velikost) {
    return zipZaznamyPolozky(4 + soubor.size()) + deflateNejvys(velikost);
}

std::size_t delkaRadkuMapy(std::string_view soubor, std::string_view cislo) {
    std::string radek;
    pridejRadekMapy(radek, soubor, cislo);
    return radek.size();
}

planBaliku naplanujBaliky(const tabulka& faktury, std::span<const pdfKBaleni> pdf,
                          std::size_t delkaFaktur, std::size_t delkaPolozek, double maxMB,
                          const udajeDat& dat, bool pdfZadano) {
    planBaliku plan;
    plan.limit = limitBajtu(maxMB);
    std::vector<std::string> cisla;
    for (const auto& f : pdf) cisla.push_back(f.Cislo);
    vyberBaleni v = vyberPdf(faktury, cisla, pdfZadano);
    plan.pdf = std::move(v.pdf);
    plan.upozorneni = std::move(v.upozorneni);
    plan.chybi = std::move(v.chybi);
    plan.navic = std::move(v.navic);
    if (plan.pdf.empty()) return plan;

    std::uint64_t zaznamy = 0;
    std::size_t delkaMapy = hlavickaMapy().size();
    for (const auto& p : plan.pdf) {
        zaznamy += pdfZaznamyNejvys(p.soubor, pdf[p.faktura].Velikost);
        delkaMapy += delkaRadkuMapy(p.soubor, pdf[p.faktura].Cislo);
    }
    const std::string manifest =
        manifestDat(dat, static_cast<std::int64_t>(plan.pdf.size()),
                    static_cast<std::int64_t>(plan.chybi.size()), plan.upozorneni, vzorCasu);
    plan.horniMezDat =
        horniMezDatovehoBaliku(delkaFaktur, delkaPolozek, zaznamy, delkaMapy, manifest.size());
    plan.pdfVDatovem = plan.horniMezDat < static_cast<std::uint64_t>(plan.limit);
    if (!plan.pdfVDatovem) rozdel(plan, pdf, dat);
    return plan;
}

}  // namespace balik
