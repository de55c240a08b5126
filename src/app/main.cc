// SPDX-License-Identifier: GPL-3.0-or-later
// halvidor: reads the command line and hands over to the console wizard or the main window.
// Exit status: 0 after a transfer, a closed window or a request for help; 1 after an error the
// wizard reports; 2 after a command line that cannot be used.
#include <fmt/format.h>

#include <variant>

#include "konzole.hh"
#include "okno.hh"
#include "platforma.hh"
#include "volby.hh"

using namespace gui;
using namespace aplikace;

int main(int argc, char** argv) {
    // A closed pipe or a file-size limit ends a write with an error the program words, not the
    // process without a word and with its temporary files left behind.
    platforma::zapisyBezSignalu();
    // The shared objects of the libraries (the document-number matcher, the file-name filter,
    // the kept TrueType tables) are constant data; only the line reader is made here.
    ctecka vstup;
    const auto r = ctiVolby(platforma::argumenty(argc, argv));
    if (std::holds_alternative<zadostONapovedu>(r)) {
        fmt::print(stderr, "{}", pouziti());
        return 0;
    }
    if (const auto* chyba = std::get_if<chybnyPrikaz>(&r)) {
        fmt::print(stderr, "{}\n{}", chyba->zprava, pouziti());
        return 2;
    }
    const volby& v = std::get<volby>(r);
    if (v.konzole || !v.databaze.empty()) return konzole(vstup, v);
    return spustOkno({v.server, v.uzivatel, v.pdf, v.vystup, v.max});
}
