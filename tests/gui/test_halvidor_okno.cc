// SPDX-License-Identifier: GPL-3.0-or-later
// The built build/halvidor opens its window on an Xvfb display of the test's own and is worked
// the way a person would: keys typed with xdotool (on a Czech desktop), message boxes found by
// their titles on the display. The sample server runs in this process; what the program did is read
// from the server's evidence log and from the files it wrote.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <regex>
#include <set>
#include <sstream>
#include <unordered_set>

#include <fmt/format.h>

#include "obrazovka.hh"
#include "platforma.hh"
#include "podpora.hh"
#include "prevod.hh"
#include "prevod_testu.hh"
#include "server_testu.hh"

using namespace zaklad;
using namespace sql;
using namespace balik;
using namespace pdf;
using namespace prevod;

namespace fs = std::filesystem;

namespace {

const std::string halvidor = HALVIDOR_BUILD_DIR "/halvidor";
constexpr std::string_view hesloUcetni = "Vario2024";

// How many colours a picture of 8-bit RGBA pixels shows.
std::size_t barevObrazu(std::string_view rgba) {
    std::unordered_set<std::uint32_t> v;
    for (std::size_t i = 0; i + 4 <= rgba.size(); i += 4) {
        std::uint32_t b = 0;
        std::memcpy(&b, rgba.data() + i, 4);
        v.insert(b);
    }
    return v.size();
}

class halvidorOkno : public test::sBezicimServerem {
protected:
    void SetUp() override {
        test::sBezicimServerem::SetUp();
        variosim::nastaveni n;
        n.Data = test::data();
        n.Prihlaseni = variosim::vychoziPrihlaseni();
        // A login with an empty password: Enter in "Heslo" is all the user types.
        n.Prihlaseni.push_back({"okno", "", {"*", "-Data0003"}, true});
        n.Prihlaseni.push_back({"sheslem", "tajne7", {"*"}, true});
        // One with a password, as the users have: the guide's pictures show it typed.
        n.Prihlaseni.push_back({"ucetni", std::string(hesloUcetni), {"*", "-Data0003"}, true});
        n.Poruchy = poruchy();
        spust(std::move(n));
        const std::string jmeno = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        prace_ = test::novaSlozka("e2e-" + jmeno);
        // A folder named as a user names one, whose blanks, "&" and parentheses would split or
        // run a shell command line: it must reach the file manager as one argument. It is the
        // folder the user guide's pictures show.
        vystup_ = prace_ / "Lumora – Pekárna & syn (2023–2024)";
        fs::create_directories(vystup_);
        fs::create_directories(prace_ / "bin");
        // The desktop's file manager as this test sees it: it writes down what it was given.
        podpora::zapisSoubor(prace_ / "bin" / "xdg-open",
                             "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" +
                                 (prace_ / "otevreno").string() + "\"\n");
        fs::permissions(prace_ / "bin" / "xdg-open", fs::perms::owner_all);
        prostredi_ = {
            {"NO_AT_BRIDGE", "1"},
            {"GDK_BACKEND", "x11"},
            // A Czech desktop, as the users have (scripts/setup.sh generates the locale).
            {"LC_ALL", "cs_CZ.UTF-8"},
            {"PATH", (prace_ / "bin").string() + ":" + std::getenv("PATH")},
            {"LSAN_OPTIONS", "suppressions=" HALVIDOR_SOURCE_DIR "/tests/gui/lsan.supp"},
        };
        naDispleji(test::displej());
    }
    virtual std::vector<variosim::porucha> poruchy() const { return {}; }

    void naDispleji(const std::string& displej) {
        displej_ = displej;
        prostredi_["DISPLAY"] = displej;
    }

    std::string server() const { return "127.0.0.1," + std::to_string(port_); }

