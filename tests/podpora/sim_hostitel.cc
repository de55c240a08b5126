// SPDX-License-Identifier: GPL-3.0-or-later
#include <charconv>

#include "hostitel.hh"
#include "sim_testu.hh"

using namespace zaklad;

namespace simTestu {

// Passes each call to a host process as a list of strings, the first naming the command, and turns
// the strings that come back into the types callers expect. No state is kept here, so it is the
// host that decides what a repeated call does. The host's errors are handed on unchanged, and
// where a reply is read, its count of three fields is checked before any of them is indexed.
std::expected<bezici, std::string> spust(const variosim::zadaniDat& zadani,
                                         const std::vector<variosim::prihlaseni>& dalsi) {
    std::vector<std::string> p{"sim", std::to_string(zadani.Firmy), std::to_string(zadani.Faktur),
                               std::to_string(zadani.Polozek), std::to_string(zadani.Seed)};
    // Each login adds exactly four fields, so the receiver can count them off in fours. Its
    // databases share one field, joined by commas: Data0001 and Data0002 become
    // "Data0001,Data0002", and no databases give an empty field.
    for (const auto& d : dalsi) {
        std::string databaze;
        for (const auto& db : d.Databaze) databaze += (databaze.empty() ? "" : ",") + db;
        p.insert(p.end(), {d.Jmeno, d.Heslo, databaze, d.Registr ? "1" : "0"});
    }
    const auto o = hostitel::zeptejSe(p);
    if (!o) return std::unexpected(o.error());
    if (o->size() != 3) return std::unexpected("sim: neúplná odpověď hostitele");
    bezici b;
    std::from_chars((*o)[0].data(), (*o)[0].data() + (*o)[0].size(), b.Port);
    // The host's files, seen from Windows through Wine's drive Z:.
    b.Data = hostitel::cestaZLinuxu((*o)[1]);
    b.Log = hostitel::cestaZLinuxu((*o)[2]);
    return b;
}

std::expected<bezici, std::string> spustSeSifrovanim(variosim::druhSifrovani sifrovani) {
    // The setting travels as the number of its enumerator, so both sides must be built with the
    // same enumeration.
    const auto o = hostitel::zeptejSe({"sifrovani", std::to_string(static_cast<int>(sifrovani))});
    if (!o) return std::unexpected(o.error());
    if (o->size() != 3) return std::unexpected("sifrovani: neúplná odpověď hostitele");
    bezici b;
    std::from_chars((*o)[0].data(), (*o)[0].data() + (*o)[0].size(), b.Port);
    b.Data = hostitel::cestaZLinuxu((*o)[1]);
    b.Log = hostitel::cestaZLinuxu((*o)[2]);
    return b;
}

std::expected<void, std::string> nastavPoruchy(const std::vector<std::string>& zapisy) {
    std::vector<std::string> p{"poruchy"};
    // Each fault is a field of its own, sent as written without being parsed here; an empty list
    // sends the command alone.
    p.insert(p.end(), zapisy.begin(), zapisy.end());
    const auto o = hostitel::zeptejSe(p);
    if (!o) return std::unexpected(o.error());
    return {};
}

std::expected<variosim::souhrnObdobi, std::string> spoctiObdobi(std::string_view databaze,
                                                                std::string_view od,
                                                                std::string_view do_) {
    const auto o =
        hostitel::zeptejSe({"obdobi", std::string(databaze), std::string(od), std::string(do_)});
    if (!o) return std::unexpected(o.error());
    if (o->size() != 3) return std::unexpected("obdobi: neúplná odpověď hostitele");
    variosim::souhrnObdobi s;
    const std::string& cisla = (*o)[0];
    // The first field holds one number per line: "A\nB" and "A\nB\n" both give A and B, and an
    // empty field gives none. Without a further line feed, konec is npos and substr stops at the
    // end of the text.
    for (std::size_t i = 0; i < cisla.size();) {
        const auto konec = cisla.find('\n', i);
        s.Cisla.push_back(cisla.substr(i, konec - i));
        i = konec == std::string::npos ? cisla.size() : konec + 1;
    }
    s.Polozek = std::stoll((*o)[1]);
    s.Soucet = (*o)[2];
    return s;
}

// The host stops the server when the test program ends.
void zastav() {}

}  // namespace simTestu
