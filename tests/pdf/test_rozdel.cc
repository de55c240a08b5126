// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

#include "pdfsplit.hh"
#include "priciny.hh"
#include "rozdel_impl.hh"
#include "test_rozdel_pomoc.hh"

using namespace zaklad;
using namespace pdf;

namespace {

using namespace rozdelTest;
using std::nullopt;

// The table fixes the label's exact form: case matters, the accented letters must be precomposed,
// and only space, tab, CR, LF and form feed count as gaps. The number is a run of ASCII letters,
// digits and the signs / _ . - so "12,5" yields "12". A label with no number after it does not end
// the search; the next label is tried.
TEST(cisloDokladu, vzorStitku) {
    struct pripad {
        std::string_view nazev, text;
        std::optional<std::string_view> cislo;
    };
    const pripad pripady[] = {
        {"na jednom radku", "Číslo dokladu: 2024000017", "2024000017"},
        {"mezery a konce radku", "Číslo \t dokladu \n:\r\n\f 2024/17", "2024/17"},
        {"mezera pred dvojteckou", "Číslo dokladu : FV-1", "FV-1"},
        {"bez mezer", "Číslodokladu:X", "X"},
        {"pismena hned za cislem", "Číslo dokladu: 123abc def", "123abc"},
        {"cislo konci carkou", "Číslo dokladu: 12,5", "12"},
        {"vsechny povolene znaky", "Číslo dokladu: aZ09/_.-ř", "aZ09/_.-"},
        {"uprostred textu", "xxČíslo dokladu:7yy", "7yy"},
        {"prvni shoda vyhrava", "Číslo dokladu: A\nČíslo dokladu: B", "A"},
        {"stitek bez cisla se preskoci", "Číslo dokladu: , Číslo dokladu: B", "B"},
        {"male pismeno", "číslo dokladu: 1", nullopt},
        {"velke D", "Číslo Dokladu: 1", nullopt},
        {"C s hackem rozlozene", "C\u030Císlo dokladu: 1", nullopt},
        {"i s carkou rozlozene", "Či\u0301slo dokladu: 1", nullopt},
        {"bez diakritiky", "Cislo dokladu: 1", nullopt},
        {"nezlomitelna mezera ve stitku", "Číslo\u00A0dokladu: 1", nullopt},
        {"nezlomitelna mezera pred cislem", "Číslo dokladu:\u00A01", nullopt},
        {"svisly tabulator neni mezera", "Číslo dokladu:\v1", nullopt},
        {"nic za dvojteckou", "Číslo dokladu: ", nullopt},
        {"utnuty stitek", "Číslo dokl", nullopt},
        {"prazdny text", "", nullopt},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        EXPECT_EQ(cisloDokladu(p.text), p.cislo);
    }
}

// Both kinds of slash separate on every platform, and whichever comes last wins, so "a/b\c.pdf"
// gives "c.pdf". A name with no slash comes back whole.
TEST(nazevZdroje, castZaPoslednimLomitkem) {
    EXPECT_EQ(nazevZdroje("C:\\Faktury\\2024\\souhrn.pdf"), "souhrn.pdf");
    EXPECT_EQ(nazevZdroje("/tmp/a/b.pdf"), "b.pdf");
    EXPECT_EQ(nazevZdroje("a/b\\c.pdf"), "c.pdf");
    EXPECT_EQ(nazevZdroje("souhrn.pdf"), "souhrn.pdf");
}

// The part of an invoice that the tables state: its number and its page numbers counted from 1.
// The defaulted comparison makes the order of pages matter.
struct faktura {
    std::string cislo;
    std::vector<std::int64_t> strany;
    friend bool operator==(const faktura&, const faktura&) = default;
};

// Leaves out Data and Zdroj, so the tables need not spell out PDF bytes; tests that care about
// those two compare them separately.
std::vector<faktura> faktury(const std::vector<pdfFaktura>& f) {
    std::vector<faktura> v;
    for (const auto& x : f) v.push_back({x.Cislo, x.Strany});
    return v;
}

// GoogleTest finds this through the argument's namespace, so it has to stay in the same namespace
// as faktura. Invoice A on pages 3 and 4 prints as "A [ 3 4 ]".
void PrintTo(const faktura& f, std::ostream* o) {
    *o << f.cislo << " [";
    for (auto s : f.strany) *o << ' ' << s;
    *o << " ]";
}

// A new invoice begins wherever a page's number differs from the current one, so A A B A gives
// three invoices and the later A is not joined to the first. A page without a number joins the
// current invoice with a warning; before the first number there is nothing to join, so the page is
// dropped with a different warning.
TEST(rozdelNaBehy, pravidlaSeskupeni) {
    struct pripad {
        std::string_view nazev;
        // One entry per page in page order; nullopt stands for a page on which no number was
        // found.
        std::vector<std::optional<std::string>> cisla;
        std::vector<faktura> ocekavane;
        std::vector<std::string> upozorneni;
    };
    const pripad pripady[] = {
        {"strany pred prvnim cislem",
         {nullopt, nullopt, "A", "A"},
         {{"A", {3, 4}}},
         {"s.pdf strana 1: číslo dokladu nenalezeno – vynecháno",
          "s.pdf strana 2: číslo dokladu nenalezeno – vynecháno"}},
        {"A A B A", {"A", "A", "B", "A"}, {{"A", {1, 2}}, {"B", {3}}, {"A", {4}}}, {}},
        {"cislo jen na prvni strane",
         {"X", nullopt, nullopt, "Y"},
         {{"X", {1, 2, 3}}, {"Y", {4}}},
         {"s.pdf strana 2: bez čísla dokladu – přidána k faktuře X",
          "s.pdf strana 3: bez čísla dokladu – přidána k faktuře X"}},
        {"stejne cislo po strane bez cisla",
         {"A", nullopt, "A"},
         {{"A", {1, 2, 3}}},
         {"s.pdf strana 2: bez čísla dokladu – přidána k faktuře A"}},
        {"cisla se lisi jen velikosti pismen", {"a", "A"}, {{"a", {1}}, {"A", {2}}}, {}},
        {"zadna strana s cislem",
         {nullopt, nullopt},
         {},
         {"s.pdf strana 1: číslo dokladu nenalezeno – vynecháno",
          "s.pdf strana 2: číslo dokladu nenalezeno – vynecháno"}},
        {"prazdne PDF", {}, {}, {}},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        const auto plan = rozdelNaBehy(p.cisla, "s.pdf");
        EXPECT_EQ(faktury(plan.faktury), p.ocekavane);
        EXPECT_EQ(plan.upozorneni, p.upozorneni);
        for (const auto& f : plan.faktury) EXPECT_EQ(f.Zdroj, "s.pdf");
    }
}

// Every invoice PDF passes qpdf --check and draws each of its pages exactly like the summary
// PDF draws that page: proof that neither the cut nor the font shrinking lost anything.
void overFaktury(const fs::path& souhrnPdf, const std::vector<pdfFaktura>& fs_, const slozka& s) {
    for (std::size_t i = 0; i < fs_.size(); ++i) {
        const auto& f = fs_[i];
        SCOPED_TRACE("faktura " + f.Cislo);
        // The file is named by the invoice's index, because a number can occur twice in one
        // summary, as in A A B A, and may contain a slash, as "2024/3" does.
        const auto soubor = s / ("faktura-" + std::to_string(i) + ".pdf");
        podpora::zapisSoubor(soubor, f.Data);
        EXPECT_EQ(qpdfCheck(soubor), 0);
        for (std::size_t j = 0; j < f.Strany.size(); ++j) {
            // The invoice numbers its own pages from 1 again. For an invoice on summary pages 2
            // and 3, j = 1 compares summary page 3 with invoice page 2.
            const auto puvodni = vykresli(souhrnPdf, static_cast<int>(f.Strany[j]), s);
            const auto vyrez = vykresli(soubor, static_cast<int>(j + 1), s);
            // Two failed drawings would both be empty and compare equal, so the original must have
            // drawn something first.
            ASSERT_FALSE(puvodni.empty());
            EXPECT_TRUE(puvodni == vyrez) << "strana " << f.Strany[j] << " se kreslí jinak";
        }
        // Exactly its pages: one page more would draw.
        EXPECT_TRUE(vykresli(soubor, static_cast<int>(f.Strany.size() + 1), s).empty());
    }
}

// Describes a summary PDF with one string of text per page and every other option at its default.
zadaniSouhrnu strany(std::vector<std::string> s) {
    zadaniSouhrnu z;
    z.Strany = std::move(s);
    return z;
}

// Since nastav is a plain function pointer, only lambdas without captures can be passed. It runs
// after the page texts are set, so it could change those too.
zadaniSouhrnu sVolbami(std::vector<std::string> s, void (*nastav)(zadaniSouhrnu&)) {
    auto z = strany(std::move(s));
    nastav(z);
    return z;
}

// Each case goes the whole way: a summary PDF is built from its description, cut by pdfRozdel,
// compared by numbers, pages and warnings, and finally drawn page by page against its source. The
// warnings begin with the file's own name, so jmeno and the expected texts must be changed
// together.
TEST(pdfRozdel, souhrnnaPdf) {
    struct pripad {
        std::string jmeno;
        zadaniSouhrnu zadani;
        std::vector<faktura> ocekavane;
        std::vector<std::string> upozorneni;
    };
    const std::vector<pripad> pripady = {
        {"tri-faktury-1-2-3-strany.pdf",
         strany(stranyFaktur({"2024000001", "2024000002", "2024000003"}, {1, 2, 3}, false)),
         {{"2024000001", {1}}, {"2024000002", {2, 3}}, {"2024000003", {4, 5, 6}}},
         {}},
        {"strany-pred-prvnim-cislem.pdf",
         strany({"", "", "Číslo dokladu: A1", "Číslo dokladu: A1"}),
         {{"A1", {3, 4}}},
         {"strany-pred-prvnim-cislem.pdf strana 1: číslo dokladu nenalezeno – vynecháno",
          "strany-pred-prvnim-cislem.pdf strana 2: číslo dokladu nenalezeno – vynecháno"}},
        {"a-a-b-a.pdf",
         strany({"Číslo dokladu: A", "Číslo dokladu: A", "Číslo dokladu: B", "Číslo dokladu: A"}),
         {{"A", {1, 2}}, {"B", {3}}, {"A", {4}}},
         {}},
        {"cislo-jen-na-prvni-strane.pdf",
         strany(stranyFaktur({"FV-7", "FV-8"}, {3, 1}, true)),
         {{"FV-7", {1, 2, 3}}, {"FV-8", {4}}},
         {"cislo-jen-na-prvni-strane.pdf strana 2: bez čísla dokladu – přidána k faktuře FV-7",
          "cislo-jen-na-prvni-strane.pdf strana 3: bez čísla dokladu – přidána k faktuře FV-7"}},
        {"stitek-s-mezerami-a-zalomenim.pdf",
         strany({"Číslo   dokladu :   P-1", "Číslo\ndokladu:\nP.2", "Číslo dokladu:\n2024/3"}),
         {{"P-1", {1}}, {"P.2", {2}}, {"2024/3", {3}}},
         {}},
        {"male-pismeno-ve-stitku.pdf",
         strany({"Číslo dokladu: M1", "číslo dokladu: M2"}),
         {{"M1", {1, 2}}},
         {"male-pismeno-ve-stitku.pdf strana 2: bez čísla dokladu – přidána k faktuře M1"}},
        {"formulare-dve-jmena-cidtogid-vlozeny-obrazek.pdf",
         sVolbami(stranyFaktur({"V1", "V2"}, {2, 1}, false),
                  [](zadaniSouhrnu& z) {
                      z.FormularBezZdroju = z.DveJmena = z.CidToGidProud = z.VlozenyObrazek = true;
                  }),
         {{"V1", {1, 2}}, {"V2", {3}}},
         {}},
        {"zdedene-zdroje-bez-obrazku.pdf",
         sVolbami(stranyFaktur({"Z1", "Z2"}, {1, 2}, false),
                  [](zadaniSouhrnu& z) { z.ZdedeneZdroje = z.BezObrazku = true; }),
         {{"Z1", {1}}, {"Z2", {2, 3}}},
         {}},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.jmeno);
        // Each case gets its own folder, because overFaktury reuses names such as faktura-0.pdf
        // from one case to the next.
        slozka s;
        const auto pdf = souhrn(s, p.jmeno, p.zadani);
        const auto r = pdfRozdel(pdf.string());
        // The result is dereferenced below, so an error has to end the test here, with its message
        // shown.
        ASSERT_TRUE(r.has_value()) << r.error().chyba.zprava;
        EXPECT_EQ(faktury(r->faktury), p.ocekavane);
        EXPECT_EQ(r->upozorneni, p.upozorneni);
        // Zdroj carries the bare file name, although pdfRozdel was given the full path.
        for (const auto& f : r->faktury) EXPECT_EQ(f.Zdroj, p.jmeno);
        overFaktury(pdf, r->faktury, s);
    }
}

