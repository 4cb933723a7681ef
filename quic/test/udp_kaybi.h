// A UDP relay on loopback that stands between a QUIC client and its server
// and makes the path lossy: each datagram, in either direction, is dropped
// with a seeded probability and the rest are delivered after a fixed delay.
// Loss can be changed while it runs (an outage is a loss of 1). For the
// tests of the QUIC layer and of what runs on it (through quic_sinama).
//
// Test code only: the kernel here has no netem.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

namespace udp_kaybi {

class KayipliRole {
  public:
    using Saat = std::chrono::steady_clock;

    // Relays to `hedef` (a loopback address); drops with probability
    // `kayip` and delays by `gecikme` in each direction.
    KayipliRole(asio::ip::udp::endpoint hedef, double kayip, std::chrono::milliseconds gecikme,
                uint32_t tohum)
        : kayip_(kayip), gecikme_(gecikme), rastgele_(tohum) {
        on_ = soket_ac();
        arka_ = soket_ac();
        sockaddr_in h = ipv4(hedef);
        if (::connect(arka_, reinterpret_cast<sockaddr*>(&h), sizeof h) != 0)
            throw std::runtime_error("röle bağlanamadı");
        calisan_ = std::thread([this] { calis(); });
    }
    ~KayipliRole() {
        dur_ = true;
        calisan_.join();
        ::close(on_);
        ::close(arka_);
    }
    KayipliRole(const KayipliRole&) = delete;
    KayipliRole& operator=(const KayipliRole&) = delete;

    // Where the client connects to.
    asio::ip::udp::endpoint adres() const {
        sockaddr_in a{};
        socklen_t n = sizeof a;
        ::getsockname(on_, reinterpret_cast<sockaddr*>(&a), &n);
        return {asio::ip::address_v4::loopback(), ntohs(a.sin_port)};
    }

    void kayip_ayarla(double kayip) {
        std::lock_guard k(kilit_);
        kayip_ = kayip;
    }
    uint64_t dusurulen() const { return dusurulen_; }
    uint64_t iletilen() const { return iletilen_; }

  private:
    struct Paket {
        bool hosta;  // client -> server
        std::vector<uint8_t> veri;
    };

    static int soket_ac() {
        const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
        if (s < 0) throw std::runtime_error("röle soketi açılamadı");
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            throw std::runtime_error("röle soketi bağlanamadı");
        return s;
    }
    static sockaddr_in ipv4(const asio::ip::udp::endpoint& u) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(u.port());
        a.sin_addr.s_addr = htonl(u.address().to_v4().to_uint());
        return a;
    }

    bool dus() {
        std::lock_guard k(kilit_);
        return std::bernoulli_distribution(kayip_)(rastgele_);
    }

    void al(int s, bool hosta) {
        std::vector<uint8_t> tampon(65536);
        sockaddr_in kimden{};
        socklen_t n = sizeof kimden;
        const ssize_t r = ::recvfrom(s, tampon.data(), tampon.size(), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&kimden), &n);
        if (r < 0) return;
        if (hosta) istemci_ = kimden;
        if (dus()) {
            ++dusurulen_;
            return;
        }
        tampon.resize(static_cast<std::size_t>(r));
        kuyruk_.emplace(Saat::now() + gecikme_, Paket{hosta, std::move(tampon)});
    }

    void ver(const Paket& p) {
        ++iletilen_;
        if (p.hosta) {
            (void)::send(arka_, p.veri.data(), p.veri.size(), 0);
        } else if (istemci_) {
            (void)::sendto(on_, p.veri.data(), p.veri.size(), 0,
                           reinterpret_cast<const sockaddr*>(&*istemci_), sizeof *istemci_);
        }
    }

    void calis() {
        while (!dur_) {
            int bekle_ms = 5;
            if (!kuyruk_.empty()) {
                const auto kalan = std::chrono::duration_cast<std::chrono::milliseconds>(
                    kuyruk_.begin()->first - Saat::now());
                bekle_ms = static_cast<int>(std::clamp<int64_t>(kalan.count(), 0, 5));
            }
            pollfd p[2] = {{on_, POLLIN, 0}, {arka_, POLLIN, 0}};
            if (::poll(p, 2, bekle_ms) > 0) {
                if (p[0].revents & POLLIN) al(on_, true);
                if (p[1].revents & POLLIN) al(arka_, false);
            }
            const auto simdi = Saat::now();
            while (!kuyruk_.empty() && kuyruk_.begin()->first <= simdi) {
                ver(kuyruk_.begin()->second);
                kuyruk_.erase(kuyruk_.begin());
            }
        }
    }

    std::mutex kilit_;
    double kayip_;
    const std::chrono::milliseconds gecikme_;
    std::mt19937 rastgele_;
    int on_ = -1;    // faces the client
    int arka_ = -1;  // connected to the server
    std::optional<sockaddr_in> istemci_;
    std::multimap<Saat::time_point, Paket> kuyruk_;
    std::atomic<bool> dur_{false};
    std::atomic<uint64_t> dusurulen_{0};
    std::atomic<uint64_t> iletilen_{0};
    std::thread calisan_;
};

}  // namespace udp_kaybi
