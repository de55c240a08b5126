// SPDX-License-Identifier: GPL-3.0-or-later
// Operating-system services that differ between Windows and POSIX. One implementation file per
// platform is chosen by the build; callers never test the platform themselves. All text is UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace platforma {

// A path from UTF-8 text and back. On Windows the narrow path constructor would read the ANSI
// code page and mangle letters such as "č", so every path goes through these two.
std::filesystem::path cesta(std::string_view utf8);
std::string text(const std::filesystem::path& p);

// The program's arguments behind its name, as UTF-8. Windows reads the wide command line, so
// names outside the ANSI code page survive; POSIX takes argv as it is.
std::vector<std::string> argumenty(int argc, char** argv);

// The value of an environment variable; nothing when it is not set.
std::optional<std::string> promenna(std::string_view jmeno);

// The current user's desktop as the system names it (Windows: the known folder Desktop;
// POSIX: the XDG desktop folder). Empty when the system does not say.
std::string slozkaPlochy();

// The current user's home folder (may be empty when the system does not say).
std::string domov();

// The system's temporary folder, without a separator at its end.
std::string docasnaSlozka();

// A name for a new folder inside docasnaSlozka(): "<predpona>" and a random tail. Nothing is
// made, so that a caller can note the name for a cleanup before the folder exists.
std::string jmenoDocasneSlozky(std::string_view predpona);

// Makes the folder `cesta` (UTF-8) for the current user alone (POSIX: mode 0700; Windows: the
// rights of the folder it is made in, the user's own temporary folder for the name above). A
// name that exists is never reused: then the error is "file exists". The error is the system's
// own code; platforma knows no messages of the program, so the caller words it.
std::error_code zalozSoukromouSlozku(std::string_view cesta);

// Full path of the running executable; nothing when it cannot be found.
std::optional<std::string> cestaProgramu();

// The computer's name: the COMPUTERNAME variable on Windows (empty when not set), the host name
// on POSIX.
std::string nazevPocitace();

// Whether a new file can be made in the folder `slozka`, leaving nothing there, even should the
// process be killed meanwhile: Linux makes it without a name (O_TMPFILE); Windows makes
// `jmeno` to be deleted on closing, which the system does for a killed process too. Where
// neither works (a file system without O_TMPFILE) `jmeno` is made exclusively, never over an
// existing file, and removed. The system's error when it cannot be made (as a portable
// condition: Windows' codes map to errno values).
std::error_code zkusZapsatDo(const std::filesystem::path& slozka, std::string_view jmeno);

// ---- Files ---------------------------------------------------------------------------------

// A file opened by its UTF-8 path, read and written straight through the system, without the C
// library's buffers (POSIX open/read/write; Windows CreateFileW/ReadFile/WriteFile, with the path
// in UTF-16, since the ANSI code page would mangle letters such as "č"). The destructor closes it
// and says nothing; zavri() closes it and reports. Errors are the system's own codes, Windows'
// mapped to the portable errno conditions where the standard library knows them, so one table
// of causes words them on both systems.
class soubor {
public:
    enum class rezim {
        cteni,    // an existing file, for reading
        zapis,    // for writing: created, or emptied when it exists
        dopsani,  // an existing file, for writing from where posunNa puts it, nothing emptied
    };
    static std::expected<soubor, std::error_code> otevri(std::string_view utf8, rezim r);

    soubor() = default;  // no file
    soubor(soubor&& s) noexcept;
    soubor& operator=(soubor&& s) noexcept;
    soubor(const soubor&) = delete;
    soubor& operator=(const soubor&) = delete;
    ~soubor();

