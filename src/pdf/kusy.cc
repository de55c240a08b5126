// SPDX-License-Identifier: GPL-3.0-or-later
#include "kusy.hh"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace pdf {

namespace {

std::uint32_t ctiBE32(std::string_view d, std::size_t i) {
    const auto b = [&](std::size_t k) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(d[i + k]));
    };
    return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

struct tabulka {
    std::string_view tag;
    std::size_t od, delka;
};

// The tables of a TrueType file by offset; empty when the directory does not read cleanly.
std::vector<tabulka> tabulky(std::string_view ttf) {
    if (ttf.size() < 12) return {};
    const std::size_t n =
        static_cast<unsigned char>(ttf[4]) << 8 | static_cast<unsigned char>(ttf[5]);
    if (12 + 16 * n > ttf.size()) return {};
    std::vector<tabulka> t;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t z = 12 + 16 * i;
        const std::size_t od = ctiBE32(ttf, z + 8), delka = ctiBE32(ttf, z + 12);
        if (od > ttf.size() || delka > ttf.size() - od) return {};
        t.push_back({ttf.substr(z, 4), od, delka});
    }
    std::sort(t.begin(), t.end(), [](const tabulka& a, const tabulka& b) { return a.od < b.od; });
    return t;
}

}  // namespace

std::vector<kusPodmnoziny> kusyPodmnoziny(std::string_view original, std::string_view podmnozina) {
    const std::vector<tabulka> puvodni = tabulky(original);
    const std::vector<tabulka> nove = tabulky(podmnozina);
    if (puvodni.empty() || nove.empty()) return {{podmnozina, {}}};
    const auto beze_zmeny = [&](const tabulka& t) {
        for (const tabulka& p : puvodni)
            if (p.tag == t.tag)
                return original.substr(p.od, p.delka) == podmnozina.substr(t.od, t.delka);
        return false;
    };
    // Runs cut at table starts; the directory and any padding before a table go with the bytes
    // before it, so the copied runs hold exactly their tables and the padding behind them.
    std::vector<kusPodmnoziny> kusy;
    std::size_t zacatek = 0;
    bool stejny = false;
    std::string klic;
    const auto uzavri = [&](std::size_t konec) {
        if (konec > zacatek)
            kusy.push_back(
                {podmnozina.substr(zacatek, konec - zacatek), stejny ? klic : std::string()});
        zacatek = konec;
        klic.clear();
    };
    for (const tabulka& t : nove) {
        if (t.od < zacatek) return {{podmnozina, {}}};  // overlapping tables: keep it whole
        const bool s = beze_zmeny(t);
        if (s != stejny) uzavri(t.od);
        stejny = s;
        if (s) klic.append(t.tag).push_back(' ');
    }
    uzavri(podmnozina.size());
    return kusy;
}

namespace {

// zlib streams ready for the next piece. Not thread_local: with MinGW's threads the destructor
// of a thread_local can run after the thread's storage is gone and free freed memory. Kept for
// the life of the process, at most one per thread that ever deflated at once.
class zasobaProudu {
public:
    struct proud {
        z_stream z{};
        proud() {
            if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) !=
                Z_OK)
                throw std::runtime_error("zlib selhal");
        }
        ~proud() { deflateEnd(&z); }
        proud(const proud&) = delete;
        proud& operator=(const proud&) = delete;
    };
    std::unique_ptr<proud> vezmi() {
        {
            std::lock_guard z(zamek_);
            if (!volne_.empty()) {
                std::unique_ptr<proud> p = std::move(volne_.back());
                volne_.pop_back();
                return p;
            }
        }
        return std::make_unique<proud>();
    }
    void vrat(std::unique_ptr<proud> p) {
        std::lock_guard z(zamek_);
        volne_.push_back(std::move(p));
    }

private:
    std::mutex zamek_;
    std::vector<std::unique_ptr<proud>> volne_;
};

zasobaProudu& zasoba() {
    static zasobaProudu z;
    return z;
}

}  // namespace

std::string deflateKus(std::string_view bajty) {
    std::unique_ptr<zasobaProudu::proud> p = zasoba().vezmi();
    z_stream& z = p->z;
    if (deflateReset(&z) != Z_OK) throw std::runtime_error("zlib selhal");
    std::string vystup(deflateBound(&z, bajty.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bajty.data()));
    z.avail_in = static_cast<uInt>(bajty.size());
    z.next_out = reinterpret_cast<Bytef*>(vystup.data());
    z.avail_out = static_cast<uInt>(vystup.size());
    const bool ok = deflate(&z, Z_FULL_FLUSH) == Z_OK && z.avail_in == 0 && z.avail_out != 0;
    vystup.resize(vystup.size() - z.avail_out);
    zasoba().vrat(std::move(p));
    if (!ok) throw std::runtime_error("zlib selhal");
    return vystup;
}

std::string slozZlib(const std::vector<const std::string*>& kusy, std::string_view cela) {
    std::size_t delka = 2 + 2 + 4;
    for (const std::string* k : kusy) delka += k->size();
    std::string v;
    v.reserve(delka);
    v += "\x78\x9c";  // deflate, 32 KiB window, default level
    for (const std::string* k : kusy) v += *k;
    v += std::string_view("\x03\x00", 2);  // an empty final block
    const uLong a = adler32_z(adler32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(cela.data()),
                              cela.size());
    for (int i = 3; i >= 0; --i) v.push_back(static_cast<char>((a >> (8 * i)) & 0xFF));
    return v;
}

}  // namespace pdf
