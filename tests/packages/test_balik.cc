// SPDX-License-Identifier: GPL-3.0-or-later
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <mutex>
#include <numeric>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include "balik.hh"
#include "balik_impl.hh"
#include "platforma.hh"
#include "podpora.hh"
#include "priciny.hh"
#include "zip_zaznamy.hh"

using namespace zaklad;
using namespace sql;
using namespace balik;

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// 2025-03-14 09:07:05 in Prague is 08:07:05 UTC.
const okamzik pevnyCas{2025, 3, 14, 9, 7, 5};
// Both constants must name the same moment, because the ZIP tests check the MS-DOS time from
// pevnyCas and the extra time field from this number. The UTC day starts at 1741910400, and 8 h 7
// min 5 s add 29225 seconds, which gives 1741939625.
constexpr std::int64_t pevnyUnix = 1741939625;
// Returns the same moment on every reading, so whole manifests and whole archives can be compared
// byte for byte. A test that needs time to move brings its own clock.
const hodiny pevneHodiny = [] { return chvile{pevnyCas, pevnyUnix}; };
// Both ends show up in the expected package names as 2024-01-01-2024-12-31 and in the manifest as
// "od" and "do"; a change here means changing all those literals.
const obdobi obdobiRoku2024{pulnoc(2024, 1, 1), pulnoc(2024, 12, 31)};

// What the system says when a folder is opened as a file for writing.
#if defined(_WIN32)
constexpr int slozkaMistoSouboru = EACCES;
#else
// Tests compare the complete error text built from this code. It also stands for a finished
// temporary file that cannot be renamed over a folder, which the queue test expects to fail with
// the same message.
constexpr int slozkaMistoSouboru = EISDIR;
#endif

// Runs a program with exactly these arguments; its stderr goes with its stdout.
podpora::beh spust(const std::vector<std::string>& argv) {
    // With both streams in one string, a failed status check can print what the tool complained
    // about. The price is that a warning on stderr also lands in the text that the JSON readers
    // parse.
    return podpora::spust({.argv = argv, .chybyDoVystupu = true});
}

using podpora::zapisSoubor;

// Python's csv module reads the file as an independent reader would.
json ctiCsvPythonem(const fs::path& p) {
    // The encoding utf-8-sig drops the BOM, and newline="" keeps CR LF inside a quoted field as it
    // stands; without it Python would translate line ends and the comparison of cells would fail.
    // The path travels as an argument, so it needs no quoting inside the script.
    const auto v = spust({"python3", "-c",
                          "import csv,json,sys\n"
                          "with open(sys.argv[1], encoding=\"utf-8-sig\", newline=\"\") as f:\n"
                          "    print(json.dumps(list(csv.reader(f, delimiter=\";\"))))",
                          p.string()});
    EXPECT_EQ(v.status, 0) << v.vystup;
    // If Python failed, its output is not JSON and parse() throws, so the test ends here after the
    // message above has been recorded.
    return json::parse(v.vystup);
}

// Every entry as Python's zipfile sees it, with the CRC checked by testzip().
json ctiZipPythonem(const fs::path& p) {
    // testzip() reads all entries and gives None, here JSON null, when their CRCs agree, or else
    // the name of the first bad one. Raw bytes cross as hex because JSON strings cannot carry
    // arbitrary bytes; the expected side goes through hex() below. infolist() follows the order of
    // the central directory.
    const auto v = spust(
        {"python3", "-c",
         "import zipfile,json,sys\n"
         "z = zipfile.ZipFile(sys.argv[1])\n"
         "print(json.dumps({\"vadna\": z.testzip(), \"komentar\": z.comment.hex(), \"polozky\": [\n"
         "  {\"jmeno\": i.filename, \"priznaky\": i.flag_bits, \"metoda\": i.compress_type,\n"
         "   \"system\": i.create_system, \"atributy\": i.external_attr, \"cas\": i.date_time,\n"
         "   \"extra\": i.extra.hex(), \"data\": z.read(i).hex()} for i in z.infolist()]}))",
         p.string()});
    EXPECT_EQ(v.status, 0) << v.vystup;
    return json::parse(v.vystup);
}

// Lower-case hex with two digits per byte, the same form as Python's bytes.hex(), so both sides
// compare as plain strings.
std::string hex(std::string_view s) {
    static const char* c = "0123456789abcdef";
    std::string h;
    // The loop variable is unsigned so that bytes from 0x80 up do not become negative indexes:
    // 0xEF gives c[14] and c[15], that is "ef".
    for (unsigned char b : s) (h += c[b >> 4]) += c[b & 15];
    return h;
}

// With -p unzip writes the bytes of the entry and no file names, so the result compares directly
// with the stored data. unzip takes the entry name as a pattern, so names passed here should hold
// no wildcard characters.
std::string unzipP(const fs::path& zip, const std::string& polozka) {
    const auto v = spust({"unzip", "-p", zip.string(), polozka});
    EXPECT_EQ(v.status, 0) << v.vystup;
    return v.vystup;
}

// zipinfo -1 prints bare names, one per line in directory order, which lets the tests check the
// order of entries and not just their presence.
std::vector<std::string> seznamZipu(const fs::path& zip) {
    const auto v = spust({"zipinfo", "-1", zip.string()});
    EXPECT_EQ(v.status, 0) << v.vystup;
    std::vector<std::string> jmena;
    std::istringstream s(v.vystup);
    // getline drops the line end. A name that itself held a newline would come out as two entries.
    for (std::string r; std::getline(s, r);) jmena.push_back(r);
    return jmena;
}

// unzip -t unpacks the entries and compares their CRCs without writing files. Both the exit status
// and the summary sentence are checked, and either failure shows the full output.
void overUnzipem(const fs::path& zip) {
    const auto v = spust({"unzip", "-t", zip.string()});
    EXPECT_EQ(v.status, 0) << v.vystup;
    EXPECT_NE(v.vystup.find("No errors detected"), std::string::npos) << v.vystup;
}

// googletest makes a new fixture object for each test, so every test starts with a folder of its
// own from SetUp and can check what is left in it without seeing files of other tests.
class slozkaTestu : public ::testing::Test {
protected:
    void SetUp() override { dir = podpora::novaSlozka("balik"); }
    void TearDown() override {
        // The overload with an error code does not throw, so a file that cannot be deleted does
        // not turn a finished test into a failure.
        std::error_code e;
        fs::remove_all(dir, e);
    }
    fs::path dir;
};

// A table of the single column that soucet is asked to add up, one row per value. The values keep
// their variant type, which matters because text, numbers and nulls are read differently.
tabulka tabulkaCelkem(std::vector<surova> hodnoty) {
    tabulka t({"Celkem"});
    for (auto& h : hodnoty) t.pridejRadek({std::move(h)});
    return t;
}

// Amounts go in as bajty, the firm as a string with quotes, a semicolon and diacritics. Tests that
// use this table therefore send the quoting rules through the whole packing path as well.
tabulka fakturyS(const std::vector<std::pair<std::string, std::string>>& cislaACelkem) {
    tabulka t({"Cislo_dokladu", "Celkem", "Firma"});
    for (const auto& [cislo, celkem] : cislaACelkem)
        t.pridejRadek({cislo, bajty{celkem}, std::string("Odběratel \"A\"; s.r.o.")});
    return t;
}

// The data is one byte repeated, so its length is exact for planning but Deflate shrinks it to
// almost nothing. Where the size of a written package matters, use nahodnaData instead.
pdfFaktura pdfS(std::string cislo, std::size_t velikost, char vypln = 'x') {
    return {std::move(cislo), "souhrn.pdf", {1}, std::string(velikost, vypln)};
}

// Picks the names given inside the archive, in plan order, so name clashes can be checked with one
// comparison.
std::vector<std::string> souboryPlanu(const planBaliku& p) {
    std::vector<std::string> s;
    for (const auto& x : p.pdf) s.push_back(x.soubor);
    return s;
}

// ---------------------------------------------------------------------------------------------

TEST(csvBajty, uvozovaniPoli) {
    // Each case compares the complete bytes: BOM, header, rows and the CR LF after the last row. A
    // difference in any of them fails the case, not just one in a cell.
    struct pripad {
        std::string_view nazev;
        std::vector<std::string> sloupce;
        std::vector<std::vector<surova>> radky;
        std::string ocekavano;
    };
    // Numbers and dates are quoted like text, and null and the empty string both give two quotes.
    // A date prints as 2024-03-05, while 1900-01-01 comes out empty. A quote inside a cell is
    // doubled: a"b becomes "a""b".
    const pripad pripady[] = {
        {"tabulka bez radku dava BOM a hlavicku", {"a", "b"}, {}, "\xEF\xBB\xBF\"a\";\"b\"\r\n"},
        {"uvozovka mezi pismeny se zdvoji",
         {"x"},
         {{std::string("a\"b")}},
         "\xEF\xBB\xBF\"x\"\r\n\"a\"\"b\"\r\n"},
        {"prazdne pole a null jsou dve uvozovky",
         {"x", "y"},
         {{std::string(), std::monostate{}}},
         "\xEF\xBB\xBF\"x\";\"y\"\r\n\"\";\"\"\r\n"},
        {"zalomeni radku a strednik zustanou uvnitr uvozovek",
         {"x"},
         {{std::string("1;2\r\ndruhy")}},
         "\xEF\xBB\xBF\"x\"\r\n\"1;2\r\ndruhy\"\r\n"},
        {"cestina a uvozovky v hlavicce",
         {"Název \"n\""},
         {{std::string("Žluťoučký kůň")}},
         "\xEF\xBB\xBF\"Název \"\"n\"\"\"\r\n\"Žluťoučký kůň\"\r\n"},
        {"cisla a data v textove podobe",
         {"n", "d"},
         {{std::int64_t{-5}, okamzik{2024, 3, 5}}, {bajty{"12.50"}, okamzik{1900, 1, 1}}},
         "\xEF\xBB\xBF\"n\";\"d\"\r\n\"-5\";\"2024-03-05\"\r\n\"12.50\";\"\"\r\n"},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        tabulka t(p.sloupce);
        // Rows are added one by one after the header, so the first case, which has none, checks
        // that the header line is written even for an empty table.
        for (const auto& r : p.radky) t.pridejRadek(r);
        EXPECT_EQ(csvBajty(t), p.ocekavano);
    }
}

TEST_F(slozkaTestu, csvCtePythonStejneJakoTabulka) {
    tabulka t({"Cislo_dokladu", "Text", "Prazdny"});
    // The CR LF and the semicolon in the second cell would end the record or the field if the
    // quotes were missing, so a wrong quoting changes the number of rows or columns that Python
    // returns.
    t.pridejRadek(
        {std::string("FV/2024/1"), std::string("řádek 1\r\nřádek 2; \"citát\""), std::monostate{}});
    // A cell of two quotes takes six characters in the file: each is doubled and one more pair
    // encloses them. The spaces at the edges of the last cell must survive.
    t.pridejRadek({std::string("\"\""), std::string(";;;"), std::string(" okraje ")});
    t.pridejRadek({std::string("tab\tlf\nkonec"), std::string("€ – ☃"), std::string("\"")});
    zapisSoubor(dir / "t.csv", csvBajty(t));

    // The header is wrapped as the first row of an outer array, because Python's csv.reader
    // returns it like any other row.
    json ocekavano = json::array({t.Sloupce});
    // texty() gives the cells as text, so the null of the first row is expected as an empty
    // string, which is all a CSV file can say about it.
    for (const auto& r : t.Radky()) ocekavano.push_back(r.texty());
    EXPECT_EQ(ctiCsvPythonem(dir / "t.csv"), ocekavano);
}

// The sum is exact decimal arithmetic, rounded once at the end to two places with halves away from
// zero, and returned as text.
TEST(soucet, presnySoucetSeZaokrouhlenim) {
    struct pripad {
        std::string_view nazev;
        std::vector<surova> bunky;
        std::string ocekavano;
    };
    // 1.005 + 2.0000 = 3.005 gives 3.01. A cell that is no number is left out instead of failing
    // the sum, so "1,5" and 2.50 give 2.50. The exponent case is 2.5 + 100 + 0.5 + 5 = 108.00. A
    // negative sum rounded to zero keeps its sign as -0.00, but an exact zero has none. Ten
    // doubles of 0.1 and one of 0.005 give 1.005 and so 1.01, because their text form is added,
    // not their binary value.
    const pripad pripady[] = {
        {"pulka se zaokrouhli od nuly", {bajty{"1.005"}, bajty{"2.0000"}}, "3.01"},
        {"1.005 samo je 1.01, v double by bylo 1.00", {bajty{"1.005"}}, "1.01"},
        {"zaporna pulka", {bajty{"-0.005"}}, "-0.01"},
        {"zaporny soucet zaokrouhleny na nulu si necha znamenko", {bajty{"-0.004"}}, "-0.00"},
        {"zaporna pulka na dvou mistech", {bajty{"-2.345"}}, "-2.35"},
        {"bez radku", {}, "0.00"},
        {"same null", {std::monostate{}, std::monostate{}}, "0.00"},
        {"nula je bez znamenka", {bajty{"1.5"}, bajty{"-1.5"}, bajty{"-0"}}, "0.00"},
        {"desetinna carka se vynecha", {bajty{"1,5"}, bajty{"2.50"}}, "2.50"},
        {"nesmysly se vynechaji",
         {std::string("abc"), std::string("."), std::string("1e"), std::string("--1"),
          std::string("1.2.3"), std::string("0x10"), bajty{"7"}},
         "7.00"},
        {"velke castky presne",
         {bajty{"12345678901234567.89"}, bajty{"0.01"}},
         "12345678901234567.90"},
        {"cela cisla, money a text",
         {std::int64_t{5}, bajty{"-7.5000"}, std::string("+0.25")},
         "-2.25"},
        {"exponent a tecka na kraji",
         {std::string("25e-1"), std::string("1E2"), std::string(".5"), std::string("5.")},
         "108.00"},
        {"obrovsky exponent se vynecha", {std::string("1e999999999"), bajty{"1"}}, "1.00"},
        {"double v textove podobe",
         {0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.005},
         "1.01"},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        EXPECT_EQ(soucet(tabulkaCelkem(p.bunky), "Celkem"), p.ocekavano);
    }
}

// An unknown column name gives zero even though the table has a row, so a misspelled column is not
// reported as an error.
TEST(soucet, chybejiciSloupecJeNula) {
    EXPECT_EQ(soucet(tabulkaCelkem({bajty{"3"}}), "Jiny"), "0.00");
}

// Megabytes here are 1048576 bytes and the fraction of a byte is cut off.
TEST(limitBajtu, megabajtyNaBajty) {
    struct pripad {
        double mb;
        std::int64_t bajty;
    };
    // 3.3 MB is 3460300.8 bytes and gives 3460300. NaN gives 0 and a value too large for 64 bits
    // gives the maximum; both need a branch of their own, because converting such a double to an
    // integer is undefined in C++.
    const pripad pripady[] = {
        {7, 7340032},
        {1, 1048576},
        {0.5, 524288},
        {1.0000001, 1048576},
        {3.3, 3460300},
        {std::nan(""), 0},
        {1e300, std::numeric_limits<std::int64_t>::max()},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.mb);
        EXPECT_EQ(limitBajtu(p.mb), p.bajty);
    }
}

