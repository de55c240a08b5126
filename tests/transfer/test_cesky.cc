// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "prevod.hh"

using namespace zaklad;
using namespace sql;
using namespace balik;
using namespace pdf;
using namespace prevod;

// Pins the exact Czech texts and input handling of the transfer's text helpers: reading dates,
// progress lines, grouping of numbers and shortening of lists. Most tests walk a table of inputs
// and compare the whole result, so a changed dash, space or word in the helpers fails here.
// ctiDatum gives either a day, compared with pulnoc(year, month, day), or an error whose zprava is
// shown to the user. The tests share no state and can run in any order.
TEST(ctiDatum, prijateTvary) {
    // All ten spellings mean 5 March 2024. Whitespace goes wherever it stands, the no-break space
    // and line ends included, so "5 .3 .20 24" reads as 5.3.2024.
    const std::string_view vstupy[] = {
        "2024-03-05",           "5.3.2024",    "05.03.2024",     "5.03.2024",
        "5. 3. 2024",           "20240305",    "  2024-03-05  ", "\t5. 3. 2024\r\n",
        "\u00a05.3.2024\u00a0", "5 .3 .20 24",
    };
    for (auto v : vstupy) {
        const auto d = ctiDatum(v);
        // Must stop the test on failure, since the next line dereferences the result; error() is
        // evaluated only when the check fails.
        ASSERT_TRUE(d.has_value()) << v << ": " << d.error().zprava;
        EXPECT_EQ(*d, pulnoc(2024, 3, 5)) << v;
    }
    // Upper edges of the calendar: the leap day, whose counterpart 29.2.2023 is refused below, and
    // the last day of a year.
    EXPECT_EQ(*ctiDatum("29.2.2024"), pulnoc(2024, 2, 29));
    EXPECT_EQ(*ctiDatum("31.12.2024"), pulnoc(2024, 12, 31));
}

TEST(ctiDatum, odmitnuteTvaryVypisouPrectenyText) {
    struct pripad {
        std::string_view vstup, zprava;
    };
    // The message quotes the text as left after whitespace is dropped: "5. 3. 2024 x" comes back
    // as "5.3.2024x", three spaces as "". A quote mark in the input is escaped with a backslash.
    // "31.12.25" has eight characters, just as 20240305 does, so length alone must not select the
    // compact form.
    const pripad pripady[] = {
        {"2024-3-5", "datum \"2024-3-5\" – zadejte d.m.rrrr nebo rrrr-mm-dd"},
        {"5/3/2024", "datum \"5/3/2024\" – zadejte d.m.rrrr nebo rrrr-mm-dd"},
        {"5.3.24", "datum \"5.3.24\" – zadejte d.m.rrrr nebo rrrr-mm-dd"},
        {"31.12.25", "datum \"31.12.25\" – zadejte d.m.rrrr nebo rrrr-mm-dd"},
        {"", "datum \"\" – zadejte d.m.rrrr nebo rrrr-mm-dd"},
        {"   ", "datum \"\" – zadejte d.m.rrrr nebo rrrr-mm-dd"},
        {"5. 3. 2024 x", "datum \"5.3.2024x\" – zadejte d.m.rrrr nebo rrrr-mm-dd"},
        {"123.4.2024", "datum \"123.4.2024\" – zadejte d.m.rrrr nebo rrrr-mm-dd"},
        {"202403051", "datum \"202403051\" – zadejte d.m.rrrr nebo rrrr-mm-dd"},
        {"+2024-03-05", "datum \"+2024-03-05\" – zadejte d.m.rrrr nebo rrrr-mm-dd"},
        {"5.3.2024\"", "datum \"5.3.2024\\\"\" – zadejte d.m.rrrr nebo rrrr-mm-dd"},
        // An impossible day in a form that reads is not the same as an impossible form.
        {"31.2.2024x", "datum \"31.2.2024x\" – zadejte d.m.rrrr nebo rrrr-mm-dd"},
    };
    for (const auto& p : pripady) {
        const auto d = ctiDatum(p.vstup);
        ASSERT_FALSE(d.has_value()) << p.vstup;
        EXPECT_EQ(d.error().zprava, p.zprava);
    }
}

// A form that reads, with a day the calendar lacks: named as such, in every form.
TEST(ctiDatum, neexistujiciDenSeTakNazve) {
    struct pripad {
        std::string_view vstup, zprava;
    };
    // The day is repeated as d. m. rrrr without leading zeros, whichever form was typed. A month
    // outside 1 to 12 has no length to quote, so that message gives the range instead. 1900 is
    // divisible by 100 but not by 400, hence 28 days.
    const pripad pripady[] = {
        {"31.2.2024", "datum 31. 2. 2024 neexistuje – únor 2024 má 29 dní"},
        {"30. 2. 2025", "datum 30. 2. 2025 neexistuje – únor 2025 má 28 dní"},
        {"29.2.2023", "datum 29. 2. 2023 neexistuje – únor 2023 má 28 dní"},
        {"29.02.1900", "datum 29. 2. 1900 neexistuje – únor 1900 má 28 dní"},
        {"31.4.2024", "datum 31. 4. 2024 neexistuje – duben 2024 má 30 dní"},
        {"2023-02-29", "datum 29. 2. 2023 neexistuje – únor 2023 má 28 dní"},
        {"20231131", "datum 31. 11. 2023 neexistuje – listopad 2023 má 30 dní"},
        {"0.1.2024", "datum 0. 1. 2024 neexistuje – leden 2024 má 31 dní"},
        {"32.12.2024", "datum 32. 12. 2024 neexistuje – prosinec 2024 má 31 dní"},
        {"1.13.2024", "datum 1. 13. 2024 neexistuje – měsíc je 1 až 12"},
        {"2024-13-01", "datum 1. 13. 2024 neexistuje – měsíc je 1 až 12"},
        {"5.0.2024", "datum 5. 0. 2024 neexistuje – měsíc je 1 až 12"},
    };
    for (const auto& p : pripady) {
        const auto d = ctiDatum(p.vstup);
        ASSERT_FALSE(d.has_value()) << p.vstup;
        EXPECT_EQ(d.error().zprava, p.zprava) << p.vstup;
    }
}

