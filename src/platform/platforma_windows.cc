// SPDX-License-Identifier: GPL-3.0-or-later
#include "platforma.hh"

#include <windows.h>
#include <shlobj.h>

#include <ctime>
#include <vector>

namespace platforma {

namespace {

std::wstring siroky(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                      nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
    return w;
}

std::string uzky(std::wstring_view w) {
    if (w.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr,
                                      0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                        nullptr);
    return s;
}

// FOLDERID_Desktop, spelled out so that no GUID library is needed at link time.
const GUID plochaId = {0xB4BFCC3A, 0xDB2C, 0x424C, {0xB0, 0x29, 0x7F, 0xE9, 0x9A, 0x87, 0xC6, 0x41}};

}  // namespace

std::filesystem::path cesta(std::string_view utf8) { return std::filesystem::path(siroky(utf8)); }

std::string text(const std::filesystem::path& p) { return uzky(p.native()); }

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

std::optional<std::string> cestaProgramu() {
    std::vector<wchar_t> b(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, b.data(), static_cast<DWORD>(b.size()));
        if (n == 0) return std::nullopt;
        if (n < b.size()) return uzky(std::wstring_view(b.data(), n));
        b.resize(b.size() * 2);
    }
}

std::string nazevPocitace() { return promenna("COMPUTERNAME").value_or(""); }

casTed ted() {
    const std::time_t t = std::time(nullptr);
    std::tm m{};
    localtime_s(&m, &t);
    return {m.tm_year + 1900, m.tm_mon + 1, m.tm_mday, m.tm_hour, m.tm_min, m.tm_sec,
            static_cast<std::int64_t>(t)};
}

}  // namespace platforma
