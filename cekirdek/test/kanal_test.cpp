#include "cekirdek/kanal.h"

#include <gtest/gtest.h>

#include <thread>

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

}  // namespace
}  // namespace cekirdek::kanal
