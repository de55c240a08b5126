// SPDX-License-Identifier: GPL-3.0-or-later
#include "odbc.hh"

#include <fmt/format.h>

namespace test {

// Wraps the ODBC calls into a connection object and a plain result structure. spojeni owns the
// environment and connection handles, and pripoj must succeed before dotaz is called. dotaz gives
// each statement its own handle, binds, executes, reads the column names and then fetches row by
// row, with ctiText reading each cell. When a call fails, its diagnostics are copied out before
// the handle is freed, and the result is marked as failed.
std::string retezec(std::uint16_t port, const std::string& databaze, const std::string& uzivatel,
                    const std::string& heslo, const std::string& navic) {
    return fmt::format(
        "Driver=FreeTDS;Server=127.0.0.1,{};Database={};UID={};PWD={};APP=Halvidor;"
        "ApplicationIntent=ReadOnly;Encryption=request;TDS_Version=7.4;ClientCharset=UTF-8{}",
        port, databaze, uzivatel, heslo, navic);
}

bool vysledek::ma(SQLINTEGER cislo) const {
    for (const auto& d : Chyby)
        if (d.Cislo == cislo) return true;
    return false;
}

std::vector<diagnoza> diagnozy(SQLSMALLINT typ, SQLHANDLE h) {
    std::vector<diagnoza> v;
    // Diagnostic records are numbered from 1, and the call stops succeeding once i is past the
    // last one. A message too long for the buffer is cut but still counts as success.
    for (SQLSMALLINT i = 1;; ++i) {
        SQLCHAR stav[6] = {};
        SQLCHAR text[2048] = {};
        SQLINTEGER cislo = 0;
        SQLSMALLINT delka = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRec(typ, h, i, stav, &cislo, text, sizeof text, &delka)))
            break;
        v.push_back({reinterpret_cast<char*>(stav), cislo, reinterpret_cast<char*>(text)});
    }
    return v;
}

// The outer nullopt means that reading failed, the inner one that the column is NULL; an empty
// string is an ordinary value.
std::optional<std::optional<std::string>> ctiText(SQLHSTMT st, SQLUSMALLINT sloupec) {
    std::string hodnota;
    char buf[4096];
    for (;;) {
        SQLLEN ind = 0;
        const SQLRETURN r = SQLGetData(st, sloupec, SQL_C_CHAR, buf, sizeof buf, &ind);
        // Reached when the previous piece came with SQL_SUCCESS_WITH_INFO although it was the
        // last.
        if (r == SQL_NO_DATA) break;
        if (!SQL_SUCCEEDED(r)) return std::nullopt;
        if (ind == SQL_NULL_DATA) return std::optional<std::string>();
        // With truncation the buffer is full apart from the terminating zero.
        const std::size_t n = ind == SQL_NO_TOTAL || ind >= static_cast<SQLLEN>(sizeof buf)
                                  ? sizeof buf - 1
                                  : static_cast<std::size_t>(ind);
        // `ind` is the length still unread before the call. For 5000 bytes the first call reports
        // 5000 and delivers 4095 plus the zero; the second reports 905 and ends the loop with
        // SQL_SUCCESS.
        hodnota.append(buf, n);
        if (r == SQL_SUCCESS) break;
    }
    return std::optional<std::string>(hodnota);
}

spojeni::spojeni() {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
    // ODBC wants the version declared before a connection handle is allocated from the
    // environment.
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
}

spojeni::~spojeni() {
    // A connection handle cannot be freed while connected, nor the environment while it still has
    // a connection handle, hence this order.
    if (pripojeno_) SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
}

bool spojeni::pripoj(const std::string& r, int casLoginu) {
    // The login timeout works only if set before connecting. ODBC takes integer attributes in the
    // pointer argument itself, hence the cast.
    SQLSetConnectAttr(dbc_, SQL_ATTR_LOGIN_TIMEOUT,
                      reinterpret_cast<SQLPOINTER>(static_cast<SQLLEN>(casLoginu)), 0);
    SQLCHAR ven[1024];
    SQLSMALLINT delka = 0;
    const SQLRETURN v =
        SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(r.c_str())),
                         SQL_NTS, ven, sizeof ven, &delka, SQL_DRIVER_NOPROMPT);
    // Read after a successful login too, so chyby() may hold purely informational messages.
    chyby_ = diagnozy(SQL_HANDLE_DBC, dbc_);
    pripojeno_ = SQL_SUCCEEDED(v);
    return pripojeno_;
}

