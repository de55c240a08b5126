// SPDX-License-Identifier: GPL-3.0-or-later
// Transfer core: the driver of one transfer with its settings and result; the Czech forms of
// dates, amounts and lists; the default output folder, the expansion of PDF paths and the
// protocol file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "balik.hh"
#include "kalendar.hh"
#include "pdfsplit.hh"
#include "selhani.hh"
#include "vario.hh"

namespace prevod {

// The logging callback: takes one line (UTF-8, no line end; empty text is an empty line). The
// core reports progress only through it and never prints itself.
using logovani = std::function<void(const std::string& radek)>;

// The real clock of the machine (local time and Unix seconds).
zaklad::chvile tedMistne();

// The package limit in MB when the user names none; a limit of 0 or less stands for it too.
inline constexpr double vychoziMaxMB = 7;

// The settings of one transfer, filled by a front end and passed by value.
struct Nastaveni {
    sql::vario V;                  // server, SQL login (empty: Windows account) and password
    std::string Databaze;          // the company database, Data0001
    zaklad::okamzik Od;            // first issue day, local midnight
    zaklad::okamzik Do;            // last issue day (included), local midnight
    std::vector<std::string> Pdf;  // summary PDF files or folders as the user gave them
    std::string Vystup;            // where the export folder goes; empty: vychoziVystup()
    double MaxMB = vychoziMaxMB;   // largest package in MB; 0 or less (or not finite): default

    // Od and Do as one record, as the check and the package builder take them.
    zaklad::obdobi Obdobi() const { return {Od, Do}; }
};

// The list of invoices without their PDF that a transfer leaves beside its packages, for the
// user; it is not uploaded.
inline constexpr std::string_view souborBezPdf = "faktury-bez-pdf.csv";

// What a successful transfer produced; the caller owns it.
struct Vysledek {
    std::string Slozka;               // full path of the export folder
    balik::vysledekBaliku Baliky;     // packages in upload order, PDFs packed, missing, extra
    std::int64_t Faktur = 0;          // invoice rows read
    std::int64_t Polozek = 0;         // item rows read
    std::int64_t Odberat = 0;         // distinct customers (Firma|ICO)
    std::string Soucet;               // control sum of Celkem, "1234567.80"
    bool PdfZadano = false;           // the settings named at least one PDF path
    std::int64_t PdfNenalezeno = 0;   // PDF paths that gave no file (missing, folder without PDF)
    std::int64_t PdfNecitelnych = 0;  // summary PDF files that could not be cut
    std::int64_t BezPdf = 0;          // invoices packed without their PDF, PDFs having been named
    std::string SeznamBezPdf;         // souborBezPdf when it was written into Slozka, else empty

