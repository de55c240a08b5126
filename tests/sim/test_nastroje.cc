// SPDX-License-Identifier: GPL-3.0-or-later
// FreeTDS's own tools and unixODBC's isql against the server, unchanged, and the vario-sim
// program itself: generating, listing invoice numbers, serving.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <sqlite3.h>

#include "dotazy.hh"
#include "odbc.hh"
#include "spolecne.hh"

namespace {

// Runs the command-line clients and the built server program as child processes, then checks what
// they print and how they exit. The fixture writes a SQL script and a FreeTDS configuration into a
// folder of its own and counts the 2023 invoices directly from the data, so the clients' output is
// compared with a figure that did not pass through the server. The tests outside the fixture drive
// the program by its command line; the last one forks it, learns the port from a pipe and ends it
// with a signal.
const std::string program = HALVIDOR_BUILD_DIR "/vario-sim";

// Runs a shell command and returns its standard output and exit status.
std::pair<std::string, int> shell(const std::string& prikaz) {
    std::string v;
    FILE* p = ::popen(prikaz.c_str(), "r");
    if (!p) return {v, -1};
    char b[4096];
    // Drains the pipe to end of file before pclose waits, so a child with long output cannot block
    // on a full pipe.
    for (std::size_t n; (n = std::fread(b, 1, sizeof b, p)) > 0;) v.append(b, n);
    const int s = ::pclose(p);
    // A child that did not exit normally gives -1, the same as a failed popen, so it never matches
    // an expected status of 0 or 2.
    return {v, WIFEXITED(s) ? WEXITSTATUS(s) : -1};
}

std::string rokyText() {
    return std::string(sqlPredpona) + std::string(sqlRoky);
}

class nastroje : public test::sBezicimServerem {
protected:
    // The base class goes first because the configuration written below needs port_.
    void SetUp() override {
        test::sBezicimServerem::SetUp();
        slozka_ = test::novaSlozka("nastroje");
        // The temporary stream is closed at the end of the statement, so the script is complete on
        // disk before a tool opens it. The go line ends the batch.
        std::ofstream(slozka_ / "roky.sql") << rokyText() << "\ngo\n";
        std::ofstream(slozka_ / "freetds.conf") << fmt::format(
            "[vario]\n\thost = 127.0.0.1\n\tport = {}\n"
            "\ttds version = 7.4\n\tclient charset = UTF-8\n",
            port_);
        const auto o = variosim::spoctiObdobi(test::data(), "Data0001", "2023-01-01", "2023-12-31");
        ASSERT_TRUE(o);
        radek2023_ = std::to_string(o->Cisla.size());
    }
    std::filesystem::path slozka_;
    std::string radek2023_;  // the number of 2023 invoices, as the year statement shows it
};

TEST_F(nastroje, tsqlFisqlBsqldbAIsql) {
    // Placed in front of a command, this sets the variable for that one process. fisql and bsqldb
    // need it to resolve the server name vario; tsql gets host and port directly.
    const std::string conf = fmt::format("FREETDSCONF={} ", (slozka_ / "freetds.conf").string());
    const std::string vstup = (slozka_ / "roky.sql").string();
    struct pripad {
        std::string_view nazev;
        std::string prikaz;
    };
    // The isql entry puts the statement and the connection string inside double quotes in a shell
    // command, so neither may contain characters the shell expands there, such as a dollar sign.
    const pripad pripady[] = {
        {"tsql",
         fmt::format("TDSVER=7.4 tsql -H 127.0.0.1 -p {} -U demo -P demo -D Data0001 < {} 2>&1",
                     port_, vstup)},
        {"fisql",
         conf + fmt::format("fisql -S vario -U demo -P demo -D Data0001 -i {} 2>&1", vstup)},
        {"bsqldb",
         conf + fmt::format("bsqldb -S vario -U demo -P demo -D Data0001 -i {} 2>&1", vstup)},
        {"isql", fmt::format("echo \"{}\" | isql -k \"{}\" -b -d'|' -c 2>&1", rokyText(),
                             test::retezec(port_, "Data0001", "demo", "demo"))},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        const auto [vystup, stav] = shell(p.prikaz);
        EXPECT_EQ(stav, 0) << vystup;
        // The 2023 line: year, count, first and last number, however each tool lays it out.
        bool nalezen = false;
        std::istringstream radky(vystup);
        for (std::string r; std::getline(radky, r);) {
            std::replace(r.begin(), r.end(), '|', ' ');  // isql separates columns with |
            std::istringstream slova(r);
            std::string rok, pocet;
            // Extraction skips leading blanks, so a line such as 2023|12|101|112 gives 2023 and 12
            // whatever the column widths.
            slova >> rok >> pocet;
            if (rok == "2023" && pocet == radek2023_) nalezen = true;
        }
        EXPECT_TRUE(nalezen) << vystup;
    }
    // tsql does not ask for read-only intent; the log tells the clients apart.
    bool tsqlBezZamereni = false;
    // Plain assignment: the last TSQL login in the log decides, and with no such login the flag
    // stays false and the test fails.
    for (const auto& z : log())
        if (z["udalost"] == "prihlaseni" && z["aplikace"] == "TSQL")
            tsqlBezZamereni = z["jenCteni"] == false;
    EXPECT_TRUE(tsqlBezZamereni);
}

TEST(program, cislaFakturOdpovidajiDatum) {
    const auto [vystup, stav] = shell(fmt::format("{} --cisla {} Data0001 2024-01-01 2024-12-31",
                                                  program, test::data().string()));
    ASSERT_EQ(stav, 0) << vystup;
    std::vector<std::string> cisla;
    std::istringstream r(vystup);
    for (std::string c; std::getline(r, c);) cisla.push_back(c);
    // Comparing whole vectors checks the order and the count as well as the numbers, one per
    // output line.
    EXPECT_EQ(cisla,
              variosim::spoctiObdobi(test::data(), "Data0001", "2024-01-01", "2024-12-31")->Cisla);
    EXPECT_NE(shell(fmt::format("{} --cisla {} Data0001 2024-13-01 2024-12-31 2>&1", program,
                                test::data().string()))
                  .second,
              0);
}

TEST(program, chybnaVolbaKonciStavem2) {
    // The empty string runs the program with no options at all.
    for (const char* volby : {"", "--port 1", "--data", "--fault nic:x:1 --data .",
                              "--generate x --firmy tri", "--login bezdvojtecky --data ."}) {
        SCOPED_TRACE(volby);
        // Requires exactly 2, so a program that cannot be started, which the shell reports as 127,
        // does not pass for a rejected option.
        EXPECT_EQ(shell(fmt::format("{} {} 2>/dev/null", program, volby)).second, 2);
    }
}

TEST(program, serverVypiseNejdrivPortAKonciNaSigterm) {
    const auto slozka = test::novaSlozka("program");
    const auto [g, stavGenerovani] = shell(fmt::format(
        "{} --generate {} --firmy 1 --faktur 10 --polozek 20 --seed 3", program, slozka.string()));
    ASSERT_EQ(stavGenerovani, 0) << g;
    int roura[2];
    ASSERT_EQ(::pipe(roura), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(roura[1], 1);
        ::close(roura[0]);
        ::execl(program.c_str(), "vario-sim", "--data", slozka.c_str(), "--port", "0", "--login",
                "pokus:Heslo;1:Data0001", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(roura[1]);
    // With the parent's write end closed above, read returns 0 if the child dies early, and the
    // loop ends instead of waiting forever. A failed exec thus shows up as an empty first line.
    std::string prvni;
    char c;
    while (::read(roura[0], &c, 1) == 1 && c != '\n') prvni += c;
    ASSERT_TRUE(prvni.starts_with("port ")) << prvni;
    // Skips the five characters of the prefix: "port 50123" gives 50123. The program was started
    // with port 0, so this line is the only source of the real number.
    const auto port = static_cast<std::uint16_t>(std::stoi(prvni.substr(5)));
    {
        // The block closes the connection before the signal is sent. The braces quote the password
        // in the connection string, where its semicolon would otherwise end the value.
        test::spojeni s;
        ASSERT_TRUE(s.pripoj(test::retezec(port, "Data0001", "pokus", "{Heslo;1}")))
            << (s.chyby().empty() ? "" : s.chyby().front().Text);
        EXPECT_EQ(s.dotaz(std::string(variosim::sqlTypy)).Radky.size(), 4u);
    }
    ::kill(pid, SIGTERM);
    int stav = 0;
    ::waitpid(pid, &stav, 0);
    ::close(roura[0]);
    // A process killed by SIGTERM's default action would fail here; the program has to catch the
    // signal and return 0.
    EXPECT_TRUE(WIFEXITED(stav));
    EXPECT_EQ(WEXITSTATUS(stav), 0);
}

}  // namespace
