// SPDX-License-Identifier: GPL-3.0-or-later
// A small ZIP writer over libdeflate and zlib, and the check that reads each archive back before
// it counts.
//
// The archive is the plain format every unzipper reads: Deflate entries, no directory entries,
// no comment, no encryption, no Zip64. Each local header carries zero CRC and sizes with flag
// bit 3 set, and a data descriptor (with its signature) follows the data, as streaming writers
// do. The entry time is stored twice: as MS-DOS local date and time, and as Unix seconds in an
// extended-timestamp field (0x5455, modification time only) so unzip restores the exact
// instant. Sizes, offsets and counts that would need Zip64 (4 GiB, 65535 entries) are refused
// before they are written, since a truncated 32-bit field makes a corrupt archive.
//
// An entry of at most mezCelePolozky bytes (every invoice PDF, map and manifest) is gathered
// whole and compressed in one call by libdeflate at its default level, about twice as fast as
// zlib on PDFs that hardly shrink; should its output not keep within deflateNejvys, the bound
// the package plan counts on, zlib compresses it instead. A larger entry (the CSV of a million
// items, never whole in memory) streams through zlib's Deflate as its pieces come. Either way
// the bytes depend on the entry's bytes alone, not on how they were handed over. CRC and sizes
// are counted on the way and go into the data descriptor.
//
// A package is written under a temporary name ending in ".tmp", so that a folder of finished
// packages never shows a half-written one as "*.zip": written front to back, pushed to the
// disk, read back once in large blocks and checked (the end record and the central directory,
// each local header against its directory record, each entry inflated with its CRC-32 and both
// sizes, the names and their order against the list it was written from), and only then
// renamed to its name. Entries that fit the read buffer are inflated whole by libdeflate, the
// sizes taken from the central directory read first; anything else, and any entry libdeflate
// does not accept, goes through zlib's streaming inflate, which words the fault. Any failure
// removes the temporary file. While it exists it is in the process's list of files being
// written (rozepsane.hh), which an interrupt clears away.
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "balik_impl.hh"
#include "platforma.hh"
#include "priciny.hh"
#include "rozepsane.hh"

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

// Packages are made on several threads while an interrupt's cleanup may run on another: once
// the cleanup has stopped writing, no thread creates a file it would not see.
std::atomic<bool> zapisZastaven{false};
std::atomic<int> vytvariSe{0};  // threads past the check, their file not yet made
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

constexpr int urovenLibdeflate = 6;  // libdeflate's default level
constexpr std::size_t velikostBuferuZapisu = std::size_t{1} << 20;

struct uvolniKompresor {
    void operator()(libdeflate_compressor* k) const { libdeflate_free_compressor(k); }
};
using kompresor = std::unique_ptr<libdeflate_compressor, uvolniKompresor>;

// Raw Deflate of bytes at hand in one call, at zlib's default level: the same stream as the
// writer makes from them in pieces. False when zlib fails.
bool zlibCele(std::string_view vstup, std::string& vystup) {
    deflatePolozky deflate;
    if (!deflate.ok()) return false;
    z_stream& z = deflate.proud();
    vystup.resize(deflateNejvys(vstup.size()));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(vstup.data()));
    z.avail_in = static_cast<uInt>(vstup.size());
    z.next_out = reinterpret_cast<Bytef*>(vystup.data());
    z.avail_out = static_cast<uInt>(vystup.size());
    if (::deflate(&z, Z_FINISH) != Z_STREAM_END) return false;
    vystup.resize(vystup.size() - z.avail_out);
    return true;
}

