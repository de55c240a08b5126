// SPDX-License-Identifier: GPL-3.0-or-later
// A small ZIP writer over libdeflate and zlib. The records it writes are described in
// zip_zaznamy.hh, which the check that reads each package back (zip_overeni.cc) reads them by.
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
// disk, read back once and checked by overZip, and only then renamed to its name. Any failure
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
#include "zip_zaznamy.hh"

namespace balik {

using namespace zaklad;
using namespace sql;
using namespace zip;

namespace fs = std::filesystem;

namespace {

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

std::string casUnix(std::int64_t unix) {
    zip::poleCasu p{};
    p.headerId = zip::poleCasu::id;
    p.dataSize = sizeof p - sizeof p.headerId - sizeof p.dataSize;
    p.flags = zip::poleCasu::jenZmena;
    p.modTime = static_cast<std::uint32_t>(std::clamp<std::int64_t>(unix, 0, mez32));
    std::string b;
    zip::pridej(b, p);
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

// What the records of one entry say of it.
struct udajePolozky {
    std::string jmeno;
    std::uint16_t priznaky;
    dosCas dos;
    std::uint32_t crc;
    std::uint64_t zkomprimovano, puvodne, pozice;
    std::string cas;  // the extra field: casUnix
};

std::string hlavickaPolozky(const udajePolozky& u) {
    zip::mistniHlavicka h{};  // CRC and sizes zero: the data descriptor follows the data
    h.signature = zip::mistniHlavicka::podpis;
    h.versionNeeded = verze20;
    h.flags = u.priznaky;
    h.compression = metodaDeflate;
    h.lastModTime = u.dos.cas;
    h.lastModDate = u.dos.datum;
    h.fileNameLength = static_cast<std::uint32_t>(u.jmeno.size());
    h.extraFieldLength = static_cast<std::uint32_t>(u.cas.size());
    std::string b;
    zip::pridej(b, h);
    b += u.jmeno;
    b += u.cas;
    return b;
}

std::string popisovacPolozky(const udajePolozky& u) {
    zip::popisovacDat d{};
    d.signature = zip::popisovacDat::podpis;
    d.crc32 = u.crc;
    d.compressedSize = static_cast<std::uint32_t>(u.zkomprimovano);
    d.uncompressedSize = static_cast<std::uint32_t>(u.puvodne);
    std::string b;
    zip::pridej(b, d);
    return b;
}

void pridejDoAdresare(std::string& b, const udajePolozky& u) {
    zip::zaznamAdresare z{};  // no comment, disk 0, attributes zero
    z.signature = zip::zaznamAdresare::podpis;
    z.versionMadeBy = verze20;
    z.versionNeeded = verze20;
    z.flags = u.priznaky;
    z.compression = metodaDeflate;
    z.lastModTime = u.dos.cas;
    z.lastModDate = u.dos.datum;
    z.crc32 = u.crc;
    z.compressedSize = static_cast<std::uint32_t>(u.zkomprimovano);
    z.uncompressedSize = static_cast<std::uint32_t>(u.puvodne);
    z.fileNameLength = static_cast<std::uint32_t>(u.jmeno.size());
    z.extraFieldLength = static_cast<std::uint32_t>(u.cas.size());
    z.localHeaderOffset = static_cast<std::uint32_t>(u.pozice);
    zip::pridej(b, z);
    b += u.jmeno;
    b += u.cas;
}

std::string konecArchivu(std::size_t polozek, std::uint64_t velikost, std::uint64_t pozice) {
    zip::konecAdresare k{};  // one disk, no comment
    k.signature = zip::konecAdresare::podpis;
    k.diskEntries = static_cast<std::uint32_t>(polozek);
    k.totalEntries = static_cast<std::uint32_t>(polozek);
    k.centralDirectorySize = static_cast<std::uint32_t>(velikost);
    k.centralDirectoryOffset = static_cast<std::uint32_t>(pozice);
    std::string b;
    zip::pridej(b, k);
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

std::unexpected<selhani> chybaZipu(std::string_view cesta, std::string_view pricina) {
    return std::unexpected(selhani{fmt::format("{}: {}", cesta, pricina)});
}

}  // namespace

// One archive as it is written, front to back: the entries one after another, then the
// central directory. Errors read "<name>: <cause>", the name being the package's own, not the
// temporary file's; those of an entry's data source come back unchanged. The destructor only
// closes the file, zavri() reports. It may be put aside between entries, its file closed, and
// taken up again, for packages whose last entries are known only much later.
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
        zacniPolozku(jmeno, ted);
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
        return dokonciPolozku();
    }

