// etiket: dongu
#include "cekirdek/oturum_dongu.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <regex>
#include <thread>

#include "cekirdek/hata.h"
#include "cekirdek/karo.h"

namespace cekirdek::oturum {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;
using Zaman = DonguSaati::time_point;

TEST(DonguHesaplari, ZamanAsimiIzinVeButce) {
    EXPECT_EQ(zaman_asimi(0ms), 1s);
    EXPECT_EQ(zaman_asimi(300ms), 1500ms);
    EXPECT_EQ(izin(10ms, 800), 2000u);
    EXPECT_EQ(izin(100ms, 800), 10000u);
    EXPECT_EQ(karo_butcesi(3000, 30), 12375u);
    EXPECT_EQ(karo_butcesi(800, 30), 8192u);
    EXPECT_EQ(kare_araligi(30), 33ms);
    EXPECT_EQ(kare_araligi(12), 83ms);
}

TEST(DonguHesaplari, KaroBoyutuTuvalSinirinaSigar) {
    // The viewer's canvas refuses updates above 7680 x 4320; larger screens
    // are shrunk with their aspect kept (the limiting side exact).
    struct Vaka {
        uint32_t w, h, bw, bh;
    };
    for (Vaka v :
         {Vaka{1920, 1080, 1920, 1080}, Vaka{7680, 4320, 7680, 4320}, Vaka{7681, 4320, 7680, 4319},
          Vaka{15360, 8640, 7680, 4320}, Vaka{15360, 4320, 7680, 2160},
          Vaka{4000, 9000, 1920, 4320}, Vaka{100000, 2, 7680, 1}, Vaka{2, 100000, 1, 4320}}) {
        EXPECT_EQ(karo_boyutu(v.w, v.h), std::make_pair(v.bw, v.bh)) << v.w << 'x' << v.h;
    }
    // The pixels follow: a uniform screen stays that colour.
    yakalama::Ekran e;
    e.genislik = 7700;
    e.yukseklik = 20;
    for (uint32_t i = 0; i < e.genislik * e.yukseklik; ++i)
        e.pikseller.insert(e.pikseller.end(), {0x10, 0x80, 0xF0, 0xFF});
    auto k = karo_icin_sigdir(e);
    ASSERT_EQ(k.genislik, 7680u);
    ASSERT_EQ(k.yukseklik, 19u);
    ASSERT_EQ(k.pikseller.size(), std::size_t(7680) * 19 * 4);
    for (std::size_t i = 0; i < k.pikseller.size(); i += 4) {
        ASSERT_EQ(k.pikseller[i], 0x10);
        ASSERT_EQ(k.pikseller[i + 1], 0x80);
        ASSERT_EQ(k.pikseller[i + 2], 0xF0);
    }
    e.pikseller.pop_back();
    EXPECT_THROW(karo_icin_sigdir(e), Hata);
}

TEST(DonguHesaplari, MuhasebeSuresiGecenleriDuserVeDoluluguOlcer) {
    const Zaman t0{};
    for (bool h264 : {true, false}) {
        Gonderim g = Gonderim::yeni(800, 10ms, true);
        g.anahtar_iste = false;
        g.yolda.push_back({1, t0, 10'000});
        Muhasebe m = muhasebe(g, t0 + 500ms, h264);
        EXPECT_TRUE(m.dolu) << "10000 bayt 2000 baytlık izni aşar";
        EXPECT_EQ(m.iptal, 0u);
        // Expiry: older than T (1 s) plus the transmission time at the rate.
        double iletim = 10'000 * 8.0 / (g.hiz.kbit() * 1000.0);
        m = muhasebe(
            g,
            t0 + 1s +
                std::chrono::duration_cast<nanoseconds>(std::chrono::duration<double>(iletim)) +
                1ms,
            h264);
        EXPECT_EQ(m.iptal, 1u);
        EXPECT_TRUE(m.bosta);
        EXPECT_EQ(g.iptaller, std::vector<uint32_t>{1});
        EXPECT_EQ(g.anahtar_iste, h264);
        EXPECT_EQ(g.karo_olaylari.size(), h264 ? 0u : 1u);
    }
    Gonderim g = Gonderim::yeni(800, 10ms, true);
    g.dur = true;
    EXPECT_TRUE(muhasebe(g, t0, true).bitir);
}

// A clock that only moves when the loop sleeps or the source waits, so the
// loops run through seconds of their time in milliseconds of ours.
struct SahteSaat {
    std::atomic<int64_t> ns{1'000'000'000};
    Zaman simdi() const { return Zaman(nanoseconds(ns.load())); }
    void ilerle(nanoseconds d) { ns += d.count(); }
};

DonguOrtami sahte_ortam(SahteSaat& saat, std::vector<std::string>* izler = nullptr) {
    DonguOrtami o;
    o.simdi = [&saat] { return saat.simdi(); };
    o.uyu = [&saat](nanoseconds d) { saat.ilerle(d); };
    o.duvar_us = [&saat] { return uint64_t(saat.ns.load() / 1000); };
    if (izler) o.iz = [izler](const std::string& s) { izler->push_back(s); };
    return o;
}

PaylasilanYakalayici sentetik(SahteSaat& saat, uint32_t w = 320, uint32_t h = 240) {
    auto kaynak = std::make_unique<yakalama::SentetikKaynak>(
        1, w, h, [&saat](nanoseconds d) { saat.ilerle(d); });
    return paylas<std::unique_ptr<yakalama::Yakalayici>>(std::move(kaynak));
}

// Stands in for the session: takes every frame and acknowledges it at once,
// optionally changing the rate controller at a given frame.
struct Alici {
    PaylasilanGonderim gonderim;
    kanal::Alici<KareOgesi> kanal;
    std::vector<mesaj::KareBasligi> basliklar;
    std::function<void(Gonderim&, std::size_t)> mudahale;
    std::vector<std::vector<uint8_t>> veriler;  // payloads, when `veri_tut`
    bool veri_tut = false;

    void calistir() {
        while (auto oge = kanal.al()) {
            std::lock_guard k(gonderim->kilit);
            auto& yolda = gonderim->deger.yolda;
            std::erase_if(yolda,
                          [&](const YoldakiKare& y) { return y.numara == oge->baslik.numara; });
            basliklar.push_back(oge->baslik);
            if (veri_tut) veriler.push_back(oge->veri);
            if (mudahale) mudahale(gonderim->deger, basliklar.size());
        }
    }
};

TEST(Dongu, KaroDongusuDusukHizdaH264eGecer) {
    SahteSaat saat;
    auto gonderim = paylas<Gonderim>(Gonderim::yeni(1000, 100ms, true));
    ASSERT_LT(gonderim->deger.hiz.kbit(), karo_alt_kbit);
    auto [g, a] = kanal::yeni<KareOgesi>(1);
    Alici alici{gonderim, std::move(a), {}, {}};
    std::thread t([&] { alici.calistir(); });
    auto ortam = sahte_ortam(saat);
    uint32_t sayac = 0;
    std::optional<SonYakalama> son;
    Zaman bas = saat.simdi();
    EXPECT_EQ(karo_dongusu(gonderim, sentetik(saat), g, sayac, son, ortam), DonguSonucu::H264eGec);
    EXPECT_GE(saat.simdi() - bas, 1s);
    EXPECT_LT(saat.simdi() - bas, 1200ms);
    { auto gg = std::move(g); }
    t.join();
    ASSERT_FALSE(alici.basliklar.empty());
    EXPECT_EQ(alici.basliklar.front().numara, 0x80000001u);
    EXPECT_FALSE(alici.basliklar.front().anahtar_kare);
    EXPECT_EQ(sayac, alici.basliklar.back().numara);
}

// Hands out the synthetic source's frames with the area that differs from
// the frame before (as the X11 capturer does), and remembers the last one.
// `yerinde`: yakala_bak shows each frame in a buffer of the source's own,
// fourth bytes scrambled, and scribbles over it once the call is over (as
// the X11 capturer reads the next change into its picture).
class AlanliKaynak final : public yakalama::Yakalayici {
  public:
    explicit AlanliKaynak(SahteSaat& saat, bool yerinde = false)
        : ic_(1, 320, 240, [&saat](nanoseconds d) { saat.ilerle(d); }), yerinde_(yerinde) {}
    bool yakala_bak(nanoseconds zaman_asimi,
                    const std::function<void(const yakalama::EkranGorunumu&)>& kullan) override {
        if (!yerinde_) return Yakalayici::yakala_bak(zaman_asimi, kullan);
        auto e = yakala(zaman_asimi);
        if (!e) return false;
        resim_ = std::move(e->pikseller);
        for (std::size_t i = 3; i < resim_.size(); i += 4) resim_[i] = static_cast<uint8_t>(i * 31);
        kullan({resim_, e->genislik, e->yukseklik, e->degisen});
        std::fill(resim_.begin(), resim_.end(), uint8_t{0xA5});
        return true;
    }
    std::optional<yakalama::Ekran> yakala(nanoseconds zaman_asimi) override {
        auto e = ic_.yakala(zaman_asimi);
        if (!e) return e;
        if (son_ && son_->pikseller.size() == e->pikseller.size()) {
            yakalama::Alan a{e->genislik, e->yukseklik, 0, 0};
            for (uint32_t y = 0; y < e->yukseklik; ++y)
                for (uint32_t x = 0; x < e->genislik; ++x) {
                    const std::size_t i = (std::size_t{y} * e->genislik + x) * 4;
                    if (std::memcmp(&e->pikseller[i], &son_->pikseller[i], 4) == 0) continue;
                    a = {std::min(a.x0, x), std::min(a.y0, y), std::max(a.x1, x + 1),
                         std::max(a.y1, y + 1)};
                }
            e->degisen = a.x0 < a.x1 ? a : yakalama::Alan{};
        }
        son_ = *e;
        return e;
    }
    std::vector<yakalama::EkranBilgisi> ekranlar() override { return ic_.ekranlar(); }
    void sec(std::size_t i) override { ic_.sec(i); }
    std::size_t secili() const override { return ic_.secili(); }
    void tampon_birak(std::vector<uint8_t> tampon) override {
        // Garbage in a handed-back buffer must not reach anything kept.
        std::fill(tampon.begin(), tampon.end(), uint8_t{0x5A});
    }
    const std::optional<yakalama::Ekran>& son() const { return son_; }

  private:
    yakalama::SentetikKaynak ic_;
    bool yerinde_;
    std::vector<uint8_t> resim_;
    std::optional<yakalama::Ekran> son_;
};

// The tile loop keeps no frame of its own; leaving for H.264 it still hands
// over the last captured frame, byte for byte, with its capture time, for
// the H.264 loop to start from on a still screen: also when frames are only
// seen where the source keeps them, fourth bytes unspecified.
TEST(Dongu, KaroDongusuH264eSonKareyiBirakir) {
    for (const bool yerinde : {false, true}) {
        SCOPED_TRACE(yerinde ? "yerinde" : "kopya");
        SahteSaat saat;
        auto gonderim = paylas<Gonderim>(Gonderim::yeni(1000, 100ms, true));
        auto [g, a] = kanal::yeni<KareOgesi>(1);
        Alici alici{gonderim, std::move(a), {}, {}};
        std::thread t([&] { alici.calistir(); });
        auto ortam = sahte_ortam(saat);
        uint64_t son_yakalama = 0;
        const auto duvar = ortam.duvar_us;
        ortam.duvar_us = [&] { return son_yakalama = duvar(); };
        uint32_t sayac = 0;
        std::optional<SonYakalama> son;
        auto kaynak = std::make_unique<AlanliKaynak>(saat, yerinde);
        AlanliKaynak* k = kaynak.get();
        auto yakalayici = paylas<std::unique_ptr<yakalama::Yakalayici>>(std::move(kaynak));
        EXPECT_EQ(karo_dongusu(gonderim, yakalayici, g, sayac, son, ortam), DonguSonucu::H264eGec);
        { auto gg = std::move(g); }
        t.join();
        ASSERT_TRUE(k->son().has_value());
        ASSERT_TRUE(son.has_value()) << "H.264'e geçerken saklanan kare yok";
        EXPECT_TRUE(son->ekran == *k->son()) << "saklanan kare son yakalananla aynı değil";
        EXPECT_GT(son->zaman_us, 0u);
        EXPECT_LE(son->zaman_us, son_yakalama);
    }
}

TEST(Dongu, H264DongusuYuksekHizdaKaroyaGecer) {
    SahteSaat saat;
    auto gonderim = paylas<Gonderim>(Gonderim::yeni(8000, 10ms, true));
    ASSERT_GE(gonderim->deger.hiz.kbit(), h264_ust_kbit);
    auto [g, a] = kanal::yeni<KareOgesi>(1);
    Alici alici{gonderim, std::move(a), {}, {}};
    std::thread t([&] { alici.calistir(); });
    auto ortam = sahte_ortam(saat);
    uint32_t sayac = 0;
    std::optional<SonYakalama> son;
    Zaman bas = saat.simdi();
    EXPECT_EQ(h264_dongusu(gonderim, sentetik(saat), g, 8000, sayac, son, true, ortam),
              DonguSonucu::KaroyaGec);
    EXPECT_GE(saat.simdi() - bas, 5s);
    EXPECT_LT(saat.simdi() - bas, 5200ms);
    { auto gg = std::move(g); }
    t.join();
    ASSERT_GT(alici.basliklar.size(), 100u);
    EXPECT_EQ(alici.basliklar.front().numara, 1u);
    EXPECT_TRUE(alici.basliklar.front().anahtar_kare);
    EXPECT_EQ(alici.basliklar.front().genislik, 320);
    for (std::size_t i = 1; i < alici.basliklar.size(); ++i)
        EXPECT_EQ(alici.basliklar[i].numara, alici.basliklar[i - 1].numara + 1);
}

TEST(Dongu, NumaralarKipDegisimlerindeSurer) {
    SahteSaat saat;
    // Starts slow: tiles give way to H.264 after 1 s; after the 40th frame
    // the rate rises, so H.264 gives way to tiles 5 s later; at the 400th
    // frame the session stops.
    auto gonderim = paylas<Gonderim>(Gonderim::yeni(1000, 100ms, true));
    auto [g, a] = kanal::yeni<KareOgesi>(1);
    Alici alici{gonderim, std::move(a), {}, [](Gonderim& gd, std::size_t n) {
                    if (n == 40) gd.hiz = hiz::HizDenetci::yeni(8000, 10ms);
                    if (n == 400) gd.dur = true;
                }};
    std::thread t([&] { alici.calistir(); });
    yakalama_calistir(gonderim, sentetik(saat), std::move(g), 8000, true, sahte_ortam(saat));
    t.join();
    std::vector<uint32_t> karo, h264;
    bool h264_goruldu = false, karoya_donuldu = false;
    for (const auto& b : alici.basliklar) {
        bool k = b.numara >= 0x80000000u;
        if (!k) h264_goruldu = true;
        if (k && h264_goruldu) karoya_donuldu = true;
        (k ? karo : h264).push_back(b.numara);
    }
    ASSERT_TRUE(karoya_donuldu);
    ASSERT_FALSE(h264.empty());
    EXPECT_EQ(karo.front(), 0x80000001u);
    EXPECT_EQ(h264.front(), 1u);
    for (std::size_t i = 1; i < karo.size(); ++i) EXPECT_EQ(karo[i], karo[i - 1] + 1) << i;
    for (std::size_t i = 1; i < h264.size(); ++i) EXPECT_EQ(h264[i], h264[i - 1] + 1) << i;
}

TEST(Dongu, KanalKapaninaVeyaDurdaBiter) {
    SahteSaat saat;
    auto gonderim = paylas<Gonderim>(Gonderim::yeni(8000, 10ms, false));
    {
        auto [g, a] = kanal::yeni<KareOgesi>(1);
        { auto giden = std::move(a); }
        auto ortam = sahte_ortam(saat);
        uint32_t sayac = 0;
        std::optional<SonYakalama> son;
        EXPECT_EQ(h264_dongusu(gonderim, sentetik(saat), g, 8000, sayac, son, false, ortam),
                  DonguSonucu::Bitir);
        EXPECT_EQ(sayac, 1u) << "bir kare üretildi, gönderilemedi";
    }
    gonderim->deger.dur = true;
    auto [g, a] = kanal::yeni<KareOgesi>(1);
    auto ortam = sahte_ortam(saat);
    uint32_t sayac = 0;
    std::optional<SonYakalama> son;
    EXPECT_EQ(karo_dongusu(gonderim, sentetik(saat), g, sayac, son, ortam), DonguSonucu::Bitir);
    EXPECT_EQ(sayac, 0u);
}

// A source with one frame, then a still screen. The loop's clock stands
// while a frame is on the way: the test's viewer acknowledges at once in
// loop time, however late its thread runs. `her_cagri` then runs on the
// loop's thread at every capture, with the loop's time.
class TekKare final : public yakalama::Yakalayici {
  public:
    TekKare(SahteSaat& saat, PaylasilanGonderim gonderim, std::function<void(Zaman)> her_cagri = {},
            bool hep_duran = false,
            yakalama::Ekran kare = {std::vector<uint8_t>(160 * 120 * 4, 0x80), 160, 120})
        : saat_(saat),
          gonderim_(std::move(gonderim)),
          her_cagri_(std::move(her_cagri)),
          verildi_(hep_duran),
          kare_(std::move(kare)) {}
    std::optional<yakalama::Ekran> yakala(nanoseconds zaman_asimi) override {
        const auto son = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < son) {
            {
                std::lock_guard k(gonderim_->kilit);
                if (gonderim_->deger.yolda.empty()) break;
            }
            std::this_thread::sleep_for(100us);
        }
        saat_.ilerle(zaman_asimi);
        if (her_cagri_) her_cagri_(saat_.simdi());
        if (verildi_) return std::nullopt;
        verildi_ = true;
        return kare_;
    }
    std::vector<yakalama::EkranBilgisi> ekranlar() override { return {}; }
    void sec(std::size_t) override {}
    std::size_t secili() const override { return 0; }

  private:
    SahteSaat& saat_;
    PaylasilanGonderim gonderim_;
    std::function<void(Zaman)> her_cagri_;
    bool verildi_ = false;
    yakalama::Ekran kare_;
};

// A frame wider than the tile canvas goes to the planner shrunk and is kept
// whole, made opaque, for the H.264 loop that follows.
TEST(Dongu, KaroDongusuKuculenKareyiButunSaklar) {
    SahteSaat saat;
    auto gonderim = paylas<Gonderim>(Gonderim::yeni(1000, 100ms, true));
    auto [g, a] = kanal::yeni<KareOgesi>(1);
    Alici alici{gonderim, std::move(a), {}, {}};
    std::thread t([&] { alici.calistir(); });
    auto ortam = sahte_ortam(saat);
    constexpr uint32_t w = azami_karo_genisligi + 2, h = 4;
    yakalama::Ekran kare{std::vector<uint8_t>(std::size_t{w} * h * 4), w, h};
    for (std::size_t i = 0; i < kare.pikseller.size(); ++i)
        kare.pikseller[i] = i % 4 == 3 ? 0 : static_cast<uint8_t>(i * 7);
    auto yakalayici = paylas<std::unique_ptr<yakalama::Yakalayici>>(
        std::make_unique<TekKare>(saat, gonderim, nullptr, false, kare));
    uint32_t sayac = 0;
    std::optional<SonYakalama> son;
    EXPECT_EQ(karo_dongusu(gonderim, yakalayici, g, sayac, son, ortam), DonguSonucu::H264eGec);
    { auto gg = std::move(g); }
    t.join();
    ASSERT_FALSE(alici.basliklar.empty());
    EXPECT_EQ(alici.basliklar.front().genislik, azami_karo_genisligi);
    ASSERT_TRUE(son.has_value()) << "küçültülen kare saklanmadı";
    for (std::size_t i = 3; i < kare.pikseller.size(); i += 4) kare.pikseller[i] = 0xFF;
    EXPECT_EQ(son->ekran.genislik, w);
    EXPECT_EQ(son->ekran.yukseklik, h);
    EXPECT_TRUE(son->ekran.pikseller == kare.pikseller) << "saklanan kare yakalanan değil";
}

TEST(Dongu, DuranEkranBirKezKeskinlestirilir) {
    SahteSaat saat;
    auto gonderim = paylas<Gonderim>(Gonderim::yeni(4000, 100ms, false));
    ASSERT_EQ(gonderim->deger.hiz.kbit(), 1000u);
    auto [g, a] = kanal::yeni<KareOgesi>(1);
    std::vector<Zaman> gelis;
    Alici alici{
        gonderim, std::move(a), {}, [&](Gonderim&, std::size_t) { gelis.push_back(saat.simdi()); }};
    std::thread t([&] { alici.calistir(); });
    auto ortam = sahte_ortam(saat);
    ortam.kodlayici = [] { return kodlama::Kodlayici::yeni(false); };
    uint32_t sayac = 0;
    std::optional<SonYakalama> son;
    // Nothing stops the session here; stop it after 3 s of loop time.
    auto yakalayici = paylas<std::unique_ptr<yakalama::Yakalayici>>(
        std::make_unique<TekKare>(saat, gonderim, [&](Zaman simdi) {
            if (simdi < Zaman(4s)) return;
            std::lock_guard k(gonderim->kilit);
            gonderim->deger.dur = true;
        }));
    EXPECT_EQ(h264_dongusu(gonderim, yakalayici, g, 4000, sayac, son, false, ortam),
              DonguSonucu::Bitir);
    { auto gg = std::move(g); }
    t.join();
    ASSERT_EQ(alici.basliklar.size(), 2u) << "ilk kare ve tek bir keskinleştirme";
    EXPECT_TRUE(alici.basliklar[0].anahtar_kare);
    EXPECT_TRUE(alici.basliklar[1].anahtar_kare);
    EXPECT_EQ(alici.basliklar[1].numara, 2u);
    // Both carry the one capture's instant, taken before encoding.
    const auto aralik = kare_araligi(gonderim->deger.hiz.hedef().fps);
    EXPECT_EQ(alici.basliklar[0].zaman, 1'000'000u + 1000u * uint64_t(aralik.count()));
    EXPECT_EQ(alici.basliklar[1].zaman, alici.basliklar[0].zaman);
}

// A loop entered on a still screen (after a mode switch, say) starts from
// the frame the capture thread kept: the source will not offer it again.
TEST(Dongu, DuranEkrandaGirilenDonguSaklananKareyiGonderir) {
    for (const bool karo : {false, true}) {
        SCOPED_TRACE(karo);
        SahteSaat saat;
        auto gonderim = paylas<Gonderim>(Gonderim::yeni(4000, 100ms, karo));
        auto [g, a] = kanal::yeni<KareOgesi>(1);
        Alici alici{gonderim, std::move(a), {}, {}};
        std::thread t([&] { alici.calistir(); });
        auto ortam = sahte_ortam(saat);
        ortam.kodlayici = [] { return kodlama::Kodlayici::yeni(false); };
        uint32_t sayac = 0;
        std::optional<SonYakalama> son =
            SonYakalama{yakalama::Ekran{std::vector<uint8_t>(160 * 120 * 4, 0x40), 160, 120}, 777};
        auto yakalayici = paylas<std::unique_ptr<yakalama::Yakalayici>>(std::make_unique<TekKare>(
            saat, gonderim,
            [&](Zaman simdi) {
                if (simdi < Zaman(3s)) return;
                std::lock_guard k(gonderim->kilit);
                gonderim->deger.dur = true;
            },
            true));
        const DonguSonucu sonuc =
            karo ? karo_dongusu(gonderim, yakalayici, g, sayac, son, ortam)
                 : h264_dongusu(gonderim, yakalayici, g, 4000, sayac, son, false, ortam);
        EXPECT_EQ(sonuc, DonguSonucu::Bitir);
        { auto gg = std::move(g); }
        t.join();
        ASSERT_FALSE(alici.basliklar.empty()) << "duran ekranda hiçbir şey gönderilmedi";
        const mesaj::KareBasligi& ilk = alici.basliklar.front();
        EXPECT_EQ(ilk.numara, karo ? 0x80000001u : 1u);
        EXPECT_EQ(ilk.zaman, 777u) << "saklanan karenin yakalama anı";
        EXPECT_EQ(ilk.genislik, 160u);
        EXPECT_EQ(ilk.anahtar_kare, !karo);
    }
}

// A session's first picture goes whole in the run's first update, however
// far beyond one frame interval's budget it is. A run entered with a kept
// frame (after H.264, whose last picture the viewer shows meanwhile) keeps
// to the budget from its first update on.
TEST(Dongu, KaroDongusununIlkGuncellemesiTumEkrani) {
    constexpr uint32_t w = 320, h = 256;
    // Noise: every tile costs kilobytes, the screen far more than 8192.
    std::vector<uint8_t> gurultu(std::size_t{w} * h * 4);
    uint64_t x = 88172645463325252ull;
    for (uint8_t& b : gurultu) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        b = static_cast<uint8_t>(x);
    }
    const yakalama::Ekran ekran{gurultu, w, h};
    for (const bool saklanan : {false, true}) {
        SCOPED_TRACE(saklanan);
        SahteSaat saat;
        auto gonderim = paylas<Gonderim>(Gonderim::yeni(4000, 100ms, true));
        auto [g, a] = kanal::yeni<KareOgesi>(1);
        Alici alici{gonderim, std::move(a), {}, {}};
        alici.veri_tut = true;
        std::thread t([&] { alici.calistir(); });
        auto ortam = sahte_ortam(saat);
        uint32_t sayac = 0;
        std::optional<SonYakalama> son;
        if (saklanan) son = SonYakalama{ekran, 5};
        auto yakalayici = paylas<std::unique_ptr<yakalama::Yakalayici>>(std::make_unique<TekKare>(
            saat, gonderim,
            [&](Zaman simdi) {
                if (simdi < Zaman(3s)) return;
                std::lock_guard k(gonderim->kilit);
                gonderim->deger.dur = true;
            },
            saklanan, ekran));
        const std::size_t butce = karo_butcesi(gonderim->deger.hiz.kbit(), 30);
        EXPECT_EQ(karo_dongusu(gonderim, yakalayici, g, sayac, son, ortam), DonguSonucu::Bitir);
        { auto gg = std::move(g); }
        t.join();
        ASSERT_FALSE(alici.veriler.empty());
        const auto ilk = mesaj::coz<cekirdek::karo::KaroGuncelleme>(alici.veriler.front());
        if (saklanan) {
            EXPECT_LT(alici.veriler.front().size(), 2 * butce);
            EXPECT_LT(ilk.karolar.size(), std::size_t{w / 64} * (h / 64));
        } else {
            EXPECT_GT(alici.veriler.front().size(), 4 * butce);
            EXPECT_EQ(ilk.karolar.size(), std::size_t{w / 64} * (h / 64)) << "ilk resim eksik";
        }
    }
}

// A still screen whose frame was lost (the viewer asks for a key frame)
// gets the kept frame again as a key frame, at any rate: below 400 kbit/s,
// where no refinement runs, at the rate's scale; from 400 on as the sharp
// refinement, even when the screen was refined already.
TEST(Dongu, DuranEkrandaAnahtarIstegiHerHizdaKarsilanir) {
    struct Durum {
        uint32_t azami_kbit;
        uint32_t kbit;
        std::vector<uint32_t> genislikler;  // of the frames sent, in order
    };
    for (const Durum& d : {Durum{1200, 300, {120, 120}}, Durum{4000, 1000, {160, 160, 160}}}) {
        SCOPED_TRACE(d.kbit);
        SahteSaat saat;
        auto gonderim = paylas<Gonderim>(Gonderim::yeni(d.azami_kbit, 100ms, false));
        ASSERT_EQ(gonderim->deger.hiz.kbit(), d.kbit);
        auto [g, a] = kanal::yeni<KareOgesi>(1);
        Alici alici{gonderim, std::move(a), {}, {}};
        std::thread t([&] { alici.calistir(); });
        auto ortam = sahte_ortam(saat);
        ortam.kodlayici = [] { return kodlama::Kodlayici::yeni(false); };
        uint32_t sayac = 0;
        std::optional<SonYakalama> son;
        // Long after the screen stopped (and any refinement), the viewer
        // asks for a key frame; later the session ends.
        bool istendi = false;
        auto yakalayici = paylas<std::unique_ptr<yakalama::Yakalayici>>(
            std::make_unique<TekKare>(saat, gonderim, [&](Zaman simdi) {
                std::lock_guard k(gonderim->kilit);
                if (simdi >= Zaman(3s) && !istendi) {
                    gonderim->deger.anahtar_iste = true;
                    istendi = true;
                }
                if (simdi >= Zaman(6s)) gonderim->deger.dur = true;
            }));
        EXPECT_EQ(h264_dongusu(gonderim, yakalayici, g, d.azami_kbit, sayac, son, false, ortam),
                  DonguSonucu::Bitir);
        { auto gg = std::move(g); }
        t.join();
        std::vector<uint32_t> genislikler;
        for (const auto& b : alici.basliklar) {
            genislikler.push_back(b.genislik);
            EXPECT_TRUE(b.anahtar_kare);
            EXPECT_EQ(b.zaman, alici.basliklar[0].zaman) << "tek yakalamanın anı";
        }
        EXPECT_EQ(genislikler, d.genislikler);
        EXPECT_FALSE(gonderim->deger.anahtar_iste);
    }
}

TEST(Dongu, IzSatiriBicimi) {
    SahteSaat saat;
    auto gonderim = paylas<Gonderim>(Gonderim::yeni(8000, 10ms, false));
    auto [g, a] = kanal::yeni<KareOgesi>(1);
    Alici alici{gonderim, std::move(a), {}, [](Gonderim& gd, std::size_t n) {
                    if (n == 80) gd.dur = true;
                }};
    std::thread t([&] { alici.calistir(); });
    std::vector<std::string> izler;
    auto ortam = sahte_ortam(saat, &izler);
    uint32_t sayac = 0;
    std::optional<SonYakalama> son;
    h264_dongusu(gonderim, sentetik(saat), g, 8000, sayac, son, false, ortam);
    { auto gg = std::move(g); }
    t.join();
    ASSERT_FALSE(izler.empty());
    std::regex bicim(
        R"(\[iz\] hedef Hedef \{ kbit: \d+, fps: \d+, olcek: [0-9.]+ \} rtt [0-9.]+m?s yolda \d+ \| \d+ kare \d+ kbit anahtar \[(\d+(, \d+)*)?\] iptal \d+
)");
    for (const auto& satir : izler) EXPECT_TRUE(std::regex_match(satir, bicim)) << satir;
    EXPECT_NE(izler.front().find("anahtar ["), std::string::npos);
}

}  // namespace
}  // namespace cekirdek::oturum
