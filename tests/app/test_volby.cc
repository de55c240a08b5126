// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "volby.hh"

using namespace zaklad;
using namespace sql;
using namespace balik;
using namespace pdf;
using namespace prevod;
using namespace aplikace;

namespace {

// One row of the table: the arguments as ctiVolby gets them, without a program name, and the
// complete options expected from them.
struct pripad {
    std::string_view nazev;
    std::vector<std::string> argumenty;
    volby ocekavano;
};

TEST(volby, ctouSeJakoPrikazovaRadka) {
    // Builds the expected value by changing a default volby, so a row names only what its
    // arguments alter. Every field left out is still compared, against its default.
    auto s = [](auto f) {
        volby v;
        f(v);
        return v;
    };
    const pripad pripady[] = {
        {"nic", {}, volby{}},
        {"jedna i dvě pomlčky, hodnota za mezerou i za =",
         {"-server", "S\\I", "--databaze=Data0001", "-od=2024-01-01", "--do", "2024-12-31"},
         s([](volby& v) {
             v.server = "S\\I";
             v.databaze = "Data0001";
             v.od = "2024-01-01";
             // The field ends in an underscore because do is a C++ keyword; the option itself
             // stays -do.
             v.do_ = "2024-12-31";
         })},
        {"-pdf opakovaně a cesty na konci za nimi",
         {"-pdf", "a.pdf", "-pdf", "b.pdf", "c.pdf", "d"},
         s([](volby& v) {
             // Each -pdf takes just one value, so c.pdf is the first bare argument and ends the
             // options. It and d are appended after a.pdf and b.pdf, in command line order.
             v.pdf = {"a.pdf", "b.pdf", "c.pdf", "d"};
         })},
        {"-konzole s cestou", {"-konzole", "faktury.pdf"}, s([](volby& v) {
             v.konzole = true;
             v.pdf = {"faktury.pdf"};
         })},
        {"cesta před volbou ukončí volby", {"faktury.pdf", "-konzole"}, s([](volby& v) {
             v.pdf = {"faktury.pdf", "-konzole"};
         })},
        {"-- ukončí volby", {"-bezpdf", "--", "-konzole"}, s([](volby& v) {
             v.bezpdf = true;
             v.pdf = {"-konzole"};
         })},
        {"samotná pomlčka je cesta", {"-", "-konzole"}, s([](volby& v) {
             // A lone dash counts as a path and so ends the options too, which is why -konzole
             // lands among the paths here.
             v.pdf = {"-", "-konzole"};
         })},
        {"čárka a středník zůstanou v jedné cestě", {"-pdf", "a,b;c d.pdf"}, s([](volby& v) {
             v.pdf = {"a,b;c d.pdf"};
         })},
        {"přepínače s =true/=false", {"-bezpdf=false", "--konzole=true"}, s([](volby& v) {
             // Only konzole is set, because -bezpdf=false must give the same state as leaving the
             // switch out.
             v.konzole = true;
         })},
        {"hodnota za mezerou se bere, i když začíná pomlčkou",
         {"-server", "-konzole"},
         s([](volby& v) { v.server = "-konzole"; })},
        {"prázdná hodnota za =", {"-vystup=", "-uzivatel=sa"}, s([](volby& v) {
             // The empty -vystup= is accepted and must compare equal to an untouched vystup;
             // parsing then goes on to -uzivatel.
             v.uzivatel = "sa";
         })},
        {"-max 0", {"-max", "0"}, s([](volby& v) { v.max = 0; })},
        {"-max -3", {"-max=-3"}, s([](volby& v) { v.max = -3; })},
        {"-max 2.5", {"--max", "2.5"}, s([](volby& v) { v.max = 2.5; })},
        {"pozdější hodnota vyhraje", {"-od", "1.1.2024", "-od", "2.1.2024"}, s([](volby& v) {
             // A repeated single-value option is overwritten, unlike -pdf, which collects its
             // values.
             v.od = "2.1.2024";
         })},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        const auto r = ctiVolby(p.argumenty);
        // ASSERT leaves the whole test at the first row with another result; std::get on the next
        // line would throw there.
        ASSERT_TRUE(std::holds_alternative<volby>(r));
        const volby& v = std::get<volby>(r);
        const volby& o = p.ocekavano;
        // Fields are compared one by one so that a failure names the field. A field added to volby
        // needs its own line here, or no row checks it.
        EXPECT_EQ(v.server, o.server);
        EXPECT_EQ(v.databaze, o.databaze);
        EXPECT_EQ(v.od, o.od);
        EXPECT_EQ(v.do_, o.do_);
        EXPECT_EQ(v.pdf, o.pdf);
        EXPECT_EQ(v.bezpdf, o.bezpdf);
        EXPECT_EQ(v.vystup, o.vystup);
        EXPECT_EQ(v.max, o.max);
        EXPECT_EQ(v.uzivatel, o.uzivatel);
        EXPECT_EQ(v.konzole, o.konzole);
    }
}

TEST(volby, chybnyPrikazNeboNapoveda) {
    const struct {
        std::vector<std::string> argumenty;
        std::string_view zprava;  // empty: a request for help
    } pripady[] = {
        {{"-max", "5,5"},
         "neplatná hodnota \"5,5\" u volby -max: čekám číslo s desetinnou tečkou, např. 7 nebo "
         "2.5"},
        {{"-max=inf"},
         "neplatná hodnota \"inf\" u volby -max: čekám číslo s desetinnou tečkou, např. 7 nebo "
         "2.5"},
        {{"-max", "nan"},
         "neplatná hodnota \"nan\" u volby -max: čekám číslo s desetinnou tečkou, např. 7 nebo "
         "2.5"},
        {{"-max", "1e999"},
         "neplatná hodnota \"1e999\" u volby -max: čekám číslo s desetinnou tečkou, např. 7 nebo "
         "2.5"},
        {{"-neznama"}, "neznámá volba: -neznama"},
        {{"--databáze=Data0001"}, "neznámá volba: -databáze"},
        {{"-konzole", "-server"}, "volbě -server chybí hodnota"},
        {{"-konzole=ano"}, "neplatná hodnota \"ano\" u volby -konzole: čekám true nebo false"},
        {{"---server", "x"}, "chybný zápis volby: ---server"},
        {{"-=x"}, "chybný zápis volby: -=x"},
        {{"-h"}, ""},
        {{"-help"}, ""},
        {{"-konzole", "--help"}, ""},
    };
    for (const auto& p : pripady) {
        // The first argument labels the row, so every row needs at least one, even when help is
        // expected.
        SCOPED_TRACE(p.argumenty[0]);
        const auto r = ctiVolby(p.argumenty);
        // A help request is a separate alternative with no message to compare, so the row ends
        // before the std::get below.
        if (p.zprava.empty()) {
            EXPECT_TRUE(std::holds_alternative<zadostONapovedu>(r));
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<chybnyPrikaz>(r));
        // The text must match exactly. For --databáze=Data0001 the message shows -databáze, with
        // one dash and no value, while the malformed ---server is quoted as typed.
        EXPECT_EQ(std::get<chybnyPrikaz>(r).zprava, p.zprava);
    }
}

TEST(volby, pouzitiVypiseVolbyVPoradiSNapovedou) {
    const std::string t = pouziti();
    // Each search starts where the previous option was found, so an option printed earlier than
    // its predecessor in the list is not found and the order is checked as well.
    std::size_t kde = 0;
    for (std::string_view v :
         {"-server text", "-databaze text", "-od text", "-do text", "-pdf cesta", "-bezpdf\n",
          "-vystup text", "-max číslo", "-uzivatel text", "-konzole\n"}) {
        SCOPED_TRACE(v);
        const auto k = t.find(v, kde);
        // Stops here because a search starting from npos would make every later option fail too.
        ASSERT_NE(k, std::string::npos);
        kde = k;
    }
    EXPECT_NE(
        t.find("největší velikost jednoho ZIPu v MB (limit nahrávání na portálu) (výchozí 7)"),
        std::string::npos);
    // The newline right after the example checks that no default value in brackets follows, unlike
    // the -max description above.
    EXPECT_NE(t.find("SQL server Varia (jinak z Vario.ini), např. SERVER\\SQLVARIO\n"),
              std::string::npos);
}

}  // namespace
