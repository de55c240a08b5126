// SPDX-License-Identifier: GPL-3.0-or-later
// Internals of the sample server shared by its source files: text conversion, the socket and
// its packets, the token writer, column types and value encoding, statement recognition and
// the SQLite side. Nothing here is part of the public header.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "variosim.hh"

namespace variosim::detail {

// ---- Text -------------------------------------------------------------------------------
// UTF-8 inside; UTF-16LE and Windows-1250 only on the wire. Broken input becomes U+FFFD.

std::string utf16NaUtf8(const std::uint8_t* data, std::size_t bajtu);
// Appends UTF-16LE bytes; returns the number of 16-bit units written.
std::size_t pridejUtf16(std::string& ven, std::string_view utf8);
std::size_t delkaUtf16(std::string_view utf8);
// Characters without a Windows-1250 form become '?', as SQL Server stores them.
std::string utf8NaCp1250(std::string_view utf8);
std::string cp1250NaUtf8(std::string_view cp1250);
// ASCII case folding is all the comparisons below need.
std::string velka(std::string_view text);
bool stejneBezVelikosti(std::string_view a, std::string_view b);

// ---- Socket and packets -------------------------------------------------------------------

// Thrown when the connection cannot go on: the peer closed it, sent something malformed or
// the server is stopping. Caught once, at the top of the connection's thread.
struct konecSpojeni : std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline constexpr std::uint8_t paketDavka = 0x01;
inline constexpr std::uint8_t paketOdpoved = 0x04;
inline constexpr std::uint8_t paketRpc = 0x03;
inline constexpr std::uint8_t paketPreruseni = 0x06;
inline constexpr std::uint8_t paketLogin7 = 0x10;
inline constexpr std::uint8_t paketPrelogin = 0x12;

struct zprava {
    std::uint8_t Typ = 0;
    std::string Data;  // the payloads of all its packets, joined
};

struct tlsStav;

class soket {
public:
    soket(int fd, std::uint16_t spid);
    ~soket();
    soket(const soket&) = delete;
    soket& operator=(const soket&) = delete;
    int fd() const { return fd_; }
    std::uint16_t spid() const { return spid_; }

    // One whole message: packets of one type up to the one marked end-of-message. Throws
    // konecSpojeni on a closed socket, a bad header or a message above `strop` bytes.
    zprava ctiZpravu(std::size_t strop);
    // Waits up to `ms` for the client; true when something arrived (an attention or EOF).
    bool cekej(int ms);
    void posli(const std::uint8_t* data, std::size_t delka);

    // TLS as SQL Server speaks it (sifrovani.cc): the handshake travels as the payload of
    // PRELOGIN packets, `prvni` being the one already read; after it the records go on the
    // stream as they are, each carrying whole packets. With `jenPrvniPaket` TLS ends once the
    // next packet has been read (the LOGIN7 after ENCRYPT_OFF) and both sides go on in clear.
    // Throws konecSpojeni when the handshake fails.
    void zacniTls(std::string prvni, bool jenPrvniPaket);
    bool tls() const { return tls_ != nullptr; }

