// SPDX-License-Identifier: GPL-3.0-or-later
// The built program end to end: build/halvidor against the sample server through the real
// ODBC driver, with its packages read back by unzip and its protocol read as a file.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <system_error>

#include <fmt/format.h>
#include <sqlite3.h>
#include <nlohmann/json.hpp>

#include "platforma.hh"
#include "podpora.hh"
#include "prepojka.hh"
#include "prevod.hh"
#include "prevod_testu.hh"
#include "priciny.hh"
#include "server_testu.hh"
#include "utf8.hh"
#include "verze.hh"

using namespace zaklad;
using namespace sql;
using namespace balik;
using namespace pdf;
using namespace prevod;

namespace fs = std::filesystem;

namespace {

const std::string program = HALVIDOR_BUILD_DIR "/halvidor";
constexpr std::string_view heslo = "Tajné;heslo%s=7";
// The file-size limit of the full-disk test: above each invoice PDF and the data package, below
// a package of several PDFs.
constexpr std::uintmax_t mezSouboru = 90000;

// A test that signs in as ucetni must call spustSUcetnim first, since that login is added only
// there.
class halvidor : public test::sBezicimServerem {
protected:
    std::string server() const { return fmt::format("127.0.0.1,{}", port_); }

    // The demo logins and one with a password full of characters that must survive quoting.
    void spustSUcetnim(const fs::path& data) {
        variosim::nastaveni n;
        n.Data = data;
        // The new login is appended to the default ones, so demo keeps working beside ucetni.
        n.Prihlaseni = variosim::vychoziPrihlaseni();
        n.Prihlaseni.push_back({"ucetni", std::string(heslo), {"*"}, true});
        spust(n);
    }
};

// Removes every line equal to `radek`, not just the first.
std::vector<std::string> bez(std::vector<std::string> v, std::string_view radek) {
    std::erase(v, std::string(radek));
    return v;
}

bool obsahuje(const std::string& text, std::string_view co) {
    return text.find(co) != std::string::npos;
}

TEST_F(halvidor, prevodSPdfJakHoVidiUzivatel) {
    spustSUcetnim(test::data());
    const auto obdobi =
        variosim::spoctiObdobi(test::data(), "Data0001", "2024-01-01", "2024-12-31");
    const auto loni = variosim::spoctiObdobi(test::data(), "Data0001", "2023-01-01", "2023-12-31");
    ASSERT_TRUE(obdobi && loni);
    const auto& cisla = obdobi->Cisla;
    ASSERT_GT(cisla.size(), 10u);
    // Three invoices of the period are not printed; two of the year before are.
    std::vector<std::string> tisk(cisla.begin(), cisla.end() - 3);
    tisk.push_back(loni->Cisla[0]);
    tisk.push_back(loni->Cisla[1]);
    const fs::path slozka = test::novaSlozka("prevod");
    test::tiskniSouhrn(slozka / "souhrn.pdf", tisk);

    const auto d =
        podpora::spust({.argv = {program, "-konzole", "-server", server(), "-uzivatel", "ucetni",
                                 "-databaze", "Data0001", "-od", "2024-01-01", "-do",
                                 "31. 12. 2024", "--vystup", (slozka / "ven").string(), "-max=0.3",
                                 "-pdf", (slozka / "souhrn.pdf").string(), "/neni/100%d%s.pdf"},
                        .vstup = std::string(heslo) + "\n"});
    ASSERT_EQ(d.status, 0) << d.vystup << d.chyby;
    EXPECT_EQ(d.chyby, "");
    const auto exporty = test::exportniSlozky(slozka / "ven");
    ASSERT_EQ(exporty.size(), 1u);
    const fs::path vysledek = exporty[0];

    // What was printed is what was recorded, the question aside; the protocol holds it all.
    const auto protokol = test::radkyProtokolu(vysledek / "protokol.txt");
    ASSERT_GE(protokol.size(), 4u);
    EXPECT_EQ(protokol[0], vydavatel);
    EXPECT_TRUE(protokol[1].starts_with("Vytvořeno: halvidor v0.2.0, ")) << protokol[1];
    EXPECT_TRUE(protokol[2].starts_with("Počítač: ")) << protokol[2];
    EXPECT_TRUE(protokol[2].ends_with(" · databáze Data0001")) << protokol[2];
    EXPECT_EQ(protokol[3], "");
    auto vytisteno = test::radky(d.vystup);
    vytisteno = bez(vytisteno, "Heslo SQL účtu ucetni: ");
    EXPECT_EQ(std::vector(protokol.begin() + 4, protokol.end()), vytisteno);

    for (const std::string& t : {d.vystup, d.chyby, podpora::ctiSoubor(vysledek / "protokol.txt"),
                                 podpora::ctiSoubor(log_)})
        EXPECT_FALSE(obsahuje(t, heslo));
    // A path with per cent signs comes back as it was typed; no progress line in a redirect.
    EXPECT_TRUE(obsahuje(d.vystup, "\nPDF nenalezeno: /neni/100%d%s.pdf\n"));
    EXPECT_FALSE(obsahuje(d.vystup, " stran"));
    EXPECT_TRUE(obsahuje(d.vystup, fmt::format("PDF přiřazeno {} faktur, bez PDF 3, PDF mimo "
                                               "období (nepřibaleno) 2\n",
                                               cisla.size() - 3)));
    EXPECT_TRUE(
        obsahuje(d.vystup, "\nSoučet pro kontrolu s Variem: " + cz(obdobi->Soucet) + " Kč\n"));

    // The packages, in the order the log lists them.
    std::vector<fs::path> baliky;
    for (const auto& p : fs::directory_iterator(vysledek))
        if (p.path().extension() == ".zip") baliky.push_back(p.path());
    std::sort(baliky.begin(), baliky.end());
    ASSERT_GE(baliky.size(), 3u) << "-max 0.3 rozdělí PDF do více balíků";
    const std::string zaklad = "lumora-originaly-vario-data0001-2024-01-01-2024-12-31-";
    const fs::path data = vysledek / "lumora-import-vario-data0001-2024-01-01-2024-12-31.zip";
    ASSERT_EQ(baliky.front(), data) << "import řadí před originaly";
    for (std::size_t i = 0; i < baliky.size(); ++i) {
        SCOPED_TRACE(baliky[i].filename().string());
        if (i > 0) {
            EXPECT_EQ(baliky[i].filename(),
                      fmt::format("{}{:02}z{:02}.zip", zaklad, i, baliky.size() - 1));
        }
        EXPECT_TRUE(
            obsahuje(d.vystup, fmt::format("\n  {}. {} (", i + 1, baliky[i].filename().string())));
        EXPECT_LE(fs::file_size(baliky[i]), 314572u) << "-max 0.3 je horní mez každého balíku";
    }

    const auto hlavni = test::obsahZipu(data);
    const auto faktury = test::radkyCsv(hlavni.at("faktury.csv"));
    const auto polozky = test::radkyCsv(hlavni.at("polozky.csv"));
    ASSERT_EQ(faktury.size(), cisla.size() + 1);
    EXPECT_EQ(faktury[0][0], "Cislo_dokladu");
    EXPECT_EQ(faktury[0].size(), 57u);
    for (std::size_t i = 0; i < cisla.size(); ++i) EXPECT_EQ(faktury[i + 1][0], cisla[i]);
    EXPECT_EQ(static_cast<std::int64_t>(polozky.size()) - 1, obdobi->Polozek);
    const auto manifest = nlohmann::json::parse(hlavni.at("manifest.json"));
    EXPECT_EQ(manifest["celkem_soucet"], obdobi->Soucet);
    EXPECT_EQ(manifest["dokladu"], cisla.size());
    EXPECT_EQ(manifest["polozek"], obdobi->Polozek);
    EXPECT_EQ(manifest["pdf"], 0);
    EXPECT_EQ(manifest["pdf_chybi"], 3);
    EXPECT_FALSE(hlavni.contains("pdf-mapa.csv"));

    std::vector<std::string> zabaleno;
    for (std::size_t i = 1; i < baliky.size(); ++i) {
        const auto obsah = test::obsahZipu(baliky[i]);
        const auto mapa = test::radkyCsv(obsah.at("pdf-mapa.csv"));
        ASSERT_GE(mapa.size(), 2u);
        for (std::size_t r = 1; r < mapa.size(); ++r) {
            const std::string& pdf = obsah.at("pdf/" + mapa[r][0]);
            EXPECT_TRUE(pdf.starts_with("%PDF-"));
            zabaleno.push_back(mapa[r][2]);
        }
        EXPECT_EQ(nlohmann::json::parse(obsah.at("manifest.json"))["balik"],
                  fmt::format("{}/{}", i, baliky.size() - 1));
    }
    EXPECT_EQ(zabaleno, std::vector(cisla.begin(), cisla.end() - 3));
}

TEST_F(halvidor, chybaSeVypiseKonciJednickouANicNezapise) {
    struct pripad {
        std::string_view nazev;
        std::vector<std::string> navic;  // later options override the full set below
        std::string vstup;
        std::string zacatek, konec;  // of the message behind "CHYBA: "
        bool interaktivni;
    };
    const std::string nedostupny = "127.0.0.1,1";
    const pripad pripady[] = {
        {"krátký název",
         {"-databaze", "Data001"},
         "demo\n",
         "databáze musí být ve tvaru Data#### (např. Data0001)",
         "",
         false},
        {"dlouhý název",
         {"-databaze", "Data00001"},
         "demo\n",
         "databáze musí být ve tvaru Data#### (např. Data0001)",
         "",
         false},
        {"archiv",
         {"-databaze", "Data5001"},
         "demo\n",
         "Data5xxx je archiv starých let – převádějte z živé firmy Data0xxx",
         "",
         false},
        {"Do před Od",
         {"-od", "2. 1. 2024", "-do", "1.1.2024"},
         "demo\n",
         "datum Do je dřív než Od",
         "",
         false},
        {"období bez faktur",
         {"-od", "2030-01-01", "-do", "2030-12-31"},
         "demo\n",
         "v zadaném období nejsou žádné vydané faktury",
         "",
         false},
        {"účet bez přístupu k databázi",
         {"-databaze", "Data0003"},
         "demo\n",
         "databázi Data0003 nelze otevřít: účet nemá do databáze přístup, nebo databáze "
         "neexistuje ([FreeTDS]",
         " (chyba 4060 = účet nemá v databázi uživatele)",
         false},
        {"chybné heslo u databáze",
         {},
         "spatne\n",
         "databázi Data0001 nelze otevřít: SQL server odmítl přihlášení – zkontrolujte účet a "
         "heslo ([FreeTDS]",
         ")",
         false},
        {"chybné heslo u seznamu firem",
         {"-databaze="},
         "spatne\n",
         "k SQL serveru se nelze připojit: SQL server odmítl přihlášení – zkontrolujte účet a "
         "heslo ([FreeTDS]",
         ")",
         true},
        {"nečitelné datum",
         {"-od", "31.2.24"},
         "demo\n",
         "datum \"31.2.24\" – zadejte d.m.rrrr nebo rrrr-mm-dd",
         "",
         false},
        {"neexistující datum",
         {"-od", "31.2.2024"},
         "demo\n",
         "datum 31. 2. 2024 neexistuje – únor 2024 má 29 dní",
         "",
         false},
        {"server nedostupný",
         {"-server", nedostupny, "-databaze="},
         "demo\n",
         "k SQL serveru se nelze připojit: SQL server se nenašel nebo nepřijímá spojení "
         "([FreeTDS]",
         "\n(Zkoušeno TCP/IP, pojmenované kanály i sdílená paměť. U vzdáleného serveru ověřte "
         "službu SQL Server Browser, nebo zadejte port: -server \"SERVER,1433\".)",
         true},
        {"firma x", {"-databaze="}, "demo\nx\n", "neplatná volba \"x\"", "", true},
        {"firma 0", {"-databaze="}, "demo\n0\n", "neplatná volba \"0\"", "", true},
        {"firma za koncem seznamu", {"-databaze="}, "demo\n4\n", "neplatná volba \"4\"", "", true},
        {"bez serveru", {"-server="}, "", "bez SQL serveru nelze pokračovat", "", false},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        const fs::path ven = test::novaSlozka("chyba");
        std::vector<std::string> a = {program, "-konzole",   "-server",    server(),    "-uzivatel",
                                      "demo",  "-vystup",    ven.string(), "-databaze", "Data0001",
                                      "-od",   "2024-01-01", "-do",        "2024-12-31"};
        a.insert(a.end(), p.navic.begin(), p.navic.end());
        const auto d = podpora::spust({.argv = a, .vstup = p.vstup});
        EXPECT_EQ(d.status, 1) << d.vystup;
        const std::string konec = p.interaktivni ? "\n\nEnter = konec " : "\n";
        ASSERT_TRUE(d.vystup.ends_with(konec)) << d.vystup;
        const std::string vystup = d.vystup.substr(0, d.vystup.size() - konec.size());
        const auto k = vystup.rfind("CHYBA: ");
        ASSERT_NE(k, std::string::npos) << d.vystup;
        const std::string zprava = vystup.substr(k + 7);
        EXPECT_TRUE(zprava.starts_with(p.zacatek)) << zprava;
        EXPECT_TRUE(zprava.ends_with(p.konec)) << zprava;
        if (p.konec.empty()) {
            EXPECT_EQ(zprava, p.zacatek);
        }
        // A hint comes only with the error it explains.
        for (const std::string_view rada : {"(chyba 4060", "Zkoušeno TCP/IP"})
            EXPECT_EQ(obsahuje(zprava, rada), obsahuje(p.konec, rada)) << rada << ": " << zprava;
        EXPECT_TRUE(fs::is_empty(ven)) << "nic se nezapisuje";
    }
}

// The disk fills up while the PDFs are cut, and with them their packages are written. A full
// file system needs root to make, so the process's file-size limit stands in for it (prlimit
// --fsize; the program ignores SIGXFSZ): the first package write past it fails as it would on a
// full disk, with EFBIG in place of ENOSPC. The console output stays below the limit. The export
// folder, made before the cut, goes with the folders made for it: no package was finished.
TEST_F(halvidor, plnyDiskPriRezaniKonciChybouBezDocasnychSouboru) {
    const auto obdobi =
        variosim::spoctiObdobi(test::data(), "Data0001", "2024-01-01", "2024-12-31");
    ASSERT_TRUE(obdobi);
    const fs::path slozka = test::novaSlozka("plny-disk");
    test::tiskniSouhrn(slozka / "souhrn.pdf", obdobi->Cisla);
    const fs::path tmp = slozka / "tmp", ven = slozka / "ven";
    fs::create_directory(tmp);

    const auto puvodni = std::signal(SIGXFSZ, SIG_DFL);  // inherited through exec
    const auto d =
        podpora::spust({.argv = {"/usr/bin/prlimit", "--fsize=8192", "--", program, "-konzole",
                                 "-server", server(), "-uzivatel", "demo", "-databaze", "Data0001",
                                 "-od", "2024-01-01", "-do", "2024-12-31", "-vystup", ven.string(),
                                 "-pdf", (slozka / "souhrn.pdf").string()},
                        .vstup = "demo\n",
                        .prostredi = {{"TMPDIR", tmp.string()}}});
    std::signal(SIGXFSZ, puvodni);
    EXPECT_EQ(d.status, 1) << d.vystup << d.chyby;
    const auto k = d.vystup.rfind("\nCHYBA: ");
    ASSERT_NE(k, std::string::npos) << d.vystup;
    const std::string zprava = d.vystup.substr(k + 8);
    // The CSV files and the PDFs are written side by side; whichever passes the limit first.
    EXPECT_TRUE(zprava.starts_with("zápis balíku: " + ven.string() + "/")) << zprava;
    EXPECT_EQ(zprava.substr(zprava.rfind(": ")), ": " + zaklad::textChybyErrno(EFBIG) + "\n");
    EXPECT_TRUE(obsahuje(d.vystup, "\nRozděluji souhrn.pdf…\n"));
    EXPECT_TRUE(fs::is_empty(tmp)) << "dočasné soubory zůstaly";
    EXPECT_TRUE(!fs::exists(ven) || fs::is_empty(ven)) << "exportní složka ani protokol nevznikly";
}

// Ctrl+C (or a request to end) while the PDFs are cut, and their packages written beside the
// cut, ends the program as the signal would, but the packages' temporary files go first, and
// the export folder they leave empty with them.
TEST_F(halvidor, preruseniPriRezaniNenechaDocasneSoubory) {
    const auto obdobi =
        variosim::spoctiObdobi(test::data(), "Data0001", "2024-01-01", "2024-12-31");
    ASSERT_TRUE(obdobi);
    const fs::path slozka = test::novaSlozka("preruseni");
    test::tiskniSouhrn(slozka / "souhrn.pdf", obdobi->Cisla);
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        const fs::path tmp = slozka / "tmp", ven = slozka / "ven";
        fs::create_directory(tmp);
        // Held as it is about to begin the second PDF package: the first is being written, the
        // data package's CSV files are, and the cut cannot end before the signal lands.
        podpora::proces behProgramu(
            {.argv = {program, "-konzole", "-server", server(), "-uzivatel", "demo", "-databaze",
                      "Data0001", "-od", "2024-01-01", "-do", "2024-12-31", "-vystup", ven.string(),
                      "-max", "0.2", "-pdf", (slozka / "souhrn.pdf").string()},
             .vstup = "demo\n",
             .prostredi = {{"TMPDIR", tmp.string()}},
             .zadrz = podpora::zadrzeni{.druh = podpora::operace::zalozeniSouboru,
                                        .plati =
                                            [](std::string_view c) {
                                                return c.contains("/lumora-originaly-") &&
                                                       c.ends_with("-02.zip.tmp");
                                            },
                                        .kolikata = 1}});
        const auto drzeny = behProgramu.cekejNaZadrzeni();
        std::vector<fs::path> rozepsane;
        std::error_code e;
        for (const auto& f : fs::recursive_directory_iterator(ven, e))
            if (f.path().extension() == ".tmp") rozepsane.push_back(f.path());
        behProgramu.posli(signal);
        const auto d = behProgramu.dokonci();
        ASSERT_TRUE(drzeny) << "řezání neběželo" << d.vystup << d.chyby;
        ASSERT_GE(rozepsane.size(), 2u) << *drzeny;
        EXPECT_TRUE(d.signal == signal) << d.status << " " << d.signal << d.chyby;
        EXPECT_TRUE(fs::is_empty(tmp)) << "dočasné soubory zůstaly";
        EXPECT_TRUE(!fs::exists(ven) || fs::is_empty(ven))
            << "rozepsané balíky nebo jejich složka zůstaly";
        fs::remove_all(tmp);
    }
}

