// SPDX-License-Identifier: GPL-3.0-or-later
// A copy of a summary PDF for poppler's text pass, in which what the pages share is read once.
//
// Poppler keeps no parsed objects: every page it reads builds its fonts anew, which for a font
// stored as plain objects means parsing its dictionaries and width array from the file bytes
// again and inflating the start of its font file and its ToUnicode map again, on every page.
// In a summary of one font set that is more than half of the text pass. So the copy appends one
// update to the file's own bytes: the plain objects that the resources of several pages reach
// go into one object stream (as qpdf renders them), which poppler parses once and then hands
// out as shared copies; the streams among them (font files, forms, maps) are written again
// decoded, so poppler copies their bytes instead of inflating them; a cross-reference stream
// points those numbers at the new objects and everything else at the original file. Poppler
// then reads the same objects with the same values, so the text it finds is the same. The cut
// itself never sees the copy.
#include "pisma.hh"

#include <qpdf/QPDFPageObjectHelper.hh>

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "rozdel_impl.hh"

namespace pdf {

namespace {

// The offset after the file's last "startxref", where a reader starts.
std::optional<std::uint64_t> zacatekOdkazu(std::string_view pdf) {
    const std::size_t oblast = std::min<std::size_t>(pdf.size(), 1024);
    const std::size_t i = pdf.substr(pdf.size() - oblast).rfind("startxref");
    if (i == std::string_view::npos) return std::nullopt;
    std::size_t j = pdf.size() - oblast + i + 9;
    while (j < pdf.size() && (pdf[j] == ' ' || pdf[j] == '\r' || pdf[j] == '\n' || pdf[j] == '\t'))
        ++j;
    std::uint64_t hodnota = 0;
    const auto [konec, chyba] = std::from_chars(pdf.data() + j, pdf.data() + pdf.size(), hodnota);
    if (chyba != std::errc{} || konec == pdf.data() + j || hodnota >= pdf.size())
        return std::nullopt;
    return hodnota;
}

bool jeStranaNeboStrom(QPDFObjectHandle& h) {
    if (!h.isDictionary()) return false;
    QPDFObjectHandle typ = h.getKey("/Type");
    return typ.isNameAndEquals("/Page") || typ.isNameAndEquals("/Pages");
}

// Calls `f` on what `h` holds; a stream's dictionary counts, its data does not. Pages and the
// page tree are not entered: a resource that points back at them is not a resource.
template <typename F>
void sestup(QPDFObjectHandle& h, F&& f) {
    if (h.isStream()) {
        for (auto [klic, hodnota] : h.getDict().ditems()) f(hodnota);
    } else if (h.isDictionary()) {
        if (jeStranaNeboStrom(h)) return;
        for (auto [klic, hodnota] : h.ditems()) f(hodnota);
    } else if (h.isArray()) {
        for (auto prvek : h.aitems()) f(prvek);
    }
}

// Which plain objects the resources of more than one page reach. The walks keep their own
// stacks: a file may chain objects deeper than a thread's stack would go.
class sdileni {
public:
    static std::uint64_t klic(const QPDFObjectHandle& h) {
        return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(h.getObjectID())) << 32) |
               static_cast<std::uint32_t>(h.getGeneration());
    }

    // Walks what page `strana`'s resources reach. An object met before on another page is
    // shared; it is not entered again, what lies below it is taken by `uzaver`.
    void projdi(QPDFObjectHandle koren, int strana) {
        std::vector<QPDFObjectHandle> zbyva{std::move(koren)};
        while (!zbyva.empty()) {
            QPDFObjectHandle h = std::move(zbyva.back());
            zbyva.pop_back();
            if (h.isIndirect()) {
                auto [it, nove] = videno_.try_emplace(klic(h), strana);
                if (!nove) {
                    if (it->second != strana && it->second != sdileny) {
                        sdilene_.push_back(h);
                        it->second = sdileny;
                    }
                    continue;
                }
            }
            sestup(h, [&](QPDFObjectHandle& dite) { zbyva.push_back(dite); });
        }
    }

