// etiket: host
// The host's registration at a signalling server of the test's own, over
// real QUIC on loopback: the number learnt and stored, the back-off while
// the server is gone, the re-registration after it comes back, and viewers
// that reach the host through the server's relay.
#include "host_kayit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "cekirdek/oturum_el.h"
#include "cekirdek/tasima.h"
#include "sinyal_ag.h"
#include "sinyal_sunucusu.h"

namespace movra_connect::host {
namespace {

using namespace std::chrono_literals;
using asio::ip::udp;
using cekirdek::oturum::HostSunucusu;
using Saat = std::chrono::steady_clock;
using ms = std::chrono::milliseconds;

// Only guards against a hang; everything that must happen gets this long.
constexpr auto bol_sure = 90s;

TEST(GeriCekilme, IkiKatinaCikarOnbesteDururOnaydanSonraBastanBaslar) {
    struct Adim {
        bool onaylanmisti;
        double carpan;
        ms beklenen;
    };
    const std::vector<Adim> adimlar{
        {false, 1.0, 3000ms},  {false, 1.0, 6000ms},  {false, 1.0, 12000ms},
        {false, 1.0, 15000ms}, {false, 0.8, 12000ms}, {false, 1.19, 17850ms},
        {true, 1.0, 3000ms},   {false, 0.8, 4800ms},  {true, 1.1, 3300ms},
    };
    GeriCekilme g;
    EXPECT_EQ(g.gecikme(), 3000ms);
    for (std::size_t i = 0; i < adimlar.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(g.sonraki(adimlar[i].onaylanmisti, adimlar[i].carpan), adimlar[i].beklenen);
    }
}

class GeciciKlasor {
  public:
    GeciciKlasor() {
        char sablon[] = "/tmp/host-kayit-XXXXXX";
        yol_ = ::mkdtemp(sablon);
    }
    ~GeciciKlasor() {
        std::error_code h;
        std::filesystem::remove_all(yol_, h);
    }
    const std::filesystem::path& yol() const { return yol_; }

  private:
    std::filesystem::path yol_;
};

std::string oku(const std::filesystem::path& dosya) {
    std::ifstream girdi(dosya, std::ios::binary);
    std::stringstream s;
    s << girdi.rdbuf();
    return s.str();
}

TEST(NumaraDosyasi, RakamlarSatirSonuYokYazilamayanYanlisDoner) {
    GeciciKlasor k;
    const auto dosya = k.yol() / "numara.txt";
    EXPECT_TRUE(numara_yaz(dosya, 123456789));
    EXPECT_EQ(oku(dosya), "123456789");
    EXPECT_TRUE(numara_yaz(dosya, 7));
    EXPECT_EQ(oku(dosya), "7");
    // Like every file of the data folder: this user's alone.
    struct stat bilgi {};
    ASSERT_EQ(::stat(dosya.c_str(), &bilgi), 0);
    EXPECT_EQ(bilgi.st_mode & 07777, 0600u);
    EXPECT_FALSE(numara_yaz(k.yol() / "yok" / "numara.txt", 1));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(k.yol()), {}), 1)
        << "geçici dosya kalmamalı";
}

// The waits the loop asked for; the loop really sleeps only a moment, and
// not at all on while `duraklat` is set.
struct SahteUyku {
    std::mutex kilit;
    std::vector<ms> istenen;
    std::atomic<bool> duraklat{false};

    std::vector<ms> hepsi() {
        std::lock_guard k(kilit);
        return istenen;
    }
    std::size_t sayi() {
        std::lock_guard k(kilit);
        return istenen.size();
    }
};

asio::awaitable<void> sahte_uyu(std::shared_ptr<SahteUyku> u, ms sure) {
    {
        std::lock_guard k(u->kilit);
        u->istenen.push_back(sure);
    }
    asio::steady_timer t(co_await asio::this_coro::executor);
    do {
        t.expires_after(20ms);
        co_await t.async_wait(asio::use_awaitable);
    } while (u->duraklat.load());
}

