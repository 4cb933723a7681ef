// etiket: oturum
// maliyet: 40
// Admission before login: the table of pending logins, and a real host
// server over QUIC on loopback that strangers try to keep busy: callers
// that complete TLS and say nothing (redialling at once), and a guesser
// that sends wrong passwords and never closes. The owner, from another
// address, must get in every time.
#include "cekirdek/oturum_giris.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "cekirdek/oturum_istemci.h"
#include "cekirdek/oturum_sunucu.h"
#include "cekirdek/tasima.h"
#include "destek/sunucu_fiksturu.h"

namespace cekirdek::oturum {
namespace {

using namespace std::chrono_literals;
using Saat = std::chrono::steady_clock;

// Only guards against a hang.
constexpr auto bol_sure = 120s;

asio::ip::address adres(const char* a) {
    return asio::ip::make_address(a);
}

TEST(BekleyenGirisler, ToplamVeKaynakBasinaSinirlarUyarYerlerGeriVerilir) {
    BekleyenGirisler g({4, 2});
    std::vector<BekleyenGirisler::Yer> yerler;
    auto al = [&](const char* a) {
        auto y = g.al(adres(a));
        if (!y) return false;
        yerler.push_back(std::move(*y));
        return true;
    };
    EXPECT_TRUE(al("10.0.0.1"));
    EXPECT_TRUE(al("10.0.0.1"));
    EXPECT_FALSE(al("10.0.0.1")) << "kaynak başına iki";
    // The same IPv4 address written as IPv4-mapped IPv6 is the same source.
    EXPECT_FALSE(al("::ffff:10.0.0.1"));
    EXPECT_TRUE(al("2001:db8:1:2::5"));
    // One /64 is one subscriber.
    EXPECT_TRUE(al("2001:db8:1:2:ffff::9"));
    EXPECT_EQ(g.dolu(), 4u);
    EXPECT_FALSE(al("10.0.0.9")) << "toplam dört";
    yerler.erase(yerler.begin());  // a 10.0.0.1 place is given back
    EXPECT_EQ(g.dolu(), 3u);
    EXPECT_FALSE(al("2001:db8:1:2::7")) << "o /64 hâlâ dolu";
    EXPECT_TRUE(al("10.0.0.1"));
    // Released by hand, and a moved-from place releases nothing twice.
    BekleyenGirisler::Yer tasinan = std::move(yerler.back());
    yerler.pop_back();
    tasinan.birak();
    tasinan.birak();
    EXPECT_EQ(g.dolu(), 3u);
    yerler.clear();
    EXPECT_EQ(g.dolu(), 0u);
    EXPECT_TRUE(al("10.0.0.9"));
}

// What follows a login here: the accepting verdict, then the session lasts
// until the viewer closes.
OturumCalistirici kabul_eden_oturum() {
    return [](quic::Baglanti b, quic::CiftAkis akis, std::shared_ptr<HostSunucusu>,
              Dogrulanan) -> asio::awaitable<BaglantiSonucu> {
        mesaj::Sonuc sonuc;
        sonuc.kabul = true;
        const mesaj::Kontrol kabul = sonuc;
        co_await mesaj::yaz(akis.gonder, kabul);
        co_await b.kapanis_bekle();
        co_return BaglantiSonucu{true};
    };
}

class Istilaci : public sinama::SunucuFiksturu {
  protected:
    Istilaci() : SunucuFiksturu(4, bol_sure) {}

    void TearDown() override {
        dur_ = true;
        for (auto& f : saldirilar_) f.wait_for(bol_sure);
        for (auto& u : uclar_) u.kapat();
        uclar_.clear();
        SunucuFiksturu::TearDown();
    }

    void baslat() {
        HostAyari ayar;
        ayar.kimlik = kimlik::Kimlik::yeni();
        ayar.ad = "host";
        ayar.gecici_sifre->deger = "k7mq2x";
        ayar.oturumdan_sonra_yenile = false;
        sunucu_baslat(std::move(ayar), kabul_eden_oturum());
    }

    // A client endpoint bound to `yerel` (a loopback address of its own, so
    // the host tells the callers apart as it would different computers).
    quic::Uc uc(const char* yerel) {
        auto u = quic::Uc::bagla(ex(), {adres(yerel), 0});
        u.istemci_ayari_ayarla(tasima::istemci_ayari(tasima::oturum_alpn));
        uclar_.push_back(u);
        return u;
    }

    // Logs in over `u`; the error text, empty when accepted, and the
    // connection, left open.
    asio::awaitable<std::pair<std::string, quic::Baglanti>> gir(quic::Uc u, std::string sifre) {
        auto b = co_await tasima::baglan(u, host_uc_.yerel_adres());
        auto akis = co_await b.cift_yonlu_ac();
        BirlesikAkis birlesik(akis);
        std::string hata;
        try {
            auto is = baglanan_el_sikismasi(birlesik, tasima::baglanti_bagi(b), izleyici(sifre));
            co_await std::move(is);
        } catch (const std::exception& h) {
            hata = h.what();
        }
        co_return std::pair{hata, b};
    }

    // Completes TLS, says nothing, and dials again as soon as the host has
    // dropped it.
    asio::awaitable<void> sessiz_arayan(quic::Uc u) {
        while (!dur_) {
            try {
                auto b = co_await tasima::baglan(u, host_uc_.yerel_adres());
                ++sessiz_baglanti_;
                co_await b.kapanis_bekle();
            } catch (const std::exception&) {
                // Turned away before TLS finished: dial again.
            }
        }
    }