    // Writes all of `bajty`, continuing a short write, so that an error means the file lacks
    // part of them.
    std::expected<void, std::error_code> zapis(std::string_view bajty);
    // Reads up to `n` bytes into `kam`: fewer only at the end of the file, 0 there.
    std::expected<std::size_t, std::error_code> cti(char* kam, std::size_t n);
    // The size of the file in bytes; where the next cti starts, counted from the file's start.
    std::expected<std::uint64_t, std::error_code> velikost() const;
    std::expected<void, std::error_code> posunNa(std::uint64_t pozice);
    // Pushes what the system holds of the file to the disk (fsync; FlushFileBuffers).
    std::expected<void, std::error_code> naDisk();
    // Closes the file, which is closed afterwards even when the system reports an error.
    std::expected<void, std::error_code> zavri();

private:
    explicit soubor(std::intptr_t h) : h_(h) {}
    std::intptr_t h_ = -1;  // the file descriptor; on Windows the HANDLE
};

// ---- Files written under a temporary name, then renamed ----------------------------------

// Renames the file `z` to `na` (UTF-8, one folder) in one step, replacing a file `na`
// (POSIX rename; Windows MoveFileExW with MOVEFILE_REPLACE_EXISTING). The system's error, if
// any, as a portable condition where the system has one (Windows codes map to errno values).
std::error_code prejmenuj(std::string_view z, std::string_view na);

// Pushes the entries of the folder `slozka` (UTF-8) to the disk, so that the names prejmenuj
// gave in it, to files or to a folder inside it, survive a power loss as their data does (POSIX:
// fsync of the folder; Windows: FlushFileBuffers on the folder, opened with the right to add
// files). Where that cannot be done for want of rights, or the file system offers no such flush
// (POSIX: EACCES on opening, EINVAL; Windows: access denied, a call not supported, as some
// network shares answer), the entries are as safe as the file system keeps them and there is no
// error. Otherwise the system's error, as prejmenuj gives it.
std::error_code slozkuNaDisk(std::string_view slozka);

// Removes the file at `cesta` (UTF-8), saying nothing when it cannot. Allocates nothing and
// makes on POSIX only the async-signal-safe unlink, for the cleanup that priPreruseni runs.
void smazSouborNouzove(const char* cesta) noexcept;

// Removes the files whose names end in ".tmp" directly inside the folder `slozka` (UTF-8), then
// the folder itself if that leaves it empty, saying nothing of what it cannot remove. On POSIX it
// makes only async-signal-safe calls (open, getdents64 on Linux, unlinkat, close) and allocates
// nothing, for the cleanup that priPreruseni runs; where the system offers no such way to list a
// folder, it removes nothing.
void smazDocasneVeSlozceNouzove(const char* slozka) noexcept;
// Renames the folder `z` to `na` (UTF-8) in one step and never over anything already at `na`:
// then the error is "file exists" (POSIX: renameat2 with RENAME_NOREPLACE; where the file
// system lacks it, rename after a look, which can at worst replace an empty folder made in
// between; Windows: MoveFileExW without MOVEFILE_REPLACE_EXISTING). Errors as prejmenuj gives.
std::error_code prejmenujSlozku(std::string_view z, std::string_view na);
// The same for the cleanup that priPreruseni runs: allocates nothing and makes on POSIX only
// system calls (renameat2, lstat, rename). False when nothing was renamed.
bool prejmenujSlozkuNouzove(const char* z, const char* na) noexcept;
// Removes the folder `slozka` (UTF-8) if it is empty; false when it is still there or cannot be
// removed. On POSIX only the async-signal-safe rmdir.
bool smazPrazdnouSlozkuNouzove(const char* slozka) noexcept;
// Reads at most `n` bytes of the file `cesta` (UTF-8) into `kam`: how many, -1 when it cannot
// be read. On POSIX only the async-signal-safe open, read and close.
std::ptrdiff_t ctiSouborNouzove(const char* cesta, char* kam, std::size_t n) noexcept;

// ---- Processes -----------------------------------------------------------------------------

// From now on a write to a closed pipe or beyond the process's file-size limit fails as an
// ordinary write does (EPIPE, EFBIG) instead of ending the process with SIGPIPE or SIGXFSZ;
// programs the process starts get those signals' default back. Nothing on Windows, which has
// neither. Call once at start-up, before any thread is made.
void zapisyBezSignalu();

// The number the system gives the running process (getpid; GetCurrentProcessId).
std::int64_t cisloProcesu();

