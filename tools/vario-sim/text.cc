// SPDX-License-Identifier: GPL-3.0-or-later
// UTF-8 to and from UTF-16LE and Windows-1250, the code page of Czech_CI_AS.
#include <array>

#include "sim_impl.hh"

using namespace zaklad;

namespace variosim::detail {
namespace {

// Converts text between the UTF-8 used inside the program and the two wire encodings, and folds
// ASCII case for comparisons. Conversions out of UTF-8 take one code point at a time from a shared
// decoder that moves the caller's index; conversions into UTF-8 go through a shared encoder. A
// single table of the upper 128 code page bytes serves both directions, its inverse being built on
// first use. What cannot be converted is replaced instead of reported, so a round trip may lose
// characters.
constexpr char32_t nahrada = 0xfffd;

// Windows-1250, bytes 0x80-0xFF; 0 marks the five unassigned bytes.
constexpr std::array<char16_t, 128> cp1250 = {
    0x20ac, 0,      0x201a, 0,      0x201e, 0x2026, 0x2020, 0x2021, 0,      0x2030, 0x0160, 0x2039,
    0x015a, 0x0164, 0x017d, 0x0179, 0,      0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014,
    0,      0x2122, 0x0161, 0x203a, 0x015b, 0x0165, 0x017e, 0x017a, 0x00a0, 0x02c7, 0x02d8, 0x0141,
    0x00a4, 0x0104, 0x00a6, 0x00a7, 0x00a8, 0x00a9, 0x015e, 0x00ab, 0x00ac, 0x00ad, 0x00ae, 0x017b,
    0x00b0, 0x00b1, 0x02db, 0x0142, 0x00b4, 0x00b5, 0x00b6, 0x00b7, 0x00b8, 0x0105, 0x015f, 0x00bb,
    0x013d, 0x02dd, 0x013e, 0x017c, 0x0154, 0x00c1, 0x00c2, 0x0102, 0x00c4, 0x0139, 0x0106, 0x00c7,
    0x010c, 0x00c9, 0x0118, 0x00cb, 0x011a, 0x00cd, 0x00ce, 0x010e, 0x0110, 0x0143, 0x0147, 0x00d3,
    0x00d4, 0x0150, 0x00d6, 0x00d7, 0x0158, 0x016e, 0x00da, 0x0170, 0x00dc, 0x00dd, 0x0162, 0x00df,
    0x0155, 0x00e1, 0x00e2, 0x0103, 0x00e4, 0x013a, 0x0107, 0x00e7, 0x010d, 0x00e9, 0x0119, 0x00eb,
    0x011b, 0x00ed, 0x00ee, 0x010f, 0x0111, 0x0144, 0x0148, 0x00f3, 0x00f4, 0x0151, 0x00f6, 0x00f7,
    0x0159, 0x016f, 0x00fa, 0x0171, 0x00fc, 0x00fd, 0x0163, 0x02d9};

// Next code point of UTF-8 text; invalid sequences yield U+FFFD and advance one byte.
char32_t dalsiZnak(std::string_view s, std::size_t& i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
        ++i;
        return b;
    }
    // 0xc0 and 0xc1 could only start overlong forms, so like stray continuation bytes they get
    // length 0. The size test keeps the loop below inside the view when the text ends
    // mid-character.
    int delka = b >= 0xf0 && b < 0xf5 ? 4 : b >= 0xe0 ? 3 : b >= 0xc2 && b < 0xe0 ? 2 : 0;
    if (delka == 0 || i + delka > s.size()) {
        ++i;
        return nahrada;
    }
    // The mask keeps the payload bits of the lead byte. For C4 8D it leaves 4, and 4 << 6 | 0x0d
    // gives U+010D.
    char32_t z = b & (0x7f >> delka);
    for (int k = 1; k < delka; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xc0) != 0x80) {
            ++i;
            return nahrada;
        }
        z = z << 6 | (c & 0x3f);
    }
    // Two-byte forms need no overlong test, since a lead of 0xc2 already yields at least 0x80. ED
    // A0 80 decodes to the surrogate U+D800 and is refused; its two remaining bytes then fail by
    // themselves, giving three replacements in all.
    const bool kratsi = (delka == 3 && z < 0x800) || (delka == 4 && z < 0x10000);
    if (kratsi || z > 0x10ffff || (z >= 0xd800 && z < 0xe000)) {
        ++i;
        return nahrada;
    }
    i += delka;
    return z;
}

// Does not check z: callers must have replaced surrogates beforehand.
void pridejUtf8(std::string& s, char32_t z) {
    if (z < 0x80) {
        s += static_cast<char>(z);
    } else if (z < 0x800) {
        s += static_cast<char>(0xc0 | z >> 6);
        s += static_cast<char>(0x80 | (z & 0x3f));
    } else if (z < 0x10000) {
        s += static_cast<char>(0xe0 | z >> 12);
        s += static_cast<char>(0x80 | (z >> 6 & 0x3f));
        s += static_cast<char>(0x80 | (z & 0x3f));
    } else {
        s += static_cast<char>(0xf0 | z >> 18);
        s += static_cast<char>(0x80 | (z >> 12 & 0x3f));
        s += static_cast<char>(0x80 | (z >> 6 & 0x3f));
        s += static_cast<char>(0x80 | (z & 0x3f));
    }
}

