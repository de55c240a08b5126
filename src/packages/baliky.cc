// SPDX-License-Identifier: GPL-3.0-or-later
// Writing the packages of one transfer while its invoices are still being cut.
//
// Which cut PDFs are packed, and under what names, follows from their numbers alone, which the
// caller knows before the first PDF is cut; so each PDF, compressed on the worker that cut it,
// goes straight into its package as it comes, in cutting order, and the packages are dealt as
// the sizes come (delicPdf). What a package still needs at the end is only what depends on all
// of them: its map and manifest (the manifest names the package's number among all of them)
// and its central directory. So each PDF package stays open under a temporary name of its own,
// its file put aside between PDFs, and is finished, pushed to the disk, read back and checked
// only when the last PDF has come, several at once (fronta.cc), the packages taking their names
// in plan order. The CSV files are made once, streamed into the data package on a thread of
// their own beside the cut.
//
// Whether the PDFs ride in the data package is known only at the end, since the CSV files count
// in it; it is so only when everything together is small, and then the PDF entries written into
// the first PDF package are copied, as they lie, behind the CSV files. The data package over
// the limit carries a warning with its own size: everything but the manifest is written by
// then, so the size S is the one for which the rest plus the compressed manifest naming S is S.
// A manifest that names no such size under Deflate at its default level (its length can jump
// between two values as the digits change) goes into a stored Deflate block, whose length
// follows the manifest's exactly.
#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "balik_impl.hh"
#include "kalendar.hh"
#include "platforma.hh"
#include "rozepsane.hh"
#include "utf8.hh"
#include "verze.hh"
#include "zip_zaznamy.hh"

