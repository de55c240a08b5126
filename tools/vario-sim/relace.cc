// SPDX-License-Identifier: GPL-3.0-or-later
// One client connection: PRELOGIN, LOGIN7, then requests until the client leaves.
//
// Reply shapes follow SQL Server. A batch ends with DONE; an RPC with DONEINPROC for its
// statement, RETURNSTATUS, the handle of sp_prepexec as RETURNVALUE, and DONEPROC. Only the
// last DONE of a reply lacks the MORE bit. SET and DECLARE produce no tokens of their own: a
// DONE(COUNT) for them would show up in the client as an empty first result. An error after
// rows is ERROR plus a DONE with ERROR|COUNT, which the client reports at the next fetch.
// An attention ends the current reply with DONE(ATTN) at the next row boundary, or is
// answered on its own when the reply had already gone out.
#include <sys/socket.h>

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "sim_impl.hh"

namespace variosim::detail {
namespace {

constexpr std::size_t stropZpravy = 1 << 20;
constexpr std::size_t stropLoginu = 64 * 1024;
constexpr std::uint16_t prikazSelect = 0x00c1;

hlaseni chyba(std::int32_t cislo, std::string text, std::uint8_t trida = 16,
              std::uint8_t stav = 1) {
    return hlaseni{cislo, stav, trida, std::move(text)};
}

hlaseni chybaSimulatoru(std::string text) {
    return chyba(50000, "vario-sim: " + text);
}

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

std::string bezMezer(std::string_view t) {
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    return std::string(t);
}

// "@P1 VARCHAR(8),@P2 VARCHAR(8)": the names in order.
std::vector<std::string> jmenaDeklaraci(std::string_view d) {
    std::vector<std::string> v;
    int hloubka = 0;
    std::string kus;
    auto uloz = [&] {
        const std::string k = bezMezer(kus);
        v.push_back(velka(k.substr(0, k.find(' '))));
        kus.clear();
    };
    for (const char c : d) {
        if (c == '(') ++hloubka;
        if (c == ')') --hloubka;
        if (c == ',' && hloubka == 0)
            uloz();
        else
            kus += c;
    }
    if (!bezMezer(kus).empty()) uloz();
    return v;
}

}  // namespace

class relace {
public:
    relace(int fd, int id, const sluzby& s)
        : s_(fd, static_cast<std::uint16_t>(51 + id % 30000)), id_(id), sl_(s) {}
    void obsluz();

private:
    bool prihlas(const zprava& z);
    void prelogin(const zprava& z);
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

void relace::log(nlohmann::json j) {
    if (!sl_.zapisLog) return;
    sl_.zapisLog(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

bool relace::maPristup(const std::string& databaze) const {
    if (!login_) return false;
    if (databaze == "master") return true;
    if (databaze == "Firmy") return login_->Registr;
    bool smi = false;
    for (const auto& d : login_->Databaze) {
        if (d.starts_with("-") && stejneBezVelikosti(std::string_view(d).substr(1), databaze))
            return false;
        if (d == "*" || stejneBezVelikosti(d, databaze)) smi = true;
    }
    return smi;
}

void relace::obsluz() {
    zprava z = s_.ctiZpravu(4096);
    if (z.Typ == paketPrelogin) {
        prelogin(z);
        z = s_.ctiZpravu(stropLoginu);
    }
    // A second PRELOGIN is a TLS handshake, which this server does not do; a TDS 4.2/5.0
    // login (type 0x02) comes from FreeTDS version probing.
    if (z.Typ != paketLogin7) throw konecSpojeni("čekal se LOGIN7");
    if (!prihlas(z)) return;
    for (;;) {
        z = s_.ctiZpravu(stropZpravy);
        s_.preruseni = false;
        switch (z.Typ) {
            case paketDavka:
                davka(z);
                break;
            case paketRpc:
                rpc(z);
                break;
            case paketPreruseni: {
                odpoved o(s_);
                potvrdPreruseni(o);
                break;
            }
            default:
                throw konecSpojeni("neznámý typ paketu");
        }
    }
}

void relace::prelogin(const zprava& z) {
    // The option table must lie inside the message; the values themselves change nothing:
    // the answer is always "encryption not supported", and FreeTDS then logs in in clear.
    const std::string_view d = z.Data;
    std::size_t i = 0;
    for (;;) {
        if (i >= d.size()) throw konecSpojeni("PRELOGIN bez konce tabulky");
        if (static_cast<std::uint8_t>(d[i]) == 0xff) break;
        if (i + 5 > d.size()) throw konecSpojeni("useknutý PRELOGIN");
        const std::size_t od =
            static_cast<std::uint8_t>(d[i + 1]) << 8 | static_cast<std::uint8_t>(d[i + 2]);
        const std::size_t delka =
            static_cast<std::uint8_t>(d[i + 3]) << 8 | static_cast<std::uint8_t>(d[i + 4]);
        if (od + delka > d.size()) throw konecSpojeni("PRELOGIN mimo zprávu");
        i += 5;
    }
    odpoved o(s_);
    o.data(
        std::string_view("\x00\x00\x1a\x00\x06"  // VERSION
                         "\x01\x00\x20\x00\x01"  // ENCRYPTION
                         "\x02\x00\x21\x00\x01"  // INSTOPT
                         "\x03\x00\x22\x00\x00"  // THREADID
                         "\x04\x00\x22\x00\x01"  // MARS
                         "\xff"
                         "\x10\x00\x07\xd0\x00\x00"
                         "\x02"   // ENCRYPT_NOT_SUP
                         "\x00"   // instance matches
                         "\x00",  // no MARS
                         35));
    o.dokonci();
}

bool relace::prihlas(const zprava& z) {
    const std::string_view d = z.Data;
    // TDS 7.2 and later: a fixed part of 94 bytes before the strings.
    if (d.size() < 94) throw konecSpojeni("useknutý LOGIN7");
    auto u8 = [&](std::size_t i) { return static_cast<std::uint8_t>(d[i]); };
    auto u16 = [&](std::size_t i) { return static_cast<std::size_t>(u8(i) | u8(i + 1) << 8); };
    auto u32 = [&](std::size_t i) {
        return static_cast<std::uint32_t>(u16(i) | static_cast<std::uint32_t>(u16(i + 2)) << 16);
    };
    const std::uint32_t verze = u32(4);
    if ((verze >> 24) < 0x72) throw konecSpojeni("TDS starší než 7.2");
    auto retezec = [&](std::size_t pole, bool heslo = false) {
        const std::size_t od = u16(pole), znaku = u16(pole + 2);
        if (od + 2 * znaku > d.size()) throw konecSpojeni("řetězec mimo LOGIN7");
        std::string b(d.substr(od, 2 * znaku));
        if (heslo)
            for (char& c : b) {
                auto x = static_cast<std::uint8_t>(static_cast<std::uint8_t>(c) ^ 0xa5);
                c = static_cast<char>(static_cast<std::uint8_t>(x << 4 | x >> 4));
            }
        return utf16NaUtf8(reinterpret_cast<const std::uint8_t*>(b.data()), b.size());
    };
    std::size_t velikost = u32(8);
    const bool windows = u8(25) & 0x80;
    const bool jenCteni = u8(26) & 0x20;
    const std::string uzivatel = retezec(40);
    const std::string heslo = retezec(44, true);
    const std::string aplikace = retezec(48);
    retezec(36);
    retezec(52);
    retezec(64);
    const std::string pozadovana = retezec(68);

    const std::string cil = pozadovana.empty() ? "master" : pozadovana;
    nlohmann::json zaznam = {{"udalost", "prihlaseni"}, {"spojeni", id_},
                             {"uzivatel", uzivatel},    {"databaze", cil},
                             {"aplikace", aplikace},    {"jenCteni", jenCteni}};
    auto odmitni = [&](std::vector<hlaseni> h) {
        zaznam["prijato"] = false;
        zaznam["chyba"] = h.front().Cislo;
        log(zaznam);
        odpoved o(s_);
        for (const auto& x : h) zapisHlaseni(o, x);
        zapisDone(o, tokenDone, doneChyba, 0);
        o.dokonci();
        return false;
    };
    const hlaseni selhalo = chyba(18456, fmt::format("Login failed for user '{}'.", uzivatel), 14);

    for (const auto& p : sl_.poruchy("prihlaseni", uzivatel)) {
        if (p.Druh == druhPoruchy::odmitnutiPrihlaseni) return odmitni({selhalo});
        if (p.Druh == druhPoruchy::zpozdeni && s_.cekej(static_cast<int>(p.Zpozdeni.count())))
            throw konecSpojeni("klient během přihlášení odešel");
    }
    if (windows)
        return odmitni({chyba(18452,
                              "Login failed. The login is from an untrusted domain and cannot be "
                              "used with Windows authentication.",
                              14)});
    const auto& loginy = sl_.N->Prihlaseni;
    for (const auto& l : loginy)
        if (stejneBezVelikosti(l.Jmeno, uzivatel) && l.Heslo == heslo) login_ = &l;
    if (!login_) return odmitni({selhalo});

    const auto jmeno = najdiDatabazi(sl_.N->Data, cil);
    const hlaseni nelze = chyba(4060,
                                fmt::format("Cannot open database \"{}\" requested by the login. "
                                            "The login failed.",
                                            cil),
                                11);
    if (!jmeno || !maPristup(*jmeno)) {
        login_ = nullptr;
        return odmitni({nelze, selhalo});
    }
    if (*jmeno != "master" && *jmeno != "Firmy") {
        auto db = otevriCteni(sl_.N->Data / (*jmeno + ".sqlite"));
        if (!db) {
            login_ = nullptr;
            return odmitni({nelze, selhalo});
        }
        db_ = std::move(*db);
    }
    databaze_ = *jmeno;
    zaznam["databaze"] = databaze_;
    zaznam["prijato"] = true;
    log(zaznam);

    // The client's packet size is honoured within the protocol's bounds.
    if (velikost == 0) velikost = 4096;
    velikost = std::clamp<std::size_t>(velikost, 512, 32767);
    odpoved o(s_);
    zapisEnvRetezec(o, 1, databaze_, "master");
    zapisHlaseni(o, chyba(5701, fmt::format("Changed database context to '{}'.", databaze_), 0, 2));
    zapisEnvKolace(o);
    zapisEnvRetezec(o, 2, "us_english", "");
    zapisHlaseni(o, chyba(5703, "Changed language setting to us_english.", 0, 1));
    zapisLoginAck(o);
    zapisEnvRetezec(o, 4, std::to_string(velikost), "4096");
    zapisDone(o, tokenDone, 0, 0);
    o.dokonci();
    s_.velikostPaketu = velikost;
    return true;
}

void relace::potvrdPreruseni(odpoved& o) {
    log({{"udalost", "preruseni"}, {"spojeni", id_}});
    zapisDone(o, tokenDone, donePreruseni, 0);
    o.dokonci();
    s_.preruseni = false;
}

void relace::ukonci(odpoved& o, const ramec& r, std::uint16_t stav, std::uint64_t pocet, bool mel) {
    if (o.preruseno()) return potvrdPreruseni(o);
    if (!r.Rpc) {
        zapisDone(o, tokenDone, stav, pocet, mel ? prikazSelect : 0);
    } else {
        if (mel || (stav & doneChyba))
            zapisDone(o, tokenDoneInProc, stav | doneDalsi, pocet, prikazSelect);
        zapisReturnStatus(o, 0);
        if (r.Handle) zapisReturnValueHandle(o, *r.Handle);
        zapisDone(o, tokenDoneProc, stav & doneChyba, 0);
    }
    o.dokonci();
}

void relace::chybaOdpovedi(const ramec& r, const hlaseni& h) {
    odpoved o(s_);
    zapisHlaseni(o, h);
    ukonci(o, r, doneChyba, 0, false);
}

void relace::prazdnaOdpoved(const ramec& r) {
    odpoved o(s_);
    ukonci(o, r, 0, 0, false);
}

void relace::davka(const zprava& z) {
    const auto p = ctiDavku(z.Data);
    if (!p) throw konecSpojeni("chybná dávka");
    proved(p->Text, *p, ramec{});
}

void relace::rpc(const zprava& z) {
    auto p = ctiRpc(z.Data);
    if (!p) throw konecSpojeni("chybné RPC");
    const std::string& jm = p->Procedura;
    if (jm == "sp_executesql") return proved(p->Text, *p, ramec{true, {}});
    if (jm == "sp_prepexec" || jm == "sp_prepare") {
        const std::int32_t h = dalsiHandle_++;
        pripravene_[h] = {p->Text, p->Deklarace};
        if (jm == "sp_prepexec") return proved(p->Text, *p, ramec{true, h});
        log({{"udalost", "prikaz"},
             {"spojeni", id_},
             {"uzivatel", login_->Jmeno},
             {"databaze", databaze_},
             {"rpc", jm},
             {"text", p->Text},
             {"parametry", nlohmann::json::array()},
             {"druh", "priprava"}});
        return prazdnaOdpoved(ramec{true, h});
    }
    if (jm == "sp_execute" || jm == "sp_unprepare") {
        const auto it = p->Handle ? pripravene_.find(*p->Handle) : pripravene_.end();
        if (it == pripravene_.end())
            return chybaOdpovedi(ramec{true, {}},
                                 chyba(8179,
                                       fmt::format("Could not find prepared statement "
                                                   "with handle {}.",
                                                   p->Handle.value_or(0)),
                                       16, 4));
        if (jm == "sp_unprepare") {
            pripravene_.erase(it);
            return prazdnaOdpoved(ramec{true, {}});
        }
        p->Deklarace = it->second.Deklarace;
        return proved(it->second.Text, *p, ramec{true, {}});
    }
    log({{"udalost", "prikaz"},
         {"spojeni", id_},
         {"uzivatel", login_->Jmeno},
         {"databaze", databaze_},
         {"rpc", jm},
         {"text", ""},
         {"parametry", nlohmann::json::array()},
         {"druh", "neznamy"}});
    chybaOdpovedi(ramec{true, {}},
                  chyba(2812, fmt::format("Could not find stored procedure '{}'.", jm), 16, 62));
}

void relace::zmenDatabazi(const ramec& r, const std::string& jmeno) {
    const auto kanonicke = najdiDatabazi(sl_.N->Data, jmeno);
    if (!kanonicke)
        return chybaOdpovedi(
            r, chyba(911, fmt::format("Database '{}' does not exist. Make sure that the name "
                                      "is entered correctly.",
                                      jmeno)));
    if (!maPristup(*kanonicke))
        return chybaOdpovedi(
            r, chyba(916,
                     fmt::format("The server principal \"{}\" is not able to access the "
                                 "database \"{}\" under the current security context.",
                                 login_->Jmeno, *kanonicke),
                     14));
    std::unique_ptr<sqliteDb> nova;
    if (*kanonicke != "master" && *kanonicke != "Firmy") {
        auto db = otevriCteni(sl_.N->Data / (*kanonicke + ".sqlite"));
        if (!db) return chybaOdpovedi(r, chybaSimulatoru(db.error().zprava));
        nova = std::move(*db);
    }
    const std::string stara = databaze_;
    db_ = std::move(nova);
    binarni_.reset();
    databaze_ = *kanonicke;
    odpoved o(s_);
    zapisEnvRetezec(o, 1, databaze_, stara);
    zapisHlaseni(o, chyba(5701, fmt::format("Changed database context to '{}'.", databaze_), 0, 1));
    ukonci(o, r, 0, 0, false);
}

void relace::proved(const std::string& text, const pozadavek& p, const ramec& r) {
    const rozbor rb = rozeberDavku(text);

    // Values by parameter name: named ones as sent, positional ones by the declaration list.
    std::map<std::string, std::optional<std::string>> vazby;
    const auto jmena = p.Deklarace ? jmenaDeklaraci(*p.Deklarace) : std::vector<std::string>{};
    nlohmann::json parametry = nlohmann::json::array();
    for (std::size_t i = 0; i < p.Parametry.size(); ++i) {
        const auto& par = p.Parametry[i];
        const std::string jmeno = !par.Jmeno.empty() ? velka(par.Jmeno)
                                  : i < jmena.size() ? jmena[i]
                                                     : fmt::format("@P{}", i + 1);
        vazby[jmeno] = par.Hodnota;
        parametry.push_back(par.Hodnota ? nlohmann::json(*par.Hodnota) : nlohmann::json(nullptr));
    }
    log({{"udalost", "prikaz"},
         {"spojeni", id_},
         {"uzivatel", login_->Jmeno},
         {"databaze", databaze_},
         {"rpc", p.Procedura},
         {"text", text},
         {"parametry", parametry},
         {"druh", nazevDruhu(rb.Druh)}});

    const auto poruchy = sl_.poruchy(nazevDruhu(rb.Druh), rb.Normalizovany);
    for (const auto& x : poruchy) {
        if (x.Druh != druhPoruchy::zpozdeni) continue;
        if (s_.cekej(static_cast<int>(x.Zpozdeni.count()))) {
            // The client cancelled (query time-out) or went away while it waited.
            const zprava z = s_.ctiZpravu(64);
            if (z.Typ != paketPreruseni) throw konecSpojeni("požadavek během čekání");
            odpoved o(s_);
            return potvrdPreruseni(o);
        }
    }

    switch (rb.Druh) {
        case druhPrikazu::zapis:
            return chybaOdpovedi(
                r, chyba(3906, fmt::format("Failed to update database \"{}\" because the "
                                           "database is read-only.",
                                           databaze_)));
        case druhPrikazu::neznamy:
            return chybaOdpovedi(r,
                                 chybaSimulatoru("the sample server answers only the program's own "
                                                 "statements, and this is not one of them."));
        case druhPrikazu::nastaveni:
            return prazdnaOdpoved(r);
        case druhPrikazu::pouzij:
            return zmenDatabazi(r, rb.Databaze);
        case druhPrikazu::ping: {
            zdrojPevny z;
            z.Radky.push_back({std::string("1")});
            return vysledek(r, sloupcePingu(), z, poruchy);
        }
        case druhPrikazu::typy: {
            zdrojPevny z;
            for (int radek = 0; radek < 4; ++radek) {
                std::vector<std::optional<std::string>> v;
                for (const auto& s : typoveSloupce) v.push_back(hodnotaTypu(s, radek));
                z.Radky.push_back(std::move(v));
            }
            return vysledek(r, sloupceTypu(), z, poruchy);
        }
        case druhPrikazu::katalog: {
            zdrojPevny z;
            for (const auto& d : databazeVeSlozce(sl_.N->Data))
                if (d < "Data5000") z.Radky.push_back({d, std::string(maPristup(d) ? "1" : "0")});
            return vysledek(r, sloupceKatalogu(), z, poruchy);
        }
        default:
            break;
    }

    // The program's own statements, always sent after the isolation prefix.
    if (!rb.Predpona)
        return chybaOdpovedi(
            r, chybaSimulatoru("the program sends this statement after \"SET TRANSACTION "
                               "ISOLATION LEVEL READ UNCOMMITTED;\", and it came without."));
    const dotazSqlite& dotaz = dotazPro(rb.Druh);
    sqlite3* db = nullptr;
    if (rb.Druh == druhPrikazu::registr) {
        if (!firmy_) {
            if (!najdiDatabazi(sl_.N->Data, "Firmy"))
                return chybaOdpovedi(r, chyba(208, "Invalid object name 'Firmy.dbo.Data'."));
            if (!login_->Registr)
                return chybaOdpovedi(r,
                                     chyba(916,
                                           fmt::format("The server principal \"{}\" is not able to "
                                                       "access the database \"Firmy\" under the "
                                                       "current security context.",
                                                       login_->Jmeno),
                                           14));
            auto f = otevriCteni(sl_.N->Data / "Firmy.sqlite");
            if (!f) return chybaOdpovedi(r, chybaSimulatoru(f.error().zprava));
            firmy_ = std::move(*f);
            sqlite3_create_function(
                firmy_->Db, "HAS_DBACCESS", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, this,
                [](sqlite3_context* c, int, sqlite3_value** a) {
                    auto* ja = static_cast<relace*>(sqlite3_user_data(c));
                    const auto* t = reinterpret_cast<const char*>(sqlite3_value_text(a[0]));
                    const auto jm = t ? najdiDatabazi(ja->sl_.N->Data, t) : std::nullopt;
                    if (!jm) return sqlite3_result_null(c);
                    sqlite3_result_int(c, ja->maPristup(*jm) ? 1 : 0);
                },
                nullptr, nullptr);
        }
        db = firmy_->Db;
    } else {
        if (!db_)
            return chybaOdpovedi(r, chyba(208, rb.Druh == druhPrikazu::polozky
                                                   ? "Invalid object name 'Polozky_dokladu'."
                                                   : "Invalid object name 'Doklady'."));
        db = db_->Db;
    }

    std::string_view sql = dotaz.Sql;
    if (rb.Druh == druhPrikazu::polozky) {
        if (!binarni_) binarni_ = binarniPoradi(db);
        if (*binarni_) sql = sqlPolozekBezTrideni();
    }
    sqlitePrikaz st;
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &st.St, nullptr) !=
        SQLITE_OK)
        return chybaOdpovedi(r, chybaSimulatoru(fmt::format("SQLite: {}", sqlite3_errmsg(db))));
    if (sqlite3_bind_parameter_count(st.St) > 0) {
        int i = 1;
        for (const char* nazev : {"@OD", "@DO"}) {
            const auto it = rb.Promenne.find(nazev);
            if (it == rb.Promenne.end())
                return chybaOdpovedi(
                    r, chyba(137,
                             fmt::format("Must declare the scalar variable \"{}\".",
                                         nazev == std::string_view("@OD") ? "@od" : "@do"),
                             15, 2));
            std::optional<std::string> hodnota = it->second.Hodnota;
            if (!it->second.Literal && hodnota) {
                const auto v = vazby.find(*hodnota);
                if (v == vazby.end())
                    return chybaOdpovedi(
                        r, chyba(137,
                                 fmt::format("Must declare the scalar variable \"{}\".", *hodnota),
                                 15, 2));
                hodnota = v->second;
            }
            if (hodnota) {
                // CONVERT(datetime, @x, 112); NULL compares as unknown and selects nothing.
                const auto den = ctiDatumParametr(*hodnota);
                if (!den)
                    return chybaOdpovedi(r,
                                         chyba(241,
                                               "Conversion failed when converting date and/or time "
                                               "from character string."));
                const std::string iso = datumZeDnu(dnyOdPocatku(den->Rok, den->Mesic, den->Den));
                sqlite3_bind_text(st.St, i, iso.c_str(), -1, SQLITE_TRANSIENT);
            }
            ++i;
        }
    }
    zdrojSqlite z(db, st.St);
    vysledek(r, dotaz.Sloupce, z, poruchy);
}

void relace::vysledek(const ramec& r, const std::vector<sloupec>& sloupce, zdrojRadku& z,
                      const std::vector<porucha>& poruchy) {
    const porucha* poChybe = nullptr;
    const porucha* odpojit = nullptr;
    for (const auto& p : poruchy) {
        if (p.Druh == druhPoruchy::chybaPoRadcich && !poChybe) poChybe = &p;
        if (p.Druh == druhPoruchy::odpojeniPoRadcich && !odpojit) odpojit = &p;
    }
    odpoved o(s_);
    zapisColMetaData(o, sloupce);
    std::uint64_t pocet = 0;
    std::string radek;
    auto prerusit = [&](const hlaseni& h) {
        zapisHlaseni(o, h);
        ukonci(o, r, doneChyba | donePocet, pocet, true);
    };
    for (;;) {
        const auto n = static_cast<std::int64_t>(pocet);
        if (odpojit && n >= odpojit->Radku) {
            o.odesliRozpracovane();
            throw konecSpojeni("porucha: odpojení");
        }
        if (poChybe && n >= poChybe->Radku)
            return prerusit(chyba(8134, "Divide by zero error encountered."));
        const int k = z.dalsi();
        if (k < 0) return prerusit(chybaSimulatoru("SQLite: " + z.chybaZdroje()));
        if (k == 0) break;
        radek.assign(1, '\xd1');
        for (std::size_t i = 0; i < sloupce.size(); ++i)
            if (!kodujHodnotu(radek, sloupce[i], z.hodnota(static_cast<int>(i))))
                return prerusit(
                    chybaSimulatoru(fmt::format("the stored value of column {} does not fit "
                                                "its type",
                                                sloupce[i].Jmeno)));
        o.data(radek);
        ++pocet;
        if (o.preruseno()) return potvrdPreruseni(o);
    }
    // A fault set beyond the last row still fires, after the last row.
    if (odpojit) {
        o.odesliRozpracovane();
        throw konecSpojeni("porucha: odpojení");
    }
    if (poChybe) return prerusit(chyba(8134, "Divide by zero error encountered."));
    ukonci(o, r, donePocet, pocet, true);
}

void obsluhujSpojeni(int fd, int id, const sluzby& s) {
    try {
        relace r(fd, id, s);
        r.obsluz();
    } catch (const konecSpojeni&) {
    } catch (const std::exception&) {
        // Anything else (a JSON or allocation failure) ends this connection only.
    }
}

}  // namespace variosim::detail
