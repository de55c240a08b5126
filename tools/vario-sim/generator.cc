// SPDX-License-Identifier: GPL-3.0-or-later
// The generated VARIO data set. A private pseudo-random sequence (splitmix64) drives every
// choice, so the same seed gives the same rows on every platform; the standard library's
// distributions are not used because their output differs between implementations.
//
// Amounts are computed in integers: quantities and unit prices with four decimals, line and
// document totals in hellers (two decimals), VAT rounded half away from zero per line. The
// SQLite files keep decimals as integers in units of their last digit (sim_impl.hh).
#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <set>
#include <span>
#include <tuple>

#include <fmt/format.h>

#include "kalendar.hh"
#include "sim_impl.hh"

using namespace zaklad;

namespace variosim {

using namespace detail;

namespace {

// The whole state is s, which advances by a fixed step on every draw. Results therefore depend on
// the order of draws: adding, dropping or moving one call shifts the values that later calls
// receive from the same object.
struct nahoda {
    std::uint64_t s;
    std::uint64_t dalsi() {
        std::uint64_t z = (s += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Needs b >= a. With b == a - 1 the divisor would be zero. The call uses up a draw even when a
    // == b, so a range with a single value still moves the sequence on.
    std::int64_t mezi(std::int64_t a, std::int64_t b) {  // a..b inclusive
        return a + static_cast<std::int64_t>(dalsi() % static_cast<std::uint64_t>(b - a + 1));
    }
    // True for procent of the 100 equally spaced values 0..99, so sance(12) holds for 0 to 11. It
    // takes one draw even at 0 or 100 percent.
    bool sance(int procent) { return mezi(0, 99) < procent; }
    template <class T, std::size_t N>
    const T& vyber(const std::array<T, N>& a) {
        // Choices are uniform over positions, so an entry repeated in the array is proportionally
        // more likely. The array must not be empty.
        return a[static_cast<std::size_t>(mezi(0, N - 1))];
    }
};

// ---- SQLite writing -----------------------------------------------------------------------

struct pole {
    // Druh says which of I, D and T holds the value; nic is bound as SQL NULL. The constructors
    // are left implicit so that one braced row can mix numbers, texts and nulls.
    enum { nic, cele, realne, text } Druh = nic;
    std::int64_t I = 0;
    double D = 0;
    std::string T;
    pole() = default;
    pole(std::nullptr_t) {}
    pole(std::int64_t i) : Druh(cele), I(i) {}
    // Without this overload a plain int would convert equally well to std::int64_t and to double,
    // and the call would be ambiguous.
    pole(int i) : Druh(cele), I(i) {}
    pole(double d) : Druh(realne), D(d) {}
    pole(std::string t) : Druh(text), T(std::move(t)) {}
    // Needed for string literals in a row: going from const char* through std::string to pole
    // would take two user-defined conversions, which the language does not do implicitly. A
    // std::string_view has no overload, so callers wrap it in std::string first.
    pole(const char* t) : Druh(text), T(t) {}
    // An empty optional stays nic and becomes NULL, whereas an empty string is still stored as
    // text.
    pole(std::optional<std::string> t) {
        if (t) {
            Druh = text;
            T = std::move(*t);
        }
    }
};

// Writes one SQLite file in a single transaction. The order of calls is otevri, proved with the
// schema, vloz for the rows, then zavri, which commits. An object destroyed before zavri still
// releases its statements and connection but never issues COMMIT.
class zapisovac {
public:
    std::expected<void, selhani> otevri(const std::filesystem::path& p) {
        std::error_code ec;
        // An earlier file is removed first because the schema uses plain CREATE TABLE, which fails
        // if the table exists. Removal errors are not reported here.
        std::filesystem::remove(p, ec);
        std::filesystem::remove(p.string() + "-journal", ec);
        // SQLite normally hands back a connection even when opening fails, so db_ can supply the
        // message and the destructor closes it.
        if (sqlite3_open_v2(p.string().c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) != SQLITE_OK)
            return std::unexpected(selhani{fmt::format("{}: {}", p.string(), sqlite3_errmsg(db_))});
        return proved("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; BEGIN");
    }
    // sqlite3_exec runs several statements separated by semicolons, so a whole schema passes in
    // one call. It stops at the first that fails.
    std::expected<void, selhani> proved(const char* sql) {
        char* zprava = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &zprava) != SQLITE_OK) {
            // The text is copied into the result before sqlite3_free releases the buffer SQLite
            // allocated. The pointer can be null, hence the question mark.
            selhani s{fmt::format("SQLite: {}", zprava ? zprava : "?")};
            sqlite3_free(zprava);
            return std::unexpected(s);
        }
        return {};
    }
    // Values are matched to columns by position alone, so their order and number must follow the
    // CREATE TABLE statement. The table name becomes part of the SQL text and must be a name from
    // the schema.
    std::expected<void, selhani> vloz(const char* tabulka, std::initializer_list<pole> hodnoty) {
        // A reference into the map, so preparing the statement below also fills the cache. If
        // preparing fails, the entry stays null and the next call for that table tries again.
        sqlite3_stmt*& st = prikazy_[tabulka];
        if (!st) {
            // The number of placeholders comes from the first row written to a table; three values
            // give "?,?,?". Later rows must have the same length, because sqlite3_reset keeps old
            // bindings and a shorter row would inherit values from the previous one.
            std::string otazniky;
            for (std::size_t i = 0; i < hodnoty.size(); ++i) otazniky += i ? ",?" : "?";
            const std::string sql = fmt::format("INSERT INTO {} VALUES ({})", tabulka, otazniky);
            if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
                return std::unexpected(selhani{fmt::format("SQLite: {}", sqlite3_errmsg(db_))});
        }
        // SQLite numbers its parameters from 1.
        int i = 1;
        for (const auto& h : hodnoty) {
            switch (h.Druh) {
                case pole::nic:
                    sqlite3_bind_null(st, i);
                    break;
                case pole::cele:
                    sqlite3_bind_int64(st, i, h.I);
                    break;
                case pole::realne:
                    sqlite3_bind_double(st, i, h.D);
                    break;
                case pole::text:
                    // The length is passed explicitly, so the text need not end at a null
                    // character. SQLITE_TRANSIENT makes SQLite take its own copy, so the binding
                    // does not depend on how long the row's temporaries live.
                    sqlite3_bind_text(st, i, h.T.data(), static_cast<int>(h.T.size()),
                                      SQLITE_TRANSIENT);
                    break;
            }
            ++i;
        }
        // The result is kept because the statement is reset before it is examined. The reset has
        // to happen on failure too, or the cached statement could not be bound again.
        const int r = sqlite3_step(st);
        sqlite3_reset(st);
        if (r != SQLITE_DONE)
            return std::unexpected(selhani{fmt::format("SQLite: {}", sqlite3_errmsg(db_))});
        return {};
    }
    std::expected<void, selhani> zavri() {
        // Statements are finalized before closing, since sqlite3_close_v2 would otherwise keep the
        // connection alive behind them. Clearing the map stops the destructor from finalizing them
        // a second time.
        for (auto& [_, st] : prikazy_) sqlite3_finalize(st);
        prikazy_.clear();
        auto r = proved("COMMIT");
        sqlite3_close_v2(db_);
        db_ = nullptr;
        // The outcome of COMMIT is what the caller gets; the connection is closed whether or not
        // it succeeded, and db_ is nulled so that the destructor leaves it alone.
        return r;
    }
    ~zapisovac() {
        for (auto& [_, st] : prikazy_) sqlite3_finalize(st);
        if (db_) sqlite3_close_v2(db_);
    }

private:
    sqlite3* db_ = nullptr;
    std::map<std::string, sqlite3_stmt*> prikazy_;
};

// The registry of companies: the number in Data is also the number in the file name, so 1 belongs
// to Data0001.sqlite.
constexpr const char* schemaFirmy = R"(
CREATE TABLE Data (Data INTEGER NOT NULL PRIMARY KEY, Firma TEXT);
)";

// Column order is a contract with the rows built in generujFirmu, which name no columns. Integer
// amounts do not share one scale: crown totals are in hellers, while unit prices, quantities,
// Uhrazena_zaloha and the foreign-currency columns ending in _m count ten-thousandths.
constexpr const char* schemaFirmy2 = R"(
CREATE TABLE Doklady (
  Cislo_dokladu TEXT NOT NULL, Typ_dokladu TEXT NOT NULL, Doklad INTEGER NOT NULL,
  Variabilni_symbol TEXT, Konstantni_symbol TEXT, Specificky_symbol TEXT, Kniha TEXT,
  Rok INTEGER NOT NULL, Text TEXT, Komentar TEXT, Poznamky TEXT, Objednavky TEXT,
  Text_dokladu TEXT, Datum TEXT NOT NULL, Datum_zdanitelneho_plneni TEXT, Datum_splatnosti TEXT,
  Zpusob_uhrady TEXT, Misto_plneni TEXT, DPH_doklad INTEGER NOT NULL, Celkem_bez_DPH INTEGER,
  Celkem_s_DPH INTEGER, Zaokrouhleni INTEGER, Uhrazena_zaloha INTEGER, Celkem INTEGER NOT NULL,
  Uhrazeno INTEGER, Zbyva_uhradit INTEGER, Mena TEXT, Kurs REAL, Mnozstvi_meny REAL NOT NULL,
  Celkem_bez_DPH_m INTEGER, Celkem_s_DPH_m INTEGER, Celkem_m INTEGER, Uhrazeno_m INTEGER,
  Zbyva_uhradit_m INTEGER, Uctovani TEXT, Uzamceni INTEGER NOT NULL, Referent TEXT, Firma TEXT,
  Nazev_firmy TEXT, Jmeno TEXT, Adresa TEXT, ICO TEXT, DIC TEXT, E_mail TEXT, Telefon TEXT,
  Banka TEXT, Cislo_uctu TEXT, Kod_banky TEXT, Datum_aktualizace TEXT, rowguid TEXT NOT NULL);
CREATE TABLE Polozky_dokladu (
  Cislo_dokladu TEXT NOT NULL, Polozka_dokladu INTEGER NOT NULL, Popis TEXT, Poznamka_polozky TEXT,
  Mnozstvi INTEGER, Mnozstvi_jednotek REAL, Jednotky TEXT, Cena_za_jednotku INTEGER,
  Cena_bez_DPH INTEGER, DPH_celkem INTEGER, Cena_s_DPH INTEGER, Sazba_DPH INTEGER,
  Zdanitelne_plneni INTEGER NOT NULL, Kod_DPH_polozky TEXT, Mena_polozky TEXT,
  Cena_za_jednotku_m INTEGER, Cena_bez_DPH_m INTEGER, DPH_celkem_m INTEGER, Cena_s_DPH_m INTEGER,
  Sleva_polozky INTEGER, Predkontace TEXT, Stredisko TEXT, Zakazka TEXT);
CREATE TABLE Firmy (Firma TEXT NOT NULL, Ulice TEXT, PSC TEXT, Mesto TEXT, Stat TEXT, ISO_zeme TEXT);
CREATE TABLE Souvisejici_doklady (Cislo_dokladu TEXT NOT NULL, Cislo_souvisejiciho_dokladu TEXT NOT NULL,
  Typ_souvislosti TEXT NOT NULL, Datum TEXT);
CREATE TABLE Knihy (Kniha TEXT NOT NULL, Vychozi_tiskovy_formular TEXT);
)";

