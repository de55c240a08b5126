// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include "vario.hh"

using namespace zaklad;
using namespace sql;

namespace {

// Checks how raw database values become text, how a tabulka packs rows and gives them back, and
// how a period turns into two named parameters. Lists of pripad go through over, which tries each
// value directly with hodnota and again after a trip through a table. stejne decides whether a
// value came back unchanged, and the later table tests use it too. Text is a view derived from the
// raw value: trimming and date formatting show in the text, while the raw value must stay as it
// was appended.
struct pripad {
    const char* nazev;
    surova vstup;
    std::string ocekavano;
};

// Equal kind and equal bits: -0.0 and 0.0 are two values here.
bool stejne(const surova& a, const surova& b) {
    // The kinds must match first, because std::get on b below throws when b holds another
    // alternative.
    if (a.index() != b.index()) return false;
    // Comparing bytes also makes a NaN equal to its own copy, which == would deny; the table test
    // with edge values relies on that.
    if (const auto* f = std::get_if<float>(&a))
        return std::memcmp(f, &std::get<float>(b), sizeof *f) == 0;
    if (const auto* d = std::get_if<double>(&a))
        return std::memcmp(d, &std::get<double>(b), sizeof *d) == 0;
    return a == b;
}

// Each value alone, and packed into a table behind another column: the table gives back the
// same value and the same text.
void over(const std::vector<pripad>& pripady) {
    // The first column holds text of several bytes, so reading the tested value means stepping
    // over a field of variable length. Rows are appended in the order of pripady, so index i names
    // the same case in both.
    tabulka t({"pred", "hodnota"});
    for (const auto& p : pripady) t.pridejRadek({std::string("před"), p.vstup});
    for (std::size_t i = 0; i < pripady.size(); ++i) {
        const auto& p = pripady[i];
        SCOPED_TRACE(p.nazev);
        EXPECT_EQ(hodnota(p.vstup), p.ocekavano);
        EXPECT_EQ(t.Radky()[i][1], p.ocekavano);
        // The raw value is read by position and then by column name; both must give the input with
        // its original kind and bits, not the trimmed text.
        EXPECT_TRUE(stejne(t.Surove()[i].cti(1), p.vstup));
        EXPECT_TRUE(stejne(t.Surove()[i]["hodnota"], p.vstup));
    }
}

}  // namespace

TEST(hodnota, celaCislaLogickeHodnotyANull) {
    // NULL prints as empty text, so the text alone cannot tell it from an empty string. The
    // smallest bigint has no positive counterpart in 64 bits, so printing it by negating first
    // would overflow.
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
    // The shortest digits that identify the float are padded with zeros: FLT_MAX gives 34028235
    // and then 31 zeros, not the exact binary value. The smallest denormal is 1e-45 in its
    // shortest form, hence 44 zeros after the point and a 1.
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
    // The sum 0.1 + 0.2 needs 17 significant digits to differ from its neighbours, whereas 0.1
    // needs one. The smallest denormal is 5e-324 in its shortest form, so 323 zeros precede the 5.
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
    // The fixed seed gives the same sequence on every run, so a failure can be repeated.
    std::mt19937_64 nahoda(7);
    for (int i = 0; i < 20000; ++i) {
        // Random bits taken as a double spread over the whole range of exponents, including
        // denormals; evenly spread numbers would nearly all be of the largest magnitudes.
        const std::uint64_t b = nahoda();
        double d;
        std::memcpy(&d, &b, sizeof d);
        float f;
        // The float takes bits 7 to 38 of the same random number.
        const auto b32 = static_cast<std::uint32_t>(b >> 7);
        std::memcpy(&f, &b32, sizeof f);
        // Bits with the exponent all ones mean infinity or NaN, which have no decimal digits to
        // read back, so they are skipped.
        if (std::isfinite(d)) {
            const std::string t = hodnota(d);
            ASSERT_EQ(t.find_first_of("eE"), std::string::npos) << t;
            // If the text cannot be parsed, from_chars leaves this zero in place, and the
            // comparison fails for a nonzero d.
            double zpet = 0;
            std::from_chars(t.data(), t.data() + t.size(), zpet);
            ASSERT_EQ(zpet, d) << t;
        }
        if (std::isfinite(f)) {
            const std::string t = hodnota(f);
            ASSERT_EQ(t.find_first_of("eE"), std::string::npos) << t;
            // The text must be read as a float: "0.1" parsed as a double is not equal to 0.1f,
            // whose digits are the shortest for 32 bits.
            float zpet = 0;
            std::from_chars(t.data(), t.data() + t.size(), zpet);
            ASSERT_EQ(zpet, f) << t;
        }
    }
}

