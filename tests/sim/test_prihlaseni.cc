// SPDX-License-Identifier: GPL-3.0-or-later
// Logins, faults for tests and the evidence log, through the real client.

#include <fmt/format.h>

#include "dotazy.hh"
#include "odbc.hh"
#include "podpora.hh"
#include "priciny.hh"
#include "server_testu.hh"

using namespace zaklad;
using namespace sql;

namespace {

// Drives the server through ODBC and checks what the client is told against what the server writes
// to its log. The fixtures share the inherited server: tests either use it as set up, restart it
// with other settings through spust, or plant faults in it while it runs. Period statements go
// through sObdobim, which turns ODBC's positional markers into the variables that the statements
// use. The log is read after the client's work, and its records are compared in order.
const std::string odPar = "20240101", doPar = "20250101";

// The first marker fills @od and the second @do, so callers pass the values in that order. The
// prefix has to stay in front, because the log test checks that each statement starts with it.
std::string sObdobim(std::string_view sql) {
    return fmt::format("{}DECLARE @od varchar(8) = ?; DECLARE @do varchar(8) = ?; {}", sqlPredpona,
                       sql);
}

class prihlaseni : public test::sBezicimServerem {};

TEST_F(prihlaseni, odmitnutiNesouTextySqlServeru) {
    struct pripad {
        std::string_view nazev;
        std::string uzivatel, heslo, databaze;
        // Number and ending of each error that the client must receive.
        std::vector<std::pair<SQLINTEGER, std::string>> chyby;  // empty: logs in
    };
    const std::string nelze3 =
        "Cannot open database \"Data0003\" requested by the login. The login failed.";
    // The rows show that the user name ignores case while the password does not, and that a wrong
    // password and an unknown user give the same error number. A database the user has no right to
    // is refused with 4060, as is one that does not exist.
    const pripad pripady[] = {
        {"správně", "demo", "demo", "Data0001", {}},
        {"jméno bez ohledu na velikost", "DEMO", "demo", "Data0002", {}},
        {"archiv", "demo", "demo", "Data5001", {}},
        {"registr", "demo", "demo", "Firmy", {}},
        {"master", "bezregistru", "bezregistru", "master", {}},
        {"špatné heslo", "demo", "Demo", "Data0001", {{18456, "Login failed for user 'demo'."}}},
        {"neznámý uživatel",
         "nikdo",
         "demo",
         "Data0001",
         {{18456, "Login failed for user 'nikdo'."}}},
        {"cizí firma",
         "demo",
         "demo",
         "Data0003",
         {{4060, nelze3}, {18456, "Login failed for user 'demo'."}}},
        {"neexistující databáze",
         "demo",
         "demo",
         "Data0999",
         {{4060, "Cannot open database \"Data0999\" requested by the login. The login failed."}}},
        {"registr bez práva",
         "bezregistru",
         "bezregistru",
         "Firmy",
         {{4060, "Cannot open database \"Firmy\" requested by the login. The login failed."}}},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        test::spojeni s;
        const bool ok = s.pripoj(test::retezec(port_, p.databaze, p.uzivatel, p.heslo));
        // Fatal, so the search for errors below does not run for a login that went the wrong way.
        ASSERT_EQ(ok, p.chyby.empty()) << (s.chyby().empty() ? "" : s.chyby().front().Text);
        for (const auto& [cislo, text] : p.chyby) {
            // Searched by number, not by place, since the driver may report other diagnostics as
            // well. The text is compared at its end because ODBC drivers put their own bracketed
            // prefix before the server's words.
            const auto it = std::find_if(s.chyby().begin(), s.chyby().end(),
                                         [&](const test::diagnoza& d) { return d.Cislo == cislo; });
            ASSERT_NE(it, s.chyby().end()) << cislo;
            EXPECT_TRUE(it->Text.ends_with(text)) << it->Text;
        }
    }
}

// A driver that declares it cannot encrypt (FreeTDS with Encryption=off) against a server that
// forces encryption: refused with SQL Server's error, whichever way the driver went on, which
// the program words in Czech. The same driver with "request", as the program connects, logs in.
TEST_F(prihlaseni, vynuceneSifrovaniOdmitneKlientaBezNej) {
    variosim::nastaveni n;
    n.Data = test::data();
    n.Sifrovani = variosim::druhSifrovani::vynucene;
    // The server has to be restarted with the new setting before anyone connects, as the
    // encryption answer is given at the very start of a connection.
    spust(n);
    test::spojeni bez;
    ASSERT_FALSE(bez.pripoj(test::retezec(port_, "Data0001", "demo", "demo", ";Encryption=off")));
    std::string text;
    // Joins the diagnostics into one text, as in "A; B". The whole of it is passed to
    // rozpoznejChybuSql, and the expected Czech message quotes it unchanged in brackets.
    for (const auto& d : bez.chyby()) text += (text.empty() ? "" : "; ") + d.Text;
    EXPECT_TRUE(bez.chyby().front().Cislo == 17835) << text;
    const auto p = rozpoznejChybuSql(text);
    EXPECT_EQ(p.druh, druhChybySql::sifrovani);
    EXPECT_EQ(p.text, "server vyžaduje šifrované spojení (" + text + ")");
    EXPECT_NE(text.find("Encryption is required to connect to this server but the client library "
                        "does not support encryption"),
              std::string::npos);
    // The general advice about connecting must not be offered for this kind of error.
    EXPECT_FALSE(radaPripojeniPlati(p.druh));

    test::spojeni s;
    ASSERT_TRUE(s.pripoj(test::retezec(port_, "Data0001", "demo", "demo")));
    EXPECT_EQ(s.dotaz(std::string(variosim::sqlTypy)).Radky.size(), 4u);
    const auto l = log();
    // One record for the refused login, one for the accepted login and one for the statement. The
    // exact count also shows that the refusal was logged once.
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0]["chyba"], 17835);
    EXPECT_EQ(l[1]["sifrovani"], "cele");
}

