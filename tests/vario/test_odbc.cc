// SPDX-License-Identifier: GPL-3.0-or-later
// The database layer through the real client (unixODBC with FreeTDS's driver; under Wine the
// Windows build through odbc32, which hands over to the same) against the sample VARIO server
// on a free loopback port.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <thread>

#include "balik.hh"
#include "dotazy.hh"
#include "podpora.hh"
#include "priciny.hh"
#include "sim_testu.hh"
#include "soket.hh"
#include "utf8.hh"
#include "vario_impl.hh"

using namespace zaklad;
using namespace sql;
using namespace balik;

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// Checks reading through the real ODBC client against one sample server that the whole suite
// shares. SetUpTestSuite starts it and keeps its port and log path; the tests build connections
// from that port, run the program's own queries and compare the tables with literal values or with
// figures asked of simTestu. Some tests first inject faults, which TearDown clears, and some read
// the server's log back to see what it was sent. Tests that need a different peer open their own
// socket or start a further server with its own port and log.
class odbc : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Three companies are created, so Data0001 to Data0003 exist, and beside the built-in
        // users there is one whose password is zvlastniHeslo, for the test of connection string
        // quoting.
        const auto s = simTestu::spust({.Firmy = 3, .Faktur = 240, .Polozek = 900},
                                       {{"zvlastni", zvlastniHeslo, {"Data0001"}, true}});
        // A failed ASSERT returns from this function at once, so port_ and log_ are taken only
        // from a server that did start.
        ASSERT_TRUE(s.has_value()) << s.error();
        port_ = s->Port;
        log_ = s->Log;
    }
    static void TearDownTestSuite() { simTestu::zastav(); }
    // ASSERT needs a void function, hence this wrapper. It ends only the wrapper when it fails;
    // the calling test is marked as failed but runs on.
    static void nastavPoruchy(const std::vector<std::string>& zapisy) {
        const auto r = simTestu::nastavPoruchy(zapisy);
        ASSERT_TRUE(r.has_value()) << r.error();
    }
    // GoogleTest runs this after a failed ASSERT too, so a fault set by one test does not reach
    // the next one on the shared server.
    void TearDown() override { nastavPoruchy({}); }

    // ODBC for SQL Server takes the port after a comma, not a colon. Only the description of the
    // connection is made here; a session starts with otevri or firmy.
    static vario pripojeni(std::string uzivatel = "demo", std::string heslo = "demo") {
        return vario{"127.0.0.1," + std::to_string(port_), std::move(uzivatel), std::move(heslo)};
    }
    static spojeni otevri(std::string_view db = "Data0001") {
        auto s = pripojeni().otevri(db);
        // The message after << is evaluated only when the check fails, so error() is not touched
        // on a result that holds a value.
        EXPECT_TRUE(s.has_value()) << s.error().zprava;
        return std::move(*s);
    }
    // Reads the whole log anew on each call, one JSON object per line. The log covers the whole
    // suite, so a caller that wants only its own records has to compare counts taken before and
    // after.
    static std::vector<nlohmann::json> dukazy() {
        std::vector<nlohmann::json> v;
        const std::string text = podpora::ctiSoubor(log_);
        for (std::size_t z = 0; z < text.size();) {
            // Without a final newline find gives npos, and min turns that into the end of the
            // text. For "{}\n\n{}" the steps are z=0, k=2 (parsed), z=3, k=3 (blank, skipped),
            // z=4, k=6 (parsed), and z=7 ends the loop.
            const std::size_t k = std::min(text.find('\n', z), text.size());
            if (k > z) v.push_back(nlohmann::json::parse(text.substr(z, k - z)));
            z = k + 1;
        }
        return v;
    }

    // Holds the characters that carry meaning in a connection string (semicolon, braces, equals
    // sign, quote) and a blank at each end, so that lost quoting or trimming makes the login fail.
    static inline const std::string zvlastniHeslo = " a;b}c{d=e\"f} ";
    static inline fs::path log_;
    static inline std::uint16_t port_ = 0;
};

// Turns one column into text with hodnota, in the order the rows came. A comparison with a list
// therefore checks the order of the rows as well as their values.
std::vector<std::string> sloupec(const tabulka& t, std::string_view jmeno) {
    std::vector<std::string> v;
    for (const auto r : t.Surove()) v.push_back(hodnota(r[jmeno]));
    return v;
}

}  // namespace