// Created after the rows are in, which costs less than maintaining the indexes during every
// insert. The unique index also checks the numbering: a repeated Cislo_dokladu makes this step,
// and with it the whole file, fail.
constexpr const char* indexy = R"(
CREATE UNIQUE INDEX Doklady_cislo ON Doklady (Cislo_dokladu);
CREATE INDEX Doklady_datum ON Doklady (Datum);
CREATE INDEX Polozky_cislo ON Polozky_dokladu (Cislo_dokladu, Polozka_dokladu);
CREATE INDEX Firmy_firma ON Firmy (Firma);
CREATE INDEX Souvisejici_cislo ON Souvisejici_doklady (Cislo_dokladu);
CREATE INDEX Souvisejici_souvisejici ON Souvisejici_doklady (Cislo_souvisejiciho_dokladu);
CREATE INDEX Knihy_kniha ON Knihy (Kniha);
)";

// ---- Vocabulary ---------------------------------------------------------------------------

constexpr std::array<std::string_view, 40> prijmeni = {
    "Novák",   "Svoboda", "Novotný", "Dvořák",   "Černý",    "Procházka", "Kučera",  "Veselý",
    "Horák",   "Němec",   "Pokorný", "Marek",    "Pospíšil", "Hájek",     "Jelínek", "Král",
    "Růžička", "Beneš",   "Fiala",   "Sedláček", "Doležal",  "Zeman",     "Kolář",   "Navrátil",
    "Čermák",  "Vaněk",   "Urban",   "Blažek",   "Kříž",     "Kovář",     "Bartoš",  "Vlček",
    "Polák",   "Musil",   "Kopecký", "Šimek",    "Konečný",  "Malý",      "Holub",   "Štěpánek"};
constexpr std::array<std::string_view, 12> jmena = {"Jan",   "Petr",   "Jiří",   "Pavel",
                                                    "Tomáš", "Martin", "Jana",   "Eva",
                                                    "Hana",  "Lucie",  "Tereza", "Kateřina"};
constexpr std::array<std::string_view, 10> obory = {
    "Stavby",       "Potraviny", "Elektro", "Autoservis",     "Truhlářství",
    "Zahradnictví", "Doprava",   "Obchod",  "Instalatérství", "Kavárna"};
// The repetitions are weights for vyber: "s.r.o." fills five of ten places and so comes up half
// the time, "a.s." a fifth of the time.
constexpr std::array<std::string_view, 10> formy = {"s.r.o.", "s.r.o.",       "s.r.o.", "a.s.",
                                                    "v.o.s.", "spol. s r.o.", "s.r.o.", "k.s.",
                                                    "a.s.",   "s.r.o."};
struct mesto {
    std::string_view Psc, Nazev;
};
constexpr std::array<mesto, 12> mesta = {{{"110 00", "Praha 1"},
                                          {"150 00", "Praha 5"},
                                          {"602 00", "Brno"},
                                          {"702 00", "Ostrava"},
                                          {"301 00", "Plzeň"},
                                          {"370 01", "České Budějovice"},
                                          {"460 01", "Liberec"},
                                          {"500 02", "Hradec Králové"},
                                          {"779 00", "Olomouc"},
                                          {"530 02", "Pardubice"},
                                          {"586 01", "Jihlava"},
                                          {"400 01", "Ústí nad Labem"}}};
