// SPDX-License-Identifier: GPL-3.0-or-later
#include <memory>

#include "podpora.hh"
#include "sim_testu.hh"

using namespace zaklad;

namespace simTestu {

namespace {

std::unique_ptr<variosim::server> server;
bezici stav;

}  // namespace

std::expected<bezici, std::string> spust(const variosim::zadaniDat& zadani,
                                         const std::vector<variosim::prihlaseni>& dalsi) {
    if (server) return stav;
    const auto slozka = podpora::novaSlozka("halvidor-odbc");
    stav.Data = slozka / "data";
    stav.Log = slozka / "dukazy.jsonl";
    if (auto r = variosim::generujData(stav.Data, zadani); !r)
        return std::unexpected(r.error().zprava);
    auto prihlaseni = variosim::vychoziPrihlaseni();
    prihlaseni.insert(prihlaseni.end(), dalsi.begin(), dalsi.end());
    server = std::make_unique<variosim::server>(
        variosim::nastaveni{.Data = stav.Data, .Prihlaseni = prihlaseni, .Log = stav.Log});
    const auto port = server->start();
    if (!port) {
        server.reset();
        return std::unexpected(port.error().zprava);
    }
    stav.Port = *port;
    return stav;
}

std::expected<void, std::string> nastavPoruchy(const std::vector<std::string>& zapisy) {
    if (!server) return std::unexpected("poruchy: server neběží");
    std::vector<variosim::porucha> v;
    for (const auto& z : zapisy) {
        auto p = variosim::ctiPoruchu(z);
        if (!p) return std::unexpected(p.error().zprava);
        v.push_back(*p);
    }
    server->nastavPoruchy(std::move(v));
    return {};
}

std::expected<variosim::souhrnObdobi, std::string> spoctiObdobi(std::string_view databaze,
                                                                std::string_view od,
                                                                std::string_view do_) {
    if (!server) return std::unexpected("obdobi: server neběží");
    auto s = variosim::spoctiObdobi(stav.Data, databaze, od, do_);
    if (!s) return std::unexpected(s.error().zprava);
    return *s;
}

void zastav() {
    server.reset();
    std::error_code e;
    std::filesystem::remove_all(stav.Data.parent_path(), e);
    stav = {};
}

}  // namespace simTestu
