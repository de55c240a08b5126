// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <map>

#include "vario_impl.hh"

using namespace zaklad;
using namespace sql;

namespace {

// Independent readers of connection strings as each driver family reads them: key=value pairs
// split at ";". Microsoft's drivers: a value in braces may hold anything, "}}" standing for "}".
// FreeTDS: a value in braces runs to the first "};" and is taken as it stands.
std::vector<std::pair<std::string, std::string>> rozeber(std::string_view s,
                                                         rodinaOvladace rodina) {
    // A list rather than a map, so that a key given twice is still visible to klice.
    std::vector<std::pair<std::string, std::string>> dvojice;
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t rovna = s.find('=', i);
        // Text left over without an equals sign is no pair and ends the reading.
        if (rovna == std::string_view::npos) break;
        std::string klic(s.substr(i, rovna - i));
        i = rovna + 1;
        std::string hodnota;
        if (i < s.size() && s[i] == '{' && rodina == rodinaOvladace::freetds) {
            // The search starts behind the opening brace, and a lone closing brace does not end
            // the value: {a}b}; reads as a}b. Without the closing pair the value takes all the
            // rest.
            const std::size_t konec = s.find("};", i + 1);
            const std::size_t k = konec == std::string_view::npos ? s.size() : konec;
            hodnota = std::string(s.substr(i + 1, k - i - 1));
            // Steps over the brace and stops at the semicolon, which the common step below skips
            // for all three forms.
            i = konec == std::string_view::npos ? s.size() : konec + 1;
        } else if (i < s.size() && s[i] == '{') {
            for (++i; i < s.size(); ++i) {
                if (s[i] == '}') {
                    // A doubled brace gives one and the value goes on: {a}}b} reads as a}b. The
                    // extra step here and the loop's own together pass both braces.
                    if (i + 1 < s.size() && s[i + 1] == '}') {
                        hodnota += '}';
                        ++i;
                        continue;
                    }
                    // Leaving the loop by break skips its increment, so the closing brace has to
                    // be passed here.
                    ++i;
                    break;
                }
                hodnota += s[i];
            }
        } else {
            const std::size_t strednik = s.find(';', i);
            // When no semicolon follows, the length is a huge number, which substr cuts to the end
            // of the string.
            hodnota = std::string(s.substr(i, strednik - i));
            i = strednik == std::string_view::npos ? s.size() : strednik;
        }
        if (i < s.size() && s[i] == ';') ++i;
        dvojice.emplace_back(std::move(klic), std::move(hodnota));
    }
    return dvojice;
}

const ovladac freetds{"FreeTDS", rodinaOvladace::freetds};
const ovladac microsoft{"ODBC Driver 18 for SQL Server", rodinaOvladace::microsoft};

// Builds the string with the code under test and reads it back with rozeber, so the tests compare
// what a driver would see and not how the values were quoted. It also checks that the string ends
// with a semicolon and that no key repeats.
std::map<std::string, std::string> klice(const ovladac& o, const vario& v, std::string_view db) {
    const auto r = retezecSpojeni(o, v, db);
    EXPECT_TRUE(r.has_value()) << r.error().zprava;
    // A failed EXPECT does not end the function, and an expected without a value must not be
    // dereferenced below.
    if (!r) return {};
    EXPECT_TRUE(r->ends_with(";"));
    std::map<std::string, std::string> m;
    for (auto& [k, h] : rozeber(*r, o.rodina)) {
        EXPECT_FALSE(m.contains(k)) << "klíč dvakrát: " << k;
        m[k] = h;
    }
    return m;
}

}  // namespace

TEST(retezecSpojeni, freetdsMaSvojeKlice) {
    const auto m = klice(freetds, {"127.0.0.1,1433", "demo", "tajne"}, "Data0001");
    // The whole map is compared, so an unexpected extra key fails the test just as a missing one
    // does. The port typed after the comma has become a key of its own.
    const std::map<std::string, std::string> ocekavano = {
        {"Driver", "FreeTDS"},     {"Server", "127.0.0.1"}, {"Port", "1433"},
        {"Database", "Data0001"},  {"APP", "Halvidor"},     {"ApplicationIntent", "ReadOnly"},
        {"Encryption", "request"}, {"TDS_Version", "7.4"},  {"ClientCharset", "UTF-8"},
        {"UID", "demo"},           {"PWD", "tajne"},
    };
    EXPECT_EQ(m, ocekavano);
}