namespace balik {

using namespace zaklad;
using namespace sql;

namespace fs = std::filesystem;

// The plan starts its map length from this text: 3 bytes of mark and 27 of header line, 30 in all.
std::string hlavickaMapy() {
    std::string vystup(csvBom);
    const std::array<std::string_view, 3> hlavicka{"soubor", "strana", "cislo"};
    pridejCsvRadek(vystup, hlavicka);
    return vystup;
}

// The middle field is the constant 1 in each row. For FV_7.pdf and FV/7 the row is
// "FV_7.pdf";"1";"FV/7" plus CR LF, 23 bytes, which is how the plan measures it.
void pridejRadekMapy(std::string& mapa, std::string_view soubor, std::string_view cislo) {
    const std::array<std::string_view, 3> pole{soubor, "1", cislo};
    pridejCsvRadek(mapa, pole);
}

std::string manifestDat(const udajeDat& dat, std::int64_t pdf, std::int64_t pdfChybi,
                        const std::vector<std::string>& upozorneniPlanu,
                        std::string_view vytvoreno) {
    // The caller's warnings come first, then the plan's. The list is a copy because `dat` serves
    // both the measuring and the writing call.
    std::vector<std::string> upozorneni = dat.upozorneni;
    upozorneni.insert(upozorneni.end(), upozorneniPlanu.begin(), upozorneniPlanu.end());
    // The order of the pairs here has no effect, as `jsonObjekt` sorts by key. Views are turned
    // into std::string explicitly because a string_view does not convert to one by itself.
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

// The length depends on the arguments, so the plan calls this again for each PDF it tries to add,
// with `balik` at its widest: for 12 PDFs that is "99/99".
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

std::optional<std::uint64_t> velikostSUpozornenim(
    std::uint64_t bezUpozorneni, const std::function<std::uint64_t(std::uint64_t)>& velikostS) {
    std::uint64_t s = bezUpozorneni;
    for (int pokus = 0; pokus < 8 && velikostS(s) != s; ++pokus) s = velikostS(s);
    // Two sizes that name each other: a neighbour that names itself will do.
    for (std::uint64_t d = 1; velikostS(s) != s && d <= 64; ++d) {
        if (velikostS(s + d) == s + d)
            s += d;
        else if (d <= s && velikostS(s - d) == s - d)
            s -= d;
    }
    if (velikostS(s) != s) return std::nullopt;
    return s;
}

zkomprimovanaData ulozenyDeflate(std::string_view bajty) {
    zkomprimovanaData d;
    d.Delka = bajty.size();
    d.Crc32 = static_cast<std::uint32_t>(libdeflate_crc32(0, bajty.data(), bajty.size()));
    constexpr std::size_t blok = 0xFFFF;
    do {
        const std::size_t n = std::min(bajty.size(), blok);
        bajty.remove_prefix(n);
        d.Deflate += static_cast<char>(bajty.empty() ? 1 : 0);  // BFINAL on the last, BTYPE 00
        const std::array<unsigned char, 4> delky = {
            static_cast<unsigned char>(n & 0xFF), static_cast<unsigned char>(n >> 8),
            static_cast<unsigned char>(~n & 0xFF), static_cast<unsigned char>((~n >> 8) & 0xFF)};
        d.Deflate.append(reinterpret_cast<const char*>(delky.data()), delky.size());
        d.Deflate.append(bajty.data() - n, n);
    } while (!bajty.empty());
    return d;
}

namespace {

// Threads that finish and check the packages at the end: verifying is inflating, which keeps a
// core busy, and finishing is little more.
constexpr unsigned nejviceVlaken = 16;
// Packages finished and checked that may wait for one before them to take its name; each has
// a place in the list of files being written (256).
constexpr std::size_t balikuNapred = 192;

std::string upozorneniVelikosti(std::string_view nazev, std::uint64_t velikost,
                                std::int64_t limit) {
    return fmt::format("datový balík {} má {} bajtů, víc než limit {} bajtů", nazev, velikost,
                       limit);
}

// The bytes one more entry of this name and compressed length adds to an archive: its local
// header, data and descriptor, and its central directory record.
std::uint64_t bajtuPolozky(std::size_t delkaJmena, std::uint64_t zkomprimovano) {
    return zipZaznamyPolozky(delkaJmena) + zkomprimovano;
}

}  // namespace

struct baleniZaBehu::stav {
    stav(const zadaniBaliku& z)
        : slozka(z.Slozka),
          databaze(z.Databaze),
          faktury(z.Faktury),
          polozky(z.Polozky),
          cas(z.Cas),
          prubeh(z.Prubeh),
          limit(limitBajtu(z.MaxMB)) {}

    ~stav() {
        if (csv.joinable()) csv.join();
        static_cast<void>(dopis());
        if (hotovo) return;
        // Whatever was not finished goes; a finished package has been renamed away from these.
        std::error_code e;
        if (datovy) fs::remove(platforma::cesta(datovy->docasny()), e);
        for (const auto& s : skupiny) fs::remove(platforma::cesta(s.zip->docasny()), e);
    }

    chvile ted() {
        const std::lock_guard z(zamekHodin);
        return cas();
    }
    std::string vCeste(std::string_view jmeno) const {
        return platforma::text(platforma::cesta(slozka) / platforma::cesta(jmeno));
    }

    std::string slozka, databaze;
    const tabulka& faktury;
    const tabulka& polozky;
    hodiny cas;
    prubehBaliku prubeh;
    std::mutex zamekHodin;
    std::int64_t limit;
    udajeDat dat;
    std::string stitek;

    std::vector<std::string> cisla;  // of every cut invoice, in cutting order
    vyberBaleni vyber;
    std::vector<std::size_t> poziceVBaleni;  // cut invoice -> place in vyber.pdf, or none
    static constexpr std::size_t nebaleno = std::numeric_limits<std::size_t>::max();
    std::optional<delicPdf> delic;
    std::vector<std::uint64_t> velikosti;  // of the packed PDFs so far
    std::size_t dalsi = 0;                 // the next cut invoice
    std::uint64_t pdfZaznamy = 0;          // their entries at their largest
    std::size_t delkaMapy = 0;             // the map of them all

    struct skupina {
        std::unique_ptr<zipPostupne> zip;  // it stays where it is while the vector grows
        std::vector<std::size_t> pdf;      // places in vyber.pdf
    };
    std::vector<skupina> skupiny;
    std::optional<zipPostupne> datovy;
    std::jthread csv;
    std::expected<std::array<std::uint64_t, 2>, selhani> delkyCsv;  // faktury.csv, polozky.csv
    bool hotovo = false;
    // The packages' temporary files, for an interrupt's cleanup: too many to register each.
    std::optional<rozepsanaSlozka> rozepsana;

    // The PDF entries go to their files on a thread of their own: the cut's results are taken
    // in order on the calling thread, which must not wait for the disk meanwhile, or the cut
    // waits for it too.
    struct zapis {
        zipPostupne* zip;
        bool novy;  // the first entry of its package: the one before is put aside
        std::string jmeno;
        zkomprimovanaData data;
        chvile cas;
    };
    std::mutex zamekZapisu;
    std::condition_variable pribylo, ubylo;
    std::deque<zapis> fronta;
    std::uint64_t veFronte = 0;  // bytes
    bool zadneDalsi = false;
    std::optional<selhani> chybaZapisu;
    std::jthread pisar;
    static constexpr std::uint64_t mezFronty = std::uint64_t{256} << 20;

    void pis() {
        zipPostupne* otevreny = nullptr;
        for (;;) {
            std::unique_lock z(zamekZapisu);
            pribylo.wait(z, [&] { return !fronta.empty() || zadneDalsi; });
            if (fronta.empty()) break;
            zapis z1 = std::move(fronta.front());
            fronta.pop_front();
            veFronte -= z1.data.Deflate.size();
            const bool chyba = chybaZapisu.has_value();
            z.unlock();
            ubylo.notify_one();
            if (chyba) continue;  // what comes after a failure is dropped
            std::expected<void, selhani> r;
            if (z1.novy) {
                if (otevreny) r = otevreny->odloz();
                otevreny = z1.zip;
                if (r) r = otevreny->otevri();
            }
            if (r) r = z1.zip->pridejZkomprimovanou(z1.jmeno, z1.data, z1.cas);
            if (!r) {
                const std::lock_guard l(zamekZapisu);
                chybaZapisu = r.error();
            }
        }
        if (otevreny && !chybaZapisu)
            if (auto r = otevreny->odloz(); !r) chybaZapisu = r.error();
    }
    // Waits until everything handed to the writer is written; its error, if any.
    std::expected<void, selhani> dopis() {
        {
            const std::lock_guard z(zamekZapisu);
            zadneDalsi = true;
        }
        pribylo.notify_one();
        if (pisar.joinable()) pisar.join();
        if (chybaZapisu) return std::unexpected(*chybaZapisu);
        return {};
    }
};

baleniZaBehu::baleniZaBehu(std::unique_ptr<stav> s) : s_(std::move(s)) {}
baleniZaBehu::baleniZaBehu(baleniZaBehu&&) noexcept = default;
baleniZaBehu& baleniZaBehu::operator=(baleniZaBehu&&) noexcept = default;
baleniZaBehu::~baleniZaBehu() = default;

std::expected<baleniZaBehu, selhani> baleniZaBehu::zacni(const zadaniBaliku& zadani,
                                                         std::vector<std::string> cisla) {
    auto s = std::make_unique<stav>(zadani);
    s->dat = udajeDat{.databaze = std::string(zadani.Databaze),
                      .od = datumIso(zadani.Obdobi.od),
                      .do_ = datumIso(zadani.Obdobi.do_),
                      .celkemSoucet = soucet(zadani.Faktury, "Celkem"),
                      .dokladu = static_cast<std::int64_t>(zadani.Faktury.pocetRadku()),
                      .polozek = static_cast<std::int64_t>(zadani.Polozky.pocetRadku())};
    s->stitek = stitekBaliku(zadani.Databaze, s->dat.od, s->dat.do_);
    s->vyber = vyberPdf(zadani.Faktury, cisla, zadani.PdfZadano);
    s->cisla = std::move(cisla);
    s->poziceVBaleni.assign(s->cisla.size(), stav::nebaleno);
    for (std::size_t i = 0; i < s->vyber.pdf.size(); ++i)
        s->poziceVBaleni[s->vyber.pdf[i].faktura] = i;
    s->delic.emplace(s->limit, zadani.Databaze, s->vyber.pdf.size());
    s->delkaMapy = hlavickaMapy().size();
    s->rozepsana.emplace(s->slozka);

    const std::string jmeno = s->vCeste(fmt::format("lumora-import-vario-{}.zip", s->stitek));
    s->datovy.emplace(docasneJmenoZipu(jmeno), jmeno);
    if (auto r = s->datovy->otevri(); !r) {
        s->datovy.reset();
        return std::unexpected(r.error());
    }
    // The CSV files beside the cut, their bytes made once, measured as they go.
    s->csv = std::jthread([ja = s.get()] {
        std::array<std::uint64_t, 2> delky{};
        const std::pair<std::string_view, const tabulka*> csv[] = {{jmenoFaktur, &ja->faktury},
                                                                   {jmenoPolozek, &ja->polozky}};
        for (std::size_t i = 0; i < 2; ++i) {
            const auto data = [&](const std::string&,
                                  const pisKus& pis) -> std::expected<void, selhani> {
                return csvPosilej(*csv[i].second, [&](std::string_view kus) {
                    delky[i] += kus.size();
                    return pis(kus);
                });
            };
            if (auto r = ja->datovy->pridej(std::string(csv[i].first), data, ja->ted()); !r) {
                ja->delkyCsv = std::unexpected(r.error());
                return;
            }
        }
        if (auto r = ja->datovy->odloz(); !r) {
            ja->delkyCsv = std::unexpected(r.error());
            return;
        }
        ja->delkyCsv = delky;
    });
    return baleniZaBehu(std::move(s));
}

bool baleniZaBehu::balise(std::size_t k) const {
    return k < s_->poziceVBaleni.size() && s_->poziceVBaleni[k] != stav::nebaleno;
}

std::expected<void, selhani> baleniZaBehu::pridej(std::optional<zkomprimovanaData> pdf) {
    stav& s = *s_;
    const std::size_t k = s.dalsi++;
    if (!balise(k)) return {};
    if (!pdf) return std::unexpected(selhani{fmt::format("PDF faktury {} chybí", s.cisla.at(k))});
    const pdfVBaliku& p = s.vyber.pdf[s.poziceVBaleni[k]];
    const std::string& cislo = s.cisla[k];
    s.velikosti.push_back(pdf->Delka);
    s.pdfZaznamy += pdfZaznamyNejvys(p.soubor, pdf->Delka);
    s.delkaMapy += delkaRadkuMapy(p.soubor, cislo);
    const bool novy = s.delic->pridej(p.soubor, cislo, pdf->Delka);
    if (novy) {
        // Named by their place until the last one tells how many there are.
        const std::string jmeno = s.vCeste(
            fmt::format("lumora-originaly-vario-{}-{:02}.zip.tmp", s.stitek, s.skupiny.size() + 1));
        s.skupiny.push_back({std::make_unique<zipPostupne>(jmeno, jmeno), {}});
    }
    auto& skupina = s.skupiny.back();
    skupina.pdf.push_back(s.poziceVBaleni[k]);
    std::unique_lock z(s.zamekZapisu);
    s.ubylo.wait(z, [&] { return s.veFronte < stav::mezFronty || s.chybaZapisu; });
    if (s.chybaZapisu) return std::unexpected(*s.chybaZapisu);
    if (!s.pisar.joinable()) s.pisar = std::jthread([ja = &s] { ja->pis(); });
    s.veFronte += pdf->Deflate.size();
    s.fronta.push_back({skupina.zip.get(), novy, "pdf/" + p.soubor, std::move(*pdf), s.ted()});
    z.unlock();
    s.pribylo.notify_one();
    return {};
}

std::expected<vysledekBaliku, selhaniBaliku> baleniZaBehu::dokonci(
    std::span<const std::string> upozorneni) {
    stav& s = *s_;
    s.dat.upozorneni.assign(upozorneni.begin(), upozorneni.end());
    vysledekBaliku vysledek;
    vysledek.PdfOk = static_cast<std::int64_t>(s.vyber.pdf.size());
    vysledek.Chybi = s.vyber.chybi;
    vysledek.Navic = s.vyber.navic;
    const auto selhani_ = [&](selhani chyba) {
        return std::unexpected(selhaniBaliku{std::move(chyba), vysledek});
    };
    if (s.csv.joinable()) s.csv.join();
    if (!s.delkyCsv) return selhani_(s.delkyCsv.error());
    if (auto r = s.dopis(); !r) return selhani_(r.error());
    if (s.dalsi != s.cisla.size())
        return selhani_(
            selhani{fmt::format("balíky dostaly {} PDF z {}", s.dalsi, s.cisla.size())});
    const auto [delkaFaktur, delkaPolozek] = *s.delkyCsv;

    std::vector<std::string> upozorneniPlanu = s.vyber.upozorneni;
    bool pdfVDatovem = false;
    if (!s.vyber.pdf.empty()) {
        const std::string manifest =
            manifestDat(s.dat, vysledek.PdfOk, static_cast<std::int64_t>(s.vyber.chybi.size()),
                        upozorneniPlanu, vzorCasu);
        pdfVDatovem = horniMezDatovehoBaliku(delkaFaktur, delkaPolozek, s.pdfZaznamy, s.delkaMapy,
                                             manifest.size()) < static_cast<std::uint64_t>(s.limit);
    }
    if (pdfVDatovem) {
        if (auto r = s.datovy->pokracuj(); !r) return selhani_(r.error());
        for (auto& skupina : s.skupiny)
            if (auto r = s.datovy->prevezmi(*skupina.zip); !r) return selhani_(r.error());
        if (auto r = s.datovy->odloz(); !r) return selhani_(r.error());
        std::error_code e;
        for (auto& skupina : s.skupiny) fs::remove(platforma::cesta(skupina.zip->docasny()), e);
        s.skupiny.clear();
    } else if (!s.skupiny.empty()) {
        std::vector<std::string> cislaPrvnich;
        std::vector<std::uint64_t> velikostiPrvnich;
        for (const auto& skupina : s.delic->skupiny()) {
            cislaPrvnich.push_back(s.cisla[s.vyber.pdf[skupina.front()].faktura]);
            velikostiPrvnich.push_back(s.velikosti[skupina.front()]);
        }
        const auto prilisVelke = s.delic->prilisVelke(s.stitek, cislaPrvnich, velikostiPrvnich);
        vysledek.Upozorneni = prilisVelke;
        upozorneniPlanu.insert(upozorneniPlanu.end(), prilisVelke.begin(), prilisVelke.end());
    }

    const std::size_t n = s.skupiny.size();
    std::vector<std::string> nazvy{fmt::format("lumora-import-vario-{}.zip", s.stitek)};
    for (std::size_t i = 0; i < n; ++i) nazvy.push_back(jmenoBalikuPdf(s.stitek, i + 1, n));
    std::vector<std::string> cesty;
    for (const auto& nazev : nazvy) cesty.push_back(s.vCeste(nazev));
    std::uint64_t celkem = delkaFaktur + delkaPolozek;
    for (const std::uint64_t v : s.velikosti) celkem += v;

    const auto mapa = [&](const std::vector<std::size_t>& pdf) {
        std::string vystup = hlavickaMapy();
        for (const std::size_t i : pdf)
            pridejRadekMapy(vystup, s.vyber.pdf[i].soubor, s.cisla[s.vyber.pdf[i].faktura]);
        return vystup;
    };
    const auto poradi = [&](const std::vector<std::size_t>& pdf, bool sCsv) {
        std::vector<std::string> jmena;
        if (sCsv) jmena = {std::string(jmenoFaktur), std::string(jmenoPolozek)};
        for (const std::size_t i : pdf) jmena.push_back("pdf/" + s.vyber.pdf[i].soubor);
        if (!pdf.empty()) jmena.emplace_back(jmenoMapy);
        jmena.emplace_back(jmenoManifestu);
        return jmena;
    };
    const auto pridejVlastni = [&](zipPostupne& zip, std::string_view jmeno,
                                   const std::string& bajty) {
        return zip.pridej(
            std::string(jmeno), [&](const std::string&, const pisKus& pis) { return pis(bajty); },
            s.ted());
    };
    const auto dokonciAOver =
        [&](zipPostupne& zip, std::size_t i,
            const std::vector<std::string>& jmena) -> std::expected<docasnyZip, selhani> {
        if (auto r = zip.zavri(); !r) return std::unexpected(r.error());
        docasnyZip hotovy(cesty[i], jmena.size());
        if (predOverenimZipu) predOverenimZipu(zip.docasny());
        if (auto o = overZip(zip.docasny(), jmena); !o)
            return std::unexpected(
                selhani{fmt::format("{}: ověření po zápisu: {}", cesty[i], o.error().zprava)});
        return hotovy;
    };

    std::vector<std::size_t> vsechnaPdf(s.vyber.pdf.size());
    for (std::size_t i = 0; i < vsechnaPdf.size(); ++i) vsechnaPdf[i] = i;
    std::optional<std::string> varovaniDat;  // set by the data package's job
    const auto ulohaDat = [&](const hlaseniUlohy& hlaseni) -> std::expected<docasnyZip, selhani> {
        zipPostupne& zip = *s.datovy;
        if (auto r = zip.pokracuj(); !r) return std::unexpected(r.error());
        const std::vector<std::size_t> pdf = pdfVDatovem ? vsechnaPdf : std::vector<std::size_t>{};
        if (!pdf.empty())
            if (auto r = pridejVlastni(zip, jmenoMapy, mapa(pdf)); !r)
                return std::unexpected(r.error());
        const std::string vytvoreno = datumCasIso(s.ted().mistni);
        const auto manifest = [&](std::optional<std::uint64_t> velikost) {
            std::vector<std::string> u = upozorneniPlanu;
            if (velikost) u.push_back(upozorneniVelikosti(nazvy.front(), *velikost, s.limit));
            return manifestDat(s.dat, pdfVDatovem ? vysledek.PdfOk : 0,
                               static_cast<std::int64_t>(s.vyber.chybi.size()), u, vytvoreno);
        };
        // Everything but the manifest is written: its entry decides the size.
        const std::uint64_t zbytek = zip.zapsano() + zip.delkaZaveru();
        const auto velikostS = [&](std::uint64_t v) {
            return zbytek + bajtuPolozky(jmenoManifestu.size(), delkaPoDeflate(manifest(v)));
        };
        const std::string bezVarovani = manifest(std::nullopt);
        const std::uint64_t bezVarovaniVelikost =
            zbytek + bajtuPolozky(jmenoManifestu.size(), delkaPoDeflate(bezVarovani));
        std::optional<std::uint64_t> uvedena;
        if (bezVarovaniVelikost <= static_cast<std::uint64_t>(s.limit)) {
            if (auto r = pridejVlastni(zip, jmenoManifestu, bezVarovani); !r)
                return std::unexpected(r.error());
        } else if ((uvedena = velikostSUpozornenim(bezVarovaniVelikost, velikostS))) {
            if (auto r = pridejVlastni(zip, jmenoManifestu, manifest(uvedena)); !r)
                return std::unexpected(r.error());
        } else {
            // A stored block: its length is the manifest's plus five bytes per 65535.
            const auto ulozenyS = [&](std::uint64_t v) {
                return zbytek + bajtuPolozky(jmenoManifestu.size(),
                                             ulozenyDeflate(manifest(v)).Deflate.size());
            };
            uvedena = ulozenyS(bezVarovaniVelikost);
            for (int pokus = 0; pokus < 64 && ulozenyS(*uvedena) != *uvedena; ++pokus)
                uvedena = ulozenyS(*uvedena);
            if (ulozenyS(*uvedena) != *uvedena)
                return std::unexpected(selhani{fmt::format(
                    "{}: velikost datového balíku s upozorněním nelze určit", cesty[0])});
            if (auto r = zip.pridejZkomprimovanou(std::string(jmenoManifestu),
                                                  ulozenyDeflate(manifest(uvedena)), s.ted());
                !r)
                return std::unexpected(r.error());
        }
        auto hotovy = dokonciAOver(zip, 0, poradi(pdf, true));
        if (!hotovy) return hotovy;
        if (uvedena) {
            // The warning names the size the package has; a size that came out otherwise would
            // tell the user a false number.
            std::error_code e;
            const std::uint64_t zapsano =
                fs::file_size(platforma::cesta(docasneJmenoZipu(cesty[0])), e);
            if (e || zapsano != *uvedena)
                return std::unexpected(
                    selhani{fmt::format("{}: datový balík má {} bajtů, upozornění v něm uvádí {}",
                                        cesty[0], e ? 0 : zapsano, *uvedena)});
            varovaniDat = upozorneniVelikosti(nazvy.front(), *uvedena, s.limit);
        }
        std::uint64_t bajtu = delkaFaktur + delkaPolozek;
        for (const std::size_t i : pdf) bajtu += s.velikosti[i];
        hlaseni.zapsano(bajtu);
        return hotovy;
    };
    const auto ulohaPdf = [&](std::size_t i,
                              const hlaseniUlohy& hlaseni) -> std::expected<docasnyZip, selhani> {
        auto& skupina = s.skupiny[i];
        // Now that the count is known, under the temporary form of its own name.
        zipPostupne& zip = *skupina.zip;
        if (auto r = zip.presun(docasneJmenoZipu(cesty[i + 1]), cesty[i + 1]); !r)
            return std::unexpected(r.error());
        if (auto r = zip.pokracuj(); !r) return std::unexpected(r.error());
        const auto& pdf = skupina.pdf;
        if (auto r = pridejVlastni(zip, jmenoMapy, mapa(pdf)); !r)
            return std::unexpected(r.error());
        const std::string manifest = manifestPdf(
            s.databaze, fmt::format("{}/{}", i + 1, n), s.cisla[s.vyber.pdf[pdf.front()].faktura],
            s.cisla[s.vyber.pdf[pdf.back()].faktura], static_cast<std::int64_t>(pdf.size()),
            datumCasIso(s.ted().mistni));
        if (auto r = pridejVlastni(zip, jmenoManifestu, manifest); !r)
            return std::unexpected(r.error());
        auto hotovy = dokonciAOver(zip, i + 1, poradi(pdf, false));
        if (!hotovy) return hotovy;
        std::uint64_t bajtu = 0;
        for (const std::size_t k : pdf) bajtu += s.velikosti[k];
        hlaseni.zapsano(bajtu);
        return hotovy;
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
            if (s.prubeh) s.prubeh(nazvy[i], hotovo, celkem);
        });
    // Whatever is left under a temporary name (the packages after a failed one) goes with `s`.
    if (fronta.chyba) return selhani_(*fronta.chyba);
    s.hotovo = true;
    return vysledek;
}

std::expected<vysledekBaliku, selhaniBaliku> vytvorBaliky(const zadaniBaliku& zadani) {
    std::vector<std::string> cisla;
    for (const auto& p : zadani.Pdf) cisla.push_back(p.Cislo);
    auto b = baleniZaBehu::zacni(zadani, std::move(cisla));
    if (!b) return std::unexpected(selhaniBaliku{b.error(), {}});
    for (std::size_t i = 0; i < zadani.Pdf.size(); ++i) {
        if (!b->balise(i)) {
            if (auto r = b->pridej(std::nullopt); !r)
                return std::unexpected(selhaniBaliku{r.error(), {}});
            continue;
        }
        auto bajty = zadani.Cti(i);
        if (!bajty) return std::unexpected(selhaniBaliku{bajty.error(), {}});
        if (bajty->size() != zadani.Pdf[i].Velikost)
            return std::unexpected(selhaniBaliku{
                selhani{fmt::format("PDF faktury {} má {} bajtů místo {}", zadani.Pdf[i].Cislo,
                                    bajty->size(), zadani.Pdf[i].Velikost)},
                {}});
        auto d = zkomprimujProZip(*bajty);
        if (!d) return std::unexpected(selhaniBaliku{d.error(), {}});
        if (auto r = b->pridej(std::move(*d)); !r)
            return std::unexpected(selhaniBaliku{r.error(), {}});
    }
    return b->dokonci(zadani.Upozorneni);
}

std::expected<vysledekBaliku, selhaniBaliku> vytvorBaliky(zadaniBaliku zadani,
                                                          const std::vector<pdfFaktura>& pdf) {
    const std::vector<pdfKBaleni> velikosti = kBaleni(pdf);
    zadani.Pdf = velikosti;
    zadani.Cti = [&](std::size_t i) -> std::expected<std::string, selhani> { return pdf[i].Data; };
    zadani.PdfZadano = !pdf.empty();
    return vytvorBaliky(zadani);
}

}  // namespace balik
