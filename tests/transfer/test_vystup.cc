// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platforma.hh"
#include "podpora.hh"
#include "prevod.hh"
#include "prevod_impl.hh"
#include "priciny.hh"
#include "verze.hh"

using namespace zaklad;
using namespace sql;
using namespace balik;
using namespace pdf;
using namespace prevod;

namespace fs = std::filesystem;

namespace {

// Checks where output goes by default, how a typed path turns into a list of PDFs, and what the
// protocol file holds once written. Tests that need files build a docasnaSlozka and fill it
// through vytvor; its operator/ yields the same strings the tested functions are expected to
// return, so results compare as plain text. The folder lives as long as the object and goes with
// its contents in the destructor. Tests that change environment variables read the old values
// first and put them back at the end, since the environment is shared by the whole process.
class docasnaSlozka {
public:
    docasnaSlozka() : cesta_(podpora::novaSlozka("halvidor-test")) {}
    ~docasnaSlozka() {
        // The error_code overload reports a failed removal instead of throwing; an exception
        // leaving a destructor would end the whole test program.
        std::error_code e;
        fs::remove_all(cesta_, e);
    }
    const fs::path& cesta() const { return cesta_; }
    // "pdf/b.pdf" with the system's separator, as paths come back from a folder walk.
    std::string operator/(std::string_view jmeno) const {
        // The name has to be relative: joining an absolute one would replace cesta_ and point
        // outside the temporary folder.
        return (cesta_ / fs::path(jmeno).make_preferred()).string();
    }

private:
    fs::path cesta_;
};

void vytvor(const std::string& soubor, std::string_view obsah = "x") {
    // Folders that already exist are no error here, so several files can go into one folder in any
    // order.
    fs::create_directories(fs::path(soubor).parent_path());
    podpora::zapisSoubor(soubor, obsah);
}

}  // namespace

// vychoziVystupZ gets the program path, temporary folder, write probe and desktop as arguments, so
// each case is decided without touching the disk or the environment.
TEST(vychoziVystup, rozhodnuti) {
    struct pripad {
        const char* nazev;
        std::optional<std::string> program;
        std::string docasna;
        bool zapisovatelna;
        std::string ocekavano;
    };
    // Five rows fall back to the desktop and one keeps the program's folder. The prefix test is on
    // text: "/tmpdata/halvidor" starts with "/tmp" and so counts as temporary, though it lies in
    // another folder.
    const pripad pripady[] = {
        {"program nenalezen", std::nullopt, "/tmp", true, "PLOCHA"},
        {"program v dočasné složce", "/tmp/rozbaleno/halvidor", "/tmp", true, "PLOCHA"},
        {"dočasná složka bez ohledu na velikost písmen",
         "C:\\Users\\Jan\\AppData\\Local\\TEMP\\x\\halvidor.exe",
         "c:\\users\\jan\\appdata\\local\\temp", true, "PLOCHA"},
        {"porovnání textu, ne hranic složek", "/tmpdata/halvidor", "/tmp", true, "PLOCHA"},
        {"složka programu bez práva zápisu", "/opt/halvidor/halvidor", "/tmp", false, "PLOCHA"},
        {"zapisovatelná složka programu", "/opt/halvidor/halvidor", "/tmp", true, "/opt/halvidor"},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        std::string zkousena;
        const auto vysledek = vychoziVystupZ(
            p.program, p.docasna,
            [&](const std::string& s) {
                zkousena = s;
                return p.zapisovatelna;
            },
            [] { return std::string("PLOCHA"); });
        EXPECT_EQ(vysledek, p.ocekavano);
    }
}

// The probe must leave no trace: an existing folder is still empty afterwards, and a missing one
// is reported as not writable without being created.
TEST(vychoziVystup, zkouskaZapisuNeneschavaSoubor) {
    docasnaSlozka d;
    EXPECT_TRUE(zapisovatelna(d.cesta().string()));
    EXPECT_TRUE(fs::is_empty(d.cesta()));
    EXPECT_FALSE(zapisovatelna(d / "neni"));
    EXPECT_FALSE(fs::exists(d / "neni"));
}

