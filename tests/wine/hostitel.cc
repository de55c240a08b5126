// SPDX-License-Identifier: GPL-3.0-or-later
// hostitel: runs one test program of the Windows build (as "wine test.exe ...") and serves it
// from the Linux side what Wine cannot give it: Linux tools run to completion with their exit
// status, and the sample server with its data. The protocol is in tests/podpora/hostitel.hh.
//   hostitel PROGRAM [ARG...]      exits with PROGRAM's status
// Only a client that knows the random token in HALVIDOR_HOSTITEL is served, so another local
// user cannot make it run commands.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "hostitel.hh"
#include "podpora.hh"
#include "sim_testu.hh"

using namespace zaklad;

namespace {

struct stavHostitele {
    std::string token;
};

using odpoved = std::vector<std::string>;

odpoved chyba(std::string zprava) {
    return {"chyba", std::move(zprava)};
}

odpoved spust(const std::vector<std::string>& argv) {
    if (argv.empty()) return chyba("spust bez programu");
    const podpora::beh b = podpora::spust(argv);
    if (b.status < 0 && b.signal == 0) return chyba(b.chyby);
    return {"ok", std::to_string(b.status), std::to_string(b.signal), b.vystup, b.chyby};
}

odpoved sim(const std::vector<std::string>& p) {
    if (p.size() < 4 || (p.size() - 4) % 4 != 0) return chyba("sim: špatný počet údajů");
    variosim::zadaniDat z;
    z.Firmy = std::atoi(p[0].c_str());
    z.Faktur = std::atoi(p[1].c_str());
    z.Polozek = std::atoi(p[2].c_str());
    z.Seed = std::strtoull(p[3].c_str(), nullptr, 10);
    std::vector<variosim::prihlaseni> dalsi;
    for (std::size_t i = 4; i + 3 < p.size(); i += 4) {
        std::vector<std::string> databaze;
        for (std::size_t z0 = 0; z0 <= p[i + 2].size();) {
            const auto c = std::min(p[i + 2].find(',', z0), p[i + 2].size());
            databaze.push_back(p[i + 2].substr(z0, c - z0));
            z0 = c + 1;
        }
        dalsi.push_back({p[i], p[i + 1], databaze, p[i + 3] == "1"});
    }
    const auto b = simTestu::spust(z, dalsi);
    if (!b) return chyba(b.error());
    return {"ok", std::to_string(b->Port), b->Data.string(), b->Log.string()};
}

odpoved sifrovani(const std::vector<std::string>& p) {
    const int druh = p.size() == 1 ? std::atoi(p[0].c_str()) : -1;
    if (druh < 0 || druh > static_cast<int>(variosim::druhSifrovani::vynucene))
        return chyba("sifrovani: neznámý druh");
    const auto b = simTestu::spustSeSifrovanim(static_cast<variosim::druhSifrovani>(druh));
    if (!b) return chyba(b.error());
    return {"ok", std::to_string(b->Port), b->Data.string(), b->Log.string()};
}

odpoved poruchy(const std::vector<std::string>& zapisy) {
    const auto r = simTestu::nastavPoruchy(zapisy);
    if (!r) return chyba(r.error());
    return {"ok"};
}

odpoved obdobi(const std::vector<std::string>& p) {
    if (p.size() != 3) return chyba("obdobi: špatné údaje");
    const auto s = simTestu::spoctiObdobi(p[0], p[1], p[2]);
    if (!s) return chyba(s.error());
    std::string cisla;
    for (const auto& c : s->Cisla) cisla += c + "\n";
    return {"ok", cisla, std::to_string(s->Polozek), s->Soucet};
}

odpoved vyrid(stavHostitele& h, const std::string& pozadavek) {
    auto p = hostitel::rozbal(pozadavek);
    if (!p || p->size() < 2 || (*p)[0] != h.token) return chyba("neplatný požadavek");
    const std::string prikaz = (*p)[1];
    const std::vector<std::string> argumenty(p->begin() + 2, p->end());
    if (prikaz == "spust") return spust(argumenty);
    if (prikaz == "sim") return sim(argumenty);
    if (prikaz == "sifrovani") return sifrovani(argumenty);
    if (prikaz == "poruchy") return poruchy(argumenty);
    if (prikaz == "obdobi") return obdobi(argumenty);
    return chyba("neznámý příkaz " + prikaz);
}

void obsluz(stavHostitele& h, int spojeni) {
    std::string pozadavek;
    char b[65536];
    // The request has no length of its own here; it ends when the client shuts down its sending
    // side.
    for (ssize_t n; (n = read(spojeni, b, sizeof b)) > 0;)
        pozadavek.append(b, static_cast<std::size_t>(n));
    const std::string data = hostitel::zabal(vyrid(h, pozadavek));
    // write may take only part of the data, so the loop goes on from where it stopped.
    for (std::size_t i = 0; i < data.size();) {
        const ssize_t n = write(spojeni, data.data() + i, data.size() - i);
        if (n <= 0) break;
        i += static_cast<std::size_t>(n);
    }
    close(spojeni);
}

// Runs the test program once, its standard output and error passed on as they come.
podpora::beh spustTest(const std::vector<std::string>& program) {
    // ctest's time-outs end a stuck test well before this limit.
    constexpr auto limit = std::chrono::minutes(30);
    const auto konec = std::chrono::steady_clock::now() + limit;
    podpora::proces test({.argv = program, .chybyDoVystupu = true, .limit = limit});
    std::size_t predano = 0;
    const auto predej = [&](const std::string& v) {
        if (v.size() <= predano) return;
        std::fwrite(v.data() + predano, 1, v.size() - predano, stdout);
        std::fflush(stdout);
        predano = v.size();
    };
    // Past the limit dokonci() kills it.
    while (std::chrono::steady_clock::now() < konec && test.bezi()) {
        predej(test.vystup());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const podpora::beh b = test.dokonci();
    predej(b.vystup);
    return b;
}

bool selhalBezVystupu(const podpora::beh& b) {
    return !b.vyprsel && (b.signal != 0 || b.status != 0) && b.vystup.empty();
}

std::string popisKonce(const podpora::beh& b) {
    if (b.signal != 0) return fmt::format("signál {}", b.signal);
    if (b.status < 0) return b.chyby;
    return fmt::format("status {}", b.status);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("použití: hostitel PROGRAM [ARGUMENT...]\n", stderr);
        return 2;
    }
    stavHostitele h;
    std::random_device nahoda;
    for (int i = 0; i < 4; ++i) h.token += fmt::format("{:08x}", nahoda());

    const int naslouchani = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t d = sizeof a;
    if (naslouchani < 0 || bind(naslouchani, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(naslouchani, 8) != 0 ||
        getsockname(naslouchani, reinterpret_cast<sockaddr*>(&a), &d) != 0) {
        std::perror("hostitel: soket");
        return 1;
    }
    setenv("HALVIDOR_HOSTITEL", fmt::format("{} {}", ntohs(a.sin_port), h.token).c_str(), 1);

    // Requests come one at a time from the single test thread, so one serving thread suffices.
    std::atomic<bool> konec = false;
    std::thread obsluha([&] {
        while (!konec) {
            pollfd p{naslouchani, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            const int s = accept4(naslouchani, nullptr, nullptr, SOCK_CLOEXEC);
            if (s >= 0) obsluz(h, s);
        }
    });
    const std::vector<std::string> program(argv + 1, argv + argc);
    podpora::beh b = spustTest(program);
    // A test program prints its first line as it starts; one that ends abnormally before that
    // was not started by Wine (it has, rarely, under load), and runs again, said so.
    std::string kdo;
    for (const auto& a : program) kdo += (kdo.empty() ? "" : " ") + a;
    for (int pokus = 1; selhalBezVystupu(b); ++pokus) {
        std::fprintf(stderr, "hostitel: %s skončil (%s) a nic nevypsal%s\n", kdo.c_str(),
                     popisKonce(b).c_str(), pokus < 3 ? "; spouštím ho znovu" : "");
        if (pokus == 3) break;
        b = spustTest(program);
    }
    konec = true;
    obsluha.join();
    close(naslouchani);
    simTestu::zastav();
    if (b.status < 0 && b.signal == 0) {
        std::fprintf(stderr, "hostitel: %s\n", b.chyby.c_str());
        return 1;
    }
    return b.signal != 0 ? 128 + b.signal : b.status;
}
