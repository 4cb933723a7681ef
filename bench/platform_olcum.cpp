// Screen capture on X11 against a private 1920 x 1080 Xvfb: the cost of one
// frame, and the capture thread's processor use at 30 frames per second with
// an idle and with a busy screen.
#include <benchmark/benchmark.h>
#include <time.h>

// Xlib after the benchmark header: Xlib defines macros such as None and Bool.
// clang-format off
#include <X11/Xlib.h>
// clang-format on

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/x11.h"
#include "platform/x11_yakalayici.h"
#include "xvfb.h"

namespace {

using namespace std::chrono_literals;

constexpr unsigned genislik = 1920;
constexpr unsigned yukseklik = 1080;
// How long one iteration of the processor-use measurements runs.
constexpr auto olcum_suresi = 1s;

// One Xvfb for the whole run, started on first use.
platform::sinama::XvfbSunucusu& sunucu() {
    static platform::sinama::XvfbSunucusu xvfb(genislik, yukseklik);
    return xvfb;
}

double is_parcacigi_islemci_suresi() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Another client that keeps drawing, as a busy desktop would: a moving block
// of changing colour over the screen, until it is dropped.
class MesgulEkran {
  public:
    explicit MesgulEkran(const std::string& ad)
        : is_parcacigi_([this, ad] {
              platform::x11::Baglanti baglanti(ad);
              Display* d = baglanti.ham();
              GC gc = XCreateGC(d, baglanti.kok(), 0, nullptr);
              for (unsigned long i = 0; !dur_.load(); ++i) {
                  XSetForeground(d, gc, (i * 2654435761u) & 0xFFFFFF);
                  XFillRectangle(d, baglanti.kok(), gc, static_cast<int>((i * 37) % 1600),
                                 static_cast<int>((i * 17) % 800), 320, 280);
                  XSync(d, False);
              }
              XFreeGC(d, gc);
          }) {}
    ~MesgulEkran() {
        dur_.store(true);
        is_parcacigi_.join();
    }

  private:
    std::atomic<bool> dur_{false};
    std::thread is_parcacigi_;
};

// One frame of a 1920 x 1080 monitor that changed: read through shared memory,
// copied out and given its cursor. No pacing, so only the work is measured.
void BM_KareAl(benchmark::State& durum) {
    platform::x11::Baglanti cizici(sunucu().ad());
    Display* d = cizici.ham();
    GC gc = XCreateGC(d, cizici.kok(), 0, nullptr);
    platform::X11Yakalayici yakalayici(sunucu().ad(), 0ns);
    unsigned long renk = 0;
    for (auto _ : durum) {
        durum.PauseTiming();
        XSetForeground(d, gc, ++renk & 0xFFFFFF);
        XFillRectangle(d, cizici.kok(), gc, 0, 0, 64, 64);
        XSync(d, False);
        durum.ResumeTiming();
        auto kare = yakalayici.yakala(1s);
        if (!kare) durum.SkipWithError("kare gelmedi");
        benchmark::DoNotOptimize(kare);
    }
    XFreeGC(d, gc);
    durum.SetBytesProcessed(durum.iterations() * int64_t{genislik} * yukseklik * 4);
}
BENCHMARK(BM_KareAl)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same frame seen in the shared-memory picture (as the tile loop takes
// it), with no copy of the screen: beside BM_KareAl.
void BM_KareBak(benchmark::State& durum) {
    platform::x11::Baglanti cizici(sunucu().ad());
    Display* d = cizici.ham();
    GC gc = XCreateGC(d, cizici.kok(), 0, nullptr);
    platform::X11Yakalayici yakalayici(sunucu().ad(), 0ns);
    unsigned long renk = 0;
    uint32_t toplam = 0;
    for (auto _ : durum) {
        durum.PauseTiming();
        XSetForeground(d, gc, ++renk & 0xFFFFFF);
        XFillRectangle(d, cizici.kok(), gc, 0, 0, 64, 64);
        XSync(d, False);
        durum.ResumeTiming();
        const bool geldi = yakalayici.yakala_bak(
            1s, [&](const cekirdek::yakalama::EkranGorunumu& g) { toplam += g.pikseller[0]; });
        if (!geldi) durum.SkipWithError("kare gelmedi");
    }
    benchmark::DoNotOptimize(toplam);
    XFreeGC(d, gc);
    durum.SetBytesProcessed(durum.iterations() * int64_t{genislik} * yukseklik * 4);
}
BENCHMARK(BM_KareBak)->Unit(benchmark::kMillisecond)->UseRealTime();

// The capture loop as the host runs it (at most 30 frames per second) for one
// second: frames taken and the capture thread's processor share.
void islemci_olc(benchmark::State& durum, bool mesgul) {
    platform::X11Yakalayici yakalayici(sunucu().ad());
    std::unique_ptr<MesgulEkran> cizici;
    // The first frame after set-up is not part of the steady state.
    if (!yakalayici.yakala(1s)) durum.SkipWithError("ilk kare gelmedi");
    if (mesgul) cizici = std::make_unique<MesgulEkran>(sunucu().ad());
    double kareler = 0, islemci = 0, sure = 0;
    for (auto _ : durum) {
        const double islemci_basi = is_parcacigi_islemci_suresi();
        const auto basla = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - basla < olcum_suresi) {
            if (yakalayici.yakala(platform::kare_araligi)) ++kareler;
        }
        islemci += is_parcacigi_islemci_suresi() - islemci_basi;
        sure += std::chrono::duration<double>(std::chrono::steady_clock::now() - basla).count();
    }
    durum.counters["kare_saniye"] = kareler / sure;
    durum.counters["islemci_yuzde"] = 100.0 * islemci / sure;
}

void BM_Islemci30Bosta(benchmark::State& durum) {
    islemci_olc(durum, false);
}
void BM_Islemci30Mesgul(benchmark::State& durum) {
    islemci_olc(durum, true);
}
BENCHMARK(BM_Islemci30Bosta)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Islemci30Mesgul)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
