// SPDX-License-Identifier: GPL-3.0-or-later
// halvidor-pdf rozdel and zmensi, run as a user runs them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_rozdel_pomoc.hh"

using namespace zaklad;

namespace {

using namespace rozdelTest;

// Lists the bare names directly in `slozka`, without descending. The iterator promises no order,
// so the names are sorted before they are compared with a fixed list.
std::vector<std::string> soubory(const fs::path& slozka) {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(slozka)) v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
}

TEST(halvidorPdfRozdel, pisePdfFakturPodleCislaAUpozorneni) {
    slozka s;
    zadaniSouhrnu z;
    z.Strany = {"", "Číslo dokladu: 2024/17", "", "Číslo dokladu: FV.2024-3_a", "Číslo dokladu: B"};
    const auto pdf = souhrn(s, "souhrn.pdf", z);
    const auto b = podpora::spust({HALVIDOR_PDF, "rozdel", pdf.string(), (s / "ven").string()});
    ASSERT_EQ(b.status, 0);
    EXPECT_EQ(b.vystup,
              "upozornění: souhrn.pdf strana 1: číslo dokladu nenalezeno – vynecháno\n"
              "upozornění: souhrn.pdf strana 3: bez čísla dokladu – přidána k faktuře 2024/17\n");
    EXPECT_EQ(b.chyby, "");
    EXPECT_EQ(soubory(s / "ven"),
              (std::vector<std::string>{"001_2024_17.pdf", "002_FV_2024-3_a.pdf", "003_B.pdf"}));
    const auto prvni = s / "ven" / "001_2024_17.pdf";
    EXPECT_EQ(qpdfCheck(prvni), 0);
    EXPECT_TRUE(vykresli(prvni, 2, s) == vykresli(pdf, 3, s));
}

TEST(halvidorPdfRozdel, chybaPoUpozornenichAStatus1) {
    slozka s;
    zadaniSouhrnu z;
    z.Strany = {"", "číslo dokladu: 5"};
    const auto pdf = souhrn(s, "bez.pdf", z);
    const auto b = podpora::spust({HALVIDOR_PDF, "rozdel", pdf.string(), (s / "ven").string()});
    EXPECT_EQ(b.status, 1);
    EXPECT_EQ(b.vystup,
              "upozornění: bez.pdf strana 1: číslo dokladu nenalezeno – vynecháno\n"
              "upozornění: bez.pdf strana 2: číslo dokladu nenalezeno – vynecháno\n");
    EXPECT_EQ(b.chyby,
              "bez.pdf: na žádné straně není „Číslo dokladu:“ – je to PDF faktur z Varia?\n");
    EXPECT_FALSE(fs::exists(s / "ven"));
}

// Names that the ANSI code page cannot hold reach the program whole (on Windows it reads the
// wide command line) and come back whole in its messages.
TEST(halvidorPdfRozdel, jmenaVRectineAAzbuce) {
    slozka s;
    zadaniSouhrnu z;
    z.Strany = {"", "Číslo dokladu: 1", "Číslo dokladu: 2"};
    const auto pdf = s.cesta() / platforma::cesta("Σύνοψη-сводка.pdf");
    const auto data = souhrnPdf(z);
    ASSERT_TRUE(data.has_value()) << data.error().zprava;
    podpora::zapisSoubor(pdf, *data);
    const auto ven = s.cesta() / platforma::cesta("faktury-Ελλάδα-Россия");
    const auto b =
        podpora::spust({HALVIDOR_PDF, "rozdel", platforma::text(pdf), platforma::text(ven)});
    ASSERT_EQ(b.status, 0) << b.chyby;
    EXPECT_EQ(b.vystup,
              "upozornění: Σύνοψη-сводка.pdf strana 1: číslo dokladu nenalezeno – vynecháno\n");
    EXPECT_EQ(soubory(ven), (std::vector<std::string>{"001_1.pdf", "002_2.pdf"}));
    EXPECT_EQ(qpdfCheck(ven / "002_2.pdf"), 0);
}

