// etiket: dosya
// The async building blocks of file transfer: the wake-up that keeps one
// wake, withdrawing an owner's wait, the semaphore's order of service, and
// blocking work that resumes on the caller's executor.
#include "cekirdek/dosya_esitleme.h"

#include <gtest/gtest.h>

#include <asio.hpp>
#include <thread>
#include <vector>

#include "cekirdek/hata.h"

namespace {

using namespace cekirdek::dosya;

class Esitleme : public ::testing::Test {
  protected:
    // Runs ready handlers until none is left (everything here is posted).
    void bosalt() {
        io.restart();
        io.poll();
    }
    asio::io_context io;
};

TEST_F(Esitleme, TetikBirUyandirmayiSaklar) {
    Tetik t;
    t.uyandir();
    t.uyandir();  // at most one is kept
    std::vector<bool> sonuclar;
    auto bekle = [&]() -> asio::awaitable<void> { sonuclar.push_back(co_await t.bekle(1)); };
    asio::co_spawn(io, bekle(), asio::detached);
    asio::co_spawn(io, bekle(), asio::detached);
    bosalt();
    EXPECT_EQ(sonuclar, std::vector<bool>{true});
    t.uyandir();
    bosalt();
    EXPECT_EQ(sonuclar, (std::vector<bool>{true, true}));
}

TEST_F(Esitleme, VazgecYalnizSahibininBeklemesiniBitirir) {
    Tetik t;
    std::vector<std::pair<int, bool>> sonuclar;
    auto bekle = [&](int sahip) -> asio::awaitable<void> {
        bool b = co_await t.bekle(sahip);
        sonuclar.emplace_back(sahip, b);
    };
    asio::co_spawn(io, bekle(1), asio::detached);
    asio::co_spawn(io, bekle(2), asio::detached);
    bosalt();
    t.vazgec(1);
    bosalt();
    EXPECT_EQ(sonuclar, (std::vector<std::pair<int, bool>>{{1, false}}));
    // The wake goes to the owner still waiting, not to the one that left.
    t.uyandir();
    bosalt();
    EXPECT_EQ(sonuclar, (std::vector<std::pair<int, bool>>{{1, false}, {2, true}}));
}

TEST_F(Esitleme, BeklemedenOnceVazgecilenSahipBeklemez) {
    // The owner withdraws between its task's last check and its next wait:
    // that wait ends at once (and only that one), and a kept wake stays
    // for the others.
    Tetik t;
    t.vazgec(1);
    t.uyandir();
    std::vector<std::pair<int, bool>> sonuclar;
    auto bekle = [&](int sahip) -> asio::awaitable<void> {
        bool b = co_await t.bekle(sahip);
        sonuclar.emplace_back(sahip, b);
    };
    asio::co_spawn(io, bekle(1), asio::detached);
    bosalt();
    EXPECT_EQ(sonuclar, (std::vector<std::pair<int, bool>>{{1, false}}));
    asio::co_spawn(io, bekle(2), asio::detached);
    asio::co_spawn(io, bekle(1), asio::detached);
    bosalt();
    EXPECT_EQ(sonuclar, (std::vector<std::pair<int, bool>>{{1, false}, {2, true}}));
    t.uyandir();
    bosalt();
    EXPECT_EQ(sonuclar, (std::vector<std::pair<int, bool>>{{1, false}, {2, true}, {1, true}}));
}

TEST_F(Esitleme, SemaforGelisSirasiylaVerir) {
    AsenkronSemafor s(2);
    std::vector<int> alanlar;
    std::vector<AsenkronSemafor::Izin> izinler;
    auto al = [&](int n) -> asio::awaitable<void> {
        auto izin = co_await s.al();
        alanlar.push_back(n);
        izinler.push_back(std::move(izin));
    };
    for (int i = 0; i < 5; ++i) asio::co_spawn(io, al(i), asio::detached);
    bosalt();
    EXPECT_EQ(alanlar, (std::vector<int>{0, 1}));
    EXPECT_EQ(s.bos_izin(), 0u);
    izinler.erase(izinler.begin());  // one permit back: the oldest waiter gets it
    bosalt();
    EXPECT_EQ(alanlar, (std::vector<int>{0, 1, 2}));
    izinler.clear();
    bosalt();
    EXPECT_EQ(alanlar, (std::vector<int>{0, 1, 2, 3, 4}));
    izinler.clear();
    EXPECT_EQ(s.bos_izin(), 2u);
}

TEST_F(Esitleme, EngelliIsCagiraninYurutucusundeDoner) {
    asio::thread_pool havuz(1);
    std::thread::id is_ipligi, donus_ipligi;
    std::string hata;
    auto is = [&]() -> asio::awaitable<void> {
        int n = co_await engelli(havuz.get_executor(), [&] {
            is_ipligi = std::this_thread::get_id();
            return 41;
        });
        donus_ipligi = std::this_thread::get_id();
        EXPECT_EQ(n, 41);
        try {
            co_await engelli(havuz.get_executor(), []() -> int { throw cekirdek::Hata("olmadı"); });
        } catch (const cekirdek::Hata& h) {
            hata = h.mesaj();
        }
    };
    asio::co_spawn(io, is(), asio::detached);
    io.run();  // the pool keeps the context busy until the work returns
    EXPECT_NE(is_ipligi, std::this_thread::get_id());
    EXPECT_EQ(donus_ipligi, std::this_thread::get_id());
    EXPECT_EQ(hata, "olmadı");
}

}  // namespace
