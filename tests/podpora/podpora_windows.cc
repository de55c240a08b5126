// SPDX-License-Identifier: GPL-3.0-or-later
// Child processes on Windows, and the test's side of the host (hostitel.hh). A Windows program
// gets files of a scratch folder as its standard handles; a Linux tool is run by the host on
// the Linux side, since Wine can neither wait for one nor learn its exit status.
// winsock2.h first: after windows.h it clashes with the old winsock.h that windows.h pulls in.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <random>
#include <stdexcept>

#include "hostitel.hh"
#include "platforma.hh"
#include "podpora.hh"

namespace podpora {

namespace fs = std::filesystem;

// Runs child programs for tests and exchanges requests with a host process over loopback TCP. The
// proces constructor picks the way by the program's name: an .exe is started here with its streams
// in files of a scratch folder, and other names go through spustNaHostiteli to hostitel::zeptejSe.
// From then on a set vysledek means finished, so the other methods look at it first and touch the
// process handle or the files only without it. dokonci turns a running process into such a result:
// it waits, reads the files, deletes the folder and stores the outcome for later calls.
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
    // An absent value and an empty one look the same to the C runtime, but not to Windows.
    const std::wstring h = hodnota ? platforma::cesta(*hodnota).native() : std::wstring();
    // The C runtime keeps its own copy for getenv; _wputenv_s with an empty value removes.
    _wputenv_s(j.c_str(), h.c_str());
    // nullptr removes the variable, while an empty string sets it to empty. This call comes second
    // because _wputenv_s with an empty value also removes the variable from the process
    // environment, which would undo it.
    SetEnvironmentVariableW(j.c_str(), hodnota ? h.c_str() : nullptr);
}

namespace {

// Wine's own exports; absent on Windows itself.
using naUnix = char*(__cdecl*)(const wchar_t*);
using zUnixu = wchar_t*(__cdecl*)(const char*);

template <class F>
F wine(const char* jmeno) {
    // GetProcAddress gives null when the export is absent, so callers must test the result before
    // calling it.
    return reinterpret_cast<F>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), jmeno)));
}

bool jeCestaWindows(std::string_view a) {
    // "C:\a" and "c:/a" pass, "C:" and "C:a" do not. The cast matters because std::isalpha is
    // undefined for negative char values, which UTF-8 bytes may be.
    return a.size() >= 3 && std::isalpha(static_cast<unsigned char>(a[0])) && a[1] == ':' &&
           (a[2] == '\\' || a[2] == '/');
}

std::string linuxovaCesta(const std::string& a) {
    static const auto prevod = wine<naUnix>("wine_get_unix_file_name");
    // Without the Wine export, or when Wine cannot convert the path, the argument comes back
    // unchanged.
    if (!prevod) return a;
    char* u = prevod(platforma::cesta(a).c_str());
    if (!u) return a;
    std::string s(u);
    // Wine allocates the result on the process heap, so it is copied first and then freed there.
    HeapFree(GetProcessHeap(), 0, u);
    return s;
}

// Quoting as the C runtime's command-line parser reads it back.
std::wstring vUvozovkach(const std::wstring& a) {
    // An empty argument must still be quoted, or it would vanish from the command line.
    if (!a.empty() && a.find_first_of(L" \t\n\v\"") == std::wstring::npos) return a;
    std::wstring r = L"\"";
    // The end is tested only after the backslashes are counted, because those at the very end need
    // care too: a trailing one is doubled, or it would escape the closing quote.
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
            // One backslash before a quote becomes three: two read back as one backslash, and the
            // third escapes the quote.
            r.append(lomitek * 2 + 1, L'\\');
        } else {
            r.append(lomitek, L'\\');
        }
        r += *i;
    }
    r += L'"';
    return r;
}

std::string bezCr(std::string s) {
    std::string v;
    v.reserve(s.size());
    // Only a CR directly before LF is dropped: "a\r\n" becomes "a\n", and a lone CR stays.
    for (std::size_t i = 0; i < s.size(); ++i)
        if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) v += s[i];
    return v;
}

std::string ctiPokudJe(const fs::path& p) {
    std::error_code e;
    // A file that is missing, or whose state cannot be read, counts as empty; with merged streams
    // "chyby" is never created.
    return fs::exists(p, e) ? bezCr(ctiSoubor(p)) : std::string();
}

