// SPDX-License-Identifier: GPL-3.0-or-later
// Writing the packages of one transfer from its plan: the data package and the PDF packages,
// each a job of the pool in fronta.cc, so several are compressed and checked at once while they
// take their names in plan order, the data package first. Each manifest is made just before its
// package is written, by the same functions with which the plan measured it.
//
// How big the data package comes out is known only once it is written, since its CSV files
// count at an estimate. When it is over the limit it is written a second time with a warning in
// its manifest that gives its size, before it takes its name. That size is the one the second
// write makes: the rest of the archive keeps its length whatever the manifest says (ZIP fields
// have fixed widths, and Deflate makes the same bytes from the same input), so the size S is
// the one for which the rest plus the compressed manifest naming S is S, found by compressing
// the manifest alone.
#include <algorithm>
#include <array>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <variant>

#include <fmt/format.h>

#include "balik_impl.hh"
#include "kalendar.hh"
#include "platforma.hh"
#include "utf8.hh"
#include "verze.hh"

namespace balik {

using namespace zaklad;
using namespace sql;

namespace {

// Entries of one package being assembled: bytes held in `drzene` (the map and the manifest),
// a table whose CSV is made as its entry is written, or the position of a cut invoice whose PDF
// is read only then. A table of a million items never stands in memory as CSV.
struct obsahBaliku {
    std::map<std::string, std::variant<std::string_view, const tabulka*, std::size_t>> data;
    std::vector<std::string> poradi;
    std::deque<std::string> drzene;  // a deque never moves its elements on push_back

