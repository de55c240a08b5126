// SPDX-License-Identifier: GPL-3.0-or-later
// Run: build/bench/ttf/bench_ttf (needs fonts-dejavu-core). Compare ttfZmensi with hbSubset and
// pdfCtiObsah with memchr, each pair measured in the same run.
#include <benchmark/benchmark.h>
#include <hb-subset.h>
#include <hb.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "pdfsplit.hh"
#include "ttfsubset.hh"

using namespace zaklad;
using namespace ttf;
using namespace pdf;

namespace {

const char* const dejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

const std::string& pismo() {
    static const std::string data = [] {
        std::ifstream f(dejaVu, std::ios::binary);
        std::string d{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
        if (d.empty()) std::fprintf(stderr, "%s chybí (fonts-dejavu-core)\n", dejaVu);
        return d;
    }();
    return data;
}

// The first 80 distinct glyphs of an invoice's alphabet, Czech accented letters (composite
// glyphs in DejaVu) included.
const std::vector<std::int64_t>& glyfy80() {
    static const std::vector<std::int64_t> gid = [] {
        hb_blob_t* blob = hb_blob_create(pismo().data(), unsigned(pismo().size()),
                                         HB_MEMORY_MODE_READONLY, nullptr, nullptr);
        hb_face_t* face = hb_face_create(blob, 0);
        hb_font_t* font = hb_font_create(face);
        std::vector<std::int64_t> g;
        std::set<hb_codepoint_t> videne;
        for (char32_t z :
             std::u32string_view(U"ÁČĎÉĚÍŇÓŘŠŤÚŮÝŽáčďéěíňóřšťúůýž0123456789.,:;-/()%"
                                 U"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) {
            hb_codepoint_t id = 0;
            if (g.size() < 80 && hb_font_get_nominal_glyph(font, z, &id) &&
                videne.insert(id).second)
                g.push_back(id);
        }
        hb_font_destroy(font);
        hb_face_destroy(face);
        hb_blob_destroy(blob);
        return g;
    }();
    return gid;
}

void ttfZmensi80(benchmark::State& stav) {
    const std::string& font = pismo();
    const auto& gid = glyfy80();
    std::size_t delka = 0;
    for (auto _ : stav) {
        auto v = ttfZmensi(font, gid);
        delka = v->size();
        benchmark::DoNotOptimize(v);
    }
    stav.counters["glyfu"] = double(gid.size());
    stav.counters["bajtu"] = double(delka);
}

// hb-subset with retain-gids: bytes in, bytes out, as ttfZmensi. The face is made afresh each
// time so its table cache does not carry work over from one iteration to the next.
void hbSubset80(benchmark::State& stav) {
    const std::string& font = pismo();
    const auto& gid = glyfy80();
    std::size_t delka = 0;
    for (auto _ : stav) {
        hb_blob_t* blob = hb_blob_create(font.data(), unsigned(font.size()),
                                         HB_MEMORY_MODE_READONLY, nullptr, nullptr);
        hb_face_t* face = hb_face_create(blob, 0);
        hb_subset_input_t* vstup = hb_subset_input_create_or_fail();
        hb_set_t* sada = hb_subset_input_glyph_set(vstup);
        for (auto g : gid) hb_set_add(sada, hb_codepoint_t(g));
        hb_subset_input_set_flags(vstup, HB_SUBSET_FLAGS_RETAIN_GIDS);
        hb_face_t* vysledek = hb_subset_or_fail(face, vstup);
        hb_blob_t* bajty = hb_face_reference_blob(vysledek);
        delka = hb_blob_get_length(bajty);
        benchmark::DoNotOptimize(delka);
        hb_blob_destroy(bajty);
        hb_face_destroy(vysledek);
        hb_subset_input_destroy(vstup);
        hb_face_destroy(face);
        hb_blob_destroy(blob);
    }
    stav.counters["glyfu"] = double(gid.size());
    stav.counters["bajtu"] = double(delka);
}

// About 10 MB of page content shaped like a VARIO invoice: text in q/Q blocks, TJ arrays with
// kerning, hexadecimal glyph strings, marked content and rules.
const std::string& obsah10MB() {
    static const std::string obsah = [] {
        std::string o;
        char radek[512];
        for (int i = 0; o.size() < 10u << 20; ++i) {
            const int y = 800 - i % 700;
            std::snprintf(radek, sizeof radek,
                          "q 1 0 0 1 0 0 cm BT /F1 9 Tf 1 0 0 1 56.7 %d Tm "
                          "<0024004500460047004800B3> Tj ET Q\n"
                          "/P <</MCID %d>> BDC BT /F2 8 Tf 72 %d Td [(Faktura \\(da\\232ov\\341 "
                          "doklad\\)) -250 (%d) 120 <0041>] TJ ET EMC\n"
                          "0.5 w 56 %d m 540 %d l S %% linka\n",
                          y, i, y, i, y, y);
            o += radek;
        }
        return o;
    }();
    return obsah;
}

void pdfCtiObsah10MB(benchmark::State& stav) {
    const std::string& obsah = obsah10MB();
    std::size_t retezcu = 0;
    for (auto _ : stav) {
        retezcu = 0;
        pdfCtiObsah(obsah, [&](std::string_view, std::string_view r) { retezcu += !r.empty(); });
        benchmark::DoNotOptimize(retezcu);
    }
    stav.SetBytesProcessed(std::int64_t(stav.iterations()) * std::int64_t(obsah.size()));
    stav.counters["retezcu"] = double(retezcu);
}

// The floor: one memchr over the same bytes for a byte they do not hold.
void memchr10MB(benchmark::State& stav) {
    const std::string& obsah = obsah10MB();
    for (auto _ : stav) {
        const void* nalez = std::memchr(obsah.data(), '\xFF', obsah.size());
        benchmark::DoNotOptimize(nalez);
    }
    stav.SetBytesProcessed(std::int64_t(stav.iterations()) * std::int64_t(obsah.size()));
}

}  // namespace

BENCHMARK(ttfZmensi80)->Unit(benchmark::kMicrosecond);
BENCHMARK(hbSubset80)->Unit(benchmark::kMicrosecond);
BENCHMARK(pdfCtiObsah10MB)->Unit(benchmark::kMillisecond);
BENCHMARK(memchr10MB)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