// Low byte first whatever the host's byte order. The explicit length matters because the high byte
// of ASCII is zero.
void pridejJednotku(std::string& ven, char16_t u) {
    const char b[2] = {static_cast<char>(u & 0xff), static_cast<char>(u >> 8)};
    ven.append(b, 2);
}

// Windows-1250 byte of each code point below U+2200 that has one; 0 for none.
const std::array<std::uint8_t, 0x2200>& naCp1250() {
    // Built once, on the first call; initialisation of a local static is thread-safe. ASCII
    // entries stay 0 too, so callers must handle those characters before the lookup.
    static const auto t = [] {
        std::array<std::uint8_t, 0x2200> a{};
        for (std::size_t k = 0; k < cp1250.size(); ++k)
            if (cp1250[k]) a[cp1250[k]] = static_cast<std::uint8_t>(0x80 + k);
        return a;
    }();
    return t;
}

}  // namespace

std::string utf16NaUtf8(const std::uint8_t* data, std::size_t bajtu) {
    std::string ven;
    ven.reserve(bajtu / 2);
    // An odd trailing byte is ignored.
    const std::size_t n = bajtu / 2;
    for (std::size_t i = 0; i < n; ++i) {
        const char32_t u = data[2 * i] | data[2 * i + 1] << 8;
        if (u >= 0xd800 && u < 0xdc00 && i + 1 < n) {
            const char32_t d = data[2 * i + 2] | data[2 * i + 3] << 8;
            if (d >= 0xdc00 && d < 0xe000) {
                // D83D DE00 gives 0x10000 + (0x3d << 10) + 0x200 = U+1F600. The extra increment
                // skips the low half.
                pridejUtf8(ven, 0x10000 + ((u - 0xd800) << 10) + (d - 0xdc00));
                ++i;
                continue;
            }
        }
        // Only the unpaired half is replaced; the unit after it is read again as a character of
        // its own.
        pridejUtf8(ven, u >= 0xd800 && u < 0xe000 ? nahrada : u);
    }
    return ven;
}

std::size_t pridejUtf16(std::string& ven, std::string_view utf8) {
    std::size_t jednotek = 0;
    // Enough for any input: no UTF-8 byte, valid or not, produces more than two bytes of UTF-16.
    ven.reserve(ven.size() + 2 * utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        if (static_cast<unsigned char>(utf8[i]) < 0x80) {
            pridejJednotku(ven, static_cast<char16_t>(utf8[i++]));
            ++jednotek;
            continue;
        }
        const char32_t z = dalsiZnak(utf8, i);
        if (z >= 0x10000) {
            pridejJednotku(ven, static_cast<char16_t>(0xd800 + ((z - 0x10000) >> 10)));
            pridejJednotku(ven, static_cast<char16_t>(0xdc00 + ((z - 0x10000) & 0x3ff)));
            jednotek += 2;
        } else {
            pridejJednotku(ven, static_cast<char16_t>(z));
            ++jednotek;
        }
    }
    return jednotek;
}

// Uses the same decoder as pridejUtf16, so both give the same count, replacements included.
std::size_t delkaUtf16(std::string_view utf8) {
    std::size_t jednotek = 0;
    for (std::size_t i = 0; i < utf8.size();) jednotek += dalsiZnak(utf8, i) >= 0x10000 ? 2 : 1;
    return jednotek;
}

std::string utf8NaCp1250(std::string_view utf8) {
    std::string ven;
    ven.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        if (static_cast<unsigned char>(utf8[i]) < 0x80) {
            ven += utf8[i++];
            continue;
        }
        const char32_t z = dalsiZnak(utf8, i);
        // The bound check must precede the lookup; U+FFFD from broken input lies above it and ends
        // as '?'. U+010D finds 0xe8.
        const std::uint8_t b = z < 0x2200 ? naCp1250()[z] : 0;
        ven += b ? static_cast<char>(b) : '?';
    }
    return ven;
}

std::string cp1250NaUtf8(std::string_view s) {
    std::string ven;
    ven.reserve(s.size());
    for (const char c : s) {
        // Plain char may be signed; unconverted, upper bytes would be negative and pass for ASCII.
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80)
            ven += c;
        else
            pridejUtf8(ven, cp1250[b - 0x80] ? cp1250[b - 0x80] : nahrada);
    }
    return ven;
}

// Works on UTF-8 as well: bytes of multi-byte characters are above the ASCII letters and stay
// unchanged.
std::string velka(std::string_view text) {
    std::string ven(text);
    for (char& c : ven)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return ven;
}

bool stejneBezVelikosti(std::string_view a, std::string_view b) {
    // Folding never changes the length, so unequal sizes settle it. Accented letters must match
    // byte for byte, case included.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

}  // namespace variosim::detail
