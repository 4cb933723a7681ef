// etiket: arayuz
// The window's in-process host: started by the window on its own runtime,
// reached by real viewer sessions over QUIC on loopback; the session shows
// in the window state, the cut ends it, approvals go through the dialog, a
// new temporary password replaces the old one. Also the dialogs' services
// and the password-save notices against a real address-book store.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "arayuz/arka_plan.h"
#include "arayuz/kosucu.h"
#include "arayuz/mod.h"
#include "cekirdek/hata.h"
#include "cekirdek/kanal.h"
#include "cekirdek/kimlik.h"
#include "cekirdek/oturum_el.h"
#include "cekirdek/oturum_host.h"
#include "cekirdek/oturum_istemci.h"
#include "defter.h"
#include "gecici_klasor.h"
#include "sistem.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace movra_connect;
using namespace movra_connect::arayuz;
namespace oturum = cekirdek::oturum;

// Only guards against a hang: every wait ends as soon as its condition holds.
constexpr auto bol_sure = 90s;

// Keeps an environment variable for the test and restores it afterwards.
class OrtamDegiskeni {
  public:
    OrtamDegiskeni(const char* ad, std::optional<std::string> deger) : ad_(ad) {
        if (const char* d = std::getenv(ad)) eski_ = d;
        ayarla(deger);
    }
    ~OrtamDegiskeni() { ayarla(eski_); }
    OrtamDegiskeni(const OrtamDegiskeni&) = delete;
    OrtamDegiskeni& operator=(const OrtamDegiskeni&) = delete;

  private:
    void ayarla(const std::optional<std::string>& d) {
        if (d)
            ::setenv(ad_, d->c_str(), 1);
        else
            ::unsetenv(ad_);
    }
    const char* ad_;
    std::optional<std::string> eski_;
};

// One real viewer session (the program's own client session) to the host
// on 127.0.0.1:port, on a runtime of its own.
class Izleyici {
  public:
    Izleyici(uint16_t port, std::string sifre, std::string ad) {
        for (int i = 0; i < 2; ++i) iplikler_.emplace_back([this] { io_.run(); });
        auto [kg, ka] = cekirdek::kanal::yeni<oturum::KarsiTaraf>();
        auto [gg, ga] = cekirdek::kanal::yeni<oturum::GoruntuOlayi>(4);
        auto [ig, ia] = cekirdek::kanal::yeni<cekirdek::mesaj::Girdi>();
        karsi_.emplace(std::move(ka));
        goruntu_.emplace(std::move(ga));
        girdi_.emplace(std::move(ig));
        auto kimlik = cekirdek::kimlik::Kimlik::yeni();
        numara_ = cekirdek::kimlik::yerel_numara(kimlik->acik());
        auto is = [](std::string sifre, std::string ad,
                     cekirdek::kanal::Gonderen<oturum::KarsiTaraf> k,
                     cekirdek::kanal::Gonderen<oturum::GoruntuOlayi> g,
                     cekirdek::kanal::Alici<cekirdek::mesaj::Girdi> i, uint16_t port,
                     std::shared_ptr<const cekirdek::kimlik::Kimlik> kimlik)
            -> asio::awaitable<std::string> {
            try {
                co_await oturum::baglan_calistir(std::move(sifre), std::move(ad), "bilinmiyor",
                                                 std::move(k), std::move(g), std::move(i), {},
                                                 {asio::ip::address_v4::loopback(), port}, kimlik);
            } catch (const std::exception& e) {
                co_return std::string(e.what());
            }
            co_return std::string();
        };
        sonuc_ = asio::co_spawn(io_,
                                is(std::move(sifre), std::move(ad), std::move(kg), std::move(gg),
                                   std::move(ia), port, kimlik),
                                asio::use_future);
    }
    ~Izleyici() {
        goruntu_.reset();  // the session says goodbye and returns
        girdi_.reset();
        if (sonuc_.valid()) sonuc_.wait_for(bol_sure);
        is_.reset();
        io_.stop();
        for (auto& t : iplikler_) t.join();
    }
    Izleyici(const Izleyici&) = delete;
    Izleyici& operator=(const Izleyici&) = delete;

