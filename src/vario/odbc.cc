// SPDX-License-Identifier: GPL-3.0-or-later
// The ODBC adapter: the only place that talks to SQL Server.
//
// Text crosses ODBC as UTF-16 (the wide API) in both directions, so the connection string,
// Czech column values and the client's messages survive whatever the system code page is.
// Values are read with SQLGetData in the C type that keeps them exact: integers as 64 bits,
// real as 32 bits whether or not the column allows NULL, decimal and money as decimal text
// with exactly their scale, date and time types as they are stored, with no zone shift.
#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include <fmt/format.h>

#include "dotazy.hh"
#include "kalendar.hh"
#include "platforma.hh"
#include "utf8.hh"
#include "vario_impl.hh"

// SQL Server's own types, as its drivers and FreeTDS report them.
#ifndef SQL_SS_TIME2
#define SQL_SS_TIME2 (-154)
#endif
#ifndef SQL_SS_TIMESTAMPOFFSET
#define SQL_SS_TIMESTAMPOFFSET (-155)
#endif

namespace {

using wtext = std::basic_string<SQLWCHAR>;

// Invalid input does not fail the conversion. Where znakUtf8 returns 0, one byte is replaced by
// U+FFFD and skipped, so the loop still moves forward.
wtext naUtf16(std::string_view s) {
    wtext w;
    // UTF-16 needs no more units than UTF-8 needs bytes, so this one reservation covers the whole
    // result.
    w.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        char32_t z;
        std::size_t n = znakUtf8(s, i, z);
        if (n == 0) {
            z = 0xFFFD;
            n = 1;
        }
        i += n;
        if (z >= 0x10000) {
            // Characters beyond U+FFFF become a surrogate pair. U+1F600 less 0x10000 is 0xF600;
            // its upper ten bits give 0xD83D and its lower ten bits 0xDE00.
            z -= 0x10000;
            w += static_cast<SQLWCHAR>(0xD800 + (z >> 10));
            w += static_cast<SQLWCHAR>(0xDC00 + (z & 0x3FF));
        } else {
            w += static_cast<SQLWCHAR>(z);
        }
    }
    return w;
}

std::string zUtf16(const SQLWCHAR* w, std::size_t n) {
    std::string s;
    s.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        char32_t z = w[i];
        // A high surrogate is joined only with a low one directly behind it, and the index is
        // checked first so that w[i + 1] stays within n. A surrogate left without a partner
        // becomes U+FFFD, because UTF-8 cannot carry it.
        if (z >= 0xD800 && z < 0xDC00 && i + 1 < n && w[i + 1] >= 0xDC00 && w[i + 1] < 0xE000) {
            z = 0x10000 + ((z - 0xD800) << 10) + (w[i + 1] - 0xDC00);
            ++i;
        } else if (z >= 0xD800 && z < 0xE000) {
            z = 0xFFFD;
        }
        pridejUtf8(s, z);
    }
    return s;
}

// SQL_SUCCESS_WITH_INFO counts as success, and drivers also return it for truncated data. Callers
// whose buffer can be too small therefore have to look at the reported length as well.
bool uspech(SQLRETURN r) { return r == SQL_SUCCESS || r == SQL_SUCCESS_WITH_INFO; }

// The client's messages for a handle, unchanged, joined in the order the client gives them.
std::string diagnostika(SQLSMALLINT typ, SQLHANDLE h, std::string_view nahradni) {
    std::string vysledek;
    // Diagnostic records are numbered from 1. The loop asks for the next one until the call stops
    // succeeding, which is how the end of the list shows itself.
    for (SQLSMALLINT i = 1;; ++i) {
        SQLWCHAR stav[6] = {};
        SQLINTEGER nativni = 0;
        SQLWCHAR zprava[2048] = {};
        SQLSMALLINT delka = 0;
        const SQLRETURN r = SQLGetDiagRecW(typ, h, i, stav, &nativni, zprava,
                                           static_cast<SQLSMALLINT>(std::size(zprava)), &delka);
        if (!uspech(r)) break;
        // For a message that did not fit, the driver reports its full length, which can exceed the
        // buffer. The length is cut to 2047 units, the space left beside the terminator, and a
        // negative length counts as 0.
        const std::size_t n =
            std::min<std::size_t>(static_cast<std::size_t>(std::max<SQLSMALLINT>(delka, 0)),
                                  std::size(zprava) - 1);
        std::string text = zUtf16(zprava, n);
        if (text.empty()) continue;
        if (!vysledek.empty()) vysledek += "; ";
        vysledek += text;
    }
    // The fallback text is used when the handle yields no message, so the caller gets an
    // explanation even from a silent driver.
    return vysledek.empty() ? std::string(nahradni) : vysledek;
}

// Owns an ODBC environment handle. The version has to be set before a connection is allocated or
// drivers are listed from it, hence in the constructor. A failed allocation leaves h null, which
// otevriS tests. It must not be copied, because both copies would free the same handle.
struct prostredi {
    SQLHENV h = SQL_NULL_HENV;
    prostredi() {
        if (uspech(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h)))
            SQLSetEnvAttr(h, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    }
    ~prostredi() {
        if (h != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, h);
    }
};

