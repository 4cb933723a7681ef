// The viewer's memory against hostile hosts, beside the same session with a
// well-behaved host in the same run: the real client session on loopback
// QUIC, and the scripted host of the tests. Each case reports the highest
// heap in use and resident memory above what the process held before the
// session started (MiB), sampled every 20 ms.
//
//   build/bench/dusman_olcum
#include <benchmark/benchmark.h>

#include "cekirdek/oturum_kare.h"
#include "dusman_host.h"

namespace {

using namespace dusman_host;
constexpr double MiB = 1024.0 * 1024.0;

// Honest tile updates of a 1920 x 1080 screen, every 33 ms, for 3 s.
asio::awaitable<void> durust(Host& h, uint32_t ilk) {
    asio::steady_timer t(co_await asio::this_coro::executor);
    const auto son = std::chrono::steady_clock::now() + 3s;
    for (uint32_t n = ilk; std::chrono::steady_clock::now() < son && !h.b.kapanis(); ++n) {
        {
            oturum::KareOgesi oge = karo_karesi(n, tek_renk(1920, 1080, n & 0xFFFFFF));
            co_await h.kare_gonder(std::move(oge));
        }
        t.expires_after(33ms);
        co_await t.async_wait(asio::use_awaitable);
    }
}

void calistir(benchmark::State& state, Senaryo senaryo, bool pano_izni = false) {
    for (auto _ : state) {
        Oturum o;
        o.host_baslat(std::move(senaryo), false, pano_izni);
        oturum::BaglanSecenek s;
        if (pano_izni) {
            struct YavasPano final : pano::PanoErisim {
                std::optional<pano::PanoIcerik> oku() override { return std::nullopt; }
                void yaz(const pano::PanoIcerik&) override { std::this_thread::sleep_for(2s); }
                std::vector<std::filesystem::path> dosyalar() override { return {}; }
                void dosyalari_yaz(const std::vector<std::filesystem::path>&) override {}
            };
            s.pano = std::make_shared<std::function<std::unique_ptr<pano::PanoErisim>()>>(
                [] { return std::make_unique<YavasPano>(); });
        }
        const std::size_t yigin = yigin_bayti();
        const std::size_t rss = yerlesik_bayt();
        std::optional<YiginIzleyici> izleyici(std::in_place);
        o.istemci_baslat(std::move(s));
        if (!Oturum::bekle([&] { return o.senaryo_bitti(); }))
            state.SkipWithError("senaryo bitmedi");
        std::this_thread::sleep_for(1s);
        state.counters["tepe_yigin_MiB"] =
            (static_cast<double>(izleyici->en_cok()) - static_cast<double>(yigin)) / MiB;
        state.counters["tepe_rss_MiB"] =
            (static_cast<double>(izleyici->en_cok_rss()) - static_cast<double>(rss)) / MiB;
        state.counters["oturum_suruyor"] = o.suruyor_mu() ? 1 : 0;
        izleyici.reset();
    }
}

// The yardstick: the same session with a well-behaved host.
void DurustHost(benchmark::State& state) {
    calistir(state, [](Host& h) { return durust(h, oturum::karo_numara_tabani + 1); });
}

// 48 frame streams each announcing 8 MiB, stalled, then honest updates.
void TakiliKareAkislari(benchmark::State& state) {
    calistir(state, [](Host& h) -> asio::awaitable<void> {
        std::vector<quic::GonderYarisi> takililar;
        for (uint32_t i = 0; i < 48; ++i) {
            mesaj::KareBasligi b;
            b.numara = oturum::karo_numara_tabani + 1000 + i;
            quic::GonderYarisi akis =
                co_await h.akis_ac(kare_basi(b, true, oturum::azami_kare_yuku), false);
            takililar.push_back(std::move(akis));
        }
        co_await durust(h, oturum::karo_numara_tabani + 1);
    });
}

// 160 H.264 frames of 1 MiB, none of them a key frame.
void AnahtarsizH264(benchmark::State& state) {
    calistir(state, [](Host& h) -> asio::awaitable<void> {
        const std::vector<uint8_t> yuk(1 << 20, 0x41);
        for (uint32_t n = 2; n < 162; ++n) {
            mesaj::KareBasligi b;
            b.numara = n;
            b.zaman = n;
            {
                oturum::KareOgesi oge = oturum::KareOgesi{b, yuk, false};
                co_await h.kare_gonder(std::move(oge));
            }
        }
    });
}

// 150 clipboard texts of 1 MB towards a slow clipboard.
void PanoSeli(benchmark::State& state) {
    calistir(
        state,
        [](Host& h) -> asio::awaitable<void> {
            for (int i = 0; i < 150; ++i) {
                mesaj::Kontrol oge = mesaj::Pano{pano::Metin{std::string(1'000'000, 'a' + i % 26)}};
                co_await h.yaz(std::move(oge));
            }
        },
        true);
}

// A 1920 x 1080 update naming every tile twice as lossless, with a real
// run-length zstd stream of that many bytes, then honest updates.
void IkiKatKaro(benchmark::State& state) {
    auto yuk = std::make_shared<std::vector<uint8_t>>(mesaj::kodla(iki_kat_kayipsiz(1920, 1080)));
    calistir(state, [yuk](Host& h) -> asio::awaitable<void> {
        {
            oturum::KareOgesi oge = karo_karesi(oturum::karo_numara_tabani + 1, *yuk);
            co_await h.kare_gonder(std::move(oge));
        }
        co_await durust(h, oturum::karo_numara_tabani + 2);
    });
}

}  // namespace

BENCHMARK(DurustHost)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TakiliKareAkislari)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(AnahtarsizH264)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PanoSeli)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(IkiKatKaro)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
