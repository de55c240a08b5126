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

// Runs whole transfers against the sample server and compares their results, log lines and folders
// with figures computed separately by variosim::spoctiObdobi from the same generated data. The
// fixture proved_ builds the settings in nastaveni, and behni runs one transfer and gathers its
// log in radky_, which the tests then search or compare line by line. A fixed clock makes the
// folder names predictable, and a test that needs a separate folder for each run changes the
// minute. Progress callbacks and the clock also serve as hooks that inspect or disturb a run
// midway. The plain TEST cases at the end call single functions without the server.
const hodiny pevnyCas = [] { return chvile{okamzik{2025, 3, 14, 9, 7, 30}, 1741939650}; };

// TMPDIR set for one test and put back after it.
class docasnaVeSlozce {
public:
    explicit docasnaVeSlozce(const fs::path& slozka) {
        // The old value is copied into a string before setenv runs, because the pointer from
        // getenv may become invalid once the variable changes.
        if (const char* h = std::getenv("TMPDIR")) puvodni_ = h;
        setenv("TMPDIR", slozka.c_str(), 1);
    }
    ~docasnaVeSlozce() {
        // A variable that was unset is removed again, not set to an empty text, since the two are
        // different states for whoever reads it next.
        if (puvodni_)
            setenv("TMPDIR", puvodni_->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

private:
    // Empty means that TMPDIR was not set when the object was made; a variable set to an empty
    // text is held as an empty string.
    std::optional<std::string> puvodni_;
};

// Each test gets an output folder of its own, so a check that the folder is empty, or an expected
// name without a suffix, does not depend on the tests before it.
class proved_ : public test::sBezicimServerem {
protected:
    // Both dates must be readable by ctiDatum, as its result is dereferenced unchecked; the tests
    // pass them as 2024-12-31 and as 31.12.2024. The folder comes from vystup_, so this works only
    // after SetUp.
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
        // A test may run several transfers; clearing here leaves radky_ with the lines of the last
        // one only. Lines needed from an earlier run must be checked before the next call.
        radky_.clear();
        const logovani log = [this](const std::string& r) { radky_.push_back(r); };
        // The name is copied first because n is moved into proved on the way, while dokonciPrevod
        // still needs the database.
        const std::string databaze = n.Databaze;
        // One folder object serves both calls: proved works with it and dokonciPrevod finishes it,
        // so it has to outlive the first call even when that returns an error.
        exportniSlozka slozka;
        auto v = proved(log, std::move(n), slozka, prubeh, cas);
        return dokonciPrevod(std::move(v), slozka, databaze, radky_, log, cas);
    }
    // Compares whole lines, so the leading spaces of an indented line and its final full stop must
    // be given too.
    bool zapsano(std::string_view radek) const {
        return std::find(radky_.begin(), radky_.end(), radek) != radky_.end();
    }
    // Counts the login records in the server's own log, which shows whether a run reached the
    // server at all, whatever the transfer itself reports.
    std::size_t prihlaseni() const {
        // The log is fetched once and kept, so that begin and end below belong to the same
        // container.
        const auto zaznamy = log();
        return std::count_if(zaznamy.begin(), zaznamy.end(),
                             [](const auto& z) { return z["udalost"] == "prihlaseni"; });
    }
    void SetUp() override {
        // The override replaces the base SetUp, so it has to be called here for the server's own
        // preparation to take place.
        test::sBezicimServerem::SetUp();
        vystup_ = test::novaSlozka("vystup");
    }

    fs::path vystup_;
    std::vector<std::string> radky_;
};

TEST_F(proved_, nazevDatabazeAObdobiSeZkontrolujiDrivNezSePripoji) {
    // The accepted rows show that case does not matter in the name and that both ends of the date
    // range are themselves allowed. The refused ones have too few digits, too many, a wrong
    // prefix, the archive series, swapped dates, or a date one step outside the range, such as 31.
    // 12. 1752.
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
        // The server's log also holds the logins of the accepted cases before this one, so a
        // refused case is judged by the difference and not by zero.
        const std::size_t predtim = prihlaseni();
        const auto v = behni(n);
        if (p.chyba.empty()) {
            ASSERT_TRUE(v) << v.error().zprava;
            EXPECT_GT(v->Faktur, 0);
            continue;
        }
        ASSERT_FALSE(v);
        EXPECT_EQ(v.error().zprava, p.chyba);
        // The error has to be the only line: the line announcing the reading of invoices would
        // mean that the check came too late.
        EXPECT_EQ(radky_, std::vector<std::string>{"CHYBA: " + std::string(p.chyba)});
        EXPECT_EQ(prihlaseni(), predtim) << "kontrola nepotřebuje server";
    }
}

// The name has the right length and prefix, so the check of its form lets it through and it is the
// server that refuses it. Compare Data001 and Data00001 above, which are stopped without a login.
TEST_F(proved_, nazevBezCislicSelzeAzPriOtevreni) {
    auto n = nastaveni("2024-01-01", "2024-12-31");
    n.Databaze = "DataABCD";
    const auto v = behni(n);
    ASSERT_FALSE(v);
    // The middle of the message is the server's and the client's wording, so only the driver's own
    // beginning and end are fixed.
    EXPECT_TRUE(v.error().zprava.starts_with("databázi DataABCD nelze otevřít: "))
        << v.error().zprava;
    EXPECT_TRUE(v.error().zprava.ends_with(" (chyba 4060 = účet nemá v databázi uživatele)"));
    EXPECT_GT(prihlaseni(), 0u);
    // A run that fails on opening the database leaves no folder behind, not even one marked as
    // incomplete.
    EXPECT_TRUE(fs::is_empty(vystup_));
}

