// SPDX-License-Identifier: GPL-3.0-or-later
// The three phases of a transfer, each timed alone: the invoice and item statements, cutting
// the summary PDF, writing the packages (from tables and invoices already in memory).
//   bench_faze SERVER UCET DATABAZE OD DO SOUHRN.pdf VYSTUP   (password on standard input)
// Prints: dotazy=S rezani=S baliky=S faktur=N
#include <chrono>
#include <filesystem>
#include <iostream>

#include <fmt/format.h>

#include "dotazy.hh"
#include "prevod.hh"

using namespace zaklad;
using namespace sql;
using namespace balik;
using namespace pdf;
using namespace prevod;

namespace {

// Runs f once and returns the elapsed seconds. The return value of f is dropped, so the callers
// pass results out through captured variables.
template <class F>
double zmer(F&& f) {
    const auto z = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - z).count();
}

int chyba(const std::string& t) {
    fmt::print(stderr, "bench_faze: {}\n", t);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 8) return chyba("použití: bench_faze SERVER UCET DATABAZE OD DO SOUHRN.pdf VYSTUP");
    vario v{argv[1], argv[2], ""};
    // Taken from standard input, the password does not appear among the process's arguments.
    std::getline(std::cin, v.Heslo);
    const std::string databaze = argv[3];
    const auto od = ctiDatum(argv[4]), do_ = ctiDatum(argv[5]);
    if (!od || !do_) return chyba("datum");

    // Declared outside the timed lambdas because the third phase uses both tables again. They are
    // filled only when both statements succeed.
    std::optional<tabulka> faktury, polozky;
    // Doubles as the failure flag of all three phases: it is tested after each one, and empty
    // means that the phase succeeded.
    std::string problem;
    const double dotazy = zmer([&] {
        // Opening the connection is inside the timing, so dotazy= holds the login as well as the
        // two statements.
        auto db = v.otevri(databaze);
        if (!db) return void(problem = db.error().zprava);
        const auto obdobi = parametryObdobi(*od, *do_);
        auto f = dotaz(*db, sqlFaktury, obdobi);
        auto p = dotaz(*db, sqlPolozky, obdobi);
        if (!f || !p) return void(problem = "dotaz selhal");
        faktury = std::move(*f);
        polozky = std::move(*p);
    });
    if (!problem.empty()) return chyba(problem);

    std::vector<pdfFaktura> rozdelene;
    std::vector<std::string> upozorneni;
    const double rezani = zmer([&] {
        // The call gets only the path, so reading the file from disk counts towards rezani=.
        auto r = pdfRozdel(argv[6]);
        if (!r) return void(problem = r.error().chyba.zprava);
        rozdelene = std::move(r->faktury);
        upozorneni = std::move(r->upozorneni);
    });
    if (!problem.empty()) return chyba(problem);

    // Done before the clock starts, so creating the folder is not part of baliky=.
    std::filesystem::create_directories(argv[7]);
    const double baliky = zmer([&] {
        auto b = vytvorBaliky({.Slozka = argv[7],
                               .Databaze = databaze,
                               .Obdobi = obdobi{*od, *do_},
                               .Faktury = *faktury,
                               .Polozky = *polozky,
                               .MaxMB = vychoziMaxMB,
                               .Upozorneni = upozorneni,
                               .Cas = tedMistne},
                              rozdelene);
        if (!b) problem = b.error().chyba.zprava;
    });
    if (!problem.empty()) return chyba(problem);
    // faktur= is the row count of the invoice table, not the number of invoices cut from the PDF.
    fmt::print("dotazy={:.3f} rezani={:.3f} baliky={:.3f} faktur={}\n", dotazy, rezani, baliky,
               faktury->pocetRadku());
    return 0;
}
