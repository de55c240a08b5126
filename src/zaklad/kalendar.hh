// SPDX-License-Identifier: GPL-3.0-or-later
// Points in time, the injectable clock, calendar arithmetic and the printed date forms.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace zaklad {

// A date and time as stored or as shown on the local clock, with no zone arithmetic.
// `posun` is the offset from UTC in minutes when the source carried one (datetimeoffset).
struct okamzik {
    int rok = 1;
    int mesic = 1;
    int den = 1;
    int hodina = 0;
    int minuta = 0;
    int sekunda = 0;
    std::int32_t nanosekunda = 0;
    std::int16_t posun = 0;

    friend bool operator==(const okamzik&, const okamzik&) = default;
};

// Whether `a` lies before `b` on the wall clock, down to the nanosecond; `posun` is not looked
// at, since the program's own dates carry none.
bool drive(const okamzik& a, const okamzik& b);

// A period of issue days, both ends included. The front ends give each end as local midnight.
struct obdobi {
    okamzik od;
    okamzik do_;

    // The last day lies before the first; a period of one day (od == do_) is not reversed.
    bool obracene() const { return drive(do_, od); }
    friend bool operator==(const obdobi&, const obdobi&) = default;
};

// The present moment: the local wall-clock time and the same instant in seconds since
// 1970-01-01 UTC. Code that stamps a time takes `hodiny` as a parameter so tests can fix it.
struct chvile {
    okamzik mistni;
    std::int64_t unix = 0;
};
using hodiny = std::function<chvile()>;

// Calendar arithmetic (proleptic Gregorian).
bool prestupnyRok(int rok);
int dnuVMesici(int rok, int mesic);  // 0 for a month outside 1..12
bool platneDatum(int rok, int mesic, int den);
okamzik pulnoc(int rok, int mesic, int den);  // the day at 00:00:00
okamzik dalsiDen(const okamzik& o);           // the next calendar day, at midnight

// The printed date forms, the same throughout the program.
std::string datumTecky(const okamzik& o);     // 5. 3. 2024
std::string datumCasTecky(const okamzik& o);  // 5. 3. 2024 14:07
std::string datumKratce(const okamzik& o);    // 5.3.2024
std::string razitkoSlozky(const okamzik& o);  // 20240305_1407
std::string datumParametr(const okamzik& o);  // 20240305
std::string datumIso(const okamzik& o);       // 2024-03-05
std::string datumCasIso(const okamzik& o);    // 2024-03-05 14:07:09

}  // namespace zaklad