// The end date counts as a whole day. The generator puts an invoice at 23:59:59.997, the last
// moment of a day that SQL Server's datetime can hold; a period ending at midnight at the start of
// 31. 12. would lose it.
TEST_F(proved_, jedenDenCteFakturyTohoDne) {
    const auto v = behni(nastaveni("31.12.2024", "31.12.2024"));
    ASSERT_TRUE(v) << v.error().zprava;
    const auto o = variosim::spoctiObdobi(test::data(), "Data0001", "2024-12-31", "2024-12-31");
    ASSERT_TRUE(o);
    // Without an invoice on that day the comparison below would pass as zero against zero and
    // prove nothing.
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
    // NaN is listed because every ordering comparison with it is false: a test written as "max <=
    // 0" would catch 0 and -3 but let NaN through. The last value is a real limit, for contrast.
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
        // Exact comparison is right here, since max is a copy of the same literal; for NaN it is
        // false, so NaN is checked with the values that fall back to 7 MB.
        if (max == 0.3) {
            // More than two means the data package and at least two PDF packages, so the PDFs were
            // really divided and not just moved out of the data package.
            EXPECT_GT(v->Baliky.Soubory.size(), 2u) << "malý limit PDF rozdělí";
            continue;
        }
        ASSERT_EQ(v->Baliky.Soubory.size(), 1u) << "se 7 MB se vše vejde do datového balíku";
        const auto obsah = test::obsahZipu(v->Baliky.Soubory[0]);
        // With a single package the PDFs travel inside the data package, and its manifest has to
        // count one for each invoice.
        EXPECT_EQ(nlohmann::json::parse(obsah.at("manifest.json"))["pdf"], o->Cisla.size());
    }
}

// A path that does not exist is reported and skipped, and the transfer still succeeds. PdfZadano
// stays true, so the result can be told from a run in which no PDF was asked for.
TEST_F(proved_, jenNeexistujiciPdfDaJenData) {
    auto n = nastaveni("2024-01-01", "2024-12-31");
    n.Pdf = {"/neni/tu/souhrn.pdf"};
    const auto v = behni(n);
    ASSERT_TRUE(v) << v.error().zprava;
    EXPECT_TRUE(v->PdfZadano);
    EXPECT_TRUE(zapsano("PDF nenalezeno: /neni/tu/souhrn.pdf"));
    // No PDF was cut, so the line with the assignment counts is left out altogether instead of
    // reporting zero.
    EXPECT_FALSE(std::any_of(radky_.begin(), radky_.end(),
                             [](const std::string& r) { return r.starts_with("PDF přiřazeno"); }));
    ASSERT_EQ(v->Baliky.Soubory.size(), 1u);
    const auto obsah = test::obsahZipu(v->Baliky.Soubory[0]);
    EXPECT_EQ(obsah.size(), 3u) << "faktury.csv, polozky.csv, manifest.json";
    // With nothing to cut, the packaging step has no list of missing originals. The result's own
    // BezPdf is a separate figure and counts every invoice in such a run, as the table of cases
    // further down shows.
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
    // The folder itself is given, and the driver takes the files in it; the warnings below come in
    // the order of their names.
    n.Pdf = {pdf.string()};
    const auto v = behni(n);
    ASSERT_TRUE(v) << v.error().zprava;
    EXPECT_EQ(v->Baliky.PdfOk, 0);
    EXPECT_EQ(v->Baliky.Chybi, o->Cisla);
    EXPECT_TRUE(zapsano(fmt::format(
        "PDF přiřazeno 0 faktur, bez PDF {}, PDF mimo období (nepřibaleno) 0", o->Cisla.size())));
    std::vector<std::string> upozorneni;
    // 16 is the length of the prefix in bytes, not letters: two spaces, ten letters of which ě and
    // í take two bytes each, a colon and a space, so 2 + 12 + 2.
    for (const auto& r : radky_)
        if (r.starts_with("  upozornění: ")) upozorneni.push_back(r.substr(16));
    ASSERT_EQ(upozorneni.size(), 2u);
    EXPECT_TRUE(upozorneni[0].starts_with("a.pdf: PDF nejde přečíst: ")) << upozorneni[0];
    EXPECT_TRUE(upozorneni[1].starts_with("b.pdf: PDF nejde přečíst: ")) << upozorneni[1];
    const auto manifest =
        nlohmann::json::parse(test::obsahZipu(v->Baliky.Soubory[0]).at("manifest.json"));
    EXPECT_EQ(manifest["pdf_chybi"], o->Cisla.size());
    // The manifest holds the same warnings in the same order, without the prefix that the log puts
    // before them.
    EXPECT_EQ(manifest["upozorneni"], nlohmann::json(upozorneni));
}

