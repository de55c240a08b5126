// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "prevod.hh"

using namespace zaklad;
using namespace sql;
using namespace balik;
using namespace pdf;
using namespace prevod;

TEST(ctiDatum, prijateTvary) {
    const std::string_view vstupy[] = {
        "2024-03-05",           "5.3.2024",    "05.03.2024",     "5.03.2024",
        "5. 3. 2024",           "20240305",    "  2024-03-05  ", "\t5. 3. 2024\r\n",
        "\u00a05.3.2024\u00a0", "5 .3 .20 24",
    };
    for (auto v : vstupy) {
        const auto d = ctiDatum(v);
        ASSERT_TRUE(d.has_value()) << v << ": " << d.error().zprava;
        EXPECT_EQ(*d, pulnoc(2024, 3, 5)) << v;
    }
    EXPECT_EQ(*ctiDatum("29.2.2024"), pulnoc(2024, 2, 29));
    EXPECT_EQ(*ctiDatum("31.12.2024"), pulnoc(2024, 12, 31));
}

TEST(ctiDatum, odmitnuteTvaryVypisouPrectenyText) {
    struct pripad {
        std::string_view vstup, zprava;
    };
    const pripad pripady[] = {
        {"2024-3-5", "datum \"2024-3-5\" – zadejte d.m.rrrr nebo rrrr-mm-dd"},
        {"31.2.2024", "datum \"31.2.2024\" – zadejte d.m.rrrr nebo rrrr-mm-dd"},
        {"29.2.2023", "datum \"29.2.2023\" – zadejte d.m.rrrr nebo rrrr-mm-dd"},
        {"5/3/2024", "datum \"5/3/2024\" – zadejte d.m.rrrr nebo rrrr-mm-dd"},
        {"5.3.24", "datum \"5.3.24\" – zadejte d.m.rrrr nebo rrrr-mm-dd"},
        {"", "datum \"\" – zadejte d.m.rrrr nebo rrrr-mm-dd"},
        {"   ", "datum \"\" – zadejte d.m.rrrr nebo rrrr-mm-dd"},
        {"5. 3. 2024 x", "datum \"5.3.2024x\" – zadejte d.m.rrrr nebo rrrr-mm-dd"},
        {"2024-13-01", "datum \"2024-13-01\" – zadejte d.m.rrrr nebo rrrr-mm-dd"},
        {"0.1.2024", "datum \"0.1.2024\" – zadejte d.m.rrrr nebo rrrr-mm-dd"},
        {"123.4.2024", "datum \"123.4.2024\" – zadejte d.m.rrrr nebo rrrr-mm-dd"},
        {"202403051", "datum \"202403051\" – zadejte d.m.rrrr nebo rrrr-mm-dd"},
        {"+2024-03-05", "datum \"+2024-03-05\" – zadejte d.m.rrrr nebo rrrr-mm-dd"},
        {"5.3.2024\"", "datum \"5.3.2024\\\"\" – zadejte d.m.rrrr nebo rrrr-mm-dd"},
    };
    for (const auto& p : pripady) {
        const auto d = ctiDatum(p.vstup);
        ASSERT_FALSE(d.has_value()) << p.vstup;
        EXPECT_EQ(d.error().zprava, p.zprava);
    }
}

TEST(cz, ceskeSeskupeniADesetinnaCarka) {
    struct pripad {
        std::string_view vstup, ocekavano;
    };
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
    EXPECT_EQ(zkrat(s{"A"}, 0), " … a dalších 1");
    s tricetJedna;
    for (int i = 1; i <= 31; ++i) tricetJedna.push_back("FV" + std::to_string(i));
    const std::string t = zkrat(tricetJedna, 30);
    EXPECT_TRUE(t.starts_with("FV1, FV2, ")) << t;
    EXPECT_TRUE(t.ends_with("FV30 … a dalších 1")) << t;
    EXPECT_EQ(t.find("FV31"), std::string::npos);
}
