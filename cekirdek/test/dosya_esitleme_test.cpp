// etiket: dosya
// The async building blocks of file transfer: the wake-up that keeps one
// wake, withdrawing an owner's wait, the semaphore's order of service, and
// blocking work that resumes on the caller's executor.
#include "cekirdek/dosya_esitleme.h"

#include <gtest/gtest.h>

#include <asio.hpp>
#include <chrono>
#include <functional>
#include <optional>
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

// Runs `is` under `sinyal` and records how it ended: true when it finished,
// false when cancelled with operation_aborted.
template <class T>
void iptalli_baslat(asio::io_context& io, asio::awaitable<T> is, asio::cancellation_signal& sinyal,
                    std::vector<std::pair<int, bool>>& kayit, int no) {
    asio::co_spawn(
        io, std::move(is),
        asio::bind_cancellation_slot(sinyal.slot(), [&kayit, no](std::exception_ptr e, auto...) {
            bool tamam = true;
            try {
                if (e) std::rethrow_exception(e);
            } catch (const asio::system_error& h) {
                EXPECT_EQ(h.code(), asio::error::operation_aborted);
                tamam = false;
            }
            kayit.emplace_back(no, tamam);
        }));
}

TEST_F(Esitleme, IptalEdilenBeklemeSirayiBirakirUyandirmaKaybolmaz) {
    // The same story for each waiting room: three waiters, the middle one is
    // cancelled, then two wakes reach the other two in order.
    struct Durum {
        const char* ad;
        std::function<asio::awaitable<void>()> bekle;
        std::function<void()> ver;  // one wake or one permit back
    };
    Tetik t;
    AsenkronSemafor sem(1);
    std::vector<AsenkronSemafor::Izin> izinler;
    AsenkronMutex<int> mutex(0);
    std::vector<AsenkronMutex<int>::Kilit> kilitler;
    std::vector<Durum> durumlar{
        {"Tetik", [&]() -> asio::awaitable<void> { co_await t.bekle(1); }, [&] { t.uyandir(); }},
        {"Semafor", [&]() -> asio::awaitable<void> { izinler.push_back(co_await sem.al()); },
         [&] { izinler.erase(izinler.begin()); }},
        {"Mutex", [&]() -> asio::awaitable<void> { kilitler.push_back(co_await mutex.kilitle()); },
         [&] { kilitler.erase(kilitler.begin()); }},
    };
    // The semaphore's and the mutex's one permit is held first.
    asio::co_spawn(io, durumlar[1].bekle(), asio::detached);
    asio::co_spawn(io, durumlar[2].bekle(), asio::detached);
    bosalt();
    ASSERT_EQ(izinler.size(), 1u);
    ASSERT_EQ(kilitler.size(), 1u);
    for (auto& d : durumlar) {
        SCOPED_TRACE(d.ad);
        std::vector<std::pair<int, bool>> kayit;
        asio::cancellation_signal s[3];
        for (int i = 0; i < 3; ++i) iptalli_baslat(io, d.bekle(), s[i], kayit, i);
        bosalt();
        EXPECT_TRUE(kayit.empty());
        s[1].emit(asio::cancellation_type::terminal);
        bosalt();
        EXPECT_EQ(kayit, (std::vector<std::pair<int, bool>>{{1, false}}));
        d.ver();
        bosalt();
        d.ver();
        bosalt();
        EXPECT_EQ(kayit, (std::vector<std::pair<int, bool>>{{1, false}, {0, true}, {2, true}}));
        s[0].emit(asio::cancellation_type::terminal);  // too late: nothing changes
        bosalt();
        EXPECT_EQ(kayit.size(), 3u);
    }
    izinler.clear();
    kilitler.clear();
    EXPECT_EQ(sem.bos_izin(), 1u);
}

TEST_F(Esitleme, KilitBeklemesiSuresindeBiter) {
    using namespace std::chrono_literals;
    AsenkronMutex<int> m(3);
    std::optional<std::optional<int>> sonuc;
    auto is = [&]() -> asio::awaitable<void> {
        auto tutulan = co_await m.kilitle();
        auto dene = [&]() -> asio::awaitable<int> {
            auto k = co_await m.kilitle();
            co_return *k;
        };
        sonuc = co_await cekirdek::bekleme::en_fazla(30ms, dene());
    };
    asio::co_spawn(io, is(), asio::detached);
    io.run();
    ASSERT_TRUE(sonuc.has_value());
    EXPECT_EQ(*sonuc, std::nullopt);
    // Nothing was left holding or waiting: the lock is free again.
    std::optional<int> deger;
    asio::co_spawn(
        io, [&]() -> asio::awaitable<void> { deger = *co_await m.kilitle(); }, asio::detached);
    bosalt();
    EXPECT_EQ(deger, 3);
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
