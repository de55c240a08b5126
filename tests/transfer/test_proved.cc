// SPDX-License-Identifier: GPL-3.0-or-later
// The transfer driver against the sample server through the real ODBC client.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "pomoc.hh"
#include "prevod.hh"
#include "prevod_impl.hh"
#include "spolecne.hh"

namespace fs = std::filesystem;

namespace {

const hodiny pevnyCas = [] { return chvile{okamzik{2025, 3, 14, 9, 7, 30}, 1741939650}; };

class proved_ : public test::sBezicimServerem {
protected:
    Nastaveni nastaveni(std::string_view od, std::string_view do_) {
        Nastaveni n;
        n.V = {fmt::format("127.0.0.1,{}", port_), "demo", "demo"};
        n.Databaze = "Data0001";
        n.Od = *ctiDatum(od);
        n.Do = *ctiDatum(do_);
        n.Vystup = vystup_.string();
        return n;
    }
    std::expected<Vysledek, selhani> behni(Nastaveni n, const hodiny& cas = pevnyCas) {
        radky_.clear();
        return proved([this](const std::string& r) { radky_.push_back(r); }, std::move(n), {}, cas);
    }
    bool zapsano(std::string_view radek) const {
        return std::find(radky_.begin(), radky_.end(), radek) != radky_.end();
    }
    std::size_t prihlaseni() const {
        const auto zaznamy = log();
        return std::count_if(zaznamy.begin(), zaznamy.end(),
                             [](const auto& z) { return z["udalost"] == "prihlaseni"; });
    }
    void SetUp() override {
        test::sBezicimServerem::SetUp();
        vystup_ = test::novaSlozka("vystup");
    }

    fs::path vystup_;
    std::vector<std::string> radky_;
};

TEST_F(proved_, nazevDatabazeAObdobiSeZkontrolujiDrivNezSePripoji) {
    const struct {
        std::string_view databaze, od, do_;
        std::string_view chyba;  // empty: the transfer succeeds
    } pripady[] = {
        {"data0001", "2024-01-01", "2024-12-31", ""},
        {"DATA0001", "2024-01-01", "2024-12-31", ""},
        {"Data001", "2024-01-01", "2024-12-31", "databáze musí být ve tvaru Data#### (např. Data0001)"},
        {"Data00001", "2024-01-01", "2024-12-31", "databáze musí být ve tvaru Data#### (např. Data0001)"},
        {"Dat00001", "2024-01-01", "2024-12-31", "databáze musí být ve tvaru Data#### (např. Data0001)"},
        {"Data5001", "2024-01-01", "2024-12-31",
         "Data5xxx je archiv starých let – převádějte z živé firmy Data0xxx"},
        {"Data0001", "2024-01-02", "2024-01-01", "datum Do je dřív než Od"},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.databaze);
        auto n = nastaveni(p.od, p.do_);
        n.Databaze = p.databaze;
        const std::size_t predtim = prihlaseni();
        const auto v = behni(n);
        if (p.chyba.empty()) {
            ASSERT_TRUE(v) << v.error().zprava;
            EXPECT_GT(v->Faktur, 0);
            continue;
        }
        ASSERT_FALSE(v);
        EXPECT_EQ(v.error().zprava, p.chyba);
        EXPECT_TRUE(radky_.empty());
        EXPECT_EQ(prihlaseni(), predtim) << "kontrola nepotřebuje server";
    }
}

TEST_F(proved_, nazevBezCislicSelzeAzPriOtevreni) {
    auto n = nastaveni("2024-01-01", "2024-12-31");
    n.Databaze = "DataABCD";
    const auto v = behni(n);
    ASSERT_FALSE(v);
    EXPECT_TRUE(v.error().zprava.starts_with("databázi DataABCD nelze otevřít: ")) << v.error().zprava;
    EXPECT_TRUE(v.error().zprava.ends_with(" (chyba 4060 = účet nemá v databázi uživatele)"));
    EXPECT_GT(prihlaseni(), 0u);
    EXPECT_TRUE(fs::is_empty(vystup_));
}

