// etiket: goruntuleyici
// Rendered toolbar, file panel, approval card and transfer box, written as
// PNG files beside the build (goruntuleyici_resimleri/) and checked by pixel
// probes at the geometry's key points: button edges, text baselines, card
// corners, row bands.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "goruntuleyici/arac_cubugu.h"
#include "goruntuleyici/dosya_paneli.h"
#include "pano.h"

namespace {

using namespace movra_connect::arac_cubugu;
namespace panel = movra_connect::dosya_paneli;
using cekirdek::dosya::DizinOgesi;

constexpr uint32_t zemin = 0x14171F;  // the window's background

struct Resim {
    std::size_t w, h;
    std::vector<uint32_t> p;
    Tuval tuval;
    Resim(std::size_t w_, std::size_t h_) : w(w_), h(h_), p(w_ * h_, zemin), tuval(p, w_, h_) {}
    uint32_t at(double x, double y) const {
        return p[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)];
    }
    // Rows and columns inside (x0, y0)–(x1, y1) that hold a pixel passing `f`.
    std::pair<int, int> satirlar(int x0, int y0, int x1, int y1,
                                 const std::function<bool(uint32_t)>& f) const {
        int ilk = -1, son = -1;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (f(p[y * w + x])) {
                    if (ilk < 0) ilk = y;
                    son = y;
                    break;
                }
        return {ilk, son};
    }
    std::size_t say(int x0, int y0, int x1, int y1, const std::function<bool(uint32_t)>& f) const {
        std::size_t n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += f(p[y * w + x]);
        return n;
    }
    void kaydet(const std::string& ad) const {
        std::vector<uint8_t> rgba;
        rgba.reserve(p.size() * 4);
        for (uint32_t v : p)
            for (uint8_t b : {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), uint8_t(255)})
                rgba.push_back(b);
        auto png = movra_connect::pano::png_kodla(static_cast<uint32_t>(w),
                                                  static_cast<uint32_t>(h), rgba);
        ASSERT_TRUE(png);
        auto klasor = std::filesystem::path(MOVRA_DERLEME_DIZINI) / "goruntuleyici_resimleri";
        std::filesystem::create_directories(klasor);
        std::ofstream(klasor / (ad + ".png"), std::ios::binary)
            .write(reinterpret_cast<const char*>(png->data()),
                   static_cast<std::streamsize>(png->size()));
        // The file decodes back to the same pixels.
        auto geri = movra_connect::pano::png_coz(*png);
        ASSERT_TRUE(geri);
        EXPECT_EQ(geri->pikseller, rgba);
    }
};

// Colour tests for anti-aliased ink: which channel dominates.
bool beyaz_mi(uint32_t p) {
    return (p >> 16 & 0xFF) > 0xC0 && (p >> 8 & 0xFF) > 0xC0 && (p & 0xFF) > 0xC0;
}
bool kirmizi_mi(uint32_t p) {
    int r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
    return r > 0x90 && r > g + 0x40 && r > b + 0x40;
}
bool yesil_mi(uint32_t p) {
    int r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
    return g > 0x90 && g > r + 0x40 && g > b + 0x20;
}
std::function<bool(uint32_t)> farkli(uint32_t zemin_rengi) {
    return [zemin_rengi](uint32_t p) { return p != zemin_rengi; };
}

// Baseline of text centred on y at `boyut` with DejaVu Sans (ascent 1901,
// descent −483 font units): trunc(y + 1418 / 2384 × boyut / 2).
int taban(double y, double boyut) {
    return static_cast<int>(y + 1418.0 / 2384.0 * boyut / 2);
}
// Cap height of DejaVu Sans: 1493 of the 2384 units.
double buyuk_harf(double boyut) {
    return 1493.0 / 2384.0 * boyut;
}

AracCubugu cubuk() {
    AracCubugu c("ofis-pc", yazi_yukle_onbellek());
    c.numara = "123 456 789";
    return c;
}