// ASCII letters, digits, the hyphen and the underscore stay; each other character becomes one
// underscore. Replacement goes by character, not by byte, except where the bytes are not valid
// UTF-8.
TEST(jmenoPdf, nahrazeniZnaku) {
    struct pripad {
        std::string_view cislo, jmeno;
    };
    // Different numbers can give the same name, FV/1 and FV.1 both FV_1, so the result alone does
    // not identify an invoice; the planner adds the suffix that tells them apart. The literal with
    // invalid bytes is split before B because B would otherwise be read as part of the hex escape.
    const pripad pripady[] = {
        {"FV/2024/7", "FV_2024_7"},
        {"ZV-01_ab", "ZV-01_ab"},
        {"FV.1", "FV_1"},
        {"a b", "a_b"},
        {"Fč1", "F_1"},  // two bytes, one character
        {"A😀B", "A_B"},  // four bytes, one character
        {"A\xFF\xFE"
         "B",
         "A__B"},  // invalid bytes count one each
        {"", ""},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.cislo);
        EXPECT_EQ(jmenoPdf(p.cislo), p.jmeno);
    }
}

TEST(plan, vyberPdf) {
    // The table names three invoices; the PDFs below cover two of them, one of those twice, and
    // bring two for a number the table does not have.
    const tabulka faktury = fakturyS({{"FV1", "1"}, {"FV2", "2"}, {"FV3", "3"}});
    const std::vector<pdfFaktura> pdf{pdfS("FV2", 10), pdfS("X9", 10), pdfS("FV2", 20),
                                      pdfS("FV1", 10), pdfS("X9", 10)};
    // The two zeros are the sizes of the CSV files, so here the choice of PDFs is what decides,
    // not the 7 MB limit.
    const planBaliku p = naplanujBaliky(faktury, pdf, 0, 0, 7);
    ASSERT_EQ(p.pdf.size(), 2u);
    // The field faktura is an index into the list of PDFs, not into the invoice table: FV2 is PDF
    // 0 and FV1 is PDF 3. The plan keeps the order of the PDFs given.
    EXPECT_EQ(p.pdf[0].faktura, 0u);  // the first FV2 wins
    EXPECT_EQ(p.pdf[1].faktura, 3u);
    // Surplus PDFs are listed once per PDF, so the two for X9 appear twice and are not merged.
    EXPECT_EQ(p.navic, (std::vector<std::string>{"X9", "X9"}));
    EXPECT_EQ(p.chybi, (std::vector<std::string>{"FV3"}));
    EXPECT_EQ(p.upozorneni,
              (std::vector<std::string>{"faktura FV2 je v PDF vícekrát – použita první"}));
    EXPECT_TRUE(p.pdfVDatovem);
}

TEST(plan, bezRozrezanychFakturNicNechybi) {
    // With no PDF in the list nothing counts as missing, although the table has an invoice. The
    // next test shows the contrast: a single foreign PDF is enough to make all invoices count as
    // missing.
    const planBaliku p =
        naplanujBaliky(fakturyS({{"FV1", "1"}}), std::vector<pdfFaktura>{}, 0, 0, 7);
    EXPECT_TRUE(p.pdf.empty());
    EXPECT_TRUE(p.chybi.empty());
    // False here means that there is nothing to put into the data package, not that the PDFs were
    // too big for it, so a false value does not imply that there are groups.
    EXPECT_FALSE(p.pdfVDatovem);
    EXPECT_TRUE(p.skupiny.empty());
}

TEST(plan, vsechnaPdfMimoObdobi) {
    // The one PDF belongs to no invoice of the table. It is reported as surplus, both invoices are
    // reported as missing, and no PDF package is planned for it.
    const planBaliku p =
        naplanujBaliky(fakturyS({{"FV1", "1"}, {"FV2", "2"}}), {pdfS("ZV7", 5)}, 0, 0, 7);
    EXPECT_TRUE(p.pdf.empty());
    EXPECT_EQ(p.navic, (std::vector<std::string>{"ZV7"}));
    EXPECT_EQ(p.chybi, (std::vector<std::string>{"FV1", "FV2"}));
    EXPECT_FALSE(p.pdfVDatovem);
    EXPECT_TRUE(p.skupiny.empty());
}

TEST(plan, vejdeSeDoDatovehoBaliku) {
    struct pripad {
        std::string_view nazev;
        std::size_t csvFaktur, csvPolozek;
        std::vector<std::size_t> pdf;
        bool vejdeSe;
    };
    // 7 MB = 7340032 bytes; a third of each CSV counts, rounded down, and with the PDFs and the
    // package's own files (map, manifest, ZIP records, Deflate's worst case) the sum must stay
    // below. The thirds and PDFs alone leave 5840032 bytes; the rest takes a few kilobytes.
    const pripad pripady[] = {
        {"bez mista pro vlastni soubory balicku", 3000000, 1500000, {5840031}, false},
        {"s mistem pro vlastni soubory", 3000000, 1500000, {5840031 - 4096}, true},
        {"tretiny se zaokrouhli dolu", 3000002, 1500002, {5840031 - 4096}, true},
        {"pocita se soucet vsech pdf", 3000000, 1500000, {5000000, 840031}, false},
        {"pocita se soucet vsech pdf, pod hranici",
         3000000,
         1500000,
         {5000000, 840031 - 4096},
         true},
    };
    const tabulka faktury = fakturyS({{"A", "1"}, {"B", "1"}});
    // The first PDF goes to invoice A and any later one to B, matching the two rows of the table;
    // a case with three PDFs would make the third a duplicate of B and drop it from the sum.
    const auto naplanuj = [&](const pripad& p) {
        std::vector<pdfFaktura> pdf;
        for (std::size_t i = 0; i < p.pdf.size(); ++i) pdf.push_back(pdfS(i ? "B" : "A", p.pdf[i]));
        return naplanujBaliky(faktury, pdf, p.csvFaktur, p.csvPolozek, 7);
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        const planBaliku plan = naplanuj(p);
        EXPECT_EQ(plan.limit, 7340032);
        EXPECT_EQ(plan.pdfVDatovem, p.vejdeSe);
        // The two outcomes exclude each other: with PDFs that fit there are no PDF packages,
        // otherwise all PDFs go to groups.
        EXPECT_EQ(plan.skupiny.empty(), p.vejdeSe);
        // The comparison is strict, so an upper bound equal to the limit already moves the PDFs
        // out of the data package.
        EXPECT_EQ(plan.pdfVDatovem, plan.horniMezDat < 7340032u);
        // Each CSV is divided on its own before adding: 3000002 / 3 + 1500002 / 3 = 1000000 +
        // 500000. Adding first would give 4500004 / 3 = 1500001, one more.
        std::uint64_t tretinyAPdf = p.csvFaktur / 3 + p.csvPolozek / 3;
        for (auto velikost : p.pdf) tretinyAPdf += velikost;
        // The bound must exceed thirds plus PDFs, since the package's own files cost something,
        // yet by less than 4096 bytes. The cases above rely on that figure: they sit 1 or 4097
        // bytes under the limit before the overhead.
        EXPECT_GT(plan.horniMezDat, tretinyAPdf);
        EXPECT_LT(plan.horniMezDat, tretinyAPdf + 4096);
    }
    // Two bytes more in each CSV leave the bound unchanged, which pins the rounding down of each
    // third.
    EXPECT_EQ(naplanuj(pripady[2]).horniMezDat, naplanuj(pripady[1]).horniMezDat);
}

TEST(plan, rozdeleniDoPdfBaliku) {
    // The inner lists hold positions in the plan's PDFs. Groups are runs of neighbours: a PDF that
    // does not fit opens the next group, and no later PDF goes back to fill an earlier one.
    struct pripad {
        std::string_view nazev;
        std::vector<std::size_t> pdf;
        std::vector<std::vector<std::size_t>> skupiny;
    };
    // The limit is 1048576 bytes. Two PDFs of 400000 make 800000 and fit, a third would make
    // 1200000. In the second case 600000 and 300000 would fit together, but the big one between
    // them keeps them apart. A PDF above the limit is not refused; it gets a group alone.
    const pripad pripady[] = {
        {"tri po 400000", {400000, 400000, 400000}, {{0, 1}, {2}}},
        {"kazde otevre novou skupinu", {600000, 2000000, 300000}, {{0}, {1}, {2}}},
        // The two halves fill the limit and leave no room for the map and the manifest.
        {"dve poloviny limitu", {524288, 524288, 1}, {{0}, {1, 2}}},
        {"vetsi nez limit samo", {3000000}, {{0}}},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        // The invoice number is the one column the planner needs to match PDFs, so the table has
        // no other.
        tabulka faktury({"Cislo_dokladu"});
        std::vector<pdfFaktura> pdf;
        for (std::size_t i = 0; i < p.pdf.size(); ++i) {
            faktury.pridejRadek({std::string("F") + std::to_string(i)});
            pdf.push_back(pdfS("F" + std::to_string(i), p.pdf[i]));
        }
        const planBaliku plan = naplanujBaliky(faktury, pdf, 0, 0, 1);
        EXPECT_FALSE(plan.pdfVDatovem);
        EXPECT_EQ(plan.skupiny, p.skupiny);
        // The sizes must agree before the loop below uses one index for both lists.
        ASSERT_EQ(plan.horniMezeSkupin.size(), plan.skupiny.size());
        for (std::size_t i = 0; i < plan.skupiny.size(); ++i) {
            // A bound above the limit is allowed for a group with a single PDF, since a PDF is not
            // split. Any group of two or more must stay within it.
            if (plan.skupiny[i].size() > 1) {
                EXPECT_LE(plan.horniMezeSkupin[i], 1048576u) << i;
            }
        }
    }
}

TEST(plan, stejnaJmenaDostanouPriponu) {
    // Both lists run in parallel: the invoice at one position must get the file name at the same
    // position.
    struct pripad {
        std::string_view nazev;
        std::vector<std::string> cisla;
        std::vector<std::string> soubory;
    };
    // Names that some invoice has by itself are reserved before suffixes are given out. In the
    // second case FV.1 cannot be FV_1-2, which belongs to the third invoice, so it takes -3, and
    // FV:1 finds -2 and -3 taken and takes -4. Comparison ignores letter case, but the name
    // written keeps the case of its own invoice.
    const pripad pripady[] = {
        {"lomitko a tecka", {"FV/1", "FV.1"}, {"FV_1.pdf", "FV_1-2.pdf"}},
        {"pripona nevezme jmeno pozdejsi faktury",
         {"FV/1", "FV.1", "FV_1-2", "FV:1"},
         {"FV_1.pdf", "FV_1-3.pdf", "FV_1-2.pdf", "FV_1-4.pdf"}},
        {"ruzna jmena zustanou", {"FV/2", "FV/3"}, {"FV_2.pdf", "FV_3.pdf"}},
        // Windows unpacks names that differ only in letter case into one file.
        {"velikost pismen", {"FV/1", "fv/1"}, {"FV_1.pdf", "fv_1-2.pdf"}},
        {"pripona bez ohledu na velikost pismen",
         {"FV/1", "fv.1", "Fv_1-2", "fV:1"},
         {"FV_1.pdf", "fv_1-3.pdf", "Fv_1-2.pdf", "fV_1-4.pdf"}},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        tabulka faktury({"Cislo_dokladu"});
        std::vector<pdfFaktura> pdf;
        for (const auto& c : p.cisla) {
            faktury.pridejRadek({c});
            pdf.push_back(pdfS(c, 10));
        }
        EXPECT_EQ(souboryPlanu(naplanujBaliky(faktury, pdf, 0, 0, 7)), p.soubory);
    }
}

TEST(jsonText, tvarAEscapy) {
    // The keys are listed out of order on purpose of the comparison below: the output sorts them
    // by bytes, which puts the capital letter of Velke before all lower-case keys.
    const jsonObjekt o{
        {"z", std::vector<std::string>{}},
        {"b", std::string("<a href=\"x\">&</a>\\")},
        {"a", std::int64_t{-12}},
        {"pole", std::vector<std::string>{"jedna", "ř\u2028\u2029"}},
        {"ridici", std::string("\t\n\r\b\f\x01\x1f\x7f")},
        {"pravda", true},
        {"vadne", std::string("a\xC3(b\xED\xA0\x80"
                              "c")},
        {"Velke", false},
    };
    const std::string ocekavano =
        "{\n"
        "  \"Velke\": false,\n"
        "  \"a\": -12,\n"
        "  \"b\": \"\\u003ca href=\\\"x\\\"\\u003e\\u0026\\u003c/a\\u003e\\\\\",\n"
        "  \"pole\": [\n"
        "    \"jedna\",\n"
        "    \"ř\\u2028\\u2029\"\n"
        "  ],\n"
        "  \"pravda\": true,\n"
        "  \"ridici\": \"\\t\\n\\r\\b\\f\\u0001\\u001f\x7f\",\n"
        "  \"vadne\": \"a\xEF\xBF\xBD(b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
        "c\",\n"
        "  \"z\": []\n"
        "}";
    const std::string text = jsonText(o);
    EXPECT_EQ(text, ocekavano);
    // The escapes must be invisible to a reader: after parsing, the values equal what went in. The
    // key with invalid bytes cannot pass that check, since its bytes were replaced.
    const json j = json::parse(text);
    EXPECT_EQ(j["b"], "<a href=\"x\">&</a>\\");
    EXPECT_EQ(j["pole"][1], "ř\u2028\u2029");
    EXPECT_EQ(j["ridici"], "\t\n\r\b\f\x01\x1f\x7f");
    EXPECT_EQ(j["z"], json::array());
}

// ---------------------------------------------------------------------------------------------

