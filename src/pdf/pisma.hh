// SPDX-License-Identifier: GPL-3.0-or-later
// Font shrinking inside a qpdf document model; private to the PDF library, its tests and the
// halvidor-pdf tool. Needs qpdf: keep it out of pdfsplit.hh.
#pragma once

#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "selhani.hh"

namespace pdf {

// One embedded TrueType font file to shrink, and every glyph ID that a qualifying font using it
// shows anywhere in the document.
struct pismoCID {
    QPDFObjGen soubor;
    std::set<std::int64_t> gid;
};

// The font files of one document, by object number; fonts that share a file share the entry.
using souboryPisem = std::map<int, pismoCID>;

// Decoded font files kept across the invoices of one summary PDF, with the subsets already made
// from them: every invoice cut from it carries a copy of the same few font files, decoding one
// costs far more than recognising it by its raw bytes, and invoices often show the very same
// glyphs of a font (the headings), whose encoded subset is then made once. Holds a few files and
// a bounded number of bytes, so a summary PDF with thousands of different fonts costs no more
// memory than it would without the cache. The summaries of one run may share it, one after
// another (pdfDalsiSouhrn between them); the threads cutting a summary PDF share it; `zamek`
// guards the list and the subset maps, and an entry's bytes never change once added.
struct mezipametPisem {
    // A font file's subset for one glyph set, encoded with the file's filters; nothing when the
    // file stays as it is (the subsetter failed or the subset is not smaller).
    struct podmnozina {
        std::string zakodovano;
        std::int64_t delka = 0;  // Length1: the subset's decoded length
    };
    struct zaznam {
        std::string surove, filtry, dekodovane;
        std::map<std::vector<std::int64_t>, std::shared_ptr<const std::optional<podmnozina>>>
            podmnoziny;
        bool pouzit = false;  // met in the summary PDF being cut
    };
    std::mutex zamek;
    std::deque<zaznam> zaznamy;  // a deque: entries stay where they are as others are added
    std::size_t bajtu = 0;
    // Entries by the font file of the summary PDF they were found equal to (see puvodPisem).
    std::map<QPDFObjGen, zaznam*> podlePuvodu;
};

// Readies a cache for the next summary PDF of the same run, while no document uses it: the
// origins name objects of the last summary and go, and so do the entries it did not meet, so
// that summaries with fonts of their own cost no more than with a cache each.
void pdfDalsiSouhrn(mezipametPisem& mezipamet);

// Font files of a document that are copies of font files of the summary PDF it was cut from:
// the copy's object -> the original's object in the summary. A copy holds the original's raw
// bytes and filters, so once one copy matched a cache entry, every later copy of the same
// original matches it without its bytes being read. Only for documents cut from one summary
// PDF that a mezipametPisem serves: the originals are known by their object numbers there.
using puvodPisem = std::map<QPDFObjGen, QPDFObjGen>;

// The entry of `soubory` for `pismo` when the font is a Type0 font with the encoding
// Identity-H over a CIDFontType2 with an identity CIDToGIDMap and an indirect FontFile2, so
// that a two-byte code is a glyph ID; recorded on first sight. nullptr for any other font and
// for anything that cannot be read. Never throws.
pismoCID* pdfPismoCID(QPDF& doc, QPDFObjectHandle pismo, souboryPisem& soubory);

// Replaces every qualifying font file of `doc` that only qualifying fonts use by its subset
// holding the glyphs the pages (with the forms and annotation appearances they draw) show,
// when that is smaller; the stream keeps its filters and gets Length1 of the subset. Nothing else
// changes. On an error (content or font file that cannot be decoded, re-encoding that fails) the
// document stays as it then is. `mezipamet` may be null, or shared with threads shrinking other
// documents. `puvod`, when given with `mezipamet`, tells which font files are copies of which.
std::expected<void, zaklad::selhani> pdfZmensiPisma(QPDF& doc, mezipametPisem* mezipamet = nullptr,
                                                    const puvodPisem* puvod = nullptr);

// Writes `doc` as a complete PDF file into memory: streams keep their filters and bytes,
// unfiltered ones are compressed, objects go into object streams, the /ID is derived from the
// content. An encrypted document keeps its encryption and gets qpdf's own /ID instead. The
// cause comes back in qpdf's words.
std::expected<std::string, zaklad::selhani> pdfZapisDoPameti(QPDF& doc);

// A whole PDF file with its fonts shrunk, for checking a summary PDF by hand: the written file,
// and the cause when shrinking stopped (the file is then written as far as it got). Errors:
// "PDF nejde otevřít: …" and "PDF nejde zapsat: …".
struct zmensenePdf {
    std::string data;
    std::string nezmenseno;  // empty when shrinking went through
};
std::expected<zmensenePdf, zaklad::selhani> pdfZmensiData(std::string_view pdf,
                                                          std::string_view zdroj);

}  // namespace pdf