// Every kind of value reaches the text the CSV files carry, through the real client.
void overTypy(spojeni& db) {
    // The query comes from the simulator, which also holds the values; the literals below are what
    // the program has to make of them.
    const auto t = dotaz(db, variosim::sqlTypy);
    ASSERT_TRUE(t.has_value()) << t.error().zprava;
    // The loops and indexes below reach rows 0 to 3 without further checks, so a different count
    // must stop here.
    ASSERT_EQ(t->Radky().size(), 4u);
    // Builds the long value for the two (max) columns: the phrase repeated opakovaniMax times. The
    // last byte cut off is the closing blank, one byte in UTF-8, so no accented letter is split.
    const std::string dlouhy = [] {
        std::string s;
        for (int i = 0; i < variosim::opakovaniMax; ++i) s += "Kůň úpěl ";
        return s.substr(0, s.size() - 1);
    }();
    // One column and its expected text in each of the four rows, in row order.
    struct ocekavani {
        std::string_view sloupec;
        std::array<std::string, 4> texty;
    };
    // The last row is NULL wherever the column allows it and prints as empty text; c_real_nn does
    // not allow it and gives 0. Exact numbers keep their scale (5.00, 0.0500), floating ones print
    // without an exponent. A time of day prints empty in every row. Binary values carry the s
    // suffix because a plain literal would end at its first zero byte: "\x00\xff\x10" would become
    // an empty string instead of three bytes.
    const ocekavani tabulkaTextu[] = {
        {"c_tinyint", {"255", "0", "7", ""}},
        {"c_smallint", {"-32768", "1", "32767", ""}},
        {"c_int", {"-2147483648", "42", "2147483647", ""}},
        {"c_bigint", {"9223372036854775807", "-1", "-9223372036854775808", ""}},
        {"c_bit", {"1", "0", "1", ""}},
        {"c_real_nn", {"0.1", "-2.5", "16777216", "0"}},
        {"c_real", {"0.1", "340282350000000000000000000000000000000", "0.0000001", ""}},
        {"c_float", {"0.1", "-1234.5678", "0.0000001", ""}},
        {"c_decimal", {"5.00", "-1234567.89", "0.00", ""}},
        {"c_numeric", {"0.0500", "-0.5000", "123456789012345.6789", ""}},
        {"c_decimal38", {"12345678901234567890123456789012.345678", "-0.000001", "0.000000", ""}},
        {"c_money", {"-0.5000", "1234567.8900", "922337203685477.5807", ""}},
        {"c_smallmoney", {"-0.5000", "214748.3647", "0.0001", ""}},
        {"c_char", {"AB", "Žluťák", "", ""}},
        {"c_varchar", {"Příliš žluťoučký kůň", "", "ĚŠČŘŽÝÁÍÉÚŮĎŤŇÓ „€“ – ×", ""}},
        {"c_nchar", {"Kůň", "Ελλάδα", "", ""}},
        {"c_nvarchar", {"úpěl ďábelské ódy", "m² € 😀", "mezery", ""}},
        {"c_text", {"Čeština v poli text", "", "ěščřžýáíé", ""}},
        {"c_ntext", {"Kůň v poli ntext", "", "Ελλάδα 😀", ""}},
        {"c_date", {"2024-03-05", "", "1901-01-01", ""}},
        {"c_datetime", {"2024-01-01 00:00:00", "", "1901-01-01", ""}},
        {"c_smalldatetime", {"2024-03-05 14:07:00", "", "2079-06-06 23:59:00", ""}},
        {"c_datetime2", {"2024-03-05 14:07:09", "", "9999-12-31 23:59:59", ""}},
        {"c_datetimeoffset", {"2024-03-05 14:07:09", "2024-01-01 00:30:00", "", ""}},
        {"c_time", {"", "", "", ""}},
        {"c_uniqueidentifier",
         {"\xff\x19\x96\x6f\x86\x8b\x11\xd0\xb4\x2d\x00\xc0\x4f\xc9\x64\xff"s,
          std::string(16, '\0'),
          "\x67\x45\x23\x01\xab\x89\xef\xcd\x01\x23\x45\x67\x89\xab\xcd\xef"s, ""}},
        {"c_varbinary", {"\x00\xff\x10"s, "", "Halvidor", ""}},
        {"c_varchar_max", {"Kůň", "", dlouhy, ""}},
        {"c_nvarchar_max", {"Kůň", "", dlouhy, ""}},
    };
    // The trace names the column in each failure, as all of them share the one EXPECT below.
    for (const auto& o : tabulkaTextu) {
        SCOPED_TRACE(std::string(o.sloupec));
        const auto texty = sloupec(*t, o.sloupec);
        // EXPECT rather than ASSERT, so one run reports every cell that differs. Rows are reported
        // from 1.
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(texty[i], o.texty[i]) << "řádek " << i + 1;
    }
    // Real arrives as 32 bits whether the column allows NULL or not; exact numbers as text.
    EXPECT_TRUE(std::holds_alternative<float>(t->Surove()[0]["c_real"]));
    // The raw variants are checked apart from the texts, since different types could print the
    // same: 0.1 looks alike as float and as double, and only the held type tells them apart.
    EXPECT_TRUE(std::holds_alternative<float>(t->Surove()[0]["c_real_nn"]));
    EXPECT_TRUE(std::holds_alternative<double>(t->Surove()[0]["c_float"]));
    // Money is held as the bytes of its text, so it does not pass through a binary floating
    // number, which could not hold 922337203685477.5807 exactly.
    EXPECT_TRUE(std::holds_alternative<bajty>(t->Surove()[0]["c_money"]));
    EXPECT_TRUE(std::holds_alternative<bool>(t->Surove()[0]["c_bit"]));
    // NULL is its own alternative of the variant, not a zero or an empty string; the two become
    // alike only in text, as in c_varchar, where both rows 2 and 4 print empty.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(t->Surove()[3]["c_int"]));
    // A datetimeoffset keeps its own wall-clock time and offset.
    EXPECT_EQ(std::get<okamzik>(t->Surove()[0]["c_datetimeoffset"]),
              (okamzik{2024, 3, 5, 14, 7, 9, 0, 60}));
    // The fraction is kept in the raw value though the text shows whole seconds. 3 ms is the
    // smallest step datetime can show, and it makes this moment differ from midnight, which is why
    // its text reads 00:00:00 while the bare 1901-01-01 has no time.
    EXPECT_EQ(std::get<okamzik>(t->Surove()[0]["c_datetime"]).nanosekunda, 3'000'000);
    // char and nchar arrive without their padding.
    EXPECT_EQ(std::get<std::string>(t->Surove()[0]["c_char"]), "AB");
    // Compared on the raw value, so the padding must already be gone before hodnota makes any text
    // of it.
    EXPECT_EQ(std::get<std::string>(t->Surove()[0]["c_nchar"]), "Kůň");
}

TEST_F(odbc, kazdyTypHodnoty) {
    auto db = otevri();
    overTypy(db);
}

// The way Microsoft's drivers are spoken to (their keywords, text as UTF-16), tried through
// FreeTDS, which understands enough of it: every value still arrives the same.
TEST_F(odbc, kazdyTypHodnotyCestouMicrosoftu) {
    // Names the driver and its family by hand instead of using vyberOvladac, so the FreeTDS
    // library is loaded but addressed by the rules of the other family.
    auto db = otevriS(pripojeni(), "Data0001", {"FreeTDS", rodinaOvladace::microsoft}, limity{});
    ASSERT_TRUE(db.has_value()) << db.error().zprava;
    overTypy(*db);
}