// An empty plan is no error for rozdelNaBehy, but it is one for pdfRozdel. The error still carries
// the warning for each page; the label on page 2 starts with a small letter and therefore does not
// count.
TEST(pdfRozdel, zadnaStranaSCislem) {
    slozka s;
    const auto pdf = souhrn(s, "bez-stitku.pdf", strany({"", "číslo dokladu: 1", ""}));
    const auto r = pdfRozdel(pdf.string());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().chyba.zprava,
              "bez-stitku.pdf: na žádné straně není „Číslo dokladu:“ – je to PDF faktur z Varia?");
    EXPECT_EQ(r.error().upozorneni,
              (std::vector<std::string>{
                  "bez-stitku.pdf strana 1: číslo dokladu nenalezeno – vynecháno",
                  "bez-stitku.pdf strana 2: číslo dokladu nenalezeno – vynecháno",
                  "bez-stitku.pdf strana 3: číslo dokladu nenalezeno – vynecháno"}));
}

TEST(pdfRozdel, souborKteryNeniPdfNeboChybi) {
    slozka s;
    podpora::zapisSoubor(s / "text.pdf", "Toto není PDF, jen text.\n");
    const auto spatny = pdfRozdel((s / "text.pdf").string());
    ASSERT_FALSE(spatny.has_value());
    // Only the start of the message is fixed for content that is not a PDF; what follows is left
    // open.
    EXPECT_TRUE(spatny.error().chyba.zprava.starts_with("PDF nejde přečíst: "))
        << spatny.error().chyba.zprava;
    EXPECT_TRUE(spatny.error().upozorneni.empty());

    podpora::zapisSoubor(s / "prazdny.pdf", "");
    const auto prazdny = pdfRozdel((s / "prazdny.pdf").string());
    ASSERT_FALSE(prazdny.has_value());
    EXPECT_TRUE(prazdny.error().chyba.zprava.starts_with("PDF nejde přečíst: "));

    // For a missing file the whole message is known, as it ends with the system's own error text.
    const auto chybi = pdfRozdel((s / "neni.pdf").string());
    ASSERT_FALSE(chybi.has_value());
    EXPECT_EQ(chybi.error().chyba.zprava,
              "PDF nejde přečíst: " +
                  zaklad::textChyby(std::make_error_code(std::errc::no_such_file_or_directory)));
}

