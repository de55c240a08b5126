// SPDX-License-Identifier: GPL-3.0-or-later
// The sample VARIO SQL Server. It speaks TDS 7.4 on 127.0.0.1, with TLS as SQL Server does,
// answers exactly the statements the program sends (src/vario/include/dotazy.hh) from SQLite files
// opened read-only, and writes nothing to them. Tests start it in-process on a free port;
// `vario-sim` runs it as a program. All text is UTF-8.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "selhani.hh"

namespace variosim {

// One SQL login. `Databaze` lists the databases it may open: "Data0001", "*" for every company
// database, "-Data0003" to leave one out. It may read the register Firmy unless `Registr` is
// false; without it, the register statement fails with error 916 and the program falls back to
// sys.databases. A wrong password is refused with 18456, a database it may not open with 4060.
struct prihlaseni {
    std::string Jmeno;
    std::string Heslo;
    std::vector<std::string> Databaze;
    bool Registr = true;
};

// "NAME:PASSWORD:Data0001,Data0002" (the list may hold "*", "-DataNNNN" and "-Firmy").
std::expected<prihlaseni, zaklad::selhani> ctiPrihlaseni(std::string_view zapis);

// The logins used when none are given:
//   demo / demo               every company database except Data0003, and the register;
//   bezregistru / bezregistru Data0001 and Data0002, no register (sys.databases fall-back).
std::vector<prihlaseni> vychoziPrihlaseni();

enum class druhPoruchy {
    chybaPoRadcich,      // after `Radku` rows: ERROR 8134 "Divide by zero error encountered."
                         // and DONE(ERROR|COUNT), as SQL Server ends a SELECT that fails midway
    odpojeniPoRadcich,   // after `Radku` rows (sent) the connection is closed
    zpozdeni,            // waits `Zpozdeni` before answering; an attention still cancels at once
    odmitnutiPrihlaseni  // the login gets 18456 even with the right password
};

// A fault for tests. `Prikaz` selects what it hits: a statement kind ("registr", "katalog",
// "faktury", "polozky", "roky", "knihy", "typy", "ping"; "prihlaseni" delays the login reply)
// or a piece of the statement's normalised text; for odmitnutiPrihlaseni a login name. Empty
// selects everything. It fires `Kolikrat` times, or always when that is 0.
struct porucha {
    druhPoruchy Druh = druhPoruchy::chybaPoRadcich;
    std::string Prikaz;
    std::int64_t Radku = 0;
    std::chrono::milliseconds Zpozdeni{0};
    int Kolikrat = 0;
};

// "error-after:polozky:100", "drop-after:faktury:10", "delay:faktury:3000" (milliseconds),
// "refuse-login" or "refuse-login:demo"; any of them may end with ":xN" (fire N times).
std::expected<porucha, zaklad::selhani> ctiPoruchu(std::string_view zapis);

// What the server's PRELOGIN answer offers, as SQL Server's settings do. The answer follows
// MS-TDS's negotiation table for the client's own ENCRYPTION byte:
//   zadne       ENCRYPT_NOT_SUP to every client: no TLS (a server without a certificate);
//   prihlaseni  ENCRYPT_OFF to a client that sent OFF: TLS for the LOGIN7 packet only, then the
//               session goes on in clear (a default install with its self-signed certificate);
//               ENCRYPT_ON to a client that asked for ON or REQ: the whole session in TLS;
//               ENCRYPT_NOT_SUP to a client that declared NOT_SUP: no TLS at all;
//   vynucene    ENCRYPT_REQ: the whole session in TLS ("Force Encryption"). A client that
//               declared NOT_SUP is refused after its LOGIN7 (read in clear, or inside TLS if it
//               starts one anyway, as FreeTDS does) with SQL Server's error 17835, class 20.
// The certificate is self-signed, made when the first server of the process starts, and
// accepted by clients without validation only.
enum class druhSifrovani { zadne, prihlaseni, vynucene };

// "off", "login" or "force".
std::expected<druhSifrovani, zaklad::selhani> ctiSifrovani(std::string_view zapis);

struct nastaveni {
    std::filesystem::path Data;          // Firmy.sqlite and one DataNNNN.sqlite per company
    std::vector<prihlaseni> Prihlaseni;  // empty: vychoziPrihlaseni()
    // Evidence log, one JSON object per line, appended:
    //   {"udalost":"prihlaseni","spojeni":1,"uzivatel":"demo","databaze":"Data0001",
    //    "aplikace":"Halvidor","jenCteni":true,"sifrovani":"prihlaseni","prijato":true}
    //    ("chyba":18456 when refused; "sifrovani": "zadne", "prihlaseni" when only the LOGIN7
    //    came in TLS, "cele" when the whole session runs in it)
    //   {"udalost":"prikaz","spojeni":1,"uzivatel":"demo","databaze":"Data0001",
    //    "rpc":"sp_executesql","text":"<as received>","parametry":["20240101","20250101"],
    //    "druh":"faktury"}            (rpc "" for a plain batch; a NULL parameter is null)
    //   {"udalost":"preruseni","spojeni":1}                        (attention)
    // Passwords never appear in it.
    std::filesystem::path Log;
    std::vector<porucha> Poruchy;
    std::uint16_t Port = 0;  // 0: a free port
    druhSifrovani Sifrovani = druhSifrovani::prihlaseni;
};

// The server. One thread listens, one thread serves each connection (at most 64 at once).
class server {
public:
    explicit server(nastaveni n);
    ~server();  // stops
    server(const server&) = delete;
    server& operator=(const server&) = delete;

