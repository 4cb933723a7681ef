// etiket: sina
// Every way out of the scripted test command closes its session before the
// command returns: a host in this process on loopback sees each session end
// by the viewer's close (never by its idle time-out), and the next login
// right after a failed run succeeds.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <sstream>
#include <thread>

#include "cekirdek/hata.h"
#include "cekirdek/kimlik.h"
#include "cekirdek/oturum_host.h"
#include "cekirdek/oturum_sunucu.h"
#include "cekirdek/tasima.h"
#include "cekirdek/yakalama.h"
#include "gecici_klasor.h"
#include "ortam_degiskeni.h"
#include "sina.h"

namespace {

using namespace std::chrono_literals;
namespace oturum = cekirdek::oturum;
namespace yakalama = cekirdek::yakalama;
using movra_connect::Argumanlar;
using movra_connect::sinama::OrtamDegiskeni;
namespace fs = std::filesystem;

constexpr const char* sifre = "kapanis-sifre-789";
// Only guards against a hang.
constexpr auto bol_sure = 60s;

// The synthetic screen, or no frame at all while `kare_ver` is false.
class AcilirKaynak final : public yakalama::Yakalayici {
  public:
    explicit AcilirKaynak(std::shared_ptr<std::atomic<bool>> kare_ver)
        : kare_ver_(std::move(kare_ver)), s_(1, 64, 48) {}
    std::optional<yakalama::Ekran> yakala(std::chrono::nanoseconds z) override {
        if (kare_ver_->load()) return s_.yakala(z);
        std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(z, 5ms));
        return std::nullopt;
    }
    std::vector<yakalama::EkranBilgisi> ekranlar() override { return s_.ekranlar(); }
    void sec(std::size_t i) override { s_.sec(i); }
    std::size_t secili() const override { return s_.secili(); }

  private:
    std::shared_ptr<std::atomic<bool>> kare_ver_;
    yakalama::SentetikKaynak s_;
};

struct Girdisiz final : cekirdek::girdi::GirdiUygulayici {
    void uygula(const cekirdek::mesaj::Girdi&) override {}
    void ekran(const std::optional<yakalama::EkranBilgisi>&) override {}
    void ctrl_alt_del() override {}
};

// How each session's connection ended, as the host saw it.
struct Kapanislar {
    std::mutex kilit;
    std::vector<quic::Kapanis::Kaynak> kaynaklar;

    std::size_t sayi() {
        std::lock_guard k(kilit);
        return kaynaklar.size();
    }
    quic::Kapanis::Kaynak son() {
        std::lock_guard k(kilit);
        return kaynaklar.back();
    }
};

asio::awaitable<oturum::BaglantiSonucu> kaydeden(oturum::OturumCalistirici ic,
                                                 std::shared_ptr<Kapanislar> kayit,
                                                 quic::Baglanti b, quic::CiftAkis c,
                                                 std::shared_ptr<oturum::HostSunucusu> s,
                                                 oturum::Dogrulanan d) {
    quic::Baglanti izlenen = b;
    auto is = ic(std::move(b), std::move(c), std::move(s), std::move(d));
    oturum::BaglantiSonucu sonuc = co_await std::move(is);
    const quic::Kapanis kapanis = co_await izlenen.kapanis_bekle();
    {
        std::lock_guard k(kayit->kilit);
        kayit->kaynaklar.push_back(kapanis.kaynak);
    }
    co_return sonuc;
}

class SinaKapanis : public ::testing::Test {
  protected:
    // Starts the host; with `yeni_sifre`, it grants the administrator
    // request and changes its password to that meanwhile, as a host that
    // restarts with a renewed password.
    void baslat(std::optional<std::string> yeni_sifre = std::nullopt) {
        oturum::HostAyari ayar;
        ayar.kimlik = cekirdek::kimlik::Kimlik::yeni();
        ayar.ad = "kapanis";
        ayar.kalici_sifre->deger = sifre;
        if (yeni_sifre) {
            auto hucre = ayar.kalici_sifre;
            ayar.yetki_iste = [hucre, yeni = *yeni_sifre] {
                std::lock_guard k(hucre->kilit);
                hucre->deger = yeni;
                return std::optional<std::string>();
            };
        }
        auto ic = oturum::host_oturumu_calistirici();
        auto kayit = kapanislar_;
        oturum::OturumCalistirici sarili = [ic, kayit](quic::Baglanti b, quic::CiftAkis c,
                                                       std::shared_ptr<oturum::HostSunucusu> s,
                                                       oturum::Dogrulanan d) {
            return kaydeden(ic, kayit, std::move(b), std::move(c), std::move(s), std::move(d));
        };
        sunucu_ =
            oturum::HostSunucusu::yeni(std::move(ayar), std::make_unique<AcilirKaynak>(kare_ver_),
                                       std::make_unique<Girdisiz>(), std::move(sarili));
        uc_ = quic::Uc::bagla(io_.get_executor(), {asio::ip::address_v4::loopback(), 0},
                              cekirdek::tasima::sunucu_ayari(cekirdek::tasima::oturum_alpn));
        asio::co_spawn(io_, oturum::HostSunucusu::dinle(sunucu_, uc_), asio::detached);
        for (int i = 0; i < 2; ++i) iplikler_.emplace_back([this] { io_.run(); });
    }
    void TearDown() override {
        if (iplikler_.empty()) return;
        uc_.kapat();
        is_.reset();
        io_.stop();
        for (auto& t : iplikler_) t.join();
    }

