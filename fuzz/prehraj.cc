// SPDX-License-Identifier: GPL-3.0-or-later
// The test build's main for a fuzz target: hands each file named on the command line to its
// LLVMFuzzerTestOneInput once, as libFuzzer would replay it. A broken promise aborts and a
// sanitizer report ends the process, so either fails the test.
//   fuzz_<x> SOUBOR...
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platforma.hh"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
    const std::vector<std::string> soubory = platforma::argumenty(argc, argv);
    if (soubory.empty()) {
        std::fputs("použití: fuzz_<x> SOUBOR...\n", stderr);
        return 2;
    }
    for (const std::string& soubor : soubory) {
        std::ifstream f(platforma::cesta(soubor), std::ios::binary);
        std::string obsah;
        if (f) obsah.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        if (!f.is_open() || f.bad()) {
            std::fprintf(stderr, "%s nelze přečíst\n", soubor.c_str());
            return 1;
        }
        // A buffer of exactly the input's size, so that AddressSanitizer sees a read past its end.
        const auto data = std::make_unique<std::uint8_t[]>(obsah.size());
        std::copy(obsah.begin(), obsah.end(), data.get());
        LLVMFuzzerTestOneInput(data.get(), obsah.size());
        std::printf("%s: %zu B\n", soubor.c_str(), obsah.size());
    }
    return 0;
}
