// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the Windows build run under Wine inside a host process on the Linux side
// (tests/wine/hostitel.cc). Wine starts Linux programs but can neither wait for them nor learn
// their exit status, and the sample server exists only for Linux, so the host does both for the
// test: it listens on a loopback port and serves one request per connection.
//
// The host puts "PORT TOKEN" into the environment variable HALVIDOR_HOSTITEL. A request and its
// answer are each a list of byte strings written as netstrings ("5:hello,"); the client ends
// its request by shutting down its sending side. A request is the token, the command and its
// arguments; an answer begins with "ok" or with "chyba" and a message. Commands:
//   spust ARGV...                         -> ok, exit status (-1 when killed), signal, stdout,
//                                            stderr (podpora::spust run on the Linux side)
//   sim FIRMY FAKTUR POLOZEK SEED [JMENO HESLO DATABAZE(,...) REGISTR(0|1)]...
//                                         -> ok, port, data folder, evidence log (Linux paths)
//        starts the sample server once, over generated data, with the default logins and these
//        (simTestu::spust of sim_testu.hh, run by the host)
//   sifrovani DRUH                        -> ok, port, data folder, evidence log
//        another server over the same data whose PRELOGIN offers DRUH (the number of a
//        variosim::druhSifrovani; simTestu::spustSeSifrovanim)
//   poruchy [ZAPIS...]                    -> ok          (faults as vario-sim --fault reads them)
//   obdobi DATABAZE OD DO                 -> ok, numbers (one per line), items, control sum
#pragma once

#include <charconv>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace hostitel {

inline std::string zabal(const std::vector<std::string>& polozky) {
    std::string s;
    for (const auto& p : polozky) {
        s += std::to_string(p.size());
        s += ':';
        s += p;
        s += ',';
    }
    return s;
}

// Nothing unless the whole text is well-formed netstrings.
inline std::expected<std::vector<std::string>, std::string> rozbal(std::string_view s) {
    std::vector<std::string> v;
    while (!s.empty()) {
        std::size_t n = 0;
        const auto r = std::from_chars(s.data(), s.data() + s.size(), n);
        const std::size_t zacatek = static_cast<std::size_t>(r.ptr - s.data()) + 1;
        if (r.ec != std::errc() || r.ptr == s.data() + s.size() || *r.ptr != ':' ||
            n > s.size() - zacatek || s.size() - zacatek - n < 1 || s[zacatek + n] != ',')
            return std::unexpected("vadná zpráva hostitele");
        v.emplace_back(s.substr(zacatek, n));
        s.remove_prefix(zacatek + n + 1);
    }
    return v;
}

#ifdef _WIN32
// Sends one request to the host and returns its answer after "ok"; the host's message or why
// the host could not be reached otherwise.
std::expected<std::vector<std::string>, std::string> zeptejSe(
    const std::vector<std::string>& pozadavek);

// The Windows path of a Linux path the host gave.
std::string cestaZLinuxu(const std::string& linuxova);

// The Linux path of a file on one of Wine's drives, for the host and for Linux libraries that
// Wine loads; the path unchanged when Wine cannot say.
std::string cestaNaLinuxu(const std::string& windowsova);
#endif

}  // namespace hostitel
