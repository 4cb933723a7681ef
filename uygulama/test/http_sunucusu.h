// A small HTTP/1.1 server on 127.0.0.1 for tests of the program's fetches:
// each path answers from its own queue of answers, and an answer can be cut
// short, announce another length, stall, or never come.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace movra_connect::sinama {

// A proxy from the machine's environment must not stand between the client
// and the loopback server: every test program that includes this header
// drops the proxy variables before its first test.
class VekilsizOrtam : public ::testing::Environment {
    void SetUp() override {
        for (const char* ad :
             {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            ::unsetenv(ad);
    }
};
inline ::testing::Environment* const vekilsiz_ortam =
    ::testing::AddGlobalTestEnvironment(new VekilsizOrtam);

// The server runs on its own thread and serves one connection at a time;
// every call may come from any thread.
class HttpSunucusu {
  public:
    struct Yanit {
        int durum = 200;
        std::string govde;
        // The length announced; none: the body's own.
        std::optional<std::size_t> beyan;
        // Only this many bytes of the body are sent.
        std::optional<std::size_t> kes;
        // After what was sent, stay silent until the client closes (instead
        // of closing the connection).
        bool sus = false;
        // Send nothing at all, not even the status line, and wait until the
        // client closes.
        bool sessiz = false;
        // No length announced: the body ends when the connection closes.
        bool uzunluksuz = false;
    };

    HttpSunucusu() {
        dinleyici_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in adres{};
        adres.sin_family = AF_INET;
        adres.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t boy = sizeof adres;
        if (dinleyici_ < 0 || ::bind(dinleyici_, reinterpret_cast<sockaddr*>(&adres), boy) != 0 ||
            ::listen(dinleyici_, 8) != 0 ||
            ::getsockname(dinleyici_, reinterpret_cast<sockaddr*>(&adres), &boy) != 0 ||
            ::pipe2(durdur_, O_CLOEXEC) != 0)
            throw std::runtime_error("sınama sunucusu açılamadı");
        port_ = ntohs(adres.sin_port);
        is_ = std::thread([this] { calis(); });
    }
    ~HttpSunucusu() {
        (void)!::write(durdur_[1], "x", 1);
        is_.join();
        ::close(dinleyici_);
        ::close(durdur_[0]);
        ::close(durdur_[1]);
    }
    HttpSunucusu(const HttpSunucusu&) = delete;
    HttpSunucusu& operator=(const HttpSunucusu&) = delete;

    // The address of `yol` on this server; with no path, the site address.
    std::string adres(std::string_view yol = "") const {
        return "http://127.0.0.1:" + std::to_string(port_) + std::string(yol);
    }

    // The answers to the next requests for `yol`, in order; the last one
    // repeats. A path without answers gets 404.
    void yanitla(const std::string& yol, std::vector<Yanit> sira) {
        std::lock_guard k(kilit_);
        yanitlar_[yol] = std::deque<Yanit>(sira.begin(), sira.end());
    }

    // The paths requested so far, in order.
    std::vector<std::string> istekler() const {
        std::lock_guard k(kilit_);
        return istekler_;
    }
    // How often `yol` was requested.
    int sayi(const std::string& yol) const {
        std::lock_guard k(kilit_);
        return static_cast<int>(std::count(istekler_.begin(), istekler_.end(), yol));
    }

  private:
    // Waits for `fd` to become readable; false when the server is stopping.
    bool bekle(int fd) const {
        pollfd p[2] = {{fd, POLLIN, 0}, {durdur_[0], POLLIN, 0}};
        while (::poll(p, 2, -1) < 0)
            if (errno != EINTR) return false;
        return (p[1].revents & POLLIN) == 0;
    }

    // Reads until the client closes or the server stops.
    void kapanana_dek_oku(int b) const {
        char tampon[4096];
        while (bekle(b) && ::read(b, tampon, sizeof tampon) > 0) {
        }
    }

    void calis() {
        while (bekle(dinleyici_)) {
            int b = ::accept4(dinleyici_, nullptr, nullptr, SOCK_CLOEXEC);
            if (b < 0) continue;
            hizmet_et(b);
            ::close(b);
        }
    }

    void hizmet_et(int b) {
        std::string istek;
        char tampon[4096];
        while (istek.find("\r\n\r\n") == std::string::npos) {
            if (!bekle(b)) return;
            ssize_t n = ::read(b, tampon, sizeof tampon);
            if (n <= 0) return;
            istek.append(tampon, static_cast<std::size_t>(n));
        }
        const auto bas = istek.find(' ') + 1;
        const std::string yol = istek.substr(bas, istek.find(' ', bas) - bas);
        Yanit y{404, "yok"};
        {
            std::lock_guard k(kilit_);
            istekler_.push_back(yol);
            auto it = yanitlar_.find(yol);
            if (it != yanitlar_.end() && !it->second.empty()) {
                y = it->second.front();
                if (it->second.size() > 1) it->second.pop_front();
            }
        }
        if (y.sessiz) return kapanana_dek_oku(b);
        const std::string govde = y.kes ? y.govde.substr(0, *y.kes) : y.govde;
        std::string metin = "HTTP/1.1 " + std::to_string(y.durum) + " Yanit\r\n";
        if (!y.uzunluksuz)
            metin += "Content-Length: " + std::to_string(y.beyan.value_or(y.govde.size())) + "\r\n";
        metin += "Connection: close\r\n\r\n" + govde;
        for (std::size_t g = 0; g < metin.size();) {
            ssize_t n = ::send(b, metin.data() + g, metin.size() - g, MSG_NOSIGNAL);
            if (n <= 0) return;
            g += static_cast<std::size_t>(n);
        }
        if (y.sus) kapanana_dek_oku(b);
    }

    int dinleyici_ = -1;
    int durdur_[2] = {-1, -1};
    uint16_t port_ = 0;
    mutable std::mutex kilit_;
    std::map<std::string, std::deque<Yanit>> yanitlar_;
    std::vector<std::string> istekler_;
    std::thread is_;
};

}  // namespace movra_connect::sinama
