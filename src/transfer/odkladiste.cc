// SPDX-License-Identifier: GPL-3.0-or-later
// The invoice PDFs of one transfer wait for their packages in a temporary folder of the system,
// one file each, so that a history of a hundred thousand invoices does not sit in memory. The
// folder is made for the run alone, never inside the export folder (which does not exist yet
// while the PDFs are cut), and goes with everything in it when the transfer ends, however it
// ends. Only the numbers and sizes stay in memory: dealing the PDFs into packages needs no more.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "platforma.hh"
#include "prevod.hh"
#include "prevod_impl.hh"

namespace prevod {

using namespace zaklad;
using namespace sql;
using namespace balik;
using namespace pdf;

namespace fs = std::filesystem;

namespace {

std::string textChyby(int cislo) {
    return std::generic_category().message(cislo ? cislo : EIO);
}

// The spool folders alive in this process, for a front end that ends it without unwinding.
std::mutex zamekZivych;
std::set<std::string> zive;

// What a signal handler needs to remove the newest spool: its folder and how many files it may
// hold (they are named 0.pdf, 1.pdf, ...).
char nouzovaSlozka[4096];
std::atomic<bool> nouzovaPlatna{false};
std::atomic<std::size_t> nouzovychSouboru{0};

}  // namespace

void smazDocasnePdfPriPreruseni() noexcept {
    if (nouzovaPlatna.load())
        platforma::smazCislovanouSlozku(nouzovaSlozka, nouzovychSouboru.load(), ".pdf");
}

void smazDocasnePdf() {
    std::lock_guard z(zamekZivych);
    for (const auto& slozka : zive) {
        std::error_code e;
        fs::remove_all(platforma::cesta(slozka), e);
    }
    zive.clear();
}

std::expected<odkladistePdf, selhani> odkladistePdf::zaloz() {
    auto nova = platforma::novaDocasnaSlozka("halvidor-pdf-");
    if (!nova)
        return std::unexpected(
            selhani{fmt::format("dočasnou složku pro PDF faktur nelze založit v {}: {}",
                                platforma::docasnaSlozka(), nova.error().message())});
    std::string slozka = std::move(*nova);
    std::lock_guard z(zamekZivych);
    zive.insert(slozka);
    nouzovaPlatna = false;
    if (slozka.size() < sizeof nouzovaSlozka) {
        std::memcpy(nouzovaSlozka, slozka.c_str(), slozka.size() + 1);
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
    const auto chyba = [&](int cislo) {
        return std::unexpected(
            selhani{fmt::format("PDF faktury {} nelze uložit do dočasné složky {}: {}", f.Cislo,
                                slozka_, textChyby(cislo))});
    };
    if (nouzovaPlatna && slozka_ == nouzovaSlozka) {
        std::size_t n = nouzovychSouboru.load();
        while (n < faktury_.size() + 1 &&
               !nouzovychSouboru.compare_exchange_weak(n, faktury_.size() + 1)) {
        }
    }
    errno = 0;
    std::FILE* s = platforma::otevriSoubor(soubor(faktury_.size()), "wb");
    if (!s) return chyba(errno);
    errno = 0;
    const bool zapsano = std::fwrite(f.Data.data(), 1, f.Data.size(), s) == f.Data.size();
    int cislo = errno;
    // A full disk may show only when the buffer goes out with the close.
    errno = 0;
    const bool zavreno = std::fclose(s) == 0;
    if (!zapsano) return chyba(cislo);
    if (!zavreno) return chyba(errno);
    faktury_.push_back({std::move(f.Cislo), f.Data.size()});
    return {};
}

std::expected<std::string, selhani> odkladistePdf::cti(std::size_t i) const {
    const pdfKBaleni& f = faktury_.at(i);
    const auto chyba = [&](int cislo) {
        return std::unexpected(
            selhani{fmt::format("PDF faktury {} nelze přečíst z dočasné složky {}: {}", f.Cislo,
                                slozka_, textChyby(cislo))});
    };
    errno = 0;
    std::FILE* s = platforma::otevriSoubor(soubor(i), "rb");
    if (!s) return chyba(errno);
    std::string data(f.Velikost, '\0');
    errno = 0;
    const std::size_t precteno = std::fread(data.data(), 1, data.size(), s);
    const int cislo = errno;
    const bool konec = precteno == data.size() && std::fgetc(s) == EOF && !std::ferror(s);
    std::fclose(s);
    if (precteno != data.size() && cislo) return chyba(cislo);
    if (!konec)
        return std::unexpected(selhani{fmt::format(
            "PDF faktury {} nelze přečíst z dočasné složky {}: soubor se mezitím změnil", f.Cislo,
            slozka_)});
    return data;
}

void odkladistePdf::zahodOd(std::size_t n) {
    std::error_code e;
    for (std::size_t i = n; i < faktury_.size(); ++i) fs::remove(platforma::cesta(soubor(i)), e);
    if (n < faktury_.size()) faktury_.resize(n);
}

}  // namespace prevod
