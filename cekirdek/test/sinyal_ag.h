// Test helpers for networking: a runtime thread (optionally inside a network
// namespace) and throw-away network namespaces joined by a bridge.
//
// Namespaces are created by the test itself, carry a name unique to this
// process, and are deleted by the destructor, also when a test fails. Their
// 10.213.x.y addresses never exist outside them.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <asio.hpp>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace sinyal_test {

// Runs one io_context on its own thread, inside the named network namespace
// when one is given. Sockets created by coroutines spawned here live in that
// namespace. Stops and joins in the destructor.
class Calistirici {
  public:
    explicit Calistirici(std::optional<std::string> alan = std::nullopt) {
        std::promise<std::string> hazir;
        auto hazir_f = hazir.get_future();
        is_ = std::thread([this, alan, &hazir] {
            if (alan) {
                std::string yol = "/var/run/netns/" + *alan;
                int fd = ::open(yol.c_str(), O_RDONLY | O_CLOEXEC);
                if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) {
                    if (fd >= 0) ::close(fd);
                    hazir.set_value("ağ alanına girilemedi: " + yol);
                    return;
                }
                ::close(fd);
            }
            hazir.set_value("");
            ctx_.run();
        });
        std::string hata = hazir_f.get();
        if (!hata.empty()) {
            is_.join();
            throw std::runtime_error(hata);
        }
    }
    ~Calistirici() {
        is_bekcisi_.reset();
        ctx_.stop();
        if (is_.joinable()) is_.join();
    }
    Calistirici(const Calistirici&) = delete;
    Calistirici& operator=(const Calistirici&) = delete;

    asio::any_io_executor yurutucu() { return ctx_.get_executor(); }

    // Spawns the coroutine that `f` returns; its result or exception arrives
    // through the future.
    template <class F>
    auto baslat(F f) {
        return asio::co_spawn(ctx_, std::move(f), asio::use_future);
    }

    // Runs `f` on the runtime's thread (inside its namespace) and returns its
    // result; use it to create sockets there.
    template <class F>
    auto yap(F f) {
        std::packaged_task<decltype(f())()> gorev(std::move(f));
        auto sonuc = gorev.get_future();
        asio::post(ctx_, [&gorev] { gorev(); });
        return sonuc.get();
    }

  private:
    asio::io_context ctx_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> is_bekcisi_{
        ctx_.get_executor()};
    std::thread is_;
};

inline bool komut(const std::string& k) {
    return std::system((k + " >/dev/null 2>&1").c_str()) == 0;
}

// A bridge namespace and `uye_sayisi` member namespaces, each member linked
// to the bridge by a veth pair, with address 10.213.<ag>.<i+1>/24 on its
// "eth0" and a default route through it (so limited broadcast can leave).
class KopruluAg {
  public:
    KopruluAg(int uye_sayisi, int ag) : ag_(ag) {
        static std::atomic<int> sayac{0};
        onek_ = "sny" + std::to_string(::getpid()) + "x" + std::to_string(sayac++);
        hazir_ = kur(uye_sayisi);
    }
    ~KopruluAg() {
        for (const auto& a : alanlar_) komut("ip netns del " + a);
    }
    KopruluAg(const KopruluAg&) = delete;
    KopruluAg& operator=(const KopruluAg&) = delete;

    // False when namespaces could not be made (no privilege, no bridge).
    bool hazir_mi() const { return hazir_; }
    const std::string& uye(int i) const { return uyeler_.at(i); }
    std::string adres(int i) const {
        return "10.213." + std::to_string(ag_) + "." + std::to_string(i + 1);
    }

    // An extra namespace with only loopback up and no route at all.
    std::optional<std::string> yalniz_alan() {
        std::string ad = onek_ + "y";
        if (!komut("ip netns add " + ad)) return std::nullopt;
        alanlar_.push_back(ad);
        if (!komut("ip -n " + ad + " link set lo up")) return std::nullopt;
        return ad;
    }

  private:
    bool kur(int uye_sayisi) {
        std::string kopru = onek_ + "k";
        if (!komut("ip netns add " + kopru)) return false;
        alanlar_.push_back(kopru);
        if (!komut("ip -n " + kopru + " link add br0 type bridge") ||
            !komut("ip -n " + kopru + " link set br0 up"))
            return false;
        for (int i = 0; i < uye_sayisi; ++i) {
            std::string ad = onek_ + "u" + std::to_string(i);
            if (!komut("ip netns add " + ad)) return false;
            alanlar_.push_back(ad);
            uyeler_.push_back(ad);
            std::string ic = "v" + std::to_string(i);
            if (!komut("ip -n " + kopru + " link add " + ic + " type veth peer name eth0 netns " +
                       ad) ||
                !komut("ip -n " + kopru + " link set " + ic + " master br0") ||
                !komut("ip -n " + kopru + " link set " + ic + " up") ||
                !komut("ip -n " + ad + " link set lo up") ||
                !komut("ip -n " + ad + " addr add " + adres(i) + "/24 dev eth0") ||
                !komut("ip -n " + ad + " link set eth0 up") ||
                !komut("ip -n " + ad + " route add default dev eth0"))
                return false;
        }
        return true;
    }

    int ag_;
    std::string onek_;
    bool hazir_ = false;
    std::vector<std::string> alanlar_;
    std::vector<std::string> uyeler_;
};

}  // namespace sinyal_test

// Skips the current test, with the reason, when the namespaces are missing.
#define AG_GEREKLI(ag)                                                                       \
    do {                                                                                     \
        if (!(ag).hazir_mi())                                                                \
            GTEST_SKIP() << "ağ alanları kurulamadı (ip netns ve köprü için yetki gerekir)"; \
    } while (0)