TEST_F(odbc, sloupceFakturAPolozekVPoradi) {
    auto db = otevri();
    // Both queries take the same pair of dates, so one set of parameters serves invoices and items
    // alike.
    const auto obdobi = parametryObdobi(pulnoc(2024, 1, 1), pulnoc(2024, 12, 31));
    const auto f = dotaz(db, sqlFaktury, obdobi);
    ASSERT_TRUE(f.has_value()) << f.error().zprava;
    const std::vector<std::string> sloupceFaktur = {"Cislo_dokladu",
                                                    "Typ_dokladu",
                                                    "Doklad",
                                                    "Variabilni_symbol",
                                                    "Konstantni_symbol",
                                                    "Specificky_symbol",
                                                    "Kniha",
                                                    "Rok",
                                                    "Text",
                                                    "Komentar",
                                                    "Poznamky",
                                                    "Objednavky",
                                                    "Text_dokladu",
                                                    "Datum",
                                                    "Datum_zdanitelneho_plneni",
                                                    "Datum_splatnosti",
                                                    "Zpusob_uhrady",
                                                    "Misto_plneni",
                                                    "DPH_doklad",
                                                    "Celkem_bez_DPH",
                                                    "Celkem_s_DPH",
                                                    "Zaokrouhleni",
                                                    "Uhrazena_zaloha",
                                                    "Celkem",
                                                    "Uhrazeno",
                                                    "Zbyva_uhradit",
                                                    "Mena",
                                                    "Kurs",
                                                    "Mnozstvi_meny",
                                                    "Celkem_bez_DPH_m",
                                                    "Celkem_s_DPH_m",
                                                    "Celkem_m",
                                                    "Uhrazeno_m",
                                                    "Zbyva_uhradit_m",
                                                    "Uctovani",
                                                    "Uzamceni",
                                                    "Referent",
                                                    "Firma",
                                                    "Nazev_firmy",
                                                    "Jmeno",
                                                    "Adresa",
                                                    "ICO",
                                                    "DIC",
                                                    "E_mail",
                                                    "Telefon",
                                                    "Firma_ulice",
                                                    "Firma_psc",
                                                    "Firma_mesto",
                                                    "Firma_stat",
                                                    "Firma_iso_zeme",
                                                    "Banka",
                                                    "Cislo_uctu",
                                                    "Kod_banky",
                                                    "Posledni_uhrada",
                                                    "Dobropis_k",
                                                    "Datum_aktualizace",
                                                    "Vario_guid"};
    // Comparing the whole list fixes the names, their number and their order, so a column added,
    // dropped or moved in the query fails here.
    EXPECT_EQ(f->Sloupce, sloupceFaktur);
    const auto p = dotaz(db, sqlPolozky, obdobi);
    ASSERT_TRUE(p.has_value()) << p.error().zprava;
    const std::vector<std::string> sloupcePolozek = {
        "Cislo_dokladu",     "Polozka_dokladu",   "Popis",        "Poznamka_polozky",
        "Mnozstvi",          "Mnozstvi_jednotek", "Jednotky",     "Cena_za_jednotku",
        "Cena_bez_DPH",      "DPH_celkem",        "Cena_s_DPH",   "Sazba_DPH",
        "Zdanitelne_plneni", "Kod_DPH_polozky",   "Mena_polozky", "Cena_za_jednotku_m",
        "Cena_bez_DPH_m",    "DPH_celkem_m",      "Cena_s_DPH_m", "Sleva_polozky",
        "Predkontace",       "Stredisko",         "Zakazka"};
    EXPECT_EQ(p->Sloupce, sloupcePolozek);
    // Each row must have one cell per heading, otherwise values would slide under the wrong
    // column. ASSERT stops at the first bad row instead of repeating the failure for every one.
    for (const auto& r : f->Radky()) ASSERT_EQ(r.size(), sloupceFaktur.size());
    // The row identifier arrives as its 36-character text.
    for (const auto& g : sloupec(*f, "Vario_guid")) EXPECT_EQ(g.size(), 36u) << g;
}

// Runs both queries over periods with awkward ends and compares them with what spoctiObdobi
// reports for the same dates: the document numbers in order, the count of items and the sum of
// Celkem.
TEST_F(odbc, hraniceObdobi) {
    // Each period is written twice, as moments for the query and as text for spoctiObdobi. The two
    // forms must name the same days, or the comparison is between different periods.
    struct pripad {
        const char* nazev;
        okamzik od, do_;
        std::string_view odText, doText;
    };
    // Both ends belong to the period: the first case has the same day as start and end and must
    // still find documents. February ends on the 29th in 2024 and on the 28th in 2023.
    const pripad pripady[] = {
        {"jeden den, poslední chvíle roku", pulnoc(2024, 12, 31), pulnoc(2024, 12, 31),
         "2024-12-31", "2024-12-31"},
        {"31. prosinec do dalšího roku", pulnoc(2023, 12, 31), pulnoc(2024, 1, 31), "2023-12-31",
         "2024-01-31"},
        {"konec února přestupného roku", pulnoc(2024, 2, 1), pulnoc(2024, 2, 29), "2024-02-01",
         "2024-02-29"},
        {"konec února", pulnoc(2023, 2, 1), pulnoc(2023, 2, 28), "2023-02-01", "2023-02-28"},
        {"celé generované období", pulnoc(2022, 1, 1), pulnoc(2025, 12, 31), "2022-01-01",
         "2025-12-31"},
        {"doklady z roku 1900 a dříve", pulnoc(1753, 1, 1), pulnoc(1900, 12, 31), "1753-01-01",
         "1900-12-31"},
    };
    auto db = otevri();
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        const auto ocekavano = simTestu::spoctiObdobi("Data0001", p.odText, p.doText);
        ASSERT_TRUE(ocekavano.has_value()) << ocekavano.error();
        const auto obdobi = parametryObdobi(p.od, p.do_);
        const auto f = dotaz(db, sqlFaktury, obdobi);
        ASSERT_TRUE(f.has_value()) << f.error().zprava;
        // Equal lists mean no document is missing, repeated or out of order at either end of the
        // period.
        EXPECT_EQ(sloupec(*f, "Cislo_dokladu"), ocekavano->Cisla);
        const auto pol = dotaz(db, sqlPolozky, obdobi);
        ASSERT_TRUE(pol.has_value()) << pol.error().zprava;
        EXPECT_EQ(static_cast<std::int64_t>(pol->Radky().size()), ocekavano->Polozek);
        // The control sum over the values as the client delivered them.
        EXPECT_EQ(soucet(*f, "Celkem"), ocekavano->Soucet);
        // Without this, a period with no documents would pass by comparing nothing with nothing.
        EXPECT_FALSE(ocekavano->Cisla.empty());
    }
    // Documents dated 1900 or earlier are selected, and their dates print empty.
    const auto stare =
        dotaz(db, sqlFaktury, parametryObdobi(pulnoc(1753, 1, 1), pulnoc(1900, 12, 31)));
    // The last case above has already shown that this period holds documents, so the loop below
    // does check some rows.
    ASSERT_TRUE(stare.has_value());
    for (const auto& d : sloupec(*stare, "Datum")) EXPECT_EQ(d, "");
}

