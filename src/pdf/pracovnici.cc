// SPDX-License-Identifier: GPL-3.0-or-later
// Worker threads for cutting.
//
// The calling thread hands out nothing itself: workers take the next piece under one lock and
// mark it done, the calling thread waits for the pieces in order and takes each back. Results
// stay in order however the threads are scheduled, and whatever the calling thread does with a
// result (progress, a receiver) never runs on a worker. One lock for everything is enough: a
// piece takes milliseconds, the lock is held for a few instructions.
#include "pracovnici.hh"

#include <algorithm>
#include <cassert>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platforma.hh"

namespace pdf {

namespace {

struct stavPrace {
    std::mutex zamek;
    std::condition_variable volno;   // a piece may be handed out, or the work is over
    std::condition_variable hotovo;  // a piece is done
    std::size_t dalsi = 0;           // the next piece to hand out
    std::size_t prevzato = 0;        // pieces taken back
    bool konec = false;
    std::vector<bool> dokonceno;
    std::map<std::size_t, std::exception_ptr> vyjimky;
};

// Ends the work and waits for every thread, on every way out of zpracujPoPoradi.
class vlakna {
public:
    explicit vlakna(stavPrace& s) : s_(s) {}
    ~vlakna() {
        {
            std::lock_guard z(s_.zamek);
            s_.konec = true;
        }
        s_.volno.notify_all();
        for (auto& v : v_) v.join();
    }
    vlakna(const vlakna&) = delete;
    vlakna& operator=(const vlakna&) = delete;
    std::vector<std::thread>& seznam() { return v_; }

private:
    stavPrace& s_;
    std::vector<std::thread> v_;
};

}  // namespace

unsigned pocetPracovniku(std::size_t praci, unsigned pozadano, std::uint64_t pametJednoho) {
    // The cores this process may use, not those of the machine: under an affinity mask more
    // threads would only take turns.
    std::uint64_t pocet = pozadano ? pozadano : platforma::jaderProcesu();
    if (!pozadano && pametJednoho > 0) pocet = std::min(pocet, pametPracovniku / pametJednoho);
    return static_cast<unsigned>(std::max<std::uint64_t>(1, std::min<std::uint64_t>(pocet, praci)));
}

void zpracujPoPoradi(std::size_t n, unsigned pracovniku, std::size_t predstih,
                     const std::function<void(unsigned k, std::size_t i)>& pracuj,
                     const std::function<bool(std::size_t i)>& prevezmi,
                     const std::function<bool(unsigned k)>& priprav,
                     const std::function<void(unsigned k)>& uklid) {
    assert(pracovniku >= 1 && predstih >= 1);
    auto naVolajicim = [&] {
        struct uklidNakonec {
            const std::function<void(unsigned k)>& uklid;
            ~uklidNakonec() {
                if (uklid) uklid(0);
            }
        } u{uklid};
        for (std::size_t i = 0; i < n; ++i) {
            pracuj(0, i);
            if (!prevezmi(i)) return;
        }
    };
    if (n == 0) return;
    if (pracovniku <= 1) return naVolajicim();

    stavPrace s;
    s.dokonceno.assign(n, false);
    auto pracovnik = [&](unsigned k) {
        struct uklidNakonec {
            const std::function<void(unsigned k)>& uklid;
            unsigned k;
            ~uklidNakonec() {
                if (uklid) try {
                        uklid(k);
                    } catch (...) {
                    }
            }
        } u{uklid, k};
        if (k > 0 && priprav) {
            bool pripraven = false;
            try {
                pripraven = priprav(k);
            } catch (...) {
            }
            if (!pripraven) return;
        }
        for (;;) {
            std::size_t i;
            {
                std::unique_lock z(s.zamek);
                s.volno.wait(
                    z, [&] { return s.konec || s.dalsi >= n || s.dalsi < s.prevzato + predstih; });
                if (s.konec || s.dalsi >= n) return;
                i = s.dalsi++;
            }
            std::exception_ptr vyjimka;
            try {
                pracuj(k, i);
            } catch (...) {
                vyjimka = std::current_exception();
            }
            {
                std::lock_guard z(s.zamek);
                s.dokonceno[i] = true;
                if (vyjimka) s.vyjimky.emplace(i, vyjimka);
            }
            s.hotovo.notify_one();
        }
    };

    vlakna v(s);
    for (unsigned k = 0; k < pracovniku; ++k) {
        try {
            v.seznam().emplace_back(pracovnik, k);
        } catch (const std::system_error&) {
            // Fewer threads than asked for still do all the work; none at all, this one does.
            if (k == 0) return naVolajicim();
            break;
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        std::exception_ptr vyjimka;
        {
            std::unique_lock z(s.zamek);
            s.hotovo.wait(z, [&] { return bool(s.dokonceno[i]); });
            if (auto e = s.vyjimky.find(i); e != s.vyjimky.end()) vyjimka = e->second;
        }
        if (vyjimka) std::rethrow_exception(vyjimka);
        if (!prevezmi(i)) return;
        {
            std::lock_guard z(s.zamek);
            s.prevzato = i + 1;
        }
        s.volno.notify_all();
    }
}

}  // namespace pdf
