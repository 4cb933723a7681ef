#include "cekirdek/kanal.h"

#include <gtest/gtest.h>

#include <asio/experimental/awaitable_operators.hpp>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cekirdek/bekleme.h"

namespace cekirdek::kanal {
namespace {

TEST(Kanal, TekYuvaGonderenBekletirAliciGidinceBasarisiz) {
    auto [g, a] = yeni<int>(1);
    EXPECT_TRUE(g.dene_gonder(1));
    EXPECT_FALSE(g.dene_gonder(2)) << "yuva dolu";
    std::atomic<bool> gitti{false};
    std::thread t([&, g2 = g]() mutable {
        EXPECT_TRUE(g2.gonder(3));  // waits until the slot is taken
        gitti = true;
    });
    EXPECT_EQ(a.al(), 1);
    t.join();
    EXPECT_TRUE(gitti);
    EXPECT_EQ(a.al(), 3);
    {
        auto [g3, a3] = yeni<int>(1);
        ASSERT_TRUE(g3.dene_gonder(1));
        std::thread bekleyen([&, g4 = g3]() mutable { EXPECT_FALSE(g4.gonder(2)); });
        { Alici<int> giden = std::move(a3); }
        bekleyen.join();
        EXPECT_FALSE(g3.gonder(5));
    }
}

TEST(Kanal, SonGonderenGidinceAliciKapanir) {
    auto [g, a] = yeni<std::string>();
    for (int i = 0; i < 100; ++i) g.gonder(std::to_string(i));
    { auto tasinan = std::move(g); }
    for (int i = 0; i < 100; ++i) EXPECT_EQ(a.al(), std::to_string(i));
    EXPECT_EQ(a.al(), std::nullopt);
    EXPECT_TRUE(a.kapandi_mi());
}

TEST(Kanal, EsyordamIsParcacigindanGelenleriAlir) {
    asio::io_context io;
    auto [g, a] = yeni<int>(1);
    std::vector<int> alinan;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            while (auto v = co_await a.async_al()) alinan.push_back(*v);
        },
        asio::detached);
    std::thread uretici([g = std::move(g)]() mutable {
        for (int i = 0; i < 1000; ++i) ASSERT_TRUE(g.gonder(i));
    });
    io.run();  // returns once the coroutine ends, after the producer has gone
    uretici.join();
    ASSERT_EQ(alinan.size(), 1000u);
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(alinan[i], i);
}

using namespace std::chrono_literals;

// Runs handlers until none is ready (every completion here is posted).
void bosalt(asio::io_context& io) {
    io.restart();
    io.poll();
}

// What one async wait ended with.
struct Sonuc {
    bool bitti = false;
    std::error_code hata;
    std::optional<int> deger;
};

// Starts a receive on `a` whose cancellation `sinyal` controls.
void alma_baslat(asio::io_context& io, Alici<int>& a, asio::cancellation_signal& sinyal, Sonuc& s) {
    asio::co_spawn(io, a.async_al(),
                   asio::bind_cancellation_slot(sinyal.slot(),
                                                [&s](std::exception_ptr e, std::optional<int> v) {
                                                    s.bitti = true;
                                                    s.deger = v;
                                                    try {
                                                        if (e) std::rethrow_exception(e);
                                                    } catch (const asio::system_error& h) {
                                                        s.hata = h.code();
                                                    }
                                                }));
}

TEST(KanalAsenkron, SureliAlmaSuresindeBiterVeOgeKaybolmaz) {
    asio::io_context io;
    auto [g, a] = yeni<int>(4);
    bool bitti = false;
    // Outer optional: absent when the time ran out.
    std::optional<std::optional<int>> ilk, ikinci;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            // Nothing comes: the wait ends at its deadline, not before.
            const auto once = std::chrono::steady_clock::now();
            ilk = co_await bekleme::en_fazla(50ms, a.async_al());
            EXPECT_GE(std::chrono::steady_clock::now() - once, 50ms);
            // The cancelled wait took nothing: a later item still arrives.
            EXPECT_TRUE(g.dene_gonder(7));
            ikinci = co_await bekleme::en_fazla(10s, a.async_al());
            bitti = true;
        },
        asio::detached);
    io.run();
    ASSERT_TRUE(bitti);
    EXPECT_EQ(ilk, std::nullopt) << "süre doldu: değer yok";
    ASSERT_TRUE(ikinci.has_value());
    EXPECT_EQ(*ikinci, std::optional<int>(7));
}