TEST(Resim, AracCubuguKullaniciYetkisiyle) {
    Resim r(1280, 60);
    auto c = cubuk();
    c.yol = "Aktarıcı üzerinden";
    c.gecikme = 42;
    c.durum = "Bağlanıyor…";
    c.ciz(1, r.tuval);
    r.kaydet("arac_cubugu_kullanici");

    EXPECT_EQ(r.at(5, 5), renk::yuzey);
    EXPECT_EQ(r.at(640, 39), renk::cizgi);  // separator: the band's last row
    EXPECT_EQ(r.at(640, 40), zemin);
    // Status dot: radius 4 around (18, 20).
    EXPECT_EQ(r.at(18, 20), renk::yesil);
    EXPECT_EQ(r.at(14, 20), renk::yesil);
    EXPECT_EQ(r.at(22, 20), renk::yuzey);
    EXPECT_EQ(r.at(18, 15), renk::yuzey);

    // "Bitir": right edge at W − 10 s, rows 6 … 33, rounded corners.
    auto bitir = c.dugmeler()[0].second;
    ASSERT_EQ(c.dugmeler()[0].first, Dugme{Dugme::Bitir});
    EXPECT_EQ(r.at(1269, 20), renk::kirmizi);
    EXPECT_EQ(r.at(1270, 20), renk::yuzey);
    EXPECT_EQ(r.at(bitir.x + bitir.w / 2, 6), renk::kirmizi);
    EXPECT_EQ(r.at(bitir.x + bitir.w / 2, 5), renk::yuzey);
    EXPECT_EQ(r.at(bitir.x + bitir.w / 2, 33), renk::kirmizi);
    EXPECT_EQ(r.at(bitir.x + bitir.w / 2, 34), renk::yuzey);
    EXPECT_EQ(r.at(1269, 6), renk::yuzey);  // the corner is cut
    // Its white text: caps from the cap height down to the baseline.
    int tb = taban(20, 13.5);
    auto [ust, alt] = r.satirlar(static_cast<int>(bitir.x), 6, 1270, 34, beyaz_mi);
    EXPECT_EQ(alt, tb - 1);
    EXPECT_NEAR(ust, tb - buyuk_harf(13.5), 1.0);
    // Text starts 12 px inside the button.
    auto sutun = [&](int x) { return r.say(x, 6, x + 1, 34, farkli(renk::kirmizi)) > 0; };
    EXPECT_FALSE(sutun(static_cast<int>(bitir.x) + 10));
    EXPECT_TRUE(sutun(static_cast<int>(bitir.x) + 14));

    // "Yönetici yetkisi iste": grey fill, accent text, 8 px left of "Bitir".
    auto yetki = c.dugmeler()[1].second;
    EXPECT_NEAR(yetki.x + yetki.w, bitir.x - 8, 1e-9);
    EXPECT_EQ(r.at(yetki.x + 3, 20), renk::cizgi);
    EXPECT_EQ(r.at(yetki.x + yetki.w + 3, 20), renk::yuzey);
    EXPECT_GT(
        r.say(static_cast<int>(yetki.x), 6, static_cast<int>(yetki.x + yetki.w), 34,
              [](uint32_t p) { return (p & 0xFF) > 0x90 && (p & 0xFF) > (p >> 16 & 0xFF) + 0x40; }),
        20u);
    // Left group: a relay route in grey, the round-trip time of 42 ms green.
    const Yazi& y = c.yazi();
    double rota_x = 30 + olc(y, "ofis-pc", 13.5f) + 8 + olc(y, "123 456 789", 13.5f) + 12 +
                    olc(y, "Kullanıcı yetkisiyle", 12) + 12;
    double rota_son = rota_x + olc(y, "· Aktarıcı üzerinden", 12);
    double ms_son = rota_son + 12 + olc(y, "· 42 ms", 12);
    EXPECT_GT(
        r.say(static_cast<int>(rota_x), 0, static_cast<int>(rota_son), 38, farkli(renk::yuzey)),
        30u);
    EXPECT_EQ(r.say(static_cast<int>(rota_x), 0, static_cast<int>(rota_son), 38, yesil_mi), 0u);
    EXPECT_GT(r.say(static_cast<int>(rota_son), 0, static_cast<int>(ms_son) + 1, 38, yesil_mi),
              10u);
    // The status follows 12 px later on the same baseline ("B" only).
    int durum_x = static_cast<int>(ms_son + 12);
    EXPECT_EQ(r.say(static_cast<int>(ms_son) + 1, 0, durum_x, 38, farkli(renk::yuzey)), 0u);
    auto [d_ust, d_alt] = r.satirlar(durum_x, 0, durum_x + 7, 38, farkli(renk::yuzey));
    EXPECT_EQ(d_alt, taban(20, 12) - 1);
    EXPECT_NEAR(d_ust, taban(20, 12) - buyuk_harf(12), 1.0);
}

