// SPDX-License-Identifier: GPL-3.0-or-later
// The listener and the threads. Each connection's socket stays open until its thread has been
// joined, so stop() can shut down every socket it knows without touching a descriptor number
// that was closed and reused in the meantime.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <list>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "sim_impl.hh"

using namespace zaklad;

namespace variosim {

using namespace detail;

namespace {

// Listens on a loopback port, runs one thread per accepted client, and parses the text forms of
// logins, encryption and faults. start() opens the socket and a wake-up pipe, fills Sluzby with
// callbacks and launches prijimej, which accepts clients and reaps finished ones through uklid.
// Connection threads call back into vyber and the log writer, each guarded by its own mutex.
// stop() wakes and joins the accept loop first, and only then shuts down and joins the clients.
constexpr std::size_t nejvicSpojeni = 64;

struct spojeni {
    int Fd = -1;
    std::thread Vlakno;
    // Set by the connection's thread and read by the accept thread, which is why it is atomic.
    std::atomic<bool> Hotovo{false};
};

bool obsahuje(std::string_view text, std::string_view kus) {
    return velka(text).find(velka(kus)) != std::string::npos;
}

}  // namespace

struct server::stav {
    nastaveni N;
    std::mutex Zamek;  // Poruchy, Vystrely, Spojeni
    std::vector<porucha> Poruchy;
    // Runs parallel to Poruchy by index, so the two must be replaced together under Zamek.
    std::vector<int> Vystrely;
    // A list, because each running thread holds a reference to its entry and nodes do not move.
    std::list<spojeni> Spojeni;
    std::mutex ZamekLogu;
    std::ofstream Log;
    int Naslouchac = -1;
    // A pipe: prijimej polls end 0 and stop() writes to end 1.
    int Budik[2] = {-1, -1};
    std::thread Vlakno;
    std::uint16_t Port = 0;
    int Pocitadlo = 0;
    // Points to N and holds callbacks into this stav, so both must outlive the connection threads.
    sluzby Sluzby;

