// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "platforma.hh"
#include "podpora.hh"
#include "vario_impl.hh"

using namespace zaklad;
using namespace sql;

namespace {

// A Windows disk in memory: path -> file lines. Counts the reads of every path.
struct disk {
    // The map compares paths exactly, case included, so a key must be spelled just as the search
    // joins it: folder, backslash, Vario, backslash, Vario.ini. A path without an entry plays a
    // missing file.
    std::map<std::string, std::vector<std::string>> soubory;
    std::vector<std::string> cteno;

    // The reader keeps a pointer to this disk, so the disk must outlive the returned environment
    // and stay where it is. Files are looked up at the time of the call, so a test may change
    // soubory between two searches.
    prostrediIni prostredi(std::vector<std::string> slozky) {
        return prostrediIni{
            .slozky = std::move(slozky),
            .cti =
                [this](const std::string& c) -> std::expected<std::vector<std::string>, selhani> {
                // Recorded before the lookup, so failed attempts show in cteno too.
                cteno.push_back(c);
                const auto it = soubory.find(c);
                if (it == soubory.end()) return std::unexpected(selhani{"nenalezeno"});
                return it->second;
            },
            .spoj = [](std::string_view a,
                       std::string_view b) { return std::string(a) + "\\" + std::string(b); },
        };
    }
};

}  // namespace

// The server is found in two steps: the file under the program folder gives the data folder
// D:\VarioData, and the Vario.ini in that folder holds the Server line.
TEST(najdiServer, retezDvouSouboru) {
    disk d;
    d.soubory["C:\\Program Files\\Vario\\Vario.ini"] = {"[Nastaveni]", "Data=D:\\VarioData"};
    d.soubory["D:\\VarioData\\Vario.ini"] = {"[SQL]", "Server=SRV\\SQLVARIO"};
    const auto s = najdiServerV(d.prostredi({"C:\\Program Files"}));
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->server, "SRV\\SQLVARIO");
    // The result names the program folder's file, where the search began, not the one in
    // D:\VarioData that held the server.
    EXPECT_EQ(s->ini, "C:\\Program Files\\Vario\\Vario.ini");
}

TEST(najdiServer, stejnaSlozkaSeZkousiJednou) {
    disk d;
    // Four folders lead to two reads. The second is an exact repeat of the first and the third
    // differs from it only in letter case, which does not matter on Windows.
    const auto s = najdiServerV(d.prostredi({"C:\\Program Files", "C:\\Program Files",
                                             "c:\\PROGRAM FILES", "C:\\Program Files (x86)"}));
    // The disk is empty, so no read succeeds and the search has to go through the whole list
    // before it gives up.
    EXPECT_FALSE(s.has_value());
    EXPECT_EQ(s.error().zprava, "SQL server se nepodařilo najít z Vario.ini");
    EXPECT_EQ(d.cteno, (std::vector<std::string>{"C:\\Program Files\\Vario\\Vario.ini",
                                                 "C:\\Program Files (x86)\\Vario\\Vario.ini"}));
}

TEST(najdiServer, hodnotyRadkuProgramoveSlozky) {
    disk d;
    // Just the last of these lines leads to another read. The first has a path but no equals sign.
    // The Sit value loses its outer blanks, its quotes and both trailing backslashes, then gets
    // Vario.ini joined to it; a network path counts as a folder like a drive path does.
    d.soubory["P\\Vario\\Vario.ini"] = {
        "bez rovnítka C:\\Nic",
        "Koren=\"C:\\\"",         // bare drive root: not a folder
        "Relativni=data\\vario",  // not a drive path
        "Sit=  \"\\\\srv\\vario\\data\\\\\"  ",
    };
    // The key matches in any letter case and with blanks around it. The comma and port stay part
    // of the server's name here; splitting them is left to the connection string.
    d.soubory["\\\\srv\\vario\\data\\Vario.ini"] = {"  SERVER  =  VARIOSQL,1433  "};
    const auto s = najdiServerV(d.prostredi({"P"}));
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->server, "VARIOSQL,1433");
    // The exact list of reads proves that the rejected values were not even tried as folders.
    EXPECT_EQ(d.cteno,
              (std::vector<std::string>{"P\\Vario\\Vario.ini", "\\\\srv\\vario\\data\\Vario.ini"}));
}

