// SPDX-License-Identifier: GPL-3.0-or-later
// halvidor-pdf <příkaz> [argumenty]: looks inside the PDF processing from the command line.
// Exit status: 0 done, 1 failed, 2 a command line that cannot be used.
#include <fmt/core.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platforma.hh"
#include "prikazy.hh"

namespace {

struct prikaz {
    std::string_view nazev;
    std::string_view parametry;
    std::string_view popis;
    vysledekPrikazu (*spust)(argumenty);
};

// To add a subcommand, write its function in its own file and give it a line here.
constexpr prikaz prikazy[] = {
    {"ttf", "VSTUP.ttf VÝSTUP.ttf [GID ...]", "zmenší písmo TrueType na dané glyfy", prikazTtf},
    {"obsah", "PROUD", "vypíše řetězce ukázané v obsahu stránky: písmo, tabulátor, bajty hexa",
     prikazObsah},
    {"rozdel", "SOUHRN.pdf SLOŽKA", "rozdělí souhrnné PDF na faktury NNN_ČÍSLO.pdf", prikazRozdel},
    {"zmensi", "VSTUP.pdf VÝSTUP.pdf", "zmenší vložená písma celého PDF", prikazZmensi},
};

void vypisPouziti(std::FILE* kam) {
    fmt::print(kam, "použití: halvidor-pdf <příkaz> [argumenty]\npříkazy:\n");
    for (const prikaz& p : prikazy)
        fmt::print(kam, "  {} {}\n      {}\n", p.nazev, p.parametry, p.popis);
}

}  // namespace

int main(int argc, char** argv) {
    // UTF-8 on every platform; on Windows read from the wide command line, since argv holds
    // the ANSI code page and loses names in other scripts.
    const std::vector<std::string> argumentyUtf8 = platforma::argumenty(argc, argv);
    const std::vector<std::string_view> a(argumentyUtf8.begin(), argumentyUtf8.end());
    if (a.empty()) {
        vypisPouziti(stderr);
        return 2;
    }
    if (a[0] == "--help" || a[0] == "-h") {
        vypisPouziti(stdout);
        return 0;
    }
    for (const prikaz& p : prikazy) {
        if (p.nazev != a[0]) continue;
        const vysledekPrikazu v = p.spust(std::span(a).subspan(1));
        if (v) return 0;
        fmt::print(stderr, "{}\n", v.error().zprava);
        if (!v.error().pouziti) return 1;
        fmt::print(stderr, "použití: halvidor-pdf {} {}\n", p.nazev, p.parametry);
        return 2;
    }
    fmt::print(stderr, "neznámý příkaz {}\n", a[0]);
    vypisPouziti(stderr);
    return 2;
}