TEST_F(slozkaTestu, zipCteUnzipZipinfoIPython) {
    // The map below holds views, so this string must outlive it and the write.
    const std::string pdfData = "%PDF-1.4\n" + std::string(5000, 'q') + "\n%%EOF\n";
    const std::map<std::string, std::string_view> obsah{
        {"faktury.csv", "\xEF\xBB\xBF\"a\"\r\n"}, {"pdf/FV_1.pdf", pdfData}, {"prazdny", ""}};
    // The order of entries comes from this list, not from the map, whose sorted keys would put
    // faktury.csv first.
    const std::vector<std::string> poradi{"pdf/FV_1.pdf", "faktury.csv", "prazdny"};
    // A clock that moves four seconds on every reading: each entry takes the time it starts.
    int volani = 0;
    // Reading number k returns 09:07:05 plus 4k seconds in both forms. The counter is raised in
    // the last expression, after it was used for the local time, so the two forms stay in step.
    const hodiny bezici = [&] {
        okamzik o = pevnyCas;
        o.sekunda += 4 * volani;
        return chvile{o, pevnyUnix + 4 * volani++};
    };
    const fs::path zip = dir / "a.zip";
    ASSERT_TRUE(zapisZip(zip.string(), obsah, poradi, bezici));
    // One reading per entry. Any additional reading would shift the times of the entries after it.
    EXPECT_EQ(volani, 3);

    overUnzipem(zip);
    EXPECT_EQ(seznamZipu(zip), poradi);

    const auto info = spust({"zipinfo", "-v", zip.string()});
    ASSERT_EQ(info.status, 0) << info.vystup;
    // Counts occurrences in zipinfo's report; the search goes on one character after each hit.
    const auto pocet = [&](std::string_view hledany) {
        int n = 0;
        for (auto i = info.vystup.find(hledany); i != std::string::npos;
             i = info.vystup.find(hledany, i + 1))
            ++n;
        return n;
    };
    // The strings include zipinfo's column padding, so the spaces are part of the match. A count
    // of 3 means that the property holds for all three entries, the empty one included.
    EXPECT_EQ(pocet("compression method:                             deflated"), 3) << info.vystup;
    EXPECT_EQ(pocet("extended local header:                          yes"), 3) << info.vystup;
    EXPECT_EQ(pocet("A subfield with ID 0x5455 (universal time) and 5 data bytes"), 3)
        << info.vystup;
    EXPECT_EQ(pocet("There is no zipfile comment."), 1) << info.vystup;

    const json z = ctiZipPythonem(zip);
    EXPECT_TRUE(z["vadna"].is_null());
    EXPECT_EQ(z["komentar"], "");
    ASSERT_EQ(z["polozky"].size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const json& p = z["polozky"][i];
        EXPECT_EQ(p["jmeno"], poradi[i]);
        // The sizes and the CRC follow the data in the descriptor, so bit 3 is set.
        EXPECT_EQ(p["priznaky"], 0x0008);  // data descriptor, no UTF-8 flag
        EXPECT_EQ(p["metoda"], 8);
        // The map is indexed by name, which ties each position in the archive to its own content.
        EXPECT_EQ(p["data"], hex(obsah.at(poradi[i])));
        // MS-DOS time has two-second steps; 09:07:05 + 4 s per entry.
        const int s = 5 + 4 * static_cast<int>(i);
        // The seconds are 5, 9 and 13, rounded down to even values: 4, 8 and 12.
        EXPECT_EQ(p["cas"], json::array({2025, 3, 14, 9, 7, s - s % 2}));
        const std::uint32_t u = static_cast<std::uint32_t>(pevnyUnix + 4 * i);
        // The length is passed because the literal contains a zero byte and would otherwise end
        // there. The bytes are the ID 0x5455 and the size 5, both little-endian, then one flag
        // byte; the loop below adds the four bytes of the Unix time, lowest first.
        std::string extra("\x55\x54\x05\x00\x01", 5);
        for (int k = 0; k < 4; ++k) extra += static_cast<char>((u >> (8 * k)) & 0xFF);
        EXPECT_EQ(p["extra"], hex(extra));
    }
}

// An entry too large to be compressed whole streams through zlib: its compressed bytes are raw
// Deflate of the whole entry at zlib's default level, as Python's zlib makes them in one call,
// however the bytes were handed over: whole, or in pieces of one byte, of an odd size, or of CSV
// lines as csvPosilej sends them.
TEST_F(slozkaTestu, zipPoKusechDaStejnyDeflateJakoVcelku) {
    // Text lengths run through 0 to 52 and the letters change from row to row, so the data
    // compresses in a varied way and line ends fall at irregular places relative to the pieces.
    tabulka t({"Cislo", "Text", "Castka"});
    for (int i = 0; i < 40000; ++i)
        t.pridejRadek({"FV/" + std::to_string(i),
                       std::string(static_cast<std::size_t>(i % 53), 'a' + i % 26),
                       bajty{std::to_string(i * 7) + ".50"}});
    const std::string csv = csvBajty(t);
    // Below this size the entry would take the other compression path and the comparison with zlib
    // would say nothing about streaming.
    ASSERT_GT(csv.size(), mezCelePolozky) << "víc, než se komprimuje vcelku";
    const struct {
        const char* nazev;
        std::size_t kus;  // 0: the CSV's own pieces
    } pripady[] = {{"vcelku", SIZE_MAX}, {"po bajtu", 1}, {"po 65537", 65537}, {"kusy csv", 0}};
    // Holds the archive of the first case; the later cases must produce exactly the same file.
    std::string prvni;
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        const fs::path zip = dir / (std::string(p.nazev) + ".zip");
        const auto r = zapisZipPostupne(
            zip.string(), {"faktury.csv"},
            [&](const std::string&, const pisKus& pis) -> std::expected<void, selhani> {
                // Here the table writes itself in its own pieces instead of being cut from the
                // finished string.
                if (p.kus == 0) return csvPosilej(t, pis);
                // For SIZE_MAX substr clamps the length to the rest of the text and i then jumps
                // past the end, so the data goes over in a single call. A failed hand-over ends
                // the loop and its error is passed on.
                for (std::size_t i = 0; i < csv.size(); i += p.kus)
                    if (auto v = pis(std::string_view(csv).substr(i, p.kus)); !v) return v;
                return {};
            },
            pevneHodiny);
        ASSERT_TRUE(r) << r.error().zprava;
        // The script finds the raw compressed bytes itself: the fixed part of the local header has
        // 30 bytes, and the last four of them give the lengths of the name and the extra field to
        // skip. The value -15 asks zlib for raw Deflate with no header of its own, the form in
        // which ZIP stores it.
        const auto v =
            spust({"python3", "-c",
                   "import zipfile,zlib,struct,sys\n"
                   "z = zipfile.ZipFile(sys.argv[1])\n"
                   "i = z.infolist()[0]\n"
                   "f = open(sys.argv[1], \"rb\")\n"
                   "f.seek(i.header_offset)\n"
                   "n, m = struct.unpack(\"<HH\", f.read(30)[26:30])\n"
                   "f.seek(n + m, 1)\n"
                   "syrove = f.read(i.compress_size)\n"
                   "c = zlib.compressobj(-1, zlib.DEFLATED, -15, 8, zlib.Z_DEFAULT_STRATEGY)\n"
                   "print(syrove == c.compress(z.read(i)) + c.flush(), len(z.read(i)))",
                   zip.string()});
        // The length is part of the answer, so an entry with data missing at the end cannot pass
        // just because its own compression matches.
        EXPECT_EQ(v.vystup, fmt::format("True {}\n", csv.size()));
        if (prvni.empty())
            prvni = podpora::ctiSoubor(zip);
        else
            EXPECT_TRUE(podpora::ctiSoubor(zip) == prvni) << "stejné bajty celého souboru";
    }
}

TEST_F(slozkaTestu, zipNahradiExistujiciSoubor) {
    const fs::path zip = dir / "a.zip";
    // The old file is far longer than the new archive. If its tail stayed behind the new bytes,
    // the end record would not lie near the end of the file, where unzip looks for it.
    zapisSoubor(zip, std::string(100000, 'z'));
    ASSERT_TRUE(zapisZip(zip.string(), {{"x", "y"}}, {"x"}, pevneHodiny));
    overUnzipem(zip);
    EXPECT_EQ(unzipP(zip, "x"), "y");
}

TEST_F(slozkaTestu, zipNeasciiJmenoMaPriznakUtf8) {
    const fs::path zip = dir / "u.zip";
    ASSERT_TRUE(zapisZip(zip.string(), {{"čř.txt", "x"}}, {"čř.txt"}, pevneHodiny));
    const json z = ctiZipPythonem(zip);
    EXPECT_EQ(z["polozky"][0]["jmeno"], "čř.txt");
    // 0x0800 marks a UTF-8 name and 0x0008 the data descriptor. The ASCII names of the test above
    // have only the latter.
    EXPECT_EQ(z["polozky"][0]["priznaky"], 0x0808);
}

// Windows' narrow fopen would read the path in the ANSI code page.
TEST_F(slozkaTestu, zipNaCesteSDiakritikou) {
    // The path is turned from UTF-8 into the system's form here and back into text for the call,
    // so the name on disk is the intended one whatever the code page.
    const fs::path zip = dir / platforma::cesta("balíček.zip");
    ASSERT_TRUE(zapisZip(platforma::text(zip), {{"x", "y"}}, {"x"}, pevneHodiny));
    ASSERT_TRUE(zapisZip((dir / "a.zip").string(), {{"x", "y"}}, {"x"}, pevneHodiny));
    // The bytes must not depend on where the archive is stored; reading it back through the path
    // object also proves that the file has the right name.
    EXPECT_EQ(podpora::ctiSoubor(zip), podpora::ctiSoubor(dir / "a.zip"));
}

TEST_F(slozkaTestu, zipChybyZapisu) {
    const auto systemova = [](int e) { return zaklad::textChybyErrno(e); };
    // A folder under the target name makes the first case fail on every system, whatever the
    // rights of the user running it.
    fs::create_directory(dir / "slozka.zip");
    // The messages are compared whole: the path, a colon and the cause. The last field says
    // whether a regular file may be at the target afterwards, which none of these cases allows.
    struct pripad {
        std::string_view nazev;
        std::string cesta;
        std::vector<std::string> poradi;
        std::string zprava;
        bool souborZustane;
    };
    std::vector<pripad> pripady{
        {"cil je slozka",
         (dir / "slozka.zip").string(),
         {"a"},
         (dir / "slozka.zip").string() + ": " + systemova(slozkaMistoSouboru),
         false},
        {"chybejici slozka",
         (dir / "neni" / "a.zip").string(),
         {"a"},
         (dir / "neni" / "a.zip").string() + ": " + systemova(ENOENT),
         false},
        {"polozka bez dat",
         (dir / "b.zip").string(),
         {"a", "nic"},
         (dir / "b.zip").string() + ": k položce nic chybí data",
         false},
        {"polozka dvakrat",
         (dir / "c.zip").string(),
         {"a", "a"},
         (dir / "c.zip").string() + ": položka a je v seznamu dvakrát",
         false},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        // The same content goes to all cases, so an entry such as nic, which is in the order but
        // not in the content, has no data to write.
        const auto r = zapisZip(p.cesta, {{"a", "obsah"}}, p.poradi, pevneHodiny);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().zprava, p.zprava);
        // Asks for a regular file and not for mere existence, because in the first case the folder
        // stays in place.
        EXPECT_EQ(fs::is_regular_file(p.cesta), p.souborZustane);
        // Data is written under a name ending in .tmp first; each error path has to remove it.
        EXPECT_FALSE(fs::exists(p.cesta + ".tmp")) << "dočasný soubor zůstal";
    }
}

TEST_F(slozkaTestu, zipOdmitne65535Polozek) {
    std::map<std::string, std::string_view> obsah;
    std::vector<std::string> poradi;
    // 65535 is the largest value of the 16-bit entry count and ZIP64 uses it as a marker, so the
    // plain format can hold at most 65534. This is the smallest number that must be refused.
    for (int i = 0; i < 65535; ++i) {
        poradi.push_back(std::to_string(i));
        obsah[poradi.back()] = "";
    }
    const fs::path zip = dir / "mnoho.zip";
    const auto r = zapisZip(zip.string(), obsah, poradi, pevneHodiny);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().zprava,
              zip.string() + ": 65535 položek, formát ZIP jich unese nejvýš 65534");
    EXPECT_FALSE(fs::exists(zip));
}

TEST_F(slozkaTestu, zipOdmitnePolozku4GiBANicNenecha) {
    // 4 GiB of untouched address space: the size is refused before a byte of it is read.
    const std::size_t velikost = std::size_t{1} << 32;
#if defined(_WIN32)
    // The range is reserved without access rights, so reading a single byte of it would crash the
    // test instead of passing unnoticed.
    void* m = VirtualAlloc(nullptr, velikost, MEM_RESERVE, PAGE_NOACCESS);
    ASSERT_NE(m, nullptr);
#else
    // Readable anonymous pages for which no swap is set aside, so the mapping can succeed on a
    // machine with less free memory than that.
    void* m =
        mmap(nullptr, velikost, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(m, MAP_FAILED);
#endif
    const std::string_view obri(static_cast<const char*>(m), velikost);
    const fs::path zip = dir / "velky.zip";
    // A small valid entry stands before the huge one, so the refusal must leave the folder clean
    // even if writing has begun. The result is kept and checked after the memory is returned.
    const auto r =
        zapisZip(zip.string(), {{"mala", "abc"}, {"obri", obri}}, {"mala", "obri"}, pevneHodiny);
#if defined(_WIN32)
    VirtualFree(m, 0, MEM_RELEASE);
#else
    // The range is released before the first ASSERT, because a failing ASSERT leaves the function
    // at once and would skip this.
    munmap(m, velikost);
#endif
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().zprava,
              zip.string() + ": položka obri má 4 GiB nebo víc, formát ZIP ji neunese");
    EXPECT_FALSE(fs::exists(zip));
    // Looks at the whole folder, so a leftover under any name is found, not just one under the
    // expected temporary name.
    EXPECT_TRUE(fs::is_empty(dir)) << "ani dočasný soubor";
}

// ---------------------------------------------------------------------------------------------

const std::string datovyZip = "lumora-import-vario-data0001-2024-01-01-2024-12-31.zip";

// Two rows, which is why the expected manifests say "polozek": 2. The texts contain a quote and a
// semicolon, so unquoted output would differ from the CSV read back.
tabulka polozkyS() {
    tabulka t({"Cislo_dokladu", "Popis"});
    t.pridejRadek({std::string("FV/2024/1"), std::string("Služba \"A\"")});
    t.pridejRadek({std::string("FV/2024/2"), std::string("Zboží; kus")});
    return t;
}

// Builds packages from PDFs held in memory, with a fixed database, period and clock, so that names
// and manifests are the same on every run. The database name appears unchanged in the manifest but
// in lower case in file names.
std::expected<vysledekBaliku, selhaniBaliku> postav(const fs::path& slozka, double maxMB,
                                                    const std::vector<pdfFaktura>& pdf,
                                                    const std::vector<std::string>& upozorneni,
                                                    const tabulka& faktury) {
    const tabulka polozky = polozkyS();
    return vytvorBaliky({.Slozka = slozka.string(),
                         .Databaze = "Data0001",
                         .Obdobi = obdobiRoku2024,
                         .Faktury = faktury,
                         .Polozky = polozky,
                         .MaxMB = maxMB,
                         .Upozorneni = upozorneni,
                         .Cas = pevneHodiny},
                        pdf);
}

