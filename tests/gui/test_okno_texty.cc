// SPDX-License-Identifier: GPL-3.0-or-later
// The window's texts, choices and pictures that need no screen.
#include <gtest/gtest.h>

#include <wx/image.h>
#include <wx/mstream.h>

#include <cstring>
#include <filesystem>

#include "okno_impl.hh"

using namespace zaklad;
using namespace sql;
using namespace balik;
using namespace pdf;
using namespace prevod;
using namespace gui;

namespace {

// Takes the database before the name, the order in which a list line shows them, while the
// initializer sets the name first. Both are plain C strings, so swapping them would still compile
// and only the expected texts would show it.
firma f(const char* db, const char* nazev, bool pristup) {
    return {0, nazev, db, pristup};
}

// Turns plain strings into a table like a server answer: each text becomes one cell of type surova
// and each inner list one row. The tables built here give every row as many cells as there are
// column names.
tabulka tab(std::vector<std::string> sloupce, std::vector<std::vector<std::string>> radky) {
    tabulka t(std::move(sloupce));
    for (auto& r : radky) {
        std::vector<surova> v;
        for (auto& h : r) v.emplace_back(h);
        t.pridejRadek(std::move(v));
    }
    return t;
}

}  // namespace

TEST(okno, polozkyFirem) {
    // A line is the database, three blanks and the name, with a note after three more blanks when
    // access is missing. An empty name still leaves its three blanks at the end. The index counts
    // from zero, so Data0002 gives 1.
    const auto s = polozkyFirem({f("Data0001", "Alfa s.r.o.", false), f("Data0002", "Beta", true),
                                 f("Data0003", "", true)});
    EXPECT_EQ(s.Texty, (std::vector<std::string>{"Data0001   Alfa s.r.o.   (bez přístupu)",
                                                 "Data0002   Beta", "Data0003   "}));
    EXPECT_EQ(s.PrvniSPristupem, 1);
    // Zero is a valid index, so a list without any accessible company has to answer -1.
    EXPECT_EQ(polozkyFirem({f("Data0001", "A", false)}).PrvniSPristupem, -1);
    EXPECT_TRUE(polozkyFirem({}).Texty.empty());
}

// Names, numbers and print forms come from the server: a line break or a reversal in them is
// shown, never obeyed, in the list, the overview and the hint alike.
TEST(okno, textZeServeruSRidicimiZnakyJeVidet) {
    // The expected text is a raw string: the backslashes and letters in it are characters the user
    // sees. Were the line break obeyed, the name would draw a second line looking like a genuine
    // company Data0002. One item must come out for one company.
    EXPECT_EQ(polozkyFirem({f("Data0001", "Pekárna\r\nData0002   Beta", true)}).Texty,
              std::vector<std::string>{R"(Data0001   Pekárna\r\nData0002   Beta)"});
    // U+202E reverses the direction of the text after it, so a number holding it could be read
    // backwards. It has to appear as its written code, while the quote and the semicolon in the
    // other number pass unchanged.
    const auto roky = tab({"Rok", "Pocet", "Od_cisla", "Do_cisla"},
                          {{"2024", "2", "FV\"2024;9010\r\nX", "FV\u202e0002"}});
    // Only the two line ends that the overview writes itself are real ones, after the heading and
    // after the row.
    EXPECT_EQ(prehledRoku(roky),
              "Rok    Faktur   Čísla\r\n"
              R"(2024        2   FV"2024;9010\r\nX – FV\u202e0002)"
              "\r\n");
    const auto knihy = tab({"Kniha", "Formular", "Pocet"}, {{"FV", "A4\n\tnový", "1"}});
    EXPECT_EQ(napovedaKnih(&knihy),
              R"(Ve Variu: Vydané doklady → stejné období → Tisk → formulář (FV: A4\n\tnový) → )"
              "Všechny zobrazené záznamy → Uložit do souboru (PDF).");
}