// Damage anywhere in a summary PDF ends in an error or in invoices that are whole PDFs; an
// error never comes with invoices, and nothing crashes.
TEST(pdfRozdel, poskozenaPdf) {
    slozka s;
    const auto pdf = souhrn(s, "souhrn.pdf", strany(stranyFaktur({"A", "B"}, {1, 2}, false)));
    const std::string dobre = podpora::ctiSoubor(pdf);
    struct poskozeni {
        std::string_view nazev;
        std::string data;
    };
    // Overwrites a range in a copy of the good file. The second bound clips the range at the end
    // of the data, and the length stays the same, so everything outside the range keeps its
    // offset.
    auto prepis = [&](std::size_t od, std::size_t delka, char znak) {
        std::string d = dobre;
        for (std::size_t i = od; i < od + delka && i < d.size(); ++i) d[i] = znak;
        return d;
    };
    // Dropping the first 200 bytes or putting 3000 in front shifts every later byte, so the
    // offsets recorded in the file no longer match. The cuts from the end remove what a reader
    // looks for first.
    const poskozeni pripady[] = {
        {"utnuto v pulce", dobre.substr(0, dobre.size() / 2)},
        {"bez konce", dobre.substr(0, dobre.size() - 300)},
        {"bez zacatku", dobre.substr(200)},
        {"nuly uprostred", prepis(dobre.size() / 3, 5000, '\0')},
        {"zniceny xref", prepis(dobre.rfind("xref"), 400, 'x')},
        {"smeti na zacatku", std::string(3000, 'A') + dobre},
        {"jen hlavicka", "%PDF-1.7\n"},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        const auto cesta = s / "poskozene.pdf";
        podpora::zapisSoubor(cesta, p.data);
        const auto r = pdfRozdel(cesta.string());
        // Both outcomes are acceptable for damaged input, as a reader may manage to repair it. An
        // error needs a message, and a success must hold invoices with pages and a PDF header.
        if (!r) {
            EXPECT_FALSE(r.error().chyba.zprava.empty());
            continue;
        }
        for (const auto& f : r->faktury) {
            EXPECT_FALSE(f.Strany.empty());
            EXPECT_TRUE(f.Data.starts_with("%PDF-"));
        }
    }
}

