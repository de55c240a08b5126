// SPDX-License-Identifier: GPL-3.0-or-later
// Child processes on POSIX. posix_spawn gives the program files of a scratch folder as its
// standard input, output and error: a pipe would need a reader for each and could stall a
// program that writes much. A terminal is a pseudo-terminal from forkpty, whose output the
// test's own thread reads while it answers the dialogue; between fork and exec the child makes
// only async-signal-safe calls, as the test process has threads (the sample server's). A program
// held at an operation (zadrzeni) is forked too: it installs a seccomp filter before exec, whose
// listener a thread of the test answers.
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "podpora.hh"

// posix_spawnp takes the environment as an argument. Passing environ lets a program started by
// spust see what nastavPromennou set before.
extern char** environ;

namespace podpora {

namespace fs = std::filesystem;
using hodiny = std::chrono::steady_clock;
using namespace std::chrono_literals;

fs::path novaSlozka(std::string_view predpona) {
    std::string vzor = (fs::temp_directory_path() / (std::string(predpona) + "-XXXXXX")).string();
    // mkdtemp overwrites the six X characters in place, so afterwards vzor holds the name of the
    // folder it made.
    if (!mkdtemp(vzor.data())) throw std::runtime_error("mkdtemp " + vzor);
    return vzor;
}

void nastavPromennou(const std::string& jmeno, const std::optional<std::string>& hodnota) {
    // An empty string still sets the variable; only nullopt removes it.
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

#if defined(__x86_64__)
constexpr std::uint32_t architektura = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t architektura = AUDIT_ARCH_AARCH64;
#else
#error "zadržení programu zná jen x86-64 a AArch64"
#endif

// A system call of an operation: which argument is its path, which its open flags (-1: none).
struct volani {
    long cislo;
    int cesta;
    int priznaky;
};

std::vector<volani> volaniOperace(operace o) {
    switch (o) {
        case operace::zalozeniSouboru:
            return {
#ifdef SYS_open
                {SYS_open, 0, 1},
#endif
#ifdef SYS_creat
                {SYS_creat, 0, -1},
#endif
                {SYS_openat, 1, 2}};
        case operace::zalozeniSlozky:
            return {
#ifdef SYS_mkdir
                {SYS_mkdir, 0, -1},
#endif
                {SYS_mkdirat, 1, -1}};
        case operace::prejmenovani:
            return {
#ifdef SYS_rename
                {SYS_rename, 1, -1},
#endif
#ifdef SYS_renameat
                {SYS_renameat, 3, -1},
#endif
                {SYS_renameat2, 3, -1}};
    }
    return {};
}

// The calls of the operation (opens only with O_CREAT) go to the test; every other call passes.
std::vector<sock_filter> filtr(const std::vector<volani>& v) {
    std::vector<sock_filter> f;
    const auto nacti = [&](std::size_t kde) {
        f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<std::uint32_t>(kde)));
    };
    nacti(offsetof(seccomp_data, arch));
    f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, architektura, 1, 0));
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    for (const auto& c : v) {
        nacti(offsetof(seccomp_data, nr));
        const auto cislo = static_cast<std::uint32_t>(c.cislo);
        if (c.priznaky < 0) {
            f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, cislo, 0, 1));
        } else {
            f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, cislo, 0, 3));
            // The flags are an int: the argument's low word, first on these little-endian CPUs.
            nacti(offsetof(seccomp_data, args) + 8 * static_cast<std::size_t>(c.priznaky));
            f.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, O_CREAT, 0, 1));
        }
        f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF));
    }
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    return f;
}

// In the child between fork and exec (system calls only): installs the filter and sends its
// listener, or the errno why not, over `soket`. False when the program must not run.
bool predejFiltr(const sock_fprog& program, int soket) noexcept {
    int chyba = 0;
    int posluchac = -1;
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        chyba = errno;
    } else {
        posluchac = static_cast<int>(syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER,
                                             SECCOMP_FILTER_FLAG_NEW_LISTENER, &program));
        if (posluchac < 0) chyba = errno;
    }
    iovec data{&chyba, sizeof chyba};
    msghdr m{};
    m.msg_iov = &data;
    m.msg_iovlen = 1;
    alignas(cmsghdr) char prilohy[CMSG_SPACE(sizeof(int))] = {};
    if (posluchac >= 0) {
        m.msg_control = prilohy;
        m.msg_controllen = sizeof prilohy;
        cmsghdr* h = CMSG_FIRSTHDR(&m);
        h->cmsg_level = SOL_SOCKET;
        h->cmsg_type = SCM_RIGHTS;
        h->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(h), &posluchac, sizeof posluchac);
    }
    const bool poslano = sendmsg(soket, &m, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof chyba);
    if (posluchac >= 0) close(posluchac);
    close(soket);
    return poslano && chyba == 0;
}

