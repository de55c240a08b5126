// SPDX-License-Identifier: GPL-3.0-or-later
// VARIO database access: connection settings, the company list, the query runner and the one
// conversion of database values into text. Nothing here ever writes to the database.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <expected>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "kalendar.hh"
#include "selhani.hh"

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

// One row of a result in text form: text j is hodnota of value j, made when it is asked for, so
// a result is held in memory once (as raw values) however large the period.
class radekTextu {
public:
    radekTextu(const radekSurovy& radek, std::size_t sloupcu) : radek_(&radek), n_(sloupcu) {}
    std::size_t size() const { return n_; }
    std::string operator[](std::size_t j) const {
        return j < radek_->hodnoty().size() ? hodnota(radek_->hodnoty()[j]) : std::string();
    }
    std::vector<std::string> texty() const;
    friend bool operator==(const radekTextu& a, const std::vector<std::string>& b) {
        return a.texty() == b;
    }

private:
    const radekSurovy* radek_;
    std::size_t n_;
};

// The rows of a result in text form, in the order the server sent them.
class radkyTextu {
public:
    radkyTextu(const std::vector<radekSurovy>& surove, std::size_t sloupcu)
        : surove_(&surove), n_(sloupcu) {}
    std::size_t size() const { return surove_->size(); }
    bool empty() const { return surove_->empty(); }
    radekTextu operator[](std::size_t i) const { return {(*surove_)[i], n_}; }

    class iterator {
    public:
        using difference_type = std::ptrdiff_t;
        using value_type = radekTextu;
        iterator() = default;
        iterator(std::vector<radekSurovy>::const_iterator it, std::size_t n) : it_(it), n_(n) {}
        radekTextu operator*() const { return {*it_, n_}; }
        iterator& operator++() { ++it_; return *this; }
        iterator operator++(int) { auto k = *this; ++it_; return k; }
        friend bool operator==(const iterator&, const iterator&) = default;

    private:
        std::vector<radekSurovy>::const_iterator it_;
        std::size_t n_ = 0;
    };
    iterator begin() const { return {surove_->begin(), n_}; }
    iterator end() const { return {surove_->end(), n_}; }

private:
    const std::vector<radekSurovy>* surove_;
    std::size_t n_;
};

// The complete result of one statement: the column names, and one raw row per result row in
// the order the server sent them. Radky() gives the same rows as text, one text per column.
struct tabulka {
    std::vector<std::string> Sloupce;
    std::vector<radekSurovy> Surove;

    tabulka() : tabulka(std::vector<std::string>{}) {}
    explicit tabulka(std::vector<std::string> sloupce);
    // Appends one row of raw values (one per column; missing ones are NULL).
    void pridejRadek(std::vector<surova> hodnoty);
    radkyTextu Radky() const { return {Surove, Sloupce.size()}; }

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

// ---------------------------------------------------------------------------------------------
// Connection, company list and query runner (ODBC).

// One open connection to one database, owned by the operation that opened it and closed when
// the handle goes away. Never shared between threads.
class spojeni {
public:
    struct stav;
    explicit spojeni(std::unique_ptr<stav> s);
    spojeni(spojeni&&) noexcept;
    spojeni& operator=(spojeni&&) noexcept;
    ~spojeni();
    stav& vnitrek() { return *s_; }

private:
    std::unique_ptr<stav> s_;
};

// One VARIO company database on the server.
struct firma {
    std::int64_t Cislo = 0;  // the four digits of the database name as a number
    std::string Nazev;       // from the company register; empty from the catalogue fall-back
    std::string Databaze;    // Data0001
    bool Pristup = false;    // the login may open it
};

// The connection settings the user gives. An empty Uzivatel means the Windows account of the
// running user; Heslo is held in memory only, never logged or written anywhere.
struct vario {
    std::string Server;
    std::string Uzivatel;
    std::string Heslo;

    // Opens the database read-only (read-only application intent, no encryption, 15 s login
    // and statement time-outs). Errors are the client's own text, unchanged.
    std::expected<spojeni, selhani> otevri(std::string_view databaze) const;

    // The company databases below 5000 from VARIO's register, or from the server's catalogue
    // when the register cannot be read (a read that fails part-way included). An error of the
    // catalogue, or of opening, is the client's text.
    std::expected<std::vector<firma>, selhani> firmy() const;
};

// A failed statement: the client's error text and, when the server reported the error only
// after rows had come, the table read so far. Callers treat it as failure either way.
struct selhaniDotazu : selhani {
    std::optional<tabulka> precteno;
};

// Runs one statement (prefixed with the read-uncommitted isolation) with named text
// parameters, each available as @name inside the statement, and reads the whole result.
std::expected<tabulka, selhaniDotazu> dotaz(spojeni& db, std::string_view sql,
                                            const std::vector<parametr>& parametry = {});

// ---------------------------------------------------------------------------------------------
// Finding the SQL server through VARIO's two Vario.ini files.

// The server named by the data folder's Vario.ini and the path of the program folder's
// Vario.ini where the search started; or "SQL server se nepodařilo najít z Vario.ini".
struct nalezenyServer {
    std::string server;
    std::string ini;
};
std::expected<nalezenyServer, selhani> najdiServer();

// The program-files folders to try, in order (may repeat a folder).
std::vector<std::string> programFiles();

// A Windows-1250 file as UTF-8 lines (LF ends a line, a CR before it is dropped; reading stops
// at a line longer than 64 KiB). The five bytes the code page leaves undefined become U+FFFD.
std::expected<std::vector<std::string>, selhani> ctiWin1250(const std::string& cesta);

// ---------------------------------------------------------------------------------------------
// The overviews the front ends show after a company is chosen. Each opens and closes its own
// connection; an error of opening comes back unchanged with no table.

// Issued invoices per year: Rok, Pocet, Od_cisla, Do_cisla.
std::expected<tabulka, selhaniDotazu> rokyFirmy(const vario& v, std::string_view databaze);

// The books of the period's issued invoices: Kniha, Formular, Pocet; most invoices first.
std::expected<tabulka, selhaniDotazu> formulareKnih(const vario& v, std::string_view databaze,
                                                    const okamzik& od, const okamzik& do_);
