// SPDX-License-Identifier: GPL-3.0-or-later
// The file-system side around the packages: the default output folder, PDF paths given by the
// user, and protokol.txt.
#include <algorithm>
#include <filesystem>
#include <random>
#include <system_error>

#include <fmt/format.h>

#include "kalendar.hh"
#include "platforma.hh"
#include "prevod.hh"
#include "prevod_impl.hh"
#include "priciny.hh"
#include "rozepsane.hh"
#include "utf8.hh"
#include "verze.hh"

namespace prevod {

using namespace zaklad;
using namespace sql;
using namespace balik;
using namespace pdf;

namespace fs = std::filesystem;

// Settles where an export goes when the user names no folder, turns PDF paths into a list of
// files, and writes the protocol. vychoziVystup hands the real lookups, the write probe and the
// desktop among them, to vychoziVystupZ, which alone decides. File-system errors met in the probe,
// the folder walk and the protocol stay inside: they become false, a skipped entry, a logged line
// or nothing. Only the line list behind zaznam() lives on between calls.
chvile tedMistne() {
    const auto t = platforma::ted();
    return {okamzik{t.rok, t.mesic, t.den, t.hodina, t.minuta, t.sekunda}, t.unix};
}

std::string vychoziVystupZ(const std::optional<std::string>& programu, std::string_view docasna,
                           const std::function<bool(const std::string&)>& zapisovatelnaFn,
                           const std::function<std::string()>& plochaFn) {
    if (!programu) return plochaFn();
    const std::string slozka = platforma::text(platforma::cesta(*programu).parent_path());
    // A bare program name such as "halvidor.exe" has no parent folder, so there is nothing to
    // probe.
    if (slozka.empty()) return plochaFn();
    // A program started from the temporary folder (an unpacked download, a mail attachment)
    // would leave the export where the system may delete it.
    if (malaPismena(slozka).starts_with(malaPismena(docasna))) return plochaFn();
    // The probe comes last because it creates a real file; the earlier checks only compare text.
    if (!zapisovatelnaFn(slozka)) return plochaFn();
    return slozka;
}

std::string vychoziVystup() {
    return vychoziVystupZ(platforma::cestaProgramu(), platforma::docasnaSlozka(), zapisovatelna,
                          plocha);
}

std::error_code zkusZapsat(const std::string& slozka) {
    std::random_device zdroj;
    // Where a named probe is made at all, it is made exclusively: it never overwrites a file
    // that happens to bear its name.
    return platforma::zkusZapsatDo(
        platforma::cesta(slozka),
        fmt::format(".zkouska-{}", std::uniform_int_distribution<std::uint64_t>{}(zdroj)));
}

bool zapisovatelna(const std::string& slozka) {
    return !zkusZapsat(slozka);
}

// The fallback is not checked for existence; proved() creates missing parents of the export folder
// anyway.
std::string plocha() {
    if (std::string p = platforma::slozkaPlochy(); !p.empty()) return p;
    return platforma::text(platforma::cesta(platforma::domov()) / "Desktop");
}

namespace {

bool jePdf(const fs::path& p) {
    const std::string jmeno = platforma::text(p.filename());
    // The last dot counts: "faktury.2024.PDF" yields ".pdf" and passes, "faktury.pdf.bak" yields
    // ".bak" and does not.
    const std::size_t tecka = jmeno.rfind('.');
    return tecka != std::string::npos && malaPismena(jmeno.substr(tecka)) == ".pdf";
}

// Walks one folder; folders that cannot be read are skipped, links to folders not followed.
void projdi(const fs::path& slozka, std::vector<std::string>& nalezene) {
    std::error_code chyba;
    fs::directory_iterator it(slozka, chyba), konec;
    if (chyba) return;
    for (; it != konec; it.increment(chyba)) {
        if (chyba) return;
        const fs::path p = it->path();
        std::error_code chybaStavu;
        // The link itself is examined, not its target, so a link back to a parent folder cannot
        // make the recursion endless.
        const auto stav = fs::symlink_status(p, chybaStavu);
        if (chybaStavu) continue;
        if (fs::is_directory(stav))
            projdi(p, nalezene);
        else if (jePdf(p))
            nalezene.push_back(platforma::text(p));
    }
}

}  // namespace

std::vector<std::string> rozbalCestu(std::string_view vstup, const logovani& log) {
    std::string_view c = orezBile(vstup);
    while (!c.empty() && c.front() == '"') c.remove_prefix(1);
    while (!c.empty() && c.back() == '"') c.remove_suffix(1);
    const std::string cesta(c);
    if (cesta.empty()) return {};

    std::error_code chyba;
    // Unlike the walk, this follows links, so a link to a folder given by the user is searched.
    const auto stav = fs::status(platforma::cesta(cesta), chyba);
    if (chyba || !fs::exists(stav)) {
        log("PDF nenalezeno: " + cesta);
        return {};
    }
    // A file named directly is accepted whatever its extension.
    if (!fs::is_directory(stav)) return {cesta};

    std::vector<std::string> nalezene;
    projdi(platforma::cesta(cesta), nalezene);
    // Directory order is unspecified; sorting makes the summary PDFs get cut in the same order on
    // every run.
    std::sort(nalezene.begin(), nalezene.end());
    if (nalezene.empty()) log("Ve složce " + cesta + " nejsou žádná PDF – pokračuji jen s daty.");
    return nalezene;
}

std::expected<void, selhani> zapisProtokol(const std::string& slozka, std::string_view databaze,
                                           const std::vector<std::string>& radky,
                                           const hodiny& cas) {
    const chvile ted = cas();
    std::string obsah = "\xEF\xBB\xBF";
    const auto radek = [&](std::string_view r) {
        obsah += r;
        obsah += "\r\n";
    };
    radek(vydavatel);
    radek(fmt::format("Vytvořeno: halvidor v{}, {}", verze, datumCasTecky(ted.mistni)));
    radek(fmt::format("Počítač: {} · databáze {}", platforma::nazevPocitace(), databaze));
    radek("");
    for (const auto& r : radky) radek(r);

    const std::string jmeno = platforma::text(platforma::cesta(slozka) / "protokol.txt");
    if (auto r = zapisSouborCely(jmeno, obsah); !r)
        return std::unexpected(
            selhani{fmt::format("protokol nelze zapsat do {}: {}", jmeno, r.error())});
    return {};
}

std::expected<void, std::string> zapisSouborCely(const std::string& jmeno, std::string_view obsah) {
    // Written whole under another name and renamed, so the file is never there half.
    const fs::path soubor = platforma::cesta(jmeno);
    const std::string docasny = jmeno + ".tmp";
    const rozepsanySoubor hlidany(docasny);
    const auto chyba = [&](std::string pricina) {
        std::error_code smazani;
        fs::remove(platforma::cesta(docasny), smazani);
        return std::unexpected(std::move(pricina));
    };
    // The file is closed before a failure removes it.
    const auto zapis = [&]() -> std::expected<void, std::error_code> {
        auto f = platforma::soubor::otevri(docasny, platforma::soubor::rezim::zapis);
        if (!f) return std::unexpected(f.error());
        if (auto r = f->zapis(obsah); !r) return r;
        if (auto r = f->naDisk(); !r) return r;
        return f->zavri();
    };
    // A write the system reports done may still be lost (a full network share, a faulty
    // driver); what is on disk is what counts, as for the packages.
    const auto over = [&]() -> std::expected<void, std::string> {
        auto f = platforma::soubor::otevri(docasny, platforma::soubor::rezim::cteni);
        if (!f) return std::unexpected(textChyby(f.error()));
        std::string precteno(obsah.size() + 1, '\0');
        const auto n = f->cti(precteno.data(), precteno.size());
        if (!n) return std::unexpected(textChyby(n.error()));
        if (*n != obsah.size()) {
            const auto velikost = f->velikost();
            return std::unexpected(fmt::format("ověření po zápisu: soubor má {} bajtů místo {}",
                                               velikost ? *velikost : *n, obsah.size()));
        }
        precteno.resize(*n);
        if (precteno != obsah)
            return std::unexpected(
                fmt::format("ověření po zápisu: bajt {} se liší od zapsaného",
                            std::mismatch(precteno.begin(), precteno.end(), obsah.begin()).first -
                                precteno.begin()));
        return {};
    };
    if (auto r = zapis(); !r) return chyba(textChyby(r.error()));
    if (auto r = over(); !r) return chyba(r.error());
    std::error_code bezPrav;
    fs::permissions(platforma::cesta(docasny),
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                        fs::perms::others_read,
                    fs::perm_options::replace, bezPrav);
    if (const std::error_code e = platforma::prejmenuj(docasny, jmeno)) return chyba(textChyby(e));
    const fs::path slozka = soubor.parent_path();
    if (const std::error_code e =
            platforma::slozkuNaDisk(slozka.empty() ? "." : platforma::text(slozka))) {
        // A file whose name may not last goes, as one that could not be written.
        std::error_code smazani;
        fs::remove(soubor, smazani);
        return std::unexpected(textChyby(e));
    }
    return {};
}

}  // namespace prevod
