// Scaling throughput in output pixels per second ("piksel/s"), on 1 and 8
// threads.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "cekirdek/olcekleme.h"

namespace {

std::vector<std::uint32_t> ekran_benzeri(std::size_t genislik, std::size_t yukseklik) {
    // Flat areas with text-like noise, as a desktop has.
    std::mt19937 uretec(42);
    std::vector<std::uint32_t> p(genislik * yukseklik, 0x00F0F0F0);
    // Steps of 1 to 7 pixels, 4 on average, turn about a quarter of the pixels into noise. The
    // mask keeps the top byte zero as in the background, and the fixed seed repeats the image on
    // each run.
    for (std::size_t i = 0; i < p.size(); i += 1 + uretec() % 7) p[i] = uretec() & 0x00FFFFFF;
    return p;
}

void olcekle_olc(benchmark::State& durum, std::size_t sw, std::size_t sh, std::size_t dw,
                 std::size_t dh) {
    const auto kaynak = ekran_benzeri(sw, sh);
    const auto is_parcacigi = static_cast<std::size_t>(durum.range(0));
    for (auto _ : durum) {
        auto sonuc = cekirdek::olcekleme::olcekle(kaynak, sw, sh, dw, dh, is_parcacigi);
        benchmark::DoNotOptimize(sonuc.data());
    }
    // Counts output pixels, not input: 1440 by 810 gives 1,166,400 per iteration, 960 by 540 only
    // 518,400, though both read the same source size.
    durum.counters["piksel/s"] = benchmark::Counter(static_cast<double>(dw * dh),
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

void Kucult1080p075(benchmark::State& d) {
    olcekle_olc(d, 1920, 1080, 1440, 810);
}
void Kucult1080p050(benchmark::State& d) {
    olcekle_olc(d, 1920, 1080, 960, 540);
}
void Buyut720pTen1080p(benchmark::State& d) {
    olcekle_olc(d, 1280, 720, 1920, 1080);
}

// Wall time is needed for the 8-thread case: the default CPU time covers the calling thread and
// would leave out work done on others.
BENCHMARK(Kucult1080p075)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Kucult1080p050)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Buyut720pTen1080p)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
