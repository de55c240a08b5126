// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "obsah_impl.hh"
#include "pdfsplit.hh"

using namespace zaklad;
using namespace pdf;

using namespace std::literals;

namespace {

using hlaseni = std::vector<std::pair<std::string, std::string>>;  // font, bytes

// Gathers what pdfCtiObsah reports, in the order of its calls. The views are copied into strings,
// so the list does not depend on what they point to after the callback returns.
hlaseni projdi(std::string_view obsah) {
    hlaseni h;
    pdfCtiObsah(obsah, [&](std::string_view pismo, std::string_view retezec) {
        h.emplace_back(pismo, retezec);
    });
    return h;
}

// The views refer to string literals, which live as long as the program. A row whose input holds a
// NUL byte needs the sv suffix: built from a plain literal, the view would end at the first NUL.
struct pripad {
    std::string_view nazev;
    std::string_view obsah;
    hlaseni ocekavano;
};

// Whole lists are compared, so a missing, extra or reordered report fails as much as a wrong byte.
// An empty ocekavano says the content reports nothing.
void over(const std::vector<pripad>& pripady) {
    for (const pripad& p : pripady) {
        SCOPED_TRACE(p.nazev);
        EXPECT_EQ(projdi(p.obsah), p.ocekavano);
    }
}

}  // namespace

// Operands wait on a stack until an operator takes them, and the operator then empties it. In "/F1
// /F2 12 Tf" the name nearest the top wins, so A is shown in F2. In "(A) 1 Tj" a number lies on
// top and nothing is reported. An array lives on past its operator: a second "]" pushes the same
// one again.
TEST(pdfCtiObsah, operatoryZobrazeniTextu) {
    over({
        {"Tf a Tj", "BT /F1 12 Tf (AB) Tj ET", {{"F1", "AB"}}},
        {"TJ s číslem mezi řetězci", "/F1 12 Tf [(A) -120 (B)] TJ", {{"F1", "A"}, {"F1", "B"}}},
        {"apostrof a uvozovky", "/F1 1 Tf (A) ' 1 2 (B) \" ", {{"F1", "A"}, {"F1", "B"}}},
        {"před Tf prázdné písmo", "(A) Tj", {{"", "A"}}},
        {"Tf bez jména nemění písmo", "/F1 1 Tf 12 Tf (A) Tj", {{"F1", "A"}}},
        {"Tf vezme nejvyšší jméno", "/F1 /F2 12 Tf (A) Tj", {{"F2", "A"}}},
        {"jména v poli se na zásobník nedostanou", "/F1 1 Tf [/F2] Tf (A) Tj", {{"F1", "A"}}},
        {"jméno /", "/F1 1 Tf / 1 Tf (A) Tj", {{"", "A"}}},
        {"jméno s bajty nad 127", "/F\xE9\x01 1 Tf (A) Tj", {{"F\xE9\x01", "A"}}},
        {"jméno končí oddělovačem", "/F1 1 Tf(A)Tj/F2 1 Tf<42>Tj", {{"F1", "A"}, {"F2", "B"}}},
        {"BT a ET písmo nemažou", "BT /F1 1 Tf ET BT (A) Tj ET", {{"F1", "A"}}},
        {"Tj chce řetězec navrchu", "(A) 1 Tj [(B)] Tj (C) TJ", {}},
        {"každý operátor vyprázdní zásobník", "(A) BT Tj /F2 cm 1 Tf (B) Tj", {{"", "B"}}},
        {"operátory rozlišují velikost", "(A) tj (B) tJ [(C)] Tj", {}},
        {"běh se znaménkem je číslo", "(A) -Tj (B) +Tj (C) .Tj", {}},
        {"druhé ] vloží totéž pole", "[(A)] TJ ] TJ", {{"", "A"}, {"", "A"}}},
        {"pole vložené před [ platí dál", "[(A)] [(B) TJ", {{"", "A"}}},
        {"nové [ zahodí otevřené pole", "[(A) [(B)] TJ", {{"", "B"}}},
        {"operátor uvnitř pole", "[(A) Tj (B)] TJ", {{"", "A"}, {"", "B"}}},
        {"osamělé oddělovače", ") } { > (A) Tj", {{"", "A"}}},
        {"slovník", "/P <</MCID 0>> BDC (A) Tj EMC", {{"", "A"}}},
        {"komentář do konce řádku", "% (X) Tj\r(A) Tj % (Y) Tj\n(B) Tj", {{"", "A"}, {"", "B"}}},
        {"bílé znaky včetně NUL", "\0(A)\tTj\f\n"sv, {{"", "A"}}},
    });
}

