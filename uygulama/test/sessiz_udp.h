// A UDP socket on loopback that stands for a signalling server in a viewer's
// environment: it only collects what arrives and never answers, so a viewer
// that asks it keeps waiting.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace movra_connect::sinama {

struct SessizSunucu {
    int fd = -1;
    uint16_t port = 0;
    SessizSunucu() {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t n = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
    }
    ~SessizSunucu() { close(fd); }
    SessizSunucu(const SessizSunucu&) = delete;
    SessizSunucu& operator=(const SessizSunucu&) = delete;
    // Whether a datagram has come since the last call (without waiting).
    bool geldi_mi() const {
        char tampon[2048];
        return recv(fd, tampon, sizeof tampon, 0) > 0;
    }
};

}  // namespace movra_connect::sinama
