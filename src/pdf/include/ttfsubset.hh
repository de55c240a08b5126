// SPDX-License-Identifier: GPL-3.0-or-later
// TrueType subsetter: cuts a font program down to the glyphs in use while every glyph keeps its
// ID, so a PDF that addresses glyphs by ID needs no other change. Needs only the standard library.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "selhani.hh"

namespace ttf {

// Returns the smaller font file for the glyph IDs in `gid` (IDs outside the font are ignored;
// glyph 0 and the parts of composite glyphs are always kept), or a Czech error such as
// "písmo je příliš krátké". The same input always gives the same bytes.
std::expected<std::string, zaklad::selhani> ttfZmensi(std::string_view font,
                                                      std::span<const std::int64_t> gid);

}  // namespace ttf
