// SPDX-License-Identifier: GPL-3.0-or-later
// The window tests' own X server: Xvfb, started once per test process on a display number it
// picks itself, ended with the process.
#pragma once

#include <string>

namespace test {

// The display of this process's Xvfb, ":N"; started on first use. Fails the test when Xvfb
// cannot be started.
const std::string& displej();

}  // namespace test
