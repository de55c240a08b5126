// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platforma.hh"
#include "pracovnici.hh"

using namespace pdf;

namespace {

// The table pins which limits apply: a request is cut to the amount of work but not to the core
// count, so 5 asked for 2 pieces gives 2, while 32 asked for 1000 gives 32. A request of 0 means
// the default, and no work at all still gives one worker.
TEST(pocetPracovniku, meze) {
    // The lower bound keeps the expected default at one even if the core count were reported as
    // zero.
    const unsigned vychozi = std::max(platforma::jaderProcesu(), 1u);
    struct pripad {
        std::string_view nazev;
        std::size_t praci;
        unsigned pozadano, ocekavano;
    };
    const pripad pripady[] = {
        {"zadna prace", 0, 0, 1},
        {"jedna prace", 1, 0, 1},
        {"hodne prace", 100000, 0, vychozi},
        {"pozadano", 100, 3, 3},
        {"pozadano vic nez prace", 2, 5, 2},
        {"pozadano vic nez jader", 1000, 32, 32},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        EXPECT_EQ(pocetPracovniku(p.praci, p.pozadano), p.ocekavano);
    }
    // Bounded by memory whatever the cores; a count asked for is taken as it is.
    EXPECT_EQ(pocetPracovniku(100000, 0, pametPracovniku / 2), std::min(vychozi, 2u));
    // The third argument acts as the memory one worker needs, weighed against pametPracovniku:
    // half of it leaves room for two workers, twice it for not even one, and still one worker
    // remains.
    EXPECT_EQ(pocetPracovniku(100000, 0, 2 * pametPracovniku), 1u);
    EXPECT_EQ(pocetPracovniku(100000, 5, 2 * pametPracovniku), 5u);
}

#if defined(__linux__)
// The default follows the cores the affinity mask leaves, as under taskset, not the machine's.
TEST(pocetPracovniku, podleMaskyAfinity) {
    cpu_set_t puvodni;
    ASSERT_EQ(sched_getaffinity(0, sizeof puvodni, &puvodni), 0);
    std::vector<int> jadra;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &puvodni)) jadra.push_back(c);
    // The loop below needs up to three permitted cores; with fewer, jadra[i] would run past the
    // end.
    if (jadra.size() < 3) GTEST_SKIP() << "málo jader: " << jadra.size();
    for (const std::size_t pocet : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
        SCOPED_TRACE(pocet);
        cpu_set_t maska;
        CPU_ZERO(&maska);
        // The mask is built only from cores the original one allows. If those are 2, 5 and 7, a
        // count of 2 gives the mask {2, 5}.
        for (std::size_t i = 0; i < pocet; ++i) CPU_SET(jadra[i], &maska);
        ASSERT_EQ(sched_setaffinity(0, sizeof maska, &maska), 0);
        // Both values are taken while the narrowed mask is in force and compared only after it is
        // restored, so a mismatch is reported with the original mask back in place.
        const unsigned jader = platforma::jaderProcesu();
        const unsigned pracovniku = pocetPracovniku(100000);
        // The mask belongs to the calling thread and is inherited by threads it starts, so leaving
        // it narrowed would affect later tests.
        ASSERT_EQ(sched_setaffinity(0, sizeof puvodni, &puvodni), 0);
        EXPECT_EQ(jader, pocet);
        EXPECT_EQ(pracovniku, pocet);
    }
}
#endif