HANDLE dedicnySoubor(const fs::path& p, DWORD pristup, DWORD vytvoreni) {
    // TRUE makes the handle inheritable; without it the child could not use it as a standard
    // stream. Sharing for reading and writing lets vystup() read the file while the program still
    // writes it.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return CreateFileW(p.c_str(), pristup, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, vytvoreni,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The test's environment with `zmeny` put over it, as CreateProcessW takes it: "NAME=value"
// entries, each ended by a zero, sorted by name regardless of case, and one more zero.
std::wstring blokProstredi(const std::map<std::string, std::optional<std::string>>& zmeny) {
    std::vector<std::wstring> zaznamy;
    wchar_t* puvodni = GetEnvironmentStringsW();
    for (const wchar_t* z = puvodni; *z; z += std::wcslen(z) + 1) {
        const std::wstring zaznam = z;
        // Entries such as "=C:=C:\\data" hold a drive's current folder; their name goes on
        // to the second "=".
        const std::wstring jmeno = zaznam.substr(0, zaznam.find(L'=', 1));
        bool nahrazen = false;
        // Names are compared regardless of case, so a change to "PATH" replaces an inherited
        // "Path" instead of standing beside it.
        for (const auto& zmena : zmeny)
            nahrazen |= _wcsicmp(platforma::cesta(zmena.first).c_str(), jmeno.c_str()) == 0;
        if (!nahrazen) zaznamy.push_back(zaznam);
    }
    FreeEnvironmentStringsW(puvodni);
    // A change without a value adds nothing here, and since its old entry was skipped above, the
    // variable is gone for the child.
    for (const auto& [jmeno, hodnota] : zmeny)
        if (hodnota)
            zaznamy.push_back(platforma::cesta(jmeno).native() + L"=" +
                              platforma::cesta(*hodnota).native());
    std::sort(zaznamy.begin(), zaznamy.end(), [](const std::wstring& a, const std::wstring& b) {
        return _wcsicmp(a.c_str(), b.c_str()) < 0;
    });
    std::wstring blok;
    for (const auto& z : zaznamy) {
        blok += z;
        blok += L'\0';
    }
    blok += L'\0';
    return blok;
}

bool jeProgramWindows(std::string p) {
    for (auto& c : p) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return p.ends_with(".exe");
}

beh spustNaHostiteli(const zadani& z) {
    // Only arguments travel to the host, so a request that needs input, variables, a terminal or
    // inherited streams is refused rather than run without them.
    if (!z.vstup.empty() || !z.prostredi.empty() || z.terminal || z.zdedeneVystupy)
        return beh{.chyby = "hostitel dá linuxovému programu jen argumenty: " + z.argv[0]};
    std::vector<std::string> pozadavek{"spust"};
    // Only an argument that begins as a drive path is converted; "--out=C:\x" goes over as it is.
    for (const auto& a : z.argv) pozadavek.push_back(jeCestaWindows(a) ? linuxovaCesta(a) : a);
    const auto odpoved = hostitel::zeptejSe(pozadavek);
    beh b;
    // A good answer has exactly four fields: exit status, signal, output, error output.
    if (!odpoved || odpoved->size() != 4) {
        b.chyby = odpoved ? "neúplná odpověď hostitele" : odpoved.error();
        return b;
    }
    b.status = std::atoi((*odpoved)[0].c_str());
    b.signal = std::atoi((*odpoved)[1].c_str());
    b.vystup = (*odpoved)[2];
    b.chyby = (*odpoved)[3];
    // The streams arrive separately, so the merged text has all the errors after all the output,
    // not in the order written.
    if (z.chybyDoVystupu) {
        b.vystup += b.chyby;
        b.chyby.clear();
    }
    return b;
}

}  // namespace

std::wstring prikazovyRadek(const std::vector<std::string>& argv) {
    std::wstring radek;
    for (const auto& a : argv) {
        // The test for an empty line works as a separator rule because even an empty argument adds
        // two quotes.
        if (!radek.empty()) radek += L' ';
        radek += vUvozovkach(platforma::cesta(a).native());
    }
    return radek;
}

// After construction either vysledek is set or proces holds an open handle; dokonci moves from the
// second state to the first.
struct proces::stav {
    HANDLE proces = nullptr;
    fs::path slozka;  // vstup, vystup, chyby; none with inherited streams
    std::chrono::seconds limit{};
    std::chrono::steady_clock::time_point konec;
    std::optional<beh> vysledek;
};

