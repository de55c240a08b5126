// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding of SQL batches and RPC requests. Every length is checked against what is left of
// the message before it is used; anything that does not add up makes the request malformed
// and ends the connection.
#include <algorithm>
#include <charconv>
#include <cstring>

#include <fmt/format.h>

#include "sim_impl.hh"

using namespace zaklad;

namespace variosim::detail {
namespace {

// Turns the payload of an SQL batch or RPC message into a pozadavek that holds the statement text,
// declarations, handle and parameters, with values rendered as text. Both ctiDavku and ctiRpc wrap
// the bytes in this forward-only cursor and skip the leading headers first. ctiRpc then reads the
// procedure name and loops over the parameters. There ctiHodnotu must consume exactly one type and
// value, because the next parameter begins where it stopped. A bad length throws ctenar::chyba,
// which the two entry functions turn into nullopt.
class ctenar {
public:
    explicit ctenar(std::string_view d) : d_(d) {}
    // Compares n with the remainder instead of adding it to i_, so a huge length from the wire
    // cannot wrap round. i_ stays within d_.size().
    bool ma(std::size_t n) const { return d_.size() - i_ >= n; }
    std::size_t zbyva() const { return d_.size() - i_; }
    bool konec() const { return i_ == d_.size(); }
    // Peeks without moving on, so ctiRpc can look at a type byte that ctiHodnotu will still read.
    std::uint8_t dalsi() const {
        if (!ma(1)) throw chyba{};
        return static_cast<std::uint8_t>(d_[i_]);
    }
    // Little-endian, and n may be at most 8, the width of the result.
    std::uint64_t le(int n) {
        if (!ma(static_cast<std::size_t>(n))) throw chyba{};
        std::uint64_t v = 0;
        for (int k = 0; k < n; ++k)
            v |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(d_[i_ + k])) << (8 * k);
        i_ += static_cast<std::size_t>(n);
        return v;
    }
    // The result is a view into the caller's message and holds no copy.
    std::string_view bajty(std::size_t n) {
        if (!ma(n)) throw chyba{};
        const auto v = d_.substr(i_, n);
        i_ += n;
        return v;
    }
    // Not derived from std::exception, so a handler for that type does not catch it.
    struct chyba {};

private:
    std::string_view d_;
    std::size_t i_ = 0;
};

// The leading length counts its own four bytes: a value of 22 leaves 18 to skip. Anything below 4
// is refused before the subtraction, which would otherwise wrap to a huge number.
void preskocHlavicky(ctenar& c) {
    const auto celkem = c.le(4);
    if (celkem < 4 || celkem - 4 > c.zbyva()) throw ctenar::chyba{};
    c.bajty(celkem - 4);
}

// The mask drops an odd last byte, so 5 bytes are converted as 4.
std::string utf16(std::string_view b) {
    return utf16NaUtf8(reinterpret_cast<const std::uint8_t*>(b.data()), b.size() & ~std::size_t{1});
}

// VARCHAR bytes in the code page of their collation: Central European LCIDs use
// Windows-1250, a UTF-8 collation or none at all (a client that got no collation sends its
// own charset) the bytes as they are, anything else Latin-1.
std::string jednobajtovy(std::string_view b, std::string_view kol) {
    if (kol.size() < 5) return std::string(b);
    // The bytes go through uint8_t first, since a negative char would spread its sign over the
    // higher bits. The low 20 bits are the LCID and bit 26 marks UTF-8.
    const std::uint32_t info = static_cast<std::uint8_t>(kol[0]) |
                               static_cast<std::uint8_t>(kol[1]) << 8 |
                               static_cast<std::uint32_t>(static_cast<std::uint8_t>(kol[2])) << 16 |
                               static_cast<std::uint32_t>(static_cast<std::uint8_t>(kol[3])) << 24;
    const std::uint32_t lcid = info & 0xfffff;
    if (lcid == 0 || (info & (1u << 26))) return std::string(b);
    switch (lcid) {
        case 0x405:
        case 0x415:
        case 0x41b:
        case 0x40e:
        case 0x424:
        case 0x41a:
        case 0x41c:
            return cp1250NaUtf8(b);
        default:
            break;
    }
    std::string ven;
    for (const char c : b) {
        const auto u = static_cast<std::uint8_t>(c);
        if (u < 0x80) {
            ven += c;
        } else {
            // Latin-1 values equal their code points, so two UTF-8 bytes are enough: 0xE9 becomes
            // C3 A9.
            ven += static_cast<char>(0xc0 | u >> 6);
            ven += static_cast<char>(0x80 | (u & 0x3f));
        }
    }
    return ven;
}

std::uint64_t leU(std::string_view b) {
    std::uint64_t v = 0;
    for (std::size_t k = 0; k < b.size() && k < 8; ++k)
        v |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(b[k])) << (8 * k);
    return v;
}

