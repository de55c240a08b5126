// SPDX-License-Identifier: GPL-3.0-or-later
// obsah PROUD: every string the decoded content stream shows, one line each: the font's resource
// name, a tab, the string's bytes in lower-case hex.
#include <cstdio>

#include "pdfsplit.hh"
#include "prikazy.hh"

using namespace zaklad;
using namespace pdf;

vysledekPrikazu prikazObsah(argumenty a) {
    if (a.size() != 1) return spatnePouziti("zadejte jeden soubor s obsahem stránky");
    const auto obsah = ctiSoubor(a[0]);
    if (!obsah) return selhal(obsah.error());
    static constexpr char hex[] = "0123456789abcdef";
    std::string vystup;
    pdfCtiObsah(*obsah, [&](std::string_view pismo, std::string_view retezec) {
        vystup.append(pismo);
        vystup.push_back('\t');
        for (const char c : retezec) {
            vystup.push_back(hex[static_cast<unsigned char>(c) >> 4]);
            vystup.push_back(hex[static_cast<unsigned char>(c) & 0xF]);
        }
        vystup.push_back('\n');
    });
    if (std::fwrite(vystup.data(), 1, vystup.size(), stdout) != vystup.size() ||
        std::fflush(stdout) != 0)
        return selhal("zápis na standardní výstup se nezdařil");
    return {};
}
