// SPDX-License-Identifier: GPL-3.0-or-later
// Which SQL Server driver the Windows build chooses from the drivers the system lists. Under
// Wine, odbc32 lists the host's unixODBC drivers, read from the odbcinst.ini in the folder that
// ODBCSYSINI names; unixODBC reads that once per process and from the Linux environment, so
// every list is tried in a process of its own that the host starts with that environment: this
// program again, with --ovladac, which prints its choice.
#include <gtest/gtest.h>

#include <cstdio>

#include "hostitel.hh"
#include "platforma.hh"
#include "podpora.hh"
#include "utf8.hh"
#include "vario_impl.hh"

using namespace zaklad;
using namespace sql;

namespace fs = std::filesystem;

namespace {

// The library the host registers for FreeTDS, as odbcinst reports it.
std::string knihovnaFreeTds() {
    const auto b = podpora::spust({"odbcinst", "-q", "-d", "-n", "FreeTDS"});
    for (std::size_t z = 0; z < b.vystup.size();) {
        const auto k = std::min(b.vystup.find('\n', z), b.vystup.size());
        const std::string_view r = std::string_view(b.vystup).substr(z, k - z);
        if (r.starts_with("Driver=")) return std::string(orezBile(r.substr(7)));
        z = k + 1;
    }
    return {};
}

TEST(vyberOvladac, nejlepsiZeSeznamuSystemu) {
    const std::string knihovna = knihovnaFreeTds();
    ASSERT_FALSE(knihovna.empty()) << "odbcinst nezná FreeTDS";
    struct pripad {
        std::vector<std::string> seznam;
        std::string ovladac;
    };
    const pripad pripady[] = {
        {{"FreeTDS", "SQL Server Native Client 11.0", "ODBC Driver 17 for SQL Server"},
         "ODBC Driver 17 for SQL Server|microsoft"},
        {{"SQL Server", "ODBC Driver 17 for SQL Server", "ODBC Driver 18 for SQL Server"},
         "ODBC Driver 18 for SQL Server|microsoft"},
        {{"SQL Server", "SQL Server Native Client 11.0"},
         "SQL Server Native Client 11.0|microsoft"},
        // Microsoft's own old driver, always on Windows, goes before FreeTDS.
        {{"FreeTDS", "SQL Server"}, "SQL Server|microsoft"},
        // Wine as it comes: only the host's FreeTDS.
        {{"FreeTDS"}, "FreeTDS|freetds"},
        {{}, "SQL Server|microsoft"},
    };
    const fs::path koren = podpora::novaSlozka("halvidor-ovladace");
    const auto program = platforma::cestaProgramu();
    ASSERT_TRUE(program.has_value());
    int i = 0;
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.ovladac);
        const fs::path slozka = koren / std::to_string(i++);
        fs::create_directories(slozka);
        std::string ini;
        for (const auto& jmeno : p.seznam) ini += "[" + jmeno + "]\nDriver=" + knihovna + "\n";
        podpora::zapisSoubor(slozka / "odbcinst.ini", ini);
        const auto b =
            podpora::spust({"env", "-u", "HALVIDOR_ODBC_DRIVER",
                            "ODBCSYSINI=" + hostitel::cestaNaLinuxu(platforma::text(slozka)),
                            "wine", *program, "--ovladac"});
        EXPECT_EQ(b.status, 0) << b.chyby;
        EXPECT_EQ(b.vystup, p.ovladac + "\r\n");
    }
    std::error_code e;
    fs::remove_all(koren, e);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--ovladac") {
        const ovladac o = vyberOvladac();
        std::printf("%s|%s\n", o.jmeno.c_str(),
                    o.rodina == rodinaOvladace::freetds ? "freetds" : "microsoft");
        return 0;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
