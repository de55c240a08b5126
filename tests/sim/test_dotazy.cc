// SPDX-License-Identifier: GPL-3.0-or-later
// The program's statements through the real client: unixODBC with FreeTDS's driver against the
// sample server on loopback, compared with what the SQLite files hold.
#include <algorithm>
#include <charconv>

#include <sqlite3.h>

#include <fmt/format.h>

#include "dotazy.hh"
#include "kalendar.hh"
#include "odbc.hh"
#include "server_testu.hh"

using namespace zaklad;
using namespace sql;

namespace {

using test::bunka;

// The text the program's query runner sends for a period statement; FreeTDS turns the markers
// into @P1 and @P2 and sends sp_executesql.
std::string sObdobim(std::string_view sql) {
    // The declarations travel in the same batch as the query because T-SQL variables live only
    // within their batch. Markers bind by position, so the first parameter becomes @od and the
    // second @do; the vector from parametry keeps that order.
    return fmt::format("{}DECLARE @od varchar(8) = ?; DECLARE @do varchar(8) = ?; {}", sqlPredpona,
                       sql);
}

// For statements that take no period. The prefix is required: ostatniPrikazyKoncíChybouSqlServeru
// sends sqlRoky without it and expects error 50000.
std::string sPredponou(std::string_view sql) {
    return std::string(sqlPredpona) + std::string(sql);
}

// yyyy-mm-dd of both days -> the parameters: first day, and the day after the last.
std::vector<std::string> parametry(std::string_view od, std::string_view do_) {
    // Reads digits at fixed places, so the text must be at least ten characters long: in
    // "2024-12-31" the year is at 0-3, the month at 5-6 and the day at 8-9. The separators are not
    // looked at, and a part that does not parse stays 0.
    auto den = [](std::string_view t) {
        int r = 0, m = 0, d = 0;
        std::from_chars(t.data(), t.data() + 4, r);
        std::from_chars(t.data() + 5, t.data() + 7, m);
        std::from_chars(t.data() + 8, t.data() + 10, d);
        return pulnoc(r, m, d);
    };
    // For the single day 2024-12-31 the pair stands for 2024-12-31 and 2025-01-01. With the next
    // midnight as the upper bound, a document at 23:59:59.997 belongs to the period without naming
    // a last instant.
    return {datumParametr(den(od)), datumParametr(dalsiDen(den(do_)))};
}

// Strips spaces only, at both ends, and turns NULL into an empty text. Two cells compared through
// it are therefore equal when one is NULL and the other blank; where that difference matters,
// compare the cells themselves.
std::string orez(const bunka& b) {
    std::string t = b.value_or("");
    while (!t.empty() && t.back() == ' ') t.pop_back();
    while (!t.empty() && t.front() == ' ') t.erase(t.begin());
    return t;
}

// Exact sum of decimal texts with two places, as "-12.50".
std::string soucet(const std::vector<std::vector<bunka>>& radky, std::size_t sloupec) {
    // The total is kept as a whole number of hundredths, so no rounding enters it. Cells must not
    // be NULL, since each is dereferenced.
    __int128 halere = 0;
    for (const auto& r : radky) {
        std::string t = *r[sloupec];
        // The sign is taken off before parsing because "-0.50" has a whole part of 0, which cannot
        // carry it. "-12.50" becomes 12 * 100 + 50 = 1250 and is then added as -1250.
        const bool zaporne = t.starts_with("-");
        if (zaporne) t.erase(0, 1);
        const auto tecka = t.find('.');
        // The point and two digits make three characters: "12.50" has size 5 and its point at 2. A
        // different number of places would make the fraction count wrongly as hundredths.
        EXPECT_EQ(t.size() - tecka, 3u) << t;
        long long v = 0;
        std::from_chars(t.data(), t.data() + tecka, v);
        long long zlomek = 0;
        std::from_chars(t.data() + tecka + 1, t.data() + t.size(), zlomek);
        halere += (zaporne ? -1 : 1) * (static_cast<__int128>(v) * 100 + zlomek);
    }
    // The sign is printed apart from the digits for the same reason: a total of -50 gives 50 / 100
    // = 0 and 50 % 100 = 50, so "-0.50". An empty result gives "0.00". The absolute total in
    // hundredths has to fit 64 bits.
    const bool z = halere < 0;
    const auto a = static_cast<unsigned long long>(z ? -halere : halere);
    return fmt::format("{}{}.{:02}", z ? "-" : "", a / 100, a % 100);
}

// Fixture of the tests below. It adds a connecting helper whose defaults, database Data0001 and
// login demo, suit the tests that are not about rights or other databases.
class dotazy : public test::sBezicimServerem {
protected:
    // Returns void because ASSERT_TRUE needs that of the function it stands in. The failure
    // message checks for an empty error list before it takes the first entry.
    void pripoj(test::spojeni& s, const std::string& db = "Data0001", const std::string& u = "demo",
                const std::string& h = "demo") {
        ASSERT_TRUE(s.pripoj(test::retezec(port_, db, u, h)))
            << (s.chyby().empty() ? "" : s.chyby().front().Text);
    }
};

TEST_F(dotazy, registrFiremUkazujePristupPrihlaseni) {
    test::spojeni s;
    pripoj(s, "master");
    const auto v = s.dotaz(std::string(sqlRegistrFirem));
    ASSERT_FALSE(v.Selhalo) << v.Chyby.front().Text;
    EXPECT_EQ(v.Sloupce, (std::vector<std::string>{"Data", "Firma", "Db", "Pristup"}));
    // Data5001 is in the register but beyond 5000; the demo login may not open Data0003.
    const std::vector<std::vector<bunka>> ocekavano = {
        {"1", "Pekárna U Zlatého klasu s.r.o.", "Data0001", "1"},
        {"2", "  Stavebniny Dvořák & syn, a.s.  ", "Data0002", "1"},
        {"3", "Účetní kancelář Šťastná v.o.s.", "Data0003", "0"}};
    // Compares row order and raw text, without orez: the two blanks on either side of the second
    // company's name must come through the client untouched.
    EXPECT_EQ(v.Radky, ocekavano);
}

// The register lives in a database of its own, so a login may reach the server and still be
// refused it. The refusal has to be a recognisable error that leaves the connection fit for the
// catalogue query.
TEST_F(dotazy, bezPristupuKRegistruPadaNaKatalog) {
    test::spojeni s;
    pripoj(s, "master", "bezregistru", "bezregistru");
    const auto r = s.dotaz(std::string(sqlRegistrFirem));
    ASSERT_TRUE(r.Selhalo);
    ASSERT_FALSE(r.Chyby.empty());
    EXPECT_EQ(r.Chyby.front().Cislo, 916);
    // Only the end is compared, as the driver puts its own bracketed prefixes before the server's
    // message.
    EXPECT_TRUE(
        r.Chyby.front().Text.ends_with("The server principal \"bezregistru\" is not able to access "
                                       "the database \"Firmy\" under the "
                                       "current security context."))
        << r.Chyby.front().Text;
    // The same connection then lists the databases from the catalogue.
    const auto k = s.dotaz(std::string(sqlKatalogFirem));
    ASSERT_FALSE(k.Selhalo) << k.Chyby.front().Text;
    const std::vector<std::vector<bunka>> ocekavano = {
        {"Data0001", "1"}, {"Data0002", "1"}, {"Data0003", "0"}};
    EXPECT_EQ(k.Radky, ocekavano);
}

// Runs the invoice, item and book statements over the same period and checks them against figures
// that spoctiObdobi works out from the data files, so the client's results have a second source.
TEST_F(dotazy, obdobiOdpovidajiDatum) {
    struct pripad {
        std::string_view nazev, od, do_;
    };
    const pripad pripady[] = {
        {"celé roky 2022-2025", "2022-01-01", "2025-12-31"},
        {"jeden den s dokladem ve 23:59:59.997", "2024-12-31", "2024-12-31"},
        {"srpen 2023: faktury bez položek", "2023-08-01", "2023-08-31"},
        {"doklady z let 1753 až 1900", "1753-01-01", "1900-12-31"},
        {"prázdné období", "2030-01-01", "2030-12-31"},
    };
    test::spojeni s;
    pripoj(s);
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        const auto ocekavano = variosim::spoctiObdobi(test::data(), "Data0001", p.od, p.do_);
        ASSERT_TRUE(ocekavano) << ocekavano.error().zprava;
        const auto par = parametry(p.od, p.do_);

        const auto f = s.dotaz(sObdobim(sqlFaktury), par);
        ASSERT_FALSE(f.Selhalo) << f.Chyby.front().Text;
        // Count and names are checked first because the lines below address columns by number: 0
        // for the document number and 23 for the total.
        ASSERT_EQ(f.Sloupce.size(), 57u);
        EXPECT_EQ(f.Sloupce[23], "Celkem");
        EXPECT_EQ(f.Sloupce[56], "Vario_guid");
        std::vector<std::string> cisla;
        for (const auto& r : f.Radky) cisla.push_back(orez(r[0]));
        // The vectors are compared as they stand, so the order of the documents counts as well as
        // their set.
        EXPECT_EQ(cisla, ocekavano->Cisla);
        EXPECT_EQ(soucet(f.Radky, 23), ocekavano->Soucet);

        const auto pol = s.dotaz(sObdobim(sqlPolozky), par);
        ASSERT_FALSE(pol.Selhalo) << pol.Chyby.front().Text;
        ASSERT_EQ(pol.Sloupce.size(), 23u);
        EXPECT_EQ(static_cast<std::int64_t>(pol.Radky.size()), ocekavano->Polozek);
        // Items follow document numbers, then item numbers.
        for (std::size_t i = 1; i < pol.Radky.size(); ++i) {
            // Item numbers are compared as integers, since as text "10" would sort before "9". The
            // strict comparison below also rules out the same item arriving twice. Starting the
            // loop at 1 keeps it from running when the period is empty.
            const auto a =
                std::make_pair(orez(pol.Radky[i - 1][0]), std::stoi(*pol.Radky[i - 1][1]));
            const auto b = std::make_pair(orez(pol.Radky[i][0]), std::stoi(*pol.Radky[i][1]));
            EXPECT_LT(a, b);
        }

        const auto k = s.dotaz(sObdobim(sqlKnihy), par);
        ASSERT_FALSE(k.Selhalo) << k.Chyby.front().Text;
        // The books split the period's documents into groups, so their counts must add up to the
        // number of invoices. A document dropped by the grouping, or counted in two books, would
        // show here.
        std::size_t dokladu = 0;
        for (const auto& r : k.Radky) dokladu += std::stoul(*r[2]);
        EXPECT_EQ(dokladu, ocekavano->Cisla.size());
    }
}

