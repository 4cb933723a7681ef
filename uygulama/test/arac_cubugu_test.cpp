// etiket: goruntuleyici
// Toolbar and overlays: button geometry and order, hit tests, the narrow
// window cases, the transfer box's texts and the fitting rule.
#include "goruntuleyici/arac_cubugu.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace movra_connect::arac_cubugu;

// A blank picture of w × h pixels with a canvas over it. p is declared before tuval because
// members are initialised in that order and the canvas is built on p. Pixels lie row by row, so
// column x of row y is p[y * w + x].
struct Resim {
    std::vector<uint32_t> p;
    Tuval tuval;
    Resim(std::size_t w, std::size_t h) : p(w * h, 0x14171F), tuval(p, w, h) {}
};

// The font is loaded on the first call and kept for the whole run. Expected widths are measured
// with it, so they follow the font instead of being fixed numbers.
const Yazi& yazi() {
    static auto y = yazi_yukle();
    return *y;
}

AracCubugu cubuk() {
    AracCubugu c("ofis-pc", yazi_yukle_onbellek());
    c.numara = "123 456 789";
    return c;
}

// Keeps the list order and drops the rectangles, so a test can compare kinds and order without the
// geometry.
std::vector<Dugme> turler(const AracCubugu& c) {
    std::vector<Dugme> v;
    for (const auto& [d, r] : c.dugmeler()) v.push_back(d);
    return v;
}

// The text is measured at its scaled size, not measured at scale 1 and multiplied. The 24 * s is
// padding, 12 s on either side.
double dugme_w(std::string_view metin, double s) {
    return olc(yazi(), metin, static_cast<float>(13.5 * s)) + 24 * s;
}

TEST(AracCubugu, SagGrupGeometrisiVeSirasi) {
    for (double s : {1.0, 2.0}) {
        Resim r(static_cast<std::size_t>(1400 * s), static_cast<std::size_t>(300 * s));
        auto c = cubuk();
        c.ctrl_alt_del = true;
        c.dosyalar = true;
        c.ekran_sayisi = 3;
        c.secili_ekran = 1;
        c.ciz(s, r.tuval);
        // The list runs from right to left: Bitir is at the window's right edge, and the highest
        // screen index comes before the lower ones.
        ASSERT_EQ(turler(c), (std::vector<Dugme>{{Dugme::Bitir},
                                                 {Dugme::Yetki},
                                                 {Dugme::CtrlAltDel},
                                                 {Dugme::Dosyalar},
                                                 {Dugme::Ekran, 2},
                                                 {Dugme::Ekran, 1},
                                                 {Dugme::Ekran, 0}}));
        const auto& d = c.dugmeler();
        // xr is the right edge of the next button and moves left as the loops advance. At scale 1
        // it starts at 1390.
        double xr = 1400 * s - 10 * s;
        const char* metinler[] = {"Bitir", "Yönetici yetkisi iste", "Ctrl+Alt+Del", "Dosyalar"};
        for (int i = 0; i < 4; ++i) {
            double w = dugme_w(metinler[i], s);
            // x gets a tolerance because xr is the result of repeated subtractions, whose rounding
            // may differ from the toolbar's own sums.
            EXPECT_NEAR(d[i].second.x, xr - w, 1e-9) << metinler[i];
            EXPECT_DOUBLE_EQ(d[i].second.y, 20 * s - 14 * s);
            EXPECT_DOUBLE_EQ(d[i].second.w, w);
            EXPECT_DOUBLE_EQ(d[i].second.h, 28 * s);
            xr -= w + 8 * s;
        }
        // Screens: 4 s further left, 28 s squares 4 s apart; screen 1 leftmost.
        xr -= 4 * s;
        // With the 8 s already taken off after Dosyalar, the gap before the screen group is 12 s.
        // Entry 4 is screen index 2, the rightmost square.
        for (int i = 4; i < 7; ++i) {
            EXPECT_NEAR(d[i].second.x, xr - 28 * s, 1e-9);
            EXPECT_DOUBLE_EQ(d[i].second.w, 28 * s);
            EXPECT_DOUBLE_EQ(d[i].second.h, 28 * s);
            xr -= 28 * s + 4 * s;
        }
    }
}

