// Session handshake on loopback: the wall time from a fresh QUIC connection
// to the host's decision in password mode (hellos, channel binding, the
// SPAKE2 exchange with two slots, confirmations), beside the bare QUIC
// connection set-up measured the same way in the same run. The difference
// is what the handshake adds on top of the transport.
#include <benchmark/benchmark.h>

#include <asio.hpp>
#include <future>
#include <thread>
#include <vector>

#include "calistirici.h"
#include "cekirdek/oturum_el.h"
#include "cekirdek/tasima.h"

namespace {

using namespace cekirdek;

struct Calistirici : quic::sinama::Calistirici {
    Calistirici() : quic::sinama::Calistirici(2) {}
};

struct Uclar {
    explicit Uclar(Calistirici& c)
        : sunucu(quic::Uc::bagla(c.ex(), {asio::ip::address_v4::loopback(), 0},
                                 tasima::sunucu_ayari(tasima::oturum_alpn))),
          istemci(tasima::istemci_ucu(c.ex(), tasima::oturum_alpn)) {}
    quic::Uc sunucu;
    quic::Uc istemci;
};

// Yardstick: connection set-up alone (QUIC and TLS handshakes).
void BM_QuicKurulumu(benchmark::State& state) {
    Calistirici c;
    Uclar u(c);
    for (auto _ : state) {
        c.calistir([&]() -> asio::awaitable<void> {
            auto ic = co_await tasima::baglan(u.istemci, u.sunucu.yerel_adres());
            auto dis = co_await u.sunucu.kabul();
            ic.kapat(0, "bitti");
        }());
    }
}
BENCHMARK(BM_QuicKurulumu)->Unit(benchmark::kMillisecond)->UseRealTime();

// Connection set-up plus the password handshake on its control stream.
void BM_SifreliElSikisma(benchmark::State& state) {
    Calistirici c;
    Uclar u(c);
    oturum::HostElAyari host;
    host.kimlik = kimlik::Kimlik::yeni();
    host.ad = "host";
    host.duzen = "bilinmiyor";
    host.numara = 123'456'789;
    host.gecici_sifre->deger = "k7mq2x";
    auto deneme = paylas<sifre::DenemeSiniri>();
    const auto izleyici_kimligi = kimlik::Kimlik::yeni();
    for (auto _ : state) {
        auto host_tarafi = asio::co_spawn(
            c.ex(),
            [&]() -> asio::awaitable<bool> {
                auto b = co_await u.sunucu.kabul();
                auto akis = co_await b.cift_yonlu_kabul();
                oturum::BirlesikAkis s(akis);
                auto is = oturum::host_el_sikismasi(s, tasima::baglanti_bagi(b), host, deneme);
                const oturum::ElSonucu sonuc = co_await std::move(is);
                co_return std::holds_alternative<oturum::Dogrulanan>(sonuc);
            },
            asio::use_future);
        c.calistir([&]() -> asio::awaitable<void> {
            auto b = co_await tasima::baglan(u.istemci, u.sunucu.yerel_adres());
            auto akis = co_await b.cift_yonlu_ac();
            oturum::BirlesikAkis s(akis);
            oturum::BaglananElAyari a;
            a.kimlik = izleyici_kimligi;
            a.ad = "izleyici";
            a.sifre = "k7mq2x";
            // The verdict belongs to the host session; stop after the
            // password exchange by reading the host's last confirmation.
            const mesaj::Kontrol merhaba = mesaj::Merhaba{
                kimlik::yerel_numara(a.kimlik->acik()), a.ad, a.kimlik->acik(), "", false, false};
            co_await mesaj::merhaba_yaz(s, merhaba, mesaj::MerhabaEki{3});
            co_await mesaj::merhaba_oku(s);
            auto degisim = pake::baglanan_taraf(s, a.sifre, tasima::baglanti_bagi(b));
            co_await std::move(degisim);
            b.kapat(0, "bitti");
        }());
        if (!host_tarafi.get()) state.SkipWithError("giriş reddedildi");
    }
}
BENCHMARK(BM_SifreliElSikisma)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