    // What the shared objects reach, themselves included, by object number: the plain
    // objects of generation 0 and the streams.
    struct dosah {
        std::vector<QPDFObjectHandle> objekty;
        std::vector<QPDFObjectHandle> proudy;
    };
    dosah uzaver() {
        std::unordered_set<std::uint64_t> vzato;
        dosah d;
        std::vector<QPDFObjectHandle> zbyva = std::move(sdilene_);
        while (!zbyva.empty()) {
            QPDFObjectHandle h = std::move(zbyva.back());
            zbyva.pop_back();
            if (h.isIndirect()) {
                if (!vzato.insert(klic(h)).second) continue;
                if (h.isStream())
                    d.proudy.push_back(h);
                else if (h.getGeneration() == 0 && !h.isNull())
                    d.objekty.push_back(h);
            }
            sestup(h, [&](QPDFObjectHandle& dite) { zbyva.push_back(dite); });
        }
        for (auto* v : {&d.objekty, &d.proudy})
            std::sort(v->begin(), v->end(),
                      [](auto& x, auto& y) { return x.getObjectID() < y.getObjectID(); });
        return d;
    }

private:
    static constexpr int sdileny = -1;
    // The page an object was first met on, or `sdileny`.
    std::unordered_map<std::uint64_t, int> videno_;
    std::vector<QPDFObjectHandle> sdilene_;
};

void pisCislo(std::string& s, std::uint64_t hodnota, int bajtu) {
    for (int i = bajtu - 1; i >= 0; --i)
        s.push_back(static_cast<char>((hodnota >> (8 * i)) & 0xFF));
}

}  // namespace

// Streams larger than this once decoded stay as they are.
constexpr std::size_t nejvetsiRozbaleny = 32u << 20;
// Files numbering more objects than this are read as they are.
constexpr std::int64_t nejviceObjektu = 1 << 24;

