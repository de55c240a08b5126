// SPDX-License-Identifier: GPL-3.0-or-later
// What the cutting and shrinking tests share: summary PDFs from the generator, a scratch
// folder, and the independent judges (qpdf --check, pdftoppm) run as child processes.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "souhrn.hh"

extern char** environ;

namespace rozdelTest {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with the object.
class slozka {
public:
    slozka() {
        std::string vzor = (fs::temp_directory_path() / "halvidor-rozdel-XXXXXX").string();
        if (!mkdtemp(vzor.data())) throw std::runtime_error("mkdtemp");
        cesta_ = vzor;
    }
    ~slozka() {
        std::error_code ignoruj;
        fs::remove_all(cesta_, ignoruj);
    }
    slozka(const slozka&) = delete;
    slozka& operator=(const slozka&) = delete;
    const fs::path& cesta() const { return cesta_; }
    fs::path operator/(const std::string& jmeno) const { return cesta_ / jmeno; }

private:
    fs::path cesta_;
};

inline std::string ctiSoubor(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline void zapisSoubor(const fs::path& p, std::string_view data) {
    std::ofstream f(p, std::ios::binary);
    f.write(data.data(), static_cast<std::streamsize>(data.size()));
    ASSERT_TRUE(f.good()) << p;
}

// Runs a program found on PATH with exactly these arguments (no shell); stdout goes to
// `vystup` when given, else nowhere. Returns the exit status, or -1 when it did not run.
inline int spust(const std::vector<std::string>& argv, const fs::path* vystup = nullptr,
                 const fs::path* chyby = nullptr) {
    std::vector<char*> a;
    for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    posix_spawn_file_actions_t akce;
    posix_spawn_file_actions_init(&akce);
    const std::string out = vystup ? vystup->string() : "/dev/null";
    const std::string err = chyby ? chyby->string() : "/dev/null";
    posix_spawn_file_actions_addopen(&akce, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&akce, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid;
    const int r = posix_spawnp(&pid, a[0], &akce, nullptr, a.data(), environ);
    posix_spawn_file_actions_destroy(&akce);
    if (r != 0) return -1;
    int stav = 0;
    if (waitpid(pid, &stav, 0) < 0 || !WIFEXITED(stav)) return -1;
    return WEXITSTATUS(stav);
}

// qpdf --check: 0 means no errors and no warnings.
inline int qpdfCheck(const fs::path& pdf) {
    return spust({"qpdf", "--check", pdf.string()});
}

// Page `strana` of `pdf` as pdftoppm draws it (PPM bytes); empty when it could not.
inline std::string vykresli(const fs::path& pdf, int strana, const slozka& kam) {
    const auto predpona = kam / ("strana-" + std::to_string(strana) + "-" + pdf.stem().string());
    const int r = spust({"pdftoppm", "-r", "50", "-f", std::to_string(strana), "-l",
                         std::to_string(strana), "-singlefile", pdf.string(), predpona.string()});
    if (r != 0) return {};
    auto ppm = predpona;
    ppm += ".ppm";
    return ctiSoubor(ppm);
}

// A summary PDF written into `kam`.
inline fs::path souhrn(const slozka& kam, const std::string& jmeno, const zadaniSouhrnu& z) {
    auto pdf = souhrnPdf(z);
    if (!pdf) {
        ADD_FAILURE() << pdf.error().zprava;
        return {};
    }
    const auto cesta = kam / jmeno;
    zapisSoubor(cesta, *pdf);
    return cesta;
}

}  // namespace rozdelTest
