// SPDX-License-Identifier: GPL-3.0-or-later
// Records and small helpers that every subsystem shares: the error value, points in time with
// the printed date forms, Unicode white-space trimming, and the invoice cut out of a summary PDF.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// One finished message (UTF-8). Every operation that can fail returns std::expected<T, selhani>;
// the step that knows the context puts its Czech words in front of the cause, once.
struct selhani {
    std::string zprava;
};

// A date and time as stored or as shown on the local clock, with no zone arithmetic.
// `posun` is the offset from UTC in minutes when the source carried one (datetimeoffset).
struct okamzik {
    int rok = 1;
    int mesic = 1;
    int den = 1;
    int hodina = 0;
    int minuta = 0;
    int sekunda = 0;
    std::int32_t nanosekunda = 0;
    std::int16_t posun = 0;

    friend bool operator==(const okamzik&, const okamzik&) = default;
};

// The present moment: the local wall-clock time and the same instant in seconds since
// 1970-01-01 UTC. Code that stamps a time takes `hodiny` as a parameter so tests can fix it.
struct chvile {
    okamzik mistni;
    std::int64_t unix = 0;
};
using hodiny = std::function<chvile()>;

// Calendar arithmetic (proleptic Gregorian).
bool prestupnyRok(int rok);
int dnuVMesici(int rok, int mesic);                   // 0 for a month outside 1..12
bool platneDatum(int rok, int mesic, int den);
okamzik pulnoc(int rok, int mesic, int den);          // the day at 00:00:00
okamzik dalsiDen(const okamzik& o);                   // the next calendar day, at midnight

// The printed date forms, the same throughout the program.
std::string datumTecky(const okamzik& o);             // 5. 3. 2024
std::string datumCasTecky(const okamzik& o);          // 5. 3. 2024 14:07
std::string datumKratce(const okamzik& o);            // 5.3.2024
std::string razitkoSlozky(const okamzik& o);          // 20240305_1407
std::string datumParametr(const okamzik& o);          // 20240305
std::string datumIso(const okamzik& o);               // 2024-03-05
std::string datumCasIso(const okamzik& o);            // 2024-03-05 14:07:09

// Removes Unicode white space (blank, tab, line breaks, no-break space and the other Unicode
// spaces) at both ends of UTF-8 text. Bytes that are not valid UTF-8 are never removed.
std::string_view orezBile(std::string_view text);
bool jeBilyZnak(char32_t znak);

// Decodes the UTF-8 code point that starts at byte `i`; returns its length in bytes, or 0 for
// bytes that are not valid UTF-8 (overlong forms and surrogates included).
std::size_t znakUtf8(std::string_view s, std::size_t i, char32_t& znak);
// Appends one code point to `s` in UTF-8.
void pridejUtf8(std::string& s, char32_t znak);

// One invoice cut out of a summary PDF.
struct pdfFaktura {
    std::string Cislo;                // document number as printed on the page
    std::string Zdroj;                // file name of the summary PDF
    std::vector<std::int64_t> Strany; // its pages there, counted from 1, ascending, no gaps
    std::string Data;                 // the bytes of the invoice's own PDF file
};

// The version text shown in banners, protocol and manifests.
inline constexpr std::string_view verze = "0.2.0";

// Lower case for ASCII and the Latin letters of Czech and its neighbours (Latin-1 and
// Latin Extended-A); other characters stay as they are. Used for case-blind path comparisons.
std::string malaPismena(std::string_view text);

// Text in double quotes with quotes, backslashes and non-printable characters escaped, the way
// messages show what the user typed ("datum \"31.2.2024\" ...").
std::string uvozovky(std::string_view text);

// The publisher's credit: name and web address, for the banner and the protocol's first line.
inline constexpr std::string_view vydavatel = "Halvidor · https://halvidor.cz";
