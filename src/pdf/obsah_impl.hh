// SPDX-License-Identifier: GPL-3.0-or-later
// The content scanner's decoding of literal strings, open to tests and the fuzz target.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace pdf {

// Decodes the literal string whose "(" stands at `zacatek`; returns its bytes and the index
// just behind its closing ")" (or the content's length when it is not closed).
std::pair<std::string, std::size_t> pdfLiteral(std::string_view obsah, std::size_t zacatek);

}  // namespace pdf
