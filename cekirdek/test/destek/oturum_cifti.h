// The real host server with the real host session, and the real client
// session connected to it over QUIC on loopback, for tests of the whole
// screen pipeline: a screen source that plays a sequence and then stands
// still, the host session's frame hooks recording what it sent and heard
// (and losing frames on purpose when asked), and the viewer's pictures
// handed to the test.
#pragma once

#include <algorithm>
#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cekirdek/oturum_gonderim.h"
#include "cekirdek/oturum_host.h"
#include "cekirdek/oturum_istemci.h"
#include "cekirdek/oturum_kare.h"
#include "cekirdek/oturum_sunucu.h"
#include "cekirdek/tasima.h"
#include "cekirdek/yakalama.h"

namespace oturum_cifti {

using namespace std::chrono_literals;
using namespace cekirdek;
using cekirdek::oturum::KayipKarari;
using cekirdek::yakalama::Ekran;
using Piksel = uint32_t;  // 0x00RRGGBB

// Set-up and tear-down: only a guard against a hang.
inline constexpr auto kurulum_siniri = 60s;
inline constexpr const char* sifre = "dongu-sifresi";

inline std::vector<Piksel> piksellere(const Ekran& ekran) {
    std::vector<Piksel> p(std::size_t(ekran.genislik) * ekran.yukseklik);
    const uint8_t* b = ekran.pikseller.data();
    for (std::size_t i = 0; i < p.size(); ++i, b += 4)
        p[i] = (uint32_t(b[2]) << 16) | (uint32_t(b[1]) << 8) | b[0];
    return p;
}

// A screen source that plays frames from a generator, each once, then
// reports a still screen. Like a real capturer it sleeps until a new frame
// is due: a new frame after min(time-out, 5 ms), none after the whole
// time-out. The last frame it returned can be read from any thread.
class DiziKaynagi final : public yakalama::Yakalayici {
  public:
    using Uretici = std::function<std::optional<Ekran>(uint32_t)>;
    explicit DiziKaynagi(Uretici uret) : uret_(std::move(uret)) {}

    std::optional<Ekran> yakala(std::chrono::nanoseconds zaman_asimi) override {
        if (!bitti_) {
            if (auto e = uret_(sira_)) {
                ++sira_;
                std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(zaman_asimi, 5ms));
                std::lock_guard k(son_->kilit);
                son_->ekran = *e;
                son_->adet = sira_;
                return e;
            }
            bitti_ = true;
            std::lock_guard k(son_->kilit);
            son_->bitti = true;
        }
        std::this_thread::sleep_for(zaman_asimi);  // a still screen: nothing new
        return std::nullopt;
    }
    std::vector<yakalama::EkranBilgisi> ekranlar() override { return {}; }
    void sec(std::size_t) override {}
    std::size_t secili() const override { return 0; }

    struct Son {
        std::mutex kilit;
        std::optional<Ekran> ekran;
        uint32_t adet = 0;   // frames returned so far
        bool bitti = false;  // the generator is exhausted
    };
    std::shared_ptr<Son> son() const { return son_; }

  private:
    Uretici uret_;
    uint32_t sira_ = 0;
    bool bitti_ = false;
    std::shared_ptr<Son> son_ = std::make_shared<Son>();
};

// The host's input injector: these tests send no input.
class BosGirdi final : public girdi::GirdiUygulayici {
  public:
    void uygula(const mesaj::Girdi&) override {}
    void ekran(const std::optional<yakalama::EkranBilgisi>&) override {}
    void ctrl_alt_del() override {}
};

struct KopruAyari {
    bool karo_izinli = true;     // a level-3 viewer; else level 2 (H.264 only)
    uint32_t azami_kbit = 8000;  // the host's maximum rate
    // Asked once per frame, in frame order, on the host's sender task.
    std::function<KayipKarari(const oturum::KareOgesi&)> kayip;
};

