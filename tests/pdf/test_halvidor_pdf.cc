// SPDX-License-Identifier: GPL-3.0-or-later
// The built halvidor-pdf, run as a user runs it: exit status, stdout, stderr and files.
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "platforma.hh"
#include "podpora.hh"
#include "test_ttf_pisma.hh"
#include "ttfsubset.hh"

using namespace zaklad;
using namespace ttf;

namespace fs = std::filesystem;
using namespace std::literals;

namespace {

const std::string dejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

using podpora::beh;

// Fixture behind each test here. Google Test builds a new object for every test, so each one
// starts with its own folder: SetUp makes it, soubor() names paths in it, pdf() runs the tool on
// them and TearDown removes it. Tests share no files, but the runs within one test do, so a file
// written early is still there for later runs.
class halvidorPdf : public ::testing::Test {
protected:
    void SetUp() override {
        slozka_ = podpora::novaSlozka(
            "halvidor-pdf-"s + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    // Runs after a failed ASSERT as well, since ASSERT only leaves the test body. Nothing is left
    // in the folder to look at afterwards.
    void TearDown() override { fs::remove_all(slozka_); }

    fs::path soubor(std::string_view jmeno) const { return slozka_ / jmeno; }

    // One argument: text as it is, a path as its UTF-8 text.
    struct argument {
        // The constructors are deliberately not explicit: that lets one braced list mix literals,
        // strings and paths, as in {"ttf", vstup, "36"}.
        std::string text;
        argument(const char* t) : text(t) {}
        argument(std::string t) : text(std::move(t)) {}
        argument(const fs::path& p) : text(platforma::text(p)) {}
    };

    // Runs a program with exactly these arguments, no shell between.
    beh spust(const std::string& program, const std::vector<argument>& argumenty) const {
        // The program itself goes first, as argv[0]. An empty argument stays an argument of its
        // own, which the empty GID case relies on.
        std::vector<std::string> argv{program};
        for (const auto& a : argumenty) argv.push_back(a.text);
        return podpora::spust(argv);
    }

    beh pdf(const std::vector<argument>& argumenty) const { return spust(HALVIDOR_PDF, argumenty); }

    fs::path slozka_;
};

}  // namespace

TEST_F(halvidorPdf, ttfZapiseTutezPodmnozinuAVstupNemeni) {
    ASSERT_TRUE(fs::exists(dejaVu)) << "install fonts-dejavu-core";
    const std::string puvodni = podpora::ctiSoubor(dejaVu);
    const fs::path vstup = soubor("vstup.ttf"), vystup = soubor("vystup.ttf");
    podpora::zapisSoubor(vstup, puvodni);

    // Any whole number is accepted as an ID, with a sign or too big for 64 bits, and those that
    // name no glyph to keep are dropped without a message. Of the eight given, 36, +37, 6252 and
    // 38 remain; -5, both huge numbers and 6253 must leave no trace in the output.
    const beh b = pdf({"ttf", vstup, vystup, "36", "-5", "+37", "99999999999999999999999",
                       "-99999999999999999999999", "6252", "6253", "38"});
    EXPECT_EQ(b.status, 0) << b.chyby;
    EXPECT_EQ(b.vystup, "");
    EXPECT_EQ(b.chyby, "");
    EXPECT_EQ(podpora::ctiSoubor(vstup), puvodni);
    const std::vector<std::int64_t> gid = {36, 37, 38, 6252};
    // The file must match the library's result byte for byte. This alone would also pass if the
    // library were wrong, so a separate check follows.
    EXPECT_EQ(podpora::ctiSoubor(vystup), ttfZmensi(puvodni, gid).value());

    // fontTools judges the file on its own: checksums, whole-file sum, kept and empty glyphs.
    ASSERT_STRNE(FONTTOOLS_PYTHON, "") << "no Python with fontTools (install fonttools)";
    // The script gets only the four IDs that should survive, and its exit status is the verdict.
    const beh kontrola =
        spust(FONTTOOLS_PYTHON, {OVER_PODMNOZINU, vstup, vystup, "36", "37", "38", "6252"});
    EXPECT_EQ(kontrola.status, 0) << kontrola.vystup << kontrola.chyby;
}

TEST_F(halvidorPdf, ttfChybaPismaKonciStatusem1BezVystupu) {
    using namespace pisma;
    // A 12-byte header announcing one table, then its 16-byte record: tag, checksum, offset 28,
    // length 1. The file is 28 bytes long, so the table starts exactly at its end and reaches one
    // byte past it. The tag literal is split because \xFFf would be read as one hex escape.
    const std::string mimo = u32(0x00010000) + u16(1) + u16(16) + u16(0) + u16(0) +
                             "gl\xFF"
                             "f" +
                             u32(0) + u32(28) + u32(1);
    const std::string cff = zapis("OTTO", {{"CFF ", "x"}, {"head", head(false)}});
    struct pripad {
        std::string_view nazev;
        std::string font;
        // The underscore is needed because stderr is a macro in the C library.
        std::string stderr_;
    };
    // The s suffix on the first font keeps its zero bytes; as a plain C string it would end before
    // the first one.
    const pripad pripady[] = {
        {"krátké", "\0\1\0\0"s, "písmo je příliš krátké\n"},
        {"tabulka mimo soubor, surový tag", mimo,
         "tabulka gl\xFF"
         "f mimo soubor\n"},
        {"CFF", cff, "písmo nemá tabulky glyfů (není TrueType)\n"},
    };
    for (const pripad& p : pripady) {
        SCOPED_TRACE(p.nazev);
        const fs::path vstup = soubor("vstup.ttf"), vystup = soubor("vystup.ttf");
        podpora::zapisSoubor(vstup, p.font);
        const beh b = pdf({"ttf", vstup, vystup, "1"});
        EXPECT_EQ(b.status, 1);
        EXPECT_EQ(b.chyby, p.stderr_);
        // All cases use the same output name, so a file left by one would also fail the next.
        EXPECT_FALSE(fs::exists(vystup));
        EXPECT_EQ(podpora::ctiSoubor(vstup), p.font);
    }
    // A file that was there before the failed run stays as it was.
    podpora::zapisSoubor(soubor("vystup.ttf"), "starý");
    // The input is still the CFF font from the last case. No GID is given, yet the status is 1 and
    // not 2: the list may be empty, and the font is what fails.
    EXPECT_EQ(pdf({"ttf", soubor("vstup.ttf"), soubor("vystup.ttf")}).status, 1);
    EXPECT_EQ(podpora::ctiSoubor(soubor("vystup.ttf")), "starý");
}

TEST_F(halvidorPdf, ttfSouboroveChyby) {
    ASSERT_TRUE(fs::exists(dejaVu));
    const std::string puvodni = podpora::ctiSoubor(dejaVu);
    const fs::path vstup = soubor("vstup.ttf");
    podpora::zapisSoubor(vstup, puvodni);

    const beh chybi = pdf({"ttf", soubor("neni.ttf"), soubor("vystup.ttf"), "1"});
    EXPECT_EQ(chybi.status, 1);
    EXPECT_EQ(chybi.chyby,
              "čtení " + soubor("neni.ttf").string() + ": No such file or directory\n");

    // The output named as the input, directly or through a link, would overwrite it. Windows
    // lets only administrators make symbolic links; a hard link is a link too.
    std::error_code bezSymbolickych;
    // The error_code overload reports failure without throwing, so the hard link can be tried
    // next.
    fs::create_symlink(vstup, soubor("odkaz.ttf"), bezSymbolickych);
    if (bezSymbolickych) fs::create_hard_link(vstup, soubor("odkaz.ttf"));
    // The second name differs from the input's, so comparing path texts would not be enough. A
    // hard link cannot be resolved to another path either; only the identity of the file tells.
    for (const fs::path& vystup : {vstup, soubor("odkaz.ttf")}) {
        const beh b = pdf({"ttf", vstup, vystup, "36"});
        EXPECT_EQ(b.status, 1);
        EXPECT_EQ(b.chyby, "výstup " + vystup.string() + " je vstupní soubor\n");
        EXPECT_EQ(podpora::ctiSoubor(vstup), puvodni);
    }

    // The parent folder does not exist, and the tool is expected to report that and not create it.
    const fs::path nelze = soubor("neni/vystup.ttf");
    const beh zapisB = pdf({"ttf", vstup, nelze, "36"});
    EXPECT_EQ(zapisB.status, 1);
    EXPECT_EQ(zapisB.chyby, "zápis " + nelze.string() + ": No such file or directory\n");
    EXPECT_FALSE(fs::exists(nelze));
}

TEST_F(halvidorPdf, spatnyPrikazovyRadekKonciStatusem2) {
    const fs::path vstup = soubor("vstup.ttf"), vystup = soubor("vystup.ttf");
    // A valid font, so that only the command line can be at fault.
    podpora::zapisSoubor(vstup, podpora::ctiSoubor(dejaVu));
    const std::string pouzitiTtf = "použití: halvidor-pdf ttf VSTUP.ttf VÝSTUP.ttf [GID ...]\n";
    struct pripad {
        std::string_view nazev;
        std::vector<argument> argumenty;
        std::string zacatekStderr;
    };
    // Unlike the oversized numbers in the first test, these IDs are not whole numbers at all, and
    // one is enough to refuse the run: the valid 12 does not save "abc".
    const pripad pripady[] = {
        {"bez příkazu", {}, "použití: halvidor-pdf <příkaz> [argumenty]\n"},
        {"neznámý příkaz", {"xyz"}, "neznámý příkaz xyz\npoužití: halvidor-pdf"},
        {"ttf bez výstupu", {"ttf", vstup}, "chybí vstupní nebo výstupní soubor\n" + pouzitiTtf},
        {"GID není číslo",
         {"ttf", vstup, vystup, "12", "abc"},
         "ID glyfu není celé číslo: \"abc\"\n" + pouzitiTtf},
        {"GID desetinné",
         {"ttf", vstup, vystup, "1.5"},
         "ID glyfu není celé číslo: \"1.5\"\n" + pouzitiTtf},
        {"GID prázdné",
         {"ttf", vstup, vystup, ""},
         "ID glyfu není celé číslo: \"\"\n" + pouzitiTtf},
        {"GID jen znaménko", {"ttf", vstup, vystup, "-"}, "ID glyfu není celé číslo: \"-\"\n"},
        {"obsah bez souboru", {"obsah"}, "zadejte jeden soubor s obsahem stránky\n"},
        {"obsah se dvěma", {"obsah", "a", "b"}, "zadejte jeden soubor s obsahem stránky\n"},
    };
    for (const pripad& p : pripady) {
        SCOPED_TRACE(p.nazev);
        const beh b = pdf(p.argumenty);
        EXPECT_EQ(b.status, 2);
        EXPECT_EQ(b.vystup, "");
        // Only the beginning is compared, so the usage text may go on. If stderr is shorter than
        // expected, substr returns what there is and the comparison fails without an exception.
        EXPECT_EQ(b.chyby.substr(0, p.zacatekStderr.size()), p.zacatekStderr);
        EXPECT_FALSE(fs::exists(vystup));
    }
    // Help that was asked for goes to stdout with status 0, while usage after an error goes to
    // stderr.
    const beh napoveda = pdf({"--help"});
    EXPECT_EQ(napoveda.status, 0);
    EXPECT_NE(napoveda.vystup.find("  ttf VSTUP.ttf VÝSTUP.ttf [GID ...]\n"), std::string::npos);
    EXPECT_NE(napoveda.vystup.find("  obsah PROUD\n"), std::string::npos);
}

TEST_F(halvidorPdf, obsahVypiseRetezceHexa) {
    const fs::path proud = soubor("obsah.bin");
    podpora::zapisSoubor(
        proud, "BT /F1 12 Tf (AB) Tj [(\\000) -5 <ff7f>] TJ ET q /F\xE9 9 Tf (x) Tj Q (\\n) ' "sv);
    const beh b = pdf({"obsah", proud});
    EXPECT_EQ(b.status, 0) << b.chyby;
    // One line per string: font name, tab, bytes in hex, so (AB) gives 4142. The TJ array gives
    // two lines and its number -5 none. The font set before ET still holds after it; q saves it
    // and Q brings F1 back for the last string, where the escape \n becomes 0a. The byte E9 in the
    // other font name comes out unchanged.
    EXPECT_EQ(b.vystup, "F1\t4142\nF1\t00\nF1\tff7f\nF\xE9\t78\nF1\t0a\n");
    EXPECT_EQ(b.chyby, "");

    // An empty stream is valid content without strings, not an error.
    podpora::zapisSoubor(proud, "");
    const beh prazdny = pdf({"obsah", proud});
    EXPECT_EQ(prazdny.status, 0);
    EXPECT_EQ(prazdny.vystup, "");

    const beh chybi = pdf({"obsah", soubor("neni.bin")});
    EXPECT_EQ(chybi.status, 1);
    EXPECT_TRUE(chybi.chyby.starts_with("čtení ")) << chybi.chyby;
}