// Every piece is done once, by a thread in range, into the slot i % predstih; it is taken back
// in order on the calling thread, and never handed out before piece i - predstih is taken back.
TEST(zpracujPoPoradi, kazdyKusJednouAPoPoradi) {
    struct pripad {
        std::size_t n;
        unsigned pracovniku;
        std::size_t predstih;
    };
    // The rows cover no pieces, a single worker, a window of one, which lets only one piece out at
    // a time, and a window of 100, which spans all the pieces.
    const pripad pripady[] = {{0, 3, 2},   {1, 1, 1},   {7, 1, 3},     {7, 2, 1},
                              {100, 2, 3}, {100, 3, 8}, {100, 8, 100}, {250, 4, 4}};
    const auto volajici = std::this_thread::get_id();
    for (const auto& p : pripady) {
        SCOPED_TRACE(::testing::Message() << "n=" << p.n << " pracovniku=" << p.pracovniku
                                          << " predstih=" << p.predstih);
        std::vector<std::atomic<int>> hotovo(p.n);
        // SIZE_MAX is no piece's index, so a slot that was never written cannot pass for a
        // finished piece. The slots have no lock: pieces i and i + predstih share one, and only
        // the window keeps them apart.
        std::vector<std::size_t> sloty(p.predstih, SIZE_MAX);
        std::vector<std::size_t> prevzate;
        std::atomic<std::size_t> vracenych{0};
        std::atomic<bool> predbehl{false}, spatneVlakno{false}, naVolajicim{false};
        zpracujPoPoradi(
            p.n, p.pracovniku, p.predstih,
            [&](unsigned k, std::size_t i) {
                if (k >= p.pracovniku) spatneVlakno = true;
                // A lone worker may run on the calling thread, so this is checked only when there
                // are more.
                if (p.pracovniku > 1 && std::this_thread::get_id() == volajici) naVolajicim = true;
                // The count rises inside the taking callback, before the pool learns that the
                // piece was accepted, so a correct pool cannot trip this. With a window of 3 and 2
                // pieces taken back, pieces up to 4 are allowed and piece 5 sets the flag.
                if (i >= vracenych.load() + p.predstih) predbehl = true;
                ++hotovo[i];
                sloty[i % p.predstih] = i;
            },
            [&](std::size_t i) {
                EXPECT_EQ(std::this_thread::get_id(), volajici);
                EXPECT_EQ(sloty[i % p.predstih], i) << "slot kusu " << i << " přepsán";
                prevzate.push_back(i);
                ++vracenych;
                return true;
            });
        // A shorter list must end the test here, because the loop indexes prevzate up to n.
        ASSERT_EQ(prevzate.size(), p.n);
        for (std::size_t i = 0; i < p.n; ++i) {
            EXPECT_EQ(prevzate[i], i);
            EXPECT_EQ(hotovo[i].load(), 1) << "kus " << i;
        }
        EXPECT_FALSE(predbehl.load());
        EXPECT_FALSE(spatneVlakno.load());
        EXPECT_FALSE(naVolajicim.load());
    }
}

TEST(zpracujPoPoradi, prevzetiKtereOdmitneZastaviPraci) {
    for (unsigned pracovniku : {1u, 2u, 4u}) {
        SCOPED_TRACE(pracovniku);
        constexpr std::size_t predstih = 3, posledni = 5;
        std::atomic<std::size_t> nejvyssi{0};
        std::vector<std::size_t> prevzate;
        zpracujPoPoradi(
            1000, pracovniku, predstih,
            [&](unsigned, std::size_t i) {
                std::size_t n = nejvyssi.load();
                // This keeps the highest index across threads. A failed exchange reloads n, so a
                // thread storing 7 tries again if another has just stored 6 and stops if it stored
                // 9.
                while (i > n && !nejvyssi.compare_exchange_weak(n, i)) {
                }
            },
            [&](std::size_t i) {
                prevzate.push_back(i);
                // Piece 5 is recorded before it is refused, so it is still in the expected list.
                return i < posledni;
            });
        EXPECT_EQ(prevzate, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
        // Piece 5 was refused, so nothing past 5 + predstih - 1 was handed out.
        EXPECT_LT(nejvyssi.load(), posledni + predstih);
    }
}

// Piece 4 fails only after piece 9 has failed on another thread, yet piece 4's exception is
// the one that comes out, after pieces 0 to 3 and before anything later is taken back.
TEST(zpracujPoPoradi, vyjimkaPrvnihoKusuVPoradiVyhrava) {
    for (unsigned pracovniku : {1u, 2u, 3u}) {
        SCOPED_TRACE(pracovniku);
        std::mutex m;
        std::condition_variable cv;
        // Both flags are guarded by m while the workers run; dockalSe is read without it only
        // after the call has ended.
        bool devatyHotov = false, dockalSe = false;
        std::vector<std::size_t> prevzate;
        try {
            // Pieces 0 to 3 can be taken back while piece 4 waits, so the window of 10 reaches
            // piece 13 and a second worker can get to piece 9.
            zpracujPoPoradi(
                20, pracovniku, 10,
                [&](unsigned, std::size_t i) {
                    if (i == 9) {
                        {
                            // Setting the flag under the mutex means the waiter cannot miss the
                            // notification between testing the flag and going to sleep.
                            std::lock_guard z(m);
                            devatyHotov = true;
                        }
                        cv.notify_all();
                        throw std::runtime_error("kus 9");
                    }
                    if (i == 4) {
                        // Alone, piece 9 comes after this one; the deadline only keeps a
                        // broken pool from hanging the test.
                        if (pracovniku > 1) {
                            std::unique_lock z(m);
                            dockalSe = cv.wait_for(z, std::chrono::seconds(30),
                                                   [&] { return devatyHotov; });
                        }
                        throw std::runtime_error("kus 4");
                    }
                },
                [&](std::size_t i) {
                    prevzate.push_back(i);
                    return true;
                });
            ADD_FAILURE() << "žádná výjimka";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "kus 4");
        }
        EXPECT_EQ(prevzate, (std::vector<std::size_t>{0, 1, 2, 3}));
        if (pracovniku > 1) {
            EXPECT_TRUE(dockalSe);
        }
    }
}

