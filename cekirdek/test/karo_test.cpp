// etiket: karo
// The tile update's wire form, the per-tile encoder and the update writer.
#include "cekirdek/karo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "cekirdek/mesaj_temel.h"

namespace cekirdek::karo {
namespace {

using Baytlar = std::vector<uint8_t>;

// The layout is column, row, a kind byte (0 solid, 1 palette, 2 lossless, 3 JPEG), then the kind's
// own fields. Colours are varints of 7 bits, low group first: 0x336699 gives 0x19, 0x4D, 0x4D and
// 1, and the first three carry the 0x80 continuation bit, hence 99 CD CD 01.
TEST(KaroBicimi, OrnekBaytlar) {
    EXPECT_EQ(mesaj::kodla(Karo{1, 0, tur::Duz{0x00336699}}),
              (Baytlar{0x01, 0x00, 0x00, 0x99, 0xCD, 0xCD, 0x01}));
    EXPECT_EQ(mesaj::kodla(Karo{0, 2, tur::Palet{2, 1}}), (Baytlar{0x00, 0x02, 0x01, 0x02, 0x01}));
    EXPECT_EQ(mesaj::kodla(Karo{3, 1, tur::Jpeg{0, 5}}), (Baytlar{0x03, 0x01, 0x03, 0x00, 0x05}));
    // A copy has no kind byte, just its six numbers. 200 no longer fits in 7 bits, so it takes two
    // bytes, C8 01.
    EXPECT_EQ(mesaj::kodla(Kopya{0, 40, 64, 200, 0, 0}),
              (Baytlar{0x00, 0x28, 0x40, 0xC8, 0x01, 0x00, 0x00}));
    EXPECT_EQ(mesaj::kodla(Karo{7, 9, tur::Kayipsiz{}}), (Baytlar{0x07, 0x09, 0x02}));
}

TEST(KaroBicimi, GuncellemeGidipGelir) {
    KaroGuncelleme g{1920,
                     1080,
                     {Kopya{0, 40, 1920, 1000, 0, 0}},
                     {Karo{1, 2, tur::Duz{0x123456}}, Karo{3, 4, tur::Palet{256, 8}},
                      Karo{5, 6, tur::Kayipsiz{}}, Karo{29, 16, tur::Jpeg{2, 255}}},
                     {1, 2, 3},
                     {{0xFF, 0xD8}, {}}};
    const Baytlar b = mesaj::kodla(g);
    EXPECT_EQ(mesaj::coz<KaroGuncelleme>(b), g);
    // An unknown tile kind is refused, not guessed.
    EXPECT_THROW(mesaj::coz<Karo>(Baytlar{0x00, 0x00, 0x04}), Hata);
}

// A tile of w x h pixels using `renkler` distinct colours in a pattern.
std::vector<Piksel> renkli_karo(uint32_t w, uint32_t h, uint32_t renkler) {
    // The multiplier is odd, so different remainders stay different even in the low 24 bits: with
    // 257 colours, remainder 256 gives 0x01020300, which still differs from the other 256. The
    // tile must have at least `renkler` pixels to show them all.
    std::vector<Piksel> p(std::size_t{w} * h);
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<Piksel>((i % renkler) * 0x010203);
    return p;
}

// The index width is the smallest of 1, 2, 4 and 8 bits that can number the colours, so 5 colours
// already need 4 bits and 17 need 8.
TEST(Kodla, DuzVePaletBitGenislikleri) {
    struct Durum {
        uint32_t renkler;
        uint16_t renk_sayisi;
        uint8_t bit;
    };
    for (const Durum& d : {Durum{2, 2, 1}, Durum{3, 3, 2}, Durum{4, 4, 2}, Durum{5, 5, 4},
                           Durum{16, 16, 4}, Durum{17, 17, 8}, Durum{256, 256, 8}}) {
        SCOPED_TRACE(d.renkler);
        const auto p = renkli_karo(64, 64, d.renkler);
        const auto sonuc = kodla(p, 64, 64);
        const auto* veri = std::get_if<sonuc::Veri>(&sonuc);
        ASSERT_NE(veri, nullptr);
        EXPECT_EQ(veri->tur, (KaroTuru{tur::Palet{d.renk_sayisi, d.bit}}));
        // Three bytes per palette entry, then the packed indices rounded up to whole bytes: 3
        // colours at 2 bits give 9 + 1024 = 1033.
        EXPECT_EQ(veri->yuk.size(), 3u * d.renk_sayisi + (4096u * d.bit + 7) / 8);
    }
    // One colour needs no payload at all and comes back as a different alternative of the result,
    // whatever the tile's size.
    EXPECT_EQ(kodla(std::vector<Piksel>(4096, 0x00ABCDEF), 64, 64),
              KodlamaSonucu(sonuc::Duz{0x00ABCDEF}));
    EXPECT_EQ(kodla(std::vector<Piksel>{0x00112233}, 1, 1), KodlamaSonucu(sonuc::Duz{0x00112233}));
}

TEST(Kodla, PaletYukuOrnegi) {
    // Palette entries stand in order of first appearance, each as blue, green, red. The indices 0,
    // 1, 0, 0 fill their byte from the top bit, and the four unused low bits stay zero: 0100 0000
    // is 0x40.
    const std::vector<Piksel> p{0x00102030, 0x00FFFFFF, 0x00102030, 0x00102030};
    EXPECT_EQ(kodla(p, 4, 1), KodlamaSonucu(sonuc::Veri{{0x30, 0x20, 0x10, 0xFF, 0xFF, 0xFF, 0x40},
                                                        tur::Palet{2, 1}}));
}

TEST(Kodla, KayipsizYukOrnegi) {
    // These are differences from a neighbour, blue plane first: 0x10 as it is, 0x12 less its left
    // neighbour is 2, 0x11 less the pixel above is 1, and 0x15 less a prediction of 0x11 is 4.
    // Green and red are zero throughout, which fills the other 8 of the 12 bytes.
    Baytlar beklenen{0x10, 0x02, 0x01, 0x04};
    beklenen.resize(12, 0);
    EXPECT_EQ(kayipsiz_yuku(std::vector<Piksel>{0x10, 0x12, 0x11, 0x15}, 2, 2), beklenen);
    // The three planes run independently and wrap modulo 256.
    EXPECT_EQ(kayipsiz_yuku(std::vector<Piksel>{0x00FF0102, 0x00000201}, 2, 1),
              (Baytlar{0x02, 0xFF, 0x01, 0x01, 0xFF, 0x01}));
}

// 256 colours is the palette's limit. One more changes the form of the whole tile, and the payload
// is then exactly what kayipsiz_yuku gives. The pattern repeats, so unlike the noise in the next
// test it does not end up as JPEG.
TEST(Kodla, IkiYuzElliYedinciRenkKayipsizaGecer) {
    const auto p = renkli_karo(64, 64, 257);
    const auto sonuc = kodla(p, 64, 64);
    const auto* veri = std::get_if<sonuc::Veri>(&sonuc);
    ASSERT_NE(veri, nullptr);
    EXPECT_EQ(veri->tur, KaroTuru{tur::Kayipsiz{}});
    EXPECT_EQ(veri->yuk, kayipsiz_yuku(p, 64, 64));
}

TEST(Kodla, GurultuluKaroJpegOlur) {
    std::vector<Piksel> p(4096);
    // A fixed seed makes the noise the same on each run. The shift drops the low bits, which have
    // short periods in this kind of generator.
    uint32_t x = 12345;
    for (auto& q : p) {
        x = x * 1103515245 + 12345;
        q = (x >> 8) & 0xFFFFFF;
    }
    const auto sonuc = kodla(p, 64, 64);
    const auto* j = std::get_if<sonuc::Jpeg>(&sonuc);
    ASSERT_NE(j, nullptr);
    // For a JPEG tile the encoder returns no pixels or bytes, only an estimate: the size of the
    // tile encoded alone at the low quality. GuncellemeYazici takes such an estimate along with
    // the pixels and builds the real strip itself.
    EXPECT_EQ(j->tahmin, jpeg_kodla(p, 64, 64, jpeg_kalite_dusuk).size());
}

// Both limits are exact. JPEG is tried only above 2500 bytes, and it wins only if it is no more
// than half the other size: twice 1250 is 2500, within 2501, while twice 1251 is 2502.
TEST(Kodla, JpegKarariEsikleri) {
    EXPECT_FALSE(jpeg_denenir_mi(2500));
    EXPECT_TRUE(jpeg_denenir_mi(2501));
    EXPECT_TRUE(jpeg_kazanir_mi(2501, 1250));
    EXPECT_FALSE(jpeg_kazanir_mi(2501, 1251));
}

TEST(Kodla, BoyutPikselleTutmazsaHata) {
    EXPECT_THROW(kodla(std::vector<Piksel>(10), 4, 4), Hata);
    // Zero pixels do match 0 x 0, but an empty tile is an error of its own.
    EXPECT_THROW(kodla(std::vector<Piksel>{}, 0, 0), Hata);
}

TEST(JpegKodla, AltOrneklemeKaliteyeGore) {
    const auto p = renkli_karo(64, 64, 200);
    for (int kalite : {jpeg_kalite_dusuk, jpeg_kalite_yuksek}) {
        const Baytlar j = jpeg_kodla(p, 64, 64, kalite);
        ASSERT_GT(j.size(), 100u);
        // The SOF0 marker's component table: sampling factors of the first
        // (luma) component are 2x2 for 4:2:0 and 1x1 for 4:4:4.
        const std::array<uint8_t, 2> sof0{0xFF, 0xC0};
        auto sof = std::search(j.begin(), j.end(), sof0.begin(), sof0.end());
        ASSERT_NE(sof, j.end());
        // From the marker: 2 bytes of marker, 2 of length, 1 of precision, 4 of height and width,
        // 1 component count and 1 component id, so the sampling byte is at offset 11, horizontal
        // factor in the high half.
        const uint8_t ornekleme = *(sof + 11);
        EXPECT_EQ(ornekleme, kalite < 90 ? 0x22 : 0x11) << kalite;
    }
}

// A strip holds one quality and at most 256 cells of 64 pixels, 16384 across, so the cell number
// stays within 0 to 255. The 257th tile of quality 0 therefore opens a second strip, and the
// quality 1 tile gets a third one although the second has room.
TEST(GuncellemeYazici, SeritlerKaliteSirasiylaBolunur) {
    auto y = GuncellemeYazici::yeni(64 * 300, 64, {});
    const std::vector<Piksel> hucre(4096, 0x404040);
    for (uint16_t i = 0; i < 257; ++i) y.jpeg(i, 0, hucre, 64, 64, 0, 10);
    y.jpeg(257, 0, hucre, 64, 64, 1, 10);
    const KaroGuncelleme g = y.bitir();
    ASSERT_EQ(g.jpeg_seritleri.size(), 3u);
    EXPECT_EQ(jpeg_coz(g.jpeg_seritleri[0]).genislik, 16384u);
    EXPECT_EQ(jpeg_coz(g.jpeg_seritleri[1]).genislik, 64u);
    EXPECT_EQ(jpeg_coz(g.jpeg_seritleri[2]).genislik, 64u);
    EXPECT_EQ(g.karolar[0].tur, KaroTuru{(tur::Jpeg{0, 0})});
    EXPECT_EQ(g.karolar[255].tur, KaroTuru{(tur::Jpeg{0, 255})});
    EXPECT_EQ(g.karolar[256].tur, KaroTuru{(tur::Jpeg{1, 0})});
    EXPECT_EQ(g.karolar[257].tur, KaroTuru{(tur::Jpeg{2, 0})});
    EXPECT_TRUE(g.kayipsiz.empty());
}

TEST(GuncellemeYazici, KenarKaroHucresiKenarTekrariylaDoldurulur) {
    // Tile pixel (x, y): green on row 4, else red in column 9, else blue.
    std::vector<Piksel> p(10 * 5);
    for (uint32_t y = 0; y < 5; ++y) {
        for (uint32_t x = 0; x < 10; ++x)
            p[y * 10 + x] = y == 4 ? 0x00FF00 : x == 9 ? 0xFF0000 : 0x0000FF;
    }
    auto y = GuncellemeYazici::yeni(10, 5, {});
    y.jpeg(0, 0, p, 10, 5, 1, 0);
    const auto serit = jpeg_coz(y.bitir().jpeg_seritleri.at(0));
    ASSERT_EQ(serit.genislik, 64u);
    // JPEG is lossy, so colours are compared channel by channel with a wide margin; the three test
    // colours differ by 255 in two channels and cannot be confused.
    auto yakin = [](Piksel a, Piksel b) {
        for (int k = 0; k < 3; ++k) {
            if (std::abs(int((a >> 8 * k) & 0xFF) - int((b >> 8 * k) & 0xFF)) > 40) return false;
        }
        return true;
    };
    auto at = [&](uint32_t x, uint32_t y) { return serit.pikseller[y * 64 + x]; };
    EXPECT_TRUE(yakin(at(40, 1), 0xFF0000));  // columns 10-63 repeat column 9
    EXPECT_TRUE(yakin(at(2, 1), 0x0000FF));
    EXPECT_TRUE(yakin(at(40, 40), 0x00FF00));  // rows 5-63 repeat row 4
    EXPECT_TRUE(yakin(at(2, 60), 0x00FF00));
}

TEST(GuncellemeYazici, KayipsizAkisiYalnizcaVeriKarolariylaDolar) {
    // A scroll up by one row. With no data tile the stream must be zero bytes long, not an empty
    // compressed frame; the canvas accepts that when no tile needs lossless data.
    auto sadece_kopya = GuncellemeYazici::yeni(128, 128, {Kopya{0, 1, 128, 127, 0, 0}}).bitir();
    EXPECT_TRUE(sadece_kopya.karolar.empty());
    EXPECT_TRUE(sadece_kopya.jpeg_seritleri.empty());
    EXPECT_TRUE(sadece_kopya.kayipsiz.empty());

    auto y = GuncellemeYazici::yeni(128, 64, {});
    y.duz(0, 0, 0x112233);
    y.jpeg(1, 0, std::vector<Piksel>(4096, 1), 64, 64, 0, 100);
    const auto g = y.bitir();
    EXPECT_EQ(g.karolar.size(), 2u);
    EXPECT_TRUE(g.kayipsiz.empty());
}

// The estimate is 32 bytes for the update, 12 per copy and 4 per tile, plus the JPEG sizes as the
// caller gave them (1000 here, not the real size) and the compressed bytes produced so far.
TEST(GuncellemeYazici, TahminiBoyutSayar) {
    auto y = GuncellemeYazici::yeni(256, 64, {Kopya{}, Kopya{}});
    EXPECT_EQ(y.tahmini_boyut(), 32u + 2 * 12);
    y.duz(0, 0, 1);
    EXPECT_EQ(y.tahmini_boyut(), 32u + 2 * 12 + 4);
    y.jpeg(1, 0, std::vector<Piksel>(4096, 1), 64, 64, 0, 1000);
    EXPECT_EQ(y.tahmini_boyut(), 32u + 2 * 12 + 8 + 1000);
    const auto p = renkli_karo(64, 64, 3);
    const auto yuk = std::get<sonuc::Veri>(kodla(p, 64, 64)).yuk;
    y.veri(2, 0, yuk, tur::Palet{3, 2});
    const std::size_t sikistirilmis = y.tahmini_boyut() - (32u + 2 * 12 + 12 + 1000);
    // The stream is flushed after the tile: its bytes so far are counted.
    EXPECT_GT(sikistirilmis, 0u);
    EXPECT_LT(sikistirilmis, yuk.size());
    const auto g = y.bitir();
    // Closing the stream in bitir can add bytes but never takes any back.
    EXPECT_GE(g.kayipsiz.size(), sikistirilmis);
}

}  // namespace
}  // namespace cekirdek::karo
