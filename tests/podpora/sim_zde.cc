// SPDX-License-Identifier: GPL-3.0-or-later
#include <map>
#include <memory>

#include "podpora.hh"
#include "sim_testu.hh"

using namespace zaklad;

namespace simTestu {

namespace {

// Runs the sample servers inside the test process over one generated data folder. spust has to
// succeed first: it creates the folder and fills the variables below, and until then the functions
// that need a server return an error. Servers with another encryption setting are added on demand
// with the same data and logins. zastav destroys them all and deletes the folder, after which
// spust can begin anew.
std::unique_ptr<variosim::server> server;
bezici stav;
std::vector<variosim::prihlaseni> loginy;
std::map<variosim::druhSifrovani, std::pair<std::unique_ptr<variosim::server>, bezici>> dalsi;

}  // namespace

std::expected<bezici, std::string> spust(const variosim::zadaniDat& zadani,
                                         const std::vector<variosim::prihlaseni>& dalsiLoginy) {
    // The arguments of a later call are ignored; the first successful call fixes the data and the
    // logins.
    if (server) return stav;
    const auto slozka = podpora::novaSlozka("halvidor-odbc");
    stav.Data = slozka / "data";
    stav.Log = slozka / "dukazy.jsonl";
    if (auto r = variosim::generujData(stav.Data, zadani); !r)
        return std::unexpected(r.error().zprava);
    loginy = variosim::vychoziPrihlaseni();
    loginy.insert(loginy.end(), dalsiLoginy.begin(), dalsiLoginy.end());
    server = std::make_unique<variosim::server>(
        variosim::nastaveni{.Data = stav.Data, .Prihlaseni = loginy, .Log = stav.Log});
    const auto port = server->start();
    if (!port) {
        // A non-null `server` means a running one. Left set, it would make the next call return
        // `stav` without a valid port.
        server.reset();
        return std::unexpected(port.error().zprava);
    }
    stav.Port = *port;
    return stav;
}

std::expected<bezici, std::string> spustSeSifrovanim(variosim::druhSifrovani sifrovani) {
    if (!server) return std::unexpected("sifrovani: server neběží");
    if (const auto it = dalsi.find(sifrovani); it != dalsi.end()) return it->second.second;
    // The copy keeps the shared data folder; the log and the port are replaced below.
    bezici b = stav;
    b.Log = stav.Log.parent_path() /
            ("dukazy-" + std::to_string(static_cast<int>(sifrovani)) + ".jsonl");
    auto s = std::make_unique<variosim::server>(variosim::nastaveni{
        .Data = stav.Data, .Prihlaseni = loginy, .Log = b.Log, .Sifrovani = sifrovani});
    const auto port = s->start();
    // Nothing has been stored yet, so a later call with this setting tries again.
    if (!port) return std::unexpected(port.error().zprava);
    b.Port = *port;
    dalsi[sifrovani] = {std::move(s), b};
    return b;
}

std::expected<void, std::string> nastavPoruchy(const std::vector<std::string>& zapisy) {
    if (!server) return std::unexpected("poruchy: server neběží");
    std::vector<variosim::porucha> v;
    // Every entry is parsed before the server is touched, so one bad entry leaves the earlier
    // faults in force. The faults go to the main server, not to those in `dalsi`.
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
    // The servers go before the folder that holds their data and logs.
    dalsi.clear();
    server.reset();
    std::error_code e;
    std::filesystem::remove_all(stav.Data.parent_path(), e);
    stav = {};
}

}  // namespace simTestu