// Progress in thousandths, rounded down and kept within 0 to 1000: 1 of 3 gives 333, and 41 of 40
// stays at 1000. A total of zero or a negative amount done gives 0 instead of a division by zero
// or a negative bar.
TEST(okno, dilkyPrubehu) {
    struct pripad {
        std::int64_t hotovo, celkem;
        int dilku;
    };
    // The INT64_MAX rows rule out a plain hotovo * 1000, which would overflow. They also hold the
    // rounding: one unit short of the end is 999, so 1000 appears only when everything is done.
    const pripad pripady[] = {
        {0, 40, 0},
        {1, 40, 25},
        {39, 40, 975},
        {40, 40, 1000},
        {41, 40, 1000},
        {5, 0, 0},
        {-1, 40, 0},
        {1, 3, 333},
        {INT64_MAX / 2, INT64_MAX, 499},
        {INT64_MAX - 1, INT64_MAX, 999},
        // Bytes of a package of 10 GB.
        {5'000'000'000, 10'000'000'000, 500},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(::testing::Message() << p.hotovo << "/" << p.celkem);
        EXPECT_EQ(dilkyPrubehu(p.hotovo, p.celkem), p.dilku);
    }
}

TEST(okno, bezChybNacteni) {
    // The message whose lines are to disappear from the log. It is built into the inputs with
    // different line ends, so the cases also show that the line end goes with the line.
    const std::string chyba = "CHYBA: k SQL serveru se nelze připojit: Login failed";
    struct pripad {
        const char* nazev;
        std::string log, zbyva;
    };
    // Every matching line is removed, not just the first, and the others keep their order. The
    // match must stand at the start of a line, so text quoting the message after "x " stays, as
    // does a line with another error.
    const pripad pripady[] = {
        {"jen chyba", chyba + "\r\n", ""},
        {"mezi jinými řádky", "Halvidor\r\n" + chyba + "\r\nSQL server: x\r\n" + chyba + "\r\n",
         "Halvidor\r\nSQL server: x\r\n"},
        {"jiná chyba zůstane", "CHYBA: v zadaném období nejsou žádné vydané faktury\r\n",
         "CHYBA: v zadaném období nejsou žádné vydané faktury\r\n"},
        {"jen uprostřed řádky se nepočítá", "x " + chyba + "\r\n", "x " + chyba + "\r\n"},
        {"konce řádků bez CR", "a\n" + chyba + "\nb", "a\nb"},
        {"prázdný", "", ""},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        EXPECT_EQ(bezChybNacteni(p.log), p.zbyva);
    }
}

// Cuts text that is already wrapped to a number of lines, three here. When something is left out,
// the last kept line ends with an ellipsis to show it.
TEST(okno, zkratNaRadky) {
    struct pripad {
        const char* nazev;
        std::string zalomeny;
        std::string vysledek;
    };
    // The ellipsis takes the place of the last word: with a fourth line present, "e f" becomes "e
    // …". A last line without a blank has no word to give up, so "cdef" stays whole and the
    // ellipsis is added after it.
    const pripad pripady[] = {
        {"vejde se", "a b\nc d\ne f", "a b\nc d\ne f"},
        {"kratší", "a b", "a b"},
        {"o řádku víc", "a b\nc d\ne f\ng", "a b\nc d\ne …"},
        {"poslední řádka bez mezery", "a\nb\ncdef\ng h", "a\nb\ncdef …"},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        EXPECT_EQ(zkratNaRadky(p.zalomeny, 3), p.vysledek);
    }
}

// The wanted size is first cut to the usable area and then raised to the smallest layout, so the
// minimum wins when the two conflict. On 1366 × 728 the height falls from 820 to 728; on 800 × 600
// the result is 896 × 744, larger than the screen. An area of zero means unknown and cuts nothing.
TEST(okno, prvniVelikost) {
    struct pripad {
        const char* nazev;
        rozmer plocha, nejmensi, vysledek;
    };
    const pripad pripady[] = {
        {"velká obrazovka", {1920, 1040}, {896, 744}, {900, 820}},
        {"notebook 1366 × 768", {1366, 728}, {896, 700}, {900, 728}},
        {"menší než rozvržení", {800, 600}, {896, 744}, {896, 744}},
        {"plocha neznámá", {0, 0}, {760, 640}, {900, 820}},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        EXPECT_EQ(prvniVelikost({900, 820}, p.nejmensi, p.plocha), p.vysledek);
    }
}

