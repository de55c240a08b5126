// SPDX-License-Identifier: GPL-3.0-or-later
// Texts that more than one part of the program shows, written once so that they stay alike:
// the console and the window, or a front end and the transfer core.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace zaklad {

// The first line of the console and of the window's log: "Halvidor v0.2.0 · <publisher>".
std::string uvodniRadek();

// Where a server found through Vario.ini came from: "SQL server: <server> (z <Vario.ini>)".
std::string radekNalezenehoServeru(std::string_view server, std::string_view ini);

// What to try after a failed connection; each front end adds how a port is given there.
inline constexpr std::string_view radaPripojeni =
    "Zkoušeno TCP/IP, pojmenované kanály i sdílená paměť. U vzdáleného serveru ověřte službu SQL "
    "Server Browser, nebo zadejte port";

// What the user reads when an exception ends a transfer or other background work: "na převod
// nestačí paměť počítače" when memory ran out, "nečekaná chyba: <what>" otherwise.
std::string textVyjimky(std::exception_ptr vyjimka);

// Where the packages are uploaded in the portal.
inline constexpr std::string_view cestaVPortalu = "Nastavení → Záloha a export → Převzít faktury";

}  // namespace zaklad