TEST_F(prihlaseni, loginyZPrikazoveRadky) {
    const auto l = variosim::ctiPrihlaseni("ucetni:tajne:Data0002,-Firmy");
    ASSERT_TRUE(l);
    variosim::nastaveni n;
    n.Data = test::data();
    // Assigning the list replaces the default logins instead of adding to them, which the attempt
    // as demo below confirms.
    n.Prihlaseni = {*l};
    spust(n);
    test::spojeni s;
    ASSERT_TRUE(s.pripoj(test::retezec(port_, "Data0002", "ucetni", "tajne")));
    // The login lists -Firmy, so it may open Data0002 but reading the company register from there
    // fails with 916. The refusal comes with the statement, not with the connection.
    EXPECT_EQ(s.dotaz(std::string(sqlRegistrFirem)).Chyby.front().Cislo, 916);
    test::spojeni jinam;
    EXPECT_FALSE(jinam.pripoj(test::retezec(port_, "Data0001", "ucetni", "tajne")));
    test::spojeni demo;
    EXPECT_FALSE(
        demo.pripoj(test::retezec(port_, "Data0002", "demo", "demo")));  // defaults replaced
    // An entry without a colon has no password or databases and is refused when parsed.
    EXPECT_FALSE(variosim::ctiPrihlaseni("jenjmeno"));
}

class poruchy : public test::sBezicimServerem {
protected:
    // Changes the faults of a running server. Tests call it with a client already connected, so
    // the new list has to take effect for open connections too.
    void sPoruchou(std::vector<variosim::porucha> p) { server_->nastavPoruchy(std::move(p)); }
};

