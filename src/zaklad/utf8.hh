// SPDX-License-Identifier: GPL-3.0-or-later
// UTF-8 text: decoding and encoding code points (from UTF-16 too), white-space trimming, lower
// case for path comparisons, and the quoted form in which messages show what the user typed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zaklad {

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

// Text in double quotes, the way messages show what the user typed ("datum \"31.2.2024\" ...").
// Quotes, backslashes and control characters are escaped; so are invisible characters (Unicode
// spaces other than the blank, format and private-use characters) as \uXXXX or \UXXXXXXXX,
// and bytes that are not UTF-8 as \xXX.
std::string uvozovky(std::string_view text);

// Text that came from outside (the database, a PDF, a file name, a driver's message) as a line
// of the log shows it: control characters (C0, DEL, C1), the line and paragraph separators and
// the bidirectional controls (U+061C, U+200E, U+200F, U+202A–U+202E, U+2066–U+2069) made
// visible as \r, \n, \t, \x1b, \u0085, \u202e, …, bytes that are not UTF-8 as \xNN; all
// else, backslashes too, as it is. So a value cannot break a line or turn the text around it.
std::string viditelne(std::string_view text);

// UTF-16 code units to UTF-8, appended to `cil`. Text may arrive in pieces that split a
// surrogate pair, so a high surrogate waits for the next unit; an unpaired one becomes U+FFFD.
class dekoderUtf16 {
public:
    explicit dekoderUtf16(std::string& cil) : cil_(cil) {}
    void pridej(char16_t u) {
        if (vysoka_) {
            const char32_t h = vysoka_;
            vysoka_ = 0;
            if (u >= 0xDC00 && u < 0xE000) {
                pridejUtf8(cil_, 0x10000 + ((h - 0xD800) << 10) + (u - 0xDC00));
                return;
            }
            pridejUtf8(cil_, 0xFFFD);
        }
        if (u >= 0xD800 && u < 0xDC00)
            vysoka_ = u;
        else
            pridejUtf8(cil_, u >= 0xDC00 && u < 0xE000 ? 0xFFFD : u);
    }
    // A high surrogate still waiting at the end of the text becomes U+FFFD.
    void dokonci() {
        if (vysoka_) pridejUtf8(cil_, 0xFFFD);
        vysoka_ = 0;
    }

private:
    std::string& cil_;
    char16_t vysoka_ = 0;
};

}  // namespace zaklad
