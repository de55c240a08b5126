// SPDX-License-Identifier: GPL-3.0-or-later
// Child processes on POSIX. posix_spawn gives the program files of a scratch folder as its
// standard input, output and error: a pipe would need a reader for each and could stall a
// program that writes much. A terminal is a pseudo-terminal from forkpty, whose output the
// test's own thread reads while it answers the dialogue; between fork and exec the child makes
// only async-signal-safe calls, as the test process has threads (the sample server's).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "podpora.hh"

extern char** environ;

namespace podpora {

namespace fs = std::filesystem;
using hodiny = std::chrono::steady_clock;
using namespace std::chrono_literals;

fs::path novaSlozka(std::string_view predpona) {
    std::string vzor = (fs::temp_directory_path() / (std::string(predpona) + "-XXXXXX")).string();
    if (!mkdtemp(vzor.data())) throw std::runtime_error("mkdtemp " + vzor);
    return vzor;
}

void nastavPromennou(const std::string& jmeno, const std::optional<std::string>& hodnota) {
    if (hodnota)
        setenv(jmeno.c_str(), hodnota->c_str(), 1);
    else
        unsetenv(jmeno.c_str());
}

namespace {

std::vector<char*> ukazatele(std::vector<std::string>& texty) {
    std::vector<char*> v;
    for (auto& t : texty) v.push_back(t.data());
    v.push_back(nullptr);
    return v;
}

// The test's environment with `zmeny` put over it.
std::vector<std::string> prostrediS(
    const std::map<std::string, std::optional<std::string>>& zmeny) {
    std::vector<std::string> v;
    for (char** e = environ; *e; ++e) {
        const std::string s = *e;
        if (!zmeny.contains(s.substr(0, s.find('=')))) v.push_back(s);
    }
    for (const auto& [jmeno, hodnota] : zmeny)
        if (hodnota) v.push_back(jmeno + "=" + *hodnota);
    return v;
}

// A name without a slash is looked up along the PATH of the program's own environment.
std::string najdiProgram(const std::string& jmeno, const std::vector<std::string>& prostredi) {
    if (jmeno.find('/') != std::string::npos) return jmeno;
    std::string cesta = "/usr/bin:/bin";
    for (const auto& p : prostredi)
        if (p.starts_with("PATH=")) cesta = p.substr(5);
    for (std::size_t z = 0; z <= cesta.size();) {
        const std::size_t k = std::min(cesta.find(':', z), cesta.size());
        const std::string kandidat = cesta.substr(z, k - z) + "/" + jmeno;
        std::error_code e;
        if (k > z && access(kandidat.c_str(), X_OK) == 0 && !fs::is_directory(kandidat, e))
            return kandidat;
        z = k + 1;
    }
    return jmeno;
}

std::string ctiPokudJe(const fs::path& p) {
    std::error_code e;
    return fs::exists(p, e) ? ctiSoubor(p) : std::string();
}

}  // namespace

struct proces::stav {
    pid_t pid = -1;
    fs::path slozka;  // vstup, vystup, chyby; none on a terminal or with inherited streams
    bool naTerminalu = false;
    int terminal = -1;  // the master side, while open
    std::vector<krok> dialog;
    std::size_t dalsiKrok = 0, hledejOd = 0;
    std::string obrazovka;
    std::chrono::seconds limit{};
    hodiny::time_point konec;
    bool skoncil = false;
    int w = 0;  // as waitpid gave it
    std::optional<beh> vysledek;

    // Reaps the program if it has ended; true then.
    bool sklid(bool cekat) {
        if (skoncil) return true;
        for (;;) {
            const pid_t r = waitpid(pid, &w, cekat ? 0 : WNOHANG);
            if (r == 0) return false;
            if (r < 0 && errno == EINTR) continue;
            skoncil = true;
            if (r < 0) w = -1;
            return true;
        }
    }