TEST_F(poruchy, chybaPoRadcichZasahneJenVybranyPrikaz) {
    struct pripad {
        // prikaz selects the statement to fail, either by the name the server gives it or by a
        // piece of its text, as in the third row.
        std::string_view nazev, prikaz;
        std::string sql;
        bool obdobi;
    };
    const pripad pripady[] = {
        {"položky přes sp_executesql", "polozky", sObdobim(sqlPolozky), true},
        {"roky jako dávka", "roky", std::string(sqlPredpona) + std::string(sqlRoky), false},
        {"podle kusu textu", "FROM sim_typy", std::string(variosim::sqlTypy), false},
    };
    test::spojeni s;
    ASSERT_TRUE(s.pripoj(test::retezec(port_, "Data0001", "demo", "demo")));
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        sPoruchou({{.Druh = variosim::druhPoruchy::chybaPoRadcich,
                    .Prikaz = std::string(p.prikaz),
                    .Radku = 2}});
        // Values are passed just where the statement has markers; the other two statements have
        // none to bind.
        const auto par =
            p.obdobi ? std::vector<std::string>{odPar, doPar} : std::vector<std::string>{};
        const auto v = s.dotaz(p.sql, par);
        // Rows sent before the error must still reach the client, so a result can hold rows and be
        // marked as failed at once. Code that looks at the row count alone would take these two
        // rows for a full answer.
        EXPECT_EQ(v.Radky.size(), 2u);
        ASSERT_TRUE(v.Selhalo);
        ASSERT_FALSE(v.Chyby.empty());
        EXPECT_EQ(v.Chyby.front().Cislo, 8134);
        EXPECT_EQ(v.Chyby.front().Stav, "22012");
        EXPECT_TRUE(v.Chyby.front().Text.ends_with("Divide by zero error encountered."));
        // The invoice statement is not selected and runs whole on the same connection.
        const auto f = s.dotaz(sObdobim(sqlFaktury), {odPar, doPar});
        EXPECT_FALSE(f.Selhalo);
        // More than two rows shows that the fault's limit was not applied to this statement.
        EXPECT_GT(f.Radky.size(), 2u);
    }
}

TEST_F(poruchy, odpojeniPoRadcich) {
    sPoruchou(
        {{.Druh = variosim::druhPoruchy::odpojeniPoRadcich, .Prikaz = "faktury", .Radku = 3}});
    test::spojeni s;
    ASSERT_TRUE(s.pripoj(test::retezec(port_, "Data0001", "demo", "demo")));
    // Unlike the fault that sends an error after some rows, this one ends the connection. The
    // client keeps the three rows it has and learns of the failure when it asks for more.
    const auto v = s.dotaz(sObdobim(sqlFaktury), {odPar, doPar});
    EXPECT_EQ(v.Radky.size(), 3u);
    EXPECT_TRUE(v.Selhalo);
    EXPECT_TRUE(s.dotaz(std::string(variosim::sqlTypy)).Selhalo);  // that connection is gone
    test::spojeni dalsi;                                           // the server is not
    ASSERT_TRUE(dalsi.pripoj(test::retezec(port_, "Data0001", "demo", "demo")));
    EXPECT_EQ(dalsi.dotaz(std::string(variosim::sqlTypy)).Radky.size(), 4u);
}

TEST_F(poruchy, zpozdeniPrerusiCasovyLimitKlienta) {
    sPoruchou({{.Druh = variosim::druhPoruchy::zpozdeni,
                .Prikaz = "roky",
                .Zpozdeni = std::chrono::seconds(30)}});
    test::spojeni s;
    ASSERT_TRUE(s.pripoj(test::retezec(port_, "Data0001", "demo", "demo")));
    // The limit is far shorter than the 30 second delay, so the client gives up first and its
    // driver sends the attention. HYT00 is ODBC's state for an expired timeout.
    s.casDotazu = 1;
    const auto v = s.dotaz(std::string(sqlPredpona) + std::string(sqlRoky));
    ASSERT_TRUE(v.Selhalo);
    ASSERT_FALSE(v.Chyby.empty());
    EXPECT_EQ(v.Chyby.front().Stav, "HYT00");
    // The attention was acknowledged, so the connection still works.
    EXPECT_EQ(s.dotaz(std::string(variosim::sqlTypy)).Radky.size(), 4u);
    bool preruseni = false;
    // Gathers over all records, because the statement run after the interruption is logged as
    // well.
    for (const auto& z : log()) preruseni |= z["udalost"] == "preruseni";
    EXPECT_TRUE(preruseni);
}

