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
#include <optional>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "balik_impl.hh"
#include "platforma.hh"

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

// Raw Deflate of one entry at zlib's default level, its output handed on as it comes. zlib
// makes the same bytes however the input is split, as long as only the last call finishes.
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

    // Compresses `vstup` (finishing the stream when `konec`) and hands each piece of output to
    // `ven`; returns its error, or zlib's message.
    template <class F>
    std::expected<void, std::string> pridej(std::string_view vstup, bool konec, F&& ven) {
        do {
            // zlib counts in 32 bits.
            const auto n = static_cast<uInt>(std::min<std::size_t>(vstup.size(), 1u << 30));
            z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(vstup.data()));
            z_.avail_in = n;
            vstup.remove_prefix(n);
            const int flush = konec && vstup.empty() ? Z_FINISH : Z_NO_FLUSH;
            int stav;
            do {
                z_.next_out = reinterpret_cast<Bytef*>(kus_);
                z_.avail_out = sizeof kus_;
                stav = deflate(&z_, flush);
                if (stav == Z_STREAM_ERROR)
                    return std::unexpected(z_.msg ? std::string(z_.msg)
                                                  : fmt::format("zlib {}", stav));
                if (const std::size_t m = sizeof kus_ - z_.avail_out)
                    if (auto r = ven(std::string_view(kus_, m)); !r)
                        return std::unexpected(std::move(r.error()));
            } while (z_.avail_out == 0 || (flush == Z_FINISH && stav != Z_STREAM_END));
        } while (!vstup.empty());
        return {};
    }

private:
    z_stream z_{};
    bool ok_ = false;
    char kus_[1 << 16];
};

// The open file; the destructor only closes, zavri() reports.
class souborZip {
public:
    explicit souborZip(std::FILE* f) : f_(f) {}
    ~souborZip() {
        if (f_) std::fclose(f_);
    }
    souborZip(const souborZip&) = delete;
    souborZip& operator=(const souborZip&) = delete;

    // Returns errno of a failed write, 0 on success.
    int zapis(std::string_view b) {
        errno = 0;
        if (std::fwrite(b.data(), 1, b.size(), f_) == b.size()) return 0;
        return errno ? errno : EIO;
    }
    int zavri() {
        errno = 0;
        const int r = std::fclose(f_);
        f_ = nullptr;
        return r == 0 ? 0 : (errno ? errno : EIO);
    }

private:
    std::FILE* f_;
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
                                              const dataPolozky& dataPolozky, const hodiny& cas) {
    if (auto r = overSeznam(cesta, nullptr, poradi); !r) return r;
    const auto chyba = [&](std::string zprava) {
        return std::unexpected(selhani{fmt::format("{}: {}", cesta, std::move(zprava))});
    };

    std::FILE* f = platforma::otevriSoubor(cesta, "wb");
    if (!f) return chyba(textChyby(errno));
    souborZip soubor(f);

    std::vector<zaznamAdresare> adresar;
    std::uint64_t zapsano = 0;
    for (const auto& jmeno : poradi) {
        const chvile ted = cas();
        const bool utf8 = std::ranges::any_of(jmeno, [](char c) { return (c & 0x80) != 0; });
        zaznamAdresare z{jmeno,
                         static_cast<std::uint16_t>(priznakPopisovac | (utf8 ? priznakUtf8 : 0)),
                         naDos(ted.mistni),
                         static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0)),
                         0,
                         0,
                         zapsano,
                         poleCasu(ted.unix)};
        deflatePolozky deflate;
        if (!deflate.ok())
            return chyba(fmt::format("komprese položky {}: {}", jmeno, deflate.zprava()));
        // The header goes out with the first compressed bytes, so an entry refused at its first
        // piece leaves nothing of itself in the file.
        std::string hlavicka = mistniHlavicka(z);
        std::optional<selhani> chybaZipu;
        const auto ven = [&](std::string_view kus) -> std::expected<void, std::string> {
            if (zapsano + hlavicka.size() + kus.size() + delkaPopisovace >= mez32) {
                chybaZipu =
                    selhani{fmt::format("{}: archiv by měl 4 GiB nebo víc, formát ZIP ho "
                                        "neunese",
                                        cesta)};
                return std::unexpected(std::string());
            }
            for (std::string_view b : {std::string_view(hlavicka), kus}) {
                if (int e = soubor.zapis(b)) {
                    chybaZipu = selhani{fmt::format("{}: {}", cesta, textChyby(e))};
                    return std::unexpected(std::string());
                }
            }
            zapsano += hlavicka.size() + kus.size();
            z.zkomprimovano += kus.size();
            hlavicka.clear();
            return {};
        };
        const auto komprimuj = [&](std::string_view data,
                                   bool konec) -> std::expected<void, selhani> {
            if (z.puvodne + data.size() >= mez32) {
                return chyba(
                    fmt::format("položka {} má 4 GiB nebo víc, formát ZIP ji neunese", jmeno));
            }
            for (std::string_view zbytek = data; !zbytek.empty();) {
                const auto n = static_cast<uInt>(std::min<std::size_t>(zbytek.size(), 1u << 30));
                z.crc = static_cast<std::uint32_t>(
                    crc32(z.crc, reinterpret_cast<const Bytef*>(zbytek.data()), n));
                zbytek.remove_prefix(n);
            }
            z.puvodne += data.size();
            if (auto r = deflate.pridej(data, konec, ven); !r) {
                if (chybaZipu) return std::unexpected(*chybaZipu);
                return chyba(fmt::format("komprese položky {}: {}", jmeno, r.error()));
            }
            return {};
        };
        if (auto r =
                dataPolozky(jmeno, [&](std::string_view kus) { return komprimuj(kus, false); });
            !r)
            return std::unexpected(r.error());
        if (auto r = komprimuj({}, true); !r) return r;

        const std::string konec = popisovac(z);
        if (zapsano + konec.size() >= mez32)
            return chyba("archiv by měl 4 GiB nebo víc, formát ZIP ho neunese");
        if (int e = soubor.zapis(konec)) return chyba(textChyby(e));
        zapsano += konec.size();
        adresar.push_back(std::move(z));
    }

    std::string zaver;
    for (const auto& z : adresar) pridejDoAdresare(zaver, z);
    const std::size_t velikostAdresare = zaver.size();
    zaver += konecAdresare(adresar.size(), velikostAdresare, zapsano);
    if (zapsano + zaver.size() >= mez32)
        return chyba("archiv by měl 4 GiB nebo víc, formát ZIP ho neunese");
    if (int e = soubor.zapis(zaver)) return chyba(textChyby(e));
    if (int e = soubor.zavri()) return chyba(textChyby(e));
    return {};
}
