// SPDX-License-Identifier: GPL-3.0-or-later
// VARIO database access: connection settings, the company list, the query runner and the one
// conversion of database values into text. Nothing here ever writes to the database.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

#include "kalendar.hh"
#include "selhani.hh"

namespace sql {

// A byte string as the client delivered it: decimal and money values as exact decimal text,
// binary columns and uniqueidentifier (its 16 raw bytes).
struct bajty {
    std::string b;
    friend bool operator==(const bajty&, const bajty&) = default;
};

// One value exactly as the SQL Server client delivered it. Text is UTF-8.
using surova = std::variant<std::monostate,    // NULL
                            std::int64_t,      // tinyint, smallint, int, bigint
                            bool,              // bit
                            float,             // real (NULL or NOT NULL alike)
                            double,            // float
                            bajty,             // decimal, numeric, money, binary, uniqueidentifier
                            std::string,       // char, varchar, nchar, nvarchar, text, ntext
                            zaklad::okamzik>;  // date and time types, in their own offset

// The text form of a value; it fixes every CSV cell and every value that is compared or summed.
// NULL gives empty text; never fails.
std::string hodnota(const surova& v);

struct tabulka;

// One row of a table, borrowed from it while the table stays where it is. A column is read by
// name (a name the table lacks reads as NULL; of two columns of one name, the later one) or by
// position (NULL beyond the last column). Values come back as copies.
class radekSurovy {
public:
    radekSurovy(const tabulka& t, std::size_t radek) : t_(&t), radek_(radek) {}
    surova operator[](std::string_view sloupec) const;
    surova cti(std::size_t sloupec) const;
    // The texts of all columns, each made by hodnota, into `texty` (one per column). The strings
    // keep their capacity, so a loop over many rows hardly allocates.
    void textyDo(std::vector<std::string>& texty) const;

private:
    const tabulka* t_;
    std::size_t radek_;
};

// One row in text form: text j is hodnota of value j, made when it is asked for.
class radekTextu {
public:
    explicit radekTextu(radekSurovy radek, std::size_t sloupcu) : radek_(radek), n_(sloupcu) {}
    std::size_t size() const { return n_; }
    std::string operator[](std::size_t j) const { return hodnota(radek_.cti(j)); }
    std::vector<std::string> texty() const;
    friend bool operator==(const radekTextu& a, const std::vector<std::string>& b) {
        return a.texty() == b;
    }

private:
    radekSurovy radek_;
    std::size_t n_;
};

// The rows of a table in the order the server sent them, as raw rows (Surove) or as text rows
// (Radky); views over the table, which must outlive them.
template <class R>
class radkyTabulky {
public:
    explicit radkyTabulky(const tabulka& t);
    std::size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    R operator[](std::size_t i) const { return radek(*t_, i); }

    class iterator {
    public:
        using difference_type = std::ptrdiff_t;
        using value_type = R;
        iterator() = default;
        // Points at the table, not at this view, so it may outlive a temporary view.
        iterator(const tabulka* t, std::size_t i) : t_(t), i_(i) {}
        R operator*() const { return radek(*t_, i_); }
        iterator& operator++() {
            ++i_;
            return *this;
        }
        iterator operator++(int) {
            auto k = *this;
            ++i_;
            return k;
        }
        friend bool operator==(const iterator& a, const iterator& b) { return a.i_ == b.i_; }

    private:
        const tabulka* t_ = nullptr;
        std::size_t i_ = 0;
    };
    iterator begin() const { return {t_, 0}; }
    iterator end() const { return {t_, n_}; }

private:
    static R radek(const tabulka& t, std::size_t i);
    const tabulka* t_;
    std::size_t n_;
};
using radkySurove = radkyTabulky<radekSurovy>;
using radkyTextu = radkyTabulky<radekTextu>;

// The complete result of one statement: the column names, and the rows in the order the server
// sent them. The values are held packed, each in its raw binary form, so a table costs about
// what its values take, however many rows it has; Surove() reads them back as raw values,
// Radky() as text, one text per column.
struct tabulka {
    std::vector<std::string> Sloupce;  // fixed once the table is made

