// SPDX-License-Identifier: GPL-3.0-or-later
// halvidor-ukazka: a preliminary run of the finished parts of a transfer against a VARIO
// server: company list and overview, invoices and items of the period, cut summary PDFs, the
// upload packages and protokol.txt. The password is read from the first line of standard input.
//   halvidor-ukazka SERVER UŽIVATEL DATABÁZE OD DO VÝSTUP [PDF...]
#include <fmt/format.h>

#include <filesystem>
#include <iostream>
#include <set>

#include "balik.hh"
#include "dotazy.hh"
#include "kalendar.hh"
#include "pdfsplit.hh"
#include "platforma.hh"
#include "prevod.hh"
#include "vario.hh"
#include "verze.hh"

namespace {

// Performs one export in a single pass: arguments and password, company list, invoices and items
// of the period, PDF splitting, packages, log. A failed connection, invoice or item query, or
// package write ends the run through chyba with exit code 1, while a PDF that can't be split only
// adds a warning that travels on to the packages. What pis prints also collects in radky, which
// zapisProtokol receives as the last step, so a run that stops earlier never reaches that call.
std::vector<std::string> radky;

void pis(const std::string& r) {
    std::cout << r << '\n';
    radky.push_back(r);
}

// Returns the exit code so that main can leave with return chyba(...). The message goes to
// standard output and into radky; code 2 is used for wrong usage only.
int chyba(const std::string& zprava) {
    pis("CHYBA: " + zprava);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 7) {
        std::cerr << "použití: halvidor-ukazka SERVER UŽIVATEL DATABÁZE OD DO VÝSTUP [PDF...]\n"
                     "(heslo na prvním řádku standardního vstupu)\n";
        return 2;
    }
    // Heslo is filled by the getline below, so v must not be used to connect before that line has
    // run.
    vario v{argv[1], argv[2], ""};
    std::getline(std::cin, v.Heslo);
    const std::string databaze = argv[3];
    const auto od = ctiDatum(argv[4]);
    if (!od) return chyba(od.error().zprava);
    const auto do_ = ctiDatum(argv[5]);
    if (!do_) return chyba(do_.error().zprava);
    const std::string vystup = argv[6];

    pis(fmt::format("Halvidor v{} · {}", verze, vydavatel));
    pis("Předběžná ukázka: průvodce ani okno zatím nejsou hotové; tento běh skládá hotové části.");
    pis("Ve Variu jen čte – nic nezapisuje ani nemění.");
    pis("");

    const auto firmy = v.firmy();
    if (!firmy) return chyba("k SQL serveru se nelze připojit: " + firmy.error().zprava);
    pis("Firmy ve Variu:");
    for (std::size_t i = 0; i < firmy->size(); ++i) {
        const auto& f = (*firmy)[i];
        pis(fmt::format("  {:2}) {}  {}{}", i + 1, f.Databaze, f.Nazev, f.Pristup ? "" : "  (bez přístupu)"));
    }
    // The overview by year is optional: if the query fails or has no rows, the section is left out
    // and the run goes on.
    if (const auto roky = rokyFirmy(v, databaze); roky && !roky->Radky().empty()) {
        pis("");
        pis("Vydané faktury podle let (rok · počet · čísla):");
        for (const auto& r : roky->Radky()) pis(fmt::format("  {}  {:>5}  {} – {}", r[0], r[1], r[2], r[3]));
    }
    pis("");

