// SPDX-License-Identifier: GPL-3.0-or-later
// The subcommands of halvidor-pdf and what they share. A subcommand takes the arguments behind
// its name, writes its output to stdout and returns nothing or the reason it failed; main prints
// the reason and chooses the exit status.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

// Why a subcommand stopped: a command line it cannot use (exit status 2) or a failure while
// working (exit status 1). `zprava` is the finished Czech message, without "CHYBA: ".
struct neuspech {
    bool pouziti = false;
    std::string zprava;
};
using vysledekPrikazu = std::expected<void, neuspech>;
using argumenty = std::span<const std::string_view>;

inline std::unexpected<neuspech> spatnePouziti(std::string zprava) {
    return std::unexpected(neuspech{true, std::move(zprava)});
}
inline std::unexpected<neuspech> selhal(std::string zprava) {
    return std::unexpected(neuspech{false, std::move(zprava)});
}

// Whole files, named in UTF-8. Errors read "čtení <soubor>: <system text>" and
// "zápis <soubor>: <system text>"; a file that could not be written completely is removed.
std::expected<std::string, std::string> ctiSoubor(std::string_view soubor);
std::expected<void, std::string> zapisSoubor(std::string_view soubor, std::string_view data);

// Subcommands.
vysledekPrikazu prikazTtf(argumenty a);
vysledekPrikazu prikazObsah(argumenty a);
vysledekPrikazu prikazRozdel(argumenty a);
vysledekPrikazu prikazZmensi(argumenty a);