constexpr std::array<std::string_view, 12> ulice = {
    "Na Příkopě", "Husova",    "Masarykova", "Nádražní", "Palackého", "Komenského",
    "Žižkova",    "Jiráskova", "Tyršova",    "Dělnická", "Školní",    "Třída Svobody"};
// Dic is a prefix; partneri appends seven random digits to it.
struct zeme {
    std::string_view Mesto, Psc, Stat, Iso, Dic;
};
constexpr std::array<zeme, 3> cizina = {{{"Bratislava", "811 01", "Slovensko", "SK", "SK202"},
                                         {"Wien", "1010", "Rakousko", "AT", "ATU"},
                                         {"München", "80331", "Německo", "DE", "DE"}}};
struct banka {
    std::string_view Nazev, Kod;
};
constexpr std::array<banka, 5> banky = {{{"Česká spořitelna, a.s.", "0800"},
                                         {"Komerční banka, a.s.", "0100"},
                                         {"ČSOB, a.s.", "0300"},
                                         {"Fio banka, a.s.", "2010"},
                                         {"Raiffeisenbank a.s.", "5500"}}};

struct zbozi {
    std::string_view Popis, Jednotky;
    std::int64_t Cena;  // CZK with four decimals
    int Sazba;          // VAT percent
    bool Zlomky;        // quantities with decimals
};
// The last entry has a zero rate, so for a Czech partner its line gets no VAT and
// Zdanitelne_plneni 0.
constexpr std::array<zbozi, 9> pekarna = {
    {{"Chléb konzumní kmínový 1200 g", "ks", 425000, 12, false},
     {"Rohlík tukový 43 g", "ks", 29000, 12, false},
     {"Kaiserka cereální", "ks", 46000, 12, false},
     {"Koláč tvarohový", "ks", 149000, 12, false},
     {"Vánočka s rozinkami 400 g", "ks", 580000, 12, false},
     {"Bageta francouzská", "ks", 175000, 12, false},
     {"Mouka pšeničná hladká", "kg", 182000, 12, true},
     {"Doprava pečiva – rozvoz", "km", 140000, 21, true},
     {"Přepravka plastová – záloha", "ks", 1500000, 0, false}}};
// Goods sold in units other than "ks" and "bal" also fill Mnozstvi_jednotek, so this catalogue
// produces many rows with that column set.
constexpr std::array<zbozi, 10> stavebniny = {
    {{"Cement portlandský CEM II 25 kg", "bal", 1490000, 21, false},
     {"Cihla plná CP 290×140×65", "ks", 118000, 21, false},
     {"Písek praný 0–4 mm", "t", 6900000, 21, true},
     {"Sádrokartonová deska 12,5 mm", "m²", 1290000, 21, true},
     {"Dlažba keramická 30×30 cm", "m²", 3890000, 21, true},
     {"Montáž sádrokartonu", "hod", 5200000, 21, true},
     {"Zednické práce", "hod", 4800000, 21, true},
     {"Doprava materiálu", "km", 320000, 21, true},
     {"Lešení – pronájem", "den", 2500000, 21, false},
     {"Beton C20/25", "m³", 28900000, 21, true}}};
constexpr std::array<zbozi, 7> ucetni = {
    {{"Vedení účetnictví", "měs", 45000000, 21, false},
     {"Zpracování mezd (za zaměstnance)", "ks", 3500000, 21, false},
     {"Daňové přiznání k DPH", "ks", 12000000, 21, false},
     {"Konzultace – daňové poradenství", "hod", 11000000, 21, true},
     {"Roční účetní závěrka", "ks", 98000000, 21, false},
     {"Kontrolní hlášení", "ks", 6000000, 21, false},
     {"Cestovné", "km", 52000, 21, true}}};

// Names of the first companies in the registry, by position. The spaces around the second one are
// written to the registry unchanged.
constexpr std::array<std::string_view, 4> nazvyFirem = {
    "Pekárna U Zlatého klasu s.r.o.", "  Stavebniny Dvořák & syn, a.s.  ",
    "Účetní kancelář Šťastná v.o.s.", "Zahradnictví Na Výsluní s.r.o."};

// ---- Records ------------------------------------------------------------------------------

struct partner {
    std::optional<std::string> Firma;  // the key into Firmy; empty for cash sales
    std::string Nazev, Jmeno, Ulice, Psc, Mesto, Stat, Iso;
    std::optional<std::string> Ico, Dic, Email, Telefon;
    bool Cizi = false;
    // With 0 rows an invoice names a Firma that has no match in the Firmy table; with 2 a join on
    // it yields two addresses.
    int RadkuVeFirmach = 1;  // 0, 1 or 2 rows in Firmy
};

// A document before its amounts are known. generujFirmu first settles type, date, number and item
// count for the invoices as a group, then zapisDoklad derives the money while writing.
struct doklad {
    std::string Typ;
    std::int64_t Den = 0;   // days since 0001-01-01
    std::int64_t Tiky = 0;  // 1/300 s since midnight
    int Rok = 0;
    std::string Cislo;
    int Poradi = 0;
    // Index into the partner list of generujFirmu; the last entry there stands for cash sales.
    std::size_t Partner = 0;
    // Keeps the invoice out of the distribution of items, so it normally ends up with Polozek 0
    // and a total drawn directly.
    bool BezPolozek = false;
    int Polozek = 0;
    // Set for invoices from the partner's Cizi flag. Other documents leave it false and are kept
    // in crowns even when the partner is foreign.
    bool Eur = false;
};

std::string datumCas(std::int64_t den, std::int64_t tiky) {
    // Adding 1 before the division rounds to the nearest millisecond: tick 1 gives 11 / 3 = 3 ms,
    // tick 2 gives 21 / 3 = 7 ms, and the day's last tick 25919999 gives 86399997 ms, shown as
    // 23:59:59.997.
    const std::int64_t ms = (tiky * 10 + 1) / 3;  // what datetime shows for its 1/300 s ticks
    const std::int64_t s = ms / 1000;
    return fmt::format("{} {:02}:{:02}:{:02}.{:03}", datumZeDnu(den), s / 3600, s / 60 % 60, s % 60,
                       ms % 1000);
}

std::string datumBezCasu(std::int64_t den) {
    return datumZeDnu(den) + " 00:00:00.000";
}

// Same day at midnight but without the milliseconds, the form used for Datum_splatnosti.
std::string smallDatum(std::int64_t den) {
    return datumZeDnu(den) + " 00:00:00";
}

// Reads the first four characters of the date text, so it relies on years written with exactly
// four digits.
int rokDne(std::int64_t den) {
    return std::stoi(datumZeDnu(den).substr(0, 4));
}
int mesicDne(std::int64_t den) {
    return std::stoi(datumZeDnu(den).substr(5, 2));
}

// Seven random digits, the first not zero, and a check digit from weights 8 down to 2. For 1234567
// the sum is 112, 112 % 11 is 2 and 11 - 2 is 9, giving 12345679. The final % 10 turns remainder 0
// into digit 1 and remainder 1 into digit 0.
std::string ico(nahoda& n) {
    std::string c;
    int soucet = 0;
    for (int i = 0; i < 7; ++i) {
        const int d = static_cast<int>(n.mezi(i == 0 ? 1 : 0, 9));
        c += static_cast<char>('0' + d);
        soucet += d * (8 - i);
    }
    c += static_cast<char>('0' + (11 - soucet % 11) % 10);
    return c;
}

