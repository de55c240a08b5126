// SPDX-License-Identifier: GPL-3.0-or-later
// The export folder is the unit a user uploads, so no stop may leave one that looks whole and is
// not. A run writes into "<name>.rozpracovano", which carries a marker naming the process
// (znacka.cc), and renames it to "<name>" only once every package and the protocol are on disk
// and checked. A run that fails cleanly renames it "<name>-neuplne" and writes there a protocol
// that says what is missing; one that is interrupted (Ctrl+C, SIGTERM, the window closed) does
// the same from its cleanup, without the protocol. A run killed outright leaves the work folder
// with its marker, and the next run in the same output folder renames it "-neuplne" and removes
// the "*.tmp" files in it. A number is taken only when none of its three names exists, and the
// renames never replace what is there (renameat2 with RENAME_NOREPLACE; MoveFileExW without
// replacing), so the "-neuplne" of a number is its run's alone.
//
// The newest unfinished folder is also held as fixed paths for a signal handler, which may
// only rename and remove; every unfinished one is in a list for the window's cleanup, and one
// mutex orders that cleanup against the owner's own renames.
#include <algorithm>
#include <atomic>
#include <cassert>
#include <charconv>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "platforma.hh"
#include "prevod.hh"
#include "prevod_impl.hh"
#include "priciny.hh"
#include "utf8.hh"

