// SPDX-License-Identifier: GPL-3.0-or-later
// Why something failed, worded for the user. The operating system and the SQL Server driver
// speak English (and the driver's texts differ by driver); the common causes get Czech words in
// front, and the original text follows in parentheses, so nothing they said is lost. One table
// for the transfer core and both front ends, so a cause reads the same wherever it shows.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace zaklad {

// An error of the operating system in Czech: "na disku není místo (No space left on device)".
// The common ones (no space, access denied, not a folder, not found, read-only, too large, a
// pipe nobody reads, a name that is taken) are recognised by their code, also Windows' own
// codes; any other keeps the system's text alone.
std::string textChyby(std::error_code e);
// The same for an errno value; 0 counts as an input/output error.
std::string textChybyErrno(int cislo);

// The kinds of failure a SQL Server driver reports that the user can do something about.
enum class druhChybySql {
    jiny,             // not recognised
    prihlaseni,       // the server refused the login (18456)
    databaze,         // the login may not open the database, or there is none (4060)
    casovyLimit,      // the server did not answer in time
    serverNenalezen,  // no server at that name or port, or it refuses connections
    sit,              // the connection broke off
};

struct pricinaSql {
    druhChybySql druh = druhChybySql::jiny;
    std::string text;  // Czech words and the driver's text in parentheses; unrecognised: as given
};

// Recognises the driver's text (FreeTDS or Microsoft's drivers, several diagnostic records
// joined with "; ") and words it. The database kind wins over the refused login that drivers
// report with it, a server that cannot be reached over the time-out that comes with it.
pricinaSql rozpoznejChybuSql(std::string_view text);

// The connection help ("Zkoušeno TCP/IP, …") fits every failure to connect but a refused login
// and a database the login may not open, where the server was reached.
bool radaPripojeniPlati(druhChybySql druh);

}  // namespace zaklad
