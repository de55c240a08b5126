// SPDX-License-Identifier: GPL-3.0-or-later
// Shrinking the embedded fonts of one PDF.
//
// Only Type0 / Identity-H fonts over a CIDFontType2 with an identity CIDToGIDMap are touched:
// for them a shown two-byte code is the glyph ID, so the glyphs in use follow from the content
// alone, and since the subsetter keeps glyph IDs in place nothing else in the PDF changes.
// Every glyph set is complete before the first font file is rebuilt, so a file shared by
// several fonts, pages and forms is subset once with the union of their glyphs.
//
// Three things would leave blank letters behind, and are guarded against:
// - A form XObject without its own "Resources" is drawn with the resources of whoever draws it
//   (the page or the enclosing form). It is walked with those, once per resource dictionary it
//   is drawn with; a form with its own resources is walked once per document.
// - A font file that some other font of the document uses too (a simple TrueType font, a CID
//   font with a CIDToGIDMap stream or another encoding) stays as it is: its subset would drop
//   the glyphs that font shows, which the content cannot tell us.
// - Text drawn outside the page content: annotation appearances (form fields, stamps) are
//   walked like forms; a qualifying font reached only from places the walk does not go (Type3
//   glyphs, patterns) keeps its file whole.
//
// Bounds on the work: every form is decoded at most once per resource dictionary, nesting of
// forms is capped, and every font file is decoded, subset and re-encoded at most once.
#include "pisma.hh"

#include <libdeflate.h>

#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <fmt/format.h>

#include <cstring>
#include <exception>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "pdfsplit.hh"
#include "ttfsubset.hh"

