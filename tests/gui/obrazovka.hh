// SPDX-License-Identifier: GPL-3.0-or-later
// The window tests' own X servers: Xvfb on a display number it picks itself. One is shared by
// the tests of a process and ends with it; a test that ends its display starts one of its own.
#pragma once

#include <memory>
#include <string>

#include "podpora.hh"

namespace test {

// The display of this process's Xvfb, ":N" (1280 × 1024); started on first use. Fails the test
// when Xvfb cannot be started.
const std::string& displej();

// An Xvfb for one test, with a screen of `obrazovka` ("1366x768"); the test may end it through
// `server`. `displej` is empty when it did not start.
struct vlastniDisplej {
    std::unique_ptr<podpora::proces> server;
    std::string displej;
};
vlastniDisplej spustXvfb(const std::string& obrazovka);

}  // namespace test
