// SPDX-License-Identifier: GPL-3.0-or-later
// The main window as start-up calls it: the values of the command line in, the exit status
// out. The toolkit stays behind this header.
#pragma once

#include <string>
#include <vector>

#include "prevod.hh"

namespace gui {

// What start-up passes to the window from the command line.
struct vstupOkna {
    std::string server;                   // as given; a blank one is looked up in Vario.ini
    std::string uzivatel;                 // SQL login; empty: the Windows account
    std::vector<std::string> pdf;         // summary PDFs and folders, shown joined with "; "
    std::string vystup;                   // where export folders go; empty: vychoziVystup()
    double maxMB = prevod::vychoziMaxMB;  // package limit, passed unchanged into every transfer
};

// Builds the window on the calling thread, fills it from `vstup`, runs it until it is closed
// and returns 0. When no window can be opened, a message box says so and points to -konzole,
// and the result is 1.
int spustOkno(const vstupOkna& vstup);

}  // namespace gui