    podpora::beh xdotool(std::vector<std::string> argumenty) const {
        argumenty.insert(argumenty.begin(), "xdotool");
        return podpora::spust({.argv = argumenty, .prostredi = {{"DISPLAY", displej_}}});
    }
    // The visible windows whose title matches, as X window ids.
    std::vector<std::string> okna(const std::string& titulek) const {
        const auto r = xdotool({"search", "--onlyvisible", "--name", titulek});
        std::vector<std::string> v;
        std::istringstream s(r.vystup);
        for (std::string id; s >> id;) v.push_back(id);
        return v;
    }
    // What the display shows, for a failure's message: the titles of its windows, and a
    // picture of it in build/test-artefakty.
    std::string naObrazovce(const std::string& jmeno) const {
        const auto r = xdotool({"search", "--onlyvisible", "--name", ".", "getwindowname", "%@"});
        podpora::spust({.argv = {"import", "-window", "root",
                                 HALVIDOR_BUILD_DIR "/test-artefakty/selhani-" + jmeno + ".png"},
                        .prostredi = {{"DISPLAY", displej_}}});
        return "okna: " + r.vystup;
    }
    std::string cekejNaOkno(const std::string& titulek) {
        std::string id;
        podpora::cekej([&] {
            const auto v = okna(titulek);
            if (!v.empty()) id = v.front();
            return !id.empty() || (program_ && !program_->bezi());
        });
        return id;
    }
    // Keys go to the window that has the input focus: the one given, made active first.
    void klavesy(const std::string& okno, const std::vector<std::string>& k) {
        ASSERT_EQ(xdotool({"windowfocus", "--sync", okno}).status, 0);
        std::vector<std::string> a = {"key", "--clearmodifiers", "--delay", "60"};
        a.insert(a.end(), k.begin(), k.end());
        ASSERT_EQ(xdotool(a).status, 0);
    }
    void napis(const std::string& text) {
        ASSERT_EQ(xdotool({"type", "--delay", "40", text}).status, 0);
    }
    int prikazu(const std::string& druh) const {
        int n = 0;
        for (const auto& z : log())
            if (z.value("udalost", "") == "prikaz" && z.value("druh", "") == druh) ++n;
        return n;
    }
    // The window's size on the screen, as xdotool reads it.
    std::pair<int, int> velikost(const std::string& okno) const {
        const auto r = xdotool({"getwindowgeometry", "--shell", okno});
        int sirka = 0, vyska = 0;
        std::istringstream s(r.vystup);
        for (std::string radek; std::getline(s, radek);) {
            if (radek.starts_with("WIDTH=")) sirka = std::stoi(radek.substr(6));
            if (radek.starts_with("HEIGHT=")) vyska = std::stoi(radek.substr(7));
        }
        return {sirka, vyska};
    }

    // Keeps a picture of a window in build/test-artefakty (the user guide takes its pictures
    // from there: scripts/snimky.sh) once two looks in a row are alike and not blank (more than
    // a few colours), so the window has drawn what it received; the main window at least its
    // smallest size.
    void kepSnimek(const std::string& okno, const std::string& jmeno, bool hlavni = true) {
        const std::map<std::string, std::optional<std::string>> x = {{"DISPLAY", displej_}};
        // The pointer in the screen's corner, off the window, shows no tooltip over it.
        ASSERT_EQ(xdotool({"mousemove", "1279", "1023"}).status, 0);
        std::string predtim, chyba;
        const bool ustaleny = podpora::cekej([&] {
            const auto s = podpora::spust(
                {.argv = {"import", "-window", okno, "-depth", "8", "rgba:-"}, .prostredi = x});
            chyba = s.chyby;
            const bool stejny = s.status == 0 && s.vystup == predtim && barevObrazu(s.vystup) > 100;
            predtim = s.vystup;
            return stejny;
        });
        EXPECT_TRUE(ustaleny) << "okno se nevykreslilo: " << chyba;
        const fs::path artefakty = fs::path(HALVIDOR_BUILD_DIR) / "test-artefakty";
        fs::create_directories(artefakty);
        // Written under a name of this run and renamed: a copy of the test running beside this
        // one, or the guide's script, never finds half a picture.
        const fs::path snimek = artefakty / jmeno;
        const fs::path docasny =
            artefakty / fmt::format("{}-{}.png", snimek.stem().string(), platforma::cisloProcesu());
        const auto s = podpora::spust({.argv = {"import", "-window", okno, "-define",
                                                "png:exclude-chunks=date,time", docasny.string()},
                                       .prostredi = x});
        ASSERT_EQ(s.status, 0) << s.chyby;
        const auto info = podpora::spust({"identify", "-format", "%w %h %k", docasny.string()});
        int sirka = 0, vyska = 0, barev = 0;
        std::istringstream(info.vystup) >> sirka >> vyska >> barev;
        if (hlavni) {
            EXPECT_GE(sirka, 760);
            EXPECT_GE(vyska, 640);
        }
        EXPECT_GT(barev, 100) << "snímek bez obsahu: " << info.vystup;
        fs::rename(docasny, snimek);
    }

    void spustProgram(std::vector<std::string> argumenty,
                      std::optional<podpora::zadrzeni> zadrz = std::nullopt) {
        argumenty.insert(argumenty.begin(), halvidor);
        program_ = std::make_unique<podpora::proces>(
            podpora::zadani{.argv = argumenty, .prostredi = prostredi_, .zadrz = std::move(zadrz)});
    }

    // A summary PDF of the period's invoices of Data0001, `stran` pages each.
    fs::path souhrn(const std::string& od, const std::string& do_, int stran = 0) {
        const auto obdobi = variosim::spoctiObdobi(test::data(), "Data0001", od, do_);
        EXPECT_TRUE(obdobi) << obdobi.error().zprava;
        std::string cisla;
        for (const auto& cislo : obdobi->Cisla) cisla += cislo + "\n";
        podpora::zapisSoubor(prace_ / "cisla.txt", cisla);
        const fs::path pdf = prace_ / "souhrn 2023–2024.pdf";
        std::vector<std::string> a = {HALVIDOR_BUILD_DIR "/souhrn-pdf", "--cisla",
                                      (prace_ / "cisla.txt").string()};
        if (stran > 0) {
            a.push_back("--delky");
            a.push_back(std::to_string(stran));
        }
        a.push_back(pdf.string());
        const auto r = podpora::spust(a);
        EXPECT_EQ(r.status, 0) << r.chyby;
        return pdf;
    }

