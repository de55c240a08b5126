// SPDX-License-Identifier: GPL-3.0-or-later
// Running statements: the batch text with its parameters, the query runner, and the company
// list with its catalogue fall-back.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

#include <fmt/format.h>

#include "dotazy.hh"
#include "odbc_impl.hh"
#include "utf8.hh"

namespace sql {

using namespace zaklad;

// Builds one batch: the prefix, a DECLARE with a ? marker for each parameter, then the statement.
// The markers stand in the order of `parametry`, the order in which spust binds the values, so
// both must walk the same list. Because the value lands in a variable, the statement may use @name
// several times while it is bound once.
std::expected<std::string, selhani> textDavky(std::string_view sql,
                                              const std::vector<parametr>& parametry) {
    std::string text(sqlPredpona);
    for (const auto& p : parametry) {
        // Names come from the program's own code; anything else could change the statement.
        const bool platne = !p.jmeno.empty() &&
                            !std::isdigit(static_cast<unsigned char>(p.jmeno[0])) &&
                            std::all_of(p.jmeno.begin(), p.jmeno.end(), [](char c) {
                                return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
                            });
        if (!platne)
            return std::unexpected(selhani{"neplatný název parametru " + uvozovky(p.jmeno)});
        // The declared length is the value's size in bytes, but at least 1, as varchar(0) is not
        // valid. A parameter `od` holding 20240101 gives "DECLARE @od varchar(8) = ?; ".
        text += fmt::format("DECLARE @{} varchar({}) = ?; ", p.jmeno,
                            std::max<std::size_t>(1, p.hodnota.size()));
    }
    text += sql;
    return text;
}

namespace {

// Runs the text; afterwards the statement stands on the first result that has columns.
std::expected<void, std::string> spust(spojeni::stav& s, prikaz& p, std::string_view text,
                                       const std::vector<parametr>& parametry,
                                       std::vector<SQLLEN>& delky) {
    // From here `p` owns the statement handle, so each early return below still frees it.
    if (!uspech(SQLAllocHandle(SQL_HANDLE_STMT, s.dbc, &p.h)))
        return std::unexpected(diagnostika(SQL_HANDLE_DBC, s.dbc, "ODBC: příkaz nelze vytvořit"));
    SQLSetStmtAttrW(p.h, SQL_ATTR_QUERY_TIMEOUT,
                    reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(s.limitPrikazu)), 0);
    // Sized once before binding: the driver keeps the address of each element and reads it at
    // execution, so the vector must not grow or move in between.
    delky.assign(parametry.size(), 0);
    for (std::size_t i = 0; i < parametry.size(); ++i) {
        // Binding stores only a pointer to this text, so `parametry` must stay unchanged until
        // SQLExecDirectW has run.
        const auto& h = parametry[i].hodnota;
        delky[i] = static_cast<SQLLEN>(h.size());
        // ODBC counts parameters from 1. An empty value is bound with column size 1 but length 0,
        // so it arrives as empty text and not as NULL.
        const SQLRETURN r =
            SQLBindParameter(p.h, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_CHAR,
                             SQL_VARCHAR, std::max<SQLULEN>(1, h.size()), 0,
                             const_cast<char*>(h.data()), static_cast<SQLLEN>(h.size()), &delky[i]);
        if (!uspech(r))
            return std::unexpected(
                diagnostika(SQL_HANDLE_STMT, p.h, "ODBC: parametr nelze navázat"));
    }
    wtext w = naUtf16(text);
    SQLRETURN r = SQLExecDirectW(p.h, w.data(), static_cast<SQLINTEGER>(w.size()));
    // SQL_NO_DATA is no failure here: ODBC returns it for an update or delete that touched no row.
    if (!uspech(r) && r != SQL_NO_DATA)
        return std::unexpected(diagnostika(SQL_HANDLE_STMT, p.h, "ODBC: příkaz selhal"));
    // Results without columns, such as row counts, are passed over until one with columns turns
    // up. Running out of results also counts as success, and an error met on the way ends the
    // search.
    for (;;) {
        SQLSMALLINT sloupcu = 0;
        if (uspech(SQLNumResultCols(p.h, &sloupcu)) && sloupcu > 0) return {};
        r = SQLMoreResults(p.h);
        if (r == SQL_NO_DATA) return {};
        if (!uspech(r))
            return std::unexpected(diagnostika(SQL_HANDLE_STMT, p.h, "ODBC: příkaz selhal"));
    }
}

// Describes the columns in server order, so element i of the result belongs to ODBC column i + 1;
// both readers below rely on that shift.
std::expected<std::vector<std::pair<std::string, sloupec>>, std::string> popisSloupcu(SQLHSTMT h) {
    SQLSMALLINT n = 0;
    if (!uspech(SQLNumResultCols(h, &n)))
        return std::unexpected(diagnostika(SQL_HANDLE_STMT, h, "ODBC: sloupce nelze přečíst"));
    std::vector<std::pair<std::string, sloupec>> sloupce;
    for (SQLUSMALLINT i = 1; i <= n; ++i) {
        SQLWCHAR jmeno[512] = {};
        SQLSMALLINT delka = 0, typ = 0, desetin = 0, nullable = 0;
        SQLULEN velikost = 0;
        if (!uspech(
                SQLDescribeColW(h, i, jmeno, 512, &delka, &typ, &velikost, &desetin, &nullable)))
            return std::unexpected(diagnostika(SQL_HANDLE_STMT, h, "ODBC: sloupce nelze přečíst"));
        // `delka` is the full length of the name even when the buffer cut it, so it is held to the
        // 511 characters that fit before the terminator: a reported 600 becomes 511. Only char and
        // nchar are marked as padded; varchar text keeps its blanks.
        sloupce.push_back(
            {zUtf16(jmeno, std::min<std::size_t>(std::max<SQLSMALLINT>(delka, 0), 511)),
             sloupec{druhZTypu(typ), desetin, typ == SQL_CHAR || typ == SQL_WCHAR}});
    }
    return sloupce;
}

}  // namespace

