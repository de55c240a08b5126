// SPDX-License-Identifier: GPL-3.0-or-later
// TDS packets on the socket. A message is the payloads of consecutive packets up to the one
// with the end-of-message bit; tokens straddle packet borders freely, so messages are joined
// before anything parses them, and replies are cut wherever a packet fills up.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "sim_impl.hh"

using namespace zaklad;

namespace variosim::detail {

void soket::ctiSurove(std::uint8_t* kam, std::size_t kolik) {
    while (kolik > 0) {
        const ssize_t n = ::recv(fd_, kam, kolik, 0);
        if (n == 0) throw konecSpojeni("klient zavřel spojení");
        if (n < 0) {
            if (errno == EINTR) continue;
            throw konecSpojeni("chyba čtení ze soketu");
        }
        kam += n;
        kolik -= static_cast<std::size_t>(n);
    }
}

zprava soket::ctiZpravu(std::size_t strop) {
    zprava z;
    for (;;) {
        std::uint8_t h[8];
        ctiPresne(h, sizeof h);
        const std::size_t delka = static_cast<std::size_t>(h[2]) << 8 | h[3];
        // The header's length counts the header; a packet above the agreed size is refused
        // (a small slack covers clients that round the size differently).
        if (delka < 8 || delka > velikostPaketu + 512) throw konecSpojeni("chybná délka paketu");
        if (z.Data.empty() && z.Typ == 0)
            z.Typ = h[0];
        else if (h[0] != z.Typ)
            throw konecSpojeni("paket jiného typu uprostřed zprávy");
        if (z.Data.size() + delka - 8 > strop) throw konecSpojeni("příliš dlouhá zpráva");
        const std::size_t zacatek = z.Data.size();
        z.Data.resize(zacatek + delka - 8);
        if (delka > 8)
            ctiPresne(reinterpret_cast<std::uint8_t*>(z.Data.data() + zacatek), delka - 8);
        // After ENCRYPT_OFF only the LOGIN7's first packet comes encrypted.
        ukonciTls();
        if (h[1] & 0x01) return z;
    }
}

bool soket::cekej(int ms) {
    if (tlsCekaData()) return true;
    pollfd p{fd_, POLLIN, 0};
    for (;;) {
        const int r = ::poll(&p, 1, ms);
        if (r < 0 && errno == EINTR) continue;
        return r > 0;
    }
}

void soket::posliSurove(const std::uint8_t* data, std::size_t delka) {
    while (delka > 0) {
        const ssize_t n = ::send(fd_, data, delka, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw konecSpojeni("chyba zápisu do soketu");
        }
        data += n;
        delka -= static_cast<std::size_t>(n);
    }
}

odpoved::odpoved(soket& s) : s_(s) {
    buf_.reserve(s_.velikostPaketu + 64);
    buf_.assign(8, '\0');
}

void odpoved::u16(std::uint16_t v) {
    buf_ += static_cast<char>(v & 0xff);
    buf_ += static_cast<char>(v >> 8);
    dopln();
}

void odpoved::u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) buf_ += static_cast<char>(v >> (8 * i) & 0xff);
    dopln();
}

void odpoved::u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) buf_ += static_cast<char>(v >> (8 * i) & 0xff);
    dopln();
}

void odpoved::data(std::string_view d) {
    while (!d.empty()) {
        const std::size_t volno = s_.velikostPaketu - buf_.size();
        const std::size_t kus = std::min(volno, d.size());
        buf_.append(d.data(), kus);
        d.remove_prefix(kus);
        dopln();
    }
}

void odpoved::bVarchar(std::string_view utf8) {
    std::string t;
    const std::size_t n = pridejUtf16(t, utf8);
    u8(static_cast<std::uint8_t>(std::min<std::size_t>(n, 255)));
    data(std::string_view(t).substr(0, 2 * std::min<std::size_t>(n, 255)));
}

void odpoved::usVarchar(std::string_view utf8) {
    std::string t;
    const std::size_t n = pridejUtf16(t, utf8);
    u16(static_cast<std::uint16_t>(std::min<std::size_t>(n, 65535)));
    data(std::string_view(t).substr(0, 2 * std::min<std::size_t>(n, 65535)));
}

void odpoved::odesliPaket(bool posledni) {
    // Anything past the packet size stays for the next packet.
    const std::size_t delka = std::min(buf_.size(), s_.velikostPaketu);
    auto* h = reinterpret_cast<std::uint8_t*>(buf_.data());
    const bool konec = posledni && delka == buf_.size();
    h[0] = paketOdpoved;
    h[1] = konec ? 0x01 : 0x00;
    h[2] = static_cast<std::uint8_t>(delka >> 8);
    h[3] = static_cast<std::uint8_t>(delka & 0xff);
    h[4] = static_cast<std::uint8_t>(s_.spid() >> 8);
    h[5] = static_cast<std::uint8_t>(s_.spid() & 0xff);
    h[6] = s_.cisloPaketu++;
    h[7] = 0;
    s_.posli(h, delka);
    buf_.erase(8, delka - 8);
    if (konec) return;
    // The client may cancel while rows are still going out; it then waits for DONE(ATTN).
    if (!s_.preruseni && s_.cekej(0)) {
        const zprava z = s_.ctiZpravu(64);
        if (z.Typ != paketPreruseni) throw konecSpojeni("požadavek uprostřed odpovědi");
        s_.preruseni = true;
    }
    if (posledni || buf_.size() >= s_.velikostPaketu) odesliPaket(posledni);
}

void odpoved::dokonci() {
    odesliPaket(true);
}

void odpoved::odesliRozpracovane() {
    if (buf_.size() > 8) odesliPaket(false);
}

}  // namespace variosim::detail
