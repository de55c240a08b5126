// SPDX-License-Identifier: GPL-3.0-or-later
#include "kalendar.hh"

#include <tuple>

#include <fmt/format.h>

namespace zaklad {

// Does calendar arithmetic and date printing on plain year, month and day numbers, without
// consulting a clock. The leap-year rule feeds the month length, which decides both whether a date
// is valid and when the next day rolls over. The printing functions format the fields as given,
// without checking them.
bool prestupnyRok(int rok) {
    return (rok % 4 == 0 && rok % 100 != 0) || rok % 400 == 0;
}

int dnuVMesici(int rok, int mesic) {
    static constexpr int dny[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Keeps the index below inside the table; the 0 also makes platneDatum refuse every day of
    // such a month.
    if (mesic < 1 || mesic > 12) return 0;
    return mesic == 2 && prestupnyRok(rok) ? 29 : dny[mesic - 1];
}

bool platneDatum(int rok, int mesic, int den) {
    return den >= 1 && den <= dnuVMesici(rok, mesic);
}

bool drive(const okamzik& a, const okamzik& b) {
    return std::tie(a.rok, a.mesic, a.den, a.hodina, a.minuta, a.sekunda, a.nanosekunda) <
           std::tie(b.rok, b.mesic, b.den, b.hodina, b.minuta, b.sekunda, b.nanosekunda);
}

okamzik pulnoc(int rok, int mesic, int den) {
    return okamzik{.rok = rok, .mesic = mesic, .den = den};
}

okamzik dalsiDen(const okamzik& o) {
    // 28. 2. 2024 stays in its month (28 < 29), 29. 2. moves on to 1. 3., and 31. 12. falls
    // through to the new year.
    if (o.den < dnuVMesici(o.rok, o.mesic)) return pulnoc(o.rok, o.mesic, o.den + 1);
    if (o.mesic < 12) return pulnoc(o.rok, o.mesic + 1, 1);
    return pulnoc(o.rok + 1, 1, 1);
}

std::string datumTecky(const okamzik& o) {
    return fmt::format("{}. {}. {:04}", o.den, o.mesic, o.rok);
}

std::string datumCasTecky(const okamzik& o) {
    return fmt::format("{} {:02}:{:02}", datumTecky(o), o.hodina, o.minuta);
}

std::string datumKratce(const okamzik& o) {
    return fmt::format("{}.{}.{:04}", o.den, o.mesic, o.rok);
}

std::string razitkoSlozky(const okamzik& o) {
    // Zero padding keeps four-digit years in time order when sorted as text.
    return fmt::format("{:04}{:02}{:02}_{:02}{:02}", o.rok, o.mesic, o.den, o.hodina, o.minuta);
}

std::string datumParametr(const okamzik& o) {
    return fmt::format("{:04}{:02}{:02}", o.rok, o.mesic, o.den);
}

std::string datumIso(const okamzik& o) {
    return fmt::format("{:04}-{:02}-{:02}", o.rok, o.mesic, o.den);
}

std::string datumCasIso(const okamzik& o) {
    return fmt::format("{} {:02}:{:02}:{:02}", datumIso(o), o.hodina, o.minuta, o.sekunda);
}

}  // namespace zaklad