    // The accepting host, or none when the session ended before acceptance.
    std::optional<oturum::KarsiTaraf> kabul() {
        if (kabul_) return kabul_;
        return karsi_->al();
    }
    // Whether the host has accepted, without waiting.
    bool kabul_edildi_mi() {
        if (!kabul_) kabul_ = karsi_->dene_al();
        return kabul_.has_value();
    }
    // Whether the session has ended, without waiting.
    bool bitti_mi() const {
        return sonuc_metni_ || sonuc_.wait_for(0s) == std::future_status::ready;
    }
    // One picture; none when the session has ended.
    std::optional<oturum::GoruntuOlayi> goruntu() { return goruntu_->al(); }
    // Ends the session from this side.
    void birak() { goruntu_.reset(); }
    // The session's end: "" for an end this side asked for, else the text.
    std::string sonuc() {
        if (sonuc_metni_) return *sonuc_metni_;
        if (sonuc_.wait_for(bol_sure) != std::future_status::ready)
            throw std::runtime_error("izleyici oturumu bitmedi");
        sonuc_metni_ = sonuc_.get();
        return *sonuc_metni_;
    }
    uint32_t numara() const { return numara_; }

  private:
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> is_{asio::make_work_guard(io_)};
    std::vector<std::thread> iplikler_;
    std::optional<cekirdek::kanal::Alici<oturum::KarsiTaraf>> karsi_;
    std::optional<cekirdek::kanal::Alici<oturum::GoruntuOlayi>> goruntu_;
    std::optional<cekirdek::kanal::Gonderen<cekirdek::mesaj::Girdi>> girdi_;
    std::future<std::string> sonuc_;
    std::optional<oturum::KarsiTaraf> kabul_;
    std::optional<std::string> sonuc_metni_;
    uint32_t numara_ = 0;
};

// A window with its in-process host on a free port, the synthetic screen and
// test input, in a private data folder with no keychain.
struct HostluPencere {
    GeciciKlasor ev{"arayuz-host"};
    OrtamDegiskeni veri{"XDG_DATA_HOME", ev.yol().string()};
    OrtamDegiskeni ana{"HOME", ev.yol().string()};
    OrtamDegiskeni calisma{"XDG_RUNTIME_DIR", ev.yol().string()};
    OrtamDegiskeni bus{"DBUS_SESSION_BUS_ADDRESS", std::nullopt};
    Kosucu kosucu{{1280, 760}};
    std::unique_ptr<Arayuz> a;

    explicit HostluPencere(std::string_view ayarlar = "{}") {
        fs::create_directories(ev.yol() / "Movra" / "Zoredez");
        std::ofstream(ev.yol() / "Movra" / "Zoredez" / "ayarlar.json") << ayarlar;
        HostBaslatma h;
        h.secenek.port = 0;
        h.secenek.sentetik = true;
        h.secenek.sinama = true;
        h.secenek.arayuz = true;
        a = Arayuz::yeni(kosucu.baglam(), Ortam{.veri_klasoru = sistem::veri_klasoru()},
                         std::move(h));
    }
    void kare() {
        kosucu.kare([this] { a->ui(); });
    }
    // Draws frames until `kosul` holds; its last value.
    bool bekle(const std::function<bool()>& kosul) {
        const auto son = std::chrono::steady_clock::now() + bol_sure;
        for (;;) {
            kare();
            if (kosul()) return true;
            if (std::chrono::steady_clock::now() > son) return false;
            std::this_thread::sleep_for(10ms);
        }
    }
    std::string gecici() const {
        std::lock_guard k(a->host->gecici_sifre->kilit);
        return a->host->gecici_sifre->deger;
    }
    uint16_t port() const { return a->host->port; }
};

// A viewer, made again while the host turns it away as busy. The host serves
// one viewer at a time and is busy until it has handled the last one's
// close, which a loaded machine may do only after the next viewer has
// connected; a user trying again gets in. `gecti` says the viewer got
// through (the host's dialog is open, say); the last viewer is returned
// either way, for the test to judge.
std::unique_ptr<Izleyici> mesgulse_yeniden(HostluPencere& p, const std::string& sifre,
                                           const std::string& ad,
                                           const std::function<bool(Izleyici&)>& gecti) {
    for (int deneme = 1;; ++deneme) {
        auto iz = std::make_unique<Izleyici>(p.port(), sifre, ad);
        p.bekle([&] { return gecti(*iz) || iz->bitti_mi(); });
        if (gecti(*iz) || !iz->bitti_mi() || deneme == 50 || iz->sonuc() != oturum::mesgul_metni)
            return iz;
        std::this_thread::sleep_for(100ms);
    }
}

