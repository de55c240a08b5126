// SPDX-License-Identifier: GPL-3.0-or-later
// ODBC connection rules: which driver, how each driver family wants its connection string
// (keywords, quoting, the server's form), and opening a connection; also the UTF-16 text and
// the diagnostics the other two files of the adapter share.
#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "odbc_impl.hh"
#include "platforma.hh"
#include "utf8.hh"

namespace sql {

using namespace zaklad;

// Converts UTF-8 to UTF-16. A byte that znakUtf8 cannot decode becomes U+FFFD and the loop moves
// on by one byte, so bad input neither stops the conversion nor loops for ever.
wtext naUtf16(std::string_view s) {
    wtext w;
    // No UTF-8 sequence needs more UTF-16 units than it has bytes, so the buffer does not move
    // while it grows. otevriS relies on that: wiping the final buffer is enough only if no earlier
    // copy of the password was left behind.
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
            // Beyond U+FFFF a surrogate pair is needed. U+1F600 leaves 0xF600, whose upper bits
            // 0x3D give 0xD83D and whose lower ten bits 0x200 give 0xDE00.
            z -= 0x10000;
            w += static_cast<SQLWCHAR>(0xD800 + (z >> 10));
            w += static_cast<SQLWCHAR>(0xDC00 + (z & 0x3FF));
        } else {
            w += static_cast<SQLWCHAR>(z);
        }
    }
    return w;
}

// Converts exactly `n` units and looks for no terminator, so callers must clamp lengths a driver
// reports to their buffer.
std::string zUtf16(const SQLWCHAR* w, std::size_t n) {
    std::string s;
    s.reserve(n);
    dekoderUtf16 d(s);
    for (std::size_t i = 0; i < n; ++i) d.pridej(static_cast<char16_t>(w[i]));
    d.dokonci();
    return s;
}

std::string diagnostika(SQLSMALLINT typ, SQLHANDLE h, std::string_view nahradni) {
    std::string vysledek;
    for (SQLSMALLINT i = 1;; ++i) {
        SQLWCHAR stav[6] = {};
        SQLINTEGER nativni = 0;
        SQLWCHAR zprava[2048] = {};
        SQLSMALLINT delka = 0;
        const SQLRETURN r = SQLGetDiagRecW(typ, h, i, stav, &nativni, zprava,
                                           static_cast<SQLSMALLINT>(std::size(zprava)), &delka);
        if (!uspech(r)) break;
        const std::size_t n = std::min<std::size_t>(
            static_cast<std::size_t>(std::max<SQLSMALLINT>(delka, 0)), std::size(zprava) - 1);
        std::string text = zUtf16(zprava, n);
        if (text.empty()) continue;
        if (!vysledek.empty()) vysledek += "; ";
        vysledek += text;
    }
    return vysledek.empty() ? std::string(nahradni) : vysledek;
}

void vymaz(void* p, std::size_t n) {
    // The volatile writes keep the compiler from dropping them as dead stores to a buffer about to
    // be released.
    volatile unsigned char* b = static_cast<volatile unsigned char*>(p);
    while (n--) *b++ = 0;
}

spojeni::spojeni(std::unique_ptr<stav> s) : s_(std::move(s)) {}
spojeni::spojeni(spojeni&&) noexcept = default;
spojeni& spojeni::operator=(spojeni&&) noexcept = default;
// Defined here because unique_ptr needs the complete `stav` to delete it. The body of ~stav
// disconnects and frees the connection; its member `env` goes afterwards, the order ODBC requires.
spojeni::~spojeni() = default;

spojeni::stav& vnitrek(spojeni& db) {
    return *db.s_;
}

// Looks for the two FreeTDS names regardless of case; whatever matches neither counts as
// Microsoft's.
rodinaOvladace rodinaZJmena(std::string_view jmeno) {
    const std::string m = malaPismena(jmeno);
    return m.find("freetds") != std::string::npos || m.find("tdsodbc") != std::string::npos
               ? rodinaOvladace::freetds
               : rodinaOvladace::microsoft;
}