TEST(retezecSpojeni, microsoftMaSvojeKlice) {
    const auto m = klice(microsoft, {"SERVER\\SQLVARIO", "demo", "x"}, "Data0002");
    // The backslash and instance name stay in Server, and encryption is set through keys other
    // than those for FreeTDS.
    const std::map<std::string, std::string> ocekavano = {
        {"Driver", "ODBC Driver 18 for SQL Server"},
        {"Server", "SERVER\\SQLVARIO"},
        {"Database", "Data0002"},
        {"APP", "Halvidor"},
        {"ApplicationIntent", "ReadOnly"},
        {"Encrypt", "no"},
        {"TrustServerCertificate", "yes"},
        {"UID", "demo"},
        {"PWD", "x"},
    };
    EXPECT_EQ(m, ocekavano);
}

TEST(retezecSpojeni, tvaryServeruProFreetds) {
    struct pripad {
        // An empty ocekavanyPort means that the string must have no Port key at all, not an empty
        // one.
        std::string server, ocekavanyServer, ocekavanyPort;
    };
    const pripad pripady[] = {
        {"vario-db", "vario-db", ""},
        {".", "localhost", ""},
        {"(local)", "localhost", ""},
        {"(LOCAL)\\SQLVARIO", "localhost\\SQLVARIO", ""},
        {".\\SQLVARIO", "localhost\\SQLVARIO", ""},
        {"SERVER\\SQLVARIO", "SERVER\\SQLVARIO", ""},
        {"SERVER,1433", "SERVER", "1433"},
        {"tcp:10.0.0.5,1500", "10.0.0.5", "1500"},
        {"(local),1433", "localhost", "1433"},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.server);
        const auto m = klice(freetds, {p.server, "u", "p"}, "Data0001");
        EXPECT_EQ(m.at("Server"), p.ocekavanyServer);
        if (p.ocekavanyPort.empty())
            EXPECT_FALSE(m.contains("Port"));
        else
            EXPECT_EQ(m.at("Port"), p.ocekavanyPort);
    }
    // Microsoft's drivers take every form as typed.
    for (const auto& p : pripady)
        EXPECT_EQ(klice(microsoft, {p.server, "u", "p"}, "D").at("Server"), p.server);
}

TEST(retezecSpojeni, hodnotaNemuzeUkoncitKlicAniPridatVlastni) {
    // Values made of characters that separate, open or close something in a connection string.
    // None contains a closing brace followed by a semicolon; that pair is tried separately below.
    // A value of one closing brace reads back from {}}; with FreeTDS but needs {}}}; with
    // Microsoft's drivers.
    const std::string zle[] = {
        "a;UID=sa",
        "x}PWD=y",
        "}}}",
        "{",
        "\"uvozovky\"",
        " mezery kolem ",
        "=",
        ";;",
        "}",
        "a}b;c{d=e\"f",
        "Příliš žluťoučký kůň",
        "končí }",
        "{}",
    };
    for (const auto& ovl : {freetds, microsoft}) {
        for (const auto& h : zle) {
            SCOPED_TRACE(h);
            // The same text serves as account, password and database, so all three places are
            // tried at once.
            const auto m = klice(ovl, vario{"srv", h, h}, h);
            EXPECT_EQ(m.at("UID"), h);
            EXPECT_EQ(m.at("PWD"), h);
            EXPECT_EQ(m.at("Database"), h);
            // A value that broke out would add a key or swallow one. FreeTDS has ten here, one
            // fewer than in freetdsMaSvojeKlice, since srv has no port.
            EXPECT_EQ(m.size(), ovl.rodina == rodinaOvladace::freetds ? 10u : 9u);
        }
    }
    // FreeTDS cannot carry "};" inside a value: refused, and the error does not show the value.
    for (const auto& v : {vario{"srv", "demo", "ab};PWD=x"}, vario{"srv", "x};APP=y", "p"}}) {
        const auto r = retezecSpojeni(freetds, v, "Data0001");
        ASSERT_FALSE(r.has_value());
        // These are the beginnings of the refused password and the refused account, so neither may
        // be quoted in the message.
        EXPECT_EQ(r.error().zprava.find("ab}"), std::string::npos);
        EXPECT_EQ(r.error().zprava.find("x}"), std::string::npos);
        // Microsoft's drivers can take the same values, because doubling the brace keeps it from
        // closing the value.
        EXPECT_TRUE(retezecSpojeni(microsoft, v, "Data0001").has_value());
    }
}

