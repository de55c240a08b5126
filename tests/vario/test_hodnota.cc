// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <charconv>
#include <cstdint>
#include <limits>
#include <random>

#include "vario.hh"

namespace {

struct pripad {
    const char* nazev;
    surova vstup;
    std::string ocekavano;
};

void over(const std::vector<pripad>& pripady) {
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        EXPECT_EQ(hodnota(p.vstup), p.ocekavano);
    }
}

}  // namespace

TEST(hodnota, celaCislaLogickeHodnotyANull) {
    over({
        {"null", surova{}, ""},
        {"nula", std::int64_t{0}, "0"},
        {"záporné", std::int64_t{-42}, "-42"},
        {"nejmenší bigint", std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
        {"bit 1", true, "1"},
        {"bit 0", false, "0"},
    });
}

TEST(hodnota, realNejkratsimi32bitovymiCislicemiBezExponentu) {
    over({
        // A real column that allows NULL must not print as the widened double
        // 0.10000000149011612: every real arrives and prints as 32 bits.
        {"0.1", 0.1f, "0.1"},
        {"celé", 16777216.0f, "16777216"},
        {"velké bez exponentu", 1e20f, "100000000000000000000"},
        {"největší float", FLT_MAX, "340282350000000000000000000000000000000"},
        {"malé bez exponentu", 1.5e-7f, "0.00000015"},
        {"záporné", -123.456f, "-123.456"},
        {"záporná nula", -0.0f, "-0"},
        {"nejmenší denormál", std::numeric_limits<float>::denorm_min(),
         "0." + std::string(44, '0') + "1"},
    });
}

TEST(hodnota, floatNejkratsimi64bitovymiCislicemiBezExponentu) {
    over({
        {"0.1", 0.1, "0.1"},
        {"součet 0.1 + 0.2", 0.1 + 0.2, "0.30000000000000004"},
        {"1e21 bez exponentu", 1e21, "1000000000000000000000"},
        {"1e-7", 1e-7, "0.0000001"},
        {"s desetinami", 1234567.8, "1234567.8"},
        {"celé záporné", -5.0, "-5"},
        {"nejmenší denormál", std::numeric_limits<double>::denorm_min(),
         "0." + std::string(323, '0') + "5"},
    });
}

// Any finite value must read back exactly from its text, and the text must never hold an
// exponent.
TEST(hodnota, textPlovouciCarkyVzdyCteZpetStejnouHodnotu) {
    std::mt19937_64 nahoda(7);
    for (int i = 0; i < 20000; ++i) {
        const std::uint64_t b = nahoda();
        double d;
        std::memcpy(&d, &b, sizeof d);
        float f;
        const auto b32 = static_cast<std::uint32_t>(b >> 7);
        std::memcpy(&f, &b32, sizeof f);
        if (std::isfinite(d)) {
            const std::string t = hodnota(d);
            ASSERT_EQ(t.find_first_of("eE"), std::string::npos) << t;
            double zpet = 0;
            std::from_chars(t.data(), t.data() + t.size(), zpet);
            ASSERT_EQ(zpet, d) << t;
        }
        if (std::isfinite(f)) {
            const std::string t = hodnota(f);
            ASSERT_EQ(t.find_first_of("eE"), std::string::npos) << t;
            float zpet = 0;
            std::from_chars(t.data(), t.data() + t.size(), zpet);
            ASSERT_EQ(zpet, f) << t;
        }
    }
}

TEST(hodnota, bajtyATextOrezaneUnicodeMezerami) {
    over({
        {"decimal", bajty{"5.00"}, "5.00"},
        {"money záporné", bajty{"-0.5000"}, "-0.5000"},
        {"bajty s mezerami", bajty{" 12.30\t"}, "12.30"},
        {"char doplněný mezerami", std::string("AB        "), "AB"},
        {"nbsp a tabulátor", std::string("\u00a0\tKůň\r\n"), "Kůň"},
        {"vnitřní mezery zůstávají", std::string(" Nový  Bor "), "Nový  Bor"},
        {"prázdný text", std::string(), ""},
    });
}

TEST(hodnota, casovyBod) {
    over({
        {"1. 1. 1900 je prázdný", okamzik{1900, 1, 1}, ""},
        {"konec roku 1900 je prázdný", okamzik{1900, 12, 31, 23, 59, 59}, ""},
        {"čas bez data přichází na rok 1", okamzik{1, 1, 1, 14, 7, 9}, ""},
        {"1. 1. 1901 o půlnoci je datum", okamzik{1901, 1, 1}, "1901-01-01"},
        {"tři milisekundy dávají celý tvar", okamzik{2024, 1, 1, 0, 0, 0, 3'000'000},
         "2024-01-01 00:00:00"},
        {"zlomky sekund se zahodí", okamzik{2024, 3, 5, 14, 7, 9, 999'999'999},
         "2024-03-05 14:07:09"},
        {"posun se netiskne ani nepřepočítává", okamzik{2024, 3, 5, 14, 7, 9, 0, 60},
         "2024-03-05 14:07:09"},
        {"půlnoc s posunem je datum", okamzik{2024, 3, 5, 0, 0, 0, 0, -300}, "2024-03-05"},
    });
}

TEST(tabulka, radkyATextyOdpovidajiSurovym) {
    tabulka t({"Cislo", "Celkem", "Cislo"});
    t.pridejRadek({std::string("FV1  "), bajty{"10.00"}, std::string("FV1-b")});
    t.pridejRadek({surova{}, bajty{"-1.50"}, std::int64_t{7}});
    ASSERT_EQ(t.Radky().size(), 2u);
    ASSERT_EQ(t.Surove.size(), 2u);
    EXPECT_EQ(t.Radky()[0].texty(), (std::vector<std::string>{"FV1", "10.00", "FV1-b"}));
    EXPECT_EQ(t.Radky()[1].texty(), (std::vector<std::string>{"", "-1.50", "7"}));
    // Two columns of one name: the map keeps the later one.
    EXPECT_EQ(hodnota(t.Surove[0]["Cislo"]), "FV1-b");
    EXPECT_EQ(hodnota(t.Surove[1]["Celkem"]), "-1.50");
    // A column the row does not hold reads as NULL.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(t.Surove[0]["Neni"]));
}

TEST(tabulka, kratkyRadekSeDoplniNull) {
    tabulka t({"a", "b"});
    t.pridejRadek({std::int64_t{1}});
    EXPECT_EQ(t.Radky()[0].texty(), (std::vector<std::string>{"1", ""}));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(t.Surove[0]["b"]));
}

TEST(parametryObdobi, dalsiDenKalendarem) {
    struct pripad { okamzik od, do_; std::string pOd, pDo; };
    const pripad pripady[] = {
        {pulnoc(2024, 12, 31), pulnoc(2024, 12, 31), "20241231", "20250101"},
        {pulnoc(2023, 2, 1), pulnoc(2023, 2, 28), "20230201", "20230301"},
        {pulnoc(2024, 2, 1), pulnoc(2024, 2, 28), "20240201", "20240229"},
        {pulnoc(2024, 1, 1), okamzik{2024, 6, 30, 23, 59, 59}, "20240101", "20240701"},
    };
    for (const auto& p : pripady) {
        const auto par = parametryObdobi(p.od, p.do_);
        ASSERT_EQ(par.size(), 2u);
        EXPECT_EQ(par[0].jmeno, "od");
        EXPECT_EQ(par[0].hodnota, p.pOd);
        EXPECT_EQ(par[1].jmeno, "do");
        EXPECT_EQ(par[1].hodnota, p.pDo);
    }
}
