// SPDX-License-Identifier: GPL-3.0-or-later
// The manifest writer: a flat object of strings, numbers, booleans and string arrays.
//
// Manifests are compared byte for byte, so the form is fixed: keys in byte order, two spaces
// per level, "key": value with one blank. Strings escape what HTML would read (<, >, &) and the
// two separators that end a line in JavaScript (U+2028, U+2029). Warnings may carry file names
// that are not valid UTF-8; such bytes become U+FFFD so the manifest is always valid JSON.
#include <fmt/format.h>

#include <algorithm>
#include <iterator>

#include "balik_impl.hh"
#include "utf8.hh"

namespace balik {

using namespace zaklad;
using namespace sql;

namespace {

struct kratkaNahrada {
    char32_t znak;
    std::string_view nahrada;
};
constexpr kratkaNahrada kratkeNahrady[] = {{'"', "\\\""}, {'\\', "\\\\"}, {'\b', "\\b"},
                                           {'\f', "\\f"}, {'\n', "\\n"},  {'\r', "\\r"},
                                           {'\t', "\\t"}};

void pridejRetezec(std::string& vystup, std::string_view s) {
    vystup += '"';
    for (std::size_t i = 0; i < s.size();) {
        char32_t znak;
        const std::size_t delka = znakUtf8(s, i, znak);
        if (delka == 0) {
            vystup += "\xEF\xBF\xBD";  // U+FFFD
            ++i;
            continue;
        }
        const auto kratka = std::ranges::find(kratkeNahrady, znak, &kratkaNahrada::znak);
        if (kratka != std::end(kratkeNahrady))
            vystup += kratka->nahrada;
        else if (znak < 0x20 || znak == '<' || znak == '>' || znak == '&' || znak == 0x2028 ||
                 znak == 0x2029)
            vystup += fmt::format("\\u{:04x}", static_cast<std::uint32_t>(znak));
        else
            vystup.append(s.substr(i, delka));
        i += delka;
    }
    vystup += '"';
}

struct zapisHodnoty {
    std::string& vystup;
    void operator()(const std::string& s) const { pridejRetezec(vystup, s); }
    void operator()(std::int64_t n) const { vystup += std::to_string(n); }
    void operator()(bool b) const { vystup += b ? "true" : "false"; }
    void operator()(const std::vector<std::string>& pole) const {
        if (pole.empty()) {
            vystup += "[]";
            return;
        }
        vystup += "[\n";
        for (std::size_t i = 0; i < pole.size(); ++i) {
            vystup += "    ";
            pridejRetezec(vystup, pole[i]);
            vystup += i + 1 < pole.size() ? ",\n" : "\n";
        }
        vystup += "  ]";
    }
};

}  // namespace

std::string jsonText(const jsonObjekt& objekt) {
    if (objekt.empty()) return "{}";
    std::string vystup = "{\n";
    std::size_t zbyva = objekt.size();
    for (const auto& [klic, hodnota] : objekt) {
        vystup += "  ";
        pridejRetezec(vystup, klic);
        vystup += ": ";
        std::visit(zapisHodnoty{vystup}, hodnota);
        vystup += --zbyva > 0 ? ",\n" : "\n";
    }
    vystup += "}";
    return vystup;
}

}  // namespace balik