// False only when the system says that no process of that number exists (POSIX: kill(n, 0)
// fails with ESRCH; Windows: OpenProcess finds none, or GetExitCodeProcess says it ended).
// Numbers of 0 or less, and every doubt, count as running.
bool procesBezi(std::int64_t cislo);

// True when `slozka` is a folder itself, not a link or junction to one, and belongs to the
// current user (POSIX: its owner is the effective user; Windows: its owner is the user's SID).
bool slozkaUzivatele(const std::filesystem::path& slozka);

// How many threads may extract text through poppler at once. Poppler's Windows build crashes
// now and then when several documents are read on several threads at once (page faults inside
// ntdll, seen under Wine), so there it is 1; elsewhere there is no limit (the largest unsigned).
unsigned vlakenTextuPoppleru();

// How many processors this process may run on: those of its affinity mask (Linux:
// sched_getaffinity; Windows: the process affinity mask), which taskset, start /affinity or a
// container may narrow below what the machine has. At least 1.
unsigned jaderProcesu();

// ---- The console of the console wizard ----------------------------------------------------

// Gives the process a console and switches it to UTF-8. Windows, when the process has no
// console window yet: a new console in interactive mode, otherwise the console of the parent
// process (a new one when there is none); standard output and error then go to "CONOUT$" and
// standard input comes from "CONIN$". POSIX: nothing, the process already has its terminal.
void pripravKonzoli(bool interaktivni);

// Reads at most `n` bytes of standard input as UTF-8 (a Windows console is read as UTF-16 and
// converted). Returns the bytes read, 0 at the end of the input, -1 on a failure.
std::ptrdiff_t ctiVstup(char* kam, std::size_t n);

// Writes UTF-8 text to standard output, whole, and flushes it; the system's error when it
// cannot (a pipe whose reader has gone: EPIPE; a full disk).
std::error_code pisVystup(std::string_view text);

// True when standard input or output is a terminal (a console), not a pipe or a file.
bool vstupJeTerminal();
bool vystupJeTerminal();

// Switches the echo of typed characters on the terminal input off or back on. Returns false,
// changing nothing, when standard input is not a terminal. Echo is restored should the program
// be interrupted while it is off.
bool ozvena(bool zapnuta);

// Throws away what was typed on the terminal and not read yet (POSIX tcflush; Windows
// FlushConsoleInputBuffer). Nothing when standard input is not a terminal: piped input stays.
void zahodNeprectenyVstup();

// While set, `uklid` runs when Ctrl+C or a request to end (SIGTERM, SIGHUP; the console
// closing on Windows) ends the process, which then ends as it would have; nullptr clears it.
// On POSIX it runs inside a signal handler, so it may only make async-signal-safe calls, and
// on the thread that called this, wherever the signal arrived, so that thread does nothing
// else meanwhile.
void priPreruseni(void (*uklid)() noexcept);

// The local wall-clock time now and the same instant as seconds since 1970-01-01 UTC.
struct casTed {
    int rok, mesic, den, hodina, minuta, sekunda;
    std::int64_t unix;
};
casTed ted();

// ---- The window's edge ---------------------------------------------------------------------

// Shows `slozka` in the desktop's file manager (Windows: explorer.exe; POSIX: xdg-open) and
// does not wait for it. No shell is involved: the path reaches the program as its one argument.
// Returns false when the program could not be started.
bool otevriSlozku(std::string_view slozka);

// The last word of a window program that could not open its window: a message box without an
// owner and with the error icon on Windows, the text on standard error on POSIX.
void zpravaBezOkna(std::string_view titulek, std::string_view text);

// Should the connection to the display be lost (POSIX: the X server ends under a window that
// runs on X11), `konec` runs on the thread that noticed, instead of the toolkit's own handler,
// which calls exit() under the threads still running; the process then ends with status 1 if
// `konec` returns. Nothing happens where the process has no X11 connection, nor on Windows,
// whose windows lose no display.
void priZtrateDispleje(void (*konec)() noexcept);

}  // namespace platforma
