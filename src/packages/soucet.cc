// SPDX-License-Identifier: GPL-3.0-or-later
// The exact control sum of a money column.
//
// Money comes back from the database as decimal text and stays text until this sum. Each value
// is parsed into an exact GMP rational, so no binary fraction ever touches it, and the total is
// rounded once, at the end. A decimal exponent is accepted, but bounded: "1e999999999" would
// otherwise ask GMP for a billion-digit number, and no amount looks like that.
#include <gmp.h>

#include <string>

#include "balik.hh"
#include "vario.hh"

namespace balik {

using namespace zaklad;
using namespace sql;

namespace {

constexpr long nejvyssiExponent = 4096;

bool jeCislice(char c) {
    return c >= '0' && c <= '9';
}

// An exact rational that clears itself.
struct zlomek {
    mpq_t q;
    zlomek() { mpq_init(q); }
    ~zlomek() { mpq_clear(q); }
    zlomek(const zlomek&) = delete;
    zlomek& operator=(const zlomek&) = delete;
};

struct celeCislo {
    mpz_t z;
    celeCislo() { mpz_init(z); }
    ~celeCislo() { mpz_clear(z); }
    celeCislo(const celeCislo&) = delete;
    celeCislo& operator=(const celeCislo&) = delete;
};

// [+-] digits [. digits] [(e|E) [+-] digits], where either side of the point may be empty but
// not both. Sets `vysledek` and returns true when the whole text is such a number.
bool ctiCislo(std::string_view s, mpq_t vysledek) {
    std::size_t i = 0;
    bool zaporne = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) zaporne = s[i++] == '-';
    std::string cislice;
    const std::size_t zacatekCeleCasti = i;
    while (i < s.size() && jeCislice(s[i])) cislice += s[i++];
    bool nejakaCislice = i > zacatekCeleCasti;
    long desetinnych = 0;
    if (i < s.size() && s[i] == '.') {
        ++i;
        const std::size_t zacatek = i;
        while (i < s.size() && jeCislice(s[i])) cislice += s[i++];
        desetinnych = static_cast<long>(i - zacatek);
        nejakaCislice = nejakaCislice || i > zacatek;
    }
    if (!nejakaCislice) return false;
    long exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool zapornyExponent = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) zapornyExponent = s[i++] == '-';
        const std::size_t zacatek = i;
        while (i < s.size() && jeCislice(s[i])) {
            exponent = exponent * 10 + (s[i++] - '0');
            if (exponent > nejvyssiExponent) return false;
        }
        if (i == zacatek) return false;
        if (zapornyExponent) exponent = -exponent;
    }
    if (i != s.size()) return false;

    const long mocnina = exponent - desetinnych;
    celeCislo citatel, jmenovatel;
    mpz_set_str(citatel.z, cislice.c_str(), 10);
    mpz_set_ui(jmenovatel.z, 1);
    if (mocnina >= 0) {
        celeCislo m;
        mpz_ui_pow_ui(m.z, 10, static_cast<unsigned long>(mocnina));
        mpz_mul(citatel.z, citatel.z, m.z);
    } else {
        mpz_ui_pow_ui(jmenovatel.z, 10, static_cast<unsigned long>(-mocnina));
    }
    if (zaporne) mpz_neg(citatel.z, citatel.z);
    mpq_set_num(vysledek, citatel.z);
    mpq_set_den(vysledek, jmenovatel.z);
    mpq_canonicalize(vysledek);
    return true;
}

}  // namespace

std::string soucet(const tabulka& t, std::string_view sloupec) {
    zlomek celkem, cislo;
    const auto j = t.sloupec(sloupec);
    for (const auto radek : t.Surove()) {
        if (!j) break;
        const std::string text = hodnota(radek.cti(*j));
        if (text.empty() || !ctiCislo(text, cislo.q)) continue;
        mpq_add(celkem.q, celkem.q, cislo.q);
    }

    // Cents = floor(|total| * 100 + 1/2), taken as floor((200 * num + den) / (2 * den)).
    const bool zaporne = mpq_sgn(celkem.q) < 0;
    celeCislo citatel, jmenovatel, centy;
    mpz_abs(citatel.z, mpq_numref(celkem.q));
    mpz_mul_ui(citatel.z, citatel.z, 200);
    mpz_add(citatel.z, citatel.z, mpq_denref(celkem.q));
    mpz_mul_ui(jmenovatel.z, mpq_denref(celkem.q), 2);
    mpz_fdiv_q(centy.z, citatel.z, jmenovatel.z);

    // mpz_sizeinbase may overshoot by one digit; the terminating zero shows where it ended.
    std::string cislice(mpz_sizeinbase(centy.z, 10) + 1, '\0');
    mpz_get_str(cislice.data(), 10, centy.z);
    cislice.resize(cislice.find('\0'));
    if (cislice.size() < 3) cislice = std::string(3 - cislice.size(), '0') + cislice;

    std::string vysledek = zaporne ? "-" : "";
    vysledek.append(cislice, 0, cislice.size() - 2);
    vysledek += '.';
    vysledek.append(cislice, cislice.size() - 2);
    return vysledek;
}

}  // namespace balik