TEST_F(dotazy, fakturyNesouVazbyAdresyANull) {
    test::spojeni s;
    pripoj(s);
    const auto f = s.dotaz(sObdobim(sqlFaktury), parametry("2022-01-01", "2025-12-31"));
    ASSERT_FALSE(f.Selhalo) << f.Chyby.front().Text;
    // Finds a column by its exact name, so the test does not depend on column order. An unknown
    // name yields Sloupce.size(), one past the last cell, hence the names must match the
    // statement's.
    auto sloupec = [&](std::string_view jmeno) {
        return static_cast<std::size_t>(std::find(f.Sloupce.begin(), f.Sloupce.end(), jmeno) -
                                        f.Sloupce.begin());
    };
    const std::size_t firma = sloupec("Firma"), ulice = sloupec("Firma_ulice"),
                      uhrada = sloupec("Posledni_uhrada"), dobropis = sloupec("Dobropis_k"),
                      guid = sloupec("Vario_guid"), typ = sloupec("Typ_dokladu");
    int bezAdresy = 0, sAdresou = 0, hotovost = 0, zaplacene = 0, sDobropisem = 0;
    for (const auto& r : f.Radky) {
        EXPECT_TRUE(r[typ] == "FV" || r[typ] == "DV" || r[typ] == "ZV") << r[typ].value_or("NULL");
        // The order of the tests matters: a row without a partner counts as hotovost whatever its
        // address holds, and only rows with a partner are then split by whether a street came with
        // it.
        if (!r[firma])
            ++hotovost;
        else if (!r[ulice])
            ++bezAdresy;
        else
            ++sAdresou;
        if (r[uhrada]) ++zaplacene;
        if (r[dobropis]) ++sDobropisem;
        ASSERT_TRUE(r[guid]);
        // A GUID as text is 32 hexadecimal digits and 4 hyphens.
        EXPECT_EQ(r[guid]->size(), 36u);
    }
    // Without these the loop could pass on data lacking one of the cases. Each kind of row, with
    // and without the optional values, must occur at least once.
    EXPECT_GT(bezAdresy, 0);
    EXPECT_GT(sAdresou, 0);
    EXPECT_GT(hotovost, 0);
    EXPECT_GT(zaplacene, 0);
    EXPECT_GT(sDobropisem, 0);
}

