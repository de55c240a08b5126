// SPDX-License-Identifier: GPL-3.0-or-later
// The SQLite side: the result columns of each statement with their SQL Server types, the
// SQLite query that answers it, and read-only access to the data files.
//
// Each query is the program's statement restated for SQLite over the same tables: OUTER APPLY
// (SELECT TOP 1 ...) becomes a LEFT JOIN on the first matching rowid, TOP 1 becomes LIMIT 1,
// CONVERT(datetime, @od, 112) becomes a yyyy-mm-dd bound parameter (stored datetimes are
// "yyyy-mm-dd hh:mm:ss.fff" text, which compares in time order), HAS_DBACCESS is a function
// that asks the login's rights. Orderings and MIN/MAX over document numbers use the CZ
// collation, which ignores case and trailing blanks as Czech_CI_AS does for these numbers.
//
// SQL Server compares texts with "=" as if the shorter were padded with blanks, so trailing
// blanks never decide a match. Each text comparison here is therefore written as
//     a >= rtrim(b) AND a < rtrim(b) || '!' AND rtrim(a) = rtrim(b)
// which means rtrim(a) = rtrim(b) and still lets SQLite look a up in its plain index: every
// text that is rtrim(b) followed by blanks sorts inside that range (' ' comes right before '!').
#include <fmt/format.h>
#include <algorithm>
#include <map>
#include <mutex>

#include "dotazy.hh"
#include "sim_impl.hh"

using namespace zaklad;
using sql::sqlSloupceBanky, sql::sqlSloupceDokladu, sql::sqlSloupcePolozek, sql::textSql;