// An entry of at most mezCelePolozky bytes compressed whole into `vystup`. libdeflate's output
// may be a few bytes longer than zlib's bound, which the package plan counts on; then zlib's
// stands in. The error is the cause, for "komprese položky …: <cause>".
std::expected<void, std::string> komprimujCele(kompresor& k, std::string_view vstup,
                                               std::string& vystup) {
    if (!k) k.reset(libdeflate_alloc_compressor(urovenLibdeflate));
    if (!k) return std::unexpected("libdeflate nelze spustit");
    const std::size_t mez = static_cast<std::size_t>(deflateNejvys(vstup.size()));
    if (vystup.size() < mez) vystup.resize(mez);
    const std::size_t n =
        libdeflate_deflate_compress(k.get(), vstup.data(), vstup.size(), vystup.data(), mez);
    if (n > 0) {
        vystup.resize(n);
        return {};
    }
    if (!zlibCele(vstup, vystup)) return std::unexpected("zlib selhal");
    return {};
}

// One archive as it is written, front to back: the entries one after another, then the
// central directory. Errors read "<name>: <cause>", the name being the package's own, not the
// temporary file's; those of an entry's data source come back unchanged. The destructor only
// closes the file, zavri() reports.
class zapisovacZip {
public:
    zapisovacZip(std::string_view soubor, std::string_view jmeno)
        : docasny_(soubor), cesta_(jmeno) {}
    zapisovacZip(const zapisovacZip&) = delete;
    zapisovacZip& operator=(const zapisovacZip&) = delete;

    // Creates the file, replacing one that exists.
    std::expected<void, selhani> otevri() {
        ++vytvariSe;
        if (zapisZastaven) {
            --vytvariSe;
            return chyba("program končí");
        }
        auto f = platforma::soubor::otevri(docasny_, platforma::soubor::rezim::zapis);
        --vytvariSe;
        if (!f) return chyba(textChyby(f.error()));
        soubor_ = std::move(*f);
        bufer_.reserve(velikostBuferuZapisu);
        return {};
    }

    // Writes one entry stamped `ted`, its bytes taken from `data` piece by piece.
    std::expected<void, selhani> pridej(const std::string& jmeno, const dataPolozky& data,
                                        const chvile& ted) {
        const bool utf8 = std::ranges::any_of(jmeno, [](char c) { return (c & 0x80) != 0; });
        polozka_ = {jmeno,
                    static_cast<std::uint16_t>(priznakPopisovac | (utf8 ? priznakUtf8 : 0)),
                    naDos(ted.mistni),
                    0,
                    0,
                    0,
                    zapsano_,
                    poleCasu(ted.unix)};
        hlavicka_ = mistniHlavicka(polozka_);
        cela_.clear();
        proud_.reset();
        if (auto r = data(jmeno, [&](std::string_view kus) { return prijmi(kus); }); !r) return r;
        if (proud_) {
            if (auto r = komprimujProud({}, true); !r) return r;
        } else {
            if (auto r = komprimujCele(kompresor_, cela_, vystupCele_); !r)
                return chyba(fmt::format("komprese položky {}: {}", jmeno, r.error()));
            if (auto r = vydej(vystupCele_); !r) return r;
        }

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
        if (auto r = vyprazdni(); !r) return r;
        if (auto r = soubor_.naDisk(); !r) return chyba(textChyby(r.error()));
        if (auto r = soubor_.zavri(); !r) return chyba(textChyby(r.error()));
        return {};
    }

private:
    static constexpr std::string_view archivPrilisVelky =
        "archiv by měl 4 GiB nebo víc, formát ZIP ho neunese";

    std::unexpected<selhani> chyba(std::string_view pricina) const {
        return std::unexpected(selhani{fmt::format("{}: {}", cesta_, pricina)});
    }

    // A package goes out in a few large writes instead of several per entry.
    std::expected<void, selhani> pis(std::string_view b) {
        if (bufer_.size() + b.size() > velikostBuferuZapisu) {
            if (auto r = vyprazdni(); !r) return r;
            if (b.size() >= velikostBuferuZapisu) {
                if (auto r = soubor_.zapis(b); !r) return chyba(textChyby(r.error()));
                zapsano_ += b.size();
                return {};
            }
        }
        bufer_ += b;
        zapsano_ += b.size();
        return {};
    }

    std::expected<void, selhani> vyprazdni() {
        auto r = soubor_.zapis(bufer_);
        bufer_.clear();
        if (!r) return chyba(textChyby(r.error()));
        return {};
    }

