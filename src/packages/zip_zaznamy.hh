// SPDX-License-Identifier: GPL-3.0-or-later
// The ZIP records as they lie in a package, described once for the writer (zip_zapis.cc) and the
// check that reads each package back (zip_overeni.cc), so that the two cannot disagree on where a
// field is or how wide. Each record is a struct of little-endian fields in file order, named as
// the ZIP format names them; a struct holds exactly its record's bytes (alignment 1, the size
// asserted), and is copied to and from the file as it is. The name, the extra field and the
// comment that follow a record are not part of it. Not part of the public interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace balik::zip {

// An unsigned integer of N bytes, least significant first, as the file holds it.
template <std::size_t N>
struct cisloLE {
    unsigned char bajty[N];

    constexpr operator std::uint32_t() const {
        std::uint32_t v = 0;
        for (std::size_t i = N; i-- > 0;) v = v << 8 | bajty[i];
        return v;
    }
    constexpr cisloLE& operator=(std::uint32_t v) {
        for (std::size_t i = 0; i < N; ++i, v >>= 8) bajty[i] = static_cast<unsigned char>(v);
        return *this;
    }
};
using le8 = cisloLE<1>;
using le16 = cisloLE<2>;
using le32 = cisloLE<4>;

// Local file header, in front of each entry's name, extra field and data.
struct mistniHlavicka {
    static constexpr std::uint32_t podpis = 0x04034b50;
    le32 signature;
    le16 versionNeeded;
    le16 flags;
    le16 compression;
    le16 lastModTime, lastModDate;  // MS-DOS local time
    // Zero with flag bit 3: the data descriptor behind the data holds them.
    le32 crc32, compressedSize, uncompressedSize;
    le16 fileNameLength, extraFieldLength;
};

// Data descriptor, behind each entry's data.
struct popisovacDat {
    static constexpr std::uint32_t podpis = 0x08074b50;
    le32 signature;
    le32 crc32, compressedSize, uncompressedSize;
};

// Central directory record of one entry, followed by its name, extra field and comment.
struct zaznamAdresare {
    static constexpr std::uint32_t podpis = 0x02014b50;
    le32 signature;
    le16 versionMadeBy;
    le16 versionNeeded;
    le16 flags;
    le16 compression;
    le16 lastModTime, lastModDate;
    le32 crc32, compressedSize, uncompressedSize;
    le16 fileNameLength, extraFieldLength, fileCommentLength;
    le16 diskNumberStart;
    le16 internalAttributes;
    le32 externalAttributes;
    le32 localHeaderOffset;
};

// End of central directory record, the last bytes of the archive (no comment follows).
struct konecAdresare {
    static constexpr std::uint32_t podpis = 0x06054b50;
    le32 signature;
    le16 diskNumber, centralDirectoryDisk;
    le16 diskEntries, totalEntries;
    le32 centralDirectorySize, centralDirectoryOffset;
    le16 commentLength;
};

// Extended timestamp (0x5455) with the modification time only, the whole extra field of each
// entry in its local header and its central directory record alike.
struct poleCasu {
    static constexpr std::uint16_t id = 0x5455;
    static constexpr std::uint8_t jenZmena = 0x01;  // flags: only the modification time follows
    le16 headerId;
    le16 dataSize;  // the bytes after these two fields
    le8 flags;
    le32 modTime;  // Unix seconds
};

static_assert(sizeof(mistniHlavicka) == 30 && sizeof(popisovacDat) == 16 &&
              sizeof(zaznamAdresare) == 46 && sizeof(konecAdresare) == 22 && sizeof(poleCasu) == 9);

// What every record of a package says the same: Deflate, data descriptors, names flagged UTF-8
// when they are not ASCII, made by and for version 2.0 on MS-DOS (attributes zero), one disk.
inline constexpr std::uint16_t verze20 = 20;
inline constexpr std::uint16_t priznakPopisovac = 0x0008;
inline constexpr std::uint16_t priznakUtf8 = 0x0800;
inline constexpr std::uint16_t metodaDeflate = 8;

// Sizes, offsets and counts from these on need Zip64, which packages never use.
inline constexpr std::uint64_t mez32 = 0xFFFFFFFF;
inline constexpr std::size_t mezPolozek = 0xFFFF;

// A record read from the front of `b`, which holds at least its bytes.
template <class Zaznam>
Zaznam cti(std::string_view b) {
    static_assert(std::is_trivially_copyable_v<Zaznam> && alignof(Zaznam) == 1);
    Zaznam z;
    std::memcpy(&z, b.data(), sizeof z);
    return z;
}

// A record's bytes appended to `b`.
template <class Zaznam>
void pridej(std::string& b, const Zaznam& z) {
    static_assert(std::is_trivially_copyable_v<Zaznam> && alignof(Zaznam) == 1);
    b.append(reinterpret_cast<const char*>(&z), sizeof z);
}

}  // namespace balik::zip