    auto db = v.otevri(databaze);
    if (!db)
        return chyba(fmt::format("databázi {} nelze otevřít: {} (chyba 4060 = účet nemá v databázi uživatele)",
                                 databaze, db.error().zprava));
    // Both queries share these parameters, so the items cover the same period as the invoices.
    const auto obdobi = parametryObdobi(*od, *do_);
    pis(fmt::format("Čtu faktury {} – {} z {}…", datumTecky(*od), datumTecky(*do_), databaze));
    const auto faktury = dotaz(*db, sqlFaktury, obdobi);
    if (!faktury) return chyba("čtení faktur: " + faktury.error().zprava);
    const auto polozky = dotaz(*db, sqlPolozky, obdobi);
    if (!polozky) return chyba("čtení položek: " + polozky.error().zprava);
    // An empty period stops here, before any folder is created.
    if (faktury->Radky().empty()) return chyba("v zadaném období nejsou žádné vydané faktury");
    // Customers are counted as distinct pairs of Firma and ICO. The bar keeps "A1" with "2" apart
    // from "A" with "12".
    std::set<std::string> odberatele;
    for (const auto& r : faktury->Surove) odberatele.insert(hodnota(r["Firma"]) + "|" + hodnota(r["ICO"]));
    const std::string suma = soucet(*faktury, "Celkem");
    pis(fmt::format("Faktur {}, položek {}, odběratelů {}, součet Celkem {} Kč", faktury->Radky().size(),
                    polozky->Radky().size(), odberatele.size(), cz(suma)));

    std::vector<pdfFaktura> rozdelene;
    std::vector<std::string> upozorneni;
    for (int i = 7; i < argc; ++i) {
        // One argument can yield several files, each split on its own.
        for (const auto& soubor : rozbalCestu(argv[i], pis)) {
            pis("Rozděluji " + platforma::text(platforma::cesta(soubor).filename()) + "…");
            auto r = pdfRozdel(soubor);
            // A failed file is reported and remembered as a warning, then the loop takes the next
            // one.
            if (!r) {
                pis("  " + r.error().chyba.zprava);
                upozorneni.push_back(r.error().chyba.zprava);
                continue;
            }
            pis(fmt::format("  faktur {}", r->faktury.size()));
            for (auto& f : r->faktury) rozdelene.push_back(std::move(f));
            for (auto& u : r->upozorneni) upozorneni.push_back(std::move(u));
        }
    }

    const chvile ted = tedMistne();
    const std::string slozka =
        platforma::text(platforma::cesta(vystup) / (razitkoSlozky(ted.mistni) + "_export"));
    std::error_code e;
    // An existing folder is no error here; with e passed in, a failure comes back as a code
    // instead of an exception.
    std::filesystem::create_directories(platforma::cesta(slozka), e);
    if (e) return chyba(fmt::format("složku {} nelze založit: {}", slozka, e.message()));
    const auto baliky = vytvorBaliky(slozka, databaze, *od, *faktury, *polozky, 7, *do_, rozdelene,
                                     upozorneni, tedMistne);
    if (!baliky) return chyba("zápis balíku: " + baliky.error().chyba.zprava);
    if (!rozdelene.empty())
        pis(fmt::format("PDF přiřazeno {} faktur, bez PDF {}, PDF mimo období (nepřibaleno) {}",
                        baliky->PdfOk, baliky->Chybi.size(), baliky->Navic.size()));
    for (const auto& u : upozorneni) pis("  upozornění: " + u);
    pis("");
    pis("Hotovo – složka " + slozka + ":");
    for (std::size_t i = 0; i < baliky->Soubory.size(); ++i) {
        const auto p = platforma::cesta(baliky->Soubory[i]);
        // If the size can't be read, e is set and the line shows 0.0. Otherwise bytes become units
        // of 1,048,576, so 1,572,864 bytes print as 1.5 MB.
        const auto velikost = std::filesystem::file_size(p, e);
        pis(fmt::format("  {}. {} ({:.1f} MB)", i + 1, platforma::text(p.filename()),
                        e ? 0.0 : static_cast<double>(velikost) / 1048576.0));
    }
    pis("");
    pis("Součet pro kontrolu s Variem: " + cz(suma) + " Kč");
    // Must follow the last pis, since lines printed later would not be in radky.
    zapisProtokol(slozka, databaze, radky);
    return 0;
}
