// SPDX-License-Identifier: GPL-3.0-or-later
// The file type every writer and reader of the program's files goes through, and the flush of a
// folder's entries after a rename: what is written is read back, short writes are continued, and
// each failure is the system's code, worded on both systems alike by the one table of causes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#endif

#include "platforma.hh"
#include "podpora.hh"
#include "priciny.hh"

namespace fs = std::filesystem;
using platforma::soubor;

namespace {

class soubor_ : public ::testing::Test {
protected:
    void SetUp() override { dir = podpora::novaSlozka("soubor"); }
    void TearDown() override {
        std::error_code e;
        fs::remove_all(dir, e);
    }
    std::string cesta(std::string_view jmeno) const {
        return platforma::text(dir / platforma::cesta(jmeno));
    }
    fs::path dir;
};

std::string vzorek(std::size_t delka) {
    std::string b(delka, '\0');
    for (std::size_t i = 0; i < delka; ++i) b[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    return b;
}

// Reads the whole file through the type, in pieces of `kus` bytes.
std::string precti(const std::string& cesta, std::size_t kus) {
    auto f = soubor::otevri(cesta, soubor::rezim::cteni);
    EXPECT_TRUE(f) << f.error().message();
    if (!f) return {};
    std::string vse, b(kus, '\0');
    for (;;) {
        const auto n = f->cti(b.data(), b.size());
        EXPECT_TRUE(n) << n.error().message();
        if (!n || *n == 0) break;
        vse.append(b, 0, *n);
        if (*n < kus) {
            // Fewer than asked only at the end: the next read finds nothing.
            EXPECT_EQ(f->cti(b.data(), b.size()), 0u);
            break;
        }
    }
    EXPECT_TRUE(f->zavri());
    return vse;
}

TEST_F(soubor_, coSeZapiseToSePrecte) {
    const struct {
        const char* nazev;
        std::string data;
        std::size_t kusZapisu, kusCteni;
    } pripady[] = {
        {"prazdny", "", 1, 16},
        {"binarni s nulami", std::string("%PDF-\0\xFF\r\n\x80", 10), 3, 4},
        {"vic nez jedno cteni", vzorek(3'000'001), 1 << 20, 1 << 16},
        {"vcelku", vzorek(200'000), SIZE_MAX, 200'000},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        // Windows' narrow paths would lose the letters outside the ANSI code page.
        const std::string c = cesta(std::string("č ř ") + p.nazev + ".bin");
        // A longer file of that name is emptied first.
        podpora::zapisSoubor(platforma::cesta(c), std::string(4'000'000, 'x'));
        auto f = soubor::otevri(c, soubor::rezim::zapis);
        ASSERT_TRUE(f) << f.error().message();
        for (std::size_t i = 0; i < p.data.size(); i += p.kusZapisu)
            ASSERT_TRUE(f->zapis(std::string_view(p.data).substr(i, p.kusZapisu)));
        ASSERT_TRUE(f->naDisk());
        ASSERT_TRUE(f->zavri());
        EXPECT_TRUE(podpora::ctiSoubor(platforma::cesta(c)) == p.data);
        EXPECT_TRUE(precti(c, p.kusCteni) == p.data);
    }
}

TEST_F(soubor_, velikostAPosunCtouOdZadaneho) {
    const std::string data = vzorek(70'000);
    podpora::zapisSoubor(dir / "a.bin", data);
    auto f = soubor::otevri(cesta("a.bin"), soubor::rezim::cteni);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->velikost(), data.size());
    for (const std::size_t pozice : {std::size_t{69'990}, std::size_t{0}, std::size_t{70'000}}) {
        SCOPED_TRACE(pozice);
        ASSERT_TRUE(f->posunNa(pozice));
        std::string b(16, '\0');
        const auto n = f->cti(b.data(), b.size());
        ASSERT_TRUE(n);
        EXPECT_EQ(b.substr(0, *n), data.substr(pozice, 16));
    }
}

// The destructor closes quietly and keeps what was written; a moved file goes with its new
// owner, and the old one has nothing left to close.
TEST_F(soubor_, destruktorZavreAPresunPredaSoubor) {
    {
        auto f = soubor::otevri(cesta("a.bin"), soubor::rezim::zapis);
        ASSERT_TRUE(f);
        soubor g = std::move(*f);
        EXPECT_EQ(f->zapis("x").error(), std::errc::bad_file_descriptor);
        ASSERT_TRUE(g.zapis("obsah"));
        soubor h;
        h = std::move(g);
        ASSERT_TRUE(h.zapis(" dál"));
    }
    EXPECT_EQ(podpora::ctiSoubor(dir / "a.bin"), "obsah dál");
#ifdef __linux__
    const auto otevrenych = [] {
        return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
    };
    const auto pred = otevrenych();
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(soubor::otevri(cesta("a.bin"), soubor::rezim::cteni));
    EXPECT_EQ(otevrenych(), pred) << "soubor zůstal otevřený";
#endif
}

// What the system says when a folder is opened as a file.
#if defined(_WIN32)
constexpr int slozkaMistoSouboru = EACCES;
#else
constexpr int slozkaMistoSouboru = EISDIR;
#endif

// Each failure is the system's code, Windows' mapped so that it is worded as on POSIX.
TEST_F(soubor_, chybyJsouKodySystemu) {
    fs::create_directory(dir / "slozka");
    podpora::zapisSoubor(dir / "a.bin", "abc");
    const struct {
        const char* nazev;
        std::function<std::error_code()> zkus;
        int cislo;  // errno
    } pripady[] = {
        {"cteni chybejiciho",
         [&] { return soubor::otevri(cesta("neni.bin"), soubor::rezim::cteni).error(); }, ENOENT},
        {"zapis do chybejici slozky",
         [&] { return soubor::otevri(cesta("neni/a.bin"), soubor::rezim::zapis).error(); }, ENOENT},
        {"zapis do slozky",
         [&] { return soubor::otevri(cesta("slozka"), soubor::rezim::zapis).error(); },
         slozkaMistoSouboru},
        {"zapis do souboru pro cteni",
         [&] { return soubor::otevri(cesta("a.bin"), soubor::rezim::cteni)->zapis("x").error(); },
#if defined(_WIN32)
         EACCES},
#else
         EBADF},
#endif
        {"zavreny",
         [&] {
             auto f = soubor::otevri(cesta("a.bin"), soubor::rezim::cteni);
             EXPECT_TRUE(f->zavri());
             return f->zavri().error();
         },
         EBADF},
#ifdef __linux__
        {"plny disk",
         [&] { return soubor::otevri("/dev/full", soubor::rezim::zapis)->zapis("x").error(); },
         ENOSPC},
        {"cteni slozky",
         [&] {
             char b[4];
             return soubor::otevri(cesta("slozka"), soubor::rezim::cteni)->cti(b, 4).error();
         },
         EISDIR},
#endif
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        const std::error_code e = p.zkus();
        EXPECT_EQ(e, std::error_code(p.cislo, std::generic_category())) << e.message();
        EXPECT_EQ(zaklad::textChyby(e), zaklad::textChybyErrno(p.cislo));
    }
    EXPECT_EQ(podpora::ctiSoubor(dir / "a.bin"), "abc");
}

#ifndef _WIN32
// A write that crosses the file-size limit is cut short by the system: what fits goes in, and
// the rest gives the system's error, not a silent loss.
TEST_F(soubor_, zapisPresMezVelikostiZapiseCoSeVejdeAOhlasiChybu) {
    rlimit puvodni{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &puvodni), 0);
    const auto signal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit mez = puvodni;
    mez.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &mez), 0);
    auto f = soubor::otevri(cesta("a.bin"), soubor::rezim::zapis);
    const auto r = f ? f->zapis(vzorek(10'000)) : std::expected<void, std::error_code>{};
    setrlimit(RLIMIT_FSIZE, &puvodni);
    std::signal(SIGXFSZ, signal);
    ASSERT_TRUE(f);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), std::errc::file_too_large);
    EXPECT_EQ(podpora::ctiSoubor(dir / "a.bin"), vzorek(4096));
}
#endif

