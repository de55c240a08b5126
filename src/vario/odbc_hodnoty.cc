// SPDX-License-Identifier: GPL-3.0-or-later
// Reading result values. Each is read with SQLGetData in the C type that keeps it exact:
// integers as 64 bits, real as 32 bits whether or not the column allows NULL, decimal and money
// as decimal text with exactly their scale, date and time types as they are stored, with no
// zone shift.
#include <cstring>

#include "kalendar.hh"
#include "odbc_impl.hh"
#include "utf8.hh"

namespace sql {

using namespace zaklad;

druhSloupce druhZTypu(SQLSMALLINT typ) {
    switch (typ) {
        case SQL_TINYINT:
        case SQL_SMALLINT:
        case SQL_INTEGER:
        case SQL_BIGINT:
            return druhSloupce::cele;
        case SQL_BIT:
            return druhSloupce::logicka;
        case SQL_REAL:
            return druhSloupce::real;
        case SQL_FLOAT:
        case SQL_DOUBLE:
            return druhSloupce::dvojita;
        case SQL_DECIMAL:
        case SQL_NUMERIC:
            return druhSloupce::desetinne;
        case SQL_BINARY:
        case SQL_VARBINARY:
        case SQL_LONGVARBINARY:
            return druhSloupce::binarni;
        case SQL_GUID:
            return druhSloupce::guid;
        case SQL_TYPE_DATE:
            return druhSloupce::datum;
        case SQL_TYPE_TIMESTAMP:
        case SQL_DATETIME:
            return druhSloupce::casovaZnacka;
        case SQL_TYPE_TIME:
        case SQL_SS_TIME2:
            return druhSloupce::cas;
        case SQL_SS_TIMESTAMPOFFSET:
            return druhSloupce::sPosunem;
        default:
            return druhSloupce::text;
    }
}

namespace {

// Decimal text as SQL Server writes it: "-" when negative, at least one integer digit, and
// exactly `meritko` decimals. Drivers differ (".50" against "0.50"), so the digits are
// normalised here.
std::string desetinnyText(std::string_view t, SQLSMALLINT meritko) {
    t = orezBile(t);
    bool minus = false;
    if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
        minus = t[0] == '-';
        t.remove_prefix(1);
    }
    const std::size_t tecka = t.find('.');
    std::string cela(t.substr(0, tecka));
    std::string desetiny =
        tecka == std::string_view::npos ? std::string() : std::string(t.substr(tecka + 1));
    const std::size_t prvni = cela.find_first_not_of('0');
    cela = prvni == std::string::npos ? "0" : cela.substr(prvni);
    if (meritko > 0)
        desetiny.resize(static_cast<std::size_t>(meritko), '0');
    else
        desetiny.clear();
    const bool nula = cela == "0" && desetiny.find_first_not_of('0') == std::string::npos;
    std::string v = (minus && !nula) ? "-" : "";
    v += cela;
    if (!desetiny.empty()) v += "." + desetiny;
    return v;
}

int cislo(std::string_view t, std::size_t od, std::size_t n) {
    int v = 0;
    for (std::size_t i = od; i < od + n && i < t.size(); ++i)
        if (t[i] >= '0' && t[i] <= '9') v = v * 10 + (t[i] - '0');
    return v;
}

// "hh:mm:ss[.fffffff]" from position `od`; returns the position behind it.
std::size_t ctiCas(std::string_view t, std::size_t od, okamzik& o) {
    o.hodina = cislo(t, od, 2);
    o.minuta = cislo(t, od + 3, 2);
    o.sekunda = cislo(t, od + 6, 2);
    std::size_t i = od + 8;
    if (i < t.size() && t[i] == '.') {
        std::int32_t ns = 0;
        int cislic = 0;
        for (++i; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i)
            if (cislic++ < 9) ns = ns * 10 + (t[i] - '0');
        for (; cislic < 9; ++cislic) ns *= 10;
        o.nanosekunda = ns;
    }
    return i;
}

}  // namespace

