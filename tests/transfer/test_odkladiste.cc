// SPDX-License-Identifier: GPL-3.0-or-later
// The spool folder of the cut invoice PDFs: what goes in comes back, and what goes wrong is
// named.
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
class odkladiste_ : public ::testing::Test {
protected:
    // The old value is copied before it is overwritten. If the variable was not set, puvodni_
    // stays empty and TearDown hands that empty optional back.
    void SetUp() override {
        tmp_ = podpora::novaSlozka("odkladiste");
        if (const char* h = std::getenv(promennaDocasne)) puvodni_ = h;
        podpora::nastavPromennou(promennaDocasne, tmp_.string());
    }
    void TearDown() override {
        podpora::nastavPromennou(promennaDocasne, puvodni_);
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        std::error_code e;
        fs::remove_all(tmp_, e);
    }

    fs::path tmp_;
    std::optional<std::string> puvodni_;
};

// Only the number and the bytes matter to these tests; the other two fields are the same for every
// invoice.
pdfFaktura faktura(std::string cislo, std::string data) {
    return {std::move(cislo), "souhrn.pdf", {1}, std::move(data)};
}

TEST_F(odkladiste_, coSeUloziToSePrecteASlozkaPakZmizi) {
    const std::string binarni("%PDF-\0\xFF\r\n\x80konec", 15);
    std::string slozka;
    {
        auto o = odkladistePdf::zaloz();
        ASSERT_TRUE(o) << o.error().zprava;
        slozka = o->slozka();
        EXPECT_TRUE(slozka.starts_with((tmp_ / "halvidor-pdf-").string())) << slozka;
        EXPECT_TRUE(fs::is_directory(slozka));
        ASSERT_TRUE(o->uloz(faktura("FV/1", binarni)));
        ASSERT_TRUE(o->uloz(faktura("FV/2", std::string(300000, 'x'))));
        ASSERT_TRUE(o->uloz(faktura("FV/3", "")));
        ASSERT_EQ(o->faktury().size(), 3u);
        EXPECT_EQ(o->faktury()[0].Cislo, "FV/1");
        EXPECT_EQ(o->faktury()[1].Velikost, 300000u);
        EXPECT_EQ(o->cti(0), binarni);
        EXPECT_EQ(o->cti(1), std::string(300000, 'x'));
        EXPECT_EQ(o->cti(2), "");

        // The invoices of a failed cut go, with their files; the next take their places.
        o->zahodOd(1);
        ASSERT_EQ(o->faktury().size(), 1u);
        EXPECT_TRUE(fs::exists(fs::path(slozka) / "0.pdf"));
        EXPECT_FALSE(fs::exists(fs::path(slozka) / "1.pdf"));
        EXPECT_FALSE(fs::exists(fs::path(slozka) / "2.pdf"));
        // Beside the PDF only the marker of the process that made the folder.
        EXPECT_EQ(std::distance(fs::directory_iterator(slozka), fs::directory_iterator()), 2);
        EXPECT_EQ(podpora::ctiSoubor(fs::path(slozka) / "halvidor-proces"),
                  fmt::format("halvidor-pdf {}\n", platforma::cisloProcesu()));
        ASSERT_TRUE(o->uloz(faktura("ZV/9", "jiné")));
        EXPECT_EQ(o->faktury()[1].Cislo, "ZV/9");
        EXPECT_EQ(o->cti(1), "jiné");

        const odkladistePdf presunute = std::move(*o);
        EXPECT_EQ(presunute.cti(0), binarni);
    }
    EXPECT_FALSE(fs::exists(slozka));
    EXPECT_TRUE(fs::is_empty(tmp_));
}

// Windows' narrow fopen would read the path in the ANSI code page.
TEST_F(odkladiste_, docasnaSlozkaSDiakritikou) {
    const std::string docasna = platforma::text(tmp_ / platforma::cesta("dočasné"));
    fs::create_directory(platforma::cesta(docasna));
    podpora::nastavPromennou(promennaDocasne, docasna);
    auto o = odkladistePdf::zaloz();
    ASSERT_TRUE(o) << o.error().zprava;
    EXPECT_TRUE(o->slozka().starts_with(docasna)) << o->slozka();
    ASSERT_TRUE(o->uloz(faktura("FV/1", "%PDF-1.4 č")));
    EXPECT_TRUE(fs::is_regular_file(platforma::cesta(o->slozka()) / "0.pdf"));
    EXPECT_EQ(o->cti(0), "%PDF-1.4 č");
}

