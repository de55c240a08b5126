// SPDX-License-Identifier: GPL-3.0-or-later
#include "podpora.hh"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

// posix_spawnp takes the environment as an argument. Passing environ lets a program started by
// spust see what nastavPromennou set before.
extern char** environ;

namespace podpora {

namespace fs = std::filesystem;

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

// A file that cannot be opened gives an empty string.
std::string cti(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

}  // namespace

beh spust(const std::vector<std::string>& argv) {
    beh b;
    if (argv.empty()) return b;
    std::vector<char*> a;
    // The pointers borrow from argv, which outlives the call, and the list must end with a null
    // pointer.
    for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    // stdout and stderr go through files: a pipe would need a reader for each.
    const fs::path slozka = novaSlozka("halvidor-beh");
    const std::string out = slozka / "out", err = slozka / "err";
    // These actions take effect in the child alone, so the test's own stdout and stderr stay where
    // they were.
    posix_spawn_file_actions_t akce;
    posix_spawn_file_actions_init(&akce);
    posix_spawn_file_actions_addopen(&akce, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&akce, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    if (posix_spawnp(&pid, a[0], &akce, nullptr, a.data(), environ) == 0) {
        int stav = 0;
        // Exit status 3 gives 3, while death by signal 9 gives 128 + 9 = 137. If the start or the
        // wait fails, kod stays -1.
        if (waitpid(pid, &stav, 0) == pid)
            b.kod = WIFEXITED(stav) ? WEXITSTATUS(stav) : 128 + WTERMSIG(stav);
    }
    posix_spawn_file_actions_destroy(&akce);
    b.out = cti(out);
    b.err = cti(err);
    std::error_code e;
    // The error_code form does not throw on a failed removal, so the result still reaches the
    // caller.
    fs::remove_all(slozka, e);
    return b;
}

}  // namespace podpora