TEST_F(proved_, jedenDenCteFakturyTohoDne) {
    const auto v = behni(nastaveni("31.12.2024", "31.12.2024"));
    ASSERT_TRUE(v) << v.error().zprava;
    const auto o = variosim::spoctiObdobi(test::data(), "Data0001", "2024-12-31", "2024-12-31");
    ASSERT_TRUE(o);
    ASSERT_GE(o->Cisla.size(), 1u) << "generátor dává fakturu 31. 12. 2024 ve 23:59:59.997";
    EXPECT_EQ(v->Faktur, static_cast<std::int64_t>(o->Cisla.size()));
    EXPECT_EQ(v->Soucet, o->Soucet);
    EXPECT_EQ(radky_[0], "Čtu faktury 31. 12. 2024 – 31. 12. 2024 z Data0001…");
}

TEST_F(proved_, maxMBNulaNeboZaporneZnamenaSedm) {
    const auto o = variosim::spoctiObdobi(test::data(), "Data0001", "2024-01-01", "2024-12-31");
    ASSERT_TRUE(o);
    const fs::path pdf = test::novaSlozka("max") / "souhrn.pdf";
    test::tiskniSouhrn(pdf, o->Cisla);
    const double limity[] = {0.0, -3.0, std::nan(""), 0.3};
    for (int i = 0; i < 4; ++i) {
        const double max = limity[i];
        SCOPED_TRACE(max);
        auto n = nastaveni("2024-01-01", "2024-12-31");
        n.Pdf = {pdf.string()};
        n.MaxMB = max;
        // A folder of its own for each limit.
        const auto v = behni(n, [i] { return chvile{okamzik{2025, 3, 14, 9, 10 + i, 0}, 0}; });
        ASSERT_TRUE(v) << v.error().zprava;
        if (max == 0.3) {
            EXPECT_GT(v->Baliky.Soubory.size(), 2u) << "malý limit PDF rozdělí";
            continue;
        }
        ASSERT_EQ(v->Baliky.Soubory.size(), 1u) << "se 7 MB se vše vejde do datového balíku";
        const auto obsah = test::obsahZipu(v->Baliky.Soubory[0]);
        EXPECT_EQ(nlohmann::json::parse(obsah.at("manifest.json"))["pdf"], o->Cisla.size());
    }
}

TEST_F(proved_, jenNeexistujiciPdfDaJenData) {
    auto n = nastaveni("2024-01-01", "2024-12-31");
    n.Pdf = {"/neni/tu/souhrn.pdf"};
    const auto v = behni(n);
    ASSERT_TRUE(v) << v.error().zprava;
    EXPECT_TRUE(v->PdfZadano);
    EXPECT_TRUE(zapsano("PDF nenalezeno: /neni/tu/souhrn.pdf"));
    EXPECT_FALSE(std::any_of(radky_.begin(), radky_.end(),
                             [](const std::string& r) { return r.starts_with("PDF přiřazeno"); }));
    ASSERT_EQ(v->Baliky.Soubory.size(), 1u);
    const auto obsah = test::obsahZipu(v->Baliky.Soubory[0]);
    EXPECT_EQ(obsah.size(), 3u) << "faktury.csv, polozky.csv, manifest.json";
    EXPECT_TRUE(v->Baliky.Chybi.empty());

    const auto bez = behni(nastaveni("2024-01-01", "2024-12-31"));
    ASSERT_TRUE(bez);
    EXPECT_FALSE(bez->PdfZadano);
}

