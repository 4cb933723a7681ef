#include "cekirdek/hiz.h"

#include <gtest/gtest.h>

#include <vector>

#include "cekirdek/gonderim.h"
#include "cekirdek/hata.h"

namespace cekirdek::hiz {
namespace {

using namespace std::chrono_literals;

constexpr auto uzun_rtt = 60ms;
constexpr auto zamaninda = 0ms;  // confirmed at once: never late
constexpr auto gec_kaldi = 1s;   // far beyond any threshold used below

HizDenetci denetci(std::uint32_t azami_kbit = 8000) {
    return HizDenetci::yeni(azami_kbit, uzun_rtt);
}

TEST(HizDenetci, BaslangicHizi) {
    struct Durum {
        std::uint32_t azami;
        std::chrono::milliseconds rtt;
        std::uint32_t beklenen;
    };
    for (const Durum d : std::vector<Durum>{{8000, 60ms, 1500},
                                            {8000, 20ms, 3000},
                                            {8000, 40ms, 1500},
                                            {400, 20ms, 400},
                                            {120, 20ms, 120},
                                            {120, 60ms, 120},
                                            {2000, 60ms, 500}}) {
        EXPECT_EQ(HizDenetci::yeni(d.azami, d.rtt).kbit(), d.beklenen)
            << d.azami << " kbit, " << d.rtt.count() << " ms";
    }
}

TEST(HizDenetci, AzamiHizEnAzAltEsikOlmali) {
    EXPECT_THROW(HizDenetci::yeni(119, uzun_rtt), Hata);
}

TEST(HizDenetci, UcGecOrnekHiziBesteBirDusururVeAltEsikAsilmaz) {
    auto hiz = denetci();
    const std::vector<std::uint32_t> beklenen{1200, 960, 768, 614, 491, 392, 313,
                                              250,  200, 160, 128, 120, 120};
    std::uint32_t onceki = hiz.kbit();
    for (const std::uint32_t b : beklenen) {
        hiz.kare_gonderildi(0, gec_kaldi, uzun_rtt);
        hiz.kare_gonderildi(0, gec_kaldi, uzun_rtt);
        EXPECT_EQ(hiz.kbit(), onceki) << "iki geç örnek yetmemeli";
        hiz.kare_gonderildi(0, gec_kaldi, uzun_rtt);
        EXPECT_EQ(hiz.kbit(), b);
        onceki = b;
    }
}

TEST(HizDenetci, AltiZamanindaOrnekHiziArtirir) {
    auto hiz = denetci();
    for (int i = 0; i < 5; ++i) hiz.kare_gonderildi(0, zamaninda, uzun_rtt);
    EXPECT_EQ(hiz.kbit(), 1500u);
    hiz.kare_gonderildi(0, zamaninda, uzun_rtt);
    EXPECT_EQ(hiz.kbit(), 1621u);  // f32(1500) * 1.08 = 1620, plus one
}

TEST(HizDenetci, GecOrnekIyiSeriyiSifirlar) {
    auto hiz = denetci();
    for (int i = 0; i < 5; ++i) hiz.kare_gonderildi(0, zamaninda, uzun_rtt);
    hiz.kare_gonderildi(0, gec_kaldi, uzun_rtt);
    EXPECT_EQ(hiz.kbit(), 1500u);
    for (int i = 0; i < 5; ++i) hiz.kare_gonderildi(0, zamaninda, uzun_rtt);
    EXPECT_EQ(hiz.kbit(), 1500u) << "seri yeniden başlamalı";
    hiz.kare_gonderildi(0, zamaninda, uzun_rtt);
    EXPECT_EQ(hiz.kbit(), 1621u);
}

TEST(HizDenetci, ArtisAzamiHizdaDurur) {
    auto hiz = HizDenetci::yeni(1600, uzun_rtt);  // starts at 400
    for (int i = 0; i < 600; ++i) hiz.kare_gonderildi(0, zamaninda, uzun_rtt);
    EXPECT_EQ(hiz.kbit(), 1600u);
}

TEST(HizDenetci, AlmasikPencereAltinciOrnekteDusurur) {
    auto hiz = denetci();
    for (int i = 0; i < 5; ++i)
        hiz.kare_gonderildi(0, i % 2 == 0 ? zamaninda : gec_kaldi, uzun_rtt);
    EXPECT_EQ(hiz.kbit(), 1500u);
    hiz.kare_gonderildi(0, gec_kaldi, uzun_rtt);
    EXPECT_EQ(hiz.kbit(), 1200u);
}

TEST(HizDenetci, PencereSonAltiOrnegiTutar) {
    auto hiz = denetci();
    // late, late, then four on time push both late flags out of the window.
    hiz.kare_gonderildi(0, gec_kaldi, uzun_rtt);
    hiz.kare_gonderildi(0, gec_kaldi, uzun_rtt);
    for (int i = 0; i < 5; ++i) hiz.kare_gonderildi(0, zamaninda, uzun_rtt);
    hiz.kare_gonderildi(0, gec_kaldi, uzun_rtt);
    hiz.kare_gonderildi(0, gec_kaldi, uzun_rtt);
    EXPECT_EQ(hiz.kbit(), 1500u) << "ilk iki geç örnek pencereden çıkmış olmalı";
    hiz.kare_gonderildi(0, gec_kaldi, uzun_rtt);
    EXPECT_EQ(hiz.kbit(), 1200u);
}

// A frame given up is reported with 0 bytes and the expiry time-out (at least
// 1 s); it is late whenever min(baseline, smallest rtt) is below 850 ms.
TEST(HizDenetci, VazgecilenKareEsikAltindaGecSayilir) {
    struct Durum {
        std::chrono::milliseconds rtt;
        bool gec;
    };
    for (const Durum d :
         std::vector<Durum>{{100ms, true}, {849ms, true}, {850ms, false}, {900ms, false}}) {
        auto hiz = HizDenetci::yeni(8000, d.rtt);
        for (int i = 0; i < 3; ++i) hiz.kare_gonderildi(0, 1s, d.rtt);
        EXPECT_EQ(hiz.kbit(), d.gec ? 1200u : 1500u) << d.rtt.count() << " ms";
    }
}

TEST(HizDenetci, IletimSuresiGecikmedenDusulur) {
    // 125,000 bytes at 1000 kbit/s take 1 s to send; only the rest counts.
    struct Durum {
        std::chrono::milliseconds gecikme;
        bool gec;
    };
    for (const Durum d : std::vector<Durum>{{1100ms, false}, {1150ms, false}, {1200ms, true}}) {
        auto hiz = HizDenetci::yeni(4000, 50ms);
        ASSERT_EQ(hiz.kbit(), 1000u);
        // A baseline of 0 first, so the threshold is min(50 ms, 0) + 150 ms.
        hiz.kare_gonderildi(0, zamaninda, 50ms);
        for (int i = 0; i < 3; ++i) hiz.kare_gonderildi(125'000, d.gecikme, 50ms);
        EXPECT_EQ(hiz.kbit(), d.gec ? 800u : 1000u) << d.gecikme.count() << " ms";
    }
}

TEST(HizDenetci, ArtanRttGecSayilir) {
    auto hiz = denetci();
    for (int i = 0; i < 3; ++i) hiz.kare_gonderildi(0, zamaninda, uzun_rtt + 151ms);
    EXPECT_EQ(hiz.kbit(), 1200u);
}

TEST(HizDenetci, OrneginKendiRttsiEsiginiDusurmez) {
    // The smallest rtt so far is 500 ms; a sample reporting 10 ms with a delay
    // of 600 ms is judged against 500 ms + 150 ms, so it is on time.
    auto hiz = HizDenetci::yeni(8000, 500ms);
    hiz.kare_gonderildi(0, 500ms, 500ms);  // baseline 500 ms
    hiz.kare_gonderildi(0, 600ms, 10ms);
    hiz.kare_gonderildi(0, 600ms, 10ms);  // now judged against 10 ms
    hiz.kare_gonderildi(0, 600ms, 10ms);
    EXPECT_EQ(hiz.kbit(), 1500u) << "yalnız son iki örnek geç";
    hiz.kare_gonderildi(0, 600ms, 10ms);
    EXPECT_EQ(hiz.kbit(), 1200u);
}

// The baseline stands for 200 further samples; the 201st replaces it with its
// own delay even when that delay is larger.
TEST(HizDenetci, TabanIkiYuzOrnektenSonraYenilenir) {
    struct Durum {
        int ara_ornek;
        std::uint32_t beklenen;
    };
    for (const Durum d : std::vector<Durum>{{199, 1600}, {200, 2000}}) {
        auto hiz = HizDenetci::yeni(2000, 1s);  // starts at 500, rises to 2000 on time
        hiz.kare_gonderildi(0, 0ms, 1s);        // baseline 0
        for (int i = 0; i < d.ara_ornek; ++i) hiz.kare_gonderildi(0, 100ms, 1s);
        ASSERT_EQ(hiz.kbit(), 2000u);
        // 500 ms is late against a baseline of 0 but not against itself;
        // 2 s is late against any baseline (the threshold is at most rtt + 150 ms).
        hiz.kare_gonderildi(0, 500ms, 1s);
        hiz.kare_gonderildi(0, 2s, 1s);
        hiz.kare_gonderildi(0, 2s, 1s);
        EXPECT_EQ(hiz.kbit(), d.beklenen) << d.ara_ornek << " ara örnek";
    }
}

TEST(HizDenetci, HedefBantlari) {
    struct Durum {
        std::uint32_t kbit;
        std::uint8_t fps;
        float olcek;
    };
    for (const Durum d : std::vector<Durum>{{120, 12, 0.5F},
                                            {149, 12, 0.5F},
                                            {150, 20, 0.5F},
                                            {249, 20, 0.5F},
                                            {250, 20, 0.75F},
                                            {399, 20, 0.75F},
                                            {400, 30, 0.75F},
                                            {699, 30, 0.75F},
                                            {700, 30, 1.0F},
                                            {1500, 30, 1.0F}}) {
        // azami / 4 is the starting rate on a long round trip.
        const auto hiz = HizDenetci::yeni(std::max<std::uint32_t>(d.kbit * 4, 120), uzun_rtt);
        ASSERT_EQ(hiz.kbit(), d.kbit);
        EXPECT_EQ(hiz.hedef(), (Hedef{d.kbit, d.fps, d.olcek})) << d.kbit;
    }
}

TEST(Hedef, HataAyiklamaMetni) {
    EXPECT_EQ(metin(Hedef{1500, 30, 1.0F}), "Hedef { kbit: 1500, fps: 30, olcek: 1.0 }");
    EXPECT_EQ(metin(Hedef{300, 20, 0.75F}), "Hedef { kbit: 300, fps: 20, olcek: 0.75 }");
    EXPECT_EQ(metin(Hedef{120, 12, 0.5F}), "Hedef { kbit: 120, fps: 12, olcek: 0.5 }");
}

TEST(Gonderim, OturumBasindakiDurum) {
    const auto g = oturum::Gonderim::yeni(8000, 20ms, true);
    EXPECT_EQ(g.hiz.kbit(), 3000u);
    EXPECT_EQ(g.rtt, 20ms);
    EXPECT_TRUE(g.yolda.empty());
    EXPECT_TRUE(g.iptaller.empty());
    EXPECT_TRUE(g.karo_olaylari.empty());
    EXPECT_TRUE(g.anahtar_iste);
    EXPECT_FALSE(g.dur);
    EXPECT_FALSE(g.ekran_degisti);
    EXPECT_TRUE(g.karo_izinli);
    EXPECT_THROW(oturum::Gonderim::yeni(100, 20ms, false), Hata);
}

}  // namespace
}  // namespace cekirdek::hiz