    fs::path prace_;
    fs::path vystup_;
    std::string displej_;
    std::map<std::string, std::optional<std::string>> prostredi_;
    std::unique_ptr<podpora::proces> program_;
};

// The transfer held as it is about to create its n-th PDF package.
podpora::zadrzeni priZalozeniBaliku(int n) {
    return {.druh = podpora::operace::zalozeniSouboru,
            .plati =
                [n](std::string_view c) {
                    return c.contains("/lumora-originaly-") &&
                           c.ends_with(fmt::format("-{:02}.zip.tmp", n));
                },
            .kolikata = 1};
}

// The temporary files under a folder, packages being written among them.
std::vector<fs::path> rozepsane(const fs::path& slozka) {
    std::vector<fs::path> v;
    std::error_code e;
    for (const auto& f : fs::recursive_directory_iterator(slozka, e))
        if (f.path().extension() == ".tmp") v.push_back(f.path());
    return v;
}

}  // namespace

TEST(halvidorBezDispleje, oknoNejdeOtevritARadiKonzoli) {
    const auto r = podpora::spust(
        {.argv = {halvidor},
         .prostredi = {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.chyby.find("Halvidor: Okno nejde otevřít: "), std::string::npos) << r.chyby;
    EXPECT_NE(r.chyby.find("\n\nSpusťte s parametrem -konzole.\n"), std::string::npos) << r.chyby;
}

// Focus walks the widgets in their order; date pickers' buttons take no stop:
// server, Načíst firmy, SQL účet, Heslo, Firma, Od, Do, roky, PDF, Vybrat PDF…, Složka…,
// výstup, Změnit…, Vytvořit, Otevřít složku (when enabled), Zavřít, log.
// Started with a SQL login and no password, the window opens with the focus in "Heslo".
const std::vector<std::string> zHeslaNaOd(2, "Tab");
const std::vector<std::string> zDoNaVytvorit(7, "Tab");

TEST_F(halvidorOkno, prevodZKlavesnice) {
    // A summary PDF as VARIO prints it for the period, to be cut during the run.
    const auto obdobi =
        variosim::spoctiObdobi(test::data(), "Data0001", "2023-01-01", "2024-12-31");
    ASSERT_TRUE(obdobi) << obdobi.error().zprava;
    const fs::path pdf = souhrn("2023-01-01", "2024-12-31");

    spustProgram({"-server", server(), "-uzivatel", "okno", "-vystup", vystup_.string(), "-pdf",
                  pdf.string()});
    const std::string okno = cekejNaOkno("^Halvidor v0\\.2\\.0$");
    ASSERT_FALSE(okno.empty()) << program_->chyby();
    // It waits for the password (cekaNaHeslo proves it): nothing has connected.
    EXPECT_TRUE(log().empty());
    klavesy(okno, {"Return"});
    // Companies loaded and the first one's overview read.
    ASSERT_TRUE(podpora::cekej([&] { return prikazu("knihy") == 1; }));
    kepSnimek(okno, "okno-firmy-nactene.png");

    // Dates as a Czech user writes them, in the fields that show them the Czech way.
    klavesy(okno, zHeslaNaOd);
    napis("1. 1. 2023");
    klavesy(okno, {"Tab"});
    napis("31. 12. 2024");
    klavesy(okno, zDoNaVytvorit);
    klavesy(okno, {"space"});

    const std::string hotovo = cekejNaOkno("^(Hotovo|Převod se nepovedl)$");
    ASSERT_FALSE(hotovo.empty()) << program_->chyby() << naObrazovce("prevod");
    EXPECT_EQ(okna("^Hotovo$"), std::vector<std::string>{hotovo}) << program_->chyby();
    EXPECT_EQ(prikazu("faktury"), 1);
    kepSnimek(hotovo, "okno-hotovo.png", false);
    klavesy(hotovo, {"Return"});
    ASSERT_TRUE(podpora::cekej([&] { return okna("^Hotovo$").empty(); }));

    // The export folder with the protocol of exactly this run.
    std::vector<fs::path> slozky = test::exportniSlozky(vystup_);
    ASSERT_EQ(slozky.size(), 1u);
    EXPECT_TRUE(
        std::regex_match(slozky[0].filename().string(), std::regex(R"(\d{8}_\d{4}_export)")));
    const std::string protokol = podpora::ctiSoubor(slozky[0] / "protokol.txt");
    const std::string telo = protokol.substr(protokol.find("\r\n\r\n") + 4);
    const std::string ocekavanyZacatek = fmt::format(
        "Čtu faktury 1. 1. 2023 – 31. 12. 2024 z Data0001…\r\nFaktur {}, položek {}, "
        "odběratelů ",
        obdobi->Cisla.size(), obdobi->Polozek);
    EXPECT_TRUE(telo.starts_with(ocekavanyZacatek)) << telo;
    EXPECT_NE(telo.find(fmt::format("\r\nRozděluji {}…\r\n  faktur {}\r\n", pdf.filename().string(),
                                    obdobi->Cisla.size())),
              std::string::npos)
        << telo;
    EXPECT_NE(telo.find(fmt::format("\r\nPDF přiřazeno {} faktur, bez PDF 0, PDF mimo období "
                                    "(nepřibaleno) 0\r\n",
                                    obdobi->Cisla.size())),
              std::string::npos)
        << telo;
    EXPECT_TRUE(
        telo.ends_with("\r\nSoučet pro kontrolu s Variem: " + cz(obdobi->Soucet) + " Kč\r\n"))
        << telo;

    kepSnimek(okno, "okno-po-prevodu.png");

    // "Vytvořit" lost the focus when it was disabled, so Tab starts over at the server field;
    // fifteen stops on, past "Vytvořit", is "Otevřít složku", enabled now.
    std::vector<std::string> naOtevrit(15, "Tab");
    naOtevrit.push_back("space");
    klavesy(okno, naOtevrit);
    ASSERT_TRUE(podpora::cekej([&] { return fs::exists(prace_ / "otevreno"); }));
    EXPECT_TRUE(podpora::cekej([&] {
        return podpora::ctiSoubor(prace_ / "otevreno") == "1\n" + slozky[0].string() + "\n";
    })) << podpora::ctiSoubor(prace_ / "otevreno");

    // The console wizard in the C locale makes the same packages of the same invoices: the
    // Czech locale of the window changed no number, date or PDF.
    const fs::path konzole = prace_ / "konzole";
    const auto k =
        podpora::spust({.argv = {halvidor, "-konzole", "-server", server(), "-uzivatel", "okno",
                                 "-databaze", "Data0001", "-od", "2023-01-01", "-do", "2024-12-31",
                                 "-vystup", konzole.string(), "-pdf", pdf.string()},
                        .vstup = "\n",
                        .prostredi = {{"LC_ALL", "C"}}});
    ASSERT_EQ(k.status, 0) << k.vystup << k.chyby;
    const auto zKonzole = test::exportniSlozky(konzole);
    ASSERT_EQ(zKonzole.size(), 1u);
    const auto zipy = [](const fs::path& slozka) {
        std::set<std::string> v;
        for (const auto& e : fs::directory_iterator(slozka))
            if (e.path().extension() == ".zip") v.insert(e.path().filename().string());
        return v;
    };
    ASSERT_EQ(zipy(slozky[0]), zipy(zKonzole[0]));
    ASSERT_FALSE(zipy(slozky[0]).empty());
    const std::regex cas(R"("vytvoreno": "[^"]*")");
    for (const auto& zip : zipy(slozky[0])) {
        SCOPED_TRACE(zip);
        auto z = test::obsahZipu(slozky[0] / zip), v = test::obsahZipu(zKonzole[0] / zip);
        ASSERT_TRUE(z.contains("manifest.json"));
        for (auto* obsah : {&z, &v})
            (*obsah)["manifest.json"] = std::regex_replace((*obsah)["manifest.json"], cas, "");
        EXPECT_EQ(z.size(), v.size());
        for (const auto& [jmeno, bajty] : z) {
            SCOPED_TRACE(jmeno);
            EXPECT_TRUE(v.contains(jmeno) && v.at(jmeno) == bajty);
        }
    }
    const auto radkyOkna = test::radkyProtokolu(slozky[0] / "protokol.txt");
    const auto radkyKonzole = test::radkyProtokolu(zKonzole[0] / "protokol.txt");
    EXPECT_EQ(radkyOkna.back(), radkyKonzole.back());
    EXPECT_EQ(radkyOkna.back(), "Součet pro kontrolu s Variem: " + cz(obdobi->Soucet) + " Kč");

    // "Zavřít", the next stop, ends the program with status 0, without a question: nothing runs.
    klavesy(okno, {"Tab", "space"});
    EXPECT_EQ(program_->dokonci().status, 0) << program_->chyby();
}

// With no server given and no Vario.ini to find one in, the window waits for the user to type
// it: nothing connects to the server.
TEST_F(halvidorOkno, bezServeruCekaNaZadani) {
    spustProgram({});
    const std::string okno = cekejNaOkno("^Halvidor v0\\.2\\.0$");
    ASSERT_FALSE(okno.empty()) << program_->chyby();
    kepSnimek(okno, "okno-po-spusteni.png");
    EXPECT_TRUE(program_->bezi()) << program_->chyby();
    EXPECT_TRUE(log().empty());
}

// Started with a SQL login and no password, the window waits until the user has typed it: the
// server sees only logins with the password typed. One made at start-up would have gone with an
// empty password and been refused, and its error box would have taken the keys typed after.
TEST_F(halvidorOkno, cekaNaHeslo) {
    spustProgram({"-server", server(), "-uzivatel", "sheslem"});
    const std::string okno = cekejNaOkno("^Halvidor v0\\.2\\.0$");
    ASSERT_FALSE(okno.empty()) << program_->chyby();
    ASSERT_EQ(xdotool({"windowfocus", "--sync", okno}).status, 0);
    napis("tajne7");
    klavesy(okno, {"Return"});
    ASSERT_TRUE(podpora::cekej(
        [&] { return prikazu("knihy") == 1 || !okna("^Připojení k SQL$").empty(); }));
    ASSERT_EQ(prikazu("knihy"), 1) << program_->chyby() << naObrazovce("heslo");
    int prijatych = 0, odmitnutych = 0;
    for (const auto& z : log())
        if (z.value("udalost", "") == "prihlaseni")
            ++(z.value("prijato", false) ? prijatych : odmitnutych);
    EXPECT_GT(prijatych, 0);
    EXPECT_EQ(odmitnutych, 0);
    program_->posli(SIGTERM);
    EXPECT_EQ(program_->dokonci().status, 0) << program_->chyby();
}

// On a laptop's screen of 1366 × 768 the window opens within it, no smaller than its layout.
TEST_F(halvidorOkno, malaObrazovka) {
    const auto x = test::spustXvfb("1366x768");
    ASSERT_FALSE(x.displej.empty());
    naDispleji(x.displej);
    spustProgram({"-server", server(), "-uzivatel", "okno"});
    const std::string okno = cekejNaOkno("^Halvidor v0\\.2\\.0$");
    ASSERT_FALSE(okno.empty()) << program_->chyby();
    std::pair<int, int> v;
    ASSERT_TRUE(podpora::cekej([&] {
        v = velikost(okno);
        return v.first > 0;
    }));
    EXPECT_EQ(v.first, 900);
    EXPECT_LE(v.second, 768);
    EXPECT_GE(v.second, 640);
    kepSnimek(okno, "okno-1366x768.png");
    program_->posli(SIGTERM);
    EXPECT_EQ(program_->dokonci().status, 0) << program_->chyby();
}

// The transfer is held as it is about to create its first package, so it runs for as long as the
// questions take.
TEST_F(halvidorOkno, zavreniBehemPrevoduSeZeptaAUkonciProgramBezProtokolu) {
    spustProgram(
        {"-server", server(), "-uzivatel", "okno", "-vystup", vystup_.string()},
        podpora::zadrzeni{.druh = podpora::operace::zalozeniSouboru,
                          .plati = [](std::string_view c) { return c.ends_with(".zip.tmp"); }});
    const std::string okno = cekejNaOkno("^Halvidor v0\\.2\\.0$");
    ASSERT_FALSE(okno.empty()) << program_->chyby();
    klavesy(okno, {"Return"});
    ASSERT_TRUE(podpora::cekej([&] { return prikazu("knihy") == 1; }));
    klavesy(okno, zHeslaNaOd);
    napis("1. 1. 2023");
    klavesy(okno, {"Tab"});
    klavesy(okno, zDoNaVytvorit);
    klavesy(okno, {"space"});
    ASSERT_TRUE(program_->cekejNaZadrzeni()) << program_->chyby() << naObrazovce("zavreni");
    EXPECT_EQ(prikazu("faktury"), 1);

    // "Vytvořit" lost the focus when it was disabled; from the server field "Zavřít" is the
    // thirteenth stop, as "Načíst firmy", "Vytvořit" and "Otevřít složku" are disabled during
    // the run. It asks first; Enter answers "Ne", the default, and the run goes on.
    std::vector<std::string> naZavrit(13, "Tab");
    naZavrit.push_back("space");
    klavesy(okno, naZavrit);
    std::string otazka = cekejNaOkno("^Převod běží$");
    ASSERT_FALSE(otazka.empty()) << program_->chyby() << naObrazovce("otazka");
    kepSnimek(otazka, "okno-otazka-zavreni.png", false);
    klavesy(otazka, {"Return"});
    ASSERT_TRUE(podpora::cekej([&] { return okna("^Převod běží$").empty(); }));
    EXPECT_TRUE(program_->bezi());

    // Asked again ("Zavřít" has the focus still), "Ano", one stop on from "Ne", ends the
    // program at once.
    klavesy(okno, {"space"});
    otazka = cekejNaOkno("^Převod běží$");
    ASSERT_FALSE(otazka.empty()) << program_->chyby() << naObrazovce("otazka2");
    klavesy(otazka, {"Tab", "space"});
    EXPECT_EQ(program_->dokonci().status, 0) << program_->chyby();
    EXPECT_TRUE(okna("^Hotovo$").empty());
    // The run was abandoned before its first package: its folder, which held nothing else, went.
    EXPECT_TRUE(fs::is_empty(vystup_));
}

// A transfer cutting a summary PDF, its packages written beside the cut, is ended from outside:
// its display goes away, or it is asked to end. The process ends on its own terms (status 0 or
// 1, no signal, no core) and the packages' temporary files go with it, and their folder.
TEST_F(halvidorOkno, konecZvenciBehemRezani) {
    const fs::path pdf = souhrn("2023-01-01", "2024-12-31");
    enum class jak { displejZmizel, sigterm, sighup };
    struct pripad {
        const char* nazev;
        jak j;
        int status;
    };
    const pripad pripady[] = {{"displej zmizel", jak::displejZmizel, 1},
                              {"SIGTERM", jak::sigterm, 0},
                              {"SIGHUP", jak::sighup, 0}};
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        auto x = test::spustXvfb("1280x1024");
        ASSERT_FALSE(x.displej.empty());
        naDispleji(x.displej);
        const fs::path tmp = prace_ / "tmp";
        fs::remove_all(tmp);
        fs::create_directories(tmp);
        prostredi_["TMPDIR"] = tmp.string();
        // Held as it is about to begin the second PDF package: the cut goes on no further,
        // whatever the end takes.
        spustProgram({"-server", server(), "-uzivatel", "okno", "-vystup", vystup_.string(), "-max",
                      "0.2", "-pdf", pdf.string()},
                     priZalozeniBaliku(2));
        const std::string okno = cekejNaOkno("^Halvidor v0\\.2\\.0$");
        ASSERT_FALSE(okno.empty()) << program_->chyby();
        // The companies of this run loaded (the server keeps the earlier runs' statements):
        // until then "Vytvořit" is disabled and the Tabs below would pass it by.
        const int knihPredtim = prikazu("knihy");
        klavesy(okno, {"Return"});
        ASSERT_TRUE(podpora::cekej([&] { return prikazu("knihy") > knihPredtim; }));
        klavesy(okno, zHeslaNaOd);
        napis("1. 1. 2023");
        klavesy(okno, {"Tab"});
        klavesy(okno, zDoNaVytvorit);
        klavesy(okno, {"space"});

        ASSERT_TRUE(program_->cekejNaZadrzeni())
            << "řezání neběželo" << program_->chyby() << naObrazovce("rezani")
            << (program_->bezi() ? "" : fmt::format(" (skončil: {})", program_->dokonci().status));
        const std::size_t souboru = rozepsane(vystup_).size();
        ASSERT_GE(souboru, 2u);
        if (p.j == jak::displejZmizel)
            x.server.reset();
        else
            program_->posli(p.j == jak::sigterm ? SIGTERM : SIGHUP);
        const auto b = program_->dokonci();
        EXPECT_EQ(b.signal, 0) << b.chyby;
        EXPECT_EQ(b.status, p.status) << b.chyby;
        EXPECT_EQ(b.chyby.find("CRITICAL"), std::string::npos) << b.chyby;
        if (p.j == jak::displejZmizel) {
            EXPECT_NE(b.chyby.find("Halvidor: spojení s grafickým prostředím se ztratilo"),
                      std::string::npos)
                << b.chyby;
        }
        std::string zbylo;
        for (const auto& f : rozepsane(vystup_)) zbylo += " " + f.filename().string();
        EXPECT_TRUE(zbylo.empty()) << "dočasné soubory zůstaly:" << zbylo << " (" << souboru << ")";
        EXPECT_TRUE(fs::is_empty(tmp));
        EXPECT_TRUE(test::exportniSlozky(vystup_).empty());
        program_.reset();
    }
}

// A server set to force encryption: the window still loads the companies and the first one's
// overview, every login of it inside TLS as the server's record shows.
TEST_F(halvidorOkno, firmyZeServeruSVynucenymSifrovanim) {
    variosim::nastaveni n;
    n.Data = test::data();
    n.Prihlaseni = variosim::vychoziPrihlaseni();
    n.Prihlaseni.push_back({"okno", "", {"*", "-Data0003"}, true});
    n.Sifrovani = variosim::druhSifrovani::vynucene;
    spust(std::move(n));
    spustProgram({"-server", server(), "-uzivatel", "okno", "-vystup", vystup_.string()});
    const std::string okno = cekejNaOkno("^Halvidor v0\\.2\\.0$");
    ASSERT_FALSE(okno.empty()) << program_->chyby();
    klavesy(okno, {"Return"});
    ASSERT_TRUE(podpora::cekej([&] { return prikazu("knihy") == 1; }))
        << program_->chyby() << naObrazovce("vynucene-sifrovani");
    EXPECT_EQ(prikazu("registr"), 1);
    kepSnimek(okno, "okno-vynucene-sifrovani.png");
    int prihlaseni = 0;
    for (const auto& z : log()) {
        if (z.value("udalost", "") != "prihlaseni") continue;
        ++prihlaseni;
        EXPECT_EQ(z.value("sifrovani", ""), "cele") << z.dump();
        EXPECT_EQ(z.value("prijato", false), true) << z.dump();
    }
    // The list from master, then the overview's two connections to Data0001.
    EXPECT_GE(prihlaseni, 3);
}

namespace {

// Where a window is on the screen, as xdotool reads it.
std::pair<int, int> poloha(const std::string& displej, const std::string& okno) {
    const auto r = podpora::spust({.argv = {"xdotool", "getwindowgeometry", "--shell", okno},
                                   .prostredi = {{"DISPLAY", displej}}});
    int x = -1, y = -1;
    std::istringstream s(r.vystup);
    for (std::string radek; std::getline(s, radek);) {
        if (radek.starts_with("X=")) x = std::stoi(radek.substr(2));
        if (radek.starts_with("Y=")) y = std::stoi(radek.substr(2));
    }
    return {x, y};
}

}  // namespace

// The window opens in the middle of the screen, at 900 × 820 where that fits.
TEST_F(halvidorOkno, otevreSeUprostredObrazovky) {
    struct pripad {
        const char* obrazovka;
        int sirka, vyska, x, y;
    };
    const pripad pripady[] = {{"1366x768", 900, 768, 233, 0}, {"1920x1080", 900, 820, 510, 130}};
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.obrazovka);
        const auto x = test::spustXvfb(p.obrazovka);
        ASSERT_FALSE(x.displej.empty());
        naDispleji(x.displej);
        spustProgram({"-server", server(), "-uzivatel", "ucetni"});
        const std::string okno = cekejNaOkno("^Halvidor v0\\.2\\.0$");
        ASSERT_FALSE(okno.empty()) << program_->chyby();
        std::pair<int, int> v;
        ASSERT_TRUE(podpora::cekej([&] {
            v = velikost(okno);
            return v.first > 0;
        }));
        EXPECT_EQ(v, std::make_pair(p.sirka, p.vyska));
        EXPECT_EQ(poloha(x.displej, okno), std::make_pair(p.x, p.y));
        program_->posli(SIGTERM);
        EXPECT_EQ(program_->dokonci().status, 0) << program_->chyby();
        program_.reset();
    }
}

