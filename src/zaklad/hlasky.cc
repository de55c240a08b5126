// SPDX-License-Identifier: GPL-3.0-or-later
#include "hlasky.hh"

#include <new>

#include <fmt/format.h>

#include "verze.hh"

namespace zaklad {

// Builds user-facing texts with fmt; two fill in a template, while the third rethrows a captured
// exception to learn its type.
std::string uvodniRadek() {
    return fmt::format("Halvidor v{} · {}", verze, vydavatel);
}

std::string radekNalezenehoServeru(std::string_view server, std::string_view ini) {
    return fmt::format("SQL server: {} (z {})", server, ini);
}

std::string textVyjimky(std::exception_ptr vyjimka) {
    try {
        // The pointer must hold an exception, as rethrowing a null one is undefined; bad_alloc
        // derives from std::exception, so it is caught first.
        std::rethrow_exception(vyjimka);
    } catch (const std::bad_alloc&) {
        return "na převod nestačí paměť počítače";
    } catch (const std::exception& e) {
        return fmt::format("nečekaná chyba: {}", e.what());
    } catch (...) {
        return "nečekaná chyba";
    }
}

}  // namespace zaklad