// Closes a statement's cursor and frees it on every way out.
struct prikaz {
    // Stays null until spust allocates the statement, so leaving a function before that point
    // frees nothing.
    SQLHSTMT h = SQL_NULL_HSTMT;
    ~prikaz() {
        if (h != SQL_NULL_HSTMT) {
            SQLFreeStmt(h, SQL_CLOSE);
            SQLFreeHandle(SQL_HANDLE_STMT, h);
        }
    }
};

// Overwrites a buffer that held the password before it is released.
void vymaz(void* p, std::size_t n) {
    // Ordinary writes to memory that is about to be released may be dropped by the compiler as
    // useless. Writes through a volatile pointer have to be carried out.
    volatile unsigned char* b = static_cast<volatile unsigned char*>(p);
    while (n--) *b++ = 0;
}

}  // namespace

// What one open connection holds. otevriS fills it step by step, and each handle starts out null
// so that a half-built object can be destroyed at whatever step it stopped.
struct spojeni::stav {
    prostredi env;
    SQLHDBC dbc = SQL_NULL_HDBC;
    bool pripojeno = false;
    int limitPrikazu = 15;
    rodinaOvladace rodina = rodinaOvladace::freetds;

    // ODBC wants the connection closed, then its handle freed, and the environment freed last. The
    // destructor body does the first two, and the env member is destroyed only after the body has
    // run, which gives the required order.
    ~stav() {
        if (pripojeno) SQLDisconnect(dbc);
        if (dbc != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    }
};

spojeni::spojeni(std::unique_ptr<stav> s) : s_(std::move(s)) {}
spojeni::spojeni(spojeni&&) noexcept = default;
spojeni& spojeni::operator=(spojeni&&) noexcept = default;
// The destructor is defaulted here, behind the definition of stav, because unique_ptr needs the
// complete type to delete it.
spojeni::~spojeni() = default;

// Recognises FreeTDS by a part of the name in any letter case, so a library path such as
// "/usr/lib/libtdsodbc.so" works too. Every other name is treated as a Microsoft driver, which
// decides the quoting, the keywords and the C type used for text.
rodinaOvladace rodinaZJmena(std::string_view jmeno) {
    const std::string m = malaPismena(jmeno);
    return m.find("freetds") != std::string::npos || m.find("tdsodbc") != std::string::npos
               ? rodinaOvladace::freetds
               : rodinaOvladace::microsoft;
}

ovladac vyberOvladac() {
    // The environment variable overrides the choice on every platform, and an empty one counts as
    // not set. The name is not compared with the installed drivers; a wrong one shows up when the
    // connection is opened.
    if (auto jmeno = platforma::promenna("HALVIDOR_ODBC_DRIVER"); jmeno && !jmeno->empty())
        return {*jmeno, rodinaZJmena(*jmeno)};
#ifdef _WIN32
    // The best SQL Server driver installed, newest first; the old "SQL Server" driver is
    // always there.
    static constexpr std::string_view poradi[] = {
        "ODBC Driver 18 for SQL Server", "ODBC Driver 17 for SQL Server",
        "SQL Server Native Client 11.0", "SQL Server"};
    std::vector<std::string> nainstalovane;
    prostredi env;
    SQLWCHAR popis[512];
    SQLWCHAR atributy[2048];
    SQLSMALLINT dPopis = 0, dAtributy = 0;
    SQLUSMALLINT smer = SQL_FETCH_FIRST;
    // SQLDriversW gives one driver per call: the first call asks for the first entry, later ones
    // for the next, until a call does not succeed. Without an environment handle the very first
    // call fails and the list stays empty.
    while (uspech(SQLDriversW(env.h, smer, popis, 512, &dPopis, atributy, 2048, &dAtributy))) {
        nainstalovane.push_back(zUtf16(popis, std::min<std::size_t>(dPopis, 511)));
        smer = SQL_FETCH_NEXT;
    }
    for (auto jmeno : poradi)
        if (std::find(nainstalovane.begin(), nainstalovane.end(), jmeno) != nainstalovane.end())
            return {std::string(jmeno), rodinaOvladace::microsoft};
    // Reached when none of the preferred names was found, or when the listing failed. The attempt
    // to connect then decides whether this driver exists.
    return {"SQL Server", rodinaOvladace::microsoft};
#else
    return {"FreeTDS", rodinaOvladace::freetds};
#endif
}

// Wraps a value in braces so that a semicolon or an equals sign in it, for instance in a password,
// is not read as connection string syntax. The text in co names the value in the error message,
// which leaves the value itself out.
std::expected<std::string, selhani> vSlozenych(std::string_view hodnota, rodinaOvladace rodina,
                                               std::string_view co) {
    if (rodina == rodinaOvladace::freetds) {
        // FreeTDS ends a braced value at the first "};" and takes everything before it as it
        // stands, doubled braces included; a value holding "};" cannot be passed safely.
        if (hodnota.find("};") != std::string_view::npos)
            return std::unexpected(
                selhani{fmt::format("ovladač FreeTDS neumí předat {} se znaky „}};“", co)});
        return "{" + std::string(hodnota) + "}";
    }
    // For the Microsoft drivers a closing brace inside the value is doubled, so that it does not
    // end the value early: a}b becomes {a}}b}. An opening brace needs no such treatment.
    std::string v = "{";
    for (char c : hodnota) {
        v += c;
        if (c == '}') v += '}';
    }
    v += '}';
    return v;
}

namespace {

// FreeTDS has no notion of "." or "(local)" and wants the port as a keyword of its own.
std::string serverProFreeTds(std::string_view server, std::string& port) {
    std::string_view s = server;
    if (malaPismena(s.substr(0, 4)) == "tcp:") s.remove_prefix(4);
    const std::size_t carka = s.rfind(',');
    if (carka != std::string_view::npos) {
        port = std::string(orezBile(s.substr(carka + 1)));
        s = s.substr(0, carka);
    }
    // Without a backslash, lomitko is npos and substr takes the whole text as the host. The
    // instance keeps its backslash, so it can be put straight behind "localhost".
    const std::size_t lomitko = s.find('\\');
    const std::string_view hostitel = s.substr(0, lomitko);
    const std::string_view instance =
        lomitko == std::string_view::npos ? std::string_view{} : s.substr(lomitko);
    const std::string maly = malaPismena(orezBile(hostitel));
    if (maly == "." || maly == "(local)") return "localhost" + std::string(instance);
    return std::string(s);
}

}  // namespace

std::expected<std::string, selhani> retezecSpojeni(const ovladac& o, const vario& v,
                                                   std::string_view databaze) {
    const rodinaOvladace rodina = o.rodina;
    std::string r;
    std::optional<selhani> chyba;
    // key=value with the value in braces; the first value that cannot be passed stops it all.
    const auto klic = [&](std::string_view k, std::string_view hodnota, std::string_view co) {
        // Once a value has been refused, later calls do nothing. The caller can go through the
        // keys without checking after each one, and the first error is the one reported.
        if (chyba) return;
        auto h = vSlozenych(hodnota, rodina, co);
        if (!h) {
            chyba = h.error();
            return;
        }
        r += k;
        r += '=';
        r += *h;
        r += ';';
    };
    klic("Driver", o.jmeno, "název ovladače");
    if (rodina == rodinaOvladace::freetds) {
        std::string port;
        // serverProFreeTds fills port while the argument is being evaluated, so the test for the
        // Port key has to come after this call.
        klic("Server", serverProFreeTds(v.Server, port), "název serveru");
        if (!port.empty()) klic("Port", port, "port");
        klic("Database", databaze, "název databáze");
        r += "APP=Halvidor;ApplicationIntent=ReadOnly;Encryption=off;TDS_Version=7.4;"
             "ClientCharset=UTF-8;";
    } else {
        klic("Server", v.Server, "název serveru");
        klic("Database", databaze, "název databáze");
        r += "APP=Halvidor;ApplicationIntent=ReadOnly;Encrypt=no;TrustServerCertificate=yes;";
    }
    // An empty account name selects a trusted connection, in which the identity of the running
    // process is used instead of a name and a password.
    if (!v.Uzivatel.empty()) {
        klic("UID", v.Uzivatel, "název účtu");
        klic("PWD", v.Heslo, "heslo");
    } else {
        r += rodina == rodinaOvladace::freetds ? "Trusted_Connection=Yes;" : "Trusted_Connection=yes;";
    }
    if (chyba) {
        vymaz(r.data(), r.size());
        return std::unexpected(*chyba);
    }
    // Every key, the last included, ends with ";": FreeTDS misreads a braced value that ends
    // the string.
    return r;
}

std::expected<spojeni, selhani> otevriS(const vario& v, std::string_view databaze,
                                        const ovladac& o, const limity& l) {
    // Owning the state from the start lets every early return below clean up through its
    // destructor, which frees just the handles obtained so far. Error texts are collected from a
    // handle before that happens.
    auto s = std::make_unique<spojeni::stav>();
    s->limitPrikazu = l.prikaz;
    s->rodina = o.rodina;
    // There is no handle to ask for diagnostics at this point, so the message is fixed.
    if (s->env.h == SQL_NULL_HENV)
        return std::unexpected(selhani{"ODBC: prostředí ovladače nelze vytvořit"});
    if (!uspech(SQLAllocHandle(SQL_HANDLE_DBC, s->env.h, &s->dbc)))
        return std::unexpected(
            selhani{diagnostika(SQL_HANDLE_ENV, s->env.h, "ODBC: spojení nelze vytvořit")});
    // ODBC passes integer attributes in the pointer argument itself, so the number of seconds is
    // cast to a pointer and not stored behind one.
    const auto sekundy = [](int n) { return reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(n)); };
    // The login time-out has to be set before connecting to have an effect. The result is not
    // checked, so a driver that does not support one of these attributes can still connect.
    SQLSetConnectAttrW(s->dbc, SQL_ATTR_LOGIN_TIMEOUT, sekundy(l.prihlaseni), 0);
    SQLSetConnectAttrW(s->dbc, SQL_ATTR_CONNECTION_TIMEOUT, sekundy(l.prihlaseni), 0);

