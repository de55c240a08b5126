// SPDX-License-Identifier: GPL-3.0-or-later
#include "hlasky.hh"

#include <fmt/format.h>

#include "verze.hh"

namespace zaklad {

std::string uvodniRadek() {
    return fmt::format("Halvidor v{} · {}", verze, vydavatel);
}

std::string radekNalezenehoServeru(std::string_view server, std::string_view ini) {
    return fmt::format("SQL server: {} (z {})", server, ini);
}

}  // namespace zaklad