// What both front ends show while a transfer runs, in the things the user counts.
TEST(textPrubehu, slovyKteraUzivatelPocita) {
    struct pripad {
        std::string_view soubor;
        fazePrevodu faze;
        std::int64_t hotovo, celkem;
        std::string_view text;
    };
    // Packages are counted in bytes and shown in units of 1048576 with one decimal: 13107200 gives
    // 12,5 and 42152345 gives 40,2. An empty file name drops the "name: " prefix too.
    const pripad pripady[] = {
        {"souhrn.pdf", fazePrevodu::text, 3, 40, "souhrn.pdf: čtu text strany 3 z 40"},
        {"souhrn.pdf", fazePrevodu::rez, 366, 1503, "souhrn.pdf: vyřezávám strany 366 z 1503"},
        {"", fazePrevodu::rez, 366, 1503, "vyřezávám strany 366 z 1503"},
        {"b-01z02.zip", fazePrevodu::baliky, 13107200, 42152345,
         "b-01z02.zip: zapisuji 12,5 z 40,2 MB"},
        {"Data0001", fazePrevodu::pripojeni, 0, 0, "Připojuji se k databázi Data0001…"},
        {"", fazePrevodu::faktury, 0, 0, "Čtu faktury ze serveru…"},
        {"", fazePrevodu::polozky, 0, 0, "Čtu položky faktur ze serveru…"},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.text);
        EXPECT_EQ(textPrubehu(p.soubor, p.faze, p.hotovo, p.celkem), p.text);
    }
    EXPECT_TRUE(cekaNaServer(fazePrevodu::faktury));
    EXPECT_FALSE(cekaNaServer(fazePrevodu::rez));
}

TEST(cz, ceskeSeskupeniADesetinnaCarka) {
    struct pripad {
        std::string_view vstup, ocekavano;
    };
    // Groups of three are counted from the right of the whole part; decimals are neither grouped
    // nor rounded, and a trailing point vanishes. A minus stays with the first group without a
    // space. An invalid byte counts as one character, so \xff34 forms a full group; its literal is
    // split because the hex escape would otherwise swallow the digits.
    const pripad pripady[] = {
        {"1234567.80", "1 234 567,80"},
        {"-1234.5", "-1 234,5"},
        {"999.00", "999,00"},
        {"1000", "1 000"},
        {"0.00", "0,00"},
        {"", ""},
        {"-", "-"},
        {"12.", "12"},
        {"1234567", "1 234 567"},
        {"123456", "123 456"},
        {"-0.00", "-0,00"},
        {"12.3456", "12,3456"},
        {"1000000000.5", "1 000 000 000,5"},
        // Characters, not bytes, are grouped: a UTF-8 sequence is never split.
        {"ěščřž", "ěš čřž"},
        {"١٢٣٤.٥", "١ ٢٣٤,٥"},
        {"12€456", "12€ 456"},
        {"1\xff"
         "34",
         "1 \xff"
         "34"},
    };
    for (const auto& p : pripady) EXPECT_EQ(cz(p.vstup), p.ocekavano) << p.vstup;
}

TEST(zkrat, zkraceniZaLimitem) {
    using s = std::vector<std::string>;
    EXPECT_EQ(zkrat(s{}, 30), "");
    EXPECT_EQ(zkrat(s{"A", "B"}, 2), "A, B");
    EXPECT_EQ(zkrat(s{"A", "B", "C"}, 2), "A, B … a dalších 1");
    EXPECT_EQ(zkrat(s{"A", "B", "C", "D"}, 2), "A, B … a dalších 2");
    // With a limit of zero no name is listed, yet the space before the ellipsis stays.
    EXPECT_EQ(zkrat(s{"A"}, 0), " … a dalších 1");
    s tricetJedna;
    // One item over the limit of 30, the smallest list that gets shortened.
    for (int i = 1; i <= 31; ++i) tricetJedna.push_back("FV" + std::to_string(i));
    const std::string t = zkrat(tricetJedna, 30);
    EXPECT_TRUE(t.starts_with("FV1, FV2, ")) << t;
    EXPECT_TRUE(t.ends_with("FV30 … a dalších 1")) << t;
    // The item left out may appear only in the count; no other name here contains "FV31".
    EXPECT_EQ(t.find("FV31"), std::string::npos);
}