// What the host session did and heard, through its test hooks.
struct Olaylar {
    std::vector<uint32_t> gonderilen;          // frame numbers, in sending order
    std::vector<uint32_t> anahtar_kareler;     // H.264 key frames sent
    std::vector<uint32_t> kaybedilen;          // frames lost on purpose (both copies)
    std::vector<uint32_t> yalniz_datagram;     // frames sent by their datagram copy alone
    uint64_t datagram_gonderilen = 0;          // datagram copies sent
    std::vector<uint32_t> host_kayip;          // KareKayip received, in order
    uint64_t host_anahtar_istegi = 0;          // AnahtarKareIste received
    std::set<uint32_t> alindi;                 // KareAlindi received
    std::optional<std::string> oturum_hatasi;  // the host session's end text
    // The first tile updates sent after an H.264 frame: where the viewer's
    // canvas starts from the last H.264 picture.
    std::vector<oturum::KareOgesi> gecis_karolari;
    bool h264_gonderildi = false;
};

// A host server with the real host session, and the real client session
// connected to it over loopback. The constructor starts both; the
// destructor has the viewer leave and waits for both ends.
class Kopru {
  public:
    Kopru(std::unique_ptr<yakalama::Yakalayici> kaynak, KopruAyari ayar,
          std::function<void(const oturum::GoruntuOlayi&)> goruntu)
        : olaylar_(std::make_shared<Kayit>()) {
        for (int i = 0; i < 3; ++i) iplikler_.emplace_back([this] { io_.run(); });
        oturum::HostAyari host;
        host.kimlik = kimlik::Kimlik::yeni();
        host.ad = "dongu";
        host.azami_kbit = ayar.azami_kbit;
        {
            std::lock_guard k(host.gecici_sifre->kilit);
            host.gecici_sifre->deger = sifre;
        }
        sunucu_ = oturum::HostSunucusu::yeni(std::move(host), std::move(kaynak),
                                             std::make_unique<BosGirdi>(),
                                             calistirici(olaylar_, std::move(ayar.kayip)));
        host_uc_ = quic::Uc::bagla(io_.get_executor(), {asio::ip::address_v4::loopback(), 0},
                                   tasima::sunucu_ayari(tasima::oturum_alpn));
        asio::co_spawn(io_, oturum::HostSunucusu::dinle(sunucu_, host_uc_), asio::detached);

        auto [kg, ka] = kanal::yeni<oturum::KarsiTaraf>(1);
        auto [gg, ga] = kanal::yeni<oturum::GoruntuOlayi>(2);
        auto [ig, ia] = kanal::yeni<mesaj::Girdi>(16);
        karsi_.emplace(std::move(ka));
        girdi_.emplace(std::move(ig));
        oturum::BaglanSecenek secenek;
        secenek.seviye = ayar.karo_izinli ? 3 : 2;
        sonuc_ =
            asio::co_spawn(io_,
                           oturum::baglan_calistir(sifre, "izleyici", "bilinmiyor", std::move(kg),
                                                   std::move(gg), std::move(ia), std::move(secenek),
                                                   host_uc_.yerel_adres(), kimlik::Kimlik::yeni()),
                           asio::use_future);
        izleyici_ = std::thread([this, alici = std::move(ga), cb = std::move(goruntu)]() mutable {
            while (!dur_) {
                auto g = alici.dene_al();
                if (!g) {
                    if (alici.kapandi_mi()) return;
                    std::this_thread::sleep_for(1ms);
                    continue;
                }
                cb(*g);
            }
        });  // dropping the receiver on return makes the viewer leave
    }

    ~Kopru() {
        dur_ = true;
        izleyici_.join();
        if (sonuc_.valid()) sonuc_.wait_for(kurulum_siniri);
        host_uc_.kapat();
        host_uc_ = {};
        sunucu_.reset();
        is_.reset();
        for (auto& t : iplikler_) t.join();
    }
    Kopru(const Kopru&) = delete;
    Kopru& operator=(const Kopru&) = delete;

