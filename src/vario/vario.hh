// SPDX-License-Identifier: GPL-3.0-or-later
// VARIO database access: connection settings, the company list, the query runner and the one
// conversion of database values into text. Nothing here ever writes to the database.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "zaklad.hh"

// A byte string as the client delivered it: decimal and money values as exact decimal text,
// binary columns and uniqueidentifier (its 16 raw bytes).
struct bajty {
    std::string b;
    friend bool operator==(const bajty&, const bajty&) = default;
};

// One value exactly as the SQL Server client delivered it. Text is UTF-8.
using surova = std::variant<std::monostate,  // NULL
                            std::int64_t,    // tinyint, smallint, int, bigint
                            bool,            // bit
                            float,           // real (NULL or NOT NULL alike)
                            double,          // float
                            bajty,           // decimal, numeric, money, binary, uniqueidentifier
                            std::string,     // char, varchar, nchar, nvarchar, text, ntext
                            okamzik>;        // date and time types, in their own offset

// The text form of a value; it fixes every CSV cell and every value that is compared or summed.
// NULL gives empty text; never fails.
std::string hodnota(const surova& v);

// One result row as a map from column name to raw value. The column index is shared by all
// rows of a table; when two columns share a name the later one wins, and a name the row does
// not hold reads as NULL.
class radekSurovy {
public:
    using index = std::unordered_map<std::string, std::size_t>;

    radekSurovy(std::shared_ptr<const index> sloupce, std::vector<surova> hodnoty);
    const surova& operator[](std::string_view sloupec) const;
    const std::vector<surova>& hodnoty() const { return hodnoty_; }

private:
    std::shared_ptr<const index> sloupce_;
    std::vector<surova> hodnoty_;
};

// The complete result of one statement. Radky and Surove have one entry per row, in the order
// the server sent them; every row of Radky has one text per column.
struct tabulka {
    std::vector<std::string> Sloupce;
    std::vector<std::vector<std::string>> Radky;
    std::vector<radekSurovy> Surove;

    tabulka() : tabulka(std::vector<std::string>{}) {}
    explicit tabulka(std::vector<std::string> sloupce);
    // Appends one row of raw values (one per column) and its text form.
    void pridejRadek(std::vector<surova> hodnoty);

private:
    std::shared_ptr<radekSurovy::index> index_;
};

// A named statement parameter, passed as text.
struct parametr {
    std::string jmeno;
    std::string hodnota;
};

// The period parameters `od` (first day) and `do` (the day after the last day), both written
// as yyyymmdd, so that "Datum >= @od AND Datum < @do" covers both named days completely.
std::vector<parametr> parametryObdobi(const okamzik& od, const okamzik& do_);
