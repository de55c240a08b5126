// SPDX-License-Identifier: GPL-3.0-or-later
// Finding the SQL server: VARIO's program folder holds a Vario.ini that points to the data
// folder, and the data folder's own Vario.ini names the server.
#include <fstream>
#include <set>
#include <sstream>

#include "platforma.hh"
#include "utf8.hh"
#include "vario_impl.hh"

namespace sql {

using namespace zaklad;

namespace {

constexpr std::string_view nenalezen = "SQL server se nepodařilo najít z Vario.ini";

// Windows-1250 from 0x80 on. Our own table rather than the system's converter: iconv refuses a
// whole file over one of the five bytes the code page leaves undefined, and Windows maps them
// elsewhere; here they become U+FFFD and every system reads the same text.
constexpr char16_t win1250[128] = {
    0x20AC, 0xFFFD, 0x201A, 0xFFFD, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0xFFFD, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,  // 88
    0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0xFFFD, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,  // 98
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,  // A0
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,  // A8
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,  // B8
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,  // C0
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,  // C8
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,  // D0
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,  // D8
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,  // E0
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,  // E8
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,  // F0
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,  // F8
};

std::string zWin1250(std::string_view bajty) {
    std::string text;
    text.reserve(bajty.size());
    for (const char c : bajty) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80)
            text += c;
        else
            pridejUtf8(text, win1250[b - 0x80]);
    }
    return text;
}

bool bilyAscii(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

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
    const std::string prevedeno = zWin1250(bajty);
    const std::string_view text = prevedeno;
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
        .spoj =
            [](std::string_view slozka, std::string_view jmeno) {
                return platforma::text(
                    (platforma::cesta(slozka) / platforma::cesta(jmeno)).lexically_normal());
            },
    });
}

}  // namespace sql
