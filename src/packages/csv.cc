// SPDX-License-Identifier: GPL-3.0-or-later
// CSV bytes of a table and the CSV line that the PDF map shares.
#include <string>
#include <vector>

#include "balik_impl.hh"

namespace balik {

using namespace zaklad;
using namespace sql;

// Quoting each field keeps a ";" or line break inside a value from splitting the row; an empty
// field comes out as "".
void pridejCsvRadek(std::string& vystup, std::span<const std::string_view> pole) {
    for (std::size_t i = 0; i < pole.size(); ++i) {
        if (i > 0) vystup += ';';
        vystup += '"';
        for (char c : pole[i]) {
            if (c == '"') vystup += '"';
            vystup += c;
        }
        vystup += '"';
    }
    vystup += "\r\n";
}

std::expected<void, selhani> csvPosilej(const tabulka& t, const pisKus& pis) {
    // Pieces of about this size: large enough for Deflate, small beside a table.
    constexpr std::size_t kus = 1 << 16;
    std::string vystup(csvBom);
    std::vector<std::string_view> pole(t.Sloupce.begin(), t.Sloupce.end());
    pridejCsvRadek(vystup, pole);
    std::vector<std::string> texty;
    for (const auto r : t.Surove()) {
        r.textyDo(texty);
        // The views borrow from `texty`, so the line has to be appended before the next `textyDo`
        // refills it.
        for (std::size_t j = 0; j < texty.size(); ++j) pole[j] = texty[j];
        pridejCsvRadek(vystup, pole);
        // Checked after a whole row, so a piece can exceed 65536 bytes.
        if (vystup.size() >= kus) {
            if (auto v = pis(vystup); !v) return v;
            vystup.clear();
        }
    }
    // Sends the remainder, or everything for a small table; it is empty if the last row completed
    // a piece.
    return pis(vystup);
}

std::uint64_t csvDelka(const tabulka& t) {
    std::uint64_t delka = 0;
    // This receiver returns no error, so the result can be ignored.
    csvPosilej(t, [&](std::string_view k) -> std::expected<void, selhani> {
        delka += k.size();
        return {};
    });
    return delka;
}

std::string csvBajty(const tabulka& t) {
    std::string vystup;
    csvPosilej(t, [&](std::string_view k) -> std::expected<void, selhani> {
        vystup += k;
        return {};
    });
    return vystup;
}

}  // namespace balik