// Lower-case ASCII for e-mail domains: Czech letters lose their accents.
std::string ascii(std::string_view t) {
    // Keys are whole UTF-8 sequences of more than one byte, which is why they are compared as
    // prefixes and not character by character.
    static const std::pair<std::string_view, char> tabulka[] = {
        {"á", 'a'}, {"č", 'c'}, {"ď", 'd'}, {"é", 'e'}, {"ě", 'e'}, {"í", 'i'}, {"ň", 'n'},
        {"ó", 'o'}, {"ř", 'r'}, {"š", 's'}, {"ť", 't'}, {"ú", 'u'}, {"ů", 'u'}, {"ý", 'y'},
        {"ž", 'z'}, {"Č", 'c'}, {"Ř", 'r'}, {"Š", 's'}, {"Ž", 'z'}};
    std::string v;
    for (std::size_t i = 0; i < t.size();) {
        bool nalezeno = false;
        for (const auto& [z, a] : tabulka)
            if (t.substr(i).starts_with(z)) {
                v += a;
                // Skips the whole sequence, so its second byte is not examined again as a
                // character of its own.
                i += z.size();
                nalezeno = true;
                break;
            }
        if (nalezeno) continue;
        // What the table did not match is kept only if it is an ASCII letter or digit. Spaces,
        // punctuation and the bytes of accented letters not listed disappear, so "Růžička" becomes
        // "ruzicka".
        const char c = t[i++];
        if (c >= 'A' && c <= 'Z')
            v += static_cast<char>(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            v += c;
    }
    return v;
}

std::string guid(nahoda& n) {
    // Exactly two draws: a fills the first three groups with its 64 bits, b the last two with 16
    // and 48 bits.
    const std::uint64_t a = n.dalsi(), b = n.dalsi();
    return fmt::format("{:08X}-{:04X}-{:04X}-{:04X}-{:012X}", a >> 32, (a >> 16) & 0xffff,
                       a & 0xffff, b >> 48, b & 0xffffffffffffULL);
}

// Rounds a/b half away from zero.
std::int64_t zaokrouhli(__int128 a, __int128 b) {
    // The sign is taken off first because integer division truncates towards zero, and adding half
    // only rounds correctly on a non-negative value. For -250 / 100 this computes (250 + 50) / 100
    // = 3 and returns -3. The divisor must not be zero and the quotient must fit in 64 bits.
    const bool z = (a < 0) != (b < 0);
    if (a < 0) a = -a;
    if (b < 0) b = -b;
    const auto q = static_cast<std::int64_t>((a + b / 2) / b);
    return z ? -q : q;
}

// Names come out unique, so they can serve as the Firma key. Surnames run through the list in
// order, and once it is used up a suffix is added: with 40 surnames, partner 40 gets the first
// surname again with " 2" at the end.
std::vector<partner> partneri(nahoda& n, int pocet) {
    std::vector<partner> v;
    for (int i = 0; i < pocet; ++i) {
        partner p;
        const std::string_view pr = prijmeni[static_cast<std::size_t>(i) % prijmeni.size()];
        const int druh = static_cast<int>(n.mezi(0, 9));
        if (druh < 2) {
            p.Nazev = fmt::format("{} {}", n.vyber(jmena), pr);
            if (n.sance(50)) p.Nazev = "Ing. " + p.Nazev;
        } else {
            p.Nazev = fmt::format("{} {} {}", n.vyber(obory), pr, n.vyber(formy));
        }
        if (i >= static_cast<int>(prijmeni.size()))
            p.Nazev += fmt::format(" {}", i / prijmeni.size() + 1);
        p.Firma = p.Nazev;
        p.Jmeno = fmt::format("{} {}", n.vyber(jmena), n.vyber(prijmeni));
        // About 8 percent are foreign. The flag later decides currency, VAT and account book for
        // their invoices.
        p.Cizi = n.sance(8);
        if (p.Cizi) {
            const auto& z = n.vyber(cizina);
            p.Ulice =
                fmt::format("{} {}", z.Iso == "SK" ? "Hlavná" : "Hauptstraße", n.mezi(1, 120));
            p.Psc = std::string(z.Psc);
            p.Mesto = std::string(z.Mesto);
            p.Stat = std::string(z.Stat);
            p.Iso = std::string(z.Iso);
            p.Dic = fmt::format("{}{:07}", z.Dic, n.mezi(0, 9999999));
        } else {
            const auto& m = n.vyber(mesta);
            p.Ulice =
                fmt::format("{} {}", n.vyber(ulice),
                            n.sance(30) ? fmt::format("{}/{}", n.mezi(100, 2500), n.mezi(1, 40))
                                        : std::to_string(n.mezi(1, 150)));
            p.Psc = std::string(m.Psc);
            p.Mesto = std::string(m.Nazev);
            p.Stat = "Česká republika";
            p.Iso = "CZ";
            // Foreign partners never get an Ico. The tax number of a Czech partner is derived from
            // it, so the two always agree.
            p.Ico = ico(n);
            if (n.sance(75)) p.Dic = "CZ" + *p.Ico;
        }
        if (n.sance(70)) {
            // The index keeps domains apart when a surname occurs more than once.
            p.Email = fmt::format("fakturace@{}{}.cz", ascii(pr), i);
        }
        if (n.sance(80))
            p.Telefon = fmt::format("+420 {} {:03} {:03}", n.mezi(601, 799), n.mezi(0, 999),
                                    n.mezi(0, 999));
        const int r = static_cast<int>(n.mezi(0, 9));
        // Of the ten values, 0 and 1 mean no row, 2 means two rows and 3 to 9 mean one.
        p.RadkuVeFirmach = r < 2 ? 0 : r < 3 ? 2 : 1;
        v.push_back(std::move(p));
    }
    return v;
}

// Zvlastni requires OdRoku to DoRoku to cover 2023 and 2024, where its fixed invoices lie.
struct zadaniFirmy {
    int Motiv = 0;  // 0 bakery, 1 building supplies, 2 accounting
    int Faktur = 0, Polozek = 0;
    int OdRoku = 2022, DoRoku = 2025;
    bool Zvlastni = true;  // the fixed edge-case documents
    std::uint64_t Seed = 1;
};

// Builds one company file. Partners come first, then invoices are dated, sorted and numbered,
// items are shared out, and zapisDoklad writes the documents while collecting links and bank
// statement months. Statements, links, books and indexes follow. A single generator n serves the
// whole run, so a change to any step alters the steps after it.
std::expected<void, selhani> generujFirmu(const std::filesystem::path& soubor,
                                          const zadaniFirmy& z) {
    nahoda n{z.Seed};
    zapisovac w;
    if (auto r = w.otevri(soubor); !r) return r;
    if (auto r = w.proved(schemaFirmy2); !r) return r;
    auto vloz = [&](const char* t, std::initializer_list<pole> h) { return w.vloz(t, h); };
// Passes a failure on by returning from the function or lambda it stands in. The do/while wrapper
// makes it a single statement, so it works as the body of a for without braces.
#define ZKUS(x)                            \
    do {                                   \
        if (auto r_ = (x); !r_) return r_; \
    } while (0)

    // Partners and their Firmy rows.
    auto lide = partneri(n, 40 + z.Faktur / 30);
    for (const auto& p : lide)
        for (int k = 0; k < p.RadkuVeFirmach; ++k) {
            // A second row is a branch with another address; the statement takes either.
            const std::string ul = k == 0 ? p.Ulice : fmt::format("{} (pobočka)", p.Ulice);
            ZKUS(vloz("Firmy", {*p.Firma, ul, p.Psc, p.Mesto, p.Stat, p.Iso}));
        }
    // Added after the Firmy rows are written because its Firma is empty, and the loop above
    // dereferences that field for every row it writes.
    partner hotovost;
    hotovost.Nazev = "Hotovostní prodej";
    lide.push_back(hotovost);
    // Being last, this entry is left out of ordinary picks by drawing indexes up to size - 2.
    const std::size_t hotovostni = lide.size() - 1;

    // Issued invoices: dates first, numbers once they are sorted.
    const std::int64_t prvni = dnyOdPocatku(z.OdRoku, 1, 1),
                       posledni = dnyOdPocatku(z.DoRoku, 12, 31);
    std::vector<doklad> faktury;
    const std::int64_t srpen2023 = dnyOdPocatku(2023, 8, 1), zari2023 = dnyOdPocatku(2023, 9, 1);
    for (int i = 0; i < z.Faktur; ++i) {
        doklad d;
        // Out of 100 values, 80 give an invoice, 12 an advance invoice and 8 a credit note.
        const int t = static_cast<int>(n.mezi(0, 99));
        d.Typ = t < 80 ? "FV" : t < 92 ? "ZV" : "DV";
        d.Den = n.mezi(prvni, posledni);
        // Most invoices stay at midnight; about 12 percent get a time of day.
        if (n.sance(12)) d.Tiky = n.mezi(0, 300LL * 86400 - 1);
        // The fixed cases replace values already drawn, so these first invoices use up the same
        // draws as others. With fewer than three invoices the later cases do not appear.
        if (z.Zvlastni && i == 0) {
            d.Typ = "FV";
            d.Den = dnyOdPocatku(2024, 12, 31);
            d.Tiky = 300LL * 86400 - 1;  // 23:59:59.997
        } else if (z.Zvlastni && i == 1) {
            d.Typ = "FV";
            d.Den = dnyOdPocatku(2024, 1, 1);
            d.Tiky = 0;
        } else if (z.Zvlastni && i == 2) {
            d.Typ = "ZV";
            d.Den = dnyOdPocatku(2023, 8, 15);
        }
        d.Partner =
            n.sance(6)
                ? hotovostni
                : static_cast<std::size_t>(n.mezi(0, static_cast<std::int64_t>(lide.size()) - 2));
        d.Eur = lide[d.Partner].Cizi;
        // Every invoice dated in August 2023 is marked, not just the fixed one of the 15th. The
        // upper bound is the first day of September and is excluded.
        d.BezPolozek = z.Zvlastni && d.Den >= srpen2023 && d.Den < zari2023;
        d.Rok = rokDne(d.Den);
        faktury.push_back(d);
    }
    // Sorting has to precede numbering so that numbers within a type and year rise with date and
    // time. Being stable, it keeps invoices of the same moment in the order they were generated.
    std::stable_sort(faktury.begin(), faktury.end(), [](const doklad& a, const doklad& b) {
        return std::tie(a.Den, a.Tiky) < std::tie(b.Den, b.Tiky);
    });
    std::map<std::pair<std::string, int>, int> pocty, poradi;
    for (const auto& d : faktury) ++pocty[{d.Typ, d.Rok}];
    for (auto& d : faktury) {
        // The full count is needed before the first number is formatted. Above 9999 documents the
        // type and year use five digits throughout, from 00001, because with mixed widths "10000"
        // would sort as text before "9999".
        const int celkem = pocty[{d.Typ, d.Rok}];
        d.Poradi = ++poradi[{d.Typ, d.Rok}];
        d.Cislo = fmt::format("{}{}/{:0{}}", d.Typ, d.Rok, d.Poradi, celkem > 9999 ? 5 : 4);
    }
    // Numbers follow the date within a type and year, but two types share a date: order the
    // list as the invoice statement does, by date and then number.
    std::stable_sort(faktury.begin(), faktury.end(), [](const doklad& a, const doklad& b) {
        return std::tie(a.Den, a.Tiky, a.Cislo) < std::tie(b.Den, b.Tiky, b.Cislo);
    });

    // Items: one for every invoice that may have them while they last, the rest at random.
    std::vector<std::size_t> smiPolozky;
    for (std::size_t i = 0; i < faktury.size(); ++i)
        if (!faktury[i].BezPolozek) smiPolozky.push_back(i);
    // Reached when every invoice falls in the marked month. The items are then spread over those
    // invoices rather than lost; with no invoices the list stays empty and the loop below does
    // nothing.
    if (smiPolozky.empty())
        for (std::size_t i = 0; i < faktury.size(); ++i) smiPolozky.push_back(i);
    // With 100 eligible invoices and 250 items, the first 100 go one to each invoice and 150 are
    // scattered at random. With fewer items than invoices, the later dates stay without any.
    for (int i = 0; i < z.Polozek && !smiPolozky.empty(); ++i) {
        const std::size_t k = i < static_cast<int>(smiPolozky.size())
                                  ? smiPolozky[static_cast<std::size_t>(i)]
                                  : smiPolozky[static_cast<std::size_t>(n.mezi(
                                        0, static_cast<std::int64_t>(smiPolozky.size()) - 1))];
        ++faktury[k].Polozek;
    }

    // The documents VARIO keeps with no real date, and the other types the statements skip.
    std::vector<doklad> ostatni;
    if (z.Zvlastni) {
        const std::array<std::tuple<const char*, int, int, int>, 3> stare = {
            {{"FV", 1900, 1, 1}, {"ZV", 1899, 12, 31}, {"DV", 1753, 1, 1}}};
        for (const auto& [typ, r, m, den] : stare) {
            doklad d;
            d.Typ = typ;
            d.Den = dnyOdPocatku(r, m, den);
            d.Rok = r;
            d.Poradi = 1;
            d.Cislo = fmt::format("{}{}/0001", typ, r);
            d.Polozek = 1;
            d.Partner =
                static_cast<std::size_t>(n.mezi(0, static_cast<std::int64_t>(lide.size()) - 2));
            ostatni.push_back(d);
        }
    }
    std::map<std::pair<std::string, int>, int> dalsi;
    // At least one such document is made, even when no invoices are requested. Numbers follow the
    // order of generation, not the date.
    for (int i = 0; i < std::max(1, z.Faktur / 5); ++i) {
        doklad d;
        d.Typ = n.sance(50) ? "OV" : "PF";
        d.Den = n.mezi(prvni, posledni);
        d.Rok = rokDne(d.Den);
        d.Poradi = ++dalsi[{d.Typ, d.Rok}];
        d.Cislo = fmt::format("{}{}/{:04}", d.Typ, d.Rok, d.Poradi);
        d.Polozek = static_cast<int>(n.mezi(1, 3));
        d.Partner = static_cast<std::size_t>(n.mezi(0, static_cast<std::int64_t>(lide.size()) - 2));
        ostatni.push_back(d);
    }

    const auto& vlastniBanka = banky[static_cast<std::size_t>(z.Seed % banky.size())];
    // Always ten digits: two that start from 10 and eight padded with zeros.
    const std::string vlastniUcet = fmt::format("{}{:08}", n.mezi(10, 99), n.mezi(0, 99999999));
    const std::array<std::string_view, 4> referenti = {"Jana Nováková", "Petr Svoboda",
                                                       "Lucie Černá", "Tomáš Král"};
    const std::array<std::string_view, 4> poznamky = {
        "Děkujeme za Vaši objednávku.",
        "Zboží zůstává až do úplného zaplacení majetkem dodavatele.",
        "Při platbě uveďte variabilní symbol.", "Faktura slouží zároveň jako dodací list."};
    const std::array<std::string_view, 3> komentare = {"Zákazník žádá zaslání poštou.",
                                                       "Reklamace vyřízena dobropisem.",
                                                       "Upomínka odeslána e-mailem."};
    const double kurzy[] = {24.725, 25.135, 24.31, 25.4, 23.98};

    std::vector<std::string> vydane;       // FV numbers, for credit notes to point at
    // A set, so several payments in one month share one statement and the statements come out in
    // order of time.
    std::set<std::pair<int, int>> vypisy;  // bank statements (year, month) with a payment
    std::vector<std::tuple<std::string, std::string, std::string, std::string>> souvislosti;

    // Writes the items of one document, adding up their rounded amounts, and then its header, so
    // the header equals the sum of its lines. It also fills vydane, vypisy and souvislosti, which
    // makes the order of calls significant.
    auto zapisDoklad = [&](doklad& d) -> std::expected<void, selhani> {
        const partner& p = lide[d.Partner];
        const bool vydany = d.Typ == "FV" || d.Typ == "DV" || d.Typ == "ZV";
        // A credit note gets negative quantities, and its line and document amounts turn negative
        // through them.
        const int znamenko = d.Typ == "DV" ? -1 : 1;
        const double kurs = d.Eur ? kurzy[n.mezi(0, 4)] : 1.0;
        // Rates have at most three decimals, so thousandths hold them exactly. Adding 0.5 guards
        // against a product such as 24724.999 being cut down by one.
        const auto kursTisicin = static_cast<std::int64_t>(kurs * 1000 + 0.5);
        std::span<const zbozi> katalog = z.Motiv == 0   ? std::span<const zbozi>(pekarna)
                                         : z.Motiv == 1 ? std::span<const zbozi>(stavebniny)
                                                        : std::span<const zbozi>(ucetni);
        // bez and dph are in hellers; bezM and sM are in ten-thousandths of a euro.
        std::int64_t bez = 0, dph = 0, bezM = 0, sM = 0;
        for (int k = 1; k <= d.Polozek; ++k) {
            const zbozi& zb = katalog[static_cast<std::size_t>(
                n.mezi(0, static_cast<std::int64_t>(katalog.size()) - 1))];
            // Fractional goods come in quarters, from 0.25 to 100 units. Others come in whole
            // pieces, up to 120 in the bakery and 20 elsewhere.
            const std::int64_t mnozstvi =
                znamenko *
                (zb.Zlomky ? n.mezi(1, 400) * 2500 : n.mezi(1, z.Motiv == 0 ? 120 : 20) * 10000);
            // The list price moves by up to 5 percent either way, in whole percents.
            std::int64_t cena = zb.Cena + zb.Cena * n.mezi(-5, 5) / 100;
            std::optional<std::int64_t> cenaM;
            if (d.Eur) {
                // The price is rounded in euros first and the crown price is then recomputed from
                // it, so that both columns agree at the stored rate. At 24.725 a price of 425000
                // becomes 17189 (1.7189 EUR) and comes back as 424998 (42.4998 CZK).
                cenaM = zaokrouhli(static_cast<__int128>(cena) * 1000, kursTisicin);
                cena = zaokrouhli(static_cast<__int128>(*cenaM) * kursTisicin, 1000);
            }
            // Discount in hundredths of a percent (numeric(9,2)); 0 means none.
            static constexpr std::array<std::int64_t, 3> slevy = {500, 1000, 250};
            const std::int64_t sleva = n.sance(15) ? n.vyber(slevy) : 0;
            const std::int64_t nasobek = 10000 - sleva;
            // quantity (1e-4) x price (1e-4) x (1 - discount) (1e-4) -> hellers (1e-2)
            const std::int64_t radekBez = zaokrouhli(
                static_cast<__int128>(mnozstvi) * cena * nasobek, 1'000'000'000'000LL / 100);
            const int sazba = d.Eur ? 0 : zb.Sazba;
            // VAT is rounded on the line, then summed: 12 percent of 2755 is 330.6, stored as 331.
            const std::int64_t radekDph = zaokrouhli(static_cast<__int128>(radekBez) * sazba, 100);
            bez += radekBez;
            dph += radekDph;
            std::optional<std::int64_t> rBezM, rDphM, rSM;
            if (cenaM) {
                // The same product as for crowns but divided by 10^8, since foreign amounts keep
                // four decimals.
                rBezM = zaokrouhli(static_cast<__int128>(mnozstvi) * *cenaM * nasobek,
                                   1'000'000'000'000LL / 10000);
                rDphM = 0;
                rSM = *rBezM;
                bezM += *rBezM;
                sM += *rSM;
            }
            // Goods counted in pieces or packages leave Mnozstvi_jednotek null.
            const bool ks = zb.Jednotky == "ks" || zb.Jednotky == "bal";
            ZKUS(vloz(
                "Polozky_dokladu",
                {d.Cislo,
                 k,
                 std::string(zb.Popis),
                 n.sance(8) ? pole("Dodáno na stavbu, převzal p. " + std::string(n.vyber(prijmeni)))
                            : pole(),
                 mnozstvi,
                 ks ? pole() : pole(static_cast<double>(static_cast<float>(mnozstvi / 10000.0))),
                 std::string(zb.Jednotky),
                 cena,
                 radekBez,
                 radekDph,
                 radekBez + radekDph,
                 static_cast<std::int64_t>(sazba) * 100,
                 sazba > 0 || d.Eur ? 1 : 0,
                 d.Eur ? pole("RC") : pole(std::to_string(sazba)),
                 d.Eur ? "EUR" : "CZK",
                 cenaM ? pole(*cenaM) : pole(),
                 rBezM ? pole(*rBezM) : pole(),
                 rDphM ? pole(*rDphM) : pole(),
                 rSM ? pole(*rSM) : pole(),
                 sleva ? pole(sleva) : pole(),
                 vydany ? pole(d.Eur ? "PR-EU" : "PR-TUZ") : pole("NAK"),
                 n.sance(60) ? pole(n.sance(50) ? "PRAHA" : "BRNO") : pole(),
                 n.sance(25) ? pole(fmt::format("Z{}-{:03}", d.Rok, n.mezi(1, 200))) : pole()}));
        }
        // Bank statements take this path too, since their Polozek is never set. The base is 500 to
        // 80000 whole crowns converted to hellers.
        if (d.Polozek == 0) {
            // Documents without items still carry amounts.
            bez = znamenko * n.mezi(500, 80000) * 100;
            dph = zaokrouhli(static_cast<__int128>(bez) * 21, 100);
            if (d.Eur) {
                dph = 0;
                // Times 100 brings hellers to four decimals and times 1000 matches the rate in
                // thousandths. At 24.725, 500.00 CZK gives 202224, or 20.2224 EUR.
                bezM = zaokrouhli(static_cast<__int128>(bez) * 100 * 1000, kursTisicin);
                sM = bezM;
            }
        }
        const std::int64_t sDph = bez + dph;
        static constexpr std::array<std::string_view, 4> platby = {"Převodem", "Hotově", "Kartou",
                                                                   "Dobírka"};
        // Drawn even for cash sales, where the value is ignored.
        const int volba = static_cast<int>(n.mezi(0, 99));
        const std::string_view platba = d.Partner == hotovostni ? "Hotově"
                                        : volba < 75            ? platby[0]
                                        : volba < 85            ? platby[1]
                                        : volba < 95            ? platby[2]
                                                                : platby[3];
        // Cash in crowns is settled in whole crowns: a total of 3086 hellers rounds to 31 crowns,
        // so the adjustment is 14 hellers. Negative totals round the same way, to -14.
        const std::int64_t zaokrouhleni =
            platba == "Hotově" && !d.Eur ? zaokrouhli(sDph, 100) * 100 - sDph : 0;
        std::optional<std::int64_t> zaloha;
        if (d.Typ == "FV" && n.sance(8)) zaloha = (sDph / 300) * 100;  // money, four decimals
        // The advance has four decimals and the total two, hence the division by 100 before
        // subtracting.
        const std::int64_t celkem = sDph + zaokrouhleni - (zaloha ? *zaloha / 100 : 0);
        const int stavPlatby = static_cast<int>(n.mezi(0, 9));  // 0-6 paid, 7 part, 8-9 open
        // Halving truncates and the header stores the rest as celkem - uhrazeno, so an odd heller
        // goes to the unpaid part and the two still add up.
        const std::int64_t uhrazeno = stavPlatby < 7 ? celkem : stavPlatby == 7 ? celkem / 2 : 0;
        if (d.Typ == "FV") vydane.push_back(d.Cislo);
        if (vydany && uhrazeno != 0 && d.Typ != "DV" && d.Rok > 1900) {
            const std::int64_t den = d.Den + n.mezi(3, 40);
            const int platbaRadku = stavPlatby == 0 ? 2 : 1;  // some paid in two instalments
            for (int k = 0; k < platbaRadku; ++k) {
                const std::int64_t kdy = den - 10 * k;
                vypisy.insert({rokDne(kdy), mesicDne(kdy)});
                // The number must be built exactly as for the BV documents written later,
                // otherwise the link would point at nothing. A payment in March 2024 refers to
                // BV2024/0003.
                souvislosti.emplace_back(d.Cislo,
                                         fmt::format("BV{}/{:04}", rokDne(kdy), mesicDne(kdy)),
                                         "PU", datumBezCasu(kdy));
            }
        }
        // The original is picked from invoices written so far. As these are written by date, a
        // credit note never refers to a later invoice; one that precedes the first invoice gets no
        // link.
        if (d.Typ == "DV" && !vydane.empty() && d.Rok > 1900) {
            const std::string& puvodni = vydane[static_cast<std::size_t>(
                n.mezi(0, static_cast<std::int64_t>(vydane.size()) - 1))];
            souvislosti.emplace_back(d.Cislo, puvodni, "PD", datumBezCasu(d.Den));
        }
        // Points at the latest invoice written so far. Because of the short circuit, the chance is
        // drawn only when there is one.
        if (d.Typ == "ZV" && !vydane.empty() && n.sance(50))
            souvislosti.emplace_back(d.Cislo, vydane.back(), "ZF", datumBezCasu(d.Den));

        // These names are the keys of the Knihy rows inserted near the end and must match them.
        // "Servis" has no row there, so documents in that book have no default print form.
        std::string kniha = d.Typ == "FV"   ? (d.Eur        ? "Faktury EU"
                                               : n.sance(5) ? "Servis"
                                                            : "Faktury vydané")
                            : d.Typ == "ZV" ? "Zálohové faktury"
                            : d.Typ == "DV" ? "Dobropisy"
                            : d.Typ == "OV" ? "Objednávky"
                            : d.Typ == "BV" ? "Banka"
                                            : "Faktury přijaté";
        // Years up to 1900 mark documents without a real date: they get a substitute text, no tax
        // date and no due date, and no links are recorded for them.
        const bool stary = d.Rok <= 1900;
        std::string text =
            d.Typ == "DV"   ? "Dobropis – oprava ceny"
            : d.Typ == "ZV" ? "Zálohová faktura na dodávku"
            : d.Typ == "OV" ? "Objednávka materiálu"
            : d.Typ == "PF" ? "Přijatá faktura za služby"
            : z.Motiv == 0  ? fmt::format("Dodávka pečiva {:02}/{}", mesicDne(d.Den), d.Rok)
            : z.Motiv == 1  ? "Stavební materiál a práce"
                            : fmt::format("Účetní služby {:02}/{}", mesicDne(d.Den), d.Rok);
        if (stary) text = "Doklad bez data (převod ze starého systému)";
        std::optional<std::string> adresa;
        if (d.Partner != hotovostni)
            adresa = fmt::format("{}\r\n{}\r\n{} {}{}", p.Nazev, p.Ulice, p.Psc, p.Mesto,
                                 p.Cizi ? "\r\n" + p.Stat : "");
        // Digits only, so the type is not spelled out; a leading 9 sets credit notes apart. Number
        // 12 of 2024 gives 20240012 for an invoice and 920240012 for a credit note.
        const std::string vs = fmt::format("{}{}{:04}", d.Typ == "DV" ? "9" : "", d.Rok, d.Poradi);
        // smallmoney holds at most 214 748.3647; a larger rest stays unknown.
        std::optional<std::int64_t> zbyvaM;
        if (d.Eur) {
            // For a part payment this is the complement of the sM / 2 stored in Uhrazeno_m, so
            // both add up to sM. Testing for zero first treats a document with a zero total as
            // unpaid.
            const std::int64_t v = uhrazeno == 0 ? sM : uhrazeno == celkem ? 0 : sM - sM / 2;
            if (v >= INT32_MIN && v <= INT32_MAX) zbyvaM = v;
        }
        const std::optional<std::string> aktualizace =
            n.sance(90) ? std::optional<std::string>(fmt::format(
                              "{} {:02}:{:02}:{:02}.{:03}", datumZeDnu(d.Den + n.mezi(0, 20)),
                              n.mezi(7, 18), n.mezi(0, 59), n.mezi(0, 59), n.mezi(0, 999)))
                        : std::nullopt;
        // The values stand in the column order of Doklady. A braced list is evaluated from left to
        // right, so the draws inside it also happen in that order.
        return vloz(
            "Doklady",
            {d.Cislo,
             d.Typ,
             d.Poradi,
             vs,
             n.sance(30) ? pole("0308") : pole(),
             n.sance(10) && p.Ico ? pole(*p.Ico) : pole(),
             kniha,
             d.Rok,
             text,
             n.sance(15) ? pole(std::string(n.vyber(komentare))) : pole(),
             n.sance(50) ? pole(std::string(n.vyber(poznamky))) : pole(),
             n.sance(40) ? pole(fmt::format("OBJ-{}-{:04}", d.Rok, n.mezi(1, 999))) : pole(),
             n.sance(60) ? pole("Fakturujeme Vám za dodané zboží a služby dle Vaší objednávky.")
                         : pole(),
             datumCas(d.Den, d.Tiky),
             d.Typ == "ZV" || stary ? pole() : pole(datumBezCasu(d.Den)),
             platba == "Hotově" || stary ? pole() : pole(smallDatum(d.Den + 14)),
             std::string(platba),
             d.Partner == hotovostni ? pole() : pole(p.Mesto),
             dph != 0 ? 1 : 0,
             bez,
             sDph,
             zaokrouhleni,
             zaloha ? pole(*zaloha) : pole(),
             celkem,
             uhrazeno,
             celkem - uhrazeno,
             d.Eur ? "EUR" : "CZK",
             d.Eur ? pole(kurs) : pole(1.0),
             1.0,
             d.Eur ? pole(bezM) : pole(),
             d.Eur ? pole(sM) : pole(),
             d.Eur ? pole(sM) : pole(),
             d.Eur ? pole(uhrazeno == 0        ? 0
                          : uhrazeno == celkem ? sM
                                               : sM / 2)
                   : pole(),
             zbyvaM ? pole(*zbyvaM) : pole(),
             vydany ? pole("311000/602000") : pole("321000/518000"),
             static_cast<int>(n.mezi(0, 2)),
             std::string(n.vyber(referenti)),
             p.Firma ? pole(*p.Firma) : pole(),
             p.Nazev,
             d.Partner == hotovostni ? pole() : pole(p.Jmeno),
             adresa,
             p.Ico,
             p.Dic,
             p.Email,
             p.Telefon,
             d.Partner == hotovostni ? pole() : pole(std::string(vlastniBanka.Nazev)),
             d.Partner == hotovostni ? pole() : pole(vlastniUcet),
             d.Partner == hotovostni ? pole() : pole(std::string(vlastniBanka.Kod)),
             aktualizace,
             guid(n)});
    };
    // Invoices go first, in date order, because links look back at what vydane already holds. The
    // old documents follow so that FV1900/0001 is not offered to the credit notes of this list.
    for (auto& d : faktury) ZKUS(zapisDoklad(d));
    for (auto& d : ostatni) ZKUS(zapisDoklad(d));
    // Runs after all payments have been recorded. zapisDoklad adds to vypisy only for issued
    // documents, so writing a BV does not change the set being iterated.
    for (const auto& [r, m] : vypisy) {
        doklad d;
        d.Typ = "BV";
        // A statement is dated on the last day of its month and numbered by the month.
        d.Den = dnyOdPocatku(r, m, dnuVMesici(r, m));
        d.Rok = r;
        d.Poradi = m;
        d.Cislo = fmt::format("BV{}/{:04}", r, m);
        d.Partner = hotovostni;
        ZKUS(zapisDoklad(d));
    }
    for (const auto& [a, b, typ, datum] : souvislosti)
        ZKUS(vloz("Souvisejici_doklady", {a, b, typ, datum}));
    // A null in the second column means the book has no default print form.
    ZKUS(vloz("Knihy", {"Faktury vydané", "Faktura - daňový doklad"}));
    ZKUS(vloz("Knihy", {"Faktury EU", "Invoice – EU (reverse charge)"}));
    ZKUS(vloz("Knihy", {"Zálohové faktury", pole()}));
    ZKUS(vloz("Knihy", {"Dobropisy", "Opravný daňový doklad"}));
    ZKUS(vloz("Knihy", {"Objednávky", "Objednávka vydaná"}));
    ZKUS(vloz("Knihy", {"Faktury přijaté", pole()}));
    ZKUS(vloz("Knihy", {"Banka", pole()}));
    ZKUS(w.proved(indexy));
    return w.zavri();
#undef ZKUS
}

}  // namespace