    // Sends a wrong password and never closes: waits until the host drops
    // the connection, then guesses again. At most `azami` guesses, so that
    // the shared attempt limiter (five failures lock everyone out) is not
    // what this test measures.
    asio::awaitable<void> tahminci(quic::Uc u, int azami) {
        for (int i = 0; i < azami && !dur_; ++i) {
            try {
                auto [hata, b] = co_await gir(u, "yanlis-" + std::to_string(i));
                if (hata == sifre_yanlis_reddi) ++yanlis_;
                co_await b.kapanis_bekle();
            } catch (const std::exception&) {
            }
        }
    }

    void saldir(asio::awaitable<void> is) {
        saldirilar_.push_back(asio::co_spawn(ex(), std::move(is), asio::use_future));
    }

    std::vector<quic::Uc> uclar_;
    std::atomic<bool> dur_{false};
    std::atomic<int> sessiz_baglanti_{0};
    std::atomic<int> yanlis_{0};
    std::vector<std::future<void>> saldirilar_;
};

TEST_F(Istilaci, SessizArayanlarVeKapatmayanTahminciSahibiDisaridaBirakamaz) {
    baslat();
    // Three silent redialers share one address, the guesser has another.
    for (int i = 0; i < 3; ++i) saldir(sessiz_arayan(uc("127.0.0.2")));
    saldir(tahminci(uc("127.0.0.3"), 4));
    const auto son = Saat::now() + bol_sure;
    while ((sessiz_baglanti_ < 3 || yanlis_ < 1) && Saat::now() < son)
        std::this_thread::sleep_for(20ms);
    ASSERT_GE(sessiz_baglanti_.load(), 3);
    ASSERT_GE(yanlis_.load(), 1);

    auto sahibi = uc("127.0.0.1");
    for (int deneme = 0; deneme < 5; ++deneme) {
        SCOPED_TRACE(deneme);
        auto [hata, b] = bekle(gir(sahibi, "k7mq2x"));
        EXPECT_EQ(hata, "");
        EXPECT_TRUE(sunucu_->mesgul.load());
        b.kapat(0, "bitti");
        const auto bos = Saat::now() + bol_sure;
        while (sunucu_->mesgul.load() && Saat::now() < bos) std::this_thread::sleep_for(10ms);
    }
    // The strangers never held more than their places: two per address.
    EXPECT_LE(sunucu_->girisler.dolu(), 4u);
    // And the guesser's failures are counted, never reset by the logins.
    std::lock_guard k(sunucu_->deneme->kilit);
    EXPECT_GE(sunucu_->deneme->deger.hata_sayisi, 1u);
    EXPECT_LT(sunucu_->deneme->deger.hata_sayisi, 5u);
}

TEST_F(Istilaci, KaynakBasinaYerlerDolunceYeniBaglantiHemenKapanir) {
    baslat();
    // Two callers from one address hold its two places in silence; a third
    // from there is closed at once, long before the handshake's deadline,
    // while a caller from elsewhere still logs in.
    auto u = uc("127.0.0.2");
    std::vector<quic::Baglanti> tutulan;
    for (int i = 0; i < 2; ++i) tutulan.push_back(bekle(tasima::baglan(u, host_uc_.yerel_adres())));
    const auto son = Saat::now() + bol_sure;
    while (sunucu_->girisler.dolu() < 2 && Saat::now() < son) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(sunucu_->girisler.dolu(), 2u);
    auto ucuncu = [&]() -> asio::awaitable<std::pair<quic::Kapanis, Saat::duration>> {
        auto b = co_await tasima::baglan(u, host_uc_.yerel_adres());
        const auto once = Saat::now();
        auto k = co_await b.kapanis_bekle();
        co_return std::pair{k, Saat::now() - once};
    };
    const auto [kapanis, sure] = bekle(ucuncu());
    EXPECT_EQ(kapanis.kaynak, quic::Kapanis::Kaynak::KarsiTaraf);
    EXPECT_EQ(kapanis.neden, "mesgul");
    EXPECT_LT(sure, el_siniri / 2);
    auto [hata, b] = bekle(gir(uc("127.0.0.1"), "k7mq2x"));
    EXPECT_EQ(hata, "");
    b.kapat(0, "bitti");
    for (auto& t : tutulan) t.kapat(0, "bitti");
}

TEST_F(Istilaci, YerKalmadigindaIzleyiciMesgulCumlesiniGorur) {
    baslat();
    // The viewer's own session dials from 127.0.0.1: two silent callers from
    // there hold that source's places, so the host closes it at once, before
    // any verdict; the viewer must still say the host is busy.
    auto u = uc("127.0.0.1");
    std::vector<quic::Baglanti> tutulan;
    for (int i = 0; i < 2; ++i) tutulan.push_back(bekle(tasima::baglan(u, host_uc_.yerel_adres())));
    const auto son = Saat::now() + bol_sure;
    while (sunucu_->girisler.dolu() < 2 && Saat::now() < son) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(sunucu_->girisler.dolu(), 2u);
    auto [kg, ka] = kanal::yeni<KarsiTaraf>(1);
    auto [gg, ga] = kanal::yeni<GoruntuOlayi>(2);
    auto [ig, ia] = kanal::yeni<mesaj::Girdi>(16);
    auto oturum = [&]() -> asio::awaitable<std::string> {
        try {
            co_await baglan_calistir("k7mq2x", "izleyici", "bilinmiyor", std::move(kg),
                                     std::move(gg), std::move(ia), BaglanSecenek{},
                                     host_uc_.yerel_adres(), kimlik::Kimlik::yeni());
        } catch (const Hata& h) {
            co_return std::string(h.what());
        }
        co_return std::string("oturum açıldı");
    };
    EXPECT_EQ(bekle(oturum()), mesgul_metni);
    for (auto& t : tutulan) t.kapat(0, "bitti");
}

}  // namespace
}  // namespace cekirdek::oturum
