// SPDX-License-Identifier: GPL-3.0-or-later
// One invoice cut out of a summary PDF: made by the PDF library, packed by the package builder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zaklad {

// Bytes as one raw Deflate stream, with the CRC-32 and the length of what it holds.
struct zkomprimovanaData {
    std::string Deflate;
    std::uint32_t Crc32 = 0;
    std::uint64_t Delka = 0;
};

struct pdfFaktura {
    std::string Cislo;                 // document number as printed on the page
    std::string Zdroj;                 // file name of the summary PDF
    std::vector<std::int64_t> Strany;  // its pages there, counted from 1, ascending, no gaps
    std::string Data;                  // the bytes of the invoice's own PDF file
    // The same bytes as the ZIP entry of its package, where a receiver had them compressed on
    // the cutting worker (Data is empty then).
    std::optional<zkomprimovanaData> Zkomprimovano;
};

}  // namespace zaklad
