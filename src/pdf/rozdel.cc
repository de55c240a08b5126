// SPDX-License-Identifier: GPL-3.0-or-later
// Cutting a summary PDF into invoices.
//
// VARIO prints the document number on every page, so a new number starts a new invoice and a
// page without one belongs to the invoice before it. The cut runs in two passes over one copy
// of the file's bytes, read once: poppler extracts the text of each page to find the numbers
// (the plan), reading a copy in which what the pages share is parsed once (sdilene.cc); then
// qpdf reads the file into one document model from which every invoice's pages are copied into
// a new document, its fonts shrunk and the document written into memory.
// Reading the bytes once also keeps both passes on the same file should it change meanwhile.
//
// Copying pages takes everything they reference, the whole embedded fonts included, but no
// other page; so each invoice costs in proportion to its own pages and fonts, never to the
// size of the summary PDF. The font files every invoice shares are decoded once per summary,
// and once for all the summaries that pdfRozdelSoubory cuts in one go.
//
// Both passes run on one worker per core the process may use. Neither library lets two threads
// into one document, so every worker opens its own: a poppler document for the text, a qpdf
// model for the cut, each over the same bytes. Opening is cheap next to the work (both read
// objects only when asked), and each page is read by one worker only, so the copies together
// cost little more memory than one. The first copy is opened on the calling thread, which
// therefore reports an unreadable file exactly as a single pass would. Pieces go out in order
// and come back in order (pracovnici.hh), so the results, the warnings, the first error and
// every progress call are those of a single pass; the workers share nothing but the read-only
// plan and the font cache.
#include "pisma.hh"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <libdeflate.h>

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <fmt/format.h>

#include <climits>
#include <filesystem>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "platforma.hh"
#include "pracovnici.hh"
#include "priciny.hh"
#include "rozdel_impl.hh"