// Builds the batch, runs it, describes the columns, then fetches row by row into the table.
// Failures before the first fetch carry no table; a failed fetch, or an error behind the last row,
// hands over the rows read so far.
std::expected<tabulka, selhaniDotazu> dotaz(spojeni& db, std::string_view sql,
                                            const std::vector<parametr>& parametry) {
    const auto selze = [](std::string zprava) {
        return std::unexpected(selhaniDotazu{{std::move(zprava)}, std::nullopt});
    };
    const auto text = textDavky(sql, parametry);
    if (!text) return selze(text.error().zprava);
    auto& s = vnitrek(db);
    prikaz p;
    std::vector<SQLLEN> delky;
    if (auto r = spust(s, p, *text, parametry, delky); !r) return selze(r.error());
    const auto sloupce = popisSloupcu(p.h);
    if (!sloupce) return selze(sloupce.error());

    std::vector<std::string> jmena;
    for (const auto& [jmeno, _] : *sloupce) jmena.push_back(jmeno);
    tabulka t(std::move(jmena));
    // With no columns there is no cursor to fetch from, so the empty table is the whole result.
    if (sloupce->empty()) return t;
    ctenar c(p.h, s.rodina);
    std::vector<surova> radek;
    radek.reserve(sloupce->size());
    for (;;) {
        const SQLRETURN r = SQLFetch(p.h);
        if (r == SQL_NO_DATA) break;
        if (!uspech(r)) {
            // The server reported an error after rows had come: those rows and the error.
            std::string zprava = diagnostika(SQL_HANDLE_STMT, p.h, "ODBC: čtení řádků selhalo");
            return std::unexpected(selhaniDotazu{{std::move(zprava)}, std::move(t)});
        }
        // One vector serves all rows; clearing it keeps its capacity, and pridejRadek must find
        // exactly this row's values in column order.
        radek.clear();
        for (std::size_t i = 0; i < sloupce->size(); ++i) {
            auto v = c.cti(static_cast<SQLUSMALLINT>(i + 1), (*sloupce)[i].second);
            // A value that cannot be read fails the whole query and drops the rows already read,
            // unlike a failed fetch, which returns them.
            if (!v) return selze(v.error());
            radek.push_back(std::move(*v));
        }
        t.pridejRadek(radek);
    }
    // An error the server sends behind the last row comes with the next result.
    const SQLRETURN r = SQLMoreResults(p.h);
    // SQL_NO_DATA is the normal end. If another result follows successfully it is not read: the
    // table holds the first result with columns only.
    if (r != SQL_NO_DATA && !uspech(r)) {
        std::string zprava = diagnostika(SQL_HANDLE_STMT, p.h, "ODBC: čtení řádků selhalo");
        return std::unexpected(selhaniDotazu{{std::move(zprava)}, std::move(t)});
    }
    return t;
}