std::string hexText(std::string_view b) {
    std::string t = "0x";
    for (const char c : b) t += fmt::format("{:02X}", static_cast<std::uint8_t>(c));
    return t;
}

// Zeros are added in front until there is one digit more than the scale, so a digit stands before
// the point: 5 at scale 4 becomes 0.0005. The do loop yields a digit even for zero.
std::string desetinneText(unsigned __int128 v, bool zaporne, int meritko) {
    std::string cislice;
    do {
        cislice.insert(cislice.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
        v /= 10;
    } while (v > 0);
    while (static_cast<int>(cislice.size()) <= meritko) cislice.insert(cislice.begin(), '0');
    if (meritko > 0) cislice.insert(cislice.end() - meritko, '.');
    return (zaporne ? "-" : "") + cislice;
}

// The count is in units of 10^-meritko seconds. At scale 3, 45296123 splits into 45296 s and 123,
// which gives 12:34:56.123. The fraction is padded to the scale, so 5 is written as .005.
std::string casText(std::uint64_t jednotek, int meritko) {
    std::uint64_t delitel = 1;
    for (int i = 0; i < meritko; ++i) delitel *= 10;
    const std::uint64_t s = jednotek / delitel, zlomek = jednotek % delitel;
    std::string t = fmt::format("{:02}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
    if (meritko > 0) t += fmt::format(".{:0{}}", zlomek, meritko);
    return t;
}

// One parameter: TYPE_INFO, then its value as text.
std::optional<std::string> ctiHodnotu(ctenar& c) {
    // An empty optional means SQL NULL; malformed input throws instead, so callers can tell the
    // two apart.
    const auto typ = static_cast<std::uint8_t>(c.le(1));
    auto pevna = [&](int n) { return c.bajty(static_cast<std::size_t>(n)); };
    auto cele = [](std::string_view b, bool znamenko) -> std::string {
        const std::uint64_t v = leU(b);
        if (!znamenko) return std::to_string(v);
        if (b.size() == 8) return std::to_string(static_cast<std::int64_t>(v));
        // Sign extension for the shorter widths: the two-byte 0xFFFE xor 0x8000 is 0x7FFE, and
        // minus 0x8000 that is -2.
        const std::uint64_t znam = 1ULL << (8 * b.size() - 1);
        return std::to_string(static_cast<std::int64_t>((v ^ znam) - znam));
    };
    // Money is an integer count of ten-thousandths, so 12345 reads 1.2345. The eight-byte form
    // sends its high half first, each half little-endian. Widening to 128 bits before negation
    // keeps the smallest int64 from overflowing.
    auto penize = [&](std::string_view b) {
        const std::int64_t v =
            b.size() == 4
                ? static_cast<std::int32_t>(static_cast<std::uint32_t>(leU(b)))
                : static_cast<std::int64_t>(leU(b.substr(0, 4)) << 32 | leU(b.substr(4, 4)));
        const bool z = v < 0;
        return desetinneText(static_cast<unsigned __int128>(z ? -static_cast<__int128>(v) : v), z,
                             4);
    };
    // to_chars without a precision gives the shortest text that reads back as the same value, so
    // the float and double branches must stay separate.
    auto realne = [](std::string_view b) {
        char t[40];
        if (b.size() == 4) {
            float f;
            std::memcpy(&f, b.data(), 4);
            return std::string(t, std::to_chars(t, t + sizeof t, f).ptr);
        }
        double d;
        std::memcpy(&d, b.data(), 8);
        return std::string(t, std::to_chars(t, t + sizeof t, d).ptr);
    };
    // The first half holds days since 1900-01-01, the second the time. The four-byte form has
    // unsigned days and minutes; the eight-byte form has signed days, for dates before 1900, and
    // 1/300 s ticks.
    auto datetime = [&](std::string_view b) {
        const std::uint64_t cas = leU(b.substr(b.size() / 2));
        if (b.size() == 4) {
            const std::int64_t dny =
                static_cast<std::int64_t>(leU(b.substr(0, 2))) + dnyOdPocatku(1900, 1, 1);
            return datumZeDnu(dny) + fmt::format(" {:02}:{:02}:00", cas / 60, cas % 60);
        }
        const std::int64_t dny =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(leU(b.substr(0, 4)))) +
            dnyOdPocatku(1900, 1, 1);
        // Converts ticks to milliseconds, rounded to the nearest: 1 tick gives 11/3 = 3 and 2
        // ticks give 21/3 = 7.
        return datumZeDnu(dny) + " " + casText((cas * 10 + 1) / 3, 3);
    };
    switch (typ) {
        // Fixed-length types carry no length at all.
        case 0x30:
            return cele(pevna(1), false);
        case 0x34:
            return cele(pevna(2), true);
        case 0x38:
            return cele(pevna(4), true);
        case 0x7f:
            return cele(pevna(8), true);
        case 0x32:
            return pevna(1)[0] ? "1" : "0";
        case 0x3b:
            return realne(pevna(4));
        case 0x3e:
            return realne(pevna(8));
        case 0x3c:
            return penize(pevna(8));
        case 0x7a:
            return penize(pevna(4));
        case 0x3d:
            return datetime(pevna(8));
        case 0x3a:
            return datetime(pevna(4));
        case 0x26:
        case 0x68:
        case 0x6d:
        case 0x6e:
        case 0x6f:
        case 0x24: {
            // Nullable types send the declared size and then the actual one. An actual size of 0
            // is NULL and has no value bytes after it.
            const auto max = c.le(1);
            const auto n = c.le(1);
            if (n == 0) return std::nullopt;
            if (n > max) throw ctenar::chyba{};
            const auto b = c.bajty(n);
            switch (typ) {
                case 0x26:
                    // The one-byte integer is the unsigned tinyint; the longer ones are signed.
                    return cele(b, n != 1);
                case 0x68:
                    return b[0] ? "1" : "0";
                case 0x6d:
                    if (n != 4 && n != 8) throw ctenar::chyba{};
                    return realne(b);
                case 0x6e:
                    if (n != 4 && n != 8) throw ctenar::chyba{};
                    return penize(b);
                case 0x6f:
                    if (n != 4 && n != 8) throw ctenar::chyba{};
                    return datetime(b);
                default: {
                    if (n != 16) throw ctenar::chyba{};
                    // The first three groups of a GUID are little-endian on the wire and the rest
                    // is in reading order. Bytes 33 22 11 00 55 44 therefore start the text
                    // 00112233-4455.
                    const int poradi[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
                    std::string h;
                    for (int k = 0; k < 16; ++k) {
                        if (k == 4 || k == 6 || k == 8 || k == 10) h += '-';
                        h += fmt::format("{:02X}", static_cast<std::uint8_t>(b[poradi[k]]));
                    }
                    return h;
                }
            }
        }
        case 0x6a:
        case 0x6c: {
            // Declared length and precision are read only to get past them; the text needs just
            // the scale and the magnitude.
            c.le(1);
            c.le(1);
            const auto meritko = static_cast<int>(c.le(1));
            const auto n = c.le(1);
            if (n == 0) return std::nullopt;
            // One sign byte and at most 16 magnitude bytes, which is what v can hold.
            if (n < 2 || n > 17) throw ctenar::chyba{};
            const auto b = c.bajty(n);
            unsigned __int128 v = 0;
            // Runs from the most significant byte down to index 1, as b[0] is the sign, with 0 for
            // negative. Bytes 00 39 30 at scale 2 give 12345 and so -123.45.
            for (std::size_t k = n - 1; k >= 1; --k) v = v << 8 | static_cast<std::uint8_t>(b[k]);
            return desetinneText(v, b[0] == 0, meritko);
        }
        case 0x28: {
            const auto n = c.le(1);
            if (n == 0) return std::nullopt;
            if (n != 3) throw ctenar::chyba{};
            return datumZeDnu(static_cast<std::int64_t>(c.le(3)));
        }
        case 0x29:
        case 0x2a:
        case 0x2b: {
            const auto meritko = static_cast<int>(c.le(1));
            // Checked before the scale picks the byte count and the divisor.
            if (meritko > 7) throw ctenar::chyba{};
            const auto n = c.le(1);
            if (n == 0) return std::nullopt;
            const int casBajtu = meritko <= 2 ? 3 : meritko <= 4 ? 4 : 5;
            // A date adds 3 bytes and an offset 2 more: datetime2 at scale 7 takes 5 + 3 = 8
            // bytes. The exact match keeps the reads below in step with the declared length.
            const int ocekavano = casBajtu + (typ == 0x29 ? 0 : typ == 0x2a ? 3 : 5);
            if (static_cast<int>(n) != ocekavano) throw ctenar::chyba{};
            const std::string cas = casText(c.le(casBajtu), meritko);
            if (typ == 0x29) return cas;
            std::string t = datumZeDnu(static_cast<std::int64_t>(c.le(3))) + " " + cas;
            if (typ == 0x2b) {
                const auto posun = static_cast<std::int16_t>(c.le(2));
                // The offset is in minutes. Its sign is written separately because -30 / 60 is 0
                // and would lose it; the result is -00:30.
                t += fmt::format(" {}{:02}:{:02}", posun < 0 ? '-' : '+', std::abs(posun) / 60,
                                 std::abs(posun) % 60);
            }
            return t;
        }
        case 0xa7:
        case 0xaf:
        case 0xe7:
        case 0xef:
        case 0xa5:
        case 0xad: {
            const auto max = c.le(2);
            std::string_view kol;
            const bool binarni = typ == 0xa5 || typ == 0xad;
            // Binary types carry no collation, so reading these five bytes for them would shift
            // all that follows.
            if (!binarni) kol = c.bajty(5);
            const bool unicode = typ == 0xe7 || typ == 0xef;
            std::string b;
            // A declared size of 0xffff marks the MAX types, whose value comes in chunks ended by
            // one of length 0. The total is used only to recognise NULL (all ones); the chunk
            // lengths decide how much is read.
            if (max == 0xffff) {
                const auto celkem = c.le(8);
                if (celkem == ~0ULL) return std::nullopt;
                for (;;) {
                    const auto kus = c.le(4);
                    if (kus == 0) break;
                    b += c.bajty(kus);
                }
            } else {
                const auto n = c.le(2);
                // NULL has its own marker, so a length of 0 remains an empty string.
                if (n == 0xffff) return std::nullopt;
                b = c.bajty(n);
            }
            if (binarni) return hexText(b);
            return unicode ? utf16(b) : jednobajtovy(b, kol);
        }
        case 0x23:
        case 0x63:
        case 0x22: {
            // The older large types use four-byte lengths, with all ones for NULL.
            c.le(4);
            std::string_view kol;
            if (typ != 0x22) kol = c.bajty(5);
            const auto n = c.le(4);
            if (n == 0xffffffff) return std::nullopt;
            const auto b = c.bajty(n);
            if (typ == 0x22) return hexText(b);
            return typ == 0x63 ? utf16(b) : jednobajtovy(b, kol);
        }
        default:
            // The length of an unknown type cannot be known, so the parameters after it could not
            // be found either.
            throw ctenar::chyba{};
    }
}

// The index is the procedure number from the wire, so the order must not change. Number 10 is
// sp_executesql; entry 0 is a filler that ctiRpc refuses.
constexpr std::string_view nazvyProcedur[] = {"",
                                              "sp_cursor",
                                              "sp_cursoropen",
                                              "sp_cursorprepare",
                                              "sp_cursorexecute",
                                              "sp_cursorprepexec",
                                              "sp_cursorunprepare",
                                              "sp_cursorfetch",
                                              "sp_cursoroption",
                                              "sp_cursorclose",
                                              "sp_executesql",
                                              "sp_prepare",
                                              "sp_execute",
                                              "sp_prepexec",
                                              "sp_prepexecrpc",
                                              "sp_unprepare"};

// Parses the handle back from the text made by ctiHodnotu. NULL, text without a leading number and
// a value beyond int32 give nullopt.
std::optional<std::int32_t> handle(const std::optional<std::string>& t) {
    if (!t) return std::nullopt;
    std::int32_t v = 0;
    const auto r = std::from_chars(t->data(), t->data() + t->size(), v);
    if (r.ec != std::errc()) return std::nullopt;
    return v;
}

}  // namespace

std::optional<pozadavek> ctiDavku(std::string_view data) {
    try {
        ctenar c(data);
        preskocHlavicky(c);
        pozadavek p;
        // After the headers the statement runs to the end of the message with no length of its
        // own.
        p.Text = utf16(c.bajty(c.zbyva()));
        return p;
    } catch (const ctenar::chyba&) {
        return std::nullopt;
    }
}

std::optional<pozadavek> ctiRpc(std::string_view data) {
    try {
        ctenar c(data);
        preskocHlavicky(c);
        pozadavek p;
        p.Rpc = true;
        const auto delkaJmena = c.le(2);
        // A name length of 0xffff means that a procedure number follows in place of a name.
        if (delkaJmena == 0xffff) {
            const auto id = c.le(2);
            if (id == 0 || id >= std::size(nazvyProcedur)) throw ctenar::chyba{};
            p.Procedura = nazvyProcedur[id];
        } else {
            // The length counts UTF-16 units, hence twice as many bytes.
            p.Procedura = utf16(c.bajty(2 * delkaJmena));
        }
        c.le(2);  // option flags
        std::vector<parametrRpc> vse;
        while (!c.konec()) {
            parametrRpc par;
            const auto n = c.le(1);
            par.Jmeno = utf16(c.bajty(2 * n));
            c.le(1);  // status: output parameters and defaults change nothing here
            // date, datetime2, datetimeoffset, datetime, smalldatetime, DATETIMN
            static constexpr std::uint8_t datumove[] = {0x28, 0x2a, 0x2b, 0x3d, 0x3a, 0x6f};
            // Must come before ctiHodnotu, which consumes the type byte and returns plain text
            // that no longer shows its type.
            par.Datum = std::find(std::begin(datumove), std::end(datumove), c.dalsi()) !=
                        std::end(datumove);
            par.Hodnota = ctiHodnotu(c);
            vse.push_back(std::move(par));
        }
        // Procedure names compare case-blind; FreeTDS sends sp_execute by name.
        std::string jmeno = p.Procedura;
        for (char& ch : jmeno)
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        // The prefixes are matched in lower case, so this has to follow the loop above:
        // DBO.sp_Execute ends up as sp_execute.
        if (jmeno.starts_with("dbo.")) jmeno.erase(0, 4);
        if (jmeno.starts_with("sys.")) jmeno.erase(0, 4);
        p.Procedura = jmeno;
        // Copies the parameters from index od on; when there are fewer, the loop does nothing.
        auto zbytek = [&](std::size_t od) {
            for (std::size_t i = od; i < vse.size(); ++i) p.Parametry.push_back(vse[i]);
        };
        if (jmeno == "sp_executesql") {
            // The order is text, declarations, values. The text is required, while the
            // declarations may be absent or NULL.
            if (vse.empty() || !vse[0].Hodnota) throw ctenar::chyba{};
            p.Text = *vse[0].Hodnota;
            if (vse.size() > 1) p.Deklarace = vse[1].Hodnota;
            zbytek(2);
        } else if (jmeno == "sp_prepexec" || jmeno == "sp_prepare") {
            // Slot 0 is the handle, which these calls return rather than take, so it is not read
            // here. Declarations and text follow.
            if (vse.size() < 3 || !vse[2].Hodnota) throw ctenar::chyba{};
            p.Deklarace = vse[1].Hodnota;
            p.Text = *vse[2].Hodnota;
            // Only sp_prepexec runs at once and brings values; for sp_prepare whatever follows the
            // text is dropped.
            if (jmeno == "sp_prepexec") zbytek(3);
        } else if (jmeno == "sp_execute" || jmeno == "sp_unprepare") {
            if (vse.empty()) throw ctenar::chyba{};
            // A NULL or unreadable handle leaves Handle empty and does not make the request
            // malformed.
            p.Handle = handle(vse[0].Hodnota);
            zbytek(1);
        } else {
            zbytek(0);
        }
        return p;
    } catch (const ctenar::chyba&) {
        // Standard library exceptions need this second handler, as ctenar::chyba is unrelated to
        // them.
        return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace variosim::detail
