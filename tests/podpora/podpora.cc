// SPDX-License-Identifier: GPL-3.0-or-later
// The parts of the test support that are the same on every platform.
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "platforma.hh"
#include "podpora.hh"

namespace podpora {

std::string ctiSoubor(const std::filesystem::path& soubor) {
    std::ifstream f(soubor, std::ios::binary);
    std::string bajty{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    // Iterators over a file that did not open give an empty string, so only is_open() tells a
    // missing file from an empty one.
    if (!f.is_open() || f.bad())
        throw std::runtime_error("soubor nejde přečíst: " + platforma::text(soubor));
    return bajty;
}

void zapisSoubor(const std::filesystem::path& soubor, std::string_view bajty) {
    std::ofstream f(soubor, std::ios::binary | std::ios::trunc);
    f.write(bajty.data(), static_cast<std::streamsize>(bajty.size()));
    // Closing flushes the buffer, so a failure that shows only then still reaches the check below;
    // the destructor would swallow it.
    f.close();
    if (f.fail()) throw std::runtime_error("soubor nejde zapsat: " + platforma::text(soubor));
}

bool cekej(const std::function<bool()>& podminka, std::chrono::milliseconds limit,
           const std::function<void()>& mezitim) {
    const auto konec = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (mezitim) mezitim();
        // Tested before the clock, so even a zero limit gets one try, and a condition met during
        // the last sleep still counts.
        if (podminka()) return true;
        if (std::chrono::steady_clock::now() > konec) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

beh spust(const zadani& z) {
    // The temporary lives until the result has been returned by value; its destructor then finds
    // the program already ended.
    return proces(z).dokonci();
}

}  // namespace podpora
