// SPDX-License-Identifier: GPL-3.0-or-later
// The transfer driver: one whole transfer from the settings a front end collected to the export
// folder with its upload packages. Every step reports through the logging callback; the checks
// that need no server run first, so a front end hears of a bad name or period at once. Text
// from the server, the PDFs and the file system reaches the log only made visible, so that a
// value holding a line break cannot forge a line of the protocol.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <unordered_set>

#include <fmt/format.h>

#include "dotazy.hh"
#include "hlasky.hh"
#include "platforma.hh"
#include "prevod.hh"
#include "prevod_impl.hh"
#include "priciny.hh"
#include "utf8.hh"

namespace prevod {

using namespace zaklad;
using namespace sql;
using namespace balik;
using namespace pdf;

namespace fs = std::filesystem;

namespace {

std::expected<void, selhani> zkontrolujNastaveni(const Nastaveni& n) {
    const std::string& d = n.Databaze;
    // Only the shape is checked here; DataABCD fails when the server cannot open it.
    if (d.size() != 8 || malaPismena(d.substr(0, 4)) != "data")
        return std::unexpected(selhani{"databáze musí být ve tvaru Data#### (např. Data0001)"});
    if (d[4] == '5')
        return std::unexpected(
            selhani{"Data5xxx je archiv starých let – převádějte z živé firmy Data0xxx"});
    // SQL Server's datetime holds 1753-01-01 to 9999-12-31; a date outside cannot be asked for.
    const okamzik prvni = pulnoc(1753, 1, 1), posledni = pulnoc(9999, 12, 31);
    for (const okamzik& datum : {n.Od, n.Do})
        if (drive(datum, prvni) || drive(posledni, datum))
            return std::unexpected(
                selhani{fmt::format("datum {} je mimo rozsah SQL Serveru – zadejte datum od {} "
                                    "do {}",
                                    datumTecky(datum), datumTecky(prvni), datumTecky(posledni))});
    if (n.Obdobi().obracene()) return std::unexpected(selhani{"datum Do je dřív než Od"});
    return {};
}

// Whether the export folder can be made under `zaklad` (UTF-8): the nearest part of the path that
// exists must be a folder that takes a new file. Asked before anything slow, so that a wrong
// output folder shows at once, not after the queries and the cut.
std::error_code overVystup(const std::string& zaklad) {
    std::error_code e;
    fs::path p = platforma::cesta(zaklad);
    if (auto plna = fs::absolute(p, e); !e) p = plna;
    while (!fs::exists(p, e) && p.has_parent_path() && p != p.parent_path()) p = p.parent_path();
    if (!fs::is_directory(p, e)) return e ? e : std::make_error_code(std::errc::not_a_directory);
    return zkusZapsat(platforma::text(p));
}

}  // namespace

std::string velikostMB(const std::string& soubor) {
    std::error_code e;
    const auto bajtu = fs::file_size(platforma::cesta(soubor), e);
    return fmt::format("{:.1f}", e ? 0.0 : static_cast<double>(bajtu) / 1048576.0);
}

std::expected<Vysledek, selhani> proved(const logovani& logVen, Nastaveni n, exportniSlozka& slozka,
                                        const prubehPrevodu& prubeh, const hodiny& cas) {
    const logovani log = [&logVen](const std::string& radek) { logVen(viditelne(radek)); };
    if (auto k = zkontrolujNastaveni(n); !k) return std::unexpected(k.error());
    // A limit that is not a positive finite number would make no package size at all.
    if (!(n.MaxMB > 0) || !std::isfinite(n.MaxMB)) n.MaxMB = vychoziMaxMB;

    const std::string zaklad = n.Vystup.empty() ? vychoziVystup() : n.Vystup;
    if (const std::error_code e = overVystup(zaklad)) {
        std::error_code a;
        fs::path slozka = platforma::cesta(zaklad);
        if (auto plna = fs::absolute(slozka, a); !a) slozka = plna;
        slozka /= platforma::cesta(razitkoSlozky(cas().mistni) + "_export");
        return std::unexpected(selhani{
            fmt::format("složku {} nelze založit: {}", platforma::text(slozka), textChyby(e))});
    }
    // What runs killed outright left is tidied before anything else, whatever becomes of this one.
    smazOpustenaOdkladiste();
    uklidOpusteneExporty(zaklad);

    auto db = n.V.otevri(n.Databaze);
    if (!db) {
        const pricinaSql p = rozpoznejChybuSql(db.error().zprava);
        // The hint names what error 4060 means, so it follows only that error.
        return std::unexpected(selhani{fmt::format(
            "databázi {} nelze otevřít: {}{}", n.Databaze, p.text,
            p.druh == druhChybySql::databaze ? " (chyba 4060 = účet nemá v databázi uživatele)"
                                             : "")});
    }
    const auto obdobi = parametryObdobi(n.Od, n.Do);

    log(fmt::format("Čtu faktury {} – {} z {}…", datumTecky(n.Od), datumTecky(n.Do), n.Databaze));
    auto faktury = dotaz(*db, sqlFaktury, obdobi);
    if (!faktury)
        return std::unexpected(
            selhani{"čtení faktur: " + rozpoznejChybuSql(faktury.error().zprava).text});
    auto polozky = dotaz(*db, sqlPolozky, obdobi);
    if (!polozky)
        return std::unexpected(
            selhani{"čtení položek: " + rozpoznejChybuSql(polozky.error().zprava).text});
    if (faktury->pocetRadku() == 0)
        return std::unexpected(selhani{"v zadaném období nejsou žádné vydané faktury"});

    // A customer is its code together with its registration number; a missing value is empty.
    std::unordered_set<std::string> odberatele;
    for (const auto r : faktury->Surove())
        odberatele.insert(hodnota(r["Firma"]) + "|" + hodnota(r["ICO"]));

    Vysledek v;
    v.Faktur = static_cast<std::int64_t>(faktury->pocetRadku());
    v.Polozek = static_cast<std::int64_t>(polozky->pocetRadku());
    v.Odberat = static_cast<std::int64_t>(odberatele.size());
    v.Soucet = soucet(*faktury, "Celkem");
    log(fmt::format("Faktur {}, položek {}, odběratelů {}, součet Celkem {} Kč", v.Faktur,
                    v.Polozek, v.Odberat, cz(v.Soucet)));

    std::vector<std::string> soubory;
    for (const auto& p : n.Pdf) {
        auto s = rozbalCestu(p, log);
        soubory.insert(soubory.end(), std::make_move_iterator(s.begin()),
                       std::make_move_iterator(s.end()));
    }
    v.PdfZadano = !n.Pdf.empty();

    // The folder exists before the first PDF is cut, under a name that says it is unfinished.
    if (auto z = slozka.zaloz(zaklad, razitkoSlozky(cas().mistni)); !z)
        return std::unexpected(z.error());
    v.Slozka = slozka.cil();
    const std::string prace = slozka.slozka();

    // Each cut invoice goes to a file of the spool folder as soon as it is cut; the folder and
    // its files go when this function returns, whichever way.
    std::optional<odkladistePdf> odkladiste;
    if (!soubory.empty()) {
        auto o = odkladistePdf::zaloz();
        if (!o) return std::unexpected(o.error());
        odkladiste.emplace(std::move(*o));
    }
    std::vector<std::string> upozorneni;
    // The files are cut in one call, which shrinks the fonts they share once; every line below
    // comes for one file after another, as pdfRozdel called for each file in turn would give.
    std::vector<std::string> jmena;
    for (const auto& soubor : soubory)
        jmena.push_back(platforma::text(platforma::cesta(soubor).filename()));
    std::size_t predtim = 0;
    std::optional<selhani> chybaUlozeni;
    souboryRozdeleni hlaseni;
    hlaseni.zacatek = [&](std::size_t i) {
        log("Rozděluji " + jmena[i] + "…");
        predtim = odkladiste->faktury().size();
    };
    if (prubeh)
        hlaseni.prubeh = [&](std::size_t i, fazeRozdeleni f, std::int64_t hotovo,
                             std::int64_t celkem) {
            prubeh(jmena[i], f == fazeRozdeleni::text ? fazePrevodu::text : fazePrevodu::rez,
                   hotovo, celkem);
        };
    hlaseni.prijemce = [&](std::size_t, pdfFaktura&& f) -> std::expected<void, selhani> {
        auto u = odkladiste->uloz(std::move(f));
        if (!u) chybaUlozeni = u.error();
        return u;
    };
    hlaseni.konec = [&](std::size_t i,
                        std::expected<vysledekRozdeleni, selhaniRozdeleni>&& r) -> bool {
        // A spool that cannot be written spoils every PDF after it, not just this one.
        if (chybaUlozeni) return false;
        // Read later among the other warnings, each must say which file it is about.
        const auto sJmenem = [&](std::string u) {
            return u.starts_with(jmena[i]) ? u : jmena[i] + ": " + u;
        };
        if (!r) {
            // Invoices handed over before the error, and warnings that come with it, belong to
            // the failed cut and are dropped.
            odkladiste->zahodOd(predtim);
            log("  " + r.error().chyba.zprava);
            upozorneni.push_back(sJmenem(r.error().chyba.zprava));
            return true;
        }
        log(fmt::format("  faktur {}", odkladiste->faktury().size() - predtim));
        for (auto& u : r->upozorneni) upozorneni.push_back(sJmenem(std::move(u)));
        return true;
    };
    pdfRozdelSoubory(soubory, hlaseni);
    if (chybaUlozeni) return std::unexpected(*chybaUlozeni);

    auto baliky = vytvorBaliky(
        {.Slozka = prace,
         .Databaze = n.Databaze,
         .Obdobi = n.Obdobi(),
         .Faktury = *faktury,
         .Polozky = *polozky,
         .MaxMB = n.MaxMB,
         .Pdf = odkladiste ? std::span<const pdfKBaleni>(odkladiste->faktury())
                           : std::span<const pdfKBaleni>(),
         .Cti = [&](std::size_t i) { return odkladiste->cti(i); },
         .PdfZadano = !soubory.empty(),
         .Upozorneni = upozorneni,
         .Cas = cas,
         .Prubeh =
             [&](const std::string& balik, std::uint64_t hotovo, std::uint64_t celkem) {
                 if (prubeh)
                     prubeh(balik, fazePrevodu::baliky, static_cast<std::int64_t>(hotovo),
                            static_cast<std::int64_t>(celkem));
             }});
    if (!baliky) return std::unexpected(selhani{"zápis balíku: " + baliky.error().chyba.zprava});
    v.Baliky = std::move(*baliky);
    log(fmt::format("Balíky ověřeny: souborů {}, položek {}", v.Baliky.Soubory.size(),
                    v.Baliky.OverenychPolozek));

    if (!soubory.empty()) {
        log(fmt::format("PDF přiřazeno {} faktur, bez PDF {}, PDF mimo období (nepřibaleno) {}",
                        v.Baliky.PdfOk, v.Baliky.Chybi.size(), v.Baliky.Navic.size()));
        if (!v.Baliky.Chybi.empty()) {
            auto chybi = v.Baliky.Chybi;
            std::sort(chybi.begin(), chybi.end());
            log("  bez PDF: " + zkrat(chybi, 30));
        }
    }
    for (const auto& u : upozorneni) log("  upozornění: " + u);
    for (const auto& u : v.Baliky.Upozorneni) log("  upozornění: " + u);

    log("");
    log("Hotovo – složka " + v.Slozka + ":");
    for (std::size_t i = 0; i < v.Baliky.Soubory.size(); ++i) {
        const auto& s = v.Baliky.Soubory[i];
        log(fmt::format("  {}. {} ({} MB)", i + 1, platforma::text(platforma::cesta(s).filename()),
                        velikostMB(s)));
    }
    log("");
    log(fmt::format("V portálu: {} – nahrát soubory v tomto pořadí.", cestaVPortalu));
    log("Součet pro kontrolu s Variem: " + cz(v.Soucet) + " Kč");
    return v;
}

}  // namespace prevod
