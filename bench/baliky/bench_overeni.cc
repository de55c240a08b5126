// SPDX-License-Identifier: GPL-3.0-or-later
// bench_overeni BALIK.zip ...: what the read-back check of finished packages costs. Each package
// is checked by overZip as the writer checks it, on this one thread, its entry names taken from
// its central directory; the time is the best of three rounds. Prints the packages, their bytes,
// the seconds and MB/s of file read, so that the check's share of a transfer that wrote these
// packages can be set beside the transfer's own time.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "balik_impl.hh"

namespace {

std::uint32_t cti16(const std::string& b, std::size_t i) {
    return static_cast<unsigned char>(b[i]) | static_cast<unsigned char>(b[i + 1]) << 8;
}
std::uint32_t cti32(const std::string& b, std::size_t i) {
    return cti16(b, i) | cti16(b, i + 2) << 16;
}

// The entry names in the order of the central directory.
std::vector<std::string> jmenaPolozek(const std::string& zip) {
    std::FILE* f = std::fopen(zip.c_str(), "rb");
    if (!f) throw std::runtime_error("nejde otevřít " + zip);
    std::string b(std::filesystem::file_size(zip), '\0');
    const std::size_t n = std::fread(b.data(), 1, b.size(), f);
    std::fclose(f);
    if (n != b.size() || b.size() < 22) throw std::runtime_error("nejde přečíst " + zip);
    std::vector<std::string> jmena;
    for (std::size_t i = cti32(b, b.size() - 6); i + 46 <= b.size() && cti32(b, i) == 0x02014b50;
         i += 46 + cti16(b, i + 28) + cti16(b, i + 30) + cti16(b, i + 32))
        jmena.push_back(b.substr(i + 46, cti16(b, i + 28)));
    return jmena;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("použití: bench_overeni BALIK.zip ...\n", stderr);
        return 2;
    }
    std::vector<std::pair<std::string, std::vector<std::string>>> baliky;
    std::uintmax_t bajtu = 0;
    for (int i = 1; i < argc; ++i) {
        baliky.push_back({argv[i], jmenaPolozek(argv[i])});
        bajtu += std::filesystem::file_size(argv[i]);
    }
    double nejlepe = 1e30;
    for (int kolo = 0; kolo < 3; ++kolo) {
        const auto z = std::chrono::steady_clock::now();
        for (const auto& [cesta, jmena] : baliky)
            if (auto r = balik::overZip(cesta, jmena); !r) {
                fmt::print(stderr, "{}: {}\n", cesta, r.error().zprava);
                return 1;
            }
        const std::chrono::duration<double> t = std::chrono::steady_clock::now() - z;
        nejlepe = std::min(nejlepe, t.count());
    }
    fmt::print("balíků={} bajtů={} ověření {:.3f} s {:.1f} MB/s\n", baliky.size(), bajtu, nejlepe,
               static_cast<double>(bajtu) / nejlepe / 1e6);
}