TEST(najdiServer, radekServeru) {
    struct pripad {
        std::vector<std::string> radky;
        // No value means that the search must end with an error for these lines.
        std::optional<std::string> server;
    };
    // Each row is the content of the second file, in the data folder. Unlike folder values, a
    // server's value keeps its quotes; just the blanks around it go.
    const pripad pripady[] = {
        {{"server=A"}, "A"},
        {{"\t Server \t= \"B C\" "}, "\"B C\""},  // quotes stay
        {{"ServerName=X", "server=Y"}, "Y"},      // another key does not match
        {{"; server=X", "SERVER=Z"}, "Z"},
        {{"server="}, std::nullopt},      // no value
        {{"server =   "}, std::nullopt},  // a value of blanks names no server
        {{"[sekce]", "Jmeno=Příliš", "Server=SQL-ř"}, "SQL-ř"},
    };
    for (const auto& p : pripady) {
        disk d;
        d.soubory["P\\Vario\\Vario.ini"] = {"Data=E:\\D"};
        d.soubory["E:\\D\\Vario.ini"] = p.radky;
        const auto s = najdiServerV(d.prostredi({"P"}));
        if (p.server) {
            // The row's last line is printed on failure, as it tells which case broke.
            ASSERT_TRUE(s.has_value()) << p.radky.back();
            EXPECT_EQ(s->server, *p.server);
        } else {
            EXPECT_FALSE(s.has_value()) << p.radky.back();
        }
    }
}

TEST(najdiServer, hodnotyZkousiPoRadeAPakDalsiSlozku) {
    disk d;
    // Three candidates in file order: X has no Vario.ini, Y has one without a server, Z has a good
    // one. Neither failure may end the search.
    d.soubory["A\\Vario\\Vario.ini"] = {"X=C:\\Chybi", "Y=C:\\BezServeru", "Z=C:\\Dobra"};
    d.soubory["C:\\BezServeru\\Vario.ini"] = {"Databaze=Data0001"};
    d.soubory["C:\\Dobra\\Vario.ini"] = {"Server=DOBRY"};
    d.soubory["B\\Vario\\Vario.ini"] = {"X=C:\\Dalsi"};
    d.soubory["C:\\Dalsi\\Vario.ini"] = {"Server=DALSI"};
    auto s = najdiServerV(d.prostredi({"A", "B"}));
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->server, "DOBRY");
    // With Z gone too, nothing under A leads to a server, so the search must move on to folder B.
    d.soubory.erase("C:\\Dobra\\Vario.ini");
    s = najdiServerV(d.prostredi({"A", "B"}));
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->server, "DALSI");
    // The reported file follows the program folder that succeeded, so it is B's now.
    EXPECT_EQ(s->ini, "B\\Vario\\Vario.ini");
}

TEST(programFiles, promenneAPevneSlozky) {
    const char* jmena[] = {"ProgramW6432", "ProgramFiles", "ProgramFiles(x86)"};
    // The variables belong to the whole process, so their values are kept for the end of the test.
    // An empty optional stands for one that was not set, and putting it back unsets it again.
    std::vector<std::optional<std::string>> puvodni;
    for (auto j : jmena) {
        puvodni.push_back(platforma::promenna(j));
        podpora::nastavPromennou(j, std::nullopt);
    }
    // With none of the variables set, the two fixed folders are left.
    EXPECT_EQ(programFiles(),
              (std::vector<std::string>{"C:\\Program Files", "C:\\Program Files (x86)"}));
    podpora::nastavPromennou("ProgramW6432", "C:\\Program Files");
    podpora::nastavPromennou("ProgramFiles", "");
    podpora::nastavPromennou("ProgramFiles(x86)", "D:\\Programy (x86)");
    // Set variables come first, in the order of jmena, and the fixed folders last. The empty
    // ProgramFiles adds nothing. C:\Program Files stands there twice, because repeats are dropped
    // later, by the search.
    EXPECT_EQ(programFiles(),
              (std::vector<std::string>{"C:\\Program Files", "D:\\Programy (x86)",
                                        "C:\\Program Files", "C:\\Program Files (x86)"}));
    for (std::size_t i = 0; i < 3; ++i) podpora::nastavPromennou(jmena[i], puvodni[i]);
}