// ---- the text pass's copy with shared objects parsed once -----------------------------------

// pdftotext's text of every page: the independent reader that the copy must not change.
std::string textPdf(const fs::path& pdf) {
    const auto b = podpora::spust({"pdftotext", platforma::text(pdf), "-"});
    EXPECT_EQ(b.status, 0) << b.chyby;
    return b.vystup;
}

// The copy is checked from outside, by qpdf, pdftotext and the drawn pages, so these cases hold
// whatever layout the copy chooses. The options vary how the pages reach their resources, which is
// where sharing could go wrong.
TEST(sSdilenymiObjekty, ctouSeJakoOriginal) {
    const std::vector<std::pair<std::string, zadaniSouhrnu>> pripady = {
        {"zakladni.pdf", strany(stranyFaktur({"A", "B", "C"}, {1, 2, 1}, false))},
        {"formulare-dve-jmena-cidtogid-obrazek.pdf",
         sVolbami(stranyFaktur({"V1", "V2"}, {2, 1}, false),
                  [](zadaniSouhrnu& z) {
                      z.FormularBezZdroju = z.DveJmena = z.CidToGidProud = z.VlozenyObrazek = true;
                  })},
        {"zdedene-zdroje.pdf", sVolbami(stranyFaktur({"Z1", "Z2"}, {1, 2}, false),
                                        [](zadaniSouhrnu& z) { z.ZdedeneZdroje = true; })},
    };
    for (const auto& [jmeno, zadani] : pripady) {
        SCOPED_TRACE(jmeno);
        slozka s;
        const auto pdf = souhrn(s, jmeno, zadani);
        const std::string original = podpora::ctiSoubor(pdf);
        const auto kopie = sSdilenymiObjekty(original);
        // The copy is dereferenced from here on, so a refusal must end the test.
        ASSERT_TRUE(kopie.has_value());
        // An update behind the untouched file, which qpdf reads without a fault...
        EXPECT_TRUE(kopie->starts_with(original));
        const auto cesta = s / "kopie.pdf";
        podpora::zapisSoubor(cesta, *kopie);
        EXPECT_EQ(qpdfCheck(cesta), 0);
        // ...whose shared objects now come from an object stream...
        const auto xref = podpora::spust({"qpdf", "--show-xref", platforma::text(cesta)});
        EXPECT_NE(xref.vystup.find("compressed"), std::string::npos) << xref.vystup;
        // ...and whose pages give the same text and drawing as the original's.
        EXPECT_EQ(textPdf(cesta), textPdf(pdf));
        // One string was given per page, so their number is the page count; pages are drawn by
        // numbers starting at 1.
        const int stran = static_cast<int>(zadani.Strany.size());
        for (int i = 1; i <= stran; ++i)
            EXPECT_TRUE(vykresli(cesta, i, s) == vykresli(pdf, i, s)) << "strana " << i;
    }
}

// Nothing returned is the answer for input that the function leaves alone: a file with nothing to
// share, an encrypted one, or one whose structure cannot be followed.
TEST(sSdilenymiObjekty, souborySNimizNicNedela) {
    slozka s;
    const std::string dobre =
        podpora::ctiSoubor(souhrn(s, "dobre.pdf", strany(stranyFaktur({"A", "B"}, {1, 1}, false))));
    // Every offset of the cross-reference table points at the same wrong place.
    std::string znicenyXref = dobre;
    // The newlines in the search pattern keep it from matching inside "startxref". Adding 6 steps
    // over the pattern, and the next newline ends the subsection line, so the first entry begins
    // one byte after tabulka.
    const std::size_t tabulka = znicenyXref.find('\n', znicenyXref.rfind("\nxref\n") + 6);
    // An entry of the table is exactly 20 bytes and starts with a ten-digit offset. Replacing ten
    // digits by ten keeps the size, so "0000000015 00000 n" becomes "0000000100 00000 n" and the
    // next entry is still 20 bytes on. The bound stops the loop at the trailer.
    for (std::size_t i = tabulka; i + 20 < znicenyXref.rfind("trailer"); i += 20)
        znicenyXref.replace(i + 1, 10, "0000000100");
    const fs::path sifrovane = fs::path(HALVIDOR_SOURCE_DIR) / "tests/pdf/data/sifrovane";
    const std::pair<std::string_view, std::string> pripady[] = {
        {"jedina strana nesdili nic",
         podpora::ctiSoubor(souhrn(s, "jedna.pdf", strany({"Číslo dokladu: 1"})))},
        {"sifrovane AES-256", podpora::ctiSoubor(sifrovane / "aes256-bez-hesla-zakazy.pdf")},
        {"sifrovane RC4", podpora::ctiSoubor(sifrovane / "rc4-128-bez-hesla-zakazy.pdf")},
        {"posunute odkazy", znicenyXref},
        {"bez startxref", dobre.substr(0, dobre.rfind("startxref"))},
        {"neni PDF", "startxref\n0\n%%EOF\n"},
        {"prazdny", ""},
    };
    for (const auto& [nazev, data] : pripady) {
        SCOPED_TRACE(nazev);
        // Empty data is refused too, so a fixture that came out empty would pass without testing
        // its case.
        ASSERT_FALSE(data.empty() && nazev != "prazdny");
        EXPECT_FALSE(sSdilenymiObjekty(data).has_value());
    }
}

// ---- on several worker threads --------------------------------------------------------------

using vysledek = std::expected<vysledekRozdeleni, selhaniRozdeleni>;