TEST_F(odbc, obdobiBezPolozekMaJenHlavicku) {
    // August 2023 has invoices in the sample data but none of their items. An empty result must
    // still carry its column names, from which the heading is made.
    auto db = otevri();
    const auto obdobi = parametryObdobi(pulnoc(2023, 8, 1), pulnoc(2023, 8, 31));
    const auto f = dotaz(db, sqlFaktury, obdobi);
    const auto p = dotaz(db, sqlPolozky, obdobi);
    ASSERT_TRUE(f.has_value() && p.has_value());
    EXPECT_FALSE(f->Radky().empty());
    EXPECT_TRUE(p->Radky().empty());
    // The same 23 columns that the test of column order lists for items.
    EXPECT_EQ(p->Sloupce.size(), 23u);
}

TEST_F(odbc, prehledyRokuAKnih) {
    // The overviews take a vario and not an open session: they connect by themselves, so a failed
    // login comes back through the same result as a failed query.
    const auto roky = rokyFirmy(pripojeni(), "Data0001");
    ASSERT_TRUE(roky.has_value()) << roky.error().zprava;
    EXPECT_EQ(roky->Sloupce, (std::vector<std::string>{"Rok", "Pocet", "Od_cisla", "Do_cisla"}));
    EXPECT_EQ(sloupec(*roky, "Rok"), (std::vector<std::string>{"2022", "2023", "2024", "2025"}));
    const auto knihy =
        formulareKnih(pripojeni(), "Data0001", pulnoc(1901, 1, 1), pulnoc(2026, 12, 15));
    ASSERT_TRUE(knihy.has_value()) << knihy.error().zprava;
    EXPECT_EQ(knihy->Sloupce, (std::vector<std::string>{"Kniha", "Formular", "Pocet"}));
    const auto formulare = sloupec(*knihy, "Formular");
    // Both kinds must occur in the sample, invoices with no form and invoices with a named one, so
    // the grouping is seen to keep the empty value as a row of its own.
    EXPECT_NE(std::find(formulare.begin(), formulare.end(), ""), formulare.end());
    EXPECT_NE(std::find_if(formulare.begin(), formulare.end(), [](auto& f) { return !f.empty(); }),
              formulare.end());
    // Most invoices first.
    const auto pocty = sloupec(*knihy, "Pocet");
    // Neighbours are compared as numbers, because as text "9" would rank above "10". Equal counts
    // are allowed, and a list of one row has nothing to compare.
    for (std::size_t i = 1; i < pocty.size(); ++i)
        EXPECT_GE(std::stoll(pocty[i - 1]), std::stoll(pocty[i]));
    // An error of opening comes back with no table.
    const auto zadne = rokyFirmy(pripojeni(), "Data0003");
    ASSERT_FALSE(zadne.has_value());
    // Nothing was read before the failure, so there is no partial table, unlike an error that
    // comes in the middle of the rows.
    EXPECT_FALSE(zadne.error().precteno.has_value());
}

TEST_F(odbc, seznamFiremZRegistruAZKatalogu) {
    const auto firmy = pripojeni().firmy();
    ASSERT_TRUE(firmy.has_value()) << firmy.error().zprava;
    // The indexes below need exactly three entries, so a different count ends the test here.
    ASSERT_EQ(firmy->size(), 3u);
    // Number and database name must agree: i = 0 gives company 1 and Data0001, i = 2 gives company
    // 3 and Data0003.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ((*firmy)[i].Cislo, static_cast<std::int64_t>(i + 1));
        EXPECT_EQ((*firmy)[i].Databaze, "Data000" + std::to_string(i + 1));
        EXPECT_FALSE((*firmy)[i].Nazev.empty());
        // A name equal to its own trimmed form has no blanks left at its ends.
        EXPECT_EQ((*firmy)[i].Nazev, std::string(orezBile((*firmy)[i].Nazev)));
    }
    EXPECT_TRUE((*firmy)[0].Pristup);
    EXPECT_TRUE((*firmy)[1].Pristup);
    // A company the user cannot open stays in the list with Pristup false instead of being left
    // out. Opening Data0003 as this user fails in the login test.
    EXPECT_FALSE((*firmy)[2].Pristup);

    // This user gets no list from the register, so the companies come from the server's catalogue.
    // That has no company names, hence the empty Nazev, while numbers and access are still filled
    // in.
    const auto katalog = pripojeni("bezregistru", "bezregistru").firmy();
    ASSERT_TRUE(katalog.has_value()) << katalog.error().zprava;
    ASSERT_EQ(katalog->size(), 3u);
    for (const auto& f : *katalog) EXPECT_EQ(f.Nazev, "");
    EXPECT_EQ((*katalog)[2].Databaze, "Data0003");
    EXPECT_EQ((*katalog)[2].Cislo, 3);
    EXPECT_TRUE((*katalog)[0].Pristup);
    EXPECT_TRUE((*katalog)[1].Pristup);
    EXPECT_FALSE((*katalog)[2].Pristup);
}

