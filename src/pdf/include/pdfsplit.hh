// SPDX-License-Identifier: GPL-3.0-or-later
// PDF processing: cutting a summary PDF printed from VARIO into one PDF per invoice, and the
// content-stream scanner that tells which strings each font shows.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "faktura.hh"
#include "selhani.hh"

namespace pdf {

// Scans the decoded bytes of one content stream and calls `hlas` once for every string a
// text-showing operator shows, in content order, with the resource name of the current font
// (without the slash, possibly empty) and the string's decoded bytes. Never fails.
void pdfCtiObsah(std::string_view obsah,
                 const std::function<void(std::string_view pismo, std::string_view retezec)>& hlas);

// The invoices cut out of one summary PDF, in the order of their first pages, with the warnings:
// first those about pages (in page order), then those about fonts (in invoice order).
struct vysledekRozdeleni {
    std::vector<zaklad::pdfFaktura> faktury;
    std::vector<std::string> upozorneni;
};

// Why a cut failed. `upozorneni` is empty except when no page bears a document number: then it
// holds one warning per page.
struct selhaniRozdeleni {
    zaklad::selhani chyba;
    std::vector<std::string> upozorneni;
};

// Progress of one cut, for a front end's status line: the phase, pages done and pages in all.
// Called on the thread that runs pdfRozdel, often; it must return quickly.
enum class fazeRozdeleni { text, rez };
using prubehRozdeleni =
    std::function<void(fazeRozdeleni faze, std::int64_t hotovo, std::int64_t celkem)>;

// Cuts the summary PDF at `cesta` (UTF-8) into one PDF per invoice: a page whose text holds
// "Číslo dokladu:" and a number starts an invoice, pages without a number join the invoice
// before them. Each invoice's PDF is complete, held in memory, with its embedded fonts shrunk to
// the glyphs it shows. Errors: "PDF nejde přečíst: …", "<file>: na žádné straně není „Číslo
// dokladu:“ – je to PDF faktur z Varia?", "PDF nejde otevřít: …", "faktura <číslo>: …"; an
// error returns no invoices at all. The file is only read. `prubeh`, when given, hears of every
// page read and every page cut. The work runs on one thread per core the process may use (its
// affinity mask); the result is the same byte for byte on any number of them.
std::expected<vysledekRozdeleni, selhaniRozdeleni> pdfRozdel(std::string_view cesta,
                                                             const prubehRozdeleni& prubeh = {});

// Takes one cut invoice. An error it returns ends the cut with that very error.
using prijemceFaktur =
    std::function<std::expected<void, zaklad::selhani>(zaklad::pdfFaktura&& faktura)>;

// pdfRozdel that hands each invoice to `prijemce` instead of returning it (`faktury` comes back
// empty): on the calling thread, in the order pdfRozdel returns them, each as soon as it and
// every invoice before it are cut. The cut runs at most a few invoices ahead of `prijemce`, so
// memory stays bounded when it stores them elsewhere. Warnings and errors as pdfRozdel; after
// an error the invoices already handed over are to be dropped.
std::expected<vysledekRozdeleni, selhaniRozdeleni> pdfRozdel(std::string_view cesta,
                                                             const prubehRozdeleni& prubeh,
                                                             const prijemceFaktur& prijemce);

// What pdfRozdelSoubory reports, on the calling thread. First the text of every file is read,
// one file after another, with its progress (`prubeh`, phase text); then `naplanovano` tells
// which invoices each file will give, before any is cut. Then, for one file after another,
// `zacatek`, the cut's progress and invoices as pdfRozdel with a receiver reports them (the
// invoices come back in the result when `prijemce` is empty), and `konec` with what pdfRozdel
// would have returned. `konec` returning false ends the call: no later file is cut.
// `naPracovniku` runs on the worker thread that cut an invoice, right after, several at once,
// and may prepare it for the receiver (compress it, drop what is not needed any more).
struct souboryRozdeleni {
    std::function<void(std::size_t soubor)> zacatek;
    std::function<void(std::size_t soubor, fazeRozdeleni faze, std::int64_t hotovo,
                       std::int64_t celkem)>
        prubeh;
    // The document numbers of the invoices each file gives, in cutting order; none for a file
    // whose text could not be read or that bears no number (its konec tells why). A file whose
    // cut fails later gives none after all: its konec says so.
    std::function<void(std::span<const std::vector<std::string>> cislaSouboru)> naplanovano;
    // `poradi`: the invoice's place among those its file gives (as naplanovano lists them).
    std::function<void(std::size_t soubor, std::size_t poradi, zaklad::pdfFaktura& faktura)>
        naPracovniku;
    std::function<std::expected<void, zaklad::selhani>(std::size_t soubor,
                                                       zaklad::pdfFaktura&& faktura)>
        prijemce;
    std::function<bool(std::size_t soubor,
                       std::expected<vysledekRozdeleni, selhaniRozdeleni>&& vysledek)>
        konec;
};

// The text pass of several summary PDFs done ahead of their cut, so that it can run beside other
// work: per file the document number of each page, or why the file cannot be read, and enough
// to tell that the file read again for its cut is the same.
class textySouhrnu {
public:
    textySouhrnu();
    textySouhrnu(textySouhrnu&&) noexcept;
    textySouhrnu& operator=(textySouhrnu&&) noexcept;
    ~textySouhrnu();
    struct stav;

private:
    std::unique_ptr<stav> s_;
    friend textySouhrnu pdfPrectiTexty(
        std::span<const std::string>,
        const std::function<void(std::size_t, fazeRozdeleni, std::int64_t, std::int64_t)>&,
        const std::atomic<bool>*, bool);
    friend void pdfRozdelSoubory(std::span<const std::string>, textySouhrnu,
                                 const struct souboryRozdeleni&);
};

// Reads the text of the summary PDFs at `cesty` one file after another, each on every core the
// process may use, with each file's progress (phase text) as pdfRozdelSoubory reports it, on the
// calling thread. `souberne`: several files at once instead, each on a share of the cores, their
// progress then from threads of their own. Set `zrusit` and it stops soon; what it gives then is
// not to be cut.
textySouhrnu pdfPrectiTexty(
    std::span<const std::string> cesty,
    const std::function<void(std::size_t soubor, fazeRozdeleni faze, std::int64_t hotovo,
                             std::int64_t celkem)>& prubeh,
    const std::atomic<bool>* zrusit = nullptr, bool souberne = false);

// pdfRozdelSoubory with the text read already, by pdfPrectiTexty over the same `cesty`: from
// `naplanovano` on, as it reports.
void pdfRozdelSoubory(std::span<const std::string> cesty, textySouhrnu texty,
                      const souboryRozdeleni& hlaseni);

// Cuts the summary PDFs at `cesty` (UTF-8), each with the invoices, warnings and errors
// pdfRozdel gives for it alone. Faster than pdfRozdel in a loop: the fonts the files share are
// decoded, and their glyph sets shrunk, once for all of them. Each file is read twice, for its
// text and for its cut; should it change in between, its cut fails with "PDF nejde přečíst:
// soubor se mezitím změnil".
void pdfRozdelSoubory(std::span<const std::string> cesty, const souboryRozdeleni& hlaseni);

}  // namespace pdf