// The rules apply in order: the first company with access, then the item with the same text as
// before, then the only item there is. Otherwise -1 leaves nothing chosen, so that no company is
// picked by guesswork among several.
TEST(okno, vyberPoNacteni) {
    struct pripad {
        const char* nazev;
        seznamFirem nove;
        const char* predtim;
        int ocekavano;
    };
    // The second case fixes the priority: "a" was chosen before and is still listed at 0, yet the
    // accessible item at 1 wins.
    const pripad pripady[] = {
        {"první s přístupem", {{"a", "b", "c"}, 1}, "", 1},
        {"přístup přednostně před stejným textem", {{"a", "b"}, 1}, "a", 1},
        {"bez přístupu: stejný text zůstane", {{"a", "b", "c"}, -1}, "c", 2},
        {"bez přístupu: jiný text nic", {{"a", "b"}, -1}, "x", -1},
        {"bez přístupu: jediná položka", {{"a"}, -1}, "", 0},
        {"bez přístupu, víc položek, nic předtím", {{"a", "b"}, -1}, "", -1},
        {"prázdný seznam", {{}, -1}, "a", -1},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        EXPECT_EQ(vyberPoNacteni(p.nove, p.predtim), p.ocekavano);
    }
}

TEST(okno, prehledRoku) {
    const auto roky =
        tab({"Rok", "Pocet", "Od_cisla", "Do_cisla"}, {{"2023", "12", "FV230001", "FV230012"},
                                                       {"1900", "1234567", "A", "Z"},
                                                       {"2024000", "1", "X", "X"}});
    // Counts are aligned to the right under the six letters of Faktur. A wider value is never cut
    // but pushes the rest of its row aside: the seven digits of 1234567 stick out by one place.
    EXPECT_EQ(prehledRoku(roky),
              "Rok    Faktur   Čísla\r\n"
              "2023       12   FV230001 – FV230012\r\n"
              "1900   1234567   A – Z\r\n"
              "2024000      1   X – X\r\n");
    // Without rows the heading stays and a note takes the place of the years, so an empty period
    // does not look like a failed reading.
    EXPECT_EQ(prehledRoku(tab({"Rok", "Pocet", "Od_cisla", "Do_cisla"}, {})),
              "Rok    Faktur   Čísla\r\n(žádné vydané faktury)\r\n");
}

// The books are joined by semicolons inside one bracket, each with its print form. A book without
// a form is named with a note that none is set, not skipped. The counts 10 and 3 do not appear in
// the hint.
TEST(okno, napovedaKnih) {
    const auto knihy =
        tab({"Kniha", "Formular", "Pocet"}, {{"FV", "Faktura A4", "10"}, {"DV", "", "3"}});
    EXPECT_EQ(napovedaKnih(&knihy),
              "Ve Variu: Vydané doklady → stejné období → Tisk → formulář (FV: Faktura A4; DV: "
              "výchozí formulář nenastaven) → Všechny zobrazené záznamy → Uložit do souboru "
              "(PDF).");
    const auto prazdna = tab({"Kniha", "Formular", "Pocet"}, {});
    // An empty table and a null pointer both give no hint at all, so a caller needs no check of
    // its own before asking.
    EXPECT_EQ(napovedaKnih(&prazdna), std::nullopt);
    EXPECT_EQ(napovedaKnih(nullptr), std::nullopt);
}

TEST(okno, rozdelASpojPdf) {
    struct pripad {
        const char* nazev;
        const char* text;
        std::vector<std::string> ocekavano;
    };
    // Every semicolon divides, even inside a path, so a file name containing one cannot be
    // entered; blanks within a path are kept. The no-break space is two bytes in UTF-8 and must be
    // trimmed as a pair. Its escape ends before "x" only because x is no hex digit: a name
    // starting with a to f or a digit would be swallowed by it.
    const pripad pripady[] = {
        {"dva středníky, mezery, středník na konci", "  a.pdf ;; b.pdf ;", {"a.pdf", "b.pdf"}},
        {"středník v cestě dělí", "C:\\a;b\\c.pdf", {"C:\\a", "b\\c.pdf"}},
        {"prázdné", "", {}},
        {"jen mezery a středníky", " ; \t; ", {}},
        {"nezlomitelná mezera se ořízne", "\xc2\xa0x.pdf\xc2\xa0", {"x.pdf"}},
        {"jedna cesta s mezerou uvnitř",
         "Moje faktury/souhrn 2024.pdf",
         {"Moje faktury/souhrn 2024.pdf"}},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        EXPECT_EQ(rozdelPdf(p.text), p.ocekavano);
    }
    EXPECT_EQ(spojCesty({"a.pdf", "b.pdf", "c"}), "a.pdf; b.pdf; c");
    EXPECT_EQ(spojCesty({}), "");
    // Joining adds a blank after each semicolon and splitting trims it again, so paths put into
    // the field by the program come back unchanged.
    EXPECT_EQ(rozdelPdf(spojCesty({"a.pdf", "b.pdf"})),
              (std::vector<std::string>{"a.pdf", "b.pdf"}));
}