// Writes Firmy.sqlite with the list of companies, then one data file per company and the archive
// 5001. It stops at the first failure and leaves the files finished by then in place.
std::expected<void, selhani> generujData(const std::filesystem::path& slozka,
                                         const zadaniDat& zadani) {
    // The upper limit keeps company numbers clear of 5001, which belongs to the archive.
    if (zadani.Firmy < 1 || zadani.Firmy > 999 || zadani.Faktur < 0 || zadani.Polozek < 0)
        return std::unexpected(
            selhani{"počet firem musí být 1 až 999, faktur a položek nejméně 0"});
    // The range has to include 2023 and 2024 for the fixed invoices. It starts after 1900 because
    // earlier years count as undated, and ends at 9998 so that payment and due dates running into
    // the next year keep four digits.
    if (zadani.OdRoku < 1901 || zadani.OdRoku > 2023 || zadani.DoRoku < 2024 ||
        zadani.DoRoku > 9998)
        return std::unexpected(
            selhani{"roky faktur musí začínat 1901 až 2023 a končit 2024 až 9998"});
    std::error_code ec;
    std::filesystem::create_directories(slozka, ec);
    if (ec)
        return std::unexpected(
            selhani{fmt::format("složku {} nelze vytvořit: {}", slozka.string(), ec.message())});

    zapisovac registr;
    if (auto r = registr.otevri(slozka / "Firmy.sqlite"); !r) return r;
    if (auto r = registr.proved(schemaFirmy); !r) return r;
    for (int c = 1; c <= zadani.Firmy; ++c) {
        // Past the fixed names, the number picks both words: company 5 becomes "Zahradnictví
        // Procházka s.r.o.".
        const std::string nazev =
            c <= static_cast<int>(nazvyFirem.size())
                ? std::string(nazvyFirem[static_cast<std::size_t>(c - 1)])
                : fmt::format("{} {} s.r.o.", obory[static_cast<std::size_t>(c) % obory.size()],
                              prijmeni[static_cast<std::size_t>(c) % prijmeni.size()]);
        if (auto r = registr.vloz("Data", {c, nazev}); !r) return r;
    }
    if (auto r = registr.vloz("Data", {5001, "Pekárna U Zlatého klasu s.r.o. – archiv 2015–2018"});
        !r)
        return r;
    // The registry is committed before the data files are made, so after a later failure it can
    // list companies whose files do not exist.
    if (auto r = registr.zavri(); !r) return r;

    for (int c = 1; c <= zadani.Firmy; ++c) {
        zadaniFirmy z;
        // Companies 1, 2 and 3 get the three catalogues in turn and 4 starts again with the
        // bakery.
        z.Motiv = (c - 1) % 3;
        z.Faktur = zadani.Faktur;
        z.Polozek = zadani.Polozek;
        z.OdRoku = zadani.OdRoku;
        z.DoRoku = zadani.DoRoku;
        // The multiplier is larger than the highest company number, so companies under
        // neighbouring base seeds do not share a sequence. Seed 1 gives company 1 the value
        // 1000004 and the archive 1005004.
        z.Seed = zadani.Seed * 1'000'003 + static_cast<std::uint64_t>(c);
        if (auto r = generujFirmu(slozka / fmt::format("Data{:04}.sqlite", c), z); !r) return r;
    }
    zadaniFirmy archiv;
    // A tenth of the requested size, rounded up: 41 invoices give 5, while 0 stays 0.
    archiv.Faktur = (zadani.Faktur + 9) / 10;
    archiv.Polozek = (zadani.Polozek + 9) / 10;
    archiv.OdRoku = 2015;
    archiv.DoRoku = 2018;
    // The fixed invoices are dated 2023 and 2024, outside the archive's years.
    archiv.Zvlastni = false;
    archiv.Seed = zadani.Seed * 1'000'003 + 5001;
    return generujFirmu(slozka / "Data5001.sqlite", archiv);
}

}  // namespace variosim
