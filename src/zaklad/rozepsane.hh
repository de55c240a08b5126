// SPDX-License-Identifier: GPL-3.0-or-later
// Files being written under a temporary name, known to the whole process, so that a front end
// that ends the process at once (Ctrl+C, the window closed during a transfer) can remove them.
#pragma once

#include <cstddef>
#include <string_view>

namespace zaklad {

// Registers `cesta` (UTF-8) for as long as the object lives. A path of 4096 bytes or more, or
// one beyond the few files that can be written at once, is not registered; writing goes on.
class rozepsanySoubor {
public:
    explicit rozepsanySoubor(std::string_view cesta);
    ~rozepsanySoubor();
    rozepsanySoubor(const rozepsanySoubor&) = delete;
    rozepsanySoubor& operator=(const rozepsanySoubor&) = delete;

private:
    std::size_t misto_;
};

// Registers the folder `cesta` (UTF-8) as one in which files ending in ".tmp" are being written,
// too many to register each, for as long as the object lives.
class rozepsanaSlozka {
public:
    explicit rozepsanaSlozka(std::string_view cesta);
    ~rozepsanaSlozka();
    rozepsanaSlozka(const rozepsanaSlozka&) = delete;
    rozepsanaSlozka& operator=(const rozepsanaSlozka&) = delete;

private:
    std::size_t misto_;
};

// Calls `smaz` with the path of every file registered now. It allocates nothing and takes no
// lock, so a signal handler may call it; `smaz` must be as safe.
void projdiRozepsane(void (*smaz)(const char* cesta) noexcept) noexcept;
// The same for the folders registered now.
void projdiRozepsaneSlozky(void (*smaz)(const char* slozka) noexcept) noexcept;

}  // namespace zaklad
