// SPDX-License-Identifier: GPL-3.0-or-later
#include "proces.hh"

#include "pomoc.hh"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

// Runs a program as a child process and hands back its exit status and what it wrote, either
// through plain files or on a pseudo-terminal. Both ways build the argument array with ukazatele,
// wait for the child to end and translate its state with stavProcesu. Only the file variant can
// change the environment and keeps standard error apart; on the terminal both streams arrive mixed
// and `chyby` stays empty.
extern char** environ;

namespace test {
namespace {

// The pointers lead into `texty`, which must outlive the call that uses them and not change
// meanwhile. The closing null pointer is how exec finds the end of the array.
std::vector<char*> ukazatele(std::vector<std::string>& texty) {
    std::vector<char*> v;
    for (auto& t : texty) v.push_back(t.data());
    v.push_back(nullptr);
    return v;
}

std::vector<std::string> prostrediS(const std::vector<std::pair<std::string, std::string>>& p) {
    std::vector<std::string> v;
    for (char** e = environ; *e; ++e) {
        const std::string s = *e;
        bool nahrazena = false;
        // The "=" is part of the comparison, so replacing TMP leaves TMPDIR alone. Replaced
        // entries are dropped here and added once below, so the child does not see the old value
        // beside the new one.
        for (const auto& [k, h] : p) nahrazena |= s.starts_with(k + "=");
        if (!nahrazena) v.push_back(s);
    }
    for (const auto& [k, h] : p) v.push_back(k + "=" + h);
    return v;
}

int stavProcesu(int w) {
    return WIFEXITED(w) ? WEXITSTATUS(w) : -1;
}

}  // namespace

dobehl spust(const std::vector<std::string>& argv, const std::string& vstup,
             const std::vector<std::pair<std::string, std::string>>& prostredi) {
    // Files rather than pipes: nothing can block however much the program writes.
    char vzor[] = "/tmp/halvidor-proces-XXXXXX";
    const std::filesystem::path slozka = mkdtemp(vzor);
    const auto vstupSoubor = slozka / "vstup", vystupSoubor = slozka / "vystup",
               chybySoubor = slozka / "chyby";
    // The unnamed stream closes at the end of this statement, so the whole input is on disk before
    // the child opens it. An empty `vstup` gives end of input at once.
    std::ofstream(vstupSoubor, std::ios::binary) << vstup;

    posix_spawn_file_actions_t akce;
    posix_spawn_file_actions_init(&akce);
    posix_spawn_file_actions_addopen(&akce, 0, vstupSoubor.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&akce, 1, vystupSoubor.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&akce, 2, chybySoubor.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    auto argumenty = argv;
    auto env = prostrediS(prostredi);
    pid_t pid = 0;
    // posix_spawn returns the error number itself instead of setting errno, and takes argv[0] as a
    // path without searching PATH.
    const int e = posix_spawn(&pid, argumenty[0].c_str(), &akce, nullptr,
                              ukazatele(argumenty).data(), ukazatele(env).data());
    posix_spawn_file_actions_destroy(&akce);
    if (e != 0) throw std::runtime_error("nejde spustit " + argv[0] + ": " + std::strerror(e));
    int w = 0;
    while (waitpid(pid, &w, 0) < 0 && errno == EINTR) {
    }
    // Read after the child has ended, when its output is complete, and before the folder is
    // removed.
    dobehl d{stavProcesu(w), precti(vystupSoubor), precti(chybySoubor)};
    std::filesystem::remove_all(slozka);
    return d;
}

dobehl spustVTerminalu(const std::vector<std::string>& argv, const std::vector<krok>& dialog) {
    int pan = -1;
    auto argumenty = argv;
    // Prepared before the fork, so that the child has nothing to do but execv.
    auto ptrs = ukazatele(argumenty);
    const pid_t pid = forkpty(&pan, nullptr, nullptr, nullptr);
    if (pid < 0) throw std::runtime_error("forkpty selhal");
    if (pid == 0) {
        execv(ptrs[0], ptrs.data());
        // _exit skips the exit handlers and stream buffers copied from the parent. A program that
        // cannot be started thus shows as status 127.
        _exit(127);
    }
    dobehl d;
    std::size_t dalsi = 0, hledejOd = 0;
    auto posledniPohyb = std::chrono::steady_clock::now();
    for (;;) {
        pollfd p{pan, POLLIN, 0};
        // Wakes after 200 ms even without output, so that the check for a stalled program below
        // still runs.
        const int r = poll(&p, 1, 200);
        if (r > 0) {
            char b[4096];
            const ssize_t n = read(pan, b, sizeof b);
            if (n <= 0) break;  // EIO: the program closed its terminal
            d.vystup.append(b, static_cast<std::size_t>(n));
            posledniPohyb = std::chrono::steady_clock::now();
        }
        while (dalsi < dialog.size()) {
            // Searches all the text so far, so a prompt split between two reads is still found.
            // Starting behind the previous match means that the same prompt given in two steps has
            // to appear twice.
            const auto k = d.vystup.find(dialog[dalsi].vyzva, hledejOd);
            if (k == std::string::npos) break;
            hledejOd = k + dialog[dalsi].vyzva.size();
            const std::string radek = dialog[dalsi].odpoved + "\n";
            if (write(pan, radek.data(), radek.size()) < 0) break;
            ++dalsi;
        }
        // Only output from the terminal counts as progress. After the kill the child is still
        // collected below, and its status is -1.
        if (std::chrono::steady_clock::now() - posledniPohyb > std::chrono::seconds(60)) {
            kill(pid, SIGKILL);
            d.vystup += "\n[test: žádný pohyb 60 s, program ukončen]\n";
            break;
        }
    }
    close(pan);
    int w = 0;
    while (waitpid(pid, &w, 0) < 0 && errno == EINTR) {
    }
    d.status = stavProcesu(w);
    return d;
}

}  // namespace test
