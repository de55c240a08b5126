// SPDX-License-Identifier: GPL-3.0-or-later
// What tests need from the operating system: scratch folders, environment variables, whole
// files, and child processes with their output. One implementation per platform, chosen by the
// build, so that test files need no platform checks of their own. All text is UTF-8.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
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

// The whole file, byte for byte. Throws std::runtime_error naming the file when it cannot be
// read, so that a test never mistakes a missing file for an empty one.
std::string ctiSoubor(const std::filesystem::path& soubor);

// Makes or replaces the file with exactly these bytes. Throws std::runtime_error naming the
// file when it cannot be written.
void zapisSoubor(const std::filesystem::path& soubor, std::string_view bajty);

// Calls `podminka` until it holds or `limit` has passed; between tries `mezitim` runs (pumping
// a window's events in process, or nothing). False when the time ran out.
bool cekej(const std::function<bool()>& podminka,
           std::chrono::milliseconds limit = std::chrono::seconds(60),
           const std::function<void()>& mezitim = {});

// One step of a dialogue on a terminal: when the screen shows `vyzva` (after what earlier steps
// matched), `odpoved` is typed, followed by Enter.
struct krok {
    std::string vyzva;
    std::string odpoved;
};

#ifndef _WIN32
// A file operation at which the test holds the program, so that it can act while the program is
// at a known point of its work (a signal during a cut, a question while a transfer runs). The
// kernel stops the calling thread at the operation, before it happens, until the test lets it
// go or the program ends (Linux: a seccomp filter with user notification); the program itself
// runs unchanged and its other threads go on.
enum class operace {
    zalozeniSouboru,  // open with O_CREAT; the path as given
    zalozeniSlozky,   // mkdir; the path as given
    prejmenovani,     // rename; the new name
};
struct zadrzeni {
    operace druh = operace::zalozeniSouboru;
    // Which paths count; the others pass at once.
    std::function<bool(std::string_view cesta)> plati;
    // The operation held is the kolikata-th that counts, from 1; the later ones pass.
    int kolikata = 1;
};
#endif

// What to run and how. The program gets exactly these arguments, no shell between.
struct zadani {
    // argv[0] is a path, or a name looked up along the PATH the program gets.
    std::vector<std::string> argv;
    // The whole standard input; the program reads its end after it.
    std::string vstup;
    // Put over the test's own environment; nothing removes the variable.
    std::map<std::string, std::optional<std::string>> prostredi;
    // Standard error goes where standard output goes, in the order written (as "2>&1").
    bool chybyDoVystupu = false;
    // Runs on a new pseudo-terminal that answers these steps in order (POSIX only); standard
    // input, output and error are the terminal, whose capture is the result's `vystup`.
    std::optional<std::vector<krok>> terminal;
    // Standard input, output and error stay the test's own; nothing is captured.
    bool zdedeneVystupy = false;
    // Counted from the start; a program still running then is killed.
    std::chrono::seconds limit = std::chrono::minutes(5);
#ifndef _WIN32
    // Where the program is held (Linux); cekejNaZadrzeni tells when it is.
    std::optional<zadrzeni> zadrz;
#endif
};

struct beh {
    int status = -1;       // exit status; -1 when it did not run or did not end on its own
    int signal = 0;        // the signal that ended it (POSIX)
    bool vyprsel = false;  // killed at the time limit
    std::string vystup;    // standard output, or all the terminal showed (output and echo)
    std::string chyby;     // standard error; why it did not run or was killed
};

// A program running beside the test. Output goes to files, so nothing blocks however much it
// writes; on a terminal it moves on only while bezi() or dokonci() is called. Under Wine a
// Linux tool runs to its end in the constructor (see spust).
class proces {
public:
    // Starts the program; when it cannot start, bezi() is false and dokonci() says why.
    explicit proces(const zadani& z);
    // A program still running is ended: POSIX asks first (SIGTERM) and kills it five seconds
    // later; Windows ends it at once.
    ~proces();
    proces(const proces&) = delete;
    proces& operator=(const proces&) = delete;

    bool bezi();
    // The system's number of the process; 0 when it did not start.
    std::int64_t cislo() const;
    // Types `text` on the program's terminal, as the user would after the dialogue (POSIX).
    void napis(std::string_view text);
    // Sends a signal (POSIX). Windows has none: the process is ended (TerminateProcess, exit
    // status 1).
    void posli(int signal);
    // Standard output and error so far.
    std::string vystup();
    std::string chyby();
    // Waits for the end, within the time limit, and returns the result; again the same one.
    beh dokonci();
#ifndef _WIN32
    // Waits until the program is held at the operation zadani::zadrz names, and gives its path;
    // nothing when the program ended first or its time limit passed.
    std::optional<std::string> cekejNaZadrzeni();
    // Lets the held operation go on.
    void pust();
    // Whether the program's main thread waits in read() on its standard input: it has asked and
    // nothing it could take as the answer is there yet (Linux).
    bool cekaNaVstup();
#endif

private:
    struct stav;
    std::unique_ptr<stav> s_;
};

// Runs a program to its end.
// Under Wine, a program whose name does not end in ".exe" is a Linux tool (qpdf, pdftoppm,
// unzip, python3): the host process that runs the test (tests/wine/hostitel.cc) runs it on the
// Linux side, to its end before spust returns, with its arguments only (a joined standard error
// follows standard output there); every argument that is an absolute Windows path ("C:\...") is
// passed as the Linux path of the same file. The output of a Windows program comes back with its
// CR LF line ends turned into LF, as the C runtime's text mode wrote them.
// GCC 12 also tries a list with designators against the second overload and calls it ambiguous
// when every field given is text; podpora::zadani{...} settles it.
beh spust(const zadani& z);
inline beh spust(const std::vector<std::string>& argv) {
    return spust(zadani{.argv = argv});
}

#ifdef _WIN32
// The command line CreateProcessW takes for `argv`, each argument quoted where the C runtime's
// parser needs it to read the argument back unchanged.
std::wstring prikazovyRadek(const std::vector<std::string>& argv);
#endif

}  // namespace podpora
