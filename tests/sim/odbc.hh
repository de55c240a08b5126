// SPDX-License-Identifier: GPL-3.0-or-later
// A small unixODBC client for the sample server's tests, used the way the program uses it:
// FreeTDS's driver, a DSN-less connection string, parameters bound as text.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace test {

struct diagnoza {
    std::string Stav;  // SQLSTATE
    SQLINTEGER Cislo = 0;
    std::string Text;
};

std::string retezec(std::uint16_t port, const std::string& databaze, const std::string& uzivatel,
                    const std::string& heslo, const std::string& navic = "");

using bunka = std::optional<std::string>;

struct vysledek {
    SQLRETURN Provedeni = SQL_SUCCESS;  // of SQLExecDirect
    std::vector<std::string> Sloupce;
    std::vector<std::vector<bunka>> Radky;
    std::vector<diagnoza> Chyby;  // of the call that failed, if any
    bool Selhalo = false;
    bool ma(SQLINTEGER cislo) const;
};

class spojeni {
public:
    spojeni();
    ~spojeni();
    spojeni(const spojeni&) = delete;
    spojeni& operator=(const spojeni&) = delete;

    // Connects with SQLDriverConnect; on failure the diagnostics stay in chyby().
    bool pripoj(const std::string& retezec, int casLoginu = 10);
    int casDotazu = 0;  // seconds; 0 waits for ever
    const std::vector<diagnoza>& chyby() const { return chyby_; }
    SQLHDBC dbc() const { return dbc_; }

    // Runs a statement with text parameters (SQL_C_CHAR bound as SQL_VARCHAR of their length)
    // and reads every row as text; a failed fetch keeps the rows read before it. `poRadcich`
    // stops reading after that many rows and closes the cursor.
    vysledek dotaz(const std::string& sql, const std::vector<std::string>& parametry = {},
                   std::optional<std::size_t> poRadcich = std::nullopt);

private:
    SQLHENV env_ = nullptr;
    SQLHDBC dbc_ = nullptr;
    bool pripojeno_ = false;
    std::vector<diagnoza> chyby_;
};

std::vector<diagnoza> diagnozy(SQLSMALLINT typ, SQLHANDLE h);
// Reads one column of the current row as UTF-8 text, however long; nullopt for NULL.
std::optional<std::optional<std::string>> ctiText(SQLHSTMT st, SQLUSMALLINT sloupec);

}  // namespace test