TEST(EnFazla, IsinHatasiHemenGecerSureBeklenmez) {
    // A failing piece of work ends the race at once with its own error; the
    // limit of an hour would otherwise hold it (run_for only guards a hang).
    asio::io_context io;
    auto [g, a] = yeni<int>(1);
    std::string hata;
    bool bitti = false;
    auto basarisiz = [&]() -> asio::awaitable<int> {
        co_await a.async_al();
        throw std::runtime_error("olmadı");
    };
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            try {
                co_await bekleme::en_fazla(std::chrono::hours(1), basarisiz());
            } catch (const std::runtime_error& h) {
                hata = h.what();
            }
            bitti = true;
        },
        asio::detached);
    EXPECT_TRUE(g.dene_gonder(1));
    io.run_for(30s);
    EXPECT_TRUE(bitti);
    EXPECT_EQ(hata, "olmadı");
}

TEST(KanalAsenkron, IptalEdilenAliciOperationAbortedIleDonerSonrakiOgeyiAlir) {
    asio::io_context io;
    auto [g, a] = yeni<int>(1);
    asio::cancellation_signal s1, s2;
    Sonuc r1, r2;
    alma_baslat(io, a, s1, r1);
    alma_baslat(io, a, s2, r2);
    bosalt(io);
    ASSERT_FALSE(r1.bitti);
    s1.emit(asio::cancellation_type::terminal);
    bosalt(io);
    EXPECT_TRUE(r1.bitti);
    EXPECT_EQ(r1.hata, asio::error::operation_aborted);
    EXPECT_FALSE(r2.bitti);
    // The item goes to the waiter still there, not to the cancelled one.
    EXPECT_TRUE(g.dene_gonder(5));
    bosalt(io);
    EXPECT_TRUE(r2.bitti);
    EXPECT_FALSE(r2.hata);
    EXPECT_EQ(r2.deger, 5);
    // A cancellation after the wait ended changes nothing.
    s2.emit(asio::cancellation_type::terminal);
    bosalt(io);
    EXPECT_TRUE(a.dene_al() == std::nullopt);
}

TEST(KanalAsenkron, EleGectiktenSonraIptalEdilenAlmaOgeyiGeriKoyar) {
    // The item is handed to the waiter and its completion queued; the
    // cancellation comes before the waiter resumes. The wait still ends as
    // a cancelled one, and the item stays first in line.
    asio::io_context io;
    auto [g, a] = yeni<int>(4);
    asio::cancellation_signal s;
    Sonuc r;
    alma_baslat(io, a, s, r);
    bosalt(io);
    ASSERT_FALSE(r.bitti);
    EXPECT_TRUE(g.dene_gonder(5));
    EXPECT_TRUE(g.dene_gonder(6));
    s.emit(asio::cancellation_type::terminal);
    bosalt(io);
    EXPECT_TRUE(r.bitti);
    EXPECT_EQ(r.hata, asio::error::operation_aborted);
    EXPECT_EQ(r.deger, std::nullopt);
    EXPECT_EQ(a.dene_al(), 5);
    EXPECT_EQ(a.dene_al(), 6);
}

