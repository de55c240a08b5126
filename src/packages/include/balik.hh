// SPDX-License-Identifier: GPL-3.0-or-later
// Upload packages: the CSV form of a table, the exact control sum, and the ZIP packages of one
// transfer (the data package and the numbered PDF packages) with their manifests and PDF maps.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "faktura.hh"
#include "kalendar.hh"
#include "selhani.hh"
#include "vario.hh"

namespace balik {

// The bytes of a CSV file: UTF-8 byte-order mark, the header line from Sloupce, one line per
// row of Radky(). Every field is in double quotes (inner quotes doubled), fields are separated by
// ";" and every line ends with CR LF. Never fails.
std::string csvBajty(const sql::tabulka& t);

// The exact sum of one column over all rows of Surove, as decimal text with a point and two
// decimals ("1234.50", "-0.00" for a negative total that rounds to zero). Halves round away
// from zero. Null, empty text and text that is not a decimal number are left out. Never fails.
std::string soucet(const sql::tabulka& t, std::string_view sloupec);

// What package building produced.
struct vysledekBaliku {
    std::vector<std::string> Soubory;     // package paths in upload order: data package first
    std::int64_t PdfOk = 0;               // invoice PDFs packed
    std::vector<std::string> Chybi;       // period invoices without a packed PDF, in table
                                          // order; empty when no PDF was given at all
    std::vector<std::string> Navic;       // numbers cut from the PDFs that are not in the period
    std::vector<std::string> Upozorneni;  // packages over the limit: for the log as well
    std::int64_t OverenychPolozek = 0;    // ZIP entries of all packages, each read back
};

// A failed build: the error of zapisZip as it came, and what was written before it.
struct selhaniBaliku {
    zaklad::selhani chyba;
    vysledekBaliku castecny;  // Soubory lists only the packages that are complete on disk
};

// A cut invoice as the builder plans with it: its number and the byte length of its PDF.
struct pdfKBaleni {
    std::string Cislo;
    std::uint64_t Velikost = 0;
};

// The bytes of cut invoice i (its position in the list), exactly Velikost of them. An error ends
// the build and comes back unchanged as the build's error. Packages are written on several
// threads, so it is called from them, several calls at once.
using ctecPdf = std::function<std::expected<std::string, zaklad::selhani>(std::size_t i)>;

// Progress while packages are written: the file name of a package at work, the bytes of CSV
// and invoice PDFs put into packages so far and in all (maps and manifests are not counted).
// Called on the thread that called vytvorBaliky, hotovo never less than the time before.
using prubehBaliku =
    std::function<void(const std::string& balik, std::uint64_t hotovo, std::uint64_t celkem)>;

// What one transfer hands to the package builder. The tables and lists are only borrowed.
struct zadaniBaliku {
    std::string_view Slozka;                  // an existing folder, UTF-8
    std::string_view Databaze;                // Data0001
    zaklad::obdobi Obdobi;                    // the first and the last issue day
    const sql::tabulka& Faktury;              // becomes faktury.csv
    const sql::tabulka& Polozky;              // becomes polozky.csv
    double MaxMB = 0;                         // the caller has replaced 0 or less by its default
    std::span<const pdfKBaleni> Pdf;          // the cut invoices, in cutting order
    ctecPdf Cti;                              // their bytes, asked for while each entry is written
    bool PdfZadano = false;                   // PDFs were given to cut, whether or not any was cut
    std::span<const std::string> Upozorneni;  // the caller's warnings, for the data manifest
    zaklad::hodiny Cas;                       // stamps the manifests and the ZIP entries
    prubehBaliku Prubeh = {};                 // when given, hears of every piece written
};

// Matches the cut invoices to the invoice rows by Cislo_dokladu and writes the packages into
// `Slozka`, each checked on disk before it takes its name. The size limit is floor(MaxMB *
// 1048576) bytes; PDF packages keep within it, map, manifest and ZIP records included, except a
// package of one PDF too large for it. The packages are written several at once and take their
// names in upload order; the first one that fails ends the build, those before it stay and
// those after it leave nothing. Warnings of the builder itself go into the data manifest, after
// `Upozorneni`: an invoice cut twice, and the packages over the limit, which Upozorneni of the
// result also lists (a data package found too big once written is written again with its
// warning in). PDF entry names are unique across the whole transfer, even with letter case
// ignored. Each PDF is asked for through `Cti` only while its entry is written, so no more than
// one of them per writer thread is in memory at a time. Chybi lists every invoice without a
// PDF when PdfZadano, even when none could be cut. Prubeh ends with hotovo == celkem.
std::expected<vysledekBaliku, selhaniBaliku> vytvorBaliky(const zadaniBaliku& zadani);

// The packages of one transfer written while its invoices are still being cut: each cut PDF,
// compressed ahead (zkomprimujProZip, on the worker that cut it), goes into its package as it
// comes, and what depends on all of them (the maps, the manifests, which name each package's
// number among all, the central directories) is written at the end, when every package is
// checked and named as vytvorBaliky does. The CSV files are written on a thread of their own
// from zacni on. Packages, names, order and bytes are those of vytvorBaliky for the same PDFs
// and clock. Unfinished (an error, or the object gone before dokonci), it leaves no file.
class baleniZaBehu {
public:
    // `cisla`: the document number of every invoice that will be cut, in cutting order, which
    // decides what is packed and under what names. Pdf, Cti and Upozorneni of `zadani` are not
    // used; the tables must live until dokonci has returned.
    static std::expected<baleniZaBehu, zaklad::selhani> zacni(const zadaniBaliku& zadani,
                                                              std::vector<std::string> cisla);
    baleniZaBehu(baleniZaBehu&&) noexcept;
    baleniZaBehu& operator=(baleniZaBehu&&) noexcept;
    ~baleniZaBehu();