    tabulka() : tabulka(std::vector<std::string>{}) {}
    explicit tabulka(std::vector<std::string> sloupce);
    // Appends one row of raw values, one per column; missing ones are NULL, extra ones dropped.
    void pridejRadek(const std::vector<surova>& hodnoty);
    std::size_t pocetRadku() const { return radky_.size(); }
    // The position of a column by name (the later of two of one name); nothing when absent.
    std::optional<std::size_t> sloupec(std::string_view jmeno) const;

    radkySurove Surove() const { return radkySurove(*this); }
    radkyTextu Radky() const { return radkyTextu(*this); }

private:
    friend class radekSurovy;
    // Where a row's bytes start: its block, and the offset inside it.
    struct poloha {
        std::uint32_t blok;
        std::uint32_t posun;
    };
    const char* zacatekRadku(std::size_t i) const {
        return bloky_[radky_[i].blok].data() + radky_[i].posun;
    }

    std::unordered_map<std::string, std::size_t> index_;
    std::vector<std::string> bloky_;  // a block is never reallocated once rows are in it
    std::vector<poloha> radky_;
};

template <class R>
radkyTabulky<R>::radkyTabulky(const tabulka& t) : t_(&t), n_(t.pocetRadku()) {}

template <class R>
R radkyTabulky<R>::radek(const tabulka& t, std::size_t i) {
    if constexpr (std::is_same_v<R, radekSurovy>)
        return radekSurovy(t, i);
    else
        return radekTextu(radekSurovy(t, i), t.Sloupce.size());
}

// A named statement parameter, passed as text.
struct parametr {
    std::string jmeno;
    std::string hodnota;
};

// The period parameters `od` (first day) and `do` (the day after the last day), both written
// as yyyymmdd, so that "Datum >= @od AND Datum < @do" covers both named days completely. A last
// day of 31. 12. 9999, the end of SQL Server's datetime, stands for an open end: `do` is that
// day, as the day after it cannot be written.
std::vector<parametr> parametryObdobi(const zaklad::okamzik& od, const zaklad::okamzik& do_);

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

private:
    // The ODBC adapter's way to the handles (odbc_impl.hh).
    friend stav& vnitrek(spojeni& db);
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
    std::expected<spojeni, zaklad::selhani> otevri(std::string_view databaze) const;

    // The company databases below 5000 from VARIO's register, or from the server's catalogue
    // when the register cannot be read (a read that fails part-way included). An error of the
    // catalogue, or of opening, is the client's text.
    std::expected<std::vector<firma>, zaklad::selhani> firmy() const;
};

// A failed statement: the client's error text and, when the server reported the error only
// after rows had come, the table read so far. Callers treat it as failure either way.
struct selhaniDotazu : zaklad::selhani {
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
std::expected<nalezenyServer, zaklad::selhani> najdiServer();

// The program-files folders to try, in order (may repeat a folder).
std::vector<std::string> programFiles();

// A Windows-1250 file as UTF-8 lines (LF ends a line, a CR before it is dropped; reading stops
// at a line longer than 64 KiB). The five bytes the code page leaves undefined become U+FFFD.
std::expected<std::vector<std::string>, zaklad::selhani> ctiWin1250(const std::string& cesta);

// ---------------------------------------------------------------------------------------------
// The overviews the front ends show after a company is chosen. Each opens and closes its own
// connection; an error of opening comes back unchanged with no table.

// Issued invoices per year: Rok, Pocet, Od_cisla, Do_cisla.
std::expected<tabulka, selhaniDotazu> rokyFirmy(const vario& v, std::string_view databaze);

// The books of the period's issued invoices: Kniha, Formular, Pocet; most invoices first.
std::expected<tabulka, selhaniDotazu> formulareKnih(const vario& v, std::string_view databaze,
                                                    const zaklad::okamzik& od,
                                                    const zaklad::okamzik& do_);

}  // namespace sql
