# SPDX-License-Identifier: GPL-3.0-or-later
# Turns a file into C++ bytes that the executable carries:
#   cmake -DVSTUP=logo.png -DVYSTUP=logo.cc -DFUNKCE=logoPng -P vloz.cmake
# The .cc defines gui::FUNKCE(), returning the bytes and their count.
file(READ "${VSTUP}" hex HEX)
string(LENGTH "${hex}" delka)
math(EXPR bajtu "${delka} / 2")
# Sixteen bytes to a line.
string(REPEAT "[0-9a-f]" 32 radek)
string(REGEX REPLACE "(${radek})" "\\1\n" hex "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bajty "${hex}")
get_filename_component(jmeno "${VSTUP}" NAME)
file(WRITE "${VYSTUP}.tmp"
"// Generated from resources/${jmeno} by resources/vloz.cmake; do not edit.
#include <cstddef>

namespace gui {
struct zdroj {
    const unsigned char* data;
    std::size_t delka;
};
namespace {
const unsigned char bajty[${bajtu}] = {
${bajty}};
}  // namespace
zdroj ${FUNKCE}() { return {bajty, sizeof bajty}; }
}  // namespace gui
")
file(COPY_FILE "${VYSTUP}.tmp" "${VYSTUP}" ONLY_IF_DIFFERENT)
file(REMOVE "${VYSTUP}.tmp")
