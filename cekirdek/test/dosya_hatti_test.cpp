// etiket: dosya
// The line under the file transfer: every byte reaches both consumers once
// and in order, whatever the sizes, with the stages on several threads and
// either consumer the slower one (a buffer refilled while one of them still
// reads it shows up as wrong bytes); neither consumer waits for the other;
// a stage that fails stops the others and its error comes out once all
// have ended.
#include "cekirdek/dosya_hatti.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cekirdek/dosya_esitleme.h"

namespace {

using namespace cekirdek::dosya;

uint8_t bayt(uint64_t i) {
    return static_cast<uint8_t>((i * 2654435761u) >> 13);
}

// One line run on a four-thread runtime, the first consumer on a pool: the
// source gives `toplam` bytes in pieces of varying size, and throws at
// `kaynak_hatasi` bytes when set; the first consumer throws at the chunk
// numbered `ara_hatasi` when set; the second at `son_hatasi`. Each
// consumer pauses now and then (at different chunks), so each is at times
// several buffers behind the other. With `ara_sonu_bekler`, the first
// consumer does not return from the first chunk until the second has taken
// it, which only a line whose consumers are independent can finish.
struct Kosu {
    uint64_t toplam = 0;
    std::size_t boy = 0;
    std::optional<uint64_t> kaynak_hatasi, ara_hatasi, son_hatasi;
    bool ara_sonu_bekler = false;

    std::vector<uint8_t> ara_gordu, son_gordu;
    std::string hata;

    void calistir() {
        asio::io_context io;
        auto is = asio::make_work_guard(io);
        asio::thread_pool havuz(2);
        std::vector<std::thread> iplikler;
        for (int i = 0; i < 4; ++i) iplikler.emplace_back([&] { io.run(); });

        uint64_t verilen = 0, ara_parca = 0, son_parca = 0;
        std::mutex m;  // the vectors are read by the test thread afterwards
        std::promise<void> son_aldi;
        auto son_aldi_f = son_aldi.get_future().share();
        auto kaynak = [&](std::span<uint8_t> b) -> asio::awaitable<std::size_t> {
            if (kaynak_hatasi && verilen >= *kaynak_hatasi) throw std::runtime_error("kaynak");
            // Short fills too: a third of the room, at least one byte.
            std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(
                toplam - verilen, verilen % 3 == 0 ? b.size() : b.size() / 3 + 1));
            for (std::size_t i = 0; i < n; ++i) b[i] = bayt(verilen + i);
            verilen += n;
            co_return n;
        };
        auto ara = [&](std::span<const uint8_t> b) -> asio::awaitable<void> {
            co_await engelli(havuz.get_executor(), [&] {
                if (ara_sonu_bekler && ara_parca == 0 &&
                    son_aldi_f.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
                    throw std::runtime_error("ikinci tüketici birinciyi bekledi");
                if (ara_parca % 5 == 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (ara_hatasi && ara_parca == *ara_hatasi) throw std::runtime_error("ara");
                ++ara_parca;
                std::lock_guard k(m);
                ara_gordu.insert(ara_gordu.end(), b.begin(), b.end());
            });
        };
        auto son = [&](std::span<const uint8_t> b) -> asio::awaitable<void> {
            // A short wait now and then lets the others run ahead and fill
            // every buffer.
            if (son_parca % 4 == 1) {
                asio::steady_timer t(co_await asio::this_coro::executor,
                                     std::chrono::milliseconds(2));
                co_await t.async_wait(asio::use_awaitable);
            }
            if (son_hatasi && son_parca == *son_hatasi) throw std::runtime_error("son");
            {
                std::lock_guard k(m);
                son_gordu.insert(son_gordu.end(), b.begin(), b.end());
            }
            if (son_parca++ == 0 && ara_sonu_bekler) son_aldi.set_value();
        };
        auto f = asio::co_spawn(
            io, [&]() -> asio::awaitable<void> { co_await hat(toplam, boy, kaynak, ara, son); },
            asio::use_future);
        try {
            f.get();
        } catch (const std::exception& e) {
            hata = e.what();
        }
        is.reset();
        for (auto& t : iplikler) t.join();
    }
};

std::vector<uint8_t> beklenen(uint64_t n) {
    std::vector<uint8_t> v(n);
    for (uint64_t i = 0; i < n; ++i) v[i] = bayt(i);
    return v;
}

TEST(Hat, HerBaytIkiAsamadaBirKezSirayla) {
    const std::size_t boy = 4096;
    for (uint64_t toplam : {uint64_t{0}, uint64_t{1}, uint64_t{boy - 1}, uint64_t{boy},
                            uint64_t{boy + 1}, uint64_t{37 * boy + 123}}) {
        SCOPED_TRACE(toplam);
        Kosu k{.toplam = toplam, .boy = boy};
        k.calistir();
        EXPECT_EQ(k.hata, "");
        EXPECT_EQ(k.ara_gordu, beklenen(toplam));
        EXPECT_EQ(k.son_gordu, beklenen(toplam));
    }
}

TEST(Hat, TuketicilerBirbiriniBeklemez) {
    const std::size_t boy = 4096;
    const uint64_t toplam = 20 * boy + 7;
    Kosu k{.toplam = toplam, .boy = boy, .ara_sonu_bekler = true};
    k.calistir();
    EXPECT_EQ(k.hata, "");
    EXPECT_EQ(k.ara_gordu, beklenen(toplam));
    EXPECT_EQ(k.son_gordu, beklenen(toplam));
}

TEST(Hat, HataVerenAsamaHattiDurdurur) {
    const std::size_t boy = 1024;
    const uint64_t toplam = 200 * boy;
    struct Vaka {
        const char* ad;
        Kosu kosu;
    };
    std::vector<Vaka> vakalar = {
        {"kaynak", Kosu{.toplam = toplam, .boy = boy, .kaynak_hatasi = 50 * boy}},
        {"ara", Kosu{.toplam = toplam, .boy = boy, .ara_hatasi = 30}},
        {"son", Kosu{.toplam = toplam, .boy = boy, .son_hatasi = 30}},
        {"kaynak", Kosu{.toplam = toplam, .boy = boy, .kaynak_hatasi = 0}},
        {"ara", Kosu{.toplam = toplam, .boy = boy, .ara_hatasi = 0}},
        {"son", Kosu{.toplam = toplam, .boy = boy, .son_hatasi = 0}},
    };
    for (auto& v : vakalar) {
        SCOPED_TRACE(v.ad);
        v.kosu.calistir();
        EXPECT_EQ(v.kosu.hata, v.ad);
        // What each consumer took is a prefix of the data, and the line
        // stopped short of the end.
        auto hepsi = beklenen(toplam);
        ASSERT_LT(v.kosu.ara_gordu.size(), toplam);
        ASSERT_LT(v.kosu.son_gordu.size(), toplam);
        EXPECT_TRUE(std::equal(v.kosu.ara_gordu.begin(), v.kosu.ara_gordu.end(), hepsi.begin()));
        EXPECT_TRUE(std::equal(v.kosu.son_gordu.begin(), v.kosu.son_gordu.end(), hepsi.begin()));
    }
}

}  // namespace
