// The whole screen pipeline on loopback, with the real sessions on both
// ends: the host server and host session (capture thread, encoder or tile
// planner, QUIC streams and datagrams) and the viewer's client session
// (reorder buffers, decoder or canvas, frame feedback). For both modes and
// two sizes, and two sources (every frame a different desktop, i.e. a
// full-screen change; and one character typed per frame) it reports:
// - connect -> first picture: from starting the client session to its first
//   picture, beside the loopback round-trip time;
// - capture -> picture ready: from a frame's capture instant (its header's
//   `zaman`) to the picture reaching the viewer's channel, median and p95,
//   beside the time to encode and decode (or plan and apply) one such frame
//   in this process alone, the pipeline's floor;
// - pictures per second, and the process's resident memory beside its size
//   before the session started.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cekirdek/karo.h"
#include "cekirdek/karo_plan.h"
#include "cekirdek/kodlama.h"
#include "cekirdek/oturum_host.h"
#include "cekirdek/oturum_istemci.h"
#include "cekirdek/oturum_sunucu.h"
#include "cekirdek/tasima.h"
#include "masaustu.h"

namespace {

using namespace std::chrono_literals;
using namespace cekirdek;
using yakalama::Ekran;

// The first pictures carry the whole screen; measure after them.
constexpr auto isinma = 1s;
constexpr auto olcum_suresi = 5s;
constexpr auto kurulum_siniri = 20s;
constexpr uint32_t satir_uzunlugu = 16;  // the typed line starts over
constexpr uint32_t masaustu_sayisi = 4;  // desktops the full-screen source cycles through
constexpr const char* sifre = "olcum-sifresi";

enum class Kaynak { TamEkran, Yazma };

// Plays pre-drawn frames in a loop, one when the capture loop asks, like a
// screen that changes at the capture rate.
class DongudekiKaynak final : public yakalama::Yakalayici {
  public:
    explicit DongudekiKaynak(std::vector<Ekran> kareler) : kareler_(std::move(kareler)) {}
    std::optional<Ekran> yakala(std::chrono::nanoseconds zaman_asimi) override {
        std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(zaman_asimi, 5ms));
        return kareler_[sira_++ % kareler_.size()];
    }
    // Its one screen, like a real capturer's list.
    std::vector<yakalama::EkranBilgisi> ekranlar() override {
        return {{"olcum", 0, 0, kareler_.front().genislik, kareler_.front().yukseklik, true}};
    }
    void sec(std::size_t) override {}
    std::size_t secili() const override { return 0; }

  private:
    std::vector<Ekran> kareler_;
    std::size_t sira_ = 0;
};

// The host's input injector: nothing is typed here.
class BosGirdi final : public girdi::GirdiUygulayici {
  public:
    void uygula(const mesaj::Girdi&) override {}
    void ekran(const std::optional<yakalama::EkranBilgisi>&) override {}
    void ctrl_alt_del() override {}
};

// Drawn beforehand: the fixture's text rendering is slower than a frame
// interval at these sizes and would measure itself.
std::vector<Ekran> kareler(Kaynak tur, uint32_t w, uint32_t h) {
    std::vector<Ekran> k;
    if (tur == Kaynak::TamEkran) {
        for (uint32_t t = 1; t <= masaustu_sayisi; ++t)
            k.push_back(fikstur::Masaustu(w, h, t).ekran(fikstur::Sahne{}));
        return k;
    }
    fikstur::Masaustu m(w, h);
    for (uint32_t i = 0; i < satir_uzunlugu; ++i) {
        fikstur::Sahne s;
        s.yazilan = i;
        k.push_back(m.ekran(s));
    }
    return k;
}

uint64_t duvar_us() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
}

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
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

