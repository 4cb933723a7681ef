// etiket: platform
// The display list's order and names, and which display stays selected when
// the list changes. Pure functions: no X server needed.
#include <gtest/gtest.h>

#include "platform/ekranlar.h"
#include "platform/tempo.h"

namespace platform {
namespace {

EkranBilgisi ekran(int32_t x, int32_t y, uint32_t g = 1920, uint32_t h = 1080, bool b = false) {
    EkranBilgisi e;
    e.x = x;
    e.y = y;
    e.genislik = g;
    e.yukseklik = h;
    e.birincil = b;
    return e;
}

TEST(EkranSirasi, SoldanSagaSonraYukaridanAsagiyaSiralanipAdlandirilir) {
    auto liste = sirala_ve_adlandir(
        {ekran(0, 0, 1920, 1080, true), ekran(-1920, 0), ekran(1920, 1080), ekran(1920, -1080)});
    ASSERT_EQ(liste.size(), 4u);
    EXPECT_EQ(liste[0].x, -1920);
    EXPECT_EQ(liste[1].x, 0);
    EXPECT_TRUE(liste[1].birincil);
    EXPECT_EQ(liste[2].y, -1080);
    EXPECT_EQ(liste[3].y, 1080);
    for (std::size_t i = 0; i < liste.size(); ++i) {
        EXPECT_EQ(liste[i].ad, "Ekran " + std::to_string(i + 1));
    }
}

TEST(EkranSirasi, AyniKonumdakilerIlkSiralariniKorur) {
    auto a = ekran(0, 0, 800, 600);
    auto b = ekran(0, 0, 1024, 768);
    auto liste = sirala_ve_adlandir({a, b});
    EXPECT_EQ(liste[0].genislik, 800u);
    EXPECT_EQ(liste[1].genislik, 1024u);
}

struct SecimDurumu {
    const char* ad;
    std::vector<EkranBilgisi> eski;
    std::size_t eski_secili;
    std::vector<EkranBilgisi> yeni;
    std::size_t beklenen;
};

class YenidenSecim : public ::testing::TestWithParam<SecimDurumu> {};

TEST_P(YenidenSecim, KuralaUyar) {
    const auto& d = GetParam();
    EXPECT_EQ(yeniden_sec(d.eski, d.eski_secili, d.yeni), d.beklenen);
}

INSTANTIATE_TEST_SUITE_P(
    Durumlar, YenidenSecim,
    ::testing::Values(
        // The selected display moved in the list: it stays selected.
        SecimDurumu{"ayni_konum",
                    {ekran(0, 0), ekran(1920, 0)},
                    1,
                    {ekran(-1280, 0, 1280, 720), ekran(0, 0), ekran(1920, 0)},
                    2},
        // The selected display is gone: the main display takes over.
        SecimDurumu{"kayboldu_birincile",
                    {ekran(0, 0), ekran(1920, 0)},
                    1,
                    {ekran(0, 0), ekran(3840, 0, 1920, 1080, true)},
                    1},
        // Gone, and no main display: the first one.
        SecimDurumu{
            "kayboldu_ilke", {ekran(0, 0), ekran(1920, 0)}, 1, {ekran(100, 0), ekran(3840, 0)}, 0},
        // A stale index outside the old list counts as no selection.
        SecimDurumu{"gecersiz_eski", {ekran(0, 0)}, 5, {ekran(0, 0), ekran(5, 5, 10, 10, true)}, 1},
        // Same position but another size is still the same display.
        SecimDurumu{"boyut_degisti",
                    {ekran(0, 0), ekran(1920, 0)},
                    1,
                    {ekran(0, 0, 1920, 1080, true), ekran(1920, 0, 2560, 1440)},
                    1}),
    [](const auto& bilgi) { return std::string(bilgi.param.ad); });

TEST(IlkSecim, BirincilYoksaIlkEkran) {
    EXPECT_EQ(ilk_secim({ekran(0, 0), ekran(10, 0, 5, 5, true), ekran(20, 0, 5, 5, true)}), 1u);
    EXPECT_EQ(ilk_secim({ekran(0, 0), ekran(10, 0)}), 0u);
}

TEST(KareTemposu, AralikDolmadanIkinciKareyeIzinVermez) {
    using namespace std::chrono_literals;
    KareTemposu tempo(33ms);
    const KareTemposu::Saat::time_point t0{1s};
    EXPECT_TRUE(tempo.izinli_mi(t0));
    EXPECT_EQ(tempo.sonraki(t0), t0);
    tempo.kaydet(t0);
    EXPECT_FALSE(tempo.izinli_mi(t0 + 32ms));
    EXPECT_EQ(tempo.sonraki(t0 + 10ms), t0 + 33ms);
    EXPECT_TRUE(tempo.izinli_mi(t0 + 33ms));
    tempo.sifirla();
    EXPECT_TRUE(tempo.izinli_mi(t0 + 1ms));
}

}  // namespace
}  // namespace platform
