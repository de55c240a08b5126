// SPDX-License-Identifier: GPL-3.0-or-later
// PDF processing: cutting a summary PDF printed from VARIO into one PDF per invoice, and the
// content-stream scanner that tells which strings each font shows.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zaklad.hh"

// Scans the decoded bytes of one content stream and calls `hlas` once for every string a
// text-showing operator shows, in content order, with the resource name of the current font
// (without the slash, possibly empty) and the string's decoded bytes. Never fails.
void pdfCtiObsah(std::string_view obsah,
                 const std::function<void(std::string_view pismo, std::string_view retezec)>& hlas);

// Decodes the literal string whose "(" stands at `zacatek`; returns its bytes and the index
// just behind its closing ")" (or the content's length when it is not closed).
std::pair<std::string, std::size_t> pdfLiteral(std::string_view obsah, std::size_t zacatek);