TEST(KanalAsenkron, SureDolarkenEleGecenOgeKaybolmaz) {
    // The item comes from a timer due before the receive's limit. Both fall
    // due while this thread keeps the context from running, so both
    // complete in one pass, the sender's first: the item is handed to the
    // waiting receive, and the limit's completion runs before the receive's.
    // The item is then either the result or still in the channel.
    asio::io_context io;
    auto [g, a] = yeni<int>(4);
    const auto bas = std::chrono::steady_clock::now();
    asio::steady_timer gonderici(io, bas + 200ms);
    gonderici.async_wait([&, g2 = g](std::error_code e) {
        EXPECT_FALSE(e);
        EXPECT_TRUE(g2.dene_gonder(7));
    });
    std::optional<std::optional<int>> sonuc;
    bool bitti = false;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            sonuc = co_await bekleme::en_fazla(300ms, a.async_al());
            bitti = true;
        },
        asio::detached);
    bosalt(io);  // the receive waits, and both timers run
    std::this_thread::sleep_until(bas + 600ms);
    io.restart();
    io.run_for(30s);
    ASSERT_TRUE(bitti);
    if (sonuc) {
        EXPECT_EQ(*sonuc, std::optional<int>(7));
    } else {
        EXPECT_EQ(a.dene_al(), 7) << "süre dolarken alınan öğe kayboldu";
    }
}

TEST(KanalAsenkron, IkiBekleyenVarisSirasiylaHizmetAlirKapanistaIkisiDeBiter) {
    asio::io_context io;
    auto [g, a] = yeni<int>(0);
    asio::cancellation_signal s[4];
    Sonuc r[4];
    for (int i = 0; i < 4; ++i) alma_baslat(io, a, s[i], r[i]);
    bosalt(io);
    EXPECT_TRUE(g.dene_gonder(10));
    EXPECT_TRUE(g.gonder(11));
    bosalt(io);
    EXPECT_EQ(r[0].deger, 10);
    EXPECT_EQ(r[1].deger, 11);
    EXPECT_FALSE(r[2].bitti);
    { auto giden = std::move(g); }  // the last sender closes the channel
    bosalt(io);
    for (int i : {2, 3}) {
        EXPECT_TRUE(r[i].bitti);
        EXPECT_FALSE(r[i].hata);
        EXPECT_EQ(r[i].deger, std::nullopt);
    }
}