    void pridej(std::string jmeno, std::string_view bajty) {
        data[jmeno] = bajty;
        poradi.push_back(std::move(jmeno));
    }
    void pridejVlastni(std::string jmeno, std::string bajty) {
        drzene.push_back(std::move(bajty));
        pridej(std::move(jmeno), drzene.back());
    }
    void pridejCsv(std::string jmeno, const tabulka& t) {
        data[jmeno] = &t;
        poradi.push_back(std::move(jmeno));
    }
    void pridejFakturu(std::string jmeno, std::size_t faktura) {
        data[jmeno] = faktura;
        poradi.push_back(std::move(jmeno));
    }
};

std::string mapaPdf(const std::vector<const pdfVBaliku*>& pdf,
                    std::span<const pdfKBaleni> faktury) {
    std::string vystup = hlavickaMapy();
    for (const auto* p : pdf) pridejRadekMapy(vystup, p->soubor, faktury[p->faktura].Cislo);
    return vystup;
}

void pridejPdf(obsahBaliku& balik, const std::vector<const pdfVBaliku*>& pdf,
               std::span<const pdfKBaleni> faktury) {
    for (const auto* p : pdf) balik.pridejFakturu("pdf/" + p->soubor, p->faktura);
    balik.pridejVlastni(std::string(jmenoMapy), mapaPdf(pdf, faktury));
}

}  // namespace

std::string hlavickaMapy() {
    std::string vystup(csvBom);
    const std::array<std::string_view, 3> hlavicka{"soubor", "strana", "cislo"};
    pridejCsvRadek(vystup, hlavicka);
    return vystup;
}

void pridejRadekMapy(std::string& mapa, std::string_view soubor, std::string_view cislo) {
    const std::array<std::string_view, 3> pole{soubor, "1", cislo};
    pridejCsvRadek(mapa, pole);
}

std::string manifestDat(const udajeDat& dat, std::int64_t pdf, std::int64_t pdfChybi,
                        const std::vector<std::string>& upozorneniPlanu,
                        std::string_view vytvoreno) {
    std::vector<std::string> upozorneni = dat.upozorneni;
    upozorneni.insert(upozorneni.end(), upozorneniPlanu.begin(), upozorneniPlanu.end());
    return jsonText({{"celkem_soucet", dat.celkemSoucet},
                     {"databaze", dat.databaze},
                     {"do", dat.do_},
                     {"dokladu", dat.dokladu},
                     {"format", std::string("lumora-import-vario")},
                     {"od", dat.od},
                     {"pdf", pdf},
                     {"pdf_chybi", pdfChybi},
                     {"polozek", dat.polozek},
                     {"program", fmt::format("halvidor v{}", verze)},
                     {"upozorneni", std::move(upozorneni)},
                     {"verze_skriptu", std::string(verze)},
                     {"vytvoreno", std::string(vytvoreno)}});
}

std::string manifestPdf(std::string_view databaze, std::string_view balik, std::string_view odCisla,
                        std::string_view doCisla, std::int64_t faktur, std::string_view vytvoreno) {
    return jsonText({{"balik", std::string(balik)},
                     {"databaze", std::string(databaze)},
                     {"do_cisla", std::string(doCisla)},
                     {"faktur", faktur},
                     {"format", std::string("lumora-originaly")},
                     {"nahradit", true},
                     {"od_cisla", std::string(odCisla)},
                     {"program", fmt::format("halvidor v{}", verze)},
                     {"verze", std::string(verze)},
                     {"vytvoreno", std::string(vytvoreno)}});
}

std::expected<vysledekBaliku, selhaniBaliku> vytvorBaliky(zadaniBaliku zadani,
                                                          const std::vector<pdfFaktura>& pdf) {
    const std::vector<pdfKBaleni> velikosti = kBaleni(pdf);
    zadani.Pdf = velikosti;
    zadani.Cti = [&](std::size_t i) -> std::expected<std::string, selhani> { return pdf[i].Data; };
    zadani.PdfZadano = !pdf.empty();
    return vytvorBaliky(zadani);
}

namespace {

// Threads writing packages: one more than the process has cores, so that the cores stay busy
// while a thread waits for the disk (pushing a package to it, reading a PDF), up to this many.
constexpr unsigned nejviceVlaken = 8;
// Packages that may be written or wait, checked, for one before them to take its name: while the
// data package compresses its CSV files on one thread, the others go on with this many PDF
// packages. Each has a temporary file in the list of files being written (256 places).
constexpr std::size_t balikuNapred = 192;

std::string upozorneniVelikosti(std::string_view nazev, std::uint64_t velikost,
                                std::int64_t limit) {
    return fmt::format("datový balík {} má {} bajtů, víc než limit {} bajtů", nazev, velikost,
                       limit);
}

}  // namespace

std::expected<vysledekBaliku, selhaniBaliku> vytvorBaliky(const zadaniBaliku& zadani) {
    const std::string_view slozka = zadani.Slozka, databaze = zadani.Databaze;
    const tabulka &faktury = zadani.Faktury, &polozky = zadani.Polozky;
    const std::span<const pdfKBaleni> pdf = zadani.Pdf;
    const ctecPdf& cti = zadani.Cti;
    const hodiny& cas = zadani.Cas;
    const prubehBaliku& prubeh = zadani.Prubeh;
    // Measured here, made again while written: the CSV bytes are never held whole.
    const std::uint64_t delkaFaktur = csvDelka(faktury);
    const std::uint64_t delkaPolozek = csvDelka(polozky);
    const udajeDat dat{.databaze = std::string(databaze),
                       .od = datumIso(zadani.Obdobi.od),
                       .do_ = datumIso(zadani.Obdobi.do_),
                       .celkemSoucet = soucet(faktury, "Celkem"),
                       .dokladu = static_cast<std::int64_t>(faktury.pocetRadku()),
                       .polozek = static_cast<std::int64_t>(polozky.pocetRadku()),
                       .upozorneni = {zadani.Upozorneni.begin(), zadani.Upozorneni.end()}};
    const planBaliku plan =
        naplanujBaliky(faktury, pdf, static_cast<std::size_t>(delkaFaktur),
                       static_cast<std::size_t>(delkaPolozek), zadani.MaxMB, dat, zadani.PdfZadano);

    std::uint64_t celkem = delkaFaktur + delkaPolozek;
    for (const auto& p : plan.pdf) celkem += pdf[p.faktura].Velikost;

    vysledekBaliku vysledek;
    vysledek.PdfOk = static_cast<std::int64_t>(plan.pdf.size());
    vysledek.Chybi = plan.chybi;
    vysledek.Navic = plan.navic;
    vysledek.Upozorneni = plan.prilisVelke;

    const std::string stitek = stitekBaliku(databaze, dat.od, dat.do_);
    const std::size_t n = plan.skupiny.size();
    std::vector<std::string> cesty{fmt::format("lumora-import-vario-{}.zip", stitek)};
    for (std::size_t i = 0; i < n; ++i) cesty.push_back(jmenoBalikuPdf(stitek, i + 1, n));
    std::vector<std::string> nazvy = cesty;
    for (auto& c : cesty) c = platforma::text(platforma::cesta(slozka) / platforma::cesta(c));

    // The packages are written on several threads; the clock is asked by one at a time.
    std::mutex zamekHodin;
    const hodiny casBaliku = [&] {
        const std::lock_guard z(zamekHodin);
        return cas();
    };

    const auto zapis = [&](std::size_t balik, const obsahBaliku& obsah, const hlaseniUlohy& hlaseni,
                           bool hlasit) {
        const auto data = [&](const std::string& jmeno,
                              const pisKus& pisZip) -> std::expected<void, selhani> {
            // Never seen: the package that failed before this one gives the error.
            if (hlaseni.zrusena()) return std::unexpected(selhani{"zápis zrušen"});
            const auto& d = obsah.data.at(jmeno);
            if (const auto* b = std::get_if<std::string_view>(&d)) return pisZip(*b);
            // CSV and PDF bytes are counted for the progress as they go into the archive.
            const auto pis = [&](std::string_view kus) -> std::expected<void, selhani> {
                if (auto r = pisZip(kus); !r) return r;
                if (hlasit) hlaseni.zapsano(kus.size());
                return {};
            };
            if (const auto* t = std::get_if<const tabulka*>(&d)) {
                const std::uint64_t delka = *t == &faktury ? delkaFaktur : delkaPolozek;
                std::uint64_t poslano = 0;
                if (auto r = csvPosilej(**t,
                                        [&](std::string_view kus) {
                                            poslano += kus.size();
                                            return pis(kus);
                                        });
                    !r)
                    return r;
                // The plan counted on the measured length; a table that changed would spoil it.
                if (poslano != delka)
                    return std::unexpected(selhani{
                        fmt::format("{} má {} bajtů, plán počítal s {}", jmeno, poslano, delka)});
                return {};
            }
            const std::size_t i = std::get<std::size_t>(d);
            auto bajty = cti(i);
            if (!bajty) return std::unexpected(bajty.error());
            if (bajty->size() != pdf[i].Velikost)
                return std::unexpected(
                    selhani{fmt::format("PDF faktury {} má {} bajtů místo {}", pdf[i].Cislo,
                                        bajty->size(), pdf[i].Velikost)});
            return pis(*bajty);
        };
        return zapisZipDocasne(cesty[balik], obsah.poradi, data, casBaliku);
    };

    std::vector<const pdfVBaliku*> vsechnaPdf;
    for (const auto& p : plan.pdf) vsechnaPdf.push_back(&p);

    // Written a second time with the same creation time: only the size warning may differ.
    const std::string vytvoreno = datumCasIso(casBaliku().mistni);
    const auto manifestDatoveho = [&](const std::vector<std::string>& navic) {
        std::vector<std::string> u = plan.upozorneni;
        u.insert(u.end(), navic.begin(), navic.end());
        return manifestDat(dat, plan.pdfVDatovem ? vysledek.PdfOk : 0,
                           static_cast<std::int64_t>(plan.chybi.size()), u, vytvoreno);
    };
    const auto zapisDatovy = [&](std::string manifest, const hlaseniUlohy& hlaseni, bool hlasit) {
        obsahBaliku datovy;
        datovy.pridejCsv(std::string(jmenoFaktur), faktury);
        datovy.pridejCsv(std::string(jmenoPolozek), polozky);
        if (plan.pdfVDatovem) pridejPdf(datovy, vsechnaPdf, pdf);
        datovy.pridejVlastni(std::string(jmenoManifestu), std::move(manifest));
        return zapis(0, datovy, hlaseni, hlasit);
    };
    std::optional<std::string> varovaniDat;  // set by the data package's job
    const auto ulohaDat = [&](const hlaseniUlohy& hlaseni) -> std::expected<docasnyZip, selhani> {
        const std::string manifestBezVarovani = manifestDatoveho({});
        std::uint64_t velikostDat = 0;
        {
            auto zip = zapisDatovy(manifestBezVarovani, hlaseni, true);
            if (!zip) return zip;
            std::error_code chybaVelikosti;
            velikostDat = std::filesystem::file_size(
                platforma::cesta(docasneJmenoZipu(zip->cesta())), chybaVelikosti);
            if (chybaVelikosti || velikostDat <= static_cast<std::uint64_t>(plan.limit)) return zip;
        }  // the first write's file goes before the second is made under the same name
        const std::uint64_t zbytek = velikostDat - delkaPoDeflate(manifestBezVarovani);
        const auto velikostS = [&](std::uint64_t s) {
            return zbytek + delkaPoDeflate(manifestDatoveho(
                                {upozorneniVelikosti(nazvy.front(), s, plan.limit)}));
        };
        std::uint64_t s = velikostDat;
        for (int pokus = 0; pokus < 8 && velikostS(s) != s; ++pokus) s = velikostS(s);
        // Two sizes that name each other: a neighbour that names itself will do.
        for (std::uint64_t d = 1; velikostS(s) != s && d <= 64; ++d) {
            if (velikostS(s + d) == s + d)
                s += d;
            else if (velikostS(s - d) == s - d)
                s -= d;
        }
        varovaniDat = upozorneniVelikosti(nazvy.front(), s, plan.limit);
        return zapisDatovy(manifestDatoveho({*varovaniDat}), hlaseni, false);
    };
    const auto ulohaPdf = [&](std::size_t i,
                              const hlaseniUlohy& hlaseni) -> std::expected<docasnyZip, selhani> {
        std::vector<const pdfVBaliku*> skupina;
        for (std::size_t k : plan.skupiny[i]) skupina.push_back(&plan.pdf[k]);
        obsahBaliku balik;
        pridejPdf(balik, skupina, pdf);
        balik.pridejVlastni(
            std::string(jmenoManifestu),
            manifestPdf(databaze, fmt::format("{}/{}", i + 1, n),
                        pdf[skupina.front()->faktura].Cislo, pdf[skupina.back()->faktura].Cislo,
                        static_cast<std::int64_t>(skupina.size()),
                        datumCasIso(casBaliku().mistni)));
        return zapis(i + 1, balik, hlaseni, true);
    };

    const auto fronta = zapisFrontou(
        n + 1, std::min(platforma::jaderProcesu() + 1, nejviceVlaken), balikuNapred,
        [&](std::size_t i, const hlaseniUlohy& hlaseni) {
            return i == 0 ? ulohaDat(hlaseni) : ulohaPdf(i - 1, hlaseni);
        },
        [&](std::size_t i, const docasnyZip& zip) {
            vysledek.Soubory.push_back(zip.cesta());
            vysledek.OverenychPolozek += static_cast<std::int64_t>(zip.polozek());
            if (i == 0 && varovaniDat) vysledek.Upozorneni.push_back(*varovaniDat);
        },
        [&](std::size_t i, std::uint64_t hotovo) {
            if (prubeh) prubeh(nazvy[i], hotovo, celkem);
        });
    if (fronta.chyba) return std::unexpected(selhaniBaliku{*fronta.chyba, vysledek});
    return vysledek;
}

}  // namespace balik
