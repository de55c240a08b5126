// SPDX-License-Identifier: GPL-3.0-or-later
#include <fmt/core.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platforma.hh"
#include "prikazy.hh"

namespace {

// Reads and writes whole files in binary mode and turns a failed stream into a message with the
// system's text for errno. Both functions clear errno before opening, because a stale value would
// otherwise name an unrelated error.
std::string textChyby() {
    return std::generic_category().message(errno);
}

}  // namespace

std::expected<std::string, std::string> ctiSoubor(std::string_view soubor) {
    errno = 0;
    std::ifstream f(platforma::cesta(soubor), std::ios::binary);
    if (!f) return std::unexpected(fmt::format("čtení {}: {}", soubor, textChyby()));
    std::string data{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    if (f.bad()) return std::unexpected(fmt::format("čtení {}: {}", soubor, textChyby()));
    return data;
}

std::expected<void, std::string> zapisSoubor(std::string_view soubor, std::string_view data) {
    const std::filesystem::path cesta = platforma::cesta(soubor);
    errno = 0;
    std::ofstream f(cesta, std::ios::binary | std::ios::trunc);
    if (f) {
        f.write(data.data(), static_cast<std::streamsize>(data.size()));
        // Closing flushes the buffer, so a write error that shows up late, such as a full disk, is
        // still seen by the test below.
        f.close();
        if (f) return {};
    }
    // Taken before the removal, which may overwrite errno.
    const std::string proc = textChyby();
    std::error_code ignoruj;
    std::filesystem::remove(cesta, ignoruj);
    return std::unexpected(fmt::format("zápis {}: {}", soubor, proc));
}