    // Runs the command in this process; its error text, or nothing.
    std::optional<std::string> sina(std::vector<std::string> ek,
                                    const std::string& parola = sifre) {
        Argumanlar a{"sina", "127.0.0.1:" + std::to_string(uc_.yerel_adres().port()),
                     "--sunucu-yok", "--sifre", parola};
        a.insert(a.end(), ek.begin(), ek.end());
        std::istringstream girdi;
        std::ostringstream cikti;
        try {
            movra_connect::sina::calistir(a, girdi, cikti);
            return std::nullopt;
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
    }

    // Waits for the host to record the `n`-th session end and checks that
    // the viewer ended it, not the host's idle time-out.
    void bitti_mi(std::size_t n) {
        const auto son = std::chrono::steady_clock::now() + bol_sure;
        while (kapanislar_->sayi() < n && std::chrono::steady_clock::now() < son)
            std::this_thread::sleep_for(10ms);
        ASSERT_EQ(kapanislar_->sayi(), n);
        EXPECT_NE(kapanislar_->son(), quic::Kapanis::Kaynak::ZamanAsimi);
    }

    GeciciKlasor ev_{"sina-kapanis"};
    OrtamDegiskeni veri_{"XDG_DATA_HOME", ev_.yol().string()};
    OrtamDegiskeni yerel_{"MOVRA_YEREL_YOK", "1"};
    OrtamDegiskeni veri_yolu_{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"};
    std::shared_ptr<std::atomic<bool>> kare_ver_ = std::make_shared<std::atomic<bool>>(true);
    std::shared_ptr<Kapanislar> kapanislar_ = std::make_shared<Kapanislar>();
    asio::io_context io_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> is_{
        asio::make_work_guard(io_)};
    std::vector<std::thread> iplikler_;
    std::shared_ptr<oturum::HostSunucusu> sunucu_;
    quic::Uc uc_;
};

TEST_F(SinaKapanis, HerCikistaOturumKapanirSonrakiGirisHemenOlur) {
    struct Durum {
        const char* ad;
        std::vector<std::string> ek;
        bool kareler;
        std::optional<std::string> hata;  // the command's error text
    };
    const std::string yazilamaz = (ev_.yol() / "yok" / "son.ppm").string();
    const Durum durumlar[] = {
        {"yetki reddi", {"--betik", "yetki"}, true, std::nullopt},
        {"yazılamayan çıktı",
         {"--betik", "yok", "--cikti", yazilamaz},
         true,
         yazilamaz + ": böyle bir dosya ya da klasör yok"},
        {"hiç kare", {"--betik", "yok"}, false, "hiç kare gelmedi"},
    };
    baslat();
    std::size_t oturum_sayisi = 0;
    for (const auto& d : durumlar) {
        SCOPED_TRACE(d.ad);
        kare_ver_->store(d.kareler);
        EXPECT_EQ(sina(d.ek), d.hata);
        bitti_mi(++oturum_sayisi);
        // The next viewer gets in at once.
        kare_ver_->store(true);
        const fs::path cikti = ev_.yol() / "sonraki.ppm";
        EXPECT_EQ(sina({"--betik", "yok", "--cikti", cikti.string()}), std::nullopt);
        EXPECT_TRUE(fs::exists(cikti));
        bitti_mi(++oturum_sayisi);
    }
}

// The reconnection after a granted administrator request meets a renewed
// password: it stops at the first refusal and says why. The host's attempt
// limiter counts one failure, so the new password still gets in (a lock
// would refuse it).
TEST_F(SinaKapanis, YenidenBaglanmaIlkSifreReddindeDurur) {
    const std::string yeni = "yenilenmis-sifre-654";
    baslat(yeni);
    EXPECT_EQ(sina({"--betik", "yetki"}),
              std::string("yeniden bağlanılamadı: Şifre yanlış (bilgisayarın şifresi "
                          "değişmiş olabilir)"));
    {
        std::lock_guard k(sunucu_->deneme->kilit);
        EXPECT_EQ(sunucu_->deneme->deger.hata_sayisi, 1u);
    }
    EXPECT_EQ(sina({"--betik", "yok", "--cikti", (ev_.yol() / "yeni.ppm").string()}, yeni),
              std::nullopt);
}

}  // namespace
