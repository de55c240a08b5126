// SPDX-License-Identifier: GPL-3.0-or-later
// What a transfer leaves when it is cut short. Ctrl+C and the window closed mid-run take the
// files being written and give the export folder its incomplete name (exportni.cc) before the
// process ends. Earlier versions kept the cut PDFs in a spool folder of the system's temporary
// folder ("halvidor-pdf-<process>-…", a marker naming the process inside); one left by a run of
// theirs that was killed outright is removed here, but only when the marker's rules give it up
// as left by a dead run and nothing but numbered PDFs and the marker is inside. Anything else
// found there, and every doubt, leaves the folder alone.
#include <algorithm>
#include <charconv>
#include <optional>
#include <system_error>

#include "balik.hh"
#include "platforma.hh"
#include "prevod.hh"
#include "prevod_impl.hh"
#include "rozepsane.hh"

namespace prevod {

using namespace balik;

namespace fs = std::filesystem;

namespace {

bool cislovanePdf(std::string_view jmeno) {
    if (!jmeno.ends_with(".pdf") || jmeno.size() == 4) return false;
    return std::all_of(jmeno.begin(), jmeno.end() - 4, [](char c) { return c >= '0' && c <= '9'; });
}

// Removes one folder that smazOpustenaOdkladiste found, when it holds only what we put there.
void smazOpustene(const fs::path& slozka) {
    std::error_code e;
    std::vector<fs::path> nase;
    for (fs::directory_iterator it(slozka, e), konec; !e && it != konec; it.increment(e)) {
        const std::string jmeno = platforma::text(it->path().filename());
        const auto stav = it->symlink_status(e);
        if (e || !fs::is_regular_file(stav) || (jmeno != jmenoZnacky && !cislovanePdf(jmeno)))
            return;
        nase.push_back(it->path());
    }
    if (e) return;
    // The marker goes last: a folder left half removed is still known as ours.
    std::ranges::stable_partition(
        nase, [](const fs::path& p) { return platforma::text(p.filename()) != jmenoZnacky; });
    for (const auto& p : nase)
        if (!fs::remove(p, e) && e) return;
    fs::remove(slozka, e);
}

// The process a spool's name carries, "halvidor-pdf-<number>-…"; nothing when it carries none.
std::optional<std::int64_t> procesZeJmena(std::string_view jmeno) {
    jmeno.remove_prefix(predponaOdkladiste.size());
    const auto pomlcka = jmeno.find('-');
    if (pomlcka == std::string_view::npos || pomlcka == 0 || jmeno[0] == '0') return std::nullopt;
    std::int64_t proces = 0;
    const auto r = std::from_chars(jmeno.data(), jmeno.data() + pomlcka, proces);
    if (r.ec != std::errc() || r.ptr != jmeno.data() + pomlcka) return std::nullopt;
    return proces;
}

// A spool with no PDF in it and at most a marker, of this user, whose name carries a process
// that no longer runs: one killed before its marker was whole, or while its folder was being
// removed after the marker (by its own run or by the tidying of another).
bool prazdnePoMrtvem(const fs::path& slozka) {
    const auto proces = procesZeJmena(platforma::text(slozka.filename()));
    if (!proces || platforma::procesBezi(*proces) || !platforma::slozkaUzivatele(slozka))
        return false;
    std::error_code e;
    for (fs::directory_iterator it(slozka, e), konec; !e && it != konec; it.increment(e))
        if (platforma::text(it->path().filename()) != jmenoZnacky) return false;
    return !e;
}

}  // namespace

void smazOpustenaOdkladiste() {
    const fs::path docasna = platforma::cesta(platforma::docasnaSlozka());
    std::error_code e;
    for (fs::directory_iterator it(docasna, e), konec; !e && it != konec; it.increment(e)) {
        const fs::path slozka = it->path();
        if (!platforma::text(slozka.filename()).starts_with(predponaOdkladiste)) continue;
        if (opustenaSlozka(slozka, znackaOdkladiste) || prazdnePoMrtvem(slozka))
            smazOpustene(slozka);
    }
}

void uklidPriPreruseni() noexcept {
    // Packages are written on threads that go on while this runs.
    zastavZapisBaliku();
    zaklad::projdiRozepsane(platforma::smazSouborNouzove);
    zaklad::projdiRozepsaneSlozky(platforma::smazDocasneVeSlozceNouzove);
    oznacExportPriPreruseni();
}

void uklidPriUkonceni() {
    zastavZapisBaliku();
    zaklad::projdiRozepsane(platforma::smazSouborNouzove);
    zaklad::projdiRozepsaneSlozky(platforma::smazDocasneVeSlozceNouzove);
    oznacPreruseneExporty();
}

}  // namespace prevod