TEST_F(dotazy, rokyAKnihy) {
    test::spojeni s;
    pripoj(s);
    const auto r = s.dotaz(sPredponou(sqlRoky));
    ASSERT_FALSE(r.Selhalo) << r.Chyby.front().Text;
    EXPECT_EQ(r.Sloupce, (std::vector<std::string>{"Rok", "Pocet", "Od_cisla", "Do_cisla"}));
    // This must stop the test on a mismatch, because the loop derives the year from the row's
    // index: row 0 is 2022 and row 3 is 2025.
    ASSERT_EQ(r.Radky.size(), 4u);  // 2022-2025; the 1753-1900 documents are left out
    for (std::size_t i = 0; i < r.Radky.size(); ++i) {
        const std::string rok = std::to_string(2022 + i);
        const auto o =
            variosim::spoctiObdobi(test::data(), "Data0001", rok + "-01-01", rok + "-12-31");
        ASSERT_TRUE(o);
        EXPECT_EQ(r.Radky[i][0], rok);
        EXPECT_EQ(r.Radky[i][1], std::to_string(o->Cisla.size()));
        // The expected ends are found in byte order. That suits numbers with upper-case prefixes;
        // poradiPodleCeskeKolace covers lower case, where byte order and the collation part.
        EXPECT_EQ(orez(r.Radky[i][2]), *std::min_element(o->Cisla.begin(), o->Cisla.end()));
        EXPECT_EQ(orez(r.Radky[i][3]), *std::max_element(o->Cisla.begin(), o->Cisla.end()));
    }

    // Starting in 1901 leaves out the documents dated 1753 to 1900, as the list of years does.
    const auto k = s.dotaz(sObdobim(sqlKnihy), parametry("1901-01-01", "2025-12-31"));
    ASSERT_FALSE(k.Selhalo) << k.Chyby.front().Text;
    EXPECT_EQ(k.Sloupce, (std::vector<std::string>{"Kniha", "Formular", "Pocet"}));
    std::map<std::string, std::string> formulare;
    for (std::size_t i = 0; i < k.Radky.size(); ++i) {
        // Both cells are dereferenced, so a book without a form has to arrive as an empty text and
        // not as NULL.
        formulare[*k.Radky[i][0]] = *k.Radky[i][1];
        if (i > 0) {
            // Books come with the largest count first; equal counts may follow in either order.
            EXPECT_GE(std::stoi(*k.Radky[i - 1][2]), std::stoi(*k.Radky[i][2]));
        }
    }
    EXPECT_EQ(formulare["Faktury vydané"], "Faktura - daňový doklad");
    EXPECT_EQ(formulare["Zálohové faktury"], "");  // a Knihy row without a form
    EXPECT_EQ(formulare["Servis"], "");            // no Knihy row at all
    EXPECT_FALSE(formulare.contains("Objednávky"));
}

