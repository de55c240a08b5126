// SPDX-License-Identifier: GPL-3.0-or-later
// Dates typed by the user, amounts and lists in Czech form.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "kalendar.hh"
#include "prevod.hh"
#include "utf8.hh"

namespace prevod {

using namespace zaklad;
using namespace sql;
using namespace balik;
using namespace pdf;

namespace {

// Reads exactly `n` ASCII digits at `i`; moves `i` behind them.
bool cislice(std::string_view s, std::size_t& i, std::size_t n, int& hodnota) {
    // The value and the position are written only after all `n` characters prove to be digits, so
    // a failed read leaves both as they were.
    if (i + n > s.size()) return false;
    int v = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const char c = s[i + k];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    hodnota = v;
    i += n;
    return true;
}

// One or two digits, taking the second when there is one.
bool jednaNeboDve(std::string_view s, std::size_t& i, int& hodnota) {
    // The second digit is taken greedily: in "123." this reads 12, and the caller's `znak` then
    // fails on the 3 where it wants a point.
    if (i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '9') return cislice(s, i, 2, hodnota);
    return cislice(s, i, 1, hodnota);
}

bool znak(std::string_view s, std::size_t& i, char c) {
    if (i >= s.size() || s[i] != c) return false;
    ++i;
    return true;
}

using tvar = bool (*)(std::string_view, int&, int&, int&);

// Indexed by month minus one, so the month must be known to lie in 1 to 12 before the lookup.
constexpr std::string_view mesice[] = {"leden",  "únor",   "březen",   "duben",
                                       "květen", "červen", "červenec", "srpen",
                                       "září",   "říjen",  "listopad", "prosinec"};

// Month and day need both digits here, so "2024-3-5" does not match. The last test refuses text
// left after the day. A failed match may already have set some of the outputs.
bool tvarIso(std::string_view s, int& r, int& m, int& d) {
    std::size_t i = 0;
    return cislice(s, i, 4, r) && znak(s, i, '-') && cislice(s, i, 2, m) && znak(s, i, '-') &&
           cislice(s, i, 2, d) && i == s.size();
}

// 5.3.2024 and 05.03.2024 alike: a second digit is taken whenever there is one.
bool tvarTecky(std::string_view s, int& r, int& m, int& d) {
    std::size_t i = 0;
    return jednaNeboDve(s, i, d) && znak(s, i, '.') && jednaNeboDve(s, i, m) && znak(s, i, '.') &&
           cislice(s, i, 4, r) && i == s.size();
}

bool tvarOsmiCislic(std::string_view s, int& r, int& m, int& d) {
    std::size_t i = 0;
    return cislice(s, i, 4, r) && cislice(s, i, 2, m) && cislice(s, i, 2, d) && i == s.size();
}

}  // namespace

// Spaces inside the text are dropped too, so "5. 3. 2024" is read as "5.3.2024".
std::expected<okamzik, selhani> ctiDatum(std::string_view text) {
    std::string s;
    for (char c : orezBile(text))
        if (c != ' ') s += c;
    // No text fits two of these: one needs hyphens, one needs points and one takes digits alone.
    // Their order therefore does not change the result.
    static constexpr tvar tvary[] = {tvarIso, tvarTecky, tvarOsmiCislic};
    std::optional<std::array<int, 3>> neexistujici;
    for (tvar t : tvary) {
        // Fresh for each form, since a form that fails halfway leaves its partial values behind.
        int r = 0, m = 0, d = 0;
        if (!t(s, r, m, d)) continue;
        if (platneDatum(r, m, d)) return pulnoc(r, m, d);
        if (!neexistujici) neexistujici = std::array{r, m, d};
    }
    // Read in a good form, the date is no mistake of form: "zadejte d.m.rrrr" would send the
    // user after the wrong thing.
    if (neexistujici) {
        const auto [r, m, d] = *neexistujici;
        // The month is tested first because the other branch looks up `mesice[m - 1]`. With
        // 31.2.2024 that lookup is `mesice[1]`, and the message names únor.
        return std::unexpected(selhani{
            m < 1 || m > 12 ? fmt::format("datum {}. {}. {} neexistuje – měsíc je 1 až 12", d, m, r)
                            : fmt::format("datum {}. {}. {} neexistuje – {} {} má {} dní", d, m, r,
                                          mesice[m - 1], r, dnuVMesici(r, m))});
    }
    return std::unexpected(
        selhani{fmt::format("datum {} – zadejte d.m.rrrr nebo rrrr-mm-dd", uvozovky(s))});
}

// Works on the text alone, without going through a number, so no digit is rounded: "-1234567.50"
// becomes "-1 234 567,50".
std::string cz(std::string_view castka) {
    std::string vysledek;
    const bool minus = castka.starts_with('-');
    if (minus) castka.remove_prefix(1);
    const std::size_t tecka = castka.find('.');
    const std::string_view cela = castka.substr(0, tecka);
    const std::string_view desetiny =
        tecka == std::string_view::npos ? std::string_view{} : castka.substr(tecka + 1);
    // The sign stays out of the grouping; counted as a character, it would turn "-123" into "-
    // 123".
    if (minus) vysledek += '-';
    // Grouped by characters; a byte that is not UTF-8 counts as one.
    std::vector<std::string_view> znaky;
    for (std::size_t i = 0; i < cela.size();) {
        char32_t z;
        // At least one byte is taken each time, or a zero length would keep the loop in place
        // forever.
        const std::size_t n = std::max<std::size_t>(znakUtf8(cela, i, z), 1);
        znaky.push_back(cela.substr(i, n));
        i += n;
    }
    for (std::size_t i = 0; i < znaky.size(); ++i) {
        // A space goes where the characters left are a multiple of three: of the seven in 1234567,
        // before index 1 (six left) and index 4 (three left).
        if (i > 0 && (znaky.size() - i) % 3 == 0) vysledek += ' ';
        vysledek += znaky[i];
    }
    // Without decimals no comma is written, so "12" and "12." both give "12".
    if (!desetiny.empty()) {
        vysledek += ',';
        vysledek += desetiny;
    }
    return vysledek;
}

std::string textPrubehu(std::string_view jmeno, fazePrevodu faze, std::int64_t hotovo,
                        std::int64_t celkem) {
    // A file's name is outside text: the status line must stay one line.
    const std::string soubor = viditelne(jmeno);
    switch (faze) {
        case fazePrevodu::pripojeni:
            return fmt::format("Připojuji se k databázi {}…", soubor);
        case fazePrevodu::faktury:
            return "Čtu faktury ze serveru…";
        case fazePrevodu::polozky:
            return "Čtu položky faktur ze serveru…";
        case fazePrevodu::baliky: {
            // One decimal with a comma: 1572864 bytes give "1,5".
            const auto mb = [](std::int64_t b) {
                return cz(fmt::format("{:.1f}", static_cast<double>(b) / 1048576.0));
            };
            return fmt::format("{}{}zapisuji {} z {} MB", soubor, soubor.empty() ? "" : ": ",
                               mb(hotovo), mb(celkem));
        }
        // These two share the return below the switch, which differs only in the verb and counts
        // in plain units rather than MB.
        case fazePrevodu::text:
        case fazePrevodu::rez:
            break;
    }
    return fmt::format("{}{}{} {} z {}", soubor, soubor.empty() ? "" : ": ",
                       faze == fazePrevodu::text ? "čtu text strany" : "vyřezávám strany", hotovo,
                       celkem);
}

// With a limit of 2, the list a, b, c, d gives "a, b … a dalších 2"; an empty list gives an empty
// text.
std::string zkrat(const std::vector<std::string>& seznam, std::size_t limit) {
    const std::size_t n = std::min(seznam.size(), limit);
    std::string vysledek;
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) vysledek += ", ";
        vysledek += seznam[i];
    }
    if (seznam.size() > limit) vysledek += fmt::format(" … a dalších {}", seznam.size() - limit);
    return vysledek;
}

}  // namespace prevod
