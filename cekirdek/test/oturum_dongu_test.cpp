// etiket: dongu
#include "cekirdek/oturum_dongu.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>

#include "cekirdek/hata.h"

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

    void calistir() {
        while (auto oge = kanal.al()) {
            std::lock_guard k(gonderim->kilit);
            auto& yolda = gonderim->deger.yolda;
            std::erase_if(yolda,
                          [&](const YoldakiKare& y) { return y.numara == oge->baslik.numara; });
            basliklar.push_back(oge->baslik);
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
    Zaman bas = saat.simdi();
    EXPECT_EQ(karo_dongusu(gonderim, sentetik(saat), g, sayac, ortam), DonguSonucu::H264eGec);
    EXPECT_GE(saat.simdi() - bas, 1s);
    EXPECT_LT(saat.simdi() - bas, 1200ms);
    { auto gg = std::move(g); }
    t.join();
    ASSERT_FALSE(alici.basliklar.empty());
    EXPECT_EQ(alici.basliklar.front().numara, 0x80000001u);
    EXPECT_FALSE(alici.basliklar.front().anahtar_kare);
    EXPECT_EQ(sayac, alici.basliklar.back().numara);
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
    Zaman bas = saat.simdi();
    EXPECT_EQ(h264_dongusu(gonderim, sentetik(saat), g, 8000, sayac, true, ortam),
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
        EXPECT_EQ(h264_dongusu(gonderim, sentetik(saat), g, 8000, sayac, false, ortam),
                  DonguSonucu::Bitir);
        EXPECT_EQ(sayac, 1u) << "bir kare üretildi, gönderilemedi";
    }
    gonderim->deger.dur = true;
    auto [g, a] = kanal::yeni<KareOgesi>(1);
    auto ortam = sahte_ortam(saat);
    uint32_t sayac = 0;
    EXPECT_EQ(karo_dongusu(gonderim, sentetik(saat), g, sayac, ortam), DonguSonucu::Bitir);
    EXPECT_EQ(sayac, 0u);
}

// A source with one frame, then a still screen.
class TekKare final : public yakalama::Yakalayici {
  public:
    explicit TekKare(SahteSaat& saat) : saat_(saat) {}
    std::optional<yakalama::Ekran> yakala(nanoseconds zaman_asimi) override {
        saat_.ilerle(zaman_asimi);
        if (verildi_) return std::nullopt;
        verildi_ = true;
        yakalama::Ekran e{std::vector<uint8_t>(160 * 120 * 4, 0x80), 160, 120};
        return e;
    }
    std::vector<yakalama::EkranBilgisi> ekranlar() override { return {}; }
    void sec(std::size_t) override {}
    std::size_t secili() const override { return 0; }

  private:
    SahteSaat& saat_;
    bool verildi_ = false;
};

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
    auto yakalayici =
        paylas<std::unique_ptr<yakalama::Yakalayici>>(std::make_unique<TekKare>(saat));
    // Nothing stops the session here; stop it after 3 s of loop time.
    std::thread durdurucu([&] {
        while (saat.simdi() < Zaman(4s)) std::this_thread::sleep_for(1ms);
        std::lock_guard k(gonderim->kilit);
        gonderim->deger.dur = true;
    });
    EXPECT_EQ(h264_dongusu(gonderim, yakalayici, g, 4000, sayac, false, ortam), DonguSonucu::Bitir);
    durdurucu.join();
    { auto gg = std::move(g); }
    t.join();
    ASSERT_EQ(alici.basliklar.size(), 2u) << "ilk kare ve tek bir keskinleştirme";
    EXPECT_TRUE(alici.basliklar[0].anahtar_kare);
    EXPECT_TRUE(alici.basliklar[1].anahtar_kare);
    EXPECT_EQ(alici.basliklar[1].numara, 2u);
    EXPECT_GE(alici.basliklar[1].zaman - alici.basliklar[0].zaman, 300'000u)
        << "µs, kuyruğa girişte";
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
    h264_dongusu(gonderim, sentetik(saat), g, 8000, sayac, false, ortam);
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
