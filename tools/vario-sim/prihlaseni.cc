// SPDX-License-Identifier: GPL-3.0-or-later
// The login: PRELOGIN with its encryption agreed as SQL Server agrees it, LOGIN7 with its bounds
// checked before use, the login's rights, and SQL Server's reply or refusal.
#include <fmt/format.h>

#include "relace.hh"

using namespace zaklad;

namespace variosim::detail {

// Decides from login_ alone, so prihlas must set login_ before it asks. master is open to every
// login, and Firmy depends on Registr, not on the list.
bool relace::maPristup(const std::string& databaze) const {
    if (!login_) return false;
    if (databaze == "master") return true;
    if (databaze == "Firmy") return login_->Registr;
    bool smi = false;
    // An exclusion returns at once while a match only sets the flag, so the order in the list does
    // not matter: {"*", "-Data0003"} and {"-Data0003", "*"} both refuse Data0003. An empty list
    // allows no company database.
    for (const auto& d : login_->Databaze) {
        if (d.starts_with("-") && stejneBezVelikosti(std::string_view(d).substr(1), databaze))
            return false;
        if (d == "*" || stejneBezVelikosti(d, databaze)) smi = true;
    }
    return smi;
}
// Turns the server's setting and the client's ENCRYPTION byte into the answer byte, whether TLS
// runs, whether it covers the login only, and whether prihlas must refuse the client. A client
// that sent no ENCRYPTION option counts as one that declared NOT_SUP.
dohodaSifrovani dohodni(druhSifrovani server, std::optional<std::uint8_t> klient) {
    constexpr std::uint8_t off = 0x00, on = 0x01, notSup = 0x02, req = 0x03;
    // The low bits carry the choice; 0x80 would add a client certificate, which changes nothing.
    const std::uint8_t k = klient ? static_cast<std::uint8_t>(*klient & 0x7f) : notSup;
    switch (server) {
        case druhSifrovani::zadne:
            return {};
        case druhSifrovani::prihlaseni:
            // OFF against OFF still encrypts the login packet. What is neither NOT_SUP nor OFF
            // gets ON, hence TLS for the whole session.
            if (k == notSup) return {};
            if (k == off) return {off, true, true, false};
            return {on, true, false, false};
        case druhSifrovani::vynucene:
            // The refusal is only noted here; the client still gets the REQ answer, and prihlas
            // sends the error once LOGIN7 has been read.
            return {req, true, false, k == notSup};
    }
    return {};
}

// Walks the client's option table, then answers with a fixed 35-byte message in which only the
// ENCRYPTION value varies. The caller needs the returned agreement to run TLS and to pass it on to
// prihlas.
dohodaSifrovani relace::prelogin(const zprava& z) {
    // The option table must lie inside the message; of its values only ENCRYPTION counts.
    const std::string_view d = z.Data;
    std::optional<std::uint8_t> klient;
    std::size_t i = 0;
    for (;;) {
        // Each entry is five bytes: a type, then offset and length, both big-endian and counted
        // from the start of the message. The table ends with 0xff, and running out of data before
        // it ends the connection.
        if (i >= d.size()) throw konecSpojeni("PRELOGIN bez konce tabulky");
        if (static_cast<std::uint8_t>(d[i]) == 0xff) break;
        if (i + 5 > d.size()) throw konecSpojeni("useknutý PRELOGIN");
        const std::size_t od =
            static_cast<std::uint8_t>(d[i + 1]) << 8 | static_cast<std::uint8_t>(d[i + 2]);
        const std::size_t delka =
            static_cast<std::uint8_t>(d[i + 3]) << 8 | static_cast<std::uint8_t>(d[i + 4]);
        if (od + delka > d.size()) throw konecSpojeni("PRELOGIN mimo zprávu");
        if (d[i] == 0x01 && delka >= 1) klient = static_cast<std::uint8_t>(d[od]);
        i += 5;
    }
    const dohodaSifrovani dohoda = dohodni(sl_.N->Sifrovani, klient);
    // Offsets in the table must match the layout: five entries of 5 bytes and the 0xff make 26, so
    // VERSION starts at 0x1a, ENCRYPTION at 0x20 (32) and MARS at 0x22. The explicit length 35 is
    // needed because the text contains zero bytes, which would otherwise end it at the first one.
    std::string a(
        std::string_view("\x00\x00\x1a\x00\x06"  // VERSION
                         "\x01\x00\x20\x00\x01"  // ENCRYPTION
                         "\x02\x00\x21\x00\x01"  // INSTOPT
                         "\x03\x00\x22\x00\x00"  // THREADID
                         "\x04\x00\x22\x00\x01"  // MARS
                         "\xff"
                         "\x10\x00\x07\xd0\x00\x00"
                         "\x02"   // ENCRYPTION, set below
                         "\x00"   // instance matches
                         "\x00",  // no MARS
                         35));
    a[32] = static_cast<char>(dohoda.Odpoved);
    odpoved o(s_);
    o.data(a);
    o.dokonci();
    return dohoda;
}
// Returns true with login_, databaze_ and the packet size set, or false after sending a refusal,
// with login_ null. Malformed packets throw konecSpojeni instead and get no reply. Both outcomes
// that send a reply write one log record first.
bool relace::prihlas(const zprava& z, const dohodaSifrovani& dohoda) {
    const std::string_view d = z.Data;
    // TDS 7.2 and later: a fixed part of 94 bytes before the strings.
    if (d.size() < 94) throw konecSpojeni("useknutý LOGIN7");
    // These readers do not check bounds; the 94-byte test above covers them, as the highest fixed
    // offset read is 71. Unlike PRELOGIN, numbers here are little-endian.
    auto u8 = [&](std::size_t i) { return static_cast<std::uint8_t>(d[i]); };
    auto u16 = [&](std::size_t i) { return static_cast<std::size_t>(u8(i) | u8(i + 1) << 8); };
    auto u32 = [&](std::size_t i) {
        return static_cast<std::uint32_t>(u16(i) | static_cast<std::uint32_t>(u16(i + 2)) << 16);
    };
    const std::uint32_t verze = u32(4);
    // The top byte holds the major and minor version, so 7.4 arrives as 0x74 and passes.
    if ((verze >> 24) < 0x72) throw konecSpojeni("TDS starší než 7.2");
    // `pole` is the place of an offset and length pair in the fixed part. The length counts UTF-16
    // units, hence the doubling before the bounds test.
    auto retezec = [&](std::size_t pole, bool heslo = false) {
        const std::size_t od = u16(pole), znaku = u16(pole + 2);
        if (od + 2 * znaku > d.size()) throw konecSpojeni("řetězec mimo LOGIN7");
        std::string b(d.substr(od, 2 * znaku));
        if (heslo)
            for (char& c : b) {
                // Undoes LOGIN7's password scrambling in reverse order: first XOR, then swap of
                // the half-bytes. The letter "a" (0x61) arrives as 0xb3; 0xb3 ^ 0xa5 is 0x16, and
                // swapped it is 0x61 again. The zero high bytes of the UTF-16 text are scrambled
                // too, so every byte is treated.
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
    // The results of these three calls are dropped; they are made for the bounds check, so a field
    // pointing outside the packet ends the connection even if unused.
    retezec(36);
    retezec(52);
    retezec(64);
    const std::string pozadovana = retezec(68);

    const std::string cil = pozadovana.empty() ? "master" : pozadovana;
    nlohmann::json zaznam = {{"udalost", "prihlaseni"}, {"spojeni", id_},
                             {"uzivatel", uzivatel},    {"databaze", cil},
                             {"aplikace", aplikace},    {"jenCteni", jenCteni},
                             {"sifrovani", sifrovani_}};
    // The list must not be empty: its first message gives the logged error number. A database
    // refusal is therefore logged as 4060, although 18456 follows it in the reply.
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
    // What SQL Server reports when Force Encryption meets a client without encryption.
    if (dohoda.Odmitnout)
        return odmitni({chyba(17835,
                              "Encryption is required to connect to this server but the client "
                              "library does not support encryption; the connection has been "
                              "closed. Please upgrade your client library.",
                              20)});

    // Faults run in the order given and before the password is looked at, so a delay listed ahead
    // of a refusal is still waited out.
    for (const auto& p : sl_.poruchy("prihlaseni", uzivatel)) {
        if (p.Druh == druhPoruchy::odmitnutiPrihlaseni) return odmitni({selhalo});
        // Nothing is due from the client until it has its reply, so readable data or a closed
        // socket during the wait ends the connection. Running out the time is the normal case.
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
    // login_ points into the settings' list and stays valid only while that list is left
    // unchanged. If two entries match both name and password, the later one is used.
    if (!login_) return odmitni({selhalo});

    const auto jmeno = najdiDatabazi(sl_.N->Data, cil);
    const hlaseni nelze = chyba(4060,
                                fmt::format("Cannot open database \"{}\" requested by the login. "
                                            "The login failed.",
                                            cil),
                                11);
    if (!jmeno || !maPristup(*jmeno)) {
        // Access could only be judged with login_ set, so it is cleared again to leave no rights
        // behind a refused login.
        login_ = nullptr;
        return odmitni({nelze, selhalo});
    }
    // master and Firmy open no file at this point, so db_ is left as it was for them.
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
    // A request for 100 becomes 512 and one for 40000 becomes 32767; 0 has already become 4096.
    velikost = std::clamp<std::size_t>(velikost, 512, 32767);
    odpoved o(s_);
    // The sequence mirrors SQL Server's: each change of environment goes with its message, then
    // the login acknowledgement, the packet size and a closing DONE.
    zapisEnvRetezec(o, 1, databaze_, "master");
    zapisHlaseni(o, chyba(5701, fmt::format("Changed database context to '{}'.", databaze_), 0, 2));
    zapisEnvKolace(o);
    zapisEnvRetezec(o, 2, "us_english", "");
    zapisHlaseni(o, chyba(5703, "Changed language setting to us_english.", 0, 1));
    zapisLoginAck(o);
    zapisEnvRetezec(o, 4, std::to_string(velikost), "4096");
    zapisDone(o, tokenDone, 0, 0);
    o.dokonci();
    // Set only after the reply has gone out, so the packets announcing the new size are still cut
    // to the old one. From here on it also bounds the packets ctiZpravu accepts.
    s_.velikostPaketu = velikost;
    return true;
}

}  // namespace variosim::detail
