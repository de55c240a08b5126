// SPDX-License-Identifier: GPL-3.0-or-later
// Transfer core: the Czech forms of dates, amounts and lists; the default output folder, the
// expansion of PDF paths and the protocol file.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kalendar.hh"
#include "selhani.hh"

// The logging callback: takes one line (UTF-8, no line end; empty text is an empty line). The
// core reports progress only through it and never prints itself.
using logovani = std::function<void(const std::string& radek)>;

// The real clock of the machine (local time and Unix seconds).
chvile tedMistne();

// Reads a date typed as 2024-03-05, 5.3.2024, 05.03.2024, 5. 3. 2024 or 20240305 (blanks
// around and inside are ignored); the result is local midnight of that day. On failure the
// error is "datum \"…\" – zadejte d.m.rrrr nebo rrrr-mm-dd".
std::expected<okamzik, selhani> ctiDatum(std::string_view text);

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
// byte-order mark and CR LF line ends. A failure to write is ignored.
void zapisProtokol(const std::string& slozka, std::string_view databaze,
                   const std::vector<std::string>& radky, const hodiny& cas = tedMistne);

// The console's list of logged lines: every line the console prints through its logging
// operation, for the protocol. Append-only; lives for the whole run.
class seznamRadku {
public:
    void pridej(std::string radek) { radky_.push_back(std::move(radek)); }
    const std::vector<std::string>& radky() const { return radky_; }

private:
    std::vector<std::string> radky_;
};
seznamRadku& zaznam();
