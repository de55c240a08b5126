// SPDX-License-Identifier: GPL-3.0-or-later
#include "utf8.hh"

#include <fmt/format.h>

#include <utility>

namespace zaklad {

// Converts between UTF-8 bytes and code points, and builds trimming, lower-casing and two escaped
// display forms on that. The string functions decode with znakUtf8, which returns the length to
// move by, or 0 for a bad byte. Trimming stops at such a byte, lower-casing copies it, and the
// display forms write it as \xNN and go on with the next byte. The code point tests decide what is
// trimmed or escaped.
bool jeBilyZnak(char32_t z) {
    switch (z) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return z >= 0x2000 && z <= 0x200A;
    }
}

// Reads s[i] before any bounds check, so `i` must be below s.size(). When the result is 0, `znak`
// may be untouched or hold a partial value, so callers test the length first. Example: C4 8D gives
// 0x04 from the lead byte, then (0x04 << 6) | 0x0D = U+010D, length 2.
std::size_t znakUtf8(std::string_view s, std::size_t i, char32_t& znak) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char prvni = b(i);
    if (prvni < 0x80) {
        znak = prvni;
        return 1;
    }
    std::size_t delka;
    char32_t nejmensi;
    // Bytes 80 to BF are continuation bytes and C0 and C1 could start only overlong forms, so
    // leads begin at C2; leads above F4 would pass U+10FFFF. `nejmensi` is the smallest value that
    // needs the given length.
    if (prvni >= 0xC2 && prvni <= 0xDF) {
        delka = 2, nejmensi = 0x80, znak = prvni & 0x1F;
    } else if (prvni >= 0xE0 && prvni <= 0xEF) {
        delka = 3, nejmensi = 0x800, znak = prvni & 0x0F;
    } else if (prvni >= 0xF0 && prvni <= 0xF4) {
        delka = 4, nejmensi = 0x10000, znak = prvni & 0x07;
    } else {
        return 0;
    }
    // Has to come before the loop, which indexes without a check; a sequence cut off by the end of
    // the text counts as invalid.
    if (i + delka > s.size()) return 0;
    for (std::size_t k = 1; k < delka; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        znak = (znak << 6) | (b(i + k) & 0x3F);
    }
    // The lead byte cannot rule these out: E0 80 80 decodes to 0, below 0x800; ED A0 80 to the
    // surrogate U+D800; F4 90 80 80 to 0x110000.
    if (znak < nejmensi || znak > 0x10FFFF || (znak >= 0xD800 && znak <= 0xDFFF)) return 0;
    return delka;
}

