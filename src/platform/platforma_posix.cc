// SPDX-License-Identifier: GPL-3.0-or-later
#include "platforma.hh"

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <limits>
#include <random>
#include <thread>
#include <utility>

namespace platforma {

namespace {

// The one place where errno becomes an error code; 0 (a call that failed without saying why)
// counts as an input/output error.
std::error_code chybaSystemu(int cislo) {
    return {cislo ? cislo : EIO, std::generic_category()};
}

}  // namespace

std::filesystem::path cesta(std::string_view utf8) {
    return std::filesystem::path(utf8);
}

std::string text(const std::filesystem::path& p) {
    return p.string();
}

std::vector<std::string> argumenty(int argc, char** argv) {
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>{};
}

std::optional<std::string> promenna(std::string_view jmeno) {
    // getenv needs a zero-terminated name, which a string_view does not promise, hence the
    // temporary string.
    const char* h = std::getenv(std::string(jmeno).c_str());
    if (!h) return std::nullopt;
    // A variable that is set but empty comes back as an empty string, not as nullopt, so callers
    // that need a real value test for both.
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
    // The first line that starts with the key decides. A file that cannot be opened ends the loop
    // at once and gives an empty result.
    while (std::getline(f, radek)) {
        constexpr std::string_view klic = "XDG_DESKTOP_DIR=";
        if (!radek.starts_with(klic)) continue;
        std::string hodnota = radek.substr(klic.size());
        if (hodnota.size() >= 2 && hodnota.front() == '"' && hodnota.back() == '"')
            hodnota = hodnota.substr(1, hodnota.size() - 2);
        // The 5 is the length of "$HOME": with the home folder /home/u, "$HOME/Desktop" becomes
        // "/home/u/Desktop".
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

std::string jmenoDocasneSlozky(std::string_view predpona) {
    std::string jmeno = docasnaSlozka();
    if (jmeno.back() != '/') jmeno += '/';
    jmeno += predpona;
    std::random_device nahoda;
    const std::uint64_t n = (std::uint64_t{nahoda()} << 32) | nahoda();
    char konec[17];
    for (int i = 0; i < 16; ++i) konec[i] = "0123456789abcdef"[(n >> (4 * i)) & 15];
    konec[16] = '\0';
    return jmeno + konec;
}

std::error_code zalozSoukromouSlozku(std::string_view cesta) {
    if (mkdir(std::string(cesta).c_str(), 0700) != 0) return chybaSystemu(errno);
    return {};
}

std::optional<std::string> cestaProgramu() {
    std::error_code chyba;
    // The error_code overload does not throw when the link cannot be read, for example on a system
    // without /proc; that case becomes nullopt.
    auto p = std::filesystem::read_symlink("/proc/self/exe", chyba);
    if (chyba || p.empty()) return std::nullopt;
    return p.string();
}

std::string nazevPocitace() {
    char jmeno[256] = {};
    // One byte is held back so that the zeroed buffer stays terminated even if a long name is cut.
    if (gethostname(jmeno, sizeof jmeno - 1) != 0) return {};
    return jmeno;
}

std::error_code zkusZapsatDo(const std::filesystem::path& slozka, std::string_view jmeno) {
    int fd = -1;
#ifdef O_TMPFILE
    fd = ::open(slozka.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return {};
    }
    // File systems without unnamed files say so in one of these; older kernels take the flag
    // for O_DIRECTORY and answer EISDIR.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return chybaSystemu(errno);
#endif
    const std::filesystem::path p = slozka / std::filesystem::path(jmeno);
    fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return chybaSystemu(errno);
    ::close(fd);
    ::unlink(p.c_str());
    return {};
}

std::expected<soubor, std::error_code> soubor::otevri(std::string_view utf8, rezim r) {
    const int priznaky = r == rezim::zapis     ? O_WRONLY | O_CREAT | O_TRUNC
                         : r == rezim::dopsani ? O_WRONLY
                                               : O_RDONLY;
    // 0666 as fopen makes files, narrowed by the umask.
    const int fd = ::open(std::string(utf8).c_str(), priznaky | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(chybaSystemu(errno));
    return soubor(fd);
}

soubor::soubor(soubor&& s) noexcept : h_(std::exchange(s.h_, -1)) {}

soubor& soubor::operator=(soubor&& s) noexcept {
    if (this != &s) {
        if (h_ >= 0) ::close(static_cast<int>(h_));
        h_ = std::exchange(s.h_, -1);
    }
    return *this;
}

soubor::~soubor() {
    if (h_ >= 0) ::close(static_cast<int>(h_));
}

std::expected<void, std::error_code> soubor::zapis(std::string_view bajty) {
    if (h_ < 0) return std::unexpected(chybaSystemu(EBADF));
    while (!bajty.empty()) {
        const ssize_t n = ::write(static_cast<int>(h_), bajty.data(), bajty.size());
        if (n < 0 && errno == EINTR) continue;
        // A write that takes nothing without an error would never end.
        if (n <= 0) return std::unexpected(chybaSystemu(n < 0 ? errno : EIO));
        bajty.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

std::expected<std::size_t, std::error_code> soubor::cti(char* kam, std::size_t n) {
    if (h_ < 0) return std::unexpected(chybaSystemu(EBADF));
    std::size_t precteno = 0;
    while (precteno < n) {
        const ssize_t m = ::read(static_cast<int>(h_), kam + precteno, n - precteno);
        if (m < 0 && errno == EINTR) continue;
        if (m < 0) return std::unexpected(chybaSystemu(errno));
        if (m == 0) break;
        precteno += static_cast<std::size_t>(m);
    }
    return precteno;
}

std::expected<std::uint64_t, std::error_code> soubor::velikost() const {
    struct stat s {};
    if (h_ < 0 || ::fstat(static_cast<int>(h_), &s) != 0)
        return std::unexpected(chybaSystemu(h_ < 0 ? EBADF : errno));
    return static_cast<std::uint64_t>(s.st_size);
}

std::expected<void, std::error_code> soubor::posunNa(std::uint64_t pozice) {
    if (h_ < 0) return std::unexpected(chybaSystemu(EBADF));
    if (pozice > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
        return std::unexpected(chybaSystemu(EINVAL));
    if (::lseek(static_cast<int>(h_), static_cast<off_t>(pozice), SEEK_SET) < 0)
        return std::unexpected(chybaSystemu(errno));
    return {};
}

std::expected<void, std::error_code> soubor::naDisk() {
    if (h_ < 0) return std::unexpected(chybaSystemu(EBADF));
    while (::fsync(static_cast<int>(h_)) != 0)
        if (errno != EINTR) return std::unexpected(chybaSystemu(errno));
    return {};
}

std::expected<void, std::error_code> soubor::zavri() {
    if (h_ < 0) return std::unexpected(chybaSystemu(EBADF));
    // Never retried: Linux has released the descriptor even when close fails.
    const int r = ::close(static_cast<int>(std::exchange(h_, -1)));
    if (r != 0 && errno != EINTR) return std::unexpected(chybaSystemu(errno));
    return {};
}

std::error_code prejmenuj(std::string_view z, std::string_view na) {
    if (std::rename(std::string(z).c_str(), std::string(na).c_str()) != 0)
        return chybaSystemu(errno);
    return {};
}

std::error_code slozkuNaDisk(std::string_view slozka) {
    const int fd = ::open(std::string(slozka).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder the user may write to but not list cannot be opened; its entries stay as safe as
    // the file system keeps them.
    if (fd < 0) return errno == EACCES ? std::error_code() : chybaSystemu(errno);
    int r;
    while ((r = ::fsync(fd)) != 0 && errno == EINTR) {
    }
    const int cislo = r != 0 ? errno : 0;
    ::close(fd);
    if (r != 0 && cislo != EINVAL) return chybaSystemu(cislo);
    return {};
}

void smazSouborNouzove(const char* cesta) noexcept {
    unlink(cesta);
}

void smazDocasneVeSlozceNouzove(const char* slozka) noexcept {
#ifdef __linux__
    const int fd = ::open(slozka, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    // getdents64 fills a plain buffer: readdir's would come from malloc.
    alignas(8) char bufer[8192];
    for (;;) {
        const long n = ::syscall(SYS_getdents64, fd, bufer, sizeof bufer);
        if (n <= 0) break;
        for (long pozice = 0; pozice < n;) {
            struct zaznam {
                std::uint64_t ino;
                std::int64_t off;
                unsigned short reclen;
                unsigned char type;
                char name[1];
            };
            const auto* z = reinterpret_cast<const zaznam*>(bufer + pozice);
            const std::size_t delka = std::strlen(z->name);
            if (delka > 4 && std::memcmp(z->name + delka - 4, ".tmp", 4) == 0)
                ::unlinkat(fd, z->name, 0);
            pozice += z->reclen;
        }
    }
    ::close(fd);
    ::rmdir(slozka);
#else
    static_cast<void>(slozka);
#endif
}

namespace {

// 0 once renamed, otherwise the errno.
int prejmenujBezNahrazeni(const char* z, const char* na) noexcept {
#ifdef RENAME_NOREPLACE
    if (renameat2(AT_FDCWD, z, AT_FDCWD, na, RENAME_NOREPLACE) == 0) return 0;
    // A file system without the flag answers EINVAL, a kernel without the call ENOSYS.
    if (errno != EINVAL && errno != ENOSYS) return errno;
#endif
    // rename replaces an empty folder; a look first leaves only the moment between to chance.
    struct stat s {};
    if (lstat(na, &s) == 0) return EEXIST;
    if (errno != ENOENT) return errno;
    return rename(z, na) == 0 ? 0 : errno;
}

}  // namespace

std::error_code prejmenujSlozku(std::string_view z, std::string_view na) {
    const int r = prejmenujBezNahrazeni(std::string(z).c_str(), std::string(na).c_str());
    return r ? chybaSystemu(r) : std::error_code();
}

bool prejmenujSlozkuNouzove(const char* z, const char* na) noexcept {
    return prejmenujBezNahrazeni(z, na) == 0;
}

bool smazPrazdnouSlozkuNouzove(const char* slozka) noexcept {
    return rmdir(slozka) == 0;
}

std::ptrdiff_t ctiSouborNouzove(const char* cesta, char* kam, std::size_t n) noexcept {
    const int fd = open(cesta, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    std::size_t precteno = 0;
    while (precteno < n) {
        const ssize_t m = read(fd, kam + precteno, n - precteno);
        if (m < 0 && errno == EINTR) continue;
        if (m <= 0) {
            if (m < 0) precteno = static_cast<std::size_t>(-1);
            break;
        }
        precteno += static_cast<std::size_t>(m);
    }
    close(fd);
    return static_cast<std::ptrdiff_t>(precteno);
}

void zapisyBezSignalu() {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

std::int64_t cisloProcesu() {
    return getpid();
}

bool procesBezi(std::int64_t cislo) {
    // kill(0, …) and negative numbers address process groups, never one process.
    if (cislo <= 0 || cislo > std::numeric_limits<pid_t>::max()) return true;
    return kill(static_cast<pid_t>(cislo), 0) == 0 || errno != ESRCH;
}

bool slozkaUzivatele(const std::filesystem::path& slozka) {
    struct stat s {};
    return lstat(slozka.c_str(), &s) == 0 && S_ISDIR(s.st_mode) && s.st_uid == geteuid();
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
        // A signal that interrupts the read before any data came is no failure; the read starts
        // again.
        if (errno != EINTR) return -1;
    }
}

std::error_code pisVystup(std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = write(STDOUT_FILENO, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return chybaSystemu(n < 0 ? errno : EIO);
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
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
// The thread that set the handlers: the one that makes the folders and files of a transfer.
pthread_t hlavniVlakno;

// Ctrl+C at the password prompt must not leave the user's terminal without echo, nor one
// during a transfer its temporary files behind.
extern "C" void obnovAUkonci(int signal) {
    // A signal may reach any thread. The cleanup runs on the main one, which thus makes no new
    // file or folder while it does; the thread it reached goes on until the process ends.
    if (!pthread_equal(pthread_self(), hlavniVlakno)) {
        pthread_kill(hlavniVlakno, signal);
        return;
    }
    if (ozvenaVypnuta) tcsetattr(STDIN_FILENO, TCSANOW, &puvodniTerminal);
    if (auto uklid = uklidPriPreruseni) uklid();
    std::signal(signal, SIG_DFL);
    raise(signal);
}

void zachytavej(bool ano) {
    if (ano) hlavniVlakno = pthread_self();
    for (int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, ano ? obnovAUkonci : SIG_DFL);
}

}  // namespace

bool ozvena(bool zapnuta) {
    if (!vstupJeTerminal()) return false;
    if (!zapnuta) {
        if (tcgetattr(STDIN_FILENO, &puvodniTerminal) != 0) return false;
        termios t = puvodniTerminal;
        t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // The flag and the handler come before the terminal change, when the saved settings are
        // already complete, so an interrupt at any later point can restore the echo.
        ozvenaVypnuta = 1;
        zachytavej(true);
        if (tcsetattr(STDIN_FILENO, TCSANOW, &t) != 0) {
            ozvenaVypnuta = 0;
            return false;
        }
        return true;
    }
    // Echo was not switched off here, so there are no saved settings to write back.
    if (!ozvenaVypnuta) return true;
    tcsetattr(STDIN_FILENO, TCSANOW, &puvodniTerminal);
    ozvenaVypnuta = 0;
    // A registered cleanup still needs the handler, so it is removed only when there is none.
    if (!uklidPriPreruseni) zachytavej(false);
    return true;
}

void zahodNeprectenyVstup() {
    if (vstupJeTerminal()) tcflush(STDIN_FILENO, TCIFLUSH);
}

void priPreruseni(void (*uklid)() noexcept) {
    uklidPriPreruseni = uklid;
    // Clearing the cleanup while echo is off keeps the handler, which must still restore the
    // terminal.
    zachytavej(uklid || ozvenaVypnuta);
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
    // The file manager gets the signals this process ignores as every program expects them.
    posix_spawnattr_t atributy;
    if (posix_spawnattr_init(&atributy) != 0) return false;
    sigset_t vychozi;
    sigemptyset(&vychozi);
    sigaddset(&vychozi, SIGPIPE);
    sigaddset(&vychozi, SIGXFSZ);
    posix_spawnattr_setsigdefault(&atributy, &vychozi);
    posix_spawnattr_setflags(&atributy, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int r = posix_spawnp(&pid, program.c_str(), nullptr, &atributy, argv, environ);
    posix_spawnattr_destroy(&atributy);
    if (r != 0) return false;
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

namespace {

void (*volatile konecPriZtrateDispleje)() noexcept = nullptr;

// Xlib calls this when the connection to the X server breaks; it must not return, or Xlib calls
// exit() itself. The display is an opaque Display* here: Xlib is found in the process, not
// linked, so that nothing without a window pulls it in.
extern "C" int poChybeSpojeniX(void*) {
    if (auto konec = konecPriZtrateDispleje) konec();
    _exit(1);
}

}  // namespace

void priZtrateDispleje(void (*konec)() noexcept) {
    konecPriZtrateDispleje = konec;
    using obsluha = int (*)(void*);
    using nastavObsluhu = obsluha (*)(obsluha);
    // Present only where the toolkit opened an X11 display (not under Wayland, not without one).
    if (void* f = dlsym(RTLD_DEFAULT, "XSetIOErrorHandler"))
        reinterpret_cast<nastavObsluhu>(f)(poChybeSpojeniX);
}

}  // namespace platforma
