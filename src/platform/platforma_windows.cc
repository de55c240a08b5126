// SPDX-License-Identifier: GPL-3.0-or-later
#include "platforma.hh"

// windows.h before the shell headers, which need its types.
#include <windows.h>

#include <aclapi.h>

#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace platforma {

namespace {

std::wstring siroky(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
    return w;
}

std::string uzky(std::wstring_view w) {
    if (w.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                        nullptr);
    return s;
}

// The one place where Windows' error codes become error codes: as the portable errno condition
// where libstdc++ knows one (ERROR_ACCESS_DENIED as EACCES, ERROR_DISK_FULL as ENOSPC, …), so
// that a cause reads the same as on POSIX; the rest keep Windows' own words.
std::error_code chybaWindows(DWORD kod) {
    const std::error_code e(static_cast<int>(kod ? kod : ERROR_IO_DEVICE), std::system_category());
    const std::error_condition c = e.default_error_condition();
    if (c.category() == std::generic_category()) return {c.value(), std::generic_category()};
    return e;
}

// FOLDERID_Desktop, spelled out so that no GUID library is needed at link time.
const GUID plochaId = {
    0xB4BFCC3A, 0xDB2C, 0x424C, {0xB0, 0x29, 0x7F, 0xE9, 0x9A, 0x87, 0xC6, 0x41}};

}  // namespace

std::filesystem::path cesta(std::string_view utf8) {
    return std::filesystem::path(siroky(utf8));
}

std::string text(const std::filesystem::path& p) {
    return uzky(p.native());
}

std::vector<std::string> argumenty(int, char**) {
    // argv holds the command line in the ANSI code page, which cannot carry every name.
    int n = 0;
    LPWSTR* w = CommandLineToArgvW(GetCommandLineW(), &n);
    std::vector<std::string> a;
    for (int i = 1; w && i < n; ++i) a.push_back(uzky(w[i]));
    LocalFree(w);
    return a;
}

std::optional<std::string> promenna(std::string_view jmeno) {
    const std::wstring j = siroky(jmeno);
    const DWORD n = GetEnvironmentVariableW(j.c_str(), nullptr, 0);
    if (n == 0) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();
    }
    std::wstring h(n, L'\0');
    const DWORD m = GetEnvironmentVariableW(j.c_str(), h.data(), n);
    h.resize(m);
    return uzky(h);
}

std::string slozkaPlochy() {
    PWSTR p = nullptr;
    std::string vysledek;
    if (SUCCEEDED(SHGetKnownFolderPath(plochaId, 0, nullptr, &p)) && p) vysledek = uzky(p);
    CoTaskMemFree(p);
    return vysledek;
}

std::string domov() {
    if (auto p = promenna("USERPROFILE"); p && !p->empty()) return *p;
    const auto disk = promenna("HOMEDRIVE").value_or("");
    const auto cestaDomu = promenna("HOMEPATH").value_or("");
    return disk + cestaDomu;
}

std::string docasnaSlozka() {
    wchar_t b[MAX_PATH + 2] = {};
    const DWORD n = GetTempPathW(MAX_PATH + 1, b);
    std::wstring w(b, n);
    // GetTempPath ends with a backslash; the folder itself is without it.
    if (w.size() > 3 && (w.back() == L'\\' || w.back() == L'/')) w.pop_back();
    return uzky(w);
}

std::string jmenoDocasneSlozky(std::string_view predpona) {
    std::random_device nahoda;
    return docasnaSlozka() + "\\" + std::string(predpona) + std::to_string(nahoda()) +
           std::to_string(nahoda());
}

std::error_code zalozSoukromouSlozku(std::string_view cesta) {
    // The temporary folder lies in the user's profile, whose access rules the new folder
    // inherits. CreateDirectory fails on a name that exists, so a taken name is never shared.
    if (CreateDirectoryW(siroky(cesta).c_str(), nullptr)) return {};
    const DWORD kod = GetLastError();
    if (kod == ERROR_ALREADY_EXISTS) return std::make_error_code(std::errc::file_exists);
    return chybaWindows(kod);
}

