// SPDX-License-Identifier: GPL-3.0-or-later
// One sample server per process, for the database tests of both builds. The Linux build runs it
// in the process (sim_zde.cc; the Wine host serves its requests with the same); the Windows
// build, under Wine, asks the host process on the Linux side to run it (sim_hostitel.cc,
// hostitel.hh), since the server is written for POSIX sockets and SQLite.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "variosim.hh"

namespace simTestu {

struct bezici {
    std::uint16_t Port = 0;
    std::filesystem::path Data;  // Firmy.sqlite and DataNNNN.sqlite
    std::filesystem::path Log;   // the evidence log
};

// Generates the data and starts the server with the default logins plus `dalsi`; a second call
// returns the running one.
std::expected<bezici, std::string> spust(const variosim::zadaniDat& zadani,
                                         const std::vector<variosim::prihlaseni>& dalsi);
// Another server over the same data with the same logins, whose PRELOGIN offers `sifrovani`
// (vario-sim --encryption); one per setting, started on first use, stopped with the first.
// Its own evidence log.
std::expected<bezici, std::string> spustSeSifrovanim(variosim::druhSifrovani sifrovani);
// Replaces the faults, written as vario-sim --fault takes them ("error-after:polozky:7").
std::expected<void, std::string> nastavPoruchy(const std::vector<std::string>& zapisy);
// What the invoice and item statements must return for a period, read from the SQLite files.
std::expected<variosim::souhrnObdobi, std::string> spoctiObdobi(std::string_view databaze,
                                                                std::string_view od,
                                                                std::string_view do_);
// Stops the server.
void zastav();

}  // namespace simTestu
