// SPDX-License-Identifier: GPL-3.0-or-later
// UTF-8 text: decoding and encoding code points, white-space trimming, lower case for path
// comparisons, and the quoted form in which messages show what the user typed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Decodes the UTF-8 code point that starts at byte `i`; returns its length in bytes, or 0 for
// bytes that are not valid UTF-8 (overlong forms and surrogates included).
std::size_t znakUtf8(std::string_view s, std::size_t i, char32_t& znak);
// Appends one code point to `s` in UTF-8.
void pridejUtf8(std::string& s, char32_t znak);

// Removes Unicode white space (blank, tab, line breaks, no-break space and the other Unicode
// spaces) at both ends of UTF-8 text. Bytes that are not valid UTF-8 are never removed.
std::string_view orezBile(std::string_view text);
bool jeBilyZnak(char32_t znak);

// Lower case for ASCII and the Latin letters of Czech and its neighbours (Latin-1 and
// Latin Extended-A); other characters stay as they are. Used for case-blind path comparisons.
std::string malaPismena(std::string_view text);

// Text in double quotes with quotes, backslashes and non-printable characters escaped, the way
// messages show what the user typed ("datum \"31.2.2024\" ...").
std::string uvozovky(std::string_view text);
