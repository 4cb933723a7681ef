// The tile pipeline on desktop-like fixtures at 1920x1080 and 3840x2160:
// planner time for the first full update and for a typing and a scrolling
// step (1 and 4 threads), update bytes and bits per pixel, viewer apply time,
// and raw zstd level 1 of the whole BGRA frame as the yardstick.
//
// Arguments: width, height, threads (and for the scrolling step, whether
// scroll detection is on). Counters: bayt = bytes per update, bpp = bits
// per screen pixel.
//
// The BM_Kayit* benchmarks run on real desktop recordings made by karo-kayit
// (`cmake --build <dir> --target karo_kayitlari`, into <dir>/kayitlar); each
// has its zstd-1 yardstick on the same recorded frame (BM_KayitHamZstd).
// Without the recordings they report an error and measure nothing.
#include <benchmark/benchmark.h>
#include <zstd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "cekirdek/karo_plan.h"
#include "cekirdek/mesaj_temel.h"
#include "masaustu.h"

namespace {

using namespace cekirdek;
using namespace std::chrono_literals;
using karo_plan::KaroKodlayici;
using karo_plan::Zaman;

constexpr int32_t kaydirma_adimi = 40;  // pixels per scrolling step
constexpr std::size_t sinirsiz = std::size_t(-1);
const Zaman t0 = Zaman{} + std::chrono::hours(1);

// The frames one benchmark size needs, generated once per size.
struct Kareler {
    yakalama::Ekran masaustu;
    yakalama::Ekran yazma[2];     // one glyph apart
    yakalama::Ekran kaydirma[2];  // one scrolling step apart, status bar changing
};

const Kareler& kareler(uint32_t w, uint32_t h) {
    static std::map<std::pair<uint32_t, uint32_t>, std::unique_ptr<Kareler>> onbellek;
    auto& k = onbellek[{w, h}];
    if (!k) {
        const fikstur::Masaustu m(w, h);
        k = std::make_unique<Kareler>();
        k->masaustu = m.ekran({});
        fikstur::Sahne s;
        s.yazilan = 20;
        k->yazma[0] = m.ekran(s);
        s.yazilan = 21;
        k->yazma[1] = m.ekran(s);
        auto dizi = fikstur::kaydirma_dizisi(m, kaydirma_adimi, 2, true);
        k->kaydirma[0] = std::move(dizi[0]);
        k->kaydirma[1] = std::move(dizi[1]);
    }
    return *k;
}

void sayaclar(benchmark::State& durum, std::size_t bayt, std::size_t guncelleme, uint32_t w,
              uint32_t h) {
    const double ortalama = guncelleme ? static_cast<double>(bayt) / guncelleme : 0;
    durum.counters["bayt"] = ortalama;
    durum.counters["bpp"] = ortalama * 8 / (double(w) * h);
}

// Brings a planner to a still screen: first update sent, refinements done.
void durgunlastir(KaroKodlayici& k, const yakalama::Ekran& e, Zaman& simdi, uint32_t& numara) {
    k.ekran(e, simdi);
    while (k.guncelleme(++numara, sinirsiz, simdi)) {
        simdi += 1s;
        k.ekran(e, simdi);
    }
}

void BM_IlkGuncelleme(benchmark::State& durum) {
    const auto w = static_cast<uint32_t>(durum.range(0));
    const auto h = static_cast<uint32_t>(durum.range(1));
    const auto& k = kareler(w, h);
    std::size_t bayt = 0;
    std::size_t adet = 0;
    for (auto _ : durum) {
        KaroKodlayici plan(static_cast<unsigned>(durum.range(2)));
        plan.ekran(k.masaustu, t0);
        auto g = plan.guncelleme(1, sinirsiz, t0);
        benchmark::DoNotOptimize(g);
        durum.PauseTiming();
        bayt += mesaj::kodla(*g).size();
        ++adet;
        durum.ResumeTiming();
    }
    sayaclar(durum, bayt, adet, w, h);
}

// Alternates between two frames; each step is one planner cycle.
void adim_olc(benchmark::State& durum, const yakalama::Ekran (&iki)[2], bool kaydirma_algila) {
    const auto w = static_cast<uint32_t>(durum.range(0));
    const auto h = static_cast<uint32_t>(durum.range(1));
    KaroKodlayici plan(static_cast<unsigned>(durum.range(2)), kaydirma_algila);
    Zaman simdi = t0;
    uint32_t numara = 0;
    durgunlastir(plan, iki[0], simdi, numara);
    std::size_t bayt = 0;
    std::size_t adet = 0;
    std::size_t i = 1;
    for (auto _ : durum) {
        simdi += 33ms;
        plan.ekran(iki[i % 2], simdi);
        auto g = plan.guncelleme(++numara, sinirsiz, simdi);
        durum.PauseTiming();
        if (g) {
            bayt += mesaj::kodla(*g).size();
            ++adet;
        }
        plan.onaylandi(numara);
        ++i;
        durum.ResumeTiming();
    }
    sayaclar(durum, bayt, adet, w, h);
}

void BM_YazmaAdimi(benchmark::State& durum) {
    adim_olc(
        durum,
        kareler(static_cast<uint32_t>(durum.range(0)), static_cast<uint32_t>(durum.range(1))).yazma,
        true);
}

void BM_KaydirmaAdimi(benchmark::State& durum) {
    adim_olc(durum,
             kareler(static_cast<uint32_t>(durum.range(0)), static_cast<uint32_t>(durum.range(1)))
                 .kaydirma,
             durum.range(3) != 0);
}

// Viewer apply time of the first update (0), a typing step (1) and a
// scrolling step (2).
void BM_GoruntuleyiciUygula(benchmark::State& durum) {
    const auto w = static_cast<uint32_t>(durum.range(0));
    const auto h = static_cast<uint32_t>(durum.range(1));
    const auto& k = kareler(w, h);
    KaroKodlayici plan;
    Zaman simdi = t0;
    uint32_t numara = 0;
    plan.ekran(k.masaustu, simdi);
    karo::KaroGuncelleme g = *plan.guncelleme(++numara, sinirsiz, simdi);
    if (durum.range(2) > 0) {
        const auto& iki = durum.range(2) == 1 ? k.yazma : k.kaydirma;
        durgunlastir(plan, iki[0], simdi, numara);
        plan.ekran(iki[1], simdi + 33ms);
        g = *plan.guncelleme(++numara, sinirsiz, simdi + 33ms);
    }
    karo::Tuval tuval;
    tuval.boyutla(w, h);
    for (auto _ : durum) {
        tuval.uygula(g);
        benchmark::ClobberMemory();
    }
    sayaclar(durum, mesaj::kodla(g).size(), 1, w, h);
}

void BM_HamZstd(benchmark::State& durum) {
    const auto w = static_cast<uint32_t>(durum.range(0));
    const auto h = static_cast<uint32_t>(durum.range(1));
    const auto& e = kareler(w, h).masaustu;
    std::vector<uint8_t> cikti(ZSTD_compressBound(e.pikseller.size()));
    ZSTD_CCtx* baglam = ZSTD_createCCtx();
    std::size_t n = 0;
    for (auto _ : durum) {
        n = ZSTD_compressCCtx(baglam, cikti.data(), cikti.size(), e.pikseller.data(),
                              e.pikseller.size(), 1);
        benchmark::DoNotOptimize(n);
    }
    ZSTD_freeCCtx(baglam);
    sayaclar(durum, n, 1, w, h);
}

// ---- Recorded real desktops ----

// The recordings, in argument order: typing in a terminal, a pager scrolling
// a long text, a terminal dragged over a photo, a full-screen photo, an idle
// desktop.
constexpr const char* kayit_adlari[] = {"yazma", "kaydirma", "surukleme", "foto", "bosta"};
constexpr uint32_t kayit_genislik = 1920;
constexpr uint32_t kayit_yukseklik = 1080;

// The frames of one recording (empty when it has not been made).
const std::vector<yakalama::Ekran>& kayit(int64_t no) {
    static std::map<int64_t, std::vector<yakalama::Ekran>> onbellek;
    auto [it, yeni] = onbellek.try_emplace(no);
    if (!yeni) return it->second;
    const std::filesystem::path klasor = std::filesystem::path(KARO_KAYITLARI) / kayit_adlari[no];
    for (std::size_t i = 0;; ++i) {
        char ad[32];
        std::snprintf(ad, sizeof ad, "%03zu.bgra", i);
        std::ifstream f(klasor / ad, std::ios::binary);
        if (!f) break;
        yakalama::Ekran e;
        e.genislik = kayit_genislik;
        e.yukseklik = kayit_yukseklik;
        e.pikseller.resize(std::size_t{kayit_genislik} * kayit_yukseklik * 4);
        if (!f.read(reinterpret_cast<char*>(e.pikseller.data()),
                    static_cast<std::streamsize>(e.pikseller.size()))) {
            break;
        }
        it->second.push_back(std::move(e));
    }
    return it->second;
}

bool kayit_var_mi(benchmark::State& durum, const std::vector<yakalama::Ekran>& kareler) {
    if (kareler.size() >= 2) return true;
    durum.SkipWithError((std::string("kayıt yok: ") + KARO_KAYITLARI +
                         " (cmake --build <derleme> --target karo_kayitlari)")
                            .c_str());
    return false;
}

// First update of a recording's first frame on a new planner.
void BM_KayitIlkGuncelleme(benchmark::State& durum) {
    const auto& kareler = kayit(durum.range(0));
    if (!kayit_var_mi(durum, kareler)) return;
    durum.SetLabel(kayit_adlari[durum.range(0)]);
    std::size_t bayt = 0;
    std::size_t adet = 0;
    for (auto _ : durum) {
        KaroKodlayici plan(static_cast<unsigned>(durum.range(1)));
        plan.ekran(kareler[0], t0);
        auto g = plan.guncelleme(1, sinirsiz, t0);
        benchmark::DoNotOptimize(g);
        durum.PauseTiming();
        bayt += mesaj::kodla(*g).size();
        ++adet;
        durum.ResumeTiming();
    }
    sayaclar(durum, bayt, adet, kayit_genislik, kayit_yukseklik);
}

// One planner cycle per recorded frame, 33 ms apart, over the whole
// recording (the planner starts again from a still first frame after the
// last one); acknowledged at once, no byte budget.
void BM_KayitAdimi(benchmark::State& durum) {
    const auto& kareler = kayit(durum.range(0));
    if (!kayit_var_mi(durum, kareler)) return;
    durum.SetLabel(kayit_adlari[durum.range(0)]);
    std::unique_ptr<KaroKodlayici> plan;
    Zaman simdi = t0;
    uint32_t numara = 0;
    std::size_t i = kareler.size();
    std::vector<std::size_t> baytlar;
    for (auto _ : durum) {
        if (i == kareler.size()) {
            durum.PauseTiming();
            plan = std::make_unique<KaroKodlayici>(static_cast<unsigned>(durum.range(1)));
            durgunlastir(*plan, kareler[0], simdi, numara);
            i = 1;
            durum.ResumeTiming();
        }
        simdi += 33ms;
        plan->ekran(kareler[i++], simdi);
        auto g = plan->guncelleme(++numara, sinirsiz, simdi);
        durum.PauseTiming();
        baytlar.push_back(g ? mesaj::kodla(*g).size() : 0);
        plan->onaylandi(numara);
        durum.ResumeTiming();
    }
    std::size_t toplam = 0;
    for (std::size_t b : baytlar) toplam += b;
    sayaclar(durum, toplam, baytlar.size(), kayit_genislik, kayit_yukseklik);
    if (!baytlar.empty()) {
        std::nth_element(baytlar.begin(), baytlar.begin() + baytlar.size() / 2, baytlar.end());
        durum.counters["medyan_bayt"] = static_cast<double>(baytlar[baytlar.size() / 2]);
    }
}

// The yardstick: raw zstd level 1 of a recording's whole first BGRA frame.
void BM_KayitHamZstd(benchmark::State& durum) {
    const auto& kareler = kayit(durum.range(0));
    if (!kayit_var_mi(durum, kareler)) return;
    durum.SetLabel(kayit_adlari[durum.range(0)]);
    const auto& e = kareler[0];
    std::vector<uint8_t> cikti(ZSTD_compressBound(e.pikseller.size()));
    ZSTD_CCtx* baglam = ZSTD_createCCtx();
    std::size_t n = 0;
    for (auto _ : durum) {
        n = ZSTD_compressCCtx(baglam, cikti.data(), cikti.size(), e.pikseller.data(),
                              e.pikseller.size(), 1);
        benchmark::DoNotOptimize(n);
    }
    ZSTD_freeCCtx(baglam);
    sayaclar(durum, n, 1, kayit_genislik, kayit_yukseklik);
}

void boyutlar_ve_is_parcaciklari(benchmark::internal::Benchmark* b) {
    for (auto [w, h] : {std::pair{1920, 1080}, std::pair{3840, 2160}}) {
        for (int t : {1, 4}) b->Args({w, h, t});
    }
}

void kaydirma_argumanlari(benchmark::internal::Benchmark* b) {
    for (auto [w, h] : {std::pair{1920, 1080}, std::pair{3840, 2160}}) {
        for (int t : {1, 4}) {
            for (int algila : {1, 0}) b->Args({w, h, t, algila});
        }
    }
}

}  // namespace

BENCHMARK(BM_IlkGuncelleme)->Apply(boyutlar_ve_is_parcaciklari)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YazmaAdimi)->Apply(boyutlar_ve_is_parcaciklari)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KaydirmaAdimi)->Apply(kaydirma_argumanlari)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GoruntuleyiciUygula)
    ->ArgsProduct({{1920}, {1080}, {0, 1, 2}})
    ->ArgsProduct({{3840}, {2160}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HamZstd)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KayitHamZstd)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KayitIlkGuncelleme)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {1, 4}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KayitAdimi)->ArgsProduct({{0, 1, 2, 3, 4}, {1, 4}})->Unit(benchmark::kMillisecond);
