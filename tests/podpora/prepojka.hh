// SPDX-License-Identifier: GPL-3.0-or-later
// A loopback relay in front of a server, for tests that must see what a client puts on the wire:
// each connection it accepts is passed on to the server's port, and everything the client sends
// is recorded. Linux only, like the sample server it stands in front of.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace podpora {

class prepojka {
public:
    // Listens on a free loopback port; throws std::runtime_error when it cannot.
    explicit prepojka(std::uint16_t cil);
    // Closes the listener and every connection, and waits for them.
    ~prepojka();
    prepojka(const prepojka&) = delete;
    prepojka& operator=(const prepojka&) = delete;

    std::uint16_t port() const;
    // What the clients sent so far, one text per connection in the order they came.
    std::vector<std::string> odeslano() const;

private:
    struct stav;
    std::unique_ptr<stav> s_;
};

}  // namespace podpora