// A whole run with a good and an unreadable PDF reports every step in order.
TEST_F(proved_, celyPrevodHlasiKrokyVPoradi) {
    const auto o = variosim::spoctiObdobi(test::data(), "Data0001", "2022-01-01", "2025-12-31");
    ASSERT_TRUE(o);
    ASSERT_GT(o->Cisla.size(), 40u);
    // 31 invoices go without a PDF: every third one while they last.
    std::vector<std::string> tisk, chybi;
    // The conditional picks the vector that receives the number. Indexes 0, 3, 6 up to 90 give the
    // 31 missing ones; from 93 on, multiples of three are printed like the rest. 31 is one more
    // than the 30 numbers the log names, so the ending "a dalších 1" has to appear.
    for (std::size_t i = 0; i < o->Cisla.size(); ++i)
        (i % 3 == 0 && chybi.size() < 31 ? chybi : tisk).push_back(o->Cisla[i]);
    // The log names the missing invoices in sorted order, and the expected line is built from this
    // vector by leaving out its last element.
    std::sort(chybi.begin(), chybi.end());
    const fs::path pdf = test::novaSlozka("kroky");
    test::tiskniSouhrn(pdf / "a.pdf", tisk);
    podpora::zapisSoubor(pdf / "b.pdf", "toto není PDF");

    auto n = nastaveni("2022-01-01", "2025-12-31");
    n.Pdf = {pdf.string()};
    // A small limit makes the run produce PDF packages beside the data package, so the numbered
    // list at the end has several lines.
    n.MaxMB = 0.5;
    const auto v = behni(n);
    ASSERT_TRUE(v) << v.error().zprava;
    EXPECT_EQ(v->Faktur, static_cast<std::int64_t>(o->Cisla.size()));
    EXPECT_EQ(v->Polozek, o->Polozek);
    EXPECT_EQ(v->Soucet, o->Soucet);
    EXPECT_EQ(v->Baliky.PdfOk, static_cast<std::int64_t>(tisk.size()));
    // The name is made of the date, hour and minute of the fixed clock; its 30 seconds do not
    // show.
    EXPECT_EQ(v->Slozka, (vystup_ / "20250314_0907_export").string());
    // radky_[5] is read next, so a run that stopped early must fail here and not read past the
    // end.
    ASSERT_GT(radky_.size(), 9u);
    // The reason contains the PDF library's wording, so it is taken from the run, checked for its
    // Czech beginning and then expected again in the warning. The substr drops the two spaces of
    // indentation.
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
        fmt::format("Balíky ověřeny: souborů ZIP {}, položek v nich {}", v->Baliky.Soubory.size(),
                    v->Baliky.OverenychPolozek),
        fmt::format("PDF přiřazeno {} faktur, bez PDF 31, PDF mimo období (nepřibaleno) 0",
                    tisk.size()),
        "  bez PDF: " + zkrat(std::vector(chybi.begin(), chybi.end() - 1), 30) + " … a dalších 1",
        "  seznam všech faktur bez PDF: faktury-bez-pdf.csv (do portálu se nenahrává)",
        "  upozornění: b.pdf: " + chybaB,
        "",
        fmt::format("POZOR: PDF přiřazeno {} faktur, bez PDF 31, nečitelné soubory 1 – seznam "
                    "faktur bez PDF je v souboru faktury-bez-pdf.csv.",
                    tisk.size()),
        "",
        "Hotovo – složka " + v->Slozka + ":",
    };
    // Every entry of every package: the data package's three and each PDF package's PDFs
    // with their map and manifest.
    EXPECT_EQ(v->Baliky.OverenychPolozek,
              3 + v->Baliky.PdfOk + 2 * static_cast<std::int64_t>(v->Baliky.Soubory.size() - 1));
    // This list holds only the warnings raised while packing, such as a package over the limit;
    // the unreadable b.pdf is reported in the log but does not belong here.
    EXPECT_TRUE(v->Baliky.Upozorneni.empty());
    ASSERT_GT(v->Baliky.Soubory.size(), 1u);
    // How many packages there are and how large depends on how well the PDFs compress, so names
    // and sizes come from the result. What is tested is their order, numbering and format.
    for (std::size_t i = 0; i < v->Baliky.Soubory.size(); ++i)
        ocekavano.push_back(fmt::format("  {}. {} ({} MB)", i + 1,
                                        fs::path(v->Baliky.Soubory[i]).filename().string(),
                                        velikostMB(v->Baliky.Soubory[i])));
    ocekavano.push_back("");
    ocekavano.push_back(
        "V portálu: Nastavení → Záloha a export → Převzít faktury – nahrát soubory v tomto "
        "pořadí.");
    ocekavano.push_back("Součet pro kontrolu s Variem: " + cz(o->Soucet) + " Kč");
    // Comparing the complete log catches a missing, added or moved line, which single searches
    // with zapsano would not.
    EXPECT_EQ(radky_, ocekavano);
    // The customers are told apart by code and registration number together.
    EXPECT_GT(v->Odberat, 1);
    // An invoice has one customer, so there cannot be more customers than invoices.
    EXPECT_LE(v->Odberat, v->Faktur);
}