    auto vysledek = retezecSpojeni(o, v, databaze);
    if (!vysledek) return std::unexpected(vysledek.error());
    std::string& retezec = *vysledek;
    // The wide copy has to be made before the narrow text is overwritten with zeros in the next
    // step.
    wtext w = naUtf16(retezec);
    vymaz(retezec.data(), retezec.size());
    // SQL_DRIVER_NOPROMPT makes the driver fail when details are missing instead of opening a
    // dialog. The length passed here counts UTF-16 units, while the overwriting below counts
    // bytes.
    const SQLRETURN r = SQLDriverConnectW(s->dbc, nullptr, w.data(),
                                          static_cast<SQLSMALLINT>(w.size()), nullptr, 0,
                                          nullptr, SQL_DRIVER_NOPROMPT);
    vymaz(w.data(), w.size() * sizeof(SQLWCHAR));
    if (!uspech(r))
        return std::unexpected(
            selhani{diagnostika(SQL_HANDLE_DBC, s->dbc, "ODBC: přihlášení selhalo")});
    // Set only after a successful login, because the destructor of stav disconnects on the
    // strength of this flag.
    s->pripojeno = true;
    return spojeni(std::move(s));
}

std::expected<spojeni, selhani> vario::otevri(std::string_view databaze) const {
    // The login itself is the check that the server answers: it is bounded by the 15 s login
    // time-out, well inside 20 s, and sends no statement of its own.
    return otevriS(*this, databaze, vyberOvladac(), limity{});
}