// Every column of the test-only statement, read through the client as text, against the values
// documented in the public header.
TEST_F(dotazy, kazdyTypPrijdeJakJeZdokumentovan) {
    test::spojeni s;
    pripoj(s);
    SQLHSTMT st = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, s.dbc(), &st);
    // The temporary string lasts until the end of the full expression, which covers the call that
    // reads it.
    ASSERT_TRUE(SQL_SUCCEEDED(
        SQLExecDirect(st, (SQLCHAR*)std::string(variosim::sqlTypy).c_str(), SQL_NTS)));

    // The ODBC type FreeTDS reports for each column, and its nullability.
    const std::map<std::string_view, SQLSMALLINT> odbcTyp = {{"int", SQL_INTEGER},
                                                             {"tinyint", SQL_TINYINT},
                                                             {"smallint", SQL_SMALLINT},
                                                             {"bigint", SQL_BIGINT},
                                                             {"bit", SQL_BIT},
                                                             {"real", SQL_REAL},
                                                             {"float", SQL_DOUBLE},
                                                             {"decimal", SQL_NUMERIC},
                                                             {"numeric", SQL_NUMERIC},
                                                             {"money", SQL_DECIMAL},
                                                             {"smallmoney", SQL_DECIMAL},
                                                             {"char", SQL_CHAR},
                                                             {"varchar", SQL_VARCHAR},
                                                             {"nchar", SQL_WCHAR},
                                                             {"nvarchar", SQL_WVARCHAR},
                                                             {"text", SQL_LONGVARCHAR},
                                                             {"ntext", SQL_WLONGVARCHAR},
                                                             {"date", SQL_TYPE_DATE},
                                                             {"datetime", SQL_TYPE_TIMESTAMP},
                                                             {"smalldatetime", SQL_TYPE_TIMESTAMP},
                                                             {"datetime2", SQL_TYPE_TIMESTAMP},
                                                             {"datetimeoffset", -155},
                                                             {"time", -154},
                                                             {"uniqueidentifier", SQL_GUID},
                                                             {"varbinary", SQL_VARBINARY}};
    const auto& sloupce = variosim::typoveSloupce;
    SQLSMALLINT n = 0;
    SQLNumResultCols(st, &n);
    // Must hold before the loops, which use the column count from the server to index the
    // documented table.
    ASSERT_EQ(static_cast<std::size_t>(n), std::size(sloupce));
    for (SQLUSMALLINT i = 1; i <= n; ++i) {
        // ODBC numbers columns from 1, the table from 0.
        const auto& t = sloupce[i - 1];
        SCOPED_TRACE(t.Jmeno);
        SQLCHAR jmeno[128];
        SQLSMALLINT d = 0, typ = 0, des = 0, null = 0;
        SQLULEN velikost = 0;
        SQLDescribeCol(st, i, jmeno, sizeof jmeno, &d, &typ, &velikost, &des, &null);
        EXPECT_EQ(reinterpret_cast<char*>(jmeno), t.Jmeno);
        // Cuts the declaration at its first bracket or blank: "decimal(9,2) NOT NULL" would give
        // "decimal". With neither present the whole text is kept. The lookup below throws for a
        // type missing from the map, so a new type needs an entry there.
        const std::string_view zaklad = t.Typ.substr(0, t.Typ.find_first_of("( "));
        EXPECT_EQ(typ, odbcTyp.at(zaklad));
        EXPECT_EQ(null, t.Typ.ends_with("NOT NULL") ? SQL_NO_NULLS : SQL_NULLABLE);
    }

    for (int radek = 0; radek < 4; ++radek) {
        ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(st)));
        for (SQLUSMALLINT i = 1; i <= n; ++i) {
            const auto& t = sloupce[i - 1];
            SCOPED_TRACE(fmt::format("{} řádek {}", t.Jmeno, radek + 1));
            const auto ocekavano = variosim::hodnotaTypu(t, radek);
            // Floating-point columns are fetched as doubles, so the check is about the value and
            // not about how the driver writes it as text.
            if (t.Typ.starts_with("real") || t.Typ.starts_with("float")) {
                double v = 0;
                SQLLEN ind = 0;
                ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(st, i, SQL_C_DOUBLE, &v, 0, &ind)));
                // The indicator tells NULL from a value; v keeps its starting 0 for NULL and must
                // not be compared then.
                ASSERT_EQ(ind == SQL_NULL_DATA, !ocekavano);
                if (!ocekavano) continue;
                // A real has to be rounded to single precision before widening: 0.1 as a float
                // widens to about 0.10000000149, which is not the double 0.1, and the comparison
                // below is exact.
                const double presne = t.Typ.starts_with("real")
                                          ? static_cast<double>(std::stof(*ocekavano))
                                          : std::stod(*ocekavano);
                EXPECT_EQ(v, presne);
                continue;
            }
            const auto text = test::ctiText(st, i);
            ASSERT_TRUE(text);
            // NULL must match NULL before either side is dereferenced.
            ASSERT_EQ(text->has_value(), ocekavano.has_value());
            if (!ocekavano) continue;
            std::string chci = *ocekavano;
            // How FreeTDS renders what the server sent: char and nchar padded to their length,
            // binary as lower-case hex, year 1 without leading zeros.
            if (t.Typ.starts_with("char(") || t.Typ.starts_with("nchar(")) {
                std::size_t znaku = 0;
                // Counts characters, not bytes, by skipping UTF-8 continuation bytes (binary
                // 10xxxxxx). "Kč" is three bytes but two characters, so it gets 8 blanks. The
                // width of 10 is fixed here, so char and nchar columns in the table must be
                // declared with that length.
                for (const char c : chci) znaku += (static_cast<unsigned char>(c) & 0xc0) != 0x80;
                chci.append(10 - znaku, ' ');
            }
            if (t.Typ.starts_with("varbinary")) {
                chci.erase(0, 2);
                for (char& c : chci) c = static_cast<char>(std::tolower(c));
            }
            // Drops three zeros, so "0001-01-01" becomes "1-01-01".
            if (chci.starts_with("0001-")) chci.erase(0, 3);
            EXPECT_EQ(**text, chci);
        }
    }
    // Exactly four rows: a fifth would be fetched here instead of the end of data.
    EXPECT_EQ(SQLFetch(st), SQL_NO_DATA);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
}