// Looks up the library registered for a driver name under "Driver" in odbcinst.ini. An empty
// result means none was found, and rodinaZKnihovny then judges by the name.
std::string knihovnaOvladace(std::string_view jmeno) {
    if (jmeno.empty()) return {};
    const wtext sekce = naUtf16(jmeno), klic = naUtf16("Driver"), zadna = naUtf16(""),
                soubor = naUtf16("odbcinst.ini");
    SQLWCHAR cesta[1024] = {};
    const int n = SQLGetPrivateProfileStringW(sekce.c_str(), klic.c_str(), zadna.c_str(), cesta,
                                              static_cast<int>(std::size(cesta)), soubor.c_str());
    if (n <= 0) return {};
    std::size_t delka = 0;
    while (delka + 1 < std::size(cesta) && cesta[delka] != 0) ++delka;
    return std::string(orezBile(zUtf16(cesta, delka)));
}

rodinaOvladace rodinaZKnihovny(std::string_view knihovna, std::string_view jmeno) {
    if (knihovna.empty()) return rodinaZJmena(jmeno);
    const std::size_t lomitko = knihovna.find_last_of("/\\");
    return rodinaZJmena(lomitko == std::string_view::npos ? knihovna
                                                          : knihovna.substr(lomitko + 1));
}

ovladac vyberOvladac() {
    if (auto jmeno = platforma::promenna("HALVIDOR_ODBC_DRIVER"); jmeno && !jmeno->empty())
        return {*jmeno, rodinaZKnihovny(knihovnaOvladace(*jmeno), *jmeno)};
#ifdef _WIN32
    // The best SQL Server driver installed, newest first; the old "SQL Server" driver is
    // always there.
    static constexpr std::string_view poradi[] = {"ODBC Driver 18 for SQL Server",
                                                  "ODBC Driver 17 for SQL Server",
                                                  "SQL Server Native Client 11.0", "SQL Server"};
    std::vector<std::string> nainstalovane;
    prostredi env;
    SQLWCHAR popis[512];
    SQLWCHAR atributy[2048];
    SQLSMALLINT dPopis = 0, dAtributy = 0;
    SQLUSMALLINT smer = SQL_FETCH_FIRST;
    while (uspech(SQLDriversW(env.h, smer, popis, 512, &dPopis, atributy, 2048, &dAtributy))) {
        nainstalovane.push_back(zUtf16(popis, std::min<std::size_t>(dPopis, 511)));
        smer = SQL_FETCH_NEXT;
    }
    const auto je = [&](std::string_view jmeno) {
        return std::find(nainstalovane.begin(), nainstalovane.end(), jmeno) != nainstalovane.end();
    };
    for (auto jmeno : poradi)
        if (je(jmeno)) return {std::string(jmeno), rodinaOvladace::microsoft};
    // Without any of Microsoft's drivers (Wine lists the host's unixODBC drivers) FreeTDS
    // serves where it is installed.
    if (je("FreeTDS")) return {"FreeTDS", rodinaOvladace::freetds};
    return {"SQL Server", rodinaOvladace::microsoft};
#else
    return {"FreeTDS", rodinaOvladace::freetds};
#endif
}

