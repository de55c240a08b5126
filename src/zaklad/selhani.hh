// SPDX-License-Identifier: GPL-3.0-or-later
// The error value every subsystem returns.
#pragma once

#include <string>

namespace zaklad {

// One finished message (UTF-8). Every operation that can fail returns std::expected<T, selhani>;
// the step that knows the context puts its Czech words in front of the cause, once.
struct selhani {
    std::string zprava;
};

}  // namespace zaklad
