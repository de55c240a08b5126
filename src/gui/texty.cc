// SPDX-License-Identifier: GPL-3.0-or-later
// The window's texts that need no widget, so that tests can check them without a screen.
#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include "hlasky.hh"
#include "okno_impl.hh"
#include "platforma.hh"
#include "utf8.hh"

namespace gui {

using namespace zaklad;
using namespace sql;
using namespace prevod;

// Row i of `Texty` is always row i of `firmy`, companies without access included, so an index
// chosen in the list also picks the company.
seznamFirem polozkyFirem(const std::vector<firma>& firmy) {
    seznamFirem s;
    for (std::size_t i = 0; i < firmy.size(); ++i) {
        const firma& f = firmy[i];
        // Names from the server, shown with their control characters made visible.
        s.Texty.push_back(viditelne(
            fmt::format("{}   {}{}", f.Databaze, f.Nazev, f.Pristup ? "" : "   (bez přístupu)")));
        // The `< 0` test lets only the first company with access set the index; if there is none,
        // the field keeps its initial value.
        if (f.Pristup && s.PrvniSPristupem < 0) s.PrvniSPristupem = static_cast<int>(i);
    }
    return s;
}

// Gives the row to select after a load, or -1 for none. A company with access wins even over the
// earlier choice. `predtimVybrany` is compared with the whole displayed row, so it has to be that
// text and not just the database name.
int vyberPoNacteni(const seznamFirem& nove, std::string_view predtimVybrany) {
    if (nove.PrvniSPristupem >= 0) return nove.PrvniSPristupem;
    // A drop-down list keeps the entry of the same text on its own, and a single entry too.
    if (!predtimVybrany.empty())
        for (std::size_t i = 0; i < nove.Texty.size(); ++i)
            if (nove.Texty[i] == predtimVybrany) return static_cast<int>(i);
    if (nove.Texty.size() == 1) return 0;
    return -1;
}

std::string prehledRoku(const tabulka& roky) {
    std::string s = "Rok    Faktur   Čísla\r\n";
    // The line end is added after `viditelne` has run, so it stays a real line break while control
    // characters in the values are made visible.
    for (const auto& r : roky.Radky())
        s += viditelne(fmt::format("{:<6} {:>6}   {} – {}", r[0], r[1], r[2], r[3])) + "\r\n";
    if (roky.pocetRadku() == 0) s += "(žádné vydané faktury)\r\n";
    return s;
}

std::string napovedaTisku(std::string_view formulare) {
    return fmt::format(
        "Ve Variu: Vydané doklady → stejné období → Tisk → formulář{} → Všechny zobrazené "
        "záznamy → Uložit do souboru (PDF).",
        formulare.empty() ? "" : fmt::format(" ({})", formulare));
}

// Nothing comes back for a null table as well as for one without rows, so the caller can tell "no
// hint" from a hint without forms.
std::optional<std::string> napovedaKnih(const tabulka* knihy) {
    if (!knihy || knihy->pocetRadku() == 0) return std::nullopt;
    std::string casti;
    for (const auto& r : knihy->Radky()) {
        if (!casti.empty()) casti += "; ";
        const std::string formular = r[1];
        casti +=
            viditelne(r[0] + ": " + (formular.empty() ? "výchozí formulář nenastaven" : formular));
    }
    return napovedaTisku(casti);
}

std::vector<std::string> rozdelPdf(std::string_view text) {
    std::vector<std::string> cesty;
    for (;;) {
        const auto strednik = text.find(';');
        // Without a further semicolon `strednik` is npos, and `substr` then takes the whole rest.
        // "a.pdf;;b.pdf;" gives a.pdf and b.pdf, as empty pieces are dropped.
        const std::string_view kus = orezBile(text.substr(0, strednik));
        if (!kus.empty()) cesty.emplace_back(kus);
        if (strednik == std::string_view::npos) break;
        text.remove_prefix(strednik + 1);
    }
    return cesty;
}

std::string spojCesty(const std::vector<std::string>& cesty) {
    std::string s;
    for (const auto& c : cesty) {
        if (!s.empty()) s += "; ";
        s += c;
    }
    return s;
}

namespace {

// Where the characters of a UTF-8 text begin, and its end.
std::vector<std::size_t> hraniceZnaku(std::string_view s) {
    // Bytes of the form 10xxxxxx continue a character and are skipped: "až" gives 0, 1, 3. So h[k]
    // is the byte length of the first k characters, and the number of characters is one less than
    // the size.
    std::vector<std::size_t> h;
    for (std::size_t i = 0; i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) h.push_back(i);
    h.push_back(s.size());
    return h;
}

// The longest start of `slovo` (whole characters, at least one) that `vejde` takes.
std::size_t nejdelsiZacatek(std::string_view slovo,
                            const std::function<bool(std::string_view)>& vejde) {
    const auto h = hraniceZnaku(slovo);
    // Binary search, which relies on a longer start never fitting when a shorter one does not. One
    // character is the floor and is returned without being tested, so a caller cutting a word
    // always moves on.
    std::size_t dole = 1, nahore = h.size() - 1;  // counts of characters
    while (dole < nahore) {
        // Rounded up, because with `dole` and `nahore` one apart, rounding down would give `dole`
        // again and the loop would not end.
        const std::size_t k = (dole + nahore + 1) / 2;
        if (vejde(slovo.substr(0, h[k])))
            dole = k;
        else
            nahore = k - 1;
    }
    // For an empty word `h` holds one entry and `dole` is still 1; the minimum keeps the index
    // inside and gives 0.
    return h[std::min(dole, h.size() - 1)];
}

}  // namespace

// Tries ever shorter forms: the whole text, the name cut in its middle, no name, and last the
// progress text without "Pracuji… ", which is returned unmeasured.
std::string stavRozdeleni(std::string_view soubor, fazePrevodu faze, std::int64_t hotovo,
                          std::int64_t celkem, int sirka, const merTextu& mer) {
    const auto sloz = [&](std::string_view jmeno) {
        return "Pracuji… " + textPrubehu(jmeno, faze, hotovo, celkem);
    };
    std::string cely = sloz(soubor);
    if (sirka <= 0 || !mer || mer(cely) <= sirka) return cely;
    // The count is what the user reads; the name gives way from its middle, where two names of
    // one series differ least.
    const auto h = hraniceZnaku(soubor);
    const std::size_t znaku = h.size() - 1;
    const auto zkracene = [&](std::size_t k) {
        // An odd count gives the extra character to the left: k = 5 turns "faktury.xlsx" into
        // "fak…sx". With k = 0 only the "…" is left.
        const std::size_t vlevo = (k + 1) / 2, vpravo = k / 2;
        return std::string(soubor.substr(0, h[vlevo])) + "…" +
               std::string(soubor.substr(h[znaku - vpravo]));
    };
    // The whole name has already proved too wide, so at most all characters but one are kept; the
    // test also keeps an empty name from wrapping below zero.
    std::size_t dole = 0, nahore = znaku > 0 ? znaku - 1 : 0;
    while (dole < nahore) {
        const std::size_t k = (dole + nahore + 1) / 2;
        if (mer(sloz(zkracene(k))) <= sirka)
            dole = k;
        else
            nahore = k - 1;
    }
    // The search never measures k = 0, so that case is measured here; a larger `dole` is known to
    // fit.
    if (dole > 0 || mer(sloz(zkracene(0))) <= sirka) return sloz(zkracene(dole));
    if (std::string bez = sloz(""); mer(bez) <= sirka) return bez;
    return textPrubehu("", faze, hotovo, celkem);
}

std::string stavCekani(std::string_view co, fazePrevodu faze, std::int64_t sekund) {
    return fmt::format("{} {} s", textPrubehu(co, faze, 0, 0), sekund);
}

// Fills each line with as many words as fit. Existing line breaks stay, and the space where a line
// is broken is dropped. `mer` is called without a check, so it must be set.
std::string zalomNaSirku(std::string_view text, int sirka, const merTextu& mer) {
    const auto vejde = [&](std::string_view t) { return mer(t) <= sirka; };
    std::string vysledek;
    bool prvniRadek = true;
    const auto vydej = [&](std::string_view radek) {
        if (!prvniRadek) vysledek += '\n';
        vysledek += radek;
        prvniRadek = false;
    };
    for (std::size_t od = 0;;) {
        const std::size_t konec = std::min(text.find('\n', od), text.size());
        std::string radek;
        bool prazdny = true;  // nothing of this paragraph on the line yet
        // The `<=` gives an empty paragraph one round with an empty word, so blank lines survive.
        // Doubled spaces also yield empty words and are kept within a line.
        for (std::size_t z = od; z <= konec;) {
            const std::size_t mezera = std::min(text.find(' ', z), konec);
            std::string_view slovo = text.substr(z, mezera - z);
            z = mezera + 1;
            if (std::string s = prazdny ? std::string(slovo) : radek + " " + std::string(slovo);
                vejde(s)) {
                radek = std::move(s);
                prazdny = false;
                continue;
            }
            // Without the test, a too wide word at the start of a paragraph would get a blank line
            // before it.
            if (!prazdny) vydej(radek);
            // A word wider than a line: cut after a separator in the line's second half, else
            // where the line ends.
            while (!vejde(slovo)) {
                std::size_t kus = nejdelsiZacatek(slovo, vejde);
                const std::size_t za = slovo.substr(0, kus).find_last_of("/\\;,");
                // Counts are in bytes. With `kus` 20, a separator at index 11 moves the cut to 12,
                // as 24 >= 20; one at index 5 leaves it at 20. The separators are ASCII, so no
                // character is split.
                if (za != std::string_view::npos && 2 * (za + 1) >= kus && za + 1 < kus)
                    kus = za + 1;
                vydej(slovo.substr(0, kus));
                slovo.remove_prefix(kus);
            }
            // The remainder fits and opens a new line, which the following words may still join.
            radek = std::string(slovo);
            prazdny = false;
        }
        vydej(radek);
        if (konec >= text.size()) break;
        od = konec + 1;
    }
    return vysledek;
}

std::string prehledNelzeCist(std::string_view databaze, const pricinaSql& p) {
    // Missing access gets advice on whom to ask; other errors show their own text.
    if (p.druh == druhChybySql::databaze)
        return fmt::format(
            "Účet nemá do databáze {} přístup, takže její faktury nejde číst ani převést. Přístup "
            "přidělí správce SQL serveru.",
            databaze);
    return fmt::format("Databázi {} nelze číst: {}", databaze, p.text);
}

textZpravy zpravaPoPrevodu(const Vysledek& v) {
    const std::string soucet = cz(v.Soucet);
    std::string pdf;
    // `pdf` ends with its own blank line, so without a warning it is empty and leaves no gap in
    // the message.
    if (v.sUpozornenim()) {
        pdf = souhrnPdf(v) + ".";
        if (!v.SeznamBezPdf.empty())
            pdf += fmt::format(
                "\nFaktury bez PDF převezme portál bez originálu. Jejich seznam "
                "(do portálu se nenahrává):\n{}",
                platforma::text(platforma::cesta(v.Slozka) / platforma::cesta(v.SeznamBezPdf)));
        else if (v.BezPdf > 0)
            pdf += "\nSeznam faktur bez PDF se nepodařilo zapsat; důvod je v protokolu.";
        else
            pdf += "\nCo se s PDF stalo, je v protokolu.";
        pdf += "\n\n";
    }
    return {v.sUpozornenim() ? "Hotovo s upozorněním" : "Hotovo",
            fmt::format("Faktur {}, součet {} Kč.\n\n{}Balíky jsou ve složce:\n{}\n\nV portálu: {} "
                        "– nahrát v pořadí podle čísla.",
                        v.Faktur, soucet, pdf, v.Slozka, cestaVPortalu),
            v.sUpozornenim() ? ikona::varovani : ikona::informace};
}

std::string stavPoPrevodu(const Vysledek& v) {
    std::string s =
        fmt::format("{} – {} faktur, {} Kč", v.sUpozornenim() ? "Hotovo s upozorněním" : "Hotovo",
                    v.Faktur, cz(v.Soucet));
    if (v.sUpozornenim()) s += fmt::format(", bez PDF {}", v.BezPdf);
    return s;
}

std::string stavCekaNaHeslo(std::string_view uzivatel) {
    return fmt::format("Zadejte heslo účtu {} a stiskněte Enter (nebo Načíst firmy)", uzivatel);
}

int dilkyPrubehu(std::int64_t hotovo, std::int64_t celkem) {
    // Also keeps the division below from a zero total. The result is rounded down, so the full
    // range is reached only when `hotovo` reaches `celkem`.
    if (celkem <= 0 || hotovo <= 0) return 0;
    if (hotovo >= celkem) return dilkuPrubehu;
    // The product of a count of bytes and the range may not fit in 64 bits.
    return static_cast<int>(static_cast<__int128>(hotovo) * dilkuPrubehu / celkem);
}

std::string bezChybNacteni(std::string_view log) {
    constexpr std::string_view chyba = "CHYBA: k SQL serveru se nelze připojit: ";
    std::string zbyva;
    while (!log.empty()) {
        const auto konec = log.find('\n');
        // The line is taken with its line break, so the kept lines are copied unchanged and each
        // round removes at least one byte.
        const std::string_view radek =
            log.substr(0, konec == std::string_view::npos ? log.size() : konec + 1);
        if (!radek.starts_with(chyba)) zbyva += radek;
        log.remove_prefix(radek.size());
    }
    return zbyva;
}

// `radku` should be at least 1. Text with no more lines than that comes back as it is; otherwise
// the last kept word gives way to the ellipsis: "a b\nc d\ne" cut to 2 lines becomes "a b\nc …".
std::string zkratNaRadky(const std::string& zalomeny, int radku) {
    std::size_t konec = std::string::npos;
    for (std::size_t od = 0; radku > 0; --radku, od = konec + 1) {
        konec = zalomeny.find('\n', od);
        if (konec == std::string::npos) return zalomeny;
    }
    std::string s = zalomeny.substr(0, konec);
    const auto mezera = s.find_last_of(" \n");
    // If a line break comes last, the final line is a single word, and it is kept.
    if (mezera != std::string::npos && s[mezera] == ' ') s.resize(mezera);
    return s + " …";
}

// The smallest size wins over the area, and an area of zero or less sets no cap. Wanted 900 with
// minimum 600 gives 800 in an area of 800, but 600 in one of 500.
rozmer prvniVelikost(rozmer chtena, rozmer nejmensi, rozmer plocha) {
    const auto jeden = [](int c, int n, int p) { return std::max(n, p > 0 ? std::min(c, p) : c); };
    return {jeden(chtena.sirka, nejmensi.sirka, plocha.sirka),
            jeden(chtena.vyska, nejmensi.vyska, plocha.vyska)};
}

// Centres the window: corner 100, window 600 and area 1000 give 300. A window larger than the area
// starts at the corner, not before it.
bod prvniPoloha(rozmer okno, bod rohPlochy, rozmer plocha) {
    const auto jeden = [](int roh, int o, int p) { return roh + std::max(0, (p - o) / 2); };
    return {jeden(rohPlochy.x, okno.sirka, plocha.sirka),
            jeden(rohPlochy.y, okno.vyska, plocha.vyska)};
}

}  // namespace gui
