// The cost of one password exchange, host with two slots (temporary and
// unset permanent) and the connecting side, both on this thread.
#include <benchmark/benchmark.h>

#include <asio.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cekirdek/pake.h"

namespace {

using namespace cekirdek;

const std::vector<std::optional<std::string>> yuvalar{"k7mq2x", std::nullopt};
const pake::KanalBaglama baglama{1, 2, 3};

// The computation alone: every SPAKE2 start and finish and the
// confirmations, with no stream in between.
void BM_SifreAlisverisiHesap(benchmark::State& durum) {
    for (auto _ : durum) {
        pake::BaglananDurumu baglanan("k7mq2x");
        pake::HostDurumu host(yuvalar);
        host.bitir(baglanan.mesaj());
        const auto onaylar = baglanan.onaylar(host.mesajlar(), baglama);
        const auto eslesme = host.eslestir(onaylar, baglama);
        const pake::Onay yanit = pake::HostDurumu::yanit(eslesme, baglama);
        auto sonuc = baglanan.eslestir(std::span(&yanit, 1), baglama);
        if (!sonuc) durum.SkipWithError("eşleşme yok");
        benchmark::DoNotOptimize(sonuc);
    }
}
BENCHMARK(BM_SifreAlisverisiHesap)->Unit(benchmark::kMicrosecond);

// The two steps that the exchange repeats per slot.
void BM_Spake2Baslat(benchmark::State& durum) {
    for (auto _ : durum) {
        pake::Spake2 ornek = pake::Spake2::yeni("k7mq2x", "movrapk:");
        benchmark::DoNotOptimize(ornek.mesaj());
    }
}
BENCHMARK(BM_Spake2Baslat)->Unit(benchmark::kMicrosecond);

void BM_Spake2Bitir(benchmark::State& durum) {
    const pake::Spake2 a = pake::Spake2::yeni("k7mq2x", "movrapk:");
    const pake::Spake2 b = pake::Spake2::yeni("k7mq2x", "movrapk:");
    for (auto _ : durum) benchmark::DoNotOptimize(a.bitir(b.mesaj()));
}
BENCHMARK(BM_Spake2Bitir)->Unit(benchmark::kMicrosecond);

// The full exchange over a local socket pair, framing and encoding included.
void BM_SifreAlisverisiAkis(benchmark::State& durum) {
    asio::io_context io;
    asio::local::stream_protocol::socket host(io), baglanan(io);
    asio::local::connect_pair(host, baglanan);
    for (auto _ : durum) {
        bool eslesti = false;
        asio::co_spawn(io, pake::host_taraf(host, yuvalar, baglama), asio::detached);
        asio::co_spawn(io, pake::baglanan_taraf(baglanan, "k7mq2x", baglama),
                       [&](std::exception_ptr e, pake::Eslesme) { eslesti = !e; });
        io.restart();
        io.run();
        if (!eslesti) durum.SkipWithError("eşleşme yok");
    }
}
BENCHMARK(BM_SifreAlisverisiAkis)->Unit(benchmark::kMicrosecond);

}  // namespace
