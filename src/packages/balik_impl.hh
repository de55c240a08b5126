// SPDX-License-Identifier: GPL-3.0-or-later
// Internals of the package builder that the tests reach: the package plan, the entry names, the
// CSV line and the JSON writer. Not part of the public interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "balik.hh"
#include "rozepsane.hh"
#include "zip_zaznamy.hh"

namespace balik {

// One packed invoice PDF: which cut invoice, and its file name without "pdf/".
struct pdfVBaliku {
    std::size_t faktura;  // index into the list of cut invoices
    std::string soubor;   // FV_2024_7.pdf; unique across the transfer, letter case aside
};

// Where every file of one transfer goes, decided before anything is written.
struct planBaliku {
    std::int64_t limit = 0;                         // bytes
    std::vector<pdfVBaliku> pdf;                    // packed PDFs in packing order
    bool pdfVDatovem = false;                       // all PDFs ride in the data package
    std::vector<std::vector<std::size_t>> skupiny;  // PDF packages: positions in `pdf`
    std::vector<std::string> upozorneni;            // the builder's own warnings
    std::vector<std::string> prilisVelke;           // those of them about a PDF over the limit
    std::vector<std::string> chybi, navic;
    // The most bytes each package can take: the data package with every PDF in it (0 without
    // packed PDFs; its CSV files counted at a third), and each PDF package.
    std::uint64_t horniMezDat = 0;
    std::vector<std::uint64_t> horniMezeSkupin;
};

// The values of the data manifest that are known before the plan is made, so that the plan can
// measure the manifest it will go with.
struct udajeDat {
    std::string databaze;
    std::string od, do_;  // 2024-01-31
    std::string celkemSoucet;
    std::int64_t dokladu = 0, polozek = 0;
    std::vector<std::string> upozorneni;  // the caller's warnings
};

// floor(maxMB * 1048576); 0 for NaN or a limit of zero or less, saturated at the int64 maximum.
std::int64_t limitBajtu(double maxMB);

// The invoice number with every character outside [0-9A-Za-z_-] replaced by one "_" (a UTF-8
// sequence counts as one character, an invalid byte as one), without ".pdf".
std::string jmenoPdf(std::string_view cislo);

// The cut PDFs that are packed, chosen and named by their numbers alone (`cisla`, in cutting
// order), before any is packed: the first PDF of each invoice of the period, every other one
// warned of or listed in `navic`; `chybi` lists the invoices without a PDF when PDFs were given
// (`pdfZadano`) or some were cut, and stays empty otherwise.
struct vyberBaleni {
    std::vector<pdfVBaliku> pdf;  // packed, in packing order
    std::vector<std::string> upozorneni;
    std::vector<std::string> chybi, navic;
};
vyberBaleni vyberPdf(const sql::tabulka& faktury, std::span<const std::string> cisla,
                     bool pdfZadano);

// The PDF packages dealt as the packed PDFs' sizes come, in packing order: a PDF joins the open
// package while it, its map, its manifest and their ZIP records, counted at their largest, stay
// within the limit, and opens the next one otherwise. `pdfCelkem`, the number of packed PDFs,
// bounds the width of a manifest's "i/n".
class delicPdf {
public:
    delicPdf(std::int64_t limit, std::string_view databaze, std::size_t pdfCelkem);
    // The next packed PDF: its file name, number and size. True when it opened a package.
    bool pridej(std::string_view soubor, std::string_view cislo, std::uint64_t velikost);
    // Positions (in packing order) of the PDFs of each package so far, and each package's bound.
    const std::vector<std::vector<std::size_t>>& skupiny() const { return skupiny_; }
    const std::vector<std::uint64_t>& horniMeze() const { return horniMeze_; }
    // The warnings for packages whose one PDF cannot keep within the limit, given the number and
    // size of each package's first PDF; the names count all packages dealt.
    std::vector<std::string> prilisVelke(std::string_view stitek,
                                         std::span<const std::string> cislaPrvnich,
                                         std::span<const std::uint64_t> velikostiPrvnich) const;

private:
    std::uint64_t horniMez(std::string_view prvni, std::string_view posledni, std::size_t pocet,
                           std::uint64_t pdfBajty, std::size_t delkaMapy) const;
    std::uint64_t limit_;
    std::string databaze_, vzorBaliku_;
    std::vector<std::vector<std::size_t>> skupiny_;
    std::vector<std::uint64_t> horniMeze_;
    std::string prvniCislo_;  // of the open package
    std::uint64_t pdfBajty_ = 0;
    std::size_t delkaMapy_ = 0, pridanych_ = 0;
};

// The data package with every packed PDF in it, at its largest: its CSV files at a third of
// their byte lengths, the PDF entries' bound (pdfZaznamyNejvys summed), the map and the manifest.
// The PDFs go in when this is below the limit.
std::uint64_t horniMezDatovehoBaliku(std::uint64_t delkaFaktur, std::uint64_t delkaPolozek,
                                     std::uint64_t pdfZaznamy, std::size_t delkaMapy,
                                     std::size_t delkaManifestu);
// One PDF entry at its largest: PDFs hardly compress, so Deflate's worst case is near the truth.
std::uint64_t pdfZaznamyNejvys(std::string_view soubor, std::uint64_t velikost);
// The bytes of one line of pdf-mapa.csv.
std::size_t delkaRadkuMapy(std::string_view soubor, std::string_view cislo);

// Chooses the PDFs, names them and spreads them over the packages, each package's manifest,
// map and ZIP records counted. The CSV lengths are the byte lengths of faktury.csv and
// polozky.csv. A PDF package of one PDF that cannot keep within the limit gets a warning that
// names the package. `chybi` lists the invoices without a PDF when PDFs were given to cut
// (`pdfZadano`) or some were cut, and stays empty otherwise.
planBaliku naplanujBaliky(const sql::tabulka& faktury, std::span<const pdfKBaleni> pdf,
                          std::size_t delkaFaktur, std::size_t delkaPolozek, double maxMB,
                          const udajeDat& dat = {}, bool pdfZadano = false);
planBaliku naplanujBaliky(const sql::tabulka& faktury, const std::vector<zaklad::pdfFaktura>& pdf,
                          std::size_t delkaFaktur, std::size_t delkaPolozek, double maxMB,
                          const udajeDat& dat = {});

// The part of the package names that tells the transfer apart: data0001-2024-01-01-2024-12-31.
std::string stitekBaliku(std::string_view databaze, std::string_view od, std::string_view do_);
// The file name of PDF package i of n (from 1): lumora-originaly-vario-<stitek>-01z03.zip. The
// numbers have two digits, or as many as n has from 100 packages on (001z207), so that the
// names sort in upload order.
std::string jmenoBalikuPdf(std::string_view stitek, std::size_t i, std::size_t n);
std::vector<pdfKBaleni> kBaleni(const std::vector<zaklad::pdfFaktura>& pdf);

// The manifests and the map, made alike for measuring and for writing. `vytvoreno` is the
// time as datumCasIso prints it; `vzorCasu` has its length.
std::string manifestDat(const udajeDat& dat, std::int64_t pdf, std::int64_t pdfChybi,
                        const std::vector<std::string>& upozorneniPlanu,
                        std::string_view vytvoreno);
std::string manifestPdf(std::string_view databaze, std::string_view balik, std::string_view odCisla,
                        std::string_view doCisla, std::int64_t faktur, std::string_view vytvoreno);
inline constexpr std::string_view vzorCasu = "0000-00-00 00:00:00";
std::string hlavickaMapy();  // byte-order mark and the header line of pdf-mapa.csv
void pridejRadekMapy(std::string& mapa, std::string_view soubor, std::string_view cislo);

inline constexpr std::string_view jmenoFaktur = "faktury.csv", jmenoPolozek = "polozky.csv",
                                  jmenoMapy = "pdf-mapa.csv", jmenoManifestu = "manifest.json";

// The size S that a data package over the limit has once its manifest warns "má S bajtů":
// `velikostS(s)` is the size the package comes out with when the warning names s. Found from the
// size without the warning by trying the sizes it leads to, then their neighbours; nothing when
// no size names itself, which must not be written as if it did.
std::optional<std::uint64_t> velikostSUpozornenim(
    std::uint64_t bezUpozorneni, const std::function<std::uint64_t(std::uint64_t)>& velikostS);

// Bytes as raw Deflate in stored blocks, which any inflater reads: their length is the bytes'
// plus five per 65535, whatever the bytes.
zaklad::zkomprimovanaData ulozenyDeflate(std::string_view bajty);

// Upper bounds of what zapisZip writes: the records of one entry (local header, data
// descriptor, central directory record, with the name and the time field), the entry's data
// after Deflate at its worst, and the end record.
std::uint64_t zipZaznamyPolozky(std::size_t delkaJmena);
std::uint64_t deflateNejvys(std::uint64_t delka);
// The length of `bajty` as zapisZip compresses them when they come in one piece.
std::uint64_t delkaPoDeflate(std::string_view bajty);
inline constexpr std::uint64_t zipKonec = sizeof(zip::konecAdresare);

// Takes the next piece of an entry's bytes; an error ends the entry.
using pisKus = std::function<std::expected<void, zaklad::selhani>(std::string_view kus)>;
// Hands the bytes of one entry to `pis`, in order, in pieces of any size, when the entry is
// written. An error of its own, or the one `pis` returned, ends the write and comes back
// unchanged.
using dataPolozky = std::function<std::expected<void, zaklad::selhani>(const std::string& jmeno,
                                                                       const pisKus& pis)>;

// An entry of at most this many bytes is compressed whole by libdeflate and inflated whole by
// the check; a larger one streams through zlib.
inline constexpr std::size_t mezCelePolozky = std::size_t{1} << 20;

// zapisZip with the bytes of each entry asked for when the entry is written and compressed as
// they come, so that no entry needs to be whole in memory. Checks and errors as zapisZip.
// The file is made under docasneJmenoZipu(cesta), checked by overZip and renamed to `cesta`;
// any failure removes it.
std::expected<void, zaklad::selhani> zapisZipPostupne(std::string_view cesta,
                                                      const std::vector<std::string>& poradi,
                                                      const dataPolozky& data,
                                                      const zaklad::hodiny& cas);

class zapisovacZip;

// One ZIP archive written front to back as zapisZip writes it, entry by entry, which may be put
// aside (its file closed, what it holds kept) and taken up again: a package whose entries come
// over a long time, and whose last ones (map, manifest) are known only at the end. Errors as
// zapisZip words them, naming `jmeno`; the bytes go to the file `docasny`.
class zipPostupne {
public:
    zipPostupne(std::string docasny, std::string jmeno);
    zipPostupne(zipPostupne&&) noexcept;
    zipPostupne& operator=(zipPostupne&&) noexcept;
    ~zipPostupne();  // closes the file, leaves it where it is