// Waits until `kosul` holds; false after bol_sure.
bool bekle(const std::function<bool()>& kosul) {
    const auto son = Saat::now() + bol_sure;
    while (!kosul()) {
        if (Saat::now() > son) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// A test server at a fixed address; binding again right after the previous
// one closed may find the port still held for its closing period.
std::unique_ptr<sinyal_test::TestSinyalSunucusu> sunucu_kur(
    sinyal_test::Calistirici& c, udp::endpoint adres, sinyal_test::AktariciAyari aktarici = {}) {
    const auto son = Saat::now() + bol_sure;
    for (;;) {
        try {
            return c.yap([&] {
                return std::make_unique<sinyal_test::TestSinyalSunucusu>(
                    c.yurutucu(), adres, sinyal_test::Davranis::Olagan, aktarici);
            });
        } catch (const std::system_error&) {
            if (Saat::now() > son) throw;
            std::this_thread::sleep_for(50ms);
        }
    }
}

// What follows a login in these tests: the accepting verdict, then the
// session lasts until the viewer closes.
struct Oturumlar {
    std::atomic<int> sayi{0};
};

cekirdek::oturum::OturumCalistirici kabul_eden_oturum(std::shared_ptr<Oturumlar> o) {
    return [o](quic::Baglanti b, quic::CiftAkis akis, std::shared_ptr<HostSunucusu>,
               cekirdek::oturum::Dogrulanan) -> asio::awaitable<cekirdek::oturum::BaglantiSonucu> {
        ++o->sayi;
        cekirdek::mesaj::Sonuc sonuc;
        sonuc.kabul = true;
        const cekirdek::mesaj::Kontrol kabul = sonuc;
        co_await cekirdek::mesaj::yaz(akis.gonder, kabul);
        co_await b.kapanis_bekle();
        co_return cekirdek::oturum::BaglantiSonucu{true};
    };
}

class HostKayit : public ::testing::Test {
  protected:
    void SetUp() override {
        sunucu_ = sunucu_kur(sunucu_c_, udp::endpoint(asio::ip::address_v4::loopback(), 0));
        adres_ = sunucu_->adres();
        cekirdek::oturum::HostAyari a;
        a.kimlik = cekirdek::kimlik::Kimlik::yeni();
        a.ad = "kayitli-host";
        a.gecici_sifre->deger = "k7mq2x";
        a.oturumdan_sonra_yenile = false;
        host_ = HostSunucusu::yeni(std::move(a),
                                   std::make_unique<cekirdek::yakalama::SentetikKaynak>(1, 64, 64),
                                   nullptr, kabul_eden_oturum(oturumlar_));
        durum_ = cekirdek::paylas<std::optional<std::pair<bool, std::string>>>(
            std::pair{false, std::string(baglaniliyor_metni)});
    }

    void TearDown() override {
        // The loop runs until its runtime stops; stop it before the server.
        host_c_.reset();
        sunucu_.reset();
    }

    KayitAyari ayar() {
        KayitAyari a;
        a.uyu = [u = uyku_](ms s) { return sahte_uyu(u, s); };
        // 0.8, 1.0, 1.19, 0.8, ...
        a.carpan = [i = std::make_shared<std::atomic<int>>(0)] {
            constexpr double carpanlar[] = {0.8, 1.0, 1.19};
            return carpanlar[i->fetch_add(1) % 3];
        };
        a.numara_dosyasi = [d = klasor_.yol() / "numara.txt"] { return d; };
        // Loopback needs far less, even on a loaded machine; an absent
        // server then costs a couple of seconds per attempt, not eight.
        a.sureler.baglanma = 2s;
        return a;
    }

    void baslat() {
        host_c_.emplace();
        asio::co_spawn(
            host_c_->yurutucu(),
            sunucu_kaydi(adres_.address().to_string() + ":" + std::to_string(adres_.port()), host_,
                         durum_, ayar()),
            asio::detached);
    }

    std::optional<std::pair<bool, std::string>> durum() {
        std::lock_guard k(durum_->kilit);
        return durum_->deger;
    }
    bool ulasilabilir() {
        auto d = durum();
        return d && d->first;
    }
    uint32_t numara() { return host_->ayar->numara->load(); }
    std::string numara_dosyasi() { return oku(klasor_.yol() / "numara.txt"); }

    GeciciKlasor klasor_;
    sinyal_test::Calistirici sunucu_c_;
    std::optional<sinyal_test::Calistirici> host_c_;
    std::unique_ptr<sinyal_test::TestSinyalSunucusu> sunucu_;
    udp::endpoint adres_;
    std::shared_ptr<Oturumlar> oturumlar_ = std::make_shared<Oturumlar>();
    std::shared_ptr<HostSunucusu> host_;
    SunucuDurumu durum_;
    std::shared_ptr<SahteUyku> uyku_ = std::make_shared<SahteUyku>();
};

// The expected wait before attempt n+1 (n from 0) after a confirmed
// registration was lost, with the factors 0.8, 1.0, 1.19 in turn starting
// at `ilk_carpan`.
ms beklenen_bekleme(std::size_t n, std::size_t carpan_sirasi) {
    constexpr double carpanlar[] = {0.8, 1.0, 1.19};
    const double taban[] = {3000, 6000, 12000, 15000};
    const double t = taban[std::min<std::size_t>(n, 3)];
    return ms(static_cast<int64_t>(t * carpanlar[carpan_sirasi % 3]));
}

TEST_F(HostKayit, NumarayiOgrenirSunucuGidinceGeriCekilirDonunceYenidenKaydolur) {
    baslat();
    ASSERT_TRUE(bekle([&] { return ulasilabilir(); })) << "kayıt onaylanmadı";
    EXPECT_EQ(durum()->second, "İnternetten bağlanılabilir");
    EXPECT_EQ(numara(), 100000001u);
    EXPECT_EQ(numara_dosyasi(), "100000001");
    EXPECT_EQ(uyku_->sayi(), 0u) << "ilk deneme hemen başlar";

    // The server goes away: every attempt fails; the waits grow from 3 s
    // to 15 s.
    sunucu_.reset();
    ASSERT_TRUE(bekle([&] { return uyku_->sayi() >= 5; }));
    uyku_->duraklat = true;
    const auto d = durum();
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->first);
    EXPECT_EQ(d->second, "İnternet bağlantısı yok (sunucuya ulaşılamadı)");
    const auto bekleyisler = uyku_->hepsi();
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(bekleyisler[i], beklenen_bekleme(i, i));
    }

    // It comes back at the same address and hands out a new number first.
    const std::size_t onceki = uyku_->sayi();
    sunucu_ = sunucu_kur(sunucu_c_, adres_);
    auto baska = std::make_shared<std::promise<void>>();
    sunucu_c_.baslat([adres = adres_, baska]() -> asio::awaitable<void> {
        cekirdek::sinyal::KayitBilgisi b{cekirdek::kimlik::Kimlik::yeni(), "baska", "0.1.0"};
        // Named, not temporaries of the co_await: GCC 12 would destroy those
        // twice.
        cekirdek::sinyal::KayitliIslevi kayitli = [baska](const auto&) { baska->set_value(); };
        cekirdek::sinyal::GelenIslevi gelen = [](uint64_t, udp::endpoint) {};
        try {
            auto is = cekirdek::sinyal::host_kaydi(adres, b, kayitli, gelen);
            co_await std::move(is);
        } catch (const std::exception&) {
        }
    });
    // (The future of that task is not kept: it ends with the server.)
    auto baska_f = baska->get_future();
    ASSERT_EQ(baska_f.wait_for(bol_sure), std::future_status::ready);
    uyku_->duraklat = false;
    ASSERT_TRUE(bekle([&] { return ulasilabilir(); })) << "yeniden kayıt olmadı";
    EXPECT_EQ(numara(), 100000002u);
    EXPECT_EQ(numara_dosyasi(), "100000002");

    // A confirmed registration resets the back-off: the next wait is 3 s.
    const std::size_t sira = uyku_->sayi();
    EXPECT_GT(sira, onceki - 1);
    sunucu_.reset();
    ASSERT_TRUE(bekle([&] { return uyku_->sayi() > sira; }));
    EXPECT_EQ(uyku_->hepsi()[sira], beklenen_bekleme(0, sira));
    const auto son = durum();
    ASSERT_TRUE(son);
    EXPECT_FALSE(son->first);
    EXPECT_TRUE(son->second.starts_with("İnternet bağlantısı yok (")) << son->second;
}

