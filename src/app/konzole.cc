// SPDX-License-Identifier: GPL-3.0-or-later
// The console wizard: asks for what the command line left open, shows the overviews that help
// with the answers, runs the transfer and ends it (dokonciPrevod: protocol, the folder's final
// or incomplete name). Every line it prints goes into the list of logged lines for the
// protocol; questions and answers do not, and the password is never printed, recorded or
// logged. Text from the server is printed with its control characters made visible. A console
// that can no longer be written to (a closed pipe, a full disk) stops the printing, not the
// transfer: the protocol still gets every line.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "hlasky.hh"
#include "konzole.hh"
#include "platforma.hh"
#include "prevod.hh"
#include "priciny.hh"
#include "utf8.hh"
#include "vario.hh"

namespace aplikace {

using namespace zaklad;
using namespace sql;
using namespace prevod;

std::string ctecka::radek() {
    std::string r;
    for (;;) {
        if (zacatek_ == konecDat_) {
            const auto n = platforma::ctiVstup(buffer_.data(), buffer_.size());
            if (n <= 0) return r;
            zacatek_ = 0;
            konecDat_ = static_cast<std::size_t>(n);
        }
        const char* z = buffer_.data() + zacatek_;
        const std::size_t zbyva = konecDat_ - zacatek_;
        if (const auto* lf = static_cast<const char*>(std::memchr(z, '\n', zbyva))) {
            const auto delka = static_cast<std::size_t>(lf - z) + 1;
            r.append(z, delka);
            zacatek_ += delka;
            return r;
        }
        r.append(z, zbyva);
        zacatek_ = konecDat_;
    }
}

namespace {

std::size_t znaku(std::string_view s) {
    std::size_t n = 0;
    for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

class pruvodce {
public:
    pruvodce(ctecka& vstup, bool interaktivni) : vstup_(&vstup), interaktivni_(interaktivni) {}

    void nastavKonzoli() {
        platforma::pripravKonzoli(interaktivni_);
        // The console input may have replaced standard input; nothing was read from it yet.
        *vstup_ = ctecka{};
        terminal_ = platforma::vystupJeTerminal();
    }

    // Prints the line and records it for the protocol.
    void pis(const std::string& radek) {
        smazPrubeh();
        vypis(radek + "\n");
        zaznam_.push_back(radek);
    }

    std::string zeptej(std::string_view otazka, std::string_view vychozi) {
        polozOtazku(otazka, vychozi);
        std::string r = vstup_->radek();
        // An answer from a pipe is not echoed; end the question's line for whoever reads along.
        if (!platforma::vstupJeTerminal()) vypis("\n");
        return odpoved(std::move(r), vychozi);
    }

    // Like zeptej, without a default, with the terminal's echo off while the answer is typed.
    std::string zeptejSkryte(std::string_view otazka) {
        // Echo goes off before the question shows, so nothing typed ahead is echoed either.
        const bool skryto = platforma::ozvena(false);
        polozOtazku(otazka, "");
        std::string r = vstup_->radek();
        if (skryto || !platforma::vstupJeTerminal()) {
            if (skryto) platforma::ozvena(true);
            // The Enter that ended the answer was not echoed either.
            vypis("\n");
        }
        // A password is taken as typed, blanks and all; only the line end goes.
        if (r.ends_with('\n')) r.pop_back();
        if (r.ends_with('\r')) r.pop_back();
        return r;
    }

    // Throws away what was typed while the transfer ran, so that a stray Enter does not answer
    // the last question before it is asked. Piped input is left as it is.
    void zahodNapsane() {
        if (!platforma::vstupJeTerminal()) return;
        platforma::zahodNeprectenyVstup();
        vstup_->zahod();
    }

    bool interaktivni() const { return interaktivni_; }
    // Every line printed through pis, in order: the protocol's body.
    const std::vector<std::string>& zaznam() const { return zaznam_; }

    int konec(int status) {
        if (interaktivni_) {
            smazPrubeh();
            vypis("\nEnter = konec ");
            vstup_->radek();
        }
        return status;
    }

    int chyba(const std::string& zprava) {
        pis("CHYBA: " + zprava);
        return konec(1);
    }

    // What the wizard waits for while the server answers (on a slow or unreachable server that
    // can be half a minute): one line on a terminal, replaced by whatever comes next and never
    // recorded.
    void cekam(const std::string& co) {
        if (!terminal_) return;
        smazPrubeh();
        vypis(co);
        prubehZnaku_ = znaku(co);
    }

    // One line rewritten in place while a summary PDF is cut; only on a terminal, and never in
    // the record. What the transfer waits the server for is said as cekam says it.
    void prubeh(const std::string& soubor, fazePrevodu faze, std::int64_t hotovo,
                std::int64_t celkem) {
        if (!terminal_) return;
        if (cekaNaServer(faze)) return cekam(textPrubehu(soubor, faze, hotovo, celkem));
        const auto ted = std::chrono::steady_clock::now();
        if (hotovo != celkem && prubehZnaku_ > 0 &&
            ted - posledni_ < std::chrono::milliseconds(100))
            return;
        posledni_ = ted;
        std::string jmeno = soubor;
        if (znaku(jmeno) > 40) jmeno = fmt::format("{}…", std::string_view(jmeno).substr(0, 39));
        const std::string radek = "  " + textPrubehu(jmeno, faze, hotovo, celkem);
        const std::size_t n = znaku(radek);
        std::string ven = "\r" + radek;
        if (n < prubehZnaku_) ven += std::string(prubehZnaku_ - n, ' ');
        vypis(ven);
        prubehZnaku_ = std::max(prubehZnaku_, n);
    }

private:
    // Once the console takes nothing more, that is said once on standard error and nothing more
    // is printed; the transfer goes on.
    void vypis(std::string_view text) {
        if (vypisSelhal_) return;
        if (const std::error_code e = platforma::pisVystup(text)) {
            vypisSelhal_ = true;
            const std::string zprava = "CHYBA: do konzole nelze psát: " + textChyby(e) +
                                       " – převod pokračuje, celý výpis bude v protokolu\n";
            std::fputs(zprava.c_str(), stderr);
            std::fflush(stderr);
        }
    }

    void polozOtazku(std::string_view otazka, std::string_view vychozi) {
        smazPrubeh();
        vypis(vychozi.empty() ? fmt::format("{}: ", otazka)
                              : fmt::format("{} [{}]: ", otazka, vychozi));
    }

    static std::string odpoved(std::string radek, std::string_view vychozi) {
        const std::string_view r = orezBile(radek);
        return r.empty() ? std::string(vychozi) : std::string(r);
    }

    void smazPrubeh() {
        if (prubehZnaku_ == 0) return;
        vypis("\r" + std::string(prubehZnaku_, ' ') + "\r");
        prubehZnaku_ = 0;
    }

    ctecka* vstup_;
    bool interaktivni_;
    bool terminal_ = false;
    bool vypisSelhal_ = false;
    std::vector<std::string> zaznam_;
    std::size_t prubehZnaku_ = 0;
    std::chrono::steady_clock::time_point posledni_;
};

// A whole number with an optional sign, the way a line number is typed.
std::optional<long long> celeCislo(std::string_view t) {
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    long long v = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
    return v;
}

int pruvodi(pruvodce& k, const volby& prikaz) {
    k.pis(uvodniRadek());
    k.pis("Ve Variu jen čte – nic nezapisuje ani nemění.");
    k.pis("");

    vario v{prikaz.server, prikaz.uzivatel, ""};
    if (!prikaz.server.empty()) {
        k.pis(viditelne("SQL server: " + prikaz.server));
    } else if (auto nalezeny = najdiServer()) {
        v.Server = nalezeny->server;
        k.pis(viditelne(radekNalezenehoServeru(nalezeny->server, nalezeny->ini)));
    } else {
        v.Server = k.zeptej(
            "SQL server Varia nenalezen v Vario.ini – zadejte ho (např. SERVER\\SQLVARIO)", "");
        if (v.Server.empty()) return k.chyba("bez SQL serveru nelze pokračovat");
    }

    if (!prikaz.uzivatel.empty()) v.Heslo = k.zeptejSkryte("Heslo SQL účtu " + prikaz.uzivatel);

    std::string db = prikaz.databaze;
    if (db.empty()) {
        k.cekam(fmt::format("Připojuji se k {} a načítám firmy…", v.Server));
        const auto firmy = v.firmy();
        if (!firmy) {
            const pricinaSql p = rozpoznejChybuSql(firmy.error().zprava, v.Uzivatel.empty());
            std::string zprava = "k SQL serveru se nelze připojit: " + viditelne(p.text);
            if (radaPripojeniPlati(p.druh))
                zprava += fmt::format("\n({}: -server \"SERVER,1433\".)", radaPripojeni);
            return k.chyba(zprava);
        }
        if (firmy->empty()) return k.chyba("na serveru nejsou žádné firmy Varia (Data####)");
        k.pis("");
        k.pis("Firmy ve Variu:");
        for (std::size_t i = 0; i < firmy->size(); ++i) {
            const firma& f = (*firmy)[i];
            k.pis(viditelne(fmt::format("  {:2}) {}  {}{}", i + 1, f.Databaze, f.Nazev,
                                        f.Pristup ? "" : "  (bez přístupu)")));
        }
        const std::string volba = k.zeptej("Vyberte firmu (číslo řádku)", "1");
        const auto cislo = celeCislo(volba);
        if (!cislo || *cislo < 1 || static_cast<std::size_t>(*cislo) > firmy->size())
            return k.chyba("neplatná volba " + uvozovky(volba));
        const firma& f = (*firmy)[static_cast<std::size_t>(*cislo - 1)];
        k.pis(viditelne(fmt::format("Vybráno: {} {}", f.Databaze, f.Nazev)));
        db = f.Databaze;
    }

    // Only a help for the answers below: a failure is passed over without a word, unless the
    // server cannot be reached or does not answer; the transfer would wait for it once more.
    k.cekam("Načítám přehled faktur podle let…");
    const auto roky = rokyFirmy(v, db);
    if (roky && roky->pocetRadku() > 0) {
        k.pis("");
        k.pis("Vydané faktury podle let (rok · počet · čísla):");
        for (const auto& r : roky->Radky())
            k.pis(viditelne(fmt::format("  {}  {:>5}  {} – {}", r[0], r[1], r[2], r[3])));
    } else if (!roky) {
        const pricinaSql p = rozpoznejChybuSql(roky.error().zprava);
        if (p.druh == druhChybySql::casovyLimit || p.druh == druhChybySql::serverNenalezen ||
            p.druh == druhChybySql::sit)
            return k.chyba(
                fmt::format("k SQL serveru se nelze připojit: {}\n({}: -server "
                            "\"SERVER,1433\".)",
                            viditelne(p.text), radaPripojeni));
    }

    const chvile ted = tedMistne();
    // Each date is read as soon as it is answered: a wrong first one needs no second question.
    const std::string odText =
        !prikaz.od.empty()
            ? prikaz.od
            : k.zeptej("Od data vystavení", datumKratce(pulnoc(ted.mistni.rok - 1, 1, 1)));
    const auto prvni = ctiDatum(odText);
    if (!prvni) return k.chyba(prvni.error().zprava);
    const std::string doText =
        !prikaz.do_.empty() ? prikaz.do_ : k.zeptej("Do data vystavení", datumKratce(ted.mistni));
    const auto posledni = ctiDatum(doText);
    if (!posledni) return k.chyba(posledni.error().zprava);

    std::vector<std::string> cesty = prikaz.pdf;
    if (cesty.empty() && !prikaz.bezpdf && k.interaktivni()) {
        k.pis("");
        k.pis("PDF originálů je volba – portál bez nich vytvoří vlastní PDF podle převzatých dat.");
        k.cekam("Načítám knihy dokladů…");
        if (const auto knihy = formulareKnih(v, db, *prvni, *posledni))
            for (const auto& r : knihy->Radky())
                k.pis(viditelne(fmt::format("  kniha {}: {} faktur · výchozí tiskový formulář: {}",
                                            r[0], r[2], r[1])));
        std::string cesta =
            k.zeptej("Cesta k souhrnnému PDF z Varia nebo složce s PDF (Enter = jen data)", "");
        if (!cesta.empty()) cesty.push_back(std::move(cesta));
    }
    k.pis("");

    Nastaveni n{v, db, *prvni, *posledni, cesty, prikaz.vystup, prikaz.max};
    // Ctrl+C from here on, even after the last line, leaves neither the run's temporary PDFs
    // nor an unfinished export folder under its final name.
    platforma::priPreruseni(uklidPriPreruseni);
    const logovani log = [&k](const std::string& radek) { k.pis(radek); };
    exportniSlozka slozka;
    auto vysledek = proved(log, std::move(n), slozka,
                           [&k](const std::string& soubor, fazePrevodu f, std::int64_t h,
                                std::int64_t c) { k.prubeh(soubor, f, h, c); });
    k.zahodNapsane();
    // Its error line, when there is one, is the last line printed and recorded.
    const auto hotovo = dokonciPrevod(std::move(vysledek), slozka, db, k.zaznam(), log);
    platforma::priPreruseni(nullptr);
    return k.konec(hotovo ? 0 : 1);
}

}  // namespace

int konzole(ctecka& vstup, const volby& prikaz) {
    // Without the database and both dates the wizard has questions to ask.
    const bool interaktivni = prikaz.databaze.empty() || prikaz.od.empty() || prikaz.do_.empty();
    pruvodce k(vstup, interaktivni);
    k.nastavKonzoli();
    try {
        return pruvodi(k, prikaz);
    } catch (...) {
        return k.chyba(textVyjimky(std::current_exception()));
    }
}

}  // namespace aplikace
