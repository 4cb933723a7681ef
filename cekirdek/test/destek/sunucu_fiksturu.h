// A fixture for tests of the host server over real QUIC on loopback: a
// runtime of a few threads, a host server (synthetic 64 x 64 screen, no
// input) listening on a loopback port of its own, and the viewer's login
// settings.
#pragma once

#include <gtest/gtest.h>

#include <asio.hpp>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cekirdek/kimlik.h"
#include "cekirdek/oturum_istemci.h"
#include "cekirdek/oturum_sunucu.h"
#include "cekirdek/tasima.h"
#include "cekirdek/yakalama.h"

namespace cekirdek::oturum::sinama {

class SunucuFiksturu : public ::testing::Test {
  protected:
    // `iplik` threads run the runtime; `bol_sure` only guards against a hang.
    SunucuFiksturu(int iplik, std::chrono::seconds bol_sure) : iplik_(iplik), bol_sure_(bol_sure) {}

    void SetUp() override {
        for (int i = 0; i < iplik_; ++i) iplikler_.emplace_back([this] { io_.run(); });
    }

    void TearDown() override {
        if (host_uc_.gecerli_mi()) host_uc_.kapat();
        host_uc_ = {};
        sunucu_.reset();
        is_.reset();
        for (auto& t : iplikler_) t.join();
    }

    asio::any_io_executor ex() { return io_.get_executor(); }

    // Builds the server from `ayar` with `calistirici` for what follows a
    // login, and starts its accept loop on a new loopback endpoint.
    void sunucu_baslat(HostAyari ayar, OturumCalistirici calistirici) {
        sunucu_ = HostSunucusu::yeni(std::move(ayar),
                                     std::make_unique<yakalama::SentetikKaynak>(1, 64, 64), nullptr,
                                     std::move(calistirici));
        host_uc_ = quic::Uc::bagla(ex(), {asio::ip::address_v4::loopback(), 0},
                                   tasima::sunucu_ayari(tasima::oturum_alpn));
        asio::co_spawn(ex(), HostSunucusu::dinle(sunucu_, host_uc_), asio::detached);
    }

    // Runs `is` to its end; a hang fails the test and ends the program.
    template <class T>
    T bekle(asio::awaitable<T> is) {
        auto f = asio::co_spawn(ex(), std::move(is), asio::use_future);
        if (f.wait_for(bol_sure_) != std::future_status::ready) {
            ADD_FAILURE() << "asılı kaldı";
            std::abort();
        }
        return f.get();
    }

    // A viewer's login settings with a new identity.
    static BaglananElAyari izleyici(std::string sifre) {
        BaglananElAyari a;
        a.kimlik = kimlik::Kimlik::yeni();
        a.ad = "izleyici";
        a.duzen = "bilinmiyor";
        a.sifre = std::move(sifre);
        return a;
    }

    asio::io_context io_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> is_{
        io_.get_executor()};
    std::vector<std::thread> iplikler_;
    quic::Uc host_uc_;
    std::shared_ptr<HostSunucusu> sunucu_;

  private:
    int iplik_;
    std::chrono::seconds bol_sure_;
};

}  // namespace cekirdek::oturum::sinama