std::expected<std::string, selhani> textDavky(std::string_view sql,
                                              const std::vector<parametr>& parametry) {
    // Each parameter becomes a variable declared in front of the query and initialised from a
    // marker. A ten-character value named od gives "DECLARE @od varchar(10) = ?; ", after which
    // the query can use @od as often as it likes. The markers stand in the order of parametry, the
    // same order in which spust binds them.
    std::string text(sqlPredpona);
    for (const auto& p : parametry) {
        // Names come from the program's own code; anything else could change the statement.
        const bool platne =
            !p.jmeno.empty() && !std::isdigit(static_cast<unsigned char>(p.jmeno[0])) &&
            std::all_of(p.jmeno.begin(), p.jmeno.end(), [](char c) {
                return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
            });
        // The name is written into the statement text, unlike the value, which travels separately
        // through its marker. That is why one unsuitable name rejects the whole batch.
        if (!platne) return std::unexpected(selhani{"neplatný název parametru " + uvozovky(p.jmeno)});
        text += fmt::format("DECLARE @{} varchar({}) = ?; ", p.jmeno,
                            std::max<std::size_t>(1, p.hodnota.size()));
    }
    text += sql;
    return text;
}

namespace {

// What each result column is read as.
enum class druhSloupce { cele, logicka, real, dvojita, desetinne, binarni, guid, text, datum,
                         casovaZnacka, cas, sPosunem };

struct sloupec {
    druhSloupce druh;
    // Number of decimal places as the driver describes the column. It is filled for each column,
    // but only the reading of desetinne uses it.
    SQLSMALLINT meritko = 0;
    bool pevny = false;  // char and nchar: the server pads them with blanks
};

druhSloupce druhZTypu(SQLSMALLINT typ) {
    switch (typ) {
        case SQL_TINYINT: case SQL_SMALLINT: case SQL_INTEGER: case SQL_BIGINT:
            return druhSloupce::cele;
        case SQL_BIT: return druhSloupce::logicka;
        case SQL_REAL: return druhSloupce::real;
        case SQL_FLOAT: case SQL_DOUBLE: return druhSloupce::dvojita;
        case SQL_DECIMAL: case SQL_NUMERIC: return druhSloupce::desetinne;
        case SQL_BINARY: case SQL_VARBINARY: case SQL_LONGVARBINARY: return druhSloupce::binarni;
        case SQL_GUID: return druhSloupce::guid;
        case SQL_TYPE_DATE: return druhSloupce::datum;
        case SQL_TYPE_TIMESTAMP: case SQL_DATETIME: return druhSloupce::casovaZnacka;
        case SQL_TYPE_TIME: case SQL_SS_TIME2: return druhSloupce::cas;
        case SQL_SS_TIMESTAMPOFFSET: return druhSloupce::sPosunem;
        // Types without a case of their own, the character types among them, are read as text.
        default: return druhSloupce::text;
    }
}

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
    // With scale 2, "-.5" has an empty integer part, which becomes "0", and its decimals "5" are
    // filled up to "50", giving "-0.50". Without a point the decimals start out empty and consist
    // of zeros alone.
    const std::size_t tecka = t.find('.');
    std::string cela(t.substr(0, tecka));
    std::string desetiny =
        tecka == std::string_view::npos ? std::string() : std::string(t.substr(tecka + 1));
    const std::size_t prvni = cela.find_first_not_of('0');
    cela = prvni == std::string::npos ? "0" : cela.substr(prvni);
    // Resizing pads with zeros or cuts digits off without rounding, so the number of decimals
    // comes from the column and not from the driver's text.
    if (meritko > 0) desetiny.resize(static_cast<std::size_t>(meritko), '0');
    else desetiny.clear();
    // A zero loses its minus sign, so "-0.00" is returned as "0.00".
    const bool nula = cela == "0" && desetiny.find_first_not_of('0') == std::string::npos;
    std::string v = (minus && !nula) ? "-" : "";
    v += cela;
    if (!desetiny.empty()) v += "." + desetiny;
    return v;
}

