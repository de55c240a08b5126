// SPDX-License-Identifier: GPL-3.0-or-later
// The marker file by which a folder of ours names the process writing in it. The export folder
// being written carries one (as earlier versions' spools of cut PDFs did), so that a later run can
// tell a folder left by a run that was killed outright (SIGKILL, a crash, the power) from one still
// in use, and tidy only the former: a folder of the current user itself (not a link to one), whose
// marker is exactly what we write and names a process that no longer runs. Every doubt (no
// marker, other text, a number the system has given to another process since) leaves the folder
// alone; at worst a leftover stays.
#include <charconv>
#include <optional>

#include <fmt/format.h>

#include "platforma.hh"
#include "prevod_impl.hh"

namespace prevod {

namespace fs = std::filesystem;

std::string obsahZnacky(std::string_view druh, std::int64_t proces) {
    return fmt::format("{} {}\n", druh, proces);
}

namespace {

// The process a marker names; nothing unless the file is exactly as obsahZnacky writes it.
std::optional<std::int64_t> procesZeZnacky(const fs::path& znacka, std::string_view druh) {
    auto f = platforma::soubor::otevri(platforma::text(znacka), platforma::soubor::rezim::cteni);
    if (!f) return std::nullopt;
    char b[64];
    const auto n = f->cti(b, sizeof b);
    if (!n) return std::nullopt;
    const std::string_view text(b, *n);
    if (text.size() < druh.size() + 2 || !text.starts_with(druh) || text[druh.size()] != ' ' ||
        !text.ends_with('\n'))
        return std::nullopt;
    const std::string_view cislo = text.substr(druh.size() + 1, text.size() - druh.size() - 2);
    std::int64_t proces = 0;
    const auto r = std::from_chars(cislo.data(), cislo.data() + cislo.size(), proces);
    if (r.ec != std::errc() || r.ptr != cislo.data() + cislo.size() || proces <= 0)
        return std::nullopt;
    if (obsahZnacky(druh, proces) != text) return std::nullopt;  // no leading zeros or signs
    return proces;
}

}  // namespace

std::expected<void, std::error_code> zapisZnacku(const std::string& slozka, std::string_view druh) {
    const std::string znacka = platforma::text(platforma::cesta(slozka) / jmenoZnacky);
    auto f = platforma::soubor::otevri(znacka, platforma::soubor::rezim::zapis);
    if (!f) return std::unexpected(f.error());
    if (auto r = f->zapis(obsahZnacky(druh, platforma::cisloProcesu())); !r) return r;
    // A marker lost to a power cut would leave the folder to nobody.
    if (auto r = f->naDisk(); !r) return r;
    if (auto r = f->zavri(); !r) return r;
    if (const std::error_code e = platforma::slozkuNaDisk(slozka)) return std::unexpected(e);
    return {};
}

bool opustenaSlozka(const fs::path& slozka, std::string_view druh) {
    if (!platforma::slozkaUzivatele(slozka)) return false;
    const auto proces = procesZeZnacky(slozka / jmenoZnacky, druh);
    return proces && !platforma::procesBezi(*proces);
}

}  // namespace prevod