// The listener the child sent, or why there is none.
std::expected<int, std::string> prevezmiFiltr(int soket) {
    int chyba = 0;
    iovec data{&chyba, sizeof chyba};
    msghdr m{};
    m.msg_iov = &data;
    m.msg_iovlen = 1;
    alignas(cmsghdr) char prilohy[CMSG_SPACE(sizeof(int))] = {};
    m.msg_control = prilohy;
    m.msg_controllen = sizeof prilohy;
    ssize_t n;
    do n = recvmsg(soket, &m, MSG_CMSG_CLOEXEC);
    while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(sizeof chyba))
        return std::unexpected("program skončil dřív, než nastavil zadržení");
    if (chyba != 0) return std::unexpected(std::string("seccomp: ") + std::strerror(chyba));
    for (cmsghdr* h = CMSG_FIRSTHDR(&m); h; h = CMSG_NXTHDR(&m, h))
        if (h->cmsg_level == SOL_SOCKET && h->cmsg_type == SCM_RIGHTS) {
            int posluchac = -1;
            std::memcpy(&posluchac, CMSG_DATA(h), sizeof posluchac);
            return posluchac;
        }
    return std::unexpected("program neposlal posluchače zadržení");
}

// A path from the memory of the calling thread `vlakno`; empty when it cannot be read.
std::string cestaZPameti(pid_t vlakno, std::uint64_t adresa) {
    const std::string pamet = "/proc/" + std::to_string(vlakno) + "/mem";
    const int f = open(pamet.c_str(), O_RDONLY | O_CLOEXEC);
    if (f < 0) return {};
    std::string cesta;
    char kus[256];
    // Piece by piece: the name may end just before an unmapped page.
    while (cesta.size() < 4096) {
        const ssize_t n = pread(f, kus, sizeof kus, static_cast<off_t>(adresa + cesta.size()));
        if (n <= 0) break;
        const auto* nula = static_cast<const char*>(std::memchr(kus, 0, static_cast<size_t>(n)));
        cesta.append(kus, nula ? static_cast<size_t>(nula - kus) : static_cast<size_t>(n));
        if (nula) break;
    }
    close(f);
    return cesta;
}

// The test's side of the filter: every call of the operation is let through but the one that
// the rule holds, until pust().
struct dozor {
    int posluchac = -1;
    int konec[2] = {-1, -1};  // writing to konec[1] ends the watch
    zadrzeni pravidlo;
    std::vector<volani> sledovana;
    std::mutex m;
    std::condition_variable zmena;
    int pocet = 0;
    std::optional<std::uint64_t> drzene;
    std::string cesta;
    bool skoncil = false;  // no thread of the program is left, or the watch ended
    std::thread vlakno;

    void odpovez(std::uint64_t id) const {
        seccomp_notif_resp r{};
        r.id = id;
        r.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
        // ENOENT: the thread went on without it (a signal) or is gone.
        ioctl(posluchac, SECCOMP_IOCTL_NOTIF_SEND, &r);
    }

