// SPDX-License-Identifier: GPL-3.0-or-later
// Internals of the transfer core that tests reach directly.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "balik.hh"
#include "faktura.hh"
#include "selhani.hh"
#include "vario.hh"

namespace prevod {

// The decision of vychoziVystup with its lookups passed in: the executable's path (nothing
// when unknown), the temporary folder, the writability probe and the desktop lookup.
std::string vychoziVystupZ(const std::optional<std::string>& programu, std::string_view docasna,
                           const std::function<bool(const std::string&)>& zapisovatelnaFn,
                           const std::function<std::string()>& plochaFn);

// Creates and removes a probe file in `slozka`: nothing when a new file can be made there,
// otherwise the system's reason. zapisovatelna asks this.
std::error_code zkusZapsat(const std::string& slozka);

// Writes `obsah` as the file `jmeno` (UTF-8), readable by everyone: whole under jmeno + ".tmp",
// pushed to the disk, renamed, and the folder pushed too, so that the file is there whole or
// not at all. The error is the system's cause in Czech; nothing of the file stays then.
std::expected<void, std::string> zapisSouborCely(const std::string& jmeno, std::string_view obsah);

// The size of a file in megabytes of 1,048,576 bytes with one decimal, "0.0" when the file
// cannot be examined.
std::string velikostMB(const std::string& soubor);

// Earlier versions' spool folders are "halvidor-pdf-…" in the temporary folder, each with a
// marker file that names the process that made it; an export folder being written has one too.
inline constexpr std::string_view predponaOdkladiste = "halvidor-pdf-";
inline constexpr std::string_view jmenoZnacky = "halvidor-proces";
// The marker's first word, which says what kind of folder it marks: "halvidor-pdf 4711\n".
inline constexpr std::string_view znackaOdkladiste = "halvidor-pdf";
inline constexpr std::string_view znackaExportu = "halvidor-export";
// What the export folder's final name gets behind it while it is written, and when it is not
// whole: 20250314_0907_export.rozpracovano, 20250314_0907_export-neuplne.
inline constexpr std::string_view priponaRozpracovane = ".rozpracovano";
inline constexpr std::string_view priponaNeuplne = "-neuplne";

// What a marker of `druh` naming process `proces` holds: "<druh> <number>\n".
std::string obsahZnacky(std::string_view druh, std::int64_t proces);

// Writes the marker naming this process ("<druh> <number>\n") into the folder `slozka` (UTF-8)
// and pushes it and the folder's entries to disk. The system's error.
std::expected<void, std::error_code> zapisZnacku(const std::string& slozka, std::string_view druh);

// True when `slozka` is plainly left by a run that has ended: the current user's own folder
// (not a link), whose marker reads exactly as zapisZnacku writes it for `druh` and names a
// process that no longer runs.
bool opustenaSlozka(const std::filesystem::path& slozka, std::string_view druh);

// Gives the work folders in `zaklad` that runs killed outright left behind (opustenaSlozka) the
// incomplete name, after removing their "*.tmp" files, and then removes their marker (a folder
// left empty goes). Every other folder stays as it is. exportniSlozka::zaloz calls it first.
void uklidOpusteneExporty(const std::string& zaklad);

// The incomplete name for the newest unfinished export folder of this process, by
// async-signal-safe calls only; uklidPriPreruseni calls it.
void oznacExportPriPreruseni() noexcept;
// The incomplete name for every unfinished export folder of this process; uklidPriUkonceni.
void oznacPreruseneExporty();

// Removes the spool folders of runs that were killed: those in the temporary folder that belong
// to the current user, carry a marker of ours naming a process that no longer runs, and hold
// nothing but numbered PDFs and the marker; and those that hold no PDF, at most a marker, and
// whose name ("halvidor-pdf-<process>-…") carries a process that no longer runs. Every other
// folder stays. proved calls it first.
void smazOpustenaOdkladiste();

// The error of a failed read of the server in the step's words ("čtení faktur: …"); after a
// time-out it suggests a shorter period.
std::string chybaCteni(std::string_view krok, std::string_view zprava, bool uctemWindows);

// The bytes of souborBezPdf: a header line, then the rows of `faktury` whose Cislo_dokladu
// `cisla` lists, sorted by number in byte order (rows of one number in table order), each with
// its issue date, customer name, registration number and Celkem with a decimal comma; the CSV
// form of the packages (byte-order mark, ";", every field quoted, CR LF). A text cell that a
// spreadsheet would take for a formula gets an apostrophe in front.
std::string csvBezPdf(const sql::tabulka& faktury, const std::vector<std::string>& cisla);

// Writes those bytes as souborBezPdf into `slozka`, whole under a temporary name and then
// renamed, readable by everyone. When it cannot be: "seznam faktur bez PDF nelze zapsat do
// <file>: <the system's cause>", and no file of it stays.
std::expected<void, zaklad::selhani> zapisSeznamBezPdf(const std::string& slozka,
                                                       const sql::tabulka& faktury,
                                                       const std::vector<std::string>& cisla);

}  // namespace prevod
