// SPDX-License-Identifier: GPL-3.0-or-later
// The export folder while it is written: its names, the final rename that replaces nothing, the
// incomplete name, what a run killed outright leaves, and what an interrupt does.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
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

using namespace zaklad;
using namespace prevod;

namespace fs = std::filesystem;

namespace {

const std::string razitko = "20250314_0907";

std::string znacka(std::int64_t proces) {
    return fmt::format("halvidor-export {}\n", proces);
}

// A process that has ended: its number names nobody now.
std::int64_t mrtvyProces() {
    podpora::proces skonceny({.argv = {*platforma::cestaProgramu(), "--gtest_list_tests"}});
    const std::int64_t cislo = skonceny.cislo();
    EXPECT_EQ(skonceny.dokonci().status, 0);
    EXPECT_FALSE(platforma::procesBezi(cislo));
    return cislo;
}

std::vector<std::string> obsah(const fs::path& slozka) {
    std::vector<std::string> v;
    for (const auto& p : fs::directory_iterator(slozka)) v.push_back(p.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
}

class exportni_ : public ::testing::Test {
protected:
    void SetUp() override { ven_ = podpora::novaSlozka("exportni"); }
    void TearDown() override {
        std::error_code e;
        fs::remove_all(ven_, e);
    }
    std::string cesta(std::string_view jmeno) const { return (ven_ / jmeno).string(); }

    fs::path ven_;
};

// A number is free only when its final, work and incomplete names all are.
TEST_F(exportni_, zalozeniBerePrvniCisloSeVsemiTremiJmenyVolnymi) {
    const struct {
        const char* nazev;
        std::vector<std::string> slozky, soubory;
        std::string ocekavano;
    } pripady[] = {
        {"nic", {}, {}, "20250314_0907_export"},
        {"hotová", {"20250314_0907_export"}, {}, "20250314_0907_export-2"},
        {"rozpracovaná", {"20250314_0907_export.rozpracovano"}, {}, "20250314_0907_export-2"},
        {"neúplná", {"20250314_0907_export-neuplne"}, {}, "20250314_0907_export-2"},
        {"soubor", {}, {"20250314_0907_export"}, "20250314_0907_export-2"},
        {"všechny tři formy po sobě",
         {"20250314_0907_export", "20250314_0907_export-2.rozpracovano",
          "20250314_0907_export-3-neuplne"},
         {},
         "20250314_0907_export-4"},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        TearDown();
        SetUp();
        for (const auto& s : p.slozky) fs::create_directory(ven_ / s);
        for (const auto& s : p.soubory) podpora::zapisSoubor(ven_ / s, "x");
        exportniSlozka e;
        ASSERT_TRUE(e.zaloz(ven_.string(), razitko));
        EXPECT_TRUE(e.rozpracovana());
        EXPECT_EQ(e.cil(), cesta(p.ocekavano));
        EXPECT_EQ(e.slozka(), cesta(p.ocekavano + ".rozpracovano"));
        EXPECT_FALSE(fs::exists(e.cil()));
        EXPECT_EQ(podpora::ctiSoubor(fs::path(e.slozka()) / "halvidor-proces"),
                  znacka(platforma::cisloProcesu()));
        // Whatever took the names before is left as it was.
        for (const auto& s : p.slozky) EXPECT_TRUE(fs::is_directory(ven_ / s)) << s;
        ASSERT_TRUE(e.dokonci());
        EXPECT_EQ(e.slozka(), e.cil());
    }
}

// The whole folder takes its final name without the marker; a name that someone took meanwhile
// is never replaced, not even as an empty folder, which a plain rename would swallow.
TEST_F(exportni_, konecneJmenoNicNenahradi) {
    exportniSlozka e;
    ASSERT_TRUE(e.zaloz(ven_.string(), razitko));
    podpora::zapisSoubor(fs::path(e.slozka()) / "balik.zip", "zip");
    ASSERT_TRUE(e.dokonci());
    EXPECT_FALSE(e.rozpracovana());
    EXPECT_EQ(obsah(e.cil()), std::vector<std::string>{"balik.zip"});
    EXPECT_FALSE(fs::exists(cesta(razitko + "_export.rozpracovano")));

    exportniSlozka druha;
    ASSERT_TRUE(druha.zaloz(ven_.string(), razitko));
    const std::string prace = druha.slozka();
    podpora::zapisSoubor(fs::path(prace) / "balik.zip", "zip");
    fs::create_directory(druha.cil());
    const auto r = druha.dokonci();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().zprava, "složku " + prace + " nelze přejmenovat na " + druha.cil() + ": " +
                                    textChybyErrno(EEXIST));
    EXPECT_TRUE(fs::is_empty(druha.cil()));
    EXPECT_TRUE(druha.rozpracovana());
    EXPECT_EQ(druha.oznacNeuplnou(), druha.cil() + "-neuplne");
    EXPECT_EQ(obsah(druha.cil() + "-neuplne"), std::vector<std::string>{"balik.zip"});
}

// Not whole: the incomplete name, the next one when it is taken, or nothing at all when the
// folder holds nothing, together with the folders made for it.
TEST_F(exportni_, neuplnaDostaneJmenoNeboZmizi) {
    const fs::path zaklad = ven_ / "nova" / "podslozka";
    {
        exportniSlozka e;
        ASSERT_TRUE(e.zaloz(zaklad.string(), razitko));
        EXPECT_EQ(e.oznacNeuplnou(), "");
        EXPECT_EQ(e.slozka(), "");
        EXPECT_TRUE(fs::is_empty(ven_)) << "složky založené pro export zmizí";
    }
    {
        exportniSlozka e;
        ASSERT_TRUE(e.zaloz(ven_.string(), razitko));
        podpora::zapisSoubor(fs::path(e.slozka()) / "balik.zip", "zip");
        const std::string neuplna = e.oznacNeuplnou();
        EXPECT_EQ(neuplna, cesta(razitko + "_export-neuplne"));
        EXPECT_EQ(obsah(neuplna), std::vector<std::string>{"balik.zip"});
        EXPECT_EQ(e.oznacNeuplnou(), neuplna) << "podruhé se nic nezmění";
        EXPECT_FALSE(e.dokonci());
    }
    {
        // The name taken by hand after the number was chosen.
        exportniSlozka e;
        ASSERT_TRUE(e.zaloz(ven_.string(), razitko));
        EXPECT_EQ(e.cil(), cesta(razitko + "_export-2"));
        podpora::zapisSoubor(fs::path(e.slozka()) / "balik.zip", "zip");
        fs::create_directory(e.cil() + "-neuplne");
        EXPECT_EQ(e.oznacNeuplnou(), e.cil() + "-neuplne-2");
        EXPECT_TRUE(fs::is_empty(e.cil() + "-neuplne"));
    }
    {
        // Dropped unfinished, as when a throw unwinds the transfer.
        std::string cil;
        {
            exportniSlozka e;
            ASSERT_TRUE(e.zaloz(ven_.string(), razitko));
            cil = e.cil();
            podpora::zapisSoubor(fs::path(e.slozka()) / "balik.zip", "zip");
        }
        EXPECT_EQ(obsah(cil + "-neuplne"), std::vector<std::string>{"balik.zip"});
    }
}

// What runs killed outright left: only the work folders that are plainly theirs (our name, the
// user's own, a marker of ours naming a dead process) take the incomplete name, without their
// "*.tmp" files and the marker; one that holds nothing goes. Every other folder stays.
TEST_F(exportni_, opusteneRozpracovaneDostanouJmenoNeuplnych) {
    const std::int64_t mrtvy = mrtvyProces();
    struct pripad {
        std::string_view nazev;
        std::string slozka;
        std::optional<std::string> obsahZnacky;  // nothing: no marker
        std::vector<std::string> soubory;
        std::optional<std::vector<std::string>> poUklidu;  // the -neuplne folder's files;
                                                           // nothing: left as it was
    };
    const pripad pripady[] = {
        {"mrtvý proces",
         "20250101_0800_export.rozpracovano",
         znacka(mrtvy),
         {"a.zip", "b.zip.tmp", "protokol.txt.tmp", "protokol.txt"},
         std::vector<std::string>{"a.zip", "protokol.txt"}},
        {"mrtvý proces, druhé číslo",
         "20250101_0800_export-2.rozpracovano",
         znacka(mrtvy),
         {"a.zip"},
         std::vector<std::string>{"a.zip"}},
        {"živý proces",
         "20250101_0801_export.rozpracovano",
         znacka(platforma::cisloProcesu()),
         {"a.zip.tmp"},
         std::nullopt},
        {"bez značky",
         "20250101_0802_export.rozpracovano",
         std::nullopt,
         {"a.zip.tmp"},
         std::nullopt},
        {"značka odkladiště",
         "20250101_0803_export.rozpracovano",
         fmt::format("halvidor-pdf {}\n", mrtvy),
         {"a.zip.tmp"},
         std::nullopt},
        {"cizí jméno", "zaloha.rozpracovano", znacka(mrtvy), {"a.zip.tmp"}, std::nullopt},
        {"jméno bez čísla běhu",
         "2025_export.rozpracovano",
         znacka(mrtvy),
         {"a.zip.tmp"},
         std::nullopt},
    };
    for (const auto& p : pripady) {
        fs::create_directory(ven_ / p.slozka);
        if (p.obsahZnacky)
            podpora::zapisSoubor(ven_ / p.slozka / "halvidor-proces", *p.obsahZnacky);
        for (const auto& s : p.soubory) podpora::zapisSoubor(ven_ / p.slozka / s, "x");
    }
    // Killed while the folder was made, before it had its work name, or while its marker was
    // written; and one being made by a run still going.
    const std::string zrodMrtveho = fmt::format(".20250101_0807_export.rozpracovano.{}", mrtvy);
    const std::string zrodZiveho =
        fmt::format(".20250101_0808_export.rozpracovano.{}", platforma::cisloProcesu());
    for (const auto& z : {zrodMrtveho, zrodZiveho}) {
        fs::create_directory(ven_ / z);
        podpora::zapisSoubor(ven_ / z / "halvidor-proces", "halvid");
    }
    // Killed with the marker moved out for the final rename: before it, and after it.
    fs::create_directory(ven_ / "20250101_0809_export.rozpracovano");
    podpora::zapisSoubor(ven_ / "20250101_0809_export.rozpracovano" / "a.zip", "x");
    podpora::zapisSoubor(ven_ / fmt::format(".20250101_0809_export.rozpracovano.{}", mrtvy),
                         znacka(mrtvy));
    fs::create_directory(ven_ / "20250101_0810_export");
    podpora::zapisSoubor(ven_ / "20250101_0810_export" / "a.zip", "x");
    podpora::zapisSoubor(ven_ / fmt::format(".20250101_0810_export.rozpracovano.{}", mrtvy),
                         znacka(mrtvy));
    // Killed before its first package: nothing worth a name.
    fs::create_directory(ven_ / "20250101_0804_export.rozpracovano");
    podpora::zapisSoubor(ven_ / "20250101_0804_export.rozpracovano" / "halvidor-proces",
                         znacka(mrtvy));
#ifndef _WIN32
    // Another user's leftover, and a link that only points at a leftover.
    fs::create_directory(ven_ / "20250101_0805_export.rozpracovano");
    podpora::zapisSoubor(ven_ / "20250101_0805_export.rozpracovano" / "halvidor-proces",
                         znacka(mrtvy));
    ASSERT_EQ(chown((ven_ / "20250101_0805_export.rozpracovano").c_str(), 65534, 65534), 0);
    fs::create_directory_symlink(ven_ / "20250101_0800_export.rozpracovano",
                                 ven_ / "20250101_0806_export.rozpracovano");
#endif

    exportniSlozka nova;
    ASSERT_TRUE(nova.zaloz(ven_.string(), razitko));
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        const std::string kmen = p.slozka.substr(0, p.slozka.size() - 13);
        if (p.poUklidu) {
            EXPECT_FALSE(fs::exists(ven_ / p.slozka));
            EXPECT_EQ(obsah(ven_ / (kmen + "-neuplne")), *p.poUklidu);
        } else {
            EXPECT_FALSE(fs::exists(ven_ / (kmen + "-neuplne")));
            for (const auto& s : p.soubory) EXPECT_TRUE(fs::exists(ven_ / p.slozka / s)) << s;
        }
    }
    EXPECT_FALSE(fs::exists(ven_ / "20250101_0804_export.rozpracovano"));
    EXPECT_FALSE(fs::exists(ven_ / "20250101_0804_export-neuplne"));
    EXPECT_FALSE(fs::exists(ven_ / zrodMrtveho));
    EXPECT_TRUE(fs::exists(ven_ / zrodZiveho / "halvidor-proces"));
    EXPECT_EQ(obsah(ven_ / "20250101_0809_export-neuplne"), std::vector<std::string>{"a.zip"});
    EXPECT_EQ(obsah(ven_ / "20250101_0810_export"), std::vector<std::string>{"a.zip"});
    for (const char* m : {"0809", "0810"})
        EXPECT_FALSE(
            fs::exists(ven_ / fmt::format(".20250101_{}_export.rozpracovano.{}", m, mrtvy)));
#ifndef _WIN32
    EXPECT_TRUE(fs::exists(ven_ / "20250101_0805_export.rozpracovano" / "halvidor-proces"));
    EXPECT_TRUE(fs::is_symlink(ven_ / "20250101_0806_export.rozpracovano"));
#endif
}