TEST(hodnota, bajtyATextOrezaneUnicodeMezerami) {
    // Trimming works on characters, not single bytes: the no-break space takes two bytes in UTF-8
    // and goes as a whole. Decimal and money values arrive as bajty and are trimmed like text.
    // Spaces inside stay, even doubled ones.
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
    // Years 1 and 1900 print as empty, up to the last second of 1900, and 1901 is the first year
    // shown. Midnight gives the date alone, but any part of the time other than zero brings the
    // full form: 3'000'000 nanoseconds do so even though the printed time is 00:00:00. The offset,
    // the last field, does not count as time.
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
    // Each cell carries its own kind: the third column held text in the first row and holds an
    // integer here.
    t.pridejRadek({surova{}, bajty{"-1.50"}, std::int64_t{7}});
    ASSERT_EQ(t.Radky().size(), 2u);
    ASSERT_EQ(t.Surove().size(), 2u);
    EXPECT_EQ(t.Radky()[0].texty(), (std::vector<std::string>{"FV1", "10.00", "FV1-b"}));
    EXPECT_EQ(t.Radky()[1].texty(), (std::vector<std::string>{"", "-1.50", "7"}));
    // Two columns of one name: the map keeps the later one.
    EXPECT_EQ(hodnota(t.Surove()[0]["Cislo"]), "FV1-b");
    EXPECT_EQ(hodnota(t.Surove()[1]["Celkem"]), "-1.50");
    // A column the row does not hold reads as NULL.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(t.Surove()[0]["Neni"]));
}

TEST(tabulka, kratkyRadekSeDoplniNull) {
    tabulka t({"a", "b"});
    // The row has fewer values than the table has columns; the missing one reads as NULL and
    // prints as empty text.
    t.pridejRadek({std::int64_t{1}});
    EXPECT_EQ(t.Radky()[0].texty(), (std::vector<std::string>{"1", ""}));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(t.Surove()[0]["b"]));
}

