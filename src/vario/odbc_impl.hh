// SPDX-License-Identifier: GPL-3.0-or-later
// The ODBC adapter, the only place that talks to SQL Server, is three files: the connection
// rules (odbc_spojeni.cc), reading values (odbc_hodnoty.cc), and running statements with the
// company list (odbc_prikazy.cc). This header holds what they share; nothing else includes it.
//
// Text crosses ODBC as UTF-16 (the wide API) in both directions, so the connection string,
// Czech column values and the client's messages survive whatever the system code page is.
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif
#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vario_impl.hh"

// SQL Server's own types, as its drivers and FreeTDS report them.
#ifndef SQL_SS_TIME2
#define SQL_SS_TIME2 (-154)
#endif
#ifndef SQL_SS_TIMESTAMPOFFSET
#define SQL_SS_TIMESTAMPOFFSET (-155)
#endif

namespace sql {

using wtext = std::basic_string<SQLWCHAR>;
wtext naUtf16(std::string_view s);
std::string zUtf16(const SQLWCHAR* w, std::size_t n);

inline bool uspech(SQLRETURN r) {
    return r == SQL_SUCCESS || r == SQL_SUCCESS_WITH_INFO;
}

// The client's messages for a handle, unchanged, joined in the order the client gives them;
// `nahradni` when it gives none.
std::string diagnostika(SQLSMALLINT typ, SQLHANDLE h, std::string_view nahradni);

// Overwrites a buffer that held the password before it is released.
void vymaz(void* p, std::size_t n);

struct prostredi {
    SQLHENV h = SQL_NULL_HENV;
    prostredi() {
        if (uspech(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h)))
            SQLSetEnvAttr(h, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    }
    ~prostredi() {
        if (h != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, h);
    }
    prostredi(const prostredi&) = delete;
    prostredi& operator=(const prostredi&) = delete;
};

// Closes a statement's cursor and frees it on every way out.
struct prikaz {
    SQLHSTMT h = SQL_NULL_HSTMT;
    prikaz() = default;
    ~prikaz() {
        if (h != SQL_NULL_HSTMT) {
            SQLFreeStmt(h, SQL_CLOSE);
            SQLFreeHandle(SQL_HANDLE_STMT, h);
        }
    }
    prikaz(const prikaz&) = delete;
    prikaz& operator=(const prikaz&) = delete;
};

// What each result column is read as.
enum class druhSloupce {
    cele,
    logicka,
    real,
    dvojita,
    desetinne,
    binarni,
    guid,
    text,
    datum,
    casovaZnacka,
    cas,
    sPosunem
};

struct sloupec {
    druhSloupce druh;
    SQLSMALLINT meritko = 0;
    bool pevny = false;  // char and nchar: the server pads them with blanks
};

druhSloupce druhZTypu(SQLSMALLINT typ);

// Reads the columns of the current row of a statement as raw values.
class ctenar {
public:
    ctenar(SQLHSTMT h, rodinaOvladace rodina);

    // Reads one column of the current row; an error is the client's text.
    std::expected<surova, std::string> cti(SQLUSMALLINT i, const sloupec& s);

private:
    std::unexpected<std::string> chyba();
    std::expected<std::optional<std::string>, std::string> textovy(SQLUSMALLINT i, SQLSMALLINT c);

    SQLHSTMT h_;
    SQLSMALLINT text_;
    std::string buf_ = std::string(8192, '\0');
};

struct spojeni::stav {
    prostredi env;
    SQLHDBC dbc = SQL_NULL_HDBC;
    bool pripojeno = false;
    int limitPrikazu = 15;
    rodinaOvladace rodina = rodinaOvladace::freetds;

    ~stav() {
        if (pripojeno) SQLDisconnect(dbc);
        if (dbc != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    }
};

// The handles behind an open connection.
spojeni::stav& vnitrek(spojeni& db);

}  // namespace sql