TEST_F(slozkaTestu, vseVJednomBaliku) {
    // The sum is 100.50 - 0.255 = 100.245, rounded to 100.25; the amount "1,5" is no number and is
    // left out. The invoice with that amount still counts among the three documents.
    const tabulka faktury =
        fakturyS({{"FV/2024/1", "100.50"}, {"FV/2024/2", "-0.255"}, {"ZV/2024/3", "1,5"}});
    // The four PDFs cover each outcome: FV/2024/2 comes twice and its first copy of 300 bytes is
    // used, X/9 belongs to no invoice, and ZV/2024/3 gets none. The fillings a and b show which
    // data ended up under which name.
    const std::vector<pdfFaktura> pdf{pdfS("FV/2024/2", 300, 'b'), pdfS("X/9", 10),
                                      pdfS("FV/2024/1", 200, 'a'), pdfS("FV/2024/2", 50)};
    const auto r = postav(dir, 7, pdf, {"soubor <a&b>.pdf: poškozený"}, faktury);
    ASSERT_TRUE(r) << r.error().chyba.zprava;
    const fs::path zip = dir / datovyZip;
    EXPECT_EQ(r->Soubory, (std::vector<std::string>{zip.string()}));
    EXPECT_EQ(r->PdfOk, 2);
    EXPECT_EQ(r->Chybi, (std::vector<std::string>{"ZV/2024/3"}));
    EXPECT_EQ(r->Navic, (std::vector<std::string>{"X/9"}));

    overUnzipem(zip);
    // The tables come first, then the PDFs in the order given rather than in table order, then the
    // map, and the manifest last.
    EXPECT_EQ(seznamZipu(zip),
              (std::vector<std::string>{"faktury.csv", "polozky.csv", "pdf/FV_2024_2.pdf",
                                        "pdf/FV_2024_1.pdf", "pdf-mapa.csv", "manifest.json"}));
    EXPECT_EQ(unzipP(zip, "faktury.csv"), csvBajty(faktury));
    EXPECT_EQ(unzipP(zip, "polozky.csv"), csvBajty(polozkyS()));
    EXPECT_EQ(unzipP(zip, "pdf/FV_2024_2.pdf"), std::string(300, 'b'));
    EXPECT_EQ(unzipP(zip, "pdf/FV_2024_1.pdf"), std::string(200, 'a'));

    const std::string mapa = unzipP(zip, "pdf-mapa.csv");
    EXPECT_EQ(mapa,
              "\xEF\xBB\xBF\"soubor\";\"strana\";\"cislo\"\r\n"
              "\"FV_2024_2.pdf\";\"1\";\"FV/2024/2\"\r\n"
              "\"FV_2024_1.pdf\";\"1\";\"FV/2024/1\"\r\n");
    // The map is written out again so that Python's reader can parse it as a file; the numbers
    // must come back with their slashes although the file names have underscores.
    zapisSoubor(dir / "mapa.csv", mapa);
    EXPECT_EQ(ctiCsvPythonem(dir / "mapa.csv"),
              json::parse(R"([["soubor","strana","cislo"],["FV_2024_2.pdf","1","FV/2024/2"],)"
                          R"(["FV_2024_1.pdf","1","FV/2024/1"]])"));

    const std::string manifest = unzipP(zip, "manifest.json");
    // Keys are sorted and the caller's warnings stand before those of the plan. Invoices without a
    // PDF count in "dokladu" and again in "pdf_chybi", while the surplus PDF is not mentioned
    // here; it is reported in the result.
    EXPECT_EQ(manifest,
              "{\n"
              "  \"celkem_soucet\": \"100.25\",\n"
              "  \"databaze\": \"Data0001\",\n"
              "  \"do\": \"2024-12-31\",\n"
              "  \"dokladu\": 3,\n"
              "  \"format\": \"lumora-import-vario\",\n"
              "  \"od\": \"2024-01-01\",\n"
              "  \"pdf\": 2,\n"
              "  \"pdf_chybi\": 1,\n"
              "  \"polozek\": 2,\n"
              "  \"program\": \"halvidor v0.2.0\",\n"
              "  \"upozorneni\": [\n"
              "    \"soubor \\u003ca\\u0026b\\u003e.pdf: poškozený\",\n"
              "    \"faktura FV/2024/2 je v PDF vícekrát – použita první\"\n"
              "  ],\n"
              "  \"verze_skriptu\": \"0.2.0\",\n"
              "  \"vytvoreno\": \"2025-03-14 09:07:05\"\n"
              "}");
    const json m = json::parse(manifest);
    EXPECT_EQ(m["upozorneni"][0], "soubor <a&b>.pdf: poškozený");
    EXPECT_EQ(m["celkem_soucet"], "100.25");
}

TEST_F(slozkaTestu, bezPdfJenDatovyBalik) {
    const auto r = postav(dir, 7, {}, {}, fakturyS({{"FV/2024/1", "1"}}));
    ASSERT_TRUE(r) << r.error().chyba.zprava;
    EXPECT_EQ(r->Soubory.size(), 1u);
    EXPECT_EQ(r->PdfOk, 0);
    EXPECT_TRUE(r->Chybi.empty());
    const fs::path zip = dir / datovyZip;
    overUnzipem(zip);
    // Without PDFs there is no map at all, not an empty one.
    EXPECT_EQ(seznamZipu(zip),
              (std::vector<std::string>{"faktury.csv", "polozky.csv", "manifest.json"}));
    const json m = json::parse(unzipP(zip, "manifest.json"));
    EXPECT_EQ(m["pdf"], 0);
    EXPECT_EQ(m["pdf_chybi"], 0);
    EXPECT_EQ(m["upozorneni"], json::array());
    // Parsing cannot tell how an empty list was laid out, so the text itself is searched.
    EXPECT_NE(unzipP(zip, "manifest.json").find("\"upozorneni\": [],"), std::string::npos);
}

TEST_F(slozkaTestu, pdfMimoObdobiSeNepribali) {
    const auto r = postav(dir, 7, {pdfS("ZV/2023/9", 100)}, {},
                          fakturyS({{"FV/2024/1", "1"}, {"FV/2024/2", "2"}}));
    ASSERT_TRUE(r) << r.error().chyba.zprava;
    EXPECT_EQ(r->Soubory.size(), 1u);
    EXPECT_EQ(r->PdfOk, 0);
    EXPECT_EQ(r->Navic, (std::vector<std::string>{"ZV/2023/9"}));
    // A PDF was given, so the invoices do miss theirs, unlike in the test above where the same
    // count is zero. The surplus PDF is left out of the archive but returned to the caller.
    EXPECT_EQ(r->Chybi, (std::vector<std::string>{"FV/2024/1", "FV/2024/2"}));
    const fs::path zip = dir / datovyZip;
    EXPECT_EQ(seznamZipu(zip),
              (std::vector<std::string>{"faktury.csv", "polozky.csv", "manifest.json"}));
    const json m = json::parse(unzipP(zip, "manifest.json"));
    EXPECT_EQ(m["pdf"], 0);
    EXPECT_EQ(m["pdf_chybi"], 2);
}

// A 2000-byte limit, of which a package's map, manifest and ZIP records take some 800 bytes:
// 600 opens package 1, 600 + 600 would pass the limit, 600 + 300 does not.
const double limitDvaTisice = 2000.0 / 1048576.0;

// The numbers FV/1 and FV.1 lead to the same file name and fall into different packages. The first
// package gets one PDF of 600 bytes, the second the other 600 and the 300, that is 900.
std::vector<pdfFaktura> pdfNaDvaBaliky() {
    return {pdfS("FV/1", 600, '1'), pdfS("FV.1", 600, '2'), pdfS("FV/2", 300, '3')};
}

tabulka fakturyNaDvaBaliky() {
    return fakturyS({{"FV/1", "1"}, {"FV.1", "2"}, {"FV/2", "3"}});
}

// The arguments of format follow the sorted keys, so do_ comes before faktur and od last. The
// doubled braces print as single ones. Tests pass the package as "i/n" and the first and last
// invoice number inside it.
std::string pdfManifest(std::string_view balik, std::string_view od, std::string_view do_,
                        int faktur) {
    return fmt::format(
        "{{\n"
        "  \"balik\": \"{}\",\n"
        "  \"databaze\": \"Data0001\",\n"
        "  \"do_cisla\": \"{}\",\n"
        "  \"faktur\": {},\n"
        "  \"format\": \"lumora-originaly\",\n"
        "  \"nahradit\": true,\n"
        "  \"od_cisla\": \"{}\",\n"
        "  \"program\": \"halvidor v0.2.0\",\n"
        "  \"verze\": \"0.2.0\",\n"
        "  \"vytvoreno\": \"2025-03-14 09:07:05\"\n"
        "}}",
        balik, do_, faktur, od);
}

TEST_F(slozkaTestu, pdfBalikyMajiVlastniMapuAManifest) {
    const auto r = postav(dir, limitDvaTisice, pdfNaDvaBaliky(), {}, fakturyNaDvaBaliky());
    ASSERT_TRUE(r) << r.error().chyba.zprava;
    const fs::path p1 = dir / "lumora-originaly-vario-data0001-2024-01-01-2024-12-31-01z02.zip";
    const fs::path p2 = dir / "lumora-originaly-vario-data0001-2024-01-01-2024-12-31-02z02.zip";
    // The data package is first in the result, followed by the PDF packages in plan order; other
    // tests index the list relying on this.
    EXPECT_EQ(r->Soubory,
              (std::vector<std::string>{(dir / datovyZip).string(), p1.string(), p2.string()}));
    EXPECT_EQ(r->PdfOk, 3);
    EXPECT_TRUE(r->Chybi.empty());
    for (const auto& s : r->Soubory) overUnzipem(s);

    EXPECT_EQ(seznamZipu(dir / datovyZip),
              (std::vector<std::string>{"faktury.csv", "polozky.csv", "manifest.json"}));
    const json m = json::parse(unzipP(dir / datovyZip, "manifest.json"));
    // "pdf" counts the PDFs inside this very archive, so it is 0. "pdf_chybi" is 0 too, because
    // the PDFs exist and merely travel in other packages.
    EXPECT_EQ(m["pdf"], 0);
    EXPECT_EQ(m["pdf_chybi"], 0);

    EXPECT_EQ(seznamZipu(p1),
              (std::vector<std::string>{"pdf/FV_1.pdf", "pdf-mapa.csv", "manifest.json"}));
    // With one PDF in the package its number is both the first and the last.
    EXPECT_EQ(unzipP(p1, "manifest.json"), pdfManifest("1/2", "FV/1", "FV/1", 1));
    // FV.1 lands in the second package but may not reuse the name FV_1.pdf of the first.
    EXPECT_EQ(seznamZipu(p2), (std::vector<std::string>{"pdf/FV_1-2.pdf", "pdf/FV_2.pdf",
                                                        "pdf-mapa.csv", "manifest.json"}));
    EXPECT_EQ(unzipP(p2, "pdf/FV_1-2.pdf"), std::string(600, '2'));
    EXPECT_EQ(unzipP(p2, "manifest.json"), pdfManifest("2/2", "FV.1", "FV/2", 2));
    // The map of a package lists just the PDFs of that package, under the names they have in it,
    // suffix included.
    zapisSoubor(dir / "mapa2.csv", unzipP(p2, "pdf-mapa.csv"));
    EXPECT_EQ(ctiCsvPythonem(dir / "mapa2.csv"),
              json::parse(R"([["soubor","strana","cislo"],["FV_1-2.pdf","1","FV.1"],)"
                          R"(["FV_2.pdf","1","FV/2"]])"));
}

// Random bytes: Deflate cannot shrink them, as it hardly shrinks real PDFs, so a package holds
// their full size beside its map, its manifest and the ZIP records.
std::string nahodnaData(std::size_t delka, unsigned semeno) {
    // The C++ standard fixes the sequence of mt19937 for a given seed, so the same length and seed
    // give the same bytes on every platform and expected sizes do not vary.
    std::mt19937 g(semeno);
    std::string b(delka, '\0');
    for (auto& c : b) c = static_cast<char>(g() & 0xFF);
    return b;
}

// The PDF entries of a package, in order.
std::vector<std::string> pdfVZipu(const fs::path& zip) {
    std::vector<std::string> pdf;
    // The map and the manifest do not start with "pdf/"; the map's name begins with "pdf-", so the
    // slash in the prefix matters.
    for (auto& jmeno : seznamZipu(zip))
        if (jmeno.starts_with("pdf/")) pdf.push_back(jmeno);
    return pdf;
}

TEST_F(slozkaTestu, zadnyBalikNeprekrociLimit) {
    constexpr std::uint64_t mb = 1048576;
    // The expected warnings are full sentences, compared both in the manifest and in the result.
    struct pripad {
        const char* nazev;
        std::vector<std::size_t> pdf;                     // PDF sizes of invoices F0, F1, ...
        std::vector<std::vector<std::string>> pdfBaliku;  // per package, data package first
        std::vector<std::string> upozorneni;
    };
    // Two halves of 524288 fill the limit exactly and so cannot share a package. In the fourth
    // case the PDF of 1047876 bytes is under the limit, but its bound with the package's own files
    // is 1048947, which is 371 over, so a warning is due. The size in the warning is this upper
    // bound, not the size of the finished file.
    const pripad pripady[] = {
        {"dve pulmegabajtova pdf", {524288, 524288}, {{}, {"pdf/F0.pdf"}, {"pdf/F1.pdf"}}, {}},
        {"tri pdf do dvou baliku",
         {400000, 400000, 400000},
         {{}, {"pdf/F0.pdf", "pdf/F1.pdf"}, {"pdf/F2.pdf"}},
         {}},
        {"vse v datovem baliku", {300000, 300000}, {{"pdf/F0.pdf", "pdf/F1.pdf"}}, {}},
        {"pdf tesne pod limitem bez mista pro zaznamy",
         {mb - 700},
         {{}, {"pdf/F0.pdf"}},
         {"balík lumora-originaly-vario-data0001-2024-01-01-2024-12-31-01z01.zip může mít až "
          "1048947 bajtů, víc než limit 1048576 bajtů: PDF faktury F0 má samo 1047876 bajtů"}},
        {"pdf vetsi nez limit ma balik samo",
         {300000, 1100000, 300000},
         {{}, {"pdf/F0.pdf"}, {"pdf/F1.pdf"}, {"pdf/F2.pdf"}},
         {"balík lumora-originaly-vario-data0001-2024-01-01-2024-12-31-02z03.zip může mít až "
          "1101088 bajtů, víc než limit 1048576 bajtů: PDF faktury F1 má samo 1100000 bajtů"}},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        // Each case writes to a folder of its own, since the names of the data packages would
        // otherwise collide.
        const fs::path slozka = dir / p.nazev;
        fs::create_directory(slozka);
        std::vector<std::pair<std::string, std::string>> cisla;
        std::vector<pdfFaktura> pdf;
        for (std::size_t i = 0; i < p.pdf.size(); ++i) {
            const std::string cislo = "F" + std::to_string(i);
            cisla.push_back({cislo, "1"});
            // The index doubles as the seed, so the PDFs of one case differ from each other.
            pdf.push_back(
                {cislo, "souhrn.pdf", {1}, nahodnaData(p.pdf[i], static_cast<unsigned>(i))});
        }
        const auto r = postav(slozka, 1, pdf, {}, fakturyS(cisla));
        ASSERT_TRUE(r) << r.error().chyba.zprava;
        std::vector<std::vector<std::string>> pdfBaliku;
        for (const auto& soubor : r->Soubory) {
            const auto pdfZipu = pdfVZipu(soubor);
            // Only a PDF package whose one PDF a warning names may pass the limit.
            const bool ohlaseny =
                !pdfBaliku.empty() && pdfZipu.size() == 1 &&
                std::ranges::any_of(p.upozorneni, [&](const std::string& u) {
                    // Strips "pdf/" and ".pdf", four characters each: "pdf/F1.pdf" has 10
                    // characters, and the 2 from position 4 are F1. The digits after F are then
                    // the index of its size.
                    const std::string cislo = pdfZipu[0].substr(4, pdfZipu[0].size() - 8);
                    return u.ends_with("PDF faktury " + cislo + " má samo " +
                                       std::to_string(p.pdf[std::stoul(cislo.substr(1))]) +
                                       " bajtů") &&
                           u.starts_with("balík " + fs::path(soubor).filename().string() + " ");
                });
            if (!ohlaseny) {
                EXPECT_LE(fs::file_size(soubor), mb) << soubor;
            }
            pdfBaliku.push_back(pdfZipu);
        }
        EXPECT_EQ(pdfBaliku, p.pdfBaliku);
        const json m = json::parse(unzipP(slozka / datovyZip, "manifest.json"));
        // The data package carries the warnings about all packages, including those about PDF
        // packages.
        EXPECT_EQ(m["upozorneni"], json(p.upozorneni));
        EXPECT_EQ(r->Upozorneni, p.upozorneni) << "i do protokolu";
    }
}

