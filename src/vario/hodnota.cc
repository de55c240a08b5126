// SPDX-License-Identifier: GPL-3.0-or-later
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "kalendar.hh"
#include "utf8.hh"
#include "vario.hh"

namespace {

// The shortest digits that read back as the same value, written out in plain positional
// notation: to_chars finds the digits, the exponent is then spelled with zeros.
template <class T>
std::string kratkeCislo(T v) {
    if (!std::isfinite(v)) return std::isnan(v) ? "NaN" : (v < 0 ? "-Inf" : "Inf");
    char b[64];
    const auto r = std::to_chars(b, b + sizeof b, v, std::chars_format::scientific);
    std::string_view s(b, static_cast<std::size_t>(r.ptr - b));
    std::string vysledek;
    if (s.front() == '-') {
        vysledek = "-";
        s.remove_prefix(1);
    }
    const std::size_t e = s.find('e');
    std::string cislice;
    for (char c : s.substr(0, e))
        if (c != '.') cislice += c;
    const int exponent = std::atoi(std::string(s.substr(e + 1)).c_str());
    // The decimal point belongs behind digit number exponent + 1.
    const int tecka = exponent + 1;
    if (tecka <= 0) {
        vysledek += "0.";
        vysledek.append(static_cast<std::size_t>(-tecka), '0');
        vysledek += cislice;
    } else if (static_cast<std::size_t>(tecka) >= cislice.size()) {
        vysledek += cislice;
        vysledek.append(static_cast<std::size_t>(tecka) - cislice.size(), '0');
    } else {
        vysledek += cislice.substr(0, static_cast<std::size_t>(tecka));
        vysledek += '.';
        vysledek += cislice.substr(static_cast<std::size_t>(tecka));
    }
    return vysledek;
}

// Dates up to 1900 are VARIO's "no date" (and time-only values arrive on year 1).
std::string textCasu(const okamzik& o) {
    if (o.rok <= 1900) return {};
    if (o.hodina == 0 && o.minuta == 0 && o.sekunda == 0 && o.nanosekunda == 0) return datumIso(o);
    return datumCasIso(o);
}

}  // namespace

std::string hodnota(const surova& v) {
    struct prevod {
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(std::int64_t i) const { return std::to_string(i); }
        std::string operator()(bool b) const { return b ? "1" : "0"; }
        std::string operator()(float f) const { return kratkeCislo(f); }
        std::string operator()(double d) const { return kratkeCislo(d); }
        std::string operator()(const bajty& b) const { return std::string(orezBile(b.b)); }
        std::string operator()(const std::string& t) const { return std::string(orezBile(t)); }
        std::string operator()(const okamzik& o) const { return textCasu(o); }
    };
    return std::visit(prevod{}, v);
}

radekSurovy::radekSurovy(std::shared_ptr<const index> sloupce, std::vector<surova> hodnoty)
    : sloupce_(std::move(sloupce)), hodnoty_(std::move(hodnoty)) {}

const surova& radekSurovy::operator[](std::string_view sloupec) const {
    static const surova nic;
    if (!sloupce_) return nic;
    const auto it = sloupce_->find(std::string(sloupec));
    if (it == sloupce_->end() || it->second >= hodnoty_.size()) return nic;
    return hodnoty_[it->second];
}

tabulka::tabulka(std::vector<std::string> sloupce)
    : Sloupce(std::move(sloupce)), index_(std::make_shared<radekSurovy::index>()) {
    for (std::size_t i = 0; i < Sloupce.size(); ++i) (*index_)[Sloupce[i]] = i;
}

void tabulka::pridejRadek(std::vector<surova> hodnoty) {
    hodnoty.resize(Sloupce.size());
    Surove.emplace_back(index_, std::move(hodnoty));
}

std::vector<std::string> radekTextu::texty() const {
    std::vector<std::string> v;
    v.reserve(n_);
    for (std::size_t j = 0; j < n_; ++j) v.push_back((*this)[j]);
    return v;
}

std::vector<parametr> parametryObdobi(const okamzik& od, const okamzik& do_) {
    return {{"od", datumParametr(od)}, {"do", datumParametr(dalsiDen(do_))}};
}
