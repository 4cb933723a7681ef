// Hostile clients against a real headless host process (`movra-connect
// host`, synthetic screen) on loopback, measured by the host's resident
// memory (VmRSS) rather than by time:
//   BosHost        the yardstick: the same host, idle, over the same span;
//   AkisSeli       (a) 4 connections that never log in, each trying to open
//                  100 bidirectional + 100 unidirectional streams and to
//                  write 1.25 MB on each;
//   SessizIlkPaket (b) 4,000 handshakes from one source whose replies are
//                  never heard (a one-way relay on 127.0.0.2), then 30 s
//                  of quiet.
// Each starts after one login (`isinma`), so the start already holds what
// a session leaves resident. During each attack a viewer from 127.0.0.1
// logs in with the right password (c). Counters, in MB of the host's RSS:
// before the attack, its peak during the attack (sampled every 100 ms up
// to the login), `artis_mb` the difference, `rss_giris_mb` 3 s after the
// login (its session included), and 30 s after the end (b, and the
// yardstick); `giris` 1 when the login succeeded; `yuk1` the one-minute
// load average at the end (the machine is shared: say so with every
// figure). Not run by the tests; run by hand:
//   build/bench/istilaci_olcum --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <fstream>
#include <future>
#include <thread>

#include "cekirdek/oturum_el.h"
#include "cekirdek/tasima.h"
#include "gecici_klasor.h"
#include "host_destek.h"
#include "tek_yonlu_aktarici.h"

namespace {

using namespace std::chrono_literals;
namespace oturum = cekirdek::oturum;
namespace tasima = cekirdek::tasima;

double rss_mb(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string satir;
    while (std::getline(f, satir)) {
        if (satir.rfind("VmRSS:", 0) == 0) return std::stod(satir.substr(6)) / 1024.0;
    }
    return -1;
}

double yuk() {
    double y[1] = {0};
    return getloadavg(y, 1) == 1 ? y[0] : -1;
}

// The host process, its banner, and a runtime for the attackers.
struct Sahne {
    GeciciKlasor ev{"movra-istilaci-host"};
    std::unique_ptr<host_destek::Surec> host;
    host_destek::Afis afis;
    asio::io_context io;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> is{io.get_executor()};
    std::vector<std::thread> iplikler;

    Sahne() {
        host = std::make_unique<host_destek::Surec>(
            std::vector<std::string>{"host", "--sentetik", "--sinama", "--sunucu-yok", "--port",
                                     "0"},
            ev.yol());
        afis = host_destek::afis_oku(*host);
        for (int i = 0; i < 4; ++i) iplikler.emplace_back([this] { io.run(); });
    }
    ~Sahne() {
        is.reset();
        io.stop();
        for (auto& t : iplikler) t.join();
        host.reset();
    }
    asio::any_io_executor ex() { return io.get_executor(); }
    asio::ip::udp::endpoint adres() const { return {asio::ip::address_v4::loopback(), afis.port}; }
    double rss() const { return rss_mb(host->pid()); }

    quic::Uc uc(const char* yerel) {
        auto u = quic::Uc::bagla(ex(), {asio::ip::make_address(yerel), 0});
        u.istemci_ayari_ayarla(tasima::istemci_ayari(tasima::oturum_alpn));
        return u;
    }

    // Logs in from 127.0.0.1 with the right password; true when accepted.
    bool giris() {
        auto u = uc("127.0.0.1");
        auto is = [&]() -> asio::awaitable<bool> {
            auto b = co_await tasima::baglan(u, adres());
            auto akis = co_await b.cift_yonlu_ac();
            oturum::BirlesikAkis birlesik(akis);
            oturum::BaglananElAyari a;
            a.kimlik = cekirdek::kimlik::Kimlik::yeni();
            a.ad = "sahibi";
            a.duzen = "bilinmiyor";
            a.sifre = afis.sifre;
            bool tamam = false;
            try {
                auto el = oturum::baglanan_el_sikismasi(birlesik, tasima::baglanti_bagi(b), a);
                co_await std::move(el);
                tamam = true;
            } catch (const std::exception&) {
            }
            b.kapat(0, "bitti");
            co_return tamam;
        };
        auto f = asio::co_spawn(ex(), is(), asio::use_future);
        if (f.wait_for(60s) != std::future_status::ready) return false;
        try {
            return f.get();
        } catch (const std::exception&) {
            return false;
        }
    }