    // Writes the central directory and the end record and closes the file.
    std::expected<void, selhani> zavri() {
        std::string zaver;
        for (const auto& z : adresar_) pridejDoAdresare(zaver, z);
        const std::size_t velikostAdresare = zaver.size();
        zaver += konecArchivu(adresar_.size(), velikostAdresare, zapsano_);
        if (zapsano_ + zaver.size() >= mez32) return chyba(archivPrilisVelky);
        if (auto r = pis(zaver); !r) return r;
        if (auto r = vyprazdni(); !r) return r;
        if (auto r = soubor_.naDisk(); !r) return chyba(textChyby(r.error()));
        if (auto r = soubor_.zavri(); !r) return chyba(textChyby(r.error()));
        uvolni();
        return {};
    }

    // An entry whose bytes were compressed ahead as `pridej` would compress them.
    std::expected<void, selhani> pridejZkomprimovanou(const std::string& jmeno,
                                                      const zkomprimovanaData& d,
                                                      const chvile& ted) {
        if (d.Delka >= mez32)
            return chyba(fmt::format("položka {} má 4 GiB nebo víc, formát ZIP ji neunese", jmeno));
        zacniPolozku(jmeno, ted);
        polozka_.crc = d.Crc32;
        polozka_.puvodne = d.Delka;
        if (auto r = vydej(d.Deflate); !r) return r;
        return dokonciPolozku();
    }

    // The entries of another archive being written, their records and bytes as they are there.
    std::expected<void, selhani> prevezmi(zapisovacZip& jiny) {
        if (auto r = jiny.vyprazdni(); !r) return r;
        auto f = platforma::soubor::otevri(jiny.docasny_, platforma::soubor::rezim::cteni);
        if (!f) return jiny.chyba(textChyby(f.error()));
        std::string bajty;
        for (const udajePolozky& u : jiny.adresar_) {
            bajty.resize(sizeof(zip::mistniHlavicka) + u.jmeno.size() + u.cas.size() +
                         u.zkomprimovano + sizeof(zip::popisovacDat));
            if (auto r = f->posunNa(u.pozice); !r) return jiny.chyba(textChyby(r.error()));
            auto n = f->cti(bajty.data(), bajty.size());
            if (!n) return jiny.chyba(textChyby(n.error()));
            if (*n != bajty.size()) return jiny.chyba("soubor je kratší, než byl zapsán");
            udajePolozky nova = u;
            nova.pozice = zapsano_;
            if (zapsano_ + bajty.size() >= mez32) return chyba(archivPrilisVelky);
            if (auto r = pis(bajty); !r) return r;
            adresar_.push_back(std::move(nova));
        }
        return {};
    }

    // Puts the archive aside: what is written goes to the file, which is closed, and the
    // buffers go, since hundreds of packages may wait so.
    std::expected<void, selhani> odloz() {
        if (auto r = vyprazdni(); !r) return r;
        if (auto r = soubor_.zavri(); !r) return chyba(textChyby(r.error()));
        uvolni();
        return {};
    }

    // Takes it up again where it was put aside.
    std::expected<void, selhani> pokracuj() {
        auto f = platforma::soubor::otevri(docasny_, platforma::soubor::rezim::dopsani);
        if (!f) return chyba(textChyby(f.error()));
        if (auto r = f->posunNa(zapsano_); !r) return chyba(textChyby(r.error()));
        soubor_ = std::move(*f);
        bufer_.reserve(velikostBuferuZapisu);
        return {};
    }

    // Renames the file put aside, and from now on names the package `jmeno` in messages.
    std::expected<void, selhani> presun(std::string docasny, std::string jmeno) {
        cesta_ = std::move(jmeno);
        if (const std::error_code e = platforma::prejmenuj(docasny_, docasny))
            return chyba(textChyby(e));
        docasny_ = std::move(docasny);
        return {};
    }