// Values at the edges of their packed forms: the longest varints, lengths past one byte, fields
// of a point in time far outside the calendar.
TEST(tabulka, krajniHodnotyProjdouTabulkouBezeZmeny) {
    // A signed varint fits -64 to 63 in one byte, so 63 lies just inside and 64 and -65 just
    // outside. The bajty value is built with an explicit length of 3, because its first byte is
    // zero and a plain C string would end there. The last field of the two odd points in time
    // takes both ends of the 16-bit range.
    const std::vector<surova> hodnoty = {std::numeric_limits<std::int64_t>::min(),
                                         std::numeric_limits<std::int64_t>::max(),
                                         std::int64_t{-1},
                                         std::int64_t{63},
                                         std::int64_t{64},
                                         std::int64_t{-65},
                                         std::numeric_limits<double>::quiet_NaN(),
                                         -std::numeric_limits<float>::infinity(),
                                         std::string(200000, 'x'),
                                         bajty{std::string("\0\xFF\x80", 3)},
                                         std::string(),
                                         okamzik{-5, 13, 0, 99, -1, 61, 2'000'000'000, -32768},
                                         okamzik{2024, 2, 29, 23, 59, 59, 999'999'999, 32767},
                                         surova{},
                                         true,
                                         false};
    tabulka t({"h"});
    for (const auto& h : hodnoty) t.pridejRadek({h});
    ASSERT_EQ(t.pocetRadku(), hodnoty.size());
    for (std::size_t i = 0; i < hodnoty.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(stejne(t.Surove()[i].cti(0), hodnoty[i]));
        // The text is compared with what hodnota gives for the original, so even NaN and infinity
        // need no spelled-out expectation.
        EXPECT_EQ(t.Radky()[i][0], hodnota(hodnoty[i]));
    }
}

// Rows fill blocks of a megabyte; a row longer than a block, and a copy or a moved table, keep
// every row as it was appended.
TEST(tabulka, mnohoRadkuPresBlokyKopieIPresun) {
    tabulka t({"cislo", "text", "castka"});
    std::vector<std::vector<surova>> radky;
    for (int i = 0; i < 30000; ++i) {
        // Lengths run from 0 to 96 and letters from a to z, so neighbouring rows differ and a
        // shifted or swapped row would show.
        std::string text(static_cast<std::size_t>(i % 97), static_cast<char>('a' + i % 26));
        // One row of 3 MiB, three times the size of a block.
        if (i == 12345) text = std::string(3 << 20, 'L');
        radky.push_back({std::int64_t{i}, std::move(text), bajty{std::to_string(i) + ".50"}});
        // The row is appended from the stored copy, since text has already been moved from.
        t.pridejRadek(radky.back());
    }
    // The copy has to be taken before the move, as t must not be read after it. Both results are
    // then compared with radky, which keeps the expected values on its own.
    const tabulka kopie = t;
    const tabulka presunuta = std::move(t);
    for (const tabulka* x : {&kopie, &presunuta}) {
        ASSERT_EQ(x->pocetRadku(), radky.size());
        std::size_t i = 0;
        for (const auto r : x->Surove()) {
            for (std::size_t j = 0; j < 3; ++j) ASSERT_TRUE(stejne(r.cti(j), radky[i][j])) << i;
            ++i;
        }
        // The walk must also end at the right place: too few rows would otherwise pass the checks
        // inside the loop.
        EXPECT_EQ(i, radky.size());
    }
    std::vector<std::string> texty;
    kopie.Surove()[7].textyDo(texty);
    // Row 7 has 7 % 97 = 7 letters, and 'a' + 7 is h.
    EXPECT_EQ(texty, (std::vector<std::string>{"7", "hhhhhhh", "7.50"}));
    // Column positions count from zero; an unknown name gives no position instead of an error.
    EXPECT_EQ(kopie.sloupec("castka"), std::optional<std::size_t>(2));
    EXPECT_EQ(kopie.sloupec("neni"), std::nullopt);
}

TEST(parametryObdobi, dalsiDenKalendarem) {
    struct pripad {
        okamzik od, do_;
        std::string pOd, pDo;
    };
    // The "do" parameter is the day after do_ by the calendar: 28 February leads to 1 March in
    // 2023 but to the 29th in 2024. A time within the last day is dropped, so 30 June 23:59:59
    // gives 1 July.
    const pripad pripady[] = {
        {pulnoc(2024, 12, 31), pulnoc(2024, 12, 31), "20241231", "20250101"},
        {pulnoc(2023, 2, 1), pulnoc(2023, 2, 28), "20230201", "20230301"},
        {pulnoc(2024, 2, 1), pulnoc(2024, 2, 28), "20240201", "20240229"},
        {pulnoc(2024, 1, 1), okamzik{2024, 6, 30, 23, 59, 59}, "20240101", "20240701"},
        {pulnoc(2024, 1, 1), pulnoc(9999, 12, 30), "20240101", "99991231"},
        // datetime's last day: its next day has no value, so the day itself bounds the period.
        {pulnoc(2024, 1, 1), pulnoc(9999, 12, 31), "20240101", "99991231"},
    };
    for (const auto& p : pripady) {
        const auto par = parametryObdobi(p.od, p.do_);
        // The size is asserted before par[0] and par[1] are read; the order is part of the
        // expectation, with "od" first and "do" second.
        ASSERT_EQ(par.size(), 2u);
        EXPECT_EQ(par[0].jmeno, "od");
        EXPECT_EQ(par[0].hodnota, p.pOd);
        EXPECT_EQ(par[1].jmeno, "do");
        EXPECT_EQ(par[1].hodnota, p.pDo);
    }
}