double ms_arasi(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// The yardstick: one frame through the codec alone, in milliseconds (the
// mean over the frames after the first, which carries the whole screen).
double kodek_ms(const std::vector<Ekran>& k, bool karo) {
    std::vector<double> sureler;
    if (karo) {
        karo_plan::KaroKodlayici plan;
        karo::Tuval tuval;
        uint32_t numara = 0x80000000u;
        for (std::size_t i = 0; i < 2 * k.size(); ++i) {
            const auto bas = std::chrono::steady_clock::now();
            plan.ekran(k[i % k.size()], bas);
            while (auto g = plan.guncelleme(++numara, std::size_t(1) << 30, bas)) {
                tuval.uygula(*g);
                plan.onaylandi(numara);
            }
            sureler.push_back(ms_arasi(bas, std::chrono::steady_clock::now()));
        }
    } else {
        auto kodlayici = kodlama::Kodlayici::yeni(false);
        auto cozucu = kodlama::Cozucu::yeni();
        for (std::size_t i = 0; i < 2 * k.size(); ++i) {
            const auto bas = std::chrono::steady_clock::now();
            auto kare = kodlayici.kodla(k[i % k.size()], 8000, 30, i == 0);
            if (!kare.veri.empty()) (void)cozucu.coz(kare.veri);
            sureler.push_back(ms_arasi(bas, std::chrono::steady_clock::now()));
        }
    }
    return std::accumulate(sureler.begin() + 1, sureler.end(), 0.0) /
           static_cast<double>(sureler.size() - 1);
}

// What the viewer's side recorded.
struct Olcum {
    std::mutex kilit;
    bool aktif = false;
    std::vector<double> gecikme_ms;
    std::optional<std::chrono::steady_clock::time_point> ilk_resim;
};

void boru_hatti(benchmark::State& state, Kaynak tur, bool karo) {
    const auto w = static_cast<uint32_t>(state.range(0));
    const auto h = static_cast<uint32_t>(state.range(1));
    for (auto _ : state) {
        auto k = kareler(tur, w, h);
        const double kodek = kodek_ms(k, karo);
        const double once_mb = bellek_mb().first;

        asio::io_context io;
        auto is = asio::make_work_guard(io);
        std::vector<std::thread> iplikler;
        for (int i = 0; i < 3; ++i) iplikler.emplace_back([&io] { io.run(); });

        oturum::HostAyari ayar;
        ayar.kimlik = kimlik::Kimlik::yeni();
        ayar.ad = "olcum";
        {
            std::lock_guard kl(ayar.gecici_sifre->kilit);
            ayar.gecici_sifre->deger = sifre;
        }
        auto sunucu = oturum::HostSunucusu::yeni(
            std::move(ayar), std::make_unique<DongudekiKaynak>(std::move(k)),
            std::make_unique<BosGirdi>(), oturum::host_oturumu_calistirici());
        auto host_uc = quic::Uc::bagla(io.get_executor(), {asio::ip::address_v4::loopback(), 0},
                                       tasima::sunucu_ayari(tasima::oturum_alpn));
        asio::co_spawn(io, oturum::HostSunucusu::dinle(sunucu, host_uc), asio::detached);

        // The viewer: its session, and a thread taking its pictures.
        auto olcum = std::make_shared<Olcum>();
        auto [kg, ka] = kanal::yeni<oturum::KarsiTaraf>(1);
        auto [gg, ga] = kanal::yeni<oturum::GoruntuOlayi>(2);
        auto [ig, ia] = kanal::yeni<mesaj::Girdi>(256);
        oturum::BaglanSecenek secenek;
        secenek.seviye = karo ? 3 : 2;  // below level 3 the host sends H.264 only
        auto rtt = std::make_shared<std::atomic<uint32_t>>(0);
        secenek.rtt_ms = rtt;
        const auto baslangic = std::chrono::steady_clock::now();
        auto sonuc =
            asio::co_spawn(io,
                           oturum::baglan_calistir(sifre, "izleyici", "bilinmiyor", std::move(kg),
                                                   std::move(gg), std::move(ia), std::move(secenek),
                                                   host_uc.yerel_adres(), kimlik::Kimlik::yeni()),
                           asio::use_future);
        auto alici = std::make_shared<kanal::Alici<oturum::GoruntuOlayi>>(std::move(ga));
        std::atomic<bool> dur{false};
        std::thread izleyici([&, alici, olcum] {
            while (!dur) {
                auto g = alici->dene_al();
                if (!g) {
                    if (alici->kapandi_mi()) return;
                    std::this_thread::sleep_for(200us);
                    continue;
                }
                const uint64_t simdi = duvar_us();
                std::lock_guard kl(olcum->kilit);
                if (!olcum->ilk_resim) olcum->ilk_resim = std::chrono::steady_clock::now();
                if (olcum->aktif)
                    olcum->gecikme_ms.push_back(
                        static_cast<double>(simdi - std::min(simdi, g->zaman)) / 1000.0);
            }
        });

        const auto son = std::chrono::steady_clock::now() + kurulum_siniri;
        while (std::chrono::steady_clock::now() < son) {
            {
                std::lock_guard kl(olcum->kilit);
                if (olcum->ilk_resim) break;
            }
            std::this_thread::sleep_for(1ms);  // not a spin: the session needs the processors
        }
        std::this_thread::sleep_for(isinma);
        {
            std::lock_guard kl(olcum->kilit);
            olcum->aktif = true;
        }
        std::this_thread::sleep_for(olcum_suresi);
        std::vector<double> gecikmeler;
        std::optional<std::chrono::steady_clock::time_point> ilk;
        {
            std::lock_guard kl(olcum->kilit);
            olcum->aktif = false;
            gecikmeler = olcum->gecikme_ms;
            ilk = olcum->ilk_resim;
        }
        auto [rss_mb, tepe_mb] = bellek_mb();

        // The viewer leaves; the session ends normally.
        dur = true;
        izleyici.join();
        alici.reset();
        std::optional<std::string> hata;
        if (sonuc.wait_for(kurulum_siniri) != std::future_status::ready) {
            hata = "oturum bitmedi";
        } else {
            try {
                sonuc.get();
            } catch (const std::exception& e) {
                hata = e.what();
            }
        }
        host_uc.kapat();
        host_uc = {};
        sunucu.reset();
        is.reset();
        for (auto& t : iplikler) t.join();

        const double saniye = std::chrono::duration<double>(olcum_suresi).count();
        state.counters["ilk_resim_ms"] = ilk ? ms_arasi(baslangic, *ilk) : -1;
        state.counters["rtt_ms"] = rtt->load();
        state.counters["fps"] = static_cast<double>(gecikmeler.size()) / saniye;
        state.counters["gecikme_medyan_ms"] = yuzdelik(gecikmeler, 0.5);
        state.counters["gecikme_p95_ms"] = yuzdelik(gecikmeler, 0.95);
        state.counters["kodek_ms"] = kodek;
        state.counters["rss_once_mb"] = once_mb;
        state.counters["rss_mb"] = rss_mb;
        state.counters["rss_tepe_mb"] = tepe_mb;
        if (hata) state.SkipWithError(hata->c_str());
        if (!ilk) state.SkipWithError("resim gelmedi");
    }
}

void boyutlar(benchmark::internal::Benchmark* b) {
    b->Args({1280, 720})->Args({1920, 1080});
    b->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
}

BENCHMARK_CAPTURE(boru_hatti, karo_tam_ekran, Kaynak::TamEkran, true)->Apply(boyutlar);
BENCHMARK_CAPTURE(boru_hatti, karo_masaustu_yazma, Kaynak::Yazma, true)->Apply(boyutlar);
BENCHMARK_CAPTURE(boru_hatti, h264_tam_ekran, Kaynak::TamEkran, false)->Apply(boyutlar);
BENCHMARK_CAPTURE(boru_hatti, h264_masaustu_yazma, Kaynak::Yazma, false)->Apply(boyutlar);

}  // namespace