// Cuts bytes held in memory under the fixed name souhrn.pdf, which is why the expected messages in
// these tests begin with that name. The number of workers is set explicitly, so the outcome does
// not lean on the machine's cores.
vysledek rozdelNa(const std::string& pdf, unsigned pracovniku, const prubehRozdeleni& prubeh = {},
                  const prijemceFaktur& prijemce = {}) {
    return pdfRozdelData(pdf, "souhrn.pdf", volbyRozdeleni{prubeh, prijemce, pracovniku});
}

// Two cuts gave the same: the same error, or the same invoices byte for byte and the same
// warnings in the same order.
void overStejne(const vysledek& a, const vysledek& b) {
    // When this fails, exactly one side holds an error, and the condition picks that side: if a
    // succeeded, the error is in b. The message is built only on failure, so error() is not called
    // on a success.
    ASSERT_EQ(a.has_value(), b.has_value()) << (a ? b.error() : a.error()).chyba.zprava;
    if (!a) {
        EXPECT_EQ(a.error().chyba.zprava, b.error().chyba.zprava);
        EXPECT_EQ(a.error().upozorneni, b.error().upozorneni);
        return;
    }
    EXPECT_EQ(faktury(a->faktury), faktury(b->faktury));
    EXPECT_EQ(a->upozorneni, b->upozorneni);
    // The loop indexes both lists by the same i, so their sizes must agree first.
    ASSERT_EQ(a->faktury.size(), b->faktury.size());
    for (std::size_t i = 0; i < a->faktury.size(); ++i) {
        EXPECT_EQ(a->faktury[i].Zdroj, b->faktury[i].Zdroj);
        // Comparing inside EXPECT_TRUE keeps whole PDFs out of the failure message; the index and
        // number tell which invoice differs.
        EXPECT_TRUE(a->faktury[i].Data == b->faktury[i].Data)
            << "faktura " << i << " (" << a->faktury[i].Cislo << ") má jiné bajty";
    }
}

// Throws because the fatal assertions work only in functions returning void. GoogleTest turns the
// exception into a failure of the running test.
std::string pdfZeZadani(const zadaniSouhrnu& z) {
    auto pdf = souhrnPdf(z);
    if (!pdf) throw std::runtime_error(pdf.error().zprava);
    return *pdf;
}

// Numbers run from 1 and are padded to six digits, so 1 gives "2024000001" and 60 gives
// "2024000060". Keep n below 1000000: the padding is an unsigned difference and would wrap with a
// seventh digit.
std::vector<std::string> cislaFaktur(std::size_t n) {
    std::vector<std::string> c;
    for (std::size_t i = 1; i <= n; ++i) {
        const std::string poradi = std::to_string(i);
        c.push_back("2024" + std::string(6 - poradi.size(), '0') + poradi);
    }
    return c;
}

// The root of the page tree claims more pages than it holds: poppler reads the missing ones
// as pages without a number, which join the last invoice, and qpdf cannot extract them.
std::string vicStranVKoreni() {
    std::string pdf = pdfZeZadani(strany(stranyFaktur({"A1", "A2", "A3"}, {1, 2, 3}, false)));
    // The invoices have 1, 2 and 3 pages, hence a count of 6. If those lengths change, this search
    // text has to change as well.
    const auto i = pdf.find("/Count 6");
    if (i == std::string::npos) throw std::runtime_error("/Count 6 nenalezen");
    // The replacement is as long as the original, so all offsets in the file stay valid and the
    // count is the only thing wrong. Pages 7 and 8 then fall to A3, and the cut fails on page 7.
    pdf.replace(i, 8, "/Count 8");
    return pdf;
}

// Whatever the number of workers, every cut comes out as on one: invoices, bytes, warnings and
// errors.
TEST(pdfRozdel, stejneNaLibovolnemPoctuPracovniku) {
    // A row with neither a count nor an error text leaves the outcome open and asks only that all
    // worker counts agree.
    struct pripad {
        std::string_view nazev;
        std::string pdf;
        std::optional<std::size_t> faktur;  // nothing: an error
        std::string_view chyba;             // the expected error, when known
    };
    const std::string dobre = pdfZeZadani(strany(stranyFaktur({"A", "B"}, {1, 2}, false)));
    const std::vector<pripad> pripady = {
        {"tri faktury 1 2 3 strany",
         pdfZeZadani(strany(stranyFaktur({"A1", "A2", "A3"}, {1, 2, 3}, false))), 3, ""},
        {"a a b a",
         pdfZeZadani(strany(
             {"Číslo dokladu: A", "Číslo dokladu: A", "Číslo dokladu: B", "Číslo dokladu: A"})),
         3, ""},
        {"strany pred prvnim cislem a cislo jen na prvni strane",
         pdfZeZadani(strany({"", "", "Číslo dokladu: C1", "", "Číslo dokladu: C2", ""})), 2, ""},
        {"vsechny zvlastnosti",
         pdfZeZadani(sVolbami(stranyFaktur(cislaFaktur(7), {2, 1, 3}, false),
                              [](zadaniSouhrnu& z) {
                                  z.FormularBezZdroju = z.DveJmena = z.CidToGidProud =
                                      z.VlozenyObrazek = z.ZdedeneZdroje = true;
                              })),
         7, ""},
        {"rozvrzeni Varia 60 faktur",
         pdfZeZadani(strany(stranyFaktur(cislaFaktur(60), delkyVaria(60), false))), 60, ""},
        {"zadna strana s cislem", pdfZeZadani(strany({"", "", ""})), std::nullopt,
         "souhrn.pdf: na žádné straně není „Číslo dokladu:“ – je to PDF faktur z Varia?"},
        {"koren hlasi vic stran, nez jich je", vicStranVKoreni(), std::nullopt,
         "faktura A3: strana 7 v PDF chybí"},
        {"neni PDF", "Toto není PDF.\n", std::nullopt, ""},
        {"utnuto v pulce", dobre.substr(0, dobre.size() / 2), std::nullopt, ""},
        {"bez zacatku", dobre.substr(200), std::nullopt, ""},
        {"smeti na zacatku", std::string(3000, 'A') + dobre, std::nullopt, ""},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        // The cut on a single worker is the reference. It is checked against the row first, so
        // agreement among the others cannot hide a result that is wrong everywhere.
        const auto jeden = rozdelNa(p.pdf, 1);
        if (p.faktur) {
            ASSERT_TRUE(jeden.has_value()) << jeden.error().chyba.zprava;
            EXPECT_EQ(jeden->faktury.size(), *p.faktur);
        } else if (!p.chyba.empty()) {
            ASSERT_FALSE(jeden.has_value());
            EXPECT_EQ(jeden.error().chyba.zprava, p.chyba);
        }
        // Eight workers exceed the number of invoices in several rows, which covers workers left
        // without a piece.
        for (unsigned pracovniku : {2u, 3u, 8u}) {
            SCOPED_TRACE(::testing::Message() << pracovniku << " pracovníci");
            overStejne(jeden, rozdelNa(p.pdf, pracovniku));
        }
    }
}