TEST(okno, stavRozdeleni) {
    EXPECT_EQ(stavRozdeleni("souhrn.pdf", fazePrevodu::text, 3, 40),
              "Pracuji… souhrn.pdf: čtu text strany 3 z 40");
    EXPECT_EQ(stavRozdeleni("s.pdf", fazePrevodu::rez, 40, 40),
              "Pracuji… s.pdf: vyřezávám strany 40 z 40");
    // In this phase the two numbers are bytes, not pages. They are shown in units of 1024 × 1024
    // with a decimal comma: 13107200 / 1048576 is exactly 12,5.
    EXPECT_EQ(stavRozdeleni("b-01z02.zip", fazePrevodu::baliky, 13107200, 42152345),
              "Pracuji… b-01z02.zip: zapisuji 12,5 z 40,2 MB");
}

// One pixel a character, so that widths can be counted by eye.
int znakuUtf8(std::string_view t) {
    int n = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are left out, so a letter such as "č",
    // two bytes long, counts once.
    for (const char c : t) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// The status field is narrow and the file's name long: the name gives way, from its middle,
// and the count stays whole; never wider than the field.
TEST(okno, stavRozdeleniSeVejdeDoPole) {
    const std::string jmeno = "Souhrnné faktury vydané 2022–2025 pobočka Brno.pdf";  // 50 znaků
    struct pripad {
        const char* nazev;
        int sirka;
        std::string text;
    };
    // Without the name the text takes 38 characters: 9 for "Pracuji… ", 2 for the colon and blank,
    // 27 for the count. Width 60 thus leaves 22 for the name: 11 from its start, the ellipsis and
    // 10 from its end. Width 39 leaves room for the ellipsis alone, and at 38 the name goes
    // together with its colon.
    const pripad pripady[] = {
        {"vejde se celé", 200,
         "Pracuji… Souhrnné faktury vydané 2022–2025 pobočka Brno.pdf: vyřezávám strany 366 z "
         "1503"},
        {"jméno zkrácené uprostřed", 60,
         "Pracuji… Souhrnné fa…a Brno.pdf: vyřezávám strany 366 z 1503"},
        {"jen výpustka", 39, "Pracuji… …: vyřezávám strany 366 z 1503"},
        {"bez jména", 38, "Pracuji… vyřezávám strany 366 z 1503"},
        {"jen počet", 20, "vyřezávám strany 366 z 1503"},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        const std::string s = stavRozdeleni(jmeno, fazePrevodu::rez, 366, 1503, p.sirka, znakuUtf8);
        EXPECT_EQ(s, p.text);
        // At width 20 even the bare count of 27 characters does not fit and is still shown whole,
        // so the limit is checked only for the wider fields.
        if (p.sirka >= 38) {
            EXPECT_LE(znakuUtf8(s), p.sirka);
        }
    }
    // The seconds waited stand at the end, from zero on. Reading invoices names no database, so an
    // empty one is fine there.
    EXPECT_EQ(stavCekani("", fazePrevodu::faktury, 12), "Čtu faktury ze serveru… 12 s");
    EXPECT_EQ(stavCekani("Data0001", fazePrevodu::pripojeni, 0),
              "Připojuji se k databázi Data0001… 0 s");
}

// Wrapping a message box's text: at blanks, a long path or driver text after a separator,
// and nothing of the text lost.
TEST(okno, zalomNaSirku) {
    struct pripad {
        const char* nazev;
        std::string text;
        int sirka;
        std::string zalomeny;
    };
    // A break at a blank replaces that blank; a break inside a long word only inserts a line end.
    // "/home/ucetni/Lumora/" is exactly 20 wide and ends after its slash. The folder after it also
    // fills 20, so its own slash moves to the next line. Underscores do not count as separators. A
    // word that fits on a line by itself moves there whole, even if it contains a semicolon.
    const pripad pripady[] = {
        {"vejde se", "Datum Do je dřív než Od.", 40, "Datum Do je dřív než Od."},
        {"na mezerách", "databázi Data0003 nelze otevřít: účet nemá přístup", 20,
         "databázi Data0003\nnelze otevřít: účet\nnemá přístup"},
        {"vlastní konce řádků zůstanou", "Faktur 3.\n\nBalíky jsou ve složce:\n/a/b", 30,
         "Faktur 3.\n\nBalíky jsou ve složce:\n/a/b"},
        {"dlouhá cesta za lomítky", "/home/ucetni/Lumora/20250314_0907_export/faktury.csv", 20,
         "/home/ucetni/Lumora/\n20250314_0907_export\n/faktury.csv"},
        {"text ovladače", "[FreeTDS]Login failed.;[FreeTDS]Cannot open database", 24,
         "[FreeTDS]Login\nfailed.;[FreeTDS]Cannot\nopen database"},
        {"za středníkem", "[FreeTDS]Login_failed_for_user;[FreeTDS]Unable_to_connect", 36,
         "[FreeTDS]Login_failed_for_user;\n[FreeTDS]Unable_to_connect"},
        {"víc mezer za sebou", "a  b", 10, "a  b"},
        {"slovo bez oddělovačů", "aaaaaaaaaabbbbbbbbbbcc", 10, "aaaaaaaaaa\nbbbbbbbbbb\ncc"},
        {"prázdný", "", 10, ""},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        const std::string z = zalomNaSirku(p.text, p.sirka, znakuUtf8);
        EXPECT_EQ(z, p.zalomeny);
        // Measures each line separately, since the exact comparison above would not reveal a
        // mistake in the expected text itself. The loop covers the lines that end with a break and
        // leaves od at the start of the last one.
        std::size_t od = 0;
        for (std::size_t k; (k = z.find('\n', od)) != std::string::npos; od = k + 1)
            EXPECT_LE(znakuUtf8(std::string_view(z).substr(od, k - od)), p.sirka);
        // The last line has no break after it, so the loop never reaches it. For an empty text
        // this is the only check.
        EXPECT_LE(znakuUtf8(std::string_view(z).substr(od)), p.sirka);
    }
}

TEST(okno, prehledNelzeCist) {
    // When the database itself refuses, the server's wording is dropped for a fixed sentence
    // saying who can help. For a broken connection the message is passed on after the name of the
    // database, since it is the only explanation there is.
    EXPECT_EQ(prehledNelzeCist("Data0003", {druhChybySql::databaze, "účet nemá (…)"}),
              "Účet nemá do databáze Data0003 přístup, takže její faktury nejde číst ani "
              "převést. Přístup přidělí správce SQL serveru.");
    EXPECT_EQ(prehledNelzeCist("Data0002", {druhChybySql::sit, "spojení se přerušilo (x)"}),
              "Databázi Data0002 nelze číst: spojení se přerušilo (x)");
}

// The box and the status after a transfer: a plain one as before; one whose named PDFs did not
// all become originals a warning with the counts and where the list is.
TEST(okno, zpravaPoPrevodu) {
    // The base from which the other results are copied: PDFs were named and all 1157 invoices got
    // one. Each copy changes only what its case is about, so a change here reaches every case
    // below.
    Vysledek cisty;
    cisty.Slozka = "/v/20250314_0907_export";
    cisty.Faktur = 1157;
    cisty.Soucet = "1234567.80";
    cisty.PdfZadano = true;
    cisty.Baliky.PdfOk = 1157;
    Vysledek bez = cisty;
    bez.Baliky.PdfOk = 296;
    // Together with the 296 assigned above this makes up the 1157 invoices.
    bez.BezPdf = 861;
    bez.PdfNecitelnych = 1;
    bez.SeznamBezPdf = "faktury-bez-pdf.csv";
    // Every invoice has its PDF here, yet two files could not be read; that alone must turn the
    // box into a warning.
    Vysledek necitelny = cisty;
    necitelny.PdfNecitelnych = 2;
    Vysledek mimo = cisty;
    // PDFs that belong to no exported invoice are counted by the length of this list, hence "mimo
    // období 2" below.
    mimo.Baliky.Navic = {"FV1", "FV2"};
    Vysledek nenalezeno = cisty;
    nenalezeno.Baliky.PdfOk = 0;
    nenalezeno.BezPdf = 1157;
    nenalezeno.PdfNenalezeno = 1;
    nenalezeno.SeznamBezPdf = "faktury-bez-pdf.csv";
    Vysledek bezPdfVubec = cisty;
    // No PDF was asked for, so having none is no shortcoming: the box and the status must equal
    // those of the complete run.
    bezPdfVubec.PdfZadano = false;
    bezPdfVubec.Baliky.PdfOk = 0;

    // The folder joined as the system joins it.
    const std::string seznam =
        (std::filesystem::path(cisty.Slozka) / "faktury-bez-pdf.csv").string();
    const std::string konec =
        "Balíky jsou ve složce:\n/v/20250314_0907_export\n\nV portálu: Nastavení → Záloha a "
        "export → Převzít faktury – nahrát v pořadí podle čísla.";
    const std::string hotovo = "Faktur 1157, součet 1 234 567,80 Kč.\n\n" + konec;
    struct pripad {
        const char* nazev;
        // A reference to one of the results above, which therefore have to live as long as the
        // table.
        const Vysledek& v;
        textZpravy z;
        std::string stav;
    };
    // In a warning the counts of unreadable, missing and surplus PDFs appear only when they are
    // not zero, while "bez PDF" is given even as 0. The path of the list is shown when some
    // invoices lack a PDF; otherwise the text points to the log.
    const pripad pripady[] = {
        {"vše s PDF",
         cisty,
         {"Hotovo", hotovo, ikona::informace},
         "Hotovo – 1157 faktur, 1 234 567,80 Kč"},
        {"bez PDF nezadáno",
         bezPdfVubec,
         {"Hotovo", hotovo, ikona::informace},
         "Hotovo – 1157 faktur, 1 234 567,80 Kč"},
        {"část bez PDF",
         bez,
         {"Hotovo s upozorněním",
          "Faktur 1157, součet 1 234 567,80 Kč.\n\nPDF přiřazeno 296 faktur, bez PDF 861, "
          "nečitelné soubory 1.\nFaktury bez PDF převezme portál bez originálu. Jejich seznam "
          "(do portálu se nenahrává):\n" +
              seznam + "\n\n" + konec,
          ikona::varovani},
         "Hotovo s upozorněním – 1157 faktur, 1 234 567,80 Kč, bez PDF 861"},
        {"nečitelný soubor, přesto všechny faktury s PDF",
         necitelny,
         {"Hotovo s upozorněním",
          "Faktur 1157, součet 1 234 567,80 Kč.\n\nPDF přiřazeno 1157 faktur, bez PDF 0, "
          "nečitelné soubory 2.\nCo se s PDF stalo, je v protokolu.\n\n" +
              konec,
          ikona::varovani},
         "Hotovo s upozorněním – 1157 faktur, 1 234 567,80 Kč, bez PDF 0"},
        {"PDF mimo období",
         mimo,
         {"Hotovo s upozorněním",
          "Faktur 1157, součet 1 234 567,80 Kč.\n\nPDF přiřazeno 1157 faktur, bez PDF 0, PDF "
          "mimo období 2.\nCo se s PDF stalo, je v protokolu.\n\n" +
              konec,
          ikona::varovani},
         "Hotovo s upozorněním – 1157 faktur, 1 234 567,80 Kč, bez PDF 0"},
        {"zadané PDF nenalezeno",
         nenalezeno,
         {"Hotovo s upozorněním",
          "Faktur 1157, součet 1 234 567,80 Kč.\n\nPDF přiřazeno 0 faktur, bez PDF 1157, "
          "nenalezená PDF 1.\nFaktury bez PDF převezme portál bez originálu. Jejich seznam (do "
          "portálu se nenahrává):\n" +
              seznam + "\n\n" + konec,
          ikona::varovani},
         "Hotovo s upozorněním – 1157 faktur, 1 234 567,80 Kč, bez PDF 1157"},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        const textZpravy z = zpravaPoPrevodu(p.v);
        // The parts are compared one by one, so a failure tells whether the title, the text, the
        // icon or the status differs.
        EXPECT_EQ(z.titulek, p.z.titulek);
        EXPECT_EQ(z.text, p.z.text);
        EXPECT_EQ(z.i, p.z.i);
        EXPECT_EQ(stavPoPrevodu(p.v), p.stav);
    }
}

class logo : public ::testing::Test {
protected:
    // Runs once before the first test of this fixture. wxImage can load only formats whose handler
    // is registered, so without these two the loads below would fail. The handlers are handed over
    // to wxImage, which deletes them itself.
    static void SetUpTestSuite() {
        wxImage::AddHandler(new wxPNGHandler);
        wxImage::AddHandler(new wxICOHandler);
    }
};

TEST_F(logo, obrazekVProgramu) {
    const zdroj png = logoPng();
    // The stream reads straight from the embedded bytes without copying them, so they must stay in
    // place while it is used.
    wxMemoryInputStream s(png.data, png.delka);
    wxImage obraz;
    ASSERT_TRUE(obraz.LoadFile(s, wxBITMAP_TYPE_PNG));
    EXPECT_EQ(obraz.GetWidth(), 364);
    EXPECT_EQ(obraz.GetHeight(), 160);
    ASSERT_TRUE(obraz.HasAlpha());
    // Counts only fully transparent and fully opaque points; smoothed edges fall into neither. An
    // alpha channel alone proves little, as it could be opaque throughout.
    int pruhlednych = 0;
    int plnych = 0;
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 364; ++x) {
            pruhlednych += obraz.GetAlpha(x, y) == 0;
            plnych += obraz.GetAlpha(x, y) == 255;
        }
    // Of 58240 points more than 14560 must be clear and more than 5824 solid, which rules out both
    // a filled background and an empty picture.
    EXPECT_GT(pruhlednych, 364 * 160 / 4);
    EXPECT_GT(plnych, 364 * 160 / 10);
}