TEST(PencereHostu, GelenOturumPenceredeGorunurKesmeBitirir) {
    HostluPencere p;
    ASSERT_TRUE(p.a->host) << p.a->host_hatasi.value_or("");
    EXPECT_FALSE(p.a->host_hatasi);
    p.kare();
    EXPECT_EQ(p.a->numara, p.a->host->numara->load());

    // A cut asked for while no session runs is not kept for the next one:
    // this session lives until its viewer leaves.
    p.a->kes_istegi();
    {
        Izleyici iz(p.port(), p.gecici(), "ilk-izleyici");
        ASSERT_TRUE(iz.kabul());
        ASSERT_TRUE(p.bekle([&] { return p.a->gelen_oturum.has_value(); }));
        EXPECT_EQ(*p.a->gelen_oturum, std::make_pair(std::string("ilk-izleyici"), iz.numara()));
        EXPECT_TRUE(p.a->gelen_baslangic);
        ASSERT_TRUE(iz.goruntu());  // the session is up and sending pictures
        iz.birak();
        EXPECT_EQ(iz.sonuc(), "");
    }
    ASSERT_TRUE(p.bekle([&] { return !p.a->gelen_oturum; }));
    EXPECT_FALSE(p.a->gelen_baslangic);

    // The host may have renewed the password after that session.
    Izleyici iz(p.port(), p.gecici(), "kesilen-izleyici");
    ASSERT_TRUE(iz.kabul());
    ASSERT_TRUE(p.bekle([&] { return p.a->gelen_oturum.has_value(); }));
    EXPECT_EQ(p.a->gelen_oturum->first, "kesilen-izleyici");
    p.a->kes_istegi();
    EXPECT_EQ(iz.sonuc(), oturum::karsidan_kesildi_metni);
    ASSERT_TRUE(p.bekle([&] { return !p.a->gelen_oturum; }));
}

TEST(PencereHostu, OnayDiyaloguOturumuBelirler) {
    HostluPencere p(R"({"onay": true})");
    ASSERT_TRUE(p.a->host) << p.a->host_hatasi.value_or("");
    for (bool izin : {false, true}) {
        SCOPED_TRACE(izin);
        auto acik = [&] {
            auto* d =
                p.a->pencere ? std::get_if<pencereler::BaglantiIstegi>(&*p.a->pencere) : nullptr;
            return d && d->ad == "onay-izleyici";
        };
        auto izleyici =
            mesgulse_yeniden(p, p.gecici(), "onay-izleyici", [&](Izleyici&) { return acik(); });
        Izleyici& iz = *izleyici;
        ASSERT_TRUE(p.bekle(acik)) << (iz.bitti_mi() ? iz.sonuc() : "");
        p.kosucu.tikla(izin ? "İzin ver" : "Vazgeç", [&] { p.a->ui(); });
        EXPECT_FALSE(p.a->pencere);
        if (!izin) {
            EXPECT_FALSE(iz.kabul());
            EXPECT_EQ(iz.sonuc(), oturum::onay_reddi_metni);
            continue;
        }
        ASSERT_TRUE(iz.kabul());
        ASSERT_TRUE(p.bekle([&] { return p.a->gelen_oturum.has_value(); }));
        EXPECT_EQ(p.a->gelen_oturum->second, iz.numara());
        iz.birak();
        EXPECT_EQ(iz.sonuc(), "");
    }
}

TEST(PencereHostu, YeniSifreEskisiniGecersizKilar) {
    HostluPencere p(R"({"sifre_uzunlugu": 10})");
    ASSERT_TRUE(p.a->host) << p.a->host_hatasi.value_or("");
    const std::string eski = p.gecici();
    p.a->eylemler.push_back({Eylem::YeniSifre{}});
    p.kare();
    const std::string yeni = p.gecici();
    EXPECT_EQ(yeni.size(), 6u);  // 6 from the window whatever the settings say
    EXPECT_NE(yeni, eski);
    {
        Izleyici iz(p.port(), eski, "eski-sifre");
        EXPECT_FALSE(iz.kabul());
        EXPECT_NE(iz.sonuc(), "");
    }
    auto iz =
        mesgulse_yeniden(p, yeni, "yeni-sifre", [](Izleyici& i) { return i.kabul_edildi_mi(); });
    EXPECT_TRUE(iz->kabul()) << iz->sonuc();
}

