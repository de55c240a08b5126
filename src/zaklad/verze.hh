// SPDX-License-Identifier: GPL-3.0-or-later
// The program's version and its publisher, as banners, the protocol and the manifests show them.
#pragma once

#include <string_view>

namespace zaklad {

// The version text shown in banners, protocol and manifests.
inline constexpr std::string_view verze = "0.2.0";

// The publisher's credit: name and web address, for the banner and the protocol's first line.
inline constexpr std::string_view vydavatel = "Halvidor · https://halvidor.cz";

}  // namespace zaklad
