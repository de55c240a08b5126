// SPDX-License-Identifier: GPL-3.0-or-later
// Column types and values on the wire. Every column goes out as the nullable ("N") form of
// its type, with nullability in the column flags, as SQL Server does for result sets.
// Values come from SQLite in the conventions of sim_impl.hh; a value that does not fit its
// column (a date that does not parse, text longer than the column) is refused rather than
// cut, so a fault in the data surfaces as an error instead of a silently different value.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "sim_impl.hh"

using namespace zaklad;

namespace variosim::detail {
namespace {

// Appends the low `bajtu` bytes of `v`, least significant first; `bajtu` must not exceed 8, the
// size of the buffer. Negative numbers cast to unsigned come out in two's complement of the chosen
// width, so -2 in two bytes is fe ff.
void le(std::string& ven, std::uint64_t v, int bajtu) {
    char b[8];
    for (int i = 0; i < bajtu; ++i) b[i] = static_cast<char>(v >> (8 * i) & 0xff);
    ven.append(b, static_cast<std::size_t>(bajtu));
}

// Succeeds only when the entire text is one integer that fits 64 bits. from_chars stops at the
// first foreign character, so the end pointer is compared too and "12a" fails. It also accepts no
// leading blank or plus sign. On failure `v` may already hold a partial result, so callers must
// not use it.
bool celeCislo(std::string_view t, std::int64_t& v) {
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

// Decimal text such as "-1234.5" scaled to `meritko` fraction digits; more digits than the
// scale holds do not fit.
bool desetinne(std::string_view t, int meritko, __int128& v) {
    // The sign is taken off first and applied at the very end, so the digit loop works on a plain
    // magnitude. A sign with nothing after it is refused.
    bool zaporne = false;
    if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
        zaporne = t[0] == '-';
        t.remove_prefix(1);
    }
    if (t.empty()) return false;
    __int128 x = 0;
    // `zlomku` is -1 until the decimal point is seen and then counts fraction digits. That is also
    // how a second point is caught: it no longer matches the first test and fails as a non-digit.
    int cislic = 0, zlomku = -1;
    for (const char c : t) {
        if (c == '.' && zlomku < 0) {
            zlomku = 0;
            continue;
        }
        if (c < '0' || c > '9') return false;
        // Surplus fraction digits are accepted only when they are zeros, since dropping those does
        // not change the value. At scale 2, "1.500" gives 150 while "1.505" is refused.
        if (zlomku >= 0 && ++zlomku > meritko) {
            if (c != '0') return false;
            continue;
        }
        if (++cislic > 38) return false;
        x = x * 10 + (c - '0');
    }
    // Pads the missing fraction digits. "-1234.5" at scale 2 has collected 12345 with one fraction
    // digit, so one multiplication gives 123450 and the sign makes it -123450. Without a point
    // `zlomku` is still -1 and is taken as 0, so the whole scale is padded.
    for (int i = std::max(zlomku, 0); i < meritko; ++i) x *= 10;
    v = zaporne ? -x : x;
    return true;
}

// Exact integer power, used as the exclusive upper bound of a decimal's magnitude. The largest
// precision ctiTyp admits, 38, still fits a signed 128-bit integer.
__int128 mocnina10(int n) {
    __int128 v = 1;
    while (n-- > 0) v *= 10;
    return v;
}

bool skalovane(const hodnotaZdroje& h, int meritko, __int128& v) {
    switch (h.Druh) {
        case hodnotaZdroje::cele:
            v = h.I;
            return true;
        case hodnotaZdroje::text:
            return desetinne(h.T, meritko, v);
        case hodnotaZdroje::realne:
            // llround has no meaningful result for infinity or NaN, so both are refused before the
            // conversion. A finite 12.5 at scale 2 becomes 1250.
            if (!std::isfinite(h.D)) return false;
            v = static_cast<__int128>(std::llround(h.D * std::pow(10.0, meritko)));
            return true;
        default:
            return false;
    }
}

// Only integers and integer text qualify. A real is refused even when its fraction is zero, and so
// is a blob.
bool celeZHodnoty(const hodnotaZdroje& h, std::int64_t& v) {
    if (h.Druh == hodnotaZdroje::cele) {
        v = h.I;
        return true;
    }
    return h.Druh == hodnotaZdroje::text && celeCislo(h.T, v);
}

bool realneZHodnoty(const hodnotaZdroje& h, double& v) {
    switch (h.Druh) {
        case hodnotaZdroje::realne:
            v = h.D;
            return true;
        case hodnotaZdroje::cele:
            v = static_cast<double>(h.I);
            return true;
        case hodnotaZdroje::text: {
            // from_chars ignores the locale, so the decimal separator is always a point. As in
            // celeCislo, comparing the end pointer rejects trailing characters.
            const auto r = std::from_chars(h.T.data(), h.T.data() + h.T.size(), v);
            return r.ec == std::errc() && r.ptr == h.T.data() + h.T.size();
        }
        default:
            return false;
    }
}

// Text and blobs are used in place; numbers are written into `misto`.
std::string_view textZHodnoty(const hodnotaZdroje& h, std::string& misto) {
    if (h.Druh == hodnotaZdroje::cele) return misto = std::to_string(h.I);
    if (h.Druh == hodnotaZdroje::realne) {
        char b[32];
        // to_chars without a precision writes the shortest text that reads back as the same
        // double, which fits well within 32 characters. It adds no terminating zero, hence the
        // assignment up to `r.ptr`.
        const auto r = std::to_chars(b, b + sizeof b, h.D);
        return misto.assign(b, r.ptr);
    }
    return h.T;
}

int hexCislice(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Appends the decoded bytes to `ven`. When a bad digit turns up midway the bytes before it have
// already been appended, so callers decode into a local string and discard it on failure.
bool hex(std::string_view t, std::string& ven) {
    if (t.size() % 2) return false;
    for (std::size_t i = 0; i < t.size(); i += 2) {
        const int a = hexCislice(t[i]), b = hexCislice(t[i + 1]);
        if (a < 0 || b < 0) return false;
        ven += static_cast<char>(a << 4 | b);
    }
    return true;
}

// Accepts the 36-character form with dashes and without braces, and appends its bytes in wire
// order. Text beginning 00112233-4455-6677 goes out as 33 22 11 00 55 44 77 66.
bool guid(std::string_view t, std::string& ven) {
    if (t.size() != 36 || t[8] != '-' || t[13] != '-' || t[18] != '-' || t[23] != '-') return false;
    std::string b;
    std::string cisty;
    for (const char c : t)
        if (c != '-') cisty += c;
    if (!hex(cisty, b)) return false;
    // The first three groups travel little-endian, the last eight bytes as written.
    const int poradi[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    for (const int i : poradi) ven += b[static_cast<std::size_t>(i)];
    return true;
}

// Bytes needed to count the units of one day at the given precision. Precision 2 has 8,640,000
// units, which fit 3 bytes; precision 4 has 864,000,000, which fit 4; precision 7 has
// 864,000,000,000, which need 5.
int delkaCasu(int presnost) {
    return presnost <= 2 ? 3 : presnost <= 4 ? 4 : 5;
}

// Converts nanoseconds since midnight to units of 10^-presnost seconds. At precision 3 the divisor
// grows to 1,000,000, so one second becomes 1000 units; at precision 7 the divisor is 100.
std::uint64_t jednotkyCasu(std::int64_t nanosekund, int presnost) {
    std::int64_t delitel = 1;
    for (int i = presnost; i < 9; ++i) delitel *= 10;
    return static_cast<std::uint64_t>(nanosekund / delitel);
}

// Nanoseconds in a day: 86,400 seconds times 10^9.
constexpr std::int64_t nsDen = 86'400'000'000'000;

// Two-byte length in bytes, not characters, followed by the data. The length limits in ctiTyp keep
// the columns written this way at 8000 bytes or less, well below ffff, which marks NULL in the
// same position.
void textovaData(std::string& ven, const std::string& bajty) {
    le(ven, bajty.size(), 2);
    ven += bajty;
}

}  // namespace

// Parses a declared type such as "decimal(10,2) NOT NULL" into a column description, in any letter
// case. An empty result means the type is unknown or its arguments are out of range. Blanks inside
// the parentheses or before them are not skipped, so "decimal(10, 2)" is refused.
std::optional<sloupec> ctiTyp(std::string_view jmeno, std::string_view typ) {
    sloupec s;
    s.Jmeno = std::string(jmeno);
    std::string t = velka(typ);
    // The suffix has to go first, because the argument parsing below expects the closing
    // parenthesis to be the last character. The 9 is the length of " NOT NULL" with its leading
    // blank.
    if (t.ends_with(" NOT NULL")) {
        s.Null = false;
        t.resize(t.size() - 9);
    }
    std::string zaklad = t, argumenty;
    if (const auto z = t.find('('); z != std::string::npos) {
        if (t.back() != ')') return {};
        zaklad = t.substr(0, z);
        // The 2 leaves out both parentheses. For "DECIMAL(10,2)" z is 7 and the length 13, so four
        // characters, "10,2", are taken.
        argumenty = t.substr(z + 1, t.size() - z - 2);
    }
    int a = 0, b = 0;
    bool max = false;
    if (!argumenty.empty()) {
        if (argumenty == "MAX") {
            max = true;
        } else {
            const auto carka = argumenty.find(',');
            std::int64_t x = 0, y = 0;
            // With no comma `carka` is npos and substr takes the whole argument; the second number
            // then stays 0, which gives decimal(10) a scale of 0.
            if (!celeCislo(argumenty.substr(0, carka), x)) return {};
            if (carka != std::string::npos && !celeCislo(argumenty.substr(carka + 1), y)) return {};
            a = static_cast<int>(x);
            b = static_cast<int>(y);
        }
    }
    struct jmenoTypu {
        std::string_view n;
        sqlTyp t;
    };
    static const jmenoTypu typy[] = {
        {"TINYINT", sqlTyp::tinyint},
        {"SMALLINT", sqlTyp::smallint},
        {"INT", sqlTyp::int_},
        {"BIGINT", sqlTyp::bigint},
        {"BIT", sqlTyp::bit},
        {"REAL", sqlTyp::real},
        {"FLOAT", sqlTyp::float_},
        {"DECIMAL", sqlTyp::decimal},
        {"NUMERIC", sqlTyp::numeric},
        {"MONEY", sqlTyp::money},
        {"SMALLMONEY", sqlTyp::smallmoney},
        {"CHAR", sqlTyp::char_},
        {"VARCHAR", sqlTyp::varchar},
        {"NCHAR", sqlTyp::nchar},
        {"NVARCHAR", sqlTyp::nvarchar},
        {"TEXT", sqlTyp::text},
        {"NTEXT", sqlTyp::ntext},
        {"DATE", sqlTyp::date},
        {"DATETIME", sqlTyp::datetime},
        {"SMALLDATETIME", sqlTyp::smalldatetime},
        {"DATETIME2", sqlTyp::datetime2},
        {"DATETIMEOFFSET", sqlTyp::datetimeoffset},
        {"TIME", sqlTyp::time},
        {"UNIQUEIDENTIFIER", sqlTyp::uniqueidentifier},
        {"VARBINARY", sqlTyp::varbinary},
        {"SYSNAME", sqlTyp::nvarchar},
    };
    bool nalezen = false;
    for (const auto& j : typy)
        if (j.n == zaklad) {
            s.Typ = j.t;
            nalezen = true;
        }
    // The base name has to match a table entry exactly; prefixes and longer names are refused.
    if (!nalezen) return {};
    switch (s.Typ) {
        case sqlTyp::decimal:
        case sqlTyp::numeric:
            // A bare decimal is decimal(18,0), the SQL Server default; `b` is still 0 in that
            // case.
            s.Presnost = argumenty.empty() ? 18 : a;
            s.Meritko = b;
            if (s.Presnost < 1 || s.Presnost > 38 || s.Meritko < 0 || s.Meritko > s.Presnost)
                return {};
            break;
        case sqlTyp::money:
        case sqlTyp::smallmoney:
            // Money is an integer count of ten-thousandths. kodujHodnotu scales by the same 4
            // digits.
            s.Meritko = 4;
            break;
        case sqlTyp::char_:
        case sqlTyp::varchar:
        case sqlTyp::nchar:
        case sqlTyp::nvarchar:
        case sqlTyp::varbinary:
            // MAX turns varchar and nvarchar into separate types, because their values are sent in
            // chunks and not behind a two-byte length. The other types in this group have no such
            // form here and are refused.
            if (max) {
                if (s.Typ == sqlTyp::varchar)
                    s.Typ = sqlTyp::varcharMax;
                else if (s.Typ == sqlTyp::nvarchar)
                    s.Typ = sqlTyp::nvarcharMax;
                else
                    return {};
                break;
            }
            // SYSNAME was mapped to nvarchar by the table, so its default length has to be
            // recognised by the written name. The other types without an argument get length 1.
            s.Delka = argumenty.empty() ? (zaklad == "SYSNAME" ? 128 : 1) : a;
            if (s.Delka < 1 ||
                s.Delka > (s.Typ == sqlTyp::nchar || s.Typ == sqlTyp::nvarchar ? 4000 : 8000))
                return {};
            break;
        case sqlTyp::time:
        case sqlTyp::datetime2:
        case sqlTyp::datetimeoffset:
            // Fraction digits of the second, 7 when not given. The value later selects both the
            // unit and the byte count in delkaCasu.
            s.Presnost = argumenty.empty() ? 7 : a;
            if (s.Presnost < 0 || s.Presnost > 7) return {};
            break;
        case sqlTyp::float_:
            // float(1..24) is real.
            if (!argumenty.empty() && a <= 24) s.Typ = sqlTyp::real;
            break;
        default:
            // The remaining types take no arguments, so a declaration such as INT(4) is refused.
            if (!argumenty.empty()) return {};
    }
    return s;
}

// Reads column `i` of the current row without copying. For text and blobs `h.T` points into memory
// owned by SQLite, which stays valid only until the statement is stepped, reset or finalized or
// the column is converted, so the value must be encoded before that.
hodnotaZdroje hodnotaSqlite(sqlite3_stmt* st, int i) {
    hodnotaZdroje h;
    switch (sqlite3_column_type(st, i)) {
        case SQLITE_INTEGER:
            h.Druh = hodnotaZdroje::cele;
            h.I = sqlite3_column_int64(st, i);
            break;
        case SQLITE_FLOAT:
            h.Druh = hodnotaZdroje::realne;
            h.D = sqlite3_column_double(st, i);
            break;
        case SQLITE_TEXT: {
            h.Druh = hodnotaZdroje::text;
            // The text pointer is fetched before the byte count, since sqlite3_column_text may
            // convert the value to UTF-8 and the count must describe the converted form.
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
            h.T = std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(st, i)));
            break;
        }
        case SQLITE_BLOB: {
            h.Druh = hodnotaZdroje::blob;
            const auto* p = static_cast<const char*>(sqlite3_column_blob(st, i));
            h.T =
                std::string_view(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(st, i)));
            break;
        }
        default:
            break;
    }
    return h;
}

