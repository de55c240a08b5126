// SPDX-License-Identifier: GPL-3.0-or-later
// v-konzoli.exe: runs a Windows program with a console, as a command prompt would, with keys
// typed into the console's input, and keeps what the console shows.
//   v-konzoli.exe [--vlastni] KLAVESY OBRAZOVKA PROGRAM [ARGUMENT...]
// Without --vlastni the program runs in the helper's console, with KLAVESY typed ahead; with
// --vlastni the program is to open a console of its own, and the helper attaches to that one
// and types there. KLAVESY is a UTF-8 file (a line feed is the Enter key); a line that begins
// with the character U+0001 is no keys but text to wait for: the keys after it are typed once
// the console shows that text (within a minute), as a user types after reading. After PROGRAM ended
// OBRAZOVKA receives, as UTF-8, the console's output and input code pages on its first line
// ("kódové stránky: 65001 65001"), then the console's lines. The helper's console starts in code
// page 437, so that a program that sets none leaves 437.
// The exit status is PROGRAM's; 100 when the console or the program could not be had.
#include <windows.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "platforma.hh"
#include "podpora.hh"

namespace {

int selhani(const char* co) {
    std::fprintf(stderr, "v-konzoli: %s (chyba %lu)\n", co, GetLastError());
    return 100;
}

HANDLE otevri(const wchar_t* jmeno) {
    return CreateFileW(jmeno, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
}

// Types the text into the console's input, key by key.
bool napis(HANDLE dovnitr, const std::wstring& znaky) {
    for (wchar_t z : znaky) {
        if (z == L'\r') continue;
        const bool enter = z == L'\n';
        if (enter) z = L'\r';
        for (const BOOL dolu : {TRUE, FALSE}) {
            INPUT_RECORD u{};
            u.EventType = KEY_EVENT;
            u.Event.KeyEvent.bKeyDown = dolu;
            u.Event.KeyEvent.wRepeatCount = 1;
            u.Event.KeyEvent.wVirtualKeyCode = enter ? VK_RETURN : 0;
            u.Event.KeyEvent.uChar.UnicodeChar = z;
            DWORD zapsano = 0;
            if (!WriteConsoleInputW(dovnitr, &u, 1, &zapsano) || zapsano != 1) return false;
        }
    }
    return true;
}

// The keys, cut at every line that names what to wait for: the first step waits for nothing.
struct krok {
    std::wstring cekej, klavesy;
};
std::vector<krok> kroky(const std::wstring& znaky) {
    std::vector<krok> v(1);
    for (std::size_t i = 0; i < znaky.size();) {
        std::size_t konec = znaky.find(L'\n', i);
        if (konec == std::wstring::npos) konec = znaky.size();
        const std::wstring radek = znaky.substr(i, konec - i);
        if (!radek.empty() && radek.front() == L'\x01') {
            v.push_back({radek.substr(1), {}});
        } else {
            v.back().klavesy += radek;
            if (konec < znaky.size()) v.back().klavesy += L'\n';
        }
        i = konec + 1;
    }
    return v;
}

// Everything the console shows, its lines one after another.
std::wstring obsahKonzole(HANDLE ven) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(ven, &info)) return {};
    std::wstring vse;
    std::vector<wchar_t> radek(static_cast<std::size_t>(info.dwSize.X));
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
        DWORD precteno = 0;
        ReadConsoleOutputCharacterW(ven, radek.data(), static_cast<DWORD>(radek.size()),
                                    COORD{0, y}, &precteno);
        vse.append(radek.data(), precteno);
        vse += L'\n';
    }
    return vse;
}

