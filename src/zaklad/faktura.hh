// SPDX-License-Identifier: GPL-3.0-or-later
// One invoice cut out of a summary PDF: made by the PDF library, packed by the package builder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zaklad {

struct pdfFaktura {
    std::string Cislo;                 // document number as printed on the page
    std::string Zdroj;                 // file name of the summary PDF
    std::vector<std::int64_t> Strany;  // its pages there, counted from 1, ascending, no gaps
    std::string Data;                  // the bytes of the invoice's own PDF file
};

}  // namespace zaklad