// The entries of a folder go to the disk after a rename in it; a path that is no folder is an
// error worded as on POSIX.
TEST_F(soubor_, slozkuNaDiskPoPrejmenovani) {
    const std::string slozka = cesta("exporty – říjen");
    fs::create_directory(platforma::cesta(slozka));
    podpora::zapisSoubor(platforma::cesta(slozka) / "a.tmp", "x");
    ASSERT_FALSE(platforma::prejmenuj(slozka + "/a.tmp", slozka + "/a.zip"));
    const struct {
        const char* nazev;
        std::string slozka;
        int cislo;  // errno; 0: no error
    } pripady[] = {
        {"slozka s diakritikou", slozka, 0},
        {"jeji nadrazena", platforma::text(dir), 0},
        {"chybejici", cesta("neni"), ENOENT},
        {"soubor", slozka + "/a.zip", ENOTDIR},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        const std::error_code e = platforma::slozkuNaDisk(p.slozka);
        if (p.cislo == 0) {
            EXPECT_FALSE(e) << e.message();
        } else {
            EXPECT_EQ(e, std::error_code(p.cislo, std::generic_category())) << e.message();
            EXPECT_EQ(zaklad::textChyby(e), zaklad::textChybyErrno(p.cislo));
        }
    }
    EXPECT_EQ(podpora::ctiSoubor(platforma::cesta(slozka) / "a.zip"), "x");
}

}  // namespace