// Progress is reported on the calling thread only, in the same steps on any number of workers:
// every page read, then every invoice cut with the pages cut so far.
TEST(pdfRozdel, prubehNaVolajicimVlakne) {
    const std::string pdf =
        pdfZeZadani(strany(stranyFaktur(cislaFaktur(5), {1, 2, 1, 3, 1}, false)));
    using krok = std::tuple<fazeRozdeleni, std::int64_t, std::int64_t>;
    // The invoices have 1, 2, 1, 3 and 1 pages, 8 in all. Reading reports 1 to 8 of 8; cutting
    // starts at 0 and then reports the running sum after each invoice, 1, 3, 4, 7 and 8.
    std::vector<krok> ocekavane;
    for (int i = 1; i <= 8; ++i) ocekavane.emplace_back(fazeRozdeleni::text, i, 8);
    for (int h : {0, 1, 3, 4, 7, 8}) ocekavane.emplace_back(fazeRozdeleni::rez, h, 8);
    const auto volajici = std::this_thread::get_id();
    for (unsigned pracovniku : {1u, 2u, 4u}) {
        SCOPED_TRACE(::testing::Message() << pracovniku << " pracovníci");
        std::vector<krok> kroky;
        bool jinde = false;
        const auto r =
            rozdelNa(pdf, pracovniku, [&](fazeRozdeleni f, std::int64_t h, std::int64_t c) {
                if (std::this_thread::get_id() != volajici) jinde = true;
                kroky.emplace_back(f, h, c);
            });
        ASSERT_TRUE(r.has_value()) << r.error().chyba.zprava;
        EXPECT_FALSE(jinde);
        // Comparing the whole list fixes the order too: the last text step comes before the first
        // cut step, and no step is repeated or left out.
        EXPECT_EQ(kroky, ocekavane);
    }
}

// A receiver gets every invoice as pdfRozdel would return it, in order, on the calling thread,
// and the result then holds the warnings only.
TEST(pdfRozdel, prijemceDostaneFakturyPoPorade) {
    slozka s;
    const auto cesta = souhrn(s, "souhrn.pdf", strany(stranyFaktur(cislaFaktur(12), {1, 3}, true)));
    // The same file cut without a receiver serves as the reference for what the receiver is to be
    // given.
    const auto vracene = pdfRozdel(cesta.string());
    ASSERT_TRUE(vracene.has_value()) << vracene.error().chyba.zprava;
    ASSERT_EQ(vracene->faktury.size(), 12u);
    const auto volajici = std::this_thread::get_id();
    std::vector<pdfFaktura> dodane;
    bool jinde = false;
    const auto r =
        pdfRozdel(cesta.string(), {}, [&](pdfFaktura&& f) -> std::expected<void, selhani> {
            if (std::this_thread::get_id() != volajici) jinde = true;
            // The receiver takes the invoice by rvalue and may move it out, so its data need not
            // be copied.
            dodane.push_back(std::move(f));
            return {};
        });
    ASSERT_TRUE(r.has_value()) << r.error().chyba.zprava;
    EXPECT_FALSE(jinde);
    EXPECT_TRUE(r->faktury.empty());
    EXPECT_EQ(r->upozorneni, vracene->upozorneni);
    // Without this, comparing two empty lists of warnings above would prove nothing. The summary
    // is built with the number only on an invoice's first page, so its longer invoices give
    // warnings.
    EXPECT_FALSE(r->upozorneni.empty());
    // The delivered invoices are put back into a result so that overStejne can compare them byte
    // for byte with the reference.
    overStejne(vracene, vysledekRozdeleni{std::move(dodane), r->upozorneni});
}

// An error from the receiver ends the cut with that very error: nothing more is handed over.
TEST(pdfRozdel, chybaPrijemceUkonciRez) {
    const std::string pdf = pdfZeZadani(strany(stranyFaktur(cislaFaktur(30), {1}, false)));
    for (unsigned pracovniku : {1u, 2u, 4u}) {
        SCOPED_TRACE(::testing::Message() << pracovniku << " pracovníci");
        std::vector<std::string> dodane;
        const auto r =
            rozdelNa(pdf, pracovniku, {}, [&](pdfFaktura&& f) -> std::expected<void, selhani> {
                // The number is noted before the third invoice is refused, so the list ends with
                // the refused one. It has to be the same three on any number of workers, even if
                // later invoices were already cut in advance.
                dodane.push_back(f.Cislo);
                if (dodane.size() == 3)
                    return std::unexpected(selhani{"dočasná složka: disk je plný"});
                return {};
            });
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().chyba.zprava, "dočasná složka: disk je plný");
        EXPECT_TRUE(r.error().upozorneni.empty());
        EXPECT_EQ(dodane, (std::vector<std::string>{"2024000001", "2024000002", "2024000003"}));
    }
}

}  // namespace