TEST_F(poruchy, zavreniKurzoruUprostredVysledku) {
    test::spojeni s;
    ASSERT_TRUE(s.pripoj(test::retezec(port_, "Data0001", "demo", "demo")));
    // The last argument stops reading after one row, so the rest of a large result is still on its
    // way when the cursor is closed.
    const auto v = s.dotaz(sObdobim(sqlPolozky), {"20220101", "20260101"}, 1);
    EXPECT_EQ(v.Radky.size(), 1u);
    const auto f = s.dotaz(sObdobim(sqlFaktury), {odPar, doPar});
    EXPECT_FALSE(f.Selhalo);
    // The exact number proves that no rows of the abandoned result were taken for rows of this
    // one. The dates name the same year as odPar and doPar, whose end is the first day after the
    // period.
    EXPECT_EQ(
        f.Radky.size(),
        variosim::spoctiObdobi(test::data(), "Data0001", "2024-01-01", "2024-12-31")->Cisla.size());
}

TEST_F(poruchy, odmitnutePrihlaseniJednou) {
    // For this kind of fault Prikaz holds the user name. Kolikrat limits it to one login, so the
    // second attempt with the same details succeeds.
    sPoruchou(
        {{.Druh = variosim::druhPoruchy::odmitnutiPrihlaseni, .Prikaz = "demo", .Kolikrat = 1}});
    test::spojeni a;
    EXPECT_FALSE(a.pripoj(test::retezec(port_, "Data0001", "demo", "demo")));
    ASSERT_FALSE(a.chyby().empty());
    EXPECT_EQ(a.chyby().front().Cislo, 18456);
    test::spojeni b;
    EXPECT_TRUE(b.pripoj(test::retezec(port_, "Data0001", "demo", "demo")));
}

TEST_F(poruchy, zapisPoruchZPrikazoveRadky) {
    struct pripad {
        // The text is a kind followed by fields separated by colons, with an optional last field
        // such as x2 for the number of uses. For the rows that are not valid, the remaining
        // members are there just to fill the table and are not compared.
        std::string_view zapis;
        bool platny;
        variosim::druhPoruchy druh;
        std::string_view prikaz;
        std::int64_t radku;
        int kolikrat;
    };
    using enum variosim::druhPoruchy;
    const pripad pripady[] = {
        {"error-after:polozky:100", true, chybaPoRadcich, "polozky", 100, 0},
        {"drop-after:faktury:10:x2", true, odpojeniPoRadcich, "faktury", 10, 2},
        {"delay:faktury:3000", true, zpozdeni, "faktury", 0, 0},
        {"refuse-login", true, odmitnutiPrihlaseni, "", 0, 0},
        {"refuse-login:demo:x1", true, odmitnutiPrihlaseni, "demo", 0, 1},
        {"error-after:polozky", false, chybaPoRadcich, "", 0, 0},
        {"error-after:polozky:-1", false, chybaPoRadcich, "", 0, 0},
        {"explode:polozky:1", false, chybaPoRadcich, "", 0, 0},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.zapis);
        const auto v = variosim::ctiPoruchu(p.zapis);
        // Fatal, so a row with the wrong validity stops here before v is used.
        ASSERT_EQ(v.has_value(), p.platny);
        if (!v) continue;
        EXPECT_EQ(v->Druh, p.druh);
        EXPECT_EQ(v->Prikaz, p.prikaz);
        EXPECT_EQ(v->Kolikrat, p.kolikrat);
        // The third field means milliseconds for a delay and goes to Zpozdeni; for the other kinds
        // with such a field it is a number of rows. The 0 in the table's delay row is therefore
        // not compared.
        if (p.druh == zpozdeni) {
            EXPECT_EQ(v->Zpozdeni, std::chrono::milliseconds(3000));
        } else {
            EXPECT_EQ(v->Radku, p.radku);
        }
    }
}

class dukaz : public test::sBezicimServerem {};