TEST_F(dotazy, totezPresSpPrepexecASpExecute) {
    // isql and prepared statements: sp_prepexec, then sp_execute by name, then sp_unprepare.
    test::spojeni s;
    pripoj(s);
    SQLHSTMT st = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, s.dbc(), &st);
    const std::string sql = sObdobim(sqlFaktury);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLPrepare(st, (SQLCHAR*)sql.c_str(), SQL_NTS)));
    // Binding stores the addresses of these buffers and lengths, and each SQLExecute reads them
    // anew. They must outlive both executions and be refilled in place. Nine bytes hold eight
    // characters and the terminating zero.
    char od[9], do_[9];
    SQLLEN d1 = 8, d2 = 8;
    SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, od, 9, &d1);
    SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, do_, 9, &d2);
    for (const auto& [a, b] :
         {std::pair{"2023-01-01", "2023-12-31"}, std::pair{"2024-01-01", "2024-12-31"}}) {
        SCOPED_TRACE(a);
        const auto p = parametry(a, b);
        std::snprintf(od, sizeof od, "%s", p[0].c_str());
        std::snprintf(do_, sizeof do_, "%s", p[1].c_str());
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(st)));
        std::size_t radku = 0;
        while (SQL_SUCCEEDED(SQLFetch(st))) ++radku;
        // Closes the cursor but keeps the prepared statement and its bindings. With the cursor
        // left open, the second SQLExecute would be refused.
        SQLFreeStmt(st, SQL_CLOSE);
        EXPECT_EQ(radku, variosim::spoctiObdobi(test::data(), "Data0001", a, b)->Cisla.size());
    }
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    // Everything went through the prepared-statement procedures, and nothing failed.
    std::vector<std::string> rpc;
    // Keeps only the command entries of the server's log. Two periods must give two: the first
    // execution prepares and runs in one call, the second reuses what was prepared.
    for (const auto& z : log())
        if (z["udalost"] == "prikaz") rpc.push_back(z["rpc"]);
    EXPECT_EQ(rpc, (std::vector<std::string>{"sp_prepexec", "sp_execute"}));
}

