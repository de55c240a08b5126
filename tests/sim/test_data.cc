// SPDX-License-Identifier: GPL-3.0-or-later
// The generated data set: deterministic, and holding every case the statements must handle.
#include <sqlite3.h>

#include <fmt/format.h>

#include "server_testu.hh"

using namespace zaklad;

namespace {

// One query's rows as text, fields separated by |, NULL as \N.
std::vector<std::string> radky(const std::filesystem::path& soubor, const std::string& sql) {
    sqlite3* db = nullptr;
    std::vector<std::string> v;
    // Opened read-only, a missing file is an error instead of being created as an empty database.
    if (sqlite3_open_v2(soubor.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << soubor;
        // SQLite usually hands out a handle even when opening fails, and it has to be closed;
        // closing a null one does nothing.
        sqlite3_close(db);
        return v;
    }
    sqlite3_stmt* st = nullptr;
    // After a failed prepare `st` stays null: the loop is skipped, finalizing does nothing, and
    // the caller gets an empty list besides the recorded failure.
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
        ADD_FAILURE() << sqlite3_errmsg(db);
    while (st && sqlite3_step(st) == SQLITE_ROW) {
        std::string r;
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
            if (i) r += '|';
            const auto* t = sqlite3_column_text(st, i);
            // The text belongs to SQLite and is valid only until the next step, so it is copied at
            // once. Writing NULL as \N keeps it apart from an empty string.
            r += t ? reinterpret_cast<const char*>(t) : "\\N";
        }
        v.push_back(r);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return v;
}

// Gives only the first row. No row or a failed query gives "", which differs from every value the
// tests below expect.
std::string jedna(const std::filesystem::path& soubor, const std::string& sql) {
    const auto r = radky(soubor, sql);
    return r.empty() ? "" : r.front();
}

// Dumps a data set in a fixed order: files as listed, tables by name, rows by rowid. Two equal
// lists therefore mean equal rows inserted in the same order. Each listed file must exist, or
// radky records a failure, so the set needs at least two companies.
std::vector<std::string> vse(const std::filesystem::path& slozka) {
    std::vector<std::string> v;
    for (const char* soubor :
         {"Firmy.sqlite", "Data0001.sqlite", "Data0002.sqlite", "Data5001.sqlite"})
        for (const auto& t :
             radky(slozka / soubor,
                   "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"))
            for (auto& r : radky(slozka / soubor, "SELECT * FROM " + t + " ORDER BY rowid"))
                v.push_back(r);
    return v;
}

TEST(data, stejneSemenoStejnaData) {
    // Sets a and b share every setting, while c differs in the seed alone, so a difference in c
    // can come only from the seed.
    const variosim::zadaniDat z{.Firmy = 2, .Faktur = 40, .Polozek = 100, .Seed = 11};
    const auto a = test::novaSlozka("semeno-a"), b = test::novaSlozka("semeno-b"),
               c = test::novaSlozka("semeno-c");
    ASSERT_TRUE(variosim::generujData(a, z));
    ASSERT_TRUE(variosim::generujData(b, z));
    auto jine = z;
    jine.Seed = 12;
    ASSERT_TRUE(variosim::generujData(c, jine));
    const auto va = vse(a);
    // Two empty dumps would be equal as well, so this makes sure that there is something to
    // compare.
    EXPECT_GT(va.size(), 100u);
    EXPECT_EQ(va, vse(b));
    EXPECT_NE(va, vse(c));
    // Generating again over existing files replaces them.
    ASSERT_TRUE(variosim::generujData(a, z));
    // Rows kept from the first run would make this dump longer than the first one.
    EXPECT_EQ(vse(a), va);
}

TEST(data, obsahujeKazdyPripad) {
    const auto d = test::data();
    const auto f1 = d / "Data0001.sqlite";
    const auto vsechno = variosim::spoctiObdobi(d, "Data0001", "2022-01-01", "2025-12-31");
    ASSERT_TRUE(vsechno);
    // The range must hold exactly the 120 invoices and 500 items asked for. The three old
    // documents checked below lie outside it and come on top of them.
    EXPECT_EQ(static_cast<int>(vsechno->Cisla.size()), test::zadani.Faktur);
    EXPECT_EQ(vsechno->Polozek, test::zadani.Polozek);
    // August 2023 is a month that has invoices but not a single item, so the item statement has to
    // cope with an empty result.
    const auto srpen = variosim::spoctiObdobi(d, "Data0001", "2023-08-01", "2023-08-31");
    EXPECT_FALSE(srpen->Cisla.empty());
    EXPECT_EQ(srpen->Polozek, 0);
    // The vectors are compared in order: ZV1899 before FV1900 shows that the numbers come by date,
    // not alphabetically. 1753-01-01 is the earliest day that SQL Server's datetime can hold.
    EXPECT_EQ(variosim::spoctiObdobi(d, "Data0001", "1753-01-01", "1900-12-31")->Cisla,
              (std::vector<std::string>{"DV1753/0001", "ZV1899/0001", "FV1900/0001"}));

    // Each query yields one value, compared as text. A yes-or-no question is written as count(*) >
    // 0, which SQLite returns as 1 or 0.
    struct pripad {
        std::string_view nazev, sql, ocekavano;
    };
    // Some cases want presence, others absence or an exact count. The GLOB with [^...] matches a
    // number having at least one character outside the set, so 0 means that none has. Mnozstvi %
    // 10000 is nonzero for a quantity with a fractional part: 15000 leaves 5000, 20000 leaves 0.
    // The time 23:59:59.997 is the last of a day in SQL Server's datetime, which a period ending
    // at 23:59:59 would miss.
    const pripad pripady[] = {
        {"typy mimo vydané faktury",
         "SELECT group_concat(Typ_dokladu) FROM (SELECT DISTINCT Typ_dokladu FROM Doklady "
         "WHERE Typ_dokladu NOT IN ('FV','DV','ZV') ORDER BY 1)",
         "BV,OV,PF"},
        {"jejich položky",
         "SELECT count(*) > 0 FROM Polozky_dokladu p JOIN Doklady d USING (Cislo_dokladu) "
         "WHERE d.Typ_dokladu IN ('OV','PF')",
         "1"},
        {"čísla jen z povolených znaků",
         "SELECT count(*) FROM Doklady WHERE Cislo_dokladu GLOB '*[^0-9A-Za-z/_.-]*'", "0"},
        {"čísla se vejdou do char(20)", "SELECT max(length(Cislo_dokladu)) <= 20 FROM Doklady",
         "1"},
        {"partner bez řádku ve Firmách",
         "SELECT count(*) > 0 FROM Doklady d WHERE d.Firma IS NOT NULL AND "
         "NOT EXISTS (SELECT 1 FROM Firmy x WHERE x.Firma = d.Firma)",
         "1"},
        {"partner se dvěma řádky",
         "SELECT count(*) > 0 FROM (SELECT Firma FROM Firmy GROUP BY Firma "
         "HAVING count(*) = 2) f JOIN Doklady d ON d.Firma = f.Firma",
         "1"},
        {"prodej bez partnera",
         "SELECT count(*) > 0 FROM Doklady WHERE Firma IS NULL AND Typ_dokladu = 'FV'", "1"},
        {"úhrady PU", "SELECT count(*) > 0 FROM Souvisejici_doklady WHERE Typ_souvislosti = 'PU'",
         "1"},
        {"dobropisy PD",
         "SELECT count(*) > 0 FROM Souvisejici_doklady s JOIN Doklady d ON d.Cislo_dokladu = "
         "s.Cislo_souvisejiciho_dokladu WHERE s.Typ_souvislosti = 'PD' AND d.Typ_dokladu = 'FV'",
         "1"},
        {"kniha bez formuláře",
         "SELECT count(*) FROM Knihy WHERE Vychozi_tiskovy_formular IS NULL AND "
         "Kniha = 'Zálohové faktury'",
         "1"},
        {"kniha bez řádku v Knihách",
         "SELECT count(*) > 0 FROM Doklady WHERE Kniha = 'Servis' AND "
         "NOT EXISTS (SELECT 1 FROM Knihy WHERE Kniha = 'Servis')",
         "1"},
        {"čtyři desetinná místa",
         "SELECT count(*) > 0 FROM Polozky_dokladu WHERE Mnozstvi % 10000 <> 0", "1"},
        {"české znaky", "SELECT count(*) > 0 FROM Polozky_dokladu WHERE Popis GLOB '*[čřžšě]*'",
         "1"},
        {"NULL",
         "SELECT count(*) > 0 FROM Doklady WHERE Komentar IS NULL AND Konstantni_symbol IS NULL",
         "1"},
        {"doklad v 23:59:59.997",
         "SELECT count(*) FROM Doklady WHERE Datum = '2024-12-31 23:59:59.997'", "1"},
        {"cizí měna",
         "SELECT count(*) > 0 FROM Doklady WHERE Mena = 'EUR' AND Celkem_m IS NOT NULL", "1"},
        {"víceřádková adresa",
         "SELECT count(*) > 0 FROM Doklady WHERE Adresa LIKE '%' || char(13, 10) || '%'", "1"},
    };
    for (const auto& p : pripady) {
        // All cases share one EXPECT_EQ, so the trace tells which of them failed; the others still
        // run.
        SCOPED_TRACE(p.nazev);
        EXPECT_EQ(jedna(f1, std::string(p.sql)), p.ocekavano);
    }
    // The three companies asked for are numbered 1 to 3, and 5001 is added to them.
    EXPECT_EQ(radky(d / "Firmy.sqlite", "SELECT Data FROM Data ORDER BY Data"),
              (std::vector<std::string>{"1", "2", "3", "5001"}));
    // The first four characters of a date are its year, so comparing them as text orders them
    // correctly. Only FV documents count here.
    EXPECT_EQ(jedna(d / "Data5001.sqlite",
                    "SELECT min(substr(Datum, 1, 4)) || '-' || max(substr(Datum, 1, 4)) "
                    "FROM Doklady WHERE Typ_dokladu = 'FV'"),
              "2015-2018");
}

TEST(data, chybneZadaniSeOdmitne) {
    // The fields not named keep their defaults, so each call has just one bad value. novaSlozka
    // empties the folder again for the second call.
    EXPECT_FALSE(variosim::generujData(test::novaSlozka("spatne"), {.Firmy = 0}));
    EXPECT_FALSE(variosim::generujData(test::novaSlozka("spatne"), {.Faktur = -1}));
    // The shared set has companies 1 to 3 and 5001, so there is no Data0009 to read.
    EXPECT_FALSE(variosim::spoctiObdobi(test::data(), "Data0009", "2024-01-01", "2024-12-31"));
    // This name would lead out of the data folder, so it must be refused as a database name.
    EXPECT_FALSE(variosim::spoctiObdobi(test::data(), "../Data0001", "2024-01-01", "2024-12-31"));
    // 30 February has the right form but is not a day of the calendar, so checking the digits
    // alone would let it pass.
    EXPECT_FALSE(variosim::spoctiObdobi(test::data(), "Data0001", "2024-02-30", "2024-12-31"));
}

}  // namespace