// Reads up to n characters from position od. Characters other than digits are skipped and the end
// of the text stops the loop, so short or empty text gives a smaller number or 0 and no error.
int cislo(std::string_view t, std::size_t od, std::size_t n) {
    int v = 0;
    for (std::size_t i = od; i < od + n && i < t.size(); ++i)
        if (t[i] >= '0' && t[i] <= '9') v = v * 10 + (t[i] - '0');
    return v;
}

// "hh:mm:ss[.fffffff]" from position `od`; returns the position behind it.
std::size_t ctiCas(std::string_view t, std::size_t od, okamzik& o) {
    // The fields are taken from fixed positions, so the hour must have two digits. For text
    // shorter than eight characters the returned position can lie behind its end, and a caller has
    // to compare it with the size before using it.
    o.hodina = cislo(t, od, 2);
    o.minuta = cislo(t, od + 3, 2);
    o.sekunda = cislo(t, od + 6, 2);
    std::size_t i = od + 8;
    if (i < t.size() && t[i] == '.') {
        // The fraction is brought to nanoseconds: .1234567 is read as 1234567 from seven digits
        // and multiplied by ten twice, giving 123456700. Digits after the ninth are passed over
        // but still consumed, so the returned position is right.
        std::int32_t ns = 0;
        int cislic = 0;
        for (++i; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i)
            if (cislic++ < 9) ns = ns * 10 + (t[i] - '0');
        for (; cislic < 9; ++cislic) ns *= 10;
        o.nanosekunda = ns;
    }
    return i;
}

// Turns the columns of the current row into raw values, one SQLGetData target type per
// druhSloupce. It does not own the statement, which has to outlive it. Columns should be read from
// left to right, as the callers do, because not every driver can go back to an earlier one.
class ctenar {
public:
    // FreeTDS is told to speak UTF-8 (ClientCharset), so its text is read as narrow characters;
    // Microsoft's drivers would give the system code page there, so theirs comes as UTF-16.
    ctenar(SQLHSTMT h, rodinaOvladace rodina)
        : h_(h), text_(rodina == rodinaOvladace::freetds ? SQL_C_CHAR : SQL_C_WCHAR) {}

    // Reads one column of the current row; an error is the client's text.
    std::expected<surova, std::string> cti(SQLUSMALLINT i, const sloupec& s) {
        SQLLEN ind = 0;
        SQLRETURN r;
        switch (s.druh) {
            case druhSloupce::cele: {
                SQLBIGINT v = 0;
                r = SQLGetData(h_, i, SQL_C_SBIGINT, &v, sizeof v, &ind);
                if (!uspech(r)) return chyba();
                // For NULL the driver reports only the indicator and leaves v at its initial 0, so
                // without this test NULL would turn into a number. The same holds for the other
                // fixed-size types below.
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
                // Kept as a 32-bit value so that kratkeCislo looks for the shortest digits of a
                // float. Widened to double, 0.1 would be written as 0.10000000149011612.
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
                // Decimals are fetched as characters because a binary floating-point type could
                // not hold them exactly. The normalised text is stored as bajty, like binary
                // columns, and celeCislo depends on that when it looks for whole numbers.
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
                // Shifting writes the lowest byte first whatever the byte order of the machine: a
                // Data1 of 0x01234567 becomes the bytes 67 45 23 01. Data4 is already an array of
                // bytes and is copied as it is.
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
                // ODBC gives the fraction in billionths of a second, so it is already in
                // nanoseconds and needs no scaling.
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
                    // The offset is stored in minutes with its sign: "-05:30" gives 5 * 60 + 30 =
                    // 330 and is saved as -330. The date and time fields are not moved by it.
                    const int minut = cislo(x, k + 1, 2) * 60 + cislo(x, k + 4, 2);
                    o.posun = static_cast<std::int16_t>(x[k] == '-' ? -minut : minut);
                }
                return surova{o};
            }
            case druhSloupce::text: break;
        }
        auto t = textovy(i, text_);
        if (!t) return std::unexpected(t.error());
        if (!*t) return surova{};
        std::string& text = **t;
        if (s.pevny) {
            // Padding is not part of the value.
            const std::string_view orez = orezBile(text);
            // The view points into text, so its distance from the start is worked out before
            // anything is erased. The tail goes first; erasing the front first would shift the
            // characters and make the second position wrong.
            const std::size_t zacatek = static_cast<std::size_t>(orez.data() - text.data());
            text.erase(zacatek + orez.size());
            text.erase(0, zacatek);
        }
        return surova{std::move(text)};
    }

