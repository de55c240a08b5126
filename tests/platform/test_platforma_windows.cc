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

// Closes the explorer window as its user would and waits until it is gone; one that stays past
// the limit has its process ended, so that no window of this test stays on the display.
void zavri(HWND okno) {
    DWORD proces = 0;
    GetWindowThreadProcessId(okno, &proces);
    PostMessageW(okno, WM_CLOSE, 0, 0);
    for (int i = 0; i < 300 && IsWindow(okno); ++i) Sleep(100);
    if (!IsWindow(okno)) return;
    if (HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, proces)) {
        TerminateProcess(h, 1);
        WaitForSingleObject(h, 10000);
        CloseHandle(h);
    }
    EXPECT_FALSE(IsWindow(okno)) << "okno průzkumníka zůstalo otevřené";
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
        zavri(okno);
    }
    std::error_code e;
    fs::remove_all(koren, e);
}

}  // namespace
