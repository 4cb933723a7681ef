// The QUIC layer on loopback: one-stream bulk throughput beside a plain TCP
// copy of the same bytes (the ratio matters), datagram round-trip time and
// connection set-up time. Session settings throughout.
#include <benchmark/benchmark.h>

#include <asio.hpp>
#include <future>
#include <thread>
#include <vector>

#include "calistirici.h"
#include "cekirdek/tasima.h"

namespace {

using namespace cekirdek;

// Half the machine's threads (at least two) drive both ends.
struct Calistirici : quic::sinama::Calistirici {
    // hardware_concurrency() may return 0 when the count is unknown, and the lower bound covers
    // that too: 0 or 2 give 2 threads, 16 gives 8.
    Calistirici()
        : quic::sinama::Calistirici(std::max(2u, std::thread::hardware_concurrency() / 2)) {}
};

// Has to stay a whole multiple of yazma_parcasi: the send loops always write full chunks, so 256
// MiB goes out as 256 writes of 1 MiB. With a remainder they would send more than toplu_boy and
// the receivers' byte counts would no longer match.
constexpr std::size_t toplu_boy = 256u << 20;
constexpr std::size_t yazma_parcasi = 1u << 20;

// Both ends of one connection in one process: istemci and ic are the dialling side, sunucu and dis
// the accepting side.
struct Cift {
    quic::Uc sunucu;
    quic::Uc istemci;
    quic::Baglanti ic;
    quic::Baglanti dis;
};

Cift cift_kur(Calistirici& c) {
    Cift k;
    // Port 0 lets the system pick a free port; the client learns it from yerel_adres() below.
    k.sunucu = quic::Uc::bagla(c.ex(), {asio::ip::address_v4::loopback(), 0},
                               tasima::sunucu_ayari(tasima::oturum_alpn));
    k.istemci = tasima::istemci_ucu(c.ex(), tasima::oturum_alpn);
    c.calistir([&]() -> asio::awaitable<void> {
        k.ic = co_await tasima::baglan(k.istemci, k.sunucu.yerel_adres());
        k.dis = co_await k.sunucu.kabul();
        // Session settings hold a stranger to the pre-login limits (no
        // one-way stream at all); a session lifts them once the peer has
        // proved itself, and the measurement starts from there.
        k.dis.dogrulandi();
    }());
    return k;
}

void QuicTekAkis(benchmark::State& s) {
    Calistirici c;
    auto k = cift_kur(c);
    const std::vector<std::uint8_t> veri(yazma_parcasi, 0x5a);
    for (auto _ : s) {
        auto alici = [&]() -> asio::awaitable<std::size_t> {
            auto a = co_await k.dis.tek_yonlu_kabul();
            std::vector<std::uint8_t> t(yazma_parcasi);
            std::size_t n = 0;
            for (;;) {
                std::error_code e;
                // The error is redirected into e, so the end of the stream leaves the loop instead
                // of throwing and the count survives. Bytes are added before e is tested, so data
                // that arrives together with the error still counts.
                n += co_await a.async_read_some(asio::buffer(t),
                                                asio::redirect_error(asio::use_awaitable, e));
                if (e) break;
            }
            co_return n;
        };
        // Started before the sender so that both run at once. alici is a named lambda because its
        // coroutine reads the captures through it; it must live until alim.get() returns.
        auto alim = asio::co_spawn(c.ex(), alici(), asio::use_future);
        c.calistir([&]() -> asio::awaitable<void> {
            auto g = co_await k.ic.tek_yonlu_ac();
            for (std::size_t o = 0; o < toplu_boy; o += yazma_parcasi) {
                co_await asio::async_write(g, asio::buffer(veri), asio::use_awaitable);
            }
            // The receiver has no byte target and reads until its stream ends, so the stream must
            // be finished here.
            co_await g.bitir();
        }());
        // Waiting here keeps delivery of the last byte inside the timed iteration.
        if (alim.get() != toplu_boy) s.SkipWithError("eksik veri");
    }
    s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * toplu_boy));
}
// Wall-clock time, because the transfer runs on the pool's threads and the benchmark thread's own
// processor time would miss it.
BENCHMARK(QuicTekAkis)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void TcpKopya(benchmark::State& s) {
    Calistirici c;
    asio::ip::tcp::acceptor dinleyici(c.ex(), {asio::ip::address_v4::loopback(), 0});
    asio::ip::tcp::socket gonderen(c.ex());
    // Connecting before accept() does not deadlock: the kernel completes the handshake for a
    // listening socket.
    gonderen.connect(dinleyici.local_endpoint());
    auto alan = dinleyici.accept();
    const std::vector<std::uint8_t> veri(yazma_parcasi, 0x5a);
    for (auto _ : s) {
        auto alici = [&]() -> asio::awaitable<void> {
            std::vector<std::uint8_t> t(yazma_parcasi);
            std::size_t n = 0;
            // The one connection serves every iteration, so no end of stream marks a round; the
            // byte count does. A read error throws and resurfaces from alim.get().
            while (n < toplu_boy)
                n += co_await alan.async_read_some(asio::buffer(t), asio::use_awaitable);
        };
        auto alim = asio::co_spawn(c.ex(), alici(), asio::use_future);
        c.calistir([&]() -> asio::awaitable<void> {
            for (std::size_t o = 0; o < toplu_boy; o += yazma_parcasi) {
                co_await asio::async_write(gonderen, asio::buffer(veri), asio::use_awaitable);
            }
        }());
        alim.get();
    }
    s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * toplu_boy));
}
BENCHMARK(TcpKopya)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void DatagramGidisDonus(benchmark::State& s) {
    Calistirici c;
    auto k = cift_kur(c);
    // The loop has no exit of its own: it ends only when a datagram call throws, and
    // asio::detached drops that exception.
    auto yanki = [&]() -> asio::awaitable<void> {
        for (;;) {
            auto d = co_await k.dis.datagram_al();
            k.dis.datagram_gonder(d);
        }
    };
    asio::co_spawn(c.ex(), yanki(), asio::detached);
    const std::vector<std::uint8_t> d(1000, 1);
    for (auto _ : s) {
        c.calistir([&]() -> asio::awaitable<void> {
            // One datagram is in flight at a time, so an iteration is one full round trip.
            k.ic.datagram_gonder(d);
            co_await k.ic.datagram_al();
        }());
    }
    k.ic.kapat(0, "");
}
BENCHMARK(DatagramGidisDonus)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BaglantiKurulumu(benchmark::State& s) {
    Calistirici c;
    auto sunucu = quic::Uc::bagla(c.ex(), {asio::ip::address_v4::loopback(), 0},
                                  tasima::sunucu_ayari(tasima::oturum_alpn));
    auto istemci = tasima::istemci_ucu(c.ex(), tasima::oturum_alpn);
    // Both endpoints are created outside the loop, so an iteration times connecting, accepting and
    // closing, not socket set-up.
    for (auto _ : s) {
        c.calistir([&]() -> asio::awaitable<void> {
            auto b = co_await tasima::baglan(istemci, sunucu.yerel_adres());
            auto d = co_await sunucu.kabul();
            b.kapat(0, "");
        }());
    }
}
BENCHMARK(BaglantiKurulumu)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