    // Reads what the terminal shows within `ms` and types the answers whose question has
    // appeared. The number of bytes read; -1 once the terminal is closed.
    int ctiTerminal(int ms) {
        if (terminal < 0) return -1;
        pollfd p{terminal, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return 0;
        char b[4096];
        const ssize_t n = read(terminal, b, sizeof b);
        if (n <= 0) {  // EIO: every holder of the terminal's other side has closed it
            close(terminal);
            terminal = -1;
            return -1;
        }
        obrazovka.append(b, static_cast<std::size_t>(n));
        while (dalsiKrok < dialog.size()) {
            const auto k = obrazovka.find(dialog[dalsiKrok].vyzva, hledejOd);
            if (k == std::string::npos) break;
            hledejOd = k + dialog[dalsiKrok].vyzva.size();
            const std::string radek = dialog[dalsiKrok].odpoved + "\n";
            if (write(terminal, radek.data(), radek.size()) < 0) break;
            ++dalsiKrok;
        }
        return static_cast<int>(n);
    }
};

proces::proces(const zadani& z) : s_(std::make_unique<stav>()) {
    s_->limit = z.limit;
    s_->konec = hodiny::now() + z.limit;
    if (z.argv.empty()) {
        s_->vysledek = beh{.chyby = "není co spustit"};
        return;
    }
    std::vector<std::string> argumenty = z.argv;
    std::vector<std::string> prostredi = prostrediS(z.prostredi);
    const std::string program = najdiProgram(argumenty[0], prostredi);
    auto pa = ukazatele(argumenty);
    auto pe = ukazatele(prostredi);

    if (z.terminal) {
        s_->naTerminalu = true;
        s_->dialog = *z.terminal;
        const pid_t pid = forkpty(&s_->terminal, nullptr, nullptr, nullptr);
        if (pid < 0) {
            s_->vysledek = beh{.chyby = std::string("forkpty: ") + std::strerror(errno)};
            return;
        }
        if (pid == 0) {
            execve(program.c_str(), pa.data(), pe.data());
            _exit(127);
        }
        s_->pid = pid;
        return;
    }

    posix_spawn_file_actions_t akce;
    posix_spawn_file_actions_init(&akce);
    std::string vstup, vystup, chyby;
    if (!z.zdedeneVystupy) {
        s_->slozka = novaSlozka("halvidor-beh");
        vstup = s_->slozka / "vstup";
        vystup = s_->slozka / "vystup";
        chyby = s_->slozka / "chyby";
        zapisSoubor(vstup, z.vstup);
        posix_spawn_file_actions_addopen(&akce, 0, vstup.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&akce, 1, vystup.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        if (z.chybyDoVystupu)
            posix_spawn_file_actions_adddup2(&akce, 1, 2);
        else
            posix_spawn_file_actions_addopen(&akce, 2, chyby.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0600);
    }
    pid_t pid = -1;
    const int e = posix_spawn(&pid, program.c_str(), &akce, nullptr, pa.data(), pe.data());
    posix_spawn_file_actions_destroy(&akce);
    if (e != 0) {
        s_->vysledek = beh{.chyby = "nelze spustit " + z.argv[0] + ": " + std::strerror(e)};
        return;
    }
    s_->pid = pid;
}

proces::~proces() {
    if (s_->pid > 0 && !s_->skoncil) {
        kill(s_->pid, SIGTERM);
        cekej([this] { return s_->sklid(false); }, 5s);
        if (!s_->skoncil) {
            kill(s_->pid, SIGKILL);
            s_->sklid(true);
        }
    }
    if (s_->terminal >= 0) close(s_->terminal);
    std::error_code e;
    if (!s_->slozka.empty()) fs::remove_all(s_->slozka, e);
}

bool proces::bezi() {
    if (s_->pid <= 0 || s_->skoncil) return false;
    s_->ctiTerminal(0);
    return !s_->sklid(false);
}

std::int64_t proces::cislo() const {
    return s_->pid > 0 ? s_->pid : 0;
}

void proces::napis(std::string_view text) {
    if (s_->terminal >= 0 && write(s_->terminal, text.data(), text.size()) < 0) {
    }
}

void proces::posli(int signal) {
    if (s_->pid > 0 && !s_->skoncil) kill(s_->pid, signal);
}

std::string proces::vystup() {
    if (s_->vysledek) return s_->vysledek->vystup;
    if (s_->naTerminalu) {
        s_->ctiTerminal(0);
        return s_->obrazovka;
    }
    return s_->slozka.empty() ? std::string() : ctiPokudJe(s_->slozka / "vystup");
}

std::string proces::chyby() {
    if (s_->vysledek) return s_->vysledek->chyby;
    return s_->slozka.empty() ? std::string() : ctiPokudJe(s_->slozka / "chyby");
}

beh proces::dokonci() {
    if (s_->vysledek) return *s_->vysledek;
    beh b;
    auto prodleva = 1ms;
    while (!s_->sklid(false)) {
        if (hodiny::now() >= s_->konec) {
            kill(s_->pid, SIGKILL);
            s_->sklid(true);
            b.vyprsel = true;
            break;
        }
        if (s_->ctiTerminal(20) < 0) {
            std::this_thread::sleep_for(prodleva);
            prodleva = std::min(prodleva * 2, 20ms);
        }
    }
    // What the program wrote to its terminal just before it ended.
    while (s_->ctiTerminal(200) > 0) {
    }
    if (s_->w != -1 && WIFEXITED(s_->w)) b.status = WEXITSTATUS(s_->w);
    if (s_->w != -1 && WIFSIGNALED(s_->w)) b.signal = WTERMSIG(s_->w);
    if (s_->naTerminalu) {
        b.vystup = s_->obrazovka;
    } else if (!s_->slozka.empty()) {
        b.vystup = ctiPokudJe(s_->slozka / "vystup");
        b.chyby = ctiPokudJe(s_->slozka / "chyby");
        std::error_code e;
        fs::remove_all(s_->slozka, e);
        s_->slozka.clear();
    }
    if (b.vyprsel)
        (s_->naTerminalu ? b.vystup : b.chyby) += "\n[test: program běžel déle než " +
                                                  std::to_string(s_->limit.count()) +
                                                  " s a byl ukončen]\n";
    s_->vysledek = b;
    return b;
}

}  // namespace podpora
