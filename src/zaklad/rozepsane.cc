// SPDX-License-Identifier: GPL-3.0-or-later
// A fixed table of slots, each a path and a state, so that a signal handler can read it
// without a lock: a slot is taken (volny -> plni), filled, then published (plni -> platny);
// giving it back hides it first. A handler that interrupts either step sees the slot as
// not valid and passes it over, which at worst leaves that one file behind.
#include "rozepsane.hh"

#include <atomic>
#include <cstring>

namespace zaklad {

namespace {

enum stavMista : int { volny, plni, platny };

// Packages wait, checked, under their temporary names until those before them have theirs;
// the package writer keeps fewer than this many at once.
constexpr std::size_t pocetMist = 256;
constexpr std::size_t delkaCesty = 4096;
constexpr std::size_t zadneMisto = pocetMist;

struct misto {
    std::atomic<int> stav{volny};
    bool slozka = false;  // a folder of files being written, not one file
    char cesta[delkaCesty];
};
misto mista[pocetMist];

static_assert(std::atomic<int>::is_always_lock_free);

std::size_t zaber(std::string_view cesta, bool slozka) {
    if (cesta.size() >= delkaCesty) return zadneMisto;
    for (std::size_t i = 0; i < pocetMist; ++i) {
        int ocekavany = volny;
        if (!mista[i].stav.compare_exchange_strong(ocekavany, plni)) continue;
        std::memcpy(mista[i].cesta, cesta.data(), cesta.size());
        mista[i].cesta[cesta.size()] = '\0';
        mista[i].slozka = slozka;
        mista[i].stav.store(platny);
        return i;
    }
    return zadneMisto;
}

void vrat(std::size_t i) {
    if (i == zadneMisto) return;
    mista[i].stav.store(plni);
    mista[i].stav.store(volny);
}

void projdi(bool slozky, void (*smaz)(const char* cesta) noexcept) noexcept {
    for (auto& m : mista)
        if (m.stav.load() == platny && m.slozka == slozky) smaz(m.cesta);
}

}  // namespace

rozepsanySoubor::rozepsanySoubor(std::string_view cesta) : misto_(zaber(cesta, false)) {}

rozepsanySoubor::~rozepsanySoubor() {
    vrat(misto_);
}

rozepsanaSlozka::rozepsanaSlozka(std::string_view cesta) : misto_(zaber(cesta, true)) {}

rozepsanaSlozka::~rozepsanaSlozka() {
    vrat(misto_);
}

void projdiRozepsane(void (*smaz)(const char* cesta) noexcept) noexcept {
    projdi(false, smaz);
}

void projdiRozepsaneSlozky(void (*smaz)(const char* slozka) noexcept) noexcept {
    projdi(true, smaz);
}

}  // namespace zaklad