// The cut PDFs go into their packages while the rest is still being cut, nothing of them waits
// in the temporary folder. The packages come out byte for byte as from PDFs held in memory and
// handed to the builder whole, with the same warnings in the same order.
TEST_F(proved_, pdfRovnouDoBalikuDajiStejneBalikyJakoZPameti) {
    const auto o = variosim::spoctiObdobi(test::data(), "Data0001", "2023-01-01", "2024-12-31");
    const auto predtim =
        variosim::spoctiObdobi(test::data(), "Data0001", "2022-01-01", "2022-12-31");
    ASSERT_TRUE(o && predtim);
    ASSERT_GT(o->Cisla.size(), 10u);
    // a.pdf: the period but its last two invoices, and two invoices from before it; b.pdf: three
    // invoices a.pdf has already; c.pdf: no PDF at all.
    std::vector<std::string> a(o->Cisla.begin(), o->Cisla.end() - 2);
    // The two older invoices go in after the third one, in the middle of the file, so the cutter
    // has to carry on correctly after an invoice that is not packed.
    a.insert(a.begin() + 3, predtim->Cisla.begin(), predtim->Cisla.begin() + 2);
    const fs::path pdf = test::novaSlozka("shodne-pdf");
    test::tiskniSouhrn(pdf / "a.pdf", a);
    // The repeats are in a different order from a.pdf, at positions 5, 0 and 7, so the outcome
    // cannot rest on both files running in the same order.
    test::tiskniSouhrn(pdf / "b.pdf", {o->Cisla[5], o->Cisla[0], o->Cisla[7]});
    podpora::zapisSoubor(pdf / "c.pdf", "toto není PDF");
    const fs::path docasna = test::novaSlozka("shodne-tmp");
    // Has to be in place before the transfer starts and last until the test ends. With a temporary
    // folder that nothing else uses, any file seen in it during the run was put there by the
    // transfer.
    const docasnaVeSlozce tmp(docasna);

    // The first limit holds everything in one package, the second forces separate PDF packages, so
    // both ways of packing are compared.
    const double limity[] = {7, 0.05};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(limity[k]);
        // The same clock goes to the transfer and later to the builder, so whatever the packages
        // take from it agrees. The minute depends on k, which gives each round its own output
        // folder.
        const hodiny cas = [k] { return chvile{okamzik{2025, 3, 14, 10, 20 + k, 0}, 1741947600}; };
        auto n = nastaveni("2023-01-01", "2024-12-31");
        n.Pdf = {pdf.string()};
        n.MaxMB = limity[k];
        bool docasnaBehemRezu = false, balikBehemRezu = false;
        const auto v =
            behni(n, cas, [&](const std::string&, fazePrevodu f, std::int64_t, std::int64_t) {
                // Checked before the phase is filtered, so it covers every report of the run; |=
                // keeps the flag true once a file has been seen.
                docasnaBehemRezu |= !fs::is_empty(docasna);
                if (f != fazePrevodu::rez) return;
                // A .zip.tmp file present while cutting proves that packages are being written
                // already at that time, and not after the last cut.
                for (const auto& d : fs::recursive_directory_iterator(vystup_))
                    balikBehemRezu |= d.path().string().ends_with(".zip.tmp");
            });
        ASSERT_TRUE(v) << v.error().zprava;
        EXPECT_FALSE(docasnaBehemRezu);
        EXPECT_TRUE(balikBehemRezu) << "balíky vznikají až po řezání";

        // The same transfer with every invoice PDF in memory until the packages are written.
        auto db = n.V.otevri(n.Databaze);
        ASSERT_TRUE(db);
        const auto obdobi = parametryObdobi(n.Od, n.Do);
        const auto faktury = dotaz(*db, sqlFaktury, obdobi);
        const auto polozky = dotaz(*db, sqlPolozky, obdobi);
        ASSERT_TRUE(faktury && polozky);
        std::vector<pdfFaktura> rozdelene;
        std::vector<std::string> upozorneni;
        // The same order as the driver's, which matters twice: the first of two PDFs for one
        // invoice counts, and the warnings are compared in order.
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
        // The two invoices of 2022 printed into a.pdf: they were cut correctly but lie outside the
        // period, so they are reported and not packed.
        EXPECT_EQ(v->Baliky.Navic.size(), 2u);
        ASSERT_EQ(v->Baliky.Soubory.size(), b->Soubory.size());
        // With 7 MB a single package is expected (k is 0), with 0.05 MB more of them (k is 1).
        EXPECT_EQ(v->Baliky.Soubory.size() > 1, k == 1) << "malý limit dá balíky PDF";
        for (std::size_t i = 0; i < b->Soubory.size(); ++i) {
            const fs::path nase = v->Baliky.Soubory[i], ocekavany = b->Soubory[i];
            EXPECT_EQ(nase.filename(), ocekavany.filename());
            // The contents are compared inside EXPECT_TRUE so that a difference prints the file's
            // name and not two whole binary archives.
            EXPECT_TRUE(podpora::ctiSoubor(nase) == podpora::ctiSoubor(ocekavany)) << nase;
        }
        const auto manifest =
            nlohmann::json::parse(test::obsahZipu(v->Baliky.Soubory[0]).at("manifest.json"));
        EXPECT_GE(manifest["upozorneni"].size(), 4u) << "c.pdf a tři faktury z b.pdf podruhé";

        // The three invoices repeated in b.pdf are recorded in the manifest only. The log's
        // warning lines hold the unreadable c.pdf first and then what the packing added, which is
        // nothing in the first round.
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

// When the export folder vanishes while the PDFs are cut, and their packages are written into
// it, the transfer ends with the error of the package that could not be written, leaving no
// file and no folder of its own.
TEST_F(proved_, exportniSlozkaKteraZmiziPriRezaniUkonciPrevod) {
    const auto o = variosim::spoctiObdobi(test::data(), "Data0001", "2024-01-01", "2024-12-31");
    ASSERT_TRUE(o);
    const fs::path pdf = test::novaSlozka("zmizela") / "souhrn.pdf";
    test::tiskniSouhrn(pdf, o->Cisla);
    auto n = nastaveni("2024-01-01", "2024-12-31");
    n.Pdf = {pdf.string()};
    // The limit is low so that the PDFs get packages of their own, written while the cutting goes
    // on; the missing folder is then met by the first of them.
    n.MaxMB = 0.05;
    fs::path slozka;
    const auto v =
        behni(n, pevnyCas, [&](const std::string&, fazePrevodu f, std::int64_t, std::int64_t) {
            // The first report of the cut comes before the first package.
            if (f != fazePrevodu::rez || !slozka.empty()) return;
            // The output folder was empty before the run, so its single entry is the work folder.
            for (const auto& d : fs::directory_iterator(vystup_)) slozka = d.path();
            fs::remove_all(slozka);
        });
    ASSERT_FALSE(v);
    ASSERT_FALSE(slozka.empty());
    EXPECT_TRUE(slozka.string().ends_with("_export.rozpracovano")) << slozka;
    // The message has to name the temporary file of the first PDF package, number 01, with the
    // system's reason: its parent folder no longer exists.
    EXPECT_EQ(
        v.error().zprava,
        "zápis balíku: " +
            (slozka / "lumora-originaly-vario-data0001-2024-01-01-2024-12-31-01.zip.tmp").string() +
            ": " + zaklad::textChybyErrno(ENOENT));
    EXPECT_TRUE(fs::is_empty(vystup_));
    // The count of invoices is logged when a file has been cut to its end, so its absence shows
    // that the cutting was stopped and not finished for nothing.
    EXPECT_FALSE(std::ranges::any_of(radky_, [](const std::string& r) {
        return r.starts_with("  faktur ") || r.starts_with("Hotovo");
    }));
}

// Runs in one minute never share a folder: each gets the next free suffix, whatever took the
// name before (a folder of an earlier run, a file, a run still writing, an incomplete export).
// The folder holds the packages and the protocol, nothing else.
TEST_F(proved_, behyVJedneMinuteMajiKazdySvouSlozku) {
    // Both runs use the default fixed clock, so they want the same name: the first gets it bare,
    // the second with the suffix -2.
    const auto prvni = behni(nastaveni("2024-01-01", "2024-06-30"));
    const auto druhy = behni(nastaveni("2024-07-01", "2024-12-31"));
    podpora::zapisSoubor(vystup_ / "20250314_0907_export-3", "soubor, ne složka");
    // A run of this process still writing, and what a failed one left.
    fs::create_directory(vystup_ / "20250314_0907_export-4.rozpracovano");
    // The marker carries the number of this very process, which is running, so the folder must be
    // taken for one in use and neither reused nor removed.
    podpora::zapisSoubor(vystup_ / "20250314_0907_export-4.rozpracovano" / "halvidor-proces",
                         fmt::format("halvidor-export {}\n", platforma::cisloProcesu()));
    fs::create_directory(vystup_ / "20250314_0907_export-5-neuplne");
    // Suffixes 3, 4 and 5 are held by a file, a work folder and an incomplete export, so the first
    // free one is 6.
    const auto treti = behni(nastaveni("2024-01-01", "2024-12-31"));
    ASSERT_TRUE(prvni && druhy && treti);
    EXPECT_EQ(prvni->Slozka, (vystup_ / "20250314_0907_export").string());
    EXPECT_EQ(druhy->Slozka, (vystup_ / "20250314_0907_export-2").string());
    EXPECT_EQ(treti->Slozka, (vystup_ / "20250314_0907_export-6").string());
    EXPECT_TRUE(zapsano("Hotovo – složka " + treti->Slozka + ":"));
    // The pairs hold pointers, so the results are not copied into the list; the three expected
    // values must outlive the loop.
    for (const auto& [v, nazev] :
         {std::pair{&*prvni, "lumora-import-vario-data0001-2024-01-01-2024-06-30.zip"},
          std::pair{&*druhy, "lumora-import-vario-data0001-2024-07-01-2024-12-31.zip"},
          std::pair{&*treti, "lumora-import-vario-data0001-2024-01-01-2024-12-31.zip"}}) {
        std::vector<std::string> obsah;
        for (const auto& p : fs::directory_iterator(v->Slozka))
            obsah.push_back(p.path().filename().string());
        std::sort(obsah.begin(), obsah.end());
        // The file names are sorted first because a directory is listed in no particular order.
        EXPECT_EQ(obsah, (std::vector<std::string>{nazev, "protokol.txt"})) << v->Slozka;
        ASSERT_EQ(v->Baliky.Soubory.size(), 1u);
        EXPECT_EQ(v->Baliky.Soubory[0], (fs::path(v->Slozka) / nazev).string());
    }
    EXPECT_TRUE(fs::exists(vystup_ / "20250314_0907_export-4.rozpracovano" / "halvidor-proces"))
        << "složka běžícího převodu zůstane";
}

// When the requested output cannot be used the transfer fails and says so. It must not write to
// the default folder instead, where the user would not look for the export.
TEST_F(proved_, vystupKdeNejdeZalozitSlozkuNemaNahradu) {
    const fs::path soubor = vystup_ / "soubor.txt";
    podpora::zapisSoubor(soubor, "x");
    const std::string program = vychoziVystup();
    // Earlier runs may have left exports in the default place, so the number before is compared
    // with the number after.
    const auto predtim = test::exportniSlozky(program).size();
    auto n = nastaveni("2024-01-01", "2024-12-31");
    // The path leads through a regular file, so creating the folder fails with ENOTDIR, which no
    // access rights can change.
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
    // Low enough for at least two PDF packages, so the work name is also checked between one
    // package and the next.
    n.MaxMB = 0.2;
    std::set<fazePrevodu> videno;
    // Checked on every report and joined with &=, so a single moment with the final name present,
    // or with a wrong marker, leaves it false to the end.
    bool vzdyRozpracovana = true;
    const auto v =
        behni(n, pevnyCas, [&](const std::string&, fazePrevodu f, std::int64_t, std::int64_t) {
            videno.insert(f);
            // The form with an error code does not throw, so a failed query cannot break out of
            // the callback into the middle of the transfer.
            std::error_code e;
            vzdyRozpracovana &= !fs::exists(cil, e);
            // The text is read while the queries run, before the folder is made.
            if (f == fazePrevodu::rez || f == fazePrevodu::baliky)
                vzdyRozpracovana &= podpora::ctiSoubor(prace / "halvidor-proces") ==
                                    fmt::format("halvidor-export {}\n", platforma::cisloProcesu());
        });
    ASSERT_TRUE(v) << v.error().zprava;
    // Proves that the callback was really called in every phase; otherwise the flag below could
    // stay true without anything having been checked.
    EXPECT_EQ(videno, (std::set<fazePrevodu>{fazePrevodu::pripojeni, fazePrevodu::faktury,
                                             fazePrevodu::polozky, fazePrevodu::text,
                                             fazePrevodu::rez, fazePrevodu::baliky}));
    EXPECT_TRUE(vzdyRozpracovana);
    EXPECT_EQ(v->Slozka, cil.string());
    EXPECT_FALSE(fs::exists(prace));
    const auto stav = test::prohledniVystup(vystup_, platforma::docasnaSlozka(), false);
    // Compared with an empty list and not tested with empty(), so a failure prints the broken
    // rules that were found.
    EXPECT_EQ(stav.poruseni, std::vector<std::string>{});
    EXPECT_EQ(stav.hotove, std::vector<fs::path>{cil});
    ASSERT_GT(v->Baliky.Soubory.size(), 2u);
    for (const auto& b : v->Baliky.Soubory) EXPECT_EQ(fs::path(b).parent_path(), cil);
    const auto protokol = test::radkyProtokolu(cil / "protokol.txt");
    ASSERT_GT(protokol.size(), 4u);
    // The first four lines are the protocol's own heading; from the fifth on it has to repeat the
    // log exactly. The assertion before it keeps begin() + 4 within the list.
    EXPECT_EQ(std::vector(protokol.begin() + 4, protokol.end()), radky_);
}

// A package that cannot take its name ends the run: those named before it stay, whole, in the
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
    // A folder stands where the second PDF package would take its name.
    const fs::path prace = vystup_ / "20250314_0907_export.rozpracovano";
    std::string zablokovany;
    const auto v = behni(
        n, pevnyCas, [&](const std::string& balik, fazePrevodu f, std::int64_t, std::int64_t) {
            // Acts once, on the first report of the packing phase for the second PDF package. By
            // then the final names are known, so the folder can be put exactly where the finished
            // file is to be renamed.
            if (f != fazePrevodu::baliky || !zablokovany.empty() || !balik.contains("-02z")) return;
            zablokovany = balik;
            fs::create_directory(prace / balik);
        });
    // If no name had matched, nothing would have been blocked and the rest would test an ordinary
    // run.
    ASSERT_FALSE(zablokovany.empty());
    ASSERT_FALSE(v);
    // The path still has the work name, because the folder is renamed to its incomplete name only
    // after the package has failed.
    EXPECT_EQ(v.error().zprava, "zápis balíku: " + (prace / zablokovany).string() + ": " +
                                    zaklad::textChybyErrno(EISDIR));
    const fs::path neuplna = vystup_ / "20250314_0907_export-neuplne";
    // The blocking folder was carried along by the rename. It is taken away before the output is
    // examined, as it belongs to the test and not to the export; fs::remove would not delete it if
    // it had anything inside.
    ASSERT_TRUE(fs::remove(neuplna / zablokovany));
    const auto stav = test::prohledniVystup(vystup_, docasna, true);
    EXPECT_EQ(stav.poruseni, std::vector<std::string>{});
    EXPECT_TRUE(stav.hotove.empty());
    EXPECT_TRUE(stav.rozpracovane.empty());
    ASSERT_EQ(stav.neuplne, std::vector<fs::path>{neuplna});
    std::vector<std::string> baliky;
    for (const auto& b : fs::directory_iterator(neuplna))
        if (b.path().extension() == ".zip") baliky.push_back(b.path().filename().string());
    // Alphabetical order is also the order of upload here, since the data package's name has
    // "import" where the PDF package's has "originaly".
    std::sort(baliky.begin(), baliky.end());
    EXPECT_EQ(baliky.size(), 2u) << "datový balík a první balík PDF";
    std::vector<std::string> konec = {
        "", "Neúplný export – do portálu ho nenahrávejte. Složka " + neuplna.string() + ":"};
    for (std::size_t i = 0; i < baliky.size(); ++i)
        konec.push_back(fmt::format("  {}. {} ({} MB)", i + 1, baliky[i],
                                    velikostMB((neuplna / baliky[i]).string())));
    konec.push_back("Balíky, které měly následovat, chybí.");
    konec.push_back("CHYBA: " + v.error().zprava);
    // Makes sure that the log is long enough for the step back from its end in the next check.
    ASSERT_GT(radky_.size(), konec.size());
    EXPECT_EQ(std::vector(radky_.end() - static_cast<std::ptrdiff_t>(konec.size()), radky_.end()),
              konec);
    const auto protokol = test::radkyProtokolu(neuplna / "protokol.txt");
    ASSERT_GT(protokol.size(), 4u);
    EXPECT_EQ(std::vector(protokol.begin() + 4, protokol.end()), radky_);
}