// Ctrl+C (or a request to end) while the packages take their names: the temporary files go;
// the packages named before it stay whole, in a folder whose name says the export is not.
TEST_F(halvidor, preruseniPriZapisuBalikuNenechaRozepsanySoubor) {
    const auto obdobi =
        variosim::spoctiObdobi(test::data(), "Data0001", "2022-01-01", "2025-12-31");
    ASSERT_TRUE(obdobi);
    const fs::path slozka = test::novaSlozka("preruseni-baliku");
    test::tiskniSouhrn(slozka / "souhrn.pdf", obdobi->Cisla);
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        const fs::path tmp = slozka / "tmp", ven = slozka / "ven";
        fs::create_directory(tmp);
        // Packages are written side by side and take their names in order, the data package
        // first: held as the second PDF package is about to take its name, while the data
        // package and the first PDF package have theirs and the pool writes the next ones.
        podpora::proces behProgramu(
            {.argv = {program, "-konzole", "-server", server(), "-uzivatel", "demo", "-databaze",
                      "Data0001", "-od", "2022-01-01", "-do", "2025-12-31", "-vystup", ven.string(),
                      "-max", "0.5", "-pdf", (slozka / "souhrn.pdf").string()},
             .vstup = "demo\n",
             .prostredi = {{"TMPDIR", tmp.string()}},
             .zadrz = podpora::zadrzeni{.druh = podpora::operace::prejmenovani,
                                        .plati =
                                            [](std::string_view c) {
                                                return c.contains("/lumora-originaly-") &&
                                                       c.ends_with(".zip");
                                            },
                                        .kolikata = 2}});
        const auto drzeny = behProgramu.cekejNaZadrzeni();
        const fs::path docasny = drzeny ? fs::path(*drzeny + ".tmp") : fs::path();
        const bool rozepsany = drzeny && fs::exists(docasny);
        behProgramu.posli(signal);
        const auto d = behProgramu.dokonci();
        ASSERT_TRUE(drzeny) << "zápis balíku neběžel" << d.vystup << d.chyby;
        ASSERT_TRUE(rozepsany) << docasny;
        EXPECT_TRUE(d.signal == signal) << d.status << " " << d.signal << d.vystup;
        EXPECT_FALSE(fs::exists(docasny));
        EXPECT_FALSE(fs::exists(docasny.parent_path())) << "rozpracovaná složka zůstala";
        const auto stav = test::prohledniVystup(ven, tmp, true);
        EXPECT_EQ(stav.poruseni, std::vector<std::string>{});
        EXPECT_TRUE(stav.hotove.empty());
        ASSERT_EQ(stav.neuplne.size(), 1u);
        const fs::path exportni = stav.neuplne[0];
        EXPECT_EQ(exportni.string(), docasny.parent_path().string().substr(
                                         0, docasny.parent_path().string().size() - 13) +
                                         "-neuplne");
        std::vector<std::string> pdfBaliky;
        for (const auto& f : fs::directory_iterator(exportni)) {
            EXPECT_EQ(f.path().extension(), ".zip") << f.path();
            test::obsahZipu(f.path());
            if (f.path().filename().string().starts_with("lumora-originaly-"))
                pdfBaliky.push_back(f.path().filename().string());
        }
        EXPECT_TRUE(
            fs::exists(exportni / "lumora-import-vario-data0001-2022-01-01-2025-12-31.zip"));
        // Only the packages before the one interrupted, without a gap: 01zNN.
        ASSERT_EQ(pdfBaliky.size(), 1u);
        EXPECT_NE(pdfBaliky[0].find("-01z"), std::string::npos) << pdfBaliky[0];
        EXPECT_TRUE(fs::is_empty(tmp)) << "dočasné soubory zůstaly";
        fs::remove_all(tmp);
        fs::remove_all(ven);
    }
}

