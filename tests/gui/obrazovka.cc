// SPDX-License-Identifier: GPL-3.0-or-later
#include "obrazovka.hh"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace test {
namespace {

std::vector<char*> ukazatele(std::vector<std::string>& texty) {
    std::vector<char*> v;
    for (auto& t : texty) v.push_back(t.data());
    v.push_back(nullptr);
    return v;
}

// The current environment with `prostredi` put over it; an empty value removes a variable.
std::vector<std::string> prostrediS(const std::map<std::string, std::string>& prostredi) {
    std::vector<std::string> v;
    for (char** e = environ; *e; ++e) {
        const std::string s = *e;
        if (!prostredi.contains(s.substr(0, s.find('=')))) v.push_back(s);
    }
    for (const auto& [k, h] : prostredi)
        if (!h.empty()) v.push_back(k + "=" + h);
    return v;
}

std::string precti(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

struct xvfb {
    pid_t pid = -1;
    std::string displej;

    xvfb() {
        int roura[2];
        if (pipe(roura) != 0) throw std::runtime_error("pipe");
        // Xvfb picks a free display itself and writes its number to the descriptor.
        std::vector<std::string> a = {"Xvfb",      "-displayfd", std::to_string(roura[1]),
                                      "-screen",   "0",          "1280x1024x24",
                                      "-nolisten", "tcp",        "-noreset"};
        posix_spawn_file_actions_t akce;
        posix_spawn_file_actions_init(&akce);
        posix_spawn_file_actions_addclose(&akce, roura[0]);
        posix_spawn_file_actions_addopen(&akce, 2, "/dev/null", O_WRONLY, 0);
        auto argv = ukazatele(a);
        const int r = posix_spawnp(&pid, "Xvfb", &akce, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&akce);
        close(roura[1]);
        if (r != 0) {
            close(roura[0]);
            pid = -1;
            return;
        }
        std::string cislo;
        char c;
        while (read(roura[0], &c, 1) == 1 && c != '\n') cislo += c;
        close(roura[0]);
        if (!cislo.empty()) displej = ":" + cislo;
    }
    ~xvfb() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            int s;
            waitpid(pid, &s, 0);
        }
    }
};

}  // namespace

const std::string& displej() {
    static xvfb x;
    if (x.displej.empty()) ADD_FAILURE() << "Xvfb se nespustil";
    return x.displej;
}

vysledekPrikazu spustPrikaz(const std::vector<std::string>& argv,
                            const std::map<std::string, std::string>& prostredi) {
    char sablona[] = "/tmp/halvidor-prikaz-XXXXXX";
    const std::filesystem::path slozka = mkdtemp(sablona);
    vysledekPrikazu v;
    {
        proces p(argv, prostredi, slozka.string());
        v.status = p.pockej(std::chrono::seconds(120)).value_or(-1);
    }
    v.vystup = precti(slozka / "stdout");
    v.chyby = precti(slozka / "stderr");
    std::filesystem::remove_all(slozka);
    return v;
}

proces::proces(const std::vector<std::string>& argv,
               const std::map<std::string, std::string>& prostredi,
               const std::string& slozkaVystupu) {
    chyby_ = slozkaVystupu + "/stderr";
    std::vector<std::string> a = argv;
    std::vector<std::string> e = prostrediS(prostredi);
    auto pa = ukazatele(a);
    auto pe = ukazatele(e);
    posix_spawn_file_actions_t akce;
    posix_spawn_file_actions_init(&akce);
    posix_spawn_file_actions_addopen(&akce, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&akce, 1, (slozkaVystupu + "/stdout").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&akce, 2, chyby_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The PATH of the new environment decides where the program is looked up.
    std::string program = a[0];
    if (program.find('/') == std::string::npos) {
        const auto i = prostredi.find("PATH");
        std::string cesta = i != prostredi.end()  ? i->second
                            : std::getenv("PATH") ? std::getenv("PATH")
                                                  : "/usr/bin:/bin";
        std::istringstream slozky(cesta);
        for (std::string s; std::getline(slozky, s, ':');)
            if (!s.empty() && access((s + "/" + program).c_str(), X_OK) == 0) {
                program = s + "/" + program;
                break;
            }
    }
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &akce, nullptr, pa.data(), pe.data()) == 0) pid_ = pid;
    posix_spawn_file_actions_destroy(&akce);
}

proces::~proces() {
    if (bezi()) {
        kill(pid_, SIGKILL);
        int s;
        waitpid(pid_, &s, 0);
    }
}

bool proces::bezi() {
    if (pid_ <= 0 || status_) return false;
    int s = 0;
    const pid_t r = waitpid(pid_, &s, WNOHANG);
    if (r == 0) return true;
    status_ = r == pid_ && WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    return false;
}

std::optional<int> proces::pockej(std::chrono::seconds limit) {
    if (pid_ <= 0) return std::nullopt;
    cekej([this] { return !bezi(); }, limit);
    if (bezi()) return std::nullopt;
    return status_;
}

std::string proces::chyby() const {
    return precti(chyby_);
}

bool cekej(const std::function<bool()>& podminka, std::chrono::seconds limit,
           const std::function<void()>& mezitim) {
    const auto konec = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (mezitim) mezitim();
        if (podminka()) return true;
        if (std::chrono::steady_clock::now() > konec) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace test
