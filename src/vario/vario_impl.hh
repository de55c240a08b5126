// SPDX-License-Identifier: GPL-3.0-or-later
// Internals of the database layer that tests reach directly.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vario.hh"

namespace sql {

// Driver families differ in their keywords, and FreeTDS silently ignores the ones it does not
// know: with "user id" it would never even log in.
enum class rodinaOvladace { freetds, microsoft };

struct ovladac {
    std::string jmeno;
    rodinaOvladace rodina = rodinaOvladace::freetds;
};

// The ODBC driver to use: HALVIDOR_ODBC_DRIVER when set, otherwise the best one installed.
ovladac vyberOvladac();

// The library the driver manager has registered for a driver name (its Driver= entry in
// odbcinst.ini, or in the registry on Windows); empty when it knows no such driver.
std::string knihovnaOvladace(std::string_view jmeno);

// The family by the file name of the driver's library when there is one, since a driver's name
// is whatever its installer chose; otherwise by the name.
rodinaOvladace rodinaZKnihovny(std::string_view knihovna, std::string_view jmeno);
rodinaOvladace rodinaZJmena(std::string_view jmeno);

// A value in braces, so it can neither end its key early nor add one: for Microsoft's drivers
// with every "}" doubled; for FreeTDS as it stands, refusing the one sequence "};" that it
// cannot carry. `co` names the value in the error (never the value itself).
std::expected<std::string, zaklad::selhani> vSlozenych(std::string_view hodnota,
                                                       rodinaOvladace rodina, std::string_view co);

// The connection string for the driver; holds the password, so it is never logged.
std::expected<std::string, zaklad::selhani> retezecSpojeni(const ovladac& o, const vario& v,
                                                           std::string_view databaze);

// Time-outs in seconds: login, and each statement.
struct limity {
    int prihlaseni = 15;
    int prikaz = 15;
};
std::expected<spojeni, zaklad::selhani> otevriS(const vario& v, std::string_view databaze,
                                                const ovladac& o, const limity& l);

// The batch text dotaz sends: the isolation prefix, one DECLARE per parameter bound to an
// ODBC marker, then the statement.
std::expected<std::string, zaklad::selhani> textDavky(std::string_view sql,
                                                      const std::vector<parametr>& parametry);

// The Vario.ini chain with its file reading and path joining passed in, so it can be followed
// with Windows paths on any system.
struct prostrediIni {
    std::vector<std::string> slozky;
    std::function<std::expected<std::vector<std::string>, zaklad::selhani>(const std::string&)> cti;
    std::function<std::string(std::string_view slozka, std::string_view jmeno)> spoj;
};
std::expected<nalezenyServer, zaklad::selhani> najdiServerV(const prostrediIni& p);

// The lines of a Windows-1250 file's bytes.
std::vector<std::string> radkyWin1250(std::string_view bajty);

// A raw value seen in place: text and byte strings point into storage that outlives the view.
// A table reads its packed values as views, so their texts need no copy of the value.
struct bajtyPohled {
    std::string_view b;
};
using surovaPohled = std::variant<std::monostate, std::int64_t, bool, float, double, bajtyPohled,
                                  std::string_view, zaklad::okamzik>;
surovaPohled pohled(const surova& v);
surova zPohledu(const surovaPohled& v);

// The text of a value by hodnota's rules, written over `kam`; hodnota itself goes through here.
void textDo(const surovaPohled& v, std::string& kam);

// The packed form of one value inside a table row, and reading it back: `p` moves past it.
void zabal(const surova& v, std::string& kam);
surovaPohled rozbal(const char*& p);

}  // namespace sql