TEST(zpracujPoPoradi, vyjimkaPriPrevzetiVyjdeHned) {
    for (unsigned pracovniku : {1u, 2u, 4u}) {
        SCOPED_TRACE(pracovniku);
        std::atomic<int> hotovych{0};
        try {
            zpracujPoPoradi(
                100, pracovniku, 4, [&](unsigned, std::size_t) { ++hotovych; },
                [&](std::size_t i) -> bool {
                    // Pieces 0 and 1 were accepted, so with a window of 4 only pieces 0 to 5 can
                    // have been handed out, six at most.
                    if (i == 2) throw std::runtime_error("příjemce selhal");
                    return true;
                });
            ADD_FAILURE() << "žádná výjimka";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "příjemce selhal");
        }
        // Nothing past piece 2 + 4 - 1 was handed out.
        EXPECT_LT(hotovych.load(), 2 + 4 + 1);
    }
}

// Threads whose preparation fails take no work; thread 0 does it all.
TEST(zpracujPoPoradi, vlaknaBezPripravyNepracuji) {
    struct pripad {
        std::string_view nazev;
        bool vyhodi;
    };
    for (const auto& p : {pripad{"vrati false", false}, pripad{"vyhodi", true}}) {
        SCOPED_TRACE(p.nazev);
        // The filler 99 is no thread's number, so a piece that nobody did fails the final check as
        // well. Each piece writes only its own element.
        std::vector<unsigned> kdo(50, 99);
        std::atomic<int> priprav{0};
        std::size_t prevzato = 0;
        zpracujPoPoradi(
            kdo.size(), 3, 5, [&](unsigned k, std::size_t i) { kdo[i] = k; },
            [&](std::size_t) {
                ++prevzato;
                return true;
            },
            [&](unsigned k) -> bool {
                // Thread 0 is never asked to prepare, which is why it is left to do the work when
                // the others drop out.
                EXPECT_GT(k, 0u);
                ++priprav;
                // An exception here must count the same as returning false: it stays inside the
                // pool and does not reach the caller.
                if (p.vyhodi) throw std::runtime_error("nejde otevřít");
                return false;
            });
        EXPECT_EQ(prevzato, kdo.size());
        EXPECT_EQ(priprav.load(), 2);
        EXPECT_TRUE(std::all_of(kdo.begin(), kdo.end(), [](unsigned k) { return k == 0; }));
    }
}

// The pieces really run side by side, each thread on the state it prepared on its own: the
// first three pieces wait until all three are under way (the deadline only keeps a broken
// pool from hanging the test).
TEST(zpracujPoPoradi, kusyBeziSoubeznePripraveneNaSvemVlakne) {
    constexpr unsigned pracovniku = 3;
    std::vector<std::thread::id> pripraveno(pracovniku);
    std::vector<std::thread::id> pracovalo(100);
    std::vector<unsigned> kdo(100);
    std::mutex m;
    std::condition_variable cv;
    int zapocatych = 0;
    std::atomic<int> dockalo{0};
    zpracujPoPoradi(
        100, pracovniku, 100,
        [&](unsigned k, std::size_t i) {
            pracovalo[i] = std::this_thread::get_id();
            kdo[i] = k;
            // Only the first three pieces meet; the rest return at once, so they neither wait nor
            // raise the count past 3.
            if (i >= pracovniku) return;
            std::unique_lock z(m);
            ++zapocatych;
            cv.notify_all();
            // The last of the three to arrive finds the condition already true and does not sleep;
            // its notification wakes the other two.
            if (cv.wait_for(z, std::chrono::seconds(30), [&] { return zapocatych == 3; }))
                ++dockalo;
        },
        [](std::size_t) { return true; },
        [&](unsigned k) {
            pripraveno[k] = std::this_thread::get_id();
            return true;
        });
    EXPECT_EQ(dockalo.load(), 3);
    std::vector<unsigned> prvni(kdo.begin(), kdo.begin() + pracovniku);
    // Three pieces held at once need three different threads, but which thread got which piece is
    // open, hence the sort.
    std::sort(prvni.begin(), prvni.end());
    EXPECT_EQ(prvni, (std::vector<unsigned>{0, 1, 2}));
    // Thread 0 has no preparation, so its entry in pripraveno stays empty and its pieces are left
    // out.
    for (std::size_t i = 0; i < kdo.size(); ++i)
        if (kdo[i] > 0) {
            EXPECT_EQ(pracovalo[i], pripraveno[kdo[i]]) << "kus " << i;
        }
}

}  // namespace