// A transfer as a user of the guide makes it: a SQL login with its password, the companies
// loaded, a period with its summary PDF; then one whose PDFs did not all become originals ends
// with a warning box that says so. The guide's pictures come from here.
TEST_F(halvidorOkno, prevodSHeslemAPrevodSUpozornenim) {
    const auto obdobi =
        variosim::spoctiObdobi(test::data(), "Data0001", "2023-01-01", "2024-12-31");
    ASSERT_TRUE(obdobi && obdobi->Cisla.size() > 20) << (obdobi ? "" : obdobi.error().zprava);
    const fs::path vse = souhrn("2023-01-01", "2024-12-31");
    const fs::path cast = prace_ / "souhrn 2024.pdf";
    test::tiskniSouhrn(cast, std::vector(obdobi->Cisla.begin() + 17, obdobi->Cisla.end()));
    const fs::path vadny = prace_ / "faktury-sken.pdf";
    podpora::zapisSoubor(vadny, "toto není PDF");

    const auto prevod = [&](const std::string& pdf) -> std::string {
        spustProgram(
            {"-server", server(), "-uzivatel", "ucetni", "-vystup", vystup_.string(), "-pdf", pdf});
        const std::string okno = cekejNaOkno("^Halvidor v0\\.2\\.0$");
        EXPECT_FALSE(okno.empty()) << program_->chyby();
        // The window waits in "Heslo" for the password.
        const int knih = prikazu("knihy");
        EXPECT_EQ(xdotool({"windowfocus", "--sync", okno}).status, 0);
        napis(std::string(hesloUcetni));
        klavesy(okno, {"Return"});
        EXPECT_TRUE(podpora::cekej([&] { return prikazu("knihy") > knih; }))
            << program_->chyby() << naObrazovce("heslo");
        return okno;
    };
    const auto spustPrevod = [&](const std::string& okno) {
        klavesy(okno, zHeslaNaOd);
        napis("1. 1. 2023");
        klavesy(okno, {"Tab"});
        napis("31. 12. 2024");
        klavesy(okno, zDoNaVytvorit);
        klavesy(okno, {"space"});
    };

    std::string okno = prevod(vse.string());
    kepSnimek(okno, "navod-firmy-nactene.png");
    spustPrevod(okno);
    std::string box = cekejNaOkno("^(Hotovo|Hotovo s upozorněním|Převod se nepovedl)$");
    ASSERT_FALSE(box.empty()) << program_->chyby() << naObrazovce("navod");
    EXPECT_EQ(okna("^Hotovo$"), std::vector<std::string>{box});
    klavesy(box, {"Return"});
    ASSERT_TRUE(podpora::cekej([&] { return okna("^Hotovo$").empty(); }));
    kepSnimek(okno, "navod-po-prevodu.png");
    program_->posli(SIGTERM);
    EXPECT_EQ(program_->dokonci().status, 0) << program_->chyby();

    okno = prevod(fmt::format("{}; {}", cast.string(), vadny.string()));
    spustPrevod(okno);
    box = cekejNaOkno("^(Hotovo|Hotovo s upozorněním|Převod se nepovedl)$");
    ASSERT_FALSE(box.empty()) << program_->chyby() << naObrazovce("upozorneni");
    EXPECT_EQ(okna("^Hotovo s upozorněním$"), std::vector<std::string>{box})
        << naObrazovce("upozorneni");
    kepSnimek(box, "navod-hotovo-s-upozornenim.png", false);
    // Wrapped at a readable width, the long path of the list included.
    EXPECT_LE(velikost(box).first, 760);
    klavesy(box, {"Return"});
    ASSERT_TRUE(podpora::cekej([&] { return okna("^Hotovo s upozorněním$").empty(); }));
    kepSnimek(okno, "navod-po-prevodu-s-upozornenim.png");
    const auto slozky = test::exportniSlozky(vystup_);
    ASSERT_EQ(slozky.size(), 2u);
    const auto csv = test::radkyCsv(podpora::ctiSoubor(slozky[1] / "faktury-bez-pdf.csv"));
    EXPECT_EQ(csv.size(), 18u) << "hlavička a 17 faktur";
    EXPECT_FALSE(fs::exists(slozky[0] / "faktury-bez-pdf.csv"));
    program_->posli(SIGTERM);
    EXPECT_EQ(program_->dokonci().status, 0) << program_->chyby();
}

