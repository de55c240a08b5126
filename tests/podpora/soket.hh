// SPDX-License-Identifier: GPL-3.0-or-later
// The few socket calls that tests use to stand in for a server, on BSD sockets and on Winsock.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace soket {

#ifdef _WIN32
using soket = SOCKET;
using delka = int;
inline constexpr int obeStrany = SD_BOTH;
inline void zavri(soket s) {
    closesocket(s);
}
// Winsock must be started once per process before the first socket.
inline void zapniSit() {
    static const bool hotovo = [] {
        WSADATA w;
        return WSAStartup(MAKEWORD(2, 2), &w) == 0;
    }();
    (void)hotovo;
}
#else
using soket = int;
using delka = socklen_t;
inline constexpr int obeStrany = SHUT_RDWR;
inline void zavri(soket s) {
    close(s);
}
inline void zapniSit() {}
#endif

}  // namespace soket
