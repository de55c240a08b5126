// SPDX-License-Identifier: GPL-3.0-or-later
// The transfer driver: one whole transfer from the settings a front end collected to the export
// folder with its upload packages. Every step reports through the logging callback; the checks
// that need no server run first, so a front end hears of a bad name or period at once. Text
// from the server, the PDFs and the file system reaches the log only made visible, so that a
// value holding a line break cannot forge a line of the protocol.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <future>
#include <optional>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "dotazy.hh"
#include "hlasky.hh"
#include "platforma.hh"
#include "prevod.hh"
#include "prevod_impl.hh"
#include "priciny.hh"
#include "rozepsane.hh"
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

std::string chybaCteni(std::string_view krok, std::string_view zprava, bool uctemWindows) {
    const pricinaSql p = rozpoznejChybuSql(zprava, uctemWindows);
    // The statement time-out ends a read that is too long for this server; a shorter one fits.
    return fmt::format("{}: {}{}", krok, p.text,
                       p.druh == druhChybySql::casovyLimit
                           ? " – zkuste kratší období (třeba jeden rok) a převeďte ho po částech"
                           : "");
}

std::string souhrnPdf(const Vysledek& v) {
    std::string s = fmt::format("PDF přiřazeno {} faktur, bez PDF {}", v.Baliky.PdfOk, v.BezPdf);
    if (v.PdfNecitelnych > 0) s += fmt::format(", nečitelné soubory {}", v.PdfNecitelnych);
    if (v.PdfNenalezeno > 0) s += fmt::format(", nenalezená PDF {}", v.PdfNenalezeno);
    if (!v.Baliky.Navic.empty()) s += fmt::format(", PDF mimo období {}", v.Baliky.Navic.size());
    return s;
}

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

    // The server is waited for without anything to count; the front ends show how long.
    const auto cekam = [&](fazePrevodu f, const std::string& co) {
        if (prubeh) prubeh(co, f, 0, 0);
    };
    const bool uctemWindows = n.V.Uzivatel.empty();
    cekam(fazePrevodu::pripojeni, n.Databaze);
    auto db = n.V.otevri(n.Databaze);
    if (!db) {
        const pricinaSql p = rozpoznejChybuSql(db.error().zprava, uctemWindows);
        // The hint names what error 4060 means, so it follows only that error.
        return std::unexpected(selhani{fmt::format(
            "databázi {} nelze otevřít: {}{}", n.Databaze, p.text,
            p.druh == druhChybySql::databaze ? " (chyba 4060 = účet nemá v databázi uživatele)"
                                             : "")});
    }
    const auto obdobi = parametryObdobi(n.Od, n.Do);

    // The summary PDFs' text needs no server, so it is read while the queries run. What the
    // expansion of their paths says is said after the counts, where it always stood.
    std::vector<std::string> soubory, radkyCest;
    std::int64_t nenalezeno = 0;
    for (const auto& p : n.Pdf) {
        auto s = rozbalCestu(p, [&](const std::string& r) { radkyCest.push_back(r); });
        if (s.empty()) ++nenalezeno;
        soubory.insert(soubory.end(), std::make_move_iterator(s.begin()),
                       std::make_move_iterator(s.end()));
    }
    std::vector<std::string> jmena;
    for (const auto& soubor : soubory)
        jmena.push_back(platforma::text(platforma::cesta(soubor).filename()));
    // Whichever way this function ends, the text pass is stopped and waited for first.
    struct textVPozadi {
        std::atomic<bool> zrusit{false};
        std::atomic<std::size_t> soubor{0};
        std::atomic<std::int64_t> hotovo{0}, celkem{0};
        std::future<textySouhrnu> texty;
        ~textVPozadi() {
            zrusit = true;
            if (texty.valid()) texty.wait();
        }
    } text;
    if (!soubory.empty())
        text.texty = std::async(std::launch::async, [&] {
            return pdfPrectiTexty(
                soubory,
                [&](std::size_t i, fazeRozdeleni, std::int64_t hotovo, std::int64_t celkem) {
                    text.soubor = i;
                    text.hotovo = hotovo;
                    text.celkem = celkem;
                },
                &text.zrusit, true);
        });

    log(fmt::format("Čtu faktury {} – {} z {}…", datumTecky(n.Od), datumTecky(n.Do), n.Databaze));
    cekam(fazePrevodu::faktury, "");
    auto faktury = dotaz(*db, sqlFaktury, obdobi);
    if (!faktury)
        return std::unexpected(
            selhani{chybaCteni("čtení faktur", faktury.error().zprava, uctemWindows)});
    cekam(fazePrevodu::polozky, "");
    auto polozky = dotaz(*db, sqlPolozky, obdobi);
    if (!polozky)
        return std::unexpected(
            selhani{chybaCteni("čtení položek", polozky.error().zprava, uctemWindows)});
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

    for (const auto& r : radkyCest) log(r);
    v.PdfNenalezeno = nenalezeno;
    v.PdfZadano = !n.Pdf.empty();
    // The rest of the text pass, its progress told here, on this thread, as the cut's.
    std::optional<textySouhrnu> prectene;
    if (text.texty.valid()) {
        const auto ukaz = [&] {
            if (prubeh && text.celkem > 0)
                prubeh(jmena[text.soubor], fazePrevodu::text, text.hotovo, text.celkem);
        };
        while (text.texty.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
            ukaz();
        ukaz();
        prectene = text.texty.get();
    }

    // The packages are written while the PDFs are cut, into the export folder made first under
    // a name that says it is unfinished; the caller gives it its final name (dokonciPrevod).
    if (auto z = slozka.zaloz(zaklad, razitkoSlozky(cas().mistni)); !z)
        return std::unexpected(z.error());
    v.Slozka = slozka.cil();
    const std::string prace = slozka.slozka();
    // An interrupt from here on takes the packages' temporary files before the folder is named.
    const rozepsanaSlozka rozepsana(prace);
    const zadaniBaliku zadani{
        .Slozka = prace,
        .Databaze = n.Databaze,
        .Obdobi = n.Obdobi(),
        .Faktury = *faktury,
        .Polozky = *polozky,
        .MaxMB = n.MaxMB,
        .PdfZadano = !soubory.empty(),
        .Cas = cas,
        .Prubeh = [&](const std::string& balik, std::uint64_t hotovo, std::uint64_t celkem) {
            if (prubeh)
                prubeh(balik, fazePrevodu::baliky, static_cast<std::int64_t>(hotovo),
                       static_cast<std::int64_t>(celkem));
        }};

    std::vector<std::string> upozorneni;
    // The files are cut in one call, which shrinks the fonts they share once; every line below
    // comes for one file after another, as pdfRozdel called for each file in turn would give.
    std::optional<baleniZaBehu> baleni;
    std::optional<selhani> chyba;  // a package that cannot be written ends it all
    // A file whose cut fails after its text gave invoices had them in the plan of every
    // package (their names, their count); the cut then runs again without it. What each file
    // gave is said once, however often it is cut.
    std::vector<char> nahlaseno(soubory.size(), 0), vynechat(soubory.size(), 0);
    for (bool znovu = true; znovu;) {
        znovu = false;
        baleni.reset();
        std::vector<std::size_t> indexy;  // of the files cut this time
        std::vector<std::string> cesty;
        for (std::size_t i = 0; i < soubory.size(); ++i)
            if (!vynechat[i]) {
                indexy.push_back(i);
                cesty.push_back(soubory[i]);
            }
        std::vector<std::size_t> zacatky, planovano, dodano(indexy.size(), 0);
        souboryRozdeleni hlaseni;
        hlaseni.naplanovano = [&](std::span<const std::vector<std::string>> cisla) {
            std::vector<std::string> vsechna;
            for (const auto& c : cisla) {
                zacatky.push_back(vsechna.size());
                planovano.push_back(c.size());
                vsechna.insert(vsechna.end(), c.begin(), c.end());
            }
            auto b = baleniZaBehu::zacni(zadani, std::move(vsechna));
            if (b)
                baleni.emplace(std::move(*b));
            else
                chyba = selhani{"zápis balíku: " + b.error().zprava};
        };
        // Compressed beside the cut, on the worker that cut it; the bytes are not needed after.
        hlaseni.naPracovniku = [&](std::size_t j, std::size_t k, pdfFaktura& f) {
            if (baleni && baleni->balise(zacatky[j] + k))
                if (auto d = zkomprimujProZip(f.Data)) f.Zkomprimovano = std::move(*d);
            f.Data = std::string();
        };
        hlaseni.zacatek = [&](std::size_t j) {
            if (!nahlaseno[indexy[j]]) log("Rozděluji " + jmena[indexy[j]] + "…");
        };
        if (prubeh)
            hlaseni.prubeh = [&](std::size_t j, fazeRozdeleni f, std::int64_t hotovo,
                                 std::int64_t celkem) {
                prubeh(jmena[indexy[j]],
                       f == fazeRozdeleni::text ? fazePrevodu::text : fazePrevodu::rez, hotovo,
                       celkem);
            };
        hlaseni.prijemce = [&](std::size_t j, pdfFaktura&& f) -> std::expected<void, selhani> {
            if (chyba) return std::unexpected(*chyba);
            ++dodano[j];
            if (auto r = baleni->pridej(std::move(f.Zkomprimovano)); !r)
                chyba = selhani{"zápis balíku: " + r.error().zprava};
            if (chyba) return std::unexpected(*chyba);
            return {};
        };
        hlaseni.konec = [&](std::size_t j,
                            std::expected<vysledekRozdeleni, selhaniRozdeleni>&& r) -> bool {
            if (chyba) return false;
            const std::size_t i = indexy[j];
            if (!r && planovano[j] > 0) {
                vynechat[i] = 1;
                znovu = true;
            }
            if (!std::exchange(nahlaseno[i], 1)) {
                // Read later among the other warnings, each must say which file it is about.
                const auto sJmenem = [&](std::string u) {
                    return u.starts_with(jmena[i]) ? u : jmena[i] + ": " + u;
                };
                if (!r) {
                    // Warnings that come with the error belong to the failed cut and are dropped.
                    ++v.PdfNecitelnych;
                    log("  " + r.error().chyba.zprava);
                    upozorneni.push_back(sJmenem(r.error().chyba.zprava));
                } else {
                    log(fmt::format("  faktur {}", dodano[j]));
                    for (auto& u : r->upozorneni) upozorneni.push_back(sJmenem(std::move(u)));
                }
            }
            return !znovu;
        };
        // The text read beside the queries serves the first cut; a second reads it again.
        if (prectene)
            pdfRozdelSoubory(cesty, *std::exchange(prectene, std::nullopt), hlaseni);
        else if (!soubory.empty())
            pdfRozdelSoubory(cesty, hlaseni);
        if (chyba) return std::unexpected(*chyba);
    }
    if (!baleni) {
        auto b = baleniZaBehu::zacni(zadani, {});
        if (!b) return std::unexpected(selhani{"zápis balíku: " + b.error().zprava});
        baleni.emplace(std::move(*b));
    }
    auto baliky = baleni->dokonci(upozorneni);
    if (!baliky) return std::unexpected(selhani{"zápis balíku: " + baliky.error().chyba.zprava});
    v.Baliky = std::move(*baliky);
    log(fmt::format("Balíky ověřeny: souborů ZIP {}, položek v nich {}", v.Baliky.Soubory.size(),
                    v.Baliky.OverenychPolozek));

    // Named PDFs of which no file could be found leave every invoice without its original, as
    // the builder, given nothing to match, does not list them.
    std::vector<std::string> bezPdf = v.Baliky.Chybi;
    if (v.PdfZadano && soubory.empty())
        for (const auto r : faktury->Surove()) bezPdf.push_back(hodnota(r["Cislo_dokladu"]));
    v.BezPdf = static_cast<std::int64_t>(bezPdf.size());
    std::optional<selhani> chybaSeznamu;
    if (!bezPdf.empty()) {
        if (auto z = zapisSeznamBezPdf(prace, *faktury, bezPdf))
            v.SeznamBezPdf = souborBezPdf;
        else
            chybaSeznamu = z.error();
    }

    if (!soubory.empty()) {
        log(fmt::format("PDF přiřazeno {} faktur, bez PDF {}, PDF mimo období (nepřibaleno) {}",
                        v.Baliky.PdfOk, v.Baliky.Chybi.size(), v.Baliky.Navic.size()));
        if (!v.Baliky.Chybi.empty()) {
            auto chybi = v.Baliky.Chybi;
            std::sort(chybi.begin(), chybi.end());
            log("  bez PDF: " + zkrat(chybi, 30));
        }
    }
    if (!v.SeznamBezPdf.empty())
        log(fmt::format("  seznam všech faktur bez PDF: {} (do portálu se nenahrává)",
                        v.SeznamBezPdf));
    for (const auto& u : upozorneni) log("  upozornění: " + u);
    for (const auto& u : v.Baliky.Upozorneni) log("  upozornění: " + u);
    if (chybaSeznamu) log("  upozornění: " + chybaSeznamu->zprava);

    // Packages without the originals the user asked for are no plain success: said once more
    // where the eye lands, above the list of packages.
    if (v.sUpozornenim()) {
        log("");
        log("POZOR: " + souhrnPdf(v) +
            (v.SeznamBezPdf.empty()
                 ? "."
                 : fmt::format(" – seznam faktur bez PDF je v souboru {}.", v.SeznamBezPdf)));
    }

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
