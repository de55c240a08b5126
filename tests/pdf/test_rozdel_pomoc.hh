// SPDX-License-Identifier: GPL-3.0-or-later
// What the cutting and shrinking tests share: summary PDFs from the generator, a scratch
// folder, and the independent judges (qpdf --check, pdftoppm) run as child processes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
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

// qpdf --check: 0 means no errors and no warnings.
inline int qpdfCheck(const fs::path& pdf) {
    return podpora::spust({"qpdf", "--check", platforma::text(pdf)}).status;
}

// Page `strana` of `pdf` as pdftoppm draws it (PPM bytes); empty when it could not.
inline std::string vykresli(const fs::path& pdf, int strana, const slozka& kam) {
    const auto predpona = kam / ("strana-" + std::to_string(strana) + "-" + pdf.stem().string());
    const auto b = podpora::spust({"pdftoppm", "-r", "50", "-f", std::to_string(strana), "-l",
                                   std::to_string(strana), "-singlefile", platforma::text(pdf),
                                   platforma::text(predpona)});
    if (b.status != 0) return {};
    auto ppm = predpona;
    ppm += ".ppm";
    return podpora::ctiSoubor(ppm);
}

// A summary PDF written into `kam`.
inline fs::path souhrn(const slozka& kam, const std::string& jmeno, const zadaniSouhrnu& z) {
    auto pdf = souhrnPdf(z);
    if (!pdf) {
        ADD_FAILURE() << pdf.error().zprava;
        return {};
    }
    const auto cesta = kam / jmeno;
    podpora::zapisSoubor(cesta, *pdf);
    return cesta;
}

}  // namespace rozdelTest
