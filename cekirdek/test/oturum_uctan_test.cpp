// etiket: oturum
// The host server with the real host session behind it, on loopback QUIC: a
// viewer logs in with the password through the handshake's own client, then
// files travel both ways (each checked by its SHA-256 against the source),
// the host's clipboard reaches the viewer as messages and as a file group,
// and the viewer's clipboard reaches the host. The viewer's side after the
// handshake (its file endpoint and readers) is test code.
#include <gtest/gtest.h>

#include <asio.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "cekirdek/dosya_ucu.h"
#include "cekirdek/oturum.h"
#include "cekirdek/oturum_el.h"
#include "cekirdek/oturum_host.h"
#include "cekirdek/oturum_sunucu.h"
#include "cekirdek/tasima.h"
#include "destek/bellek_panosu.h"
#include "dosya_ortak.h"

namespace {

using namespace cekirdek;
using namespace cekirdek::oturum;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using mesaj::Kontrol;
using pano_sinama::BellekPanosu;
using pano_sinama::SahtePano;

// Generous: a loaded machine with sanitizers is slow, and every wait ends
// as soon as its condition holds.
constexpr auto sinir = 60s;
constexpr const char* sifre = "k7mq2x";

template <class F>
bool bekle(F kosul) {
    const auto son = std::chrono::steady_clock::now() + sinir;
    while (!kosul()) {
        if (std::chrono::steady_clock::now() > son) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// SHA-256 of every regular file below `kok`, as a multiset (names may be
// numbered on arrival; contents may not change).
std::multiset<std::string> ozetler(const fs::path& kok) {
    std::multiset<std::string> m;
    std::error_code e;
    for (fs::recursive_directory_iterator it(kok, e), son; it != son; it.increment(e)) {
        if (!it->is_regular_file()) continue;
        dosya::Sha256 h;
        auto veri = dosya_test::oku(it->path());
        h.ekle(std::span(reinterpret_cast<const uint8_t*>(veri.data()), veri.size()));
        m.insert(dosya::onaltilik(h.bitir()));
    }
    return m;
}

// The host's input injector: this test sends no input.
class GirdisizUygulayici final : public girdi::GirdiUygulayici {
  public:
    void uygula(const mesaj::Girdi&) override {}
    void ekran(const std::optional<yakalama::EkranBilgisi>&) override {}
    void ctrl_alt_del() override {}
};

// The viewer's side after the handshake: its control reader (file messages
// to its endpoint, the rest recorded), its stream acceptor (file streams to
// the endpoint, frame streams drained) and a datagram drain.
struct Izleyici {
    std::mutex kilit;
    std::vector<Kontrol> kontrol;

    static asio::awaitable<void> kontrol_oku(quic::AlYarisi al, std::shared_ptr<Izleyici> iz,
                                             std::shared_ptr<DosyaUcu> uc) {
        try {
            for (;;) {
                auto m = co_await mesaj::oku<Kontrol>(al);
                auto kalan = co_await uc->kontrol_isle(std::move(m));
                if (!kalan) continue;
                std::lock_guard l(iz->kilit);
                iz->kontrol.push_back(std::move(*kalan));
            }
        } catch (const std::exception&) {
        }
    }

    static asio::awaitable<void> akislari_oku(quic::Baglanti b, std::shared_ptr<DosyaUcu> uc) {
        constexpr auto sessiz = asio::experimental::as_tuple(asio::use_awaitable);
        for (;;) {
            auto [e, akis] = co_await b.tek_yonlu_kabul(sessiz);
            if (e) co_return;
            uint8_t tur = 0;
            auto [e2, n] = co_await asio::async_read(akis, asio::buffer(&tur, 1), sessiz);
            (void)n;
            if (e2) continue;
            if (tur == dosya_akis_turu)
                asio::co_spawn(b.get_executor(), uc->akis_isle(std::move(akis)), asio::detached);
            // A frame stream is dropped unread: this viewer shows nothing.
        }
    }

    static asio::awaitable<void> datagramlari_at(quic::Baglanti b) {
        try {
            for (;;) co_await b.datagram_al();
        } catch (const std::exception&) {
        }
    }

    template <class T>
    std::vector<T> hepsi() {
        std::lock_guard l(kilit);
        std::vector<T> r;
        for (auto& k : kontrol)
            if (auto* t = std::get_if<T>(&k)) r.push_back(*t);
        return r;
    }
};

class UctanUca : public ::testing::Test {
  protected:
    void SetUp() override {
        for (int i = 0; i < 4; ++i) iplikler_.emplace_back([this] { io_.run(); });
    }

    void TearDown() override {
        if (baglanti_.gecerli_mi()) baglanti_.kapat(0, "bitti");
        // The server reports the end of the connection before it lets go.
        if (olaylar_)
            bekle([&] {
                while (auto o = olaylar_->dene_al())
                    if (std::holds_alternative<Bitti>(*o)) return true;
                return false;
            });
        if (host_uc_.gecerli_mi()) host_uc_.kapat();
        if (istemci_uc_.gecerli_mi()) istemci_uc_.kapat();
        uc_.reset();
        yazici_.reset();
        baglanti_ = {};
        host_uc_ = {};
        istemci_uc_ = {};
        sunucu_.reset();
        is_.reset();
        for (auto& t : iplikler_) t.join();
    }

    asio::any_io_executor ex() { return io_.get_executor(); }

    template <class T>
    T calistir(asio::awaitable<T> is) {
        auto f = asio::co_spawn(ex(), std::move(is), asio::use_future);
        if (f.wait_for(sinir) != std::future_status::ready) {
            ADD_FAILURE() << "asılı kaldı";
            std::abort();
        }
        return f.get();
    }

    // Starts the server with `ayar` and logs a viewer in with the password;
    // the viewer receives into `gelen` and keeps downloads in `indirme`.
    void baslat(HostAyari ayar, const fs::path& gelen, const fs::path& indirme) {
        ayar.kimlik = kimlik::Kimlik::yeni();
        ayar.ad = "host";
        ayar.gecici_sifre->deger = sifre;
        auto [g, a] = kanal::yeni<HostOlayi>();
        ayar.olaylar = g;
        olaylar_.emplace(std::move(a));
        sunucu_ = HostSunucusu::yeni(
            std::move(ayar), std::make_unique<yakalama::SentetikKaynak>(1, 320, 240),
            std::make_unique<GirdisizUygulayici>(), host_oturumu_calistirici());
        host_uc_ = quic::Uc::bagla(ex(), {asio::ip::address_v4::loopback(), 0},
                                   tasima::sunucu_ayari(tasima::oturum_alpn));
        istemci_uc_ = tasima::istemci_ucu(ex(), tasima::oturum_alpn);
        asio::co_spawn(ex(), HostSunucusu::dinle(sunucu_, host_uc_), asio::detached);

        baglanti_ = calistir(tasima::baglan(istemci_uc_, host_uc_.yerel_adres()));
        auto cift = calistir(baglanti_.cift_yonlu_ac());
        BaglananElAyari el;
        el.kimlik = kimlik::Kimlik::yeni();
        el.ad = "izleyici";
        el.duzen = "bilinmiyor";
        el.sifre = sifre;
        kabul_ = calistir(
            [](quic::CiftAkis& c, quic::Baglanti b, BaglananElAyari el) -> asio::awaitable<Kabul> {
                BirlesikAkis birlesik(c);
                co_return co_await baglanan_el_sikismasi(birlesik, tasima::baglanti_bagi(b),
                                                         std::move(el));
            }(cift, baglanti_, std::move(el)));

        yazici_ = std::make_shared<KontrolYazici>(std::move(cift.gonder));
        uc_ = DosyaUcu::durumla(baglanti_, yazici_, gelen, std::nullopt, durum_);
        calistir(uc_->dosya_yoneticisi(indirme, nullptr));
        asio::co_spawn(ex(), Izleyici::kontrol_oku(std::move(cift.al), izleyici_, uc_),
                       asio::detached);
        asio::co_spawn(ex(), Izleyici::akislari_oku(baglanti_, uc_), asio::detached);
        asio::co_spawn(ex(), Izleyici::datagramlari_at(baglanti_), asio::detached);
    }

    void gonder(Kontrol m) {
        // As the client session's control writer: a file-manager request is
        // recorded first, or its files are refused.
        if (const auto* iste = std::get_if<mesaj::DosyaIste>(&m))
            calistir(uc_->istendi(iste->yollar));
        calistir([](std::shared_ptr<KontrolYazici> y, Kontrol m) -> asio::awaitable<void> {
            auto k = co_await y->kilitle();
            co_await mesaj::yaz(*k, m);
        }(yazici_, std::move(m)));
    }

    asio::io_context io_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> is_{
        io_.get_executor()};
    std::vector<std::thread> iplikler_;
    std::shared_ptr<HostSunucusu> sunucu_;
    quic::Uc host_uc_, istemci_uc_;
    std::optional<kanal::Alici<HostOlayi>> olaylar_;
    quic::Baglanti baglanti_;
    std::optional<Kabul> kabul_;
    std::shared_ptr<KontrolYazici> yazici_;
    std::shared_ptr<dosya::AktarimDurumu> durum_ = std::make_shared<dosya::AktarimDurumu>();
    std::shared_ptr<DosyaUcu> uc_;
    std::shared_ptr<Izleyici> izleyici_ = std::make_shared<Izleyici>();
};

TEST_F(UctanUca, DosyalarVePanoGercekHostOturumundan) {
    dosya_test::GeciciKlasor k;
    auto pano_durumu = std::make_shared<BellekPanosu>();
    HostAyari ayar;
    ayar.gelen_klasoru = k / "host-gelen";
    ayar.dosya_erisimi = std::make_shared<const dosya::ErisimIslevi>(
        [](const std::function<void()>& islem) -> std::optional<std::string> {
            islem();
            return std::nullopt;
        });
    ayar.pano_kurucu = std::make_shared<std::function<std::unique_ptr<pano::PanoErisim>()>>(
        [pano_durumu]() -> std::unique_ptr<pano::PanoErisim> {
            return std::make_unique<SahtePano>(pano_durumu);
        });
    baslat(std::move(ayar), k / "izleyici-gelen", k / "indirilen");
    ASSERT_TRUE(kabul_);
    EXPECT_TRUE(kabul_->sonuc.kabul);
    EXPECT_TRUE(kabul_->sonuc.dosya);
    EXPECT_TRUE(kabul_->sonuc.pano);
    ASSERT_TRUE(bekle([&] { return !izleyici_->hepsi<mesaj::EkranListesi>().empty(); }));

    // Viewer to host: an upload into a folder chosen in the file panel.
    dosya_test::yaz(k / "izleyici" / "Gonder" / "a.txt", "merhaba");
    dosya_test::yaz(k / "izleyici" / "Gonder" / "ic" / "b.bin", dosya_test::icerik(900'000, 1));
    const fs::path secilen = k / "host" / "Secilen";
    calistir(uc_->yoneticiden_gonder({k / "izleyici" / "Gonder"}, false, secilen.string()));
    ASSERT_TRUE(bekle([&] { return ozetler(secilen) == ozetler(k / "izleyici" / "Gonder"); }));
    EXPECT_EQ(dosya_test::oku(secilen / "Gonder" / "a.txt"), "merhaba");

    // Host to viewer: a listing, then a file-manager fetch into the
    // download folder.
    dosya_test::yaz(k / "host" / "Paylas" / "c.txt", "selam");
    dosya_test::yaz(k / "host" / "Paylas" / "d" / "e.bin", dosya_test::icerik(700'000, 2));
    gonder(mesaj::Listele{(k / "host" / "Paylas").string()});
    ASSERT_TRUE(bekle([&] { return izleyici_->hepsi<mesaj::Liste>().size() == 1; }));
    auto liste = izleyici_->hepsi<mesaj::Liste>()[0];
    EXPECT_FALSE(liste.hata);
    ASSERT_EQ(liste.ogeler.size(), 2u);
    EXPECT_EQ(liste.ogeler[0].ad, "d");
    EXPECT_EQ(liste.ogeler[1].ad, "c.txt");
    gonder(mesaj::DosyaIste{{(k / "host" / "Paylas").string()}});
    ASSERT_TRUE(bekle([&] { return ozetler(k / "indirilen") == ozetler(k / "host" / "Paylas"); }));

    // The host's clipboard: what was there first stays; a later text goes.
    ASSERT_TRUE(bekle([&] {
        std::lock_guard l(pano_durumu->kilit);
        return pano_durumu->okuma >= 1;
    }));
    {
        std::lock_guard l(pano_durumu->kilit);
        pano_durumu->icerik = pano::Metin{"hosttan ğüş"};
    }
    ASSERT_TRUE(bekle([&] { return izleyici_->hepsi<mesaj::Pano>().size() == 1; }));
    EXPECT_EQ(izleyici_->hepsi<mesaj::Pano>()[0].icerik,
              pano::PanoIcerik{pano::Metin{"hosttan ğüş"}});

    // The viewer's clipboard lands on the host's.
    gonder(mesaj::Pano{pano::Metin{"izleyiciden"}});
    ASSERT_TRUE(bekle([&] {
        std::lock_guard l(pano_durumu->kilit);
        return !pano_durumu->yazilanlar.empty();
    }));

    // A copied file list becomes a clipboard group on the viewer's side.
    dosya_test::yaz(k / "host" / "kopya" / "f.txt", "pano dosyası");
    dosya_test::yaz(k / "host" / "kopya" / "g.bin", dosya_test::icerik(300'000, 3));
    {
        std::lock_guard l(pano_durumu->kilit);
        pano_durumu->icerik.reset();
        pano_durumu->dosyalar = {k / "host" / "kopya"};
    }
    ASSERT_TRUE(
        bekle([&] { return ozetler(k / "izleyici-gelen") == ozetler(k / "host" / "kopya"); }));
    {
        std::lock_guard l(pano_durumu->kilit);
        EXPECT_EQ(pano_durumu->yazilanlar,
                  std::vector<pano::PanoIcerik>{pano::Metin{"izleyiciden"}});
    }
    EXPECT_EQ(izleyici_->hepsi<mesaj::Pano>().size(), 1u) << "yankı yok";

    gonder(mesaj::Ayril{});
    ASSERT_TRUE(bekle([&] { return baglanti_.kapanis().has_value(); }));
    EXPECT_EQ(baglanti_.kapanis()->neden, "bitti");
}

}  // namespace
