// SPDX-License-Identifier: GPL-3.0-or-later
// Writing the packages of one transfer from its plan: the data package first, then the PDF
// packages in their numbered order. Each manifest is made just before its package is written,
// by the same functions with which the plan measured it.
//
// How big the data package comes out is known only once it is written, since its CSV files
// count at an estimate. When it is over the limit it is written a second time with a warning in
// its manifest that gives its size. That size is the one the second write makes: the rest of
// the archive keeps its length whatever the manifest says (ZIP fields have fixed widths, and
// Deflate makes the same bytes from the same input), so the size S is the one for which the
// rest plus the compressed manifest naming S is S, found by compressing the manifest alone.
#include <algorithm>
#include <array>
#include <cassert>
#include <deque>
#include <filesystem>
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
                    const std::vector<pdfKBaleni>& faktury) {
    std::string vystup = hlavickaMapy();
    for (const auto* p : pdf) pridejRadekMapy(vystup, p->soubor, faktury[p->faktura].Cislo);
    return vystup;
}

void pridejPdf(obsahBaliku& balik, const std::vector<const pdfVBaliku*>& pdf,
               const std::vector<pdfKBaleni>& faktury) {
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

std::expected<vysledekBaliku, selhaniBaliku> vytvorBaliky(
    std::string_view slozka, std::string_view databaze, const obdobi& obdobiFaktur,
    const tabulka& faktury, const tabulka& polozky, double maxMB,
    const std::vector<pdfFaktura>& pdf, const std::vector<std::string>& upozorneni,
    const hodiny& cas) {
    return vytvorBaliky(
        slozka, databaze, obdobiFaktur, faktury, polozky, maxMB, kBaleni(pdf),
        [&](std::size_t i) -> std::expected<std::string, selhani> { return pdf[i].Data; },
        !pdf.empty(), upozorneni, cas);
}

namespace {

std::string upozorneniVelikosti(std::string_view nazev, std::uint64_t velikost,
                                std::int64_t limit) {
    return fmt::format("datový balík {} má {} bajtů, víc než limit {} bajtů", nazev, velikost,
                       limit);
}

}  // namespace

std::expected<vysledekBaliku, selhaniBaliku> vytvorBaliky(
    std::string_view slozka, std::string_view databaze, const obdobi& obdobiFaktur,
    const tabulka& faktury, const tabulka& polozky, double maxMB,
    const std::vector<pdfKBaleni>& pdf, const ctecPdf& cti, bool pdfZadano,
    const std::vector<std::string>& upozorneni, const hodiny& cas, const prubehBaliku& prubeh) {
    // Measured here, made again while written: the CSV bytes are never held whole.
    const std::uint64_t delkaFaktur = csvDelka(faktury);
    const std::uint64_t delkaPolozek = csvDelka(polozky);
    const udajeDat dat{.databaze = std::string(databaze),
                       .od = datumIso(obdobiFaktur.od),
                       .do_ = datumIso(obdobiFaktur.do_),
                       .celkemSoucet = soucet(faktury, "Celkem"),
                       .dokladu = static_cast<std::int64_t>(faktury.pocetRadku()),
                       .polozek = static_cast<std::int64_t>(polozky.pocetRadku()),
                       .upozorneni = upozorneni};
    const planBaliku plan =
        naplanujBaliky(faktury, pdf, static_cast<std::size_t>(delkaFaktur),
                       static_cast<std::size_t>(delkaPolozek), maxMB, dat, pdfZadano);

    std::uint64_t celkem = delkaFaktur + delkaPolozek, hotovo = 0;
    for (const auto& p : plan.pdf) celkem += pdf[p.faktura].Velikost;

    vysledekBaliku vysledek;
    vysledek.PdfOk = static_cast<std::int64_t>(plan.pdf.size());
    vysledek.Chybi = plan.chybi;
    vysledek.Navic = plan.navic;
    vysledek.Upozorneni = plan.prilisVelke;

    const std::string stitek = stitekBaliku(databaze, dat.od, dat.do_);
    bool hlasitPrubeh = true;  // not while the data package is written a second time
    const auto zapis = [&](const std::string& nazev,
                           obsahBaliku& balik) -> std::expected<void, selhaniBaliku> {
        const std::string cesta =
            platforma::text(platforma::cesta(slozka) / platforma::cesta(nazev));
        const auto data = [&](const std::string& jmeno,
                              const pisKus& pisZip) -> std::expected<void, selhani> {
            const auto& d = balik.data.at(jmeno);
            if (const auto* b = std::get_if<std::string_view>(&d)) return pisZip(*b);
            // CSV and PDF bytes are counted for the progress as they go into the archive.
            const auto pis = [&](std::string_view kus) -> std::expected<void, selhani> {
                if (auto r = pisZip(kus); !r) return r;
                if (!hlasitPrubeh) return {};
                hotovo += kus.size();
                if (prubeh) prubeh(nazev, hotovo, celkem);
                return {};
            };
            if (const auto* t = std::get_if<const tabulka*>(&d)) {
                [[maybe_unused]] const std::uint64_t delka =
                    *t == &faktury ? delkaFaktur : delkaPolozek;
                std::uint64_t poslano = 0;
                if (auto r = csvPosilej(**t,
                                        [&](std::string_view kus) {
                                            poslano += kus.size();
                                            return pis(kus);
                                        });
                    !r)
                    return r;
                // The plan counted on the measured length; a table that changed would spoil it.
                assert(poslano == delka);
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
        if (auto r = zapisZipPostupne(cesta, balik.poradi, data, cas); !r)
            return std::unexpected(selhaniBaliku{r.error(), vysledek});
        if (std::ranges::find(vysledek.Soubory, cesta) == vysledek.Soubory.end()) {
            vysledek.Soubory.push_back(cesta);
            vysledek.OverenychPolozek += static_cast<std::int64_t>(balik.poradi.size());
        }
        return {};
    };

    std::vector<const pdfVBaliku*> vsechnaPdf;
    for (const auto& p : plan.pdf) vsechnaPdf.push_back(&p);

    // Written a second time with the same creation time: only the size warning may differ.
    const std::string vytvoreno = datumCasIso(cas().mistni);
    const auto manifestDatoveho = [&](const std::vector<std::string>& navic) {
        std::vector<std::string> u = plan.upozorneni;
        u.insert(u.end(), navic.begin(), navic.end());
        return manifestDat(dat, plan.pdfVDatovem ? vysledek.PdfOk : 0,
                           static_cast<std::int64_t>(plan.chybi.size()), u, vytvoreno);
    };
    const auto zapisDatovy = [&](const std::string& nazev, std::string manifest) {
        obsahBaliku datovy;
        datovy.pridejCsv(std::string(jmenoFaktur), faktury);
        datovy.pridejCsv(std::string(jmenoPolozek), polozky);
        if (plan.pdfVDatovem) pridejPdf(datovy, vsechnaPdf, pdf);
        datovy.pridejVlastni(std::string(jmenoManifestu), std::move(manifest));
        return zapis(nazev, datovy);
    };
    const std::string nazevDat = fmt::format("lumora-import-vario-{}.zip", stitek);
    const std::string manifestBezVarovani = manifestDatoveho({});
    if (auto r = zapisDatovy(nazevDat, manifestBezVarovani); !r) return std::unexpected(r.error());

    std::error_code chybaVelikosti;
    const std::uint64_t velikostDat =
        std::filesystem::file_size(platforma::cesta(vysledek.Soubory.front()), chybaVelikosti);
    if (!chybaVelikosti && velikostDat > static_cast<std::uint64_t>(plan.limit)) {
        const std::uint64_t zbytek = velikostDat - delkaPoDeflate(manifestBezVarovani);
        const auto velikostS = [&](std::uint64_t s) {
            return zbytek +
                   delkaPoDeflate(manifestDatoveho({upozorneniVelikosti(nazevDat, s, plan.limit)}));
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
        const std::string varovani = upozorneniVelikosti(nazevDat, s, plan.limit);
        hlasitPrubeh = false;
        if (auto r = zapisDatovy(nazevDat, manifestDatoveho({varovani})); !r)
            return std::unexpected(r.error());
        hlasitPrubeh = true;
        vysledek.Upozorneni.push_back(varovani);
    }

    const std::size_t n = plan.skupiny.size();
    for (std::size_t i = 0; i < n; ++i) {
        std::vector<const pdfVBaliku*> skupina;
        for (std::size_t k : plan.skupiny[i]) skupina.push_back(&plan.pdf[k]);
        obsahBaliku balik;
        pridejPdf(balik, skupina, pdf);
        balik.pridejVlastni(
            std::string(jmenoManifestu),
            manifestPdf(databaze, fmt::format("{}/{}", i + 1, n),
                        pdf[skupina.front()->faktura].Cislo, pdf[skupina.back()->faktura].Cislo,
                        static_cast<std::int64_t>(skupina.size()), datumCasIso(cas().mistni)));
        const std::string nazev = jmenoBalikuPdf(stitek, i + 1, n);
        if (auto r = zapis(nazev, balik); !r) return std::unexpected(r.error());
    }
    return vysledek;
}

}  // namespace balik