// A fetch that fails part-way must not pass for the end of the list: a broken register sends
// the list to the catalogue, a broken catalogue is an error.
TEST_F(odbc, seznamFiremPrerusenyChybou) {
    struct pripad {
        const char* nazev;
        std::string uzivatel;
        std::vector<std::string> poruchy;
        std::vector<std::string> databaze;  // empty: an error is expected
    };
    // Builds a fault such as "error-after:registr:1": the command named registr gives one row and
    // then fails.
    const auto poRadku = [](const char* prikaz) { return "error-after:"s + prikaz + ":1"; };
    const pripad pripady[] = {
        {"registr selže po prvním řádku",
         "demo",
         {poRadku("registr")},
         {"Data0001", "Data0002", "Data0003"}},
        {"katalog selže po prvním řádku", "bezregistru", {poRadku("katalog")}, {}},
        {"registr i katalog selžou", "demo", {poRadku("registr"), poRadku("katalog")}, {}},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        nastavPoruchy(p.poruchy);
        const auto firmy = pripojeni(p.uzivatel, p.uzivatel).firmy();
        // An empty list of databases marks a case in which firmy itself has to fail, with the
        // server's own message in the error.
        if (p.databaze.empty()) {
            EXPECT_FALSE(firmy.has_value()) << firmy->size() << " firem";
            if (!firmy) {
                EXPECT_NE(firmy.error().zprava.find("Divide by zero error encountered."),
                          std::string::npos)
                    << firmy.error().zprava;
            }
            continue;
        }
        EXPECT_TRUE(firmy.has_value()) << firmy.error().zprava;
        // Moves on to the next case instead of ending the test, so one broken case does not hide
        // the others.
        if (!firmy) continue;
        std::vector<std::string> databaze;
        for (const auto& f : *firmy) {
            databaze.push_back(f.Databaze);
            // Empty names show that the rows come from the catalogue. The one row the register
            // gave before it failed must not be mixed in or listed twice.
            EXPECT_EQ(f.Nazev, "");
        }
        EXPECT_EQ(databaze, p.databaze);
    }
}

TEST_F(odbc, chybyPrihlaseniSeZpravouServeru) {
    const auto spatneHeslo = pripojeni("demo", "spatne").otevri("Data0001");
    ASSERT_FALSE(spatneHeslo.has_value());
    EXPECT_NE(spatneHeslo.error().zprava.find("Login failed for user 'demo'."), std::string::npos)
        << spatneHeslo.error().zprava;
    // The error text may be shown to the user, so the password that was tried must not appear in
    // it.
    EXPECT_EQ(spatneHeslo.error().zprava.find("spatne"), std::string::npos);

    // Here the password is right and only the database is closed to the user; the server's
    // sentence has to come through whole, so the two causes can be told apart.
    const auto bezPristupu = pripojeni().otevri("Data0003");
    ASSERT_FALSE(bezPristupu.has_value());
    EXPECT_NE(bezPristupu.error().zprava.find(
                  "Cannot open database \"Data0003\" requested by the login. The login failed."),
              std::string::npos)
        << bezPristupu.error().zprava;
}

TEST_F(odbc, hesloSeZnakySyntaxeSePrihlasi) {
    auto s = pripojeni("zvlastni", zvlastniHeslo).otevri("Data0001");
    ASSERT_TRUE(s.has_value()) << s.error().zprava;
    // A query after the login shows that the session works and not merely that opening it reported
    // no error.
    EXPECT_TRUE(dotaz(*s, sqlRoky).has_value());
    // The same password without its blanks is another password.
    EXPECT_FALSE(pripojeni("zvlastni", std::string(orezBile(zvlastniHeslo))).otevri("Data0001"));
}

// FreeTDS registered under a name of the administrator's choosing is still spoken to as
// FreeTDS: Microsoft's quoting ("}}" for "}") would garble a password that holds a brace.
// unixODBC reads where odbcinst.ini lies once per process, so the check runs in a fresh child
// that has its own odbcinst.ini from the start. Windows keeps its drivers in the registry.
#if !defined(_WIN32)
TEST_F(odbc, ovladacPodJinymJmenemPoznaPodleKnihovny) {
    // The library the system registers for FreeTDS, as odbcinst itself reports it.
    std::string knihovna;
    // Asked before ODBCSYSINI is changed, so the answer describes the system's own registration.
    const auto odbcinst = podpora::spust({"odbcinst", "-q", "-d", "-n", "FreeTDS"});
    for (std::size_t z = 0; z < odbcinst.vystup.size();) {
        const auto k = std::min(odbcinst.vystup.find('\n', z), odbcinst.vystup.size());
        // Takes the rest of the line after "Driver=", which is 7 characters long, and trims it.
        // Other lines of the section, such as Setup, do not match the prefix.
        if (const auto r = std::string_view(odbcinst.vystup).substr(z, k - z);
            r.starts_with("Driver="))
            knihovna = orezBile(r.substr(7));
        z = k + 1;
    }
    // An empty path would give a registration with no library behind it, and the checks in the
    // child would fail for an unrelated reason.
    ASSERT_FALSE(knihovna.empty());
    const fs::path ini = podpora::novaSlozka("halvidor-odbcinst");
    // The section name does not mention FreeTDS, so the family can be recognised only from the
    // library the entry points to.
    podpora::zapisSoubor(ini / "odbcinst.ini", "[SQL Server VARIO]\nDriver=" + knihovna + "\n");

    // In this style the child starts the test program again and runs this test from its beginning,
    // with a server of its own from SetUpTestSuite. The child therefore stops that server itself,
    // because std::exit skips TearDownTestSuite.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("ODBCSYSINI", ini.c_str(), 1);
            setenv("HALVIDOR_ODBC_DRIVER", "SQL Server VARIO", 1);
            bool v = true;
            const auto over = [&](bool podminka, std::string_view co) {
                // Whatever is written here also fails the parent's check, which wants exit code 0
                // and an empty stderr, and GoogleTest prints it as the reason. The length is
                // passed along because a string_view need not end with a zero.
                if (!podminka) std::fprintf(stderr, "%.*s\n", int(co.size()), co.data());
                v = v && podminka;
            };
            over(knihovnaOvladace("SQL Server VARIO") == knihovna, "knihovna nenalezena");
            over(knihovnaOvladace("Žádný takový ovladač").empty(), "neznámý ovladač má knihovnu");
            over(vyberOvladac().rodina == rodinaOvladace::freetds, "rodina podle jména");
            {
                auto s = pripojeni("zvlastni", zvlastniHeslo).otevri("Data0001");
                over(s.has_value(), s ? "" : s.error().zprava);
                if (s) over(dotaz(*s, sqlRoky).has_value(), "dotaz selhal");
            }
            TearDownTestSuite();
            std::error_code e;
            fs::remove_all(ini, e);
            std::exit(v ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "^$");
    // With an error_code remove_all does not throw, so a folder that cannot be removed does not
    // fail the test.
    std::error_code e;
    fs::remove_all(ini, e);
}
#endif

