// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a built program the way a user or a script would: with a pipe or a file for standard
// input, or on a pseudo-terminal that answers its questions as they appear.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace test {

struct dobehl {
    int status = -1;     // exit status; -1 when it did not exit normally
    std::string vystup;  // standard output
    std::string chyby;   // standard error
};

// Runs `argv` (argv[0] a path) with `vstup` as its whole standard input. `prostredi` adds or
// replaces environment variables.
dobehl spust(const std::vector<std::string>& argv, const std::string& vstup = {},
             const std::vector<std::pair<std::string, std::string>>& prostredi = {});

// One step of a dialogue: when the screen shows `vyzva` (after what earlier steps matched),
// type `odpoved` followed by Enter.
struct krok {
    std::string vyzva;
    std::string odpoved;
};

// Runs `argv` on a new pseudo-terminal, answers the questions in order and returns what the
// terminal showed (output and echo alike, as one text in `vystup`). Gives up after a minute
// without progress, killing the program.
dobehl spustVTerminalu(const std::vector<std::string>& argv, const std::vector<krok>& dialog);

}  // namespace test