private:
    std::unexpected<std::string> chyba() {
        // The message has to be fetched straight after the failed call, because the next ODBC call
        // on the same handle discards its diagnostics.
        return std::unexpected(diagnostika(SQL_HANDLE_STMT, h_, "ODBC: hodnotu nelze přečíst"));
    }

    // Reads a character or binary value in pieces of any length, straight into the result;
    // nothing for NULL. Wide text comes back as UTF-8.
    std::expected<std::optional<std::string>, std::string> textovy(SQLUSMALLINT i, SQLSMALLINT c) {
        const bool siroky = c == SQL_C_WCHAR;
        const std::size_t znak = siroky ? sizeof(SQLWCHAR) : 1;
        // The driver ends each character piece with a terminator and binary pieces with none. Of
        // the 8192 bytes, a piece can thus carry 8191 bytes of narrow text, 8190 of wide text or
        // 8192 of binary data.
        const std::size_t zakoncovac = c == SQL_C_BINARY ? 0 : znak;
        std::string data;
        char32_t vysoka = 0;  // a high surrogate whose partner is in the next piece
        for (;;) {
            SQLLEN ind = 0;
            SQLRETURN r = SQLGetData(h_, i, c, buf_.data(), static_cast<SQLLEN>(buf_.size()), &ind);
            // Comes when the previous call had already delivered the rest of the value but
            // returned SQL_SUCCESS_WITH_INFO.
            if (r == SQL_NO_DATA) break;
            if (!uspech(r)) return std::unexpected(diagnostika(SQL_HANDLE_STMT, h_, "ODBC: hodnotu nelze přečíst"));
            // An empty optional stands for NULL. An empty value gives an optional holding an empty
            // string, so the two stay apart.
            if (ind == SQL_NULL_DATA) return std::optional<std::string>{};
            std::size_t kus;
            // The indicator tells how much was left before this call. For 10000 bytes of narrow
            // text the first call reports 10000 and 8191 are taken; the second reports 1809, which
            // fits, and returns SQL_SUCCESS.
            if (ind == SQL_NO_TOTAL || static_cast<std::size_t>(ind) + zakoncovac > buf_.size())
                kus = buf_.size() - zakoncovac;  // a truncated piece: more follows
            else
                kus = static_cast<std::size_t>(ind);
            kus -= kus % znak;
            if (siroky)
                pridejUtf16(data, reinterpret_cast<const SQLWCHAR*>(buf_.data()), kus / znak, vysoka);
            else
                data.append(buf_.data(), kus);
            if (r == SQL_SUCCESS) break;
        }
        // The value ended on a high surrogate whose other half did not come, so the replacement
        // character takes its place.
        if (vysoka) pridejUtf8(data, 0xFFFD);
        return std::optional<std::string>{std::move(data)};
    }

    // Appends UTF-16 units as UTF-8, carrying a high surrogate over to the next call.
    static void pridejUtf16(std::string& s, const SQLWCHAR* w, std::size_t n, char32_t& vysoka) {
        for (std::size_t k = 0; k < n; ++k) {
            const char32_t u = w[k];
            // A held high surrogate is settled first. With 0xD83D held, 0xDE00 completes U+1F600.
            // If something else follows, U+FFFD is written for the held unit and the current one
            // goes on to the tests below, since it may itself open a new pair.
            if (vysoka) {
                if (u >= 0xDC00 && u < 0xE000) {
                    pridejUtf8(s, 0x10000 + ((vysoka - 0xD800) << 10) + (u - 0xDC00));
                    vysoka = 0;
                    continue;
                }
                pridejUtf8(s, 0xFFFD);
                vysoka = 0;
            }
            if (u >= 0xD800 && u < 0xDC00)
                vysoka = u;
            else
                pridejUtf8(s, u >= 0xDC00 && u < 0xE000 ? 0xFFFD : u);
        }
    }

    SQLHSTMT h_;
    SQLSMALLINT text_;
    // Reused for every value the reader fetches. Its size decides how many calls a long value
    // takes, not how long a value may be.
    std::string buf_ = std::string(8192, '\0');
};

// Runs the text; afterwards the statement stands on the first result that has columns.
std::expected<void, std::string> spust(spojeni::stav& s, prikaz& p, std::string_view text,
                                       const std::vector<parametr>& parametry,
                                       std::vector<SQLLEN>& delky) {
    if (!uspech(SQLAllocHandle(SQL_HANDLE_STMT, s.dbc, &p.h)))
        return std::unexpected(diagnostika(SQL_HANDLE_DBC, s.dbc, "ODBC: příkaz nelze vytvořit"));
    // The limit is in seconds and comes from the limits given when the connection was opened. ODBC
    // takes 0 as no limit.
    SQLSetStmtAttrW(p.h, SQL_ATTR_QUERY_TIMEOUT,
                    reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(s.limitPrikazu)), 0);
    // Sized once before binding, because the driver keeps the addresses of the elements and
    // resizing would move them. The caller owns the vector so that those addresses stay valid
    // after this function returns.
    delky.assign(parametry.size(), 0);
    for (std::size_t i = 0; i < parametry.size(); ++i) {
        const auto& h = parametry[i].hodnota;
        delky[i] = static_cast<SQLLEN>(h.size());
        // Binding only records pointers; the driver reads the text and its length when the
        // statement is executed, so parametry must stay unchanged until then. An empty value is
        // sent with length 0, which is an empty string and not NULL, while its declared size is at
        // least 1, as in textDavky.
        const SQLRETURN r = SQLBindParameter(
            p.h, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
            std::max<SQLULEN>(1, h.size()), 0, const_cast<char*>(h.data()),
            static_cast<SQLLEN>(h.size()), &delky[i]);
        if (!uspech(r)) return std::unexpected(diagnostika(SQL_HANDLE_STMT, p.h, "ODBC: parametr nelze navázat"));
    }
    wtext w = naUtf16(text);
    SQLRETURN r = SQLExecDirectW(p.h, w.data(), static_cast<SQLINTEGER>(w.size()));
    // SQL_NO_DATA is not a failure here: ODBC returns it for a statement that changed no rows. The
    // loop below then goes on to the next result.
    if (!uspech(r) && r != SQL_NO_DATA)
        return std::unexpected(diagnostika(SQL_HANDLE_STMT, p.h, "ODBC: příkaz selhal"));
    // A batch can produce results without columns, such as row counts, ahead of the query's own.
    // They are passed over here, and an error reported on the way ends the search with its
    // message.
    for (;;) {
        SQLSMALLINT sloupcu = 0;
        if (uspech(SQLNumResultCols(p.h, &sloupcu)) && sloupcu > 0) return {};
        r = SQLMoreResults(p.h);
        if (r == SQL_NO_DATA) return {};
        if (!uspech(r))
            return std::unexpected(diagnostika(SQL_HANDLE_STMT, p.h, "ODBC: příkaz selhal"));
    }
}