TEST_F(slozkaTestu, chybaZapisuNechaHotoveBaliky) {
    // The second PDF package cannot be created: a folder already has its name.
    const fs::path p2 = dir / "lumora-originaly-vario-data0001-2024-01-01-2024-12-31-02z02.zip";
    fs::create_directory(p2);
    const auto r = postav(dir, limitDvaTisice, pdfNaDvaBaliky(), {}, fakturyNaDvaBaliky());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().chyba.zprava,
              p2.string() + ": " + zaklad::textChybyErrno(slozkaMistoSouboru));
    const fs::path p1 = dir / "lumora-originaly-vario-data0001-2024-01-01-2024-12-31-01z02.zip";
    // The caller learns which packages are complete despite the failure, in the usual order.
    EXPECT_EQ(r.error().castecny.Soubory,
              (std::vector<std::string>{(dir / datovyZip).string(), p1.string()}));
    // Still 3, although two of those PDFs belonged to the package that failed: the number says how
    // many were matched to invoices, not how many reached the disk.
    EXPECT_EQ(r.error().castecny.PdfOk, 3);
    overUnzipem(dir / datovyZip);
    overUnzipem(p1);
}

// PDFs asked for one at a time as their entries are written give the same bytes as PDFs at
// hand; a reader that fails ends the build with its own error. No package is finished before the
// last PDF is in (each manifest names how many there are), so then nothing stays, not even a
// temporary file.
TEST_F(slozkaTestu, pdfCteneAzPriZapisu) {
    const auto pdf = pdfNaDvaBaliky();
    const std::string balik1 = "lumora-originaly-vario-data0001-2024-01-01-2024-12-31-01z02.zip",
                      balik2 = "lumora-originaly-vario-data0001-2024-01-01-2024-12-31-02z02.zip";
    // No PDF has this index, so the reader in that case succeeds for all of them.
    constexpr std::size_t zadne = SIZE_MAX;
    const struct {
        const char* nazev;
        std::size_t vadne;  // the reader fails on this PDF
        bool kratke;        // and gives a byte less instead of an error
        std::string chyba;  // empty: the build succeeds
        std::vector<std::string> hotove;
    } pripady[] = {
        {"vse se precte", zadne, false, "", {datovyZip, balik1, balik2}},
        {"prvni pdf nejde precist", 0, false, "PDF faktury FV/1 nejde přečíst", {}},
        {"posledni pdf nejde precist", 2, false, "PDF faktury FV/2 nejde přečíst", {}},
        {"pdf kratsi nez pri planovani", 1, true, "PDF faktury FV.1 má 599 bajtů místo 600", {}},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        const fs::path slozka = dir / p.nazev;
        fs::create_directory(slozka);
        std::mutex zamekCtenych;  // packages are written on several threads
        std::vector<std::size_t> ctene;
        // Called with the position of a PDF in the list. It notes each request, then returns the
        // data, data one byte short, or an error, according to the case.
        const auto cti = [&](std::size_t i) -> std::expected<std::string, selhani> {
            {
                // Only the shared list needs the lock. The PDFs are not changed while packages are
                // written, so reading them on several threads at once needs none.
                const std::lock_guard z(zamekCtenych);
                ctene.push_back(i);
            }
            if (i != p.vadne) return pdf[i].Data;
            // Gives 599 bytes where the plan counted 600. The build must notice the difference,
            // because the size bounds and the progress rest on the planned sizes.
            if (p.kratke) return pdf[i].Data.substr(1);
            return std::unexpected(selhani{"PDF faktury " + pdf[i].Cislo + " nejde přečíst"});
        };
        const tabulka faktury = fakturyNaDvaBaliky(), polozky = polozkyS();
        // The plan works from numbers and sizes; the data itself comes through the reader later.
        const std::vector<pdfKBaleni> velikosti = kBaleni(pdf);
        const auto r = vytvorBaliky({.Slozka = slozka.string(),
                                     .Databaze = "Data0001",
                                     .Obdobi = obdobiRoku2024,
                                     .Faktury = faktury,
                                     .Polozky = polozky,
                                     .MaxMB = limitDvaTisice,
                                     .Pdf = velikosti,
                                     .Cti = cti,
                                     .PdfZadano = true,
                                     .Cas = pevneHodiny});
        std::vector<std::string> hotove;
        for (const auto& n : p.hotove) hotove.push_back((slozka / n).string());
        if (!p.chyba.empty()) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().chyba.zprava, p.chyba);
            // The list is empty in all failing cases, even in the one where only the last PDF
            // fails.
            EXPECT_EQ(r.error().castecny.Soubory, hotove);
            // Anything found in the folder is a failure of its own, so the log names each leftover
            // file.
            for (const auto& zbyly : fs::directory_iterator(slozka)) ADD_FAILURE() << zbyly.path();
            continue;
        }
        ASSERT_TRUE(r) << r.error().chyba.zprava;
        EXPECT_EQ(r->Soubory, hotove);
        // The threads ask in no fixed order, so the list is sorted first; what counts is that no
        // PDF is read twice or left out.
        std::ranges::sort(ctene);
        EXPECT_EQ(ctene, (std::vector<std::size_t>{0, 1, 2})) << "každé PDF jednou";
        // The reference packages go to a subfolder, as their file names are the same as those of
        // the build under test.
        const fs::path vPameti = slozka / "v-pameti";
        fs::create_directory(vPameti);
        const auto z = postav(vPameti, limitDvaTisice, pdf, {}, fakturyNaDvaBaliky());
        ASSERT_TRUE(z) << z.error().chyba.zprava;
        ASSERT_EQ(z->Soubory.size(), hotove.size());
        for (std::size_t i = 0; i < hotove.size(); ++i)
            EXPECT_EQ(podpora::ctiSoubor(hotove[i]), podpora::ctiSoubor(z->Soubory[i]))
                << hotove[i];
    }
}

// The progress counts CSV and PDF bytes into their packages, never goes back and ends full,
// all on the calling thread while the packages are written on several.
TEST_F(slozkaTestu, prubehZapisuPocitaBajtyAzDoKonce) {
    std::vector<std::pair<std::string, std::string>> cisla;
    std::vector<pdfFaktura> pdf;
    // Two PDFs of 600 bytes do not fit under this limit together, so each opens a package, which
    // gives enough of them for several threads to work at once.
    for (int i = 0; i < 40; ++i) {
        cisla.push_back({fmt::format("FV/{}", i), "1"});
        pdf.push_back(
            {cisla.back().first, "souhrn.pdf", {1}, nahodnaData(600, static_cast<unsigned>(i))});
    }
    const tabulka faktury = fakturyS(cisla);
    // One call of the progress callback, with the thread it came on.
    struct hlaseni {
        std::string balik;
        std::uint64_t hotovo, celkem;
        std::thread::id vlakno;
    };
    // Filled without a lock, which is right only as long as the reports come on the calling
    // thread; the comparison of thread ids below checks just that.
    std::vector<hlaseni> prubeh;
    const tabulka polozky = polozkyS();
    const std::vector<pdfKBaleni> velikosti = kBaleni(pdf);
    const auto r = vytvorBaliky(
        {.Slozka = dir.string(),
         .Databaze = "Data0001",
         .Obdobi = obdobiRoku2024,
         .Faktury = faktury,
         .Polozky = polozky,
         .MaxMB = limitDvaTisice,
         .Pdf = velikosti,
         .Cti = [&](std::size_t i) -> std::expected<std::string, selhani> { return pdf[i].Data; },
         .PdfZadano = true,
         .Cas = pevneHodiny,
         .Prubeh =
             [&](const std::string& b, std::uint64_t h, std::uint64_t c) {
                 prubeh.push_back({b, h, c, std::this_thread::get_id()});
             }});
    ASSERT_TRUE(r) << r.error().chyba.zprava;
    ASSERT_GT(r->Soubory.size(), 20u);
    ASSERT_FALSE(prubeh.empty());
    // The total counts uncompressed bytes of both tables and all PDFs. Maps and manifests are not
    // part of it, so a change that starts counting them breaks the equality at the end.
    std::uint64_t celkem = csvDelka(faktury) + csvDelka(polozkyS());
    for (const auto& f : pdf) celkem += f.Data.size();
    std::set<std::string> baliky;
    for (std::size_t i = 0; i < prubeh.size(); ++i) {
        EXPECT_EQ(prubeh[i].celkem, celkem);
        EXPECT_EQ(prubeh[i].vlakno, std::this_thread::get_id());
        if (i > 0) {
            EXPECT_GE(prubeh[i].hotovo, prubeh[i - 1].hotovo);
        }
        baliky.insert(prubeh[i].balik);
    }
    EXPECT_EQ(prubeh.back().hotovo, celkem);
    std::set<std::string> zapsane;
    for (const auto& s : r->Soubory) zapsane.insert(fs::path(s).filename().string());
    // Sets are compared, so every package must report at least once and under its file name,
    // without the folder.
    EXPECT_EQ(baliky, zapsane) << "každý balík hlásí svůj název";
    // The data package at the front is skipped; the zero-padded numbers make alphabetical order
    // the same as plan order for the rest.
    EXPECT_TRUE(std::is_sorted(r->Soubory.begin() + 1, r->Soubory.end())) << "v pořadí plánu";
}

TEST_F(slozkaTestu, chybejiciSlozkaVratiChybuHned) {
    const fs::path slozka = dir / "neni";
    const auto r = postav(slozka, 7, {}, {}, fakturyS({{"FV/2024/1", "1"}}));
    ASSERT_FALSE(r);
    // The error names the data package, the first file to be written, and gives the system's
    // reason. The folder is not created on the way.
    EXPECT_EQ(r.error().chyba.zprava,
              (slozka / datovyZip).string() + ": " + zaklad::textChybyErrno(ENOENT));
    EXPECT_TRUE(r.error().castecny.Soubory.empty());
}

// ---------------------------------------------------------------------------------------------
// Reading a written archive back.

std::uint32_t cti32(const std::string& b, std::size_t i) {
    std::uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(b[i + k]);
    return v;
}
// The inverse of cti32, overwriting four bytes in place so that the length of the archive and all
// later positions stay the same.
void pis32(std::string& b, std::size_t i, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) b[i + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
}

// A sound archive of three entries, the second a PDF that Deflate hardly shrinks; its bytes.
const std::vector<std::string> poradiVzoru{"faktury.csv", "pdf/FV_1.pdf", "manifest.json"};
// Returns an empty string after recording a failure, which is why callers check the result before
// computing positions in it. The strings behind the views live until the write is done.
std::string zapisVzorovyZip(const fs::path& zip) {
    const std::string pdfData = "%PDF-1.4\n" + nahodnaData(3000, 1) + "\n%%EOF\n";
    const std::map<std::string, std::string_view> obsah{
        {"faktury.csv", "\xEF\xBB\xBF\"a\";\"b\"\r\n"},
        {"pdf/FV_1.pdf", pdfData},
        {"manifest.json", "{}"}};
    if (const auto r = zapisZip(zip.string(), obsah, poradiVzoru, pevneHodiny); !r) {
        ADD_FAILURE() << r.error().zprava;
        return {};
    }
    return podpora::ctiSoubor(zip);
}

// Each fault of a stored archive, made on a copy of a sound one, is found and named.
TEST_F(slozkaTestu, overeniNajdeKazdouVaduArchivu) {
    const std::vector<std::string>& poradi = poradiVzoru;
    const fs::path zip = dir / "a.zip";
    const std::string zdrava = zapisVzorovyZip(zip);
    ASSERT_FALSE(zdrava.empty());
    // The intact archive must pass first; otherwise an error found on a damaged copy would prove
    // nothing about the damage.
    ASSERT_TRUE(overZip(zip.string(), poradi));

    // Where things are: the second entry's local header, its data, the central directory.
    const std::size_t druha = zdrava.find("PK\x03\x04", 4);
    // The search for the second header starts at 4 to skip the first one at the start of the file.
    // From there come 30 fixed bytes, the name pdf/FV_1.pdf with 12 and the time field with 9,
    // four of which are its own header.
    const std::size_t jmenoDruhe = druha + 30, dataDruhe = jmenoDruhe + 12 + 9;
    const std::size_t adresar = zdrava.find("PK\x01\x02");
    const std::size_t adresarDruhe = zdrava.find("PK\x01\x02", adresar + 4);
    // Searches backwards from the third local header, so the hit is the last descriptor before it,
    // the one of the second entry.
    const std::size_t popisovacDruhe =
        zdrava.rfind("PK\x07\x08", zdrava.find("PK\x03\x04", druha + 4));
    ASSERT_NE(adresarDruhe, std::string::npos);
    // The CRC stands at offset 16 of a central directory record. Writing it back with one bit
    // flipped gives a value certain to be wrong.
    const std::uint32_t crc = cti32(zdrava, adresarDruhe + 16);

    // Each case has the damage, the order of entries to check against and the exact message. An
    // empty message stands for a fault whose wording depends on which check meets it first.
    struct pripad {
        std::string_view nazev;
        std::function<void(std::string&)> poskod;
        std::vector<std::string> poradi;
        std::string zprava;
    };
    // A name changed in one place breaks the agreement of header and directory; changed in both
    // places, it is caught only by comparison with the planned names. When the file is cut, the
    // message gives the position reached: 10 bytes off the 22-byte end record report its start, a
    // cut inside the data reports the new file size.
    const pripad pripady[] = {
        {"prevraceny bajt v datech", [&](std::string& b) { b[dataDruhe + 100] ^= 0x10; }, poradi,
         ""},
        {"spatne crc v adresari", [&](std::string& b) { pis32(b, adresarDruhe + 16, crc ^ 1); },
         poradi,
         "2. položka pdf/FV_1.pdf: záznam centrálního adresáře nesouhlasí s místní hlavičkou"},
        {"spatne crc v popisovaci", [&](std::string& b) { pis32(b, popisovacDruhe + 4, crc ^ 1); },
         poradi,
         fmt::format("2. položka pdf/FV_1.pdf: CRC-32 dat je {:08x}, zapsáno {:08x}", crc,
                     crc ^ 1)},
        {"jine jmeno v hlavicce", [&](std::string& b) { b[jmenoDruhe + 7] = 'X'; }, poradi,
         "2. položka pdf/FV_X.pdf: záznam centrálního adresáře nesouhlasí s místní hlavičkou"},
        {"jine jmeno v hlavicce i adresari",
         [&](std::string& b) {
             // Position 7 of pdf/FV_1.pdf is the digit 1, so the name becomes pdf/FV_X.pdf. In the
             // directory record the name starts after 46 fixed bytes.
             b[jmenoDruhe + 7] = 'X';
             b[adresarDruhe + 46 + 7] = 'X';
         },
         poradi, "2. položka je pdf/FV_X.pdf, má být pdf/FV_1.pdf"},
        {"jine poradi nez plan",
         [](std::string&) {},
         {"pdf/FV_1.pdf", "faktury.csv", "manifest.json"},
         "1. položka je faktury.csv, má být pdf/FV_1.pdf"},
        {"polozka navic oproti planu",
         [](std::string&) {},
         {"faktury.csv", "pdf/FV_1.pdf"},
         "archiv má 3 položek místo 2"},
        {"useknuty konec", [](std::string& b) { b.resize(b.size() - 10); }, poradi,
         fmt::format("soubor končí předčasně, po {} bajtech", zdrava.size() - 22)},
        {"useknuty uprostred dat", [&](std::string& b) { b.resize(dataDruhe + 50); }, poradi,
         fmt::format("soubor končí předčasně, po {} bajtech", dataDruhe + 50)},
        {"bajty za koncem", [](std::string& b) { b += "x"; }, poradi,
         "za koncem archivu jsou další bajty"},
        {"spatna pozice v konci", [&](std::string& b) { pis32(b, b.size() - 6, adresar + 1); },
         poradi, "záznam konce centrálního adresáře nesouhlasí s archivem"},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        // Each case damages a new copy, so faults do not add up from case to case.
        std::string b = zdrava;
        p.poskod(b);
        zapisSoubor(zip, b);
        const auto r = overZip(zip.string(), p.poradi);
        ASSERT_FALSE(r);
        if (p.zprava.empty()) {
            // The inflater or the CRC finds it, whichever comes first.
            EXPECT_TRUE(r.error().zprava.starts_with("2. položka pdf/FV_1.pdf: "))
                << r.error().zprava;
        } else {
            EXPECT_EQ(r.error().zprava, p.zprava);
        }
    }
    // A file that is not there is reported as one that cannot be opened, with the system's text.
    EXPECT_EQ(overZip((dir / "neni.zip").string(), poradi).error().zprava,
              "soubor nelze otevřít: " + zaklad::textChybyErrno(ENOENT));
}