// Named PDFs that did not all become originals: the counts, the list of the invoices without a
// PDF beside the packages (never in them), and "POZOR:" above the packages in the log. Runs in
// which the list would be empty write none.
TEST_F(proved_, fakturyBezPdfMajiSeznamVedleBaliku) {
    const auto o = variosim::spoctiObdobi(test::data(), "Data0001", "2024-01-01", "2024-12-31");
    ASSERT_TRUE(o && o->Cisla.size() > 10);
    const fs::path pdf = test::novaSlozka("bez-pdf");
    // Every third invoice of the first fifteen goes without its PDF.
    std::vector<std::string> tisk, chybi;
    // Indexes 0, 3, 6, 9 and 12 fall to chybi, which gives the 5 invoices without PDF that the
    // first case expects.
    for (std::size_t i = 0; i < o->Cisla.size(); ++i)
        (i % 3 == 0 && i < 15 ? chybi : tisk).push_back(o->Cisla[i]);
    test::tiskniSouhrn(pdf / "cast.pdf", tisk);
    test::tiskniSouhrn(pdf / "vse.pdf", o->Cisla);
    podpora::zapisSoubor(pdf / "vadny.pdf", "toto není PDF");
    // This file is never created; the path stands for a PDF that was named but is not there.
    const std::string neni = (pdf / "neni.pdf").string();

    struct pripad {
        const char* nazev;
        std::vector<std::string> pdf;
        std::int64_t bezPdf, necitelnych, nenalezeno;
        std::string pozor;  // empty: no warning
    };
    const std::string seznam = " – seznam faktur bez PDF je v souboru faktury-bez-pdf.csv.";
    // The third case separates the two reasons for a warning: an unreadable file is enough for
    // "POZOR:" even when each invoice has its PDF, but then there is no list and the sentence does
    // not mention one. The last two cases must stay silent, one because all went well, the other
    // because no PDF was asked for.
    const pripad pripady[] = {
        {"část bez PDF, jeden soubor vadný",
         {(pdf / "cast.pdf").string(), (pdf / "vadny.pdf").string()},
         5,
         1,
         0,
         fmt::format("POZOR: PDF přiřazeno {} faktur, bez PDF 5, nečitelné soubory 1{}",
                     tisk.size(), seznam)},
        {"zadané PDF chybí",
         {neni},
         static_cast<std::int64_t>(o->Cisla.size()),
         0,
         1,
         fmt::format("POZOR: PDF přiřazeno 0 faktur, bez PDF {}, nenalezená PDF 1{}",
                     o->Cisla.size(), seznam)},
        {"vadný soubor, faktury přesto všechny s PDF",
         {(pdf / "vse.pdf").string(), (pdf / "vadny.pdf").string()},
         0,
         1,
         0,
         fmt::format("POZOR: PDF přiřazeno {} faktur, bez PDF 0, nečitelné soubory 1.",
                     o->Cisla.size())},
        {"všechny faktury s PDF", {(pdf / "vse.pdf").string()}, 0, 0, 0, ""},
        {"bez PDF", {}, 0, 0, 0, ""},
    };
    // A connection of the test's own, used to read the invoices straight from the database, so the
    // rows of the list can be compared with their source.
    auto db = nastaveni("2024-01-01", "2024-12-31").V.otevri("Data0001");
    ASSERT_TRUE(db);
    const auto faktury =
        dotaz(*db, sqlFaktury, parametryObdobi(*ctiDatum("2024-01-01"), *ctiDatum("2024-12-31")));
    ASSERT_TRUE(faktury);
    int k = 0;
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        auto n = nastaveni("2024-01-01", "2024-12-31");
        n.Pdf = p.pdf;
        // k is raised once, when the lambda is made, and m keeps that value. The clock may be read
        // many times in a run and still gives the same minute, while the next case gets another.
        const hodiny cas = [m = k++] { return chvile{okamzik{2025, 3, 14, 9, m, 0}, 1741939200}; };
        const auto v = behni(n, cas);
        ASSERT_TRUE(v) << v.error().zprava;
        EXPECT_EQ(v->BezPdf, p.bezPdf);
        EXPECT_EQ(v->PdfNecitelnych, p.necitelnych);
        EXPECT_EQ(v->PdfNenalezeno, p.nenalezeno);
        EXPECT_EQ(v->sUpozornenim(), !p.pozor.empty());
        const fs::path csv = fs::path(v->Slozka) / "faktury-bez-pdf.csv";
        EXPECT_EQ(fs::exists(csv), p.bezPdf > 0);
        EXPECT_EQ(v->SeznamBezPdf, p.bezPdf > 0 ? "faktury-bez-pdf.csv" : "");
        EXPECT_EQ(zapsano("  seznam všech faktur bez PDF: faktury-bez-pdf.csv (do portálu se "
                          "nenahrává)"),
                  p.bezPdf > 0);
        // "POZOR:" comes once, after an empty line and before the empty line of "Hotovo".
        const auto pozor = std::find_if(radky_.begin(), radky_.end(),
                                        [](const auto& r) { return r.starts_with("POZOR"); });
        if (p.pozor.empty()) {
            EXPECT_EQ(pozor, radky_.end());
        } else {
            ASSERT_NE(pozor, radky_.end());
            EXPECT_EQ(*pozor, p.pozor);
            // The lines next to "POZOR:" are read below, one before it and two after it, so they
            // have to exist first.
            ASSERT_TRUE(pozor - radky_.begin() >= 1 && radky_.end() - pozor >= 3);
            EXPECT_EQ(*(pozor - 1), "");
            EXPECT_EQ(*(pozor + 1), "");
            EXPECT_EQ(*(pozor + 2), "Hotovo – složka " + v->Slozka + ":");
        }
        for (const auto& b : v->Baliky.Soubory)
            for (const auto& [jmeno, obsah] : test::obsahZipu(b))
                EXPECT_EQ(jmeno.find("bez-pdf"), std::string::npos) << b;
        // The remaining checks read the list, which exists only when some invoice has no PDF.
        if (p.bezPdf == 0) continue;

        // The CSV form of the packages: the rows of the invoices without PDF, sorted by number.
        const std::string bajty = podpora::ctiSoubor(csv);
        // The bytes are compared as written: the UTF-8 mark at the start, by which a spreadsheet
        // recognises the encoding, semicolons between quoted cells, and CRLF at the end of the
        // row.
        EXPECT_TRUE(
            bajty.starts_with("\xEF\xBB\xBF\"Číslo dokladu\";\"Datum vystavení\";"
                              "\"Odběratel\";\"IČO\";\"Celkem Kč\"\r\n"));
        const auto radky = test::radkyCsv(bajty);
        // When the PDF was not found, every invoice is in the list; in the other case that gets
        // this far it is the five left out of cast.pdf.
        std::vector<std::string> ocekavane = p.nenalezeno ? o->Cisla : chybi;
        std::sort(ocekavane.begin(), ocekavane.end());
        // One row more than the invoices, for the heading; that is why the rows below are read at
        // i + 1.
        ASSERT_EQ(radky.size(), ocekavane.size() + 1);
        for (std::size_t i = 0; i < ocekavane.size(); ++i) {
            SCOPED_TRACE(ocekavane[i]);
            ASSERT_EQ(radky[i + 1][0], ocekavane[i]);
            for (const auto r : faktury->Surove()) {
                if (hodnota(r["Cislo_dokladu"]) != ocekavane[i]) continue;
                std::string celkem = hodnota(r["Celkem"]);
                // The database gives the amount with a decimal point and the list has a comma, so
                // 1234.50 has to be found as 1234,50.
                std::replace(celkem.begin(), celkem.end(), '.', ',');
                EXPECT_EQ(radky[i + 1], (std::vector<std::string>{ocekavane[i], hodnota(r["Datum"]),
                                                                  hodnota(r["Nazev_firmy"]),
                                                                  hodnota(r["ICO"]), celkem}));
            }
        }
    }
}