#if defined(_WIN32)
// VARIO's two files on disk as Windows has them: the program folder under the Program Files
// folder that one of the system's variables names, Windows-1250 text with CR LF, letters outside
// ASCII in the folders and in the server's name.
TEST(najdiServer, souboryPodProgramFilesVeWindows1250) {
    namespace fs = std::filesystem;
    const char* jmena[] = {"ProgramW6432", "ProgramFiles", "ProgramFiles(x86)"};
    std::vector<std::optional<std::string>> puvodni;
    for (auto j : jmena) puvodni.push_back(platforma::promenna(j));
    const fs::path koren = podpora::novaSlozka("halvidor-vario-ini");
    const std::string korenText = platforma::text(koren);
    // The scratch folder's own name goes into the file as it is: ASCII reads the same in both.
    ASSERT_TRUE(std::all_of(korenText.begin(), korenText.end(), [](char c) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the comparison
        // without the cast.
        return static_cast<unsigned char>(c) < 0x80;
    })) << korenText;
    const fs::path programy = koren / platforma::cesta("Programové soubory");
    fs::create_directories(programy / "Vario");
    fs::create_directories(koren / platforma::cesta("Účetní data"));
    // "Data=<root>\Účetní data\" and "Server=ÚČTÁRNA\SQLVARIO" in Windows-1250.
    podpora::zapisSoubor(programy / "Vario" / "Vario.ini", "[Vario]\r\nVerze=9\r\nData=\"" +
                                                               korenText +
                                                               "\\\xDA\xE8"
                                                               "etn\xED"
                                                               " data\\\"\r\n");
    // T and R are not hex digits, so they end the escapes before them. In the literal above, the e
    // after \xE8 would be read as part of the escape, hence its split into pieces.
    podpora::zapisSoubor(koren / platforma::cesta("Účetní data") / "Vario.ini",
                         "[SQL]\r\nServer = \xDA\xC8T\xC1RNA\\SQLVARIO\r\n");
    for (const char* promenna : jmena) {
        SCOPED_TRACE(promenna);
        // The other variables are unset in each round, so the folder can be found just through the
        // one being tried.
        for (auto j : jmena) podpora::nastavPromennou(j, std::nullopt);
        podpora::nastavPromennou(promenna, platforma::text(programy));
        const auto s = najdiServer();
        ASSERT_TRUE(s.has_value()) << s.error().zprava;
        EXPECT_EQ(s->server, "ÚČTÁRNA\\SQLVARIO");
        EXPECT_EQ(s->ini, platforma::text(programy / "Vario" / "Vario.ini"));
    }
    for (std::size_t i = 0; i < 3; ++i) podpora::nastavPromennou(jmena[i], puvodni[i]);
    // With an error code the removal reports a failure there instead of throwing, so a leftover
    // folder does not fail the test.
    std::error_code e;
    fs::remove_all(koren, e);
}
#endif

TEST(ctiWin1250, radkyAPismena) {
    // "Data=C:\Účetní\ř" in Windows-1250, CR LF endings, last line without an end.
    const std::string bajty =
        "[A]\r\nData=C:\\\xDA\xE8"
        "etn\xED\\\xF8\r\n\r\nServer=X";
    // The blank line stays as an empty string, and the text after the last CR LF counts as a line
    // though nothing ends it.
    EXPECT_EQ(radkyWin1250(bajty),
              (std::vector<std::string>{"[A]", "Data=C:\\Účetní\\ř", "", "Server=X"}));
    // A bare LF ends a line as well, and the one at the very end does not add an empty third line.
    EXPECT_EQ(radkyWin1250("a\nb\n"), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(radkyWin1250("").empty());
    // A line longer than 64 KiB ends the reading; the lines before it stay.
    EXPECT_EQ(radkyWin1250("a\n" + std::string(70000, 'x') + "\nServer=Y\n"),
              (std::vector<std::string>{"a"}));
}

// Bytes the code page leaves undefined become U+FFFD one by one; the letters around them stay
// letters, the same on every system.
TEST(ctiWin1250, nedefinovaneBajtyNepokaziOstatniPismena) {
    struct pripad {
        std::string_view bajty, text;
    };
    // In the second row five bytes must give five characters: 0x83, 0x88 and 0x90 are undefined,
    // while the letters between them survive.
    const pripad pripady[] = {
        {"Data=C:\\\xDA\xE8"
         "etn\xED\x81",
         "Data=C:\\Účetní\uFFFD"},
        {"\x83\x8A\x88\x9E\x90", "\uFFFDŠ\uFFFDž\uFFFD"},
        {"Server=\x98", "Server=\uFFFD"},
        {"\x80\x84\x96\xA0\xA5\xB9\xFF", "€„–\u00A0Ąą˙"},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.text);
        // Comparing with a list of one line also shows that none of these bytes ends a line.
        EXPECT_EQ(radkyWin1250(p.bajty), std::vector<std::string>{std::string(p.text)});
    }
}

TEST(ctiWin1250, souborKteryNeniNeniChybouCesty) {
    // A file that cannot be opened gives an error, not an empty list, so it can be told from an
    // empty file.
    EXPECT_FALSE(ctiWin1250("/neexistuje/Vario.ini").has_value());
}