TEST_F(odbc, tvaryServeru) {
    // Three other spellings of this machine, each with the port after the comma: "(local)", a
    // single dot, and the "tcp:" prefix. All must lead to the same server as plain 127.0.0.1.
    for (const std::string& server :
         {"(local)," + std::to_string(port_), ".," + std::to_string(port_),
          "tcp:127.0.0.1," + std::to_string(port_)}) {
        auto s = vario{server, "demo", "demo"}.otevri("Data0001");
        EXPECT_TRUE(s.has_value()) << server << ": " << s.error().zprava;
    }
}

TEST_F(odbc, chybaPoRadcichVratiPrectenePlusChybu) {
    // The server sends seven rows of items and then an error. The period below covers all the
    // generated years, so there are more than seven to send.
    nastavPoruchy({"error-after:polozky:7"});
    auto db = otevri();
    const auto p = dotaz(db, sqlPolozky, parametryObdobi(pulnoc(2022, 1, 1), pulnoc(2025, 12, 31)));
    ASSERT_FALSE(p.has_value());
    EXPECT_NE(p.error().zprava.find("Divide by zero error encountered."), std::string::npos)
        << p.error().zprava;
    // The rows read before the error are handed over inside it. A caller can keep them but cannot
    // take them for a complete result, since has_value is false.
    ASSERT_TRUE(p.error().precteno.has_value());
    EXPECT_EQ(p.error().precteno->Radky().size(), 7u);
}

TEST_F(odbc, prerusenaSpojeniJeChybou) {
    // Here the connection itself is cut after three rows, so there is no server message to look
    // for. What matters is that the end of the connection is not taken for the end of the rows.
    nastavPoruchy({"drop-after:faktury:3"});
    auto db = otevri();
    const auto f = dotaz(db, sqlFaktury, parametryObdobi(pulnoc(2022, 1, 1), pulnoc(2025, 12, 31)));
    ASSERT_FALSE(f.has_value());
    EXPECT_FALSE(f.error().zprava.empty());
}

// The statement time-out ends a statement the server keeps waiting far beyond it: the client
// cancels it, which the server records.
TEST_F(odbc, casovyLimitPrikazu) {
    nastavPoruchy({"delay:roky:120000"});
    // Counts the records of cancelled statements, reading the log again at each call.
    const auto preruseni = [] {
        return std::ranges::count_if(
            dukazy(), [](const nlohmann::json& z) { return z["udalost"] == "preruseni"; });
    };
    // The log may already hold such records, so the test looks for one more than before rather
    // than for exactly one.
    const auto predtim = preruseni();
    auto db = otevriS(pripojeni(), "Data0001", vyberOvladac(), limity{15, 2});
    ASSERT_TRUE(db.has_value()) << db.error().zprava;
    const auto r = dotaz(*db, sqlRoky);
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().zprava.find("Timeout"), std::string::npos) << r.error().zprava;
    // The server writes its record in its own time, possibly after the client has returned, so the
    // log is polled instead of read once.
    EXPECT_TRUE(podpora::cekej([&] { return preruseni() == predtim + 1; }));
}

// A server that accepts the connection but never answers: the login time-out ends the wait.
TEST_F(odbc, mlcenliveServerNaCasovyLimitPrihlaseni) {
    // Comes before the first socket call, because Windows needs its network library started first.
    soket::zapniSit();
    const soket::soket s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // The socket listens but accept is never called. The system completes the TCP connection from
    // the queue by itself, so the client connects and then waits for an answer that does not come.
    ASSERT_EQ(listen(s, 4), 0);
    soket::delka d = sizeof a;
    // The port was left at zero, so bind let the system choose a free one; this reads back which.
    // It is in network byte order, hence ntohs below.
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &d);
    const vario v{"127.0.0.1," + std::to_string(ntohs(a.sin_port)), "demo", "demo"};
    const auto r = otevriS(v, "Data0001", vyberOvladac(), limity{2, 2});
    ASSERT_FALSE(r.has_value());
    // Ended by the time-out, not refused: the server never answers, so nothing else ends it.
    EXPECT_EQ(rozpoznejChybuSql(r.error().zprava).druh, druhChybySql::casovyLimit)
        << r.error().zprava;
    // Closing the socket frees the port, so the same address in v now has no listener.
    soket::zavri(s);

    // Nobody listens at all: refused at once.
    const auto nikdo = v.otevri("Data0001");
    EXPECT_FALSE(nikdo.has_value());
}

