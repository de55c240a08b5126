// SPDX-License-Identifier: GPL-3.0-or-later
// winsock2.h first: after windows.h it clashes with the old winsock.h that windows.h pulls in.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "hostitel.hh"
#include "platforma.hh"
#include "podpora.hh"

namespace podpora {

namespace fs = std::filesystem;

fs::path novaSlozka(std::string_view predpona) {
    std::random_device nahoda;
    for (int pokus = 0; pokus < 100; ++pokus) {
        char jmeno[16];
        std::snprintf(jmeno, sizeof jmeno, "%08x", nahoda());
        const fs::path p =
            fs::temp_directory_path() / platforma::cesta(std::string(predpona) + "-" + jmeno);
        std::error_code e;
        if (fs::create_directory(p, e)) return p;
    }
    throw std::runtime_error("nová dočasná složka " + std::string(predpona));
}

void nastavPromennou(const std::string& jmeno, const std::optional<std::string>& hodnota) {
    const std::wstring j = platforma::cesta(jmeno).native();
    const std::wstring h = hodnota ? platforma::cesta(*hodnota).native() : std::wstring();
    // The C runtime keeps its own copy for getenv; _wputenv_s with an empty value removes.
    _wputenv_s(j.c_str(), h.c_str());
    SetEnvironmentVariableW(j.c_str(), hodnota ? h.c_str() : nullptr);
}

namespace {

// Wine's own exports; absent on Windows itself.
using naUnix = char*(__cdecl*)(const wchar_t*);
using zUnixu = wchar_t*(__cdecl*)(const char*);

template <class F>
F wine(const char* jmeno) {
    return reinterpret_cast<F>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), jmeno)));
}

bool jeCestaWindows(std::string_view a) {
    return a.size() >= 3 && std::isalpha(static_cast<unsigned char>(a[0])) && a[1] == ':' &&
           (a[2] == '\\' || a[2] == '/');
}

std::string linuxovaCesta(const std::string& a) {
    static const auto prevod = wine<naUnix>("wine_get_unix_file_name");
    if (!prevod) return a;
    char* u = prevod(platforma::cesta(a).c_str());
    if (!u) return a;
    std::string s(u);
    HeapFree(GetProcessHeap(), 0, u);
    return s;
}

// Quoting as the C runtime's command-line parser reads it back.
std::wstring vUvozovkach(const std::wstring& a) {
    if (!a.empty() && a.find_first_of(L" \t\n\v\"") == std::wstring::npos) return a;
    std::wstring r = L"\"";
    for (auto i = a.begin();; ++i) {
        std::size_t lomitek = 0;
        while (i != a.end() && *i == L'\\') {
            ++i;
            ++lomitek;
        }
        if (i == a.end()) {
            r.append(lomitek * 2, L'\\');
            break;
        }
        if (*i == L'"') {
            r.append(lomitek * 2 + 1, L'\\');
        } else {
            r.append(lomitek, L'\\');
        }
        r += *i;
    }
    r += L'"';
    return r;
}

std::string cti(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

std::string bezCr(std::string s) {
    std::string v;
    v.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i)
        if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) v += s[i];
    return v;
}

