// SPDX-License-Identifier: GPL-3.0-or-later
// ttf VSTUP VÝSTUP [GID ...]: writes the subset of a TrueType font. Every argument behind the two
// files is a glyph ID, "-5" included; IDs the font does not have are the subsetter's to ignore.
#include <fmt/core.h>

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <vector>

#include "platforma.hh"
#include "prikazy.hh"
#include "ttfsubset.hh"
#include "utf8.hh"

using namespace zaklad;
using namespace ttf;

namespace {

// A whole number of any size; one beyond int64 is as far outside every font as the nearest
// int64, so it is clamped rather than refused.
std::optional<std::int64_t> ctiGid(std::string_view text) {
    std::string_view cislice = text;
    const bool zaporne = !cislice.empty() && cislice[0] == '-';
    if (!cislice.empty() && (cislice[0] == '-' || cislice[0] == '+')) cislice.remove_prefix(1);
    if (cislice.empty() || cislice.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    std::uint64_t hodnota = 0;
    const auto [konec, chyba] =
        std::from_chars(cislice.data(), cislice.data() + cislice.size(), hodnota);
    constexpr auto nejvic = std::numeric_limits<std::int64_t>::max();
    if (chyba == std::errc::result_out_of_range || hodnota > std::uint64_t{nejvic})
        return zaporne ? std::numeric_limits<std::int64_t>::min() : nejvic;
    return zaporne ? -static_cast<std::int64_t>(hodnota) : static_cast<std::int64_t>(hodnota);
}

bool jeTentyz(std::string_view a, std::string_view b) {
    std::error_code chyba;
    return std::filesystem::equivalent(platforma::cesta(a), platforma::cesta(b), chyba);
}

}  // namespace

vysledekPrikazu prikazTtf(argumenty a) {
    if (a.size() < 2) return spatnePouziti("chybí vstupní nebo výstupní soubor");
    std::vector<std::int64_t> gid;
    for (const std::string_view text : a.subspan(2)) {
        const auto g = ctiGid(text);
        if (!g) return spatnePouziti(fmt::format("ID glyfu není celé číslo: {}", uvozovky(text)));
        gid.push_back(*g);
    }
    const auto font = ctiSoubor(a[0]);
    if (!font) return selhal(font.error());
    // Writing over the input would change it, whatever name it goes by.
    if (jeTentyz(a[0], a[1])) return selhal(fmt::format("výstup {} je vstupní soubor", a[1]));
    const auto podmnozina = ttfZmensi(*font, gid);
    if (!podmnozina) return selhal(podmnozina.error().zprava);
    if (auto z = zapisSoubor(a[1], *podmnozina); !z) return selhal(z.error());
    return {};
}
