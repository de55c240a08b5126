// SPDX-License-Identifier: GPL-3.0-or-later
#include "platforma.hh"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <limits>
#include <thread>

namespace platforma {

std::filesystem::path cesta(std::string_view utf8) {
    return std::filesystem::path(utf8);
}

std::string text(const std::filesystem::path& p) {
    return p.string();
}

std::FILE* otevriSoubor(std::string_view utf8, const char* rezim) {
    return std::fopen(std::string(utf8).c_str(), rezim);
}

std::vector<std::string> argumenty(int argc, char** argv) {
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>{};
}

std::optional<std::string> promenna(std::string_view jmeno) {
    const char* h = std::getenv(std::string(jmeno).c_str());
    if (!h) return std::nullopt;
    return std::string(h);
}

namespace {

// XDG_DESKTOP_DIR from the environment or from user-dirs.dirs, where it is written as
// XDG_DESKTOP_DIR="$HOME/Desktop".
std::string plochaXdg() {
    if (auto p = promenna("XDG_DESKTOP_DIR"); p && !p->empty()) return *p;
    const std::string dom = domov();
    std::string konfigurace;
    if (auto k = promenna("XDG_CONFIG_HOME"); k && !k->empty())
        konfigurace = *k;
    else if (!dom.empty())
        konfigurace = dom + "/.config";
    else
        return {};
    std::ifstream f(konfigurace + "/user-dirs.dirs");
    std::string radek;
    while (std::getline(f, radek)) {
        constexpr std::string_view klic = "XDG_DESKTOP_DIR=";
        if (!radek.starts_with(klic)) continue;
        std::string hodnota = radek.substr(klic.size());
        if (hodnota.size() >= 2 && hodnota.front() == '"' && hodnota.back() == '"')
            hodnota = hodnota.substr(1, hodnota.size() - 2);
        if (hodnota.starts_with("$HOME")) hodnota = dom + hodnota.substr(5);
        // A desktop that points at the home folder itself means "no desktop folder".
        if (hodnota.empty() || hodnota == dom || hodnota == dom + "/") return {};
        return hodnota;
    }
    return {};
}

}  // namespace

std::string slozkaPlochy() {
    return plochaXdg();
}

std::string domov() {
    return promenna("HOME").value_or("");
}

std::string docasnaSlozka() {
    std::string t = promenna("TMPDIR").value_or("");
    if (t.empty()) return "/tmp";
    // The folder itself is without a separator at its end, as on Windows; "/" stays.
    while (t.size() > 1 && t.back() == '/') t.pop_back();
    return t;
}

std::expected<std::string, std::error_code> novaDocasnaSlozka(std::string_view predpona) {
    std::string vzor = docasnaSlozka();
    if (vzor.back() != '/') vzor += '/';
    vzor += predpona;
    vzor += "XXXXXX";
    // mkdtemp makes the folder with mode 0700.
    if (!mkdtemp(vzor.data()))
        return std::unexpected(std::error_code(errno, std::generic_category()));
    return vzor;
}

std::optional<std::string> cestaProgramu() {
    std::error_code chyba;
    auto p = std::filesystem::read_symlink("/proc/self/exe", chyba);
    if (chyba || p.empty()) return std::nullopt;
    return p.string();
}

std::string nazevPocitace() {
    char jmeno[256] = {};
    if (gethostname(jmeno, sizeof jmeno - 1) != 0) return {};
    return jmeno;
}

bool novySoubor(const std::filesystem::path& p) {
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

unsigned vlakenTextuPoppleru() {
    return std::numeric_limits<unsigned>::max();
}

unsigned jaderProcesu() {
#ifdef __linux__
    cpu_set_t mnozina;
    CPU_ZERO(&mnozina);
    if (sched_getaffinity(0, sizeof mnozina, &mnozina) == 0) {
        const int jader = CPU_COUNT(&mnozina);
        if (jader > 0) return static_cast<unsigned>(jader);
    }
#endif
    // No mask to read (or a machine larger than cpu_set_t): what the system reports.
    return std::max(1u, std::thread::hardware_concurrency());
}

void pripravKonzoli(bool) {}

std::ptrdiff_t ctiVstup(char* kam, std::size_t n) {
    for (;;) {
        const ssize_t r = read(STDIN_FILENO, kam, n);
        if (r >= 0) return r;
        if (errno != EINTR) return -1;
    }
}

void pisVystup(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

bool vstupJeTerminal() {
    return isatty(STDIN_FILENO) == 1;
}
bool vystupJeTerminal() {
    return isatty(STDOUT_FILENO) == 1;
}

namespace {

termios puvodniTerminal;
volatile std::sig_atomic_t ozvenaVypnuta = 0;
void (*volatile uklidPriPreruseni)() noexcept = nullptr;

// Ctrl+C at the password prompt must not leave the user's terminal without echo, nor one
// during a transfer its temporary files behind.
extern "C" void obnovAUkonci(int signal) {
    if (ozvenaVypnuta) tcsetattr(STDIN_FILENO, TCSANOW, &puvodniTerminal);
    if (auto uklid = uklidPriPreruseni) uklid();
    std::signal(signal, SIG_DFL);
    raise(signal);
}

void zachytavej(bool ano) {
    for (int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, ano ? obnovAUkonci : SIG_DFL);
}

}  // namespace

bool ozvena(bool zapnuta) {
    if (!vstupJeTerminal()) return false;
    if (!zapnuta) {
        if (tcgetattr(STDIN_FILENO, &puvodniTerminal) != 0) return false;
        termios t = puvodniTerminal;
        t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ozvenaVypnuta = 1;
        zachytavej(true);
        if (tcsetattr(STDIN_FILENO, TCSANOW, &t) != 0) {
            ozvenaVypnuta = 0;
            return false;
        }
        return true;
    }
    if (!ozvenaVypnuta) return true;
    tcsetattr(STDIN_FILENO, TCSANOW, &puvodniTerminal);
    ozvenaVypnuta = 0;
    if (!uklidPriPreruseni) zachytavej(false);
    return true;
}

void priPreruseni(void (*uklid)() noexcept) {
    uklidPriPreruseni = uklid;
    zachytavej(uklid || ozvenaVypnuta);
}

void smazCislovanouSlozku(const char* slozka, std::size_t pocet, const char* pripona) noexcept {
    char cesta[4096];
    const std::size_t n = std::strlen(slozka), m = std::strlen(pripona);
    // The folder, a separator, 20 digits at most, the suffix and the terminating zero.
    if (n + 1 + 20 + m + 1 > sizeof cesta) return;
    std::memcpy(cesta, slozka, n);
    cesta[n] = '/';
    for (std::size_t i = 0; i < pocet; ++i) {
        char cislice[20];
        int k = 0;
        std::size_t v = i;
        do {
            cislice[k++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v);
        std::size_t j = n + 1;
        while (k) cesta[j++] = cislice[--k];
        std::memcpy(cesta + j, pripona, m + 1);
        unlink(cesta);
    }
    rmdir(slozka);
}

casTed ted() {
    const std::time_t t = std::time(nullptr);
    std::tm m{};
    localtime_r(&t, &m);
    return {m.tm_year + 1900,
            m.tm_mon + 1,
            m.tm_mday,
            m.tm_hour,
            m.tm_min,
            m.tm_sec,
            static_cast<std::int64_t>(t)};
}

bool otevriSlozku(std::string_view slozka) {
    std::string program = "xdg-open";
    std::string cil(slozka);
    char* argv[] = {program.data(), cil.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
    // Nobody waits for the file manager; a thread of its own reaps it so no zombie stays.
    std::thread([pid] {
        int stav = 0;
        while (waitpid(pid, &stav, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

void zpravaBezOkna(std::string_view titulek, std::string_view text) {
    std::string r;
    r.append(titulek).append(": ").append(text).append("\n");
    std::fwrite(r.data(), 1, r.size(), stderr);
    std::fflush(stderr);
}

}  // namespace platforma