TEST(KanalAsenkron, GonderimDoluykenSirayaGirerIptalEdilenGonderimKoyulmaz) {
    asio::io_context io;
    auto [g, a] = yeni<int>(1);
    ASSERT_TRUE(g.dene_gonder(1));
    std::vector<std::pair<int, bool>> bitenler;
    asio::cancellation_signal iptal;
    std::error_code iptal_hatasi;
    auto gonder = [&](int v) -> asio::awaitable<void> {
        bitenler.emplace_back(v, co_await g.async_gonder(v));
    };
    asio::co_spawn(io, gonder(2), asio::detached);
    asio::co_spawn(io, gonder(3),
                   asio::bind_cancellation_slot(iptal.slot(), [&](std::exception_ptr e) {
                       try {
                           if (e) std::rethrow_exception(e);
                       } catch (const asio::system_error& h) {
                           iptal_hatasi = h.code();
                       }
                   }));
    asio::co_spawn(io, gonder(4), asio::detached);
    bosalt(io);
    EXPECT_TRUE(bitenler.empty()) << "yuva dolu: gönderenler bekler";
    EXPECT_FALSE(g.dene_gonder(9)) << "bekleyenlerin önüne geçilmez";
    iptal.emit(asio::cancellation_type::terminal);
    bosalt(io);
    EXPECT_EQ(iptal_hatasi, asio::error::operation_aborted);
    std::vector<int> alinan;
    for (int i = 0; i < 3; ++i) {
        if (auto v = a.dene_al()) alinan.push_back(*v);
        bosalt(io);
    }
    EXPECT_EQ(alinan, (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(bitenler, (std::vector<std::pair<int, bool>>{{2, true}, {4, true}}));
    // With the receiver gone a waiting sender learns it.
    ASSERT_TRUE(g.dene_gonder(5));
    asio::co_spawn(io, gonder(6), asio::detached);
    bosalt(io);
    { auto giden = std::move(a); }
    bosalt(io);
    EXPECT_EQ(bitenler.back(), (std::pair<int, bool>{6, false}));
}

TEST(KanalAsenkron, TasinabilirOgelerVeCokIsParcacigindaKayipsizAkis) {
    // Move-only items, several async senders and receivers on a runtime with
    // four threads, a capacity of 2: every item arrives exactly once.
    constexpr int gonderen_sayisi = 4, alici_sayisi = 3, adet = 500;
    asio::io_context io;
    auto [g, a] = yeni<std::unique_ptr<int>>(2);
    auto alici = std::make_shared<Alici<std::unique_ptr<int>>>(std::move(a));
    std::mutex kilit;
    std::vector<int> alinan;
    for (int k = 0; k < gonderen_sayisi; ++k) {
        asio::co_spawn(
            io,
            [k, g2 = g]() mutable -> asio::awaitable<void> {
                for (int i = 0; i < adet; ++i) {
                    auto gonderim = g2.async_gonder(std::make_unique<int>(k * adet + i));
                    EXPECT_TRUE(co_await std::move(gonderim));
                }
            },
            asio::detached);
    }
    { auto giden = std::move(g); }
    for (int k = 0; k < alici_sayisi; ++k) {
        asio::co_spawn(
            io,
            [&, alici]() -> asio::awaitable<void> {
                while (auto v = co_await alici->async_al()) {
                    std::lock_guard l(kilit);
                    alinan.push_back(**v);
                }
            },
            asio::detached);
    }
    std::vector<std::thread> isciler;
    for (int i = 0; i < 4; ++i) isciler.emplace_back([&] { io.run(); });
    for (auto& t : isciler) t.join();
    std::sort(alinan.begin(), alinan.end());
    ASSERT_EQ(alinan.size(), std::size_t{gonderen_sayisi * adet});
    for (int i = 0; i < gonderen_sayisi * adet; ++i) EXPECT_EQ(alinan[i], i);
}

// A task's frame that records its end.
struct Iz {
    std::atomic<bool>& bitti;
    ~Iz() { bitti = true; }
};

asio::awaitable<void> alan_gorev(Alici<int> a, std::atomic<int>& alinan, std::atomic<bool>& bitti) {
    Iz iz{bitti};
    // (GCC 12 miscompiles a co_await in a loop condition: kept in the body.)
    for (;;) {
        auto v = co_await a.async_al();
        if (!v) co_return;
        ++alinan;
    }
}

// A runtime that goes while its task waits on a channel whose sending end a
// thread keeps (a capture thread feeding a session, say): the task ends with
// the runtime, as Asio's own pending operations do, and the thread's next
// send finds the receiver gone instead of resuming a task in a runtime that
// no longer exists.
TEST(KanalAsenkron, CalismaOrtamiGidinceBekleyenGorevBiter) {
    auto [g, a] = yeni<int>(1);
    std::atomic<int> alinan{0};
    std::atomic<bool> bitti{false};
    {
        asio::io_context io;
        asio::co_spawn(io, alan_gorev(std::move(a), alinan, bitti), asio::detached);
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(g.gonder(i));
            io.poll();
        }
        EXPECT_EQ(alinan, 3);
        EXPECT_FALSE(bitti);
    }
    EXPECT_TRUE(bitti);
    std::thread([g = std::move(g)] { EXPECT_FALSE(g.gonder(4)); }).join();

    // The same while the thread sends without pause and the runtime's
    // worker stops and goes under it.
    for (int tur = 0; tur < 20; ++tur) {
        auto [g2, a2] = yeni<int>(1);
        std::atomic<bool> bitti2{false};
        std::atomic<int> alinan2{0};
        auto io = std::make_unique<asio::io_context>();
        asio::co_spawn(*io, alan_gorev(std::move(a2), alinan2, bitti2), asio::detached);
        std::thread isci([&io] { io->run(); });
        std::thread uretici([g2 = std::move(g2)] {
            for (int i = 0; g2.gonder(i); ++i) {
            }
        });
        while (alinan2 < 10) std::this_thread::yield();
        io->stop();
        isci.join();
        io.reset();
        uretici.join();  // ends once the task's end dropped the receiver
        EXPECT_TRUE(bitti2);
    }
}

}  // namespace
}  // namespace cekirdek::kanal