namespace {

// What pdfRozdelSoubory told of one file.
struct zpravySouboru {
    std::vector<std::tuple<fazeRozdeleni, std::int64_t, std::int64_t>> prubeh;
    std::vector<pdfFaktura> dodane;
    // Stays empty until `konec` is called for the file, which tells a file that was never finished
    // from one that finished with an error.
    std::optional<vysledek> konec;
};

}  // namespace

// Several files in one call: each gets exactly what pdfRozdel gives it alone (invoices byte for
// byte, warnings, errors, progress), the texts of all files are read before the first is cut,
// which `naplanovano` reports with the invoices each file will give, the files are then cut
// one after another on the calling thread, and a font met in one file and shrunk again in a
// later one comes out the same.
TEST(pdfRozdelSoubory, kazdySouborJakoSam) {
    slozka s;
    const auto a = souhrn(s, "a.pdf", strany(stranyFaktur(cislaFaktur(6), {1, 3}, true)));
    const auto b = souhrn(s, "b.pdf", strany(stranyFaktur(cislaFaktur(9), {2, 1}, false)));
    const auto c = souhrn(s, "c.pdf",
                          sVolbami(stranyFaktur({"C1", "C2"}, {1, 2}, false),
                                   [](zadaniSouhrnu& z) { z.CidToGidProud = z.DveJmena = true; }));
    const auto bezStitku = souhrn(s, "bez-stitku.pdf", strany({"", "číslo dokladu: 1"}));
    podpora::zapisSoubor(s / "text.pdf", "Toto není PDF, jen text.\n");
    // The order matters for the indexes used below: 0, 4, 5 and 6 can be cut, 1 is missing, 2 has
    // no number and 3 is no PDF. The failing files stand between good ones to show that they do
    // not stop the call, and a.pdf comes twice so that its fonts are met again.
    const std::vector<std::string> cesty = {a.string(),         (s / "neni.pdf").string(),
                                            bezStitku.string(), (s / "text.pdf").string(),
                                            b.string(),         c.string(),
                                            a.string()};
    const auto volajici = std::this_thread::get_id();
    for (const bool sPrijemcem : {true, false}) {
        SCOPED_TRACE(sPrijemcem ? "s příjemcem" : "faktury ve výsledku");
        std::vector<zpravySouboru> zpravy(cesty.size());
        std::vector<std::string> poradi;
        std::vector<std::vector<std::string>> planovano;
        // Guards only pripraveno, since `naPracovniku` may run on several workers at once. The
        // other hooks write their records without a lock and rely on being called on the calling
        // thread, which hlidej checks.
        std::mutex zamek;
        std::size_t pripraveno = 0;
        bool jinde = false;
        auto hlidej = [&] {
            if (std::this_thread::get_id() != volajici) jinde = true;
        };
        souboryRozdeleni h;
        h.zacatek = [&](std::size_t i) {
            hlidej();
            poradi.push_back("začátek " + std::to_string(i));
        };
        h.prubeh = [&](std::size_t i, fazeRozdeleni f, std::int64_t hotovo, std::int64_t celkem) {
            hlidej();
            const std::string faze = f == fazeRozdeleni::text ? "text " : "řez ";
            // Repeated steps of one phase of one file are folded into a single entry, so poradi
            // shows the order of phases while zpravy keeps every step.
            if (poradi.empty() || poradi.back() != faze + std::to_string(i))
                poradi.push_back(faze + std::to_string(i));
            zpravy[i].prubeh.emplace_back(f, hotovo, celkem);
        };
        h.naplanovano = [&](std::span<const std::vector<std::string>> cisla) {
            hlidej();
            poradi.push_back("plán");
            // The span only views the caller's lists, so they are copied for use by later hooks
            // and by the checks after the call.
            planovano.assign(cisla.begin(), cisla.end());
        };
        h.naPracovniku = [&](std::size_t i, std::size_t k, pdfFaktura& f) {
            // Relies on the plan having been reported before any cutting starts. After that
            // planovano is only read, so workers need no lock for it, and at() throws if an index
            // is outside the plan.
            EXPECT_EQ(f.Cislo, planovano.at(i).at(k));
            EXPECT_FALSE(f.Data.empty());
            const std::lock_guard z(zamek);
            ++pripraveno;
        };
        // In the second round the hook stays unset, and the invoices are then expected inside the
        // result given to `konec`.
        if (sPrijemcem)
            h.prijemce = [&](std::size_t i, pdfFaktura&& f) -> std::expected<void, selhani> {
                hlidej();
                // A delivery must fall within the cutting phase of its own file, with no step of
                // another file in between.
                EXPECT_EQ(poradi.back(), "řez " + std::to_string(i));
                zpravy[i].dodane.push_back(std::move(f));
                return {};
            };
        h.konec = [&](std::size_t i, vysledek&& r) {
            hlidej();
            poradi.push_back("konec " + std::to_string(i));
            zpravy[i].konec = std::move(r);
            // Returning true lets the call go on to the next file, even after an error.
            return true;
        };
        pdfRozdelSoubory(cesty, h);
        EXPECT_FALSE(jinde);
        // Files 1 and 3 cannot be read and file 2 bears no number: no text progress, no cut.
        std::vector<std::string> ocekavanePoradi = {"text 0", "text 2", "text 4",
                                                    "text 5", "text 6", "plán"};
        // After the plan, each file gets its start and its end in the order of the paths. Files
        // that failed while their text was read skip only the cutting step between the two.
        for (std::size_t i = 0; i < cesty.size(); ++i) {
            ocekavanePoradi.push_back("začátek " + std::to_string(i));
            if (i != 1 && i != 2 && i != 3) ocekavanePoradi.push_back("řez " + std::to_string(i));
            ocekavanePoradi.push_back("konec " + std::to_string(i));
        }
        EXPECT_EQ(poradi, ocekavanePoradi);
        ASSERT_FALSE(zpravy[1].konec->has_value());
        EXPECT_EQ(zpravy[1].konec->error().chyba.zprava,
                  "PDF nejde přečíst: " + zaklad::textChyby(std::make_error_code(
                                              std::errc::no_such_file_or_directory)));
        ASSERT_FALSE(zpravy[2].konec->has_value());
        // The file has two pages and neither carries a valid label, so there is one warning for
        // each.
        EXPECT_EQ(zpravy[2].konec->error().upozorneni.size(), 2u);
        std::size_t faktur = 0;
        ASSERT_EQ(planovano.size(), cesty.size());
        for (std::size_t i = 0; i < cesty.size(); ++i) {
            SCOPED_TRACE(cesty[i]);
            std::vector<std::tuple<fazeRozdeleni, std::int64_t, std::int64_t>> prubehSam;
            // The file cut alone is the reference for its invoices, warnings, errors and progress
            // steps alike.
            const auto sam =
                pdfRozdel(cesty[i], [&](fazeRozdeleni f, std::int64_t hotovo, std::int64_t celkem) {
                    prubehSam.emplace_back(f, hotovo, celkem);
                });
            EXPECT_EQ(zpravy[i].prubeh, prubehSam);
            std::vector<std::string> cisla;
            if (sam)
                for (const auto& f : sam->faktury) cisla.push_back(f.Cislo);
            // A file that fails alone leaves cisla empty, so the plan has to hold an empty list in
            // its place. That keeps the plan's indexes in step with the paths.
            EXPECT_EQ(planovano[i], cisla);
            faktur += cisla.size();
            ASSERT_TRUE(zpravy[i].konec.has_value());
            auto r = std::move(*zpravy[i].konec);
            if (r) {
                if (sPrijemcem) {
                    EXPECT_TRUE(r->faktury.empty());
                    // Putting the delivered invoices back into the empty result lets one
                    // comparison serve both rounds.
                    r->faktury = std::move(zpravy[i].dodane);
                } else {
                    EXPECT_TRUE(zpravy[i].dodane.empty());
                }
            }
            overStejne(sam, r);
        }
        // The hook ran exactly once per invoice over all the files, here 6 + 9 + 2 + 6 = 23 times.
        // The call has ended, so the count is read without the lock.
        EXPECT_EQ(pripraveno, faktur);
    }
}

