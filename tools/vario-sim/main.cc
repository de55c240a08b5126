// SPDX-License-Identifier: GPL-3.0-or-later
// vario-sim: the sample VARIO SQL Server as a program.
//   vario-sim --data DIR [--port N] [--login NAME:PASSWORD:Data0001,...]... [--log FILE]
//             [--encryption off|login|force]
//             [--fault error-after:PRIKAZ:N | drop-after:PRIKAZ:N | delay:PRIKAZ:MS |
//             refuse-login]...
// --encryption: what the PRELOGIN answer offers (variosim.hh); login, as a default SQL Server
// install with its self-signed certificate, unless told.
//   vario-sim --generate DIR [--firmy 3] [--faktur 1200] [--polozek 5000] [--seed 1]
//             [--roky 2022-2025]
//   vario-sim --cisla DIR DataNNNN OD DO
// The server prints "port N" first and serves until SIGINT or SIGTERM.
#include <signal.h>

#include <charconv>
#include <cstdio>

#include <fmt/format.h>

#include "sim_impl.hh"

using namespace zaklad;

namespace {

// Help text shared by two paths: --help prints it to stdout and ends with 0, while chybnyPrikaz
// appends it to its complaint on stderr.
constexpr std::string_view navod =
    "použití:\n"
    "  vario-sim --data SLOZKA [--port N] [--login JMENO:HESLO:Data0001,...]... [--log SOUBOR]\n"
    "            [--encryption off|login|force]\n"
    "            [--fault error-after:PRIKAZ:N | drop-after:PRIKAZ:N | delay:PRIKAZ:MS | "
    "refuse-login[:JMENO]]...\n"
    "  vario-sim --generate SLOZKA [--firmy 3] [--faktur 1200] [--polozek 5000] [--seed 1]\n"
    "            [--roky 2022-2025]\n"
    "  vario-sim --cisla SLOZKA DataNNNN OD DO      (OD a DO ve tvaru rrrr-mm-dd)\n";

// Returns the exit code so that main can end with `return chybnyPrikaz(...)`. The 2 means a
// malformed command line; work that fails after the arguments were understood ends with 1.
int chybnyPrikaz(std::string_view proc) {
    fmt::print(stderr, "vario-sim: {}\n{}", proc, navod);
    return 2;
}

// Succeeds only if the whole text is one number that fits T, so T sets the range: for the 16-bit
// port, "70000" and "-1" both fail. "80x" fails as well, but from_chars has already stored 80 in
// v, so callers must not use v after false.
template <class T>
bool cislo(std::string_view t, T& v) {
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

}  // namespace

// The first argument alone picks the mode: --help, --cisla or --generate; anything else is read as
// server options. The views in `a` point into argv, which lives as long as the process.
int main(int argc, char** argv) {
    std::vector<std::string_view> a(argv + 1, argv + argc);
    if (a.empty()) return chybnyPrikaz("chybí volby");
    if (a[0] == "--help" || a[0] == "-h") {
        fmt::print("{}", navod);
        return 0;
    }

    if (a[0] == "--cisla") {
        // The mode word plus its four operands; the indexes up to a[4] below rely on this count.
        if (a.size() != 5) return chybnyPrikaz("--cisla potřebuje SLOZKU, databázi, OD a DO");
        const auto cisla =
            variosim::detail::cislaFaktur(std::filesystem::path(a[1]), a[2], a[3], a[4]);
        if (!cisla) {
            fmt::print(stderr, "vario-sim: {}\n", cisla.error().zprava);
            return 1;
        }
        for (const auto& c : *cisla) fmt::print("{}\n", c);
        return 0;
    }

    if (a[0] == "--generate") {
        if (a.size() < 2) return chybnyPrikaz("--generate potřebuje složku");
        variosim::zadaniDat z;
        // Options come in name and value pairs after the mode word and the folder, hence the start
        // at 2 and the step of 2. An option left out keeps its default from zadaniDat.
        for (std::size_t i = 2; i < a.size(); i += 2) {
            if (i + 1 >= a.size()) return chybnyPrikaz(fmt::format("{} potřebuje hodnotu", a[i]));
            bool dobre = false;
            if (a[i] == "--firmy")
                dobre = cislo(a[i + 1], z.Firmy);
            else if (a[i] == "--faktur")
                dobre = cislo(a[i + 1], z.Faktur);
            else if (a[i] == "--polozek")
                dobre = cislo(a[i + 1], z.Polozek);
            else if (a[i] == "--seed")
                dobre = cislo(a[i + 1], z.Seed);
            else if (a[i] == "--roky") {
                // Splits at the first dash: "2022-2025" has it at 4, giving "2022" and "2025".
                // Without a dash the && chain stops before substr is reached with npos.
                const auto pomlcka = a[i + 1].find('-');
                dobre = pomlcka != std::string_view::npos &&
                        cislo(a[i + 1].substr(0, pomlcka), z.OdRoku) &&
                        cislo(a[i + 1].substr(pomlcka + 1), z.DoRoku);
            } else
                return chybnyPrikaz(fmt::format("neznámá volba {}", a[i]));
            if (!dobre)
                return chybnyPrikaz(fmt::format("{} potřebuje číslo (u --roky OD-DO)", a[i]));
        }
        if (auto r = variosim::generujData(std::filesystem::path(a[1]), z); !r) {
            fmt::print(stderr, "vario-sim: {}\n", r.error().zprava);
            return 1;
        }
        return 0;
    }

    variosim::nastaveni n;
    // No mode word here, so the pairs start at 0. --login and --fault add to their lists when
    // repeated; for the other options the last one wins.
    for (std::size_t i = 0; i < a.size(); i += 2) {
        if (i + 1 >= a.size()) return chybnyPrikaz(fmt::format("{} potřebuje hodnotu", a[i]));
        const std::string_view v = a[i + 1];
        if (a[i] == "--data") {
            n.Data = std::filesystem::path(v);
        } else if (a[i] == "--port") {
            if (!cislo(v, n.Port)) return chybnyPrikaz("--port potřebuje číslo 0 až 65535");
        } else if (a[i] == "--log") {
            n.Log = std::filesystem::path(v);
        } else if (a[i] == "--login") {
            auto p = variosim::ctiPrihlaseni(v);
            if (!p) return chybnyPrikaz(p.error().zprava);
            n.Prihlaseni.push_back(std::move(*p));
        } else if (a[i] == "--encryption") {
            auto s = variosim::ctiSifrovani(v);
            if (!s) return chybnyPrikaz(s.error().zprava);
            n.Sifrovani = *s;
        } else if (a[i] == "--fault") {
            auto p = variosim::ctiPoruchu(v);
            if (!p) return chybnyPrikaz(p.error().zprava);
            n.Poruchy.push_back(std::move(*p));
        } else {
            return chybnyPrikaz(fmt::format("neznámá volba {}", a[i]));
        }
    }
    // Checked after the loop because the options may come in any order.
    if (n.Data.empty()) return chybnyPrikaz("chybí --data");

    // The signals are taken by sigwait below; every thread inherits the blocked mask.
    sigset_t signaly;
    sigemptyset(&signaly);
    sigaddset(&signaly, SIGINT);
    sigaddset(&signaly, SIGTERM);
    // Must come before start(), which creates the threads. A signal left unblocked would take its
    // default action and end the process without reaching stop().
    pthread_sigmask(SIG_BLOCK, &signaly, nullptr);

    variosim::server s(std::move(n));
    const auto port = s.start();
    if (!port) {
        fmt::print(stderr, "vario-sim: {}\n", port.error().zprava);
        return 1;
    }
    fmt::print("port {}\n", *port);
    // A piped stdout is fully buffered, and the process now blocks in sigwait; without the flush a
    // parent waiting for the port would not get the line.
    std::fflush(stdout);
    int signal = 0;
    sigwait(&signaly, &signal);
    s.stop();
    return 0;
}
