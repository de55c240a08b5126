// SPDX-License-Identifier: GPL-3.0-or-later
#include "prepojka.hh"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <list>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace podpora {

// Passes bytes between clients and a local server and keeps a copy of what the clients send. The
// thread in prijimej accepts connections and gives each its own thread running predavej, with an
// index into odeslano. The lock zamek guards that record against the connection threads and the
// test reading it. One byte in the pipe budik stops them all: nobody reads it, so it stays visible
// to every poll.
struct prepojka::stav {
    int naslouchani = -1;
    int budik[2] = {-1, -1};  // written to end every thread
    std::uint16_t port = 0;
    std::uint16_t cil = 0;
    mutable std::mutex zamek;
    std::vector<std::string> odeslano;
    std::list<std::thread> vlakna;
    std::thread prijem;

    // Both directions of one connection until either side closes or the relay stops.
    void predavej(int klient, std::size_t index) {
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(cil);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (server >= 0 && ::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            char b[65536];
            for (bool dal = true; dal;) {
                pollfd p[3] = {{klient, POLLIN, 0}, {server, POLLIN, 0}, {budik[0], POLLIN, 0}};
                if (::poll(p, 3, -1) < 0) break;
                if (p[2].revents) break;
                for (int i = 0; i < 2 && dal; ++i) {
                    // A hang-up also sets revents; recv then returns 0 or less and ends the relay.
                    if (!p[i].revents) continue;
                    const int z = i == 0 ? klient : server, do_ = i == 0 ? server : klient;
                    const ssize_t n = ::recv(z, b, sizeof b, 0);
                    if (n <= 0) {
                        dal = false;
                        break;
                    }
                    if (i == 0) {
                        // Recorded before it is passed on, so whatever the server has received is
                        // already in odeslano(). The index is used afresh each time because a new
                        // connection may move the vector's elements.
                        std::lock_guard l(zamek);
                        odeslano[index].append(b, static_cast<std::size_t>(n));
                    }
                    for (ssize_t poslano = 0; poslano < n;) {
                        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a
                        // SIGPIPE that would kill the test.
                        const ssize_t m = ::send(
                            do_, b + poslano, static_cast<std::size_t>(n - poslano), MSG_NOSIGNAL);
                        if (m <= 0) {
                            dal = false;
                            break;
                        }
                        poslano += m;
                    }
                }
            }
        }
        if (server >= 0) ::close(server);
        ::close(klient);
    }

    void prijimej() {
        for (;;) {
            pollfd p[2] = {{naslouchani, POLLIN, 0}, {budik[0], POLLIN, 0}};
            if (::poll(p, 2, -1) < 0 || p[1].revents) return;
            const int k = ::accept4(naslouchani, nullptr, nullptr, SOCK_CLOEXEC);
            if (k < 0) continue;
            // Covers both additions, so the index belongs to this connection's record.
            std::lock_guard l(zamek);
            odeslano.emplace_back();
            vlakna.emplace_back([this, k, i = odeslano.size() - 1] { predavej(k, i); });
        }
    }
};

prepojka::prepojka(std::uint16_t cil) : s_(std::make_unique<stav>()) {
    s_->cil = cil;
    s_->naslouchani = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in the address is left at 0, so the kernel picks a free one, and getsockname reads
    // it back.
    socklen_t d = sizeof a;
    if (s_->naslouchani < 0 ||
        ::bind(s_->naslouchani, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(s_->naslouchani, 16) != 0 ||
        ::getsockname(s_->naslouchani, reinterpret_cast<sockaddr*>(&a), &d) != 0 ||
        ::pipe2(s_->budik, O_CLOEXEC) != 0) {
        if (s_->naslouchani >= 0) ::close(s_->naslouchani);
        throw std::runtime_error("prepojka: port nelze otevřít");
    }
    s_->port = ntohs(a.sin_port);
    s_->prijem = std::thread([st = s_.get()] { st->prijimej(); });
}

prepojka::~prepojka() {
    const char b = 1;
    [[maybe_unused]] const auto r = ::write(s_->budik[1], &b, 1);
    // The accepting thread goes first: it alone adds to vlakna, so after this join the list can be
    // walked without the lock.
    s_->prijem.join();
    for (auto& v : s_->vlakna) v.join();
    ::close(s_->naslouchani);
    ::close(s_->budik[0]);
    ::close(s_->budik[1]);
}

std::uint16_t prepojka::port() const {
    return s_->port;
}

std::vector<std::string> prepojka::odeslano() const {
    // The copy is made under the lock, as connections may still be adding to the record.
    std::lock_guard l(s_->zamek);
    return s_->odeslano;
}

}  // namespace podpora