TEST(PencereHostu, KaliciSifreDiyalogHizmetiylaKaydedilir) {
    HostluPencere p;
    ASSERT_TRUE(p.a->host) << p.a->host_hatasi.value_or("");
    auto& isl = *p.a->islemler;
    EXPECT_EQ(isl.kalici_sifre_tanimli(), false);
    EXPECT_THROW(isl.kalici_sifre_kaydet("kisa"), cekirdek::Hata);
    isl.kalici_sifre_kaydet("uzun-kalici-1");
    EXPECT_EQ(isl.kalici_sifre_tanimli(), true);
    EXPECT_EQ(sistem::kalici_sifre_oku(), "uzun-kalici-1");
    {
        Izleyici iz(p.port(), "uzun-kalici-1", "kalici-izleyici");
        auto k = iz.kabul();
        ASSERT_TRUE(k);
        EXPECT_TRUE(k->kalici);
    }
    isl.kalici_sifre_kaydet(std::nullopt);
    EXPECT_EQ(isl.kalici_sifre_tanimli(), false);
    EXPECT_FALSE(sistem::kalici_sifre_oku());
    auto iz = mesgulse_yeniden(p, "uzun-kalici-1", "kalici-izleyici",
                               [](Izleyici& i) { return i.kabul_edildi_mi(); });
    EXPECT_FALSE(iz->kabul());
    EXPECT_EQ(iz->sonuc(), oturum::sifre_yanlis_reddi);
}

// With a background service's pipe the window asks the service and leaves
// its own host alone.
TEST(PencereHostu, HizmetBorusuVarkenIstekBorudanGider) {
    HostluPencere p;
    ASSERT_TRUE(p.a->host);
    auto [gonderen, alici] = cekirdek::kanal::yeni<boru::Istemciden>();
    p.a->host->uzak.emplace(gonderen, std::nullopt);
    const std::string eski = p.gecici();
    p.a->kes_istegi();
    p.a->eylemler.push_back({Eylem::YeniSifre{}});
    p.kare();
    auto m = alici.dene_al();
    ASSERT_TRUE(m);
    EXPECT_TRUE(std::holds_alternative<boru::OturumuKes>(*m));
    m = alici.dene_al();
    ASSERT_TRUE(m);
    EXPECT_TRUE(std::holds_alternative<boru::YeniGeciciSifre>(*m));
    EXPECT_EQ(p.gecici(), eski);

    p.a->islemler->boruya_kalici_sifre("uzun-kalici-2");
    m = alici.dene_al();
    ASSERT_TRUE(m);
    ASSERT_TRUE(std::holds_alternative<boru::KaliciSifre>(*m));
    EXPECT_EQ(std::get<boru::KaliciSifre>(*m).sifre, "uzun-kalici-2");
    EXPECT_FALSE(p.a->islemler->boru_yaniti());  // waiting
    p.a->host->uzak->sonuc_yaz({"reddedildi"});
    EXPECT_EQ(p.a->islemler->boru_yaniti(),
              std::optional<std::optional<std::string>>("reddedildi"));

    // Renewal is refused and both files stay.
    const fs::path klasor = p.a->ortam.veri_klasoru;
    std::ofstream(klasor / "numara.txt") << "123456789";
    ASSERT_TRUE(fs::exists(klasor / "kimlik.bin"));
    p.a->numarayi_yenile();
    EXPECT_EQ(p.a->hata, std::string(hizmetle_yenilenemez));
    EXPECT_TRUE(fs::exists(klasor / "kimlik.bin"));
    EXPECT_TRUE(fs::exists(klasor / "numara.txt"));
}

TEST(PencereHostu, HostBaslamazsaPencereHatayiTutar) {
    GeciciKlasor ev{"arayuz-host"};
    OrtamDegiskeni veri{"XDG_DATA_HOME", ev.yol().string()};
    OrtamDegiskeni ana{"HOME", ev.yol().string()};
    OrtamDegiskeni bus{"DBUS_SESSION_BUS_ADDRESS", std::nullopt};
    const fs::path klasor = sistem::veri_klasoru();
    // An identity file that is a folder cannot be loaded.
    fs::create_directories(klasor / "kimlik.bin" / "x");
    Kosucu kosucu{{1280, 760}};
    HostBaslatma h;
    h.secenek.port = 0;
    h.secenek.sentetik = true;
    auto a = Arayuz::yeni(kosucu.baglam(), Ortam{.veri_klasoru = klasor}, std::move(h));
    EXPECT_FALSE(a->host);
    ASSERT_TRUE(a->host_hatasi);
    EXPECT_FALSE(a->host_hatasi->empty());
    // Without a host the actions that need one do nothing.
    a->kes_istegi();
    a->eylemler.push_back({Eylem::YeniSifre{}});
    kosucu.kare([&] { a->ui(); });
    EXPECT_FALSE(a->islemler->kalici_sifre_tanimli());
}

