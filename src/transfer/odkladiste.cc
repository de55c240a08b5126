// SPDX-License-Identifier: GPL-3.0-or-later
// The invoice PDFs of one transfer wait for their packages in a temporary folder of the system,
// one file each, so that a history of a hundred thousand invoices does not sit in memory. The
// folder is made for the run alone, never inside the export folder (whatever is there the user
// may upload), and goes with everything in it when the transfer ends, however it ends. Only the
// numbers and sizes stay in memory: dealing the PDFs into packages needs no more.
//
// A run that is killed outright (SIGKILL, a crash, the power) cannot remove its folder, so the
// folder carries a marker file naming the process that made it (znacka.cc), written before the
// first PDF and removed after the last, and the next run removes such folders: only those the
// marker's rules give up as left by a dead run, and only when nothing but our numbered PDFs and
// the marker is inside. The folder's name carries the process as well, for the moments when
// the marker is not whole yet or no more. Anything else found there, and every doubt, leaves
// the folder alone.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "platforma.hh"
#include "prevod.hh"
#include "prevod_impl.hh"
#include "priciny.hh"
#include "rozepsane.hh"

namespace prevod {

using namespace zaklad;
using namespace sql;
using namespace balik;
using namespace pdf;

namespace fs = std::filesystem;

namespace {

// The spool folders alive in this process, for a front end that ends it without unwinding.
std::mutex zamekZivych;
std::set<std::string> zive;

// What a signal handler needs to remove the newest spool: its folder, its marker and how many
// files it may hold (they are named 0.pdf, 1.pdf, ...).
char nouzovaSlozka[4096];
char nouzovaZnacka[4096 + 32];
std::atomic<bool> nouzovaPlatna{false};
std::atomic<std::size_t> nouzovychSouboru{0};

// A new file with these bytes, closed.
std::expected<void, std::error_code> zapisCely(const std::string& cesta, std::string_view bajty) {
    auto f = platforma::soubor::otevri(cesta, platforma::soubor::rezim::zapis);
    if (!f) return std::unexpected(f.error());
    if (auto r = f->zapis(bajty); !r) return r;
    return f->zavri();
}

bool cislovanePdf(std::string_view jmeno) {
    if (!jmeno.ends_with(".pdf") || jmeno.size() == 4) return false;
    return std::all_of(jmeno.begin(), jmeno.end() - 4, [](char c) { return c >= '0' && c <= '9'; });
}

// Removes a spool of this process: the numbered PDFs first, the marker after them and the
// folder last, so that a folder left half removed by an interrupt still says whose it is.
void smazVPoradi(const fs::path& slozka) {
    std::error_code e;
    std::vector<fs::path> soubory;
    for (fs::directory_iterator it(slozka, e), konec; !e && it != konec; it.increment(e))
        if (platforma::text(it->path().filename()) != jmenoZnacky) soubory.push_back(it->path());
    for (const auto& p : soubory) fs::remove(p, e);
    fs::remove(slozka / jmenoZnacky, e);
    fs::remove(slozka, e);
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

void smazDocasnePdfPriPreruseni() noexcept {
    // Packages are written on threads that go on while this runs.
    zastavZapisBaliku();
    zaklad::projdiRozepsane(platforma::smazSouborNouzove);
    zaklad::projdiRozepsaneSlozky(platforma::smazDocasneVeSlozceNouzove);
    if (nouzovaPlatna.load()) {
        // The PDFs, then the marker, then the folder, as smazVPoradi does.
        platforma::smazCislovanouSlozku(nouzovaSlozka, nouzovychSouboru.load(), ".pdf");
        platforma::smazSouborNouzove(nouzovaZnacka);
        platforma::smazPrazdnouSlozkuNouzove(nouzovaSlozka);
    }
    oznacExportPriPreruseni();
}

void smazDocasnePdf() {
    zastavZapisBaliku();
    zaklad::projdiRozepsane(platforma::smazSouborNouzove);
    zaklad::projdiRozepsaneSlozky(platforma::smazDocasneVeSlozceNouzove);
    {
        std::lock_guard z(zamekZivych);
        for (const auto& slozka : zive) smazVPoradi(platforma::cesta(slozka));
        zive.clear();
    }
    oznacPreruseneExporty();
}

std::expected<odkladistePdf, selhani> odkladistePdf::zaloz() {
    smazOpustenaOdkladiste();
    const auto chyba = [](const std::string& pricina) {
        return std::unexpected(
            selhani{fmt::format("dočasnou složku pro PDF faktur nelze založit v {}: {}",
                                platforma::docasnaSlozka(), pricina)});
    };
    // What an interrupt removes is noted before the folder exists, so that no moment leaves
    // it; the name, which carries this process, is nobody else's. Should it exist (left by a
    // dead process of the same number), another one is tried.
    const auto nouzova = [](const std::string& slozka) {
        const std::string znacka = platforma::text(platforma::cesta(slozka) / jmenoZnacky);
        nouzovaPlatna = false;
        if (znacka.size() >= sizeof nouzovaSlozka) return;
        std::memcpy(nouzovaSlozka, slozka.c_str(), slozka.size() + 1);
        std::memcpy(nouzovaZnacka, znacka.c_str(), znacka.size() + 1);
        nouzovychSouboru = 0;
        nouzovaPlatna = true;
    };
    std::error_code e = std::make_error_code(std::errc::file_exists);
    for (int pokus = 0; pokus < 100 && e == std::errc::file_exists; ++pokus) {
        std::string slozka = platforma::jmenoDocasneSlozky(
            fmt::format("{}{}-", predponaOdkladiste, platforma::cisloProcesu()));
        std::unique_lock z(zamekZivych);
        nouzova(slozka);
        e = platforma::zalozSoukromouSlozku(slozka);
        if (e) {
            nouzovaPlatna = false;
            continue;
        }
        zive.insert(slozka);
        z.unlock();
        odkladistePdf o(std::move(slozka));
        // Failing here, the object goes and takes the folder with it.
        if (auto r = zapisZnacku(o.slozka_, znackaOdkladiste); !r)
            return chyba(textChyby(r.error()));
        return o;
    }
    return chyba(zaklad::textChyby(e));
}

odkladistePdf::odkladistePdf(odkladistePdf&& o) noexcept
    : slozka_(std::exchange(o.slozka_, {})), faktury_(std::move(o.faktury_)) {}

odkladistePdf::~odkladistePdf() {
    if (slozka_.empty()) return;
    // What an interrupt needs stays valid until the folder is gone: one that comes meanwhile
    // removes what is left, in the same order.
    smazVPoradi(platforma::cesta(slozka_));
    std::lock_guard z(zamekZivych);
    zive.erase(slozka_);
    if (slozka_ == nouzovaSlozka) nouzovaPlatna = false;
}

std::string odkladistePdf::soubor(std::size_t i) const {
    return platforma::text(platforma::cesta(slozka_) / fmt::format("{}.pdf", i));
}

std::expected<void, selhani> odkladistePdf::uloz(pdfFaktura&& f) {
    const auto chyba = [&](std::error_code e) {
        return std::unexpected(
            selhani{fmt::format("PDF faktury {} nelze uložit do dočasné složky {}: {}", f.Cislo,
                                slozka_, textChyby(e))});
    };
    if (nouzovaPlatna && slozka_ == nouzovaSlozka) {
        std::size_t n = nouzovychSouboru.load();
        while (n < faktury_.size() + 1 &&
               !nouzovychSouboru.compare_exchange_weak(n, faktury_.size() + 1)) {
        }
    }
    if (auto r = zapisCely(soubor(faktury_.size()), f.Data); !r) return chyba(r.error());
    faktury_.push_back({std::move(f.Cislo), f.Data.size()});
    return {};
}

std::expected<std::string, selhani> odkladistePdf::cti(std::size_t i) const {
    const pdfKBaleni& f = faktury_.at(i);
    const auto chyba = [&](std::string_view pricina) {
        return std::unexpected(selhani{fmt::format(
            "PDF faktury {} nelze přečíst z dočasné složky {}: {}", f.Cislo, slozka_, pricina)});
    };
    auto s = platforma::soubor::otevri(soubor(i), platforma::soubor::rezim::cteni);
    if (!s) return chyba(textChyby(s.error()));
    std::string data(f.Velikost, '\0');
    const auto precteno = s->cti(data.data(), data.size());
    if (!precteno) return chyba(textChyby(precteno.error()));
    if (*precteno != data.size()) return chyba("soubor se mezitím změnil");
    // A byte more than was stored shows a file that grew.
    char navic;
    const auto dalsi = s->cti(&navic, 1);
    if (!dalsi) return chyba(textChyby(dalsi.error()));
    if (*dalsi != 0) return chyba("soubor se mezitím změnil");
    return data;
}

void odkladistePdf::zahodOd(std::size_t n) {
    std::error_code e;
    for (std::size_t i = n; i < faktury_.size(); ++i) fs::remove(platforma::cesta(soubor(i)), e);
    if (n < faktury_.size()) faktury_.resize(n);
}

}  // namespace prevod