// A file that changes between its text and its cut is not cut by pages that are no longer
// those its text gave.
TEST(pdfRozdelSoubory, souborZmenenyPoCteniTextu) {
    slozka s;
    const auto a = souhrn(s, "a.pdf", strany(stranyFaktur(cislaFaktur(3), {1}, false)));
    const auto b = souhrn(s, "b.pdf", strany(stranyFaktur({"B1", "B2"}, {1}, false)));
    const std::vector<std::string> cesty = {a.string()};
    std::optional<vysledek> konec;
    souboryRozdeleni h;
    // This hook runs after the texts are read and before the first cut, which makes it the place
    // to swap the content. The new file is a valid PDF with other pages, so only a check for the
    // change itself can refuse it.
    h.naplanovano = [&](std::span<const std::vector<std::string>>) {
        podpora::zapisSoubor(a, podpora::ctiSoubor(b));
    };
    h.konec = [&](std::size_t, vysledek&& r) {
        konec = std::move(r);
        return true;
    };
    pdfRozdelSoubory(cesty, h);
    // The first half catches a file whose end was never reported, before the optional is
    // dereferenced.
    ASSERT_TRUE(konec && !konec->has_value());
    EXPECT_EQ(konec->error().chyba.zprava, "PDF nejde přečíst: soubor se mezitím změnil");
}

// A receiver's error ends its own file only; false from `konec` ends the call, so no later
// file is begun.
TEST(pdfRozdelSoubory, chybaPrijemceAKonec) {
    slozka s;
    const auto a = souhrn(s, "a.pdf", strany(stranyFaktur(cislaFaktur(5), {1}, false)));
    const auto b = souhrn(s, "b.pdf", strany(stranyFaktur({"B1", "B2"}, {1}, false)));
    const std::vector<std::string> cesty = {a.string(), b.string(), a.string(), b.string()};
    std::vector<std::string> zapis;
    souboryRozdeleni h;
    h.zacatek = [&](std::size_t i) { zapis.push_back("začátek " + std::to_string(i)); };
    h.prijemce = [&](std::size_t i, pdfFaktura&& f) -> std::expected<void, selhani> {
        zapis.push_back(std::to_string(i) + " " + f.Cislo);
        // The refusal depends on the position in the call, not on the path: file 2 is the same
        // a.pdf and delivers all five of its invoices.
        if (i == 0 && f.Cislo == "2024000002")
            return std::unexpected(selhani{"dočasná složka: disk je plný"});
        return {};
    };
    h.konec = [&](std::size_t i, vysledek&& r) {
        zapis.push_back(
            "konec " + std::to_string(i) + ": " +
            (r ? "faktur " + std::to_string(r->faktury.size()) : r.error().chyba.zprava));
        // True for files 0 and 1 and false for file 2, so file 3 gets neither a start nor an end.
        return i < 2;
    };
    pdfRozdelSoubory(cesty, h);
    // The refused invoice 2024000002 is in the log because the hook writes before it decides; the
    // three that follow it in file 0 are not.
    EXPECT_EQ(zapis, (std::vector<std::string>{
                         "začátek 0", "0 2024000001", "0 2024000002",
                         "konec 0: dočasná složka: disk je plný", "začátek 1", "1 B1", "1 B2",
                         "konec 1: faktur 0", "začátek 2", "2 2024000001", "2 2024000002",
                         "2 2024000003", "2 2024000004", "2 2024000005", "konec 2: faktur 0"}));
}