    // Counts a piece of the entry and keeps it while the entry may still be compressed whole;
    // the piece that makes it too large for that starts zlib's stream with all before it.
    std::expected<void, selhani> prijmi(std::string_view kus) {
        if (polozka_.puvodne + kus.size() >= mez32)
            return chyba(
                fmt::format("položka {} má 4 GiB nebo víc, formát ZIP ji neunese", polozka_.jmeno));
        polozka_.crc = libdeflate_crc32(polozka_.crc, kus.data(), kus.size());
        polozka_.puvodne += kus.size();
        if (!proud_) {
            if (cela_.size() + kus.size() <= mezCelePolozky) {
                cela_ += kus;
                return {};
            }
            proud_.emplace();
            if (!proud_->ok())
                return chyba(
                    fmt::format("komprese položky {}: {}", polozka_.jmeno, proud_->zprava()));
            if (auto r = komprimujProud(cela_, false); !r) return r;
            cela_.clear();
        }
        return komprimujProud(kus, false);
    }

    // Compresses a piece of the entry (the last when `konec`) in zlib's stream and writes what
    // zlib gives back.
    std::expected<void, selhani> komprimujProud(std::string_view data, bool konec) {
        // zlib makes the same bytes however the input is split, as long as only the last call
        // finishes. It counts in 32 bits.
        z_stream& z = proud_->proud();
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

    std::string docasny_;  // where the bytes go
    std::string cesta_;    // what the messages name
    platforma::soubor soubor_;
    std::string bufer_;  // bytes counted in zapsano_, not yet in the file
    std::uint64_t zapsano_ = 0;
    std::vector<zaznamAdresare> adresar_;
    zaznamAdresare polozka_{};             // the entry being written
    std::string hlavicka_;                 // its local header until the first bytes go out
    std::string cela_;                     // its bytes while it may be compressed whole
    std::string vystupCele_;               // their compressed form
    kompresor kompresor_;                  // made at the first whole entry, kept for the rest
    std::optional<deflatePolozky> proud_;  // zlib's stream of an entry too large to be whole
    char kus_[1 << 16];
};

}  // namespace

void zastavZapisBaliku() noexcept {
    zapisZastaven = true;
    // Creating a file takes a moment; bounded, should this thread be the one that was creating.
    for (long k = 0; vytvariSe.load() != 0 && k < 100'000'000; ++k) {
    }
}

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

std::uint64_t delkaPoDeflate(std::string_view bajty) {
    // The same calls as the writer makes for an entry whose bytes come in one piece.
    if (bajty.size() <= mezCelePolozky) {
        kompresor k;
        std::string vystup;
        if (!komprimujCele(k, bajty, vystup)) return 0;
        return vystup.size();
    }
    deflatePolozky deflate;
    if (!deflate.ok()) return 0;
    z_stream& z = deflate.proud();
    std::uint64_t delka = 0;
    char kus[1 << 16];
    for (const int flush : {Z_NO_FLUSH, Z_FINISH}) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bajty.data()));
        z.avail_in = flush == Z_FINISH ? 0 : static_cast<uInt>(bajty.size());
        int stav;
        do {
            z.next_out = reinterpret_cast<Bytef*>(kus);
            z.avail_out = sizeof kus;
            stav = ::deflate(&z, flush);
            if (stav == Z_STREAM_ERROR) return 0;
            delka += sizeof kus - z.avail_out;
        } while (z.avail_out == 0 || (flush == Z_FINISH && stav != Z_STREAM_END));
    }
    return delka;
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
    auto zip = zapisZipDocasne(cesta, poradi, data, cas);
    if (!zip) return std::unexpected(zip.error());
    return zip->prejmenuj();
}

docasnyZip::docasnyZip(std::string cesta, std::size_t polozek)
    : cesta_(std::move(cesta)),
      polozek_(polozek),
      hlidany_(std::make_unique<rozepsanySoubor>(docasneJmenoZipu(cesta_))) {}