// Digits pair up across white space, so "<0 04 1>" is 00 41, and an odd last digit gets a 0:
// "<414>" is 41 40, or "A@". A pair with a bad digit still yields one byte: "<4G>" gives 04, while
// "<4_>" and "<G4>" give 00.
TEST(pdfCtiObsah, hexadecimalniRetezce) {
    over({
        {"mezery a lichý počet číslic", "<0 04 1> Tj", {{"", "\x00\x41"s}}},
        {"obě velikosti písmen", "<4a4B> Tj", {{"", "JK"}}},
        {"lichý konec doplní 0", "<414> Tj", {{"", "A@"}}},
        {"NUL je bílý znak", "<41\00042> Tj"sv, {{"", "AB"}}},
        {"neplatná druhá číslice", "<4G> Tj", {{"", "\x04"}}},
        {"podtržítko jako druhá", "<4_> Tj", {{"", "\x00"s}}},
        {"neplatná první číslice", "<G4> Tj", {{"", "\x00"s}}},
        {"prázdný", "<> Tj", {{"", ""}}},
        {"v poli", "[<41> 3 <42>] TJ", {{"", "A"}, {"", "B"}}},
    });
}

// An octal escape takes three digits at most, so "\0053" is byte 5 and then "3"; the expected
// literal is split there because C++ would read "\x053" as one escape. Values wrap at 256: 777
// octal is 511, giving FF, and 400 octal gives 00.
TEST(pdfCtiObsah, literalniRetezce) {
    over({
        {"escapované závorky", "(a\\(b\\)c) Tj", {{"", "a(b)c"}}},
        {"vyvážené závorky", "(a(b)c) Tj", {{"", "a(b)c"}}},
        {"oktalově 101", "(\\101) Tj", {{"", "A"}}},
        {"nejvýš tři oktalové číslice",
         "(\\0053) Tj",
         {{"",
           "\x05"
           "3"}}},
        {"oktal modulo 256",
         "(\\777\\400\\8) Tj",
         {{"",
           "\xFF\x00"
           "8"s}}},
        {"krátké escapy", "(\\n\\r\\t\\b\\f\\\\\\q) Tj", {{"", "\n\r\t\b\f\\q"}}},
        {"pokračování řádku", "(a\\\nb\\\r\nc\\\rd) Tj", {{"", "abcd"}}},
        {"konec řádku uvnitř zůstane", "(a\r\nb) Tj", {{"", "a\r\nb"}}},
    });
}

// Image data is not read as operands or operators. In the first row the EI between "]" and ")"
// does not end the data; the one with white space on both sides does, and F1 is still current
// after it.
TEST(pdfCtiObsah, inlineObrazek) {
    over({
        {"data s ( [ % a EI bez mezer",
         "/F1 1 Tf BI /W 4 /H 1 ID ([%]EI)\xFF\n EI (A) Tj",
         {{"F1", "A"}}},
        {"EI hned za ID", "BI ID\nEI\n(A) Tj", {{"", "A"}}},
        {"bez EI sken končí", "(A) Tj BI ID (B) Tj", {{"", "A"}}},
        {"EI na konci obsahu bez bílého znaku za ním", "BI ID x EI", {}},
    });
}