TEST_F(odkladiste_, chybyZapisuACteniNesouCisloSlozkuAPricinu) {
    const std::string enoent = zaklad::textChybyErrno(ENOENT);
    const struct {
        const char* nazev;
        std::function<void(const fs::path& slozka)> porucha;
        bool zapis;           // the fault shows when the next invoice is stored, else on reading
        std::string pricina;  // behind "<folder>: "
    } pripady[] = {
        {"soubor zmizel", [](const fs::path& s) { fs::remove(s / "0.pdf"); }, false, enoent},
        {"soubor se zkratil", [](const fs::path& s) { fs::resize_file(s / "0.pdf", 3); }, false,
         "soubor se mezitím změnil"},
        {"soubor se prodlouzil",
         [](const fs::path& s) {
             podpora::zapisSoubor(s / "0.pdf", podpora::ctiSoubor(s / "0.pdf") + "navíc");
         },
         false, "soubor se mezitím změnil"},
        {"slozka zmizela", [](const fs::path& s) { fs::remove_all(s); }, true, enoent},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        {
            auto o = odkladistePdf::zaloz();
            ASSERT_TRUE(o) << o.error().zprava;
            ASSERT_TRUE(o->uloz(faktura("FV/1", "%PDF-1.4 obsah")));
            p.porucha(o->slozka());
            if (p.zapis) {
                const auto u = o->uloz(faktura("FV/2", "%PDF-1.4 další"));
                ASSERT_FALSE(u);
                EXPECT_EQ(u.error().zprava, "PDF faktury FV/2 nelze uložit do dočasné složky " +
                                                o->slozka() + ": " + p.pricina);
                EXPECT_EQ(o->faktury().size(), 1u);
            } else {
                const auto c = o->cti(0);
                ASSERT_FALSE(c);
                EXPECT_EQ(c.error().zprava, "PDF faktury FV/1 nelze přečíst z dočasné složky " +
                                                o->slozka() + ": " + p.pricina);
            }
        }
        EXPECT_TRUE(fs::is_empty(tmp_));
    }
}

// The window ends the process at once when it closes during a transfer; the spool folders of
// the transfers still running go first.
TEST_F(odkladiste_, smazDocasnePdfOdstraniSlozkyBezicichPrevodu) {
    auto a = odkladistePdf::zaloz(), b = odkladistePdf::zaloz();
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(a->uloz(faktura("FV/1", "%PDF-1.4 a")));
    ASSERT_TRUE(b->uloz(faktura("FV/2", "%PDF-1.4 b")));
    // Two spools open at once must have two separate folders under the same temporary folder.
    ASSERT_EQ(std::distance(fs::directory_iterator(tmp_), fs::directory_iterator()), 2);
    // The call gets neither a nor b, so the folders of live objects have to be known outside the
    // objects themselves.
    smazDocasnePdf();
    EXPECT_TRUE(fs::is_empty(tmp_));
    // The object outlives its folder: reading then returns an error, and the destructors of a and
    // b later meet folders that no longer exist.
    EXPECT_FALSE(a->cti(0)) << "soubor je pryč";
    smazDocasnePdf();  // nothing left to remove
}

// Ctrl+C during a console transfer: the newest spool goes, a file it no longer holds or never
// got is passed over, and an older spool is left to its owner.
TEST_F(odkladiste_, smazDocasnePdfPriPreruseniOdstraniNejnovejsiSlozku) {
    auto starsi = odkladistePdf::zaloz();
    ASSERT_TRUE(starsi);
    ASSERT_TRUE(starsi->uloz(faktura("FV/1", "%PDF-1.4 a")));
    auto nejnovejsi = odkladistePdf::zaloz();
    ASSERT_TRUE(nejnovejsi);
    for (const char* cislo : {"FV/2", "FV/3", "FV/4"})
        ASSERT_TRUE(nejnovejsi->uloz(faktura(cislo, "%PDF-1.4 b")));
    nejnovejsi->zahodOd(1);
    smazDocasnePdfPriPreruseni();
    EXPECT_FALSE(fs::exists(platforma::cesta(nejnovejsi->slozka())));
    EXPECT_EQ(starsi->cti(0), "%PDF-1.4 a");
}

// A run killed outright leaves its spool behind; the next run that makes a spool removes it,
// but only a folder that is plainly such a leftover of ours.
TEST_F(odkladiste_, opustenaOdkladisteMrtvychProcesuZmiziOstatniZustanou) {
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

    auto nove = odkladistePdf::zaloz();
    ASSERT_TRUE(nove) << nove.error().zprava;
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
    EXPECT_TRUE(fs::is_directory(platforma::cesta(nove->slozka())));
}

// A package or protocol being written under its temporary name goes with the spool, from the
// Ctrl+C handler and from the window's cleanup alike; a finished file is left alone.
TEST_F(odkladiste_, uklidOdstraniRozepsaneSoubory) {
    for (const auto uklid : {+[] { smazDocasnePdfPriPreruseni(); }, +[] { smazDocasnePdf(); }}) {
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

TEST_F(odkladiste_, slozkuNelzeZalozitVNeexistujiciDocasne) {
    podpora::nastavPromennou(promennaDocasne, (tmp_ / "neni").string());
    const auto o = odkladistePdf::zaloz();
    ASSERT_FALSE(o);
    const std::string zacatek =
        "dočasnou složku pro PDF faktur nelze založit v " + (tmp_ / "neni").string() + ": ";
    EXPECT_TRUE(o.error().zprava.starts_with(zacatek)) << o.error().zprava;
#ifndef _WIN32
    EXPECT_EQ(o.error().zprava, zacatek + zaklad::textChybyErrno(ENOENT));
#endif
}

}  // namespace