    std::expected<void, zaklad::selhani> otevri();  // creates the file, replacing one that exists
    std::expected<void, zaklad::selhani> pridej(const std::string& jmeno, const dataPolozky& data,
                                                const zaklad::chvile& ted);
    // An entry whose bytes zkomprimujProZip made ahead: the same bytes as pridej would write.
    std::expected<void, zaklad::selhani> pridejZkomprimovanou(const std::string& jmeno,
                                                              const zaklad::zkomprimovanaData& d,
                                                              const zaklad::chvile& ted);
    // Every entry of `jiny` appended as it lies there, records and bytes.
    std::expected<void, zaklad::selhani> prevezmi(zipPostupne& jiny);
    std::expected<void, zaklad::selhani> odloz();     // all to the file, the file closed
    std::expected<void, zaklad::selhani> pokracuj();  // the file open again at its end
    // The file put aside renamed to `docasny`, the package named `jmeno` in messages from now on.
    std::expected<void, zaklad::selhani> presun(std::string docasny, std::string jmeno);
    // The central directory and the end record, pushed to the disk, the file closed.
    std::expected<void, zaklad::selhani> zavri();
    std::uint64_t zapsano() const;      // bytes of the entries so far
    std::uint64_t delkaZaveru() const;  // the bytes zavri() adds to them
    std::size_t polozek() const;
    const std::string& docasny() const;

private:
    std::unique_ptr<zapisovacZip> z_;
};

// Where a ZIP file is written before it is checked and renamed: the path with ".tmp" behind,
// so that nothing looking for "*.zip" takes it.
std::string docasneJmenoZipu(std::string_view cesta);

// A package written and checked under docasneJmenoZipu(cesta()), not yet under its own name.
// Its temporary file is in the list of files being written, and is removed when the object
// goes unless prejmenuj() has given it its name.
class docasnyZip {
public:
    docasnyZip(std::string cesta, std::size_t polozek);
    docasnyZip(docasnyZip&& z) noexcept;
    docasnyZip& operator=(docasnyZip&&) = delete;
    ~docasnyZip();