    void prijimej();
    void uklid(bool vse);
    std::vector<porucha> vyber(std::string_view druh, std::string_view text);
};

// Picking a fault also counts it as fired, so call this once per event. It returns copies, which
// stay usable after nastavPoruchy replaces the list.
std::vector<porucha> server::stav::vyber(std::string_view druh, std::string_view text) {
    std::lock_guard z(Zamek);
    std::vector<porucha> v;
    // At login only refusals and delays aimed at "prihlaseni" can fire. Other kinds do not, even
    // with an empty Prikaz.
    const bool prihlaseni = druh == "prihlaseni";
    for (std::size_t i = 0; i < Poruchy.size(); ++i) {
        const porucha& p = Poruchy[i];
        bool zasah;
        if (p.Druh == druhPoruchy::odmitnutiPrihlaseni)
            zasah = prihlaseni && (p.Prikaz.empty() || stejneBezVelikosti(p.Prikaz, text));
        else if (prihlaseni)
            zasah = p.Druh == druhPoruchy::zpozdeni && p.Prikaz == "prihlaseni";
        else
            zasah = p.Prikaz.empty() || p.Prikaz == druh || obsahuje(text, p.Prikaz);
        // With Kolikrat 2 the counts 0 and 1 pass and the third match is skipped; a value of 0
        // sets no limit.
        if (!zasah || (p.Kolikrat > 0 && Vystrely[i] >= p.Kolikrat)) continue;
        ++Vystrely[i];
        v.push_back(p);
    }
    return v;
}

void server::stav::uklid(bool vse) {
    // Entries are moved here under the lock and joined after it is released. A connection thread
    // may be waiting for Zamek in vyber, and joining it with the lock held would deadlock.
    std::list<spojeni> hotova;
    {
        std::lock_guard z(Zamek);
        for (auto it = Spojeni.begin(); it != Spojeni.end();) {
            if (vse || it->Hotovo) {
                // Wakes a thread blocked on its socket, so that the join below can finish.
                if (vse) ::shutdown(it->Fd, SHUT_RDWR);
                // Taken before the splice, after which it belongs to the other list. Splicing
                // keeps the node, so the thread's reference stays valid.
                auto dalsi = std::next(it);
                hotova.splice(hotova.end(), Spojeni, it);
                it = dalsi;
            } else {
                ++it;
            }
        }
    }
    for (auto& s : hotova) {
        if (s.Vlakno.joinable()) s.Vlakno.join();
        ::close(s.Fd);
    }
}

void server::stav::prijimej() {
    for (;;) {
        pollfd p[2] = {{Naslouchac, POLLIN, 0}, {Budik[0], POLLIN, 0}};
        // The 200 ms timeout lets finished connections be reaped even when no new client arrives.
        const int r = ::poll(p, 2, 200);
        if (r < 0 && errno != EINTR) return;
        // Checked before accept, so no client is taken on once stop() has written to the pipe.
        if (p[1].revents) return;
        uklid(false);
        if (r <= 0 || !(p[0].revents & POLLIN)) continue;
        const int fd = ::accept4(Naslouchac, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        const int ano = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &ano, sizeof ano);
        std::lock_guard z(Zamek);
        // Counts entries not yet reaped. A client over the limit is closed without a reply.
        if (Spojeni.size() >= nejvicSpojeni) {
            ::close(fd);
            continue;
        }
        auto& s = Spojeni.emplace_back();
        s.Fd = fd;
        const int id = ++Pocitadlo;
        s.Vlakno = std::thread([this, &s, fd, id] {
            obsluhujSpojeni(fd, id, Sluzby);
            // The client sees the end at once; the descriptor is closed after the join.
            ::shutdown(fd, SHUT_RDWR);
            // Must be the thread's last step: once uklid sees it, the entry is joined and its
            // descriptor closed.
            s.Hotovo = true;
        });
    }
}

server::server(nastaveni n) : s_(std::make_unique<stav>()) {
    s_->N = std::move(n);
    if (s_->N.Prihlaseni.empty()) s_->N.Prihlaseni = vychoziPrihlaseni();
    s_->Poruchy = s_->N.Poruchy;
    s_->Vystrely.assign(s_->Poruchy.size(), 0);
}

// Threads have to be joined before stav goes, since destroying a joinable std::thread terminates
// the program.
server::~server() {
    stop();
}

std::expected<std::uint16_t, selhani> server::start() {
    // A repeated call on a running server just returns its port.
    if (s_->Naslouchac >= 0) return s_->Port;
    std::error_code ec;
    // With ec a file system error counts as a missing folder instead of throwing.
    if (!s_->N.Data.empty() && !std::filesystem::is_directory(s_->N.Data, ec))
        return std::unexpected(
            selhani{fmt::format("složka dat {} neexistuje", s_->N.Data.string())});
    if (s_->N.Sifrovani != druhSifrovani::zadne)
        if (auto c = pripravCertifikat(); !c) return std::unexpected(c.error());
    if (!s_->N.Log.empty()) {
        s_->Log.open(s_->N.Log, std::ios::app | std::ios::binary);
        if (!s_->Log)
            return std::unexpected(
                selhani{fmt::format("log {} nelze otevřít", s_->N.Log.string())});
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(selhani{"socket selhal"});
    const int ano = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &ano, sizeof ano);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // With port 0 the system picks a free one; getsockname below reads it back into a.
    a.sin_port = htons(s_->N.Port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t delka = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &delka) != 0) {
        // Saved first, because close may overwrite errno.
        const int e = errno;
        ::close(fd);
        return std::unexpected(
            selhani{fmt::format("port {} nelze otevřít: {}", s_->N.Port, std::strerror(e))});
    }
    if (::pipe2(s_->Budik, O_CLOEXEC) != 0) {
        ::close(fd);
        return std::unexpected(selhani{"pipe selhal"});
    }
    // Set only after the steps that can fail, since start() and stop() take a non-negative value
    // to mean running.
    s_->Naslouchac = fd;
    s_->Port = ntohs(a.sin_port);
    s_->Sluzby.N = &s_->N;
    if (s_->Log.is_open())
        s_->Sluzby.zapisLog = [st = s_.get()](const std::string& radek) {
            std::lock_guard z(st->ZamekLogu);
            st->Log << radek << '\n';
            // Flushed per line, so the log can be followed while the server runs.
            st->Log.flush();
        };
    s_->Sluzby.poruchy = [st = s_.get()](std::string_view druh, std::string_view text) {
        return st->vyber(druh, text);
    };
    // Started last, because connection threads use Sluzby without a lock.
    s_->Vlakno = std::thread([st = s_.get()] { st->prijimej(); });
    return s_->Port;
}

void server::stop() {
    if (!s_ || s_->Naslouchac < 0) return;
    const char b = 1;
    [[maybe_unused]] const auto r = ::write(s_->Budik[1], &b, 1);
    // Once the accept loop has ended, nothing can add a connection behind uklid(true).
    if (s_->Vlakno.joinable()) s_->Vlakno.join();
    s_->uklid(true);
    ::close(s_->Naslouchac);
    ::close(s_->Budik[0]);
    ::close(s_->Budik[1]);
    s_->Naslouchac = -1;
    // The connection threads are joined by now, so none can still write to the log.
    if (s_->Log.is_open()) s_->Log.close();
}

