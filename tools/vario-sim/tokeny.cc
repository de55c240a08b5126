// SPDX-License-Identifier: GPL-3.0-or-later
// Reply tokens other than result columns and rows.
#include "sim_impl.hh"

using namespace zaklad;

namespace variosim::detail {
namespace {

void le(std::string& ven, std::uint64_t v, int bajtu) {
    for (int i = 0; i < bajtu; ++i) ven += static_cast<char>(v >> (8 * i) & 0xff);
}

void bVarchar(std::string& ven, std::string_view utf8) {
    std::string t;
    const std::size_t n = pridejUtf16(t, utf8);
    ven += static_cast<char>(std::min<std::size_t>(n, 255));
    ven.append(t, 0, 2 * std::min<std::size_t>(n, 255));
}

// Tokens with a length field are built whole, then written.
void sDelkou(odpoved& o, std::uint8_t token, const std::string& telo) {
    o.u8(token);
    o.u16(static_cast<std::uint16_t>(telo.size()));
    o.data(telo);
}

}  // namespace

void zapisDone(odpoved& o, std::uint8_t token, std::uint16_t stav, std::uint64_t pocet,
               std::uint16_t prikaz) {
    o.u8(token);
    o.u16(stav);
    o.u16(prikaz);
    o.u64(pocet);
}

void zapisHlaseni(odpoved& o, const hlaseni& h) {
    std::string t;
    le(t, static_cast<std::uint32_t>(h.Cislo), 4);
    t += static_cast<char>(h.Stav);
    t += static_cast<char>(h.Trida);
    std::string zprava;
    const std::size_t n = std::min<std::size_t>(pridejUtf16(zprava, h.Text), 4000);
    le(t, n, 2);
    t.append(zprava, 0, 2 * n);
    bVarchar(t, "VARIO-SIM");
    bVarchar(t, "");
    le(t, 1, 4);
    sDelkou(o, h.Trida > 10 ? 0xaa : 0xab, t);
}

void zapisEnvRetezec(odpoved& o, std::uint8_t typ, std::string_view nove, std::string_view stare) {
    std::string t(1, static_cast<char>(typ));
    bVarchar(t, nove);
    bVarchar(t, stare);
    sDelkou(o, 0xe3, t);
}

void zapisEnvKolace(odpoved& o) {
    std::string t(1, '\x07');
    t += static_cast<char>(kolace.size());
    t += kolace;
    t += '\0';
    sDelkou(o, 0xe3, t);
}

void zapisLoginAck(odpoved& o) {
    std::string t;
    t += '\x01';                                   // interface: T-SQL
    t += std::string_view("\x74\x00\x00\x04", 4);  // TDS 7.4, in this field's byte order
    // FreeTDS takes the name's length from the token length, so nothing may follow but the
    // version.
    bVarchar(t, "Microsoft SQL Server");
    t += std::string_view("\x10\x00\x07\xd0", 4);  // 16.0.2000
    sDelkou(o, 0xad, t);
}

void zapisReturnStatus(odpoved& o, std::int32_t hodnota) {
    o.u8(0x79);
    o.u32(static_cast<std::uint32_t>(hodnota));
}

void zapisReturnValueHandle(odpoved& o, std::int32_t handle) {
    // Ordinal 0, no name, output parameter, nullable INTN(4).
    o.data(std::string_view("\xac\x00\x00\x00\x01\x00\x00\x00\x00\x01\x00\x26\x04\x04", 14));
    o.u32(static_cast<std::uint32_t>(handle));
}

}  // namespace variosim::detail