proces::proces(const zadani& z) : s_(std::make_unique<stav>()) {
    s_->limit = z.limit;
    // The deadline counts from construction, so time a test spends before dokonci() is part of the
    // limit.
    s_->konec = std::chrono::steady_clock::now() + z.limit;
    if (z.argv.empty()) {
        s_->vysledek = beh{.chyby = "není co spustit"};
        return;
    }
    if (!jeProgramWindows(z.argv[0])) {
        // The call waits for the host's answer, so the result is complete before the constructor
        // returns and bezi() is false from the start.
        s_->vysledek = spustNaHostiteli(z);
        return;
    }
    if (z.terminal) {
        s_->vysledek =
            beh{.chyby = "terminál jen na POSIX; konzoli Windows dává tests/wine/v-konzoli"};
        return;
    }
    std::vector<std::string> argv = z.argv;
    // A Linux path to the program, as CMake names build outputs, becomes the same file on Z:.
    if (argv[0].starts_with('/'))
        if (auto p = hostitel::cestaZLinuxu(argv[0]); !p.empty()) argv[0] = p;
    std::wstring radek = prikazovyRadek(argv);

    STARTUPINFOW si{};
    si.cb = sizeof si;
    std::vector<HANDLE> soubory;
    if (!z.zdedeneVystupy) {
        s_->slozka = novaSlozka("halvidor-beh");
        // The whole input is written before the start, and the program meets end of file after it.
        zapisSoubor(s_->slozka / "vstup", z.vstup);
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = dedicnySoubor(s_->slozka / "vstup", GENERIC_READ, OPEN_EXISTING);
        si.hStdOutput = dedicnySoubor(s_->slozka / "vystup", GENERIC_WRITE, CREATE_ALWAYS);
        // Merged streams share one handle and so one file position; two separate opens would
        // overwrite each other's text.
        si.hStdError = z.chybyDoVystupu
                           ? si.hStdOutput
                           : dedicnySoubor(s_->slozka / "chyby", GENERIC_WRITE, CREATE_ALWAYS);
        soubory = {si.hStdInput, si.hStdOutput};
        // The shared handle is listed once, so that it is not closed twice below.
        if (!z.chybyDoVystupu) soubory.push_back(si.hStdError);
    }
    std::wstring prostredi;
    if (!z.prostredi.empty()) prostredi = blokProstredi(z.prostredi);
    PROCESS_INFORMATION pi{};
    const bool spusten =
        CreateProcessW(platforma::cesta(argv[0]).c_str(), radek.data(), nullptr, nullptr, TRUE,
                       prostredi.empty() ? 0 : CREATE_UNICODE_ENVIRONMENT,
                       prostredi.empty() ? nullptr : prostredi.data(), nullptr, &si, &pi);
    // Taken at once, since the CloseHandle calls below could replace the error code.
    const DWORD chyba = GetLastError();
    // The program has its own copies of the handles.
    for (HANDLE h : soubory)
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    if (!spusten) {
        s_->vysledek =
            beh{.chyby = "nelze spustit " + z.argv[0] + ": chyba " + std::to_string(chyba)};
        return;
    }
    CloseHandle(pi.hThread);
    s_->proces = pi.hProcess;
}

proces::~proces() {
    if (s_->proces) {
        // Reached with a handle only if dokonci() was not called. Termination is asynchronous, so
        // the wait gives the process time to let go of its files before the folder is removed.
        if (WaitForSingleObject(s_->proces, 0) == WAIT_TIMEOUT) {
            TerminateProcess(s_->proces, 1);
            WaitForSingleObject(s_->proces, 5000);
        }
        CloseHandle(s_->proces);
    }
    std::error_code e;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    if (!s_->slozka.empty()) fs::remove_all(s_->slozka, e);
}

bool proces::bezi() {
    // A wait of zero milliseconds only polls.
    return !s_->vysledek && s_->proces && WaitForSingleObject(s_->proces, 0) == WAIT_TIMEOUT;
}

std::int64_t proces::cislo() const {
    // Zero once dokonci() has closed the handle, and for programs that never started here.
    return s_->proces ? static_cast<std::int64_t>(GetProcessId(s_->proces)) : 0;
}

// Does nothing, as the input is already fixed in a file.
void proces::napis(std::string_view) {}