TEST(NumaraDosyalari, VarOlanlarSilinirEksikAtlanir) {
    struct Durum {
        bool kimlik, numara;
    };
    for (Durum d : {Durum{true, true}, Durum{true, false}, Durum{false, false}}) {
        GeciciKlasor k;
        if (d.kimlik) std::ofstream(k.yol() / "kimlik.bin") << "x";
        if (d.numara) std::ofstream(k.yol() / "numara.txt") << "123456789";
        std::ofstream(k.yol() / "defter.bin") << "kalir";
        auto silinen = numara_dosyalarini_sil(k.yol());
        EXPECT_EQ(silinen.size(), std::size_t(d.kimlik) + std::size_t(d.numara));
        EXPECT_FALSE(fs::exists(k.yol() / "kimlik.bin"));
        EXPECT_FALSE(fs::exists(k.yol() / "numara.txt"));
        EXPECT_TRUE(fs::exists(k.yol() / "defter.bin"));
    }
}

// The install and removal of the service end in the open dialog's error
// line with this platform's answer; no restart.
TEST(HizmetIslemi, SonucAcikDiyalogaGider) {
    GeciciKlasor k;
    Kosucu kosucu{{1280, 760}};
    auto a = Arayuz::yeni(kosucu.baglam(), Ortam{.veri_klasoru = k.yol()});
    for (bool kur : {true, false}) {
        a->pencere = pencereler::GozetimsizErisim{.kurulu = !kur};
        a->islemler->hizmet_kur_kaldir(kur);
        const auto son = std::chrono::steady_clock::now() + bol_sure;
        pencereler::GozetimsizErisim* d = nullptr;
        for (;;) {
            kosucu.kare([&] { a->ui(); });
            d = a->pencere ? std::get_if<pencereler::GozetimsizErisim>(&*a->pencere) : nullptr;
            if (!d || d->hata || std::chrono::steady_clock::now() > son) break;
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_TRUE(d);
        EXPECT_EQ(d->hata, "Yalnız Windows'ta");
    }
}

// Saving a password that opened a session: the notice says it was kept
// only once the address book has written it; a failure says why.
TEST(SifreKaydi, BildirimIsinSonucundanGelir) {
    const sistem::VeriAnahtari anahtar{1, 2, 3};
    struct Durum {
        std::optional<sistem::VeriAnahtari> anahtar;
        std::optional<std::string> bilgi, hata;
    };
    for (const Durum& d :
         {Durum{anahtar, "Şifre adres defterine kaydedildi", std::nullopt},
          Durum{std::nullopt, std::nullopt,
                "Şifre kaydedilemedi: " + std::string(defter::anahtarsiz_sifre_metni)}}) {
        SCOPED_TRACE(d.anahtar.has_value());
        GeciciKlasor k;
        Kosucu kosucu{{1280, 760}};
        Ortam o{.veri_klasoru = k.yol()};
        o.defter_muhru = defter::anahtarli_muhur(d.anahtar);
        auto a = Arayuz::yeni(kosucu.baglam(), std::move(o));
        ASSERT_TRUE(a->istemci);
        const auto son = std::chrono::steady_clock::now() + bol_sure;
        auto bekle = [&](const std::function<bool()>& kosul) {
            for (;;) {
                kosucu.kare([&] { a->ui(); });
                if (kosul()) return true;
                if (std::chrono::steady_clock::now() > son) return false;
                std::this_thread::sleep_for(10ms);
            }
        };
        ASSERT_TRUE(bekle([&] { return a->defter.has_value() && !a->defter_isleniyor; }));
        a->sifreyi_kaydet("123 456 789", "KASA", "kalici-sifre");
        EXPECT_FALSE(a->bilgi);  // not before the store has answered
        ASSERT_TRUE(bekle([&] { return !a->defter_isleniyor; }));
        EXPECT_EQ(a->bilgi ? std::optional(a->bilgi->first) : std::nullopt, d.bilgi);
        EXPECT_EQ(a->hata, d.hata);
        // The file itself, read afresh.
        auto okunan =
            defter::Istemci::yeni(k.yol() / "defter.bin", defter::anahtarli_muhur(d.anahtar));
        ASSERT_TRUE(okunan);
        auto gorunum = okunan->ac();
        ASSERT_EQ(gorunum.kayitlar.size(), 1u);
        EXPECT_EQ(gorunum.kayitlar[0].icerik.sifre,
                  d.anahtar ? std::optional<std::string>("kalici-sifre") : std::nullopt);
    }
}

}  // namespace
