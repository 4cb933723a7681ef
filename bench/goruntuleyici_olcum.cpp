// Cost of one viewer redraw of the software-drawn parts at 1920 × 1080: the
// toolbar and an open file panel with a full page of entries, beside the
// yardstick of clearing and copying the same frame (what every redraw
// does anyway).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "goruntuleyici/arac_cubugu.h"
#include "goruntuleyici/dosya_paneli.h"

namespace {

using namespace movra_connect;

constexpr std::size_t genislik = 1920, yukseklik = 1080;
constexpr uint32_t zemin = 0x14171F;

std::vector<cekirdek::dosya::DizinOgesi> ogeler() {
    std::vector<cekirdek::dosya::DizinOgesi> v;
    for (int i = 0; i < 200; ++i) {
        bool dizin = i < 12;
        std::string ad =
            dizin
                ? "Klasör " + std::to_string(i)
                : "belge-" + std::to_string(i) +
                      (i % 7 == 0 ? "-çok uzun bir ad ki satıra sığmaz ve kısaltılması gerekir.pdf"
                                  : ".txt");
        v.push_back({ad, dizin, static_cast<uint64_t>(i) * 123'457, 1'700'000'000u + i * 3600u});
    }
    return v;
}

struct Sahne {
    std::vector<uint32_t> piksel = std::vector<uint32_t>(genislik * yukseklik);
    arac_cubugu::AracCubugu cubuk{"ofis-pc", arac_cubugu::yazi_yukle()};
    dosya_paneli::Panel panel;
    std::shared_ptr<const arac_cubugu::Yazi> yazi = arac_cubugu::yazi_yukle_onbellek();
    Sahne() {
        cubuk.numara = "123 456 789";
        cubuk.yol = "Doğrudan";
        cubuk.gecikme = 23;
        cubuk.dosyalar = cubuk.panel_acik = cubuk.ctrl_alt_del = true;
        cubuk.ekran_sayisi = 2;
        cubuk.durum = "Bağlandı";
        panel.acik = true;
        panel.dizin_geldi("/home/ayse/Belgeler/projeler/2024", ogeler(), std::nullopt);
        panel.secili = {3, 4, 5};
        panel.bildirim = "Kaydedildi: /home/ayse/İndirilenler/rapor.pdf";
    }
};

// Yardstick: clearing the frame, which every redraw does before drawing.
void BM_KareTemizle(benchmark::State& st) {
    Sahne s;
    for (auto _ : st) {
        std::fill(s.piksel.begin(), s.piksel.end(), zemin);
        benchmark::DoNotOptimize(s.piksel.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_KareTemizle)->Unit(benchmark::kMicrosecond);

// Yardstick: clearing the frame and copying it once (the hand-over).
void BM_KareTemizleKopyala(benchmark::State& st) {
    Sahne s;
    std::vector<uint32_t> hedef(s.piksel.size());
    for (auto _ : st) {
        std::fill(s.piksel.begin(), s.piksel.end(), zemin);
        std::memcpy(hedef.data(), s.piksel.data(), s.piksel.size() * sizeof(uint32_t));
        benchmark::DoNotOptimize(hedef.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_KareTemizleKopyala)->Unit(benchmark::kMicrosecond);

// The file panel and the toolbar drawn into a cleared frame. Both paint
// their own background first, so each iteration draws the same frame.
void BM_AracCubuguVePanel(benchmark::State& st) {
    Sahne s;
    std::fill(s.piksel.begin(), s.piksel.end(), zemin);
    for (auto _ : st) {
        arac_cubugu::Tuval t(s.piksel, genislik, yukseklik);
        s.panel.ciz(40, 1, t, *s.yazi);
        s.cubuk.ciz(1, t);
        benchmark::DoNotOptimize(s.piksel.data());
        benchmark::ClobberMemory();
    }
    st.counters["satir"] = static_cast<double>(s.panel.gorunen);
}
BENCHMARK(BM_AracCubuguVePanel)->Unit(benchmark::kMicrosecond);

// The same frame on a 2× display (3840 × 2160, scale 2).
void BM_AracCubuguVePanel2x(benchmark::State& st) {
    Sahne s;
    std::vector<uint32_t> piksel(4 * genislik * yukseklik, zemin);
    for (auto _ : st) {
        arac_cubugu::Tuval t(piksel, 2 * genislik, 2 * yukseklik);
        s.panel.ciz(80, 2, t, *s.yazi);
        s.cubuk.ciz(2, t);
        benchmark::DoNotOptimize(piksel.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_AracCubuguVePanel2x)->Unit(benchmark::kMicrosecond);

// The toolbar alone, as drawn on every redraw even with the panel closed.
void BM_AracCubugu(benchmark::State& st) {
    Sahne s;
    for (auto _ : st) {
        arac_cubugu::Tuval t(s.piksel, genislik, yukseklik);
        s.cubuk.ciz(1, t);
        benchmark::DoNotOptimize(s.piksel.data());
    }
}
BENCHMARK(BM_AracCubugu)->Unit(benchmark::kMicrosecond);

}  // namespace