TEST_F(logo, ikonaSedmiVelikosti) {
    const zdroj ico = ikonaIco();
    wxMemoryInputStream s(ico.data, ico.delka);
    const int pocet = wxImage::GetImageCount(s, wxBITMAP_TYPE_ICO);
    // Stops the test on another count, because the loops below go through exactly seven entries.
    ASSERT_EQ(pocet, 7);
    // The directory of the icon file: each entry 32 bits per pixel.
    ASSERT_GE(ico.delka, 6u + 7u * 16u);
    std::vector<int> velikosti;
    for (int i = 0; i < 7; ++i) {
        // An icon file starts with a 6-byte header followed by entries of 16 bytes, so the third
        // entry begins at 6 + 32 = 38. The length check above keeps these reads within the data.
        const unsigned char* z = ico.data + 6 + 16 * i;
        // The width is stored in a single byte, where 0 stands for 256.
        velikosti.push_back(z[0] == 0 ? 256 : z[0]);
        // Bits per pixel are two bytes, the lower one first.
        EXPECT_EQ(z[6] | (z[7] << 8), 32) << "obrázek " << i;
    }
    EXPECT_EQ(velikosti, (std::vector<int>{256, 128, 64, 48, 32, 24, 16}));
    for (int i = 0; i < 7; ++i) {
        // A new stream for each size, as loading moves the position in the old one. The index
        // follows the order of the directory, so velikosti[i] is the width to expect.
        wxMemoryInputStream t(ico.data, ico.delka);
        wxImage obraz;
        ASSERT_TRUE(obraz.LoadFile(t, wxBITMAP_TYPE_ICO, i));
        EXPECT_EQ(obraz.GetWidth(), velikosti[i]);
        EXPECT_TRUE(obraz.HasAlpha());
    }
}