// The fields of the records in file order, as the ZIP format lists them.
std::vector<std::uint64_t> poleZaznamu(const zip::mistniHlavicka& h) {
    return {h.signature,        h.versionNeeded,  h.flags,           h.compression,
            h.lastModTime,      h.lastModDate,    h.crc32,           h.compressedSize,
            h.uncompressedSize, h.fileNameLength, h.extraFieldLength};
}
std::vector<std::uint64_t> poleZaznamu(const zip::popisovacDat& d) {
    return {d.signature, d.crc32, d.compressedSize, d.uncompressedSize};
}
std::vector<std::uint64_t> poleZaznamu(const zip::poleCasu& c) {
    return {c.headerId, c.dataSize, c.flags, c.modTime};
}
std::vector<std::uint64_t> poleZaznamu(const zip::zaznamAdresare& z) {
    return {z.signature,         z.versionMadeBy,    z.versionNeeded,      z.flags,
            z.compression,       z.lastModTime,      z.lastModDate,        z.crc32,
            z.compressedSize,    z.uncompressedSize, z.fileNameLength,     z.extraFieldLength,
            z.fileCommentLength, z.diskNumberStart,  z.internalAttributes, z.externalAttributes,
            z.localHeaderOffset};
}
std::vector<std::uint64_t> poleZaznamu(const zip::konecAdresare& k) {
    return {k.signature,    k.diskNumber,           k.centralDirectoryDisk,   k.diskEntries,
            k.totalEntries, k.centralDirectorySize, k.centralDirectoryOffset, k.commentLength};
}

template <class Zaznam>
json zaznamNa(const std::string& b, std::uint64_t pozice) {
    // The view starts at the record, so cti reads the bytes from there; the type argument decides
    // both the layout read and the overload that lists the fields.
    return json(poleZaznamu(zip::cti<Zaznam>(std::string_view(b).substr(pozice))));
}

// Every field of every record, read through the descriptions that the writer and the check
// share, holds what Python's zipfile finds at that place with its own record formats. A field
// described at a wrong offset or width would make writer and check agree with each other and
// with no one else.
TEST_F(slozkaTestu, zaznamyZipuCteZipfileStejneJakoPopis) {
    // Too large to be compressed whole, so this entry streams, while the other two do not. The
    // records of both ways of writing are thereby compared, and those of an empty entry too.
    const std::string velky = nahodnaData(mezCelePolozky + 5000, 3);
    const std::map<std::string, std::string_view> obsah{
        {"faktury.csv", "\xEF\xBB\xBF\"a\"\r\n"}, {"pdf/čř.pdf", velky}, {"prazdny", ""}};
    const std::vector<std::string> poradi{"faktury.csv", "pdf/čř.pdf", "prazdny"};
    const fs::path zip = dir / "a.zip";
    ASSERT_TRUE(zapisZip(zip.string(), obsah, poradi, pevneHodiny));
    const std::string b = podpora::ctiSoubor(zip);
    // Python splits each version into two bytes, which cisla joins again as low | high << 8. After
    // the join at index 1 the list is one shorter, so the second pair of a directory record begins
    // at index 2. Local header fields 9 and 10 are the lengths of name and extra field, and the
    // descriptor follows the compressed data.
    const auto v = spust(
        {"python3", "-c",
         "import zipfile,struct,sys,json\n"
         "b = open(sys.argv[1], 'rb').read()\n"
         "z = zipfile.ZipFile(sys.argv[1])\n"
         "def cisla(format, bajty, dvojice):\n"
         "    # zipfile reads a version and its system as two bytes; one 16-bit field here\n"
         "    h = list(struct.unpack(format, bajty))\n"
         "    h[0] = int.from_bytes(h[0], 'little')\n"
         "    for i in dvojice: h[i:i + 2] = [h[i] | h[i + 1] << 8]\n"
         "    return h\n"
         "polozky, o = [], z.start_dir\n"
         "for i in z.infolist():\n"
         "    m = i.header_offset\n"
         "    h = cisla(zipfile.structFileHeader, b[m:m + zipfile.sizeFileHeader], [1])\n"
         "    d = m + zipfile.sizeFileHeader + h[9] + h[10] + i.compress_size\n"
         "    c = cisla(zipfile.structCentralDir, b[o:o + zipfile.sizeCentralDir], [1, 2])\n"
         "    p = {'mistni': m, 'hlavicka': h, 'adresar': o, 'zaznam': c, 'popisovac': d}\n"
         "    p['cas'] = list(struct.unpack('<HHBL', i.extra))\n"
         "    p['zaznamPopisovace'] = list(struct.unpack('<4L', b[d:d + 16]))\n"
         "    polozky.append(p)\n"
         "    o += zipfile.sizeCentralDir + c[10] + c[11] + c[12]\n"
         "k = cisla(zipfile.structEndArchive, b[-zipfile.sizeEndCentDir:], [])\n"
         "velikosti = [zipfile.sizeFileHeader, zipfile.sizeCentralDir, zipfile.sizeEndCentDir]\n"
         "print(json.dumps({'velikosti': velikosti, 'polozky': polozky, 'konec': k}))",
         zip.string()});
    ASSERT_EQ(v.status, 0) << v.vystup;
    const json p = json::parse(v.vystup);
    // Equal sizes mean that the structures have no padding, so they can be laid directly over the
    // bytes of the file.
    EXPECT_EQ(p["velikosti"], json({sizeof(zip::mistniHlavicka), sizeof(zip::zaznamAdresare),
                                    sizeof(zip::konecAdresare)}));
    ASSERT_EQ(p["polozky"].size(), poradi.size());
    for (std::size_t i = 0; i < poradi.size(); ++i) {
        SCOPED_TRACE(poradi[i]);
        const json& q = p["polozky"][i];
        const std::uint64_t mistni = q["mistni"];
        EXPECT_EQ(zaznamNa<zip::mistniHlavicka>(b, mistni), q["hlavicka"]);
        EXPECT_EQ(
            zaznamNa<zip::poleCasu>(b, mistni + sizeof(zip::mistniHlavicka) + poradi[i].size()),
            q["cas"]);
        EXPECT_EQ(zaznamNa<zip::popisovacDat>(b, q["popisovac"]), q["zaznamPopisovace"]);
        EXPECT_EQ(zaznamNa<zip::zaznamAdresare>(b, q["adresar"]), q["zaznam"]);
    }
    // The archive has no comment, so the end record is exactly the last bytes of the file.
    EXPECT_EQ(zaznamNa<zip::konecAdresare>(b, b.size() - sizeof(zip::konecAdresare)), p["konec"]);
}

// Changes one field of the record at `pozice` through the record descriptions.
template <class Zaznam, class Pole>
std::function<void(std::string&)> zmenPole(const std::size_t& pozice, Pole Zaznam::*pole,
                                           std::uint32_t maska) {
    // The position is captured by reference, so the variable passed in must outlive the returned
    // function; the member pointer and the mask are copied.
    return [&pozice, pole, maska](std::string& b) {
        auto z = zip::cti<Zaznam>(std::string_view(b).substr(pozice));
        // Exclusive or with a nonzero mask that fits the field is sure to change it: the
        // compression method 8 becomes 9 with mask 1.
        z.*pole = (z.*pole) ^ maska;
        std::string nove;
        zip::pridej(nove, z);
        // The rewritten record has the same length as the one it replaces, so nothing behind it
        // moves.
        b.replace(pozice, nove.size(), nove);
    };
}

// One field of one record changed at a time, each field the writer writes: the check names the
// fault, so no field can be written otherwise than the check expects it.
TEST_F(slozkaTestu, overeniHlidaKazdePoleZaznamu) {
    const std::vector<std::string>& poradi = poradiVzoru;
    const fs::path zip = dir / "a.zip";
    const std::string zdrava = zapisVzorovyZip(zip);
    ASSERT_FALSE(zdrava.empty());

    // The records of the second entry and the end, found through the descriptions.
    using namespace zip;
    // The walk goes backwards through the format: the end record gives the start of the directory,
    // its second record the local header, and from there follow the time field, the data and the
    // descriptor.
    const std::size_t konec = zdrava.size() - sizeof(konecAdresare);
    const auto k = cti<konecAdresare>(std::string_view(zdrava).substr(konec));
    const std::size_t adresar1 = k.centralDirectoryOffset;
    const auto z1 = cti<zaznamAdresare>(std::string_view(zdrava).substr(adresar1));
    // The first record is passed by its fixed size, its name and its extra field; the entries have
    // no comments to add.
    const std::size_t adresar = adresar1 + sizeof z1 + z1.fileNameLength + z1.extraFieldLength;
    const auto z = cti<zaznamAdresare>(std::string_view(zdrava).substr(adresar));
    const std::size_t mistni = z.localHeaderOffset;
    const std::size_t cas = mistni + sizeof(mistniHlavicka) + z.fileNameLength;
    // The descriptor begins right after the compressed data. The directory is the place to take
    // that length from, as the local header holds zero.
    const std::size_t popisovac = cas + z.extraFieldLength + z.compressedSize;
    const std::uint32_t crc = z.crc32;
    const std::uint64_t puvodne = z.uncompressedSize, zkomprimovano = z.compressedSize;

    // Messages shared by several cases, each starting with the number and the name of the entry at
    // fault.
    const std::string druha = "2. položka pdf/FV_1.pdf: ";
    const std::string nesouhlasi =
        druha + "záznam centrálního adresáře nesouhlasí s místní hlavičkou";
    const std::string konecNesouhlasi = "záznam konce centrálního adresáře nesouhlasí s archivem";
    const std::string nenulove =
        druha + "místní hlavička má nenulové CRC-32 nebo velikosti, ač je nese popisovač dat";
    const std::string necekane =
        druha + "záznam centrálního adresáře má nečekanou verzi, disk nebo atributy";
    // The name length 12 becomes 13 and takes in the first byte of the time field, the letter U,
    // so the data is read one byte off. The extra length 9 becomes 8 and shifts the data the other
    // way. The comment length 0 becomes 1, so the second directory record still counts but the
    // third is sought one byte too late, hence "(2)". A message ending in " (" is only the
    // beginning of the real one.
    const struct {
        std::string_view nazev;
        std::function<void(std::string&)> poskod;
        std::string zprava;
    } pripady[] = {
        {"mistni signature", zmenPole(mistni, &mistniHlavicka::signature, 1),
         fmt::format("na bajtu {} má být 2. položka, je tam něco jiného", mistni)},
        {"mistni versionNeeded", zmenPole(mistni, &mistniHlavicka::versionNeeded, 1), nesouhlasi},
        {"mistni flags", zmenPole(mistni, &mistniHlavicka::flags, priznakUtf8), nesouhlasi},
        {"mistni compression", zmenPole(mistni, &mistniHlavicka::compression, 1),
         druha + "metoda 9 místo Deflate"},
        {"mistni lastModTime", zmenPole(mistni, &mistniHlavicka::lastModTime, 1), nesouhlasi},
        {"mistni lastModDate", zmenPole(mistni, &mistniHlavicka::lastModDate, 1), nesouhlasi},
        {"mistni crc32", zmenPole(mistni, &mistniHlavicka::crc32, 1), nenulove},
        {"mistni compressedSize", zmenPole(mistni, &mistniHlavicka::compressedSize, 1), nenulove},
        {"mistni uncompressedSize", zmenPole(mistni, &mistniHlavicka::uncompressedSize, 1),
         nenulove},
        {"mistni fileNameLength", zmenPole(mistni, &mistniHlavicka::fileNameLength, 1),
         "2. položka pdf/FV_1.pdfU: data jsou poškozena ("},
        {"mistni extraFieldLength", zmenPole(mistni, &mistniHlavicka::extraFieldLength, 1),
         druha + "data jsou poškozena ("},
        {"cas headerId", zmenPole(cas, &poleCasu::headerId, 1), nesouhlasi},
        {"cas dataSize", zmenPole(cas, &poleCasu::dataSize, 1), nesouhlasi},
        {"cas flags", zmenPole(cas, &poleCasu::flags, 2), nesouhlasi},
        {"cas modTime", zmenPole(cas, &poleCasu::modTime, 1), nesouhlasi},
        {"popisovac signature", zmenPole(popisovac, &popisovacDat::signature, 1),
         druha + "za daty chybí popisovač dat"},
        {"popisovac crc32", zmenPole(popisovac, &popisovacDat::crc32, 1),
         druha + fmt::format("CRC-32 dat je {:08x}, zapsáno {:08x}", crc, crc ^ 1)},
        {"popisovac compressedSize", zmenPole(popisovac, &popisovacDat::compressedSize, 1),
         druha + fmt::format("má {} bajtů ({} zkomprimovaných), zapsáno {} ({})", puvodne,
                             zkomprimovano, puvodne, zkomprimovano ^ 1)},
        {"popisovac uncompressedSize", zmenPole(popisovac, &popisovacDat::uncompressedSize, 1),
         druha + fmt::format("má {} bajtů ({} zkomprimovaných), zapsáno {} ({})", puvodne,
                             zkomprimovano, puvodne ^ 1, zkomprimovano)},
        {"adresar signature", zmenPole(adresar, &zaznamAdresare::signature, 1),
         "centrální adresář má méně záznamů (1) než souborů položek (3)"},
        {"adresar versionMadeBy", zmenPole(adresar, &zaznamAdresare::versionMadeBy, 1), necekane},
        {"adresar versionNeeded", zmenPole(adresar, &zaznamAdresare::versionNeeded, 1), nesouhlasi},
        {"adresar flags", zmenPole(adresar, &zaznamAdresare::flags, priznakUtf8), nesouhlasi},
        {"adresar compression", zmenPole(adresar, &zaznamAdresare::compression, 1), nesouhlasi},
        {"adresar lastModTime", zmenPole(adresar, &zaznamAdresare::lastModTime, 1), nesouhlasi},
        {"adresar lastModDate", zmenPole(adresar, &zaznamAdresare::lastModDate, 1), nesouhlasi},
        {"adresar crc32", zmenPole(adresar, &zaznamAdresare::crc32, 1), nesouhlasi},
        {"adresar compressedSize", zmenPole(adresar, &zaznamAdresare::compressedSize, 1),
         nesouhlasi},
        {"adresar uncompressedSize", zmenPole(adresar, &zaznamAdresare::uncompressedSize, 1),
         nesouhlasi},
        {"adresar fileNameLength", zmenPole(adresar, &zaznamAdresare::fileNameLength, 1),
         nesouhlasi},
        {"adresar extraFieldLength", zmenPole(adresar, &zaznamAdresare::extraFieldLength, 1),
         nesouhlasi},
        {"adresar fileCommentLength", zmenPole(adresar, &zaznamAdresare::fileCommentLength, 1),
         "centrální adresář má méně záznamů (2) než souborů položek (3)"},
        {"adresar diskNumberStart", zmenPole(adresar, &zaznamAdresare::diskNumberStart, 1),
         necekane},
        {"adresar internalAttributes", zmenPole(adresar, &zaznamAdresare::internalAttributes, 1),
         necekane},
        {"adresar externalAttributes", zmenPole(adresar, &zaznamAdresare::externalAttributes, 1),
         necekane},
        {"adresar localHeaderOffset", zmenPole(adresar, &zaznamAdresare::localHeaderOffset, 1),
         nesouhlasi},
        {"konec signature", zmenPole(konec, &konecAdresare::signature, 1),
         "centrální adresář má víc záznamů než souborů položek"},
        {"konec diskNumber", zmenPole(konec, &konecAdresare::diskNumber, 1), konecNesouhlasi},
        {"konec centralDirectoryDisk", zmenPole(konec, &konecAdresare::centralDirectoryDisk, 1),
         konecNesouhlasi},
        {"konec diskEntries", zmenPole(konec, &konecAdresare::diskEntries, 1), konecNesouhlasi},
        {"konec totalEntries", zmenPole(konec, &konecAdresare::totalEntries, 1), konecNesouhlasi},
        {"konec centralDirectorySize", zmenPole(konec, &konecAdresare::centralDirectorySize, 1),
         konecNesouhlasi},
        {"konec centralDirectoryOffset", zmenPole(konec, &konecAdresare::centralDirectoryOffset, 1),
         konecNesouhlasi},
        {"konec commentLength", zmenPole(konec, &konecAdresare::commentLength, 1), konecNesouhlasi},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        std::string b = zdrava;
        p.poskod(b);
        // Makes sure that the damage changed the file, so a mask without effect cannot pass as a
        // fault that was found.
        ASSERT_NE(b, zdrava);
        zapisSoubor(zip, b);
        const auto r = overZip(zip.string(), poradi);
        ASSERT_FALSE(r);
        if (p.zprava.ends_with(" (")) {
            // zlib words the fault after what the shifted bytes happen to be.
            EXPECT_TRUE(r.error().zprava.starts_with(p.zprava)) << r.error().zprava;
        } else {
            EXPECT_EQ(r.error().zprava, p.zprava);
        }
    }
}