docasnyZip::docasnyZip(docasnyZip&& z) noexcept
    : cesta_(std::move(z.cesta_)), polozek_(z.polozek_), hlidany_(std::move(z.hlidany_)) {}

docasnyZip::~docasnyZip() {
    if (!hlidany_) return;
    std::error_code e;
    std::filesystem::remove(platforma::cesta(docasneJmenoZipu(cesta_)), e);
}

std::expected<void, selhani> docasnyZip::prejmenuj() {
    assert(hlidany_);
    if (const std::error_code e = platforma::prejmenuj(docasneJmenoZipu(cesta_), cesta_))
        return std::unexpected(selhani{fmt::format("{}: {}", cesta_, zaklad::textChyby(e))});
    hlidany_.reset();
    return {};
}

std::expected<docasnyZip, selhani> zapisZipDocasne(std::string_view cesta,
                                                   const std::vector<std::string>& poradi,
                                                   const dataPolozky& data, const hodiny& cas) {
    if (auto r = overSeznam(cesta, nullptr, poradi); !r) return std::unexpected(r.error());
    docasnyZip zip(std::string(cesta), poradi.size());
    const std::string docasny = docasneJmenoZipu(cesta);
    // The writer is gone, its file closed, before anything else opens or removes the file.
    auto r = [&]() -> std::expected<void, selhani> {
        zapisovacZip zapisovac(docasny, cesta);
        if (auto r = zapisovac.otevri(); !r) return r;
        for (const auto& jmeno : poradi)
            if (auto r = zapisovac.pridej(jmeno, data, cas()); !r) return r;
        return zapisovac.zavri();
    }();
    if (r && predOverenimZipu) predOverenimZipu(docasny);
    if (r) {
        if (auto o = overZip(docasny, poradi); !o)
            r = std::unexpected(
                selhani{fmt::format("{}: ověření po zápisu: {}", cesta, o.error().zprava)});
    }
    if (!r) return std::unexpected(r.error());
    return zip;
}

std::string docasneJmenoZipu(std::string_view cesta) {
    return std::string(cesta) + ".tmp";
}

std::function<void(const std::string& docasny)> predOverenimZipu;

namespace {

std::uint32_t cti16(std::string_view b, std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[i])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[i + 1])) << 8;
}
std::uint32_t cti32(std::string_view b, std::size_t i) {
    return cti16(b, i) | cti16(b, i + 2) << 16;
}

// Twice the largest entry inflated whole, so that such an entry always fits at hand.
constexpr std::size_t velikostBuferuCteni = 2 * mezCelePolozky;

// The file read front to back through one large buffer; every byte is read once.
class ctenarZipu {
public:
    explicit ctenarZipu(platforma::soubor& f) : f_(f), b_(velikostBuferuCteni) {}

    // At least n bytes at hand (n no more than the buffer); false at the end of the file.
    bool mej(std::size_t n) {
        if (konec_ - zacatek_ >= n) return true;
        std::copy(b_.begin() + static_cast<std::ptrdiff_t>(zacatek_),
                  b_.begin() + static_cast<std::ptrdiff_t>(konec_), b_.begin());
        konec_ -= zacatek_;
        zacatek_ = 0;
        while (konec_ < n) {
            const auto m = f_.cti(b_.data() + konec_, b_.size() - konec_);
            if (!m) chybaCteni_ = m.error();
            if (!m || *m == 0) return false;
            konec_ += *m;
        }
        return true;
    }
    // Whatever is at hand, refilled when nothing is; empty at the end of the file.
    std::string_view kus() {
        if (zacatek_ == konec_) mej(1);
        return {b_.data() + zacatek_, konec_ - zacatek_};
    }
    std::string_view vezmi(std::size_t n) {  // after mej(n)
        const std::string_view v(b_.data() + zacatek_, n);
        posun(n);
        return v;
    }
    void posun(std::size_t n) {
        zacatek_ += n;
        pozice_ += n;
    }
    std::uint64_t pozice() const { return pozice_; }
    std::error_code chybaCteni() const { return chybaCteni_; }

private:
    platforma::soubor& f_;
    std::vector<char> b_;
    std::size_t zacatek_ = 0, konec_ = 0;
    std::uint64_t pozice_ = 0;
    std::error_code chybaCteni_;
};

