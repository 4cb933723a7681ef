// etiket: goruntuleyici
// The drawing kit: rectangle edge rule, dots, byte sizes, and text checked
// against FreeType's own glyph renderer.
#include "goruntuleyici/arac_cubugu_cizim.h"

#include <ft2build.h>
#include <gtest/gtest.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <set>

#include "cekirdek/hata.h"

namespace {

using namespace movra_connect::arac_cubugu;

struct Resim {
    std::size_t w, h;
    std::vector<uint32_t> p;
    Tuval tuval;
    Resim(std::size_t w_, std::size_t h_, uint32_t zemin = 0)
        : w(w_), h(h_), p(w_ * h_, zemin), tuval(p, w_, h_) {}
    uint32_t at(std::size_t x, std::size_t y) const { return p[y * w + x]; }
};

// Lists the painted pixels as "x,y" for readable failures.
std::set<std::pair<std::size_t, std::size_t>> boyali(const Resim& r) {
    std::set<std::pair<std::size_t, std::size_t>> s;
    for (std::size_t y = 0; y < r.h; ++y)
        for (std::size_t x = 0; x < r.w; ++x)
            if (r.at(x, y) != 0) s.insert({x, y});
    return s;
}

std::set<std::pair<std::size_t, std::size_t>> kutu(std::size_t x0, std::size_t y0, std::size_t x1,
                                                   std::size_t y1) {
    std::set<std::pair<std::size_t, std::size_t>> s;
    for (std::size_t y = y0; y < y1; ++y)
        for (std::size_t x = x0; x < x1; ++x) s.insert({x, y});
    return s;
}

TEST(Tuval, KucukPikselDizisiReddedilir) {
    std::vector<uint32_t> p(99);
    EXPECT_THROW(Tuval(p, 10, 10), cekirdek::Hata);
    EXPECT_NO_THROW(Tuval(p, 0, 0));
}

TEST(Tuval, DikdortgenKenarlari) {
    struct Durum {
        const char* ad;
        double x, y, w, h;
        std::set<std::pair<std::size_t, std::size_t>> beklenen;
    };
    const Durum durumlar[] = {
        {"düz", 2, 3, 4, 5, kutu(2, 3, 6, 8)},
        {"eksi köşe kesilir", -3, -2, 6, 5, kutu(0, 0, 3, 3)},
        {"kesirli kenarlar kesilir", 1.5, 1.5, 3, 3, kutu(1, 1, 4, 4)},
        {"tuvali aşan", 7, 7, 100, 100, kutu(7, 7, 10, 10)},
        {"genişlik 0", 2, 2, 0, 5, {}},
        {"yükseklik 0", 2, 2, 5, 0, {}},
        {"tamamen dışarıda", -20, 2, 5, 5, {}},
        {"NaN", std::nan(""), 2, 5, 5, {}},
    };
    for (const auto& d : durumlar) {
        Resim r(10, 10);
        r.tuval.dikdortgen(0xABCDEF, d.x, d.y, d.w, d.h, 0);
        EXPECT_EQ(boyali(r), d.beklenen) << d.ad;
    }
}

// A square with radius half its side is a disc: exactly the pixels whose
// centre lies within the radius of the square's centre.
TEST(Tuval, YuvarlakKoseDaireVerir) {
    for (double r : {5.0, 100.0}) {
        Resim res(12, 12);
        res.tuval.dikdortgen(1, 1, 1, 10, 10, r);
        std::set<std::pair<std::size_t, std::size_t>> disk;
        for (std::size_t y = 0; y < 12; ++y)
            for (std::size_t x = 0; x < 12; ++x)
                if (std::hypot(x + 0.5 - 6, y + 0.5 - 6) <= 5) disk.insert({x, y});
        EXPECT_EQ(boyali(res), disk) << "yarıçap " << r;
    }
}

TEST(Tuval, YaricapKucukKenaraSigdirilir) {
    Resim a(30, 10), b(30, 10);
    a.tuval.dikdortgen(1, 2, 2, 20, 6, 3);
    b.tuval.dikdortgen(1, 2, 2, 20, 6, 50);
    EXPECT_EQ(boyali(a), boyali(b));
    // A pill: the middle row is full, the corners are not.
    EXPECT_EQ(a.at(2, 5), 1u);
    EXPECT_EQ(a.at(2, 2), 0u);
    EXPECT_EQ(a.at(11, 2), 1u);
}

TEST(Tuval, YuvarlakKoseIcKisimDoluKoseBos) {
    Resim r(40, 40);
    r.tuval.dikdortgen(7, 5, 5, 30, 20, 6);
    EXPECT_EQ(r.at(5, 5), 0u);    // the very corner
    EXPECT_EQ(r.at(34, 24), 0u);  // the opposite corner
    EXPECT_EQ(r.at(5, 15), 7u);   // middle of the left edge
    EXPECT_EQ(r.at(20, 5), 7u);   // middle of the top edge
    EXPECT_EQ(r.at(7, 7), 7u);    // inside the corner arc
    EXPECT_EQ(r.at(35, 15), 0u);  // just right of the box
}

TEST(Tuval, Daire) {
    Resim r(10, 10);
    r.tuval.daire(5, 5, 5, 2);
    for (std::size_t y = 0; y < 10; ++y)
        for (std::size_t x = 0; x < 10; ++x)
            EXPECT_EQ(r.at(x, y) == 5, std::hypot(x + 0.5 - 5, y + 0.5 - 5) <= 2) << x << "," << y;
    Resim kenar(4, 4);
    kenar.tuval.daire(5, 0, 0, 3);  // cut at the buffer's edge
    EXPECT_EQ(kenar.at(0, 0), 5u);
}

TEST(BoyutMetni, Tablo) {
    const std::pair<uint64_t, const char*> tablo[] = {
        {0, "0,0 KB"},
        {256, "0,2 KB"},  // 0.25 is a tie: to even
        {512, "0,5 KB"},
        {1536, "1,5 KB"},
        {102'399, "100,0 KB"},
        {102'400, "100 KB"},
        {1'048'575, "1024 KB"},
        {1'048'576, "1,0 MB"},
        {1'073'741'823, "1024 MB"},
        {1'073'741'824, "1,0 GB"},
        {5'905'580'032, "5,5 GB"},
        {UINT64_MAX, "17179869184 GB"},
    };
    for (auto [bayt, metin] : tablo) EXPECT_EQ(boyut_metni(bayt), metin) << bayt;
}

TEST(KarakterBaslari, Tablo) {
    const std::pair<std::string, std::vector<std::size_t>> tablo[] = {
        {"", {}},
        {"abc", {0, 1, 2}},
        {"ışık", {0, 2, 4, 6}},
        {"a…b", {0, 1, 4}},
        {"\xff"
         "a",
         {0, 1}},
        {"\xc4", {0}},  // cut sequence
        {"\xe2\x80"
         "a",
         {0, 1, 2}},
        {"😀x", {0, 4}},
    };
    for (const auto& [metin, baslar] : tablo) EXPECT_EQ(karakter_baslari(metin), baslar) << metin;
}

// ---- Fonts ----

std::vector<uint8_t> dosya_oku(const std::string& yol) {
    std::ifstream f(yol, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

TEST(Yazi, GomuluYuzSistemDosyasininAynisi) {
    auto dosya = dosya_oku(std::string(sistem_yazisi));
    ASSERT_FALSE(dosya.empty());
    auto gomulu = gomulu_yazi();
    EXPECT_TRUE(std::equal(dosya.begin(), dosya.end(), gomulu.begin(), gomulu.end()));
    auto y = yazi_coz({gomulu.begin(), gomulu.end()});
    ASSERT_TRUE(y);
    EXPECT_DOUBLE_EQ(olc(*y, "Dosyalar", 13.5f), olc(*yazi_yukle(), "Dosyalar", 13.5f));
}

TEST(Yazi, BozukVeriYaziSayilmaz) {
    EXPECT_FALSE(yazi_coz({}));
    EXPECT_FALSE(yazi_coz({'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'}));
    EXPECT_FALSE(yazi_dosyadan("/yok/boyle/bir/yazi.ttf"));
    EXPECT_FALSE(yazi_dosyadan(MOVRA_KAYNAK_DIZINI "/README.md"));
    EXPECT_FALSE(yazi_dosyadan(MOVRA_KAYNAK_DIZINI));  // a folder
    EXPECT_FALSE(yazi_dosyadan("/dev/null"));          // no bytes
}

TEST(Yazi, OnbellekAyniYaziyiPaylasir) {
    EXPECT_EQ(yazi_yukle_onbellek().get(), yazi_yukle_onbellek().get());
}

TEST(Yazi, OlcumVeYazimTutarli) {
    auto y = yazi_yukle();
    EXPECT_EQ(olc(*y, "", 12), 0.0);
    Resim r(200, 40, 0x101010);
    EXPECT_EQ(yaz(r.tuval, *y, "", 12, 5, 20, 0xFFFFFF), 0.0);
    EXPECT_EQ(std::count(r.p.begin(), r.p.end(), 0x101010u), 200 * 40);
    for (const char* metin : {"Bağlanıyor…", "İndir (3)", "AVAWATa", "x"}) {
        double w = yaz(r.tuval, *y, metin, 13.5f, 3.25, 20, 0xFFFFFF);
        EXPECT_DOUBLE_EQ(w, olc(*y, metin, 13.5f)) << metin;
    }
    // Kerning from the face's table: DejaVu Sans pulls "AV" 131 units closer.
    EXPECT_NEAR(olc(*y, "A", 12) + olc(*y, "V", 12) - olc(*y, "AV", 12), 131.0 * 12 / 2384, 1e-9);
    // Width grows linearly with the size.
    EXPECT_NEAR(olc(*y, "Ekran", 24), 2 * olc(*y, "Ekran", 12), 1e-9);
    // A character the face lacks still advances (the undefined glyph).
    EXPECT_GT(olc(*y, "\U0010FFFD", 12), 0);
}

// One pass gives exactly the widths that measuring each head and tail does.
TEST(Yazi, BasVeKuyrukGenislikleriOlcumleAyni) {
    auto y = yazi_yukle();
    for (std::string metin : {"", "AVAWATaYo", "Yıllık bütçe taslağı.xlsx", "a\xff…b"}) {
        auto g = genislikler(*y, metin, 12.5f);
        auto baslar = karakter_baslari(metin);
        baslar.push_back(metin.size());
        ASSERT_EQ(g.bas.size(), baslar.size());
        for (std::size_t k = 0; k < baslar.size(); ++k) {
            EXPECT_EQ(g.bas[k], olc(*y, metin.substr(0, baslar[k]), 12.5f)) << metin << " " << k;
            EXPECT_EQ(g.kuyruk[k], olc(*y, metin.substr(baslar[k]), 12.5f)) << metin << " " << k;
        }
    }
}

// The glyphs drawn by `yaz` match FreeType's own unhinted renderer at the
// size where both scales agree: 74.5 px over DejaVu's 2384-unit
// ascent-to-descent box is 64 px per 2048-unit em.
TEST(Yazi, GlifFreeTypeCizimiyleAyni) {
    FT_Library lib;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    FT_Face yuz;
    ASSERT_EQ(FT_New_Face(lib, std::string(sistem_yazisi).c_str(), 0, &yuz), 0);
    ASSERT_EQ(yuz->ascender - yuz->descender, 2384);
    ASSERT_EQ(yuz->units_per_EM, 2048);
    ASSERT_EQ(FT_Set_Pixel_Sizes(yuz, 0, 64), 0);
    auto y = yazi_yukle();
    for (char32_t c : {U'H', U'g', U'Ş', U'@'}) {
        std::string metin;
        if (c < 0x80)
            metin = std::string(1, static_cast<char>(c));
        else
            metin = "Ş";
        Resim r(120, 140);
        // Baseline = trunc(40 + (1901 − 483) / 32 / 2) = 62.
        yaz(r.tuval, *y, metin, 74.5f, 10, 40, 0xFFFFFF);
        ASSERT_EQ(FT_Load_Char(yuz, c, FT_LOAD_NO_HINTING | FT_LOAD_RENDER), 0);
        const FT_Bitmap& bm = yuz->glyph->bitmap;
        ASSERT_GT(bm.rows, 10u);
        std::size_t farkli = 0, murekkep = 0;
        std::set<std::pair<std::size_t, std::size_t>> beklenen_alan;
        for (unsigned j = 0; j < bm.rows; ++j)
            for (unsigned i = 0; i < bm.width; ++i) {
                int kapsama = bm.buffer[j * bm.pitch + i];
                std::size_t x = 10 + yuz->glyph->bitmap_left + i,
                            yy = 62 - yuz->glyph->bitmap_top + j;
                beklenen_alan.insert({x, yy});
                int bizim = static_cast<int>(r.at(x, yy) & 0xFF);
                // Mirrored outlines round a few cells differently (seen: 3).
                if (std::abs(bizim - kapsama) > 4) {
                    ++farkli;
                    ADD_FAILURE() << x << "," << yy << ": " << bizim << " / " << kapsama;
                }
                if (kapsama > 0) ++murekkep;
            }
        EXPECT_GT(murekkep, 100u);
        EXPECT_EQ(farkli, 0u) << "karakter " << static_cast<uint32_t>(c);
        // No ink outside the glyph's bitmap.
        for (auto [x, yy] : boyali(r))
            EXPECT_TRUE(beklenen_alan.contains({x, yy})) << x << "," << yy;
        // Grey pixels: all three channels alike, top byte 0.
        for (uint32_t p : r.p) EXPECT_EQ(p, (p & 0xFF) * 0x010101u);
    }
    FT_Done_Face(yuz);
    FT_Done_FreeType(lib);
}

// Text that runs off the canvas is cut where it is, not moved inside.
TEST(Yazi, KenardaKesilirKaydirilmaz) {
    auto y = yazi_yukle();
    for (auto [x, yy] : {std::pair{-9.0, 20.0}, std::pair{60.0, -6.0}, std::pair{70.0, 38.0}}) {
        Resim kucuk(80, 40), genis(160, 120);
        yaz(kucuk.tuval, *y, "Wg", 30, x, yy, 0xFFFFFF);
        yaz(genis.tuval, *y, "Wg", 30, x + 40, yy + 40, 0xFFFFFF);
        for (std::size_t j = 0; j < 40; ++j)
            for (std::size_t i = 0; i < 80; ++i)
                ASSERT_EQ(kucuk.at(i, j), genis.at(i + 40, j + 40)) << x << " " << yy;
        EXPECT_FALSE(boyali(kucuk).empty());
    }
}

TEST(Yazi, KarisimKanalBasina) {
    auto y = yazi_yukle();
    Resim r(60, 40, 0x204060);
    yaz(r.tuval, *y, "█", 30, 10, 20, 0xFF0000);  // a full block: fully covered pixels
    // Fully covered pixels take the colour; edge pixels lie between.
    bool tam = false, ara = false;
    for (uint32_t p : r.p) {
        if (p == 0xFF0000) tam = true;
        uint32_t kr = p >> 16, ye = (p >> 8) & 0xFF, ma = p & 0xFF;
        EXPECT_EQ(p >> 24, 0u);
        if (p != 0xFF0000 && p != 0x204060) {
            ara = true;
            EXPECT_GE(kr, 0x20u);
            EXPECT_LE(ye, 0x40u);
            EXPECT_LE(ma, 0x60u);
        }
    }
    EXPECT_TRUE(tam);
    EXPECT_TRUE(ara);
}

}  // namespace