// A whole run with a good and an unreadable PDF reports every step in order.
TEST_F(proved_, celyPrevodHlasiKrokyVPoradi) {
    const auto o = variosim::spoctiObdobi(test::data(), "Data0001", "2022-01-01", "2025-12-31");
    ASSERT_TRUE(o);
    ASSERT_GT(o->Cisla.size(), 40u);
    // 31 invoices go without a PDF: every third one while they last.
    std::vector<std::string> tisk, chybi;
    for (std::size_t i = 0; i < o->Cisla.size(); ++i)
        (i % 3 == 0 && chybi.size() < 31 ? chybi : tisk).push_back(o->Cisla[i]);
    std::sort(chybi.begin(), chybi.end());
    const fs::path pdf = test::novaSlozka("kroky");
    test::tiskniSouhrn(pdf / "a.pdf", tisk);
    std::ofstream(pdf / "b.pdf") << "toto není PDF";

    auto n = nastaveni("2022-01-01", "2025-12-31");
    n.Pdf = {pdf.string()};
    n.MaxMB = 0.5;
    const auto v = behni(n);
    ASSERT_TRUE(v) << v.error().zprava;
    EXPECT_EQ(v->Faktur, static_cast<std::int64_t>(o->Cisla.size()));
    EXPECT_EQ(v->Polozek, o->Polozek);
    EXPECT_EQ(v->Soucet, o->Soucet);
    EXPECT_EQ(v->Baliky.PdfOk, static_cast<std::int64_t>(tisk.size()));
    EXPECT_EQ(v->Slozka, (vystup_ / "20250314_0907_export").string());
    ASSERT_GT(radky_.size(), 9u);
    const std::string chybaB = radky_[5].substr(2);
    EXPECT_TRUE(chybaB.starts_with("PDF nejde přečíst: ")) << chybaB;

    std::vector<std::string> ocekavano = {
        "Čtu faktury 1. 1. 2022 – 31. 12. 2025 z Data0001…",
        fmt::format("Faktur {}, položek {}, odběratelů {}, součet Celkem {} Kč", v->Faktur,
                    v->Polozek, v->Odberat, cz(o->Soucet)),
        "Rozděluji a.pdf…",
        fmt::format("  faktur {}", tisk.size()),
        "Rozděluji b.pdf…",
        "  " + chybaB,
        fmt::format("PDF přiřazeno {} faktur, bez PDF 31, PDF mimo období (nepřibaleno) 0",
                    tisk.size()),
        "  bez PDF: " + zkrat(std::vector(chybi.begin(), chybi.end() - 1), 30) + " … a dalších 1",
        "  upozornění: " + chybaB,
        "",
        "Hotovo – složka " + v->Slozka + ":",
    };
    ASSERT_GT(v->Baliky.Soubory.size(), 1u);
    for (std::size_t i = 0; i < v->Baliky.Soubory.size(); ++i)
        ocekavano.push_back(fmt::format("  {}. {} ({} MB)", i + 1,
                                        fs::path(v->Baliky.Soubory[i]).filename().string(),
                                        velikostMB(v->Baliky.Soubory[i])));
    ocekavano.push_back("");
    ocekavano.push_back(
        "V portálu: Nastavení → Záloha a export → Převzít faktury – nahrát soubory v tomto pořadí.");
    ocekavano.push_back("Součet pro kontrolu s Variem: " + cz(o->Soucet) + " Kč");
    EXPECT_EQ(radky_, ocekavano);
    // The customers are told apart by code and registration number together.
    EXPECT_GT(v->Odberat, 1);
    EXPECT_LE(v->Odberat, v->Faktur);
}

TEST_F(proved_, dvaBehyVJedneMinutePouzijiStejnouSlozku) {
    const auto prvni = behni(nastaveni("2024-01-01", "2024-06-30"));
    const auto druhy = behni(nastaveni("2024-07-01", "2024-12-31"));
    ASSERT_TRUE(prvni && druhy);
    EXPECT_EQ(prvni->Slozka, druhy->Slozka);
    EXPECT_TRUE(fs::exists(prvni->Baliky.Soubory[0]));
    EXPECT_TRUE(fs::exists(druhy->Baliky.Soubory[0]));
}

TEST_F(proved_, vystupKdeNejdeZalozitSlozkuNemaNahradu) {
    const fs::path soubor = vystup_ / "soubor.txt";
    std::ofstream(soubor) << "x";
    const std::string program = vychoziVystup();
    const auto predtim = test::exportniSlozky(program).size();
    auto n = nastaveni("2024-01-01", "2024-12-31");
    n.Vystup = (soubor / "pod").string();
    const auto v = behni(n);
    ASSERT_FALSE(v);
    const std::string slozka = (soubor / "pod" / "20250314_0907_export").string();
    EXPECT_TRUE(v.error().zprava.starts_with("složku " + slozka + " nelze založit: "))
        << v.error().zprava;
    EXPECT_EQ(test::exportniSlozky(program).size(), predtim);
    EXPECT_TRUE(radky_[1].starts_with("Faktur ")) << "data se přečetla, pak se neuložila";
}

TEST(velikostMB, jednoDesetinneMistoZMegabajtu) {
    const fs::path s = test::novaSlozka("velikost") / "balik.zip";
    std::ofstream(s) << "";
    fs::resize_file(s, 3670016);
    EXPECT_EQ(velikostMB(s.string()), "3.5");
    fs::resize_file(s, 0);
    EXPECT_EQ(velikostMB(s.string()), "0.0");
    EXPECT_EQ(velikostMB((s.parent_path() / "neni.zip").string()), "0.0");
}

}  // namespace
