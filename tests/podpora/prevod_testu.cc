// SPDX-License-Identifier: GPL-3.0-or-later
#include "prevod_testu.hh"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "podpora.hh"
#include "souhrn.hh"

using namespace zaklad;

namespace test {

// Helpers that make a summary PDF, read back ZIP, CSV and protocol files, and check the folder
// where exports end up. The largest, prohledniVystup, sorts the folder's entries into groups by
// their names and collects broken rules in poruseni instead of stopping at the first. It tests
// packages with unzip and compares them with the list that radkyProtokolu reads from the protocol.
// With poDalsimBehu set, leftovers that are acceptable just after an interrupted run count as
// violations too.
void tiskniSouhrn(const std::filesystem::path& soubor, const std::vector<std::string>& cisla) {
    zadaniSouhrnu z;
    z.Pisma = vychoziPisma();
    z.Strany = stranyFaktur(cisla, {}, false);
    const auto pdf = souhrnPdf(z);
    if (!pdf) throw std::runtime_error(pdf.error().zprava);
    podpora::zapisSoubor(soubor, *pdf);
}

std::map<std::string, std::string> obsahZipu(const std::filesystem::path& zip) {
    const auto zkouska = podpora::spust({"/usr/bin/unzip", "-tq", zip.string()});
    // A damaged archive fails the test here, but reading goes on, so the returned contents may be
    // incomplete.
    EXPECT_EQ(zkouska.status, 0) << zkouska.vystup << zkouska.chyby;
    std::map<std::string, std::string> obsah;
    for (const auto& jmeno : radky(podpora::spust({"/usr/bin/unzip", "-Z1", zip.string()}).vystup))
        if (!jmeno.empty())
            obsah[jmeno] = podpora::spust({"/usr/bin/unzip", "-p", zip.string(), jmeno}).vystup;
    return obsah;
}

std::vector<std::vector<std::string>> radkyCsv(const std::string& b) {
    std::vector<std::vector<std::string>> v;
    // Skips the three bytes of a UTF-8 byte order mark, if present.
    std::size_t i = b.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    std::vector<std::string> radek;
    while (i < b.size()) {
        // The reader is strict: each field must be quoted. The line "a";"b""c" ended by CR LF
        // gives one row with the fields a and b"c.
        if (b[i] != '"') throw std::runtime_error("pole CSV bez uvozovek");
        std::string pole;
        for (++i; i < b.size(); ++i) {
            if (b[i] != '"') {
                // Separators and line ends inside the quotes are plain text and stay in the field.
                pole += b[i];
            } else if (i + 1 < b.size() && b[i + 1] == '"') {
                pole += '"';
                ++i;
            } else {
                ++i;
                break;
            }
        }
        radek.push_back(std::move(pole));
        // At the end of the text compare finds no match and does not throw, so a last row without
        // CR LF ends in the exception below.
        if (b.compare(i, 1, ";") == 0) {
            ++i;
        } else if (b.compare(i, 2, "\r\n") == 0) {
            i += 2;
            v.push_back(std::move(radek));
            radek.clear();
        } else {
            throw std::runtime_error("pole CSV nekončí ; ani CR LF");
        }
    }
    return v;
}

std::vector<std::string> radky(const std::string& text) {
    std::vector<std::string> v;
    std::size_t z = 0;
    while (z < text.size()) {
        auto k = text.find('\n', z);
        // A last line without a newline still counts, while a final newline adds no empty line:
        // "a\r\nb\n" gives a and b. Empty lines in between are kept.
        if (k == std::string::npos) k = text.size();
        std::string r = text.substr(z, k - z);
        if (!r.empty() && r.back() == '\r') r.pop_back();
        v.push_back(std::move(r));
        z = k + 1;
    }
    return v;
}

std::vector<std::string> radkyProtokolu(const std::filesystem::path& soubor) {
    std::string t = podpora::ctiSoubor(soubor);
    // EXPECT records a failure and goes on, so the caller still gets the lines that can be read.
    EXPECT_TRUE(t.starts_with("\xEF\xBB\xBF"));
    EXPECT_TRUE(t.ends_with("\r\n"));
    if (t.starts_with("\xEF\xBB\xBF")) t.erase(0, 3);
    std::vector<std::string> v;
    std::size_t z = 0;
    while (z < t.size()) {
        const auto k = t.find("\r\n", z);
        // Only CR LF ends a line here, unlike in radky; a tail without it is left out.
        if (k == std::string::npos) break;
        v.push_back(t.substr(z, k - z));
        z = k + 2;
    }
    return v;
}

std::vector<std::filesystem::path> exportniSlozky(const std::filesystem::path& slozka) {
    std::vector<std::filesystem::path> v;
    std::error_code e;
    // With the error code, a folder that cannot be opened gives an empty list instead of an
    // exception.
    for (const auto& p : std::filesystem::directory_iterator(slozka, e)) {
        const std::string jmeno = p.path().filename().string();
        const auto k = jmeno.rfind("_export");
        if (!p.is_directory() || k == std::string::npos) continue;
        // _export, or _export-2, _export-3, … for later runs of the same minute
        const std::string pripona = jmeno.substr(k + 7);
        if (pripona.empty() || (pripona.size() > 1 && pripona[0] == '-' &&
                                pripona.find_first_not_of("0123456789", 1) == std::string::npos))
            v.push_back(p.path());
    }
    // The order is that of the text, so "_export-10" comes before "_export-2".
    std::sort(v.begin(), v.end());
    return v;
}

namespace {

bool konci(const std::string& s, std::string_view k) {
    return s.size() >= k.size() && s.compare(s.size() - k.size(), k.size(), k) == 0;
}

// The same naming rule as in exportniSlozky, applied to a bare name.
bool hotoveJmeno(const std::string& jmeno) {
    const auto k = jmeno.rfind("_export");
    if (k == std::string::npos) return false;
    const std::string pripona = jmeno.substr(k + 7);
    return pripona.empty() || (pripona.size() > 1 && pripona[0] == '-' &&
                               pripona.find_first_not_of("0123456789", 1) == std::string::npos);
}

}  // namespace

stavVystupu prohledniVystup(const std::filesystem::path& vystup,
                            const std::filesystem::path& docasna, bool poDalsimBehu,
                            std::set<std::string>* overene) {
    namespace fs = std::filesystem;
    stavVystupu v;
    const auto porus = [&](const fs::path& p, const std::string& co) {
        v.poruseni.push_back(p.string() + ": " + co);
    };
    const auto zdravy = [&](const fs::path& zip) {
        // Packages that passed in an earlier call are not unpacked again when the caller keeps the
        // same set. Only successes are stored, so a bad package is reported each time.
        if (overene && overene->contains(zip.string())) return;
        const auto z = podpora::spust({"/usr/bin/unzip", "-tq", zip.string()});
        if (z.status != 0)
            porus(zip, "unzip -tq: " + z.vystup + z.chyby);
        else if (overene)
            overene->insert(zip.string());
    };
    std::error_code e;
    for (const auto& polozka : fs::directory_iterator(vystup, e)) {
        const fs::path slozka = polozka.path();
        const std::string jmeno = slozka.filename().string();
        // Where a run was making its work folder, or its marker on the way out of it.
        if (jmeno.starts_with(".") && jmeno.find(".rozpracovano.") != std::string::npos) {
            v.zrody.push_back(slozka);
            if (poDalsimBehu) porus(slozka, "rodící se složka nebo značka přežila další běh");
            continue;
        }
        // symlink_status does not follow links, so a link to a folder is reported as well.
        if (!fs::is_directory(fs::symlink_status(slozka))) {
            porus(slozka, "není složka");
            continue;
        }
        std::vector<std::string> zipy, ostatni;
        bool znacka = false, protokol = false;
        for (const auto& f : fs::directory_iterator(slozka)) {
            const std::string n = f.path().filename().string();
            if (konci(n, ".zip")) {
                zipy.push_back(n);
                // Packages are tested in every folder that gets this far, unfinished ones
                // included.
                zdravy(f.path());
            } else if (n == "protokol.txt") {
                protokol = true;
            } else if (n == "halvidor-proces") {
                znacka = true;
            } else {
                ostatni.push_back(n);
            }
            if (poDalsimBehu && konci(n, ".tmp"))
                porus(f.path(), "dočasný soubor přežil další běh");
        }
        // Directory order is unspecified; sorting makes the comparison with the protocol possible.
        std::sort(zipy.begin(), zipy.end());
        if (hotoveJmeno(jmeno)) {
            v.hotove.push_back(slozka);
            if (znacka) porus(slozka, "hotová složka má značku procesu");
            for (const auto& o : ostatni) porus(slozka / o, "v hotové složce navíc");
            if (!protokol) {
                porus(slozka, "hotová složka bez protokolu");
                continue;
            }
            const auto r = radkyProtokolu(slozka / "protokol.txt");
            if (r.empty() || !r.back().starts_with("Součet pro kontrolu s Variem: "))
                porus(slozka, "protokol nekončí součtem");
            // The heading must carry this folder's full path, so a protocol written for another
            // path does not match.
            const auto hotovo =
                std::find(r.begin(), r.end(), "Hotovo – složka " + slozka.string() + ":");
            std::vector<std::string> uvedene;
            if (hotovo == r.end()) {
                porus(slozka, "protokol neuvádí tuto složku");
            } else {
                for (auto i = hotovo + 1; i != r.end() && i->starts_with("  "); ++i) {
                    // For "  1. a.zip (2)" the dot is at 3 and the bracket's space at 10, so 5
                    // characters from position 5 give "a.zip". Searching for the bracket from the
                    // end keeps names that contain " (" whole.
                    const auto tecka = i->find(". "), zavorka = i->rfind(" (");
                    if (tecka == std::string::npos || zavorka == std::string::npos) break;
                    uvedene.push_back(i->substr(tecka + 2, zavorka - tecka - 2));
                }
            }
            std::vector<std::string> serazene = uvedene;
            std::sort(serazene.begin(), serazene.end());
            // The first test finds missing, extra or repeated packages, the second a list that is
            // not in sorted order.
            if (serazene != zipy || uvedene != serazene)
                porus(slozka, "protokol neuvádí právě balíky složky v pořadí");
            if (zipy.empty()) porus(slozka, "hotová složka bez balíků");
        } else if (konci(jmeno, ".rozpracovano") &&
                   hotoveJmeno(jmeno.substr(0, jmeno.size() - 13))) {
            // The 13 characters cut off above are ".rozpracovano"; what is left must be a valid
            // finished name.
            v.rozpracovane.push_back(slozka);
            // Without the process marker such a folder is accepted even after another run.
            if (poDalsimBehu && znacka)
                porus(slozka, "rozpracovaná složka mrtvého běhu přežila další běh, značka \"" +
                                  podpora::ctiSoubor(slozka / "halvidor-proces") + "\"");
        } else if (jmeno.find("_export") != std::string::npos &&
                   jmeno.find("-neuplne") != std::string::npos) {
            v.neuplne.push_back(slozka);
        } else {
            porus(slozka, "cizí jméno");
        }
    }
    // PDF scratch folders are looked for only after a further run; the message names the files
    // left inside.
    if (poDalsimBehu)
        for (const auto& d : fs::directory_iterator(docasna, e))
            if (d.path().filename().string().starts_with("halvidor-pdf-")) {
                std::string uvnitr;
                for (const auto& f : fs::directory_iterator(d.path(), e))
                    uvnitr += " " + f.path().filename().string();
                porus(d.path(), "odkladiště PDF přežilo další běh:" + uvnitr);
            }
    // Gives callers a stable order; zrody and poruseni stay in the order they were found.
    std::sort(v.hotove.begin(), v.hotove.end());
    std::sort(v.neuplne.begin(), v.neuplne.end());
    std::sort(v.rozpracovane.begin(), v.rozpracovane.end());
    return v;
}

}  // namespace test
