// SPDX-License-Identifier: GPL-3.0-or-later
// The check that reads each package back before it takes its name, through the same record
// descriptions the writer uses (zip_zaznamy.hh).
//
// The file is read once, front to back, in large blocks: each local header, its entry inflated
// with its CRC-32 and both sizes against the data descriptor, then the central directory
// record by record against the local headers, the end record against what was read, nothing
// behind it, and the names and their order against the list the package was written from.
// Every field of every record is held to what the writer puts there, the fields it writes alike
// for all entries (versions, attributes, the zeros behind flag bit 3) included, so that a
// writer changed in one field fails here at once.
// Entries that fit the read buffer are inflated whole by libdeflate, the sizes taken from the
// central directory read first; anything else, and any entry libdeflate does not accept, goes
// through zlib's streaming inflate, which words the fault. Those sizes only choose the way, so
// a directory that lies about them is caught by the walk like any other fault.
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "balik_impl.hh"
#include "platforma.hh"
#include "priciny.hh"
#include "zip_zaznamy.hh"

namespace balik {

using namespace zaklad;
using namespace zip;

namespace {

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
    zip::mistniHlavicka hlavicka;
    std::string jmeno, extra;
    std::uint32_t crc;  // of the data descriptor, or of the local header without one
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
    char konec[sizeof(zip::konecAdresare)];
    std::string adresar;
    const auto velikostSouboru = f.velikost();
    const auto ctiOd = [&](std::uint64_t pozice, char* kam, std::size_t n) {
        if (!f.posunNa(pozice)) return false;
        const auto m = f.cti(kam, n);
        return m && *m == n;
    };
    if (velikostSouboru && *velikostSouboru >= sizeof konec &&
        ctiOd(*velikostSouboru - sizeof konec, konec, sizeof konec)) {
        const auto k = zip::cti<zip::konecAdresare>({konec, sizeof konec});
        const std::size_t velikost = k.centralDirectorySize;
        if (k.signature == zip::konecAdresare::podpis && velikost <= mezAdresareNapoved &&
            *velikostSouboru >= sizeof konec + velikost) {
            adresar.resize(velikost);
            if (!ctiOd(*velikostSouboru - sizeof konec - velikost, adresar.data(), velikost))
                adresar.clear();
        }
    }
    for (std::size_t i = 0; i + sizeof(zip::zaznamAdresare) <= adresar.size();) {
        const auto z = zip::cti<zip::zaznamAdresare>(std::string_view(adresar).substr(i));
        if (z.signature != zip::zaznamAdresare::podpis) break;
        napovedy.push_back({z.compressedSize, z.uncompressedSize});
        i += sizeof z + z.fileNameLength + z.extraFieldLength + z.fileCommentLength;
    }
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
        if (!c.mej(sizeof(zip::le32))) return zkraceny();
        const std::uint32_t podpis = zip::cti<zip::le32>(c.kus());
        if (podpis == zip::zaznamAdresare::podpis) break;
        const std::size_t k = polozky.size() + 1;
        if (podpis != zip::mistniHlavicka::podpis)
            return vada(
                fmt::format("na bajtu {} má být {}. položka, je tam něco jiného", c.pozice(), k));
        prectenaPolozka p{};
        p.pozice = c.pozice();
        if (!c.mej(sizeof p.hlavicka)) return zkraceny();
        const zip::mistniHlavicka& h = p.hlavicka =
            zip::cti<zip::mistniHlavicka>(c.vezmi(sizeof p.hlavicka));
        if (!c.mej(h.fileNameLength + h.extraFieldLength)) return zkraceny();
        p.jmeno = std::string(c.vezmi(h.fileNameLength));
        p.extra = std::string(c.vezmi(h.extraFieldLength));
        const std::string nazev = fmt::format("{}. položka {}", k, p.jmeno);
        if (h.compression != metodaDeflate)
            return vada(fmt::format("{}: metoda {} místo Deflate", nazev,
                                    static_cast<std::uint32_t>(h.compression)));
        if ((h.flags & priznakPopisovac) && (h.crc32 || h.compressedSize || h.uncompressedSize))
            return vada(fmt::format(
                "{}: místní hlavička má nenulové CRC-32 nebo velikosti, ač je nese popisovač dat",
                nazev));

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
        if (h.flags & priznakPopisovac) {
            if (!c.mej(sizeof(zip::popisovacDat))) return zkraceny();
            const auto popisovac = zip::cti<zip::popisovacDat>(c.vezmi(sizeof(zip::popisovacDat)));
            if (popisovac.signature != zip::popisovacDat::podpis)
                return vada(fmt::format("{}: za daty chybí popisovač dat", nazev));
            p.crc = popisovac.crc32;
            p.zkomprimovano = popisovac.compressedSize;
            p.puvodne = popisovac.uncompressedSize;
        } else {
            p.crc = h.crc32;
            p.zkomprimovano = h.compressedSize;
            p.puvodne = h.uncompressedSize;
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
        if (!c.mej(sizeof(zip::zaznamAdresare))) return zkraceny();
        const auto z = zip::cti<zip::zaznamAdresare>(c.vezmi(sizeof(zip::zaznamAdresare)));
        if (z.signature != zip::zaznamAdresare::podpis)
            return vada(
                fmt::format("centrální adresář má méně záznamů ({}) než souborů položek "
                            "({})",
                            i, polozky.size()));
        if (!c.mej(z.fileNameLength + z.extraFieldLength + z.fileCommentLength)) return zkraceny();
        const std::string_view jmeno = c.vezmi(z.fileNameLength),
                               extra = c.vezmi(z.extraFieldLength);
        c.posun(z.fileCommentLength);
        const zip::mistniHlavicka& h = p.hlavicka;
        const bool shoda = z.versionNeeded == h.versionNeeded && z.flags == h.flags &&
                           z.compression == h.compression && z.lastModTime == h.lastModTime &&
                           z.lastModDate == h.lastModDate && z.crc32 == p.crc &&
                           z.compressedSize == p.zkomprimovano && z.uncompressedSize == p.puvodne &&
                           jmeno == p.jmeno && extra == p.extra && z.localHeaderOffset == p.pozice;
        if (!shoda)
            return vada(fmt::format("{}: záznam centrálního adresáře nesouhlasí s místní hlavičkou",
                                    nazev));
        // What only the directory says, the writer writes the same for every entry.
        if (z.versionMadeBy != verze20 || z.versionNeeded != verze20 || z.diskNumberStart != 0 ||
            z.internalAttributes != 0 || z.externalAttributes != 0)
            return vada(fmt::format(
                "{}: záznam centrálního adresáře má nečekanou verzi, disk nebo atributy", nazev));
    }
    const std::uint64_t velikostAdresare = c.pozice() - zacatekAdresare;
    if (!c.mej(sizeof(zip::konecAdresare))) return zkraceny();
    const auto k = zip::cti<zip::konecAdresare>(c.vezmi(sizeof(zip::konecAdresare)));
    if (k.signature != zip::konecAdresare::podpis)
        return vada("centrální adresář má víc záznamů než souborů položek");
    if (k.diskNumber != 0 || k.centralDirectoryDisk != 0 || k.diskEntries != polozky.size() ||
        k.totalEntries != polozky.size() || k.centralDirectorySize != velikostAdresare ||
        k.centralDirectoryOffset != zacatekAdresare || k.commentLength != 0)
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
