// SPDX-License-Identifier: GPL-3.0-or-later
// Operating-system services that differ between Windows and POSIX. One implementation file per
// platform is chosen by the build; callers never test the platform themselves. All text is UTF-8.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platforma {

// A path from UTF-8 text and back. On Windows the narrow path constructor would read the ANSI
// code page and mangle letters such as "č", so every path goes through these two.
std::filesystem::path cesta(std::string_view utf8);
std::string text(const std::filesystem::path& p);

// The value of an environment variable; nothing when it is not set.
std::optional<std::string> promenna(std::string_view jmeno);

// The current user's desktop as the system names it (Windows: the known folder Desktop;
// POSIX: the XDG desktop folder). Empty when the system does not say.
std::string slozkaPlochy();

// The current user's home folder (may be empty when the system does not say).
std::string domov();

// The system's temporary folder, without a separator at its end.
std::string docasnaSlozka();

// Full path of the running executable; nothing when it cannot be found.
std::optional<std::string> cestaProgramu();

// The computer's name: the COMPUTERNAME variable on Windows (empty when not set), the host name
// on POSIX.
std::string nazevPocitace();

// The local wall-clock time now and the same instant as seconds since 1970-01-01 UTC.
struct casTed {
    int rok, mesic, den, hodina, minuta, sekunda;
    std::int64_t unix;
};
casTed ted();

}  // namespace platforma