// A session shaped like the program's: the company list on master, then the period statements.
TEST_F(dukaz, logUkazujeJenCteniPredponuAParametry) {
    {
        // Each session has its own block, so the first connection is closed before the second
        // opens and the order of records is fixed.
        test::spojeni m;
        ASSERT_TRUE(m.pripoj(test::retezec(port_, "master", "demo", "demo")));
        EXPECT_FALSE(m.dotaz(std::string(sqlRegistrFirem)).Selhalo);
    }
    {
        test::spojeni d;
        ASSERT_TRUE(d.pripoj(test::retezec(port_, "Data0001", "demo", "demo")));
        EXPECT_FALSE(d.dotaz(sObdobim(sqlFaktury), {odPar, doPar}).Selhalo);
        EXPECT_FALSE(d.dotaz(sObdobim(sqlPolozky), {odPar, doPar}).Selhalo);
        EXPECT_FALSE(d.dotaz(std::string(sqlPredpona) + std::string(sqlRoky)).Selhalo);
        EXPECT_FALSE(d.dotaz(sObdobim(sqlKnihy), {odPar, doPar}).Selhalo);
    }
    const auto zaznamy = log();
    std::vector<std::string> udalosti;
    for (const auto& z : zaznamy) {
        // Shortens a record to its event and subject, for example "prikaz:faktury" or
        // "prihlaseni:master", so the whole session can be compared as one list.
        udalosti.push_back(z["udalost"].get<std::string>() + ":" +
                           (z["udalost"] == "prikaz" ? z["druh"].get<std::string>()
                                                     : z["databaze"].get<std::string>()));
        if (z["udalost"] == "prihlaseni") {
            EXPECT_EQ(z["aplikace"], "Halvidor");
            EXPECT_EQ(z["jenCteni"], true);
            EXPECT_EQ(z["uzivatel"], "demo");
            EXPECT_FALSE(z.dump().contains("\"demo\",\"heslo\""));
        } else {
            EXPECT_TRUE(z["text"].get<std::string>().starts_with(sqlPredpona)) << z["text"];
            // The yearly summary and the company register take no period. They arrive as plain
            // batches, with an empty rpc and no parameters, while the rest come through
            // sp_executesql with both dates.
            const bool obdobi = z["druh"] != "roky" && z["druh"] != "registr";
            EXPECT_EQ(z["rpc"], obdobi ? "sp_executesql" : "");
            EXPECT_EQ(z["parametry"],
                      obdobi ? nlohmann::json({odPar, doPar}) : nlohmann::json::array());
        }
    }
    // Nothing else reached the server: FreeTDS sends no statements of its own here.
    EXPECT_EQ(udalosti, (std::vector<std::string>{
                            "prihlaseni:master", "prikaz:registr", "prihlaseni:Data0001",
                            "prikaz:faktury", "prikaz:polozky", "prikaz:roky", "prikaz:knihy"}));
    EXPECT_FALSE(podpora::ctiSoubor(log_).contains("PWD")) << "no password in the log";
}

// Whatever the clients send, the data files stay as they were.
TEST_F(dukaz, dataSeNemeni) {
    // Maps each file name to its full contents, so comparing two snapshots finds changed, added
    // and missing files.
    auto obsah = [] {
        std::map<std::string, std::string> m;
        for (const auto& e : std::filesystem::directory_iterator(test::data()))
            m[e.path().filename().string()] = podpora::ctiSoubor(e.path());
        return m;
    };
    const auto pred = obsah();
    test::spojeni s;
    ASSERT_TRUE(s.pripoj(test::retezec(port_, "Data0001", "demo", "demo")));
    // Covers changes to rows and to table structure, and a procedure call. Each has to come back
    // as an error, and the invoice query below shows that the connection is still usable after all
    // the refusals.
    for (const char* sql :
         {"DELETE FROM Doklady", "UPDATE Doklady SET Celkem = 0", "DROP TABLE Polozky_dokladu",
          "INSERT INTO Knihy VALUES ('x', 'y')", "TRUNCATE TABLE Firmy",
          "EXEC sp_rename 'Doklady', 'Stare'", "CREATE TABLE t (a int)"})
        EXPECT_TRUE(s.dotaz(sql).Selhalo) << sql;
    EXPECT_FALSE(s.dotaz(sObdobim(sqlFaktury), {odPar, doPar}).Selhalo);
    EXPECT_EQ(obsah(), pred);
    // The server was already running at the first snapshot, so a journal file present by then
    // would be in both and the comparison would miss it. The fixed count catches that case.
    EXPECT_EQ(pred.size(), 5u);  // Firmy, Data0001-0003, Data5001: no journal or WAL files appeared
}

}  // namespace