    // Samples the host's RSS every 100 ms until `bitti`; the peak.
    double tepe_izle(const std::atomic<bool>& bitti) const {
        double tepe = rss();
        while (!bitti) {
            tepe = std::max(tepe, rss());
            std::this_thread::sleep_for(100ms);
        }
        return tepe;
    }
};

// Writes all of `veri` (which outlives the run) on `gonder`, whatever
// comes of it.
template <class Gonder>
asio::awaitable<void> doldur(Gonder gonder, const std::vector<std::uint8_t>* veri) {
    std::error_code e;
    co_await asio::async_write(gonder, asio::buffer(*veri),
                               asio::redirect_error(asio::use_awaitable, e));
}

asio::awaitable<void> cift_doldur(quic::Baglanti b, const std::vector<std::uint8_t>* veri) {
    std::error_code e;
    auto c = co_await b.cift_yonlu_ac(asio::redirect_error(asio::use_awaitable, e));
    if (!e) co_await doldur(std::move(c.gonder), veri);
}

asio::awaitable<void> tek_doldur(quic::Baglanti b, const std::vector<std::uint8_t>* veri) {
    std::error_code e;
    auto g = co_await b.tek_yonlu_ac(asio::redirect_error(asio::use_awaitable, e));
    if (!e) co_await doldur(std::move(g), veri);
}

// One connection that never logs in and tries to open 100 + 100 streams,
// each with 1.25 MB.
asio::awaitable<void> akis_seli(quic::Uc u, asio::ip::udp::endpoint hedef,
                                const std::vector<std::uint8_t>* veri) {
    const auto ex = co_await asio::this_coro::executor;
    auto b = co_await tasima::baglan(u, hedef);
    for (int i = 0; i < 100; ++i) {
        asio::co_spawn(ex, cift_doldur(b, veri), asio::detached);
        asio::co_spawn(ex, tek_doldur(b, veri), asio::detached);
    }
}

void rapor(benchmark::State& durum, double once, double tepe, bool giris) {
    durum.counters["rss_once_mb"] = once;
    durum.counters["rss_tepe_mb"] = tepe;
    durum.counters["artis_mb"] = tepe - once;
    durum.counters["giris"] = giris ? 1 : 0;
    durum.counters["yuk1"] = yuk();
}

// The RSS once the login made during the attack has run (its session
// included), as a second figure beside the attack's own peak.
void giris_rss(benchmark::State& durum, const Sahne& s, bool isinma) {
    durum.counters["rss_giris_mb"] = s.rss();
    durum.counters["isinma"] = isinma ? 1 : 0;
}

// One measurement for each iteration: a host after one login (so the start
// already holds what any session leaves resident: encoder, capture buffers,
// and the figures are the attack's own), its RSS sampled from the start of
// `saldir` until it returns, then a login during the attack. `saldir` runs
// the attack for its span and returns what ends it, which runs after the
// figures are taken.
template <class Saldiri>
void olc(benchmark::State& durum, Saldiri saldir) {
    for (auto _ : durum) {
        Sahne s;
        const bool isinma = s.giris();
        std::this_thread::sleep_for(3s);
        const double once = s.rss();
        std::atomic<bool> bitti{false};
        auto tepe = std::async(std::launch::async, [&] { return s.tepe_izle(bitti); });
        auto bitir = saldir(s);
        bitti = true;
        const double t = tepe.get();
        const bool giris = s.giris();
        std::this_thread::sleep_for(3s);
        rapor(durum, once, t, giris);
        giris_rss(durum, s, isinma);
        bitir();
    }
}

// The RSS 30 s after the attack has ended.
void sonra_rss(benchmark::State& durum, const Sahne& s) {
    std::this_thread::sleep_for(30s);
    durum.counters["rss_30s_sonra_mb"] = s.rss();
}

void BosHost(benchmark::State& durum) {
    olc(durum, [&durum](Sahne& s) {
        std::this_thread::sleep_for(10s);
        return [&durum, &s] { sonra_rss(durum, s); };
    });
}

void AkisSeli(benchmark::State& durum) {
    constexpr int baglanti = 4;
    const std::vector<std::uint8_t> veri(1'250'000, 0x5a);
    olc(durum, [&veri](Sahne& s) {
        // Each from an address of its own, as four computers would.
        std::vector<quic::Uc> uclar;
        for (int i = 0; i < baglanti; ++i)
            uclar.push_back(s.uc(("127.0.0." + std::to_string(3 + i)).c_str()));
        for (auto& u : uclar)
            asio::co_spawn(s.ex(), akis_seli(u, s.adres(), &veri), asio::detached);
        std::this_thread::sleep_for(5s);
        return [uclar]() mutable {
            for (auto& u : uclar) u.kapat();
        };
    });
}

void SessizIlkPaket(benchmark::State& durum) {
    constexpr int sayi = 4000;
    olc(durum, [&durum](Sahne& s) {
        auto aktarici = std::make_shared<quic::sinama::TekYonluAktarici>(s.ex(), s.adres());
        auto u = s.uc("127.0.0.1");
        for (int i = 0; i < sayi; ++i) {
            asio::co_spawn(s.ex(), u.baglan(aktarici->adres(), std::string(tasima::sunucu_adi)),
                           asio::detached);
            if (i % 100 == 99) std::this_thread::sleep_for(20ms);
        }
        std::this_thread::sleep_for(3s);
        // The attack ends: the callers give up.
        return [&durum, &s, u, aktarici]() mutable {
            u.kapat();
            aktarici.reset();
            sonra_rss(durum, s);
        };
    });
}

BENCHMARK(BosHost)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(AkisSeli)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(SessizIlkPaket)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
