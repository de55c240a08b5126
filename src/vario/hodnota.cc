// SPDX-License-Identifier: GPL-3.0-or-later
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "kalendar.hh"
#include "utf8.hh"
#include "vario_impl.hh"

namespace sql {

using namespace zaklad;

namespace {

// The shortest digits that read back as the same value, written out in plain positional
// notation: to_chars finds the digits, the exponent is then spelled with zeros.
template <class T>
std::string kratkeCislo(T v) {
    // Handled first because the steps below need an exponent, and to_chars writes none for NaN or
    // infinity.
    if (!std::isfinite(v)) return std::isnan(v) ? "NaN" : (v < 0 ? "-Inf" : "Inf");
    char b[64];
    // Formatting in T itself keeps a float short: 0.1f gives 0.1, not the longer digits it would
    // show once widened to double.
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
    // atoi takes the exponent's plus sign and leading zeros, so "+03" reads as 3; the std::string
    // copy gives it the terminator it needs.
    const int exponent = std::atoi(std::string(s.substr(e + 1)).c_str());
    // The decimal point belongs behind digit number exponent + 1.
    const int tecka = exponent + 1;
    // 0.00125 arrives as 1.25e-03: digits 125, tecka -2, so two zeros go between "0." and the
    // digits.
    if (tecka <= 0) {
        vysledek += "0.";
        vysledek.append(static_cast<std::size_t>(-tecka), '0');
        vysledek += cislice;
    } else if (static_cast<std::size_t>(tecka) >= cislice.size()) {
        // 1500 arrives as 1.5e+03: digits 15, tecka 4, so two zeros are added and no decimal point
        // is written. Zero also ends here, as a plain 0.
        vysledek += cislice;
        vysledek.append(static_cast<std::size_t>(tecka) - cislice.size(), '0');
    } else {
        // 1234.5 arrives as 1.2345e+03: tecka 4 splits the digits 12345 into 1234 and 5.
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

// Text and bytes in the result still point into v, so v must outlive the view and stay unchanged
// while it is used.
surovaPohled pohled(const surova& v) {
    struct prevod {
        surovaPohled operator()(std::monostate) const { return {}; }
        surovaPohled operator()(std::int64_t i) const { return i; }
        surovaPohled operator()(bool b) const { return b; }
        surovaPohled operator()(float f) const { return f; }
        surovaPohled operator()(double d) const { return d; }
        surovaPohled operator()(const bajty& b) const { return bajtyPohled{b.b}; }
        surovaPohled operator()(const std::string& t) const { return std::string_view(t); }
        surovaPohled operator()(const okamzik& o) const { return o; }
    };
    return std::visit(prevod{}, v);
}

// The reverse of pohled: text and bytes are copied into strings of their own, so the result may
// outlive the buffer behind the view.
surova zPohledu(const surovaPohled& v) {
    struct prevod {
        surova operator()(std::monostate) const { return {}; }
        surova operator()(std::int64_t i) const { return i; }
        surova operator()(bool b) const { return b; }
        surova operator()(float f) const { return f; }
        surova operator()(double d) const { return d; }
        surova operator()(bajtyPohled b) const { return bajty{std::string(b.b)}; }
        surova operator()(std::string_view t) const { return std::string(t); }
        surova operator()(const okamzik& o) const { return o; }
    };
    return std::visit(prevod{}, v);
}

// Replaces whatever kam held, so one string can serve for many values. NULL becomes an empty
// string, which the caller cannot tell from empty text.
void textDo(const surovaPohled& v, std::string& kam) {
    struct prevod {
        std::string& kam;
        void operator()(std::monostate) const { kam.clear(); }
        void operator()(std::int64_t i) const {
            char b[24];
            // The longest 64-bit value, with its sign, takes 20 characters. to_chars adds no
            // terminator, so the end comes from r.ptr.
            const auto r = std::to_chars(b, b + sizeof b, i);
            kam.assign(b, r.ptr);
        }
        void operator()(bool b) const { kam.assign(b ? "1" : "0"); }
        void operator()(float f) const { kam = kratkeCislo(f); }
        void operator()(double d) const { kam = kratkeCislo(d); }
        void operator()(bajtyPohled b) const { kam.assign(orezBile(b.b)); }
        void operator()(std::string_view t) const { kam.assign(orezBile(t)); }
        void operator()(const okamzik& o) const { kam = textCasu(o); }
    };
    std::visit(prevod{kam}, v);
}

std::string hodnota(const surova& v) {
    std::string t;
    textDo(pohled(v), t);
    return t;
}

std::vector<parametr> parametryObdobi(const okamzik& od, const okamzik& do_) {
    // datetime ends with 9999-12-31, so the day after it has no value: that day itself is the
    // bound, which leaves out only invoices dated on it.
    const okamzik posledni = pulnoc(9999, 12, 31);
    // The queries compare with d.Datum < @do, so the bound is the day after the last one wanted:
    // for 2024-12-31 it is 2025-01-01, which keeps invoices carrying a time on that last day.
    const okamzik mez = drive(do_, posledni) ? dalsiDen(do_) : posledni;
    return {{"od", datumParametr(od)}, {"do", datumParametr(mez)}};
}

}  // namespace sql