TEST(AracCubugu, DurumaGoreDugmeler) {
    struct Durum {
        const char* ad;
        bool yonetici, ctrl_alt_del, dosyalar;
        uint8_t ekran_sayisi;
        std::vector<Dugme> beklenen;
    };
    // Yetki appears only while yonetici is false. One screen gives no screen buttons, as there is
    // nothing to choose between; two give indices 1 and 0.
    const Durum durumlar[] = {
        {"yalın", false, false, false, 0, {{Dugme::Bitir}, {Dugme::Yetki}}},
        {"yönetici", true, false, false, 0, {{Dugme::Bitir}}},
        {"tek ekran", true, false, true, 1, {{Dugme::Bitir}, {Dugme::Dosyalar}}},
        {"iki ekran",
         true,
         true,
         false,
         2,
         {{Dugme::Bitir}, {Dugme::CtrlAltDel}, {Dugme::Ekran, 1}, {Dugme::Ekran, 0}}},
    };
    for (const auto& d : durumlar) {
        Resim r(1280, 100);
        auto c = cubuk();
        c.yonetici = d.yonetici;
        c.ctrl_alt_del = d.ctrl_alt_del;
        c.dosyalar = d.dosyalar;
        c.ekran_sayisi = d.ekran_sayisi;
        c.ciz(1, r.tuval);
        EXPECT_EQ(turler(c), d.beklenen) << d.ad;
    }
}

TEST(AracCubugu, TiklananKenarlarDahil) {
    Resim r(1280, 100);
    auto c = cubuk();
    c.dosyalar = true;
    c.ciz(1, r.tuval);
    // Copies of the rectangles. Dosyalar is at index 2 because Yetki, shown by default, takes
    // index 1.
    auto bitir = c.dugmeler()[0].second;
    auto dosyalar = c.dugmeler()[2].second;
    struct Nokta {
        double x, y;
        std::optional<Dugme> beklenen;
    };
    // Both opposite corners of Bitir count as hits, while 0.01 px beyond its left, top or bottom
    // edge does not.
    const Nokta noktalar[] = {
        {bitir.x, bitir.y, Dugme{Dugme::Bitir}},
        {bitir.x + bitir.w, bitir.y + bitir.h, Dugme{Dugme::Bitir}},
        {bitir.x - 0.01, bitir.y + 5, std::nullopt},  // in the 8 px gap
        {bitir.x + 3, bitir.y - 0.01, std::nullopt},  // above the button
        {bitir.x + 3, bitir.y + bitir.h + 0.01, std::nullopt},
        {dosyalar.x + dosyalar.w / 2, 20, Dugme{Dugme::Dosyalar}},
        {5, 20, std::nullopt},  // the name on the left
    };
    for (const auto& n : noktalar) EXPECT_EQ(c.tiklanan(n.x, n.y), n.beklenen) << n.x << "," << n.y;
}

// A frame draws the toolbar first; buttons of overlays no longer drawn
// cannot be clicked after the next frame.
TEST(AracCubugu, HerCizimListeyiYenilerKaplamalarEklenir) {
    Resim r(1280, 760);
    auto c = cubuk();
    c.ciz(1, r.tuval);
    // 300 << 20 is 300 × 1,048,576 bytes, which the transfer button has to show as "300 MB".
    KutuBilgisi teklif{.boyut = 300 << 20, .adet = 12, .durum = KutuBilgisi::bu_bilgisayarda};
    auto kutu = c.kutu_ciz(1, r.tuval, teklif);
    c.onay_ciz(1, r.tuval, 25);
    // The box and the card append their buttons after the toolbar's, in the order they were drawn.
    EXPECT_EQ(turler(c), (std::vector<Dugme>{{Dugme::Bitir},
                                             {Dugme::Yetki},
                                             {Dugme::KutuKapat},
                                             {Dugme::Aktar},
                                             {Dugme::OnayIptal}}));
    // The offer box is 360 × 92 and keeps 16 px from the right and bottom edges: x = 904, y = 652.
    EXPECT_EQ(kutu, (Dikdortgen{1280 - 360 - 16, 760 - 92 - 16, 360, 92}));
    const auto& d = c.dugmeler();
    EXPECT_EQ(d[2].second, (Dikdortgen{kutu.x + 360 - 26, kutu.y + 6, 22, 24}));
    double aktar_w = olc(yazi(), "300 MB aktar", 13) + 24;
    // The button ends 14 px from the box's right edge. Its top is at 652 + 54 = 706, and with a
    // height of 28 it leaves 10 px below.
    EXPECT_EQ(d[3].second,
              (Dikdortgen{kutu.x + 360 - aktar_w - 14, kutu.y + 92 - 38, aktar_w, 28}));
    double iptal_w = olc(yazi(), "İptal", 14) + 32;
    // The 440 × 176 card is centred in the window, at x = 420, y = 292.
    double kart_x = (1280 - 440) / 2.0, kart_y = (760 - 176) / 2.0;
    EXPECT_EQ(d[4].second,
              (Dikdortgen{kart_x + 440 - iptal_w - 20, kart_y + 176 - 52, iptal_w, 34}));
    c.ciz(1, r.tuval);
    EXPECT_EQ(turler(c), (std::vector<Dugme>{{Dugme::Bitir}, {Dugme::Yetki}}));
    EXPECT_FALSE(c.tiklanan(d[4].second.x + 2, d[4].second.y + 2));
}

