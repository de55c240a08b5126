// SPDX-License-Identifier: GPL-3.0-or-later
// zmensi VSTUP.pdf VÝSTUP.pdf: shrinks the embedded fonts of a whole PDF to the glyphs it shows.
#include <fmt/core.h>

#include <filesystem>
#include <system_error>

#include "pisma.hh"
#include "platforma.hh"
#include "prikazy.hh"

using namespace zaklad;
using namespace pdf;

// The input is read and shrunk in memory before zapisSoubor is called, so a failed read or shrink
// leaves an existing output file as it was.
vysledekPrikazu prikazZmensi(argumenty a) {
    if (a.size() != 2) return spatnePouziti("zadejte vstupní a výstupní PDF");
    const auto pdf = ctiSoubor(a[0]);
    if (!pdf) return selhal(pdf.error());
    // With an error code equivalent does not throw: an output that does not exist yet gives false
    // and the command goes on.
    std::error_code ignoruj;
    if (std::filesystem::equivalent(platforma::cesta(a[0]), platforma::cesta(a[1]), ignoruj))
        return selhal(fmt::format("výstup {} je vstupní soubor", a[1]));
    const auto zmenseno = pdfZmensiData(*pdf, a[0]);
    if (!zmenseno) return selhal(zmenseno.error().zprava);
    // Only a warning; the output is still written and the command succeeds.
    if (!zmenseno->nezmenseno.empty())
        fmt::print("upozornění: písmo nezmenšeno ({})\n", zmenseno->nezmenseno);
    if (auto z = zapisSoubor(a[1], zmenseno->data); !z) return selhal(z.error());
    return {};
}