TEST(Resim, AracCubuguYoneticiYetkisiyle) {
    Resim r(1280, 60);
    auto c = cubuk();
    c.yonetici = true;
    c.yol = "Doğrudan";
    c.gecikme = 160;
    c.ctrl_alt_del = true;
    c.dosyalar = true;
    c.panel_acik = true;
    c.ekran_sayisi = 3;
    c.secili_ekran = 1;
    c.ciz(1, r.tuval);
    r.kaydet("arac_cubugu_yonetici");

    const auto& d = c.dugmeler();
    ASSERT_EQ(d.size(), 6u);  // Bitir, Ctrl+Alt+Del, Dosyalar, three screens
    auto dosyalar = d[2].second;
    EXPECT_EQ(r.at(dosyalar.x + 3, 20), renk::vurgu);  // the panel is open
    EXPECT_EQ(r.at(dosyalar.x - 3, 20), renk::yuzey);
    auto cad = d[1].second;
    EXPECT_EQ(r.at(cad.x + 3, 20), renk::cizgi);
    // Screens: 1 leftmost; the selected (2) in accent.
    auto e3 = d[3].second, e2 = d[4].second, e1 = d[5].second;
    EXPECT_LT(e1.x, e2.x);
    EXPECT_LT(e2.x, e3.x);
    EXPECT_EQ(r.at(e2.x + 2, 20), renk::vurgu);
    EXPECT_EQ(r.at(e1.x + 2, 20), renk::cizgi);
    EXPECT_EQ(r.at(e3.x + 2, 20), renk::cizgi);
    EXPECT_EQ(r.at(e1.x - 2, 20), renk::yuzey);  // the 4 px gap
    EXPECT_NEAR(dosyalar.x - (e3.x + e3.w), 12, 1e-9);
    // The digit is centred: ink on both sides of the square's middle.
    double orta = e2.x + 14;
    EXPECT_GT(r.say(static_cast<int>(orta) - 5, 6, static_cast<int>(orta), 34, beyaz_mi), 0u);
    EXPECT_GT(r.say(static_cast<int>(orta), 6, static_cast<int>(orta) + 5, 34, beyaz_mi), 0u);
    // The "Ekran" label sits left of screen 1, the status nowhere.
    EXPECT_GT(
        r.say(static_cast<int>(e1.x) - 50, 6, static_cast<int>(e1.x) - 8, 34, farkli(renk::yuzey)),
        0u);
    EXPECT_EQ(r.say(static_cast<int>(e1.x) - 8, 6, static_cast<int>(e1.x), 34, farkli(renk::yuzey)),
              0u);
    // Green "Yönetici yetkisiyle" and route, red round-trip time.
    EXPECT_GT(r.say(30, 0, 700, 40, yesil_mi), 30u);
    EXPECT_GT(r.say(30, 0, 700, 40, kirmizi_mi), 10u);
}