// Types the steps after the first, each once its text shows.
bool napisPoKrocich(HANDLE ven, HANDLE dovnitr, const std::vector<krok>& v) {
    for (std::size_t k = 1; k < v.size(); ++k) {
        bool videt = false;
        for (int i = 0; i < 600 && !videt; ++i) {
            videt = obsahKonzole(ven).find(v[k].cekej) != std::wstring::npos;
            if (!videt) Sleep(100);
        }
        if (!videt || !napis(dovnitr, v[k].klavesy)) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    auto a = platforma::argumenty(argc, argv);
    const bool vlastni = !a.empty() && a[0] == "--vlastni";
    if (vlastni) a.erase(a.begin());
    if (a.size() < 3) {
        std::fputs("použití: v-konzoli.exe [--vlastni] KLAVESY OBRAZOVKA PROGRAM [ARGUMENT...]\n",
                   stderr);
        return 100;
    }
    std::string klavesy;
    try {
        klavesy = podpora::ctiSoubor(platforma::cesta(a[0]));
    } catch (const std::runtime_error&) {
        return selhani("soubor kláves nejde přečíst");
    }
    const std::vector<krok> postup = kroky(platforma::cesta(klavesy).native());

    // Started from Linux the helper has at most Wine's console without a window, which holds no
    // input of its own; a new one does (Wine gives it a window, so an X display is needed).
    FreeConsole();
    HANDLE ven = INVALID_HANDLE_VALUE, dovnitr = INVALID_HANDLE_VALUE;
    if (!vlastni) {
        if (!AllocConsole()) return selhani("AllocConsole");
        ven = otevri(L"CONOUT$");
        dovnitr = otevri(L"CONIN$");
        if (ven == INVALID_HANDLE_VALUE || dovnitr == INVALID_HANDLE_VALUE)
            return selhani("CONOUT$/CONIN$");
        SetConsoleOutputCP(437);
        SetConsoleCP(437);
        // Room for every line, so that none scrolls away before it is read back.
        SetConsoleScreenBufferSize(ven, COORD{160, 2000});
        if (!napis(dovnitr, postup[0].klavesy)) return selhani("WriteConsoleInputW");
    }

    std::wstring prikaz = podpora::prikazovyRadek({a.begin() + 2, a.end()});
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // Wine hands its console to a window program started from a console program, Windows does
    // not: detached, the program must attach to this console itself.
    if (!CreateProcessW(platforma::cesta(a[2]).c_str(), prikaz.data(), nullptr, nullptr, FALSE,
                        DETACHED_PROCESS, nullptr, nullptr, &si, &pi))
        return selhani("program nejde spustit");
    if (vlastni) {
        // The program's own console exists once it has opened it; attached, the helper keeps it
        // after the program ends, to read it.
        bool pripojeno = false;
        for (int i = 0; i < 600 && !pripojeno; ++i) {
            pripojeno = AttachConsole(pi.dwProcessId);
            if (!pripojeno) Sleep(100);
        }
        if (!pripojeno) return selhani("konzole programu se neobjevila");
        ven = otevri(L"CONOUT$");
        dovnitr = otevri(L"CONIN$");
        if (ven == INVALID_HANDLE_VALUE || dovnitr == INVALID_HANDLE_VALUE)
            return selhani("CONOUT$/CONIN$ programu");
        if (!napis(dovnitr, postup[0].klavesy)) return selhani("WriteConsoleInputW");
    }
    if (!napisPoKrocich(ven, dovnitr, postup)) {
        TerminateProcess(pi.hProcess, 100);
        return selhani("text, po kterém se má psát, se neobjevil");
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD kod = 100;
    GetExitCodeProcess(pi.hProcess, &kod);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);

    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(ven, &info)) return selhani("GetConsoleScreenBufferInfo");
    std::wstring obrazovka = L"kódové stránky: " + std::to_wstring(GetConsoleOutputCP()) + L" " +
                             std::to_wstring(GetConsoleCP()) + L"\n";
    const std::wstring vse = obsahKonzole(ven);
    for (std::size_t i = 0; i < vse.size();) {
        const std::size_t konec = vse.find(L'\n', i);
        std::wstring r = vse.substr(i, konec - i);
        r.erase(r.find_last_not_of(L' ') + 1);
        obrazovka += r + L"\n";
        i = konec + 1;
    }
    try {
        podpora::zapisSoubor(platforma::cesta(a[1]), platforma::text(obrazovka));
    } catch (const std::runtime_error&) {
        return selhani("obrazovku nejde zapsat");
    }
    return static_cast<int>(kod);
}
