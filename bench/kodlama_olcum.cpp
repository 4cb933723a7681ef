// Colour conversions in pixels per second ("piksel/s") and H.264 encoding and
// decoding of 1080p screen content in time per frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "cekirdek/kodlama.h"
#include "cekirdek/yakalama.h"

namespace {

using cekirdek::kodlama::Cozucu;
using cekirdek::kodlama::Kodlayici;
using cekirdek::yakalama::Ekran;

constexpr std::uint32_t genislik = 1920;
constexpr std::uint32_t yukseklik = 1080;
constexpr int kare_sayisi = 30;  // one second of screen content at 30 fps

// Fills from (x0, y0) up to but not including (x1, y1). Clipping to the right and bottom edges
// keeps an oversized rectangle inside the buffer, and one that starts past an edge draws nothing.
void dikdortgen(Ekran& e, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1,
                std::uint32_t bgr) {
    for (std::uint32_t y = y0; y < std::min(y1, e.yukseklik); ++y) {
        for (std::uint32_t x = x0; x < std::min(x1, e.genislik); ++x) {
            // Rows are packed without padding, 4 bytes a pixel, and the colour's low byte goes
            // first: 0x3A5F7F is stored as 7F 5F 3A FF.
            std::uint8_t* p = e.pikseller.data() + (std::size_t{y} * e.genislik + x) * 4;
            p[0] = bgr & 0xFF;
            p[1] = (bgr >> 8) & 0xFF;
            p[2] = (bgr >> 16) & 0xFF;
            p[3] = 0xFF;
        }
    }
}

// A desktop with a text window in which one more "word" is typed per frame and
// a second window that scrolls by one text line every tenth frame.
std::vector<Ekran> ekran_icerigi() {
    std::vector<Ekran> kareler;
    for (int n = 0; n < kare_sayisi; ++n) {
        Ekran e{std::vector<std::uint8_t>(std::size_t{genislik} * yukseklik * 4), genislik,
                yukseklik};
        dikdortgen(e, 0, 0, genislik, yukseklik, 0x3A5F7F);
        dikdortgen(e, 100, 80, 1000, 1000, 0xFFFFFF);
        dikdortgen(e, 100, 80, 1000, 104, 0x2B2B2B);
        dikdortgen(e, 1050, 120, 1850, 950, 0xF4F4F4);
        // Seeding afresh with the same value repeats the word widths in each frame, so this window
        // changes only by the added word. A generator kept across frames would reshuffle the whole
        // text.
        std::mt19937 uretec(3);
        int kelime = 0;
        for (std::uint32_t y = 120; y + 12 < 1000; y += 18) {
            for (std::uint32_t x = 116; x + 60 < 1000;) {
                const std::uint32_t uzunluk = 12 + uretec() % 48;
                // Hidden words are counted too, as x must still advance past them. Frame 0 shows
                // words 0 to 599, frame 29 shows 0 to 628.
                if (kelime++ < 600 + n) dikdortgen(e, x, y, x + uzunluk, y + 11, 0x141414);
                x += uzunluk + 7;
            }
        }
        // The integer division comes first: frames 0 to 9 give 0, 10 to 19 give 18 and 20 to 29
        // give 36.
        const std::uint32_t kayma = static_cast<std::uint32_t>(n / 10) * 18;
        std::mt19937 ikinci(11);
        for (std::uint32_t y = 130; y + 12 < 950 + kayma; y += 18) {
            for (std::uint32_t x = 1066; x + 60 < 1850;) {
                const std::uint32_t uzunluk = 10 + ikinci() % 40;
                // Lines scrolled off the top are not drawn but still use up random numbers, so the
                // lines below keep their words. With a shift of 18 the line at y = 148 lands at
                // 130.
                if (y >= 130 + kayma)
                    dikdortgen(e, x, y - kayma, x + uzunluk, y - kayma + 11, 0x7A2020);
                x += uzunluk + 6;
            }
        }
        kareler.push_back(std::move(e));
    }
    return kareler;
}

const std::vector<Ekran>& kareler() {
    // Built on the first call and kept until exit, about 249 MB of pixels. The benchmarks make
    // that call before their timing loops, so the drawing is not measured.
    static const std::vector<Ekran> k = ekran_icerigi();
    return k;
}

void BgradanI420ye(benchmark::State& durum) {
    const Ekran& e = kareler()[0];
    std::vector<std::uint8_t> i420;
    for (auto _ : durum) {
        cekirdek::kodlama::bgradan_i420ye(e.pikseller, e.genislik, e.yukseklik, i420);
        benchmark::DoNotOptimize(i420.data());
    }
    durum.counters["piksel/s"] = benchmark::Counter(double(genislik) * yukseklik,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

void I420denRgbye(benchmark::State& durum) {
    std::vector<std::uint8_t> i420;
    cekirdek::kodlama::bgradan_i420ye(kareler()[0].pikseller, genislik, yukseklik, i420);
    // The planes lie one after another in i420: luma takes 2,073,600 bytes, the first chroma plane
    // starts there and the second at 2,592,000, each 960 by 540. i420 must not be resized while g
    // is in use.
    const cekirdek::kodlama::I420Goruntu g{i420.data(),
                                           i420.data() + std::size_t{genislik} * yukseklik,
                                           i420.data() + std::size_t{genislik} * yukseklik * 5 / 4,
                                           genislik,
                                           genislik / 2,
                                           genislik,
                                           yukseklik};
    std::vector<std::uint32_t> rgb;
    for (auto _ : durum) {
        cekirdek::kodlama::i420den_rgbye(g, rgb);
        benchmark::DoNotOptimize(rgb.data());
    }
    durum.counters["piksel/s"] = benchmark::Counter(double(genislik) * yukseklik,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

// Arguments: kbit/s, frame skipping allowed (1) or not (0).
void Kodla1080p(benchmark::State& durum) {
    const auto kbit = static_cast<std::uint32_t>(durum.range(0));
    auto kodlayici = Kodlayici::yeni(durum.range(1) != 0);
    kodlayici.kodla(kareler()[0], kbit, 30, false);  // the key frame is not what we measure
    std::size_t i = 1;
    double bayt = 0;
    double atlanan = 0;
    for (auto _ : durum) {
        // After frame 29 the index wraps to frame 0, where the added words vanish and the scroll
        // jumps back. That larger change is part of the average.
        const auto sonuc = kodlayici.kodla(kareler()[i++ % kare_sayisi], kbit, 30, false);
        bayt += double(sonuc.veri.size());
        atlanan += sonuc.veri.empty() ? 1 : 0;
    }
    // Skipped frames count as zero bytes here: outputs of 9000, 0 and 9000 bytes give 6000 for
    // "bayt/kare" and 0.33 for "atlanan".
    durum.counters["bayt/kare"] = benchmark::Counter(bayt, benchmark::Counter::kAvgIterations);
    durum.counters["atlanan"] = benchmark::Counter(atlanan, benchmark::Counter::kAvgIterations);
}

void AnahtarKareKodla1080p(benchmark::State& durum) {
    auto kodlayici = Kodlayici::yeni(false);
    kodlayici.kodla(kareler()[0], 8000, 30, false);
    for (auto _ : durum) {
        benchmark::DoNotOptimize(kodlayici.kodla(kareler()[0], 8000, 30, true).veri.data());
    }
}

void Coz1080p(benchmark::State& durum) {
    const auto kbit = static_cast<std::uint32_t>(durum.range(0));
    auto kodlayici = Kodlayici::yeni(false);
    std::vector<std::vector<std::uint8_t>> paketler;
    // One encoder makes the whole sequence before timing starts, so the packets must be decoded in
    // this order, each building on those before it.
    for (const auto& e : kareler()) paketler.push_back(kodlayici.kodla(e, kbit, 30, false).veri);
    auto cozucu = Cozucu::yeni();
    std::size_t i = 0;
    for (auto _ : durum) {
        if (i == paketler.size()) {  // start the sequence again from its key frame
            durum.PauseTiming();
            // A fresh decoder carries no pictures over from the end of the last pass. Replacing it
            // happens with the clock stopped, once per 30 packets.
            cozucu = Cozucu::yeni();
            i = 0;
            durum.ResumeTiming();
        }
        benchmark::DoNotOptimize(cozucu.coz(paketler[i++]));
    }
}

BENCHMARK(BgradanI420ye)->Unit(benchmark::kMillisecond);
BENCHMARK(I420denRgbye)->Unit(benchmark::kMillisecond);
BENCHMARK(Kodla1080p)
    ->ArgsProduct({{1500, 4000, 8000}, {0, 1}})
    ->ArgNames({"kbit", "atlama"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(AnahtarKareKodla1080p)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Coz1080p)->Arg(1500)->Arg(8000)->ArgName("kbit")->Unit(benchmark::kMillisecond);

}  // namespace
