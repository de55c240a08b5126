// SPDX-License-Identifier: GPL-3.0-or-later
// What tests need from the operating system: scratch folders, environment variables and child
// processes. One implementation per platform, chosen by the build, so that test files need no
// platform checks of their own. All text is UTF-8.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace podpora {

// A new empty folder under the system's temporary folder, named "<predpona>-<random>".
// Throws std::runtime_error when it cannot be made.
std::filesystem::path novaSlozka(std::string_view predpona);

// Sets an environment variable, or removes it when `hodnota` is nothing, where the program's
// platforma::promenna reads it.
void nastavPromennou(const std::string& jmeno, const std::optional<std::string>& hodnota);

struct beh {
    int kod = -1;  // exit status; 128 + signal when killed; -1 when it did not run
    std::string out, err;
};

// Runs a program with exactly these arguments, no shell between. argv[0] is a path or a name
// looked up on PATH.
// Under Wine, a program whose name does not end in ".exe" is a Linux tool (qpdf, pdftoppm,
// unzip, python3): the host process that runs the test (tests/wine/hostitel.cc) runs it on the
// Linux side, and every argument that is an absolute Windows path ("C:\...") is passed as the
// Linux path of the same file. The output of a Windows program comes back with its CR LF line
// ends turned into LF, as the C runtime's text mode wrote them.
beh spust(const std::vector<std::string>& argv);

}  // namespace podpora
