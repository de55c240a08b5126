// SPDX-License-Identifier: GPL-3.0-or-later
// bench_rozdel [--prubezne] SOUHRN.pdf [PRACOVNIKU]: runs pdfRozdel once (on the given number of
// worker threads, else one per core) and prints one line of key=value pairs: invoices, pages,
// warnings, bytes of all invoice PDFs, workers, seconds, and the process's peak resident memory.
// --prubezne takes each invoice as it is cut and drops it, as the transfer does once it has
// stored it, so the peak is the cut's own.
#include <sys/resource.h>

#include <fmt/format.h>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "pdfsplit.hh"
#include "rozdel_impl.hh"

using namespace zaklad;
using namespace pdf;

int main(int argc, char** argv) {
    const bool prubezne = argc > 1 && std::string_view(argv[1]) == "--prubezne";
    if (prubezne) {
        argv[1] = argv[0];
        ++argv;
        --argc;
    }
    unsigned pracovniku = 0;
    if (argc == 3) {
        const std::string_view a = argv[2];
        if (std::from_chars(a.data(), a.data() + a.size(), pracovniku).ec != std::errc{} ||
            pracovniku == 0)
            argc = 0;
    }
    if (argc != 2 && argc != 3) {
        std::fputs("použití: bench_rozdel [--prubezne] SOUHRN.pdf [PRACOVNIKU]\n", stderr);
        return 2;
    }
    const auto zacatek = std::chrono::steady_clock::now();
    // With a worker count the bytes are read here, as pdfRozdel reads them.
    std::size_t bajtu = 0, stran = 0, faktur = 0;
    prijemceFaktur prijemce;
    if (prubezne)
        prijemce = [&](pdfFaktura&& f) -> std::expected<void, selhani> {
            bajtu += f.Data.size();
            stran += f.Strany.size();
            ++faktur;
            return {};
        };
    auto r = [&] {
        if (!pracovniku) return pdfRozdel(argv[1], {}, prijemce);
        std::ifstream f(argv[1], std::ios::binary);
        const std::string pdf{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
        return pdfRozdelData(pdf, nazevZdroje(argv[1]), volbyRozdeleni{{}, prijemce, pracovniku});
    }();
    const std::chrono::duration<double> cas = std::chrono::steady_clock::now() - zacatek;
    if (!r) {
        fmt::print(stderr, "CHYBA: {}\n", r.error().chyba.zprava);
        return 1;
    }
    for (const auto& f : r->faktury) {
        bajtu += f.Data.size();
        stran += f.Strany.size();
        ++faktur;
    }
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    fmt::print("faktur={} stran={} upozorneni={} bajtu={} sekund={:.3f} maxrss_kb={}\n", faktur,
               stran, r->upozorneni.size(), bajtu, cas.count(), u.ru_maxrss);
    return 0;
}
