// SPDX-License-Identifier: GPL-3.0-or-later
// Dates in SQL Server's text forms and as day counts, proleptic Gregorian, as the date types
// count them on the wire.
#include <cstdio>

#include "sim_impl.hh"

using namespace zaklad;

namespace variosim::detail {

// Needs a valid Gregorian date, since it checks nothing itself; dalsiDenIso lets ctiCas do that
// first. 0001-01-01 gives 0. January and February count as months of the year before, so a leap
// day comes last in its year.
std::int64_t dnyOdPocatku(int rok, int mesic, int den) {
    // Howard Hinnant's days_from_civil, shifted from 1970-01-01 to 0001-01-01.
    const int y = rok - (mesic <= 2);
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Days since 1 March, from 0. 1 May has month index 2: (153 * 2 + 2) / 5 = 61, the 31 days of
    // March plus the 30 of April.
    const unsigned doy = (153 * (mesic + (mesic > 2 ? -3 : 9)) + 2) / 5 + den - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return static_cast<std::int64_t>(era) * 146097 + doe - 719468 + 719162;
}

std::string datumZeDnu(std::int64_t dnyOd1) {
    // Hinnant's civil_from_days, shifted from 1970-01-01 to 0001-01-01.
    const std::int64_t z = dnyOd1 - 719162 + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // mp 10 and 11 are January and February, which belong to the next calendar year, hence the
    // added one.
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
    char b[32];
    std::snprintf(b, sizeof b, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
    return b;
}

// Turns the inclusive end of a period into an exclusive bound: 2024-02-28 gives 2024-02-29,
// 2023-12-31 gives 2024-01-01.
std::optional<std::string> dalsiDenIso(std::string_view iso) {
    if (iso.size() != 10) return std::nullopt;
    const auto c = ctiCas(iso);
    if (!c) return std::nullopt;
    return datumZeDnu(dnyOdPocatku(c->Rok, c->Mesic, c->Den) + 1);
}

// Reads a date, a date with a time, or a time alone, left to right with i as the position; a field
// out of range or left-over text gives an empty result.
std::optional<casovyUdaj> ctiCas(std::string_view t) {
    casovyUdaj c;
    auto cislo = [&](std::size_t od, std::size_t delka, int& v) {
        if (od + delka > t.size()) return false;
        v = 0;
        for (std::size_t i = od; i < od + delka; ++i) {
            if (t[i] < '0' || t[i] > '9') return false;
            v = v * 10 + (t[i] - '0');
        }
        return true;
    };
    std::size_t i = 0;
    if (t.size() >= 10 && t[4] == '-' && t[7] == '-') {
        if (!cislo(0, 4, c.Rok) || !cislo(5, 2, c.Mesic) || !cislo(8, 2, c.Den)) return {};
        if (c.Mesic < 1 || c.Mesic > 12 || c.Den < 1 || c.Rok < 1) return {};
        const int dnu[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        const bool prestupny = (c.Rok % 4 == 0 && c.Rok % 100 != 0) || c.Rok % 400 == 0;
        if (c.Den > dnu[c.Mesic - 1] + (c.Mesic == 2 && prestupny)) return {};
        i = 10;
        if (i == t.size()) return c;
        if (t[i] != ' ' && t[i] != 'T') return {};
        ++i;
    }
    int h = 0, m = 0, s = 0;
    if (!cislo(i, 2, h) || i + 2 >= t.size() || t[i + 2] != ':' || !cislo(i + 3, 2, m)) return {};
    i += 5;
    if (i < t.size() && t[i] == ':') {
        if (!cislo(i + 1, 2, s)) return {};
        i += 3;
    }
    if (h > 23 || m > 59 || s > 59) return {};
    std::int64_t zlomek = 0;
    if (i < t.size() && t[i] == '.') {
        ++i;
        int cislic = 0;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
            if (++cislic > 9) return {};
            zlomek = zlomek * 10 + (t[i++] - '0');
        }
        if (cislic == 0) return {};
        // Pads the fraction to nanoseconds: .25 has two digits, so 25 is multiplied by ten seven
        // times to 250000000.
        for (int k = cislic; k < 9; ++k) zlomek *= 10;
    }
    c.Nanosekund = ((h * 60LL + m) * 60 + s) * 1'000'000'000LL + zlomek;
    if (i < t.size()) {
        if (t[i] == ' ') ++i;
        // The length test comes first, so the indexes after it stay inside the text; exactly six
        // characters, as in +02:00, may remain.
        if (i + 6 != t.size() || (t[i] != '+' && t[i] != '-') || t[i + 3] != ':') return {};
        int ph = 0, pm = 0;
        if (!cislo(i + 1, 2, ph) || !cislo(i + 4, 2, pm) || ph > 14 || pm > 59) return {};
        c.Posun = (t[i] == '-' ? -1 : 1) * (ph * 60 + pm);
        c.MaPosun = true;
    }
    return c;
}

// Only the shape yyyymmdd is checked here; with the dashes put in, ctiCas checks the calendar, so
// 20230229 is refused.
std::optional<casovyUdaj> ctiDatumParametr(std::string_view t) {
    if (t.size() != 8) return {};
    for (const char c : t)
        if (c < '0' || c > '9') return {};
    const std::string iso = std::string(t.substr(0, 4)) + "-" + std::string(t.substr(4, 2)) + "-" +
                            std::string(t.substr(6, 2));
    auto c = ctiCas(iso);
    // datetime begins in 1753.
    if (!c || c->Rok < 1753) return {};
    return c;
}

}  // namespace variosim::detail
