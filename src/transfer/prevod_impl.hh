// SPDX-License-Identifier: GPL-3.0-or-later
// Internals of the transfer core that tests reach directly.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The decision of vychoziVystup with its lookups passed in: the executable's path (nothing
// when unknown), the temporary folder, the writability probe and the desktop lookup.
std::string vychoziVystupZ(const std::optional<std::string>& programu, std::string_view docasna,
                           const std::function<bool(const std::string&)>& zapisovatelnaFn,
                           const std::function<std::string()>& plochaFn);

// The size of a file in megabytes of 1,048,576 bytes with one decimal, "0.0" when the file
// cannot be examined.
std::string velikostMB(const std::string& soubor);