namespace variosim::detail {
namespace {

// One result column as written in the tables of dotazPro; Typ is an SQL Server type as text, with
// NOT NULL where the column can't be null, and ctiTyp parses it.
struct definice {
    std::string_view Jmeno;
    std::string_view Typ;
};

// Keeps the order of the list, which is the order of the columns in the result. A type text that
// ctiTyp can't read is a mistake in the program, not in the data, so it throws instead of
// returning an error.
std::vector<sloupec> sloupce(std::initializer_list<definice> d, std::string_view tabulka = "") {
    std::vector<sloupec> v;
    for (const auto& x : d) {
        auto s = ctiTyp(x.Jmeno, x.Typ);
        if (!s) throw std::logic_error(fmt::format("chybný typ {} {}", x.Jmeno, x.Typ));
        s->Tabulka = std::string(tabulka);
        v.push_back(std::move(*s));
    }
    return v;
}

// The SQLite collation CZ: negative, zero or positive as p1 sorts before, with or after p2. The
// texts come with byte lengths and needn't end in a zero. Trailing blanks are cut first, so "fv12
// " and "FV12" are equal.
int porovnejCz(void*, int n1, const void* p1, int n2, const void* p2) {
    const auto* a = static_cast<const unsigned char*>(p1);
    const auto* b = static_cast<const unsigned char*>(p2);
    while (n1 > 0 && a[n1 - 1] == ' ') --n1;
    while (n2 > 0 && b[n2 - 1] == ' ') --n2;
    const int n = std::min(n1, n2);
    for (int i = 0; i < n; ++i) {
        // Unsigned bytes put everything beyond ASCII after the ASCII letters; only a-z is folded,
        // so accented letters keep their case and compare by their UTF-8 bytes.
        unsigned char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
        if (x != y) return x < y ? -1 : 1;
    }
    // With equal beginnings the shorter text sorts first: FV1 comes before FV12.
    return n1 == n2 ? 0 : n1 < n2 ? -1 : 1;
}

// The column lists are the program's own, so the sample server answers with exactly its columns.
constexpr auto sqlFakturySqlite =
    textSql("SELECT ") + sqlSloupceDokladu + ", f.Ulice, f.PSC, f.Mesto, f.Stat, f.ISO_zeme, " +
    sqlSloupceBanky +
    ", (SELECT MAX(s.Datum) FROM Souvisejici_doklady s WHERE s.Cislo_dokladu >= "
    "rtrim(d.Cislo_dokladu) AND s.Cislo_dokladu < rtrim(d.Cislo_dokladu) || '!' AND "
    "rtrim(s.Cislo_dokladu) = rtrim(d.Cislo_dokladu) AND rtrim(s.Typ_souvislosti) = 'PU'), "
    "(SELECT s.Cislo_dokladu FROM Souvisejici_doklady s "
    "WHERE s.Cislo_souvisejiciho_dokladu >= rtrim(d.Cislo_dokladu) AND "
    "s.Cislo_souvisejiciho_dokladu < rtrim(d.Cislo_dokladu) || '!' AND "
    "rtrim(s.Cislo_souvisejiciho_dokladu) = rtrim(d.Cislo_dokladu) AND "
    "rtrim(s.Typ_souvislosti) = 'PD' ORDER BY s.rowid LIMIT 1), "
    "d.Datum_aktualizace, upper(d.rowguid) "
    "FROM Doklady d "
    "LEFT JOIN Firmy f ON f.rowid = (SELECT x.rowid FROM Firmy x WHERE x.Firma >= rtrim(d.Firma) "
    "AND x.Firma < rtrim(d.Firma) || '!' AND rtrim(x.Firma) = rtrim(d.Firma) "
    "ORDER BY x.rowid LIMIT 1) "
    "WHERE rtrim(d.Typ_dokladu) IN ('FV','DV','ZV') AND d.Datum >= ?1 AND d.Datum < ?2 "
    "ORDER BY d.Datum, d.Cislo_dokladu COLLATE CZ";

// Items of the invoices dated from ?1 up to but not including ?2. The inner join drops items whose
// document is absent or of another type. The CZ order of the numbers needs a sort here, which the
// next query avoids.
constexpr auto sqlPolozkySqlite =
    textSql("SELECT ") + sqlSloupcePolozek +
    " FROM Polozky_dokladu p INNER JOIN Doklady d ON p.Cislo_dokladu >= rtrim(d.Cislo_dokladu) "
    "AND p.Cislo_dokladu < rtrim(d.Cislo_dokladu) || '!' "
    "AND rtrim(p.Cislo_dokladu) = rtrim(d.Cislo_dokladu) "
    "WHERE rtrim(d.Typ_dokladu) IN ('FV','DV','ZV') AND d.Datum >= ?1 AND d.Datum < ?2 "
    "ORDER BY p.Cislo_dokladu COLLATE CZ, p.Polozka_dokladu";

// The same rows in the same order without a sort: the item index is walked in order and each
// item's document looked up. Valid only where byte order equals CZ order and equal numbers are
// equal bytes (see binarniPoradi).
constexpr auto sqlPolozkyBezTrideni =
    textSql("SELECT ") + sqlSloupcePolozek +
    " FROM Polozky_dokladu p CROSS JOIN Doklady d ON d.Cislo_dokladu = p.Cislo_dokladu "
    "WHERE rtrim(d.Typ_dokladu) IN ('FV','DV','ZV') AND d.Datum >= ?1 AND d.Datum < ?2 "
    "ORDER BY p.Cislo_dokladu, p.Polozka_dokladu";

// Takes no parameters. The year is the first four characters of the stored date text, and GROUP BY
// 1 and ORDER BY 1 refer to that first column. COLLATE CZ inside MIN and MAX makes the lowest and
// highest number follow the same order as the invoice list.
constexpr std::string_view sqlRokySqlite =
    "SELECT CAST(substr(d.Datum, 1, 4) AS INTEGER), COUNT(*), MIN(d.Cislo_dokladu COLLATE CZ), "
    "MAX(d.Cislo_dokladu COLLATE CZ) FROM Doklady d "
    "WHERE rtrim(d.Typ_dokladu) IN ('FV','DV','ZV') AND d.Datum >= '1901-01-01' "
    "GROUP BY 1 ORDER BY 1";

// The left join keeps documents whose book has no row in Knihy; they get an empty form name
// instead of NULL, as the column Formular is declared NOT NULL. Grouping by the trimmed name puts
// "FV" and "FV " into one book, and the book with the highest count comes first.
constexpr std::string_view sqlKnihySqlite =
    "SELECT d.Kniha, IFNULL(MAX(k.Vychozi_tiskovy_formular), ''), COUNT(*) "
    "FROM Doklady d LEFT JOIN Knihy k ON k.Kniha >= rtrim(d.Kniha) "
    "AND k.Kniha < rtrim(d.Kniha) || '!' AND rtrim(k.Kniha) = rtrim(d.Kniha) "
    "WHERE rtrim(d.Typ_dokladu) IN ('FV','DV','ZV') AND d.Datum >= ?1 AND d.Datum < ?2 "
    "GROUP BY rtrim(d.Kniha) ORDER BY COUNT(*) DESC";

// Pads the number to four digits by taking the last four characters: 7 becomes 00007 and then
// Data0007, 12 becomes Data0012. HAS_DBACCESS has to be registered on the connection before this
// is prepared, and otevriCteni registers only the collation.
constexpr std::string_view sqlRegistrSqlite =
    "SELECT d.Data, IFNULL(d.Firma, ''), "
    "'Data' || substr('0000' || CAST(d.Data AS TEXT), -4, 4), "
    "IFNULL(HAS_DBACCESS('Data' || substr('0000' || CAST(d.Data AS TEXT), -4, 4)), 0) "
    "FROM Data d WHERE d.Data < 5000 ORDER BY d.Data";

// Accepts "Data" in any case followed by exactly four digits. A name that passes has no dot or
// path separator, so it can become part of a file name.
bool jmenoDat(std::string_view j) {
    if (j.size() != 8 || !stejneBezVelikosti(j.substr(0, 4), "Data")) return false;
    return std::all_of(j.begin() + 4, j.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// SQLite usually hands out a handle even when opening fails, and that one must be closed too. The
// v2 call also copes with statements still open by putting off the real close until they are
// finalized.
sqliteDb::~sqliteDb() {
    if (Db) sqlite3_close_v2(Db);
}

// Finalizes on every way out, early error returns included. Users of this type declare it after
// their connection, so it is destroyed before the connection closes.
sqlitePrikaz::~sqlitePrikaz() {
    if (St) sqlite3_finalize(St);
}

// Opens an existing file and never creates one. NOMUTEX leaves out SQLite's locking of the
// connection, so one connection must not be used by two threads at the same time.
std::expected<std::unique_ptr<sqliteDb>, selhani> otevriCteni(const std::filesystem::path& p) {
    auto db = std::make_unique<sqliteDb>();
    const int r = sqlite3_open_v2(p.string().c_str(), &db->Db,
                                  SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    // The text is made from the result code, not from the handle, which may be null after a failed
    // open. The partly opened handle is released with db on return.
    if (r != SQLITE_OK)
        return std::unexpected(selhani{fmt::format("{}: {}", p.string(), sqlite3_errstr(r))});
    // Collations belong to a connection, so each new one needs CZ before a statement that names it
    // can be prepared; the invoice, item and year queries all do.
    sqlite3_create_collation(db->Db, "CZ", SQLITE_UTF8, nullptr, porovnejCz);
    sqlite3_exec(db->Db, "PRAGMA query_only = 1", nullptr, nullptr, nullptr);
    return db;
}

// Tells whether sqlPolozekBezTrideni may replace the sorting item query for this file. The answer
// takes a search through both tables, which is why it is remembered.
bool binarniPoradi(sqlite3* db, const std::filesystem::path& soubor) {
    // CZ folds a-z and ignores trailing blanks; without either in the numbers of documents and
    // items, byte order is the same order and a number matches its document byte for byte.
    // The answer is kept per file as long as the file stays.
    static std::mutex zamek;
    // Keyed by path; the value holds the file's modification time when the answer was worked out,
    // and the answer itself.
    static std::map<std::string, std::pair<std::filesystem::file_time_type, bool>> znamo;
    std::error_code ec;
    // Read before the query runs: if the file changes meanwhile, the older time is stored with the
    // answer, won't match next time, and the answer is worked out again.
    const auto cas = std::filesystem::last_write_time(soubor, ec);
    {
        // Held only for the lookup, not during the search below, so a slow file doesn't block the
        // others. Two threads may then both do the search for one file, and the later one
        // overwrites the entry.
        std::lock_guard z(zamek);
        const auto it = znamo.find(soubor.string());
        // When the time could not be read, ec is set and the remembered answer isn't used; nothing
        // is stored below either.
        if (!ec && it != znamo.end() && it->second.first == cas) return it->second.second;
    }
    // GLOB, unlike LIKE, tells upper from lower case. The first pattern finds a number with a
    // small letter anywhere, the second one that ends in a blank; one such number in either table
    // makes the result 0.
    constexpr const char* sql =
        "SELECT NOT EXISTS (SELECT 1 FROM Doklady WHERE Cislo_dokladu GLOB '*[a-z]*' "
        "OR Cislo_dokladu GLOB '* ') AND NOT EXISTS (SELECT 1 FROM Polozky_dokladu "
        "WHERE Cislo_dokladu GLOB '*[a-z]*' OR Cislo_dokladu GLOB '* ')";
    sqlitePrikaz p;
    // False is the answer that promises nothing: it leaves the sorting query, which is right for
    // any numbers.
    if (sqlite3_prepare_v2(db, sql, -1, &p.St, nullptr) != SQLITE_OK) return false;
    const bool ano = sqlite3_step(p.St) == SQLITE_ROW && sqlite3_column_int(p.St, 0) == 1;
    if (!ec) {
        std::lock_guard z(zamek);
        znamo[soubor.string()] = {cas, ano};
    }
    return ano;
}

// Use it only after binarniPoradi returned true for the same file. It takes the same two bounds
// and gives the same columns as the sorting query, so the description of polozky fits both.
std::string_view sqlPolozekBezTrideni() {
    return sqlPolozkyBezTrideni;
}

// Joins each kind of statement with its columns and its SQLite query. The two are matched only by
// position: the nth entry describes the nth expression after SELECT, so a column added or moved in
// one must be added or moved in the other. All the tables are built on the first call, whatever d
// is, and then live until the program ends, so the reference stays valid.
const dotazSqlite& dotazPro(druhPrikazu d) {
    // Firma_ulice to Firma_iso_zeme come from the left-joined Firmy row, and Posledni_uhrada and
    // Dobropis_k from subqueries that may find nothing, so these must stay nullable. Only this
    // list passes a table name, which sloupce copies into every column.
    static const dotazSqlite faktury{sloupce({{"Cislo_dokladu", "char(20) NOT NULL"},
                                              {"Typ_dokladu", "char(2) NOT NULL"},
                                              {"Doklad", "int NOT NULL"},
                                              {"Variabilni_symbol", "varchar(20)"},
                                              {"Konstantni_symbol", "char(4)"},
                                              {"Specificky_symbol", "varchar(20)"},
                                              {"Kniha", "varchar(30)"},
                                              {"Rok", "smallint NOT NULL"},
                                              {"Text", "nvarchar(100)"},
                                              {"Komentar", "ntext"},
                                              {"Poznamky", "text"},
                                              {"Objednavky", "varchar(100)"},
                                              {"Text_dokladu", "nvarchar(255)"},
                                              {"Datum", "datetime NOT NULL"},
                                              {"Datum_zdanitelneho_plneni", "datetime"},
                                              {"Datum_splatnosti", "smalldatetime"},
                                              {"Zpusob_uhrady", "varchar(30)"},
                                              {"Misto_plneni", "nvarchar(50)"},
                                              {"DPH_doklad", "bit NOT NULL"},
                                              {"Celkem_bez_DPH", "numeric(19,2)"},
                                              {"Celkem_s_DPH", "numeric(19,2)"},
                                              {"Zaokrouhleni", "numeric(19,2)"},
                                              {"Uhrazena_zaloha", "money"},
                                              {"Celkem", "numeric(19,2) NOT NULL"},
                                              {"Uhrazeno", "numeric(19,2)"},
                                              {"Zbyva_uhradit", "numeric(19,2)"},
                                              {"Mena", "char(3)"},
                                              {"Kurs", "float"},
                                              {"Mnozstvi_meny", "real NOT NULL"},
                                              {"Celkem_bez_DPH_m", "numeric(19,4)"},
                                              {"Celkem_s_DPH_m", "numeric(19,4)"},
                                              {"Celkem_m", "money"},
                                              {"Uhrazeno_m", "money"},
                                              {"Zbyva_uhradit_m", "smallmoney"},
                                              {"Uctovani", "varchar(20)"},
                                              {"Uzamceni", "tinyint NOT NULL"},
                                              {"Referent", "nvarchar(50)"},
                                              {"Firma", "varchar(100)"},
                                              {"Nazev_firmy", "nvarchar(100)"},
                                              {"Jmeno", "nvarchar(50)"},
                                              {"Adresa", "nvarchar(255)"},
                                              {"ICO", "varchar(20)"},
                                              {"DIC", "varchar(20)"},
                                              {"E_mail", "varchar(100)"},
                                              {"Telefon", "varchar(30)"},
                                              {"Firma_ulice", "nvarchar(100)"},
                                              {"Firma_psc", "varchar(10)"},
                                              {"Firma_mesto", "nvarchar(60)"},
                                              {"Firma_stat", "nvarchar(60)"},
                                              {"Firma_iso_zeme", "char(2)"},
                                              {"Banka", "nvarchar(50)"},
                                              {"Cislo_uctu", "varchar(30)"},
                                              {"Kod_banky", "char(4)"},
                                              {"Posledni_uhrada", "datetime"},
                                              {"Dobropis_k", "char(20)"},
                                              {"Datum_aktualizace", "datetime2(3)"},
                                              {"Vario_guid", "varchar(36)"}},
                                             "Doklady"),
                                     sqlFakturySqlite};
    static const dotazSqlite polozky{sloupce({{"Cislo_dokladu", "char(20) NOT NULL"},
                                              {"Polozka_dokladu", "int NOT NULL"},
                                              {"Popis", "nvarchar(255)"},
                                              {"Poznamka_polozky", "nvarchar(500)"},
                                              {"Mnozstvi", "numeric(19,4)"},
                                              {"Mnozstvi_jednotek", "real"},
                                              {"Jednotky", "nvarchar(10)"},
                                              {"Cena_za_jednotku", "numeric(19,4)"},
                                              {"Cena_bez_DPH", "numeric(19,2)"},
                                              {"DPH_celkem", "numeric(19,2)"},
                                              {"Cena_s_DPH", "numeric(19,2)"},
                                              {"Sazba_DPH", "numeric(5,2)"},
                                              {"Zdanitelne_plneni", "bit NOT NULL"},
                                              {"Kod_DPH_polozky", "varchar(10)"},
                                              {"Mena_polozky", "char(3)"},
                                              {"Cena_za_jednotku_m", "numeric(19,4)"},
                                              {"Cena_bez_DPH_m", "money"},
                                              {"DPH_celkem_m", "money"},
                                              {"Cena_s_DPH_m", "money"},
                                              {"Sleva_polozky", "numeric(9,2)"},
                                              {"Predkontace", "varchar(20)"},
                                              {"Stredisko", "varchar(20)"},
                                              {"Zakazka", "varchar(20)"}}),
                                     sqlPolozkySqlite};
    // Od_cisla and Do_cisla are the MIN and MAX of the document numbers, Pocet the COUNT(*)
    // between them and the year.
    static const dotazSqlite roky{sloupce({{"Rok", "int"},
                                           {"Pocet", "int NOT NULL"},
                                           {"Od_cisla", "char(20)"},
                                           {"Do_cisla", "char(20)"}}),
                                  sqlRokySqlite};
    // Formular can be NOT NULL because the query replaces a missing form by an empty text; Kniha
    // has no such replacement and stays nullable.
    static const dotazSqlite knihy{sloupce({{"Kniha", "varchar(30)"},
                                            {"Formular", "nvarchar(100) NOT NULL"},
                                            {"Pocet", "int NOT NULL"}}),
                                   sqlKnihySqlite};
    // Db needs exactly eight characters, "Data" and four digits. Firma and Pristup are NOT NULL
    // thanks to IFNULL in the query.
    static const dotazSqlite registr{sloupce({{"Data", "int NOT NULL"},
                                              {"Firma", "varchar(100) NOT NULL"},
                                              {"Db", "varchar(8) NOT NULL"},
                                              {"Pristup", "int NOT NULL"}}),
                                     sqlRegistrSqlite};
    static const dotazSqlite zadny{};
    switch (d) {
        case druhPrikazu::faktury:
            return faktury;
        case druhPrikazu::polozky:
            return polozky;
        case druhPrikazu::roky:
            return roky;
        case druhPrikazu::knihy:
            return knihy;
        case druhPrikazu::registr:
            return registr;
        // Kinds without an SQLite query here get the empty entry, so the caller always receives a
        // valid reference and has to check for itself that there is something to run.
        default:
            return zadny;
    }
}

// An empty name stands for a column without one, as SQL Server returns for an expression that has
// no alias.
std::vector<sloupec> sloupceKatalogu() {
    return sloupce({{"name", "sysname NOT NULL"}, {"", "int NOT NULL"}});
}

std::vector<sloupec> sloupcePingu() {
    return sloupce({{"", "int NOT NULL"}});
}

// Same work as sloupce, but over the shared table typoveSloupce, so the order of the columns is
// the order there. The values for these columns come from hodnotaTypu.
std::vector<sloupec> sloupceTypu() {
    std::vector<sloupec> v;
    for (const auto& t : typoveSloupce) {
        auto s = ctiTyp(t.Jmeno, t.Typ);
        if (!s) throw std::logic_error(fmt::format("chybný typ {} {}", t.Jmeno, t.Typ));
        s->Tabulka = "sim_typy";
        v.push_back(std::move(*s));
    }
    return v;
}

// Looks a name up without regard to case and returns its fixed spelling, so "DATA0012" gives
// "Data0012". Callers build the file name from the result, not from the name they were given,
// which matters where file names are case-sensitive.
std::optional<std::string> najdiDatabazi(const std::filesystem::path& data,
                                         std::string_view jmeno) {
    std::error_code ec;
    // Needs no file and is answered even when no data folder is set, unlike the names below.
    if (stejneBezVelikosti(jmeno, "master")) return std::string("master");
    if (stejneBezVelikosti(jmeno, "Firmy")) {
        // With ec passed, a failed check counts as "no such file" and doesn't throw.
        if (!data.empty() && std::filesystem::is_regular_file(data / "Firmy.sqlite", ec))
            return std::string("Firmy");
        return std::nullopt;
    }
    if (!jmenoDat(jmeno) || data.empty()) return std::nullopt;
    const std::string kanonicke = "Data" + std::string(jmeno.substr(4));
    if (std::filesystem::is_regular_file(data / (kanonicke + ".sqlite"), ec)) return kanonicke;
    return std::nullopt;
}

std::vector<std::string> databazeVeSlozce(const std::filesystem::path& data) {
    std::vector<std::string> v;
    std::error_code ec;
    if (data.empty()) return v;
    // A folder that can't be opened sets ec and gives an empty range, so the result is an empty
    // list.
    for (const auto& e : std::filesystem::directory_iterator(data, ec)) {
        const std::string n = e.path().filename().string();
        // 15 is the 8 characters of a name like Data0012 plus the 7 of ".sqlite". The prefix is
        // compared with its case, so the names listed are in the spelling najdiDatabazi returns.
        if (n.size() == 15 && n.starts_with("Data") && n.ends_with(".sqlite") &&
            jmenoDat(n.substr(0, 8)) && e.is_regular_file(ec))
            v.push_back(n.substr(0, 8));
    }
    // Directory order is unspecified. As the digits have a fixed width, text order is also number
    // order: Data0002 before Data0010.
    std::sort(v.begin(), v.end());
    return v;
}

// Numbers of the invoices dated od to do_, both days included, in the order of the invoice query,
// which is the very statement run here. No invoices in the period gives an empty list, not an
// error.
std::expected<std::vector<std::string>, selhani> cislaFaktur(const std::filesystem::path& data,
                                                             std::string_view databaze,
                                                             std::string_view od,
                                                             std::string_view do_) {
    const auto jmeno = najdiDatabazi(data, databaze);
    // najdiDatabazi also finds master and Firmy; the second test lets only the data databases
    // through.
    if (!jmeno || !jmenoDat(*jmeno))
        return std::unexpected(selhani{fmt::format("databáze {} neexistuje", databaze)});
    // Stored dates carry a time, so the end is the next day, exclusive: for 2024-01-31 the bound
    // is 2024-02-01, and "2024-01-31 15:00:00.000" still sorts below it.
    const auto po = dalsiDenIso(do_);
    if (od.size() != 10 || !ctiCas(od) || !po)
        return std::unexpected(selhani{"datum musí mít tvar rrrr-mm-dd"});
    auto db = otevriCteni(data / (*jmeno + ".sqlite"));
    if (!db) return std::unexpected(db.error());
    sqlitePrikaz p;
    const auto& sql = dotazPro(druhPrikazu::faktury).Sql;
    if (sqlite3_prepare_v2((*db)->Db, sql.data(), static_cast<int>(sql.size()), &p.St, nullptr) !=
        SQLITE_OK)
        return std::unexpected(selhani{sqlite3_errmsg((*db)->Db)});
    // Parameters count from 1. TRANSIENT makes SQLite keep its own copy of the text, so the
    // statement doesn't depend on the buffer behind the view.
    sqlite3_bind_text(p.St, 1, od.data(), static_cast<int>(od.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(p.St, 2, po->data(), static_cast<int>(po->size()), SQLITE_TRANSIENT);
    std::vector<std::string> cisla;
    int r;
    while ((r = sqlite3_step(p.St)) == SQLITE_ROW) {
        std::string c(reinterpret_cast<const char*>(sqlite3_column_text(p.St, 0)),
                      static_cast<std::size_t>(sqlite3_column_bytes(p.St, 0)));
        while (!c.empty() && c.back() == ' ') c.pop_back();
        cisla.push_back(std::move(c));
    }
    // The loop ends on anything but a row; only DONE means that all rows were read, so a list cut
    // short by an error is never returned.
    if (r != SQLITE_DONE) return std::unexpected(selhani{sqlite3_errmsg((*db)->Db)});
    return cisla;
}

}  // namespace variosim::detail

namespace variosim {

// Works out the invoice numbers, their total and the number of items for od to do_, both days
// included, with its own short queries instead of those in dotazPro.
std::expected<souhrnObdobi, selhani> spoctiObdobi(const std::filesystem::path& data,
                                                  std::string_view databaze, std::string_view od,
                                                  std::string_view do_) {
    using namespace detail;
    const auto jmeno = najdiDatabazi(data, databaze);
    if (!jmeno) return std::unexpected(selhani{fmt::format("databáze {} neexistuje", databaze)});
    const auto po = dalsiDenIso(do_);
    if (od.size() != 10 || !ctiCas(od) || !po)
        return std::unexpected(selhani{"datum musí mít tvar rrrr-mm-dd"});
    auto db = otevriCteni(data / (*jmeno + ".sqlite"));
    if (!db) return std::unexpected(db.error());
    // Both queries take the same two bounds, so they are prepared and bound in one place. The
    // statement is stored in the caller's object, which finalizes it even when this fails.
    auto dotaz = [&](const char* sql, sqlitePrikaz& p) -> std::expected<void, selhani> {
        if (sqlite3_prepare_v2((*db)->Db, sql, -1, &p.St, nullptr) != SQLITE_OK)
            return std::unexpected(selhani{sqlite3_errmsg((*db)->Db)});
        sqlite3_bind_text(p.St, 1, od.data(), static_cast<int>(od.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(p.St, 2, po->data(), static_cast<int>(po->size()), SQLITE_TRANSIENT);
        return {};
    };
    souhrnObdobi s;
    sqlitePrikaz f;
    if (auto r = dotaz("SELECT rtrim(Cislo_dokladu), Celkem FROM Doklady "
                       "WHERE rtrim(Typ_dokladu) IN ('FV','DV','ZV') "
                       "AND Datum >= ?1 AND Datum < ?2 "
                       "ORDER BY Datum, Cislo_dokladu",
                       f);
        !r)
        return std::unexpected(r.error());
    // Celkem is summed as whole hundredths, so there is no rounding, and 128 bits leave the
    // running sum room beyond the 64-bit values read.
    __int128 halere = 0;
    int r;
    while ((r = sqlite3_step(f.St)) == SQLITE_ROW) {
        s.Cisla.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(f.St, 0)));
        halere += sqlite3_column_int64(f.St, 1);
    }
    if (r != SQLITE_DONE) return std::unexpected(selhani{sqlite3_errmsg((*db)->Db)});
    sqlitePrikaz p;
    // The join and conditions of the item query without its columns and order, so the count equals
    // the number of rows that query gives for the period.
    if (auto r2 = dotaz("SELECT COUNT(*) FROM Polozky_dokladu p JOIN Doklady d "
                        "ON p.Cislo_dokladu >= rtrim(d.Cislo_dokladu) "
                        "AND p.Cislo_dokladu < rtrim(d.Cislo_dokladu) || '!' "
                        "AND rtrim(p.Cislo_dokladu) = rtrim(d.Cislo_dokladu) "
                        "WHERE rtrim(d.Typ_dokladu) IN ('FV','DV','ZV') "
                        "AND d.Datum >= ?1 AND d.Datum < ?2",
                        p);
        !r2)
        return std::unexpected(r2.error());
    // COUNT(*) without GROUP BY gives one row even when nothing matches, so the lack of a row is
    // an error and not an empty period.
    if (sqlite3_step(p.St) != SQLITE_ROW)
        return std::unexpected(selhani{sqlite3_errmsg((*db)->Db)});
    s.Polozek = sqlite3_column_int64(p.St, 0);
    // The sign is split off before dividing: -5 hundredths must print as -0.05, while -5 / 100 is
    // 0 and would lose the minus. 12345 prints as 123.45.
    const bool zaporne = halere < 0;
    const auto a = static_cast<unsigned long long>(zaporne ? -halere : halere);
    s.Soucet = fmt::format("{}{}.{:02}", zaporne ? "-" : "", a / 100, a % 100);
    return s;
}

// Text of one test value for rows 0 to 3. An empty result means NULL, and a row number out of
// range gives the same.
std::optional<std::string> hodnotaTypu(const typovySloupec& sloupec, int radek) {
    if (radek < 0 || radek > 3 || !sloupec.Hodnoty[static_cast<std::size_t>(radek)])
        return std::nullopt;
    const std::string_view t = *sloupec.Hodnoty[static_cast<std::size_t>(radek)];
    // Row 2 of a (max) type holds its text repeated opakovaniMax times, so the long value is built
    // here and the table keeps only the short piece.
    if (radek == 2 && sloupec.Typ.ends_with("(max)")) {
        std::string dlouhy;
        for (int i = 0; i < opakovaniMax; ++i) dlouhy += t;
        return dlouhy;
    }
    return std::string(t);
}

}  // namespace variosim