// One viewer through the server and its relay: lookup, relay binding and
// punching, QUIC on that socket, then the login handshake.
struct IzleyenSonucu {
    std::string hata;  // empty: logged in
    quic::Baglanti baglanti;
};

asio::awaitable<IzleyenSonucu> izleyen(udp::endpoint sunucu, uint32_t numara) {
    auto y = co_await asio::this_coro::executor;
    IzleyenSonucu s;
    auto bulundu = co_await cekirdek::sinyal::bul(sunucu, numara);
    const udp::endpoint aktarici(sunucu.address(), bulundu.aktarici);
    auto yol = co_await cekirdek::sinyal::aktarici_ve_delik(aktarici, bulundu.belirtec,
                                                            cekirdek::sinyal::Rol::Goruntuleyici);
    quic::Uc uc = cekirdek::tasima::soketten_uc(y, yol.soket.birak(), false);
    auto baglan = cekirdek::tasima::baglan(uc, yol.karsi.value_or(aktarici));
    s.baglanti = co_await std::move(baglan);
    auto akis = co_await s.baglanti.cift_yonlu_ac();
    cekirdek::oturum::BirlesikAkis birlesik(akis);
    cekirdek::oturum::BaglananElAyari a;
    a.kimlik = cekirdek::kimlik::Kimlik::yeni();
    a.ad = "izleyici";
    a.duzen = "bilinmiyor";
    a.sifre = "k7mq2x";
    try {
        auto el = cekirdek::oturum::baglanan_el_sikismasi(
            birlesik, cekirdek::tasima::baglanti_bagi(s.baglanti), std::move(a));
        co_await std::move(el);
    } catch (const std::exception& h) {
        s.hata = h.what();
    }
    co_return s;
}