// What the client declares in its PRELOGIN: ENCRYPT_OFF (0), "encrypt when the server can",
// never NOT_SUP (2), which would send the password in clear and leave a server that forces
// encryption out of reach. A listener reads the first packet and closes.
TEST_F(odbc, preloginKlientaChceSifrovatKdyzServerUmi) {
    soket::zapniSit();
    const soket::soket s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(s, 4), 0);
    soket::delka d = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &d);
    std::string paket;
    // The thread takes one connection and fills paket, which the test does not read until after
    // join. It has to run beside the client, because otevriS blocks while it waits for a reply.
    std::thread posluchac([&] {
        const soket::soket k = accept(s, nullptr, nullptr);
        char b[4096];
        // One packet: its header says how long it is.
        const auto delka = [&] {
            // The length is big-endian and includes the 8-byte header: bytes 0x00 0x2F mean 47
            // bytes in all. The casts keep a byte above 0x7F from becoming negative.
            return static_cast<std::size_t>(static_cast<std::uint8_t>(paket[2]) << 8 |
                                            static_cast<std::uint8_t>(paket[3]));
        };
        // TCP may deliver the packet in pieces, so reading goes on until the announced length is
        // there. The size is tested first, as delka reads bytes 2 and 3. A closed or failed
        // connection ends the loop with what has arrived.
        while (paket.size() < 8 || paket.size() < delka()) {
            const int n = static_cast<int>(recv(k, b, sizeof b, 0));
            if (n <= 0) break;
            paket.append(b, static_cast<std::size_t>(n));
        }
        soket::zavri(k);
    });
    const vario v{"127.0.0.1," + std::to_string(ntohs(a.sin_port)), "demo", "demo"};
    // The listener closes without a reply, so opening has to fail; the test is after the packet
    // sent before that.
    EXPECT_FALSE(otevriS(v, "Data0001", vyberOvladac(), limity{5, 5}).has_value());
    // Waits for the last write to paket before it is read, and comes before any ASSERT, since
    // leaving the function with an unjoined thread would end the whole program.
    posluchac.join();
    soket::zavri(s);
    // The type byte and the cut after the header below both need a full header.
    ASSERT_GE(paket.size(), 8u);
    EXPECT_EQ(static_cast<std::uint8_t>(paket[0]), 0x12) << "PRELOGIN";
    // The option table: id, offset and length (both big-endian, from the payload's start).
    const std::string_view data = std::string_view(paket).substr(8);
    // Left empty when the option is not found, so a missing option is not mistaken for the value
    // 0.
    std::optional<std::uint8_t> sifrovani;
    // Entries are 5 bytes each and 0xFF closes the table. For an entry 01 00 1A 00 01 the offset
    // is 0x00 << 8 | 0x1A = 26, so the setting is the byte data[26]. The loop stops before an
    // entry that is cut short, and an offset outside the data is ignored.
    for (std::size_t i = 0; i + 5 <= data.size() && data[i] != '\xff'; i += 5) {
        const std::size_t od =
            static_cast<std::uint8_t>(data[i + 1]) << 8 | static_cast<std::uint8_t>(data[i + 2]);
        if (data[i] == 0x01 && od < data.size()) sifrovani = static_cast<std::uint8_t>(data[od]);
    }
    ASSERT_TRUE(sifrovani.has_value()) << "bez volby ENCRYPTION";
    EXPECT_EQ(*sifrovani, 0x00);
}

// Each server setting of encryption: no TLS, TLS for the login only, the whole session in TLS
// (a server that forces it). The program logs in and reads the same invoices and items, and
// the server's record says how the login went.
TEST_F(odbc, prevodVKazdemRezimuSifrovani) {
    using variosim::druhSifrovani;
    const auto ocekavano = simTestu::spoctiObdobi("Data0001", "2024-01-01", "2024-12-31");
    ASSERT_TRUE(ocekavano.has_value()) << ocekavano.error();
    struct pripad {
        druhSifrovani server;
        std::string_view zaznam;  // "sifrovani" of the login in the evidence log
    };
    const pripad pripady[] = {{druhSifrovani::zadne, "zadne"},
                              {druhSifrovani::prihlaseni, "prihlaseni"},
                              {druhSifrovani::vynucene, "cele"}};
    for (const auto& p : pripady) {
        SCOPED_TRACE(std::string(p.zaznam));
        // Each case starts its own server with its own port and log, so v is built from s and not
        // from port_.
        const auto s = simTestu::spustSeSifrovanim(p.server);
        ASSERT_TRUE(s.has_value()) << s.error();
        const vario v{"127.0.0.1," + std::to_string(s->Port), "demo", "demo"};
        const auto firmy = v.firmy();
        ASSERT_TRUE(firmy.has_value()) << firmy.error().zprava;
        EXPECT_EQ(firmy->size(), 3u);
        auto db = v.otevri("Data0001");
        ASSERT_TRUE(db.has_value()) << db.error().zprava;
        const auto obdobi = parametryObdobi(pulnoc(2024, 1, 1), pulnoc(2024, 12, 31));
        const auto f = dotaz(*db, sqlFaktury, obdobi);
        ASSERT_TRUE(f.has_value()) << f.error().zprava;
        EXPECT_EQ(sloupec(*f, "Cislo_dokladu"), ocekavano->Cisla);
        EXPECT_EQ(soucet(*f, "Celkem"), ocekavano->Soucet);
        const auto pol = dotaz(*db, sqlPolozky, obdobi);
        ASSERT_TRUE(pol.has_value()) << pol.error().zprava;
        EXPECT_EQ(static_cast<std::int64_t>(pol->Radky().size()), ocekavano->Polozek);
        std::vector<std::string> zpusoby;
        // Read from this server's log; dukazy would read the suite's.
        const std::string text = podpora::ctiSoubor(s->Log);
        for (std::size_t z = 0; z < text.size();) {
            const std::size_t k = std::min(text.find('\n', z), text.size());
            const auto j = nlohmann::json::parse(text.substr(z, k - z));
            if (j["udalost"] == "prihlaseni") zpusoby.push_back(j["sifrovani"]);
            z = k + 1;
        }
        // Two logins are expected, one by firmy and one by otevri, and both must show the same way
        // of encryption.
        EXPECT_EQ(zpusoby, std::vector<std::string>(2, std::string(p.zaznam)));
    }
}

