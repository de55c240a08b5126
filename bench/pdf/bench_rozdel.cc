// SPDX-License-Identifier: GPL-3.0-or-later
// bench_rozdel SOUHRN.pdf: runs pdfRozdel once and prints one line of key=value pairs: invoices,
// pages, warnings, bytes of all invoice PDFs, seconds, and the process's peak resident memory.
#include <sys/resource.h>

#include <fmt/format.h>
#include <chrono>
#include <cstdio>

#include "pdfsplit.hh"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("použití: bench_rozdel SOUHRN.pdf\n", stderr);
        return 2;
    }
    const auto zacatek = std::chrono::steady_clock::now();
    const auto r = pdfRozdel(argv[1]);
    const std::chrono::duration<double> cas = std::chrono::steady_clock::now() - zacatek;
    if (!r) {
        fmt::print(stderr, "CHYBA: {}\n", r.error().chyba.zprava);
        return 1;
    }
    std::size_t bajtu = 0, stran = 0;
    for (const auto& f : r->faktury) {
        bajtu += f.Data.size();
        stran += f.Strany.size();
    }
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    fmt::print("faktur={} stran={} upozorneni={} bajtu={} sekund={:.3f} maxrss_kb={}\n",
               r->faktury.size(), stran, r->upozorneni.size(), bajtu, cas.count(), u.ru_maxrss);
    return 0;
}
