// SPDX-License-Identifier: GPL-3.0-or-later
// The built build/halvidor opens its window on an Xvfb display of the test's own and is worked
// the way a person would: keys typed with xdotool, message boxes found by their titles on the
// display. The sample server runs in this process; what the program did is read from the
// server's evidence log and from the files it wrote.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "obrazovka.hh"
#include "podpora.hh"
#include "prevod.hh"
#include "server_testu.hh"

using namespace zaklad;
using namespace sql;
using namespace balik;
using namespace pdf;
using namespace prevod;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string halvidor = HALVIDOR_BUILD_DIR "/halvidor";

class halvidorOkno : public test::sBezicimServerem {
protected:
    void SetUp() override {
        test::sBezicimServerem::SetUp();
        variosim::nastaveni n;
        n.Data = test::data();
        n.Prihlaseni = variosim::vychoziPrihlaseni();
        // An empty password lets the loading at start-up through without typing.
        n.Prihlaseni.push_back({"okno", "", {"*", "-Data0003"}, true});
        n.Poruchy = poruchy();
        spust(std::move(n));
        const std::string jmeno = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        prace_ = test::novaSlozka("e2e-" + jmeno);
        vystup_ = prace_ / "výstup; $(false) 'a'";
        fs::create_directories(vystup_);
        fs::create_directories(prace_ / "bin");
        // The desktop's file manager as this test sees it: it writes down what it was given.
        podpora::zapisSoubor(prace_ / "bin" / "xdg-open",
                             "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" +
                                 (prace_ / "otevreno").string() + "\"\n");
        fs::permissions(prace_ / "bin" / "xdg-open", fs::perms::owner_all);
        prostredi_ = {
            {"DISPLAY", test::displej()},
            {"NO_AT_BRIDGE", "1"},
            {"GDK_BACKEND", "x11"},
            // The date pickers read typed dates in the locale's short form: here 12/31/2024.
            {"LC_ALL", "C.UTF-8"},
            {"PATH", (prace_ / "bin").string() + ":" + std::getenv("PATH")},
            {"LSAN_OPTIONS", "suppressions=" HALVIDOR_SOURCE_DIR "/tests/gui/lsan.supp"},
        };
    }
    virtual std::vector<variosim::porucha> poruchy() const { return {}; }

    std::string server() const { return "127.0.0.1," + std::to_string(port_); }