namespace {

// Runs a plain batch and reads its rows as raw values. A row whose values cannot be read is
// skipped; a fetch that fails is an error.
std::expected<std::vector<std::vector<surova>>, std::string> radkyDavky(spojeni& db,
                                                                        std::string_view text) {
    auto& s = vnitrek(db);
    prikaz p;
    std::vector<SQLLEN> delky;
    // The text goes out as it stands, without the prefix and declarations of textDavky, and with
    // nothing to bind.
    if (auto r = spust(s, p, text, {}, delky); !r) return std::unexpected(r.error());
    const auto sloupce = popisSloupcu(p.h);
    if (!sloupce) return std::unexpected(sloupce.error());
    std::vector<std::vector<surova>> radky;
    if (sloupce->empty()) return radky;
    ctenar c(p.h, s.rodina);
    const auto chybaCteni = [&] {
        return std::unexpected(diagnostika(SQL_HANDLE_STMT, p.h, "ODBC: čtení řádků selhalo"));
    };
    for (;;) {
        const SQLRETURN r = SQLFetch(p.h);
        if (r == SQL_NO_DATA) break;
        // A failed fetch loses every row behind it, so it is no unreadable row to skip.
        if (!uspech(r)) return chybaCteni();
        std::vector<surova> radek;
        // The first unreadable value stops the row and discards it whole, so a row that is kept
        // has one value per column.
        bool cteny = true;
        for (std::size_t i = 0; i < sloupce->size() && cteny; ++i) {
            auto v = c.cti(static_cast<SQLUSMALLINT>(i + 1), (*sloupce)[i].second);
            if (v)
                radek.push_back(std::move(*v));
            else
                cteny = false;
        }
        if (cteny) radky.push_back(std::move(radek));
    }
    // An error the server sends behind the last row comes with the next result.
    if (const SQLRETURN r = SQLMoreResults(p.h); r != SQL_NO_DATA && !uspech(r))
        return chybaCteni();
    return radky;
}

// Accepts integers, bits and decimals with a zero fraction; NULL, text, real and float give
// nothing, which makes firmy skip the row.
std::optional<std::int64_t> celeCislo(const surova& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
    if (const auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
    if (std::holds_alternative<bajty>(v)) {
        // A decimal column: the integer part, when there are no other decimals than zeros.
        const std::string t = hodnota(v);
        std::int64_t n = 0;
        const auto r = std::from_chars(t.data(), t.data() + t.size(), n);
        const std::string_view zbytek(r.ptr, static_cast<std::size_t>(t.data() + t.size() - r.ptr));
        // Parsing stops at the decimal point and the rest must be only zeros: "12.00" leaves ".00"
        // and gives 12, while "12.50" gives nothing. A number too large for 64 bits fails through
        // `ec`.
        if (r.ec == std::errc{} &&
            (zbytek.empty() ||
             (zbytek[0] == '.' && zbytek.find_first_not_of('0', 1) == std::string_view::npos)))
            return n;
    }
    return std::nullopt;
}

}  // namespace

// Tries the register first and the catalogue second, both over one connection to master. Only a
// failure to open or of the catalogue reaches the caller.
std::expected<std::vector<firma>, selhani> vario::firmy() const {
    auto db = otevri("master");
    if (!db) return std::unexpected(db.error());

    std::vector<firma> seznam;
    // An error of the register is dropped here on purpose; the list stays empty and the catalogue
    // is asked instead.
    if (auto registr = radkyDavky(*db, sqlRegistrFirem)) {
        for (const auto& r : *registr) {
            if (r.size() < 4) continue;
            const auto cisloFirmy = celeCislo(r[0]);
            const auto pristup = celeCislo(r[3]);
            const auto* nazev = std::get_if<std::string>(&r[1]);
            const auto* databaze = std::get_if<std::string>(&r[2]);
            // A NULL or a value of an unexpected type in one of the four columns drops that
            // company alone, not the list.
            if (!cisloFirmy || !pristup || !nazev || !databaze) continue;
            seznam.push_back(
                firma{*cisloFirmy, std::string(orezBile(*nazev)), hodnota(r[2]), *pristup == 1});
        }
    }
    // The catalogue is also used when the register was read but gave no usable row.
    if (!seznam.empty()) return seznam;

    // No register, or no access to it: the company databases by their names alone.
    auto katalog = radkyDavky(*db, sqlKatalogFirem);
    if (!katalog) return std::unexpected(selhani{katalog.error()});
    for (const auto& r : *katalog) {
        if (r.size() < 2) continue;
        const auto* jmeno = std::get_if<std::string>(&r[0]);
        const auto pristup = celeCislo(r[1]);
        if (!jmeno || !pristup) continue;
        const std::string nazevDb = hodnota(r[0]);
        std::int64_t cisloFirmy = 0;
        // The number is what follows the first four characters: Data0001 gives 1. The digits must
        // reach the end of the name, so Data12ab gives 0, as does a name of four characters or
        // fewer; such a database is still listed.
        if (nazevDb.size() > 4) {
            const char* z = nazevDb.data() + 4;
            const char* k = nazevDb.data() + nazevDb.size();
            if (std::from_chars(z, k, cisloFirmy).ptr != k) cisloFirmy = 0;
        }
        seznam.push_back(firma{cisloFirmy, "", nazevDb, *pristup == 1});
    }
    return seznam;
}

}  // namespace sql
