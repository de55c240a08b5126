// SPDX-License-Identifier: GPL-3.0-or-later
// Content-stream scanning: which strings each font shows.
//
// The scanner is a forgiving tokenizer, not a PDF parser: one forward pass that never fails and
// never looks back. Of the operand stack only two things ever matter to the operators acted on:
// the top value (Tj, ', " and TJ look at it) and the topmost name (Tf looks for it). The stack is
// emptied at every operator, so instead of a stack the scanner keeps just those two. An array
// pushed by "]" is the current array as it then stood; since the current array only grows in
// array mode and "]" ends array mode, it stays the same until the next "[", which is the one
// point where the pushed copy has to be set apart.
//
// The font chosen by Tf belongs to the graphics state: "q" saves it and "Q" restores it, so text
// shown after a nested font change goes back to the outer font. An unmatched "Q" changes nothing.
// Saved fonts are kept as runs, so a long chain of "q" without font changes costs one entry.
#include <array>
#include <vector>

#include "obsah_impl.hh"
#include "pdfsplit.hh"

namespace pdf {

using namespace zaklad;

namespace {

enum class trida : unsigned char { bezny, bila, oddelovac };

constexpr std::array<trida, 256> tridy = [] {
    std::array<trida, 256> t{};
    for (unsigned char c : {0, 9, 10, 12, 13, 32}) t[c] = trida::bila;
    for (unsigned char c : std::string_view("()<>[]{}/%")) t[c] = trida::oddelovac;
    return t;
}();

trida tridaBajtu(char c) {
    return tridy[static_cast<unsigned char>(c)];
}
bool jeBily(char c) {
    return tridaBajtu(c) == trida::bila;
}

int hexCislice(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One byte from a pair of hexadecimal digits; a pair that is not two digits gives the value of
// its first digit when the second is neither a digit nor "_", and 0 otherwise.
char hexPar(char prvni, char druhy) {
    const int a = hexCislice(prvni), b = hexCislice(druhy);
    if (a >= 0 && b >= 0) return static_cast<char>(a * 16 + b);
    if (a >= 0 && druhy != '_') return static_cast<char>(a);
    return 0;
}

// Decodes the hexadecimal string whose "<" stands at `pos` into `bajty`; `pos` moves behind its
// ">" (or to the end). White space is left out; an odd last digit is paired with "0".
void hexRetezec(std::string_view obsah, std::size_t& pos, std::string& bajty) {
    bajty.clear();
    std::size_t i = pos + 1;
    char prvni = 0;
    bool maPrvni = false;
    for (; i < obsah.size() && obsah[i] != '>'; ++i) {
        if (jeBily(obsah[i])) continue;
        if (maPrvni) bajty.push_back(hexPar(prvni, obsah[i]));
        prvni = obsah[i];
        maPrvni = !maPrvni;
    }
    if (maPrvni) bajty.push_back(hexPar(prvni, '0'));
    pos = i < obsah.size() ? i + 1 : i;
}

// pdfLiteral into a buffer the caller reuses; returns the index behind the string.
std::size_t literal(std::string_view obsah, std::size_t zacatek, std::string& bajty) {
    bajty.clear();
    int hloubka = 0;
    std::size_t i = zacatek;
    while (i < obsah.size()) {
        // Plain bytes go over in one piece.
        std::size_t j = i;
        while (j < obsah.size() && obsah[j] != '\\' && obsah[j] != '(' && obsah[j] != ')') ++j;
        bajty.append(obsah.substr(i, j - i));
        i = j;
        if (i >= obsah.size()) break;
        const char c = obsah[i];
        if (c == '\\') {
            if (i + 1 >= obsah.size()) {
                bajty.push_back('\\');
                ++i;
                break;
            }
            const char z = obsah[i + 1];
            i += 2;
            switch (z) {
                case 'n':
                    bajty.push_back('\n');
                    break;
                case 'r':
                    bajty.push_back('\r');
                    break;
                case 't':
                    bajty.push_back('\t');
                    break;
                case 'b':
                    bajty.push_back('\b');
                    break;
                case 'f':
                    bajty.push_back('\f');
                    break;
                case '\n':
                    break;
                case '\r':
                    if (i < obsah.size() && obsah[i] == '\n') ++i;
                    break;
                default:
                    if (z >= '0' && z <= '7') {
                        unsigned hodnota = z - '0';
                        for (int k = 1;
                             k < 3 && i < obsah.size() && obsah[i] >= '0' && obsah[i] <= '7';
                             ++k, ++i)
                            hodnota = hodnota * 8 + (obsah[i] - '0');
                        bajty.push_back(static_cast<char>(hodnota & 0xFF));
                    } else {
                        bajty.push_back(z);
                    }
            }
        } else if (c == '(') {
            if (hloubka > 0) bajty.push_back('(');
            ++hloubka;
            ++i;
        } else {
            if (hloubka == 1) return i + 1;
            bajty.push_back(')');
            --hloubka;
            ++i;
        }
    }
    return obsah.size();
}

// The first white-space byte, "E", "I", white-space byte at or behind `od`; returns the index of
// the last of the four, or nothing.
std::size_t konecObrazku(std::string_view obsah, std::size_t od) {
    std::size_t e = od + 1;
    while ((e = obsah.find("EI", e)) != std::string_view::npos) {
        if (e + 2 >= obsah.size()) break;
        if (jeBily(obsah[e - 1]) && jeBily(obsah[e + 2])) return e + 2;
        ++e;
    }
    return std::string_view::npos;
}

class skener {
public:
    skener(std::string_view obsah,
           const std::function<void(std::string_view, std::string_view)>& hlas)
        : obsah_(obsah), hlas_(hlas) {}

    void projdi() {
        while (pos_ < obsah_.size()) {
            switch (tridaBajtu(obsah_[pos_])) {
                case trida::bila:
                    ++pos_;
                    break;
                case trida::bezny:
                    slovo();
                    break;
                case trida::oddelovac:
                    oddelovac(obsah_[pos_]);
                    break;
            }
        }
    }

private:
    enum class druh { nic, retezec, text, seznam };

    std::string_view behBeznych(std::size_t od) const {
        std::size_t i = od;
        while (i < obsah_.size() && tridaBajtu(obsah_[i]) == trida::bezny) ++i;
        return obsah_.substr(od, i - od);
    }

    // The string just decoded into `cil()` goes to the current array or onto the stack.
    std::string& cil() {
        if (!rezimPole_) return vrchniRetezec_;
        pole_.emplace_back();
        return pole_.back();
    }
    void retezecHotov() {
        if (!rezimPole_) vrchol_ = druh::retezec;
    }

    void oddelovac(char c) {
        switch (c) {
            case '%': {
                const std::size_t konec = obsah_.find_first_of("\r\n", pos_);
                pos_ = konec == std::string_view::npos ? obsah_.size() : konec;
                break;
            }
            case '(':
                pos_ = literal(obsah_, pos_, cil());
                retezecHotov();
                break;
            case '<':
                if (pos_ + 1 < obsah_.size() && obsah_[pos_ + 1] == '<') {
                    pos_ += 2;
                } else {
                    hexRetezec(obsah_, pos_, cil());
                    retezecHotov();
                }
                break;
            case '>':
                pos_ += (pos_ + 1 < obsah_.size() && obsah_[pos_ + 1] == '>') ? 2 : 1;
                break;
            case '[':
                if (vrchol_ == druh::seznam && seznamJePole_) {
                    vrchniSeznam_ = std::move(pole_);
                    seznamJePole_ = false;
                }
                pole_.clear();
                rezimPole_ = true;
                ++pos_;
                break;
            case ']':
                vrchol_ = druh::seznam;
                seznamJePole_ = true;
                rezimPole_ = false;
                ++pos_;
                break;
            case '/': {
                const std::string_view jmeno = behBeznych(pos_ + 1);
                pos_ += 1 + jmeno.size();
                if (!rezimPole_) {
                    vrchol_ = druh::text;
                    jmeno_ = jmeno;
                    maJmeno_ = true;
                }
                break;
            }
            default:  // a lone ")", "{" or "}"
                ++pos_;
        }
    }

    // A number or an operator: a non-empty run of regular bytes.
    void slovo() {
        const std::string_view beh = behBeznych(pos_);
        pos_ += beh.size();
        const char prvni = beh[0];
        if (prvni == '+' || prvni == '-' || prvni == '.' || (prvni >= '0' && prvni <= '9')) {
            if (!rezimPole_) vrchol_ = druh::text;
            return;
        }
        operator_(beh);
        vrchol_ = druh::nic;
        maJmeno_ = false;
    }

    void operator_(std::string_view op) {
        if (op == "Tf") {
            if (maJmeno_) pismo_ = jmeno_;
        } else if (op == "Tj" || op == "'" || op == "\"") {
            if (vrchol_ == druh::retezec) hlas_(pismo_, vrchniRetezec_);
        } else if (op == "TJ") {
            if (vrchol_ == druh::seznam)
                for (const std::string& s : seznamJePole_ ? pole_ : vrchniSeznam_) hlas_(pismo_, s);
        } else if (op == "q") {
            if (!ulozena_.empty() && ulozena_.back().pismo == pismo_)
                ++ulozena_.back().kolik;
            else
                ulozena_.push_back({pismo_, 1});
        } else if (op == "Q") {
            if (!ulozena_.empty()) {
                pismo_ = ulozena_.back().pismo;
                if (--ulozena_.back().kolik == 0) ulozena_.pop_back();
            }
        } else if (op == "ID") {
            // Inline image data is binary; only a white-space-delimited EI ends it.
            pos_ = konecObrazku(obsah_, pos_);
            if (pos_ == std::string_view::npos) pos_ = obsah_.size();
        }
    }

    struct ulozenePismo {
        std::string_view pismo;
        std::size_t kolik;
    };

    std::string_view obsah_;
    const std::function<void(std::string_view, std::string_view)>& hlas_;
    std::size_t pos_ = 0;

    druh vrchol_ = druh::nic;
    std::string vrchniRetezec_;
    std::string_view jmeno_;  // topmost name on the stack, without its slash
    bool maJmeno_ = false;
    bool rezimPole_ = false;
    std::vector<std::string> pole_;
    bool seznamJePole_ = false;  // the top list is the current array, not vrchniSeznam_
    std::vector<std::string> vrchniSeznam_;

    std::string_view pismo_;
    std::vector<ulozenePismo> ulozena_;
};

}  // namespace

void pdfCtiObsah(
    std::string_view obsah,
    const std::function<void(std::string_view pismo, std::string_view retezec)>& hlas) {
    skener(obsah, hlas).projdi();
}

std::pair<std::string, std::size_t> pdfLiteral(std::string_view obsah, std::size_t zacatek) {
    std::string bajty;
    const std::size_t za = literal(obsah, zacatek, bajty);
    return {std::move(bajty), za};
}

}  // namespace pdf