TEST_F(dotazy, textJeNormalizovan) {
    test::spojeni s;
    pripoj(s);
    // Four spellings of one statement: with a closing semicolon, with other letter case and white
    // space, behind the program's prefix, and with comments around it. Each must be recognised and
    // give the same four rows.
    const std::string pripady[] = {
        std::string(variosim::sqlTypy) + ";",
        "  select *\r\n\tFROM   sim_typy ; ",
        sPredponou(variosim::sqlTypy),
        "SET TRANSACTION ISOLATION LEVEL READ UNCOMMITTED\n/* komentář */ SELECT * FROM sim_typy "
        "-- konec",
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p);
        const auto v = s.dotaz(p);
        EXPECT_FALSE(v.Selhalo) << (v.Chyby.empty() ? "" : v.Chyby.front().Text);
        EXPECT_EQ(v.Radky.size(), 4u);
    }
}

TEST_F(dotazy, ostatniPrikazyKoncíChybouSqlServeru) {
    struct pripad {
        std::string_view nazev;
        std::string sql;
        std::vector<std::string> parametry;
        SQLINTEGER cislo;
        std::string_view text;
    };
    const std::string sPredponouBezDeklaraci = sPredponou(sqlFaktury);
    // Each case names the error number and the end of its message. The second hides a write behind
    // a known query, which must fail as a whole. The last has the right shape for a date but month
    // 13 and day 40, so it gets past the declarations and fails in conversion.
    const pripad pripady[] = {
        {"mazání",
         "DELETE FROM Doklady",
         {},
         3906,
         "Failed to update database \"Data0001\" because the database is read-only."},
        {"zápis za dotazem",
         sPredponou(sqlRoky) + "; UPDATE Doklady SET Celkem = 0",
         {},
         3906,
         "Failed to update database \"Data0001\" because the database is read-only."},
        {"SELECT INTO",
         "SELECT * INTO kopie FROM Doklady",
         {},
         3906,
         "Failed to update database \"Data0001\" because the database is read-only."},
        {"cizí dotaz", "SELECT * FROM Doklady", {}, 50000, "not one of them."},
        {"bez izolační předpony", std::string(sqlRoky), {}, 50000, "and it came without."},
        {"bez deklarací",
         sPredponouBezDeklaraci,
         {},
         137,
         "Must declare the scalar variable \"@od\"."},
        {"neplatné datum",
         sObdobim(sqlFaktury),
         {"20241340", "20250101"},
         241,
         "Conversion failed when converting date and/or time from character string."},
    };
    test::spojeni s;
    pripoj(s);
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        const auto v = s.dotaz(p.sql, p.parametry);
        ASSERT_TRUE(v.Selhalo);
        ASSERT_FALSE(v.Chyby.empty());
        EXPECT_EQ(v.Chyby.front().Cislo, p.cislo);
        EXPECT_TRUE(v.Chyby.front().Text.ends_with(p.text)) << v.Chyby.front().Text;
        // The connection stays usable.
        EXPECT_EQ(s.dotaz(std::string(variosim::sqlTypy)).Radky.size(), 4u);
    }
}