TEST(retezecSpojeni, prihlaseniWindowsBezUctuAHesla) {
    for (const auto& ovl : {freetds, microsoft}) {
        // An empty account selects the Windows login, even when a password was typed.
        const std::string r = *retezecSpojeni(ovl, {"srv", "", "napsane heslo"}, "Data0001");
        const auto m = klice(ovl, {"srv", "", "napsane heslo"}, "Data0001");
        EXPECT_FALSE(m.contains("UID"));
        EXPECT_FALSE(m.contains("PWD"));
        // Searched in the raw string, because a look at the PWD key alone would miss the password
        // under another key.
        EXPECT_EQ(r.find("napsane heslo"), std::string::npos);
        EXPECT_TRUE(m.contains("Trusted_Connection"));
    }
    // An empty password is passed as an empty value.
    EXPECT_TRUE(retezecSpojeni(freetds, {"srv", "demo", ""}, "D")->ends_with(";PWD={};"));
    // With at(), a missing PWD key throws, so this tells an empty password from one that was left
    // out.
    EXPECT_EQ(klice(microsoft, {"srv", "demo", ""}, "D").at("PWD"), "");
}

TEST(rodinaOvladace, podleKnihovnyAJinakPodleJmena) {
    struct pripad {
        std::string_view knihovna, jmeno;
        rodinaOvladace rodina;
    };
    // In the first four rows no library is known and the name decides; it may itself be a path to
    // the library. In the others the library's file name wins even over a name that says the
    // opposite, as with libtdsodbc.so registered as SQL Server.
    const pripad pripady[] = {
        {"", "FreeTDS", rodinaOvladace::freetds},
        {"", "/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so", rodinaOvladace::freetds},
        {"", "ODBC Driver 17 for SQL Server", rodinaOvladace::microsoft},
        {"", "SQL Server", rodinaOvladace::microsoft},
        {"libtdsodbc.so", "SQL Server", rodinaOvladace::freetds},
        {"/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so", "Tabulky", rodinaOvladace::freetds},
        {"C:\\FreeTDS\\bin\\tdsodbc.dll", "SQL Server", rodinaOvladace::freetds},
        {"/opt/microsoft/msodbcsql18/lib64/libmsodbcsql-18.3.so.2.1", "FreeTDS",
         rodinaOvladace::microsoft},
        {"C:\\WINDOWS\\system32\\sqlsrv32.dll", "SQL Server", rodinaOvladace::microsoft},
        // Only the file name counts, not the folders it lies in.
        {"/opt/freetds/lib/libmsodbcsql-18.so", "FreeTDS", rodinaOvladace::microsoft},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(std::string(p.knihovna) + " | " + std::string(p.jmeno));
        EXPECT_EQ(rodinaZKnihovny(p.knihovna, p.jmeno), p.rodina);
    }
}

TEST(textDavky, predponaADeklaraceParametru) {
    // The isolation level is set in front of the query even when there are no parameters.
    EXPECT_EQ(*textDavky("SELECT 1", {}),
              "SET TRANSACTION ISOLATION LEVEL READ UNCOMMITTED; SELECT 1");
    // Values do not appear in the text: each parameter is declared from a question mark, in the
    // order of the list, so they must be bound in that same order. The length 8 fits the eight
    // characters of 20240101.
    EXPECT_EQ(*textDavky("SELECT @od, @do", {{"od", "20240101"}, {"do", "20250101"}}),
              "SET TRANSACTION ISOLATION LEVEL READ UNCOMMITTED; "
              "DECLARE @od varchar(8) = ?; DECLARE @do varchar(8) = ?; SELECT @od, @do");
    // A parameter's name is written into the SQL text itself, where no question mark can stand for
    // it. So an empty name, a leading digit, a blank, a quote or a semicolon makes textDavky
    // refuse the batch.
    for (const char* jmeno : {"", "od;DROP", "1x", "a b", "x'"}) {
        const auto t = textDavky("SELECT 1", {{jmeno, "1"}});
        ASSERT_FALSE(t.has_value()) << jmeno;
    }
}