TEST_F(logo, slozeni) {
    const zdroj png = logoPng();
    const auto platno = slozLogo(png.data, png.delka);
    ASSERT_TRUE(platno);
    ASSERT_EQ(platno->GetWidth(), 364);
    // The picture is 160 high; the 22 rows added below it hold the gap and the bar.
    ASSERT_EQ(platno->GetHeight(), 182);
    ASSERT_TRUE(platno->HasAlpha());

    wxMemoryInputStream s(png.data, png.delka);
    wxImage obraz;
    ASSERT_TRUE(obraz.LoadFile(s, wxBITMAP_TYPE_PNG));
    // Takes every third point in both directions. The picture must lie at the top left of the
    // canvas unscaled, so the same coordinates serve for both.
    for (int y = 0; y < 160; y += 3)
        for (int x = 0; x < 364; x += 3) {
            ASSERT_EQ(platno->GetAlpha(x, y), obraz.GetAlpha(x, y)) << x << "," << y;
            // The colour under a fully transparent point is never seen, so a difference there does
            // not matter.
            if (obraz.GetAlpha(x, y) != 0) {
                ASSERT_EQ(platno->GetRed(x, y), obraz.GetRed(x, y)) << x << "," << y;
            }
        }

    // The colour must match exactly and be fully opaque, so a blended or smoothed edge of the bar
    // does not pass.
    const auto cervena = [&](int x, int y) {
        return platno->GetAlpha(x, y) == 255 && platno->GetRed(x, y) == 227 &&
               platno->GetGreen(x, y) == 6 && platno->GetBlue(x, y) == 19;
    };
    // The bar covers x 4..326 and y 168..177; around it the canvas stays transparent.
    struct bod {
        int x, y;
        bool vPruhu;
    };
    // The four corners of the bar are inside, and one point just beyond each side is outside, so a
    // shift or a wrong size by a single pixel shows. The rest are the bottom corners of the canvas
    // and the gap between picture and bar.
    const bod body[] = {{4, 168, true},    {326, 168, true}, {4, 177, true},    {326, 177, true},
                        {100, 172, true},  {3, 170, false},  {327, 170, false}, {100, 167, false},
                        {100, 178, false}, {0, 181, false},  {363, 181, false}, {200, 162, false}};
    for (const auto& b : body) {
        SCOPED_TRACE(::testing::Message() << b.x << "," << b.y);
        if (b.vPruhu)
            EXPECT_TRUE(cervena(b.x, b.y));
        else
            EXPECT_EQ(platno->GetAlpha(b.x, b.y), 0);
    }
}