// An error box with a long message is wrapped: as wide as a page of text, not the screen.
TEST_F(halvidorOkno, chybovaZpravaSeZalomi) {
    spustProgram({"-server", server(), "-uzivatel", "okno", "-vystup", vystup_.string()});
    const std::string okno = cekejNaOkno("^Halvidor v0\\.2\\.0$");
    ASSERT_FALSE(okno.empty()) << program_->chyby();
    klavesy(okno, {"Return"});
    ASSERT_TRUE(podpora::cekej([&] { return prikazu("knihy") == 1; }));
    // From now on the server refuses the login: the transfer fails with the driver's long text.
    server_->nastavPoruchy(
        {{.Druh = variosim::druhPoruchy::odmitnutiPrihlaseni, .Prikaz = "okno"}});
    klavesy(okno, zHeslaNaOd);
    klavesy(okno, {"Tab"});
    klavesy(okno, zDoNaVytvorit);
    klavesy(okno, {"space"});
    const std::string box = cekejNaOkno("^(Hotovo|Převod se nepovedl)$");
    ASSERT_FALSE(box.empty()) << program_->chyby() << naObrazovce("zalomeni");
    EXPECT_EQ(okna("^Převod se nepovedl$"), std::vector<std::string>{box});
    const auto v = velikost(box);
    EXPECT_LE(v.first, 760) << "zpráva široká jako obrazovka";
    EXPECT_GE(v.second, 120) << "víc řádků";
    kepSnimek(box, "okno-chyba-zalomena.png", false);
    klavesy(box, {"Return"});
    program_->posli(SIGTERM);
    EXPECT_EQ(program_->dokonci().status, 0) << program_->chyby();
}