// Lower-case credit-note numbers: byte order would put "dv..." after "ZV...", Czech_CI_AS puts
// them first. Orderings and MIN/MAX must follow the collation.
TEST_F(dotazy, poradiPodleCeskeKolace) {
    // The change is made on a copy, since test::data() is also the source of expected values, here
    // and in other tests.
    const auto slozka = test::novaSlozka("kolace");
    for (const char* f : {"Firmy.sqlite", "Data0001.sqlite"})
        std::filesystem::copy_file(test::data() / f, slozka / f);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((slozka / "Data0001.sqlite").c_str(), &db), SQLITE_OK);
    // Both tables are changed alike, so that items still carry the same number as their document.
    for (const char* t : {"Doklady", "Polozky_dokladu"})
        ASSERT_EQ(
            sqlite3_exec(db,
                         fmt::format("UPDATE {} SET Cislo_dokladu = lower(Cislo_dokladu) WHERE "
                                     "Cislo_dokladu LIKE 'DV%'",
                                     t)
                             .c_str(),
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
    // Closed before the server is started on the folder, and the client connects only after that,
    // so it reads the finished changes.
    sqlite3_close(db);
    variosim::nastaveni n;
    n.Data = slozka;
    spust(n);

    test::spojeni s;
    pripoj(s);
    // Folding both sides to upper case imitates a comparison that ignores case, so "dv" and "FV"
    // compare as "DV" and "FV". Equal neighbours are allowed below because a document can have
    // several items.
    auto velka = [](std::string t) {
        for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return t;
    };
    const auto par = parametry("2022-01-01", "2025-12-31");
    const auto pol = s.dotaz(sObdobim(sqlPolozky), par);
    ASSERT_FALSE(pol.Selhalo) << pol.Chyby.front().Text;
    // The expected count may come from the untouched files, since changing letter case neither
    // adds nor removes items.
    ASSERT_EQ(
        static_cast<std::int64_t>(pol.Radky.size()),
        variosim::spoctiObdobi(test::data(), "Data0001", "2022-01-01", "2025-12-31")->Polozek);
    EXPECT_TRUE(orez(pol.Radky.front()[0]).starts_with("dv")) << *pol.Radky.front()[0];
    for (std::size_t i = 1; i < pol.Radky.size(); ++i)
        EXPECT_LE(velka(orez(pol.Radky[i - 1][0])), velka(orez(pol.Radky[i][0])));

    const auto r = s.dotaz(sPredponou(sqlRoky));
    ASSERT_FALSE(r.Selhalo);
    for (const auto& radek : r.Radky) {
        // In byte order 'd' (0x64) comes after 'Z' (0x5A), so the lower-case numbers would turn up
        // as the maximum instead of the minimum.
        EXPECT_TRUE(orez(radek[2]).starts_with("dv")) << *radek[2];  // MIN
        EXPECT_TRUE(orez(radek[3]).starts_with("ZV")) << *radek[3];  // MAX
    }
}

// SQL Server ignores trailing blanks when "=" compares texts: a partner code, a document number
// or a book ending in a blank still finds its partner, its items, its payments and its book.
TEST_F(dotazy, koncoveMezeryNerozhoduji) {
    const auto par = parametry("2022-01-01", "2025-12-31");
    // Reference results from the unchanged data, in the order invoices, items, books; the
    // comparisons at the end rely on these positions. The inner scope ends this connection before
    // the server is started on the changed copy.
    std::vector<test::vysledek> puvodni;
    {
        test::spojeni s;
        pripoj(s);
        for (const auto sql : {sqlFaktury, sqlPolozky, sqlKnihy})
            puvodni.push_back(s.dotaz(sObdobim(sql), par));
    }
    const auto slozka = test::novaSlozka("mezery");
    for (const char* f : {"Firmy.sqlite", "Data0001.sqlite"})
        std::filesystem::copy_file(test::data() / f, slozka / f);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((slozka / "Data0001.sqlite").c_str(), &db), SQLITE_OK);
    // The blanks are spread by different row conditions and lengths, so that matching texts can
    // differ by a blank on the one side, on the other or on both. A comparison that trimmed only
    // one side would lose some of its matches.
    for (const char* zmena : {
             "UPDATE Doklady SET Firma = Firma || ' ' WHERE Firma IS NOT NULL AND rowid % 2 = 0",
             "UPDATE Firmy SET Firma = Firma || '  ' WHERE rowid % 3 = 0",
             "UPDATE Polozky_dokladu SET Cislo_dokladu = Cislo_dokladu || ' ' WHERE rowid % 2 = 0",
             "UPDATE Souvisejici_doklady SET Cislo_dokladu = Cislo_dokladu || ' ', "
             "Cislo_souvisejiciho_dokladu = Cislo_souvisejiciho_dokladu || ' ' "
             "WHERE rowid % 2 = 0",
             "UPDATE Knihy SET Kniha = Kniha || ' '",
         })
        ASSERT_EQ(sqlite3_exec(db, zmena, nullptr, nullptr, nullptr), SQLITE_OK) << zmena;
    sqlite3_close(db);
    variosim::nastaveni n;
    n.Data = slozka;
    spust(n);
    test::spojeni s;
    pripoj(s);
    const auto faktury = s.dotaz(sObdobim(sqlFaktury), par);
    const auto polozky = s.dotaz(sObdobim(sqlPolozky), par);
    const auto knihy = s.dotaz(sObdobim(sqlKnihy), par);
    ASSERT_FALSE(faktury.Selhalo || polozky.Selhalo || knihy.Selhalo);
    // Every cell as the untouched data gave it, up to the blanks themselves.
    const auto stejne = [](const test::vysledek& a, const test::vysledek& b) {
        // Sizes and column names are settled first, as the loops index both results with the
        // bounds of the first.
        ASSERT_EQ(a.Radky.size(), b.Radky.size());
        ASSERT_EQ(a.Sloupce, b.Sloupce);
        for (std::size_t r = 0; r < a.Radky.size(); ++r)
            for (std::size_t c = 0; c < a.Sloupce.size(); ++c)
                ASSERT_EQ(orez(a.Radky[r][c]), orez(b.Radky[r][c]))
                    << a.Sloupce[c] << ", řádek " << r + 1;
    };
    stejne(puvodni[0], faktury);
    stejne(puvodni[1], polozky);
    stejne(puvodni[2], knihy);
    // The data had what the comparisons must find: partners' streets and some credit notes.
    const auto sloupec = [&](std::string_view jmeno) {
        return static_cast<std::size_t>(
            std::find(faktury.Sloupce.begin(), faktury.Sloupce.end(), jmeno) -
            faktury.Sloupce.begin());
    };
    // Had the reference run found no partners or credit notes either, the two results would agree
    // while proving nothing. These counts exclude that.
    std::size_t ulic = 0, dobropisu = 0;
    for (const auto& r : faktury.Radky) {
        ulic += !orez(r[sloupec("Firma_ulice")]).empty();
        dobropisu += !orez(r[sloupec("Dobropis_k")]).empty();
    }
    EXPECT_GT(ulic, 0u);
    EXPECT_GT(dobropisu, 0u);
}