    // Largest packet in both directions: 4096 until the login sets it.
    std::size_t velikostPaketu = 4096;
    std::uint8_t cisloPaketu = 1;
    // An attention packet read while a reply was being sent; the reply ends with DONE(ATTN).
    bool preruseni = false;

private:
    friend struct tlsStav;
    void ctiPresne(std::uint8_t* kam, std::size_t kolik);
    void ctiSurove(std::uint8_t* kam, std::size_t kolik);
    void posliSurove(const std::uint8_t* data, std::size_t delka);
    void ukonciTls();  // only after the one packet of ENCRYPT_OFF
    bool tlsCekaData() const;
    int fd_;
    std::uint16_t spid_;
    std::unique_ptr<tlsStav> tls_;
};

// The self-signed certificate of every TLS connection, made once per process (at the first
// server's start that needs it), as SQL Server makes its own when none is installed; the
// error when it cannot be made.
std::expected<void, zaklad::selhani> pripravCertifikat();

// Builds one reply message and sends it packet by packet as it fills, so rows go out while
// the statement is still running. Between packets it looks for an attention from the client.
class odpoved {
public:
    explicit odpoved(soket& s);
    void u8(std::uint8_t v) {
        buf_.push_back(static_cast<char>(v));
        dopln();
    }
    void u16(std::uint16_t v);
    void u32(std::uint32_t v);
    void u64(std::uint64_t v);
    void data(std::string_view d);
    // B_VARCHAR and US_VARCHAR: UTF-16 text behind a count of 16-bit units.
    void bVarchar(std::string_view utf8);
    void usVarchar(std::string_view utf8);
    // Sends what is buffered as the last packet of the message.
    void dokonci();
    // Sends what is buffered as a packet that is not the last (before a dropped connection).
    void odesliRozpracovane();
    bool preruseno() const { return s_.preruseni; }

private:
    void dopln() {
        if (buf_.size() >= s_.velikostPaketu) odesliPaket(false);
    }
    void odesliPaket(bool posledni);
    soket& s_;
    std::string buf_;
};

// ---- Tokens -------------------------------------------------------------------------------

inline constexpr std::uint16_t doneDalsi = 0x0001;
inline constexpr std::uint16_t doneChyba = 0x0002;
inline constexpr std::uint16_t donePocet = 0x0010;
inline constexpr std::uint16_t donePreruseni = 0x0020;

inline constexpr std::uint8_t tokenDone = 0xfd;
inline constexpr std::uint8_t tokenDoneProc = 0xfe;
inline constexpr std::uint8_t tokenDoneInProc = 0xff;

// Czech_CI_AS: LCID 0x0405, case-insensitive, accent-sensitive; code page Windows-1250.
inline constexpr std::string_view kolace{"\x05\x04\xd0\x00\x00", 5};

struct hlaseni {
    std::int32_t Cislo = 0;
    std::uint8_t Stav = 1;
    std::uint8_t Trida = 16;
    std::string Text;
};

void zapisDone(odpoved& o, std::uint8_t token, std::uint16_t stav, std::uint64_t pocet,
               std::uint16_t prikaz = 0);
void zapisHlaseni(odpoved& o, const hlaseni& h);  // ERROR above class 10, INFO otherwise
void zapisEnvRetezec(odpoved& o, std::uint8_t typ, std::string_view nove, std::string_view stare);
void zapisEnvKolace(odpoved& o);
void zapisLoginAck(odpoved& o);
void zapisReturnStatus(odpoved& o, std::int32_t hodnota);
void zapisReturnValueHandle(odpoved& o, std::int32_t handle);

// ---- Column types and values --------------------------------------------------------------

enum class sqlTyp : std::uint8_t {
    tinyint,
    smallint,
    int_,
    bigint,
    bit,
    real,
    float_,
    decimal,
    numeric,
    money,
    smallmoney,
    char_,
    varchar,
    nchar,
    nvarchar,
    text,
    ntext,
    varcharMax,
    nvarcharMax,
    date,
    datetime,
    smalldatetime,
    datetime2,
    datetimeoffset,
    time,
    uniqueidentifier,
    varbinary
};

struct sloupec {
    std::string Jmeno;
    sqlTyp Typ = sqlTyp::int_;
    int Delka = 0;     // characters of char types, bytes of varbinary
    int Presnost = 0;  // decimal precision; fractional digits of the time types
    int Meritko = 0;   // decimal scale
    bool Null = true;
    std::string Tabulka;  // text and ntext name their table in the metadata
};

// Parses "decimal(19,2)", "char(20)", "real NOT NULL", "nvarchar(max)" and the like.
std::optional<sloupec> ctiTyp(std::string_view jmeno, std::string_view typ);

// One value as SQLite keeps it. Conventions of the data files: integers and bit as INTEGER;
// real and float as REAL; decimal, numeric, money and smallmoney as INTEGER in units of the
// last digit (cents for decimal(19,2)) or as decimal TEXT; text types as UTF-8 TEXT without
// padding; date and time types as TEXT in SQL Server's own form (2024-03-05 14:07:09.003,
// "+01:00" after a datetimeoffset); uniqueidentifier as TEXT; varbinary as BLOB or "0x" hex.
struct hodnotaZdroje {
    enum druh { nic, cele, realne, text, blob } Druh = nic;
    std::int64_t I = 0;
    double D = 0;
    std::string_view T;
};
hodnotaZdroje hodnotaSqlite(sqlite3_stmt* st, int i);

void zapisColMetaData(odpoved& o, const std::vector<sloupec>& sloupce);
// Encodes one value of a ROW; false when the stored value does not fit its column type.
bool kodujHodnotu(std::string& ven, const sloupec& s, const hodnotaZdroje& h);

// ---- Dates --------------------------------------------------------------------------------

std::int64_t dnyOdPocatku(int rok, int mesic, int den);  // days since 0001-01-01
struct casovyUdaj {
    int Rok = 1, Mesic = 1, Den = 1;
    std::int64_t Nanosekund = 0;  // since midnight
    int Posun = 0;                // minutes east of UTC
    bool MaPosun = false;
};
std::optional<casovyUdaj> ctiCas(std::string_view text);                // SQL Server's text forms
std::optional<casovyUdaj> ctiDatumParametr(std::string_view yyyymmdd);  // CONVERT style 112
std::string datumZeDnu(std::int64_t dnyOd1);                            // yyyy-mm-dd
// The day after a yyyy-mm-dd date, or nullopt when the text is no such date.
std::optional<std::string> dalsiDenIso(std::string_view iso);

// ---- Requests -----------------------------------------------------------------------------

struct parametrRpc {
    std::string Jmeno;                   // "@P1", or empty when sent by position
    std::optional<std::string> Hodnota;  // as text; NULL stays empty
    bool Datum = false;                  // sent as a date or time type (Hodnota yyyy-mm-dd...)
};

struct pozadavek {
    bool Rpc = false;
    std::string Procedura;  // "sp_executesql", "sp_prepexec", ... (empty for a batch)
    std::string Text;       // the statement as received
    std::optional<std::string> Deklarace;  // "@P1 VARCHAR(8),@P2 VARCHAR(8)"
    std::optional<std::int32_t> Handle;    // sp_execute, sp_unprepare
    std::vector<parametrRpc> Parametry;    // the values, in order
};

// Decodes the payload of a SQL batch or an RPC message; nullopt for anything malformed.
std::optional<pozadavek> ctiDavku(std::string_view data);
std::optional<pozadavek> ctiRpc(std::string_view data);

// ---- Statements ---------------------------------------------------------------------------

enum class druhPrikazu {
    registr,
    katalog,
    faktury,
    polozky,
    roky,
    knihy,
    typy,
    ping,  // answered with rows
    nastaveni,
    pouzij,  // SET, USE
    zapis,
    neznamy
};
std::string_view nazevDruhu(druhPrikazu d);

// What a DECLARE assigned: a parameter of the request ("@P1") or a literal (nullopt = NULL).
struct prirazeni {
    bool Literal = true;
    std::optional<std::string> Hodnota;
};

// A batch taken apart: optional isolation prefix and other SET statements, DECLAREs that
// give the statement's variables their values, then at most one statement.
struct rozbor {
    druhPrikazu Druh = druhPrikazu::neznamy;
    std::string Normalizovany;  // the statement itself, white space collapsed
    bool Predpona = false;      // SET TRANSACTION ISOLATION LEVEL READ UNCOMMITTED came first
    std::map<std::string, prirazeni> Promenne;  // by variable name, upper case, with @
    std::string Databaze;                       // for USE
};
rozbor rozeberDavku(std::string_view text);
// Collapses white space and drops comments and trailing semicolons, outside quotes.
std::string normalizuj(std::string_view text);

// ---- SQLite -------------------------------------------------------------------------------

struct sqliteDb {
    sqlite3* Db = nullptr;
    sqliteDb() = default;
    sqliteDb(const sqliteDb&) = delete;
    sqliteDb& operator=(const sqliteDb&) = delete;
    ~sqliteDb();
};
// Opens a data file read-only and registers the CZ collation (case-blind, trailing blanks
// ignored, as Czech_CI_AS compares the document numbers).
std::expected<std::unique_ptr<sqliteDb>, zaklad::selhani> otevriCteni(
    const std::filesystem::path& p);

struct sqlitePrikaz {
    sqlite3_stmt* St = nullptr;
    sqlitePrikaz() = default;
    sqlitePrikaz(const sqlitePrikaz&) = delete;
    sqlitePrikaz& operator=(const sqlitePrikaz&) = delete;
    ~sqlitePrikaz();
};

// The result columns and the SQLite text of a statement kind that reads a data file.
struct dotazSqlite {
    std::vector<sloupec> Sloupce;
    std::string_view Sql;  // ?1 = first day, ?2 = day after the last (yyyy-mm-dd)
};
const dotazSqlite& dotazPro(druhPrikazu d);
// True when no document number holds a lower-case letter or a trailing blank, so that byte
// order is CZ order; the item statement then needs no sort (sqlPolozekBezTrideni).
bool binarniPoradi(sqlite3* db, const std::filesystem::path& soubor);
std::string_view sqlPolozekBezTrideni();
std::vector<sloupec> sloupceKatalogu();
std::vector<sloupec> sloupceTypu();
std::vector<sloupec> sloupcePingu();

// The canonical name of a database the server has: master, Firmy (when Firmy.sqlite exists)
// or DataNNNN (when DataNNNN.sqlite exists), matched case-blind; nullopt otherwise.
std::optional<std::string> najdiDatabazi(const std::filesystem::path& data, std::string_view jmeno);
// The DataNNNN databases of the folder, sorted.
std::vector<std::string> databazeVeSlozce(const std::filesystem::path& data);

// Invoice numbers (trimmed) the invoice statement returns for a period, both days included.
std::expected<std::vector<std::string>, zaklad::selhani> cislaFaktur(
    const std::filesystem::path& data, std::string_view databaze, std::string_view od,
    std::string_view do_);

// ---- Connections --------------------------------------------------------------------------

// What a connection needs from the server around it.
struct sluzby {
    const nastaveni* N = nullptr;
    std::function<void(const std::string&)> zapisLog;  // one JSON line
    // The faults that hit a statement kind / text (or the login, kind "prihlaseni", with the
    // user in `text`); each returned one has used up one of its firings.
    std::function<std::vector<porucha>(std::string_view druh, std::string_view text)> poruchy;
};
// Serves one accepted connection until it ends; never throws.
void obsluhujSpojeni(int fd, int id, const sluzby& s);

}  // namespace variosim::detail
