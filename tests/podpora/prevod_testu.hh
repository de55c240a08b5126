// SPDX-License-Identifier: GPL-3.0-or-later
// What the tests of a whole transfer share: summary PDFs printed for chosen invoices, the
// contents of the packages read back by an independent reader (Info-ZIP unzip), CSV cells and
// protokol.txt.
#pragma once

#include <filesystem>
#include <map>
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

}  // namespace test