std::optional<std::string> sSdilenymiObjekty(std::string_view pdf) {
    const auto odkazy = zacatekOdkazu(pdf);
    if (!odkazy) return std::nullopt;
    try {
        QPDF q;
        q.setSuppressWarnings(true);
        q.setAttemptRecovery(false);
        q.processMemoryFile("souhrn", pdf.data(), pdf.size());
        // Objects inside an encrypted file's object stream would need the file's key.
        if (q.isEncrypted()) return std::nullopt;
        sdileni s;
        std::vector<QPDFObjectHandle> strany = q.getAllPages();
        for (std::size_t i = 0; i < strany.size(); ++i)
            s.projdi(QPDFPageObjectHelper(strany[i]).getAttribute("/Resources", false),
                     static_cast<int>(i));
        sdileni::dosah d = s.uzaver();
        // What qpdf had to repair might be read differently by poppler; leave such a file be.
        if (d.objekty.empty() || q.anyWarnings()) return std::nullopt;

        QPDFObjectHandle zaver = q.getTrailer();
        // Two new numbers above every number the file uses or its trailer allows.
        std::int64_t velikost = static_cast<std::int64_t>(q.getObjectCount()) + 1;
        if (QPDFObjectHandle n = zaver.getKey("/Size"); n.isInteger())
            velikost = std::max<std::int64_t>(velikost, n.getIntValue());
        // A table poppler would refuse or take long to allocate is the original's affair.
        if (velikost > nejviceObjektu) return std::nullopt;
        const std::int64_t cisloProudu = velikost;
        const std::int64_t cisloOdkazu = velikost + 1;

        // Cross-reference entries by object number: type 1 (offset, generation) or type 2
        // (object stream, index).
        struct zaznam {
            std::int64_t cislo;
            int typ;
            std::uint64_t pole2, pole3;
        };
        std::vector<zaznam> zaznamy;
        std::string doplnek = "\n";

        // Shared streams are written again decoded, where qpdf decodes them cleanly: poppler
        // then copies their bytes where it would inflate them on every page. Images are left
        // alone: the text pass never reads their data.
        for (QPDFObjectHandle h : d.proudy) {
            QPDFObjectHandle slovnik = h.getDict().shallowCopy();
            if (slovnik.getKey("/Subtype").isNameAndEquals("/Image") || slovnik.hasKey("/F"))
                continue;
            std::shared_ptr<Buffer> data;
            try {
                data = h.getStreamData(qpdf_dl_generalized);
            } catch (const std::exception&) {
                data.reset();
            }
            if (!data || q.anyWarnings() || data->getSize() > nejvetsiRozbaleny) {
                static_cast<void>(q.getWarnings());
                continue;
            }
            for (const char* klic : {"/Filter", "/DecodeParms", "/DL"}) slovnik.removeKey(klic);
            slovnik.replaceKey(
                "/Length", QPDFObjectHandle::newInteger(static_cast<long long>(data->getSize())));
            zaznamy.push_back({h.getObjectID(), 1, pdf.size() + doplnek.size(),
                               static_cast<std::uint64_t>(h.getGeneration())});
            fmt::format_to(std::back_inserter(doplnek), "{} {} obj\n{}\nstream\n", h.getObjectID(),
                           h.getGeneration(), slovnik.unparse());
            doplnek.append(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
            doplnek += "\nendstream\nendobj\n";
        }

        // The plain ones go into one object stream.
        std::string hlavicka;
        std::string telo;
        for (std::size_t i = 0; i < d.objekty.size(); ++i) {
            QPDFObjectHandle h = d.objekty[i];
            fmt::format_to(std::back_inserter(hlavicka), "{} {} ", h.getObjectID(), telo.size());
            telo += h.unparseResolved();
            telo += '\n';
            zaznamy.push_back({h.getObjectID(), 2, static_cast<std::uint64_t>(cisloProudu), i});
        }
        hlavicka.back() = '\n';
        zaznamy.push_back({cisloProudu, 1, pdf.size() + doplnek.size(), 0});
        fmt::format_to(std::back_inserter(doplnek),
                       "{} 0 obj\n<< /Type /ObjStm /N {} /First {} /Length {} >>\nstream\n",
                       cisloProudu, d.objekty.size(), hlavicka.size(),
                       hlavicka.size() + telo.size());
        doplnek += hlavicka;
        doplnek += telo;
        doplnek += "\nendstream\nendobj\n";

        const std::uint64_t poziceOdkazu = pdf.size() + doplnek.size();
        zaznamy.push_back({cisloOdkazu, 1, poziceOdkazu, 0});
        if (poziceOdkazu > UINT32_MAX) return std::nullopt;
        std::sort(zaznamy.begin(), zaznamy.end(),
                  [](const zaznam& x, const zaznam& y) { return x.cislo < y.cislo; });
        std::string bajty;
        std::string index;
        for (const zaznam& z : zaznamy) {
            bajty.push_back(static_cast<char>(z.typ));
            pisCislo(bajty, z.pole2, 4);
            pisCislo(bajty, z.pole3, 4);
            fmt::format_to(std::back_inserter(index), "{}{} 1", index.empty() ? "" : " ", z.cislo);
        }
        std::string slovnik =
            fmt::format("<< /Type /XRef /Size {} /W [1 4 4] /Index [{}] /Prev {} /Root {}",
                        velikost + 2, index, *odkazy, zaver.getKey("/Root").unparse());
        for (const char* klic : {"/Info", "/ID"})
            if (zaver.hasKey(klic))
                slovnik += fmt::format(" {} {}", klic, zaver.getKey(klic).unparse());
        fmt::format_to(std::back_inserter(doplnek), "{} 0 obj\n{} /Length {} >>\nstream\n",
                       cisloOdkazu, slovnik, bajty.size());
        doplnek += bajty;
        fmt::format_to(std::back_inserter(doplnek), "\nendstream\nendobj\nstartxref\n{}\n%%EOF\n",
                       poziceOdkazu);

        std::string kopie;
        kopie.reserve(pdf.size() + doplnek.size());
        kopie.append(pdf).append(doplnek);
        return kopie;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace pdf