std::vector<DizinOgesi> ornek_ogeler(std::size_t n) {
    std::vector<DizinOgesi> v{{"Belgeler", true, 0, 1'709'586'000},
                              {"Resimler", true, 0, 1'700'000'000},
                              {"çok uzun bir dosya adı ki satıra asla sığmayacak kadar uzun.txt",
                               false, 5'905'580'032, 1'709'585'999},
                              {"rapor.pdf", false, 102'400, 951'782'400}};
    for (std::size_t i = v.size(); i < n; ++i)
        v.push_back({"dosya-" + std::to_string(i) + ".bin", false, i * 1000, 1'700'000'000});
    v.resize(n);
    return v;
}

struct PanelSahnesi {
    Resim r{1280, 760};
    AracCubugu c = cubuk();
    panel::Panel p;
    PanelSahnesi() {
        c.dosyalar = c.panel_acik = true;
        p.acik = true;
    }
    void ciz(const std::string& ad) {
        p.ciz(40, 1, r.tuval, yazi_yukle_onbellek().operator*());
        c.ciz(1, r.tuval);
        r.kaydet(ad);
    }
    // Common frame of every panel state.
    void cerceve() {
        EXPECT_EQ(r.at(840, 400), renk::cizgi);  // left edge line
        EXPECT_EQ(r.at(839, 400), zemin);
        EXPECT_EQ(r.at(841, 45), renk::yuzey);
        EXPECT_EQ(r.at(1000, 708), renk::cizgi);  // footer line at H − 52
        EXPECT_EQ(r.at(1000, 707), r.at(1000, 709));
        // Up button (854, 80, 30, 26), radius 5.
        EXPECT_EQ(r.at(869, 80), renk::cizgi);
        EXPECT_EQ(r.at(869, 79), renk::yuzey);
        EXPECT_EQ(r.at(854, 80), renk::yuzey);  // cut corner
        EXPECT_EQ(r.at(855, 93), renk::cizgi);
        EXPECT_EQ(r.at(853, 93), renk::yuzey);
        // "×" ink inside its zone (1250, 46, 26, 28).
        EXPECT_GT(r.say(1250, 46, 1276, 74, farkli(renk::yuzey)), 5u);
        // Title baseline: the "D" of "Dosyalar" centred on 60 at 13 px.
        auto [ust, alt] = r.satirlar(854, 46, 863, 74, farkli(renk::yuzey));
        EXPECT_EQ(alt, taban(60, 13) - 1);
        EXPECT_NEAR(ust, taban(60, 13) - buyuk_harf(13), 1.0);
    }
};

TEST(Resim, DosyaPaneliYukleniyor) {
    PanelSahnesi s;
    s.p.ac();
    s.ciz("dosya_paneli_yukleniyor");
    s.cerceve();
    // "Yükleniyor…" in grey on the first row band (its "Y" on the baseline).
    auto [ust, alt] = s.r.satirlar(854, 116, 861, 144, farkli(renk::yuzey));
    EXPECT_EQ(alt, taban(130, 12) - 1);
    EXPECT_NEAR(ust, taban(130, 12) - buyuk_harf(12), 1.0);
    EXPECT_GT(s.r.say(854, 116, 1000, 144, farkli(renk::yuzey)), 50u);
    EXPECT_EQ(s.r.say(854, 116, 1000, 144, kirmizi_mi), 0u);
    // At the top level the upload button's text is grey, "İndir" grey too.
    auto yukle = s.p.alanlar[3].d;
    EXPECT_EQ(s.r.at(yukle.x + 3, yukle.y + 14), renk::cizgi);
    EXPECT_EQ(
        s.r.say(static_cast<int>(yukle.x), static_cast<int>(yukle.y),
                static_cast<int>(yukle.x + yukle.w), static_cast<int>(yukle.y + 28), beyaz_mi),
        0u);
}

TEST(Resim, DosyaPaneliListe) {
    PanelSahnesi s;
    s.p.dizin_geldi("/home/ayse/Belgeler", ornek_ogeler(30), std::nullopt);
    s.p.secili = {2, 3};
    s.p.bildirim = "Kaydedildi: /home/ayse/İndirilenler/rapor.pdf";
    s.ciz("dosya_paneli_liste");
    s.cerceve();
    EXPECT_EQ(s.p.gorunen, 21u);
    // Row 0 (folder): icon (854, 124, 16, 12) in amber; row 2 highlighted.
    EXPECT_EQ(s.r.at(862, 130), 0xE8B04Bu);
    EXPECT_EQ(s.r.at(862, 123), renk::yuzey);
    EXPECT_EQ(s.r.at(862, 186), renk::ikincil);  // row 2: file icon (856, 178, 12, 16)
    EXPECT_EQ(s.r.at(850, 186), 0x233A6Eu);      // highlight from x0 + 6
    EXPECT_EQ(s.r.at(845, 186), renk::yuzey);
    EXPECT_EQ(s.r.at(846, 172), renk::yuzey);  // highlight corner is cut
    EXPECT_EQ(s.r.at(850, 172), 0x233A6Eu);
    EXPECT_EQ(s.r.at(850, 171), renk::yuzey);  // row 1 is not selected
    // Rows stop above the footer: row 20 ends at 116 + 21 × 28 = 704.
    EXPECT_EQ(s.r.at(862, 690), renk::ikincil);
    // Row 2's long name is cut before the details (text stays left of them).
    double ayrinti_x = 1266 - olc(s.c.yazi(), "5,5 GB   04.03.2024", 12);
    EXPECT_GT(s.r.say(880, 172, static_cast<int>(ayrinti_x), 200, beyaz_mi), 100u);
    EXPECT_EQ(s.r.say(static_cast<int>(ayrinti_x) - 3, 172, 1280, 200, beyaz_mi), 0u);
    // "İndir (2)": accent fill with white text, right edge at W − 14.
    auto indir = s.p.alanlar[2].d;
    EXPECT_EQ(s.r.at(1265, 734), renk::vurgu);
    EXPECT_EQ(s.r.at(1266, 734), renk::yuzey);
    EXPECT_EQ(s.r.at(indir.x + 3, 734), renk::vurgu);
    EXPECT_EQ(s.r.at(indir.x + 1, 720), renk::yuzey);  // rounded corner
    EXPECT_GT(s.r.say(static_cast<int>(indir.x), 720, 1266, 748, beyaz_mi), 20u);
    // The notice ends left of "Yükle…".
    auto yukle = s.p.alanlar[3].d;
    EXPECT_EQ(s.r.say(static_cast<int>(yukle.x) - 8, 712, static_cast<int>(yukle.x), 760,
                      farkli(renk::yuzey)),
              0u);
    EXPECT_GT(s.r.say(854, 712, static_cast<int>(yukle.x) - 8, 760, farkli(renk::yuzey)), 50u);
}

TEST(Resim, DosyaPaneliHata) {
    PanelSahnesi s;
    s.p.dizin_geldi("/home/ayse", ornek_ogeler(6), std::nullopt);
    s.p.ac();
    s.p.dizin_geldi("/root", {}, "Erişim engellendi: /root");
    s.ciz("dosya_paneli_hata");
    s.cerceve();
    EXPECT_EQ(s.p.yol, "/home/ayse");
    // Red error on its own row band, the entries from the next band on.
    EXPECT_GT(s.r.say(854, 116, 1100, 144, kirmizi_mi), 20u);
    EXPECT_EQ(s.r.say(854, 116, 870, 144, [](uint32_t p) { return p == 0xE8B04B; }), 0u);
    EXPECT_EQ(s.r.at(862, 158), 0xE8B04Bu);  // row 0 icon, one band lower
}

TEST(Resim, DosyaPaneliKesilmisListe) {
    PanelSahnesi s;
    s.p.dizin_geldi("/home/ayse/eski", ornek_ogeler(3), std::nullopt);
    s.p.dizin_geldi("/usr/share/doc", ornek_ogeler(25),
                    "Liste çok büyük; 9000 öğenin ilk 25 tanesi gösteriliyor");
    s.ciz("dosya_paneli_kesilmis");
    s.cerceve();
    EXPECT_EQ(s.p.yol, "/usr/share/doc");
    EXPECT_EQ(s.p.ogeler.size(), 25u);
    EXPECT_GT(s.r.say(854, 116, 1200, 144, kirmizi_mi), 20u);
    EXPECT_EQ(s.r.at(862, 158), 0xE8B04Bu);
    EXPECT_EQ(s.p.gorunen, 20u);
    // The last visible row (19) is drawn, row 20 is not.
    EXPECT_EQ(s.r.at(862, 144 + 19 * 28 + 14), renk::ikincil);
    EXPECT_EQ(s.r.at(862, 144 + 20 * 28 + 14), renk::yuzey);
}

TEST(Resim, OnayKarti) {
    Resim r(1280, 760);
    auto c = cubuk();
    c.ciz(1, r.tuval);
    // 10^9 ms after the epoch: phase (10^9 / 400) mod 3 = 2,500,000 mod 3 = 1.
    c.onay_ciz(1, r.tuval, 27,
               std::chrono::system_clock::time_point(std::chrono::milliseconds(1'000'000'000)));
    r.kaydet("onay_karti");
    // Card (420, 292, 440, 176) inside a 1 px border, radius 14.
    EXPECT_EQ(r.at(640, 291), renk::cizgi);
    EXPECT_EQ(r.at(640, 290), zemin);
    EXPECT_EQ(r.at(640, 292), renk::yuzey);
    EXPECT_EQ(r.at(640, 468), renk::cizgi);
    EXPECT_EQ(r.at(640, 469), zemin);
    EXPECT_EQ(r.at(419, 380), renk::cizgi);
    EXPECT_EQ(r.at(418, 380), zemin);
    EXPECT_EQ(r.at(860, 380), renk::cizgi);
    EXPECT_EQ(r.at(861, 380), zemin);
    EXPECT_EQ(r.at(419, 291), zemin);  // rounded corners
    EXPECT_EQ(r.at(420, 292), zemin);
    EXPECT_EQ(r.at(860, 468), zemin);
    EXPECT_EQ(r.at(423, 295), renk::cizgi);  // the border's arc
    // Dots at x + 29, 43, 57 on y + 34; the second is active.
    EXPECT_EQ(r.at(449, 326), renk::cizgi);
    EXPECT_EQ(r.at(463, 326), renk::vurgu);
    EXPECT_EQ(r.at(477, 326), renk::cizgi);
    EXPECT_EQ(r.at(470, 326), renk::yuzey);
    // Title baseline on y + 66 at 17 px.
    auto [ust, alt] = r.satirlar(444, 340, 600, 372, farkli(renk::yuzey));
    EXPECT_EQ(alt, taban(358, 17) - 1 + 4);  // "ş" and "ğ" hang below; see the next line
    auto [k_ust, k_alt] = r.satirlar(444, 340, 455, 372, farkli(renk::yuzey));  // "K" only
    EXPECT_EQ(k_alt, taban(358, 17) - 1);
    EXPECT_NEAR(k_ust, taban(358, 17) - buyuk_harf(17), 1.0);
    (void)ust;
    // "İptal": grey button at the bottom right of the card.
    auto iptal = c.dugmeler().back().second;
    EXPECT_NEAR(iptal.x + iptal.w, 840, 1e-9);
    EXPECT_EQ(r.at(iptal.x + 3, iptal.y + 17), renk::cizgi);
    EXPECT_EQ(r.at(iptal.x - 2, iptal.y + 17), renk::yuzey);
    EXPECT_EQ(r.at(iptal.x + iptal.w - 1, iptal.y + 17), renk::cizgi);
    EXPECT_EQ(r.at(iptal.x + iptal.w, iptal.y + 17), renk::yuzey);
}

TEST(Resim, AktarimKutulari) {
    Resim r(1280, 760);
    auto c = cubuk();
    c.ciz(1, r.tuval);
    KutuBilgisi ilerleme{.ad = "tatil-fotograflari-2024-agustos.zip",
                         .durum = KutuBilgisi::ilerleme,
                         .yapilan = 370 << 20,
                         .toplam = 1000 << 20,
                         .hiz = 12.5 * (1 << 20),
                         .gelen = true};
    auto k = c.kutu_ciz(1, r.tuval, ilerleme);
    r.kaydet("aktarim_kutusu");
    EXPECT_EQ(k, (Dikdortgen{904, 660, 360, 84}));
    // Track (918, 696, 332, 6), fill 37 % of it (122.8 px) in accent.
    EXPECT_EQ(r.at(918 + 100, 699), renk::vurgu);
    EXPECT_EQ(r.at(918 + 125, 699), renk::cizgi);
    EXPECT_EQ(r.at(918 + 100, 695), renk::yuzey);
    EXPECT_EQ(r.at(918 + 100, 702), renk::yuzey);
    EXPECT_EQ(r.at(903, 700), renk::cizgi);  // border
    EXPECT_EQ(r.at(902, 700), zemin);

    Resim t(1280, 760);
    KutuBilgisi teklif{.boyut = 300 << 20, .adet = 12, .durum = KutuBilgisi::karsi_bilgisayarda};
    EXPECT_EQ(c.kutu_ciz(1, t.tuval, teklif), (Dikdortgen{904, 652, 360, 92}));
    t.kaydet("aktarim_teklifi");
    auto aktar = c.dugmeler().back().second;
    EXPECT_NEAR(aktar.x + aktar.w, 904 + 360 - 14, 1e-9);
    EXPECT_DOUBLE_EQ(aktar.y, 652 + 92 - 38);
    EXPECT_EQ(t.at(aktar.x + 3, aktar.y + 14), renk::vurgu);
    EXPECT_GT(t.say(static_cast<int>(aktar.x), static_cast<int>(aktar.y),
                    static_cast<int>(aktar.x + aktar.w), static_cast<int>(aktar.y + 28), beyaz_mi),
              20u);
}

}  // namespace
