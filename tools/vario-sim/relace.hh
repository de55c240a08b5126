// SPDX-License-Identifier: GPL-3.0-or-later
// One client connection, shared by its two files: prihlaseni.cc (PRELOGIN, LOGIN7, rights) and
// relace.cc (requests and replies).
#pragma once

#include <nlohmann/json.hpp>

#include "sim_impl.hh"

namespace variosim::detail {

// Holds the session state and the small types that join decoding, execution and reply writing. A
// ramec travels with each request and decides how its reply is closed, while a zdrojRadku lets the
// same row writer serve fixed rows and a running SQLite statement. A source is used in a strict
// order: dalsi first, and hodnota only after it has returned 1.
inline constexpr std::size_t stropZpravy = 1 << 20;
inline constexpr std::size_t stropLoginu = 64 * 1024;
inline constexpr std::uint16_t prikazSelect = 0x00c1;

// Takes the class before the state, while hlaseni is filled with the state first; mind the order
// when passing both.
inline hlaseni chyba(std::int32_t cislo, std::string text, std::uint8_t trida = 16,
                     std::uint8_t stav = 1) {
    return hlaseni{cislo, stav, trida, std::move(text)};
}

inline hlaseni chybaSimulatoru(std::string text) {
    return chyba(50000, "vario-sim: " + text);
}

// What the PRELOGIN exchange agreed on.
struct dohodaSifrovani {
    std::uint8_t Odpoved = 0x02;  // the ENCRYPTION byte of the answer; NOT_SUP
    bool Tls = false;             // a TLS handshake may follow
    bool JenPrihlaseni = false;   // TLS for the LOGIN7 packet only
    bool Odmitnout = false;       // the client declared NOT_SUP to a server that requires TLS
};

// MS-TDS's negotiation table: the server's setting against the client's ENCRYPTION byte
// (OFF 0, ON 1, NOT_SUP 2, REQ 3; nullopt when the client sent none).
dohodaSifrovani dohodni(druhSifrovani server, std::optional<std::uint8_t> klient);

struct ramec {
    bool Rpc = false;
    std::optional<std::int32_t> Handle;  // goes back after sp_prepexec and sp_prepare
};

struct zdrojRadku {
    virtual ~zdrojRadku() = default;
    virtual int dalsi() = 0;  // 1 a row, 0 the end, -1 an error
    virtual hodnotaZdroje hodnota(int i) = 0;
    virtual std::string chybaZdroje() { return {}; }
};

// Owns neither pointer; the statement and its database must outlive it.
struct zdrojSqlite : zdrojRadku {
    sqlite3* Db;
    sqlite3_stmt* St;
    zdrojSqlite(sqlite3* db, sqlite3_stmt* st) : Db(db), St(st) {}
    int dalsi() override {
        const int r = sqlite3_step(St);
        return r == SQLITE_ROW ? 1 : r == SQLITE_DONE ? 0 : -1;
    }
    hodnotaZdroje hodnota(int i) override { return hodnotaSqlite(St, i); }
    std::string chybaZdroje() override { return sqlite3_errmsg(Db); }
};

struct zdrojPevny : zdrojRadku {
    std::vector<std::vector<std::optional<std::string>>> Radky;
    std::size_t I = 0;
    int dalsi() override { return I++ < Radky.size() ? 1 : 0; }
    hodnotaZdroje hodnota(int i) override {
        const auto& v = Radky[I - 1][static_cast<std::size_t>(i)];
        if (!v) return {};
        hodnotaZdroje h;
        h.Druh = hodnotaZdroje::text;
        h.T = *v;
        return h;
    }
};

class relace {
public:
    // The modulo keeps the number sent to soket between 51 and 30050, which fits 16 bits; id 30001
    // gives 52. Logs use the full id.
    relace(int fd, int id, const sluzby& s)
        : s_(fd, static_cast<std::uint16_t>(51 + id % 30000)), id_(id), sl_(s) {}
    void obsluz();

private:
    bool prihlas(const zprava& z, const dohodaSifrovani& d);
    dohodaSifrovani prelogin(const zprava& z);
    void davka(const zprava& z);
    void rpc(const zprava& z);
    void proved(const std::string& text, const pozadavek& p, const ramec& r);
    void vysledek(const ramec& r, const std::vector<sloupec>& sloupce, zdrojRadku& z,
                  const std::vector<porucha>& poruchy);
    void ukonci(odpoved& o, const ramec& r, std::uint16_t stav, std::uint64_t pocet, bool mel);
    void chybaOdpovedi(const ramec& r, const hlaseni& h);
    void prazdnaOdpoved(const ramec& r);
    void potvrdPreruseni(odpoved& o);
    void zmenDatabazi(const ramec& r, const std::string& jmeno);
    bool maPristup(const std::string& databaze) const;
    void log(nlohmann::json j);

    soket s_;
    int id_;
    const sluzby& sl_;
    const prihlaseni* login_ = nullptr;
    std::string databaze_;
    std::string sifrovani_ = "zadne";  // for the evidence log
    // Null while the current database has no file of its own open.
    std::unique_ptr<sqliteDb> db_;
    std::optional<bool> binarni_;  // binarniPoradi of db_, found on first use
    std::unique_ptr<sqliteDb> firmy_;
    struct pripraveny {
        std::string Text;
        std::optional<std::string> Deklarace;
    };
    std::map<std::int32_t, pripraveny> pripravene_;
    std::int32_t dalsiHandle_ = 1;
};

}  // namespace variosim::detail