void server::nastavPoruchy(std::vector<porucha> poruchy) {
    // The list and its counters change under one lock, so vyber cannot index one by the size of
    // the other. Counting starts again from zero.
    std::lock_guard z(s_->Zamek);
    s_->Poruchy = std::move(poruchy);
    s_->Vystrely.assign(s_->Poruchy.size(), 0);
}

std::uint16_t server::port() const {
    return s_->Port;
}

// Splits at the first two colons, so a password cannot contain one. The name must not be empty,
// but the password and the list may be.
std::expected<prihlaseni, selhani> ctiPrihlaseni(std::string_view zapis) {
    const auto a = zapis.find(':');
    const auto b = a == std::string_view::npos ? a : zapis.find(':', a + 1);
    if (b == std::string_view::npos || a == 0)
        return std::unexpected(selhani{"přihlášení má tvar JMENO:HESLO:Data0001,Data0002"});
    prihlaseni p;
    p.Jmeno = std::string(zapis.substr(0, a));
    p.Heslo = std::string(zapis.substr(a + 1, b - a - 1));
    std::string_view seznam = zapis.substr(b + 1);
    while (!seznam.empty()) {
        const auto c = seznam.find(',');
        const std::string_view d = seznam.substr(0, c);
        seznam = c == std::string_view::npos ? std::string_view() : seznam.substr(c + 1);
        if (d.empty()) continue;
        // This entry switches off Registr and is not stored as a database. Others with a minus,
        // such as -Data0003, are kept as written.
        if (stejneBezVelikosti(d, "-Firmy"))
            p.Registr = false;
        else
            p.Databaze.emplace_back(d);
    }
    return p;
}

std::vector<prihlaseni> vychoziPrihlaseni() {
    return {prihlaseni{"demo", "demo", {"*", "-Data0003"}, true},
            prihlaseni{"bezregistru", "bezregistru", {"Data0001", "Data0002"}, false}};
}

// The words are matched exactly, so OFF is refused.
std::expected<druhSifrovani, selhani> ctiSifrovani(std::string_view zapis) {
    if (zapis == "off") return druhSifrovani::zadne;
    if (zapis == "login") return druhSifrovani::prihlaseni;
    if (zapis == "force") return druhSifrovani::vynucene;
    return std::unexpected(selhani{"šifrování je off, login nebo force"});
}

std::expected<porucha, selhani> ctiPoruchu(std::string_view zapis) {
    std::vector<std::string_view> casti;
    // Yields at least one piece even for empty input, so casti[0] below exists.
    while (true) {
        const auto c = zapis.find(':');
        casti.push_back(zapis.substr(0, c));
        if (c == std::string_view::npos) break;
        zapis.remove_prefix(c + 1);
    }
    const selhani spatne{
        "porucha má tvar error-after:PRIKAZ:N, drop-after:PRIKAZ:N, "
        "delay:PRIKAZ:MS nebo refuse-login[:JMENO], případně s :xN na konci"};
    porucha p;
    // The optional count is removed first, so the checks below see the plain form:
    // error-after:SELECT:10:x2 sets Kolikrat to 2 and leaves three pieces.
    if (casti.size() > 1 && casti.back().starts_with("x")) {
        const auto t = casti.back().substr(1);
        if (std::from_chars(t.data(), t.data() + t.size(), p.Kolikrat).ec != std::errc() ||
            p.Kolikrat < 1)
            return std::unexpected(spatne);
        casti.pop_back();
    }
    auto cislo = [&](std::string_view t, std::int64_t& v) {
        const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
        // The whole piece must be a number, so 10ms is refused, as are negative values.
        return r.ec == std::errc() && r.ptr == t.data() + t.size() && v >= 0;
    };
    if (casti[0] == "refuse-login" && casti.size() <= 2) {
        p.Druh = druhPoruchy::odmitnutiPrihlaseni;
        if (casti.size() == 2) p.Prikaz = std::string(casti[1]);
        return p;
    }
    if (casti.size() != 3) return std::unexpected(spatne);
    p.Prikaz = std::string(casti[1]);
    std::int64_t n = 0;
    if (!cislo(casti[2], n)) return std::unexpected(spatne);
    if (casti[0] == "error-after") {
        p.Druh = druhPoruchy::chybaPoRadcich;
        p.Radku = n;
    } else if (casti[0] == "drop-after") {
        p.Druh = druhPoruchy::odpojeniPoRadcich;
        p.Radku = n;
    } else if (casti[0] == "delay") {
        p.Druh = druhPoruchy::zpozdeni;
        p.Zpozdeni = std::chrono::milliseconds(n);
    } else {
        return std::unexpected(spatne);
    }
    return p;
}

}  // namespace variosim