// Standard output is a pipe whose reader goes away once the wizard asks for the password, as
// when the output goes through `head` and head has what it wanted. Everything printed after
// that meets a closed pipe (EPIPE; SIGPIPE is ignored), which is said once on standard error;
// the transfer goes on, and the protocol gets every line.
TEST_F(halvidor, zavrenyVystupZastaviVypisNePrevod) {
    const fs::path slozka = test::novaSlozka("zavreny-vystup");
    const fs::path ven = slozka / "ven", chyby = slozka / "chyby.txt";
    std::vector<std::string> a = {program, "-konzole",   "-server",  server(),    "-uzivatel",
                                  "demo",  "-databaze",  "Data0001", "-od",       "2024-01-01",
                                  "-do",   "2024-03-31", "-vystup",  ven.string()};
    int ven_[2], vstup[2];
    ASSERT_EQ(pipe2(ven_, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(vstup, O_CLOEXEC), 0);
    posix_spawn_file_actions_t akce;
    posix_spawn_file_actions_init(&akce);
    posix_spawn_file_actions_adddup2(&akce, vstup[0], 0);
    posix_spawn_file_actions_adddup2(&akce, ven_[1], 1);
    posix_spawn_file_actions_addopen(&akce, 2, chyby.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The child gets SIGPIPE as the test process has it: the default, which would end it.
    posix_spawnattr_t atributy;
    posix_spawnattr_init(&atributy);
    sigset_t vychozi;
    sigemptyset(&vychozi);
    sigaddset(&vychozi, SIGPIPE);
    posix_spawnattr_setsigdefault(&atributy, &vychozi);
    posix_spawnattr_setflags(&atributy, POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> argv;
    for (auto& x : a) argv.push_back(x.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &akce, &atributy, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&akce);
    posix_spawnattr_destroy(&atributy);
    close(ven_[1]);
    close(vstup[0]);
    std::string vytisteno;
    char b[4096];
    while (!obsahuje(vytisteno, "Heslo SQL účtu demo: ")) {
        const ssize_t n = read(ven_[0], b, sizeof b);
        if (n <= 0) break;
        vytisteno.append(b, static_cast<std::size_t>(n));
    }
    close(ven_[0]);
    ASSERT_EQ(write(vstup[1], "demo\n", 5), 5);
    close(vstup[1]);
    int stav = 0;
    ASSERT_EQ(waitpid(pid, &stav, 0), pid);
    ASSERT_TRUE(WIFEXITED(stav)) << "signál " << WTERMSIG(stav);
    EXPECT_EQ(WEXITSTATUS(stav), 0);
    EXPECT_EQ(podpora::ctiSoubor(chyby),
              "CHYBA: do konzole nelze psát: " + zaklad::textChybyErrno(EPIPE) +
                  " – převod pokračuje, celý výpis bude v protokolu\n");
    const auto exporty = test::exportniSlozky(ven);
    ASSERT_EQ(exporty.size(), 1u);
    const auto stavVen = test::prohledniVystup(ven, platforma::docasnaSlozka(), false);
    EXPECT_EQ(stavVen.poruseni, std::vector<std::string>{});
    const auto protokol = test::radkyProtokolu(exporty[0] / "protokol.txt");
    ASSERT_GT(protokol.size(), 8u);
    EXPECT_EQ(protokol[4], test::radky(vytisteno)[0]) << "první řádek, který se ještě vypsal";
    EXPECT_EQ(std::ranges::count(protokol, "Hotovo – složka " + exporty[0].string() + ":"), 1);
}

// A write to protokol.txt that the system reports done but loses (strace makes every write to
// the file "succeed" without writing): the protocol is read back before it takes its name, the
// export is not whole, and its folder takes the incomplete name with the protocol that says so.
TEST_F(halvidor, ztracenyZapisProtokoluSeNajdePriCteniZpet) {
    const fs::path ven = test::novaSlozka("ztraceny-zapis") / "ven";
    const auto spust = [&] {
        // strace follows a path only as named, so both minutes the run may fall in are named.
        const auto t = std::time(nullptr);
        std::vector<std::string> a = {"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null"};
        for (const std::time_t posun : {0, 60}) {
            const std::time_t kdy = t + posun;
            std::tm m{};
            localtime_r(&kdy, &m);
            a.push_back("-P");
            a.push_back(
                (ven /
                 fmt::format("{:04}{:02}{:02}_{:02}{:02}_export.rozpracovano", m.tm_year + 1900,
                             m.tm_mon + 1, m.tm_mday, m.tm_hour, m.tm_min) /
                 "protokol.txt.tmp")
                    .string());
        }
        for (const std::string& x : std::vector<std::string>{
                 "-e", "trace=write", "-e", "inject=write:retval=1", "--", program, "-konzole",
                 "-server", server(), "-uzivatel", "demo", "-databaze", "Data0001", "-od",
                 "2024-01-01", "-do", "2024-01-31", "-vystup", ven.string()})
            a.push_back(x);
        return podpora::spust({.argv = a, .vstup = "demo\n"});
    };
    const auto d = spust();
    ASSERT_EQ(d.status, 1) << d.vystup << d.chyby;
    const auto stav = test::prohledniVystup(ven, platforma::docasnaSlozka(), false);
    EXPECT_EQ(stav.poruseni, std::vector<std::string>{});
    EXPECT_TRUE(stav.hotove.empty());
    ASSERT_EQ(stav.neuplne.size(), 1u);
    const std::string neuplna = stav.neuplne[0].string();
    const std::string rozpracovana = neuplna.substr(0, neuplna.size() - 8) + ".rozpracovano";
    const auto radky = test::radky(d.vystup.substr(0, d.vystup.size() - 1));
    ASSERT_GE(radky.size(), 4u);
    const std::string chyba = radky.back();
    const std::string zacatek = "CHYBA: protokol nelze zapsat do " + rozpracovana +
                                "/protokol.txt: ověření po zápisu: soubor má 0 bajtů místo ";
    ASSERT_TRUE(chyba.starts_with(zacatek)) << d.vystup;
    EXPECT_GT(std::stoi(chyba.substr(zacatek.size())), 100);
    EXPECT_EQ(std::vector(radky.end() - 4, radky.end() - 1),
              (std::vector<std::string>{
                  "Neúplný export – do portálu ho nenahrávejte. Složka " + neuplna + ":",
                  "  1. lumora-import-vario-data0001-2024-01-01-2024-01-31.zip (0.0 MB)",
                  "Balíky jsou celé, export se ale nepodařilo dokončit."}));
    // The protocol of the incomplete folder is a file strace left alone, whole.
    const auto protokol = test::radkyProtokolu(fs::path(neuplna) / "protokol.txt");
    ASSERT_GT(protokol.size(), 4u);
    EXPECT_EQ(std::vector(protokol.begin() + 4, protokol.end()),
              bez(radky, "Heslo SQL účtu demo: "));
}

// Ctrl+C, SIGTERM or a closed terminal when the last line is out: the program is then writing
// its protocol and naming its folder. Whatever it was at, nothing temporary stays and no folder
// looks whole that is not; the folder is either whole or named incomplete.
TEST_F(halvidor, preruseniPoPoslednimRadkuNenechaNicNeuplnehoJakoHotove) {
    const auto obdobi =
        variosim::spoctiObdobi(test::data(), "Data0001", "2022-01-01", "2025-12-31");
    ASSERT_TRUE(obdobi);
    const fs::path slozka = test::novaSlozka("po-poslednim");
    test::tiskniSouhrn(slozka / "souhrn.pdf", obdobi->Cisla);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        const fs::path tmp = slozka / "tmp", ven = slozka / "ven";
        fs::create_directories(tmp);
        podpora::proces p(
            {.argv = {program, "-konzole", "-server", server(), "-uzivatel", "demo", "-databaze",
                      "Data0001", "-od", "2022-01-01", "-do", "2025-12-31", "-vystup", ven.string(),
                      "-max", "0.5", "-pdf", (slozka / "souhrn.pdf").string()},
             .vstup = "demo\n",
             .prostredi = {{"TMPDIR", tmp.string()}}});
        ASSERT_TRUE(podpora::cekej(
            [&] { return !p.bezi() || obsahuje(p.vystup(), "\nSoučet pro kontrolu s Variem: "); }));
        p.posli(signal);
        const auto d = p.dokonci();
        ASSERT_TRUE(obsahuje(d.vystup, "\nSoučet pro kontrolu s Variem: ")) << d.vystup;
        EXPECT_TRUE(d.signal == signal || d.status == 0) << d.status << " " << d.signal;
        const auto stav = test::prohledniVystup(ven, tmp, true);
        EXPECT_EQ(stav.poruseni, std::vector<std::string>{});
        EXPECT_TRUE(stav.rozpracovane.empty());
        EXPECT_EQ(stav.hotove.size() + stav.neuplne.size(), 1u);
        fs::remove_all(ven);
        fs::remove_all(tmp);
    }
}

// Text from the database cannot forge lines: an invoice number holding CR LF (in the list of
// invoices without PDF) and a company name holding one (in the wizard's list) are printed and
// recorded with the characters made visible, so the protocol has as many lines as with plain
// values; the CSV keeps the number's exact bytes.
TEST_F(halvidor, textZDatabazeNepadelaRadkyProtokolu) {
    const auto obdobi =
        variosim::spoctiObdobi(test::data(), "Data0001", "2024-01-01", "2024-12-31");
    ASSERT_TRUE(obdobi);
    ASSERT_GT(obdobi->Cisla.size(), 3u);
    const std::string puvodni = obdobi->Cisla[1];
    const std::string zlomyslne = "FV\"2024;9010\r\nX";
    const fs::path slozka = test::novaSlozka("zlomyslna-data");
    fs::create_directories(slozka / "data");
    for (const char* f : {"Firmy.sqlite", "Data0001.sqlite"})
        fs::copy_file(test::data() / f, slozka / "data" / f);
    const auto sql = [&](const std::string& soubor, const std::string& prikaz) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((slozka / "data" / soubor).c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, prikaz.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << prikaz << sqlite3_errmsg(db);
        sqlite3_close(db);
    };
    for (const char* t : {"Doklady", "Polozky_dokladu"})
        sql("Data0001.sqlite",
            fmt::format("UPDATE {} SET Cislo_dokladu = 'FV\"2024;9010' || char(13, 10) || 'X' "
                        "WHERE Cislo_dokladu = '{}'",
                        t, puvodni));
    sql("Firmy.sqlite",
        "UPDATE Data SET Firma = Firma || char(13, 10) || 'Vybráno: Data0002' WHERE Data = 1");
    // The summary PDF lacks that invoice, so its number is listed among those without a PDF.
    std::vector<std::string> tisk = obdobi->Cisla;
    tisk.erase(tisk.begin() + 1);
    test::tiskniSouhrn(slozka / "souhrn.pdf", tisk);

    const auto behni = [&](const fs::path& ven) {
        return podpora::spust({.argv = {program, "-konzole", "-server", server(), "-uzivatel",
                                        "demo", "-od", "2024-01-01", "-do", "2024-12-31", "-vystup",
                                        ven.string(), "-pdf", (slozka / "souhrn.pdf").string()},
                               .vstup = "demo\n1\n"});
    };
    const auto bezne = behni(slozka / "bezne");
    ASSERT_EQ(bezne.status, 0) << bezne.vystup;
    variosim::nastaveni n;
    n.Data = slozka / "data";
    spust(n);
    const auto d = behni(slozka / "ven");
    ASSERT_EQ(d.status, 0) << d.vystup;

    const auto exporty = test::exportniSlozky(slozka / "ven");
    ASSERT_EQ(exporty.size(), 1u);
    const auto protokol = test::radkyProtokolu(exporty[0] / "protokol.txt");
    const auto protokolBezne =
        test::radkyProtokolu(test::exportniSlozky(slozka / "bezne").at(0) / "protokol.txt");
    EXPECT_EQ(protokol.size(), protokolBezne.size());
    EXPECT_EQ(std::ranges::count_if(protokol,
                                    [](const std::string& r) {
                                        return r.starts_with("  bez PDF: ") &&
                                               obsahuje(r, R"(FV"2024;9010\r\nX)");
                                    }),
              1);
    EXPECT_EQ(std::ranges::count_if(protokol,
                                    [](const std::string& r) {
                                        return r.starts_with("   1) Data0001  ") &&
                                               r.ends_with(R"(\r\nVybráno: Data0002)");
                                    }),
              1);
    EXPECT_EQ(std::ranges::count_if(
                  protokol, [](const std::string& r) { return r.starts_with("Vybráno: "); }),
              1);
    // The console shows the same lines as the protocol holds: none of them broken.
    const auto vytisteno = test::radky(d.vystup);
    for (const auto& r : protokol) {
        if (r.starts_with("  bez PDF: ")) {
            EXPECT_NE(std::ranges::find(vytisteno, r), vytisteno.end()) << r;
        }
    }
    for (const auto& r : protokol) EXPECT_EQ(r.find_first_of("\r\n"), std::string::npos) << r;
    const auto data =
        test::obsahZipu(exporty[0] / "lumora-import-vario-data0001-2024-01-01-2024-12-31.zip");
    EXPECT_TRUE(obsahuje(data.at("faktury.csv"), "\r\n\"FV\"\"2024;9010\r\nX\";"));
    const auto faktury = test::radkyCsv(data.at("faktury.csv"));
    EXPECT_EQ(faktury.at(2).at(0), zlomyslne);
}

// The real program killed at random moments of a transfer with several packages: SIGKILL,
// which nothing can catch, and SIGINT, SIGTERM and SIGHUP, which it handles. After each kill the
// output folder must keep the rules test::prohledniVystup checks (nothing looks whole that is
// not), after one of the signals it handles no spool and no work folder may stay either, and
// after the next run, which must succeed, nothing of the killed one may be left unmarked or
// temporary. The moments are the loop's input, drawn from a seed: half of them the time since
// the start, within what a whole run takes, half a random line of a whole run's output and up
// to two milliseconds more. Every verdict waits for a run to end.
// HALVIDOR_ZABITI (how many runs, 40), HALVIDOR_ZABITI_SEMENO (the seed, 26) and
// HALVIDOR_ZABITI_FAKTUR (a bigger data set of that many invoices) make the long run of
// bench/zabiti/zabiti.sh.
TEST_F(halvidor, zabitiVNahodnychChvilichNenechaNicNeuplnehoJakoHotove) {
    const auto cislo = [](const char* promenna, long long vychozi) {
        const char* h = std::getenv(promenna);
        return h && *h ? std::stoll(h) : vychozi;
    };
    const long long behu = cislo("HALVIDOR_ZABITI", 40);
    const auto semeno = static_cast<std::uint64_t>(cislo("HALVIDOR_ZABITI_SEMENO", 26));
    const long long faktur = cislo("HALVIDOR_ZABITI_FAKTUR", 0);
    const fs::path slozka = test::novaSlozka("zabiti");
    fs::path data = test::data();
    std::string od = "2024-01-01", do_ = "2024-12-31", max = "0.2";
    if (faktur > 0) {
        data = slozka / "data";
        const auto r = variosim::generujData(data, {.Firmy = 1,
                                                    .Faktur = static_cast<int>(faktur),
                                                    .Polozek = static_cast<int>(4 * faktur),
                                                    .Seed = semeno});
        ASSERT_TRUE(r) << r.error().zprava;
        variosim::nastaveni n;
        n.Data = data;
        spust(n);
        od = "2022-01-01";
        do_ = "2025-12-31";
        max = "2";
    }
    const auto obdobi = variosim::spoctiObdobi(data, "Data0001", od, do_);
    ASSERT_TRUE(obdobi);
    test::tiskniSouhrn(slozka / "souhrn.pdf", obdobi->Cisla);
    const fs::path tmp = slozka / "tmp", ven = slozka / "ven";
    fs::create_directories(tmp);
    const podpora::zadani zadani{
        .argv = {program, "-konzole", "-server", server(), "-uzivatel", "demo", "-databaze",
                 "Data0001", "-od", od, "-do", do_, "-vystup", ven.string(), "-max", max, "-pdf",
                 (slozka / "souhrn.pdf").string()},
        .vstup = "demo\n",
        .prostredi = {{"TMPDIR", tmp.string()}}};
    std::set<std::string> overene, znamePozustatky;
    std::vector<std::string> poruseni;
    const auto prohledni = [&](bool poDalsim, const std::string& co) {
        auto stav = test::prohledniVystup(ven, tmp, poDalsim, &overene);
        for (auto& p : stav.poruseni) poruseni.push_back(co + ": " + p);
        return stav;
    };

    // Two whole runs; the quicker one bounds the moments (the first may find cold caches).
    auto trvani = std::chrono::steady_clock::duration::max();
    podpora::beh cely;
    for (int k = 0; k < 2; ++k) {
        const auto zacatek = std::chrono::steady_clock::now();
        cely = podpora::spust(zadani);
        trvani = std::min(trvani, std::chrono::steady_clock::now() - zacatek);
        ASSERT_EQ(cely.status, 0) << cely.vystup;
    }
    const std::size_t radku = test::radky(cely.vystup).size();
    ASSERT_GT(prohledni(true, "celý běh").hotove.size(), 0u);
    const auto baliku = std::ranges::count_if(test::radky(cely.vystup), [](const std::string& r) {
        return r.find(". lumora-") != std::string::npos;
    });
    ASSERT_GE(baliku, 4) << "několik balíků";

    std::mt19937_64 nahoda(semeno);
    const int signaly[] = {SIGKILL, SIGKILL, SIGKILL, SIGINT, SIGTERM, SIGHUP};
    const auto mikrosekund = std::chrono::duration_cast<std::chrono::microseconds>(trvani).count();
    long long zabito = 0, dobehlo = 0;
    for (long long i = 0; i < behu; ++i) {
        const int signal = signaly[nahoda() % std::size(signaly)];
        const bool podleRadku = nahoda() % 2 == 0;
        const std::size_t radek = 1 + nahoda() % radku;
        const auto cekat =
            std::chrono::microseconds(podleRadku ? nahoda() % 2000 : nahoda() % (mikrosekund + 1));
        const std::string co =
            fmt::format("běh {} ({}, {} {} µs)", i, strsignal(signal),
                        podleRadku ? fmt::format("řádek {} +", radek) : "", cekat.count());
        {
            podpora::proces obet(zadani);
            if (podleRadku)
                podpora::cekej(
                    [&] { return !obet.bezi() || test::radky(obet.vystup()).size() > radek; });
            std::this_thread::sleep_for(cekat);
            obet.posli(signal);
            const auto b = obet.dokonci();
            if (b.signal == signal) {
                ++zabito;
            } else {
                ++dobehlo;
                if (b.status != 0) poruseni.push_back(co + ": skončil " + std::to_string(b.status));
            }
            const auto stav = prohledni(false, co);
            // What the program catches, it cleans up itself: nothing new may stay.
            for (const auto& slozky : {stav.rozpracovane, stav.zrody})
                for (const auto& r : slozky)
                    if (znamePozustatky.insert(r.string()).second && signal != SIGKILL)
                        poruseni.push_back(co + ": zůstala " + r.string());
            for (const auto& d : fs::directory_iterator(tmp))
                if (znamePozustatky.insert(d.path().string()).second && signal != SIGKILL)
                    poruseni.push_back(co + ": zůstalo " + d.path().string());
        }
        const auto dalsi = podpora::spust(zadani);
        if (dalsi.status != 0) poruseni.push_back(co + ", další běh: " + dalsi.vystup);
        for (const auto& r : prohledni(true, co + ", po dalším běhu").rozpracovane)
            znamePozustatky.insert(r.string());
    }
    const auto konec = prohledni(true, "nakonec");
    // Work folders without a marker stay where SIGKILL came between the marker and the folder's
    // rename (or before the marker was written): named unfinished, but nobody's to tidy.
    std::cout << "zabití: " << zabito << ", doběhlo před signálem: " << dobehlo
              << ", hotových složek: " << konec.hotove.size()
              << ", neúplných: " << konec.neuplne.size()
              << ", rozpracovaných bez značky: " << konec.rozpracovane.size()
              << ", porušení: " << poruseni.size() << "\n";
    RecordProperty("zabiti", std::to_string(zabito));
    RecordProperty("poruseni", std::to_string(poruseni.size()));
    EXPECT_EQ(poruseni, std::vector<std::string>{});
    EXPECT_GT(zabito, behu / 3) << "běhy mají končit signálem, ne samy";
}

TEST_F(halvidor, chybnyPrikazovyRadekVypisePouziti) {
    const struct {
        std::vector<std::string> argumenty;
        int status;
        std::string_view prvniRadek;
    } pripady[] = {
        {{"-max", "5,5", "-konzole"},
         2,
         "neplatná hodnota \"5,5\" u volby -max: čekám číslo s desetinnou tečkou, např. 7 nebo "
         "2.5"},
        {{"-konzole", "-neznama"}, 2, "neznámá volba: -neznama"},
        {{"-databaze"}, 2, "volbě -databaze chybí hodnota"},
        {{"--help"}, 0, "použití: halvidor [volby] [PDF…]"},
        {{"-h", "-konzole"}, 0, "použití: halvidor [volby] [PDF…]"},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.argumenty[0]);
        auto a = p.argumenty;
        a.insert(a.begin(), program);
        const auto d = podpora::spust(a);
        EXPECT_EQ(d.status, p.status);
        EXPECT_EQ(d.vystup, "");
        EXPECT_TRUE(d.chyby.starts_with(std::string(p.prvniRadek) + "\n")) << d.chyby;
        EXPECT_TRUE(
            obsahuje(d.chyby, "\n  -konzole\n        průvodce v příkazové řádce místo okna\n"));
    }
}

// Data that reaches the present year, so that the default period (1 January of the previous
// year to today) holds invoices whenever the tests run.
class sAktualnimiDaty : public halvidor {
protected:
    static const fs::path& data() {
        static const fs::path p = [] {
            const fs::path s = test::novaSlozka("aktualni-data");
            const auto r =
                variosim::generujData(s, {.Firmy = 3,
                                          .Faktur = 90,
                                          .Polozek = 300,
                                          .Seed = 5,
                                          .OdRoku = 2022,
                                          .DoRoku = std::max(2024, tedMistne().mistni.rok)});
            if (!r) throw std::runtime_error(r.error().zprava);
            return s;
        }();
        return p;
    }
    void SetUp() override {
        halvidor::SetUp();
        spustSUcetnim(data());
        const auto t = tedMistne().mistni;
        od_ = datumKratce(pulnoc(t.rok - 1, 1, 1));
        do_ = datumKratce(t);
        obdobi_ = *variosim::spoctiObdobi(data(), "Data0001", datumIso(pulnoc(t.rok - 1, 1, 1)),
                                          datumIso(t));
        ASSERT_FALSE(obdobi_.Cisla.empty());
    }
    std::string od_, do_;
    variosim::souhrnObdobi obdobi_;
};

TEST_F(sAktualnimiDaty, pruvodceVTerminaluSkryjeHeslo) {
    const fs::path slozka = test::novaSlozka("terminal");
    test::tiskniSouhrn(slozka / "souhrn.pdf", obdobi_.Cisla);
    const auto d = podpora::spust(
        {.argv = {program, "-konzole", "-server", server(), "-uzivatel", "ucetni", "-vystup",
                  (slozka / "ven").string()},
         .terminal = std::vector<podpora::krok>{
             {"Heslo SQL účtu ucetni: ", std::string(heslo)},
             {"Vyberte firmu (číslo řádku) [1]: ", "1"},
             {fmt::format("Od data vystavení [{}]: ", od_), ""},
             {fmt::format("Do data vystavení [{}]: ", do_), ""},
             {"Cesta k souhrnnému PDF z Varia nebo složce s PDF (Enter = jen data): ",
              (slozka / "souhrn.pdf").string()},
             {"Enter = konec ", ""}}});
    EXPECT_EQ(d.status, 0) << d.vystup;
    EXPECT_FALSE(obsahuje(d.vystup, heslo)) << "heslo se nesmí ukázat";
    // The terminal does echo: the company number shows, so the password's absence means something.
    EXPECT_TRUE(obsahuje(d.vystup, "Vyberte firmu (číslo řádku) [1]: 1\r\n")) << d.vystup;
    EXPECT_TRUE(obsahuje(d.vystup, "\r\nFirmy ve Variu:\r\n   1) Data0001  "));
    EXPECT_TRUE(obsahuje(d.vystup, "\r\nVybráno: Data0001 "));
    EXPECT_TRUE(obsahuje(d.vystup, "\r\nVydané faktury podle let (rok · počet · čísla):\r\n"));
    EXPECT_TRUE(obsahuje(d.vystup,
                         "\r\nPDF originálů je volba – portál bez nich vytvoří vlastní "
                         "PDF podle převzatých dat.\r\nNačítám knihy dokladů…"));
    EXPECT_TRUE(obsahuje(
        d.vystup, fmt::format("PDF přiřazeno {} faktur, bez PDF 0, ", obdobi_.Cisla.size())));
    // The progress of the cut and of the packages shows on the terminal, never in the protocol.
    // The text is read while the queries run; how far it got by then is shown once they end.
    EXPECT_TRUE(obsahuje(d.vystup, "souhrn.pdf: čtu text strany ")) << d.vystup;
    EXPECT_TRUE(obsahuje(d.vystup, "souhrn.pdf: vyřezávám strany ")) << d.vystup;
    EXPECT_TRUE(obsahuje(d.vystup, "  lumora-import-vario-data0001-")) << d.vystup;
    EXPECT_TRUE(obsahuje(d.vystup, " MB")) << d.vystup;
    // So do the steps that wait for the server, each before what it brings.
    const auto pred = [&](std::string_view cekani, std::string_view potom) {
        const auto c = d.vystup.find(cekani), p = d.vystup.find(potom);
        EXPECT_NE(c, std::string::npos) << cekani;
        EXPECT_LT(c, p) << cekani;
    };
    pred("Připojuji se k " + server() + " a načítám firmy…", "Firmy ve Variu:");
    pred("Načítám přehled faktur podle let…", "Vydané faktury podle let");
    pred("Načítám knihy dokladů…", "  kniha ");
    pred("Připojuji se k databázi Data0001…", "Čtu faktury ");
    pred("Čtu faktury ze serveru…", "Faktur ");

    const auto exporty = test::exportniSlozky(slozka / "ven");
    ASSERT_EQ(exporty.size(), 1u);
    const std::string protokol = podpora::ctiSoubor(exporty[0] / "protokol.txt");
    EXPECT_FALSE(obsahuje(protokol, heslo));
    EXPECT_FALSE(obsahuje(protokol, "Vyberte firmu")) << "otázky se nezaznamenávají";
    EXPECT_FALSE(obsahuje(protokol, " stran"));
    EXPECT_FALSE(obsahuje(protokol, "Připojuji se"));
    EXPECT_FALSE(obsahuje(protokol, "Načítám"));
    EXPECT_TRUE(obsahuje(protokol, "\r\nVybráno: Data0001 "));
}

TEST_F(sAktualnimiDaty, koncemVstupuBereKazdaOtazkaVychoziOdpoved) {
    const fs::path ven = test::novaSlozka("konec-vstupu");
    const auto d = podpora::spust({.argv = {program, "-konzole", "-server", server(), "-uzivatel",
                                            "demo", "-vystup", ven.string()},
                                   .vstup = "demo\n"});
    ASSERT_EQ(d.status, 0) << d.vystup;
    for (const std::string& otazka :
         {std::string("Vyberte firmu (číslo řádku) [1]: \n"),
          fmt::format("Od data vystavení [{}]: \n", od_),
          fmt::format("Do data vystavení [{}]: \n", do_),
          std::string("Cesta k souhrnnému PDF z Varia nebo složce s PDF (Enter = jen data): \n")})
        EXPECT_TRUE(obsahuje(d.vystup, otazka)) << otazka;
    EXPECT_TRUE(obsahuje(
        d.vystup, fmt::format("\nFaktur {}, položek {}, ", obdobi_.Cisla.size(), obdobi_.Polozek)));
    EXPECT_FALSE(obsahuje(d.vystup, "PDF přiřazeno")) << "bez PDF žádný souhrn PDF";
    EXPECT_FALSE(obsahuje(d.vystup, "Připojuji se")) << "čekání se ukazuje jen v terminálu";
    EXPECT_TRUE(d.vystup.ends_with("Kč\n\nEnter = konec ")) << d.vystup;
    ASSERT_EQ(test::exportniSlozky(ven).size(), 1u);
}

// Dates that SQL Server's datetime cannot hold are refused before the invoices are asked for;
// 31. 12. 9999, its last day, works as an open end.
TEST_F(halvidor, datumMimoRozsahSqlServeruAOtevrenyKonec) {
    const auto faktur = [&] {
        std::vector<nlohmann::json> v;
        for (const auto& z : log())
            if (z["udalost"] == "prikaz" && z.value("druh", "") == "faktury") v.push_back(z);
        return v;
    };
    const fs::path ven = test::novaSlozka("rozsah");
    const auto zaklad = [&](std::string od, std::string do_) {
        return podpora::spust(
            {.argv = {program, "-konzole", "-server", server(), "-uzivatel", "demo", "-databaze",
                      "Data0001", "-od", od, "-do", do_, "-vystup", ven.string()},
             .vstup = "demo\n"});
    };
    const auto d = zaklad("1. 1. 1700", "2024-12-31");
    EXPECT_EQ(d.status, 1) << d.vystup;
    EXPECT_TRUE(
        d.vystup.ends_with("\nCHYBA: datum 1. 1. 1700 je mimo rozsah SQL Serveru – "
                           "zadejte datum od 1. 1. 1753 do 31. 12. 9999\n"))
        << d.vystup;
    EXPECT_TRUE(faktur().empty()) << "faktury se nečetly";
    EXPECT_TRUE(fs::is_empty(ven));

    // The data end long before; the open end takes every invoice from 2024 on.
    const auto obdobi =
        variosim::spoctiObdobi(test::data(), "Data0001", "2024-01-01", "2099-12-31");
    ASSERT_TRUE(obdobi);
    const auto o = zaklad("2024-01-01", "31. 12. 9999");
    ASSERT_EQ(o.status, 0) << o.vystup;
    EXPECT_TRUE(obsahuje(o.vystup, fmt::format("\nFaktur {}, ", obdobi->Cisla.size()))) << o.vystup;
    const auto dotazy = faktur();
    ASSERT_EQ(dotazy.size(), 1u);
    EXPECT_EQ(dotazy[0]["parametry"], nlohmann::json::array({"20240101", "99991231"}));
    const auto exporty = test::exportniSlozky(ven);
    ASSERT_EQ(exporty.size(), 1u);
    EXPECT_TRUE(fs::exists(exporty[0] / "lumora-import-vario-data0001-2024-01-01-9999-12-31.zip"));
}

// The password is taken as typed, blanks around it included; only the line end goes.
TEST_F(halvidor, hesloSMezeramiPlatiJakJeNapsane) {
    variosim::nastaveni n;
    n.Data = test::data();
    n.Prihlaseni = variosim::vychoziPrihlaseni();
    n.Prihlaseni.push_back({"mezery", "  heslo s mezerami\t ", {"*"}, true});
    spust(n);
    const struct {
        std::string_view nazev, vstup;
        int status;
    } pripady[] = {
        {"konec radku LF", "  heslo s mezerami\t \n", 0},
        {"konec radku CR LF", "  heslo s mezerami\t \r\n", 0},
        {"bez konce radku", "  heslo s mezerami\t ", 0},
        {"orezane", "heslo s mezerami\n", 1},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        const fs::path ven = test::novaSlozka("heslo");
        const auto d =
            podpora::spust({.argv = {program, "-konzole", "-server", server(), "-uzivatel",
                                     "mezery", "-databaze", "Data0001", "-od", "2024-01-01", "-do",
                                     "2024-01-31", "-vystup", ven.string()},
                            .vstup = std::string(p.vstup)});
        EXPECT_EQ(d.status, p.status) << d.vystup;
        if (p.status == 0) {
            EXPECT_EQ(test::exportniSlozky(ven).size(), 1u);
        } else {
            EXPECT_TRUE(obsahuje(d.vystup, "\nCHYBA: databázi Data0001 nelze otevřít: "))
                << d.vystup;
        }
        EXPECT_FALSE(obsahuje(d.vystup, "heslo s mezerami"));
    }
}

// Two runs started at once in one minute: each has its own export folder with its own
// packages and protocol. A pair that straddles a minute shows nothing and is run again.
TEST_F(halvidor, dvaBehyVJedneMinuteMajiKazdySvouSlozku) {
    const auto minuta = [] { return razitkoSlozky(tedMistne().mistni); };
    for (int pokus = 0; pokus < 3; ++pokus) {
        const fs::path ven = test::novaSlozka("dva-behy");
        const std::string predtim = minuta();
        const auto beh = [&](std::string do_) {
            return std::make_unique<podpora::proces>(podpora::zadani{
                .argv = {program, "-konzole", "-server", server(), "-uzivatel", "demo", "-databaze",
                         "Data0001", "-od", "2024-01-01", "-do", do_, "-vystup", ven.string()},
                .vstup = "demo\n"});
        };
        auto a = beh("2024-06-30"), b = beh("2024-12-31");
        const auto da = a->dokonci(), db = b->dokonci();
        ASSERT_EQ(da.status, 0) << da.vystup;
        ASSERT_EQ(db.status, 0) << db.vystup;
        if (minuta() != predtim) continue;
        const auto exporty = test::exportniSlozky(ven);
        ASSERT_EQ(exporty.size(), 2u);
        EXPECT_EQ(exporty[0].filename(), predtim + "_export");
        EXPECT_EQ(exporty[1].filename(), predtim + "_export-2");
        std::set<std::string> konce;
        for (const auto& e : exporty) {
            SCOPED_TRACE(e.filename().string());
            std::vector<std::string> soubory;
            for (const auto& p : fs::directory_iterator(e)) soubory.push_back(p.path().filename());
            std::sort(soubory.begin(), soubory.end());
            ASSERT_EQ(soubory.size(), 2u);
            EXPECT_EQ(soubory[1], "protokol.txt");
            // The protocol is the one of the run whose package lies beside it.
            const std::string konec = soubory[0].substr(soubory[0].size() - 14, 10);
            konce.insert(konec);
            const auto protokol = test::radkyProtokolu(e / "protokol.txt");
            const std::string doText = konec == "2024-06-30" ? "30. 6. 2024" : "31. 12. 2024";
            EXPECT_TRUE(std::ranges::count(
                            protokol, "Čtu faktury 1. 1. 2024 – " + doText + " z Data0001…") == 1);
            EXPECT_TRUE(std::ranges::count(protokol, "Hotovo – složka " + e.string() + ":") == 1);
        }
        EXPECT_EQ(konce, (std::set<std::string>{"2024-06-30", "2024-12-31"}));
        return;
    }
    FAIL() << "tři dvojice běhů přešly přes celou minutu";
}

// The disk fills up while the PDF packages are written (the file-size limit stands in for a full
// disk, as above): nothing is left half written, no folder that looks like an export stays, and
// the program ends with the error naming the file that could not be written. The program ignores
// SIGXFSZ itself.
TEST_F(halvidor, plnyDiskPriZapisuBalikuNechaHotoveANicRozepsaneho) {
    const auto obdobi =
        variosim::spoctiObdobi(test::data(), "Data0001", "2024-01-01", "2024-12-31");
    ASSERT_TRUE(obdobi);
    const fs::path slozka = test::novaSlozka("plny-disk-baliky");
    test::tiskniSouhrn(slozka / "souhrn.pdf", obdobi->Cisla);
    const fs::path tmp = slozka / "tmp", ven = slozka / "ven";
    fs::create_directory(tmp);

    const auto puvodni = std::signal(SIGXFSZ, SIG_DFL);  // inherited through exec
    const auto d = podpora::spust({.argv = {"/usr/bin/prlimit",
                                            "--fsize=" + std::to_string(mezSouboru),
                                            "--",
                                            program,
                                            "-konzole",
                                            "-server",
                                            server(),
                                            "-uzivatel",
                                            "demo",
                                            "-databaze",
                                            "Data0001",
                                            "-od",
                                            "2024-01-01",
                                            "-do",
                                            "2024-12-31",
                                            "-vystup",
                                            ven.string(),
                                            "-max",
                                            "0.2",
                                            "-pdf",
                                            (slozka / "souhrn.pdf").string()},
                                   .vstup = "demo\n",
                                   .prostredi = {{"TMPDIR", tmp.string()}}});
    std::signal(SIGXFSZ, puvodni);
    EXPECT_EQ(d.status, 1) << d.vystup << d.chyby;
    // The first PDF package, written while the PDFs are cut, passes the limit: no package is
    // finished then (each manifest names how many there are), so none stays, nor their folder.
    const std::string prvni =
        "_export.rozpracovano/lumora-originaly-vario-data0001-2024-01-01-2024-12-31-01.zip.tmp";
    const auto k = d.vystup.rfind("\nCHYBA: zápis balíku: ");
    ASSERT_NE(k, std::string::npos) << d.vystup;
    const std::string zprava = d.vystup.substr(k + 1);
    EXPECT_TRUE(zprava.starts_with("CHYBA: zápis balíku: " + ven.string() + "/")) << zprava;
    EXPECT_TRUE(zprava.ends_with(prvni + ": " + zaklad::textChybyErrno(EFBIG) + "\n")) << zprava;
    const auto stav = test::prohledniVystup(ven, tmp, true);
    EXPECT_EQ(stav.poruseni, std::vector<std::string>{});
    EXPECT_TRUE(stav.hotove.empty() && stav.neuplne.empty()) << d.vystup;
    EXPECT_TRUE(!fs::exists(ven) || fs::is_empty(ven));
    EXPECT_TRUE(fs::is_empty(tmp)) << "dočasné soubory zůstaly";
}

// protokol.txt cannot be written (its lines alone pass the file-size limit, the packages do
// not): an error like any other, and the package stays in a folder named as incomplete, which
// cannot get its protocol either.
TEST_F(halvidor, protokolKteryNejdeZapsatJeChyba) {
    const fs::path ven = test::novaSlozka("protokol-nejde");
    std::vector<std::string> a = {
        "/usr/bin/prlimit", "--fsize=6000", "--",         program,     "-konzole",  "-server",
        server(),           "-uzivatel",    "demo",       "-databaze", "Data0001",  "-od",
        "2024-01-01",       "-do",          "2024-01-31", "-vystup",   ven.string()};
    // Each path that is not there adds a line to the log, and so to the protocol.
    for (int i = 0; i < 60; ++i)
        a.push_back(fmt::format("/neni/{}/{}.pdf", std::string(120, 'x'), i));
    const auto puvodni = std::signal(SIGXFSZ, SIG_DFL);
    // On a terminal, so that the console output is not a file the limit binds.
    const auto d = podpora::spust(
        {.argv = a, .terminal = std::vector<podpora::krok>{{"Heslo SQL účtu demo: ", "demo"}}});
    std::signal(SIGXFSZ, puvodni);
    EXPECT_EQ(d.status, 1) << d.vystup;
    const auto stav = test::prohledniVystup(ven, platforma::docasnaSlozka(), false);
    EXPECT_EQ(stav.poruseni, std::vector<std::string>{});
    EXPECT_TRUE(stav.hotove.empty());
    ASSERT_EQ(stav.neuplne.size(), 1u);
    const std::string neuplna = stav.neuplne[0].string();
    const std::string rozpracovana = neuplna.substr(0, neuplna.size() - 8) + ".rozpracovano";
    const std::string efbig = zaklad::textChybyErrno(EFBIG);
    EXPECT_TRUE(obsahuje(d.vystup, "\r\nCHYBA: protokol nelze zapsat do " + rozpracovana +
                                       "/protokol.txt: " + efbig +
                                       "\r\nCHYBA: protokol nelze "
                                       "zapsat do " +
                                       neuplna + "/protokol.txt: " + efbig + "\r\n"))
        << d.vystup;
    std::vector<std::string> naDisku;
    for (const auto& p : fs::directory_iterator(neuplna))
        naDisku.push_back(p.path().filename().string());
    std::sort(naDisku.begin(), naDisku.end());
    // None of the named PDFs was there: the list of the invoices without one stays too.
    EXPECT_EQ(naDisku,
              (std::vector<std::string>{"faktury-bez-pdf.csv",
                                        "lumora-import-vario-data0001-2024-01-01-2024-01-31.zip"}));
}

// An Enter typed ahead, still unread while the transfer runs, does not answer the last
// question: the wizard waits for an Enter typed after "Enter = konec ". (Typed ahead rather
// than typed when a line of the transfer shows, which might come after the transfer ended.)
TEST_F(sAktualnimiDaty, enterBehemPrevoduNeukonciPruvodce) {
    const fs::path slozka = test::novaSlozka("enter");
    podpora::proces p(
        {.argv = {program, "-konzole", "-server", server(), "-uzivatel", "ucetni", "-vystup",
                  (slozka / "ven").string()},
         .terminal = std::vector<podpora::krok>{
             {"Heslo SQL účtu ucetni: ", std::string(heslo)},
             {"Vyberte firmu (číslo řádku) [1]: ", "1"},
             {fmt::format("Od data vystavení [{}]: ", od_), ""},
             {fmt::format("Do data vystavení [{}]: ", do_), ""},
             // Enter for data alone, then one more typed ahead at once.
             {"Cesta k souhrnnému PDF z Varia nebo složce s PDF (Enter = jen data): ", "\n"},
         }});
    ASSERT_TRUE(podpora::cekej([&] { return !p.bezi() || obsahuje(p.vystup(), "Enter = konec "); }))
        << p.vystup();
    ASSERT_TRUE(obsahuje(p.vystup(), "Součet pro kontrolu s Variem: ")) << p.vystup();
    // A wizard that took the stray Enter ends; one that threw it away reads its terminal for
    // the next line.
    EXPECT_TRUE(podpora::cekej([&] { return !p.bezi() || p.cekaNaVstup(); }));
    EXPECT_TRUE(p.bezi()) << p.vystup();
    p.napis("\n");
    const auto d = p.dokonci();
    EXPECT_EQ(d.status, 0) << d.vystup;
    EXPECT_FALSE(d.vyprsel);
    EXPECT_EQ(test::exportniSlozky(slozka / "ven").size(), 1u);
}

// UTF-8 text as UTF-16LE, the form of every string in a LOGIN7 and a SQL batch.
std::string utf16(std::string_view t) {
    std::string v;
    for (std::size_t i = 0; i < t.size();) {
        char32_t z = 0;
        const std::size_t n = znakUtf8(t, i, z);
        i += n ? n : 1;
        if (z >= 0x10000) {
            z -= 0x10000;
            const char16_t h = static_cast<char16_t>(0xd800 + (z >> 10)),
                           l = static_cast<char16_t>(0xdc00 + (z & 0x3ff));
            v += {static_cast<char>(h & 0xff), static_cast<char>(h >> 8),
                  static_cast<char>(l & 0xff), static_cast<char>(l >> 8)};
        } else {
            v += {static_cast<char>(z & 0xff), static_cast<char>(z >> 8)};
        }
    }
    return v;
}

// A transfer through a relay that records what the program sends, against each encryption
// setting of the server: the same packages every time. Where the server can encrypt, the
// password never crosses the wire readable: not as typed, not as UTF-16, not in LOGIN7's
// nibble-swapped form; where it forces encryption, neither do the statements. Against a server
// without TLS both do, which shows that the relay sees what a listener on the network would.
TEST_F(halvidor, prevodPresPrepojkuVKazdemRezimuSifrovani) {
    using variosim::druhSifrovani;
    const fs::path slozka = test::novaSlozka("sifrovani");
    std::string zamlzene = utf16(heslo);
    for (char& c : zamlzene) {
        const auto b = static_cast<std::uint8_t>(c);
        c = static_cast<char>(static_cast<std::uint8_t>((b << 4 | b >> 4) ^ 0xa5));
    }
    const std::string formyHesla[] = {std::string(heslo), utf16(heslo), zamlzene};
    const std::string prikaz = utf16("FROM Polozky_dokladu p INNER JOIN Doklady d");
    struct pripad {
        druhSifrovani server;
        std::string_view nazev;
        bool hesloVidet, prikazyVidet;
    };
    const pripad pripady[] = {{druhSifrovani::zadne, "bez", true, true},
                              {druhSifrovani::prihlaseni, "prihlaseni", false, true},
                              {druhSifrovani::vynucene, "vynucene", false, false}};
    std::optional<std::map<std::string, std::map<std::string, std::string>>> prvni;
    for (const auto& p : pripady) {
        SCOPED_TRACE(std::string(p.nazev));
        variosim::nastaveni n;
        n.Data = test::data();
        n.Prihlaseni = variosim::vychoziPrihlaseni();
        n.Prihlaseni.push_back({"ucetni", std::string(heslo), {"*"}, true});
        n.Sifrovani = p.server;
        spust(n);
        std::string odeslano;
        {
            podpora::prepojka prepojka(port_);
            const auto d = podpora::spust(
                {.argv = {program, "-konzole", "-server",
                          fmt::format("127.0.0.1,{}", prepojka.port()), "-uzivatel", "ucetni",
                          "-databaze", "Data0001", "-od", "2024-01-01", "-do", "2024-12-31",
                          "-bezpdf", "-vystup", (slozka / p.nazev).string()},
                 .vstup = std::string(heslo) + "\n"});
            ASSERT_EQ(d.status, 0) << d.vystup << d.chyby;
            for (const auto& o : prepojka.odeslano()) odeslano += o;
        }
        const auto exporty = test::exportniSlozky(slozka / p.nazev);
        ASSERT_EQ(exporty.size(), 1u);
        std::map<std::string, std::map<std::string, std::string>> baliky;
        for (const auto& e : fs::directory_iterator(exporty[0])) {
            if (e.path().extension() != ".zip") continue;
            auto obsah = test::obsahZipu(e.path());
            // The time of the run is the one thing that may differ.
            auto m = nlohmann::json::parse(obsah.at("manifest.json"));
            EXPECT_TRUE(m.contains("vytvoreno"));
            m.erase("vytvoreno");
            obsah["manifest.json"] = m.dump();
            baliky[e.path().filename().string()] = std::move(obsah);
        }
        ASSERT_FALSE(baliky.empty());
        if (!prvni)
            prvni = baliky;
        else
            EXPECT_TRUE(baliky == *prvni) << "jiné balíky než bez šifrování";

        ASSERT_FALSE(odeslano.empty());
        EXPECT_EQ(obsahuje(odeslano, zamlzene), p.hesloVidet);
        if (!p.hesloVidet) {
            for (const auto& h : formyHesla) EXPECT_FALSE(obsahuje(odeslano, h));
        }
        EXPECT_EQ(obsahuje(odeslano, prikaz), p.prikazyVidet);
        // The server's own record of how the program logged in.
        const auto zaznamy = log();
        const auto prihlaseni = std::find_if(zaznamy.rbegin(), zaznamy.rend(), [](const auto& z) {
            return z["udalost"] == "prihlaseni";
        });
        ASSERT_NE(prihlaseni, zaznamy.rend());
        EXPECT_EQ((*prihlaseni)["sifrovani"], p.server == druhSifrovani::zadne        ? "zadne"
                                              : p.server == druhSifrovani::prihlaseni ? "prihlaseni"
                                                                                      : "cele");
    }
}

// A server that accepts the connection and never answers: the wizard ends with the Czech
// time-out after one wait for the login, which its 15 s time-out keeps within the 20 s the
// connection check has. The year overview must not make the transfer wait for it a second time.
TEST_F(halvidor, serverKteryNeodpovidaJedenCasovyLimit) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t d = sizeof a;
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(s, 8), 0);
    ASSERT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&a), &d), 0);
    const fs::path slozka = test::novaSlozka("mlci");
    podpora::proces p(
        {.argv = {program, "-konzole", "-server", fmt::format("127.0.0.1,{}", ntohs(a.sin_port)),
                  "-uzivatel", "demo", "-databaze", "Data0001", "-od", "2024-01-01", "-do",
                  "2024-12-31", "-bezpdf", "-vystup", slozka.string()},
         .vstup = "demo\n"});
    // Every connection is accepted and held open, unanswered, until the program ends.
    std::vector<int> spojeni;
    while (p.bezi()) {
        pollfd c{s, POLLIN, 0};
        if (::poll(&c, 1, 100) > 0) spojeni.push_back(::accept4(s, nullptr, nullptr, SOCK_CLOEXEC));
    }
    const auto b = p.dokonci();
    for (const int k : spojeni) ::close(k);
    ::close(s);
    EXPECT_EQ(b.status, 1) << b.vystup << b.chyby;
    EXPECT_TRUE(obsahuje(b.vystup,
                         "CHYBA: k SQL serveru se nelze připojit: SQL server "
                         "neodpověděl včas ("))
        << b.vystup;
    EXPECT_EQ(spojeni.size(), 1u);
    EXPECT_TRUE(test::exportniSlozky(slozka).empty());
}

}  // namespace