std::optional<std::string> cestaProgramu() {
    std::vector<wchar_t> b(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, b.data(), static_cast<DWORD>(b.size()));
        if (n == 0) return std::nullopt;
        if (n < b.size()) return uzky(std::wstring_view(b.data(), n));
        b.resize(b.size() * 2);
    }
}

std::string nazevPocitace() {
    return promenna("COMPUTERNAME").value_or("");
}

std::error_code zkusZapsatDo(const std::filesystem::path& slozka, std::string_view jmeno) {
    // The system removes it when the handle closes, whatever ends the process.
    const std::filesystem::path p = slozka / cesta(jmeno);
    const HANDLE h = CreateFileW(
        p.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
        FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) return chybaWindows(GetLastError());
    CloseHandle(h);
    return {};
}

namespace {

HANDLE handle(std::intptr_t h) {
    return reinterpret_cast<HANDLE>(h);
}

// ReadFile and WriteFile count in 32 bits.
constexpr std::size_t mezVolani = std::size_t{1} << 30;

}  // namespace

std::expected<soubor, std::error_code> soubor::otevri(std::string_view utf8, rezim r) {
    const bool zapis = r != rezim::cteni;
    // Shared for deleting too, so that the cleanup of an interrupt can remove a file still open
    // on another thread.
    const HANDLE h = CreateFileW(siroky(utf8).c_str(), zapis ? GENERIC_WRITE : GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 r == rezim::zapis ? CREATE_ALWAYS : OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::unexpected(chybaWindows(GetLastError()));
    return soubor(reinterpret_cast<std::intptr_t>(h));
}

soubor::soubor(soubor&& s) noexcept : h_(std::exchange(s.h_, -1)) {}

soubor& soubor::operator=(soubor&& s) noexcept {
    if (this != &s) {
        if (h_ != -1) CloseHandle(handle(h_));
        h_ = std::exchange(s.h_, -1);
    }
    return *this;
}

soubor::~soubor() {
    if (h_ != -1) CloseHandle(handle(h_));
}

std::expected<void, std::error_code> soubor::zapis(std::string_view bajty) {
    if (h_ == -1) return std::unexpected(chybaWindows(ERROR_INVALID_HANDLE));
    while (!bajty.empty()) {
        DWORD zapsano = 0;
        const auto kolik = static_cast<DWORD>(std::min(bajty.size(), mezVolani));
        if (!WriteFile(handle(h_), bajty.data(), kolik, &zapsano, nullptr))
            return std::unexpected(chybaWindows(GetLastError()));
        // A write that takes nothing without an error would never end.
        if (zapsano == 0) return std::unexpected(chybaWindows(ERROR_IO_DEVICE));
        bajty.remove_prefix(zapsano);
    }
    return {};
}

std::expected<std::size_t, std::error_code> soubor::cti(char* kam, std::size_t n) {
    if (h_ == -1) return std::unexpected(chybaWindows(ERROR_INVALID_HANDLE));
    std::size_t precteno = 0;
    while (precteno < n) {
        DWORD m = 0;
        const auto kolik = static_cast<DWORD>(std::min(n - precteno, mezVolani));
        if (!ReadFile(handle(h_), kam + precteno, kolik, &m, nullptr))
            return std::unexpected(chybaWindows(GetLastError()));
        if (m == 0) break;
        precteno += m;
    }
    return precteno;
}

std::expected<std::uint64_t, std::error_code> soubor::velikost() const {
    LARGE_INTEGER v{};
    if (h_ == -1 || !GetFileSizeEx(handle(h_), &v))
        return std::unexpected(chybaWindows(h_ == -1 ? ERROR_INVALID_HANDLE : GetLastError()));
    return static_cast<std::uint64_t>(v.QuadPart);
}

std::expected<void, std::error_code> soubor::posunNa(std::uint64_t pozice) {
    if (h_ == -1) return std::unexpected(chybaWindows(ERROR_INVALID_HANDLE));
    if (pozice > static_cast<std::uint64_t>(INT64_MAX))
        return std::unexpected(chybaWindows(ERROR_NEGATIVE_SEEK));
    LARGE_INTEGER p{};
    p.QuadPart = static_cast<LONGLONG>(pozice);
    if (!SetFilePointerEx(handle(h_), p, nullptr, FILE_BEGIN))
        return std::unexpected(chybaWindows(GetLastError()));
    return {};
}

std::expected<void, std::error_code> soubor::naDisk() {
    if (h_ == -1) return std::unexpected(chybaWindows(ERROR_INVALID_HANDLE));
    if (!FlushFileBuffers(handle(h_))) return std::unexpected(chybaWindows(GetLastError()));
    return {};
}

std::expected<void, std::error_code> soubor::zavri() {
    if (h_ == -1) return std::unexpected(chybaWindows(ERROR_INVALID_HANDLE));
    if (!CloseHandle(handle(std::exchange(h_, -1))))
        return std::unexpected(chybaWindows(GetLastError()));
    return {};
}

namespace {

bool jeKonzole(HANDLE h) {
    DWORD rezim = 0;
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &rezim) != 0;
}

HANDLE otevriKonzoli(const wchar_t* jmeno) {
    return CreateFileW(jmeno, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
}

// UTF-8 bytes read from the console that the caller has not taken yet, and a high surrogate
// whose partner is still to come.
std::string zbytekVstupu;
wchar_t cekajiciNahradnik = 0;

}  // namespace

std::error_code prejmenuj(std::string_view z, std::string_view na) {
    if (MoveFileExW(siroky(z).c_str(), siroky(na).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return {};
    return chybaWindows(GetLastError());
}

std::error_code slozkuNaDisk(std::string_view slozka) {
    // A folder opens only with backup semantics, and FlushFileBuffers asks for the right to
    // write data, which for a folder is the right to add files to it.
    const HANDLE h = CreateFileW(siroky(slozka).c_str(), FILE_ADD_FILE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    DWORD kod = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    if (h != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION o{};
        if (!GetFileInformationByHandle(h, &o))
            kod = GetLastError();
        else if (!(o.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            kod = ERROR_DIRECTORY;
        else if (!FlushFileBuffers(h))
            kod = GetLastError();
        CloseHandle(h);
    }
    // File systems and shares that do not flush folders refuse it in one of these words.
    if (kod == ERROR_ACCESS_DENIED || kod == ERROR_INVALID_FUNCTION || kod == ERROR_NOT_SUPPORTED ||
        kod == ERROR_INVALID_PARAMETER)
        return {};
    return kod ? chybaWindows(kod) : std::error_code();
}

void smazSouborNouzove(const char* cesta) noexcept {
    wchar_t w[4096];
    if (MultiByteToWideChar(CP_UTF8, 0, cesta, -1, w, 4096) > 0) DeleteFileW(w);
}

void smazDocasneVeSlozceNouzove(const char* slozka) noexcept {
    // The console's handler runs on a thread of its own, not inside a signal: any call will do.
    try {
        const std::wstring vzor = siroky(slozka) + L"\\*.tmp";
        WIN32_FIND_DATAW d;
        const HANDLE h = FindFirstFileW(vzor.c_str(), &d);
        if (h == INVALID_HANDLE_VALUE) return;
        do
            if (!(d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                DeleteFileW((siroky(slozka) + L"\\" + d.cFileName).c_str());
        while (FindNextFileW(h, &d));
        FindClose(h);
        RemoveDirectoryW(siroky(slozka).c_str());
    } catch (...) {
    }
}

std::error_code prejmenujSlozku(std::string_view z, std::string_view na) {
    // Without MOVEFILE_REPLACE_EXISTING a name that is taken fails with ERROR_ALREADY_EXISTS.
    if (MoveFileExW(siroky(z).c_str(), siroky(na).c_str(), 0)) return {};
    const DWORD kod = GetLastError();
    // Callers tell a taken name from other failures as on POSIX.
    if (kod == ERROR_ALREADY_EXISTS || kod == ERROR_FILE_EXISTS)
        return std::make_error_code(std::errc::file_exists);
    return chybaWindows(kod);
}

bool prejmenujSlozkuNouzove(const char* z, const char* na) noexcept {
    // The console's control handler runs on a thread of its own; nothing is allocated all the
    // same, so that the same caller suits both systems.
    wchar_t wz[4096], wna[4096];
    if (MultiByteToWideChar(CP_UTF8, 0, z, -1, wz, 4096) <= 0 ||
        MultiByteToWideChar(CP_UTF8, 0, na, -1, wna, 4096) <= 0)
        return false;
    return MoveFileExW(wz, wna, 0) != 0;
}

bool smazPrazdnouSlozkuNouzove(const char* slozka) noexcept {
    wchar_t w[4096];
    return MultiByteToWideChar(CP_UTF8, 0, slozka, -1, w, 4096) > 0 && RemoveDirectoryW(w);
}

std::ptrdiff_t ctiSouborNouzove(const char* cesta, char* kam, std::size_t n) noexcept {
    wchar_t w[4096];
    if (MultiByteToWideChar(CP_UTF8, 0, cesta, -1, w, 4096) <= 0) return -1;
    const HANDLE h = CreateFileW(w, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return -1;
    DWORD precteno = 0;
    const bool ok =
        ReadFile(h, kam, static_cast<DWORD>(n > 65536 ? 65536 : n), &precteno, nullptr) != 0;
    CloseHandle(h);
    return ok ? static_cast<std::ptrdiff_t>(precteno) : -1;
}

void zapisyBezSignalu() {}

std::int64_t cisloProcesu() {
    return static_cast<std::int64_t>(GetCurrentProcessId());
}

bool procesBezi(std::int64_t cislo) {
    if (cislo <= 0 || cislo > 0xFFFFFFFF) return true;
    const HANDLE h =
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(cislo));
    // No such process: the number is invalid. Access denied means it is there.
    if (!h) return GetLastError() != ERROR_INVALID_PARAMETER;
    DWORD kod = 0;
    const bool skoncil = GetExitCodeProcess(h, &kod) && kod != STILL_ACTIVE;
    CloseHandle(h);
    return !skoncil;
}

bool slozkaUzivatele(const std::filesystem::path& slozka) {
    const DWORD a = GetFileAttributesW(slozka.c_str());
    if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY) ||
        (a & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    PSID vlastnik = nullptr;
    PSECURITY_DESCRIPTOR popis = nullptr;
    if (GetNamedSecurityInfoW(slozka.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &vlastnik,
                              nullptr, nullptr, nullptr, &popis) != ERROR_SUCCESS)
        return false;
    bool moje = false;
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        DWORD n = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &n);
        std::vector<unsigned char> b(n);
        if (n > 0 && GetTokenInformation(token, TokenUser, b.data(), n, &n))
            moje = EqualSid(reinterpret_cast<TOKEN_USER*>(b.data())->User.Sid, vlastnik) != 0;
        CloseHandle(token);
    }
    LocalFree(popis);
    return moje;
}

unsigned vlakenTextuPoppleru() {
    return 1;
}

unsigned jaderProcesu() {
    DWORD_PTR procesu = 0, systemu = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &procesu, &systemu) && procesu != 0) {
        unsigned jader = 0;
        for (; procesu != 0; procesu &= procesu - 1) ++jader;
        return jader;
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

void pripravKonzoli(bool interaktivni) {
    if (GetConsoleWindow() == nullptr) {
        // A window program has no console: a wizard started by double-click gets its own, one
        // started from a command prompt writes into that prompt.
        if (interaktivni || !AttachConsole(ATTACH_PARENT_PROCESS)) AllocConsole();
        if (HANDLE ven = otevriKonzoli(L"CONOUT$"); ven != INVALID_HANDLE_VALUE) {
            SetStdHandle(STD_OUTPUT_HANDLE, ven);
            SetStdHandle(STD_ERROR_HANDLE, ven);
            std::freopen("CONOUT$", "w", stdout);
            std::freopen("CONOUT$", "w", stderr);
        }
        if (HANDLE dovnitr = otevriKonzoli(L"CONIN$"); dovnitr != INVALID_HANDLE_VALUE) {
            SetStdHandle(STD_INPUT_HANDLE, dovnitr);
            std::freopen("CONIN$", "r", stdin);
            zbytekVstupu.clear();
        }
    }
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCP(CP_UTF8);
}

std::ptrdiff_t ctiVstup(char* kam, std::size_t n) {
    const HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
    if (!jeKonzole(h)) {
        DWORD precteno = 0;
        const DWORD kolik = static_cast<DWORD>(n > 1u << 30 ? 1u << 30 : n);
        if (ReadFile(h, kam, kolik, &precteno, nullptr)) return precteno;
        return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
    }
    // The console hands out UTF-16; bytes read through the code page lose letters.
    while (zbytekVstupu.empty()) {
        wchar_t b[1024];
        std::size_t zacatek = 0;
        if (cekajiciNahradnik) b[zacatek++] = cekajiciNahradnik;
        cekajiciNahradnik = 0;
        DWORD precteno = 0;
        if (!ReadConsoleW(h, b + zacatek, static_cast<DWORD>(std::size(b) - zacatek), &precteno,
                          nullptr))
            return -1;
        if (precteno == 0 && zacatek == 0) return 0;
        std::size_t delka = zacatek + precteno;
        if (precteno > 0 && b[delka - 1] >= 0xD800 && b[delka - 1] <= 0xDBFF)
            cekajiciNahradnik = b[--delka];
        // Ctrl+Z at the start of a line ends the input, as it does for other console programs.
        if (delka > 0 && b[0] == 0x1A) return 0;
        zbytekVstupu = uzky(std::wstring_view(b, delka));
        if (precteno == 0) break;
    }
    const std::size_t k = zbytekVstupu.size() < n ? zbytekVstupu.size() : n;
    zbytekVstupu.copy(kam, k);
    zbytekVstupu.erase(0, k);
    return static_cast<std::ptrdiff_t>(k);
}

std::error_code pisVystup(std::string_view text) {
    const HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
    if (jeKonzole(h)) {
        const std::wstring w = siroky(text);
        for (std::size_t i = 0; i < w.size();) {
            DWORD zapsano = 0;
            const DWORD kolik = static_cast<DWORD>(w.size() - i > 8192 ? 8192 : w.size() - i);
            if (!WriteConsoleW(h, w.data() + i, kolik, &zapsano, nullptr))
                return chybaWindows(GetLastError());
            if (zapsano == 0) return chybaWindows(ERROR_WRITE_FAULT);
            i += zapsano;
        }
        return {};
    }
    std::fflush(stdout);
    for (std::size_t i = 0; i < text.size();) {
        DWORD zapsano = 0;
        const DWORD kolik = static_cast<DWORD>(text.size() - i > 65536 ? 65536 : text.size() - i);
        if (!WriteFile(h, text.data() + i, kolik, &zapsano, nullptr))
            return chybaWindows(GetLastError());
        if (zapsano == 0) return chybaWindows(ERROR_WRITE_FAULT);
        i += zapsano;
    }
    return {};
}

bool vstupJeTerminal() {
    return jeKonzole(GetStdHandle(STD_INPUT_HANDLE));
}
bool vystupJeTerminal() {
    return jeKonzole(GetStdHandle(STD_OUTPUT_HANDLE));
}

namespace {

DWORD puvodniRezim = 0;
volatile LONG ozvenaVypnuta = 0;

// Ctrl+C at the password prompt must not leave the console without echo.
BOOL WINAPI obnovOzvenu(DWORD) {
    if (ozvenaVypnuta) SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), puvodniRezim);
    return FALSE;
}

void (*volatile uklidPriPreruseni)() noexcept = nullptr;

// Runs on a thread of its own; the process ends when it returns FALSE.
BOOL WINAPI uklidAUkonci(DWORD) {
    if (auto uklid = uklidPriPreruseni) uklid();
    return FALSE;
}

}  // namespace

void zahodNeprectenyVstup() {
    const HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
    if (jeKonzole(h)) FlushConsoleInputBuffer(h);
}

void priPreruseni(void (*uklid)() noexcept) {
    const bool bylo = uklidPriPreruseni != nullptr;
    uklidPriPreruseni = uklid;
    if (uklid && !bylo) SetConsoleCtrlHandler(uklidAUkonci, TRUE);
    if (!uklid && bylo) SetConsoleCtrlHandler(uklidAUkonci, FALSE);
}

bool ozvena(bool zapnuta) {
    const HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
    if (!jeKonzole(h)) return false;
    if (!zapnuta) {
        if (!GetConsoleMode(h, &puvodniRezim)) return false;
        ozvenaVypnuta = 1;
        SetConsoleCtrlHandler(obnovOzvenu, TRUE);
        if (!SetConsoleMode(h, puvodniRezim & ~static_cast<DWORD>(ENABLE_ECHO_INPUT))) {
            ozvenaVypnuta = 0;
            return false;
        }
        return true;
    }
    if (!ozvenaVypnuta) return true;
    SetConsoleMode(h, puvodniRezim);
    ozvenaVypnuta = 0;
    SetConsoleCtrlHandler(obnovOzvenu, FALSE);
    return true;
}

casTed ted() {
    const std::time_t t = std::time(nullptr);
    std::tm m{};
    localtime_s(&m, &t);
    return {m.tm_year + 1900,
            m.tm_mon + 1,
            m.tm_mday,
            m.tm_hour,
            m.tm_min,
            m.tm_sec,
            static_cast<std::int64_t>(t)};
}

namespace {

// One argument as the C runtime's command-line rules read it back: in double quotes, with the
// backslashes before a quote (and before the closing one) doubled.
std::wstring argumentPrikazu(std::wstring_view a) {
    std::wstring r = L"\"";
    std::size_t lomitek = 0;
    for (const wchar_t z : a) {
        if (z == L'\\') {
            ++lomitek;
            continue;
        }
        r.append(z == L'"' ? lomitek * 2 + 1 : lomitek, L'\\');
        lomitek = 0;
        r.push_back(z);
    }
    r.append(lomitek * 2, L'\\');
    r.push_back(L'"');
    return r;
}

}  // namespace

bool otevriSlozku(std::string_view slozka) {
    // explorer.exe from the Windows folder itself, never one found along the search path.
    wchar_t windows[MAX_PATH];
    const UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return false;
    const std::wstring program = std::wstring(windows, n) + L"\\explorer.exe";
    std::wstring prikaz = L"explorer.exe " + argumentPrikazu(siroky(slozka));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(program.c_str(), prikaz.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &si, &pi))
        return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}

void zpravaBezOkna(std::string_view titulek, std::string_view text) {
    MessageBoxW(nullptr, siroky(text).c_str(), siroky(titulek).c_str(), MB_OK | MB_ICONERROR);
}

void priZtrateDispleje(void (*)() noexcept) {
    // A window on Windows belongs to its session; logging off closes it as the user would.
}

}  // namespace platforma