// Reports made before the content breaks off stay, and the unfinished token or array adds nothing:
// "[(B) (C)" without its "]" and TJ shows neither string.
TEST(pdfCtiObsah, nedokoncenyObsahKonciTise) {
    over({
        {"v řetězci", "(A) Tj (B", {{"", "A"}}},
        {"v řetězci za escapem", "(A) Tj (B\\", {{"", "A"}}},
        {"v hex řetězci", "(A) Tj <42", {{"", "A"}}},
        {"v poli", "(A) Tj [(B) (C)", {{"", "A"}}},
        {"v komentáři", "(A) Tj % (B) Tj", {{"", "A"}}},
        {"ve jméně", "(A) Tj /F", {{"", "A"}}},
        {"prázdný", "", {}},
    });
}

// The font belongs to the graphics state: "Q" brings back the font current at its "q".
TEST(pdfCtiObsah, qAQObnoviPismo) {
    over({
        {"text po Q patří vnějšímu písmu",
         "/F1 1 Tf q /F2 1 Tf (A) Tj Q (B) Tj",
         {{"F2", "A"}, {"F1", "B"}}},
        {"vnořené q",
         "/F1 1 Tf q q /F2 1 Tf q /F3 1 Tf Q (A) Tj Q (B) Tj Q (C) Tj",
         {{"F2", "A"}, {"F1", "B"}, {"F1", "C"}}},
        {"Q bez q nic nemění", "/F1 1 Tf Q (A) Tj", {{"F1", "A"}}},
        {"víc Q než q", "/F1 1 Tf q /F2 1 Tf Q Q (A) Tj", {{"F1", "A"}}},
        {"q před prvním Tf", "q /F1 1 Tf Q (A) Tj", {{"", "A"}}},
        {"Tf bez jména uvnitř q", "/F1 1 Tf q 3 Tf (A) Tj Q (B) Tj", {{"F1", "A"}, {"F1", "B"}}},
        {"q a Q v textovém objektu", "BT /F1 1 Tf q BT /F2 1 Tf ET Q (A) Tj ET", {{"F1", "A"}}},
    });
    // A deep nesting unwinds font by font.
    std::string hluboke = "/F0 1 Tf ";
    // Two saves a round, both of the font set in the round before: round 1 saves F0 twice, round 2
    // saves F1 twice, making 6000 saves in the end.
    for (int i = 1; i <= 3000; ++i) hluboke += "q q /F" + std::to_string(i) + " 1 Tf ";
    // Two saves remain after 5998 restores. The last one undone was the first of round 2, so F1 is
    // current for A; the next Q brings back F0 for B.
    for (int i = 0; i < 5998; ++i) hluboke += "Q ";
    hluboke += "(A) Tj Q (B) Tj";
    EXPECT_EQ(projdi(hluboke), (hlaseni{{"F1", "A"}, {"F0", "B"}}));
}

// The start index is that of the opening parenthesis and the returned one lies just past its
// match: in "x(a(b)c)y" the string runs from 1 to 7, giving 8. Without a match the bytes read so
// far come back with the length of the content.
TEST(pdfLiteral, indexZaRetezcem) {
    struct pripadLiteral {
        std::string_view nazev;
        std::string_view obsah;
        std::size_t zacatek;
        std::string bajty;
        std::size_t za;
    };
    const pripadLiteral pripady[] = {
        {"jednoduchý", "(abc) x", 0, "abc", 5},
        {"od indexu", "x(a(b)c)y", 1, "a(b)c", 8},
        {"escapovaná závorka", "(\\)) x", 0, ")", 4},
        {"neuzavřený", "(ab", 0, "ab", 3},
        {"neuzavřená vnořená", "(a(b)", 0, "a(b)", 5},
        {"zpětné lomítko na konci", "(a\\", 0, "a\\", 3},
        {"oktal na konci", "(\\12", 0, "\n", 4},
        {"CR LF za lomítkem na konci", "(a\\\r", 0, "a", 4},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        EXPECT_EQ(pdfLiteral(p.obsah, p.zacatek), std::make_pair(p.bajty, p.za));
    }
}