// The server's own record: every connection declared read-only intent and reported the
// program's name, every statement carried the isolation prefix (the catalogue fall-back alone
// is sent without it), and nothing else was sent.
TEST_F(odbc, dukazyServeruJenCteni) {
    // The calls below send each kind of command the final loop asks for, so the test also holds
    // when it runs alone.
    ASSERT_TRUE(pripojeni().firmy().has_value());
    ASSERT_TRUE(pripojeni("bezregistru", "bezregistru").firmy().has_value());
    ASSERT_TRUE(rokyFirmy(pripojeni(), "Data0002").has_value());
    ASSERT_TRUE(formulareKnih(pripojeni(), "Data0002", pulnoc(2024, 1, 1), pulnoc(2024, 12, 31)));
    {
        // The block closes the session before the log is read.
        auto db = otevri("Data0002");
        const auto obdobi = parametryObdobi(pulnoc(2024, 1, 1), pulnoc(2024, 12, 31));
        ASSERT_TRUE(dotaz(db, sqlFaktury, obdobi).has_value());
        ASSERT_TRUE(dotaz(db, sqlPolozky, obdobi).has_value());
    }
    const auto zaznamy = dukazy();
    int prihlaseni = 0;
    std::set<std::string> druhy;
    // Goes through the records of the whole suite so far, so commands sent by earlier tests have
    // to keep the same rules.
    for (const auto& z : zaznamy) {
        if (z["udalost"] == "prihlaseni") {
            ++prihlaseni;
            EXPECT_EQ(z["jenCteni"], true) << z.dump();
            EXPECT_EQ(z["aplikace"], "Halvidor") << z.dump();
        } else if (z["udalost"] == "prikaz") {
            const std::string text = z["text"];
            const std::string druh = z["druh"];
            druhy.insert(druh);
            // The catalogue query is compared as a whole text, because it has no prefix to check.
            if (druh == "katalog") {
                EXPECT_EQ(text, sqlKatalogFirem);
                continue;
            }
            EXPECT_TRUE(text.starts_with(sqlPredpona)) << text;
            // A closed list: a command of any other kind fails here. The kind typy is allowed
            // because the tests of values send it, but it is not required below.
            EXPECT_TRUE(druh == "registr" || druh == "faktury" || druh == "polozky" ||
                        druh == "roky" || druh == "knihy" || druh == "typy")
                << z.dump();
            EXPECT_EQ(z.dump().find(zvlastniHeslo), std::string::npos);
        }
    }
    // The calls above make at least five logins: two lists of companies, the years, the books and
    // one opened session. Earlier tests may have added more.
    EXPECT_GE(prihlaseni, 5);
    for (const char* druh : {"registr", "katalog", "roky", "knihy", "faktury", "polozky"})
        EXPECT_TRUE(druhy.contains(druh)) << druh;
}

// "host\instance": FreeTDS asks SQL Server Browser on UDP port 1434 for the instance's port.
// A browser that knows the sample server's instance stands in for it here.
TEST_F(odbc, pojmenovanaInstancePresProhlizec) {
    soket::zapniSit();
    const soket::soket u = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(1434);
    // Another run of the suite on this machine holds the port while its own look-up runs; the
    // client asks whoever holds it, so this one waits for the port before it asks.
    ASSERT_TRUE(podpora::cekej([&] {
        return bind(u, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    })) << "UDP 1434 je obsazený";
    // Reads at most four datagrams, skips those that do not ask for this instance, and stops after
    // one answer.
    std::thread prohlizec([u] {
        for (int i = 0; i < 4; ++i) {
            char dotaz[256];
            sockaddr_in od{};
            soket::delka d = sizeof od;
            const auto n =
                recvfrom(u, dotaz, sizeof dotaz, 0, reinterpret_cast<sockaddr*>(&od), &d);
            // Also the way out when the socket is shut down below without a query having come.
            if (n <= 0) return;
            // 0x04 and the instance name: answer with the instance's TCP port.
            if (dotaz[0] != 0x04 ||
                std::string(dotaz + 1, static_cast<std::size_t>(n - 1)).find("VARIO") ==
                    std::string::npos)
                continue;
            // Names and values alternate between semicolons and a double semicolon ends the
            // instance. The client needs the number after tcp, the port of the suite's server.
            const std::string text =
                "ServerName;SIM;InstanceName;VARIO;IsClustered;No;Version;16.0.1000.6;tcp;" +
                std::to_string(port_) + ";;";
            std::string odpoved = "\x05";
            // The length goes low byte first, unlike in the PRELOGIN packet: 300 is 0x012C and is
            // sent as 2C 01.
            odpoved += static_cast<char>(text.size() & 0xFF);
            odpoved += static_cast<char>(text.size() >> 8);
            odpoved += text;
            sendto(u, odpoved.data(), static_cast<int>(odpoved.size()), 0,
                   reinterpret_cast<sockaddr*>(&od), d);
            return;
        }
    });
    // No port is given, so the client can reach the server only with the port from the answer
    // above.
    auto s = vario{"127.0.0.1\\VARIO", "demo", "demo"}.otevri("Data0001");
    // Wakes the thread if it still waits in recvfrom, as otherwise join might not return. The
    // checks come after join, because a failed ASSERT would leave with the thread still running.
    shutdown(u, soket::obeStrany);
    soket::zavri(u);
    prohlizec.join();
    ASSERT_TRUE(s.has_value()) << s.error().zprava;
    EXPECT_TRUE(dotaz(*s, sqlRoky).has_value());
}