// FreeTDS is told to speak UTF-8 (ClientCharset), so its text is read as narrow characters;
// Microsoft's drivers would give the system code page there, so theirs comes as UTF-16.
ctenar::ctenar(SQLHSTMT h, rodinaOvladace rodina)
    : h_(h), text_(rodina == rodinaOvladace::freetds ? SQL_C_CHAR : SQL_C_WCHAR) {}

std::expected<surova, std::string> ctenar::cti(SQLUSMALLINT i, const sloupec& s) {
    SQLLEN ind = 0;
    SQLRETURN r;
    switch (s.druh) {
        case druhSloupce::cele: {
            SQLBIGINT v = 0;
            r = SQLGetData(h_, i, SQL_C_SBIGINT, &v, sizeof v, &ind);
            if (!uspech(r)) return chyba();
            if (ind == SQL_NULL_DATA) return surova{};
            return surova{static_cast<std::int64_t>(v)};
        }
        case druhSloupce::logicka: {
            unsigned char v = 0;
            r = SQLGetData(h_, i, SQL_C_BIT, &v, sizeof v, &ind);
            if (!uspech(r)) return chyba();
            if (ind == SQL_NULL_DATA) return surova{};
            return surova{v != 0};
        }
        case druhSloupce::real: {
            SQLREAL v = 0;
            r = SQLGetData(h_, i, SQL_C_FLOAT, &v, sizeof v, &ind);
            if (!uspech(r)) return chyba();
            if (ind == SQL_NULL_DATA) return surova{};
            return surova{static_cast<float>(v)};
        }
        case druhSloupce::dvojita: {
            SQLDOUBLE v = 0;
            r = SQLGetData(h_, i, SQL_C_DOUBLE, &v, sizeof v, &ind);
            if (!uspech(r)) return chyba();
            if (ind == SQL_NULL_DATA) return surova{};
            return surova{static_cast<double>(v)};
        }
        case druhSloupce::desetinne: {
            auto t = textovy(i, SQL_C_CHAR);
            if (!t) return std::unexpected(t.error());
            if (!*t) return surova{};
            return surova{bajty{desetinnyText(**t, s.meritko)}};
        }
        case druhSloupce::binarni: {
            auto t = textovy(i, SQL_C_BINARY);
            if (!t) return std::unexpected(t.error());
            if (!*t) return surova{};
            return surova{bajty{std::move(**t)}};
        }
        case druhSloupce::guid: {
            SQLGUID g{};
            r = SQLGetData(h_, i, SQL_C_GUID, &g, sizeof g, &ind);
            if (!uspech(r)) return chyba();
            if (ind == SQL_NULL_DATA) return surova{};
            // The 16 bytes as SQL Server stores them: the first three groups little-endian.
            std::string b(16, '\0');
            for (int k = 0; k < 4; ++k) b[k] = static_cast<char>(g.Data1 >> (8 * k));
            for (int k = 0; k < 2; ++k) b[4 + k] = static_cast<char>(g.Data2 >> (8 * k));
            for (int k = 0; k < 2; ++k) b[6 + k] = static_cast<char>(g.Data3 >> (8 * k));
            std::memcpy(b.data() + 8, g.Data4, 8);
            return surova{bajty{std::move(b)}};
        }
        case druhSloupce::datum: {
            SQL_DATE_STRUCT d{};
            r = SQLGetData(h_, i, SQL_C_TYPE_DATE, &d, sizeof d, &ind);
            if (!uspech(r)) return chyba();
            if (ind == SQL_NULL_DATA) return surova{};
            return surova{pulnoc(d.year, d.month, d.day)};
        }
        case druhSloupce::casovaZnacka: {
            SQL_TIMESTAMP_STRUCT d{};
            r = SQLGetData(h_, i, SQL_C_TYPE_TIMESTAMP, &d, sizeof d, &ind);
            if (!uspech(r)) return chyba();
            if (ind == SQL_NULL_DATA) return surova{};
            return surova{okamzik{d.year, d.month, d.day, d.hour, d.minute, d.second,
                                  static_cast<std::int32_t>(d.fraction)}};
        }
        case druhSloupce::cas: {
            // A time of day alone arrives on 1 January of year 1.
            auto t = textovy(i, SQL_C_CHAR);
            if (!t) return std::unexpected(t.error());
            if (!*t) return surova{};
            okamzik o;
            ctiCas(orezBile(**t), 0, o);
            return surova{o};
        }
        case druhSloupce::sPosunem: {
            // "yyyy-mm-dd hh:mm:ss[.fffffff] +hh:mm", kept in its own offset.
            auto t = textovy(i, SQL_C_CHAR);
            if (!t) return std::unexpected(t.error());
            if (!*t) return surova{};
            const std::string_view x = orezBile(**t);
            okamzik o{cislo(x, 0, 4), cislo(x, 5, 2), cislo(x, 8, 2)};
            std::size_t k = ctiCas(x, 11, o);
            while (k < x.size() && x[k] == ' ') ++k;
            if (k < x.size() && (x[k] == '+' || x[k] == '-')) {
                const int minut = cislo(x, k + 1, 2) * 60 + cislo(x, k + 4, 2);
                o.posun = static_cast<std::int16_t>(x[k] == '-' ? -minut : minut);
            }
            return surova{o};
        }
        case druhSloupce::text:
            break;
    }
    auto t = textovy(i, text_);
    if (!t) return std::unexpected(t.error());
    if (!*t) return surova{};
    std::string& text = **t;
    if (s.pevny) {
        // Padding is not part of the value.
        const std::string_view orez = orezBile(text);
        const std::size_t zacatek = static_cast<std::size_t>(orez.data() - text.data());
        text.erase(zacatek + orez.size());
        text.erase(0, zacatek);
    }
    return surova{std::move(text)};
}