struct prectenaPolozka {
    std::string jmeno, extra;
    std::uint32_t priznaky, metoda, cas, datum, crc;
    std::uint64_t zkomprimovano, puvodne, pozice;
};

class inflatePolozky {
public:
    inflatePolozky() { ok_ = inflateInit2(&z_, -MAX_WBITS) == Z_OK; }
    ~inflatePolozky() {
        if (ok_) inflateEnd(&z_);
    }
    inflatePolozky(const inflatePolozky&) = delete;
    inflatePolozky& operator=(const inflatePolozky&) = delete;
    bool ok() const { return ok_; }
    z_stream& proud() { return z_; }

private:
    z_stream z_{};
    bool ok_ = false;
};

struct uvolniDekompresor {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// The compressed and the full size of each entry as the central directory gives them, read
// from the end of the file before the walk. They only choose how an entry is inflated, never
// what counts as sound, so any doubt leaves them out.
struct napovedaVelikosti {
    std::uint64_t zkomprimovano, puvodne;
};
constexpr std::size_t mezAdresareNapoved = std::size_t{16} << 20;

std::vector<napovedaVelikosti> ctiNapovedy(platforma::soubor& f) {
    std::vector<napovedaVelikosti> napovedy;
    char konec[zipKonec];
    std::string adresar;
    const auto velikostSouboru = f.velikost();
    const auto ctiOd = [&](std::uint64_t pozice, char* kam, std::size_t n) {
        if (!f.posunNa(pozice)) return false;
        const auto m = f.cti(kam, n);
        return m && *m == n;
    };
    if (velikostSouboru && *velikostSouboru >= zipKonec &&
        ctiOd(*velikostSouboru - zipKonec, konec, sizeof konec) &&
        cti32({konec, sizeof konec}, 0) == 0x06054b50) {
        const std::size_t velikost = cti32({konec, sizeof konec}, 12);
        adresar.resize(velikost <= mezAdresareNapoved ? velikost : 0);
        if (!adresar.empty() &&
            (*velikostSouboru < zipKonec + velikost ||
             !ctiOd(*velikostSouboru - zipKonec - velikost, adresar.data(), velikost)))
            adresar.clear();
    }
    for (std::size_t i = 0;
         i + delkaZaznamuAdresare <= adresar.size() && cti32(adresar, i) == 0x02014b50;
         i += delkaZaznamuAdresare + cti16(adresar, i + 28) + cti16(adresar, i + 30) +
              cti16(adresar, i + 32))
        napovedy.push_back({cti32(adresar, i + 20), cti32(adresar, i + 24)});
    return napovedy;
}

}  // namespace