    // What the archive holds so far, and what zavri() would add to it.
    std::uint64_t zapsano() const { return zapsano_; }
    std::uint64_t delkaZaveru() const {
        std::uint64_t n = sizeof(zip::konecAdresare);
        for (const auto& u : adresar_)
            n += sizeof(zip::zaznamAdresare) + u.jmeno.size() + u.cas.size();
        return n;
    }
    std::size_t polozek() const { return adresar_.size(); }
    const std::string& docasny() const { return docasny_; }

private:
    static constexpr std::string_view archivPrilisVelky =
        "archiv by měl 4 GiB nebo víc, formát ZIP ho neunese";

    std::unexpected<selhani> chyba(std::string_view pricina) const {
        return chybaZipu(cesta_, pricina);
    }

    void uvolni() {
        std::string().swap(bufer_);
        std::string().swap(cela_);
        std::string().swap(vystupCele_);
        kompresor_.reset();
        proud_.reset();
        kus_.reset();
    }

    void zacniPolozku(const std::string& jmeno, const chvile& ted) {
        const bool utf8 = std::ranges::any_of(jmeno, [](char c) { return (c & 0x80) != 0; });
        polozka_ = {jmeno,
                    static_cast<std::uint16_t>(priznakPopisovac | (utf8 ? priznakUtf8 : 0)),
                    naDos(ted.mistni),
                    0,
                    0,
                    0,
                    zapsano_,
                    casUnix(ted.unix)};
        hlavicka_ = hlavickaPolozky(polozka_);
    }

    std::expected<void, selhani> dokonciPolozku() {
        const std::string konec = popisovacPolozky(polozka_);
        if (zapsano_ + konec.size() >= mez32) return chyba(archivPrilisVelky);
        if (auto r = pis(konec); !r) return r;
        adresar_.push_back(std::move(polozka_));
        return {};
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
        if (bufer_.empty()) return {};  // also when put aside, the file closed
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
                if (!kus_) kus_ = std::make_unique_for_overwrite<char[]>(velikostKusu);
                z.next_out = reinterpret_cast<Bytef*>(kus_.get());
                z.avail_out = velikostKusu;
                stav = ::deflate(&z, flush);
                if (stav == Z_STREAM_ERROR)
                    return chyba(
                        fmt::format("komprese položky {}: {}", polozka_.jmeno,
                                    z.msg ? std::string(z.msg) : fmt::format("zlib {}", stav)));
                if (const std::size_t m = velikostKusu - z.avail_out)
                    if (auto r = vydej(std::string_view(kus_.get(), m)); !r) return r;
            } while (z.avail_out == 0 || (flush == Z_FINISH && stav != Z_STREAM_END));
        } while (!data.empty());
        return {};
    }

    // The local header goes out with the first compressed bytes, so an entry refused at its
    // first piece leaves nothing of itself in the file.
    std::expected<void, selhani> vydej(std::string_view kus) {
        if (zapsano_ + hlavicka_.size() + kus.size() + sizeof(zip::popisovacDat) >= mez32)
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
    std::vector<udajePolozky> adresar_;
    udajePolozky polozka_{};               // the entry being written
    std::string hlavicka_;                 // its local header until the first bytes go out
    std::string cela_;                     // its bytes while it may be compressed whole
    std::string vystupCele_;               // their compressed form
    kompresor kompresor_;                  // made at the first whole entry, kept for the rest
    std::optional<deflatePolozky> proud_;  // zlib's stream of an entry too large to be whole
    static constexpr std::size_t velikostKusu = std::size_t{1} << 16;
    std::unique_ptr<char[]> kus_;  // zlib's output, for an entry too large to be whole
};

zipPostupne::zipPostupne(std::string docasny, std::string jmeno)
    : z_(std::make_unique<zapisovacZip>(docasny, jmeno)) {}
zipPostupne::zipPostupne(zipPostupne&&) noexcept = default;
zipPostupne& zipPostupne::operator=(zipPostupne&&) noexcept = default;
zipPostupne::~zipPostupne() = default;