void proces::posli(int) {
    // The signal number is ignored: a running program is ended with exit code 1.
    if (bezi()) TerminateProcess(s_->proces, 1);
}

std::string proces::vystup() {
    if (s_->vysledek) return s_->vysledek->vystup;
    // Before dokonci() this is whatever the program has written so far; with inherited streams it
    // is empty.
    return s_->slozka.empty() ? std::string() : ctiPokudJe(s_->slozka / "vystup");
}

std::string proces::chyby() {
    if (s_->vysledek) return s_->vysledek->chyby;
    return s_->slozka.empty() ? std::string() : ctiPokudJe(s_->slozka / "chyby");
}

beh proces::dokonci() {
    if (s_->vysledek) return *s_->vysledek;
    beh b;
    const auto zbyva = std::chrono::duration_cast<std::chrono::milliseconds>(
        s_->konec - std::chrono::steady_clock::now());
    // A deadline already past must become 0: -1 cast to DWORD would be 0xFFFFFFFF, which is
    // INFINITE.
    if (WaitForSingleObject(s_->proces, static_cast<DWORD>(std::max<long long>(
                                            0, zbyva.count()))) == WAIT_TIMEOUT) {
        TerminateProcess(s_->proces, 1);
        WaitForSingleObject(s_->proces, INFINITE);
        b.vyprsel = true;
    }
    DWORD kod = 0;
    // After a timeout the code would only be the 1 passed to TerminateProcess, so status keeps its
    // default.
    if (!b.vyprsel && GetExitCodeProcess(s_->proces, &kod)) b.status = static_cast<int>(kod);
    CloseHandle(s_->proces);
    // Null tells the destructor that there is nothing left to end or close.
    s_->proces = nullptr;
    if (!s_->slozka.empty()) {
        b.vystup = ctiPokudJe(s_->slozka / "vystup");
        b.chyby = ctiPokudJe(s_->slozka / "chyby");
        std::error_code e;
        fs::remove_all(s_->slozka, e);
        s_->slozka.clear();
    }
    if (b.vyprsel)
        b.chyby += "\n[test: program běžel déle než " + std::to_string(s_->limit.count()) +
                   " s a byl ukončen]\n";
    s_->vysledek = b;
    return b;
}

}  // namespace podpora

namespace hostitel {

namespace {

// Closes the socket on every way out of zeptejSe.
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
    // The variable holds a port, a space and a text that goes ahead of the request: "4000 abc"
    // gives port 4000 and the first field "abc".
    std::vector<std::string> zprava{promenna->substr(mezera + 1)};
    zprava.insert(zprava.end(), pozadavek.begin(), pozadavek.end());

    // Winsock is started once per process, and a failure is remembered, not retried.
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
    // send may take fewer bytes than offered, so the loop goes on from where it stopped.
    for (std::size_t odeslano = 0; odeslano < data.size();) {
        const int n =
            send(s.s, data.data() + odeslano,
                 static_cast<int>(std::min<std::size_t>(data.size() - odeslano, 65536)), 0);
        if (n <= 0) return std::unexpected("odeslání hostiteli selhalo");
        odeslano += static_cast<std::size_t>(n);
    }
    // Ends only the sending side: the host sees the end of the request, and the answer can still
    // come back.
    shutdown(s.s, SD_SEND);
    std::string odpoved;
    char b[65536];
    // The answer has no length known in advance; it ends when the host closes the connection.
    for (int n; (n = recv(s.s, b, sizeof b, 0)) > 0;)
        odpoved.append(b, static_cast<std::size_t>(n));
    auto polozky = rozbal(odpoved);
    if (!polozky) return std::unexpected(polozky.error());
    if (polozky->empty()) return std::unexpected("prázdná odpověď hostitele");
    // The first field is the verdict. "ok" is removed and the rest returned; otherwise the second
    // field, if there is one, is the error text.
    if ((*polozky)[0] != "ok")
        return std::unexpected(polozky->size() > 1 ? (*polozky)[1] : "hostitel odmítl");
    polozky->erase(polozky->begin());
    return *polozky;
}

std::string cestaZLinuxu(const std::string& linuxova) {
    static const auto prevod = podpora::wine<podpora::zUnixu>("wine_get_dos_file_name");
    // As in linuxovaCesta, the path comes back unchanged when it cannot be converted.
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
