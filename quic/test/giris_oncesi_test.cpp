// etiket: tasima
// The QUIC layer against strangers, over real UDP on loopback: a server
// connection's limits before the application has authenticated the peer,
// the connection-wide window and the credit of bytes dropped unread, the
// per-source cap on handshakes in progress, and address validation with
// Retry when many are pending (Initials whose replies are never heard leave
// no state).
#include <asio/experimental/awaitable_operators.hpp>
#include <atomic>
#include <random>

#include "ortak.h"
#include "tek_yonlu_aktarici.h"

namespace quic {
namespace {

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using sinama::Calistirici;

template <class T>
asio::awaitable<bool> sure_icinde(asio::awaitable<T> a, std::chrono::milliseconds sure) {
    asio::steady_timer t(co_await asio::this_coro::executor, sure);
    auto r = co_await (std::move(a) || t.async_wait(asio::use_awaitable));
    co_return r.index() == 0;
}

std::vector<std::uint8_t> rastgele_veri(std::size_t n, unsigned tohum) {
    std::vector<std::uint8_t> v(n);
    std::mt19937 g(tohum);
    for (auto& b : v) b = static_cast<std::uint8_t>(g());
    return v;
}

struct Uclar {
    Uc sunucu, istemci;
    Uclar(Calistirici& c, std::shared_ptr<TasimaAyari> t) {
        sunucu = Uc::bagla(c.ex(), sinama::geri_donus(0), sinama::sunucu_ayari("deneme/1", t));
        istemci = Uc::bagla(c.ex(), sinama::geri_donus(0));
        istemci.istemci_ayari_ayarla(sinama::istemci_ayari("deneme/1", t));
    }
    asio::awaitable<std::pair<Baglanti, Baglanti>> bagla() {
        auto ic = co_await istemci.baglan(sunucu.yerel_adres(), "deneme");
        auto dis = co_await sunucu.kabul();
        co_return std::pair{ic, dis};
    }
};

TEST(GirisOncesi, TekAkisKucukPencereVeDatagramsizDogrulanincaHepsiAcilir) {
    Calistirici c;
    auto t = std::make_shared<TasimaAyari>();
    t->baglanti_alim_penceresi = 1 << 20;
    t->giris_oncesi = TasimaAyari::GirisOncesi{1, 0, 64 * 1024};
    Uclar u(c, t);
    const auto veri = rastgele_veri(200'000, 7);
    c.calistir([&]() -> asio::awaitable<void> {
        auto [ic, dis] = co_await u.bagla();
        // The one stream a login needs opens; the window takes 64 KiB of it.
        auto kontrol = co_await ic.cift_yonlu_ac();
        co_await asio::async_write(kontrol.gonder, asio::buffer(veri), asio::use_awaitable);
        co_await kontrol.gonder.bitir();
        EXPECT_FALSE(co_await sure_icinde(kontrol.gonder.onay_bekle(), 500ms))
            << "giriş öncesi pencere 64 KiB'ı aşmamalı";
        // No second stream of either kind, and datagrams are dropped.
        auto ikinci = asio::co_spawn(c.ex(), ic.cift_yonlu_ac(), asio::use_future);
        auto tek = asio::co_spawn(c.ex(), ic.tek_yonlu_ac(), asio::use_future);
        const std::array<std::uint8_t, 3> erken{1, 1, 1};
        if (ic.azami_datagram()) ic.datagram_gonder(erken);
        auto dg = asio::co_spawn(c.ex(), dis.datagram_al(), asio::use_future);
        asio::steady_timer bekle(c.ex(), 500ms);
        co_await bekle.async_wait(asio::use_awaitable);
        EXPECT_NE(ikinci.wait_for(0s), std::future_status::ready);
        EXPECT_NE(tek.wait_for(0s), std::future_status::ready);
        EXPECT_NE(dg.wait_for(0s), std::future_status::ready);

        dis.dogrulandi();
        dis.dogrulandi();  // idempotent
        co_await sinama::hazir_olsun(ikinci);
        co_await sinama::hazir_olsun(tek);
        EXPECT_TRUE(ikinci.get().gonder.gecerli_mi());
        EXPECT_TRUE(tek.get().gecerli_mi());
        // The window is the full one now: the rest goes, unread.
        EXPECT_TRUE(co_await sure_icinde(kontrol.gonder.onay_bekle(), 30'000ms));
        const std::array<std::uint8_t, 3> gec{2, 2, 2};
        for (int i = 0; i < 50 && dg.wait_for(0s) != std::future_status::ready; ++i) {
            ic.datagram_gonder(gec);
            asio::steady_timer ara(c.ex(), 20ms);
            co_await ara.async_wait(asio::use_awaitable);
        }
        co_await sinama::hazir_olsun(dg);
        EXPECT_EQ(dg.get(), std::vector<std::uint8_t>(gec.begin(), gec.end()));
        auto gelen = co_await dis.cift_yonlu_kabul();
        auto alinan = co_await gelen.al.sonuna_kadar_oku(1 << 20);
        EXPECT_EQ(alinan, veri);
    }());
}

TEST(GirisOncesi, IstemciBaglantisiVeSinirsizAyarEtkilenmez) {
    // The limits are the server's, and only when its settings ask for them.
    Calistirici c;
    Uclar u(c, std::make_shared<TasimaAyari>());
    c.calistir([&]() -> asio::awaitable<void> {
        auto [ic, dis] = co_await u.bagla();
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(co_await sure_icinde(ic.cift_yonlu_ac(), 30'000ms));
            EXPECT_TRUE(co_await sure_icinde(ic.tek_yonlu_ac(), 30'000ms));
            EXPECT_TRUE(co_await sure_icinde(dis.tek_yonlu_ac(), 30'000ms));
        }
    }());
}

TEST(BaglantiPenceresi, OkunmadanBirakilanBaytlarPencereyeGeriDoner) {
    // A finite connection-wide window: bytes the application drops unread
    // (a stopped stream, a released reader, a reset) must come back to it,
    // or the connection stalls once they add up to the window.
    Calistirici c;
    auto t = std::make_shared<TasimaAyari>();
    t->baglanti_alim_penceresi = 256 * 1024;
    Uclar u(c, t);
    const auto veri = rastgele_veri(200'000, 9);
    c.calistir([&]() -> asio::awaitable<void> {
        auto [ic, dis] = co_await u.bagla();
        for (int tur = 0; tur < 3; ++tur) {
            auto g = co_await ic.tek_yonlu_ac();
            co_await asio::async_write(g, asio::buffer(veri), asio::use_awaitable);
            co_await g.bitir();
            auto a = co_await dis.tek_yonlu_kabul();
            // Wait until it is all here (the FIN too), then drop it unread.
            EXPECT_TRUE(co_await sure_icinde(g.onay_bekle(), 30'000ms)) << tur;
            if (tur == 0) a.durdur(0);
            a = AlYarisi{};
        }
        // The window still carries a whole stream.
        auto g = co_await ic.tek_yonlu_ac();
        co_await asio::async_write(g, asio::buffer(veri), asio::use_awaitable);
        co_await g.bitir();
        auto a = co_await dis.tek_yonlu_kabul();
        std::vector<std::uint8_t> alinan;
        EXPECT_TRUE(co_await sure_icinde(
            [&]() -> asio::awaitable<void> { alinan = co_await a.sonuna_kadar_oku(1 << 20); }(),
            30'000ms));
        EXPECT_EQ(alinan, veri);
    }());
}

using sinama::TekYonluAktarici;

TEST(TekYonluAktarici, AlinmisAmaIslenmemisDatagramlaYokEdilebilir) {
    // A relay may be dropped while its loop holds a datagram it received
    // and has not forwarded yet (the hostile-client tests drop it while the
    // server's replies keep arriving): the loop must not reach into the
    // dropped relay. Stepped by hand on one thread: the datagram waits
    // before the loop starts, so the loop's first receive completes at once
    // and its completion is still queued after the first step.
    asio::io_context io;
    asio::ip::udp::socket hedef(io, sinama::geri_donus(0));
    asio::ip::udp::socket gonderen(io, sinama::geri_donus(0));
    auto aktarici = std::make_unique<TekYonluAktarici>(io.get_executor(), hedef.local_endpoint());
    const std::array<std::uint8_t, 3> v{1, 2, 3};
    gonderen.send_to(asio::buffer(v), aktarici->adres());
    io.run_one();
    aktarici.reset();
    io.run();
}

struct SessizDurum {
    const char* ad;
    std::size_t kaynak_basina;
    std::size_t esik;
    std::size_t beklenen;  // handshakes the server keeps for the stalled source
};

class SessizElSikisma : public ::testing::TestWithParam<SessizDurum> {};

TEST_P(SessizElSikisma, DurumTutulmazVeyaKaynakBasinaSinirlanirBaskasiBaglanir) {
    const auto& d = GetParam();
    Calistirici c;
    auto t = std::make_shared<TasimaAyari>();
    t->kaynak_basina_el_sikisma = d.kaynak_basina;
    t->adres_dogrulama_esigi = d.esik;
    Uclar u(c, t);
    TekYonluAktarici aktarici(c.ex(), u.sunucu.yerel_adres());
    // Eight callers whose Initials reach the server from one address and
    // who never hear back.
    auto sessiz = Uc::bagla(c.ex(), sinama::geri_donus(0));
    sessiz.istemci_ayari_ayarla(sinama::istemci_ayari("deneme/1", t));
    std::vector<std::future<Baglanti>> asili;
    for (int i = 0; i < 8; ++i)
        asili.push_back(
            asio::co_spawn(c.ex(), sessiz.baglan(aktarici.adres(), "deneme"), asio::use_future));
    const auto son = std::chrono::steady_clock::now() + 30s;
    while ((aktarici.iletilen() < 16 || u.sunucu.el_sikisan() < d.beklenen) &&
           std::chrono::steady_clock::now() < son)
        std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(300ms);
    EXPECT_GE(aktarici.iletilen(), 16);
    EXPECT_EQ(u.sunucu.el_sikisan(), d.beklenen);
    // A caller from another address is served as usual (through a Retry
    // when every client must prove its address).
    c.calistir([&]() -> asio::awaitable<void> {
        auto [ic, dis] = co_await u.bagla();
        auto akis = co_await ic.cift_yonlu_ac();
        const std::array<std::uint8_t, 4> v{1, 2, 3, 4};
        co_await asio::async_write(akis.gonder, asio::buffer(v), asio::use_awaitable);
        co_await akis.gonder.bitir();
        auto gelen = co_await dis.cift_yonlu_kabul();
        auto alinan = co_await gelen.al.sonuna_kadar_oku(16);
        EXPECT_EQ(alinan, std::vector<std::uint8_t>(v.begin(), v.end()));
    }());
    sessiz.kapat();
    for (auto& f : asili) f.wait_for(30s);
}

INSTANTIATE_TEST_SUITE_P(Uc, SessizElSikisma,
                         ::testing::Values(SessizDurum{"kaynak_basina_uc", 3, 1000, 3},
                                           SessizDurum{"hep_retry", 16, 0, 0}),
                         [](const auto& i) { return std::string(i.param.ad); });

}  // namespace
}  // namespace quic