class halvidorOknoServerSelze : public halvidorOkno {
protected:
    // The invoice statement waits, long enough for the keys that ask to close, then fails.
    std::vector<variosim::porucha> poruchy() const override {
        return {{.Druh = variosim::druhPoruchy::zpozdeni,
                 .Prikaz = "faktury",
                 .Zpozdeni = std::chrono::milliseconds(8000)},
                {.Druh = variosim::druhPoruchy::chybaPoRadcich, .Prikaz = "faktury"}};
    }
};

// The question whether to break off the run goes when the run ends: the error box that follows
// is alone on the screen, and with it answered the window is there to use.
TEST_F(halvidorOknoServerSelze, otazkaNaZavreniZmiziSKoncemPrevodu) {
    spustProgram({"-server", server(), "-uzivatel", "okno", "-vystup", vystup_.string()});
    const std::string okno = cekejNaOkno("^Halvidor v0\\.2\\.0$");
    ASSERT_FALSE(okno.empty()) << program_->chyby();
    klavesy(okno, {"Return"});
    ASSERT_TRUE(podpora::cekej([&] { return prikazu("knihy") == 1; }));
    klavesy(okno, zHeslaNaOd);
    napis("1. 1. 2023");
    klavesy(okno, {"Tab"});
    klavesy(okno, zDoNaVytvorit);
    klavesy(okno, {"space"});
    ASSERT_TRUE(podpora::cekej([&] { return prikazu("faktury") == 1; }))
        << program_->chyby() << naObrazovce("otazka-selhani");
    // "Zavřít" is the thirteenth stop from the server field while the run goes on.
    std::vector<std::string> naZavrit(13, "Tab");
    naZavrit.push_back("space");
    klavesy(okno, naZavrit);
    ASSERT_FALSE(cekejNaOkno("^Převod běží$").empty()) << program_->chyby();
    const std::string chyba = cekejNaOkno("^Převod se nepovedl$");
    ASSERT_FALSE(chyba.empty()) << program_->chyby() << naObrazovce("otazka-selhani");
    EXPECT_TRUE(okna("^Převod běží$").empty()) << naObrazovce("otazka-zustala");
    kepSnimek(chyba, "okno-chyba-bez-otazky.png", false);
    klavesy(chyba, {"Return"});
    ASSERT_TRUE(podpora::cekej([&] { return okna("^Převod se nepovedl$").empty(); }));
    EXPECT_TRUE(okna("^Převod běží$").empty());
    EXPECT_TRUE(program_->bezi()) << "okno zůstalo otevřené";
    program_->posli(SIGTERM);
    EXPECT_EQ(program_->dokonci().status, 0) << program_->chyby();
}
