// SPDX-License-Identifier: GPL-3.0-or-later
// What the cutting and shrinking tests share: summary PDFs from the generator, a scratch
// folder, and the independent judges (qpdf --check, pdftoppm) run as child processes.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platforma.hh"
#include "podpora.hh"
#include "souhrn.hh"

namespace rozdelTest {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with the object.
class slozka {
public:
    slozka() : cesta_(podpora::novaSlozka("halvidor-rozdel")) {}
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
// `vystup` and stderr to `chyby` when given, else nowhere. Returns the exit status, or -1 when
// it did not run.
inline int spust(const std::vector<std::string>& argv, const fs::path* vystup = nullptr,
                 const fs::path* chyby = nullptr) {
    const podpora::beh b = podpora::spust(argv);
    if (vystup) zapisSoubor(*vystup, b.out);
    if (chyby) zapisSoubor(*chyby, b.err);
    return b.kod;
}

// qpdf --check: 0 means no errors and no warnings.
inline int qpdfCheck(const fs::path& pdf) {
    return spust({"qpdf", "--check", platforma::text(pdf)});
}

// Page `strana` of `pdf` as pdftoppm draws it (PPM bytes); empty when it could not.
inline std::string vykresli(const fs::path& pdf, int strana, const slozka& kam) {
    const auto predpona = kam / ("strana-" + std::to_string(strana) + "-" + pdf.stem().string());
    const int r =
        spust({"pdftoppm", "-r", "50", "-f", std::to_string(strana), "-l", std::to_string(strana),
               "-singlefile", platforma::text(pdf), platforma::text(predpona)});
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