std::expected<std::vector<std::pair<std::string, sloupec>>, std::string> popisSloupcu(SQLHSTMT h) {
    SQLSMALLINT n = 0;
    if (!uspech(SQLNumResultCols(h, &n)))
        return std::unexpected(diagnostika(SQL_HANDLE_STMT, h, "ODBC: sloupce nelze přečíst"));
    std::vector<std::pair<std::string, sloupec>> sloupce;
    // ODBC counts columns from 1 while the vector counts from 0, so entry i describes column i +
    // 1. The readers below add the one back.
    for (SQLUSMALLINT i = 1; i <= n; ++i) {
        SQLWCHAR jmeno[512] = {};
        SQLSMALLINT delka = 0, typ = 0, desetin = 0, nullable = 0;
        SQLULEN velikost = 0;
        if (!uspech(SQLDescribeColW(h, i, jmeno, 512, &delka, &typ, &velikost, &desetin, &nullable)))
            return std::unexpected(diagnostika(SQL_HANDLE_STMT, h, "ODBC: sloupce nelze přečíst"));
        // The driver can report a length beyond the buffer for a long name, so it is limited to
        // the 511 units that fit. SQL_CHAR and SQL_WCHAR mark the fixed-length types whose padding
        // cti removes.
        sloupce.push_back({zUtf16(jmeno, std::min<std::size_t>(std::max<SQLSMALLINT>(delka, 0), 511)),
                           sloupec{druhZTypu(typ), desetin, typ == SQL_CHAR || typ == SQL_WCHAR}});
    }
    return sloupce;
}

}  // namespace

std::expected<tabulka, selhaniDotazu> dotaz(spojeni& db, std::string_view sql,
                                            const std::vector<parametr>& parametry) {
    const auto selze = [](std::string zprava) {
        // For failures that return no table at all. The error paths that keep the rows already
        // read build their result themselves.
        return std::unexpected(selhaniDotazu{{std::move(zprava)}, std::nullopt});
    };
    // The text is put together before a statement exists, so a bad parameter name is reported
    // without contacting the server.
    const auto text = textDavky(sql, parametry);
    if (!text) return selze(text.error().zprava);
    auto& s = db.vnitrek();
    prikaz p;
    std::vector<SQLLEN> delky;
    if (auto r = spust(s, p, *text, parametry, delky); !r) return selze(r.error());
    const auto sloupce = popisSloupcu(p.h);
    if (!sloupce) return selze(sloupce.error());

    std::vector<std::string> jmena;
    for (const auto& [jmeno, _] : *sloupce) jmena.push_back(jmeno);
    tabulka t(std::move(jmena));
    // Without columns there is no cursor to fetch from, and SQLFetch would report an error.
    if (sloupce->empty()) return t;
    ctenar c(p.h, s.rodina);
    for (;;) {
        const SQLRETURN r = SQLFetch(p.h);
        if (r == SQL_NO_DATA) break;
        // The message is taken first, then the table is moved into the error so that the caller
        // can still show the rows that arrived.
        if (!uspech(r)) {
            // The server reported an error after rows had come: those rows and the error.
            std::string zprava = diagnostika(SQL_HANDLE_STMT, p.h, "ODBC: čtení řádků selhalo");
            return std::unexpected(selhaniDotazu{{std::move(zprava)}, std::move(t)});
        }
        std::vector<surova> radek;
        radek.reserve(sloupce->size());
        for (std::size_t i = 0; i < sloupce->size(); ++i) {
            auto v = c.cti(static_cast<SQLUSMALLINT>(i + 1), (*sloupce)[i].second);
            // A value that cannot be read ends the query without a table, unlike a failed fetch,
            // which hands over the rows collected before it.
            if (!v) return selze(v.error());
            radek.push_back(std::move(*v));
        }
        t.pridejRadek(std::move(radek));
    }
    // An error the server sends behind the last row comes with the next result.
    const SQLRETURN r = SQLMoreResults(p.h);
    // SQL_NO_DATA is the normal end. A further result that arrives without an error is not read;
    // it is dropped when p closes the statement.
    if (r != SQL_NO_DATA && !uspech(r)) {
        std::string zprava = diagnostika(SQL_HANDLE_STMT, p.h, "ODBC: čtení řádků selhalo");
        return std::unexpected(selhaniDotazu{{std::move(zprava)}, std::move(t)});
    }
    return t;
}