// On a terminal, as a user runs it: named PDFs that left invoices without their originals end
// with a "POZOR:" line right above the packages, and the list lies beside them.
TEST_F(halvidor, chybejiciPdfHlasiPozorPredHotovo) {
    spustSUcetnim(test::data());
    const auto obdobi =
        variosim::spoctiObdobi(test::data(), "Data0001", "2024-01-01", "2024-12-31");
    ASSERT_TRUE(obdobi && obdobi->Cisla.size() > 10);
    const fs::path slozka = test::novaSlozka("pozor");
    test::tiskniSouhrn(slozka / "souhrn.pdf",
                       std::vector(obdobi->Cisla.begin() + 4, obdobi->Cisla.end()));
    podpora::zapisSoubor(slozka / "vadny.pdf", "toto není PDF");
    const auto d = podpora::spust(
        {.argv = {program, "-konzole", "-server", server(), "-uzivatel", "ucetni", "-databaze",
                  "Data0001", "-od", "1. 1. 2024", "-do", "31. 12. 2024", "-vystup",
                  (slozka / "ven").string(), "-pdf", (slozka / "souhrn.pdf").string(), "-pdf",
                  (slozka / "vadny.pdf").string()},
         .terminal = std::vector<podpora::krok>{{"Heslo SQL účtu ucetni: ", std::string(heslo)}}});
    EXPECT_EQ(d.status, 0) << d.vystup;
    const auto exporty = test::exportniSlozky(slozka / "ven");
    ASSERT_EQ(exporty.size(), 1u);
    EXPECT_TRUE(obsahuje(
        d.vystup,
        fmt::format("\r\n  upozornění: vadny.pdf: PDF nejde přečíst: soubor je poškozený, nebo to "
                    "není PDF (error: Couldn't read xref table)\r\n\r\nPOZOR: PDF přiřazeno {} "
                    "faktur, bez PDF 4, nečitelné soubory 1 – seznam faktur bez PDF je v souboru "
                    "faktury-bez-pdf.csv.\r\n\r\nHotovo – složka {}:\r\n",
                    obdobi->Cisla.size() - 4, exporty[0].string())))
        << d.vystup;
    std::vector<std::string> chybi(obdobi->Cisla.begin(), obdobi->Cisla.begin() + 4);
    std::sort(chybi.begin(), chybi.end());
    const auto csv = test::radkyCsv(podpora::ctiSoubor(exporty[0] / "faktury-bez-pdf.csv"));
    ASSERT_EQ(csv.size(), 5u);
    for (std::size_t i = 0; i < chybi.size(); ++i) EXPECT_EQ(csv[i + 1][0], chybi[i]);
    const auto protokol = test::radkyProtokolu(exporty[0] / "protokol.txt");
    EXPECT_NE(std::find(protokol.begin(), protokol.end(),
                        "  seznam všech faktur bez PDF: faktury-bez-pdf.csv (do portálu se "
                        "nenahrává)"),
              protokol.end());
}

// A date answered that does not exist is named as such, at once: no second question follows.
TEST_F(sAktualnimiDaty, neexistujiciDatumVPruvodciSeTakNazve) {
    const fs::path ven = test::novaSlozka("datum");
    const auto d = podpora::spust({.argv = {program, "-konzole", "-server", server(), "-uzivatel",
                                            "ucetni", "-vystup", ven.string()},
                                   .terminal = std::vector<podpora::krok>{
                                       {"Heslo SQL účtu ucetni: ", std::string(heslo)},
                                       {"Vyberte firmu (číslo řádku) [1]: ", "1"},
                                       {fmt::format("Od data vystavení [{}]: ", od_), "31.2.2024"},
                                       {"Enter = konec ", ""}}});
    EXPECT_EQ(d.status, 1) << d.vystup;
    EXPECT_TRUE(obsahuje(d.vystup, "Od data vystavení [" + od_ +
                                       "]: 31.2.2024\r\nCHYBA: datum 31. 2. 2024 neexistuje – "
                                       "únor 2024 má 29 dní\r\n"))
        << d.vystup;
    EXPECT_FALSE(obsahuje(d.vystup, "Do data vystavení")) << d.vystup;
    EXPECT_TRUE(fs::is_empty(ven));
}