std::expected<void, selhani> overZip(std::string_view cesta,
                                     const std::vector<std::string>& poradi) {
    const auto vada = [](std::string zprava) {
        return std::unexpected(selhani{std::move(zprava)});
    };
    auto f = platforma::soubor::otevri(cesta, platforma::soubor::rezim::cteni);
    if (!f) return vada(fmt::format("soubor nelze otevřít: {}", textChyby(f.error())));
    const std::vector<napovedaVelikosti> napovedy = ctiNapovedy(*f);
    // The walk reads from the start, whatever the hints read.
    if (auto r = f->posunNa(0); !r)
        return vada(fmt::format("soubor nelze přečíst: {}", textChyby(r.error())));
    const std::unique_ptr<libdeflate_decompressor, uvolniDekompresor> dekompresor(
        libdeflate_alloc_decompressor());
    ctenarZipu c(*f);
    const auto zkraceny = [&]() {
        if (c.chybaCteni())
            return vada(fmt::format("soubor nelze přečíst: {}", textChyby(c.chybaCteni())));
        return vada(fmt::format("soubor končí předčasně, po {} bajtech", c.pozice()));
    };

    std::vector<prectenaPolozka> polozky;
    const auto vystup = std::make_unique_for_overwrite<char[]>(mezCelePolozky);
    for (;;) {
        if (!c.mej(4)) return zkraceny();
        const std::uint32_t podpis = cti32(c.kus(), 0);
        if (podpis == 0x02014b50) break;
        const std::size_t k = polozky.size() + 1;
        if (podpis != 0x04034b50)
            return vada(
                fmt::format("na bajtu {} má být {}. položka, je tam něco jiného", c.pozice(), k));
        prectenaPolozka p{};
        p.pozice = c.pozice();
        if (!c.mej(delkaMistniHlavicky)) return zkraceny();
        const std::string_view h = c.vezmi(delkaMistniHlavicky);
        p.priznaky = cti16(h, 6);
        p.metoda = cti16(h, 8);
        p.cas = cti16(h, 10);
        p.datum = cti16(h, 12);
        const std::uint32_t crcHlavicky = cti32(h, 14);
        const std::uint32_t zkomprimovanoHlavicky = cti32(h, 18), puvodneHlavicky = cti32(h, 22);
        const std::size_t delkaJmena = cti16(h, 26), delkaExtra = cti16(h, 28);
        if (!c.mej(delkaJmena + delkaExtra)) return zkraceny();
        p.jmeno = std::string(c.vezmi(delkaJmena));
        p.extra = std::string(c.vezmi(delkaExtra));
        const std::string nazev = fmt::format("{}. položka {}", k, p.jmeno);
        if (p.metoda != metodaDeflate)
            return vada(fmt::format("{}: metoda {} místo Deflate", nazev, p.metoda));

        std::uint32_t crc = 0;
        std::uint64_t puvodne = 0, zkomprimovano = 0;
        bool nafouknuto = false;
        // Whole, when the directory's sizes say it fits: libdeflate stops at the stream's end
        // as zlib does. Anything it refuses goes to zlib, which tells what is wrong.
        if (k <= napovedy.size() && dekompresor) {
            const napovedaVelikosti& n = napovedy[k - 1];
            if (n.puvodne <= mezCelePolozky && n.zkomprimovano <= velikostBuferuCteni &&
                c.mej(n.zkomprimovano)) {
                const std::string_view vstup = c.kus();
                std::size_t vzato = 0, dano = 0;
                if (libdeflate_deflate_decompress_ex(
                        dekompresor.get(), vstup.data(), vstup.size(), vystup.get(),
                        static_cast<std::size_t>(n.puvodne), &vzato, &dano) == LIBDEFLATE_SUCCESS) {
                    crc = libdeflate_crc32(0, vystup.get(), dano);
                    puvodne = dano;
                    zkomprimovano = vzato;
                    c.posun(vzato);
                    nafouknuto = true;
                }
            }
        }
        if (!nafouknuto) {
            inflatePolozky inflate;
            if (!inflate.ok()) return vada("zlib nelze spustit");
            z_stream& z = inflate.proud();
            for (int stav = Z_OK; stav != Z_STREAM_END;) {
                const std::string_view vstup = c.kus();
                if (vstup.empty()) return zkraceny();
                const auto n = static_cast<uInt>(std::min<std::size_t>(vstup.size(), 1u << 30));
                z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(vstup.data()));
                z.avail_in = n;
                z.next_out = reinterpret_cast<Bytef*>(vystup.get());
                z.avail_out = static_cast<uInt>(mezCelePolozky);
                stav = ::inflate(&z, Z_NO_FLUSH);
                if (stav != Z_OK && stav != Z_STREAM_END)
                    return vada(
                        fmt::format("{}: data jsou poškozena ({})", nazev,
                                    z.msg ? std::string(z.msg) : fmt::format("zlib {}", stav)));
                const std::size_t vzato = n - z.avail_in, dano = mezCelePolozky - z.avail_out;
                crc = libdeflate_crc32(crc, vystup.get(), dano);
                puvodne += dano;
                zkomprimovano += vzato;
                c.posun(vzato);
            }
        }
        if (p.priznaky & priznakPopisovac) {
            if (!c.mej(4)) return zkraceny();
            if (cti32(c.kus(), 0) == 0x08074b50) c.posun(4);
            if (!c.mej(12)) return zkraceny();
            const std::string_view d = c.vezmi(12);
            p.crc = cti32(d, 0);
            p.zkomprimovano = cti32(d, 4);
            p.puvodne = cti32(d, 8);
        } else {
            p.crc = crcHlavicky;
            p.zkomprimovano = zkomprimovanoHlavicky;
            p.puvodne = puvodneHlavicky;
        }
        if (crc != p.crc)
            return vada(fmt::format("{}: CRC-32 dat je {:08x}, zapsáno {:08x}", nazev, crc, p.crc));
        if (puvodne != p.puvodne || zkomprimovano != p.zkomprimovano)
            return vada(fmt::format("{}: má {} bajtů ({} zkomprimovaných), zapsáno {} ({})", nazev,
                                    puvodne, zkomprimovano, p.puvodne, p.zkomprimovano));
        polozky.push_back(std::move(p));
    }

    const std::uint64_t zacatekAdresare = c.pozice();
    for (std::size_t i = 0; i < polozky.size(); ++i) {
        const prectenaPolozka& p = polozky[i];
        const std::string nazev = fmt::format("{}. položka {}", i + 1, p.jmeno);
        if (!c.mej(delkaZaznamuAdresare)) return zkraceny();
        const std::string_view z = c.vezmi(delkaZaznamuAdresare);
        if (cti32(z, 0) != 0x02014b50)
            return vada(
                fmt::format("centrální adresář má méně záznamů ({}) než souborů položek "
                            "({})",
                            i, polozky.size()));
        const std::size_t delkaJmena = cti16(z, 28), delkaExtra = cti16(z, 30),
                          delkaKomentare = cti16(z, 32);
        if (!c.mej(delkaJmena + delkaExtra + delkaKomentare)) return zkraceny();
        const std::string_view jmeno = c.vezmi(delkaJmena), extra = c.vezmi(delkaExtra);
        c.posun(delkaKomentare);
        const bool shoda = cti16(z, 8) == p.priznaky && cti16(z, 10) == p.metoda &&
                           cti16(z, 12) == p.cas && cti16(z, 14) == p.datum &&
                           cti32(z, 16) == p.crc && cti32(z, 20) == p.zkomprimovano &&
                           cti32(z, 24) == p.puvodne && jmeno == p.jmeno && extra == p.extra &&
                           cti32(z, 42) == p.pozice;
        if (!shoda)
            return vada(fmt::format("{}: záznam centrálního adresáře nesouhlasí s místní hlavičkou",
                                    nazev));
    }
    const std::uint64_t velikostAdresare = c.pozice() - zacatekAdresare;
    if (!c.mej(zipKonec)) return zkraceny();
    const std::string_view k = c.vezmi(zipKonec);
    if (cti32(k, 0) != 0x06054b50)
        return vada("centrální adresář má víc záznamů než souborů položek");
    if (cti16(k, 4) != 0 || cti16(k, 6) != 0 || cti16(k, 8) != polozky.size() ||
        cti16(k, 10) != polozky.size() || cti32(k, 12) != velikostAdresare ||
        cti32(k, 16) != zacatekAdresare || cti16(k, 20) != 0)
        return vada("záznam konce centrálního adresáře nesouhlasí s archivem");
    if (!c.kus().empty()) return vada("za koncem archivu jsou další bajty");
    if (c.chybaCteni()) return zkraceny();

    if (polozky.size() != poradi.size())
        return vada(fmt::format("archiv má {} položek místo {}", polozky.size(), poradi.size()));
    for (std::size_t i = 0; i < poradi.size(); ++i)
        if (polozky[i].jmeno != poradi[i])
            return vada(
                fmt::format("{}. položka je {}, má být {}", i + 1, polozky[i].jmeno, poradi[i]));
    return {};
}

}  // namespace balik
