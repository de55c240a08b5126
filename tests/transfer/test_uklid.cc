// SPDX-License-Identifier: GPL-3.0-or-later
// What a transfer cut short leaves: the files being written, and earlier versions' spools left
// by runs that were killed.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "platforma.hh"
#include "podpora.hh"
#include "prevod.hh"
#include "prevod_impl.hh"
#include "priciny.hh"
#include "rozepsane.hh"

using namespace zaklad;
using namespace sql;
using namespace balik;
using namespace pdf;
using namespace prevod;

namespace fs = std::filesystem;

namespace {

// The variable the system's temporary folder comes from.
#ifdef _WIN32
constexpr const char* promennaDocasne = "TMP";
#else
constexpr const char* promennaDocasne = "TMPDIR";
#endif

// A temporary folder of the test's own, set as the system's while the test runs.
class uklid_ : public ::testing::Test {
protected:
    void SetUp() override {
        tmp_ = podpora::novaSlozka("uklid");
        if (const char* h = std::getenv(promennaDocasne)) puvodni_ = h;
        podpora::nastavPromennou(promennaDocasne, tmp_.string());
    }
    void TearDown() override {
        podpora::nastavPromennou(promennaDocasne, puvodni_);
        std::error_code e;
        fs::remove_all(tmp_, e);
    }

    fs::path tmp_;
    std::optional<std::string> puvodni_;
};

// A run of an earlier version killed outright left its spool behind; the next transfer removes
// it, but only a folder that is plainly such a leftover of ours.
TEST_F(uklid_, opustenaOdkladisteMrtvychProcesuZmiziOstatniZustanou) {
    // A process that has ended: its number names nobody now.
    podpora::proces skonceny({.argv = {*platforma::cestaProgramu(), "--gtest_list_tests"}});
    const std::int64_t mrtvy = skonceny.cislo();
    ASSERT_GT(mrtvy, 0);
    ASSERT_EQ(skonceny.dokonci().status, 0);
    ASSERT_FALSE(platforma::procesBezi(mrtvy));
    ASSERT_TRUE(platforma::procesBezi(platforma::cisloProcesu()));

    const auto znacka = [](std::int64_t proces) {
        return fmt::format("halvidor-pdf {}\n", proces);
    };
    struct pripad {
        std::string_view nazev;
        std::string slozka;
        std::optional<std::string> obsahZnacky;  // nothing: no marker
        std::vector<std::string> dalsi;          // further files inside
        bool zmizi;
    };
    const pripad pripady[] = {
        {"mrtvy proces", "halvidor-pdf-mrtvy", znacka(mrtvy), {"0.pdf", "1.pdf", "17.pdf"}, true},
        {"mrtvy proces bez pdf", "halvidor-pdf-prazdne", znacka(mrtvy), {}, true},
        {"zivy proces", "halvidor-pdf-zivy", znacka(platforma::cisloProcesu()), {"0.pdf"}, false},
        {"bez znacky", "halvidor-pdf-bez", std::nullopt, {"0.pdf"}, false},
        {"cizi soubor uvnitr",
         "halvidor-pdf-cizi",
         znacka(mrtvy),
         {"0.pdf", "poznamka.txt"},
         false},
        {"pdf jineho jmena", "halvidor-pdf-jine", znacka(mrtvy), {"faktura.pdf"}, false},
        {"jina predpona", "jiny-program-x", znacka(mrtvy), {"0.pdf"}, false},
        {"znacka bez cisla", "halvidor-pdf-nula", "halvidor-pdf 0\n", {}, false},
        {"znacka se zapornym", "halvidor-pdf-zaporne", "halvidor-pdf -1\n", {}, false},
        {"znacka s nulou vpredu",
         "halvidor-pdf-nuly",
         "halvidor-pdf 0" + znacka(mrtvy).substr(13),
         {},
         false},
        {"cizi znacka", "halvidor-pdf-text", "něco jiného\n", {}, false},
        // The name carries the process: killed before the marker was whole, or after it went.
        {"jmeno mrtveho bez znacky",
         fmt::format("halvidor-pdf-{}-bez", mrtvy),
         std::nullopt,
         {},
         true},
        {"jmeno mrtveho s useknutou znackou",
         fmt::format("halvidor-pdf-{}-pul", mrtvy),
         "halvid",
         {},
         true},
        {"jmeno mrtveho s pdf bez znacky",
         fmt::format("halvidor-pdf-{}-pdf", mrtvy),
         std::nullopt,
         {"0.pdf"},
         false},
        {"jmeno ziveho bez znacky",
         fmt::format("halvidor-pdf-{}-zivy", platforma::cisloProcesu()),
         std::nullopt,
         {},
         false},
    };
    for (const auto& p : pripady) {
        fs::create_directory(tmp_ / p.slozka);
        if (p.obsahZnacky)
            podpora::zapisSoubor(tmp_ / p.slozka / "halvidor-proces", *p.obsahZnacky);
        for (const auto& d : p.dalsi) podpora::zapisSoubor(tmp_ / p.slozka / d, "%PDF-1.4");
    }
#ifndef _WIN32
    // Another user's leftover, and a link that only points at a leftover.
    fs::create_directory(tmp_ / "halvidor-pdf-cizi-uzivatel");
    podpora::zapisSoubor(tmp_ / "halvidor-pdf-cizi-uzivatel" / "halvidor-proces", znacka(mrtvy));
    ASSERT_EQ(chown((tmp_ / "halvidor-pdf-cizi-uzivatel").c_str(), 65534, 65534), 0);
    fs::create_directory_symlink(tmp_ / "halvidor-pdf-mrtvy", tmp_ / "halvidor-pdf-odkaz");
#endif

    smazOpustenaOdkladiste();
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        EXPECT_EQ(!fs::exists(tmp_ / p.slozka), p.zmizi);
        if (!p.zmizi) {
            for (const auto& d : p.dalsi) EXPECT_TRUE(fs::exists(tmp_ / p.slozka / d)) << d;
            EXPECT_EQ(fs::exists(tmp_ / p.slozka / "halvidor-proces"), p.obsahZnacky.has_value());
        }
    }
#ifndef _WIN32
    EXPECT_TRUE(fs::exists(tmp_ / "halvidor-pdf-cizi-uzivatel" / "halvidor-proces"));
    EXPECT_TRUE(fs::is_symlink(tmp_ / "halvidor-pdf-odkaz"));
#endif
}

// A package or protocol being written under its temporary name goes, from the Ctrl+C handler
// and from the window's cleanup alike; a finished file is left alone.
TEST_F(uklid_, uklidOdstraniRozepsaneSoubory) {
    for (const auto uklid : {+[] { uklidPriPreruseni(); }, +[] { uklidPriUkonceni(); }}) {
        const fs::path a = tmp_ / "balik.zip.tmp", b = tmp_ / "protokol.txt.tmp",
                       hotovy = tmp_ / "balik.zip";
        for (const auto& p : {a, b, hotovy}) podpora::zapisSoubor(p, "x");
        {
            const zaklad::rozepsanySoubor ra(a.string()), rb(platforma::text(b));
            uklid();
            EXPECT_FALSE(fs::exists(a));
            EXPECT_FALSE(fs::exists(b));
        }
        // Written to the end: no longer listed, so a later cleanup leaves its name alone.
        podpora::zapisSoubor(a, "x");
        uklid();
        EXPECT_TRUE(fs::exists(a));
        EXPECT_TRUE(fs::exists(hotovy));
        fs::remove(a);
        fs::remove(hotovy);
    }
}

}  // namespace
