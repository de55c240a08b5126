// SPDX-License-Identifier: GPL-3.0-or-later
// The invoice PDFs of one transfer wait for their packages in a temporary folder of the system,
// one file each, so that a history of a hundred thousand invoices does not sit in memory. The
// folder is made for the run alone, never inside the export folder (which does not exist yet
// while the PDFs are cut), and goes with everything in it when the transfer ends, however it
// ends. Only the numbers and sizes stay in memory: dealing the PDFs into packages needs no more.
//
// A run that is killed outright (SIGKILL, a crash, the power) cannot remove its folder, so the
// folder carries a marker file naming the process that made it, and the next run that needs a
// spool removes such folders: only those of the current user, only those whose marker is ours
// and names a process that no longer runs, and only when nothing but our numbered PDFs and the
// marker is inside. Anything else found there, and every doubt, leaves the folder alone.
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

std::string obsahZnacky(std::int64_t proces) {
    return fmt::format("halvidor-pdf {}\n", proces);
}

// The process a marker names; nothing unless the file is exactly as obsahZnacky writes it.
std::optional<std::int64_t> procesZeZnacky(const fs::path& znacka) {
    auto f = platforma::soubor::otevri(platforma::text(znacka), platforma::soubor::rezim::cteni);
    if (!f) return std::nullopt;
    char b[64];
    const auto n = f->cti(b, sizeof b);
    if (!n) return std::nullopt;
    const std::string_view text(b, *n), predpona = "halvidor-pdf ";
    if (!text.starts_with(predpona) || !text.ends_with('\n')) return std::nullopt;
    const std::string_view cislo = text.substr(predpona.size(), text.size() - predpona.size() - 1);
    std::int64_t proces = 0;
    const auto r = std::from_chars(cislo.data(), cislo.data() + cislo.size(), proces);
    if (r.ec != std::errc() || r.ptr != cislo.data() + cislo.size() || proces <= 0)
        return std::nullopt;
    if (obsahZnacky(proces) != text) return std::nullopt;  // no leading zeros or signs
    return proces;
}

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

}  // namespace

void smazOpustenaOdkladiste() {
    const fs::path docasna = platforma::cesta(platforma::docasnaSlozka());
    std::error_code e;
    for (fs::directory_iterator it(docasna, e), konec; !e && it != konec; it.increment(e)) {
        const fs::path slozka = it->path();
        if (!platforma::text(slozka.filename()).starts_with(predponaOdkladiste)) continue;
        if (!platforma::slozkaUzivatele(slozka)) continue;
        const auto proces = procesZeZnacky(slozka / jmenoZnacky);
        if (!proces || platforma::procesBezi(*proces)) continue;
        smazOpustene(slozka);
    }
}

void smazDocasnePdfPriPreruseni() noexcept {
    // Packages are written on threads that go on while this runs.
    zastavZapisBaliku();
    zaklad::projdiRozepsane(platforma::smazSouborNouzove);
    zaklad::projdiRozepsaneSlozky(platforma::smazDocasneVeSlozceNouzove);
    if (nouzovaPlatna.load()) {
        platforma::smazSouborNouzove(nouzovaZnacka);
        platforma::smazCislovanouSlozku(nouzovaSlozka, nouzovychSouboru.load(), ".pdf");
    }
}

void smazDocasnePdf() {
    zastavZapisBaliku();
    zaklad::projdiRozepsane(platforma::smazSouborNouzove);
    zaklad::projdiRozepsaneSlozky(platforma::smazDocasneVeSlozceNouzove);
    std::lock_guard z(zamekZivych);
    for (const auto& slozka : zive) {
        std::error_code e;
        fs::remove_all(platforma::cesta(slozka), e);
    }
    zive.clear();
}

std::expected<odkladistePdf, selhani> odkladistePdf::zaloz() {
    smazOpustenaOdkladiste();
    auto nova = platforma::novaDocasnaSlozka(predponaOdkladiste);
    const auto chyba = [](const std::string& pricina) {
        return std::unexpected(
            selhani{fmt::format("dočasnou složku pro PDF faktur nelze založit v {}: {}",
                                platforma::docasnaSlozka(), pricina)});
    };
    if (!nova) return chyba(zaklad::textChyby(nova.error()));
    std::string slozka = std::move(*nova);
    const std::string znacka = platforma::text(platforma::cesta(slozka) / jmenoZnacky);
    if (auto r = zapisCely(znacka, obsahZnacky(platforma::cisloProcesu())); !r) {
        std::error_code e;
        fs::remove_all(platforma::cesta(slozka), e);
        return chyba(textChyby(r.error()));
    }
    std::lock_guard z(zamekZivych);
    zive.insert(slozka);
    nouzovaPlatna = false;
    if (znacka.size() < sizeof nouzovaSlozka) {
        std::memcpy(nouzovaSlozka, slozka.c_str(), slozka.size() + 1);
        std::memcpy(nouzovaZnacka, znacka.c_str(), znacka.size() + 1);
        nouzovychSouboru = 0;
        nouzovaPlatna = true;
    }
    return odkladistePdf(std::move(slozka));
}

odkladistePdf::odkladistePdf(odkladistePdf&& o) noexcept
    : slozka_(std::exchange(o.slozka_, {})), faktury_(std::move(o.faktury_)) {}

odkladistePdf::~odkladistePdf() {
    if (slozka_.empty()) return;
    {
        std::lock_guard z(zamekZivych);
        zive.erase(slozka_);
        if (slozka_ == nouzovaSlozka) nouzovaPlatna = false;
    }
    std::error_code e;
    fs::remove_all(platforma::cesta(slozka_), e);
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