// A list that cannot be written spoils nothing that was: a warning says so, and the packages
// stay.
TEST_F(proved_, seznamKteryNejdeZapsatJeUpozorneni) {
    const fs::path pdf = test::novaSlozka("seznam-nejde") / "vadny.pdf";
    podpora::zapisSoubor(pdf, "toto není PDF");
    // A folder where the list would be written first; not even root writes a file there.
    const fs::path slozka = vystup_ / "20250314_0907_export.rozpracovano";
    // The clock serves as a hook: the transfer reads it again after making its work folder and
    // before writing the list, and that reading plants the obstacle. Earlier readings find no
    // folder and change nothing. The time returned stays the fixed one, so the folder name in
    // slozka holds.
    const hodiny cas = [=] {
        std::error_code e;
        if (fs::is_directory(slozka, e))
            fs::create_directories(slozka / "faktury-bez-pdf.csv.tmp", e);
        return pevnyCas();
    };
    auto n = nastaveni("2024-01-01", "2024-12-31");
    n.Pdf = {pdf.string()};
    const auto v = behni(n, cas);
    ASSERT_TRUE(v) << v.error().zprava;
    EXPECT_EQ(v->SeznamBezPdf, "");
    EXPECT_GT(v->BezPdf, 0);
    // The warning names the list's own path and not the temporary one that was blocked. It shows
    // the work folder, because the final name is given later.
    EXPECT_TRUE(zapsano("  upozornění: seznam faktur bez PDF nelze zapsat do " +
                        (slozka / "faktury-bez-pdf.csv").string() + ": " +
                        zaklad::textChybyErrno(EISDIR)));
    // The sentence ends after the counts: with no list written, it must not send the user to one.
    EXPECT_TRUE(zapsano(
        fmt::format("POZOR: PDF přiřazeno 0 faktur, bez PDF {}, nečitelné soubory 1.", v->BezPdf)));
    EXPECT_FALSE(fs::exists(v->Slozka + "/faktury-bez-pdf.csv"));
    EXPECT_FALSE(v->Baliky.Soubory.empty());
}