#if defined(_WIN32)
TEST(plocha, znamaSlozkaDesktop) {
    // The known folder Desktop, which exists for every user.
    const std::string p = plocha();
    EXPECT_TRUE(fs::is_directory(platforma::cesta(p))) << p;
    EXPECT_EQ(platforma::cesta(p).filename(), L"Desktop") << p;
}
#else
// The program runs from its build folder; TMPDIR names that folder in the forms a user may set.
TEST(vychoziVystup, docasnaSlozkaZPromenneTmpdir) {
    const auto program = platforma::cestaProgramu();
    ASSERT_TRUE(program.has_value());
    const std::string slozka = fs::path(*program).parent_path().string();
    struct pripad {
        std::string tmpdir, ocekavano;
    };
    // The first three rows name the program's own folder with no, one and two trailing slashes,
    // and each must be recognised as temporary. The last points elsewhere, so the program's folder
    // itself is the answer, which needs that folder to be writable.
    const pripad pripady[] = {
        {slozka, "/jinde/Plocha"},
        {slozka + "/", "/jinde/Plocha"},
        {slozka + "//", "/jinde/Plocha"},
        {"/nejaka/jina/", slozka},
    };
    const auto puvodniTmp = platforma::promenna("TMPDIR");
    const auto puvodniXdg = platforma::promenna("XDG_DESKTOP_DIR");
    // A fixed desktop makes the fallback predictable on any machine; the path is compared as text
    // and need not exist.
    podpora::nastavPromennou("XDG_DESKTOP_DIR", "/jinde/Plocha");
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.tmpdir);
        podpora::nastavPromennou("TMPDIR", p.tmpdir);
        EXPECT_EQ(vychoziVystup(), p.ocekavano);
    }
    // For the root the slash is the whole path, so dropping trailing slashes must not leave an
    // empty string.
    podpora::nastavPromennou("TMPDIR", "/");
    EXPECT_EQ(platforma::docasnaSlozka(), "/");
    podpora::nastavPromennou("TMPDIR", puvodniTmp);
    podpora::nastavPromennou("XDG_DESKTOP_DIR", puvodniXdg);
}

// Adds the sources of the desktop one by one, from weakest to strongest: HOME with Desktop, then
// the user-dirs.dirs file, then the XDG_DESKTOP_DIR variable. Each step leaves the earlier sources
// in place, so a changed answer shows which one wins.
TEST(plocha, xdgNeboDomovSDesktop) {
    docasnaSlozka d;
    const auto puvodniHome = platforma::promenna("HOME");
    const auto puvodniXdg = platforma::promenna("XDG_DESKTOP_DIR");
    const auto puvodniKonfigurace = platforma::promenna("XDG_CONFIG_HOME");
    podpora::nastavPromennou("HOME", d.cesta().string());
    podpora::nastavPromennou("XDG_DESKTOP_DIR", std::nullopt);
    podpora::nastavPromennou("XDG_CONFIG_HOME", d / "konfigurace");
    // Neither the configuration folder nor Desktop has been created yet, so the answer comes from
    // HOME alone and does not depend on the folder existing.
    EXPECT_EQ(plocha(), d / "Desktop");
    // $HOME inside the file has to be expanded, here to the temporary folder set above.
    vytvor(d / "konfigurace/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Plocha\"\n");
    EXPECT_EQ(plocha(), d / "Plocha");
    podpora::nastavPromennou("XDG_DESKTOP_DIR", "/jinde/Plocha");
    EXPECT_EQ(plocha(), "/jinde/Plocha");
    podpora::nastavPromennou("HOME", puvodniHome);
    podpora::nastavPromennou("XDG_DESKTOP_DIR", puvodniXdg);
    podpora::nastavPromennou("XDG_CONFIG_HOME", puvodniKonfigurace);
}
#endif

TEST(rozbalCestu, slozkaDavaPdfSerazenaPodleBajtu) {
    docasnaSlozka d;
    vytvor(d / "pdf/b.pdf");
    vytvor(d / "pdf/a.PDF");
    vytvor(d / "pdf/Z.pdf");
    vytvor(d / "pdf/poznamky.txt");
    vytvor(d / "pdf/bez-pripony");
    vytvor(d / "pdf/podslozka/c.pdf");
    fs::create_directories(d / "pdf/prazdna");
    // A link back to the folder must not make the walk go round in circles. Windows lets only
    // administrators make one; there the walk goes without it.
    std::error_code bezOdkazu;
    // With the error_code overload a refused link does not throw, so the rest of the test still
    // runs without it.
    fs::create_directory_symlink(d / "pdf", d / "pdf/smycka", bezOdkazu);
#if !defined(_WIN32)
    // Elsewhere the link has to exist, or the test would pass without having tried the loop.
    ASSERT_FALSE(bezOdkazu) << bezOdkazu.message();
#endif
    std::vector<std::string> hlaseni;
    const auto soubory =
        rozbalCestu(d / "pdf", [&](const std::string& r) { hlaseni.push_back(r); });
    // Byte order puts capitals first: Z is 0x5A, a is 0x61, b is 0x62, and podslozka follows with
    // p at 0x70. The extension matches in either case, so a.PDF is in the list, while the text
    // file, the file with no extension and the empty folder add nothing.
    EXPECT_EQ(soubory, (std::vector<std::string>{d / "pdf/Z.pdf", d / "pdf/a.PDF", d / "pdf/b.pdf",
                                                 d / "pdf/podslozka/c.pdf"}));
    EXPECT_TRUE(hlaseni.empty());
}

