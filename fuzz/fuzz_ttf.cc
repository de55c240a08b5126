// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as a font with a glyph request: subsetting must not crash, and a subset that comes back
// must be a well-formed font file that the reader accepts, the same on every call.
// Input: one byte k, k signed 16-bit big-endian glyph IDs, then the font file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "ttfsubset.hh"
#include "ttfsubset_impl.hh"

using namespace zaklad;
using namespace ttf;

namespace {

void over(bool podminka) {
    if (!podminka) std::abort();
}

std::uint32_t cti16(std::string_view b, std::size_t i) {
    return (std::uint32_t{static_cast<unsigned char>(b[i])} << 8) |
           static_cast<unsigned char>(b[i + 1]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view vstup(reinterpret_cast<const char*>(data), size);
    std::vector<std::int64_t> gid;
    if (!vstup.empty()) {
        const std::size_t k = static_cast<unsigned char>(vstup[0]);
        if (vstup.size() >= 1 + 2 * k) {
            for (std::size_t i = 0; i < k; ++i)
                gid.push_back(static_cast<std::int16_t>(cti16(vstup, 1 + 2 * i)));
            vstup.remove_prefix(1 + 2 * k);
        }
    }

    const auto vysledek = ttfZmensi(vstup, gid);
    if (!vysledek) return 0;
    const std::string& f = *vysledek;
    over(f.size() % 4 == 0);
    over(ttfSoucet(f) == 0xB1B0AFBAu);
    const auto tabulky = ttfCtiTabulky(f);
    over(tabulky.has_value());
    over(tabulky->size() == cti16(f, 4));
    for (const auto& [tag, obsah] : *tabulky) over(ttfZachovaneTabulky().contains(tag));
    const std::string_view maxp = tabulky->at("maxp");
    over(tabulky->at("loca").size() == 4 * (cti16(maxp, 4) + std::size_t{1}));
    over(cti16(tabulky->at("head"), 50) == 1);
    const auto znovu = ttfZmensi(vstup, gid);
    over(znovu.has_value() && *znovu == f);
    return 0;
}