// The file changes between its write and its check, as a failing disk could change it: the
// check finds it, the package does not take its name, nothing temporary stays, and the
// packages finished before it stay as they are.
TEST_F(slozkaTestu, vadnyZapisNepreziVlastniJmenoAHotoveZustanou) {
    const std::string balik2 = "lumora-originaly-vario-data0001-2024-01-01-2024-12-31-02z02.zip";
    // The damage works on the temporary file; pricina is the cause expected after the common
    // beginning, and empty where just that beginning is checked.
    struct pripad {
        std::string_view nazev;
        std::function<void(const fs::path&)> zkaz;
        std::string pricina;
    };
    const pripad pripady[] = {
        {"soubor zmizel", [](const fs::path& p) { fs::remove(p); },
         "soubor nelze otevřít: " + zaklad::textChybyErrno(ENOENT)},
        {"prevraceny bajt",
         [](const fs::path& p) {
             std::string b = podpora::ctiSoubor(p);
             // Flips one bit 71 bytes behind the start of the first local header, beyond its 30
             // fixed bytes. The length stays the same, so the fault can be found just by reading
             // the content.
             b[b.find("PK\x03\x04") + 30 + 12 + 9 + 20] ^= 0x01;
             zapisSoubor(p, b);
         },
         ""},
        {"zkraceny", [](const fs::path& p) { fs::resize_file(p, fs::file_size(p) / 2); }, ""},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        const fs::path slozka = dir / p.nazev;
        fs::create_directory(slozka);
        // This hook runs between the write and the check and gets the temporary path. It damages
        // only the second PDF package, so the data package and the first PDF package pass their
        // checks.
        predOverenimZipu = [&](const std::string& docasny) {
            EXPECT_TRUE(docasny.ends_with(".zip.tmp")) << docasny;
            if (docasny.find(balik2) != std::string::npos) p.zkaz(docasny);
        };
        const auto r = postav(slozka, limitDvaTisice, pdfNaDvaBaliky(), {}, fakturyNaDvaBaliky());
        // Reset before the first ASSERT, because the lambda refers to local variables of this
        // test. If it stayed set after an early return, the next package written would call it
        // with dangling references.
        predOverenimZipu = nullptr;
        ASSERT_FALSE(r);
        const std::string zacatek = (slozka / balik2).string() + ": ověření po zápisu: ";
        EXPECT_TRUE(r.error().chyba.zprava.starts_with(zacatek + p.pricina))
            << r.error().chyba.zprava;
        const std::vector<std::string> hotove{
            (slozka / datovyZip).string(),
            (slozka / "lumora-originaly-vario-data0001-2024-01-01-2024-12-31-01z02.zip").string()};
        EXPECT_EQ(r.error().castecny.Soubory, hotove);
        // The order of a directory listing is unspecified, so it is sorted; the expected names are
        // in alphabetical order already.
        std::vector<std::string> naDisku;
        for (const auto& e : fs::directory_iterator(slozka)) naDisku.push_back(e.path().string());
        std::sort(naDisku.begin(), naDisku.end());
        EXPECT_EQ(naDisku, hotove) << "jen hotové balíky, nic dočasného";
        for (const auto& h : hotove) overUnzipem(h);
    }
}

// A folder in which nothing may be created, even by root: the immutable attribute of ext4.
#if defined(__linux__)
TEST_F(slozkaTestu, slozkaJenProCteniNenechaNic) {
    const fs::path slozka = dir / "jen-cteni";
    fs::create_directory(slozka);
    // Setting the attribute needs root rights and a file system that knows it; without them the
    // test fails here and does not skip.
    ASSERT_EQ(spust({"chattr", "+i", slozka.string()}).status, 0) << "chattr +i";
    const auto r = postav(slozka, 7, {}, {}, fakturyS({{"FV/2024/1", "1"}}));
    // The attribute is taken off before the result is checked, or TearDown could not delete the
    // folder.
    ASSERT_EQ(spust({"chattr", "-i", slozka.string()}).status, 0);
    ASSERT_FALSE(r);
    // Linux answers EPERM for an immutable folder, not the EACCES of missing rights.
    EXPECT_EQ(r.error().chyba.zprava,
              (slozka / datovyZip).string() + ": " + zaklad::textChybyErrno(EPERM));
    EXPECT_TRUE(r.error().castecny.Soubory.empty());
    EXPECT_TRUE(fs::is_empty(slozka));
}
#endif

TEST(jmenoBalikuPdf, cislaDoplnenaNaSirkuPoctuOdStaBaliku) {
    // Both numbers are padded to the digits of n, but to two at least: 7 of 99 gives 07z99, 7 of
    // 207 gives 007z207 and 12 of 1000 gives 0012z1000.
    const struct {
        std::size_t i, n;
        std::string_view konec;
    } pripady[] = {
        {1, 1, "-01z01.zip"},     {3, 9, "-03z09.zip"},       {7, 99, "-07z99.zip"},
        {99, 99, "-99z99.zip"},   {1, 100, "-001z100.zip"},   {100, 100, "-100z100.zip"},
        {7, 207, "-007z207.zip"}, {207, 207, "-207z207.zip"}, {12, 1000, "-0012z1000.zip"},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.konec);
        EXPECT_EQ(jmenoBalikuPdf("data0001-2024-01-01-2024-12-31", p.i, p.n),
                  "lumora-originaly-vario-data0001-2024-01-01-2024-12-31" + std::string(p.konec));
    }
}

// Small PDFs and a tiny limit give one package per PDF: 99, 100 and 207 packages, named so
// that they sort in upload order, their manifests counting "i/n" without padding.
TEST_F(slozkaTestu, pdfBalikyOdStaMajiCislaNaTriMista) {
    // Two PDFs of 700 bytes make 1400 and exceed 1200, so no package can take a second one.
    const double limit = 1200.0 / 1048576.0;  // one 700-byte PDF with its map and manifest
    for (const std::size_t n : {99u, 100u, 207u}) {
        SCOPED_TRACE(n);
        std::vector<std::pair<std::string, std::string>> cisla;
        std::vector<pdfFaktura> pdf;
        for (std::size_t i = 0; i < n; ++i) {
            cisla.push_back({fmt::format("F{}", i), "1"});
            pdf.push_back({cisla.back().first,
                           "souhrn.pdf",
                           {1},
                           nahodnaData(700, static_cast<unsigned>(i))});
        }
        const auto faktury = fakturyS(cisla);
        // The sizes of the CSV files, 1000 and 100, are rough figures for the planner; with this
        // limit the PDFs alone already rule out the data package.
        const planBaliku plan = naplanujBaliky(faktury, pdf, 1000, 100, limit);
        ASSERT_EQ(plan.skupiny.size(), n);
        if (n == 207) continue;  // the plan shows it; 100 written packages show the names
        const fs::path slozka = dir / std::to_string(n);
        fs::create_directory(slozka);
        const auto r = postav(slozka, limit, pdf, {}, faktury);
        ASSERT_TRUE(r) << r.error().chyba.zprava;
        // The data package is at index 0, so index i is PDF package number i in the checks below.
        ASSERT_EQ(r->Soubory.size(), n + 1);
        // Chosen at run time, which is why the format call needs fmt::runtime: a compile-time
        // check of the string is impossible here.
        const std::string sirka = n >= 100 ? "{:03}z{:03}" : "{:02}z{:02}";
        for (std::size_t i = 1; i <= n; ++i)
            EXPECT_EQ(fs::path(r->Soubory[i]).filename(),
                      "lumora-originaly-vario-data0001-2024-01-01-2024-12-31-" +
                          fmt::format(fmt::runtime(sirka), i, n) + ".zip");
        // Without padding, package 10 would sort before package 2.
        EXPECT_TRUE(std::is_sorted(r->Soubory.begin() + 1, r->Soubory.end()));
        EXPECT_EQ(json::parse(unzipP(r->Soubory[5], "manifest.json"))["balik"],
                  fmt::format("5/{}", n));
        // The data package has two tables and a manifest, and each PDF package a PDF, a map and a
        // manifest: 99 packages give 3 + 297 = 300 checked entries.
        EXPECT_EQ(r->OverenychPolozek, static_cast<std::int64_t>(3 + 3 * n));
    }
}

// A data package found too big once written is written again with a warning in its manifest,
// and the size the warning gives is the size of the file that holds it.
TEST_F(slozkaTestu, velkyDatovyBalikNeseVarovaniSeSvouVelikosti) {
    std::vector<std::pair<std::string, std::string>> cisla;
    for (int i = 0; i < 300; ++i) cisla.push_back({fmt::format("FV/2024/{}", i), "1"});
    // The table of 300 invoices compresses to more than these 1000 bytes, which the ASSERT on the
    // size confirms before the warning is examined.
    const double limit = 1000.0 / 1048576.0;
    const auto r = postav(dir, limit, {}, {"souhrn.pdf: poškozený"}, fakturyS(cisla));
    ASSERT_TRUE(r) << r.error().chyba.zprava;
    const fs::path zip = dir / datovyZip;
    // The size is measured on the finished file, which contains the manifest with this very
    // number. Writing the number changes the manifest, so the writer must arrive at a size that
    // still holds afterwards.
    const std::uint64_t velikost = fs::file_size(zip);
    ASSERT_GT(velikost, 1000u);
    const std::string varovani =
        fmt::format("datový balík {} má {} bajtů, víc než limit 1000 bajtů", datovyZip, velikost);
    // The result lists the warning about the size but not the one the caller passed in; the
    // manifest has both, the caller's first.
    EXPECT_EQ(r->Upozorneni, std::vector<std::string>{varovani});
    const json m = json::parse(unzipP(zip, "manifest.json"));
    EXPECT_EQ(m["upozorneni"], json::array({"souhrn.pdf: poškozený", varovani}));
    overUnzipem(zip);
    EXPECT_EQ(r->Soubory, std::vector<std::string>{zip.string()});
    // Three entries, although the package was written more than once: the entries of the discarded
    // version are not counted.
    EXPECT_EQ(r->OverenychPolozek, 3);
    EXPECT_TRUE(fs::exists(zip) && !fs::exists(zip.string() + ".tmp"));

    // Under the limit nothing is said.
    const fs::path mala = dir / "mala";
    fs::create_directory(mala);
    const auto v = postav(mala, 7, {}, {}, fakturyS(cisla));
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->Upozorneni.empty());
}

// PDFs were given but none could be cut: every invoice lacks its PDF. Without PDFs given
// nobody misses one.
TEST_F(slozkaTestu, zadanaPdfKteraSeNerozrezalaChybiVsem) {
    const auto faktury = fakturyS({{"FV/2024/1", "1"}, {"FV/2024/2", "2"}});
    // The only difference between the two runs is the flag PdfZadano; the list of PDFs is empty in
    // both. The flag is thus what tells "none given" from "none usable".
    for (const bool zadano : {true, false}) {
        SCOPED_TRACE(zadano);
        const fs::path slozka = dir / (zadano ? "zadano" : "nezadano");
        fs::create_directory(slozka);
        const tabulka polozky = polozkyS();
        const auto r = vytvorBaliky(
            {.Slozka = slozka.string(),
             .Databaze = "Data0001",
             .Obdobi = obdobiRoku2024,
             .Faktury = faktury,
             .Polozky = polozky,
             .MaxMB = 7,
             .Cti = [](std::size_t) -> std::expected<std::string, selhani> { return ""; },
             .PdfZadano = zadano,
             .Cas = pevneHodiny});
        ASSERT_TRUE(r) << r.error().chyba.zprava;
        const std::vector<std::string> chybi =
            zadano ? std::vector<std::string>{"FV/2024/1", "FV/2024/2"}
                   : std::vector<std::string>{};
        EXPECT_EQ(r->Chybi, chybi);
        // The manifest gives the number of missing PDFs, the result their invoice numbers; both
        // must agree.
        EXPECT_EQ(json::parse(unzipP(slozka / datovyZip, "manifest.json"))["pdf_chybi"],
                  chybi.size());
    }
}

// ---------------------------------------------------------------------------------------------
// Packages written side by side.

// Waits, on a condition variable, until `hotovo` holds; false when it never comes.
bool dockej(std::mutex& m, std::condition_variable& cv, const std::function<bool()>& hotovo) {
    // The condition is evaluated with the mutex held, so it may read shared state but must not
    // lock the same mutex again. The limit of 60 seconds turns a queue that got stuck into a
    // failed test instead of one that hangs.
    std::unique_lock z(m);
    return cv.wait_for(z, std::chrono::seconds(60), hotovo);
}