namespace pdf {

using namespace zaklad;
using namespace ttf;

namespace {

using oh = QPDFObjectHandle;

// Forms nested deeper than this are damage or malice; a real invoice nests two or three.
constexpr int nejvetsiVnoreni = 64;

bool jeJmeno(oh o, std::string_view jmeno) {
    return o.isName() && o.getName() == jmeno;
}

// The font file that a qualifying font draws with; nothing for any other font.
std::optional<QPDFObjGen> souborKvalifikovanehoPisma(oh pismo) {
    try {
        if (!pismo.isDictionary()) return std::nullopt;
        if (!jeJmeno(pismo.getKey("/Subtype"), "/Type0")) return std::nullopt;
        if (!jeJmeno(pismo.getKey("/Encoding"), "/Identity-H")) return std::nullopt;
        oh potomci = pismo.getKey("/DescendantFonts");
        if (!potomci.isArray() || potomci.getArrayNItems() < 1) return std::nullopt;
        oh cid = potomci.getArrayItem(0);
        if (!cid.isDictionary() || !jeJmeno(cid.getKey("/Subtype"), "/CIDFontType2"))
            return std::nullopt;
        if (cid.hasKey("/CIDToGIDMap")) {
            oh mapa = cid.getKey("/CIDToGIDMap");
            if (mapa.isIndirect() || !jeJmeno(mapa, "/Identity")) return std::nullopt;
        }
        oh popis = cid.getKey("/FontDescriptor");
        if (!popis.isDictionary()) return std::nullopt;
        oh soubor = popis.getKey("/FontFile2");
        if (!soubor.isIndirect()) return std::nullopt;
        return soubor.getObjGen();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The object numbers of every font file a non-qualifying font refers to.
void souboryNekvalifikovaneho(oh pismo, std::set<int>& blokovane) {
    try {
        std::vector<oh> popisy;
        if (jeJmeno(pismo.getKey("/Subtype"), "/Type0")) {
            oh potomci = pismo.getKey("/DescendantFonts");
            if (potomci.isArray())
                for (auto& cid : potomci.getArrayAsVector())
                    if (cid.isDictionary()) popisy.push_back(cid.getKey("/FontDescriptor"));
        } else {
            popisy.push_back(pismo.getKey("/FontDescriptor"));
        }
        for (auto& popis : popisy) {
            if (!popis.isDictionary()) continue;
            for (const char* klic : {"/FontFile", "/FontFile2", "/FontFile3"}) {
                oh soubor = popis.getKey(klic);
                if (soubor.isIndirect()) blokovane.insert(soubor.getObjectID());
            }
        }
    } catch (const std::exception&) {
        // What cannot be read cannot be shrunk either.
    }
}

bool jePismo(oh o) {
    if (!o.isDictionary()) return false;
    oh typ = o.getKey("/Subtype");
    if (!typ.isName()) return false;
    const std::string t = typ.getName();
    return t == "/Type0" || t == "/TrueType" || t == "/Type1" || t == "/MMType1" || t == "/Type3" ||
           t == "/OpenType";
}

struct stavZmenseni {
    QPDF& doc;
    souboryPisem soubory;
    std::set<int> navstivene;                       // XObjects looked at, by object number
    std::set<std::pair<int, int>> bezZdrojuVidene;  // (form, resources) walked
    std::set<int> blokovane;                        // font files not to shrink
    std::set<int> videnaPisma;                      // qualifying fonts of walked resources
};

std::string bajty(const std::shared_ptr<Buffer>& b) {
    return std::string(reinterpret_cast<const char*>(b->getBuffer()), b->getSize());
}

std::string dekoduj(oh proud) {
    return bajty(proud.getStreamData(qpdf_dl_specialized));
}

void projdiFormular(stavZmenseni& s, oh x, oh zdroje, int klic, int hloubka);

// Walks content drawn with `zdroje` (possibly null). `klic` names the resource dictionary for
// forms that borrow it: its object number, or that of its owner when it is direct.
void projdi(stavZmenseni& s, std::string_view obsah, oh zdroje, int klic, int hloubka) {
    if (hloubka > nejvetsiVnoreni)
        throw std::runtime_error("formuláře jsou vnořené příliš hluboko");
    std::map<std::string, pismoCID*, std::less<>> podleJmena;
    const bool maZdroje = zdroje.isDictionary();
    if (maZdroje) {
        oh fonty = zdroje.getKey("/Font");
        if (fonty.isDictionary()) {
            for (auto& [jmeno, pismo] : fonty.ditems()) {
                if (auto* p = pdfPismoCID(s.doc, pismo, s.soubory)) {
                    podleJmena[jmeno.substr(1)] = p;
                    if (pismo.isIndirect()) s.videnaPisma.insert(pismo.getObjectID());
                } else if (jePismo(pismo))
                    souboryNekvalifikovaneho(pismo, s.blokovane);
            }
        }
    }
    pdfCtiObsah(obsah, [&](std::string_view pismo, std::string_view retezec) {
        auto p = podleJmena.find(pismo);
        if (p == podleJmena.end()) return;
        for (std::size_t i = 0; i + 1 < retezec.size(); i += 2)
            p->second->gid.insert((static_cast<unsigned char>(retezec[i]) << 8) |
                                  static_cast<unsigned char>(retezec[i + 1]));
    });
    if (!maZdroje) return;
    oh xobjekty = zdroje.getKey("/XObject");
    if (!xobjekty.isDictionary()) return;
    for (auto& [jmeno, x] : xobjekty.ditems()) projdiFormular(s, x, zdroje, klic, hloubka);
}

// One form XObject drawn where `zdroje` (possibly null) are the resources in force: with its
// own resources once per document, without them once per resource dictionary it borrows.
// Anything that is not a form is marked visited and passed over.
void projdiFormular(stavZmenseni& s, oh x, oh zdroje, int klic, int hloubka) {
    if (!x.isIndirect()) return;
    const int cislo = x.getObjectID();
    if (s.navstivene.count(cislo)) return;
    oh vlastni, slovnik;
    bool jeFormular = false, maVlastni = false;
    try {
        if (x.isStream()) {
            slovnik = x.getDict();
            jeFormular = jeJmeno(slovnik.getKey("/Subtype"), "/Form");
            maVlastni = slovnik.hasKey("/Resources");
            if (maVlastni) vlastni = slovnik.getKey("/Resources");
        }
    } catch (const std::exception&) {
        jeFormular = false;
    }
    if (!jeFormular || maVlastni) {
        s.navstivene.insert(cislo);
        if (!jeFormular) return;
        const std::string data = dekoduj(x);
        const int klicVlastnich = vlastni.isIndirect() ? vlastni.getObjectID() : cislo;
        projdi(s, data, vlastni.isDictionary() ? vlastni : oh::newNull(), klicVlastnich,
               hloubka + 1);
    } else {
        if (!s.bezZdrojuVidene.insert({cislo, klic}).second) return;
        projdi(s, dekoduj(x), zdroje, klic, hloubka + 1);
    }
}

// The appearance streams of a page's annotations (form fields, stamps) are drawn too: walk
// them like forms, so the glyphs they show stay in the subset.
void projdiAnotace(stavZmenseni& s, oh strana, oh zdroje, int klic) {
    oh anotace = strana.getKey("/Annots");
    if (!anotace.isArray()) return;
    for (auto& a : anotace.getArrayAsVector()) {
        if (!a.isDictionary()) continue;
        oh vzhled = a.getKey("/AP");
        if (!vzhled.isDictionary()) continue;
        for (const char* druh : {"/N", "/R", "/D"}) {
            oh v = vzhled.getKey(druh);
            if (v.isStream()) {
                projdiFormular(s, v, zdroje, klic, 0);
            } else if (v.isDictionary()) {
                for (auto& [stav, proud] : v.ditems()) projdiFormular(s, proud, zdroje, klic, 0);
            }
        }
    }
}

std::string obsahStranky(oh strana, int cislo) {
    oh obsah = strana.getKey("/Contents");
    if (obsah.isNull()) return {};
    if (obsah.isStream()) return dekoduj(obsah);
    if (obsah.isArray()) {
        std::string vse;
        for (auto& kus : obsah.getArrayAsVector()) {
            if (!kus.isStream())
                throw std::runtime_error(fmt::format("strana {}: obsah není proud", cislo));
            vse += dekoduj(kus);
        }
        return vse;
    }
    throw std::runtime_error(fmt::format("strana {}: obsah není proud", cislo));
}

// ---- re-encoding with the stream's own filters ----------------------------------------------

// libdeflate at its default level, as the ZIP entries: on shrunk font files 2.5 times as fast
// as zlib with a 3 % smaller result, and the cut spends more of its time here than anywhere
// else. A compressor per call: not a thread_local, whose destructor MinGW's threads may run
// after the thread's storage is gone; allocating one costs little beside compressing a font.
std::string zakodujFlate(std::string_view data) {
    std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> k(
        libdeflate_alloc_compressor(6), libdeflate_free_compressor);
    if (!k) throw std::runtime_error("libdeflate selhal");
    std::string vystup(libdeflate_zlib_compress_bound(k.get(), data.size()), '\0');
    const std::size_t n =
        libdeflate_zlib_compress(k.get(), data.data(), data.size(), vystup.data(), vystup.size());
    if (n == 0) throw std::runtime_error("libdeflate selhal");
    vystup.resize(n);
    return vystup;
}

std::string zakodujHex(std::string_view data) {
    static constexpr char cifry[] = "0123456789ABCDEF";
    std::string v;
    v.reserve(2 * data.size() + 1);
    for (unsigned char b : data) {
        v += cifry[b >> 4];
        v += cifry[b & 15];
    }
    return v + '>';
}

std::string zakodujA85(std::string_view data) {
    std::string v;
    for (std::size_t i = 0; i < data.size(); i += 4) {
        const std::size_t n = std::min<std::size_t>(4, data.size() - i);
        std::uint32_t slovo = 0;
        for (std::size_t k = 0; k < 4; ++k)
            slovo = (slovo << 8) | (k < n ? static_cast<unsigned char>(data[i + k]) : 0);
        if (slovo == 0 && n == 4) {
            v += 'z';
            continue;
        }
        char c[5];
        for (int k = 4; k >= 0; --k) {
            c[k] = static_cast<char>('!' + slovo % 85);
            slovo /= 85;
        }
        v.append(c, n + 1);
    }
    return v + "~>";
}

std::string zakodujRunLength(std::string_view data) {
    std::string v;
    std::size_t i = 0;
    while (i < data.size()) {
        std::size_t opak = 1;
        while (i + opak < data.size() && opak < 128 && data[i + opak] == data[i]) ++opak;
        if (opak >= 2) {
            v += static_cast<char>(257 - opak);
            v += data[i];
            i += opak;
            continue;
        }
        std::size_t doslova = 1;
        while (i + doslova < data.size() && doslova < 128 &&
               !(i + doslova + 1 < data.size() && data[i + doslova] == data[i + doslova + 1]))
            ++doslova;
        v += static_cast<char>(doslova - 1);
        v.append(data.substr(i, doslova));
        i += doslova;
    }
    return v + static_cast<char>(128);
}

// Applies the filter chain in reverse, so that decoding it in order gives `data` back.
std::string zakoduj(std::string data, oh filtry, oh parametry) {
    std::vector<oh> f, p;
    if (filtry.isName()) {
        f.push_back(filtry);
        p.push_back(parametry);
    } else if (filtry.isArray()) {
        f = filtry.getArrayAsVector();
        if (parametry.isArray()) p = parametry.getArrayAsVector();
    } else if (!filtry.isNull()) {
        throw std::runtime_error("neplatný filtr proudu písma");
    }
    p.resize(f.size(), oh::newNull());
    for (std::size_t i = f.size(); i-- > 0;) {
        const std::string jmeno = f[i].isName() ? f[i].getName() : f[i].unparse();
        if (jmeno == "/FlateDecode" || jmeno == "/Fl") {
            if (p[i].isDictionary() && p[i].getKey("/Predictor").isInteger() &&
                p[i].getKey("/Predictor").getIntValue() > 1)
                throw std::runtime_error("prediktor filtru /FlateDecode neumím zakódovat");
            data = zakodujFlate(data);
        } else if (jmeno == "/ASCIIHexDecode" || jmeno == "/AHx") {
            data = zakodujHex(data);
        } else if (jmeno == "/ASCII85Decode" || jmeno == "/A85") {
            data = zakodujA85(data);
        } else if (jmeno == "/RunLengthDecode" || jmeno == "/RL") {
            data = zakodujRunLength(data);
        } else {
            throw std::runtime_error(fmt::format("filtr {} neumím zakódovat", jmeno));
        }
    }
    return data;
}

// Compares raw stream data, as it is piped through, with cached raw bytes, without a copy.
class porovnani : public Pipeline {
public:
    explicit porovnani(std::vector<const std::string*> kandidati)
        : Pipeline("porovnani", nullptr),
          kandidati_(std::move(kandidati)),
          shoda_(kandidati_.size(), true) {}
    void write(unsigned char const* data, size_t delka) override {
        for (std::size_t i = 0; i < kandidati_.size(); ++i) {
            const std::string& k = *kandidati_[i];
            if (shoda_[i] &&
                (pozice_ + delka > k.size() || std::memcmp(k.data() + pozice_, data, delka) != 0))
                shoda_[i] = false;
        }
        pozice_ += delka;
    }
    void finish() override {}
    // The candidate equal to everything written, or nothing.
    std::optional<std::size_t> shodny() const {
        for (std::size_t i = 0; i < kandidati_.size(); ++i)
            if (shoda_[i] && kandidati_[i]->size() == pozice_) return i;
        return std::nullopt;
    }

private:
    std::vector<const std::string*> kandidati_;
    std::vector<bool> shoda_;
    std::size_t pozice_ = 0;
};

// What the cache may hold: a summary PDF brings two or three font files, not dozens.
constexpr std::size_t nejviceZaznamu = 8;
constexpr std::size_t nejviceBajtu = 64u << 20;

// The decoded font file: from the cache when this summary PDF's invoices met it before, else
// decoded now (into the cache when there is room, else into `misto`). `zaznam` is the cache
// entry that holds it, or null. `original` is the summary's font file that `proud` copies, when
// known: an entry found for it before is taken without reading the bytes, and an entry found
// now is recorded for it. Raw bytes are compared outside the lock: an entry never changes.
std::string_view dekodujPismo(oh proud, mezipametPisem* mezipamet, std::string& misto,
                              mezipametPisem::zaznam*& zaznam, std::optional<QPDFObjGen> original) {
    zaznam = nullptr;
    if (!mezipamet) return misto = bajty(proud.getStreamData(qpdf_dl_all));
    const auto zapamatuj = [&](mezipametPisem::zaznam* z) {
        z->pouzit = true;
        if (original) mezipamet->podlePuvodu.try_emplace(*original, z);
        return std::string_view(z->dekodovane);
    };
    if (original) {
        std::lock_guard zamek(mezipamet->zamek);
        if (auto z = mezipamet->podlePuvodu.find(*original); z != mezipamet->podlePuvodu.end()) {
            zaznam = z->second;
            return zaznam->dekodovane;
        }
    }
    oh slovnik = proud.getDict();
    // Resolved: an indirect filter's object number differs from invoice to invoice.
    std::string filtry = slovnik.getKey("/Filter").unparseResolved() + ' ' +
                         slovnik.getKey("/DecodeParms").unparseResolved();
    std::vector<const std::string*> kandidati;
    std::vector<mezipametPisem::zaznam*> zaznamyKandidatu;
    {
        std::lock_guard zamek(mezipamet->zamek);
        for (auto& z : mezipamet->zaznamy) {
            if (z.filtry != filtry) continue;
            kandidati.push_back(&z.surove);
            zaznamyKandidatu.push_back(&z);
        }
    }
    if (!kandidati.empty()) {
        porovnani p(std::move(kandidati));
        proud.pipeStreamData(&p, 0, qpdf_dl_none);
        if (auto i = p.shodny()) {
            zaznam = zaznamyKandidatu[*i];
            std::lock_guard zamek(mezipamet->zamek);
            return zapamatuj(zaznam);
        }
    }
    std::string dekodovane = bajty(proud.getStreamData(qpdf_dl_all));
    std::string surove = bajty(proud.getRawStreamData());
    std::lock_guard zamek(mezipamet->zamek);
    // Another thread may have added the same file meanwhile.
    for (auto& z : mezipamet->zaznamy)
        if (z.filtry == filtry && z.surove == surove) {
            zaznam = &z;
            return zapamatuj(zaznam);
        }
    const std::size_t navic = dekodovane.size() + surove.size();
    if (mezipamet->zaznamy.size() >= nejviceZaznamu || mezipamet->bajtu + navic > nejviceBajtu)
        return misto = std::move(dekodovane);
    mezipamet->bajtu += navic;
    zaznam = &mezipamet->zaznamy.emplace_back(
        mezipametPisem::zaznam{std::move(surove), std::move(filtry), std::move(dekodovane), {}});
    return zapamatuj(zaznam);
}

// The subset of `font` for `gid`, encoded with the stream's filters; nothing when the file is
// to stay. Taken from `zaznam` when an invoice before showed the same glyphs, and kept there
// when there is room: the result depends on nothing but the decoded file, its filters and the
// glyphs, so it comes out byte for byte as if made anew.
std::shared_ptr<const std::optional<mezipametPisem::podmnozina>> podmnozinaPisma(
    std::string_view font, const std::vector<std::int64_t>& gid, oh filtry, oh parametry,
    mezipametPisem* mezipamet, mezipametPisem::zaznam* zaznam) {
    if (zaznam) {
        std::lock_guard zamek(mezipamet->zamek);
        if (auto z = zaznam->podmnoziny.find(gid); z != zaznam->podmnoziny.end()) return z->second;
    }
    std::optional<mezipametPisem::podmnozina> vysledek;
    auto podmnozina = ttfZmensi(font, gid);
    if (podmnozina && podmnozina->size() < font.size()) {
        const auto delka = static_cast<std::int64_t>(podmnozina->size());
        vysledek =
            mezipametPisem::podmnozina{zakoduj(std::move(*podmnozina), filtry, parametry), delka};
        // Deflate leaves the buffer sized for the worst case, many times the result.
        vysledek->zakodovano.shrink_to_fit();
    }
    auto sdilena =
        std::make_shared<const std::optional<mezipametPisem::podmnozina>>(std::move(vysledek));
    if (zaznam) {
        const std::size_t navic =
            gid.size() * sizeof(std::int64_t) + (*sdilena ? (*sdilena)->zakodovano.size() : 0);
        std::lock_guard zamek(mezipamet->zamek);
        if (mezipamet->bajtu + navic <= nejviceBajtu &&
            zaznam->podmnoziny.try_emplace(gid, sdilena).second)
            mezipamet->bajtu += navic;
    }
    return sdilena;
}

void nahradSoubory(stavZmenseni& s, mezipametPisem* mezipamet, const puvodPisem* puvod) {
    for (auto& [cislo, p] : s.soubory) {
        if (s.blokovane.count(cislo)) continue;
        oh proud = s.doc.getObjectByObjGen(p.soubor);
        if (!proud.isStream()) continue;
        std::optional<QPDFObjGen> original;
        if (puvod)
            if (auto o = puvod->find(p.soubor); o != puvod->end()) original = o->second;
        std::string misto;
        mezipametPisem::zaznam* zaznam;
        const std::string_view font = dekodujPismo(proud, mezipamet, misto, zaznam, original);
        const std::vector<std::int64_t> gid(p.gid.begin(), p.gid.end());
        oh slovnik = proud.getDict();
        oh filtry = slovnik.getKey("/Filter"), parametry = slovnik.getKey("/DecodeParms");
        const auto podmnozina = podmnozinaPisma(font, gid, filtry, parametry, mezipamet, zaznam);
        if (!*podmnozina) continue;
        proud.replaceStreamData((*podmnozina)->zakodovano, filtry, parametry);
        slovnik.replaceKey("/Length1", oh::newInteger((*podmnozina)->delka));
    }
}

std::size_t bajtuZaznamu(const mezipametPisem::zaznam& z) {
    std::size_t bajtu = z.surove.size() + z.dekodovane.size();
    for (const auto& [gid, p] : z.podmnoziny)
        bajtu += gid.size() * sizeof(std::int64_t) + (*p ? (*p)->zakodovano.size() : 0);
    return bajtu;
}

}  // namespace

void pdfDalsiSouhrn(mezipametPisem& mezipamet) {
    std::lock_guard zamek(mezipamet.zamek);
    mezipamet.podlePuvodu.clear();
    std::deque<mezipametPisem::zaznam> zbyle;
    mezipamet.bajtu = 0;
    for (auto& z : mezipamet.zaznamy) {
        if (!z.pouzit) continue;
        z.pouzit = false;
        mezipamet.bajtu += bajtuZaznamu(z);
        zbyle.push_back(std::move(z));
    }
    mezipamet.zaznamy = std::move(zbyle);
}

pismoCID* pdfPismoCID(QPDF&, QPDFObjectHandle pismo, souboryPisem& soubory) {
    const auto soubor = souborKvalifikovanehoPisma(pismo);
    if (!soubor) return nullptr;
    return &soubory.try_emplace(soubor->getObj(), pismoCID{*soubor, {}}).first->second;
}

std::expected<void, selhani> pdfZmensiPisma(QPDF& doc, mezipametPisem* mezipamet,
                                            const puvodPisem* puvod) {
    try {
        stavZmenseni s{doc, {}, {}, {}, {}};
        const std::vector<oh> stranky = doc.getAllPages();
        for (std::size_t i = 0; i < stranky.size(); ++i) {
            QPDFPageObjectHelper strana(stranky[i]);
            const std::string obsah = obsahStranky(stranky[i], static_cast<int>(i + 1));
            oh zdroje = strana.getAttribute("/Resources", false);
            if (!zdroje.isDictionary()) zdroje = oh::newNull();
            const int klic = zdroje.isIndirect() ? zdroje.getObjectID() : stranky[i].getObjectID();
            projdi(s, obsah, zdroje, klic, 0);
            projdiAnotace(s, stranky[i], zdroje, klic);
        }
        // Fonts that no page shows with may still share a file with one that does. A
        // qualifying font outside every walked resource dictionary (a Type3 glyph, a pattern)
        // shows glyphs the walk never saw: its file stays whole.
        for (auto& o : doc.getAllObjects()) {
            if (!jePismo(o)) continue;
            if (const auto soubor = souborKvalifikovanehoPisma(o)) {
                if (!s.videnaPisma.count(o.getObjectID())) s.blokovane.insert(soubor->getObj());
            } else {
                souboryNekvalifikovaneho(o, s.blokovane);
            }
        }
        nahradSoubory(s, mezipamet, puvod);
        return {};
    } catch (const std::exception& e) {
        return std::unexpected(selhani{e.what()});
    }
}

std::expected<std::string, selhani> pdfZapisDoPameti(QPDF& doc) {
    try {
        std::string vystup;
        Pl_String cil("pdf", nullptr, vystup);
        QPDFWriter w(doc);
        w.setOutputPipeline(&cil);
        // Filtered streams, font files included, are written as they are; only unfiltered
        // ones get compressed.
        w.setDecodeLevel(qpdf_dl_none);
        w.setCompressStreams(true);
        w.setObjectStreamMode(qpdf_o_generate);
        // The writer keeps an input's encryption, so a restricted file stays restricted; qpdf
        // makes no deterministic /ID for encrypted output, so such a file keeps qpdf's usual one.
        w.setDeterministicID(!doc.isEncrypted());
        w.write();
        return vystup;
    } catch (const std::exception& e) {
        return std::unexpected(selhani{e.what()});
    }
}

std::expected<zmensenePdf, selhani> pdfZmensiData(std::string_view pdf, std::string_view zdroj) {
    QPDF doc;
    try {
        doc.setSuppressWarnings(true);
        doc.processMemoryFile(std::string(zdroj).c_str(), pdf.data(), pdf.size());
    } catch (const std::exception& e) {
        return std::unexpected(selhani{fmt::format("PDF nejde otevřít: {}", e.what())});
    }
    zmensenePdf v;
    if (auto z = pdfZmensiPisma(doc); !z) v.nezmenseno = z.error().zprava;
    auto zapsano = pdfZapisDoPameti(doc);
    if (!zapsano)
        return std::unexpected(
            selhani{fmt::format("PDF nejde zapsat: {}", zapsano.error().zprava)});
    v.data = std::move(*zapsano);
    return v;
}

}  // namespace pdf