// Summary PDFs that cannot be read: each warning names the file and says why in Czech, the
// library's words after it.
TEST_F(proved_, necitelnaPdfMajiCeskouPricinu) {
    const auto o = variosim::spoctiObdobi(test::data(), "Data0001", "2024-01-01", "2024-01-31");
    ASSERT_TRUE(o);
    const fs::path pdf = test::novaSlozka("necitelna");
    test::tiskniSouhrn(pdf / "dobry.pdf", o->Cisla);
    // Read into memory first, as the good file serves twice, for the cut copy here and as the
    // input of qpdf, and is then deleted.
    const std::string dobry = podpora::ctiSoubor(pdf / "dobry.pdf");
    podpora::zapisSoubor(pdf / "a-text.pdf", "toto není PDF");
    // A PDF keeps the table of its objects at the end, so the first 2000 bytes still look like a
    // PDF at the start but cannot be opened.
    podpora::zapisSoubor(pdf / "b-useknuty.pdf", dobry.substr(0, 2000));
    podpora::zapisSoubor(pdf / "c-prazdny.pdf", "");
    // The arguments after --encrypt are the user password, the owner password and the key length.
    // With a user password set, the file cannot be opened without it.
    const auto sifra =
        podpora::spust({"qpdf", "--encrypt", "heslo", "heslo", "256", "--",
                        (pdf / "dobry.pdf").string(), (pdf / "d-heslo.pdf").string()});
    ASSERT_EQ(sifra.status, 0) << sifra.chyby;
    // Only after qpdf has read it; left in the folder, the good file would supply PDFs and the
    // counts below would not be zero.
    fs::remove(pdf / "dobry.pdf");
    auto n = nastaveni("2024-01-01", "2024-01-31");
    n.Pdf = {pdf.string()};
    const auto v = behni(n);
    ASSERT_TRUE(v) << v.error().zprava;
    std::vector<std::string> upozorneni;
    for (const auto& r : radky_)
        if (r.starts_with("  upozornění: ")) upozorneni.push_back(r.substr(16));
    const std::string poskozeny =
        "soubor je poškozený, nebo to není PDF (error: Couldn't read xref table)";
    // The files are named from a to d so that their order in the folder is the order of the
    // warnings.
    EXPECT_EQ(upozorneni, (std::vector<std::string>{
                              "a-text.pdf: PDF nejde přečíst: " + poskozeny,
                              "b-useknuty.pdf: PDF nejde přečíst: " + poskozeny,
                              "c-prazdny.pdf: PDF nejde přečíst: soubor je prázdný",
                              "d-heslo.pdf: PDF nejde přečíst: soubor je chráněn heslem – "
                              "uložte ho z Varia znovu bez hesla",
                          }));
    EXPECT_EQ(v->PdfNecitelnych, 4);
    // The unreadable files supplied nothing, so all the invoices of the month are without PDF and
    // the list is written.
    EXPECT_TRUE(zapsano(fmt::format(
        "POZOR: PDF přiřazeno 0 faktur, bez PDF {}, nečitelné soubory 4 – seznam faktur bez PDF "
        "je v souboru faktury-bez-pdf.csv.",
        o->Cisla.size())));
}

