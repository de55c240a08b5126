// SPDX-License-Identifier: GPL-3.0-or-later
// The transfer driver against the sample server through the real ODBC client.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dotazy.hh"
#include "platforma.hh"
#include "podpora.hh"
#include "prevod.hh"
#include "prevod_impl.hh"
#include "prevod_testu.hh"
#include "priciny.hh"
#include "server_testu.hh"

using namespace zaklad;
using namespace sql;
using namespace balik;
using namespace pdf;
using namespace prevod;

namespace fs = std::filesystem;

namespace {

const hodiny pevnyCas = [] { return chvile{okamzik{2025, 3, 14, 9, 7, 30}, 1741939650}; };

// TMPDIR set for one test and put back after it.
class docasnaVeSlozce {
public:
    explicit docasnaVeSlozce(const fs::path& slozka) {
        if (const char* h = std::getenv("TMPDIR")) puvodni_ = h;
        setenv("TMPDIR", slozka.c_str(), 1);
    }
    ~docasnaVeSlozce() {
        if (puvodni_)
            setenv("TMPDIR", puvodni_->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

private:
    std::optional<std::string> puvodni_;
};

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
    // The transfer as a front end runs it: proved, then dokonciPrevod with the lines so far.
    std::expected<Vysledek, selhani> behni(Nastaveni n, const hodiny& cas = pevnyCas,
                                           const prubehPrevodu& prubeh = {}) {
        radky_.clear();
        const logovani log = [this](const std::string& r) { radky_.push_back(r); };
        const std::string databaze = n.Databaze;
        exportniSlozka slozka;
        auto v = proved(log, std::move(n), slozka, prubeh, cas);
        return dokonciPrevod(std::move(v), slozka, databaze, radky_, log, cas);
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
        {"Data001", "2024-01-01", "2024-12-31",
         "databáze musí být ve tvaru Data#### (např. Data0001)"},
        {"Data00001", "2024-01-01", "2024-12-31",
         "databáze musí být ve tvaru Data#### (např. Data0001)"},
        {"Dat00001", "2024-01-01", "2024-12-31",
         "databáze musí být ve tvaru Data#### (např. Data0001)"},
        {"Data5001", "2024-01-01", "2024-12-31",
         "Data5xxx je archiv starých let – převádějte z živé firmy Data0xxx"},
        {"Data0001", "2024-01-02", "2024-01-01", "datum Do je dřív než Od"},
        // The range of SQL Server's datetime; the last day of it stands for an open end.
        {"Data0001", "1753-01-01", "2024-12-31", ""},
        {"Data0001", "2024-01-01", "9999-12-31", ""},
        {"Data0001", "1752-12-31", "2024-12-31",
         "datum 31. 12. 1752 je mimo rozsah SQL Serveru – zadejte datum od 1. 1. 1753 do 31. 12. "
         "9999"},
        {"Data0001", "2024-01-01", "0001-01-01",
         "datum 1. 1. 0001 je mimo rozsah SQL Serveru – zadejte datum od 1. 1. 1753 do 31. 12. "
         "9999"},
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
        EXPECT_EQ(radky_, std::vector<std::string>{"CHYBA: " + std::string(p.chyba)});
        EXPECT_EQ(prihlaseni(), predtim) << "kontrola nepotřebuje server";
    }
}

TEST_F(proved_, nazevBezCislicSelzeAzPriOtevreni) {
    auto n = nastaveni("2024-01-01", "2024-12-31");
    n.Databaze = "DataABCD";
    const auto v = behni(n);
    ASSERT_FALSE(v);
    EXPECT_TRUE(v.error().zprava.starts_with("databázi DataABCD nelze otevřít: "))
        << v.error().zprava;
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

// Every PDF given fails to cut: every invoice is without one, and each warning names its file.
TEST_F(proved_, vsechnaPdfSelzouAVsechnyFakturyJsouBezPdf) {
    const auto o = variosim::spoctiObdobi(test::data(), "Data0001", "2024-01-01", "2024-12-31");
    ASSERT_TRUE(o);
    const fs::path pdf = test::novaSlozka("vsechna-vadna");
    podpora::zapisSoubor(pdf / "a.pdf", "toto není PDF");
    podpora::zapisSoubor(pdf / "b.pdf", "%PDF-1.4 useknuté");
    auto n = nastaveni("2024-01-01", "2024-12-31");
    n.Pdf = {pdf.string()};
    const auto v = behni(n);
    ASSERT_TRUE(v) << v.error().zprava;
    EXPECT_EQ(v->Baliky.PdfOk, 0);
    EXPECT_EQ(v->Baliky.Chybi, o->Cisla);
    EXPECT_TRUE(zapsano(fmt::format(
        "PDF přiřazeno 0 faktur, bez PDF {}, PDF mimo období (nepřibaleno) 0", o->Cisla.size())));
    std::vector<std::string> upozorneni;
    for (const auto& r : radky_)
        if (r.starts_with("  upozornění: ")) upozorneni.push_back(r.substr(16));
    ASSERT_EQ(upozorneni.size(), 2u);
    EXPECT_TRUE(upozorneni[0].starts_with("a.pdf: PDF nejde přečíst: ")) << upozorneni[0];
    EXPECT_TRUE(upozorneni[1].starts_with("b.pdf: PDF nejde přečíst: ")) << upozorneni[1];
    const auto manifest =
        nlohmann::json::parse(test::obsahZipu(v->Baliky.Soubory[0]).at("manifest.json"));
    EXPECT_EQ(manifest["pdf_chybi"], o->Cisla.size());
    EXPECT_EQ(manifest["upozorneni"], nlohmann::json(upozorneni));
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
    podpora::zapisSoubor(pdf / "b.pdf", "toto není PDF");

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
        fmt::format("Balíky ověřeny: souborů {}, položek {}", v->Baliky.Soubory.size(),
                    v->Baliky.OverenychPolozek),
        fmt::format("PDF přiřazeno {} faktur, bez PDF 31, PDF mimo období (nepřibaleno) 0",
                    tisk.size()),
        "  bez PDF: " + zkrat(std::vector(chybi.begin(), chybi.end() - 1), 30) + " … a dalších 1",
        "  upozornění: b.pdf: " + chybaB,
        "",
        "Hotovo – složka " + v->Slozka + ":",
    };
    // Every entry of every package: the data package's three and each PDF package's PDFs
    // with their map and manifest.
    EXPECT_EQ(v->Baliky.OverenychPolozek,
              3 + v->Baliky.PdfOk + 2 * static_cast<std::int64_t>(v->Baliky.Soubory.size() - 1));
    EXPECT_TRUE(v->Baliky.Upozorneni.empty());
    ASSERT_GT(v->Baliky.Soubory.size(), 1u);
    for (std::size_t i = 0; i < v->Baliky.Soubory.size(); ++i)
        ocekavano.push_back(fmt::format("  {}. {} ({} MB)", i + 1,
                                        fs::path(v->Baliky.Soubory[i]).filename().string(),
                                        velikostMB(v->Baliky.Soubory[i])));
    ocekavano.push_back("");
    ocekavano.push_back(
        "V portálu: Nastavení → Záloha a export → Převzít faktury – nahrát soubory v tomto "
        "pořadí.");
    ocekavano.push_back("Součet pro kontrolu s Variem: " + cz(o->Soucet) + " Kč");
    EXPECT_EQ(radky_, ocekavano);
    // The customers are told apart by code and registration number together.
    EXPECT_GT(v->Odberat, 1);
    EXPECT_LE(v->Odberat, v->Faktur);
}

// The cut PDFs wait for their packages in a temporary folder of the run. The packages come out
// byte for byte as from PDFs held in memory and handed to the builder whole, with the same
// warnings in the same order, and the folder is gone afterwards.
TEST_F(proved_, pdfPresDocasnouSlozkuDajiStejneBalikyJakoZPameti) {
    const auto o = variosim::spoctiObdobi(test::data(), "Data0001", "2023-01-01", "2024-12-31");
    const auto predtim =
        variosim::spoctiObdobi(test::data(), "Data0001", "2022-01-01", "2022-12-31");
    ASSERT_TRUE(o && predtim);
    ASSERT_GT(o->Cisla.size(), 10u);
    // a.pdf: the period but its last two invoices, and two invoices from before it; b.pdf: three
    // invoices a.pdf has already; c.pdf: no PDF at all.
    std::vector<std::string> a(o->Cisla.begin(), o->Cisla.end() - 2);
    a.insert(a.begin() + 3, predtim->Cisla.begin(), predtim->Cisla.begin() + 2);
    const fs::path pdf = test::novaSlozka("shodne-pdf");
    test::tiskniSouhrn(pdf / "a.pdf", a);
    test::tiskniSouhrn(pdf / "b.pdf", {o->Cisla[5], o->Cisla[0], o->Cisla[7]});
    podpora::zapisSoubor(pdf / "c.pdf", "toto není PDF");
    const fs::path docasna = test::novaSlozka("shodne-tmp");
    const docasnaVeSlozce tmp(docasna);

    const double limity[] = {7, 0.05};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(limity[k]);
        const hodiny cas = [k] { return chvile{okamzik{2025, 3, 14, 10, 20 + k, 0}, 1741947600}; };
        auto n = nastaveni("2023-01-01", "2024-12-31");
        n.Pdf = {pdf.string()};
        n.MaxMB = limity[k];
        bool docasnaBehemRezu = false;
        const auto v =
            behni(n, cas, [&](const std::string&, fazePrevodu, std::int64_t, std::int64_t) {
                docasnaBehemRezu |= !fs::is_empty(docasna);
            });
        ASSERT_TRUE(v) << v.error().zprava;
        EXPECT_TRUE(docasnaBehemRezu);
        EXPECT_TRUE(fs::is_empty(docasna)) << "dočasná složka zůstala";

        // The same transfer with every invoice PDF in memory until the packages are written.
        auto db = n.V.otevri(n.Databaze);
        ASSERT_TRUE(db);
        const auto obdobi = parametryObdobi(n.Od, n.Do);
        const auto faktury = dotaz(*db, sqlFaktury, obdobi);
        const auto polozky = dotaz(*db, sqlPolozky, obdobi);
        ASSERT_TRUE(faktury && polozky);
        std::vector<pdfFaktura> rozdelene;
        std::vector<std::string> upozorneni;
        for (const char* jmeno : {"a.pdf", "b.pdf", "c.pdf"}) {
            auto r = pdfRozdel((pdf / jmeno).string());
            if (!r) {
                // The driver names the file in front of a warning that does not begin with it.
                upozorneni.push_back(std::string(jmeno) + ": " + r.error().chyba.zprava);
                continue;
            }
            std::ranges::move(r->faktury, std::back_inserter(rozdelene));
            std::ranges::move(r->upozorneni, std::back_inserter(upozorneni));
        }
        ASSERT_EQ(upozorneni.size(), 1u) << "jen c.pdf";
        const fs::path vPameti = test::novaSlozka(fmt::format("shodne-v-pameti-{}", k));
        const auto b = vytvorBaliky({.Slozka = vPameti.string(),
                                     .Databaze = n.Databaze,
                                     .Obdobi = n.Obdobi(),
                                     .Faktury = *faktury,
                                     .Polozky = *polozky,
                                     .MaxMB = n.MaxMB,
                                     .Upozorneni = upozorneni,
                                     .Cas = cas},
                                    rozdelene);
        ASSERT_TRUE(b) << b.error().chyba.zprava;

        EXPECT_EQ(v->Baliky.PdfOk, b->PdfOk);
        EXPECT_EQ(v->Baliky.Chybi, b->Chybi);
        EXPECT_EQ(v->Baliky.Navic, b->Navic);
        EXPECT_EQ(v->Baliky.Navic.size(), 2u);
        ASSERT_EQ(v->Baliky.Soubory.size(), b->Soubory.size());
        EXPECT_EQ(v->Baliky.Soubory.size() > 1, k == 1) << "malý limit dá balíky PDF";
        for (std::size_t i = 0; i < b->Soubory.size(); ++i) {
            const fs::path nase = v->Baliky.Soubory[i], ocekavany = b->Soubory[i];
            EXPECT_EQ(nase.filename(), ocekavany.filename());
            EXPECT_TRUE(podpora::ctiSoubor(nase) == podpora::ctiSoubor(ocekavany)) << nase;
        }
        const auto manifest =
            nlohmann::json::parse(test::obsahZipu(v->Baliky.Soubory[0]).at("manifest.json"));
        EXPECT_GE(manifest["upozorneni"].size(), 4u) << "c.pdf a tři faktury z b.pdf podruhé";

        std::vector<std::string> hlasena, ocekavana;
        for (const auto& r : radky_)
            if (r.starts_with("  upozornění: ")) hlasena.push_back(r.substr(16));
        for (const auto& u : upozorneni) ocekavana.push_back(u);
        // Then the packages over the limit: with 0.05 MB every PDF package of one PDF.
        for (const auto& u : b->Upozorneni) ocekavana.push_back(u);
        EXPECT_EQ(b->Upozorneni.empty(), k == 0);
        EXPECT_EQ(v->Baliky.Upozorneni, b->Upozorneni);
        EXPECT_EQ(hlasena, ocekavana);
    }
}

// When the temporary folder cannot be made, or vanishes while the PDFs are cut, the transfer
// ends with an error before the export folder is made, and leaves no temporary files.
TEST_F(proved_, docasnaSlozkaKteraNejdeNeboZmiziUkonciPrevod) {
    const auto o = variosim::spoctiObdobi(test::data(), "Data0001", "2024-01-01", "2024-12-31");
    ASSERT_TRUE(o);
    const fs::path pdf = test::novaSlozka("zmizela") / "souhrn.pdf";
    test::tiskniSouhrn(pdf, o->Cisla);
    const fs::path docasna = test::novaSlozka("zmizela-tmp");
    const std::string enoent = zaklad::textChybyErrno(ENOENT);
    const struct {
        const char* nazev;
        fs::path tmpdir;
        bool smazBehemRezu;
        std::string zacatek, konec;  // of the error
    } pripady[] = {
        {"slozka nejde zalozit", docasna / "neni", false,
         "dočasnou složku pro PDF faktur nelze založit v " + (docasna / "neni").string() + ": " +
             enoent,
         ""},
        {"slozka zmizi pri rezani", docasna, true,
         "PDF faktury " + o->Cisla[0] + " nelze uložit do dočasné složky " +
             (docasna / "halvidor-pdf-").string(),
         ": " + enoent},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        const docasnaVeSlozce tmp(p.tmpdir);
        auto n = nastaveni("2024-01-01", "2024-12-31");
        n.Pdf = {pdf.string()};
        const auto v =
            behni(n, pevnyCas, [&](const std::string&, fazePrevodu f, std::int64_t, std::int64_t) {
                if (!p.smazBehemRezu || f != fazePrevodu::rez) return;
                for (const auto& d : fs::directory_iterator(docasna)) fs::remove_all(d.path());
            });
        ASSERT_FALSE(v);
        EXPECT_TRUE(v.error().zprava.starts_with(p.zacatek)) << v.error().zprava;
        EXPECT_TRUE(v.error().zprava.ends_with(p.konec)) << v.error().zprava;
        EXPECT_TRUE(fs::is_empty(docasna));
        EXPECT_TRUE(fs::is_empty(vystup_)) << "exportní složka nevznikla";
        EXPECT_FALSE(std::ranges::any_of(radky_, [](const std::string& r) {
            return r.starts_with("  faktur ") || r.starts_with("Hotovo");
        }));
    }
}

// Runs in one minute never share a folder: each gets the next free suffix, whatever took the
// name before (a folder of an earlier run, a file, a run still writing, an incomplete export).
// The folder holds the packages and the protocol, nothing else.
TEST_F(proved_, behyVJedneMinuteMajiKazdySvouSlozku) {
    const auto prvni = behni(nastaveni("2024-01-01", "2024-06-30"));
    const auto druhy = behni(nastaveni("2024-07-01", "2024-12-31"));
    podpora::zapisSoubor(vystup_ / "20250314_0907_export-3", "soubor, ne složka");
    // A run of this process still writing, and what a failed one left.
    fs::create_directory(vystup_ / "20250314_0907_export-4.rozpracovano");
    podpora::zapisSoubor(vystup_ / "20250314_0907_export-4.rozpracovano" / "halvidor-proces",
                         fmt::format("halvidor-export {}\n", platforma::cisloProcesu()));
    fs::create_directory(vystup_ / "20250314_0907_export-5-neuplne");
    const auto treti = behni(nastaveni("2024-01-01", "2024-12-31"));
    ASSERT_TRUE(prvni && druhy && treti);
    EXPECT_EQ(prvni->Slozka, (vystup_ / "20250314_0907_export").string());
    EXPECT_EQ(druhy->Slozka, (vystup_ / "20250314_0907_export-2").string());
    EXPECT_EQ(treti->Slozka, (vystup_ / "20250314_0907_export-6").string());
    EXPECT_TRUE(zapsano("Hotovo – složka " + treti->Slozka + ":"));
    for (const auto& [v, nazev] :
         {std::pair{&*prvni, "lumora-import-vario-data0001-2024-01-01-2024-06-30.zip"},
          std::pair{&*druhy, "lumora-import-vario-data0001-2024-07-01-2024-12-31.zip"},
          std::pair{&*treti, "lumora-import-vario-data0001-2024-01-01-2024-12-31.zip"}}) {
        std::vector<std::string> obsah;
        for (const auto& p : fs::directory_iterator(v->Slozka))
            obsah.push_back(p.path().filename().string());
        std::sort(obsah.begin(), obsah.end());
        EXPECT_EQ(obsah, (std::vector<std::string>{nazev, "protokol.txt"})) << v->Slozka;
        ASSERT_EQ(v->Baliky.Soubory.size(), 1u);
        EXPECT_EQ(v->Baliky.Soubory[0], (fs::path(v->Slozka) / nazev).string());
    }
    EXPECT_TRUE(fs::exists(vystup_ / "20250314_0907_export-4.rozpracovano" / "halvidor-proces"))
        << "složka běžícího převodu zůstane";
}

TEST_F(proved_, vystupKdeNejdeZalozitSlozkuNemaNahradu) {
    const fs::path soubor = vystup_ / "soubor.txt";
    podpora::zapisSoubor(soubor, "x");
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
    EXPECT_EQ(v.error().zprava,
              "složku " + slozka + " nelze založit: " + zaklad::textChybyErrno(ENOTDIR));
    // The output folder is checked before the server is asked for anything.
    EXPECT_EQ(radky_, std::vector<std::string>{"CHYBA: " + v.error().zprava});
}

// While the PDFs are cut and the packages written, the folder is there under its work name
// with the marker of this process, and nothing under its final name; it gets that name with
// its protocol, and without the marker, once the packages are whole.
TEST_F(proved_, slozkaDostaneKonecneJmenoAzCela) {
    const auto o = variosim::spoctiObdobi(test::data(), "Data0001", "2024-01-01", "2024-12-31");
    ASSERT_TRUE(o);
    const fs::path pdf = test::novaSlozka("cela") / "souhrn.pdf";
    test::tiskniSouhrn(pdf, o->Cisla);
    const fs::path cil = vystup_ / "20250314_0907_export",
                   prace = vystup_ / "20250314_0907_export.rozpracovano";
    auto n = nastaveni("2024-01-01", "2024-12-31");
    n.Pdf = {pdf.string()};
    n.MaxMB = 0.2;
    std::set<fazePrevodu> videno;
    bool vzdyRozpracovana = true;
    const auto v =
        behni(n, pevnyCas, [&](const std::string&, fazePrevodu f, std::int64_t, std::int64_t) {
            videno.insert(f);
            std::error_code e;
            vzdyRozpracovana &= !fs::exists(cil, e) &&
                                podpora::ctiSoubor(prace / "halvidor-proces") ==
                                    fmt::format("halvidor-export {}\n", platforma::cisloProcesu());
        });
    ASSERT_TRUE(v) << v.error().zprava;
    EXPECT_EQ(videno,
              (std::set<fazePrevodu>{fazePrevodu::text, fazePrevodu::rez, fazePrevodu::baliky}));
    EXPECT_TRUE(vzdyRozpracovana);
    EXPECT_EQ(v->Slozka, cil.string());
    EXPECT_FALSE(fs::exists(prace));
    const auto stav = test::prohledniVystup(vystup_, platforma::docasnaSlozka(), false);
    EXPECT_EQ(stav.poruseni, std::vector<std::string>{});
    EXPECT_EQ(stav.hotove, std::vector<fs::path>{cil});
    ASSERT_GT(v->Baliky.Soubory.size(), 2u);
    for (const auto& b : v->Baliky.Soubory) EXPECT_EQ(fs::path(b).parent_path(), cil);
    const auto protokol = test::radkyProtokolu(cil / "protokol.txt");
    ASSERT_GT(protokol.size(), 4u);
    EXPECT_EQ(std::vector(protokol.begin() + 4, protokol.end()), radky_);
}

// A package that cannot be written ends the run: those written before it stay, whole, in the
// folder under its incomplete name, whose protocol holds the run's lines and lists them.
TEST_F(proved_, selhaniBalikuNechaNeuplnouSlozkuSProtokolem) {
    const auto o = variosim::spoctiObdobi(test::data(), "Data0001", "2024-01-01", "2024-12-31");
    ASSERT_TRUE(o);
    const fs::path pdf = test::novaSlozka("neuplna") / "souhrn.pdf";
    test::tiskniSouhrn(pdf, o->Cisla);
    const fs::path docasna = test::novaSlozka("neuplna-tmp");
    const docasnaVeSlozce tmp(docasna);
    auto n = nastaveni("2024-01-01", "2024-12-31");
    n.Pdf = {pdf.string()};
    n.MaxMB = 0.2;
    // The last invoice's PDF is gone from the spool before its package is written.
    bool smazano = false;
    const auto v =
        behni(n, pevnyCas, [&](const std::string&, fazePrevodu f, std::int64_t, std::int64_t) {
            if (f != fazePrevodu::baliky || smazano) return;
            for (const auto& d : fs::directory_iterator(docasna))
                smazano |= fs::remove(d.path() / fmt::format("{}.pdf", o->Cisla.size() - 1));
        });
    ASSERT_TRUE(smazano);
    ASSERT_FALSE(v);
    EXPECT_TRUE(v.error().zprava.starts_with("zápis balíku: PDF faktury " + o->Cisla.back() +
                                             " nelze přečíst z dočasné složky "))
        << v.error().zprava;
    const fs::path neuplna = vystup_ / "20250314_0907_export-neuplne";
    const auto stav = test::prohledniVystup(vystup_, docasna, true);
    EXPECT_EQ(stav.poruseni, std::vector<std::string>{});
    EXPECT_TRUE(stav.hotove.empty());
    EXPECT_TRUE(stav.rozpracovane.empty());
    ASSERT_EQ(stav.neuplne, std::vector<fs::path>{neuplna});
    std::vector<std::string> baliky;
    for (const auto& b : fs::directory_iterator(neuplna))
        if (b.path().extension() == ".zip") baliky.push_back(b.path().filename().string());
    std::sort(baliky.begin(), baliky.end());
    ASSERT_GE(baliky.size(), 2u) << "datový balík a aspoň jeden balík PDF";
    std::vector<std::string> konec = {
        "", "Neúplný export – do portálu ho nenahrávejte. Složka " + neuplna.string() + ":"};
    for (std::size_t i = 0; i < baliky.size(); ++i)
        konec.push_back(fmt::format("  {}. {} ({} MB)", i + 1, baliky[i],
                                    velikostMB((neuplna / baliky[i]).string())));
    konec.push_back("Balíky, které měly následovat, chybí.");
    konec.push_back("CHYBA: " + v.error().zprava);
    ASSERT_GT(radky_.size(), konec.size());
    EXPECT_EQ(std::vector(radky_.end() - static_cast<std::ptrdiff_t>(konec.size()), radky_.end()),
              konec);
    const auto protokol = test::radkyProtokolu(neuplna / "protokol.txt");
    ASSERT_GT(protokol.size(), 4u);
    EXPECT_EQ(std::vector(protokol.begin() + 4, protokol.end()), radky_);
}

TEST(velikostMB, jednoDesetinneMistoZMegabajtu) {
    const fs::path s = test::novaSlozka("velikost") / "balik.zip";
    podpora::zapisSoubor(s, "");
    fs::resize_file(s, 3670016);
    EXPECT_EQ(velikostMB(s.string()), "3.5");
    fs::resize_file(s, 0);
    EXPECT_EQ(velikostMB(s.string()), "0.0");
    EXPECT_EQ(velikostMB((s.parent_path() / "neni.zip").string()), "0.0");
}

}  // namespace
