// SPDX-License-Identifier: GPL-3.0-or-later
// How fast the sample server hands out the item statement's 50,000 rows, measured against the
// cheapest possible read of the same rows: SQLite directly, every column as text. The server
// runs in this process, so this process's CPU time during a bsqldb run is the server's, and
// bsqldb's own CPU time shows who of the two does the work.
#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include <fmt/format.h>

#include "dotazy.hh"
#include "variosim.hh"

using namespace zaklad;
using namespace sql;

namespace {

// The number of items asked of the generator, and the number against which each benchmark checks
// what it read.
constexpr int polozek = 50000;

// Everything the benchmarks share: generated data, a running server and the files bsqldb needs.
// The order of the constructor matters: the server needs the data folder, and freetds.conf needs
// the port, which is known only after start.
struct prostredi {
    std::filesystem::path Slozka;
    std::unique_ptr<variosim::server> Server;
    std::uint16_t Port = 0;
    std::string Sql;  // the item statement with the period as literals, for bsqldb

    prostredi() {
        // The process id keeps simultaneous runs apart; remove_all clears what an earlier process
        // with the same id may have left.
        Slozka = std::filesystem::temp_directory_path() / fmt::format("bench-sim-{}", ::getpid());
        std::filesystem::remove_all(Slozka);
        if (auto r = variosim::generujData(
                Slozka, {.Firmy = 1, .Faktur = 12000, .Polozek = polozek, .Seed = 1});
            !r)
            throw std::runtime_error(r.error().zprava);
        Server = std::make_unique<variosim::server>(variosim::nastaveni{.Data = Slozka});
        const auto p = Server->start();
        if (!p) throw std::runtime_error(p.error().zprava);
        Port = *p;
        // bsqldb cannot bind parameters; the server takes the period as DECLARE literals too.
        Sql = fmt::format(
            "{}DECLARE @od varchar(8) = '20220101'; DECLARE @do varchar(8) = '20260101'; {}",
            sqlPredpona, sqlPolozky);
        std::ofstream(Slozka / "polozky.sql") << Sql << "\n";
        // The section name is what bsqldb's -S vario looks up. FREETDSCONF points to this file and
        // is inherited by the forked child.
        std::ofstream(Slozka / "freetds.conf") << fmt::format(
            "[vario]\n\thost = 127.0.0.1\n\tport = {}\n\ttds version = 7.4\n"
            "\tclient charset = UTF-8\n",
            Port);
        ::setenv("FREETDSCONF", (Slozka / "freetds.conf").c_str(), 1);
    }
    // The server is stopped before the folder it was given as its data is deleted.
    ~prostredi() {
        Server->stop();
        std::filesystem::remove_all(Slozka);
    }
};

// Built on the first call and shared from then on. Each benchmark calls it before its timed loop,
// so generating data and starting the server are never measured.
prostredi& p() {
    static prostredi x;
    return x;
}

// bsqldb prints one line per row; returns how many lines it wrote, or -1.
long bsqldb(const std::filesystem::path& vystup) {
    const pid_t pid = ::fork();
    // _exit(127) is reached only if execlp fails. Unlike exit, it skips static destructors, which
    // in the child would delete the folder the parent is still using.
    if (pid == 0) {
        ::execlp("bsqldb", "bsqldb", "-S", "vario", "-U", "demo", "-P", "demo", "-D", "Data0001",
                 "-i", (p().Slozka / "polozky.sql").c_str(), "-o", vystup.c_str(), "-e",
                 "/dev/null", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int stav = 0;
    ::waitpid(pid, &stav, 0);
    // A child killed by a signal, a nonzero exit and a failed exec (127) all give -1.
    if (!WIFEXITED(stav) || WEXITSTATUS(stav) != 0) return -1;
    // Nothing can be counted in /dev/null, so here 0 means only that the run succeeded.
    if (vystup == "/dev/null") return 0;
    std::ifstream f(vystup);
    long radku = 0;
    for (std::string r; std::getline(f, r);) ++radku;
    return radku;
}

// User plus system CPU seconds of kdo. With 1.25 s user and 0.50 s system, the whole seconds add
// up to 1 and the microseconds to 750000, giving 1.75.
double cpu(int kdo) {
    rusage u{};
    ::getrusage(kdo, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void bsqldbPresServer(benchmark::State& st) {
    // An untimed run into a file proves that the rows arrive, since the timed runs discard them.
    // The test also catches -1, and it accepts extra lines.
    const long radku = bsqldb(p().Slozka / "kontrola.txt");
    if (radku < polozek) {
        st.SkipWithError(fmt::format("bsqldb wrote {} lines", radku).c_str());
        return;
    }
    double server = 0, klient = 0;
    for (auto _ : st) {
        // RUSAGE_CHILDREN includes a child only once it has been waited for, which bsqldb does
        // before it returns. Meanwhile this thread is blocked in waitpid, so the growth of
        // RUSAGE_SELF is almost wholly the server's.
        const double s0 = cpu(RUSAGE_SELF), k0 = cpu(RUSAGE_CHILDREN);
        if (bsqldb("/dev/null") < 0) st.SkipWithError("bsqldb failed");
        server += cpu(RUSAGE_SELF) - s0;
        klient += cpu(RUSAGE_CHILDREN) - k0;
    }
    // kAvgIterations divides the sum by the iterations: 0.9 s over 3 iterations is shown as 0.3.
    st.counters["server_cpu_s"] = benchmark::Counter(server, benchmark::Counter::kAvgIterations);
    st.counters["bsqldb_cpu_s"] = benchmark::Counter(klient, benchmark::Counter::kAvgIterations);
    st.counters["rows"] = polozek;
}

// Here the client runs inside this process beside the server, so their CPU time is separated by
// thread. The connection is opened once, outside the loop, whereas each bsqldb iteration also pays
// for a new process and login.
void odbcPresServer(benchmark::State& st) {
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    const std::string r = fmt::format(
        "Driver=FreeTDS;Server=127.0.0.1,{};Database=Data0001;UID=demo;PWD=demo;"
        "APP=Halvidor;ApplicationIntent=ReadOnly;Encryption=off;TDS_Version=7.4;"
        "ClientCharset=UTF-8",
        p().Port);
    if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)r.c_str(), SQL_NTS, nullptr, 0,
                                        nullptr, SQL_DRIVER_NOPROMPT))) {
        st.SkipWithError("ODBC login failed");
        return;
    }
    // The markers are bound by position: parameter 1 is @od and parameter 2 is @do.
    const std::string sql = fmt::format(
        "{}DECLARE @od varchar(8) = ?; DECLARE @do varchar(8) = ?; {}", sqlPredpona, sqlPolozky);
    // Each array is 9 bytes, 8 digits and a terminator, while d1 and d2 give the length without
    // it. The bindings keep pointers to all four variables and read them at execution, so they
    // must outlive SQLExecDirect.
    char od[] = "20220101", do_[] = "20260101";
    SQLLEN d1 = 8, d2 = 8;
    long radku = 0;
    double server = 0, klient = 0;
    for (auto _ : st) {
        const double s0 = cpu(RUSAGE_SELF), k0 = cpu(RUSAGE_THREAD);
        SQLHSTMT s = nullptr;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s);
        SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, od, 9, &d1);
        SQLBindParameter(s, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, do_, 9, &d2);
        SQLExecDirect(s, (SQLCHAR*)sql.c_str(), SQL_NTS);
        SQLSMALLINT n = 0;
        SQLNumResultCols(s, &n);
        char buf[1024];
        radku = 0;
        // The loop ends on an error just as on the end of the data; the row count checked after
        // the timing tells them apart.
        while (SQL_SUCCEEDED(SQLFetch(s))) {
            for (SQLUSMALLINT i = 1; i <= n; ++i) {
                SQLLEN ind = 0;
                // Every column is fetched as text, to match the work of the direct SQLite read.
                SQLGetData(s, i, SQL_C_CHAR, buf, sizeof buf, &ind);
            }
            ++radku;
        }
        SQLFreeHandle(SQL_HANDLE_STMT, s);
        // The server's threads are the rest of this process.
        const double k = cpu(RUSAGE_THREAD) - k0;
        klient += k;
        // If the process used 0.50 s and this thread 0.20 s, the server is credited with 0.30 s.
        server += cpu(RUSAGE_SELF) - s0 - k;
    }
    // radku restarts in each iteration, so this checks the last one.
    if (radku != polozek) st.SkipWithError(fmt::format("ODBC read {} rows", radku).c_str());
    st.counters["server_cpu_s"] = benchmark::Counter(server, benchmark::Counter::kAvgIterations);
    st.counters["odbc_cpu_s"] = benchmark::Counter(klient, benchmark::Counter::kAvgIterations);
    st.counters["rows"] = static_cast<double>(radku);
    // ODBC requires this order: disconnect, free the connection, then free the environment.
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
}