TEST_F(logo, slozeniZPoskozenehoObrazkuNeniNic) {
    const zdroj png = logoPng();
    // The signature and the header of a PNG take 33 bytes, so this piece starts as a proper
    // picture and breaks off later. The three bytes below are not a picture from the start.
    std::vector<unsigned char> kus(png.data, png.data + 100);
    EXPECT_FALSE(slozLogo(kus.data(), kus.size()));
    const unsigned char nic[] = {1, 2, 3};
    EXPECT_FALSE(slozLogo(nic, sizeof nic));
}

TEST_F(logo, vepsaniZachovaPomer) {
    const zdroj png = logoPng();
    const auto platno = slozLogo(png.data, png.delka);
    ASSERT_TRUE(platno);
    // 364 x 182 is two to one like the view, so it fills 120 x 60 whole.
    const wxImage v = vepisDo(*platno, 120, 60);
    EXPECT_EQ(v.GetWidth(), 120);
    EXPECT_EQ(v.GetHeight(), 60);
    // The bar at the bottom reaches in from the left edge and stops short of the right one.
    EXPECT_GT(v.GetAlpha(60, 56), 200);
    EXPECT_EQ(v.GetAlpha(118, 56), 0);
    // A wider box centres it with transparent sides.
    const wxImage siroky = vepisDo(*platno, 200, 60);
    // The logo is again 120 wide, so (200 - 120) / 2 = 40 columns stay clear on each side. Columns
    // 10 and 189 are mirror images and both lie in these margins.
    EXPECT_EQ(siroky.GetAlpha(10, 30), 0);
    EXPECT_EQ(siroky.GetAlpha(189, 30), 0);
    EXPECT_GT(siroky.GetAlpha(100, 56), 200);
}
