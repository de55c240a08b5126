// SPDX-License-Identifier: GPL-3.0-or-later
#include "volby.hh"

#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "utf8.hh"

namespace aplikace {

using namespace zaklad;
using namespace prevod;

namespace {

// Turns the argument list into a filled `volby`, a help request or a message saying why the
// command line cannot be used, and builds the usage listing from the same table. ctiVolby looks
// each name up in volbyProgramu; the entry's `druh` decides whether a value is required, and
// comparisons by name then pick the field to fill. A new option therefore needs both a table row
// and a branch in ctiVolby: without the branch a text value would be accepted and dropped, and a
// new switch would set `konzole`.
enum class druh { text, seznam, prepinac, cislo };

struct volba {
    std::string_view jmeno;
    druh typ;
    std::string_view napoveda;
};

// In the order of the usage listing.
constexpr volba volbyProgramu[] = {
    {"server", druh::text, "SQL server Varia (jinak z Vario.ini), např. SERVER\\SQLVARIO"},
    {"databaze", druh::text, "databáze firmy, např. Data0001"},
    {"od", druh::text, "od data vystavení (rrrr-mm-dd)"},
    {"do", druh::text, "do data vystavení (rrrr-mm-dd)"},
    {"pdf", druh::seznam, "souhrnné PDF faktur z Varia (lze opakovat, nebo složka)"},
    {"bezpdf", druh::prepinac, "jen data, na PDF se neptat"},
    {"vystup", druh::text, "složka, ve které vznikne RRRRMMDD_HHMM_export (výchozí složka exe)"},
    {"max", druh::cislo, "největší velikost jednoho ZIPu v MB (limit nahrávání na portálu)"},
    {"uzivatel", druh::text, "SQL účet (jinak účet Windows); heslo se zeptá"},
    {"konzole", druh::prepinac, "průvodce v příkazové řádce místo okna"},
};

const volba* najdi(std::string_view jmeno) {
    for (const auto& v : volbyProgramu)
        if (v.jmeno == jmeno) return &v;
    return nullptr;
}

// Matches a fixed set of spellings exactly, so "tRUE", "yes" or an empty text gives nullopt, which
// ctiVolby reports as an error.
std::optional<bool> prepinac(std::string_view t) {
    for (std::string_view a : {"1", "t", "T", "true", "TRUE", "True"})
        if (t == a) return true;
    for (std::string_view n : {"0", "f", "F", "false", "FALSE", "False"})
        if (t == n) return false;
    return std::nullopt;
}

// A decimal number with a point, optionally with an exponent: 7, 2.5, -3, .5, 1e1. A decimal
// comma, "inf" and "nan" are refused: no package size follows from them.
std::optional<double> cislo(std::string_view t) {
    // std::from_chars takes no leading plus, so one is removed here: "+7" reads as 7, while "++7"
    // and "+-7" are refused.
    const bool plus = !t.empty() && t.front() == '+';
    if (plus) t.remove_prefix(1);
    if (t.empty() || t.front() == '+' || (plus && t.front() == '-')) return std::nullopt;
    // Must run before from_chars, which would itself accept "inf" and "nan"; their letters stop
    // here.
    for (char c : t)
        if (!(c >= '0' && c <= '9') && c != '.' && c != '-' && c != 'e' && c != 'E' && c != '+')
            return std::nullopt;
    double v = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
    // The end-pointer check refuses leftovers: "1e" parses as 1 and stops at the "e", "2.5.1"
    // stops at the second point. A value too large for a double, such as 1e999, fails through
    // `ec`.
    if (r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

}  // namespace

std::variant<volby, zadostONapovedu, chybnyPrikaz> ctiVolby(const std::vector<std::string>& a) {
    volby v;
    std::size_t i = 0;
    while (i < a.size()) {
        const std::string_view arg = a[i];
        // An empty argument or a lone "-" also ends the options; `i` stays on it, so it becomes
        // the first trailing path.
        if (arg.size() < 2 || arg[0] != '-') break;
        std::size_t pomlcek = 1;
        if (arg[1] == '-') {
            if (arg.size() == 2) {
                ++i;
                break;
            }
            pomlcek = 2;
        }
        std::string_view jmeno = arg.substr(pomlcek);
        if (jmeno.empty() || jmeno[0] == '-' || jmeno[0] == '=')
            return chybnyPrikaz{fmt::format("chybný zápis volby: {}", arg)};
        // From here `i` points at the argument after the option, which is where a separate value
        // is taken from.
        ++i;
        std::optional<std::string_view> hodnota;
        // Splits at the first "=", so the value may itself contain "=". With "-od=" the value is
        // empty but present, so the next argument is not consumed.
        if (const auto rovna = jmeno.find('='); rovna != std::string_view::npos) {
            hodnota = jmeno.substr(rovna + 1);
            jmeno = jmeno.substr(0, rovna);
        }
        if (jmeno == "h" || jmeno == "help") return zadostONapovedu{};
        const volba* o = najdi(jmeno);
        if (!o) return chybnyPrikaz{fmt::format("neznámá volba: -{}", jmeno)};

        // A switch takes a value only through "=". In "-bezpdf false" the word "false" ends the
        // parsing and becomes a PDF path.
        if (o->typ == druh::prepinac) {
            bool zapnuto = true;
            if (hodnota) {
                const auto b = prepinac(*hodnota);
                if (!b)
                    return chybnyPrikaz{
                        fmt::format("neplatná hodnota {} u volby -{}: čekám true "
                                    "nebo false",
                                    uvozovky(*hodnota), jmeno)};
                zapnuto = *b;
            }
            (jmeno == "bezpdf" ? v.bezpdf : v.konzole) = zapnuto;
            continue;
        }
        // The next argument is taken whatever it looks like: "-server -od" sets the server to
        // "-od".
        if (!hodnota) {
            if (i >= a.size()) return chybnyPrikaz{fmt::format("volbě -{} chybí hodnota", jmeno)};
            hodnota = a[i++];
        }
        const std::string h(*hodnota);
        if (jmeno == "server")
            v.server = h;
        else if (jmeno == "databaze")
            v.databaze = h;
        else if (jmeno == "od")
            v.od = h;
        else if (jmeno == "do")
            v.do_ = h;
        else if (jmeno == "pdf")
            v.pdf.push_back(h);
        else if (jmeno == "vystup")
            v.vystup = h;
        else if (jmeno == "uzivatel")
            v.uzivatel = h;
        else if (jmeno == "max") {
            const auto c = cislo(h);
            if (!c)
                return chybnyPrikaz{
                    fmt::format("neplatná hodnota {} u volby -max: čekám číslo "
                                "s desetinnou tečkou, např. 7 nebo 2.5",
                                uvozovky(h))};
            v.max = *c;
        }
    }
    // With no arguments left, `i` equals a.size() and nothing is appended.
    v.pdf.insert(v.pdf.end(), a.begin() + static_cast<std::ptrdiff_t>(i), a.end());
    return v;
}

std::string pouziti() {
    std::string t = "použití: halvidor [volby] [PDF…]\n";
    for (const auto& o : volbyProgramu) {
        std::string_view hodnota;
        switch (o.typ) {
            case druh::text:
                hodnota = " text";
                break;
            case druh::seznam:
                hodnota = " cesta";
                break;
            case druh::cislo:
                hodnota = " číslo";
                break;
            case druh::prepinac:
                break;
        }
        t += fmt::format("  -{}{}\n        {}{}\n", o.jmeno, hodnota, o.napoveda,
                         o.typ == druh::cislo ? fmt::format(" (výchozí {})", vychoziMaxMB) : "");
    }
    t += "Volby lze psát s jednou i dvěma pomlčkami, hodnotu za mezerou nebo za „=“.\n"
         "Bez -konzole a bez -databaze se otevře okno.\n";
    return t;
}

}  // namespace aplikace