HANDLE dedicnySoubor(const fs::path& p, DWORD pristup, DWORD vytvoreni) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return CreateFileW(p.c_str(), pristup, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, vytvoreni,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

beh spustWindows(const std::vector<std::string>& argv) {
    beh b;
    std::string program = argv[0];
    // A Linux path to the program, as CMake names build outputs, becomes the same file on Z:.
    if (program.starts_with('/'))
        if (auto p = hostitel::cestaZLinuxu(program); !p.empty()) program = p;
    std::wstring radek = vUvozovkach(platforma::cesta(program).native());
    for (std::size_t i = 1; i < argv.size(); ++i)
        radek += L" " + vUvozovkach(platforma::cesta(argv[i]).native());

    const fs::path slozka = novaSlozka("halvidor-beh");
    HANDLE vstup = dedicnySoubor(L"NUL", GENERIC_READ, OPEN_EXISTING);
    HANDLE out = dedicnySoubor(slozka / "out", GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE err = dedicnySoubor(slozka / "err", GENERIC_WRITE, CREATE_ALWAYS);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = vstup;
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    if (CreateProcessW(platforma::cesta(program).c_str(), radek.data(), nullptr, nullptr, TRUE, 0,
                       nullptr, nullptr, &si, &pi)) {
        WaitForSingleObject(pi.hProcess, INFINITE);
        DWORD kod = 0;
        if (GetExitCodeProcess(pi.hProcess, &kod)) b.kod = static_cast<int>(kod);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    CloseHandle(vstup);
    CloseHandle(out);
    CloseHandle(err);
    b.out = bezCr(cti(slozka / "out"));
    b.err = bezCr(cti(slozka / "err"));
    std::error_code e;
    fs::remove_all(slozka, e);
    return b;
}

beh spustNaHostiteli(const std::vector<std::string>& argv) {
    std::vector<std::string> pozadavek{"spust"};
    for (const auto& a : argv) pozadavek.push_back(jeCestaWindows(a) ? linuxovaCesta(a) : a);
    const auto odpoved = hostitel::zeptejSe(pozadavek);
    beh b;
    if (!odpoved || odpoved->size() != 3) {
        b.err = odpoved ? "neúplná odpověď hostitele" : odpoved.error();
        return b;
    }
    b.kod = std::atoi((*odpoved)[0].c_str());
    b.out = (*odpoved)[1];
    b.err = (*odpoved)[2];
    return b;
}

}  // namespace

beh spust(const std::vector<std::string>& argv) {
    if (argv.empty()) return {};
    std::string p = argv[0];
    for (auto& c : p) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return p.ends_with(".exe") ? spustWindows(argv) : spustNaHostiteli(argv);
}

}  // namespace podpora

namespace hostitel {

namespace {

struct soket {
    SOCKET s = INVALID_SOCKET;
    ~soket() {
        if (s != INVALID_SOCKET) closesocket(s);
    }
};

}  // namespace

std::expected<std::vector<std::string>, std::string> zeptejSe(
    const std::vector<std::string>& pozadavek) {
    const auto promenna = platforma::promenna("HALVIDOR_HOSTITEL");
    if (!promenna)
        return std::unexpected(
            "test neběží v hostiteli (tests/wine/hostitel): chybí HALVIDOR_HOSTITEL");
    const auto mezera = promenna->find(' ');
    if (mezera == std::string::npos) return std::unexpected("vadné HALVIDOR_HOSTITEL");
    const int port = std::atoi(promenna->substr(0, mezera).c_str());
    std::vector<std::string> zprava{promenna->substr(mezera + 1)};
    zprava.insert(zprava.end(), pozadavek.begin(), pozadavek.end());

    static const bool sit = [] {
        WSADATA w;
        return WSAStartup(MAKEWORD(2, 2), &w) == 0;
    }();
    if (!sit) return std::unexpected("WSAStartup selhal");
    soket s;
    s.s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<u_short>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (s.s == INVALID_SOCKET || connect(s.s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        return std::unexpected("hostitel na portu " + std::to_string(port) + " neodpovídá");
    const std::string data = zabal(zprava);
    for (std::size_t odeslano = 0; odeslano < data.size();) {
        const int n =
            send(s.s, data.data() + odeslano,
                 static_cast<int>(std::min<std::size_t>(data.size() - odeslano, 65536)), 0);
        if (n <= 0) return std::unexpected("odeslání hostiteli selhalo");
        odeslano += static_cast<std::size_t>(n);
    }
    shutdown(s.s, SD_SEND);
    std::string odpoved;
    char b[65536];
    for (int n; (n = recv(s.s, b, sizeof b, 0)) > 0;)
        odpoved.append(b, static_cast<std::size_t>(n));
    auto polozky = rozbal(odpoved);
    if (!polozky) return std::unexpected(polozky.error());
    if (polozky->empty()) return std::unexpected("prázdná odpověď hostitele");
    if ((*polozky)[0] != "ok")
        return std::unexpected(polozky->size() > 1 ? (*polozky)[1] : "hostitel odmítl");
    polozky->erase(polozky->begin());
    return *polozky;
}

std::string cestaZLinuxu(const std::string& linuxova) {
    static const auto prevod = podpora::wine<podpora::zUnixu>("wine_get_dos_file_name");
    if (!prevod) return linuxova;
    wchar_t* w = prevod(linuxova.c_str());
    if (!w) return linuxova;
    std::string s = platforma::text(std::filesystem::path(w));
    HeapFree(GetProcessHeap(), 0, w);
    return s;
}

std::string cestaNaLinuxu(const std::string& windowsova) {
    return podpora::linuxovaCesta(windowsova);
}

}  // namespace hostitel