namespace pdf {

using namespace zaklad;

namespace {

// ---- the document-number pattern -----------------------------------------------------------
// "Číslo\s*dokladu\s*:\s*([0-9A-Za-z/_.-]+)" with the letters precomposed (U+010C, U+00ED) and
// \s only the five ASCII blanks. The blanks and the number's characters are disjoint from what
// follows them, so the greedy runs never need to back off and one forward look decides.

constexpr std::string_view cislo = "\xC4\x8C\xC3\xADslo";  // "Číslo"
constexpr std::string_view dokladu = "dokladu";

bool jeMezera(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool jeZnakCisla(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '/' ||
           c == '_' || c == '.' || c == '-';
}

std::size_t preskocMezery(std::string_view t, std::size_t i) {
    while (i < t.size() && jeMezera(t[i])) ++i;
    return i;
}

// ---- text pass (poppler) ------------------------------------------------------------------

// poppler reports through one process-wide function; it keeps the last message of the calling
// thread as the cause of a failed load, and keeps poppler from printing.
thread_local std::string posledniHlaskaPoppleru;

void zachytHlasku(const std::string& hlaska, void*) {
    posledniHlaskaPoppleru = hlaska;
}

// Poppler (22.12) makes its shared colour profiles lazily, the first time any page is drawn,
// without a lock: two threads drawing their first pages at once free one profile twice and
// corrupt the heap. So one page is drawn here, on one thread, before any worker starts.
constexpr std::string_view prazdneSPrazdnouStranou =
    "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
    "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
    "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]>>endobj\n"
    "trailer<</Root 1 0 R>>\n%%EOF\n";

void ztisPoppler() {
    static std::once_flag jednou;
    std::call_once(jednou, [] {
        poppler::set_debug_error_function(zachytHlasku, nullptr);
        std::unique_ptr<poppler::document> d(poppler::document::load_from_raw_data(
            prazdneSPrazdnouStranou.data(), static_cast<int>(prazdneSPrazdnouStranou.size())));
        if (d)
            if (std::unique_ptr<poppler::page> strana(d->create_page(0)); strana)
                static_cast<void>(strana->text());
    });
}

// A poppler document over `pdf`, or the cause why there is none.
std::expected<std::unique_ptr<poppler::document>, std::string> nactiDokument(std::string_view pdf) {
    posledniHlaskaPoppleru.clear();
    std::unique_ptr<poppler::document> doc;
    try {
        doc.reset(poppler::document::load_from_raw_data(pdf.data(), static_cast<int>(pdf.size())));
    } catch (const std::exception& e) {
        posledniHlaskaPoppleru = e.what();
    }
    if (!doc)
        return std::unexpected(pdf.empty() ? std::string(pdfPrazdny)
                                           : pricinaPdf(posledniHlaskaPoppleru));
    if (doc->is_locked()) return std::unexpected(std::string(pdfSHeslem));
    return doc;
}

// The document number of every page, or nothing for a page without one. `pracovniku` 0: one
// per core.
std::expected<std::vector<std::optional<std::string>>, selhani> ctiCislaStran(
    std::string_view pdf, const prubehRozdeleni& prubeh, unsigned pracovniku,
    const std::atomic<bool>* zrusit = nullptr, unsigned podilPameti = 1) {
    ztisPoppler();
    if (pdf.size() > static_cast<std::size_t>(INT_MAX))
        return std::unexpected(selhani{"PDF nejde přečíst: soubor je větší než 2 GB"});
    auto prvni = nactiDokument(pdf);
    if (!prvni)
        return std::unexpected(selhani{fmt::format("PDF nejde přečíst: {}", prvni.error())});
    const int stran = (*prvni)->pages();
    // The workers read the copy with the shared objects parsed once, where it reads as the
    // file does.
    const std::optional<std::string> kopie = sSdilenymiObjekty(pdf);
    if (kopie && kopie->size() <= static_cast<std::size_t>(INT_MAX))
        if (auto k = nactiDokument(*kopie); k && (*k)->pages() == stran) {
            prvni = std::move(k);
            pdf = *kopie;
        }
    std::vector<std::optional<std::string>> cisla(stran > 0 ? stran : 0);
    // Poppler's Windows build keeps its text pass on one thread (platforma.hh); the cut, the
    // larger part, uses every core regardless.
    // A poppler document keeps what it read of each page it was asked for; every worker reads
    // its share of the pages, but parses the file's cross-reference table for itself.
    // Files read side by side share the memory the workers may take.
    const std::uint64_t pametJednoho =
        (pdf.size() / 8 + std::uint64_t{2000} * cisla.size()) * podilPameti;
    const unsigned doPameti = pocetPracovniku(cisla.size(), 0, pametJednoho);
    pracovniku = std::min(
        {pracovniku ? std::min(pracovniku, doPameti) : doPameti, platforma::vlakenTextuPoppleru()});
    std::vector<std::unique_ptr<poppler::document>> dokumenty(pracovniku);
    dokumenty[0] = std::move(*prvni);
    auto priprav = [&](unsigned k) {
        auto d = nactiDokument(pdf);
        if (!d || (*d)->pages() != stran) return false;
        dokumenty[k] = std::move(*d);
        return true;
    };
    auto pracuj = [&](unsigned k, std::size_t i) {
        try {
            std::unique_ptr<poppler::page> strana(dokumenty[k]->create_page(static_cast<int>(i)));
            if (!strana) return;
            const poppler::byte_array utf8 = strana->text().to_utf8();
            if (auto c = cisloDokladu(std::string_view(utf8.data(), utf8.size())))
                cisla[i] = std::string(*c);
        } catch (const std::exception&) {
            // A page whose text cannot be had counts as a page without a number.
        }
    };
    auto prevezmi = [&](std::size_t i) {
        if (prubeh) prubeh(fazeRozdeleni::text, static_cast<std::int64_t>(i + 1), stran);
        return !(zrusit && zrusit->load());
    };
    zpracujPoPoradi(cisla.size(), pracovniku, std::max<std::size_t>(1, cisla.size()), pracuj,
                    prevezmi, priprav);
    return cisla;
}

// ---- object-model pass (qpdf) -------------------------------------------------------------

struct zdrojovyDokument {
    QPDF pdf;
    std::vector<QPDFObjectHandle> stranky;
};

std::expected<void, selhani> otevri(zdrojovyDokument& z, std::string_view data,
                                    const std::string& zdroj) {
    try {
        z.pdf.setSuppressWarnings(true);
        z.pdf.processMemoryFile(zdroj.c_str(), data.data(), data.size());
    } catch (const std::exception& e) {
        return std::unexpected(selhani{fmt::format("PDF nejde otevřít: {}", pricinaPdf(e.what()))});
    }
    try {
        z.stranky = z.pdf.getAllPages();
    } catch (const std::exception& e) {
        return std::unexpected(selhani{fmt::format("PDF nejde otevřít: {}", pricinaPdf(e.what()))});
    }
    return {};
}

// A new document holding copies of the given pages and everything they reference.
std::expected<void, selhani> vyjmiStrany(zdrojovyDokument& z,
                                         const std::vector<std::int64_t>& strany, QPDF& cil) {
    try {
        cil.emptyPDF();
        cil.setSuppressWarnings(true);
        QPDFPageDocumentHelper stranky(cil);
        for (const auto s : strany) {
            if (s < 1 || static_cast<std::size_t>(s) > z.stranky.size())
                return std::unexpected(selhani{fmt::format("strana {} v PDF chybí", s)});
            stranky.addPage(QPDFPageObjectHelper(z.stranky[s - 1]), false);
        }
        return {};
    } catch (const std::exception& e) {
        return std::unexpected(selhani{pricinaPdf(e.what())});
    }
}

// Which font files of `cil` are copies of which font files of the summary: those that the
// qualifying fonts of the given pages (and of the forms they draw directly) use. Each was copied
// with its page, so asking qpdf for its copy again copies nothing and just names it. Fonts this
// finds no copy of are still shrunk, only recognised by their bytes.
puvodPisem puvodSouboru(zdrojovyDokument& z, const std::vector<std::int64_t>& strany, QPDF& cil) {
    puvodPisem puvod;
    try {
        souboryPisem soubory;
        auto pisma = [&](QPDFObjectHandle zdroje) {
            if (!zdroje.isDictionary()) return;
            QPDFObjectHandle fonty = zdroje.getKey("/Font");
            if (fonty.isDictionary())
                for (auto& [jmeno, pismo] : fonty.ditems()) pdfPismoCID(z.pdf, pismo, soubory);
        };
        for (const auto s : strany) {
            if (s < 1 || static_cast<std::size_t>(s) > z.stranky.size()) continue;
            QPDFObjectHandle zdroje =
                QPDFPageObjectHelper(z.stranky[s - 1]).getAttribute("/Resources", false);
            pisma(zdroje);
            if (!zdroje.isDictionary()) continue;
            QPDFObjectHandle xobjekty = zdroje.getKey("/XObject");
            if (!xobjekty.isDictionary()) continue;
            for (auto& [jmeno, x] : xobjekty.ditems())
                if (x.isStream()) pisma(x.getDict().getKey("/Resources"));
        }
        for (const auto& [cislo, p] : soubory)
            puvod.emplace(cil.copyForeignObject(z.pdf.getObjectByObjGen(p.soubor)).getObjGen(),
                          p.soubor);
    } catch (const std::exception&) {
        // Without the origins every font file is recognised by its bytes, as before.
        puvod.clear();
    }
    return puvod;
}

std::expected<std::string, selhani> ctiSoubor(std::string_view cesta) {
    const std::filesystem::path p = platforma::cesta(cesta);
    std::error_code chyba;
    const auto velikost = std::filesystem::file_size(p, chyba);
    if (chyba) return std::unexpected(selhani{textChyby(chyba)});
    auto f = platforma::soubor::otevri(cesta, platforma::soubor::rezim::cteni);
    if (!f) return std::unexpected(selhani{textChyby(f.error())});
    std::string data(velikost, '\0');
    const auto precteno = f->cti(data.data(), data.size());
    if (!precteno) return std::unexpected(selhani{textChyby(precteno.error())});
    if (*precteno != data.size())
        return std::unexpected(selhani{"soubor skončil dřív, než se čekalo"});
    return data;
}

}  // namespace

std::optional<std::string_view> cisloDokladu(std::string_view t) {
    for (std::size_t zacatek = t.find(cislo); zacatek != std::string_view::npos;
         zacatek = t.find(cislo, zacatek + 1)) {
        std::size_t i = preskocMezery(t, zacatek + cislo.size());
        if (t.substr(i, dokladu.size()) != dokladu) continue;
        i = preskocMezery(t, i + dokladu.size());
        if (i >= t.size() || t[i] != ':') continue;
        i = preskocMezery(t, i + 1);
        std::size_t konec = i;
        while (konec < t.size() && jeZnakCisla(t[konec])) ++konec;
        if (konec > i) return t.substr(i, konec - i);
    }
    return std::nullopt;
}

std::string_view nazevZdroje(std::string_view cesta) {
    const auto lomitko = cesta.find_last_of("/\\");
    return lomitko == std::string_view::npos ? cesta : cesta.substr(lomitko + 1);
}

planRozdeleni rozdelNaBehy(std::span<const std::optional<std::string>> cislaStran,
                           std::string_view zdroj) {
    planRozdeleni plan;
    for (std::size_t i = 0; i < cislaStran.size(); ++i) {
        const auto strana = static_cast<std::int64_t>(i + 1);
        const auto& cislo = cislaStran[i];
        if (!cislo) {
            if (plan.faktury.empty()) {
                plan.upozorneni.push_back(fmt::format(
                    "{} strana {}: číslo dokladu nenalezeno – vynecháno", zdroj, strana));
            } else {
                auto& posledni = plan.faktury.back();
                posledni.Strany.push_back(strana);
                plan.upozorneni.push_back(
                    fmt::format("{} strana {}: bez čísla dokladu – přidána k faktuře {}", zdroj,
                                strana, posledni.Cislo));
            }
            continue;
        }
        // The same number again, on the very next page, continues the invoice; anywhere else it
        // starts another record, even with a number seen before.
        if (!plan.faktury.empty() && plan.faktury.back().Cislo == *cislo &&
            plan.faktury.back().Strany.back() == strana - 1) {
            plan.faktury.back().Strany.push_back(strana);
            continue;
        }
        plan.faktury.push_back(pdfFaktura{*cislo, std::string(zdroj), {strana}, {}});
    }
    return plan;
}

namespace {

// Steps 2 on of a cut: the plan from the page numbers, then the invoices, with `mezipamet` for
// the fonts.
std::expected<vysledekRozdeleni, selhaniRozdeleni> rezPodleCisel(
    std::string_view data, std::string_view zdroj,
    std::span<const std::optional<std::string>> cisla, const volbyRozdeleni& volby,
    mezipametPisem& mezipamet) {
    const auto& prubeh = volby.prubeh;
    planRozdeleni plan = rozdelNaBehy(cisla, zdroj);
    if (plan.faktury.empty())
        return std::unexpected(selhaniRozdeleni{
            selhani{fmt::format("{}: na žádné straně není „Číslo dokladu:“ – je to PDF faktur "
                                "z Varia?",
                                zdroj)},
            std::move(plan.upozorneni)});

    const std::size_t faktur = plan.faktury.size();
    // A qpdf model holds every page of the summary as soon as one page is copied out of it
    // (qpdf lists them all first), about 3 KB each, and what the worker copied since.
    const std::size_t stranSouhrnu = cisla.size();
    const unsigned pracovniku = pocetPracovniku(
        faktur, volby.pracovniku, std::uint64_t{3400} * stranSouhrnu + data.size() / 4);
    const std::string jmeno(zdroj);
    std::vector<std::unique_ptr<zdrojovyDokument>> modely(pracovniku);
    modely[0] = std::make_unique<zdrojovyDokument>();
    if (auto o = otevri(*modely[0], data, jmeno); !o)
        return std::unexpected(selhaniRozdeleni{o.error(), {}});
    const std::size_t stranModelu = modely[0]->stranky.size();
    auto priprav = [&](unsigned k) {
        auto m = std::make_unique<zdrojovyDokument>();
        if (!otevri(*m, data, jmeno) || m->stranky.size() != stranModelu) return false;
        modely[k] = std::move(m);
        return true;
    };

    // What a worker made of one invoice; a few slots, reused in turn.
    struct vyrez {
        pdfFaktura faktura;
        std::optional<selhani> chyba;
        std::optional<std::string> upozorneni;
    };
    const std::size_t predstih = 4 * std::size_t{pracovniku};
    std::vector<vyrez> sloty(predstih);
    auto pracuj = [&](unsigned k, std::size_t i) {
        const pdfFaktura& f = plan.faktury[i];
        vyrez& v = sloty[i % predstih];
        v = {};
        QPDF cil;
        if (auto e = vyjmiStrany(*modely[k], f.Strany, cil); !e) {
            v.chyba = e.error();
            return;
        }
        const puvodPisem puvod = puvodSouboru(*modely[k], f.Strany, cil);
        if (auto p = pdfZmensiPisma(cil, &mezipamet, &puvod); !p)
            v.upozorneni =
                fmt::format("faktura {}: písmo nezmenšeno ({})", f.Cislo, p.error().zprava);
        auto zapsano = pdfZapisDoPameti(cil);
        if (!zapsano) {
            v.chyba = zapsano.error();
            return;
        }
        v.faktura = pdfFaktura{f.Cislo, f.Zdroj, f.Strany, std::move(*zapsano)};
        if (volby.naPracovniku) volby.naPracovniku(i, v.faktura);
    };

    std::vector<std::string> upozorneniPisem;
    std::optional<selhani> chyba;
    // Pages skipped before the first number are never cut, so they do not count here.
    std::int64_t stran = 0, vyrezano = 0;
    for (const auto& f : plan.faktury) stran += static_cast<std::int64_t>(f.Strany.size());
    if (prubeh) prubeh(fazeRozdeleni::rez, 0, stran);
    auto prevezmi = [&](std::size_t i) {
        pdfFaktura& f = plan.faktury[i];
        vyrez& v = sloty[i % predstih];
        if (v.chyba) {
            chyba = selhani{fmt::format("faktura {}: {}", f.Cislo, v.chyba->zprava)};
            return false;
        }
        if (v.upozorneni) upozorneniPisem.push_back(std::move(*v.upozorneni));
        vyrezano += static_cast<std::int64_t>(f.Strany.size());
        if (volby.prijemce) {
            // Out of the slot for good, whatever the receiver keeps: the bytes of a summary
            // PDF's invoices must not pile up here while it is cut.
            pdfFaktura predana = std::move(v.faktura);
            if (auto p = volby.prijemce(std::move(predana)); !p) {
                chyba = p.error();
                return false;
            }
        } else {
            f = std::move(v.faktura);
        }
        if (prubeh) prubeh(fazeRozdeleni::rez, vyrezano, stran);
        return true;
    };
    // Each worker's model goes on its own thread once it has no more to cut, not one after
    // another on this one.
    const auto uklid = [&](unsigned k) { modely[k].reset(); };
    zpracujPoPoradi(faktur, pracovniku, predstih, pracuj, prevezmi, priprav, uklid);
    if (chyba) return std::unexpected(selhaniRozdeleni{std::move(*chyba), {}});

    if (volby.prijemce) plan.faktury.clear();
    plan.upozorneni.insert(plan.upozorneni.end(), std::make_move_iterator(upozorneniPisem.begin()),
                           std::make_move_iterator(upozorneniPisem.end()));
    return vysledekRozdeleni{std::move(plan.faktury), std::move(plan.upozorneni)};
}

// A summary PDF read and its text pass done.
struct prectenySouhrn {
    std::string data;
    std::expected<std::vector<std::optional<std::string>>, selhani> cisla;
};

prectenySouhrn prectiSouhrn(std::string_view cesta, const prubehRozdeleni& prubeh,
                            const std::atomic<bool>* zrusit = nullptr, unsigned pracovniku = 0,
                            unsigned podilPameti = 1) {
    auto data = ctiSoubor(cesta);
    if (!data)
        return {
            {},
            std::unexpected(selhani{fmt::format("PDF nejde přečíst: {}", data.error().zprava)})};
    prectenySouhrn s{std::move(*data), {}};
    s.cisla = ctiCislaStran(s.data, prubeh, pracovniku, zrusit, podilPameti);
    return s;
}

std::uint32_t crc32(std::string_view data) {
    return static_cast<std::uint32_t>(libdeflate_crc32(0, data.data(), data.size()));
}

// What the text pass of one of several files leaves for its cut: not the bytes, which would
// hold every file in memory at once, but enough to tell that the file read again is the same.
struct textSouboru {
    std::expected<std::vector<std::optional<std::string>>, selhani> cisla;
    std::size_t delka = 0;
    std::uint32_t crc = 0;
};

}  // namespace

std::expected<vysledekRozdeleni, selhaniRozdeleni> pdfRozdelData(std::string_view data,
                                                                 std::string_view zdroj,
                                                                 const volbyRozdeleni& volby) {
    auto cisla = ctiCislaStran(data, volby.prubeh, volby.pracovniku);
    if (!cisla) return std::unexpected(selhaniRozdeleni{cisla.error(), {}});
    mezipametPisem mezipamet;
    return rezPodleCisel(data, zdroj, *cisla, volby, mezipamet);
}

std::expected<vysledekRozdeleni, selhaniRozdeleni> pdfRozdel(std::string_view cesta,
                                                             const prubehRozdeleni& prubeh,
                                                             const prijemceFaktur& prijemce) {
    auto s = prectiSouhrn(cesta, prubeh);
    if (!s.cisla) return std::unexpected(selhaniRozdeleni{s.cisla.error(), {}});
    mezipametPisem mezipamet;
    return rezPodleCisel(s.data, nazevZdroje(cesta), *s.cisla, volbyRozdeleni{prubeh, prijemce, 0},
                         mezipamet);
}

struct textySouhrnu::stav {
    std::vector<textSouboru> texty;
    std::vector<std::vector<std::string>> cisla;  // of the invoices each file gives
};

textySouhrnu::textySouhrnu() : s_(std::make_unique<stav>()) {}
textySouhrnu::textySouhrnu(textySouhrnu&&) noexcept = default;
textySouhrnu& textySouhrnu::operator=(textySouhrnu&&) noexcept = default;
textySouhrnu::~textySouhrnu() = default;

textySouhrnu pdfPrectiTexty(
    std::span<const std::string> cesty,
    const std::function<void(std::size_t, fazeRozdeleni, std::int64_t, std::int64_t)>& prubeh,
    const std::atomic<bool>* zrusit, bool souberne) {
    textySouhrnu t;
    t.s_->cisla.resize(cesty.size());
    t.s_->texty.resize(cesty.size());
    const auto precti = [&](std::size_t i, unsigned pracovniku, unsigned podilPameti) {
        prubehRozdeleni prubehSouboru;
        if (prubeh)
            prubehSouboru = [&, i](fazeRozdeleni f, std::int64_t h, std::int64_t c) {
                prubeh(i, f, h, c);
            };
        prectenySouhrn s = prectiSouhrn(cesty[i], prubehSouboru, zrusit, pracovniku, podilPameti);
        t.s_->texty[i] = {std::move(s.cisla), s.data.size(), crc32(s.data)};
        if (!t.s_->texty[i].cisla) return;
        for (auto& f : rozdelNaBehy(*t.s_->texty[i].cisla, nazevZdroje(cesty[i])).faktury)
            t.s_->cisla[i].push_back(std::move(f.Cislo));
    };
    // A file's text pass has steps of its own before its pages go out to the workers (the
    // shared objects' copy), so several files at once keep the cores busier than one by one.
    const unsigned jader = platforma::jaderProcesu();
    const auto naraz = static_cast<unsigned>(std::min<std::size_t>(
        souberne && platforma::vlakenTextuPoppleru() > 1 ? std::max(1u, jader / 4) : 1,
        std::max<std::size_t>(cesty.size(), 1)));
    if (naraz <= 1) {
        for (std::size_t i = 0; i < cesty.size() && !(zrusit && zrusit->load()); ++i)
            precti(i, 0, 1);
        return t;
    }
    std::atomic<std::size_t> dalsi{0};
    {
        std::vector<std::jthread> vlakna;
        for (unsigned k = 0; k < naraz; ++k)
            vlakna.emplace_back([&] {
                for (std::size_t i; (i = dalsi++) < cesty.size() && !(zrusit && zrusit->load());)
                    precti(i, std::max(1u, jader / naraz), naraz);
            });
    }
    return t;
}

void pdfRozdelSoubory(std::span<const std::string> cesty, const souboryRozdeleni& hlaseni) {
    // Every file's text first, so that the invoices of all of them are known before the first
    // is cut: whoever packs them can name them and count them then.
    pdfRozdelSoubory(cesty, pdfPrectiTexty(cesty, hlaseni.prubeh), hlaseni);
}

void pdfRozdelSoubory(std::span<const std::string> cesty, textySouhrnu prectene,
                      const souboryRozdeleni& hlaseni) {
    auto& texty = prectene.s_->texty;
    if (texty.size() != cesty.size())
        throw std::logic_error("text souhrnných PDF nebyl přečten celý");
    const auto prubehSouboru = [&](std::size_t i) {
        prubehRozdeleni prubeh;
        if (hlaseni.prubeh)
            prubeh = [&, i](fazeRozdeleni f, std::int64_t h, std::int64_t c) {
                hlaseni.prubeh(i, f, h, c);
            };
        return prubeh;
    };
    if (hlaseni.naplanovano) hlaseni.naplanovano(prectene.s_->cisla);

    // One cache for all files: summaries printed from one VARIO carry the same font files, and
    // invoices of other years show the same glyph sets again. The files are cut strictly one
    // after another: the cut keeps every core busy, so cutting the next file meanwhile would
    // gain nothing and hold the documents of two files at once.
    mezipametPisem mezipamet;
    for (std::size_t i = 0; i < cesty.size(); ++i) {
        if (hlaseni.zacatek) hlaseni.zacatek(i);
        prijemceFaktur prijemce;
        if (hlaseni.prijemce)
            prijemce = [&, i](pdfFaktura&& f) { return hlaseni.prijemce(i, std::move(f)); };
        std::function<void(std::size_t, pdfFaktura&)> naPracovniku;
        if (hlaseni.naPracovniku)
            naPracovniku = [&, i](std::size_t k, pdfFaktura& f) { hlaseni.naPracovniku(i, k, f); };
        auto r = [&]() -> std::expected<vysledekRozdeleni, selhaniRozdeleni> {
            textSouboru& t = texty[i];
            if (!t.cisla) return std::unexpected(selhaniRozdeleni{t.cisla.error(), {}});
            auto data = ctiSoubor(cesty[i]);
            if (!data)
                return std::unexpected(selhaniRozdeleni{
                    selhani{fmt::format("PDF nejde přečíst: {}", data.error().zprava)}, {}});
            // The pages must be those whose numbers the text gave.
            if (data->size() != t.delka || crc32(*data) != t.crc)
                return std::unexpected(
                    selhaniRozdeleni{selhani{"PDF nejde přečíst: soubor se mezitím změnil"}, {}});
            return rezPodleCisel(*data, nazevZdroje(cesty[i]), *t.cisla,
                                 volbyRozdeleni{prubehSouboru(i), prijemce, 0, naPracovniku},
                                 mezipamet);
        }();
        pdfDalsiSouhrn(mezipamet);
        texty[i].cisla = {};
        if (hlaseni.konec && !hlaseni.konec(i, std::move(r))) return;
    }
}

std::expected<vysledekRozdeleni, selhaniRozdeleni> pdfRozdel(std::string_view cesta,
                                                             const prubehRozdeleni& prubeh) {
    return pdfRozdel(cesta, prubeh, prijemceFaktur{});
}

}  // namespace pdf
