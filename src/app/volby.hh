// SPDX-License-Identifier: GPL-3.0-or-later
// The command line of halvidor: ten options, written with one or two hyphens, a value after a
// blank or "=", booleans with an optional "=true"/"=false". Parsing stops at the first argument
// that is not an option, or after a lone "--"; the rest are PDF paths behind those of -pdf.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "prevod.hh"

namespace aplikace {

struct volby {
    std::string server;
    std::string databaze;
    std::string od;
    std::string do_;
    std::vector<std::string> pdf;  // -pdf values, then the trailing arguments, each unsplit
    bool bezpdf = false;
    std::string vystup;
    double max = prevod::vychoziMaxMB;
    std::string uzivatel;
    bool konzole = false;
};

struct zadostONapovedu {};  // -h, -help, --help
struct chybnyPrikaz {       // a command line that cannot be used
    std::string zprava;     // Czech, naming the option
};

// Reads the arguments behind the program's name (UTF-8).
std::variant<volby, zadostONapovedu, chybnyPrikaz> ctiVolby(const std::vector<std::string>& a);

// The usage listing: every option with its help text, and its default where that is not empty,
// false or zero.
std::string pouziti();

}  // namespace aplikace