// Describes the columns ahead of the rows. The type and width announced here decide how a reader
// takes apart the bytes from kodujHodnotu, so any change to a type has to be made in both
// functions.
void zapisColMetaData(odpoved& o, const std::vector<sloupec>& sloupce) {
    o.u8(0x81);
    o.u16(static_cast<std::uint16_t>(sloupce.size()));
    for (const auto& s : sloupce) {
        o.u32(0);                         // UserType
        o.u16(s.Null ? 0x0009 : 0x0008);  // nullable, read-only-ish "unknown" updatability
        // Bytes of a decimal value: one for the sign plus 4, 8, 12 or 16 for the magnitude. Nine
        // digits fit 32 bits, 19 fit 64, 28 fit 96 and 38 fit 128. kodujHodnotu repeats the same
        // formula and the two must agree. Only decimal and numeric use it.
        const int lld = s.Presnost <= 9 ? 5 : s.Presnost <= 19 ? 9 : s.Presnost <= 28 ? 13 : 17;
        switch (s.Typ) {
            case sqlTyp::tinyint:
                // The integer types share one type byte and differ only in the width that follows.
                // The same pattern serves real and float, money and smallmoney, and datetime and
                // smalldatetime.
                o.u8(0x26);
                o.u8(1);
                break;
            case sqlTyp::smallint:
                o.u8(0x26);
                o.u8(2);
                break;
            case sqlTyp::int_:
                o.u8(0x26);
                o.u8(4);
                break;
            case sqlTyp::bigint:
                o.u8(0x26);
                o.u8(8);
                break;
            case sqlTyp::bit:
                o.u8(0x68);
                o.u8(1);
                break;
            case sqlTyp::real:
                o.u8(0x6d);
                o.u8(4);
                break;
            case sqlTyp::float_:
                o.u8(0x6d);
                o.u8(8);
                break;
            case sqlTyp::decimal:
            case sqlTyp::numeric:
                o.u8(s.Typ == sqlTyp::decimal ? 0x6a : 0x6c);
                o.u8(static_cast<std::uint8_t>(lld));
                o.u8(static_cast<std::uint8_t>(s.Presnost));
                o.u8(static_cast<std::uint8_t>(s.Meritko));
                break;
            case sqlTyp::money:
                o.u8(0x6e);
                o.u8(8);
                break;
            case sqlTyp::smallmoney:
                o.u8(0x6e);
                o.u8(4);
                break;
            case sqlTyp::char_:
            case sqlTyp::varchar:
                o.u8(s.Typ == sqlTyp::char_ ? 0xaf : 0xa7);
                o.u16(static_cast<std::uint16_t>(s.Delka));
                o.data(kolace);
                break;
            case sqlTyp::nchar:
            case sqlTyp::nvarchar:
                o.u8(s.Typ == sqlTyp::nchar ? 0xef : 0xe7);
                // The declared size is in bytes, so nvarchar(4000) announces 8000.
                o.u16(static_cast<std::uint16_t>(2 * s.Delka));
                o.data(kolace);
                break;
            case sqlTyp::varcharMax:
            case sqlTyp::nvarcharMax:
                o.u8(s.Typ == sqlTyp::varcharMax ? 0xa7 : 0xe7);
                // The MAX types keep the type byte of their bounded forms; the size ffff, out of
                // reach of an ordinary column, tells the reader to expect chunked values.
                o.u16(0xffff);
                o.data(kolace);
                break;
            case sqlTyp::text:
            case sqlTyp::ntext:
                o.u8(s.Typ == sqlTyp::text ? 0x23 : 0x63);
                o.u32(s.Typ == sqlTyp::text ? 0x7fffffff : 0x7ffffffe);
                o.data(kolace);
                // The number of name parts that follow: the schema and the table. Columns without
                // a table of their own get a fixed name, so the second part is never empty.
                o.u8(2);
                o.usVarchar("dbo");
                o.usVarchar(s.Tabulka.empty() ? std::string_view("sim_typy") : s.Tabulka);
                break;
            case sqlTyp::date:
                o.u8(0x28);
                break;
            case sqlTyp::time:
                o.u8(0x29);
                o.u8(static_cast<std::uint8_t>(s.Presnost));
                break;
            case sqlTyp::datetime2:
                o.u8(0x2a);
                o.u8(static_cast<std::uint8_t>(s.Presnost));
                break;
            case sqlTyp::datetimeoffset:
                o.u8(0x2b);
                o.u8(static_cast<std::uint8_t>(s.Presnost));
                break;
            case sqlTyp::datetime:
                o.u8(0x6f);
                o.u8(8);
                break;
            case sqlTyp::smalldatetime:
                o.u8(0x6f);
                o.u8(4);
                break;
            case sqlTyp::uniqueidentifier:
                o.u8(0x24);
                o.u8(16);
                break;
            case sqlTyp::varbinary:
                o.u8(0xa5);
                o.u16(static_cast<std::uint16_t>(s.Delka));
                break;
        }
        // The name closes each description, after type details whose length varies by type.
        o.bVarchar(s.Jmeno);
    }
}

