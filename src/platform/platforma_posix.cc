// SPDX-License-Identifier: GPL-3.0-or-later
#include "platforma.hh"

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>

namespace platforma {

std::filesystem::path cesta(std::string_view utf8) { return std::filesystem::path(utf8); }

std::string text(const std::filesystem::path& p) { return p.string(); }

std::optional<std::string> promenna(std::string_view jmeno) {
    const char* h = std::getenv(std::string(jmeno).c_str());
    if (!h) return std::nullopt;
    return std::string(h);
}

namespace {

// XDG_DESKTOP_DIR from the environment or from user-dirs.dirs, where it is written as
// XDG_DESKTOP_DIR="$HOME/Desktop".
std::string plochaXdg() {
    if (auto p = promenna("XDG_DESKTOP_DIR"); p && !p->empty()) return *p;
    const std::string dom = domov();
    std::string konfigurace;
    if (auto k = promenna("XDG_CONFIG_HOME"); k && !k->empty())
        konfigurace = *k;
    else if (!dom.empty())
        konfigurace = dom + "/.config";
    else
        return {};
    std::ifstream f(konfigurace + "/user-dirs.dirs");
    std::string radek;
    while (std::getline(f, radek)) {
        constexpr std::string_view klic = "XDG_DESKTOP_DIR=";
        if (!radek.starts_with(klic)) continue;
        std::string hodnota = radek.substr(klic.size());
        if (hodnota.size() >= 2 && hodnota.front() == '"' && hodnota.back() == '"')
            hodnota = hodnota.substr(1, hodnota.size() - 2);
        if (hodnota.starts_with("$HOME")) hodnota = dom + hodnota.substr(5);
        // A desktop that points at the home folder itself means "no desktop folder".
        if (hodnota.empty() || hodnota == dom || hodnota == dom + "/") return {};
        return hodnota;
    }
    return {};
}

}  // namespace

std::string slozkaPlochy() { return plochaXdg(); }

std::string domov() { return promenna("HOME").value_or(""); }

std::string docasnaSlozka() {
    std::string t = promenna("TMPDIR").value_or("");
    if (t.empty()) return "/tmp";
    // The folder itself is without a separator at its end, as on Windows; "/" stays.
    while (t.size() > 1 && t.back() == '/') t.pop_back();
    return t;
}

std::optional<std::string> cestaProgramu() {
    std::error_code chyba;
    auto p = std::filesystem::read_symlink("/proc/self/exe", chyba);
    if (chyba || p.empty()) return std::nullopt;
    return p.string();
}

std::string nazevPocitace() {
    char jmeno[256] = {};
    if (gethostname(jmeno, sizeof jmeno - 1) != 0) return {};
    return jmeno;
}

casTed ted() {
    const std::time_t t = std::time(nullptr);
    std::tm m{};
    localtime_r(&t, &m);
    return {m.tm_year + 1900, m.tm_mon + 1, m.tm_mday, m.tm_hour, m.tm_min, m.tm_sec,
            static_cast<std::int64_t>(t)};
}

}  // namespace platforma