std::unexpected<std::string> ctenar::chyba() {
    return std::unexpected(diagnostika(SQL_HANDLE_STMT, h_, "ODBC: hodnotu nelze přečíst"));
}

// Reads a character or binary value in pieces of any length, straight into the result;
// nothing for NULL. Wide text comes back as UTF-8.
std::expected<std::optional<std::string>, std::string> ctenar::textovy(SQLUSMALLINT i,
                                                                       SQLSMALLINT c) {
    const bool siroky = c == SQL_C_WCHAR;
    const std::size_t znak = siroky ? sizeof(SQLWCHAR) : 1;
    const std::size_t zakoncovac = c == SQL_C_BINARY ? 0 : znak;
    std::string data;
    dekoderUtf16 dekoder(data);
    for (;;) {
        SQLLEN ind = 0;
        SQLRETURN r = SQLGetData(h_, i, c, buf_.data(), static_cast<SQLLEN>(buf_.size()), &ind);
        if (r == SQL_NO_DATA) break;
        if (!uspech(r)) return chyba();
        if (ind == SQL_NULL_DATA) return std::optional<std::string>{};
        std::size_t kus;
        if (ind == SQL_NO_TOTAL || static_cast<std::size_t>(ind) + zakoncovac > buf_.size())
            kus = buf_.size() - zakoncovac;  // a truncated piece: more follows
        else
            kus = static_cast<std::size_t>(ind);
        kus -= kus % znak;
        if (siroky) {
            for (std::size_t k = 0; k < kus; k += znak) {
                SQLWCHAR u;
                std::memcpy(&u, buf_.data() + k, sizeof u);
                dekoder.pridej(static_cast<char16_t>(u));
            }
        } else {
            data.append(buf_.data(), kus);
        }
        if (r == SQL_SUCCESS) break;
    }
    dekoder.dokonci();
    return std::optional<std::string>{std::move(data)};
}

}  // namespace sql