void sqlitePrimo(benchmark::State& st) {
    sqlite3* db = nullptr;
    // p() creates the database if this benchmark runs first; it is opened read-only because the
    // server is given the same folder.
    sqlite3_open_v2((p().Slozka / "Data0001.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    // Joined at compile time around the shared column list. The period is the one sent to the
    // server, written with dashes: 2022-01-01 is included and 2026-01-01 is not.
    static constexpr auto sqlText =
        textSql("SELECT ") + sqlSloupcePolozek +
        " FROM Polozky_dokladu p INNER JOIN Doklady d ON d.Cislo_dokladu = p.Cislo_dokladu "
        "WHERE d.Typ_dokladu IN ('FV','DV','ZV') AND d.Datum >= '2022-01-01' AND d.Datum < "
        "'2026-01-01' "
        "ORDER BY p.Cislo_dokladu, p.Polozka_dokladu";
    const char* sql = sqlText.znaky;
    long radku = 0;
    std::size_t bajtu = 0;
    for (auto _ : st) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
        radku = 0;
        while (sqlite3_step(s) == SQLITE_ROW) {
            for (int i = 0, n = sqlite3_column_count(s); i < n; ++i) {
                const auto* t = sqlite3_column_text(s, i);
                // sqlite3_column_bytes comes after sqlite3_column_text so that it gives the length
                // of the converted text. NULL adds 0.
                bajtu += t ? static_cast<std::size_t>(sqlite3_column_bytes(s, i)) : 0;
            }
            ++radku;
        }
        sqlite3_finalize(s);
    }
    // Keeps the summed lengths in use, so the compiler cannot drop them as a dead result.
    benchmark::DoNotOptimize(bajtu);
    if (radku != polozek) st.SkipWithError(fmt::format("SQLite read {} rows", radku).c_str());
    st.counters["rows"] = static_cast<double>(radku);
    sqlite3_close(db);
}

// Real time is needed because the server benchmarks mostly wait for other threads or processes,
// which this thread's CPU time would miss. UseRealTime and MinTime also become part of the
// benchmark's name, on which the lookups in main depend.
BENCHMARK(sqlitePrimo)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(bsqldbPresServer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(odbcPresServer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Keeps each benchmark's wall time per iteration for the closing ratios.
class reporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> Casy;
    void ReportRuns(const std::vector<Run>& runs) override {
        // The key is the full name with its suffixes; a later run of the same name replaces the
        // earlier time.
        for (const auto& r : runs) Casy[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    reporter r;
    benchmark::RunSpecifiedBenchmarks(&r);
    // The suffix must match the MinTime and UseRealTime settings above. A benchmark left out by a
    // filter has no entry, and operator[] then yields 0.
    const auto sqlite = r.Casy["sqlitePrimo/min_time:2.000/real_time"];
    for (const char* jmeno : {"bsqldbPresServer", "odbcPresServer"}) {
        const auto t = r.Casy[fmt::format("{}/min_time:2.000/real_time", jmeno)];
        // Skips the ratio when either time is absent, which also avoids dividing by zero. Both
        // times are in milliseconds, so 120 against 30 prints 4.00.
        if (sqlite > 0 && t > 0) fmt::print("{} / sqlitePrimo = {:.2f}\n", jmeno, t / sqlite);
    }
    benchmark::Shutdown();
    return 0;
}