    void hlidej() {
        for (;;) {
            pollfd p[2] = {{posluchac, POLLIN, 0}, {konec[0], POLLIN, 0}};
            if (poll(p, 2, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (p[1].revents != 0) break;
            if ((p[0].revents & POLLIN) == 0) break;  // POLLHUP: the program has ended
            seccomp_notif n{};
            if (ioctl(posluchac, SECCOMP_IOCTL_NOTIF_RECV, &n) != 0) {
                if (errno == EINTR || errno == ENOENT) continue;
                break;
            }
            int argument = -1;
            for (const auto& v : sledovana)
                if (v.cislo == n.data.nr) argument = v.cesta;
            const std::string c =
                argument < 0 ? std::string()
                             : cestaZPameti(static_cast<pid_t>(n.pid),
                                            n.data.args[static_cast<std::size_t>(argument)]);
            // The thread may have gone since, and the memory read be another's.
            if (ioctl(posluchac, SECCOMP_IOCTL_NOTIF_ID_VALID, &n.id) != 0) continue;
            {
                std::lock_guard z(m);
                if (argument >= 0 && pravidlo.plati(c) && ++pocet == pravidlo.kolikata) {
                    drzene = n.id;
                    cesta = c;
                    zmena.notify_all();
                    continue;
                }
            }
            odpovez(n.id);
        }
        std::lock_guard z(m);
        skoncil = true;
        zmena.notify_all();
    }

    void pust() {
        std::lock_guard z(m);
        if (drzene) odpovez(*drzene);
        drzene.reset();
    }

    ~dozor() {
        if (vlakno.joinable()) {
            if (write(konec[1], "x", 1) < 0) {
            }
            vlakno.join();
        }
        for (int f : {posluchac, konec[0], konec[1]})
            if (f >= 0) close(f);
    }
};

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
    std::unique_ptr<dozor> dohled;  // while the program may be held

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

    // Made before the fork: the child may not allocate.
    std::vector<sock_filter> instrukce;
    sock_fprog filtrProgramu{};
    int sokety[2] = {-1, -1};
    if (z.zadrz) {
        s_->dohled = std::make_unique<dozor>();
        s_->dohled->pravidlo = *z.zadrz;
        s_->dohled->sledovana = volaniOperace(z.zadrz->druh);
        instrukce = filtr(s_->dohled->sledovana);
        filtrProgramu.len = static_cast<unsigned short>(instrukce.size());
        filtrProgramu.filter = instrukce.data();
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sokety) != 0 ||
            pipe2(s_->dohled->konec, O_CLOEXEC) != 0) {
            s_->vysledek = beh{.chyby = std::string("zadržení: ") + std::strerror(errno)};
            return;
        }
    }
    // The listener from the child, and the watch over it; false when the program did not start.
    const auto prevezmi = [&](pid_t pid) {
        if (!z.zadrz) return true;
        close(sokety[1]);
        auto posluchac = prevezmiFiltr(sokety[0]);
        close(sokety[0]);
        if (!posluchac) {
            kill(pid, SIGKILL);
            s_->sklid(true);
            s_->vysledek = beh{.chyby = "zadržení nejde nastavit: " + posluchac.error()};
            return false;
        }
        s_->dohled->posluchac = *posluchac;
        s_->dohled->vlakno = std::thread([d = s_->dohled.get()] { d->hlidej(); });
        return true;
    };

    if (z.terminal) {
        s_->naTerminalu = true;
        s_->dialog = *z.terminal;
        const pid_t pid = forkpty(&s_->terminal, nullptr, nullptr, nullptr);
        if (pid < 0) {
            s_->vysledek = beh{.chyby = std::string("forkpty: ") + std::strerror(errno)};
            return;
        }
        if (pid == 0) {
            if (z.zadrz && !predejFiltr(filtrProgramu, sokety[1])) _exit(126);
            execve(program.c_str(), pa.data(), pe.data());
            _exit(127);
        }
        s_->pid = pid;
        prevezmi(pid);
        return;
    }

    std::string vstup, vystup, chyby;
    if (!z.zdedeneVystupy) {
        s_->slozka = novaSlozka("halvidor-beh");
        vstup = s_->slozka / "vstup";
        vystup = s_->slozka / "vystup";
        chyby = s_->slozka / "chyby";
        zapisSoubor(vstup, z.vstup);
    }

    if (z.zadrz) {
        // The streams opened here, put in place by the child.
        int f[3] = {-1, -1, -1};
        if (!z.zdedeneVystupy) {
            f[0] = open(vstup.c_str(), O_RDONLY | O_CLOEXEC);
            f[1] = open(vystup.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            f[2] = z.chybyDoVystupu
                       ? -1
                       : open(chyby.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        }
        const pid_t pid = fork();
        if (pid == 0) {
            if (!z.zdedeneVystupy) {
                dup2(f[0], 0);
                dup2(f[1], 1);
                dup2(z.chybyDoVystupu ? f[1] : f[2], 2);
            }
            if (!predejFiltr(filtrProgramu, sokety[1])) _exit(126);
            execve(program.c_str(), pa.data(), pe.data());
            _exit(127);
        }
        const int chyba = errno;
        for (int d : f)
            if (d >= 0) close(d);
        if (pid < 0) {
            s_->vysledek = beh{.chyby = std::string("fork: ") + std::strerror(chyba)};
            return;
        }
        s_->pid = pid;
        prevezmi(pid);
        return;
    }

    posix_spawn_file_actions_t akce;
    posix_spawn_file_actions_init(&akce);
    if (!z.zdedeneVystupy) {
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
    s_->dohled.reset();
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

std::optional<std::string> proces::cekejNaZadrzeni() {
    if (!s_->dohled) return std::nullopt;
    dozor& d = *s_->dohled;
    std::unique_lock z(d.m);
    const auto hotovo = [&] { return d.drzene || d.skoncil; };
    // On a terminal the dialogue goes on meanwhile, answered as its questions show.
    while (s_->naTerminalu && !hotovo() && hodiny::now() < s_->konec) {
        z.unlock();
        s_->ctiTerminal(20);
        z.lock();
    }
    d.zmena.wait_until(z, s_->konec, hotovo);
    if (!d.drzene) return std::nullopt;
    return d.cesta;
}

void proces::pust() {
    if (s_->dohled) s_->dohled->pust();
}

bool proces::cekaNaVstup() {
    if (s_->pid <= 0 || s_->skoncil) return false;
    // "nr arg0 arg1 …" while the thread is in a system call; "running" or "-1 …" otherwise.
    std::ifstream f("/proc/" + std::to_string(s_->pid) + "/syscall");
    long cislo = -1;
    std::string prvni;
    if (!(f >> cislo >> prvni)) return false;
    return cislo == SYS_read && std::strtoull(prvni.c_str(), nullptr, 16) == 0;
}

}  // namespace podpora
