// SPDX-License-Identifier: GPL-3.0-or-later
// The console wizard as start-up hands over to it, with its line reader. It runs to its end and
// returns the exit status of the process. The window's entry is spustOkno in
// src/gui/include/okno.hh.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "volby.hh"

namespace aplikace {

// The console line reader: a 4096-byte buffer over standard input that hands out lines.
class ctecka {
public:
    // The next line up to and including its line feed, or up to the end of the input or a read
    // failure, whichever comes first; what was read until then counts.
    // At the end of the input every call gives the empty text.
    std::string radek();
    // Drops what the buffer holds and has not handed out yet.
    void zahod() { zacatek_ = konecDat_ = 0; }

private:
    std::array<char, 4096> buffer_;
    std::size_t zacatek_ = 0;
    std::size_t konecDat_ = 0;
};

// The console wizard with the options of the command line (`konzole` itself is not looked at);
// answers are read through `vstup`. Returns 0 after a transfer and its protocol, 1 after any
// error.
int konzole(ctecka& vstup, const volby& prikaz);

}  // namespace aplikace
