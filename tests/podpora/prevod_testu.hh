// SPDX-License-Identifier: GPL-3.0-or-later
// What the tests of a whole transfer share: summary PDFs printed for chosen invoices, the
// contents of the packages read back by an independent reader (Info-ZIP unzip), CSV cells and
// protokol.txt.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace test {

// Writes a summary PDF shaped like VARIO's with one page per invoice.
void tiskniSouhrn(const std::filesystem::path& soubor, const std::vector<std::string>& cisla);

// The entries of a ZIP file as unzip reads them, after `unzip -tq` found it sound.
std::map<std::string, std::string> obsahZipu(const std::filesystem::path& zip);

// The rows of a CSV file of ours (byte-order mark, ";", every field quoted, CR LF).
std::vector<std::vector<std::string>> radkyCsv(const std::string& bajty);

// The lines of protokol.txt without the byte-order mark and the line ends.
std::vector<std::string> radkyProtokolu(const std::filesystem::path& soubor);

// Text split at line feeds, a carriage return before each dropped.
std::vector<std::string> radky(const std::string& text);

// The folders named *_export or *_export-N directly inside `slozka`, sorted.
std::vector<std::filesystem::path> exportniSlozky(const std::filesystem::path& slozka);

// What the export folders in an output folder show a user, checked against the rules a stop at
// any moment must keep: a folder under a final name (…_export, …_export-N) holds exactly the
// packages its protocol lists after "Hotovo – složka <that folder>:", each sound to
// `unzip -tq`, and the protocol, whole (it ends with the control sum); every other folder is
// marked unfinished by its name (….rozpracovano, …-neuplne) and its packages are sound too;
// nothing else is there. Once a later run has been through (`poDalsimBehu`), no "*.tmp" file
// is left in any of them, no work folder with a marker (a dead run's), and no spool of cut PDFs
// ("halvidor-pdf-…") in `docasna`.
struct stavVystupu {
    // zrody: ".<work folder>.<process>", where a work folder is made before it takes its name,
    // and where its marker goes before the final rename; a later run removes those of dead
    // processes.
    std::vector<std::filesystem::path> hotove, neuplne, rozpracovane, zrody;
    std::vector<std::string> poruseni;  // each broken rule, worded with its path
};
// `overene` (may be null) keeps the packages found sound, so that a loop need not read them
// again.
stavVystupu prohledniVystup(const std::filesystem::path& vystup,
                            const std::filesystem::path& docasna, bool poDalsimBehu,
                            std::set<std::string>* overene = nullptr);

}  // namespace test