    Olaylar olaylar() const {
        std::lock_guard k(olaylar_->kilit);
        return olaylar_->o;
    }

    // The client session's end while it is still expected to run: its
    // error text, or a note that it ended without one; empty while it runs.
    std::string erken_son() {
        if (sonuc_.wait_for(0s) != std::future_status::ready) return {};
        try {
            sonuc_.get();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "istemci oturumu hatasız bitti";
    }

  private:
    struct Kayit {
        std::mutex kilit;
        Olaylar o;
    };

    static oturum::OturumCalistirici calistirici(
        std::shared_ptr<Kayit> kayit, std::function<KayipKarari(const oturum::KareOgesi&)> kayip) {
        return [kayit, kayip](quic::Baglanti b, quic::CiftAkis cift,
                              std::shared_ptr<oturum::HostSunucusu> sunucu,
                              oturum::Dogrulanan karsi) -> asio::awaitable<oturum::BaglantiSonucu> {
            auto ayar = std::make_shared<const oturum::HostOturumAyari>(
                oturum::oturum_ayari(*sunucu->ayar, karsi));
            oturum::OturumKancalari kancalar;
            kancalar.kare.kayip = kayip;
            kancalar.kare.gonderildi = [kayit](const oturum::KareOgesi& oge, bool akista,
                                               bool datagramda) {
                std::lock_guard k(kayit->kilit);
                Olaylar& o = kayit->o;
                o.gonderilen.push_back(oge.baslik.numara);
                if (oge.baslik.anahtar_kare) o.anahtar_kareler.push_back(oge.baslik.numara);
                if (!akista && !datagramda) o.kaybedilen.push_back(oge.baslik.numara);
                if (!akista && datagramda) o.yalniz_datagram.push_back(oge.baslik.numara);
                if (!oge.karo) o.h264_gonderildi = true;
                if (oge.karo && o.h264_gonderildi && o.gecis_karolari.size() < 16)
                    o.gecis_karolari.push_back(oge);
            };
            kancalar.kare.datagram_gitti = [kayit] {
                std::lock_guard k(kayit->kilit);
                ++kayit->o.datagram_gonderilen;
            };
            kancalar.geri_bildirim = [kayit](const mesaj::Kontrol& m) {
                std::lock_guard k(kayit->kilit);
                Olaylar& o = kayit->o;
                if (std::holds_alternative<mesaj::AnahtarKareIste>(m)) ++o.host_anahtar_istegi;
                if (auto* a = std::get_if<mesaj::KareAlindi>(&m)) o.alindi.insert(a->numara);
                if (auto* kk = std::get_if<mesaj::KareKayip>(&m))
                    o.host_kayip.push_back(kk->numara);
            };
            auto is = oturum::host_oturumu(b, std::move(cift.gonder), std::move(cift.al), ayar,
                                           sunucu->yakalayici, sunucu->girdi,
                                           oturum::Karsi{karsi.ad, karsi.numara, karsi.seviye},
                                           std::move(kancalar));
            oturum::HostOturumSonucu sonuc = co_await std::move(is);
            {
                std::lock_guard k(kayit->kilit);
                kayit->o.oturum_hatasi = sonuc.hata;
            }
            co_return oturum::BaglantiSonucu{sonuc.kare_gonderimi};
        };
    }

    asio::io_context io_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> is_{
        asio::make_work_guard(io_)};
    std::vector<std::thread> iplikler_;
    std::shared_ptr<Kayit> olaylar_;
    std::shared_ptr<oturum::HostSunucusu> sunucu_;
    quic::Uc host_uc_;
    std::optional<kanal::Alici<oturum::KarsiTaraf>> karsi_;
    std::optional<kanal::Gonderen<mesaj::Girdi>> girdi_;
    std::future<void> sonuc_;
    std::atomic<bool> dur_{false};
    std::thread izleyici_;
};

}  // namespace oturum_cifti