// Puts a value in braces the way the driver family reads it. The error names the value only by
// `co`, so a password does not get into a message.
std::expected<std::string, selhani> vSlozenych(std::string_view hodnota, rodinaOvladace rodina,
                                               std::string_view co) {
    if (rodina == rodinaOvladace::freetds) {
        // FreeTDS ends a braced value at the first "};" and takes everything before it as it
        // stands, doubled braces included; a value holding "};" cannot be passed safely.
        if (hodnota.find("};") != std::string_view::npos)
            return std::unexpected(
                selhani{fmt::format("ovladač FreeTDS neumí předat {} se znaky „}};“", co)});
        // A closing brace at the end is fine: "ab}" becomes "{ab}}", and with the ";" behind it
        // the first "};" starts at the second brace, which leaves "ab}".
        return "{" + std::string(hodnota) + "}";
    }
    // Microsoft's drivers read a doubled closing brace as one: "a}b" is sent as "{a}}b}".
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
    // For example "tcp:.\SQL,1433" loses its prefix, sets `port` to "1433" and returns
    // "localhost\SQL". Without a comma `port` is left as it was.
    std::string_view s = server;
    if (malaPismena(s.substr(0, 4)) == "tcp:") s.remove_prefix(4);
    const std::size_t carka = s.rfind(',');
    if (carka != std::string_view::npos) {
        port = std::string(orezBile(s.substr(carka + 1)));
        s = s.substr(0, carka);
    }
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
        klic("Server", serverProFreeTds(v.Server, port), "název serveru");
        if (!port.empty()) klic("Port", port, "port");
        klic("Database", databaze, "název databáze");
        // "request" declares ENCRYPT_OFF, as Microsoft's drivers do with Encrypt=no: the login
        // goes in TLS wherever the server can, the whole session where it insists. "off" would
        // declare that the client cannot encrypt at all: the password in clear, and a server
        // that forces encryption out of reach. FreeTDS validates no certificate unless given
        // a CA file, which the string never names.
        r += "APP=Halvidor;ApplicationIntent=ReadOnly;Encryption=request;TDS_Version=7.4;"
             "ClientCharset=UTF-8;";
    } else {
        klic("Server", v.Server, "název serveru");
        klic("Database", databaze, "název databáze");
        r += "APP=Halvidor;ApplicationIntent=ReadOnly;Encrypt=no;TrustServerCertificate=yes;";
    }
    if (!v.Uzivatel.empty()) {
        klic("UID", v.Uzivatel, "název účtu");
        klic("PWD", v.Heslo, "heslo");
    } else {
        r += rodina == rodinaOvladace::freetds ? "Trusted_Connection=Yes;"
                                               : "Trusted_Connection=yes;";
    }
    if (chyba) {
        vymaz(r.data(), r.size());
        return std::unexpected(*chyba);
    }
    // Every key, the last included, ends with ";": FreeTDS misreads a braced value that ends
    // the string.
    return r;
}

std::expected<spojeni, selhani> otevriS(const vario& v, std::string_view databaze, const ovladac& o,
                                        const limity& l) {
    auto s = std::make_unique<spojeni::stav>();
    s->limitPrikazu = l.prikaz;
    s->rodina = o.rodina;
    if (s->env.h == SQL_NULL_HENV)
        return std::unexpected(selhani{"ODBC: prostředí ovladače nelze vytvořit"});
    if (!uspech(SQLAllocHandle(SQL_HANDLE_DBC, s->env.h, &s->dbc)))
        return std::unexpected(
            selhani{diagnostika(SQL_HANDLE_ENV, s->env.h, "ODBC: spojení nelze vytvořit")});
    const auto sekundy = [](int n) {
        return reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(n));
    };
    SQLSetConnectAttrW(s->dbc, SQL_ATTR_LOGIN_TIMEOUT, sekundy(l.prihlaseni), 0);
    SQLSetConnectAttrW(s->dbc, SQL_ATTR_CONNECTION_TIMEOUT, sekundy(l.prihlaseni), 0);

    auto vysledek = retezecSpojeni(o, v, databaze);
    if (!vysledek) return std::unexpected(vysledek.error());
    std::string& retezec = *vysledek;
    wtext w = naUtf16(retezec);
    vymaz(retezec.data(), retezec.size());
    const SQLRETURN r =
        SQLDriverConnectW(s->dbc, nullptr, w.data(), static_cast<SQLSMALLINT>(w.size()), nullptr, 0,
                          nullptr, SQL_DRIVER_NOPROMPT);
    vymaz(w.data(), w.size() * sizeof(SQLWCHAR));
    if (!uspech(r))
        return std::unexpected(
            selhani{diagnostika(SQL_HANDLE_DBC, s->dbc, "ODBC: přihlášení selhalo")});
    s->pripojeno = true;
    return spojeni(std::move(s));
}

// The driver is chosen anew for each connection, so a changed driver setting applies from the next
// opening.
std::expected<spojeni, selhani> vario::otevri(std::string_view databaze) const {
    // The login itself is the check that the server answers: it is bounded by the 15 s login
    // time-out, well inside 20 s, and sends no statement of its own.
    return otevriS(*this, databaze, vyberOvladac(), limity{});
}

}  // namespace sql