// A real package of one entry for the job writing package i.
std::expected<docasnyZip, selhani> malyBalik(const fs::path& slozka, std::size_t i,
                                             const hlaseniUlohy& h,
                                             const std::function<bool()>& zastav = {}) {
    // The data is 1000 + i bytes of one letter, so packages differ in both size and content and
    // the sum of all sizes can be checked. The index should stay below 26 to remain among the
    // letters.
    return zapisZipDocasne(
        (slozka / fmt::format("b{:02}.zip", i)).string(), {"x"},
        [&](const std::string&, const pisKus& pis) -> std::expected<void, selhani> {
            // Asked once, when the temporary file is already open but before its data is written,
            // so a test can hold or stop a package at exactly that point. An empty function means
            // no stopping.
            if (zastav && zastav()) return std::unexpected(selhani{"zastaveno"});
            const std::string data(1000 + i, static_cast<char>('a' + i));
            if (auto r = pis(data); !r) return r;
            // Progress is reported after the bytes were accepted, so a failed write does not
            // count.
            h.zapsano(data.size());
            return {};
        },
        pevneHodiny);
}

std::vector<std::string> jmenaVeSlozce(const fs::path& slozka) {
    std::vector<std::string> jmena;
    for (const auto& e : fs::directory_iterator(slozka))
        jmena.push_back(e.path().filename().string());
    // Directory iteration has no defined order, and the tests compare whole lists.
    std::ranges::sort(jmena);
    return jmena;
}

// Packages done in an order of their own (in each run of four, the last first) still take their
// names in plan order, and at each name the folder holds exactly the packages before it.
TEST_F(slozkaTestu, frontaDavaJmenaVPoradiPlanu) {
    constexpr std::size_t n = 12;
    const auto vlaknoTestu = std::this_thread::get_id();
    // Guards dopsano and poradiDokonceni, which the jobs change on several threads. The elements
    // of a vector<bool> share bytes, so even writes to different indexes need the lock.
    std::mutex m;
    std::condition_variable cv;
    std::vector<bool> dopsano(n, false);
    std::vector<std::size_t> poradiDokonceni, prijate;
    std::vector<std::uint64_t> hotovo;
    bool vlaknoSedi = true;
    const auto r = zapisFrontou(
        n, 4, 16,
        [&](std::size_t i, const hlaseniUlohy& h) -> std::expected<docasnyZip, selhani> {
            // Each job waits for the one after it, except the last of each run of four and the
            // last of all: 3 finishes first, then 2, 1 and 0. This needs four jobs running at
            // once; with fewer threads job 0 would wait until the time limit.
            if (i % 4 != 3 && i + 1 < n &&
                !dockej(m, cv, [&] { return static_cast<bool>(dopsano[i + 1]); }))
                return std::unexpected(selhani{"další balík se nedopsal"});
            auto zip = malyBalik(dir, i, h);
            {
                // The state changes under the lock and the waiting jobs are woken after it is
                // released, so they can take the mutex at once.
                const std::lock_guard z(m);
                dopsano[i] = true;
                poradiDokonceni.push_back(i);
            }
            cv.notify_all();
            return zip;
        },
        [&](std::size_t i, const docasnyZip& zip) {
            prijate.push_back(i);
            EXPECT_EQ(zip.cesta(), (dir / fmt::format("b{:02}.zip", i)).string());
            // Packages without a name yet end in .zip.tmp and do not pass the filter, so after
            // package i the list must be exactly 0 to i.
            std::vector<std::string> hotove;
            for (const auto& jmeno : jmenaVeSlozce(dir))
                if (jmeno.ends_with(".zip")) hotove.push_back(jmeno);
            std::vector<std::string> ocekavane;
            for (std::size_t k = 0; k <= i; ++k) ocekavane.push_back(fmt::format("b{:02}.zip", k));
            EXPECT_EQ(hotove, ocekavane) << "po přejmenování balíku " << i;
        },
        [&](std::size_t, std::uint64_t h) {
            // Once a report comes on another thread the flag stays false; a single check after the
            // queue is done is enough.
            vlaknoSedi = vlaknoSedi && std::this_thread::get_id() == vlaknoTestu;
            hotovo.push_back(h);
        });
    ASSERT_FALSE(r.chyba) << r.chyba->zprava;
    EXPECT_EQ(r.prejmenovano, n);
    std::vector<std::size_t> vsechny(n);
    std::iota(vsechny.begin(), vsechny.end(), 0);
    EXPECT_EQ(prijate, vsechny);
    // Guards the test itself: had the packages finished in plan order, the names would be in order
    // without any work of the queue.
    EXPECT_NE(poradiDokonceni, vsechny) << "balíky měly doběhnout mimo pořadí";
    EXPECT_TRUE(vlaknoSedi) << "průběh hlásí jen volající vlákno";
    EXPECT_TRUE(std::ranges::is_sorted(hotovo));
    std::uint64_t celkem = 0;
    // The sizes 1000 to 1011 add up to 12066, the value the last report must reach.
    for (std::size_t i = 0; i < n; ++i) celkem += 1000 + i;
    ASSERT_FALSE(hotovo.empty());
    EXPECT_EQ(hotovo.back(), celkem);
    for (const auto& jmeno : jmenaVeSlozce(dir)) overUnzipem(dir / jmeno);
}

// Package 2 fails while 0 and 1 are still being written, 3 is being written and 4 is done and
// waits for its name (five at most may be on the way before package 0 has its name): 0 and 1
// finish and keep their names, 3 stops, 4 goes, nothing after it starts, and the error is that
// of package 2.
TEST_F(slozkaTestu, frontaPoSelhaniDokonciPredchoziAZrusiDalsi) {
    std::mutex m;
    std::condition_variable cv;
    bool ctvrtyHotov = false, tretiZacal = false, tretiZrusen = false;
    std::vector<std::size_t> zacate;
    // Sets the flag under the mutex and then wakes the waiters. Without the lock a waiter could
    // test the flag, miss the change and go to sleep after the wake-up had passed.
    const auto oznam = [&](bool& priznak) {
        {
            const std::lock_guard z(m);
            priznak = true;
        }
        cv.notify_all();
    };
    // Ten packages, but not more than five under way at a time, so package 5 cannot start before
    // package 0 has its name. That makes the list of started packages certain.
    const auto r = zapisFrontou(
        10, 5, 5,
        [&](std::size_t i, const hlaseniUlohy& h) -> std::expected<docasnyZip, selhani> {
            {
                const std::lock_guard z(m);
                zacate.push_back(i);
            }
            switch (i) {
                case 0:
                case 1:
                    // Written only once the failure has stopped package 3.
                    return malyBalik(dir, i, h,
                                     [&] { return !dockej(m, cv, [&] { return tretiZrusen; }); });
                case 2:
                    // The failure is held back until package 4 is finished and package 3 is in the
                    // middle of its write, so both kinds of later package exist when it happens.
                    if (!dockej(m, cv, [&] { return ctvrtyHotov && tretiZacal; }))
                        return std::unexpected(selhani{"balíky 3 a 4 nezačaly"});
                    return std::unexpected(selhani{"balík 2 se nepovedl"});
                case 3:
                    // Signals that it has begun, then asks about cancellation every millisecond,
                    // 60000 times at most. Returning true ends the write with an error of its own,
                    // which must not replace the error of package 2 in the result.
                    return malyBalik(dir, i, h, [&] {
                        EXPECT_TRUE(fs::exists(dir / "b03.zip.tmp"));
                        oznam(tretiZacal);
                        for (int k = 0; k < 60000 && !h.zrusena(); ++k)
                            std::this_thread::sleep_for(std::chrono::milliseconds(1));
                        EXPECT_TRUE(h.zrusena());
                        oznam(tretiZrusen);
                        return true;
                    });
                // Runs for package 4. A later package would come here as well and be found in the
                // list of started ones.
                default: {
                    // The finished package still has its temporary name, because its turn comes
                    // after package 2; as that one fails, the file must disappear.
                    auto zip = malyBalik(dir, i, h);
                    EXPECT_TRUE(fs::exists(dir / fmt::format("b{:02}.zip.tmp", i)));
                    oznam(ctvrtyHotov);
                    return zip;
                }
            }
        },
        [](std::size_t, const docasnyZip&) {}, [](std::size_t, std::uint64_t) {});
    ASSERT_TRUE(r.chyba);
    EXPECT_EQ(r.chyba->zprava, "balík 2 se nepovedl");
    // Counts the packages that have their final name, here 0 and 1.
    EXPECT_EQ(r.prejmenovano, 2u);
    std::ranges::sort(zacate);
    EXPECT_EQ(zacate, (std::vector<std::size_t>{0, 1, 2, 3, 4})) << "po selhání nic nezačne";
    EXPECT_EQ(jmenaVeSlozce(dir), (std::vector<std::string>{"b00.zip", "b01.zip"}))
        << "jen hotové balíky, nic dočasného";
    overUnzipem(dir / "b00.zip");
    overUnzipem(dir / "b01.zip");
}

// An exception out of the caller's own callback (here when package 0 has its name, while the
// pool waits for that to go on) leaves the pool stopped and joined, not waiting for ever, and
// the packages written meanwhile take their temporary files with them.
TEST_F(slozkaTestu, frontaPoVyjimceVolajicihoSkonciBezDocasnych) {
    // Package 0 was renamed before the callback threw, so its file stays. An undeleted temporary
    // file of another package would show up in the listing below.
    EXPECT_THROW(
        zapisFrontou(
            8, 2, 2, [&](std::size_t i, const hlaseniUlohy& h) { return malyBalik(dir, i, h); },
            [](std::size_t, const docasnyZip&) { throw std::runtime_error("porucha"); },
            [](std::size_t, std::uint64_t) {}),
        std::runtime_error);
    EXPECT_EQ(jmenaVeSlozce(dir), (std::vector<std::string>{"b00.zip"}));
}

// A package that cannot take its name (a folder has it) fails like one that cannot be written:
// the packages before it keep theirs, those after it never get one.
TEST_F(slozkaTestu, frontaPrejmenovaniKtereSelzeZastaviDalsi) {
    // A non-empty archive can be written next to this folder under its temporary name; it is the
    // renaming that fails, later than in a write error.
    fs::create_directory(dir / "b03.zip");
    const auto r = zapisFrontou(
        8, 3, 16, [&](std::size_t i, const hlaseniUlohy& h) { return malyBalik(dir, i, h); },
        [](std::size_t, const docasnyZip&) {}, [](std::size_t, std::uint64_t) {});
    ASSERT_TRUE(r.chyba);
    EXPECT_EQ(r.chyba->zprava,
              (dir / "b03.zip").string() + ": " + zaklad::textChybyErrno(slozkaMistoSouboru));
    EXPECT_EQ(r.prejmenovano, 3u);
    // The fourth name in the list is the folder itself, not a package; it must be neither replaced
    // nor removed.
    EXPECT_EQ(jmenaVeSlozce(dir),
              (std::vector<std::string>{"b00.zip", "b01.zip", "b02.zip", "b03.zip"}));
    EXPECT_TRUE(fs::is_directory(dir / "b03.zip"));
}

// Entries up to mezCelePolozky bytes are compressed whole (libdeflate), larger ones stream
// (zlib); both read back by unzip and Python's zipfile, stay within the bound the plan counts
// on, and give the same file whether their bytes come whole or in pieces.
TEST_F(slozkaTestu, celeIProudovePolozkyCteUnzipIPython) {
    // About 300000 characters of CSV-like lines, built by a lambda called on the spot so that the
    // string can be const.
    const std::string text = [] {
        std::string t;
        for (int i = 0; t.size() < 300000; ++i)
            t += fmt::format("\"FV/{}\";\"{}.50\"\r\n", i, i * 7);
        return t;
    }();
    // The sizes go around the boundary: random data of exactly mezCelePolozky bytes is still
    // compressed whole, one byte more streams. Random data is also the worst case for the size
    // bound, repeated letters the best.
    const struct {
        std::string jmeno, data;
    } polozky[] = {
        {"prazdna", ""},
        {"bajt", "x"},
        {"text.csv", text},
        {"pdf/nahodne-1MiB.pdf", nahodnaData(mezCelePolozky, 7)},
        {"pdf/nahodne-1MiB-a-bajt.pdf", nahodnaData(mezCelePolozky + 1, 8)},
        {"opakovane.csv", std::string(3 * mezCelePolozky, 'q')},
    };
    std::vector<std::string> poradi;
    for (const auto& p : polozky) {
        poradi.push_back(p.jmeno);
        // The plain data is stored under its base name so that Python can compare entries with
        // files; two entries with the same base name would overwrite each other.
        zapisSoubor(dir / fs::path(p.jmeno).filename(), p.data);
    }
    for (const std::size_t kus : {SIZE_MAX, std::size_t{1000}}) {
        SCOPED_TRACE(kus);
        // The run with whole entries is named po-0.zip, the other po-1000.zip; the comparison at
        // the end relies on these names.
        const fs::path zip = dir / fmt::format("po-{}.zip", kus == SIZE_MAX ? 0 : kus);
        const auto r = zapisZipPostupne(
            zip.string(), poradi,
            [&](const std::string& jmeno, const pisKus& pis) -> std::expected<void, selhani> {
                std::string_view d;
                for (const auto& p : polozky)
                    if (p.jmeno == jmeno) d = p.data;
                // For the empty entry the loop does not run at all, so an entry must come out
                // right even when no piece is ever handed over.
                for (std::size_t i = 0; i < d.size(); i += kus)
                    if (auto v = pis(d.substr(i, kus)); !v) return v;
                return {};
            },
            pevneHodiny);
        ASSERT_TRUE(r) << r.error().zprava;
        overUnzipem(zip);
        // The assert in the script ends Python with a nonzero status if a CRC is wrong. Each line
        // of output holds name, method, result and compressed size; they are read back at white
        // space, so entry names must contain none.
        const auto v = spust(
            {"python3", "-c",
             "import zipfile,sys,os\n"
             "z = zipfile.ZipFile(sys.argv[1])\n"
             "assert z.testzip() is None\n"
             "for i in z.infolist():\n"
             "    d = open(os.path.join(sys.argv[2], os.path.basename(i.filename)), 'rb').read()\n"
             "    print(i.filename, i.compress_type, z.read(i) == d, i.compress_size)",
             zip.string(), dir.string()});
        ASSERT_EQ(v.status, 0) << v.vystup;
        std::istringstream radky(v.vystup);
        for (const auto& p : polozky) {
            std::string jmeno, shoda;
            int metoda = 0;
            std::uint64_t zkomprimovano = 0;
            radky >> jmeno >> metoda >> shoda >> zkomprimovano;
            EXPECT_EQ(jmeno, p.jmeno);
            EXPECT_EQ(metoda, 8) << p.jmeno;
            EXPECT_EQ(shoda, "True") << p.jmeno;
            // If the compressed size could exceed this bound, a plan that trusts it might put too
            // much into a package and pass the limit.
            EXPECT_LE(zkomprimovano, deflateNejvys(p.data.size())) << p.jmeno;
        }
        EXPECT_TRUE(overZip(zip.string(), poradi));
    }
    EXPECT_TRUE(podpora::ctiSoubor(dir / "po-0.zip") == podpora::ctiSoubor(dir / "po-1000.zip"))
        << "stejné bajty vcelku i po kusech";
}

}  // namespace
