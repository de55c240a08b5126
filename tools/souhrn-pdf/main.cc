// SPDX-License-Identifier: GPL-3.0-or-later
// souhrn-pdf: writes a summary PDF shaped like VARIO's print of many invoices.
#include <fmt/format.h>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platforma.hh"
#include "souhrn.hh"

using namespace zaklad;

namespace {

// Printed by chyba behind each message. Nothing ties the text to the option chain in main, so a
// new option has to be added in both places.
constexpr std::string_view napoveda =
    "použití: souhrn-pdf [volby] VYSTUP.pdf\n"
    "  --faktur N            N faktur s čísly 2024000001 a dál (výchozí 3)\n"
    "  --cisla SOUBOR        čísla faktur ze souboru, jedno na řádek\n"
    "  --delky 1,3,2         stran na fakturu, dokola (výchozí: 1, každá 4. má 2, každá 20. má 3)\n"
    "  --jen-prvni           číslo jen na první straně faktury\n"
    "  --strany TEXT         strany přímo: bloky štítku oddělené '|', '\\n' zalomí řádek\n"
    "  --pismo CESTA.ttf     písmo (opakovat: text, nadpisy, třetí pro --cidtogid-proud)\n"
    "  --formular-bez-zdroju --dve-jmena --cidtogid-proud --vlozeny-obrazek\n"
    "  --zdedene-zdroje --bez-obrazku --vse (všechny zvláštnosti najednou)\n";

// Returns the exit status so that main can report and leave in one statement. Status 2 is for the
// command line; failures while building or writing give 1.
int chyba(std::string_view text) {
    fmt::print(stderr, "souhrn-pdf: {}\n{}", text, napoveda);
    return 2;
}

// Keeps empty pieces and returns at least one: "A||B" gives "A", "" and "B", and an empty text
// gives one empty piece.
std::vector<std::string> rozdel(std::string_view text, char znak) {
    std::vector<std::string> casti;
    for (;;) {
        const auto k = text.find(znak);
        casti.emplace_back(text.substr(0, k));
        if (k == std::string_view::npos) return casti;
        text.remove_prefix(k + 1);
    }
}

}  // namespace

// Collects the options first, then derives the pages from numbers and lengths unless --strany gave
// them, builds the PDF in memory and writes it last.
int main(int argc, char** argv) {
    zadaniSouhrnu z;
    std::vector<std::string> cisla;
    std::vector<int> delky;
    bool delkyDany = false, jenPrvni = false, stranyDany = false;
    std::string vystup;
    int faktur = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        // Takes the next argument and moves i past it, so the loop does not read the value as an
        // option. Behind the last argument it returns an empty view, which the number options then
        // refuse.
        auto hodnota = [&]() -> std::string_view {
            if (i + 1 >= argc) return {};
            return argv[++i];
        };
        if (a == "--faktur") {
            const auto h = hodnota();
            if (std::from_chars(h.data(), h.data() + h.size(), faktur).ec != std::errc{} ||
                faktur < 1)
                return chyba("--faktur chce kladné číslo");
        } else if (a == "--cisla") {
            std::ifstream f(platforma::cesta(hodnota()));
            if (!f) return chyba("soubor s čísly nejde otevřít");
            // Carriage returns and trailing spaces are stripped, so a file with Windows line ends
            // gives the same numbers; lines left empty are skipped.
            for (std::string r; std::getline(f, r);) {
                while (!r.empty() && (r.back() == '\r' || r.back() == ' ')) r.pop_back();
                if (!r.empty()) cisla.push_back(r);
            }
            if (cisla.empty()) return chyba("soubor s čísly je prázdný");
        } else if (a == "--delky") {
            delkyDany = true;
            // An empty piece does not parse as a number, so "1,,2" is refused as a whole.
            for (const auto& c : rozdel(hodnota(), ',')) {
                int d = 0;
                if (std::from_chars(c.data(), c.data() + c.size(), d).ec != std::errc{} || d < 1)
                    return chyba("--delky chce kladná čísla oddělená čárkou");
                delky.push_back(d);
            }
        } else if (a == "--jen-prvni") {
            jenPrvni = true;
        } else if (a == "--strany") {
            stranyDany = true;
            for (auto s : rozdel(hodnota(), '|')) {
                // The shell passes a backslash and an "n" as two characters; each pair becomes one
                // line feed. Every replacement shortens the text, so the search ends.
                for (std::size_t k; (k = s.find("\\n")) != std::string::npos;)
                    s.replace(k, 2, "\n");
                z.Strany.push_back(s);
            }
        } else if (a == "--pismo") {
            z.Pisma.emplace_back(hodnota());
        } else if (a == "--formular-bez-zdroju") {
            z.FormularBezZdroju = true;
        } else if (a == "--dve-jmena") {
            z.DveJmena = true;
        } else if (a == "--cidtogid-proud") {
            z.CidToGidProud = true;
        } else if (a == "--vlozeny-obrazek") {
            z.VlozenyObrazek = true;
        } else if (a == "--zdedene-zdroje") {
            z.ZdedeneZdroje = true;
        } else if (a == "--bez-obrazku") {
            z.BezObrazku = true;
        } else if (a == "--vse") {
            z.FormularBezZdroju = z.DveJmena = z.CidToGidProud = z.VlozenyObrazek = true;
        } else if (!a.empty() && a[0] != '-' && vystup.empty()) {
            vystup = a;
        } else {
            return chyba(fmt::format("neznámá volba {}", a));
        }
    }
    if (vystup.empty()) return chyba("chybí výstupní soubor");
    // Pages given directly win: numbers and lengths are then not used.
    if (!stranyDany) {
        // Numbers from a file take precedence over --faktur. The counter is padded to six digits,
        // so 1 becomes 2024000001.
        if (cisla.empty())
            for (int i = 1; i <= faktur; ++i) cisla.push_back(fmt::format("2024{:06}", i));
        if (!delkyDany) delky = delkyVaria(cisla.size());
        z.Strany = stranyFaktur(cisla, delky, jenPrvni);
    }
    auto pdf = souhrnPdf(z);
    if (!pdf) {
        fmt::print(stderr, "souhrn-pdf: {}\n", pdf.error().zprava);
        return 1;
    }
    // Opened only after the PDF has been built, so a failed build does not truncate an existing
    // file.
    std::ofstream f(platforma::cesta(vystup), std::ios::binary);
    f.write(pdf->data(), static_cast<std::streamsize>(pdf->size()));
    // Closing flushes the rest, and the stream remembers earlier errors, so the one check below
    // covers opening, writing and flushing.
    f.close();
    if (!f) {
        fmt::print(stderr, "souhrn-pdf: {} nejde zapsat\n", vystup);
        return 1;
    }
    return 0;
}