    // Whether cut invoice k (from 0, in cutting order) is packed; the others need not be
    // compressed. Any thread.
    bool balise(std::size_t k) const;
    // The next cut invoice, in cutting order: its compressed PDF when it is packed, nothing
    // otherwise. The error is a package's that could not be written.
    std::expected<void, zaklad::selhani> pridej(std::optional<zaklad::zkomprimovanaData> pdf);
    // After the last invoice: the packages finished, checked and named, `upozorneni` (the
    // caller's, known only once everything is cut) in the data manifest.
    std::expected<vysledekBaliku, selhaniBaliku> dokonci(std::span<const std::string> upozorneni);

private:
    struct stav;
    explicit baleniZaBehu(std::unique_ptr<stav> s);
    std::unique_ptr<stav> s_;
};

// The same for invoice PDFs held in memory: Pdf, Cti and PdfZadano come from `pdf`. The
// packages are the same byte for byte as when the bytes are read from elsewhere.
std::expected<vysledekBaliku, selhaniBaliku> vytvorBaliky(
    zadaniBaliku zadani, const std::vector<zaklad::pdfFaktura>& pdf);

// The bytes of an invoice PDF compressed for its ZIP entry as the package writer would compress
// them, with their CRC-32: made where the PDF is made, on any thread, so that writing the
// package only copies them. "komprese PDF: …" when the compressor fails.
std::expected<zaklad::zkomprimovanaData, zaklad::selhani> zkomprimujProZip(std::string_view bajty);

// For the cleanup when the process is ending at once (Ctrl+C, the window closed): from now on no
// package file is created, and one being created on another thread is there before it returns,
// so that removing the files being written that follows finds it. Allocates nothing and takes
// no lock; a signal handler may call it.
void zastavZapisBaliku() noexcept;

// Writes a ZIP file at `cesta` (UTF-8), replacing an existing file: the entries of `poradi` in
// that order, each Deflate-compressed from the bytes `obsah` holds under its name (the bytes are
// only borrowed). Each entry is stamped with cas() taken as it starts. The file is written
// under `cesta` + ".tmp", pushed to the disk, read back and checked, then renamed; nothing of a
// failed write stays. Errors read "<path>: <cause>", the cause in the system's words where it
// comes from the system, "<path>: ověření po zápisu: <fault>" when the check fails. Archives or
// entries of 4 GiB or more are refused as they come up; 65535 entries or more, a name listed
// twice or a name without bytes before the file is made.
std::expected<void, zaklad::selhani> zapisZip(std::string_view cesta,
                                              const std::map<std::string, std::string_view>& obsah,
                                              const std::vector<std::string>& poradi,
                                              const zaklad::hodiny& cas);

}  // namespace balik
