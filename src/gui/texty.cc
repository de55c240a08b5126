// SPDX-License-Identifier: GPL-3.0-or-later
// The window's texts that need no widget, so that tests can check them without a screen.
#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include "okno_impl.hh"
#include "utf8.hh"

namespace gui {

using namespace zaklad;
using namespace sql;
using namespace prevod;

seznamFirem polozkyFirem(const std::vector<firma>& firmy) {
    seznamFirem s;
    for (std::size_t i = 0; i < firmy.size(); ++i) {
        const firma& f = firmy[i];
        // Names from the server, shown with their control characters made visible.
        s.Texty.push_back(viditelne(
            fmt::format("{}   {}{}", f.Databaze, f.Nazev, f.Pristup ? "" : "   (bez přístupu)")));
        if (f.Pristup && s.PrvniSPristupem < 0) s.PrvniSPristupem = static_cast<int>(i);
    }
    return s;
}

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

std::string stavRozdeleni(std::string_view soubor, fazePrevodu faze, std::int64_t hotovo,
                          std::int64_t celkem) {
    return "Pracuji… " + textPrubehu(soubor, faze, hotovo, celkem);
}

std::string stavCekaNaHeslo(std::string_view uzivatel) {
    return fmt::format("Zadejte heslo účtu {} a stiskněte Enter (nebo Načíst firmy)", uzivatel);
}

int dilkyPrubehu(std::int64_t hotovo, std::int64_t celkem) {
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
        const std::string_view radek =
            log.substr(0, konec == std::string_view::npos ? log.size() : konec + 1);
        if (!radek.starts_with(chyba)) zbyva += radek;
        log.remove_prefix(radek.size());
    }
    return zbyva;
}

std::string zkratNaRadky(const std::string& zalomeny, int radku) {
    std::size_t konec = std::string::npos;
    for (std::size_t od = 0; radku > 0; --radku, od = konec + 1) {
        konec = zalomeny.find('\n', od);
        if (konec == std::string::npos) return zalomeny;
    }
    std::string s = zalomeny.substr(0, konec);
    const auto mezera = s.find_last_of(" \n");
    if (mezera != std::string::npos && s[mezera] == ' ') s.resize(mezera);
    return s + " …";
}

rozmer prvniVelikost(rozmer chtena, rozmer nejmensi, rozmer plocha) {
    const auto jeden = [](int c, int n, int p) { return std::max(n, p > 0 ? std::min(c, p) : c); };
    return {jeden(chtena.sirka, nejmensi.sirka, plocha.sirka),
            jeden(chtena.vyska, nejmensi.vyska, plocha.vyska)};
}

}  // namespace gui
