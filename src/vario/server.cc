// SPDX-License-Identifier: GPL-3.0-or-later
// Finding the SQL server: VARIO's program folder holds a Vario.ini that points to the data
// folder, and the data folder's own Vario.ini names the server.
#include <fstream>
#include <set>
#include <sstream>

#include "platforma.hh"
#include "utf8.hh"
#include "vario_impl.hh"

namespace {

constexpr std::string_view nenalezen = "SQL server se nepodařilo najít z Vario.ini";

bool bilyAscii(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The value of a program-folder line: after the first "=", blanks, then quotes around it and
// backslashes at its end removed.
std::string hodnotaRadku(std::string_view radek) {
    std::string_view h = orezBile(radek.substr(radek.find('=') + 1));
    while (!h.empty() && h.front() == '"') h.remove_prefix(1);
    while (!h.empty() && h.back() == '"') h.remove_suffix(1);
    while (!h.empty() && h.back() == '\\') h.remove_suffix(1);
    return std::string(h);
}

// A network path, or a path on a drive (a bare "C:" root is not a data folder).
bool jeDatovaSlozka(std::string_view h) {
    return h.starts_with("\\\\") || (h.size() >= 3 && h[1] == ':');
}

// The value of the first line of the form "server = value" (key in any letter case).
std::optional<std::string> serverZRadky(std::string_view r) {
    std::size_t i = 0;
    while (i < r.size() && bilyAscii(r[i])) ++i;
    constexpr std::string_view klic = "server";
    if (r.size() - i < klic.size()) return std::nullopt;
    for (char k : klic) {
        const char c = r[i++];
        if (c != k && c != k - 32) return std::nullopt;
    }
    while (i < r.size() && bilyAscii(r[i])) ++i;
    if (i >= r.size() || r[i] != '=') return std::nullopt;
    const std::string_view zbytek = r.substr(i + 1);
    if (zbytek.empty()) return std::nullopt;
    return std::string(orezBile(zbytek));
}

}  // namespace

std::vector<std::string> radkyWin1250(std::string_view bajty) {
    const std::optional<std::string> prevedeno = platforma::zWin1250(bajty);
    const std::string_view text = prevedeno ? std::string_view(*prevedeno) : bajty;
    std::vector<std::string> radky;
    std::size_t zacatek = 0;
    while (zacatek < text.size()) {
        std::size_t konec = text.find('\n', zacatek);
        const bool posledni = konec == std::string_view::npos;
        if (posledni) konec = text.size();
        std::string_view radek = text.substr(zacatek, konec - zacatek);
        // A line this long is no configuration line; what came before it is kept.
        if (radek.size() > 64 * 1024) break;
        if (radek.ends_with('\r')) radek.remove_suffix(1);
        radky.emplace_back(radek);
        zacatek = konec + 1;
    }
    return radky;
}

std::expected<std::vector<std::string>, selhani> ctiWin1250(const std::string& cesta) {
    std::ifstream f(platforma::cesta(cesta), std::ios::binary);
    if (!f) return std::unexpected(selhani{"open " + cesta + ": soubor nelze otevřít"});
    std::ostringstream obsah;
    obsah << f.rdbuf();
    if (f.bad()) return std::unexpected(selhani{"read " + cesta + ": soubor nelze přečíst"});
    return radkyWin1250(obsah.str());
}

std::vector<std::string> programFiles() {
    std::vector<std::string> slozky;
    for (const char* promenna : {"ProgramW6432", "ProgramFiles", "ProgramFiles(x86)"})
        if (auto h = platforma::promenna(promenna); h && !h->empty()) slozky.push_back(*h);
    slozky.push_back("C:\\Program Files");
    slozky.push_back("C:\\Program Files (x86)");
    return slozky;
}

std::expected<nalezenyServer, selhani> najdiServerV(const prostrediIni& p) {
    std::set<std::string> zkousene;
    for (const auto& slozka : p.slozky) {
        const std::string ini = p.spoj(p.spoj(slozka, "Vario"), "Vario.ini");
        if (!zkousene.insert(malaPismena(ini)).second) continue;
        const auto radky = p.cti(ini);
        if (!radky) continue;
        for (const auto& radek : *radky) {
            if (radek.find('=') == std::string::npos) continue;
            const std::string data = hodnotaRadku(radek);
            if (!jeDatovaSlozka(data)) continue;
            const auto radkyDat = p.cti(p.spoj(data, "Vario.ini"));
            if (!radkyDat) continue;
            for (const auto& r : *radkyDat) {
                const auto server = serverZRadky(r);
                if (!server) continue;
                // An empty value names no server; the search goes on rather than ending with
                // a server that cannot be reached.
                if (server->empty()) break;
                return nalezenyServer{*server, ini};
            }
        }
    }
    return std::unexpected(selhani{std::string(nenalezen)});
}

std::expected<nalezenyServer, selhani> najdiServer() {
    return najdiServerV(prostrediIni{
        .slozky = programFiles(),
        .cti = ctiWin1250,
        .spoj = [](std::string_view slozka, std::string_view jmeno) {
            return platforma::text((platforma::cesta(slozka) / platforma::cesta(jmeno))
                                       .lexically_normal());
        },
    });
}