    // PDFs were named and not every one of them became an original of an invoice of the
    // period: some invoice lacks its PDF, a file or path gave none, or a PDF lies outside.
    bool sUpozornenim() const {
        return PdfZadano &&
               (BezPdf > 0 || PdfNenalezeno > 0 || PdfNecitelnych > 0 || !Baliky.Navic.empty());
    }
};

// The PDF counts of a transfer for its closing words: "PDF přiřazeno 296 faktur, bez PDF 861,
// nečitelné soubory 1"; files not found and PDFs outside the period follow where there are any.
std::string souhrnPdf(const Vysledek& v);

// What a long transfer is busy with: waiting for the server (connecting, reading the invoices,
// reading the items; nothing counted), reading a summary PDF's text, cutting it (both counted in
// pages), or writing the packages (counted in bytes of CSV and PDF put into them).
enum class fazePrevodu { pripojeni, faktury, polozky, text, rez, baliky };

// The progress for a status line or bar: what is at work (the database while connecting, the
// summary PDF, or the package being written; empty while the server is read), the phase, done
// and in all (both 0 while the server is waited for). It never reaches the log or the protocol.
using prubehPrevodu = std::function<void(const std::string& soubor, fazePrevodu faze,
                                         std::int64_t hotovo, std::int64_t celkem)>;

// Whether the phase waits for the server, so that nothing can be counted.
inline bool cekaNaServer(fazePrevodu f) {
    return f == fazePrevodu::pripojeni || f == fazePrevodu::faktury || f == fazePrevodu::polozky;
}

// The progress as both front ends word it, in what the user counts: "souhrn.pdf: čtu text strany
// 3 z 40", "souhrn.pdf: vyřezávám strany 366 z 1503", "lumora-….zip: zapisuji 12,5 z 40,2 MB",
// (without the name when it is empty) and, while the server is waited for, a sentence of its
// own: "Čtu faktury ze serveru…".
std::string textPrubehu(std::string_view soubor, fazePrevodu faze, std::int64_t hotovo,
                        std::int64_t celkem);

// The export folder of one transfer while it is written, and what it becomes. It is made as
// "YYYYMMDD_HHMM_export.rozpracovano", or the same of …_export-2, -3, …: the first number whose
// final, work and incomplete names are all free (mkdir, so two runs never share one), with a
// marker file naming the process, which a later run reads once this one is dead. It takes its
// final name "YYYYMMDD_HHMM_export" only when whole (dokonci), never over an existing folder;
// otherwise the incomplete name "…_export-neuplne" (oznacNeuplnou), or it goes altogether
// with the folders made for it when nothing was written into it. An interrupt (the cleanups
// below) and an object dropped unfinished (a throw) give it the incomplete name as well.
class exportniSlozka {
public:
    exportniSlozka();  // none made yet
    exportniSlozka(exportniSlozka&& o) noexcept;
    exportniSlozka& operator=(exportniSlozka&& o) noexcept;
    ~exportniSlozka();

    // Makes the folder for an export named after `razitko` (YYYYMMDD_HHMM) in `zaklad` (UTF-8;
    // missing folders above it are made too), after renaming there the work folders of runs
    // that were killed to their incomplete names, without their "*.tmp" files. "složku <final
    // name> nelze založit: <cause>".
    std::expected<void, zaklad::selhani> zaloz(const std::string& zaklad,
                                               const std::string& razitko);
    // Made and neither finished nor marked incomplete yet.
    bool rozpracovana() const;
    // Where it is now: the work folder, then the final or the incomplete one; empty when none
    // is left.
    std::string slozka() const;
    // The final name, which the log and the result report from the start.
    const std::string& cil() const;
    // The folder whole: its marker removed and the folder pushed to disk, renamed to cil() and
    // the folder above pushed to disk. "složku <work> nelze přejmenovat na <final>: <cause>"
    // and the like; should the last push fail, the folder takes the incomplete name.
    std::expected<void, zaklad::selhani> dokonci();
    // Not whole: the incomplete name (what it returns; a taken one gets "-2", "-3", … behind)
    // without the marker, or, holding nothing, the folder and the ones made for it removed
    // (the empty text). Quiet; an incomplete folder stays what it is.
    std::string oznacNeuplnou();