TEST(rozbalCestu, uvozovkyAMezeryKolemCesty) {
    docasnaSlozka d;
    vytvor(d / "souhrn.pdf");
    std::vector<std::string> hlaseni;
    const auto log = [&](const std::string& r) { hlaseni.push_back(r); };
    EXPECT_EQ(rozbalCestu("  \"" + (d / "souhrn.pdf") + "\"  ", log),
              std::vector<std::string>{d / "souhrn.pdf"});
    // The quotes need not pair up: two before the path and one after it are stripped just the
    // same.
    EXPECT_EQ(rozbalCestu("\"\"" + (d / "souhrn.pdf") + "\"", log),
              std::vector<std::string>{d / "souhrn.pdf"});
    EXPECT_TRUE(hlaseni.empty());
}

TEST(rozbalCestu, souborJakykolivPriponyZustavaSam) {
    docasnaSlozka d;
    vytvor(d / "faktura.txt");
    // The file is named directly, so its extension is not checked, unlike for files found in a
    // folder. Any message fails the test; FAIL returns from its function, which therefore has to
    // return void.
    const auto soubory = rozbalCestu(d / "faktura.txt", [](const std::string&) { FAIL(); });
    EXPECT_EQ(soubory, std::vector<std::string>{d / "faktura.txt"});
}

TEST(rozbalCestu, chybejiciPrazdnaAPrazdnaSlozka) {
    docasnaSlozka d;
    fs::create_directories(d / "nic/vnorena");
    vytvor(d / "nic/vnorena/readme.txt");
    std::vector<std::string> hlaseni;
    const auto log = [&](const std::string& r) { hlaseni.push_back(r); };

    // Nothing typed, or just spaces and quotes, is silent. The check that hlaseni is still empty
    // must come before the next two calls, which add one message each.
    EXPECT_TRUE(rozbalCestu("", log).empty());
    EXPECT_TRUE(rozbalCestu("  \"\"  ", log).empty());
    EXPECT_TRUE(hlaseni.empty());

    // A missing path and a folder without PDFs both give an empty list, but with different
    // messages. The folder does hold a nested text file, so it is the lack of PDFs that counts.
    EXPECT_TRUE(rozbalCestu(d / "chybi.pdf", log).empty());
    EXPECT_TRUE(rozbalCestu(d / "nic", log).empty());
    EXPECT_EQ(hlaseni, (std::vector<std::string>{
                           "PDF nenalezeno: " + (d / "chybi.pdf"),
                           "Ve složce " + (d / "nic") + " nejsou žádná PDF – pokračuji jen s daty.",
                       }));
}

TEST(zapisProtokol, hlavickaARadky) {
    docasnaSlozka d;
    // The old text is longer than the new one, so a write that did not truncate would leave its
    // tail behind.
    vytvor(d / "protokol.txt", "starý obsah, který musí zmizet, je delší než nový");
    // A fixed clock makes the header predictable: 14:07:09 on 5 March prints as "5. 3. 2024
    // 14:07", without seconds or leading zeros in the date.
    const hodiny cas = [] { return chvile{okamzik{2024, 3, 5, 14, 7, 9}, 0}; };
    const auto r =
        zapisProtokol(d.cesta().string(), "Data0001", {"Čtu faktury…", "", "Hotovo 100 %"}, cas);
    ASSERT_TRUE(r) << r.error().zprava;
    // The file starts with the UTF-8 byte order mark and ends each line with CRLF. A blank line
    // closes the header, and the empty string among the records becomes a blank line of its own.
    const std::string ocekavano = std::string("\xEF\xBB\xBF") + std::string(vydavatel) + "\r\n" +
                                  "Vytvořeno: halvidor v0.2.0, 5. 3. 2024 14:07\r\n" +
                                  "Počítač: " + platforma::nazevPocitace() +
                                  " · databáze Data0001\r\n" + "\r\n" + "Čtu faktury…\r\n" +
                                  "\r\n" + "Hotovo 100 %\r\n";
    EXPECT_EQ(podpora::ctiSoubor(d / "protokol.txt"), ocekavano);
#if defined(_WIN32)
    // Windows has a read-only flag only.
    EXPECT_NE(fs::status(d / "protokol.txt").permissions() & fs::perms::owner_write,
              fs::perms::none);
#else
    // Octal 0644 lets the owner write and everybody read; the comparison is exact, so an extra or
    // missing permission bit fails.
    EXPECT_EQ(fs::status(d / "protokol.txt").permissions() & fs::perms::all, fs::perms(0644));
#endif
}

TEST(zapisProtokol, chybaNeseSouborAPricinu) {
    docasnaSlozka d;
    const std::string soubor = d / "neexistuje/protokol.txt";
    const auto r = zapisProtokol(d / "neexistuje", "Data0001", {"x"});
    ASSERT_FALSE(r);
    // The reason is built from ENOENT by the same helper, so the test does not depend on the
    // system's own wording.
    EXPECT_EQ(r.error().zprava,
              "protokol nelze zapsat do " + soubor + ": " + zaklad::textChybyErrno(ENOENT));
    // A failed write must not create the missing folder on the way.
    EXPECT_FALSE(fs::exists(d / "neexistuje"));
}
