// SPDX-License-Identifier: GPL-3.0-or-later
// Services of the Windows implementation that need the running system: explorer.exe showing a
// folder. Run under Wine on an X display, where Wine's explorer titles its window with the
// folder's name as Windows' own does.
#include <gtest/gtest.h>

#include <windows.h>

#include "platforma.hh"
#include "podpora.hh"

namespace fs = std::filesystem;

namespace {

HWND oknoSTitulkem(const std::wstring& titulek) {
    // Explorer needs a moment to start; a minute means it will not come.
    for (int i = 0; i < 600; ++i) {
        if (HWND h = FindWindowW(nullptr, titulek.c_str())) return h;
        Sleep(100);
    }
    return nullptr;
}

TEST(otevriSlozku, pruzkumnikUkazeSlozkuSeJmenemMimoAnsi) {
    const fs::path koren = podpora::novaSlozka("halvidor-pruzkumnik");
    // Blanks and a trailing backslash must reach explorer.exe as one argument.
    for (const char* jmeno : {"Export – Ελλάδα Россия", "ŘÍJEN 2024"}) {
        SCOPED_TRACE(jmeno);
        const fs::path slozka = koren / platforma::cesta(jmeno);
        fs::create_directory(slozka);
        ASSERT_TRUE(platforma::otevriSlozku(platforma::text(slozka) + "\\"));
        const HWND okno = oknoSTitulkem(slozka.filename().native());
        ASSERT_NE(okno, nullptr) << "průzkumník neukázal " << jmeno;
        PostMessageW(okno, WM_CLOSE, 0, 0);
    }
    std::error_code e;
    fs::remove_all(koren, e);
}

}  // namespace
