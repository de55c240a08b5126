// SPDX-License-Identifier: GPL-3.0-or-later
// Stands in for qpdf's JSON.hh when clang compiles us (the fuzz build). clang 19 with libstdc++ 12
// rejects qpdf 11's JSON.hh in C++20 and later: defining a nested class's defaulted virtual
// destructor instantiates std::vector<JSON>'s constexpr destructor while JSON is still
// incomplete. Nothing here uses qpdf's JSON, so its declaration is all the other headers need.
#pragma once

class JSON;