// Appends one value in the layout that zapisColMetaData announced for the column. It returns false
// when the value does not fit, and every check comes before the first write, so `ven` is then
// unchanged. NULL is settled first in each branch, because its marker depends on the type's length
// prefix.
bool kodujHodnotu(std::string& ven, const sloupec& s, const hodnotaZdroje& h) {
    const bool nic = h.Druh == hodnotaZdroje::nic;
    switch (s.Typ) {
        case sqlTyp::tinyint:
        case sqlTyp::smallint:
        case sqlTyp::int_:
        case sqlTyp::bigint: {
            const int n = s.Typ == sqlTyp::tinyint    ? 1
                          : s.Typ == sqlTyp::smallint ? 2
                          : s.Typ == sqlTyp::int_     ? 4
                                                      : 8;
            if (nic) {
                // A zero length byte means NULL. No ordinary value of these types has length zero,
                // so the two cannot be confused.
                ven += '\0';
                return true;
            }
            std::int64_t v = 0;
            if (!celeZHodnoty(h, v)) return false;
            // The range is checked before the value is narrowed, as `le` would simply drop the
            // upper bytes. tinyint is unsigned in SQL Server, hence 0 to 255.
            if (n == 1 && (v < 0 || v > 255)) return false;
            if (n == 2 && (v < -32768 || v > 32767)) return false;
            if (n == 4 && (v < INT32_MIN || v > INT32_MAX)) return false;
            ven += static_cast<char>(n);
            le(ven, static_cast<std::uint64_t>(v), n);
            return true;
        }
        case sqlTyp::bit: {
            if (nic) {
                ven += '\0';
                return true;
            }
            std::int64_t v = 0;
            if (!celeZHodnoty(h, v)) return false;
            ven += '\x01';
            // Any non-zero integer becomes 1, so 5 and -1 are both sent as true.
            ven += v ? '\x01' : '\x00';
            return true;
        }
        case sqlTyp::real:
        case sqlTyp::float_: {
            if (nic) {
                ven += '\0';
                return true;
            }
            double v = 0;
            if (!realneZHodnoty(h, v)) return false;
            if (s.Typ == sqlTyp::real) {
                float f = 0;
                if (h.Druh == hodnotaZdroje::text) {
                    // Text is parsed again directly as float: going through double would round
                    // twice and could end on a neighbouring value. The end pointer needs no second
                    // check, since realneZHodnoty has already insisted that the whole text is a
                    // number.
                    const auto r = std::from_chars(h.T.data(), h.T.data() + h.T.size(), f);
                    if (r.ec != std::errc()) return false;
                } else {
                    f = static_cast<float>(v);
                }
                std::uint32_t b = 0;
                std::memcpy(&b, &f, 4);
                ven += '\x04';
                le(ven, b, 4);
            } else {
                std::uint64_t b = 0;
                std::memcpy(&b, &v, 8);
                ven += '\x08';
                le(ven, b, 8);
            }
            return true;
        }
        case sqlTyp::decimal:
        case sqlTyp::numeric: {
            if (nic) {
                ven += '\0';
                return true;
            }
            __int128 v = 0;
            if (!skalovane(h, s.Meritko, v)) return false;
            const bool zaporne = v < 0;
            const auto velikost = static_cast<unsigned __int128>(zaporne ? -v : v);
            // The bound is the declared precision, not the byte width. A decimal(5,2) holds
            // magnitudes below 100000, so 999.99 fits and 1000.00 does not, though both would fit
            // the four magnitude bytes.
            if (velikost >= static_cast<unsigned __int128>(mocnina10(s.Presnost))) return false;
            const int lld = s.Presnost <= 9 ? 5 : s.Presnost <= 19 ? 9 : s.Presnost <= 28 ? 13 : 17;
            ven += static_cast<char>(lld);
            // Sign byte first, 1 for zero and positive values, then the magnitude in little-endian
            // order, not two's complement. For decimal(5,2), "-12.34" is 1234 with a negative sign
            // and goes out as 05 00 d2 04 00 00.
            ven += zaporne ? '\x00' : '\x01';
            for (int i = 0; i < lld - 1; ++i)
                ven += static_cast<char>(static_cast<std::uint8_t>(velikost >> (8 * i)));
            return true;
        }
        case sqlTyp::money:
        case sqlTyp::smallmoney: {
            if (nic) {
                ven += '\0';
                return true;
            }
            __int128 v = 0;
            if (!skalovane(h, 4, v)) return false;
            if (s.Typ == sqlTyp::smallmoney) {
                // The range applies to ten-thousandths, so the largest smallmoney is 214748.3647.
                if (v < INT32_MIN || v > INT32_MAX) return false;
                ven += '\x04';
                le(ven, static_cast<std::uint32_t>(static_cast<std::int32_t>(v)), 4);
            } else {
                if (v < INT64_MIN || v > INT64_MAX) return false;
                const auto u = static_cast<std::uint64_t>(static_cast<std::int64_t>(v));
                ven += '\x08';
                // Each half is little-endian in itself, so this is not the order of a plain 64-bit
                // integer. Text "1.5" is 15000 and goes out as 00 00 00 00 98 3a 00 00.
                le(ven, u >> 32, 4);  // high half first
                le(ven, u & 0xffffffff, 4);
            }
            return true;
        }
        case sqlTyp::char_:
        case sqlTyp::varchar:
        case sqlTyp::nchar:
        case sqlTyp::nvarchar: {
            if (nic) {
                // Length zero is a valid empty string here, so NULL needs the marker ffff.
                ven += "\xff\xff";
                return true;
            }
            std::string misto;
            const std::string_view t = textZHodnoty(h, misto);
            std::string b;
            std::size_t znaku = 0;
            if (s.Typ == sqlTyp::char_ || s.Typ == sqlTyp::varchar) {
                // The length is measured after conversion to the column's code page, because the
                // UTF-8 input can take more bytes than the result. Accented letters must not count
                // twice against the limit.
                b = utf8NaCp1250(t);
                znaku = b.size();
                if (znaku > static_cast<std::size_t>(s.Delka)) return false;
                if (s.Typ == sqlTyp::char_)
                    b.append(static_cast<std::size_t>(s.Delka) - znaku, ' ');
            } else {
                znaku = pridejUtf16(b, t);
                if (znaku > static_cast<std::size_t>(s.Delka)) return false;
                // A blank in UTF-16LE is 20 00.
                if (s.Typ == sqlTyp::nchar)
                    for (std::size_t i = znaku; i < static_cast<std::size_t>(s.Delka); ++i)
                        b.append("\x20\x00", 2);
            }
            textovaData(ven, b);
            return true;
        }
        case sqlTyp::varcharMax:
        case sqlTyp::nvarcharMax: {
            if (nic) {
                // Eight bytes of ff mark NULL in place of the total length.
                le(ven, ~0ULL, 8);
                return true;
            }
            std::string misto;
            const std::string_view t = textZHodnoty(h, misto);
            std::string b;
            if (s.Typ == sqlTyp::varcharMax)
                b = utf8NaCp1250(t);
            else
                pridejUtf16(b, t);
            le(ven, b.size(), 8);
            // Chunks of at most 8000 bytes, then the zero-length terminator.
            for (std::size_t i = 0; i < b.size(); i += 8000) {
                const std::size_t kus = std::min<std::size_t>(8000, b.size() - i);
                le(ven, kus, 4);
                ven.append(b, i, kus);
            }
            le(ven, 0, 4);
            return true;
        }
        case sqlTyp::text:
        case sqlTyp::ntext: {
            if (nic) {
                ven += '\0';
                return true;
            }
            std::string misto;
            const std::string_view t = textZHodnoty(h, misto);
            std::string b;
            if (s.Typ == sqlTyp::text)
                b = utf8NaCp1250(t);
            else
                pridejUtf16(b, t);
            // Length of the text pointer that follows. A zero in this place is the NULL marker
            // above, so even empty text has to carry a pointer.
            ven += '\x10';
            ven.append(16, '\x01');  // text pointer: any non-zero bytes
            ven.append(8, '\x00');   // timestamp
            le(ven, b.size(), 4);
            ven += b;
            return true;
        }
        case sqlTyp::date:
        case sqlTyp::datetime:
        case sqlTyp::smalldatetime:
        case sqlTyp::datetime2:
        case sqlTyp::datetimeoffset:
        case sqlTyp::time: {
            if (nic) {
                ven += '\0';
                return true;
            }
            // Dates and times are accepted only as text; a number is refused, not interpreted as a
            // day count or timestamp.
            if (h.Druh != hodnotaZdroje::text) return false;
            auto c = ctiCas(h.T);
            if (!c) return false;
            std::int64_t dny = dnyOdPocatku(c->Rok, c->Mesic, c->Den);
            std::int64_t ns = c->Nanosekund;
            switch (s.Typ) {
                case sqlTyp::date:
                    ven += '\x03';
                    le(ven, static_cast<std::uint64_t>(dny), 3);
                    return true;
                case sqlTyp::time: {
                    const int n = delkaCasu(s.Presnost);
                    ven += static_cast<char>(n);
                    le(ven, jednotkyCasu(ns, s.Presnost), n);
                    return true;
                }
                case sqlTyp::datetime2: {
                    const int n = delkaCasu(s.Presnost);
                    // The length byte covers the time part and three bytes of day number, so
                    // datetime2(7) announces 8. The time precedes the date.
                    ven += static_cast<char>(n + 3);
                    le(ven, jednotkyCasu(ns, s.Presnost), n);
                    le(ven, static_cast<std::uint64_t>(dny), 3);
                    return true;
                }
                case sqlTyp::datetimeoffset: {
                    // Stored as local time with its offset; the wire carries UTC.
                    ns -= static_cast<std::int64_t>(c->Posun) * 60'000'000'000LL;
                    // Removing the offset can cross midnight. 00:30 at +02:00 gives minus 90
                    // minutes, which becomes 22:30 of the previous day; 23:00 at -02:00 gives 25
                    // hours, which becomes 01:00 of the next.
                    if (ns < 0) {
                        ns += nsDen;
                        --dny;
                    } else if (ns >= nsDen) {
                        ns -= nsDen;
                        ++dny;
                    }
                    // The shift to UTC can move a date at the very start of the calendar before
                    // day zero, which the unsigned day number cannot express.
                    if (dny < 0) return false;
                    const int n = delkaCasu(s.Presnost);
                    ven += static_cast<char>(n + 5);
                    le(ven, jednotkyCasu(ns, s.Presnost), n);
                    le(ven, static_cast<std::uint64_t>(dny), 3);
                    le(ven, static_cast<std::uint16_t>(static_cast<std::int16_t>(c->Posun)), 2);
                    return true;
                }
                case sqlTyp::datetime: {
                    // datetime counts days from 1900-01-01, so the common day number is rebased.
                    // Earlier dates give a negative count, sent as a signed 32-bit value.
                    std::int64_t d1900 = dny - dnyOdPocatku(1900, 1, 1);
                    // 1/300 s ticks, rounded as SQL Server rounds to .000, .003 and .007.
                    std::int64_t tiky = (ns * 300 + 500'000'000) / 1'000'000'000;
                    // Rounding can reach midnight: 23:59:59.999 gives 25,919,999.7 ticks, rounded
                    // to 25,920,000, a full day. It is sent as tick 0 of the next day.
                    if (tiky >= 300LL * 86400) {
                        tiky -= 300LL * 86400;
                        ++d1900;
                    }
                    // The lower limit of datetime in SQL Server is the year 1753.
                    if (c->Rok < 1753) return false;
                    ven += '\x08';
                    le(ven, static_cast<std::uint32_t>(static_cast<std::int32_t>(d1900)), 4);
                    le(ven, static_cast<std::uint64_t>(tiky), 4);
                    return true;
                }
                case sqlTyp::smalldatetime: {
                    std::int64_t d1900 = dny - dnyOdPocatku(1900, 1, 1);
                    // Half a minute is added so that the division rounds to the nearest minute.
                    // 23:59:30 gives 1440 and moves to 00:00 of the next day.
                    std::int64_t minut = (ns + 30'000'000'000LL) / 60'000'000'000LL;
                    if (minut >= 1440) {
                        minut -= 1440;
                        ++d1900;
                    }
                    // The day number is an unsigned 16-bit value, covering 1900-01-01 to
                    // 2079-06-06. The test follows the rounding, so a time that rounds past the
                    // last day is refused as well.
                    if (d1900 < 0 || d1900 > 65535) return false;
                    ven += '\x04';
                    le(ven, static_cast<std::uint64_t>(d1900), 2);
                    le(ven, static_cast<std::uint64_t>(minut), 2);
                    return true;
                }
                default:
                    return false;
            }
        }
        case sqlTyp::uniqueidentifier: {
            if (nic) {
                ven += '\0';
                return true;
            }
            std::string b;
            // A 16-byte blob is sent unchanged and must already be in wire order; only the text
            // form goes through the reordering in guid.
            if (h.Druh == hodnotaZdroje::blob && h.T.size() == 16)
                b = std::string(h.T);
            else if (h.Druh != hodnotaZdroje::text || !guid(h.T, b))
                return false;
            ven += '\x10';
            ven += b;
            return true;
        }
        case sqlTyp::varbinary: {
            if (nic) {
                ven += "\xff\xff";
                return true;
            }
            std::string b;
            if (h.Druh == hodnotaZdroje::blob)
                b = std::string(h.T);
            else if (h.Druh != hodnotaZdroje::text || !h.T.starts_with("0x") ||
                     !hex(h.T.substr(2), b))
                return false;
            // The limit applies to decoded bytes, so "0x0102" needs a column of length 2.
            if (b.size() > static_cast<std::size_t>(s.Delka)) return false;
            textovaData(ven, b);
            return true;
        }
    }
    return false;
}

}  // namespace variosim::detail