// `z` is taken as given: a surrogate, for one, yields bytes that znakUtf8 refuses. Example: U+20AC
// takes the three-byte branch and becomes E2 82 AC.
void pridejUtf8(std::string& s, char32_t z) {
    if (z < 0x80) {
        s += static_cast<char>(z);
    } else if (z < 0x800) {
        s += static_cast<char>(0xC0 | (z >> 6));
        s += static_cast<char>(0x80 | (z & 0x3F));
    } else if (z < 0x10000) {
        s += static_cast<char>(0xE0 | (z >> 12));
        s += static_cast<char>(0x80 | ((z >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (z & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (z >> 18));
        s += static_cast<char>(0x80 | ((z >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((z >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (z & 0x3F));
    }
}

// The result is a view into the caller's text and lives no longer than it. Text that is all white
// space is used up by the first loop and gives an empty view.
std::string_view orezBile(std::string_view s) {
    std::size_t zac = 0;
    while (zac < s.size()) {
        char32_t z;
        const std::size_t n = znakUtf8(s, zac, z);
        if (n == 0 || !jeBilyZnak(z)) break;
        zac += n;
    }
    std::size_t kon = s.size();
    while (kon > zac) {
        // Step back to the lead byte of the last code point.
        std::size_t i = kon - 1;
        while (i > zac && kon - i < 4 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
        char32_t z;
        const std::size_t n = znakUtf8(s, i, z);
        // The code point must end exactly at `kon`. In a blank followed by a stray byte 80, the
        // step back lands on the blank, whose length is 1; without this test the stray byte would
        // be cut off with it.
        if (n == 0 || i + n != kon || !jeBilyZnak(z)) break;
        kon = i;
    }
    return s.substr(zac, kon - zac);
}

namespace {

char32_t malePismeno(char32_t z) {
    if (z >= 'A' && z <= 'Z') return z + 32;
    // U+00D7, the multiplication sign, sits among the capitals but is no letter.
    if (z >= 0xC0 && z <= 0xDE && z != 0xD7) return z + 32;
    // Latin Extended-A pairs capitals on even code points, with two runs on odd ones.
    if ((z >= 0x100 && z <= 0x137) || (z >= 0x14A && z <= 0x177)) return (z % 2 == 0) ? z + 1 : z;
    // U+0138 and U+0149 lie between the runs and stay as they are. U+010C is even and becomes
    // U+010D; U+017D is odd and becomes U+017E.
    if ((z >= 0x139 && z <= 0x148) || (z >= 0x179 && z <= 0x17E)) return (z % 2 == 1) ? z + 1 : z;
    if (z == 0x178) return 0xFF;
    return z;
}

}  // namespace

// Each mapping stays within the same UTF-8 length, so the result has exactly as many bytes as the
// input, invalid ones included.
std::string malaPismena(std::string_view s) {
    std::string vysledek;
    vysledek.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        char32_t z;
        const std::size_t n = znakUtf8(s, i, z);
        if (n == 0) {
            vysledek += s[i++];
            continue;
        }
        pridejUtf8(vysledek, malePismeno(z));
        i += n;
    }
    return vysledek;
}

namespace {

// General category Cf (format): invisible, and the bidirectional ones reorder the text after
// them. Unicode 15.
constexpr std::pair<char32_t, char32_t> formatoveZnaky[] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
    {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
    {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

bool formatovy(char32_t z) {
    for (const auto& [od, do_] : formatoveZnaky)
        if (z >= od && z <= do_) return true;
    return false;
}

// General category Co: no glyph anyone can rely on.
bool soukromy(char32_t z) {
    return (z >= 0xE000 && z <= 0xF8FF) || (z >= 0xF0000 && z <= 0xFFFFD) ||
           (z >= 0x100000 && z <= 0x10FFFD);
}

}  // namespace

// The result is for reading, not for decoding back: a backslash followed by n in the text looks
// the same as an escaped line feed.
std::string viditelne(std::string_view s) {
    std::string v;
    v.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        char32_t z;
        const std::size_t n = znakUtf8(s, i, z);
        if (n == 0) {
            v += fmt::format("\\x{:02x}", static_cast<unsigned char>(s[i++]));
            continue;
        }
        const bool ridici = z < 0x20 || (z >= 0x7F && z < 0xA0);
        const bool smerovy = z == 0x061C || z == 0x200E || z == 0x200F ||
                             (z >= 0x202A && z <= 0x202E) || (z >= 0x2066 && z <= 0x2069);
        if (!ridici && !smerovy && z != 0x2028 && z != 0x2029) {
            v.append(s, i, n);
        } else if (z == '\t') {
            v += "\\t";
        } else if (z == '\n') {
            v += "\\n";
        } else if (z == '\r') {
            v += "\\r";
        } else if (z < 0x80) {
            v += fmt::format("\\x{:02x}", static_cast<unsigned>(z));
        } else {
            v += fmt::format("\\u{:04x}", static_cast<unsigned>(z));
        }
        i += n;
    }
    return v;
}

std::string uvozovky(std::string_view s) {
    std::string v = "\"";
    for (std::size_t i = 0; i < s.size();) {
        char32_t z;
        const std::size_t n = znakUtf8(s, i, z);
        if (n == 0) {
            v += fmt::format("\\x{:02x}", static_cast<unsigned char>(s[i++]));
            continue;
        }
        // Moved on before the switch, because its `continue` statements go straight to the next
        // round of the loop.
        i += n;
        switch (z) {
            case '"':
                v += "\\\"";
                continue;
            // Doubled so that a typed backslash and n stay distinct from an escaped line feed.
            case '\\':
                v += "\\\\";
                continue;
            case '\a':
                v += "\\a";
                continue;
            case '\b':
                v += "\\b";
                continue;
            case '\f':
                v += "\\f";
                continue;
            case '\n':
                v += "\\n";
                continue;
            case '\r':
                v += "\\r";
                continue;
            case '\t':
                v += "\\t";
                continue;
            case '\v':
                v += "\\v";
                continue;
            default:
                break;
        }
        const bool neviditelny = z < 0x20 || z == 0x7F || (z >= 0x80 && z < 0xA0) ||
                                 (z != ' ' && jeBilyZnak(z)) || formatovy(z) || soukromy(z);
        if (!neviditelny)
            pridejUtf8(v, z);
        else if (z < 0x80)
            v += fmt::format("\\x{:02x}", static_cast<unsigned>(z));
        else if (z < 0x10000)
            v += fmt::format("\\u{:04x}", static_cast<unsigned>(z));
        else
            v += fmt::format("\\U{:08x}", static_cast<unsigned>(z));
    }
    v += '"';
    return v;
}

}  // namespace zaklad
