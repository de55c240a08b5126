// SPDX-License-Identifier: GPL-3.0-or-later
#include "obrazovka.hh"

#include <gtest/gtest.h>

namespace test {

vlastniDisplej spustXvfb(const std::string& obrazovka) {
    vlastniDisplej x;
    // Xvfb writes the number of the free display it took to its standard output.
    x.server = std::make_unique<podpora::proces>(
        podpora::zadani{.argv = {"Xvfb", "-displayfd", "1", "-screen", "0", obrazovka + "x24",
                                 "-nolisten", "tcp", "-noreset"}});
    std::string radek;
    podpora::cekej([&] {
        radek = x.server->vystup();
        return radek.ends_with('\n') || !x.server->bezi();
    });
    if (radek.ends_with('\n')) x.displej = ":" + radek.substr(0, radek.size() - 1);
    return x;
}

const std::string& displej() {
    static const vlastniDisplej x = spustXvfb("1280x1024");
    if (x.displej.empty()) ADD_FAILURE() << "Xvfb se nespustil";
    return x.displej;
}

}  // namespace test