TEST_F(HostKayit, AktaricidanGelenIzleyiciGirerIkincisiMesgulYanitiAlir) {
    baslat();
    ASSERT_TRUE(bekle([&] { return ulasilabilir(); }));
    sinyal_test::Calistirici izleyen_c;

    auto ilk_f = izleyen_c.baslat(izleyen(adres_, numara()));
    ASSERT_EQ(ilk_f.wait_for(bol_sure), std::future_status::ready);
    IzleyenSonucu ilk = ilk_f.get();
    EXPECT_EQ(ilk.hata, "");
    EXPECT_EQ(oturumlar_->sayi.load(), 1);
    EXPECT_TRUE(host_->mesgul.load());

    // A second viewer while the first session runs: the busy reply; the
    // first session goes on.
    auto ikinci_f = izleyen_c.baslat(izleyen(adres_, numara()));
    ASSERT_EQ(ikinci_f.wait_for(bol_sure), std::future_status::ready);
    IzleyenSonucu ikinci = ikinci_f.get();
    EXPECT_EQ(ikinci.hata, cekirdek::oturum::mesgul_metni);
    EXPECT_EQ(oturumlar_->sayi.load(), 1);
    EXPECT_FALSE(ilk.baglanti.kapanis().has_value());

    // Once the first viewer leaves the host takes the next one; the
    // registration stayed up throughout.
    izleyen_c.yap([&] {
        ilk.baglanti.kapat(0, "bitti");
        ikinci.baglanti = {};
        return 0;
    });
    ASSERT_TRUE(bekle([&] { return !host_->mesgul.load(); }));
    auto ucuncu_f = izleyen_c.baslat(izleyen(adres_, numara()));
    ASSERT_EQ(ucuncu_f.wait_for(bol_sure), std::future_status::ready);
    IzleyenSonucu ucuncu = ucuncu_f.get();
    EXPECT_EQ(ucuncu.hata, "");
    EXPECT_EQ(oturumlar_->sayi.load(), 2);
    EXPECT_TRUE(ulasilabilir());
    EXPECT_EQ(uyku_->sayi(), 0u);
    izleyen_c.yap([&] {
        ucuncu.baglanti.kapat(0, "bitti");
        ilk.baglanti = {};
        ucuncu.baglanti = {};
        return 0;
    });
}

// Standard error into a file for one scope, to be read while it fills.
class StderrDosyasi {
  public:
    explicit StderrDosyasi(std::filesystem::path yol) : yol_(std::move(yol)) {
        std::fflush(stderr);
        std::cerr.flush();
        eski_ = ::dup(2);
        const int fd = ::open(yol_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~StderrDosyasi() {
        std::cerr.flush();
        ::dup2(eski_, 2);
        ::close(eski_);
    }
    std::string icerik() const { return oku(yol_); }

  private:
    std::filesystem::path yol_;
    int eski_ = -1;
};

// A viewer whose relay binding fails: the acceptance reports it on standard
// error and ends; the registration stays up.
TEST_F(HostKayit, AktariciBaglanmasiBasarisizsaHataYazilirKayitSurer) {
    sunucu_.reset();
    sunucu_ = sunucu_kur(sunucu_c_, adres_,
                         sinyal_test::AktariciAyari{.onayla = false, .karsi_bildir = false});
    std::optional<std::string> satir;
    {
        StderrDosyasi hata_cikisi(klasor_.yol() / "stderr");
        baslat();
        ASSERT_TRUE(bekle([&] { return ulasilabilir(); }));
        sinyal_test::Calistirici izleyen_c;
        auto bul_f = izleyen_c.baslat(cekirdek::sinyal::bul(adres_, numara()));
        ASSERT_EQ(bul_f.wait_for(bol_sure), std::future_status::ready);
        bul_f.get();
        // The relay never answers: the acceptance gives up after its binding
        // time, then writes its line.
        if (bekle([&] { return hata_cikisi.icerik().find("aktarıcı: ") != std::string::npos; }))
            satir = hata_cikisi.icerik();
    }
    ASSERT_TRUE(satir) << "standart hataya yazılmadı";
    EXPECT_NE(satir->find("aktarıcı: aktarıcıya bağlanılamadı"), std::string::npos) << *satir;
    EXPECT_TRUE(ulasilabilir());
    EXPECT_EQ(uyku_->sayi(), 0u) << "kayıt kopmamalıydı";
    EXPECT_EQ(oturumlar_->sayi.load(), 0);
}

}  // namespace
}  // namespace movra_connect::host