    // Binds 127.0.0.1 and starts serving; returns the bound port or why it could not.
    std::expected<std::uint16_t, zaklad::selhani> start();
    // Closes the listener and every connection and waits for their threads. Idempotent.
    void stop();
    // Replaces the faults; connections pick them up at their next request.
    void nastavPoruchy(std::vector<porucha> poruchy);
    std::uint16_t port() const;

private:
    struct stav;
    std::unique_ptr<stav> s_;
};

// The generated data set. `Faktur` issued invoices (FV, DV, ZV) dated 1 January `OdRoku` to
// 31 December `DoRoku` (2022-2025 unless told) and `Polozek` items of them per company
// Data0001..Data000N, so that the whole period reads exactly those counts; invoices dated in August
// 2023 have no items. On top of that each company has: three issued documents dated 1900-01-01,
// 1899-12-31 and 1753-01-01 (one item each); orders (OV), received invoices (PF) and bank
// statements (BV) with their own items, which the statements must leave out; an invoice at
// 2024-12-31 23:59:59.997; partners with one, two or no `Firmy` row and cash sales without a
// partner; PU (payment) and PD (credit note) relations; books with and without a default print
// form and one book without a `Knihy` row. Data5001 is an archive (2015-2018) with a tenth of
// the counts. The register Firmy.sqlite lists Data0001..Data000N and 5001.
//
// In the SQLite files decimal, numeric and money values are integers in units of their last
// digit (Celkem 1234.50 is 123450, a money value 0.5 is 5000); dates are text in SQL Server's
// form ("2024-03-05 14:07:09.003"), which sorts in time order; char values are stored without
// their padding; rowguid is text.
// Columns as the server declares them:
//   Doklady: Cislo_dokladu char(20), Typ_dokladu char(2), Doklad int, Variabilni_symbol
//     varchar(20), Konstantni_symbol char(4), Specificky_symbol varchar(20), Kniha varchar(30),
//     Rok smallint, Text nvarchar(100), Komentar ntext, Poznamky text, Objednavky varchar(100),
//     Text_dokladu nvarchar(255), Datum datetime, Datum_zdanitelneho_plneni datetime,
//     Datum_splatnosti smalldatetime, Zpusob_uhrady varchar(30), Misto_plneni nvarchar(50),
//     DPH_doklad bit, Celkem_bez_DPH, Celkem_s_DPH, Zaokrouhleni, Celkem, Uhrazeno,
//     Zbyva_uhradit numeric(19,2), Uhrazena_zaloha money, Mena char(3), Kurs float,
//     Mnozstvi_meny real NOT NULL, Celkem_bez_DPH_m, Celkem_s_DPH_m numeric(19,4), Celkem_m,
//     Uhrazeno_m money, Zbyva_uhradit_m smallmoney, Uctovani varchar(20), Uzamceni tinyint,
//     Referent nvarchar(50), Firma varchar(100), Nazev_firmy nvarchar(100), Jmeno nvarchar(50),
//     Adresa nvarchar(255) (lines joined by CR LF), ICO, DIC varchar(20), E_mail varchar(100),
//     Telefon varchar(30), Banka nvarchar(50), Cislo_uctu varchar(30), Kod_banky char(4),
//     Datum_aktualizace datetime2(3), rowguid uniqueidentifier.
//   Polozky_dokladu: Cislo_dokladu char(20), Polozka_dokladu int, Popis nvarchar(255),
//     Poznamka_polozky nvarchar(500), Mnozstvi numeric(19,4), Mnozstvi_jednotek real,
//     Jednotky nvarchar(10), Cena_za_jednotku numeric(19,4), Cena_bez_DPH, DPH_celkem,
//     Cena_s_DPH numeric(19,2), Sazba_DPH numeric(5,2), Zdanitelne_plneni bit,
//     Kod_DPH_polozky varchar(10), Mena_polozky char(3), Cena_za_jednotku_m numeric(19,4),
//     Cena_bez_DPH_m, DPH_celkem_m, Cena_s_DPH_m money, Sleva_polozky numeric(9,2),
//     Predkontace, Stredisko, Zakazka varchar(20).
//   Firmy: Firma varchar(100), Ulice nvarchar(100), PSC varchar(10), Mesto nvarchar(60),
//     Stat nvarchar(60), ISO_zeme char(2). Souvisejici_doklady: Cislo_dokladu,
//     Cislo_souvisejiciho_dokladu char(20), Typ_souvislosti char(2), Datum datetime.
//   Knihy: Kniha varchar(30), Vychozi_tiskovy_formular nvarchar(100). Register Data: Data int,
//     Firma varchar(100).
// Existing files of the same names are replaced. The same input gives the same data.
struct zadaniDat {
    int Firmy = 3;
    int Faktur = 1200;
    int Polozek = 5000;
    std::uint64_t Seed = 1;
    int OdRoku = 2022;  // the fixed documents of 2023 and 2024 must lie inside: OdRoku <= 2023,
    int DoRoku = 2025;  // DoRoku >= 2024
};
std::expected<void, zaklad::selhani> generujData(const std::filesystem::path& slozka,
                                                 const zadaniDat& zadani);

// What the invoice and item statements return for a period (both days yyyy-mm-dd, included),
// read straight from the database's SQLite file.
struct souhrnObdobi {
    std::vector<std::string> Cisla;  // invoice numbers, trimmed, ordered by Datum, number
    std::int64_t Polozek = 0;
    std::string Soucet;  // sum of Celkem with two decimals, e.g. "-12.50"
};
std::expected<souhrnObdobi, zaklad::selhani> spoctiObdobi(const std::filesystem::path& data,
                                                          std::string_view databaze,
                                                          std::string_view od,
                                                          std::string_view do_);

// A statement for tests only (also accepted after the read-uncommitted prefix): four rows,
// one column of each type below. Values are in SQL Server's text form (dates as CONVERT style
// 121, money with four decimals, binary as 0x hex); char and nchar values come padded with
// blanks to their length; nullopt is NULL. In the (max) columns row 3 holds its text repeated
// `opakovaniMax` times (9000 characters, beyond one 8000-byte chunk).
inline constexpr std::string_view sqlTypy = "SELECT * FROM sim_typy";
inline constexpr int opakovaniMax = 1000;

struct typovySloupec {
    std::string_view Jmeno;
    std::string_view Typ;
    std::array<std::optional<std::string_view>, 4> Hodnoty;
};

inline constexpr std::optional<std::string_view> NUL = std::nullopt;
inline constexpr typovySloupec typoveSloupce[] = {
    {"Radek", "int NOT NULL", {"1", "2", "3", "4"}},
    {"c_tinyint", "tinyint", {"255", "0", "7", NUL}},
    {"c_smallint", "smallint", {"-32768", "1", "32767", NUL}},
    {"c_int", "int", {"-2147483648", "42", "2147483647", NUL}},
    {"c_bigint", "bigint", {"9223372036854775807", "-1", "-9223372036854775808", NUL}},
    {"c_bit", "bit", {"1", "0", "1", NUL}},
    {"c_real_nn", "real NOT NULL", {"0.1", "-2.5", "16777216", "0"}},
    {"c_real", "real", {"0.1", "3.4028235E+38", "1E-07", NUL}},
    {"c_float", "float", {"0.1", "-1234.5678", "1E-07", NUL}},
    {"c_decimal", "decimal(19,2)", {"5.00", "-1234567.89", "0.00", NUL}},
    {"c_numeric", "numeric(19,4)", {"0.0500", "-0.5000", "123456789012345.6789", NUL}},
    {"c_decimal38",
     "decimal(38,6)",
     {"12345678901234567890123456789012.345678", "-0.000001", "0.000000", NUL}},
    {"c_money", "money", {"-0.5000", "1234567.8900", "922337203685477.5807", NUL}},
    {"c_smallmoney", "smallmoney", {"-0.5000", "214748.3647", "0.0001", NUL}},
    {"c_char", "char(10)", {"AB", "Žluťák", "", NUL}},
    {"c_varchar", "varchar(60)", {"Příliš žluťoučký kůň", "", "ĚŠČŘŽÝÁÍÉÚŮĎŤŇÓ „€“ – ×", NUL}},
    {"c_nchar", "nchar(10)", {"Kůň", "Ελλάδα", "", NUL}},
    {"c_nvarchar", "nvarchar(60)", {"úpěl ďábelské ódy", "m² € 😀", "  mezery  ", NUL}},
    {"c_text", "text", {"Čeština v poli text", "", "ěščřžýáíé", NUL}},
    {"c_ntext", "ntext", {"Kůň v poli ntext", "", "Ελλάδα 😀", NUL}},
    {"c_date", "date", {"2024-03-05", "1900-01-01", "1901-01-01", NUL}},
    {"c_datetime",
     "datetime",
     {"2024-01-01 00:00:00.003", "1900-01-01 00:00:00.000", "1901-01-01 00:00:00.000", NUL}},
    {"c_smalldatetime",
     "smalldatetime",
     {"2024-03-05 14:07:00", "1900-01-01 00:00:00", "2079-06-06 23:59:00", NUL}},
    {"c_datetime2",
     "datetime2(7)",
     {"2024-03-05 14:07:09.0012340", "0001-01-01 00:00:00.0000000", "9999-12-31 23:59:59.9999999",
      NUL}},
    {"c_datetimeoffset",
     "datetimeoffset(7)",
     {"2024-03-05 14:07:09.0000000 +01:00", "2024-01-01 00:30:00.0000000 +01:00",
      "1900-01-01 00:00:00.0000000 -05:00", NUL}},
    {"c_time", "time(7)", {"14:07:09.1234560", "00:00:00.0000000", "23:59:59.9999999", NUL}},
    {"c_uniqueidentifier",
     "uniqueidentifier",
     {"6F9619FF-8B86-D011-B42D-00C04FC964FF", "00000000-0000-0000-0000-000000000000",
      "01234567-89AB-CDEF-0123-456789ABCDEF", NUL}},
    {"c_varbinary", "varbinary(16)", {"0x00FF10", "0x", "0x48616C7669646F72", NUL}},
    {"c_varchar_max", "varchar(max)", {"Kůň", "", "Kůň úpěl ", NUL}},
    {"c_nvarchar_max", "nvarchar(max)", {"Kůň", "", "Kůň úpěl ", NUL}},
};

// The value of row `radek` (0-3) of a column as the server sends it, before padding: the
// documented text, repeated in the long (max) cell; nullopt for NULL.
std::optional<std::string> hodnotaTypu(const typovySloupec& sloupec, int radek);

}  // namespace variosim