namespace {

// Runs a plain batch and reads its rows as raw values; a row that cannot be read is skipped.
std::expected<std::vector<std::vector<surova>>, std::string> radkyDavky(spojeni& db,
                                                                        std::string_view text) {
    auto& s = db.vnitrek();
    prikaz p;
    std::vector<SQLLEN> delky;
    // The text goes to the server as given, without the prefix and declarations that textDavky
    // adds, so it must not contain parameter markers.
    if (auto r = spust(s, p, text, {}, delky); !r) return std::unexpected(r.error());
    const auto sloupce = popisSloupcu(p.h);
    if (!sloupce) return std::unexpected(sloupce.error());
    std::vector<std::vector<surova>> radky;
    if (sloupce->empty()) return radky;
    ctenar c(p.h, s.rodina);
    while (uspech(SQLFetch(p.h))) {
        std::vector<surova> radek;
        // The first unreadable column stops the row and keeps it out of the result. Rows that are
        // returned therefore have one value for every column, and the callers can rely on
        // positions.
        bool cteny = true;
        for (std::size_t i = 0; i < sloupce->size() && cteny; ++i) {
            auto v = c.cti(static_cast<SQLUSMALLINT>(i + 1), (*sloupce)[i].second);
            if (v) radek.push_back(std::move(*v));
            else cteny = false;
        }
        if (cteny) radky.push_back(std::move(radek));
    }
    return radky;
}

// Accepts integers, bits and decimals without a fraction, so the company queries may return their
// numbers and flags in whichever of these types the server chooses. NULL, text and floating-point
// values give nothing.
std::optional<std::int64_t> celeCislo(const surova& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
    if (const auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
    if (std::holds_alternative<bajty>(v)) {
        // A decimal column: the integer part, when there are no other decimals than zeros.
        const std::string t = hodnota(v);
        std::int64_t n = 0;
        // from_chars stops at the decimal point: "12.00" gives 12 with ".00" left over and is
        // accepted, while "12.50" leaves a digit other than zero and is refused. Empty text or a
        // number beyond 64 bits sets r.ec.
        const auto r = std::from_chars(t.data(), t.data() + t.size(), n);
        const std::string_view zbytek(r.ptr, static_cast<std::size_t>(t.data() + t.size() - r.ptr));
        if (r.ec == std::errc{} &&
            (zbytek.empty() || (zbytek[0] == '.' && zbytek.find_first_not_of('0', 1) == std::string_view::npos)))
            return n;
    }
    return std::nullopt;
}

}  // namespace

std::expected<std::vector<firma>, selhani> vario::firmy() const {
    auto db = otevri("master");
    if (!db) return std::unexpected(db.error());

    std::vector<firma> seznam;
    // An error from this query is not reported, because the register may be missing or closed to
    // this account. The list just stays empty and the catalogue below is tried.
    if (auto registr = radkyDavky(*db, sqlRegistrFirem)) {
        for (const auto& r : *registr) {
            if (r.size() < 4) continue;
            const auto cisloFirmy = celeCislo(r[0]);
            const auto pristup = celeCislo(r[3]);
            const auto* nazev = std::get_if<std::string>(&r[1]);
            const auto* databaze = std::get_if<std::string>(&r[2]);
            // A row counts only with all four values present and of the expected type. If every
            // row is skipped, the list stays empty and the catalogue is used as well.
            if (!cisloFirmy || !pristup || !nazev || !databaze) continue;
            seznam.push_back(firma{*cisloFirmy, std::string(orezBile(*nazev)), hodnota(r[2]),
                                   *pristup == 1});
        }
    }
    if (!seznam.empty()) return seznam;

    // No register, or no access to it: the company databases by their names alone.
    auto katalog = radkyDavky(*db, sqlKatalogFirem);
    // This is the last source, so its error does go to the caller.
    if (!katalog) return std::unexpected(selhani{katalog.error()});
    for (const auto& r : *katalog) {
        if (r.size() < 2) continue;
        const auto* jmeno = std::get_if<std::string>(&r[0]);
        const auto pristup = celeCislo(r[1]);
        if (!jmeno || !pristup) continue;
        const std::string nazevDb = hodnota(r[0]);
        std::int64_t cisloFirmy = 0;
        // The number is read from the fifth character on and must reach the end of the name: an
        // ending of "0012" gives 12, "12a" gives 0. A number too large for 64 bits also leaves 0,
        // as from_chars does not touch the variable then.
        if (nazevDb.size() > 4) {
            const char* z = nazevDb.data() + 4;
            const char* k = nazevDb.data() + nazevDb.size();
            if (std::from_chars(z, k, cisloFirmy).ptr != k) cisloFirmy = 0;
        }
        // The catalogue query supplies only the database name and the access flag, so the company
        // name is left empty.
        seznam.push_back(firma{cisloFirmy, "", nazevDb, *pristup == 1});
    }
    return seznam;
}
