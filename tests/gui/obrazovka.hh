// SPDX-License-Identifier: GPL-3.0-or-later
// What the window tests share: an X server of their own (Xvfb, started once per test process
// on a free display number, ended with the process), running programs on it, and waiting for a
// condition with a generous limit instead of sleeping for a fixed time.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace test {

// The display of this process's Xvfb, ":N"; started on first use. Fails the test when Xvfb
// cannot be started.
const std::string& displej();

struct vysledekPrikazu {
    int status = -1;  // exit status, or -1 when the program could not be run or was killed
    std::string vystup;
    std::string chyby;
};

// Runs a program (looked up along PATH) with the given extra environment, waits for it and
// collects its output.
vysledekPrikazu spustPrikaz(const std::vector<std::string>& argv,
                            const std::map<std::string, std::string>& prostredi = {});

// A program left running: started with its output in files, stopped on destruction.
class proces {
public:
    proces(const std::vector<std::string>& argv,
           const std::map<std::string, std::string>& prostredi, const std::string& slozkaVystupu);
    ~proces();
    proces(const proces&) = delete;
    proces& operator=(const proces&) = delete;

    bool bezi();
    // Waits for the end; the exit status, or nothing when it did not end within `limit`.
    std::optional<int> pockej(std::chrono::seconds limit);
    std::string chyby() const;  // standard error so far
    int pid() const { return pid_; }

private:
    int pid_ = -1;
    std::optional<int> status_;
    std::string chyby_;
};

// Calls `podminka` until it holds or `limit` has passed; between tries `mezitim` runs (pumping
// the window's events in process, or nothing).
bool cekej(const std::function<bool()>& podminka,
           std::chrono::seconds limit = std::chrono::seconds(60),
           const std::function<void()>& mezitim = {});

}  // namespace test
