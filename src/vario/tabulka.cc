// SPDX-License-Identifier: GPL-3.0-or-later
// How a table holds its rows.
//
// A variant per value costs some forty bytes plus a heap block for every longer text, which for
// a million items of twenty-odd columns is most of a gigabyte. So each row is packed into one run
// of bytes: per column a kind byte and the value's own bytes (integers as zigzag varints, floats
// as their four or eight bytes, texts and byte strings as a varint length and the bytes, a point
// in time as varints of its fields). Rows go one after another into blocks of a megabyte that
// are reserved whole and never grow, so a row never moves and the table never needs twice its
// size while it grows; a row longer than a block gets a block of its own. A row is read by
// walking its columns from the first, which costs nothing next to making the texts.
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "vario_impl.hh"

namespace sql {

using namespace zaklad;

namespace {

constexpr std::size_t velikostBloku = std::size_t{1} << 20;

enum druh : unsigned char {
    nic,
    cele,
    nepravda,
    pravda,
    jednoducha,
    dvojita,
    bajtovy,
    textovy,
    cas
};

void varint(std::uint64_t v, std::string& kam) {
    while (v >= 0x80) {
        kam += static_cast<char>((v & 0x7F) | 0x80);
        v >>= 7;
    }
    kam += static_cast<char>(v);
}

std::uint64_t ctiVarint(const char*& p) {
    std::uint64_t v = 0;
    for (int posun = 0;; posun += 7) {
        const auto b = static_cast<unsigned char>(*p++);
        v |= static_cast<std::uint64_t>(b & 0x7F) << posun;
        if (!(b & 0x80)) return v;
    }
}

void zigzag(std::int64_t v, std::string& kam) {
    varint((static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63), kam);
}

std::int64_t ctiZigzag(const char*& p) {
    const std::uint64_t v = ctiVarint(p);
    return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1);
}

template <class T>
void pevne(T v, std::string& kam) {
    char b[sizeof v];
    std::memcpy(b, &v, sizeof v);
    kam.append(b, sizeof v);
}

template <class T>
T ctiPevne(const char*& p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    p += sizeof v;
    return v;
}

void retezec(unsigned char d, std::string_view t, std::string& kam) {
    kam += static_cast<char>(d);
    varint(t.size(), kam);
    kam += t;
}

std::string_view ctiRetezec(const char*& p) {
    const auto n = static_cast<std::size_t>(ctiVarint(p));
    const std::string_view t(p, n);
    p += n;
    return t;
}

// The packed row being appended; one per thread, so appending allocates only while rows grow.
thread_local std::string radekPomocny;

}  // namespace

void zabal(const surova& v, std::string& kam) {
    struct balic {
        std::string& kam;
        void operator()(std::monostate) const { kam += static_cast<char>(nic); }
        void operator()(std::int64_t i) const {
            kam += static_cast<char>(cele);
            zigzag(i, kam);
        }
        void operator()(bool b) const { kam += static_cast<char>(b ? pravda : nepravda); }
        void operator()(float f) const {
            kam += static_cast<char>(jednoducha);
            pevne(f, kam);
        }
        void operator()(double d) const {
            kam += static_cast<char>(dvojita);
            pevne(d, kam);
        }
        void operator()(const bajty& b) const { retezec(bajtovy, b.b, kam); }
        void operator()(const std::string& t) const { retezec(textovy, t, kam); }
        void operator()(const okamzik& o) const {
            kam += static_cast<char>(cas);
            for (std::int64_t pole :
                 {std::int64_t{o.rok}, std::int64_t{o.mesic}, std::int64_t{o.den},
                  std::int64_t{o.hodina}, std::int64_t{o.minuta}, std::int64_t{o.sekunda},
                  std::int64_t{o.nanosekunda}, std::int64_t{o.posun}})
                zigzag(pole, kam);
        }
    };
    std::visit(balic{kam}, v);
}

surovaPohled rozbal(const char*& p) {
    switch (static_cast<unsigned char>(*p++)) {
        case nic:
            return {};
        case cele:
            return ctiZigzag(p);
        case nepravda:
            return false;
        case pravda:
            return true;
        case jednoducha:
            return ctiPevne<float>(p);
        case dvojita:
            return ctiPevne<double>(p);
        case bajtovy:
            return bajtyPohled{ctiRetezec(p)};
        case textovy:
            return ctiRetezec(p);
        case cas: {
            okamzik o;
            o.rok = static_cast<int>(ctiZigzag(p));
            o.mesic = static_cast<int>(ctiZigzag(p));
            o.den = static_cast<int>(ctiZigzag(p));
            o.hodina = static_cast<int>(ctiZigzag(p));
            o.minuta = static_cast<int>(ctiZigzag(p));
            o.sekunda = static_cast<int>(ctiZigzag(p));
            o.nanosekunda = static_cast<std::int32_t>(ctiZigzag(p));
            o.posun = static_cast<std::int16_t>(ctiZigzag(p));
            return o;
        }
    }
    // Only a damaged block gets here; a null read in its place would go into the CSV unnoticed.
    throw std::logic_error("neznámý druh hodnoty v tabulce");
}

tabulka::tabulka(std::vector<std::string> sloupce) : Sloupce(std::move(sloupce)) {
    for (std::size_t i = 0; i < Sloupce.size(); ++i) index_[Sloupce[i]] = i;
}

void tabulka::pridejRadek(const std::vector<surova>& hodnoty) {
    std::string& r = radekPomocny;
    r.clear();
    const std::size_t n = Sloupce.size();
    for (std::size_t j = 0; j < n; ++j) {
        if (j < hodnoty.size())
            zabal(hodnoty[j], r);
        else
            r += static_cast<char>(nic);
    }
    if (bloky_.empty() || bloky_.back().capacity() - bloky_.back().size() < r.size()) {
        bloky_.emplace_back();
        bloky_.back().reserve(std::max(velikostBloku, r.size()));
    }
    std::string& blok = bloky_.back();
    radky_.push_back(
        {static_cast<std::uint32_t>(bloky_.size() - 1), static_cast<std::uint32_t>(blok.size())});
    blok += r;
}

std::optional<std::size_t> tabulka::sloupec(std::string_view jmeno) const {
    const auto it = index_.find(std::string(jmeno));
    if (it == index_.end()) return std::nullopt;
    return it->second;
}

surova radekSurovy::operator[](std::string_view sloupec) const {
    const auto j = t_->sloupec(sloupec);
    return j ? cti(*j) : surova{};
}

surova radekSurovy::cti(std::size_t sloupec) const {
    if (sloupec >= t_->Sloupce.size()) return {};
    const char* p = t_->zacatekRadku(radek_);
    for (std::size_t j = 0; j < sloupec; ++j) rozbal(p);
    return zPohledu(rozbal(p));
}

void radekSurovy::textyDo(std::vector<std::string>& texty) const {
    const std::size_t n = t_->Sloupce.size();
    texty.resize(n);
    const char* p = t_->zacatekRadku(radek_);
    for (std::size_t j = 0; j < n; ++j) textDo(rozbal(p), texty[j]);
}

std::vector<std::string> radekTextu::texty() const {
    std::vector<std::string> v;
    radek_.textyDo(v);
    v.resize(n_);
    return v;
}

}  // namespace sql