namespace prevod {

using namespace zaklad;

namespace fs = std::filesystem;

enum class fazeExportu {
    zadna,         // not made yet
    rozpracovana,  // the work folder, with its marker
    hotova,        // under its final name
    neuplna,       // under its incomplete name
    smazana,       // it held nothing and is gone
    opustena,      // unfinished, but no incomplete name could be given: a later run will
};

struct exportniSlozka::stav {
    std::string zaklad;               // the output folder, absolute
    std::string prace, cil, neuplna;  // neuplna: the incomplete name it has or would get
    std::string kde;                  // where it is now; empty when gone
    std::string zrod;  // ".<work name>.<process>": the folder made first, later the marker
    std::vector<std::string> zalozene;  // folders made for it above it, the innermost first
    fazeExportu faze = fazeExportu::zadna;
};

namespace {

using stav = exportniSlozka::stav;

constexpr fs::perms pravaSlozky = fs::perms::owner_all | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read |
                                  fs::perms::others_exec;

std::mutex zamek;
std::set<stav*> zive;

// The newest unfinished folder for the signal handler: the folder it is made in first (and
// where its marker goes before the final rename), with that one's marker, its work name with
// the marker there and what the marker says, its incomplete name with the marker there, and
// the innermost of the folders made for it with their count. What the handler may do depends on
// how far the folder has come (fazeNouzove).
enum fazeNouzove : int { vZrodu, vPraci, vCili };
char nouzovaZrodu[4096];
char nouzovaZnackaZrodu[4096 + 32];
char nouzovaPrace[4096];
char nouzovaZnackaPrace[4096 + 32];
char nouzovyObsahZnacky[64];
std::size_t nouzovaDelkaZnacky = 0;
char nouzovaNeuplna[4096];
char nouzovaZnacka[4096 + 32];
char nouzoveZalozene[4096];
std::atomic<int> nouzovychZalozenych{0};
std::atomic<int> faze{vZrodu};
std::atomic<const stav*> nouzovy{nullptr};

bool kopiruj(char* kam, std::size_t misto, const std::string& co) {
    if (co.size() >= misto) return false;
    std::memcpy(kam, co.c_str(), co.size() + 1);
    return true;
}

void nastavNouzovy(const stav& s, const std::string& zrod) {
    nouzovy = nullptr;
    faze = vZrodu;
    const std::string znacka = platforma::text(platforma::cesta(s.neuplna) / jmenoZnacky);
    const std::string znackaZrodu = platforma::text(platforma::cesta(zrod) / jmenoZnacky);
    const std::string znackaPrace = platforma::text(platforma::cesta(s.prace) / jmenoZnacky);
    const std::string obsah = obsahZnacky(znackaExportu, platforma::cisloProcesu());
    if (!kopiruj(nouzovaZrodu, sizeof nouzovaZrodu, zrod) ||
        !kopiruj(nouzovaZnackaZrodu, sizeof nouzovaZnackaZrodu, znackaZrodu) ||
        !kopiruj(nouzovaZnackaPrace, sizeof nouzovaZnackaPrace, znackaPrace) ||
        !kopiruj(nouzovyObsahZnacky, sizeof nouzovyObsahZnacky, obsah) ||
        !kopiruj(nouzovaPrace, sizeof nouzovaPrace, s.prace) ||
        !kopiruj(nouzovaNeuplna, sizeof nouzovaNeuplna, s.neuplna) ||
        !kopiruj(nouzovaZnacka, sizeof nouzovaZnacka, znacka) ||
        !kopiruj(nouzoveZalozene, sizeof nouzoveZalozene, s.zalozene.empty() ? "" : s.zalozene[0]))
        return;
    nouzovychZalozenych = static_cast<int>(s.zalozene.size());
    nouzovaDelkaZnacky = obsah.size();
    nouzovy = &s;
}

// The list and the handler are done with `s`; under the lock.
void uvolni(const stav& s) {
    zive.erase(const_cast<stav*>(&s));
    const stav* ocekavany = &s;
    nouzovy.compare_exchange_strong(ocekavany, nullptr);
}

// The output folder as one absolute path without a separator at its end.
fs::path cistaCesta(const std::string& slozka) {
    std::error_code e;
    fs::path p = platforma::cesta(slozka);
    if (auto plna = fs::absolute(p, e); !e) p = plna;
    p = p.lexically_normal();
    if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
    return p;
}

// Makes the folder and every missing parent, noting the ones it made, the innermost first; a
// folder that exists already is fine.
std::error_code zalozSlozku(const fs::path& cil, std::vector<std::string>& zalozene) {
    std::vector<fs::path> chybi;
    std::error_code e;
    for (fs::path p = cil; !p.empty() && !fs::exists(p, e); p = p.parent_path()) {
        chybi.push_back(p);
        if (p == p.parent_path()) break;
    }
    for (auto it = chybi.rbegin(); it != chybi.rend(); ++it) {
        if (!fs::create_directory(*it, e)) {
            if (e) break;
            continue;
        }
        zalozene.insert(zalozene.begin(), platforma::text(*it));
        fs::permissions(*it, pravaSlozky, fs::perm_options::replace, e);
        e.clear();
    }
    if (!e && !fs::is_directory(cil, e) && !e) e = std::make_error_code(std::errc::not_a_directory);
    return e;
}

// Removes the folders made for an export that left nothing, the innermost first, as far as
// they are empty.
void smazZalozene(const std::vector<std::string>& zalozene) {
    for (const auto& s : zalozene) {
        std::error_code e;
        if (!fs::remove(platforma::cesta(s), e)) return;
    }
}

// Anything there, a file, a folder, a link, or what cannot be examined: a name not to take.
bool obsazene(const std::string& cesta) {
    std::error_code e;
    const auto s = fs::symlink_status(platforma::cesta(cesta), e);
    return fs::exists(s) || (e && e != std::errc::no_such_file_or_directory);
}

// 20250314_0907_export, 20250314_0907_export-12: the final names of our export folders.
bool jmenoExportu(std::string_view n) {
    const auto cislice = [&](std::size_t od, std::size_t pocet) {
        for (std::size_t i = od; i < od + pocet; ++i)
            if (i >= n.size() || n[i] < '0' || n[i] > '9') return false;
        return true;
    };
    if (n.size() < 20 || !cislice(0, 8) || n[8] != '_' || !cislice(9, 4) ||
        n.substr(13, 7) != "_export")
        return false;
    if (n.size() == 20) return true;
    return n[20] == '-' && n.size() > 21 && n[21] != '0' && cislice(21, n.size() - 21);
}

// Renames the folder at `odkud` to the incomplete name of `cil`: "<cil>-neuplne", or with
// "-2", "-3", … behind when that is taken. The new path, or nothing when it cannot be renamed.
std::optional<std::string> prejmenujNaNeuplnou(const std::string& odkud, const std::string& cil) {
    constexpr int pokusu = 1000;
    for (int k = 1; k <= pokusu; ++k) {
        const std::string na =
            cil + std::string(priponaNeuplne) + (k > 1 ? fmt::format("-{}", k) : "");
        const std::error_code e = platforma::prejmenujSlozku(odkud, na);
        if (!e) return na;
        if (e != std::errc::file_exists) return std::nullopt;
    }
    return std::nullopt;
}

// Nothing in the folder but the marker (or the folder is gone).
bool jenZnacka(const std::string& slozka) {
    std::error_code e;
    for (fs::directory_iterator it(platforma::cesta(slozka), e), konec; !e && it != konec;
         it.increment(e))
        if (platforma::text(it->path().filename()) != jmenoZnacky) return false;
    return !e || e == std::errc::no_such_file_or_directory;
}

// Gives an unfinished or finished folder the incomplete name, or removes it when it holds
// nothing; under the lock. Where it is afterwards, empty when gone.
std::string oznac(stav& s) {
    switch (s.faze) {
        case fazeExportu::zadna:
        case fazeExportu::smazana:
            return {};
        case fazeExportu::neuplna:
        case fazeExportu::opustena:
            return s.kde;
        case fazeExportu::rozpracovana:
        case fazeExportu::hotova:
            break;
    }
    const std::string odkud = s.kde;
    std::error_code e;
    if (jenZnacka(odkud)) {
        fs::remove(platforma::cesta(odkud) / jmenoZnacky, e);
        fs::remove(platforma::cesta(s.zrod), e);
        if (fs::remove(platforma::cesta(odkud), e) || !fs::exists(platforma::cesta(odkud), e)) {
            smazZalozene(s.zalozene);
            s.faze = fazeExportu::smazana;
            s.kde.clear();
            uvolni(s);
            return {};
        }
    }
    const auto na = prejmenujNaNeuplnou(odkud, s.cil);
    if (!na) {
        // The marker stays, so the run after this one's end finishes the job.
        s.faze = fazeExportu::opustena;
        uvolni(s);
        return odkud;
    }
    s.neuplna = s.kde = *na;
    s.faze = fazeExportu::neuplna;
    uvolni(s);
    fs::remove(platforma::cesta(s.neuplna) / jmenoZnacky, e);
    fs::remove(platforma::cesta(s.zrod), e);
    platforma::slozkuNaDisk(s.zaklad);
    return s.neuplna;
}

// Where a work folder is made before it takes its work name: ".<work name>.<process>" beside it.
std::string jmenoZrodu(const std::string& prace, std::int64_t proces) {
    const fs::path p = platforma::cesta(prace);
    return platforma::text(p.parent_path() / platforma::cesta(fmt::format(
                                                 ".{}.{}", platforma::text(p.filename()), proces)));
}

// The process such a name carries; nothing when it is no such name.
std::optional<std::int64_t> procesZrodu(std::string_view jmeno) {
    if (!jmeno.starts_with('.')) return std::nullopt;
    const auto tecka = jmeno.rfind('.');
    if (tecka == 0) return std::nullopt;
    const std::string_view prace = jmeno.substr(1, tecka - 1), cislo = jmeno.substr(tecka + 1);
    if (!prace.ends_with(priponaRozpracovane) ||
        !jmenoExportu(prace.substr(0, prace.size() - priponaRozpracovane.size())) ||
        cislo.empty() || cislo[0] == '0')
        return std::nullopt;
    std::int64_t proces = 0;
    const auto r = std::from_chars(cislo.data(), cislo.data() + cislo.size(), proces);
    if (r.ec != std::errc() || r.ptr != cislo.data() + cislo.size()) return std::nullopt;
    return proces;
}

// Such a folder, which never holds more than its marker.
void smazZrod(const std::string& zrod) {
    std::error_code e;
    fs::remove(platforma::cesta(zrod) / jmenoZnacky, e);
    fs::remove(platforma::cesta(zrod), e);
}

}  // namespace

namespace {

// A work folder of a run that has ended: its files being written go first, while it keeps its
// marker, so that a tidy-up cut short is taken up again by the next run; then it takes the
// incomplete name and gives up the marker, and one that holds nothing goes.
void uklidMrtvou(const fs::path& slozka) {
    std::error_code e;
    std::vector<fs::path> docasne;
    for (fs::directory_iterator it(slozka, e), konec; !e && it != konec; it.increment(e)) {
        const auto s = it->symlink_status(e);
        if (!e && fs::is_regular_file(s) &&
            platforma::text(it->path().filename()).ends_with(".tmp"))
            docasne.push_back(it->path());
    }
    for (const auto& d : docasne) fs::remove(d, e);
    const std::string prace = platforma::text(slozka);
    const auto na =
        prejmenujNaNeuplnou(prace, prace.substr(0, prace.size() - priponaRozpracovane.size()));
    if (!na) return;
    fs::remove(platforma::cesta(*na) / jmenoZnacky, e);
    // A run killed before its first package leaves nothing worth a name.
    fs::remove(platforma::cesta(*na), e);
}

}  // namespace

void uklidOpusteneExporty(const std::string& zaklad) {
    std::error_code e;
    std::vector<fs::path> opustene, zrody, znackyVenku;
    for (fs::directory_iterator it(platforma::cesta(zaklad), e), konec; !e && it != konec;
         it.increment(e)) {
        const std::string jmeno = platforma::text(it->path().filename());
        // Being made, or about to take its final name, when its run died: the name says whose.
        if (const auto proces = procesZrodu(jmeno)) {
            if (platforma::procesBezi(*proces)) continue;
            const auto s = it->symlink_status(e);
            if (fs::is_directory(s) && platforma::slozkaUzivatele(it->path()))
                zrody.push_back(it->path());
            else if (fs::is_regular_file(s))
                znackyVenku.push_back(it->path());
            continue;
        }
        if (!jmeno.ends_with(priponaRozpracovane) ||
            !jmenoExportu(
                std::string_view(jmeno).substr(0, jmeno.size() - priponaRozpracovane.size())))
            continue;
        if (opustenaSlozka(it->path(), znackaExportu)) opustene.push_back(it->path());
    }
    for (const auto& z : zrody) smazZrod(platforma::text(z));
    for (const auto& znacka : znackyVenku) {
        // The marker was on its way out of the work folder, which may still be there, whole
        // but unnamed; if the folder took its final name, the marker is all that is left.
        const std::string jmeno = platforma::text(znacka.filename());
        const fs::path prace =
            znacka.parent_path() / platforma::cesta(jmeno.substr(1, jmeno.rfind('.') - 1));
        if (platforma::slozkaUzivatele(prace) && !fs::exists(prace / jmenoZnacky, e))
            uklidMrtvou(prace);
        fs::remove(znacka, e);
    }
    for (const auto& slozka : opustene) uklidMrtvou(slozka);
    if (!opustene.empty() || !znackyVenku.empty()) platforma::slozkuNaDisk(zaklad);
}

exportniSlozka::exportniSlozka() = default;

exportniSlozka::exportniSlozka(exportniSlozka&& o) noexcept : s_(std::move(o.s_)) {}

namespace {

// An object dropped unfinished: the incomplete name, quietly; the lists let go of it whatever
// happens, since its state goes with it.
void opust(std::unique_ptr<stav>& s) noexcept {
    if (!s) return;
    std::lock_guard z(zamek);
    try {
        if (s->faze == fazeExportu::rozpracovana) oznac(*s);
    } catch (...) {
        // Cleanup never fails loudly; the marker lets a later run tidy what is left.
    }
    uvolni(*s);
}

}  // namespace

exportniSlozka& exportniSlozka::operator=(exportniSlozka&& o) noexcept {
    if (this != &o) {
        opust(s_);
        s_ = std::move(o.s_);
    }
    return *this;
}

exportniSlozka::~exportniSlozka() {
    opust(s_);
}

bool exportniSlozka::rozpracovana() const {
    if (!s_) return false;
    std::lock_guard z(zamek);
    return s_->faze == fazeExportu::rozpracovana;
}

std::string exportniSlozka::slozka() const {
    if (!s_) return {};
    std::lock_guard z(zamek);
    return s_->kde;
}

const std::string& exportniSlozka::cil() const {
    static const std::string zadny;
    return s_ ? s_->cil : zadny;
}

std::expected<void, selhani> exportniSlozka::zaloz(const std::string& zaklad,
                                                   const std::string& razitko) {
    assert(!s_);
    auto s = std::make_unique<stav>();
    const fs::path z = cistaCesta(zaklad);
    s->zaklad = platforma::text(z);
    const auto jmeno = [&](int k) {
        return platforma::text(
            z / platforma::cesta(razitko + "_export" + (k > 1 ? fmt::format("-{}", k) : "")));
    };
    const auto chyba = [&](const std::string& cesta, const std::string& pricina) {
        smazZalozene(s->zalozene);
        return std::unexpected(selhani{fmt::format("složku {} nelze založit: {}", cesta, pricina)});
    };
    if (const std::error_code e = zalozSlozku(z, s->zalozene)) return chyba(jmeno(1), textChyby(e));
    uklidOpusteneExporty(s->zaklad);
    constexpr int pokusu = 1000;
    for (int k = 1; k <= pokusu; ++k) {
        s->cil = jmeno(k);
        s->prace = s->cil + std::string(priponaRozpracovane);
        s->neuplna = s->cil + std::string(priponaNeuplne);
        // Taken by a folder of an earlier run, whole or not, of a run still writing, or by
        // anything else: the next one.
        if (obsazene(s->cil) || obsazene(s->neuplna) || obsazene(s->prace)) continue;
        // Made first under a name of this process, with its marker, and only then given the
        // work name: so no moment shows a work folder without a whole marker.
        s->zrod = jmenoZrodu(s->prace, platforma::cisloProcesu());
        const std::string& zrod = s->zrod;
        std::error_code e;
        smazZrod(zrod);
        {
            // An interrupt finds the folder from the moment it exists: noted before it is made.
            std::lock_guard zamceno(zamek);
            nastavNouzovy(*s, zrod);
            if (!fs::create_directory(platforma::cesta(zrod), e)) {
                uvolni(*s);
                return chyba(s->cil,
                             textChyby(e ? e : std::make_error_code(std::errc::file_exists)));
            }
        }
        const auto neni = [&](const std::string& pricina) {
            {
                std::lock_guard zamceno(zamek);
                uvolni(*s);
            }
            smazZrod(zrod);
            return chyba(s->cil, pricina);
        };
        fs::permissions(platforma::cesta(zrod), pravaSlozky, fs::perm_options::replace, e);
        if (auto r = zapisZnacku(zrod, znackaExportu); !r) return neni(textChyby(r.error()));
        if (const std::error_code p = platforma::prejmenujSlozku(zrod, s->prace)) {
            // Another run took the number meanwhile.
            if (p == std::errc::file_exists) {
                std::lock_guard zamceno(zamek);
                uvolni(*s);
                smazZrod(zrod);
                continue;
            }
            return neni(textChyby(p));
        }
        {
            std::lock_guard zamceno(zamek);
            s->faze = fazeExportu::rozpracovana;
            s->kde = s->prace;
            zive.insert(s.get());
            if (nouzovy.load() == s.get()) faze = vPraci;
        }
        s_ = std::move(s);
        return {};
    }
    return chyba(jmeno(pokusu), fmt::format("{} jmen je obsazeno", pokusu));
}

std::expected<void, selhani> exportniSlozka::dokonci() {
    assert(s_);
    std::lock_guard z(zamek);
    stav& s = *s_;
    const auto chyba = [](std::string zprava) {
        return std::unexpected(selhani{std::move(zprava)});
    };
    // The window's cleanup may have taken it meanwhile.
    if (s.faze != fazeExportu::rozpracovana)
        return chyba(
            fmt::format("složku {} nelze přejmenovat na {}: převod byl přerušen", s.prace, s.cil));
    // The marker moves out beside the folder rather than going: should the process be killed
    // before the rename, the next run still knows whose the folder is.
    const std::string znacka = platforma::text(platforma::cesta(s.prace) / jmenoZnacky);
    if (const std::error_code p = platforma::prejmenuj(znacka, s.zrod))
        return chyba(fmt::format("soubor {} nelze přesunout: {}", znacka, textChyby(p)));
    if (const std::error_code d = platforma::slozkuNaDisk(s.prace))
        return chyba(fmt::format("složku {} nelze uložit na disk: {}", s.prace, textChyby(d)));
    if (const std::error_code p = platforma::prejmenujSlozku(s.prace, s.cil))
        return chyba(
            fmt::format("složku {} nelze přejmenovat na {}: {}", s.prace, s.cil, textChyby(p)));
    s.faze = fazeExportu::hotova;
    s.kde = s.cil;
    zive.erase(&s);
    // An interrupt now only takes the marker that waits beside the folder.
    if (nouzovy.load() == &s) faze = vCili;
    // A name that may not survive a power cut is no final name; the caller marks it incomplete.
    if (const std::error_code d = platforma::slozkuNaDisk(s.zaklad))
        return chyba(fmt::format("složku {} nelze uložit na disk: {}", s.zaklad, textChyby(d)));
    std::error_code e;
    fs::remove(platforma::cesta(s.zrod), e);
    uvolni(s);
    return {};
}

std::string exportniSlozka::oznacNeuplnou() {
    if (!s_) return {};
    std::lock_guard z(zamek);
    return oznac(*s_);
}

std::expected<Vysledek, selhani> dokonciPrevod(std::expected<Vysledek, selhani> vysledek,
                                               exportniSlozka& slozka, std::string_view databaze,
                                               std::vector<std::string> radky, const logovani& log,
                                               const hodiny& cas) {
    std::optional<selhani> chyba;
    if (vysledek) {
        assert(slozka.rozpracovana());
        auto r = zapisProtokol(slozka.slozka(), databaze, radky, cas);
        if (r) r = slozka.dokonci();
        if (r) {
            for (auto& b : vysledek->Baliky.Soubory)
                b = platforma::text(platforma::cesta(slozka.cil()) /
                                    platforma::cesta(b).filename());
            return vysledek;
        }
        chyba = r.error();
    } else {
        chyba = vysledek.error();
    }

    // Lines the user reads and the protocol keeps; the error's outside text made visible.
    const selhani ukazana{viditelne(chyba->zprava)};
    std::vector<std::string> dalsi;
    const std::string neuplna = slozka.oznacNeuplnou();
    if (!neuplna.empty()) {
        std::vector<std::string> baliky;
        std::error_code e;
        for (fs::directory_iterator it(platforma::cesta(neuplna), e), konec; !e && it != konec;
             it.increment(e))
            if (std::error_code t; it->path().extension() == ".zip" && it->is_regular_file(t))
                baliky.push_back(platforma::text(it->path()));
        // The package names sort in upload order: the data package, then 01zNN, 02zNN, …
        std::sort(baliky.begin(), baliky.end());
        dalsi.push_back("");
        dalsi.push_back(viditelne(
            fmt::format("Neúplný export – do portálu ho nenahrávejte. Složka {}:", neuplna)));
        for (std::size_t i = 0; i < baliky.size(); ++i)
            dalsi.push_back(viditelne(fmt::format(
                "  {}. {} ({} MB)", i + 1, platforma::text(platforma::cesta(baliky[i]).filename()),
                velikostMB(baliky[i]))));
        dalsi.push_back(vysledek ? "Balíky jsou celé, export se ale nepodařilo dokončit."
                        : baliky.empty() ? "Balíky v ní nejsou."
                                         : "Balíky, které měly následovat, chybí.");
    }
    dalsi.push_back("CHYBA: " + ukazana.zprava);
    for (auto& r : dalsi) {
        log(r);
        radky.push_back(std::move(r));
    }
    if (!neuplna.empty())
        if (auto p = zapisProtokol(neuplna, databaze, radky, cas); !p)
            log("CHYBA: " + viditelne(p.error().zprava));
    return std::unexpected(ukazana);
}

namespace {

// The folders made for an export that held nothing, each one's parent after it; signal-safe.
void smazZalozeneNouzove() noexcept {
    char slozka[sizeof nouzoveZalozene];
    std::memcpy(slozka, nouzoveZalozene, sizeof slozka);
    for (int i = nouzovychZalozenych.load(); i > 0; --i) {
        if (!platforma::smazPrazdnouSlozkuNouzove(slozka)) return;
        char* konec = nullptr;
        for (char* c = slozka; *c; ++c)
            if (*c == '/' || *c == '\\') konec = c;
        if (!konec || konec == slozka) return;
        *konec = '\0';
    }
}

}  // namespace

void oznacExportPriPreruseni() noexcept {
    if (!nouzovy.load()) return;
    const int f = faze.load();
    if (f == vCili) {
        // Whole under its final name; only the marker beside it is left to go.
        platforma::smazSouborNouzove(nouzovaZrodu);
        return;
    }
    if (f == vZrodu) {
        // Being made, it holds nothing but its marker.
        platforma::smazSouborNouzove(nouzovaZnackaZrodu);
        if (platforma::smazPrazdnouSlozkuNouzove(nouzovaZrodu)) return smazZalozeneNouzove();
        // Gone from there: it has its work name now, if the marker there is this process's;
        // another run's folder of that name is left alone.
        char obsah[sizeof nouzovyObsahZnacky];
        if (platforma::ctiSouborNouzove(nouzovaZnackaPrace, obsah, sizeof obsah) !=
                static_cast<std::ptrdiff_t>(nouzovaDelkaZnacky) ||
            std::memcmp(obsah, nouzovyObsahZnacky, nouzovaDelkaZnacky) != 0)
            return;
    }
    // Renamed already (whole, or marked by its owner, who may not have taken the marker out
    // yet), the work folder is not there.
    const bool prejmenovana = platforma::prejmenujSlozkuNouzove(nouzovaPrace, nouzovaNeuplna);
    platforma::smazSouborNouzove(nouzovaZnacka);
    platforma::smazSouborNouzove(nouzovaZrodu);
    if (prejmenovana && platforma::smazPrazdnouSlozkuNouzove(nouzovaNeuplna)) smazZalozeneNouzove();
}

void oznacPreruseneExporty() {
    std::lock_guard z(zamek);
    const std::vector<stav*> vsechny(zive.begin(), zive.end());
    for (stav* s : vsechny)
        if (s->faze == fazeExportu::rozpracovana) oznac(*s);
}

}  // namespace prevod