    // Renames the file to cesta(), replacing a file of that name, and pushes the folder's entries
    // to the disk, so that the name lasts as the data does; "<path>: <cause>" when the system
    // refuses either, and then no file of the package stays.
    std::expected<void, zaklad::selhani> prejmenuj();
    const std::string& cesta() const { return cesta_; }
    std::size_t polozek() const { return polozek_; }  // ZIP entries, each checked

private:
    std::string cesta_;
    std::size_t polozek_ = 0;
    std::unique_ptr<zaklad::rozepsanySoubor> hlidany_;  // none once renamed or moved from
};

// zapisZipPostupne up to the rename: the package written and checked, or the error, with
// nothing left on disk.
std::expected<docasnyZip, zaklad::selhani> zapisZipDocasne(std::string_view cesta,
                                                           const std::vector<std::string>& poradi,
                                                           const dataPolozky& data,
                                                           const zaklad::hodiny& cas);

// What the job writing one package tells the pool, and asks it, from the job's own thread.
struct hlaseniUlohy {
    std::function<void(std::uint64_t bajtu)> zapsano;  // CSV or PDF bytes put into the package
    std::function<bool()> zrusena;  // a package before this one failed: stop, nothing is used
};
// Writes and checks package i under its temporary name.
using ulohaBaliku =
    std::function<std::expected<docasnyZip, zaklad::selhani>(std::size_t i, const hlaseniUlohy&)>;

struct vysledekFronty {
    std::size_t prejmenovano = 0;          // packages 0 .. prejmenovano-1 have their names
    std::optional<zaklad::selhani> chyba;  // that of package `prejmenovano`, if one failed
};

// Writes packages 0 .. n-1 with `uloha` on `vlaken` threads at once (at least one), none more
// than `napred` packages ahead of the first not yet renamed, and renames them strictly in
// order, so the folder only ever shows packages 0 .. k-1. The first package in order that fails
// (written, checked or renamed) ends it: those before it finish and keep their names, those
// after it stop and leave nothing. On the calling thread, in order: `prijat(i, zip)` after
// package i took its name, and `prubeh(i, hotovo)` with the bytes of all packages so far,
// never less than the time before, for each package that wrote some since.
vysledekFronty zapisFrontou(std::size_t n, unsigned vlaken, std::size_t napred,
                            const ulohaBaliku& uloha,
                            const std::function<void(std::size_t i, const docasnyZip&)>& prijat,
                            const std::function<void(std::size_t i, std::uint64_t hotovo)>& prubeh);

// Reads the ZIP file at `cesta` once, front to back, and checks it as zapisZip writes it, every
// field of every record (zip_zaznamy.hh) included: every local header and its data descriptor,
// every entry inflated with its CRC-32 and both sizes, the central directory record by record
// against the local headers, the end record, nothing behind it, and the entry names in the order
// of `poradi`. The error is the first fault found, in Czech, without the path ("2. položka
// pdf/FV1.pdf: CRC-32 dat je …, zapsáno …").
std::expected<void, zaklad::selhani> overZip(std::string_view cesta,
                                             const std::vector<std::string>& poradi);

// For tests only: runs with the temporary file's path after a ZIP is written and before it is
// checked, where a test removes or damages the file as a failing disk could.
extern std::function<void(const std::string& docasny)> predOverenimZipu;

// The bytes of csvBajty handed to `pis` in pieces, so that they need not be in memory whole;
// stops at the first error of `pis` and returns it. csvDelka counts them.
std::expected<void, zaklad::selhani> csvPosilej(const sql::tabulka& t, const pisKus& pis);
std::uint64_t csvDelka(const sql::tabulka& t);

// Appends one CSV line: fields in double quotes with inner quotes doubled, ";" between, CR LF.
void pridejCsvRadek(std::string& vystup, std::span<const std::string_view> pole);
inline constexpr std::string_view csvBom = "\xEF\xBB\xBF";

// A flat JSON object, enough for both manifests. Keys come out in ascending byte order.
using jsonHodnota = std::variant<std::string, std::int64_t, bool, std::vector<std::string>>;
using jsonObjekt = std::map<std::string, jsonHodnota>;

// Two-space indent, one key per line, "[]" for an empty array, no line end after "}".
// <, >, &, U+2028 and U+2029 are escaped; invalid UTF-8 becomes U+FFFD.
std::string jsonText(const jsonObjekt& objekt);

}  // namespace balik
