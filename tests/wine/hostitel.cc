// SPDX-License-Identifier: GPL-3.0-or-later
// hostitel: runs one test program of the Windows build (as "wine test.exe ...") and serves it
// from the Linux side what Wine cannot give it: Linux tools run to completion with their exit
// status, and the sample server with its data. The protocol is in tests/podpora/hostitel.hh.
//   hostitel PROGRAM [ARG...]      exits with PROGRAM's status
// Only a client that knows the random token in HALVIDOR_HOSTITEL is served, so another local
// user cannot make it run commands.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "hostitel.hh"
#include "variosim.hh"

// Listens on a loopback port, passes the port and a token to the test program through its
// environment, and answers its requests until it ends. Each connection carries one request: obsluz
// reads it whole, vyrid checks the token and picks the command, and the reply is a list of strings
// starting with "ok" or "chyba". The commands share one stavHostitele, which has no lock: main
// fills it before the serving thread starts and touches it again only after joining that thread.
// The sim command must succeed before poruchy and obdobi can work.
extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string cti(const fs::path& p) {
    // A file that cannot be opened reads as an empty string; no error is reported.
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

fs::path novaSlozka(const char* predpona) {
    // mkdtemp replaces the six X characters in place, so it needs a writable string of our own.
    std::string vzor = (fs::temp_directory_path() / fmt::format("{}-XXXXXX", predpona)).string();
    if (!mkdtemp(vzor.data())) {
        std::perror("hostitel: mkdtemp");
        std::exit(1);
    }
    return vzor;
}

// The server pointer stays null until sim has succeeded, and the other commands use it to tell
// whether there is a server. The data and log paths lie inside pracovni, so the server has to go
// before that folder does.
struct stavHostitele {
    std::string token;
    fs::path pracovni;
    std::unique_ptr<variosim::server> server;
    fs::path data, log;
};

using odpoved = std::vector<std::string>;

odpoved chyba(std::string zprava) {
    return {"chyba", std::move(zprava)};
}

// "ok" means that the program was started; its own failure shows only in the status that follows,
// before its output and error text.
odpoved spust(const std::vector<std::string>& argv, const fs::path& pracovni) {
    if (argv.empty()) return chyba("spust bez programu");
    std::vector<char*> a;
    // These pointers lead into the strings of argv, which outlive the call. The list must end with
    // a null pointer.
    for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    // Output goes to files rather than pipes, so a program that writes a lot cannot block while we
    // wait for it. The same two files serve each run and are truncated on opening, which works
    // because requests are handled one at a time.
    const std::string out = pracovni / "out", err = pracovni / "err";
    posix_spawn_file_actions_t akce;
    posix_spawn_file_actions_init(&akce);
    posix_spawn_file_actions_addopen(&akce, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&akce, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&akce, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int r = posix_spawnp(&pid, a[0], &akce, nullptr, a.data(), environ);
    posix_spawn_file_actions_destroy(&akce);
    if (r != 0) return chyba(fmt::format("{} nelze spustit", argv[0]));
    int stav = 0;
    // An exit gives the program's own status, a signal 128 plus its number, as in a shell: signal
    // 9 gives 137. The -1 remains if waiting fails.
    int kod = -1;
    if (waitpid(pid, &stav, 0) == pid)
        kod = WIFEXITED(stav) ? WEXITSTATUS(stav) : 128 + WTERMSIG(stav);
    return {"ok", std::to_string(kod), cti(out), cti(err)};
}

odpoved sim(stavHostitele& h, const std::vector<std::string>& p) {
    // A second call returns the running server and ignores its arguments.
    if (h.server) return {"ok", std::to_string(h.server->port()), h.data, h.log};
    // Four numbers come first, then groups of four, so 4, 8 or 12 arguments pass and 6 do not. The
    // size is tested first because the unsigned subtraction would wrap below four.
    if (p.size() < 4 || (p.size() - 4) % 4 != 0) return chyba("sim: špatný počet údajů");
    variosim::zadaniDat z;
    z.Firmy = std::atoi(p[0].c_str());
    z.Faktur = std::atoi(p[1].c_str());
    z.Polozek = std::atoi(p[2].c_str());
    z.Seed = std::strtoull(p[3].c_str(), nullptr, 10);
    h.data = h.pracovni / "data";
    h.log = h.pracovni / "dukazy.jsonl";
    if (auto r = variosim::generujData(h.data, z); !r) return chyba(r.error().zprava);
    auto prihlaseni = variosim::vychoziPrihlaseni();
    for (std::size_t i = 4; i + 3 < p.size(); i += 4) {
        std::vector<std::string> databaze;
        // Splits at commas, with the end of the text as the last separator. For "a,b" the pieces
        // end at 1 and 3, then z0 is 4 and the loop stops. An empty text gives one empty name.
        for (std::size_t z0 = 0; z0 <= p[i + 2].size();) {
            const auto c = std::min(p[i + 2].find(',', z0), p[i + 2].size());
            databaze.push_back(p[i + 2].substr(z0, c - z0));
            z0 = c + 1;
        }
        prihlaseni.push_back({p[i], p[i + 1], databaze, p[i + 3] == "1"});
    }
    h.server = std::make_unique<variosim::server>(
        variosim::nastaveni{.Data = h.data, .Prihlaseni = prihlaseni, .Log = h.log});
    const auto port = h.server->start();
    if (!port) {
        // Without this reset the next sim would take the server that failed to start for a running
        // one.
        h.server.reset();
        return chyba(port.error().zprava);
    }
    return {"ok", std::to_string(*port), h.data, h.log};
}

odpoved poruchy(stavHostitele& h, const std::vector<std::string>& zapisy) {
    if (!h.server) return chyba("poruchy: server neběží");
    std::vector<variosim::porucha> v;
    // Every entry is parsed before the server is touched, so one bad entry leaves its settings as
    // they were.
    for (const auto& z : zapisy) {
        auto p = variosim::ctiPoruchu(z);
        if (!p) return chyba(p.error().zprava);
        v.push_back(*p);
    }
    h.server->nastavPoruchy(std::move(v));
    return {"ok"};
}

odpoved obdobi(stavHostitele& h, const std::vector<std::string>& p) {
    if (!h.server || p.size() != 3) return chyba("obdobi: server neběží nebo špatné údaje");
    const auto s = variosim::spoctiObdobi(h.data, p[0], p[1], p[2]);
    if (!s) return chyba(s.error().zprava);
    std::string cisla;
    for (const auto& c : s->Cisla) cisla += c + "\n";
    return {"ok", cisla, std::to_string(s->Polozek), s->Soucet};
}

odpoved vyrid(stavHostitele& h, const std::string& pozadavek) {
    auto p = hostitel::rozbal(pozadavek);
    // The order matters: the list must have unpacked and hold two items before the token is
    // compared, and no command runs until the token matches. The size check also makes begin() + 2
    // below valid.
    if (!p || p->size() < 2 || (*p)[0] != h.token) return chyba("neplatný požadavek");
    const std::string prikaz = (*p)[1];
    const std::vector<std::string> argumenty(p->begin() + 2, p->end());
    if (prikaz == "spust") return spust(argumenty, h.pracovni);
    if (prikaz == "sim") return sim(h, argumenty);
    if (prikaz == "poruchy") return poruchy(h, argumenty);
    if (prikaz == "obdobi") return obdobi(h, argumenty);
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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("použití: hostitel PROGRAM [ARGUMENT...]\n", stderr);
        return 2;
    }
    stavHostitele h;
    std::random_device nahoda;
    // Four numbers padded to eight hex digits each always give 32 characters.
    for (int i = 0; i < 4; ++i) h.token += fmt::format("{:08x}", nahoda());
    h.pracovni = novaSlozka("halvidor-hostitel");

    const int naslouchani = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t d = sizeof a;
    // The port in the zeroed address is 0, so the system picks a free one and getsockname reads it
    // back. Listening starts before the program does, so its first connection cannot come too
    // early.
    if (naslouchani < 0 || bind(naslouchani, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(naslouchani, 8) != 0 ||
        getsockname(naslouchani, reinterpret_cast<sockaddr*>(&a), &d) != 0) {
        std::perror("hostitel: soket");
        return 1;
    }
    setenv("HALVIDOR_HOSTITEL", fmt::format("{} {}", ntohs(a.sin_port), h.token).c_str(), 1);

    pid_t dite = 0;
    if (posix_spawnp(&dite, argv[1], nullptr, nullptr, argv + 1, environ) != 0) {
        std::fprintf(stderr, "hostitel: %s nelze spustit\n", argv[1]);
        return 1;
    }
    // Requests come one at a time from the single test thread, so one serving thread suffices.
    std::atomic<bool> konec = false;
    std::thread obsluha([&] {
        while (!konec) {
            // The wait is limited to 100 ms so that the thread notices konec; a plain accept would
            // block with no client left to wake it.
            pollfd p{naslouchani, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            const int s = accept4(naslouchani, nullptr, nullptr, SOCK_CLOEXEC);
            if (s >= 0) obsluz(h, s);
        }
    });
    int stav = 0;
    while (waitpid(dite, &stav, 0) < 0 && errno == EINTR) {
    }
    // The join lets a request in progress finish before the socket, the server and then the folder
    // are removed.
    konec = true;
    obsluha.join();
    close(naslouchani);
    h.server.reset();
    // With an error code remove_all does not throw, so a failed cleanup cannot change the exit
    // status.
    std::error_code e;
    fs::remove_all(h.pracovni, e);
    return WIFEXITED(stav) ? WEXITSTATUS(stav) : 128 + WTERMSIG(stav);
}
