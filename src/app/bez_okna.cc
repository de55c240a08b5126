// SPDX-License-Identifier: GPL-3.0-or-later
// The main window is not part of this build yet; say so instead of starting nothing.
#include "platforma.hh"
#include "predani.hh"

int spustOkno(const std::string&, const std::string&, const std::vector<std::string>&,
              const std::string&, double) {
    platforma::pisVystup(
        "Hlavní okno v této verzi ještě není. Převod spusťte průvodcem v příkazové řádce:\n"
        "  halvidor -konzole [volby]\n"
        "Volby vypíše: halvidor -help\n");
    return 0;
}
