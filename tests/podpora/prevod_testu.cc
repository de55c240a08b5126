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
    EXPECT_EQ(zkouska.status, 0) << zkouska.vystup << zkouska.chyby;
    std::map<std::string, std::string> obsah;
    for (const auto& jmeno : radky(podpora::spust({"/usr/bin/unzip", "-Z1", zip.string()}).vystup))
        if (!jmeno.empty())
            obsah[jmeno] = podpora::spust({"/usr/bin/unzip", "-p", zip.string(), jmeno}).vystup;
    return obsah;
}

std::vector<std::vector<std::string>> radkyCsv(const std::string& b) {
    std::vector<std::vector<std::string>> v;
    std::size_t i = b.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    std::vector<std::string> radek;
    while (i < b.size()) {
        if (b[i] != '"') throw std::runtime_error("pole CSV bez uvozovek");
        std::string pole;
        for (++i; i < b.size(); ++i) {
            if (b[i] != '"') {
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
    EXPECT_TRUE(t.starts_with("\xEF\xBB\xBF"));
    EXPECT_TRUE(t.ends_with("\r\n"));
    if (t.starts_with("\xEF\xBB\xBF")) t.erase(0, 3);
    std::vector<std::string> v;
    std::size_t z = 0;
    while (z < t.size()) {
        const auto k = t.find("\r\n", z);
        if (k == std::string::npos) break;
        v.push_back(t.substr(z, k - z));
        z = k + 2;
    }
    return v;
}

std::vector<std::filesystem::path> exportniSlozky(const std::filesystem::path& slozka) {
    std::vector<std::filesystem::path> v;
    std::error_code e;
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
    std::sort(v.begin(), v.end());
    return v;
}

}  // namespace test