std::expected<void, selhani> zipPostupne::otevri() {
    return z_->otevri();
}
std::expected<void, selhani> zipPostupne::pridej(const std::string& jmeno, const dataPolozky& data,
                                                 const chvile& ted) {
    return z_->pridej(jmeno, data, ted);
}
std::expected<void, selhani> zipPostupne::pridejZkomprimovanou(const std::string& jmeno,
                                                               const zkomprimovanaData& d,
                                                               const chvile& ted) {
    return z_->pridejZkomprimovanou(jmeno, d, ted);
}
std::expected<void, selhani> zipPostupne::prevezmi(zipPostupne& jiny) {
    return z_->prevezmi(*jiny.z_);
}
std::expected<void, selhani> zipPostupne::odloz() {
    return z_->odloz();
}
std::expected<void, selhani> zipPostupne::pokracuj() {
    return z_->pokracuj();
}
std::expected<void, selhani> zipPostupne::zavri() {
    return z_->zavri();
}
std::expected<void, selhani> zipPostupne::presun(std::string docasny, std::string jmeno) {
    return z_->presun(std::move(docasny), std::move(jmeno));
}
std::uint64_t zipPostupne::zapsano() const {
    return z_->zapsano();
}
std::uint64_t zipPostupne::delkaZaveru() const {
    return z_->delkaZaveru();
}
std::size_t zipPostupne::polozek() const {
    return z_->polozek();
}
const std::string& zipPostupne::docasny() const {
    return z_->docasny();
}

std::expected<zkomprimovanaData, selhani> zkomprimujProZip(std::string_view bajty) {
    zkomprimovanaData d;
    if (bajty.size() >= mez32)
        return std::unexpected(
            selhani{fmt::format("PDF má {} bajtů, formát ZIP unese méně než 4 GiB", bajty.size())});
    d.Delka = bajty.size();
    d.Crc32 = static_cast<std::uint32_t>(libdeflate_crc32(0, bajty.data(), bajty.size()));
    // The same calls as the writer makes for an entry's bytes: whole by libdeflate up to
    // mezCelePolozky, zlib's stream beyond.
    if (bajty.size() <= mezCelePolozky) {
        kompresor k;
        if (auto r = komprimujCele(k, bajty, d.Deflate); !r)
            return std::unexpected(selhani{fmt::format("komprese PDF: {}", r.error())});
        return d;
    }
    deflatePolozky deflate;
    if (!deflate.ok()) return std::unexpected(selhani{"komprese PDF: " + deflate.zprava()});
    z_stream& z = deflate.proud();
    d.Deflate.resize(deflateNejvys(bajty.size()));
    z.next_out = reinterpret_cast<Bytef*>(d.Deflate.data());
    z.avail_out = static_cast<uInt>(d.Deflate.size());
    for (std::string_view zbyva = bajty;;) {
        const auto n = static_cast<uInt>(std::min<std::size_t>(zbyva.size(), 1u << 30));
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zbyva.data()));
        z.avail_in = n;
        zbyva.remove_prefix(n);
        const int stav = ::deflate(&z, zbyva.empty() ? Z_FINISH : Z_NO_FLUSH);
        if (stav == Z_STREAM_END) break;
        if (stav != Z_OK)
            return std::unexpected(selhani{fmt::format(
                "komprese PDF: {}", z.msg ? std::string(z.msg) : fmt::format("zlib {}", stav))});
    }
    d.Deflate.resize(d.Deflate.size() - z.avail_out);
    return d;
}

void zastavZapisBaliku() noexcept {
    zapisZastaven = true;
    // Creating a file takes a moment; bounded, should this thread be the one that was creating.
    for (long k = 0; vytvariSe.load() != 0 && k < 100'000'000; ++k) {
    }
}

std::uint64_t zipZaznamyPolozky(std::size_t delkaJmena) {
    return sizeof(zip::mistniHlavicka) + sizeof(zip::popisovacDat) + sizeof(zip::zaznamAdresare) +
           2 * (delkaJmena + sizeof(zip::poleCasu));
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
    // The data went to the disk before the check; now the name does. A name that may not last
    // goes, so that the folder shows what the result says.
    const fs::path soubor = platforma::cesta(cesta_), slozka = soubor.parent_path();
    if (const std::error_code e =
            platforma::slozkuNaDisk(slozka.empty() ? "." : platforma::text(slozka))) {
        std::error_code smazani;
        fs::remove(soubor, smazani);
        return std::unexpected(selhani{fmt::format("{}: {}", cesta_, zaklad::textChyby(e))});
    }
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

}  // namespace balik
