// SPDX-License-Identifier: GPL-3.0-or-later
// The fixed SQL texts that the program sends to VARIO's SQL Server. User input never enters
// them: the period travels as bound parameters. The sample server (tools/vario-sim) recognises
// exactly these texts, so they live here, apart from the code that runs them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace sql {

// A SQL text put together from pieces at compile time, so that a column list stands once and
// every statement that selects it, here, in the sample server and in the benchmarks, takes it
// from there. It reads as a std::string_view.
template <std::size_t N>
struct textSql {
    char znaky[N + 1] = {};

    constexpr textSql() = default;
    constexpr textSql(const char (&s)[N + 1]) { std::copy_n(s, N + 1, znaky); }
    constexpr operator std::string_view() const { return {znaky, N}; }

    template <std::size_t M>
    constexpr textSql<N + M> operator+(const textSql<M>& b) const {
        textSql<N + M> v;
        std::copy_n(znaky, N, v.znaky);
        std::copy_n(b.znaky, M + 1, v.znaky + N);
        return v;
    }
    template <std::size_t M>
    constexpr textSql<N + M - 1> operator+(const char (&b)[M]) const {
        return *this + textSql<M - 1>(b);
    }
};
template <std::size_t N>
textSql(const char (&)[N]) -> textSql<N - 1>;

// Every statement runs under read-uncommitted isolation, so reading never waits for VARIO's
// own writers and never takes locks that would block them.
inline constexpr textSql sqlPredponaText{"SET TRANSACTION ISOLATION LEVEL READ UNCOMMITTED; "};
inline constexpr std::string_view sqlPredpona = sqlPredponaText;

// The company register of the server; numbers from 5000 up are VARIO's archives of old years.
inline constexpr auto sqlRegistrFiremText =
    sqlPredponaText +
    "SELECT d.Data, ISNULL(d.Firma, '') AS Firma, "
    "'Data' + RIGHT('0000' + CAST(d.Data AS varchar(10)), 4) AS Db, "
    "ISNULL(HAS_DBACCESS('Data' + RIGHT('0000' + CAST(d.Data AS varchar(10)), 4)), 0) AS Pristup "
    "FROM Firmy.dbo.Data d WHERE d.Data < 5000 ORDER BY d.Data";
inline constexpr std::string_view sqlRegistrFirem = sqlRegistrFiremText;

// Fall-back when the register cannot be read: the company databases by their names alone.
inline constexpr std::string_view sqlKatalogFirem =
    "SELECT name, ISNULL(HAS_DBACCESS(name), 0) FROM sys.databases "
    "WHERE name LIKE 'Data[0-9][0-9][0-9][0-9]' AND name < 'Data5000' ORDER BY name";

// The columns of faktury.csv that come straight from the document, in two runs around the
// partner's address, and the columns of polozky.csv, as every statement selects them.
inline constexpr textSql sqlSloupceDokladu{
    "d.Cislo_dokladu, d.Typ_dokladu, d.Doklad, d.Variabilni_symbol, d.Konstantni_symbol, "
    "d.Specificky_symbol, d.Kniha, d.Rok, d.Text, d.Komentar, d.Poznamky, d.Objednavky, "
    "d.Text_dokladu, d.Datum, d.Datum_zdanitelneho_plneni, d.Datum_splatnosti, d.Zpusob_uhrady, "
    "d.Misto_plneni, d.DPH_doklad, d.Celkem_bez_DPH, d.Celkem_s_DPH, d.Zaokrouhleni, "
    "d.Uhrazena_zaloha, d.Celkem, d.Uhrazeno, d.Zbyva_uhradit, d.Mena, d.Kurs, d.Mnozstvi_meny, "
    "d.Celkem_bez_DPH_m, d.Celkem_s_DPH_m, d.Celkem_m, d.Uhrazeno_m, d.Zbyva_uhradit_m, "
    "d.Uctovani, d.Uzamceni, d.Referent, d.Firma, d.Nazev_firmy, d.Jmeno, d.Adresa, d.ICO, "
    "d.DIC, d.E_mail, d.Telefon"};
