// SPDX-License-Identifier: GPL-3.0-or-later
// A small ZIP writer over zlib.
//
// The archive is the plain format every unzipper reads: Deflate entries, no directory entries,
// no comment, no encryption, no Zip64. Each local header carries zero CRC and sizes with flag
// bit 3 set, and a data descriptor (with its signature) follows the data, as streaming writers
// do. The entry time is stored twice: as MS-DOS local date and time, and as Unix seconds in an
// extended-timestamp field (0x5455, modification time only) so unzip restores the exact
// instant. Sizes, offsets and counts that would need Zip64 (4 GiB, 65535 entries) are refused
// before they are written, since a truncated 32-bit field makes a corrupt archive.
//
// Each entry is compressed as its bytes come, which may be a piece at a time (the CSV of a
// million items is never whole in memory); CRC and sizes are counted on the way and go into the
// data descriptor. The file is written once, front to back; a failure part-way leaves the
// file as far as it got.
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "balik_impl.hh"
#include "platforma.hh"

namespace balik {

using namespace zaklad;
using namespace sql;

namespace {

constexpr std::uint64_t mez32 = 0xFFFFFFFF;  // this value and above mean Zip64
constexpr std::size_t mezPolozek = 0xFFFF;
constexpr std::uint16_t verze20 = 20;  // Deflate and data descriptors
constexpr std::uint16_t priznakPopisovac = 0x0008;
constexpr std::uint16_t priznakUtf8 = 0x0800;
constexpr std::uint16_t metodaDeflate = 8;
constexpr std::size_t delkaPopisovace = 16;
constexpr std::size_t delkaMistniHlavicky = 30;
constexpr std::size_t delkaZaznamuAdresare = 46;
constexpr std::size_t delkaPoleCasu = 9;  // poleCasu: header 4, flags 1, time 4

void u16(std::string& b, std::uint32_t v) {
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>((v >> 8) & 0xFF);
}
void u32(std::string& b, std::uint64_t v) {
    u16(b, static_cast<std::uint32_t>(v & 0xFFFF));
    u16(b, static_cast<std::uint32_t>((v >> 16) & 0xFFFF));
}

std::string textChyby(int cislo) {
    return std::generic_category().message(cislo);
}

// MS-DOS time counts from 1980 and has two-second steps; years outside it are clamped.
struct dosCas {
    std::uint16_t cas, datum;
};
dosCas naDos(const okamzik& o) {
    if (o.rok < 1980) return {0, (1 << 5) | 1};
    if (o.rok > 2107) return {(23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31};
    return {static_cast<std::uint16_t>((o.hodina << 11) | (o.minuta << 5) | (o.sekunda / 2)),
            static_cast<std::uint16_t>(((o.rok - 1980) << 9) | (o.mesic << 5) | o.den)};
}

std::string poleCasu(std::int64_t unix) {
    std::string b;
    u16(b, 0x5455);
    u16(b, 5);
    b += '\x01';  // only the modification time follows
    u32(b, static_cast<std::uint64_t>(std::clamp<std::int64_t>(unix, 0, mez32)));
    return b;
}

// The raw Deflate stream of one entry at zlib's default level; zapisovacZip feeds it.
class deflatePolozky {
public:
    deflatePolozky() {
        ok_ = deflateInit2(&z_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8,
                           Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~deflatePolozky() {
        if (ok_) deflateEnd(&z_);
    }
    deflatePolozky(const deflatePolozky&) = delete;
    deflatePolozky& operator=(const deflatePolozky&) = delete;
    bool ok() const { return ok_; }
    std::string zprava() const { return z_.msg ? z_.msg : "zlib nelze spustit"; }
    z_stream& proud() { return z_; }

private:
    z_stream z_{};
    bool ok_ = false;
};

struct zaznamAdresare {
    std::string_view jmeno;
    std::uint16_t priznaky;
    dosCas dos;
    std::uint32_t crc;
    std::uint64_t zkomprimovano, puvodne, pozice;
    std::string cas;  // the 0x5455 field
};

std::string mistniHlavicka(const zaznamAdresare& z) {
    std::string b;
    u32(b, 0x04034b50);
    u16(b, verze20);
    u16(b, z.priznaky);
    u16(b, metodaDeflate);
    u16(b, z.dos.cas);
    u16(b, z.dos.datum);
    u32(b, 0);  // CRC and sizes follow in the data descriptor
    u32(b, 0);
    u32(b, 0);
    u16(b, static_cast<std::uint32_t>(z.jmeno.size()));
    u16(b, static_cast<std::uint32_t>(z.cas.size()));
    b += z.jmeno;
    b += z.cas;
    return b;
}

std::string popisovac(const zaznamAdresare& z) {
    std::string b;
    u32(b, 0x08074b50);
    u32(b, z.crc);
    u32(b, z.zkomprimovano);
    u32(b, z.puvodne);
    return b;
}

void pridejDoAdresare(std::string& b, const zaznamAdresare& z) {
    u32(b, 0x02014b50);
    u16(b, verze20);  // made by: MS-DOS attributes, version 2.0
    u16(b, verze20);
    u16(b, z.priznaky);
    u16(b, metodaDeflate);
    u16(b, z.dos.cas);
    u16(b, z.dos.datum);
    u32(b, z.crc);
    u32(b, z.zkomprimovano);
    u32(b, z.puvodne);
    u16(b, static_cast<std::uint32_t>(z.jmeno.size()));
    u16(b, static_cast<std::uint32_t>(z.cas.size()));
    u16(b, 0);  // comment
    u16(b, 0);  // disk
    u16(b, 0);  // internal attributes
    u32(b, 0);  // external attributes
    u32(b, z.pozice);
    b += z.jmeno;
    b += z.cas;
}

std::string konecAdresare(std::size_t polozek, std::uint64_t velikost, std::uint64_t pozice) {
    std::string b;
    u32(b, 0x06054b50);
    u16(b, 0);
    u16(b, 0);
    u16(b, static_cast<std::uint32_t>(polozek));
    u16(b, static_cast<std::uint32_t>(polozek));
    u32(b, velikost);
    u32(b, pozice);
    u16(b, 0);
    return b;
}

// Checks that need no file: a list that would make a broken archive is refused up front. Without
// `obsah` the bytes come later and are not checked here.
std::expected<void, selhani> overSeznam(std::string_view cesta,
                                        const std::map<std::string, std::string_view>* obsah,
                                        const std::vector<std::string>& poradi) {
    const auto chyba = [&](std::string zprava) {
        return std::unexpected(selhani{fmt::format("{}: {}", cesta, zprava)});
    };
    if (poradi.size() >= mezPolozek)
        return chyba(fmt::format("{} položek, formát ZIP jich unese nejvýš {}", poradi.size(),
                                 mezPolozek - 1));
    std::set<std::string_view> videne;
    for (const auto& jmeno : poradi) {
        if (obsah && !obsah->contains(jmeno))
            return chyba(fmt::format("k položce {} chybí data", jmeno));
        if (!videne.insert(jmeno).second)
            return chyba(fmt::format("položka {} je v seznamu dvakrát", jmeno));
        if (jmeno.size() > 0xFFFF)
            return chyba(fmt::format("jméno položky má {} bajtů, nejvýš 65535", jmeno.size()));
    }
    return {};
}

// One archive as it is written, front to back: the entries one after another, then the
// central directory. Errors read "<path>: <cause>"; those of an entry's data source come back
// unchanged. The destructor only closes the file, zavri() reports.
class zapisovacZip {
public:
    explicit zapisovacZip(std::string_view cesta) : cesta_(cesta) {}
    ~zapisovacZip() {
        if (soubor_) std::fclose(soubor_);
    }
    zapisovacZip(const zapisovacZip&) = delete;
    zapisovacZip& operator=(const zapisovacZip&) = delete;

    // Creates the file, replacing one that exists.
    std::expected<void, selhani> otevri() {
        soubor_ = platforma::otevriSoubor(cesta_, "wb");
        if (!soubor_) return chyba(textChyby(errno));
        return {};
    }

    // Writes one entry stamped `ted`, its bytes taken from `data` piece by piece.
    std::expected<void, selhani> pridej(const std::string& jmeno, const dataPolozky& data,
                                        const chvile& ted) {
        const bool utf8 = std::ranges::any_of(jmeno, [](char c) { return (c & 0x80) != 0; });
        polozka_ = {jmeno,
                    static_cast<std::uint16_t>(priznakPopisovac | (utf8 ? priznakUtf8 : 0)),
                    naDos(ted.mistni),
                    static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0)),
                    0,
                    0,
                    zapsano_,
                    poleCasu(ted.unix)};
        deflatePolozky deflate;
        if (!deflate.ok())
            return chyba(fmt::format("komprese položky {}: {}", jmeno, deflate.zprava()));
        hlavicka_ = mistniHlavicka(polozka_);
        if (auto r =
                data(jmeno, [&](std::string_view kus) { return komprimuj(deflate, kus, false); });
            !r)
            return r;
        if (auto r = komprimuj(deflate, {}, true); !r) return r;

        const std::string konec = popisovac(polozka_);
        if (zapsano_ + konec.size() >= mez32) return chyba(archivPrilisVelky);
        if (auto r = pis(konec); !r) return r;
        adresar_.push_back(std::move(polozka_));
        return {};
    }

    // Writes the central directory and the end record and closes the file.
    std::expected<void, selhani> zavri() {
        std::string zaver;
        for (const auto& z : adresar_) pridejDoAdresare(zaver, z);
        const std::size_t velikostAdresare = zaver.size();
        zaver += konecAdresare(adresar_.size(), velikostAdresare, zapsano_);
        if (zapsano_ + zaver.size() >= mez32) return chyba(archivPrilisVelky);
        if (auto r = pis(zaver); !r) return r;
        errno = 0;
        const int r = std::fclose(soubor_);
        soubor_ = nullptr;
        if (r != 0) return chyba(textChyby(errno ? errno : EIO));
        return {};
    }

private:
    static constexpr std::string_view archivPrilisVelky =
        "archiv by měl 4 GiB nebo víc, formát ZIP ho neunese";

    std::unexpected<selhani> chyba(std::string_view pricina) const {
        return std::unexpected(selhani{fmt::format("{}: {}", cesta_, pricina)});
    }

    std::expected<void, selhani> pis(std::string_view b) {
        errno = 0;
        if (std::fwrite(b.data(), 1, b.size(), soubor_) != b.size())
            return chyba(textChyby(errno ? errno : EIO));
        zapsano_ += b.size();
        return {};
    }

    // Counts and compresses a piece of the entry (the last when `konec`) and writes what zlib
    // gives back.
    std::expected<void, selhani> komprimuj(deflatePolozky& deflate, std::string_view data,
                                           bool konec) {
        if (polozka_.puvodne + data.size() >= mez32)
            return chyba(
                fmt::format("položka {} má 4 GiB nebo víc, formát ZIP ji neunese", polozka_.jmeno));
        // zlib counts in 32 bits.
        for (std::string_view zbytek = data; !zbytek.empty();) {
            const auto n = static_cast<uInt>(std::min<std::size_t>(zbytek.size(), 1u << 30));
            polozka_.crc = static_cast<std::uint32_t>(
                crc32(polozka_.crc, reinterpret_cast<const Bytef*>(zbytek.data()), n));
            zbytek.remove_prefix(n);
        }
        polozka_.puvodne += data.size();
        // zlib makes the same bytes however the input is split, as long as only the last call
        // finishes.
        z_stream& z = deflate.proud();
        do {
            const auto n = static_cast<uInt>(std::min<std::size_t>(data.size(), 1u << 30));
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
            z.avail_in = n;
            data.remove_prefix(n);
            const int flush = konec && data.empty() ? Z_FINISH : Z_NO_FLUSH;
            int stav;
            do {
                z.next_out = reinterpret_cast<Bytef*>(kus_);
                z.avail_out = sizeof kus_;
                stav = ::deflate(&z, flush);
                if (stav == Z_STREAM_ERROR)
                    return chyba(
                        fmt::format("komprese položky {}: {}", polozka_.jmeno,
                                    z.msg ? std::string(z.msg) : fmt::format("zlib {}", stav)));
                if (const std::size_t m = sizeof kus_ - z.avail_out)
                    if (auto r = vydej(std::string_view(kus_, m)); !r) return r;
            } while (z.avail_out == 0 || (flush == Z_FINISH && stav != Z_STREAM_END));
        } while (!data.empty());
        return {};
    }

    // The local header goes out with the first compressed bytes, so an entry refused at its
    // first piece leaves nothing of itself in the file.
    std::expected<void, selhani> vydej(std::string_view kus) {
        if (zapsano_ + hlavicka_.size() + kus.size() + delkaPopisovace >= mez32)
            return chyba(archivPrilisVelky);
        if (auto r = pis(hlavicka_); !r) return r;
        if (auto r = pis(kus); !r) return r;
        polozka_.zkomprimovano += kus.size();
        hlavicka_.clear();
        return {};
    }

    std::string cesta_;
    std::FILE* soubor_ = nullptr;
    std::uint64_t zapsano_ = 0;
    std::vector<zaznamAdresare> adresar_;
    zaznamAdresare polozka_{};  // the entry being written
    std::string hlavicka_;      // its local header until the first bytes go out
    char kus_[1 << 16];
};

}  // namespace

std::uint64_t zipZaznamyPolozky(std::size_t delkaJmena) {
    return delkaMistniHlavicky + delkaPopisovace + delkaZaznamuAdresare +
           2 * (delkaJmena + delkaPoleCasu);
}

std::uint64_t deflateNejvys(std::uint64_t delka) {
    // An entry of 4 GiB or more is refused anyway; any bound beyond the limit will do.
    if (delka >= mez32) return 2 * delka;
    // compressBound also counts the six bytes of the zlib wrapper that raw Deflate leaves out.
    return compressBound(static_cast<uLong>(delka));
}

std::expected<void, selhani> zapisZip(std::string_view cesta,
                                      const std::map<std::string, std::string_view>& obsah,
                                      const std::vector<std::string>& poradi, const hodiny& cas) {
    if (auto r = overSeznam(cesta, &obsah, poradi); !r) return r;
    return zapisZipPostupne(
        cesta, poradi,
        [&](const std::string& jmeno, const pisKus& pis) { return pis(obsah.find(jmeno)->second); },
        cas);
}

std::expected<void, selhani> zapisZipPostupne(std::string_view cesta,
                                              const std::vector<std::string>& poradi,
                                              const dataPolozky& data, const hodiny& cas) {
    if (auto r = overSeznam(cesta, nullptr, poradi); !r) return r;
    zapisovacZip zip(cesta);
    if (auto r = zip.otevri(); !r) return r;
    for (const auto& jmeno : poradi)
        if (auto r = zip.pridej(jmeno, data, cas()); !r) return r;
    return zip.zavri();
}

}  // namespace balik
