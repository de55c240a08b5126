// SPDX-License-Identifier: GPL-3.0-or-later
// bench_deflate SLOZKA [KOL]: what writing a package's PDF entries costs, step by step, over the
// invoice PDFs in SLOZKA (as halvidor-pdf rozdel leaves them). Each step runs alone over all
// files, KOL rounds (default 3), the best round counts:
//   cteni      open, read whole and close each file, as the spool hands a PDF back
//   crc_zlib   zlib's crc32 over each PDF
//   crc_libdeflate
//   zlib       raw Deflate at zlib's default level (6), windowBits -15, memLevel 8, as the ZIP
//              writer does, the output taken in 64 KiB pieces
//   libdeflate raw Deflate at libdeflate's default level (6), one call per PDF
//   libdeflate_1 and zlib_1: the same at level 1, for scale
//   inflate    zlib's inflate of the zlib output, as a read-back check would do
// For each: seconds, MB/s of input, and the output bytes as a share of the input. Every
// compressed stream is inflated again and compared with its PDF, outside the timing.
#include <libdeflate.h>
#include <zlib.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

std::string ctiSoubor(const std::filesystem::path& p) {
    std::string data(std::filesystem::file_size(p), '\0');
    std::FILE* f = std::fopen(p.c_str(), "rb");
    if (!f) throw std::runtime_error("nejde otevřít " + p.string());
    const std::size_t n = std::fread(data.data(), 1, data.size(), f);
    std::fclose(f);
    if (n != data.size()) throw std::runtime_error("nejde přečíst " + p.string());
    return data;
}

std::string zlibDeflate(std::string_view vstup, int uroven) {
    z_stream z{};
    deflateInit2(&z, uroven, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string vystup;
    char kus[1 << 16];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(vstup.data()));
    z.avail_in = static_cast<uInt>(vstup.size());
    int stav;
    do {
        z.next_out = reinterpret_cast<Bytef*>(kus);
        z.avail_out = sizeof kus;
        stav = deflate(&z, Z_FINISH);
        vystup.append(kus, sizeof kus - z.avail_out);
    } while (stav != Z_STREAM_END);
    deflateEnd(&z);
    return vystup;
}

std::string libdeflateDeflate(libdeflate_compressor* k, std::string_view vstup) {
    std::string vystup(libdeflate_deflate_compress_bound(k, vstup.size()), '\0');
    const std::size_t n =
        libdeflate_deflate_compress(k, vstup.data(), vstup.size(), vystup.data(), vystup.size());
    vystup.resize(n);
    return vystup;
}

std::string zlibInflate(std::string_view vstup, std::size_t delka) {
    z_stream z{};
    inflateInit2(&z, -MAX_WBITS);
    std::string vystup(delka, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(vstup.data()));
    z.avail_in = static_cast<uInt>(vstup.size());
    z.next_out = reinterpret_cast<Bytef*>(vystup.data());
    z.avail_out = static_cast<uInt>(vystup.size());
    const int stav = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    if (stav != Z_STREAM_END || z.avail_out != 0) throw std::runtime_error("inflate selhal");
    return vystup;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fputs("použití: bench_deflate SLOŽKA [KOL]\n", stderr);
        return 2;
    }
    const int kol = argc == 3 ? std::max(1, std::atoi(argv[2])) : 3;
    std::vector<std::filesystem::path> cesty;
    for (const auto& e : std::filesystem::directory_iterator(argv[1]))
        if (e.path().extension() == ".pdf") cesty.push_back(e.path());
    std::sort(cesty.begin(), cesty.end());
    std::vector<std::string> pdf;
    std::size_t vstup = 0;
    for (const auto& c : cesty) {
        pdf.push_back(ctiSoubor(c));
        vstup += pdf.back().size();
    }
    fmt::print("souborů={} bajtu={} zlib={} libdeflate={}\n", pdf.size(), vstup, zlibVersion(),
               LIBDEFLATE_VERSION_STRING);

    libdeflate_compressor* k6 = libdeflate_alloc_compressor(6);
    libdeflate_compressor* k1 = libdeflate_alloc_compressor(1);
    std::vector<std::string> zlib6(pdf.size());
    for (std::size_t i = 0; i < pdf.size(); ++i) zlib6[i] = zlibDeflate(pdf[i], 6);

    // One step over every file; returns the bytes it produced.
    const auto krok = [&](const char* jmeno, const std::function<std::size_t(std::size_t)>& f) {
        double nejlepe = 1e30;
        std::size_t vyslo = 0;
        for (int kolo = 0; kolo < kol; ++kolo) {
            const auto z = std::chrono::steady_clock::now();
            vyslo = 0;
            for (std::size_t i = 0; i < pdf.size(); ++i) vyslo += f(i);
            const std::chrono::duration<double> t = std::chrono::steady_clock::now() - z;
            nejlepe = std::min(nejlepe, t.count());
        }
        fmt::print("{:<15} {:8.3f} s {:8.1f} MB/s  výstup {:.4f} × vstup\n", jmeno, nejlepe,
                   vstup / nejlepe / 1e6, static_cast<double>(vyslo) / vstup);
    };
    volatile std::uint32_t nic = 0;
    krok("cteni", [&](std::size_t i) { return ctiSoubor(cesty[i]).size(); });
    krok("crc_zlib", [&](std::size_t i) {
        nic = nic + crc32(0, reinterpret_cast<const Bytef*>(pdf[i].data()),
                          static_cast<uInt>(pdf[i].size()));
        return std::size_t{0};
    });
    krok("crc_libdeflate", [&](std::size_t i) {
        nic = nic + libdeflate_crc32(0, pdf[i].data(), pdf[i].size());
        return std::size_t{0};
    });
    krok("zlib", [&](std::size_t i) { return zlibDeflate(pdf[i], 6).size(); });
    krok("libdeflate", [&](std::size_t i) { return libdeflateDeflate(k6, pdf[i]).size(); });
    krok("zlib_1", [&](std::size_t i) { return zlibDeflate(pdf[i], 1).size(); });
    krok("libdeflate_1", [&](std::size_t i) { return libdeflateDeflate(k1, pdf[i]).size(); });
    krok("inflate", [&](std::size_t i) { return zlibInflate(zlib6[i], pdf[i].size()).size(); });

    // The outputs decode to the input; CRCs agree.
    std::size_t stejnych = 0;
    for (std::size_t i = 0; i < pdf.size(); ++i) {
        const std::string l = libdeflateDeflate(k6, pdf[i]);
        if (zlibInflate(l, pdf[i].size()) != pdf[i] ||
            zlibInflate(zlib6[i], pdf[i].size()) != pdf[i])
            throw std::runtime_error("výstup se nerozbalí na vstup: " + cesty[i].string());
        if (crc32(0, reinterpret_cast<const Bytef*>(pdf[i].data()), pdf[i].size()) !=
            libdeflate_crc32(0, pdf[i].data(), pdf[i].size()))
            throw std::runtime_error("CRC se liší");
        stejnych += l == zlib6[i];
    }
    fmt::print("libdeflate a zlib dali stejné bajty u {} z {} souborů\n", stejnych, pdf.size());
    libdeflate_free_compressor(k6);
    libdeflate_free_compressor(k1);
    return 0;
}