inline constexpr textSql sqlSloupceBanky{"d.Banka, d.Cislo_uctu, d.Kod_banky"};
inline constexpr textSql sqlSloupcePolozek{
    "p.Cislo_dokladu, p.Polozka_dokladu, p.Popis, p.Poznamka_polozky, p.Mnozstvi, "
    "p.Mnozstvi_jednotek, p.Jednotky, p.Cena_za_jednotku, p.Cena_bez_DPH, p.DPH_celkem, "
    "p.Cena_s_DPH, p.Sazba_DPH, p.Zdanitelne_plneni, p.Kod_DPH_polozky, p.Mena_polozky, "
    "p.Cena_za_jednotku_m, p.Cena_bez_DPH_m, p.DPH_celkem_m, p.Cena_s_DPH_m, p.Sleva_polozky, "
    "p.Predkontace, p.Stredisko, p.Zakazka"};

// Issued invoices of the period, one row each; the partner's address comes from the first
// matching row of the company's own partner table.
inline constexpr auto sqlFakturyText =
    textSql("SELECT ") + sqlSloupceDokladu +
    ", f.Ulice AS Firma_ulice, f.PSC AS Firma_psc, f.Mesto AS Firma_mesto, "
    "f.Stat AS Firma_stat, f.ISO_zeme AS Firma_iso_zeme, " +
    sqlSloupceBanky +
    ", (SELECT MAX(s.Datum) FROM Souvisejici_doklady s WHERE s.Cislo_dokladu = d.Cislo_dokladu "
    "AND s.Typ_souvislosti = 'PU') AS Posledni_uhrada, "
    "(SELECT TOP 1 s.Cislo_dokladu FROM Souvisejici_doklady s "
    "WHERE s.Cislo_souvisejiciho_dokladu = d.Cislo_dokladu AND s.Typ_souvislosti = 'PD') "
    "AS Dobropis_k, "
    "d.Datum_aktualizace, CAST(d.rowguid AS varchar(36)) AS Vario_guid "
    "FROM Doklady d "
    "OUTER APPLY (SELECT TOP 1 x.Ulice, x.PSC, x.Mesto, x.Stat, x.ISO_zeme FROM Firmy x "
    "WHERE x.Firma = d.Firma) f "
    "WHERE d.Typ_dokladu IN ('FV','DV','ZV') "
    "AND d.Datum >= CONVERT(datetime, @od, 112) AND d.Datum < CONVERT(datetime, @do, 112) "
    "ORDER BY d.Datum, d.Cislo_dokladu";
inline constexpr std::string_view sqlFaktury = sqlFakturyText;

// Items of the period's issued invoices, in document-number order.
inline constexpr auto sqlPolozkyText =
    textSql("SELECT ") + sqlSloupcePolozek +
    " FROM Polozky_dokladu p INNER JOIN Doklady d ON d.Cislo_dokladu = p.Cislo_dokladu "
    "WHERE d.Typ_dokladu IN ('FV','DV','ZV') "
    "AND d.Datum >= CONVERT(datetime, @od, 112) AND d.Datum < CONVERT(datetime, @do, 112) "
    "ORDER BY p.Cislo_dokladu, p.Polozka_dokladu";
inline constexpr std::string_view sqlPolozky = sqlPolozkyText;

// Issued invoices per year; dates up to 1900 are VARIO's "no date" and are left out.
inline constexpr std::string_view sqlRoky =
    "SELECT YEAR(d.Datum) AS Rok, COUNT(*) AS Pocet, MIN(d.Cislo_dokladu) AS Od_cisla, "
    "MAX(d.Cislo_dokladu) AS Do_cisla FROM Doklady d "
    "WHERE d.Typ_dokladu IN ('FV','DV','ZV') AND d.Datum >= '19010101' "
    "GROUP BY YEAR(d.Datum) ORDER BY YEAR(d.Datum)";

// The books of the period's issued invoices with their default print forms, largest first.
inline constexpr std::string_view sqlKnihy =
    "SELECT d.Kniha, ISNULL(MAX(k.Vychozi_tiskovy_formular), '') AS Formular, COUNT(*) AS Pocet "
    "FROM Doklady d LEFT JOIN Knihy k ON k.Kniha = d.Kniha "
    "WHERE d.Typ_dokladu IN ('FV','DV','ZV') "
    "AND d.Datum >= CONVERT(datetime, @od, 112) AND d.Datum < CONVERT(datetime, @do, 112) "
    "GROUP BY d.Kniha ORDER BY COUNT(*) DESC";

}  // namespace sql
