// The cost of one wait on the core's channels, the hand-off every session
// task makes per frame, per input event and per control message: two tasks
// on one runtime pass an item back and forth over two channels (each trip
// is a wait, a wake and a resume per channel), and a thread feeds a task
// (the capture thread's hand-off). Yardstick in the same run: the same
// ping-pong as bare posts to the runtime, with no waiting room at all.
#include <benchmark/benchmark.h>

#include <asio.hpp>
#include <thread>

#include "cekirdek/kanal.h"

namespace {

using cekirdek::kanal::Alici;
using cekirdek::kanal::Gonderen;

constexpr int tur = 10'000;

// (GCC 12 miscompiles a co_await in a loop condition: kept in the body.)
asio::awaitable<void> yansit(Alici<int> gelen, Gonderen<int> giden) {
    for (;;) {
        auto v = co_await gelen.async_al();
        if (!v) co_return;
        const bool gitti = co_await giden.async_gonder(*v);
        if (!gitti) co_return;
    }
}

asio::awaitable<void> baslat(Gonderen<int> giden, Alici<int> gelen) {
    for (int i = 0; i < tur; ++i) {
        co_await giden.async_gonder(i);
        co_await gelen.async_al();
    }
}

void KanalGidipGelme(benchmark::State& durum) {
    for (auto _ : durum) {
        asio::io_context io;
        auto [g1, a1] = cekirdek::kanal::yeni<int>(1);
        auto [g2, a2] = cekirdek::kanal::yeni<int>(1);
        asio::co_spawn(io, yansit(std::move(a1), std::move(g2)), asio::detached);
        asio::co_spawn(io, baslat(std::move(g1), std::move(a2)), asio::detached);
        io.run();
    }
    durum.SetItemsProcessed(durum.iterations() * tur);
}
BENCHMARK(KanalGidipGelme)->Unit(benchmark::kMillisecond);

// The yardstick: the same number of trips as posts, each handler posting
// the next.
void YalinPostGidipGelme(benchmark::State& durum) {
    for (auto _ : durum) {
        asio::io_context io;
        int kalan = 2 * tur;
        std::function<void()> adim = [&] {
            if (--kalan > 0) asio::post(io, adim);
        };
        asio::post(io, adim);
        io.run();
    }
    durum.SetItemsProcessed(durum.iterations() * tur);
}
BENCHMARK(YalinPostGidipGelme)->Unit(benchmark::kMillisecond);

asio::awaitable<void> tuket(Alici<int> a) {
    for (;;) {
        auto v = co_await a.async_al();
        if (!v) co_return;
    }
}

void IsParcacigindanGoreve(benchmark::State& durum) {
    for (auto _ : durum) {
        asio::io_context io;
        auto [g, a] = cekirdek::kanal::yeni<int>(4);
        asio::co_spawn(io, tuket(std::move(a)), asio::detached);
        std::thread isci([&io] { io.run(); });
        for (int i = 0; i < tur; ++i) g.gonder(i);
        { auto son = std::move(g); }
        isci.join();
    }
    durum.SetItemsProcessed(durum.iterations() * tur);
}
BENCHMARK(IsParcacigindanGoreve)->Unit(benchmark::kMillisecond);

}  // namespace