// A read that the server ended with its time-out suggests a shorter period; nothing else does.
TEST(chybaCteni, casovyLimitRadiKratsiObdobi) {
    struct pripad {
        const char* nazev;
        std::string_view text;
        bool uctemWindows;
        std::string zprava;
    };
    // A recognised client message gets a Czech explanation with the original in brackets, and an
    // unknown one is passed on unchanged after the name of the step. The advice about the period
    // belongs to the time-out alone, as a shorter period would not mend a broken connection.
    const pripad pripady[] = {
        {"časový limit", "[FreeTDS][SQL Server]Timeout expired", false,
         "čtení faktur: SQL server neodpověděl včas ([FreeTDS][SQL Server]Timeout expired) – "
         "zkuste kratší období (třeba jeden rok) a převeďte ho po částech"},
        {"přerušené spojení", "[FreeTDS][SQL Server]Read from the server failed", false,
         "čtení faktur: spojení se SQL serverem se přerušilo ([FreeTDS][SQL Server]Read from the "
         "server failed)"},
        {"neznámá chyba", "[FreeTDS][SQL Server]Divide by zero error encountered.", false,
         "čtení faktur: [FreeTDS][SQL Server]Divide by zero error encountered."},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        EXPECT_EQ(chybaCteni("čtení faktur", p.text, p.uctemWindows), p.zprava);
    }
}

// The list's cells as a spreadsheet opens them: a text that would start a formula is kept as
// text, an amount keeps its sign, a decimal comma, and rows of one number keep their order.
TEST(csvBezPdf, bunkyJakoTextACislo) {
    tabulka t({"Cislo_dokladu", "Datum", "Nazev_firmy", "ICO", "Celkem"});
    // The name and the number begin with = and +, which a spreadsheet would read as a formula, and
    // the amount is negative. All three go into one row to show that only the texts are changed.
    t.pridejRadek({std::string("FV2"), okamzik{2024, 3, 5}, std::string("=HYPERLINK(\"x\")"),
                   std::string("+420"), bajty{"-12.50"}});
    t.pridejRadek({std::string("FV1"), okamzik{2024, 3, 4}, std::string("Pekárna; \"U mlýna\""),
                   std::string("12345678"), bajty{"1000.00"}});
    // FV3 is not among the numbers asked for below, so its row must not appear at all.
    t.pridejRadek(
        {std::string("FV3"), okamzik{2024, 3, 6}, std::string("@firma"), surova{}, bajty{"5.00"}});
    t.pridejRadek(
        {std::string("FV2"), okamzik{2024, 3, 7}, std::string("-druhá"), surova{}, bajty{"1.00"}});
    // The numbers are given with FV2 first, yet FV1 has to come out first: the list is sorted by
    // number and not by the order of the request.
    const auto radky = test::radkyCsv(csvBezPdf(t, {"FV2", "FV1"}));
    // The leading apostrophe marks a cell as text. "-druhá" gets one while the amount -12,50 does
    // not, so the choice depends on the column and not just on the first character. A missing
    // registration number gives an empty cell.
    EXPECT_EQ(radky, (std::vector<std::vector<std::string>>{
                         {"Číslo dokladu", "Datum vystavení", "Odběratel", "IČO", "Celkem Kč"},
                         {"FV1", "2024-03-04", "Pekárna; \"U mlýna\"", "12345678", "1000,00"},
                         {"FV2", "2024-03-05", "'=HYPERLINK(\"x\")", "'+420", "-12,50"},
                         {"FV2", "2024-03-07", "'-druhá", "", "1,00"},
                     }));
}

TEST(velikostMB, jednoDesetinneMistoZMegabajtu) {
    const fs::path s = test::novaSlozka("velikost") / "balik.zip";
    podpora::zapisSoubor(s, "");
    // 3670016 bytes divided by 1048576 is exactly 3.5, so the result shows that a megabyte means
    // 1024 times 1024 bytes here; with a million it would be 3.7. Resizing sets the length without
    // writing the data.
    fs::resize_file(s, 3670016);
    EXPECT_EQ(velikostMB(s.string()), "3.5");
    fs::resize_file(s, 0);
    EXPECT_EQ(velikostMB(s.string()), "0.0");
    // A file that does not exist gives the same text as an empty one, so a line of the log can be
    // formed without handling an error.
    EXPECT_EQ(velikostMB((s.parent_path() / "neni.zip").string()), "0.0");
}

}  // namespace
