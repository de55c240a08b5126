// SPDX-License-Identifier: GPL-3.0-or-later
// FreeTDS's own tools and unixODBC's isql against the server, unchanged, and the vario-sim
// program itself: generating, listing invoice numbers, serving.
#include <signal.h>

#include <algorithm>
#include <sstream>

#include <fmt/format.h>
#include <sqlite3.h>

#include "dotazy.hh"
#include "odbc.hh"
#include "podpora.hh"
#include "server_testu.hh"

using namespace zaklad;
using namespace sql;

namespace {

// Runs client tools and the built binary as child processes and judges them by exit status and
// printed text. The nastroje fixture lets its base class bring the server up, then writes a query
// file and a FreeTDS configuration holding that server's port, and works out the expected invoice
// count from the test data. The program suite needs no fixture: its tests start the binary
// themselves, the last one on data it has just generated. Expected invoice counts and numbers come
// from variosim::spoctiObdobi, so they follow the test data instead of being fixed here.
const std::string program = HALVIDOR_BUILD_DIR "/vario-sim";

std::string rokyText() {
    return std::string(sqlPredpona) + std::string(sqlRoky);
}

class nastroje : public test::sBezicimServerem {
protected:
    void SetUp() override {
        // The base SetUp has to come first, because port_ is written into freetds.conf below.
        test::sBezicimServerem::SetUp();
        slozka_ = test::novaSlozka("nastroje");
        // tsql, fisql and bsqldb send the batch when they meet a line holding just go, so the file
        // ends with one.
        podpora::zapisSoubor(slozka_ / "roky.sql", rokyText() + "\ngo\n");
        podpora::zapisSoubor(slozka_ / "freetds.conf",
                             fmt::format("[vario]\n\thost = 127.0.0.1\n\tport = {}\n"
                                         "\ttds version = 7.4\n\tclient charset = UTF-8\n",
                                         port_));
        // A fatal assertion in SetUp keeps the test body from running, so an empty radek2023_ is
        // not compared with the tools' output.
        const auto o = variosim::spoctiObdobi(test::data(), "Data0001", "2023-01-01", "2023-12-31");
        ASSERT_TRUE(o);
        radek2023_ = std::to_string(o->Cisla.size());
    }
    std::filesystem::path slozka_;
    std::string radek2023_;  // the number of 2023 invoices, as the year statement shows it
};

TEST_F(nastroje, tsqlFisqlBsqldbAIsql) {
    // FREETDSCONF points FreeTDS at the generated file, where -S vario finds its section. tsql is
    // given host and port directly, so its protocol version comes from TDSVER instead.
    const std::map<std::string, std::optional<std::string>> conf = {
        {"FREETDSCONF", (slozka_ / "freetds.conf").string()}};
    const std::string vstup = (slozka_ / "roky.sql").string();
    struct pripad {
        std::string_view nazev;
        podpora::zadani prikaz;
    };
    // isql runs a statement at the end of an input line, so its input is the query and a newline,
    // without go.
    const pripad pripady[] = {
        {"tsql",
         {.argv = {"tsql", "-H", "127.0.0.1", "-p", std::to_string(port_), "-U", "demo", "-P",
                   "demo", "-D", "Data0001"},
          .vstup = podpora::ctiSoubor(vstup),
          .prostredi = {{"TDSVER", "7.4"}},
          .chybyDoVystupu = true}},
        {"fisql",
         {.argv = {"fisql", "-S", "vario", "-U", "demo", "-P", "demo", "-D", "Data0001", "-i",
                   vstup},
          .prostredi = conf,
          .chybyDoVystupu = true}},
        {"bsqldb",
         {.argv = {"bsqldb", "-S", "vario", "-U", "demo", "-P", "demo", "-D", "Data0001", "-i",
                   vstup},
          .prostredi = conf,
          .chybyDoVystupu = true}},
        {"isql",
         {.argv = {"isql", "-k", test::retezec(port_, "Data0001", "demo", "demo"), "-b", "-d|",
                   "-c"},
          .vstup = rokyText() + "\n",
          .chybyDoVystupu = true}},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        const auto beh = podpora::spust(p.prikaz);
        const std::string& vystup = beh.vystup;
        const int stav = beh.status;
        // Not fatal, so one failing tool does not hide the results of those after it.
        EXPECT_EQ(stav, 0) << vystup;
        // The 2023 line: year, count, first and last number, however each tool lays it out.
        bool nalezen = false;
        std::istringstream radky(vystup);
        for (std::string r; std::getline(radky, r);) {
            std::replace(r.begin(), r.end(), '|', ' ');  // isql separates columns with |
            // Splitting on whitespace copes with tabs, padding and the replaced bars alike:
            // "2023|57" becomes the words 2023 and 57. Headers and messages simply fail to match.
            std::istringstream slova(r);
            std::string rok, pocet;
            slova >> rok >> pocet;
            if (rok == "2023" && pocet == radek2023_) nalezen = true;
        }
        EXPECT_TRUE(nalezen) << vystup;
    }
    // tsql does not ask for read-only intent; the log tells the clients apart.
    bool tsqlBezZamereni = false;
    // The flag starts false, so a log without any TSQL login fails the test as well.
    for (const auto& z : log())
        if (z["udalost"] == "prihlaseni" && z["aplikace"] == "TSQL")
            tsqlBezZamereni = z["jenCteni"] == false;
    EXPECT_TRUE(tsqlBezZamereni);
}

TEST(program, cislaFakturOdpovidajiDatum) {
    const auto beh = podpora::spust(
        {program, "--cisla", test::data().string(), "Data0001", "2024-01-01", "2024-12-31"});
    const std::string& vystup = beh.vystup;
    const int stav = beh.status;
    ASSERT_EQ(stav, 0) << vystup;
    std::vector<std::string> cisla;
    std::istringstream r(vystup);
    for (std::string c; std::getline(r, c);) cisla.push_back(c);
    // Vectors compare element by element, so the printed order has to match too, not just the set
    // of numbers.
    EXPECT_EQ(cisla,
              variosim::spoctiObdobi(test::data(), "Data0001", "2024-01-01", "2024-12-31")->Cisla);
    // Month 13 has to be refused through the exit status.
    EXPECT_NE(podpora::spust({program, "--cisla", test::data().string(), "Data0001", "2024-13-01",
                              "2024-12-31"})
                  .status,
              0);
}

// Each string is split on spaces into arguments; the empty one runs the program with none. The
// status must be exactly 2, so a crash or another failure code does not pass.
TEST(program, chybnaVolbaKonciStavem2) {
    for (const char* volby :
         {"", "--port 1", "--data", "--fault nic:x:1 --data .", "--generate x --firmy tri",
          "--login bezdvojtecky --data .", "--encryption ano --data ."}) {
        SCOPED_TRACE(volby);
        std::vector<std::string> argv{program};
        std::istringstream slova(volby);
        for (std::string s; slova >> s;) argv.push_back(s);
        EXPECT_EQ(podpora::spust(argv).status, 2);
    }
}

TEST(program, serverVypiseNejdrivPortAKonciNaSigterm) {
    const auto slozka = test::novaSlozka("program");
    const auto generovani = podpora::spust({program, "--generate", slozka.string(), "--firmy", "1",
                                            "--faktur", "10", "--polozek", "20", "--seed", "3"});
    ASSERT_EQ(generovani.status, 0) << generovani.vystup;
    // Forcing encryption, so the program's own option is seen to reach the server.
    podpora::proces sim({.argv = {program, "--data", slozka.string(), "--port", "0", "--login",
                                  "pokus:Heslo;1:Data0001", "--encryption", "force", "--log",
                                  (slozka / "dukazy.jsonl").string()}});
    std::string prvni;
    // Waits for a whole line, since output may arrive in pieces. The check that the process still
    // runs ends the wait early if it died, and the assertion below then prints its error output.
    podpora::cekej([&] {
        prvni = sim.vystup();
        return prvni.contains('\n') || !sim.bezi();
    });
    prvni = prvni.substr(0, prvni.find('\n'));
    ASSERT_TRUE(prvni.starts_with("port ")) << prvni << sim.chyby();
    // Port 0 on the command line leaves the choice to the system, so the real number is read back:
    // "port 40123" gives 40123 after the five characters of "port ".
    const auto port = static_cast<std::uint16_t>(std::stoi(prvni.substr(5)));
    {
        // The inner block closes this connection before the log is read and the signal sent. The
        // braces around the password keep its semicolon from ending the attribute in the ODBC
        // connection string.
        test::spojeni s;
        ASSERT_TRUE(s.pripoj(test::retezec(port, "Data0001", "pokus", "{Heslo;1}")))
            << (s.chyby().empty() ? "" : s.chyby().front().Text);
        EXPECT_EQ(s.dotaz(std::string(variosim::sqlTypy)).Radky.size(), 4u);
    }
    EXPECT_TRUE(podpora::ctiSoubor(slozka / "dukazy.jsonl").contains("\"sifrovani\":\"cele\""));
    sim.posli(SIGTERM);
    const auto konec = sim.dokonci();
    // A zero signal together with status 0 shows that the process handled SIGTERM and exited by
    // itself instead of being killed by it.
    EXPECT_TRUE(konec.signal == 0) << konec.signal;
    EXPECT_EQ(konec.status, 0);
}

}  // namespace