// Ctrl+C (the handler's async-signal-safe path) and the window closing (uklidPriUkonceni): the
// unfinished folder takes the incomplete name at once, one that holds nothing goes with the
// folders made for it, and a finished one is left alone.
TEST_F(exportni_, preruseniDaRozpracovaneJmenoNeuplnych) {
    for (const auto uklid : {+[] { uklidPriPreruseni(); }, +[] { uklidPriUkonceni(); }}) {
        TearDown();
        SetUp();
        exportniSlozka hotova, sBalikem, prazdna;
        ASSERT_TRUE(hotova.zaloz(ven_.string(), razitko));
        ASSERT_TRUE(hotova.dokonci());
        ASSERT_TRUE(sBalikem.zaloz(ven_.string(), razitko));
        podpora::zapisSoubor(fs::path(sBalikem.slozka()) / "balik.zip", "zip");
        const std::string neuplna = sBalikem.cil() + "-neuplne";
        uklid();
        EXPECT_EQ(obsah(neuplna), std::vector<std::string>{"balik.zip"});
        EXPECT_EQ(obsah(hotova.cil()), std::vector<std::string>{});
        // The owner cannot finish what is no longer there.
        EXPECT_FALSE(sBalikem.dokonci());

        const fs::path zaklad = ven_ / "nova";
        ASSERT_TRUE(prazdna.zaloz(zaklad.string(), razitko));
        uklid();
        EXPECT_FALSE(fs::exists(zaklad));
    }
}

}  // namespace