TEST_F(dotazy, useMeniDatabaziPodlePrav) {
    test::spojeni s;
    pripoj(s);
    const auto predtim = s.dotaz(sPredponou(sqlRoky));
    ASSERT_FALSE(predtim.Selhalo);
    // FreeTDS sends USE [Data0002] for the current-catalog attribute.
    EXPECT_TRUE(SQL_SUCCEEDED(
        SQLSetConnectAttr(s.dbc(), SQL_ATTR_CURRENT_CATALOG, (SQLPOINTER) "Data0002", SQL_NTS)));
    const auto potom = s.dotaz(sPredponou(sqlRoky));
    ASSERT_FALSE(potom.Selhalo);
    // Relies on the two databases holding different years or numbers; with equal content a switch
    // could not be told from none.
    EXPECT_NE(potom.Radky, predtim.Radky);
    // The demo login has no access to Data0003, which the company register shows as "0". The
    // refused USE must leave the current database as it was.
    const auto cizi = s.dotaz("USE Data0003");
    ASSERT_TRUE(cizi.Selhalo);
    EXPECT_EQ(cizi.Chyby.front().Cislo, 916);
    EXPECT_EQ(s.dotaz(sPredponou(sqlRoky)).Radky, potom.Radky);  // still in Data0002
}

TEST_F(dotazy, vicSpojeniNaraz) {
    const auto o = variosim::spoctiObdobi(test::data(), "Data0001", "2022-01-01", "2025-12-31");
    std::vector<std::thread> vlakna;
    // Sized before the threads start, so each thread writes only its own element and no lock is
    // needed.
    std::vector<std::size_t> faktur(8), polozek(8);
    for (std::size_t i = 0; i < 8; ++i)
        vlakna.emplace_back([&, i] {
            // Each thread has a connection of its own. If connecting fails it returns early and
            // its counts stay 0, which the comparison after the join reports.
            test::spojeni s;
            if (!s.pripoj(test::retezec(port_, "Data0001", "demo", "demo"))) return;
            const auto par = parametry("2022-01-01", "2025-12-31");
            faktur[i] = s.dotaz(sObdobim(sqlFaktury), par).Radky.size();
            polozek[i] = s.dotaz(sObdobim(sqlPolozky), par).Radky.size();
        });
    // All threads must end before the counts are read, and before the vectors they refer to go out
    // of scope.
    for (auto& v : vlakna) v.join();
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(faktur[i], o->Cisla.size());
        EXPECT_EQ(static_cast<std::int64_t>(polozek[i]), o->Polozek);
    }
}

}  // namespace