// Poppler sets up shared state the first time a page is drawn; workers that draw their first
// pages at once used to corrupt the heap now and then (about one run in forty). Only a fresh
// process shows it, so the tool is started again and again.
TEST(halvidorPdfRozdel, souberneVlaknaOdPrvniStranyVCerstvemProcesu) {
    slozka s;
    zadaniSouhrnu z;
    for (int i = 1; i <= 24; ++i) z.Strany.push_back("Číslo dokladu: FV" + std::to_string(i));
    const auto pdf = souhrn(s, "souhrn.pdf", z);
#if defined(_WIN32)
    const int behu = 3;  // a Windows process starts slowly, and poppler's text is one thread there
#else
    const int behu = 120;
#endif
    for (int i = 0; i < behu; ++i) {
        const auto ven = s / ("ven-" + std::to_string(i));
        const auto b = podpora::spust({HALVIDOR_PDF, "rozdel", pdf.string(), ven.string()});
        ASSERT_EQ(b.status, 0) << "běh " << i << ": " << b.chyby;
        fs::remove_all(ven);
    }
}

TEST(halvidorPdfZmensi, celeSouhrnnePdf) {
    slozka s;
    zadaniSouhrnu z;
    z.Strany = {"Číslo dokladu: 1", "Číslo dokladu: 2"};
    z.FormularBezZdroju = z.VlozenyObrazek = true;
    const auto pdf = souhrn(s, "souhrn.pdf", z);
    const auto ven = s / "mensi.pdf";
    ASSERT_EQ(podpora::spust({HALVIDOR_PDF, "zmensi", pdf.string(), ven.string()}).status, 0);
    EXPECT_EQ(qpdfCheck(ven), 0);
    EXPECT_LT(fs::file_size(ven) * 4, fs::file_size(pdf));
    for (int strana : {1, 2}) EXPECT_TRUE(vykresli(ven, strana, s) == vykresli(pdf, strana, s));
    EXPECT_EQ(podpora::spust({HALVIDOR_PDF, "zmensi", pdf.string(), pdf.string()}).status, 1);
}

// A file that opens without a password but is encrypted, with an owner password and
// restrictions, stays so: the same encryption, and the pages draw as before.
TEST(halvidorPdfZmensi, sifrovaneZustaneSifrovane) {
    slozka s;
    // Absolute with its drive under Wine too, so that the Linux tools get the file's Linux path.
    const fs::path data = fs::absolute(fs::path(HALVIDOR_SOURCE_DIR) / "tests/pdf/data/sifrovane");
    // A summary with whole embedded fonts, encrypted here, shows that shrinking still works.
    zadaniSouhrnu z;
    z.Strany = {"Číslo dokladu: 1"};
    const auto souhrnne = souhrn(s, "souhrn.pdf", z);
    const fs::path sifrovanySouhrn = s / "souhrn-aes256.pdf";
    ASSERT_EQ(podpora::spust({"qpdf", "--encrypt", "", "vlastnik", "256", "--modify=none", "--",
                              souhrnne.string(), sifrovanySouhrn.string()})
                  .status,
              0);
    struct pripad {
        fs::path vstup;
        bool pismaZmensena;
    };
    const pripad pripady[] = {
        {data / "aes256-bez-hesla-zakazy.pdf", false},
        {data / "rc4-128-bez-hesla-zakazy.pdf", false},
        {sifrovanySouhrn, true},
    };
    const auto sifrovani = [&](const fs::path& pdf) {
        const auto b = podpora::spust({"qpdf", "--show-encryption", pdf.string()});
        EXPECT_EQ(b.status, 0) << pdf;
        return b.vystup;
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.vstup.filename().string());
        const fs::path ven = s / ("mensi-" + p.vstup.filename().string());
        const auto b = podpora::spust({HALVIDOR_PDF, "zmensi", p.vstup.string(), ven.string()});
        EXPECT_EQ(b.status, 0);
        EXPECT_EQ(b.chyby, "");
        if (!fs::exists(ven)) continue;
        EXPECT_EQ(qpdfCheck(ven), 0);
        const std::string puvodni = sifrovani(p.vstup);
        EXPECT_NE(puvodni.find("R = "), std::string::npos) << puvodni;
        EXPECT_EQ(sifrovani(ven), puvodni);
        EXPECT_TRUE(vykresli(ven, 1, s) == vykresli(p.vstup, 1, s));
        if (p.pismaZmensena) {
            EXPECT_LT(fs::file_size(ven) * 4, fs::file_size(p.vstup));
        }
    }
}

}  // namespace