vysledek spojeni::dotaz(const std::string& sql, const std::vector<std::string>& parametry,
                        std::optional<std::size_t> poRadcich) {
    vysledek v;
    SQLHSTMT st = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st);
    if (casDotazu > 0)
        SQLSetStmtAttr(st, SQL_ATTR_QUERY_TIMEOUT,
                       reinterpret_cast<SQLPOINTER>(static_cast<SQLLEN>(casDotazu)), 0);
    // SQLBindParameter keeps the addresses and reads them only on execution. The vector therefore
    // gets its full size at once, and neither it nor `parametry` may change before SQLExecDirect.
    std::vector<SQLLEN> delky(parametry.size());
    for (std::size_t i = 0; i < parametry.size(); ++i) {
        delky[i] = static_cast<SQLLEN>(parametry[i].size());
        SQLBindParameter(st, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_CHAR,
                         SQL_VARCHAR, parametry[i].size(), 0,
                         const_cast<char*>(parametry[i].data()),
                         static_cast<SQLLEN>(parametry[i].size()), &delky[i]);
    }
    v.Provedeni =
        SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
    if (!SQL_SUCCEEDED(v.Provedeni)) {
        v.Selhalo = true;
        v.Chyby = diagnozy(SQL_HANDLE_STMT, st);
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        return v;
    }
    SQLSMALLINT n = 0;
    SQLNumResultCols(st, &n);
    for (SQLSMALLINT i = 1; i <= n; ++i) {
        SQLCHAR jmeno[256] = {};
        SQLSMALLINT delka = 0, typ = 0, des = 0, null = 0;
        SQLULEN velikost = 0;
        SQLDescribeCol(st, static_cast<SQLUSMALLINT>(i), jmeno, sizeof jmeno, &delka, &typ,
                       &velikost, &des, &null);
        v.Sloupce.emplace_back(reinterpret_cast<char*>(jmeno));
    }
    for (;;) {
        // Checked before the fetch, so a limit of 0 reads no row and a limit of 3 never asks for a
        // fourth.
        if (poRadcich && v.Radky.size() >= *poRadcich) break;
        const SQLRETURN r = SQLFetch(st);
        if (r == SQL_NO_DATA) break;
        if (!SQL_SUCCEEDED(r)) {
            v.Selhalo = true;
            v.Chyby = diagnozy(SQL_HANDLE_STMT, st);
            break;
        }
        std::vector<bunka> radek;
        for (SQLSMALLINT i = 1; i <= n; ++i) {
            // Columns are read in ascending order, because drivers need not support SQLGetData in
            // any other.
            auto t = ctiText(st, static_cast<SQLUSMALLINT>(i));
            if (!t) {
                v.Selhalo = true;
                v.Chyby = diagnozy(SQL_HANDLE_STMT, st);
                break;
            }
            radek.push_back(*t);
        }
        // The break above leaves only the column loop; this one ends the reading and drops the
        // incomplete row.
        if (v.Selhalo) break;
        v.Radky.push_back(std::move(radek));
    }
    if (!v.Selhalo && !poRadcich) {
        // The program reads one result per statement; a second one would be a protocol fault.
        const SQLRETURN r = SQLMoreResults(st);
        // An error that the server sends after the last row also surfaces here, not only a further
        // result.
        if (r != SQL_NO_DATA) {
            v.Selhalo = true;
            v.Chyby = diagnozy(SQL_HANDLE_STMT, st);
            // A further result is no error to the driver and may leave no diagnostics, so a record
            // is made up to explain the failure.
            if (v.Chyby.empty()) v.Chyby.push_back({"", 0, "další výsledek po konci"});
        }
    }
    // Closing the cursor discards the rows left unread when `poRadcich` ended the loop early.
    SQLFreeStmt(st, SQL_CLOSE);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    return v;
}

}  // namespace test
