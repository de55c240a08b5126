// SPDX-License-Identifier: GPL-3.0-or-later
// The requests of one client connection, after its login, until the client leaves.
//
// Reply shapes follow SQL Server. A batch ends with DONE; an RPC with DONEINPROC for its
// statement, RETURNSTATUS, the handle of sp_prepexec as RETURNVALUE, and DONEPROC. Only the
// last DONE of a reply lacks the MORE bit. SET and DECLARE produce no tokens of their own: a
// DONE(COUNT) for them would show up in the client as an empty first result. An error after
// rows is ERROR plus a DONE with ERROR|COUNT, which the client reports at the next fetch.
// An attention ends the current reply with DONE(ATTN) at the next row boundary, or is
// answered on its own when the reply had already gone out.
#include <sys/socket.h>
#include <sys/time.h>

#include <fmt/format.h>

#include "relace.hh"

using namespace zaklad;

namespace variosim::detail {
namespace {

// Serves one connection from the first packet to the last. obsluhujSpojeni builds a relace and
// runs obsluz, which settles encryption and login and then loops over requests; davka and rpc both
// reduce theirs to a text, parameters and a ramec, and hand it to proved. proved classifies the
// text, applies planned delays and picks a row source, vysledek streams the rows, and ukonci
// closes the reply in the shape the ramec asks for. The current database, its open file and the
// prepared statements last as long as the connection. A konecSpojeni exception, thrown from any
// depth, is how the session stops.
std::string bezMezer(std::string_view t) {
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    return std::string(t);
}

// One entry of a parameter declaration list; its position in the vector is what ties it to a
// parameter sent without a name.
struct deklarace {
    std::string Jmeno;   // upper case, with @
    bool Datum = false;  // a date or time type
};

// A name may arrive with or without the @ sign; both must lead to the same key.
std::string sZavinacem(std::string jmeno) {
    return jmeno.starts_with('@') ? jmeno : "@" + jmeno;
}

// "@P1 VARCHAR(8),@P2 VARCHAR(8)", "@od date, @do datetime": the names in order.
std::vector<deklarace> ctiDeklarace(std::string_view d) {
    std::vector<deklarace> v;
    int hloubka = 0;
    std::string kus;
    // An entry without a blank is all name and has an empty type, because substr up to npos takes
    // the whole text.
    auto uloz = [&] {
        const std::string k = bezMezer(kus);
        const auto mezera = k.find(' ');
        const std::string typ =
            velka(bezMezer(mezera == std::string::npos ? "" : k.substr(mezera + 1)));
        // The prefix DATE covers DATETIME, DATETIME2 and DATETIMEOFFSET as well.
        const bool datum = typ.starts_with("DATE") || typ.starts_with("SMALLDATETIME");
        v.push_back({sZavinacem(velka(k.substr(0, mezera))), datum});
        kus.clear();
    };
    for (const char c : d) {
        if (c == '(') ++hloubka;
        if (c == ')') --hloubka;
        // A comma inside parentheses belongs to the type: "@a decimal(10,2),@b int" is two
        // entries, not three.
        if (c == ',' && hloubka == 0)
            uloz();
        else
            kus += c;
    }
    // The last entry has no comma after it; an empty or blank list gives no entries.
    if (!bezMezer(kus).empty()) uloz();
    return v;
}

}  // namespace

// Client text may hold bytes that are not valid UTF-8. The replace handler substitutes them, where
// the default would throw and so end the connection.
void relace::log(nlohmann::json j) {
    if (!sl_.zapisLog) return;
    sl_.zapisLog(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}
// Runs in strict order: optional PRELOGIN, TLS if agreed, LOGIN7, then requests. The loop has no
// exit of its own; it ends by an exception, from a failed read or a packet type it does not know.
void relace::obsluz() {
    // Until the login is through, a client that stops sending in the middle of a packet must
    // not hold its thread for ever; afterwards idle connections are normal.
    timeval cas{30, 0};
    ::setsockopt(s_.fd(), SOL_SOCKET, SO_RCVTIMEO, &cas, sizeof cas);
    // Before the login only small messages are accepted; each stage passes its own size limit.
    zprava z = s_.ctiZpravu(4096);
    dohodaSifrovani dohoda;
    if (z.Typ == paketPrelogin) {
        dohoda = prelogin(z);
        z = s_.ctiZpravu(stropLoginu);
        // A second PRELOGIN is the TLS handshake, where encryption was agreed on.
        if (z.Typ == paketPrelogin && dohoda.Tls) {
            // The handshake bytes already read are handed over, since the TLS layer cannot read
            // them from the socket again.
            s_.zacniTls(std::move(z.Data), dohoda.JenPrihlaseni);
            sifrovani_ = dohoda.JenPrihlaseni ? "prihlaseni" : "cele";
            z = s_.ctiZpravu(stropLoginu);
        }
    }
    // A TDS 4.2/5.0 login (type 0x02) comes from FreeTDS version probing.
    if (z.Typ != paketLogin7) throw konecSpojeni("čekal se LOGIN7");
    // A client that agreed to TLS and then logs in in clear gets nothing; only the refusal of a
    // client that cannot encrypt goes out whichever way it came.
    if (dohoda.Tls && sifrovani_ == "zadne" && !dohoda.Odmitnout)
        throw konecSpojeni("LOGIN7 bez dohodnutého TLS");
    if (!prihlas(z, dohoda)) return;
    // A zero timeout means that reads wait without limit.
    cas = {0, 0};
    ::setsockopt(s_.fd(), SOL_SOCKET, SO_RCVTIMEO, &cas, sizeof cas);
    for (;;) {
        z = s_.ctiZpravu(stropZpravy);
        // Clears a cancel meant for the previous request, so that it cannot cut off the reply to
        // this one.
        s_.preruseni = false;
        switch (z.Typ) {
            case paketDavka:
                davka(z);
                break;
            case paketRpc:
                rpc(z);
                break;
            // An attention read here found no reply in progress, so it gets a reply of its own.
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
// Closes the reply with the attention mark and lowers the flag, so the cancel is acknowledged
// once. A plain DONE is used for an RPC too.
void relace::potvrdPreruseni(odpoved& o) {
    log({{"udalost", "preruseni"}, {"spojeni", id_}});
    zapisDone(o, tokenDone, donePreruseni, 0);
    o.dokonci();
    s_.preruseni = false;
}

// The common end of replies. stav carries the DONE bits, pocet the row count, and mel tells
// whether a result set was sent.
void relace::ukonci(odpoved& o, const ramec& r, std::uint16_t stav, std::uint64_t pocet, bool mel) {
    // A cancel seen by now takes the place of the normal ending; sending both would acknowledge
    // more than the client waits for.
    if (o.preruseno()) return potvrdPreruseni(o);
    if (!r.Rpc) {
        zapisDone(o, tokenDone, stav, pocet, mel ? prikazSelect : 0);
    } else {
        // An RPC without a result set or error skips this token. For three rows the reply ends
        // with DONEINPROC(COUNT|MORE, 3), RETURNSTATUS and DONEPROC without a count.
        if (mel || (stav & doneChyba))
            zapisDone(o, tokenDoneInProc, stav | doneDalsi, pocet, prikazSelect);
        zapisReturnStatus(o, 0);
        // The handle goes out after an error too, because rpc stored the statement before running
        // it and the client may still execute or release it.
        if (r.Handle) zapisReturnValueHandle(o, *r.Handle);
        // Only the error bit is repeated here; the count has already gone out with DONEINPROC.
        zapisDone(o, tokenDoneProc, stav & doneChyba, 0);
    }
    o.dokonci();
}

// For errors found before any column data was written. Once rows have begun, vysledek has to
// report the error inside the open reply instead.
void relace::chybaOdpovedi(const ramec& r, const hlaseni& h) {
    odpoved o(s_);
    zapisHlaseni(o, h);
    ukonci(o, r, doneChyba, 0, false);
}

// Success without a result set, for settings, sp_prepare and sp_unprepare.
void relace::prazdnaOdpoved(const ramec& r) {
    odpoved o(s_);
    ukonci(o, r, 0, 0, false);
}

// A batch that cannot be parsed ends the connection, as there is no telling what the client
// expects back.
void relace::davka(const zprava& z) {
    const auto p = ctiDavku(z.Data);
    if (!p) throw konecSpojeni("chybná dávka");
    proved(p->Text, *p, ramec{});
}

// Maps the system procedures for parameterised and prepared statements onto proved. The text of
// sp_prepare is stored unexamined, so an unsupported one is refused only when sp_execute runs it.
void relace::rpc(const zprava& z) {
    auto p = ctiRpc(z.Data);
    if (!p) throw konecSpojeni("chybné RPC");
    const std::string& jm = p->Procedura;
    if (jm == "sp_executesql") return proved(p->Text, *p, ramec{true, {}});
    if (jm == "sp_prepexec" || jm == "sp_prepare") {
        // Handles count upwards within the connection, so a released one is not given out again to
        // another statement.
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
        // A request without a handle takes the same path as an unknown handle and is reported as
        // handle 0.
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
        // sp_execute brings values only; the declarations saved at preparation let proved find the
        // names of positional ones.
        p->Deklarace = it->second.Deklarace;
        return proved(it->second.Text, *p, ramec{true, {}});
    }
    // proved writes the log entry for statements it runs. This path never reaches it, so the call
    // is logged here.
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

// Checks existence, then access, then opens the file, and only then changes the session. A failure
// at any of these steps leaves the old database in use.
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
    // For these two names no document file is opened, so db_ becomes empty and later document
    // queries answer "Invalid object name".
    if (*kanonicke != "master" && *kanonicke != "Firmy") {
        auto db = otevriCteni(sl_.N->Data / (*kanonicke + ".sqlite"));
        if (!db) return chybaOdpovedi(r, chybaSimulatoru(db.error().zprava));
        nova = std::move(*db);
    }
    // Copied before the change, because the client is told both the new and the old name.
    const std::string stara = databaze_;
    db_ = std::move(nova);
    // The cached answer belongs to the previous file and must be worked out again for the new one.
    binarni_.reset();
    databaze_ = *kanonicke;
    odpoved o(s_);
    zapisEnvRetezec(o, 1, databaze_, stara);
    // Severity 0 makes this an informational message, not an error.
    zapisHlaseni(o, chyba(5701, fmt::format("Changed database context to '{}'.", databaze_), 0, 1));
    ukonci(o, r, 0, 0, false);
}

// Runs one statement, whichever way it arrived. The order matters: parameters are named first,
// then the request is logged, then delays are served, so a request cancelled during a delay is
// still in the log.
void relace::proved(const std::string& text, const pozadavek& p, const ramec& r) {
    const rozbor rb = rozeberDavku(text);

    // Values by the names of the declaration list, as SQL Server binds them: named ones by
    // their name, in any order, positional ones by their place in the list.
    struct vazba {
        std::optional<std::string> Hodnota;
        bool Datum = false;
    };
    std::map<std::string, vazba> vazby;
    const auto deklarovane = p.Deklarace ? ctiDeklarace(*p.Deklarace) : std::vector<deklarace>{};
    nlohmann::json parametry = nlohmann::json::array();
    for (std::size_t i = 0; i < p.Parametry.size(); ++i) {
        const auto& par = p.Parametry[i];
        // The sent name wins, then the declared name at the same position, then a made-up one: the
        // second unnamed value without a declaration becomes "@P2".
        const std::string jmeno = !par.Jmeno.empty()       ? sZavinacem(velka(par.Jmeno))
                                  : i < deklarovane.size() ? deklarovane[i].Jmeno
                                                           : fmt::format("@P{}", i + 1);
        bool datum = par.Datum;
        for (const auto& d : deklarovane)
            if (d.Jmeno == jmeno) datum = datum || d.Datum;
        vazby[jmeno] = {par.Hodnota, datum};
        // A NULL is logged as JSON null, which keeps it apart from an empty string.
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

    // The other kinds of fault in this list are left for vysledek, which applies them between
    // rows.
    const auto poruchy = sl_.poruchy(nazevDruhu(rb.Druh), rb.Normalizovany);
    for (const auto& x : poruchy) {
        if (x.Druh != druhPoruchy::zpozdeni) continue;
        // A true result means that the wait ended early because the socket has something to read.
        // Several delays run one after another.
        if (s_.cekej(static_cast<int>(x.Zpozdeni.count()))) {
            // The client cancelled (query time-out) or went away while it waited.
            const zprava z = s_.ctiZpravu(64);
            // Only a cancel may follow while a request is pending; anything else breaks the
            // protocol and ends the connection.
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
            // hodnotaTypu supplies each cell by column and row number, for rows 0 to 3.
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
        // The register is opened at its first use and kept for the connection, apart from the
        // current database, so it can be queried whatever USE has chosen.
        if (!firmy_) {
            // Existence is tested before the right to access, so a missing register is reported as
            // a missing object to every login.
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
            // Gives SQLite the T-SQL function that the register query calls. A plain function
            // pointer cannot capture, so the session travels as user data and must outlive this
            // database handle. An unknown or NULL name gives NULL, as on SQL Server, otherwise 1
            // or 0.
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
        // Empty when the current database has no document file, for example after USE master.
        if (!db_)
            return chybaOdpovedi(r, chyba(208, rb.Druh == druhPrikazu::polozky
                                                   ? "Invalid object name 'Polozky_dokladu'."
                                                   : "Invalid object name 'Doklady'."));
        db = db_->Db;
    }

    std::string_view sql = dotaz.Sql;
    if (rb.Druh == druhPrikazu::polozky) {
        // Worked out once per database, at the first query for items; zmenDatabazi resets it.
        if (!binarni_) binarni_ = binarniPoradi(db, sl_.N->Data / (databaze_ + ".sqlite"));
        // Only the text is exchanged. The columns still come from dotaz, so both texts must return
        // the same columns in the same order.
        if (*binarni_) sql = sqlPolozekBezTrideni();
    }
    sqlitePrikaz st;
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &st.St, nullptr) !=
        SQLITE_OK)
        return chybaOdpovedi(r, chybaSimulatoru(fmt::format("SQLite: {}", sqlite3_errmsg(db))));
    // Statements without parameters skip this block, so they need no period.
    if (sqlite3_bind_parameter_count(st.St) > 0) {
        int i = 1;
        const auto nedeklarovana = [&](std::string_view jmeno) {
            return chybaOdpovedi(
                r,
                chyba(137, fmt::format("Must declare the scalar variable \"{}\".", jmeno), 15, 2));
        };
        // The order of this list is the binding order: @OD is SQLite parameter 1 and @DO is
        // parameter 2.
        for (const char* nazev : {"@OD", "@DO"}) {
            const std::string_view uvedeny = nazev == std::string_view("@OD") ? "@od" : "@do";
            // A DECLARE in the text, or else a parameter of sp_executesql's declaration list.
            std::optional<std::string> hodnota;
            bool datum = false;
            // A DECLARE may point at a sent parameter, which takes two steps: "DECLARE @od
            // varchar(8) = @P1" stores the name @P1, and vazby then gives its value, say 20240101.
            if (const auto it = rb.Promenne.find(nazev); it != rb.Promenne.end()) {
                hodnota = it->second.Hodnota;
                if (!it->second.Literal && hodnota) {
                    const auto v = vazby.find(*hodnota);
                    if (v == vazby.end()) return nedeklarovana(*hodnota);
                    hodnota = v->second.Hodnota;
                    datum = v->second.Datum;
                }
            } else if (const auto v = vazby.find(nazev); v != vazby.end()) {
                hodnota = v->second.Hodnota;
                datum = v->second.Datum;
            } else {
                return nedeklarovana(uvedeny);
            }
            // A parameter left unbound is NULL in SQLite, so nothing has to be bound for a NULL
            // value.
            if (hodnota) {
                // CONVERT(datetime, @x, 112) reads text as yyyymmdd; a date or time value is
                // taken by its day. NULL compares as unknown and selects nothing.
                auto den = ctiDatumParametr(*hodnota);
                // Only a value known to be a date may use this form: "2024-01-31 00:00:00" is cut
                // to "2024-01-31". The same text in a varchar parameter is a conversion error.
                if (!den && datum && hodnota->size() >= 10 && (*hodnota)[4] == '-')
                    den = ctiCas(std::string_view(*hodnota).substr(0, 10));
                if (!den)
                    return chybaOdpovedi(r,
                                         chyba(241,
                                               "Conversion failed when converting date and/or time "
                                               "from character string."));
                const std::string iso = datumZeDnu(dnyOdPocatku(den->Rok, den->Mesic, den->Den));
                // iso dies at the end of this block, before the statement runs, so SQLite is told
                // to make its own copy.
                sqlite3_bind_text(st.St, i, iso.c_str(), -1, SQLITE_TRANSIENT);
            }
            // Counts on even when the value was NULL, or @DO would land in the place of @OD.
            ++i;
        }
    }
    // The source only borrows the prepared statement; st is declared earlier and so outlives it.
    zdrojSqlite z(db, st.St);
    vysledek(r, dotaz.Sloupce, z, poruchy);
}

// Streams a result from any row source, so planned faults, cancels and errors behave alike for
// fixed rows and SQLite rows.
void relace::vysledek(const ramec& r, const std::vector<sloupec>& sloupce, zdrojRadku& z,
                      const std::vector<porucha>& poruchy) {
    const porucha* poChybe = nullptr;
    const porucha* odpojit = nullptr;
    for (const auto& p : poruchy) {
        // Of several faults of one kind only the first counts.
        if (p.Druh == druhPoruchy::chybaPoRadcich && !poChybe) poChybe = &p;
        if (p.Druh == druhPoruchy::odpojeniPoRadcich && !odpojit) odpojit = &p;
    }
    odpoved o(s_);
    // Columns are described before the first row is fetched, so an empty result still has its
    // header.
    zapisColMetaData(o, sloupce);
    std::uint64_t pocet = 0;
    std::string radek;
    // Ends a started result with an error; the count covers the rows already written.
    auto prerusit = [&](const hlaseni& h) {
        zapisHlaseni(o, h);
        ukonci(o, r, doneChyba | donePocet, pocet, true);
    };
    for (;;) {
        const auto n = static_cast<std::int64_t>(pocet);
        // Tested before the next row is fetched, so a limit of 2 lets exactly two rows out and a
        // limit of 0 none. At equal limits the disconnection wins over the error.
        if (odpojit && n >= odpojit->Radku) {
            // What is already buffered is sent first, so the client sees rows and then a broken
            // connection, with no closing DONE.
            o.odesliRozpracovane();
            throw konecSpojeni("porucha: odpojení");
        }
        if (poChybe && n >= poChybe->Radku)
            return prerusit(chyba(8134, "Divide by zero error encountered."));
        const int k = z.dalsi();
        // A negative result is a failure of the source, zero its end.
        if (k < 0) return prerusit(chybaSimulatoru("SQLite: " + z.chybaZdroje()));
        if (k == 0) break;
        // 0xD1 is the TDS token for a row. assign also empties the buffer left from the previous
        // row.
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

// The outermost frame of a connection. No standard exception passes it, so one failing client does
// not stop the others; konecSpojeni is the ordinary way out and needs no report.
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
