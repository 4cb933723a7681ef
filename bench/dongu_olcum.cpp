// The whole screen pipeline on loopback, the real host session and a test
// viewer: capture thread, encoder or tile planner, QUIC streams and
// datagrams, reorder buffers, decoder or canvas. Reports pictures per second
// on the viewer and the latency from a frame's capture instant (its header's
// `zaman`) to its picture being ready, for both modes, two sizes, and two
// sources: the synthetic source (a moving square over a gradient, every
// frame) and the desktop fixture typing one character per frame; and the
// process's resident memory beside its size before the session started.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <numeric>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "masaustu.h"
#include "oturum_koprusu.h"

namespace {

using namespace std::chrono_literals;
using cekirdek::yakalama::Ekran;

// The first pictures carry the whole screen; measure after them.
constexpr auto isinma = 1s;
constexpr auto olcum_suresi = 5s;
// The typed line starts over after this many characters.
constexpr uint32_t satir_uzunlugu = 16;

enum class Kaynak { Sentetik, Yazma };

std::unique_ptr<kopru::DiziKaynagi> kaynak_yap(Kaynak tur, uint32_t w, uint32_t h) {
    if (tur == Kaynak::Sentetik) {
        auto s = std::make_shared<cekirdek::yakalama::SentetikKaynak>(1, w, h, [](auto) {});
        return std::make_unique<kopru::DiziKaynagi>(
            [s](uint32_t) -> std::optional<Ekran> { return s->yakala(0ns); });
    }
    // Drawn beforehand: the fixture's text rendering is slower than a
    // frame interval at these sizes and would measure itself.
    fikstur::Masaustu m(w, h);
    auto kareler = std::make_shared<std::vector<Ekran>>();
    for (uint32_t i = 0; i < satir_uzunlugu; ++i) {
        fikstur::Sahne s;
        s.yazilan = i;
        kareler->push_back(m.ekran(s));
    }
    return std::make_unique<kopru::DiziKaynagi>(
        [kareler](uint32_t i) -> std::optional<Ekran> { return (*kareler)[i % kareler->size()]; });
}

uint64_t duvar_us() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
}

// Latencies of the pictures that became ready inside the measuring window.
struct Olcum {
    std::mutex kilit;
    bool aktif = false;
    std::vector<double> gecikme_ms;
};

// The process's resident set now and at its peak, in MB (/proc/self/status).
std::pair<double, double> bellek_mb() {
    std::ifstream f("/proc/self/status");
    std::string satir;
    double rss = 0, tepe = 0;
    while (std::getline(f, satir)) {
        std::istringstream s(satir);
        std::string ad;
        double kb = 0;
        s >> ad >> kb;
        if (ad == "VmRSS:") rss = kb / 1024;
        if (ad == "VmHWM:") tepe = kb / 1024;
    }
    return {rss, tepe};
}

double yuzdelik(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
    return v[i];
}

void boru_hatti(benchmark::State& state, Kaynak tur, bool karo) {
    const auto w = static_cast<uint32_t>(state.range(0));
    const auto h = static_cast<uint32_t>(state.range(1));
    for (auto _ : state) {
        // The yardstick: the process before the session (the benchmark
        // library, the drawn source frames).
        const double once_mb = bellek_mb().first;
        auto olcum = std::make_shared<Olcum>();
        kopru::KopruAyari ayar;
        ayar.karo_izinli = karo;
        kopru::Kopru k(kaynak_yap(tur, w, h), std::move(ayar), [olcum](const kopru::Goruntu& g) {
            uint64_t simdi = duvar_us();
            std::lock_guard kl(olcum->kilit);
            if (!olcum->aktif) return;
            olcum->gecikme_ms.push_back(static_cast<double>(simdi - std::min(simdi, g.zaman)) /
                                        1000.0);
        });
        std::this_thread::sleep_for(isinma);
        uint64_t gonderilen_once = k.olaylar().gonderilen.size();
        {
            std::lock_guard kl(olcum->kilit);
            olcum->aktif = true;
        }
        std::this_thread::sleep_for(olcum_suresi);
        std::vector<double> gecikmeler;
        {
            std::lock_guard kl(olcum->kilit);
            olcum->aktif = false;
            gecikmeler = olcum->gecikme_ms;
        }
        kopru::Olaylar o = k.olaylar();
        uint32_t kbit = 0;
        if (auto g = k.gonderim()) {
            std::lock_guard kl(g->kilit);
            kbit = g->deger.hiz.kbit();
        }
        // Host and viewer share this process: the figure bounds the host's.
        auto [rss_mb, tepe_mb] = bellek_mb();
        state.counters["rss_once_mb"] = once_mb;
        state.counters["rss_mb"] = rss_mb;
        state.counters["rss_tepe_mb"] = tepe_mb;
        const double saniye = std::chrono::duration<double>(olcum_suresi).count();
        state.counters["fps"] = static_cast<double>(gecikmeler.size()) / saniye;
        state.counters["gonderilen_fps"] =
            static_cast<double>(o.gonderilen.size() - gonderilen_once) / saniye;
        state.counters["gecikme_ort_ms"] =
            gecikmeler.empty() ? 0
                               : std::accumulate(gecikmeler.begin(), gecikmeler.end(), 0.0) /
                                     static_cast<double>(gecikmeler.size());
        state.counters["gecikme_medyan_ms"] = yuzdelik(gecikmeler, 0.5);
        state.counters["gecikme_p95_ms"] = yuzdelik(gecikmeler, 0.95);
        state.counters["kbit"] = kbit;
        state.counters["karo_kare"] = static_cast<double>(std::count_if(
            o.gonderilen.begin(), o.gonderilen.end(), [](uint32_t n) { return n >= 0x80000000u; }));
        if (o.yakalama_hatasi) state.SkipWithError(o.yakalama_hatasi->c_str());
    }
}

void boyutlar(benchmark::internal::Benchmark* b) {
    b->Args({1280, 720})->Args({1920, 1080});
    b->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
}

BENCHMARK_CAPTURE(boru_hatti, karo_sentetik, Kaynak::Sentetik, true)->Apply(boyutlar);
BENCHMARK_CAPTURE(boru_hatti, karo_masaustu_yazma, Kaynak::Yazma, true)->Apply(boyutlar);
BENCHMARK_CAPTURE(boru_hatti, h264_sentetik, Kaynak::Sentetik, false)->Apply(boyutlar);
BENCHMARK_CAPTURE(boru_hatti, h264_masaustu_yazma, Kaynak::Yazma, false)->Apply(boyutlar);

}  // namespace
