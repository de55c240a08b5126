// SPDX-License-Identifier: GPL-3.0-or-later
// Packages written side by side. Each package is a job for one thread of a small pool, which
// compresses, writes, pushes to disk and checks it under its temporary name; the packages are
// independent files, so the jobs share only two things: the order in which the packages take
// their names, and the progress.
//
// Names are given strictly in plan order, by the calling thread, so that a folder being written,
// or left by a failure or an interrupt, holds the first packages without a gap and never a
// package after a missing one, which a user might upload as if the set were complete. A package
// ready before the one ahead of it waits under its temporary name; `napred` bounds how many can
// wait, and with them the temporary files at once (the list of files being written that an
// interrupt removes has a few dozen places).
//
// The first failure in plan order decides. Jobs start in plan order, so every package before a
// failed one has started by then: those go on and take their names, those after it are told to
// stop and their temporary files go. The outcome is the one that writing the packages one after
// another would give.
//
// Progress reaches the calling thread only: a job adds its bytes under the lock and marks its
// package, the calling thread takes the sum and the marks and reports them, so the sum it
// reports never falls. It is woken when a package first writes and after each megabyte, and
// reports the last sum before it ends.
#include <algorithm>
#include <atomic>
#include <cassert>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "balik_impl.hh"

namespace balik {

using namespace zaklad;

namespace {

constexpr std::uint64_t budPoBajtech = std::uint64_t{1} << 20;

struct stavFronty {
    stavFronty(std::size_t n, std::size_t napred)
        : n(n), napred(napred), selhal(n), hotove(n), ozvany(n, 0) {}

    std::mutex zamek;
    std::condition_variable prace;  // for the pool: a job may start, or none will
    std::condition_variable zmena;  // for the calling thread: progress, or a job done
    const std::size_t n, napred;
    std::size_t dalsi = 0;            // the next job to start
    std::size_t prejmenovano = 0;     // the first package without its name
    std::size_t bezi = 0;             // jobs at work
    std::atomic<std::size_t> selhal;  // the first package that failed; n while none has
    std::vector<std::optional<std::expected<docasnyZip, selhani>>> hotove;
    std::uint64_t hotovo = 0;         // bytes of all jobs
    std::uint64_t nahlaseno = 0;      // the sum last reported
    std::uint64_t buzeno = 0;         // the sum when the calling thread was last woken for it
    std::size_t posledni = 0;         // the package that wrote last
    bool bud = false;                 // there is progress to report
    std::vector<std::size_t> ozvane;  // packages that first wrote since the last report
    std::vector<char> ozvany;         // the same, by package

    std::atomic<bool> konci{false};  // the calling thread is leaving: stop, nothing is used

    bool nicNezacne() const { return konci || dalsi >= n || dalsi > selhal; }
};

void pracuj(stavFronty& s, const ulohaBaliku& uloha) {
    std::unique_lock z(s.zamek);
    for (;;) {
        s.prace.wait(z, [&] { return s.nicNezacne() || s.dalsi < s.prejmenovano + s.napred; });
        if (s.nicNezacne()) return;
        const std::size_t i = s.dalsi++;
        ++s.bezi;
        z.unlock();
        const hlaseniUlohy hlaseni{.zapsano =
                                       [&s, i](std::uint64_t bajtu) {
                                           bool budit = false;
                                           {
                                               const std::lock_guard l(s.zamek);
                                               s.hotovo += bajtu;
                                               s.posledni = i;
                                               if (!s.ozvany[i]) {
                                                   s.ozvany[i] = 1;
                                                   s.ozvane.push_back(i);
                                                   budit = true;
                                               }
                                               // Woken for every PDF, the calling thread would take
                                               // turns with the pool for nothing a progress bar
                                               // shows.
                                               if (s.hotovo - s.buzeno >= budPoBajtech)
                                                   budit = true;
                                               if (budit) {
                                                   s.buzeno = s.hotovo;
                                                   s.bud = true;
                                               }
                                           }
                                           if (budit) s.zmena.notify_one();
                                       },
                                   .zrusena = [&s, i] { return s.konci || i > s.selhal.load(); }};
        // An exception must not end the process from a thread of the pool.
        auto r = [&]() -> std::expected<docasnyZip, selhani> {
            try {
                return uloha(i, hlaseni);
            } catch (const std::exception& e) {
                return std::unexpected(selhani{e.what()});
            }
        }();
        z.lock();
        if (!r && i < s.selhal) {
            s.selhal = i;
            s.prace.notify_all();
        }
        s.hotove[i].emplace(std::move(r));
        --s.bezi;
        s.zmena.notify_one();
    }
}

}  // namespace

vysledekFronty zapisFrontou(
    std::size_t n, unsigned vlaken, std::size_t napred, const ulohaBaliku& uloha,
    const std::function<void(std::size_t i, const docasnyZip&)>& prijat,
    const std::function<void(std::size_t i, std::uint64_t hotovo)>& prubeh) {
    assert(napred > 0);
    vysledekFronty v;
    if (n == 0) return v;
    stavFronty s(n, napred);
    std::vector<std::jthread> pracovnici;
    // Should `prijat` or `prubeh` throw, the pool is told to stop before its threads are joined,
    // and the temporary files of packages written meanwhile go with `s`.
    struct zastav {
        stavFronty& s;
        ~zastav() {
            {
                const std::lock_guard l(s.zamek);
                s.konci = true;
            }
            s.prace.notify_all();
        }
    };
    const zastav zastavPriOdchodu{s};
    for (unsigned k = 0; k < std::clamp<std::size_t>(vlaken, 1, n); ++k)
        pracovnici.emplace_back([&] { pracuj(s, uloha); });

    std::unique_lock z(s.zamek);
    const auto naRadePrejmenovat = [&] {
        return s.prejmenovano < s.selhal && s.hotove[s.prejmenovano].has_value();
    };
    for (;;) {
        s.zmena.wait(
            z, [&] { return s.bud || naRadePrejmenovat() || (s.bezi == 0 && s.nicNezacne()); });
        const bool konec = s.bezi == 0 && s.nicNezacne();
        if ((std::exchange(s.bud, false) || konec) &&
            (s.hotovo != s.nahlaseno || !s.ozvane.empty())) {
            std::vector<std::size_t> ozvane;
            ozvane.swap(s.ozvane);
            for (std::size_t i : ozvane) s.ozvany[i] = 0;
            std::ranges::sort(ozvane);
            if (ozvane.empty()) ozvane.push_back(s.posledni);
            const std::uint64_t hotovo = s.hotovo;
            s.nahlaseno = hotovo;
            z.unlock();
            for (std::size_t i : ozvane) prubeh(i, hotovo);
            z.lock();
            continue;
        }
        if (naRadePrejmenovat()) {
            const std::size_t i = s.prejmenovano;
            // Before the first failure every job has succeeded.
            docasnyZip& zip = **s.hotove[i];
            z.unlock();
            auto r = zip.prejmenuj();
            if (r) prijat(i, zip);
            z.lock();
            if (r) {
                s.hotove[i].reset();
                ++s.prejmenovano;
            } else {
                s.hotove[i].emplace(std::unexpected(r.error()));
                s.selhal = i;
            }
            s.prace.notify_all();
            continue;
        }
        if (konec) break;  // nothing runs, nothing will start, nothing is left to rename
    }
    v.prejmenovano = s.prejmenovano;
    if (s.selhal < n) v.chyba = s.hotove[s.selhal]->error();
    s.prace.notify_all();
    z.unlock();
    pracovnici.clear();
    return v;  // the packages after a failed one go with `s`, their files with them
}

}  // namespace balik