    struct stav;  // what it is and where, known inside the transfer core

private:
    std::unique_ptr<stav> s_;
};

// Runs one whole transfer: checks the settings (dates within 1. 1. 1753 – 31. 12. 9999, which
// SQL Server can hold), reads the period's invoices and items read-only, makes the export
// folder in `slozka` (see exportniSlozka) before the summary PDFs are cut, cuts them and writes
// the upload packages into it, each checked on disk. Every step is reported through `log`,
// synchronously, on the calling thread, with outside text made visible (zaklad::viditelne).
// The error carries a finished Czech message for the user ("datum Do je dřív než Od", "čtení
// faktur: …"); nothing is written before the export folder is made. Vysledek::Slozka is the
// final name. The caller ends the transfer with dokonciPrevod, whatever came back. `cas` names
// the export folder and stamps the packages.
std::expected<Vysledek, zaklad::selhani> proved(const logovani& log, Nastaveni n,
                                                exportniSlozka& slozka,
                                                const prubehPrevodu& prubeh = {},
                                                const zaklad::hodiny& cas = tedMistne);

// Ends a transfer that proved ran, for both front ends alike: `vysledek` and `slozka` as proved
// left them, `radky` the lines recorded so far (the protocol's body), `log` the callback proved
// had. After a success protokol.txt goes into the folder (zapisProtokol) and the folder gets its
// final name (exportniSlozka::dokonci); the result comes back with the package paths under that
// name. After a failure, proved's or one of those steps', a folder with packages takes its
// incomplete name with a protocol that lists them and names what is missing, and one without
// any goes. Lines for the user (the incomplete folder, its packages, "CHYBA: …" last) are sent
// through `log` first; the error comes back as it was shown, outside text made visible.
std::expected<Vysledek, zaklad::selhani> dokonciPrevod(
    std::expected<Vysledek, zaklad::selhani> vysledek, exportniSlozka& slozka,
    std::string_view databaze, std::vector<std::string> radky, const logovani& log,
    const zaklad::hodiny& cas = tedMistne);

// Removes the packages and protocols that transfers still running in this process are writing
// under their temporary names, and gives their unfinished export folders the incomplete name (or
// removes those that hold nothing), for a front end that ends the process without waiting for
// them (the window closed during a transfer). Those transfers must not go on afterwards.
void uklidPriUkonceni();
// The same from a Ctrl+C handler: the files being written and the newest export folder by
// async-signal-safe calls only.
void uklidPriPreruseni() noexcept;

// Reads a date typed as 2024-03-05, 5.3.2024, 05.03.2024, 5. 3. 2024 or 20240305 (blanks
// around and inside are ignored); the result is local midnight of that day. A day that no
// calendar has, typed in one of these forms, is named: "datum 31. 2. 2024 neexistuje – únor 2024
// má 29 dní"; any other text is "datum \"…\" – zadejte d.m.rrrr nebo rrrr-mm-dd".
std::expected<zaklad::okamzik, zaklad::selhani> ctiDatum(std::string_view text);

// An amount such as 1234567.80 in Czech form: 1 234 567,80. Accepts any text; groups count
// characters, never splitting a UTF-8 sequence.
std::string cz(std::string_view castka);

// The elements joined with ", "; beyond `limit` elements, " … a dalších N" follows.
std::string zkrat(const std::vector<std::string>& seznam, std::size_t limit);

// The folder in which the export folder is created when the user names none: the program's own
// folder when it is writable and not inside the temporary folder, otherwise the desktop.
std::string vychoziVystup();

// True when a new file can be created in the folder; the probe file is removed again.
bool zapisovatelna(const std::string& slozka);

// The current user's desktop folder, or the home folder joined with "Desktop".
std::string plocha();

// Expands one PDF path as the user gave it (blanks and double quotes around it are dropped):
// a file stays itself, a folder yields its *.pdf files (subfolders too) in byte order. A
// missing path and a folder without PDFs are reported through `log`.
std::vector<std::string> rozbalCestu(std::string_view cesta, const logovani& log);

// Writes protokol.txt into the export folder: the header lines, then `radky`; UTF-8 with a
// byte-order mark and CR LF line ends, readable by everyone. It is written whole as
// protokol.txt.tmp, pushed to disk, read back and compared, and then renamed. When it cannot
// be: "protokol nelze zapsat do <file>: <the system's cause>" ("…: ověření po zápisu: …" when
// what is on disk differs), and no file of it stays.
std::expected<void, zaklad::selhani> zapisProtokol(const std::string& slozka,
                                                   std::string_view databaze,
                                                   const std::vector<std::string>& radky,
                                                   const zaklad::hodiny& cas = tedMistne);

}  // namespace prevod