    podpora::beh xdotool(std::vector<std::string> argumenty) const {
        argumenty.insert(argumenty.begin(), "xdotool");
        return podpora::spust({.argv = argumenty, .prostredi = {{"DISPLAY", test::displej()}}});
    }
    // The visible windows whose title matches, as X window ids.
    std::vector<std::string> okna(const std::string& titulek) const {
        const auto r = xdotool({"search", "--onlyvisible", "--name", titulek});
        std::vector<std::string> v;
        std::istringstream s(r.vystup);
        for (std::string id; s >> id;) v.push_back(id);
        return v;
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

    // Keeps a picture of the window in build/test-artefakty (the user guide takes its pictures
    // from there: scripts/snimky.sh) once two looks in a row are alike, so the window has drawn
    // what it received. Not a blank picture: the window's size and more than a few colours.
    void kepSnimek(const std::string& okno, const std::string& jmeno) {
        const std::map<std::string, std::optional<std::string>> x = {{"DISPLAY", test::displej()}};
        // The pointer in the screen's corner, off the window, shows no tooltip over it.
        ASSERT_EQ(xdotool({"mousemove", "1279", "1023"}).status, 0);
        std::string predtim;
        for (int i = 0; i < 30; ++i) {
            const auto s = podpora::spust(
                {.argv = {"import", "-window", okno, "-depth", "8", "rgba:-"}, .prostredi = x});
            ASSERT_EQ(s.status, 0) << s.chyby;
            if (s.vystup == predtim) break;
            predtim = s.vystup;
            std::this_thread::sleep_for(500ms);
        }
        const fs::path artefakty = fs::path(HALVIDOR_BUILD_DIR) / "test-artefakty";
        fs::create_directories(artefakty);
        const fs::path snimek = artefakty / jmeno;
        fs::remove(snimek);
        const auto s = podpora::spust({.argv = {"import", "-window", okno, "-define",
                                                "png:exclude-chunks=date,time", snimek.string()},
                                       .prostredi = x});
        ASSERT_EQ(s.status, 0) << s.chyby;
        const auto info = podpora::spust({"identify", "-format", "%w %h %k", snimek.string()});
        int sirka = 0, vyska = 0, barev = 0;
        std::istringstream(info.vystup) >> sirka >> vyska >> barev;
        EXPECT_GE(sirka, 760);
        EXPECT_GE(vyska, 640);
        EXPECT_GT(barev, 100) << "snímek bez obsahu: " << info.vystup;
    }

    void spustProgram(std::vector<std::string> argumenty) {
        argumenty.insert(argumenty.begin(), halvidor);
        program_ = std::make_unique<podpora::proces>(
            podpora::zadani{.argv = argumenty, .prostredi = prostredi_});
    }

    fs::path prace_;
    fs::path vystup_;
    std::map<std::string, std::optional<std::string>> prostredi_;
    std::unique_ptr<podpora::proces> program_;
};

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
// The window opens with the focus in the server field.
// Tab from a window without focus starts at the server field.
const std::vector<std::string> zeServeruNaOd(5, "Tab");
const std::vector<std::string> zDoNaVytvorit(7, "Tab");

TEST_F(halvidorOkno, prevodZKlavesnice) {
    // A summary PDF as VARIO prints it for the period, to be cut during the run.
    const auto obdobi =
        variosim::spoctiObdobi(test::data(), "Data0001", "2023-01-01", "2024-12-31");
    ASSERT_TRUE(obdobi) << obdobi.error().zprava;
    std::string cisla;
    for (const auto& cislo : obdobi->Cisla) cisla += cislo + "\n";
    podpora::zapisSoubor(prace_ / "cisla.txt", cisla);
    const fs::path souhrn = prace_ / "souhrn 2023–2024.pdf";
    const auto pdf = podpora::spust({HALVIDOR_BUILD_DIR "/souhrn-pdf", "--cisla",
                                     (prace_ / "cisla.txt").string(), souhrn.string()});
    ASSERT_EQ(pdf.status, 0) << pdf.chyby;

    spustProgram({"-server", server(), "-uzivatel", "okno", "-vystup", vystup_.string(), "-pdf",
                  souhrn.string()});
    const std::string okno = cekejNaOkno("^Halvidor v0\\.2\\.0$");
    ASSERT_FALSE(okno.empty()) << program_->chyby();
    // Companies loaded and the first one's overview read.
    ASSERT_TRUE(podpora::cekej([&] { return prikazu("knihy") == 1; }));
    kepSnimek(okno, "okno-firmy-nactene.png");

    klavesy(okno, zeServeruNaOd);
    napis("01/01/2023");
    klavesy(okno, {"Tab"});
    napis("12/31/2024");
    klavesy(okno, zDoNaVytvorit);
    klavesy(okno, {"space"});

    const std::string hotovo = cekejNaOkno("^(Hotovo|Převod se nepovedl)$");
    ASSERT_FALSE(hotovo.empty()) << program_->chyby();
    EXPECT_EQ(okna("^Hotovo$"), std::vector<std::string>{hotovo}) << program_->chyby();
    EXPECT_EQ(prikazu("faktury"), 1);
    klavesy(hotovo, {"Return"});
    ASSERT_TRUE(podpora::cekej([&] { return okna("^Hotovo$").empty(); }));

    // The export folder with the protocol of exactly this run.
    std::vector<fs::path> slozky;
    for (const auto& e : fs::directory_iterator(vystup_)) slozky.push_back(e.path());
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
    EXPECT_NE(telo.find(fmt::format("\r\nRozděluji {}…\r\n  faktur {}\r\n",
                                    souhrn.filename().string(), obdobi->Cisla.size())),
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

    // "Zavřít" ends the program with status 0.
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

class halvidorOknoPomalyServer : public halvidorOkno {
protected:
    // The invoice statement waits before it answers, well within the client's time-out.
    std::vector<variosim::porucha> poruchy() const override {
        return {{.Druh = variosim::druhPoruchy::zpozdeni,
                 .Prikaz = "faktury",
                 .Zpozdeni = std::chrono::milliseconds(8000)}};
    }
};

TEST_F(halvidorOknoPomalyServer, zavreniBehemPrevoduUkonciProgramBezProtokolu) {
    spustProgram({"-server", server(), "-uzivatel", "okno", "-vystup", vystup_.string()});
    const std::string okno = cekejNaOkno("^Halvidor v0\\.2\\.0$");
    ASSERT_FALSE(okno.empty()) << program_->chyby();
    ASSERT_TRUE(podpora::cekej([&] { return prikazu("knihy") == 1; }));
    klavesy(okno, zeServeruNaOd);
    napis("01/01/2023");
    klavesy(okno, {"Tab"});
    klavesy(okno, zDoNaVytvorit);
    klavesy(okno, {"space"});
    ASSERT_TRUE(podpora::cekej([&] { return prikazu("faktury") == 1; })) << program_->chyby();

    // "Vytvořit" lost the focus when it was disabled; from the server field "Zavřít" is the
    // thirteenth stop, as "Načíst firmy", "Vytvořit" and "Otevřít složku" are disabled during
    // the run.
    std::vector<std::string> naZavrit(13, "Tab");
    naZavrit.push_back("space");
    klavesy(okno, naZavrit);
    EXPECT_EQ(program_->dokonci().status, 0) << program_->chyby();
    EXPECT_TRUE(okna("^Hotovo$").empty());
    // The run was abandoned before it could create its folder or write a protocol.
    EXPECT_TRUE(fs::is_empty(vystup_));
}
