// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as a content stream: the scan must end, stay inside the buffer and hand out strings
// that are readable for the whole report.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "obsah_impl.hh"
#include "pdfsplit.hh"

using namespace zaklad;
using namespace pdf;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view obsah(reinterpret_cast<const char*>(data), size);
    unsigned soucet = 0;
    pdfCtiObsah(obsah, [&](std::string_view pismo, std::string_view retezec) {
        for (const char c : pismo) soucet += static_cast<unsigned char>(c);
        for (const char c : retezec) soucet += static_cast<unsigned char>(c);
    });

    const std::size_t zavorka = obsah.find('(');
    if (zavorka != std::string_view::npos) {
        const auto [bajty, za] = pdfLiteral(obsah, zavorka);
        // The decoded string is never longer than its source, and the scan only moves forward.
        if (za <= zavorka || za > obsah.size() || bajty.size() > za - zavorka) std::abort();
    }
    return soucet == 0xFFFFFFFFu;  // keeps the sum alive; libFuzzer ignores the value
}