TEST(AracCubugu, IlerlemeKutusuBoyutu) {
    Resim r(800, 600);
    auto c = cubuk();
    KutuBilgisi b{.ad = "a.bin", .durum = KutuBilgisi::ilerleme, .yapilan = 10, .toplam = 100};
    // The progress box is 84 high at scale 1, lower than the 92 of the offer. Scale 2 doubles the
    // size and the 16 px margin, which puts it at x = 48, y = 400.
    EXPECT_EQ(c.kutu_ciz(2, r.tuval, b), (Dikdortgen{800 - 720 - 32, 600 - 168 - 32, 720, 168}));
    // A zero total draws as finished instead of dividing by zero.
    b.toplam = 0;
    EXPECT_NO_FATAL_FAILURE(c.kutu_ciz(1, r.tuval, b));
}

// The progress track (918, 696, 332, 6) of a box on 1280 × 760: no fill at
// 0 bytes, at least 6 px for any progress, green when finished.
TEST(AracCubugu, IlerlemeDolgusu) {
    struct Durum {
        uint64_t yapilan, toplam;
        std::vector<std::pair<int, uint32_t>> sondalar;  // column, colour on row 699
    };
    // The probes sit on both sides of the fill's end. Half of 332 is 166, so the fill ends at 918
    // + 166 = 1084, between 1078 and 1088. One byte of a billion would round to nothing, but the 6
    // px minimum fills up to 924, between 920 and 926.
    const Durum durumlar[] = {
        {0, 1000, {{920, renk::cizgi}, {1000, renk::cizgi}}},
        {1, 1'000'000'000, {{920, renk::vurgu}, {926, renk::cizgi}}},
        {500, 1000, {{1078, renk::vurgu}, {1088, renk::cizgi}}},
        {1000, 1000, {{920, renk::yesil}, {1246, renk::yesil}}},
    };
    for (const auto& d : durumlar) {
        Resim r(1280, 760);
        auto c = cubuk();
        // durum is left unset: its default draws the progress box.
        c.kutu_ciz(1, r.tuval, {.ad = "a", .yapilan = d.yapilan, .toplam = d.toplam});
        for (auto [x, renk_] : d.sondalar)
            EXPECT_EQ(r.p[699 * 1280 + x], renk_) << d.yapilan << "/" << d.toplam << " @" << x;
    }
}

TEST(AracCubugu, OnayKartiDarPencerede) {
    Resim r(300, 400);
    auto c = cubuk();
    c.onay_ciz(1, r.tuval, 5);
    // Card width W − 32 s: 268, x = 16.
    double iptal_w = olc(yazi(), "İptal", 14) + 32;
    // The card's right edge is at 16 + 268 = 284, and the button ends 20 px before it, at 264. It
    // is the last entry, as the card was drawn last.
    EXPECT_NEAR(c.dugmeler().back().second.x, 16 + 268 - iptal_w - 20, 1e-9);
}

// Toolbar pixels with a status differ from those without only when the
// status fits between the left group and the buttons.
TEST(AracCubugu, SigmayanDurumHicCizilmez) {
    struct Durum {
        std::size_t W;
        std::string metin;
        bool cizilir;
    };
    // The same text fits at 560 px but not at 420. The 300 letters at 1280 show that a status too
    // long for the gap is left out whole, not shortened.
    const Durum durumlar[] = {
        {1280, "Bağlanıyor…", true},
        {1280, std::string(300, 'x'), false},
        {560, "Karşı bilgisayarda yönetici izni (UAC) bekleniyor", false},
        {560, "Bağlanıyor…", true},
        {420, "Bağlanıyor…", false},
        {200, "x", false},
    };
    for (const auto& d : durumlar) {
        // Both pictures start with the same fill and get the same bar, so a differing pixel can
        // come only from the status.
        Resim bos(d.W, 50), dolu(d.W, 50);
        auto c = cubuk();
        c.ciz(1, bos.tuval);
        c.durum = d.metin;
        c.ciz(1, dolu.tuval);
        EXPECT_EQ(bos.p != dolu.p, d.cizilir) << d.W << " " << d.metin;
    }
}

TEST(AracCubugu, AlcakPencereCubuguKeser) {
    Resim r(600, 25);
    auto c = cubuk();
    c.ciz(1, r.tuval);
    // th = min(40, H) = 25: the separator line is the last row.
    EXPECT_EQ(r.p[24 * 600 + 300], renk::cizgi);
    // The button keeps its 28 px height and stays centred on the cut bar, so it starts at −1.5,
    // above the window.
    EXPECT_DOUBLE_EQ(c.dugmeler()[0].second.y, 12.5 - 14);
}

TEST(GecikmeRengi, Tablo) {
    // The pairs 59/60 and 149/150 pin the limits: 60 is already amber and 150 already red.
    const std::pair<uint32_t, uint32_t> tablo[] = {
        {1, renk::yesil},   {59, renk::yesil},    {60, renk::amber},
        {149, renk::amber}, {150, renk::kirmizi}, {5000, renk::kirmizi},
    };
    for (auto [ms, r] : tablo) EXPECT_EQ(gecikme_rengi(ms), r) << ms;
}

TEST(AktarimAyrintisi, Tablo) {
    struct Durum {
        uint64_t yapilan, toplam;
        double hiz;
        const char* beklenen;
    };
    // Units step by 1024 and the decimal sign is a comma. Minutes are the whole minutes plus one:
    // 3600 s gives 60 + 1 = 61, and 3599 s gives 59 + 1 = 60. A negative rate is shown as zero,
    // without a time left.
    const Durum durumlar[] = {
        {0, 1'048'576, 0, "0,0 KB / 1,0 MB · 0,0 KB/sn"},
        {0, 1'048'576, 1, "0,0 KB / 1,0 MB · 0,0 KB/sn"},  // 1 B/s: no time left shown
        {0, 3'600 * 1024, 1024, "0,0 KB / 3,5 MB · 1,0 KB/sn · 61 dk kaldı"},
        {0, 3'599 * 1024, 1024, "0,0 KB / 3,5 MB · 1,0 KB/sn · 60 dk kaldı"},
        {0, 59 * 1024, 1024, "0,0 KB / 59,0 KB · 1,0 KB/sn · 59 sn kaldı"},
        {1000, 1500, 1024, "1,0 KB / 1,5 KB · 1,0 KB/sn"},  // under a second left
        {0, 10, -5, "0,0 KB / 0,0 KB · 0,0 KB/sn"},
    };
    for (const auto& d : durumlar)
        EXPECT_EQ(aktarim_ayrintisi(d.yapilan, d.toplam, d.hiz), d.beklenen) << d.beklenen;
}

TEST(BastanKisalt, Tablo) {
    const Yazi& y = yazi();
    std::string uzun = "cok-uzun-bir-dosya-adi-2024.tar.gz";
    struct Durum {
        std::string metin;
        double genislik;
        std::string beklenen;
    };
    // A text exactly as wide as the limit still fits; 0.01 px less costs one more leading
    // character. The last four characters stay even when they are too wide, so "abcd" only gains
    // the ellipsis. Characters are counted, not bytes: "ağır" is six bytes in UTF-8 and is kept
    // whole.
    const Durum durumlar[] = {
        {uzun, olc(y, uzun, 12), uzun},
        {uzun, olc(y, "…2024.tar.gz", 12), "…2024.tar.gz"},
        {uzun, olc(y, "…2024.tar.gz", 12) - 0.01, "…024.tar.gz"},
        {uzun, 1, "…r.gz"},
        {"abcd", 1, "…abcd"},
        {"ağır", 1, "…ağır"},
        {"çğışöü", 1, "…ışöü"},
    };
    for (const auto& d : durumlar) EXPECT_EQ(bastan_kisalt(y, d.metin, 12, d.genislik), d.beklenen);
}

}  // namespace
