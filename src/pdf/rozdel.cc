// SPDX-License-Identifier: GPL-3.0-or-later
// Cutting a summary PDF into invoices.
//
// VARIO prints the document number on every page, so a new number starts a new invoice and a
// page without one belongs to the invoice before it. The cut runs in two passes over one copy
// of the file's bytes, read once: poppler extracts the text of each page to find the numbers
// (the plan), then qpdf reads the file into one document model from which every invoice's pages
// are copied into a new document, its fonts shrunk and the document written into memory.
// Reading the bytes once also keeps both passes on the same file should it change meanwhile.
//
// Copying pages takes everything they reference, the whole embedded fonts included, but no
// other page; so each invoice costs in proportion to its own pages and fonts, never to the
// size of the summary PDF. The font files every invoice shares are decoded once per summary.
#include "pisma.hh"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <fmt/format.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <system_error>

#include "platforma.hh"
#include "rozdel_impl.hh"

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

void ztisPoppler() {
    static std::once_flag jednou;
    std::call_once(jednou, [] { poppler::set_debug_error_function(zachytHlasku, nullptr); });
}

// The document number of every page, or nothing for a page without one.
std::expected<std::vector<std::optional<std::string>>, selhani> ctiCislaStran(
    std::string_view pdf, const prubehRozdeleni& prubeh) {
    ztisPoppler();
    if (pdf.size() > static_cast<std::size_t>(INT_MAX))
        return std::unexpected(selhani{"PDF nejde přečíst: soubor je větší než 2 GB"});
    posledniHlaskaPoppleru.clear();
    std::unique_ptr<poppler::document> doc;
    try {
        doc.reset(poppler::document::load_from_raw_data(pdf.data(), static_cast<int>(pdf.size())));
    } catch (const std::exception& e) {
        posledniHlaskaPoppleru = e.what();
    }
    if (!doc) {
        const std::string pricina =
            posledniHlaskaPoppleru.empty() ? "není to PDF" : posledniHlaskaPoppleru;
        return std::unexpected(selhani{fmt::format("PDF nejde přečíst: {}", pricina)});
    }
    if (doc->is_locked())
        return std::unexpected(selhani{"PDF nejde přečíst: soubor je chráněn heslem"});
    const int stran = doc->pages();
    std::vector<std::optional<std::string>> cisla(stran > 0 ? stran : 0);
    for (int i = 0; i < stran; ++i) {
        try {
            std::unique_ptr<poppler::page> strana(doc->create_page(i));
            if (!strana) continue;
            const poppler::byte_array utf8 = strana->text().to_utf8();
            if (auto c = cisloDokladu(std::string_view(utf8.data(), utf8.size())))
                cisla[i] = std::string(*c);
        } catch (const std::exception&) {
            // A page whose text cannot be had counts as a page without a number.
        }
        if (prubeh) prubeh(fazeRozdeleni::text, i + 1, stran);
    }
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
        return std::unexpected(selhani{fmt::format("PDF nejde otevřít: {}", e.what())});
    }
    try {
        z.stranky = z.pdf.getAllPages();
    } catch (const std::exception& e) {
        return std::unexpected(selhani{e.what()});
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
        return std::unexpected(selhani{e.what()});
    }
}

std::expected<std::string, selhani> ctiSoubor(std::string_view cesta) {
    const std::filesystem::path p = platforma::cesta(cesta);
    std::error_code chyba;
    const auto velikost = std::filesystem::file_size(p, chyba);
    if (chyba) return std::unexpected(selhani{chyba.message()});
    errno = 0;
    std::ifstream f(p, std::ios::binary);
    std::string data(velikost, '\0');
    if (!f || !f.read(data.data(), static_cast<std::streamsize>(data.size())))
        return std::unexpected(selhani{errno ? std::generic_category().message(errno)
                                             : "soubor skončil dřív, než se čekalo"});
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

std::expected<vysledekRozdeleni, selhaniRozdeleni> pdfRozdelData(std::string_view data,
                                                                 std::string_view zdroj,
                                                                 const prubehRozdeleni& prubeh) {
    auto cisla = ctiCislaStran(data, prubeh);
    if (!cisla) return std::unexpected(selhaniRozdeleni{cisla.error(), {}});
    planRozdeleni plan = rozdelNaBehy(*cisla, zdroj);
    if (plan.faktury.empty())
        return std::unexpected(selhaniRozdeleni{
            selhani{fmt::format("{}: na žádné straně není „Číslo dokladu:“ – je to PDF faktur "
                                "z Varia?",
                                zdroj)},
            std::move(plan.upozorneni)});

    zdrojovyDokument z;
    if (auto o = otevri(z, data, std::string(zdroj)); !o)
        return std::unexpected(selhaniRozdeleni{o.error(), {}});
    mezipametPisem mezipamet;
    std::vector<std::string> upozorneniPisem;
    // Pages skipped before the first number are never cut, so they do not count here.
    std::int64_t stran = 0, vyrezano = 0;
    for (const auto& f : plan.faktury) stran += static_cast<std::int64_t>(f.Strany.size());
    if (prubeh) prubeh(fazeRozdeleni::rez, 0, stran);
    for (auto& f : plan.faktury) {
        auto chyba = [&f](const selhani& s) {
            return std::unexpected(
                selhaniRozdeleni{selhani{fmt::format("faktura {}: {}", f.Cislo, s.zprava)}, {}});
        };
        QPDF cil;
        if (auto v = vyjmiStrany(z, f.Strany, cil); !v) return chyba(v.error());
        if (auto p = pdfZmensiPisma(cil, &mezipamet); !p)
            upozorneniPisem.push_back(
                fmt::format("faktura {}: písmo nezmenšeno ({})", f.Cislo, p.error().zprava));
        auto zapsano = pdfZapisDoPameti(cil);
        if (!zapsano) return chyba(zapsano.error());
        f.Data = std::move(*zapsano);
        vyrezano += static_cast<std::int64_t>(f.Strany.size());
        if (prubeh) prubeh(fazeRozdeleni::rez, vyrezano, stran);
    }
    plan.upozorneni.insert(plan.upozorneni.end(), std::make_move_iterator(upozorneniPisem.begin()),
                           std::make_move_iterator(upozorneniPisem.end()));
    return vysledekRozdeleni{std::move(plan.faktury), std::move(plan.upozorneni)};
}

std::expected<vysledekRozdeleni, selhaniRozdeleni> pdfRozdel(std::string_view cesta,
                                                             const prubehRozdeleni& prubeh) {
    const std::string_view zdroj = nazevZdroje(cesta);
    auto data = ctiSoubor(cesta);
    if (!data)
        return std::unexpected(selhaniRozdeleni{
            selhani{fmt::format("PDF nejde přečíst: {}", data.error().zprava)}, {}});
    return pdfRozdelData(*data, zdroj, prubeh);
}
