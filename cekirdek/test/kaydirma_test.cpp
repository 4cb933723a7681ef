// etiket: karo
// Scroll detection: voting rules, thresholds, strip merging, and the
// scrolling and video sequences of the desktop fixture.
#include "cekirdek/kaydirma.h"

#include <gtest/gtest.h>

#include <atomic>

#include "cekirdek/hata.h"
#include "masaustu.h"

namespace cekirdek::kaydirma {
namespace {

using karo::Kopya;

// A picture whose every row is distinct: pixel (x, y) depends on both.
struct Resim {
    uint32_t w, h;
    std::vector<Piksel> p;
    Resim(uint32_t gen, uint32_t yuk) : w(gen), h(yuk), p(std::size_t{gen} * yuk) {
        for (uint32_t y = 0; y < h; ++y) satir_doldur(y, y);
    }
    void satir_doldur(uint32_t y, uint64_t tohum) {
        for (uint32_t x = 0; x < w; ++x) {
            uint64_t v = (tohum + 1) * 0x9E3779B97F4A7C15 ^ (x + 1) * 0xBF58476D1CE4E5B9;
            v = (v ^ (v >> 29)) * 0x94D049BB133111EB;
            p[y * w + x] = static_cast<Piksel>(v >> 40) & 0xFFFFFF;
        }
    }
    void satir_kopyala(uint32_t hedef, const Resim& kaynak, uint32_t kaynak_satir) {
        std::copy_n(kaynak.p.begin() + kaynak_satir * w, w, p.begin() + hedef * w);
    }
};

// `yeni` = `eski` with new rows [a, b) taken from old rows [a + s, b + s).
Resim tasi(const Resim& eski, uint32_t a, uint32_t b, int64_t s) {
    Resim yeni = eski;
    for (uint32_t y = a; y < b; ++y) yeni.satir_kopyala(y, eski, static_cast<uint32_t>(y + s));
    return yeni;
}

std::optional<SeritSonucu> serit(const Resim& e, const Resim& y) {
    return serit_kaymasi(e.p, y.p, e.w, e.h, 0, e.w);
}

TEST(Kaydirma, SayfaYukariVeAsagiKayar) {
    const Resim eski(200, 300);
    Resim yukari = tasi(eski, 0, 260, 40);
    for (uint32_t y = 260; y < 300; ++y) yukari.satir_doldur(y, 1000 + y);
    EXPECT_EQ(bul(eski.p, yukari.p, 200, 300), (std::vector<Kopya>{Kopya{0, 40, 200, 260, 0, 0}}));
    EXPECT_EQ(serit(eski, yukari), (SeritSonucu{40, 0, 260}));

    Resim asagi = eski;
    for (uint32_t y = 299; y >= 40; --y) asagi.satir_kopyala(y, eski, y - 40);
    for (uint32_t y = 0; y < 40; ++y) asagi.satir_doldur(y, 2000 + y);
    EXPECT_EQ(bul(eski.p, asagi.p, 200, 300, 1),
              (std::vector<Kopya>{Kopya{0, 0, 200, 260, 0, 40}}));
}

TEST(Kaydirma, OyEsikleri) {
    const Resim eski(64, 300);
    // 7 moved rows are too few to search; 8 pass both the vote and the run.
    EXPECT_EQ(serit(eski, tasi(eski, 50, 57, -30)), std::nullopt);
    EXPECT_EQ(serit(eski, tasi(eski, 50, 58, -30)), (SeritSonucu{-30, 50, 58}));

    // With K = 100 candidate rows the shift needs 25 votes.
    auto karisik = [&](uint32_t tasinan) {
        Resim yeni = tasi(eski, 100, 100 + tasinan, 50);
        for (uint32_t y = 200; y < 300 - tasinan; ++y) yeni.satir_doldur(y, 5000 + y);
        return yeni;
    };
    EXPECT_EQ(serit(eski, karisik(24)), std::nullopt);
    EXPECT_EQ(serit(eski, karisik(25)), (SeritSonucu{50, 100, 125}));
}

TEST(Kaydirma, EsitOydaBuyukMutlakDegerKazanir) {
    const Resim eski(64, 200);
    Resim yeni = tasi(eski, 20, 32, 3);
    for (uint32_t y = 100; y < 112; ++y) yeni.satir_kopyala(y, eski, y - 5);
    EXPECT_EQ(serit(eski, yeni), (SeritSonucu{-5, 100, 112}));
}

TEST(Kaydirma, DuzVeSikTekrarlananSatirlarOyVermez) {
    // A page of blank rows and one repeated line cannot fake a move.
    Resim eski(64, 200);
    for (uint32_t y = 0; y < 200; ++y) eski.satir_doldur(y, y % 2 == 0 ? 7 : 0);
    for (uint32_t y = 0; y < 200; y += 2) std::fill_n(eski.p.begin() + y * 64, 64, 0xFFFFFF);
    Resim yeni = eski;
    for (uint32_t y = 0; y < 200; ++y) {
        const bool bos = (y + 1) % 2 == 0;
        if (bos) {
            std::fill_n(yeni.p.begin() + y * 64, 64, 0xFFFFFF);
        } else {
            yeni.satir_doldur(y, 7);
        }
    }
    EXPECT_EQ(serit(eski, yeni), std::nullopt);
}

TEST(Kaydirma, DegismeyenSatirlarKosuyuUzatir) {
    // Rows 50-79 repeat with the shift's period: after the move they are the
    // same as before at the same place. They add nothing to the score but
    // keep the run whole.
    Resim eski(64, 200);
    for (uint32_t y = 50; y < 80; ++y) eski.satir_doldur(y, 10000 + y % 10);
    Resim yeni = tasi(eski, 0, 190, 10);
    for (uint32_t y = 190; y < 200; ++y) yeni.satir_doldur(y, 20000 + y);
    EXPECT_EQ(serit(eski, yeni), (SeritSonucu{10, 0, 190}));
}

TEST(Kaydirma, SeritGenislikleri) {
    const Resim dar(40, 5);
    EXPECT_EQ(satirlar(dar.p, 40, 5, 0, 40).size(), 5u);
    EXPECT_EQ(satirlar(dar.p, 40, 5, 0, 40)[2].ozet, satir_ozeti(dar.p.data() + 80, 40));
    EXPECT_THROW(satirlar(dar.p, 40, 5, 0, 64), Hata);

    // 130 pixels: strips of 64, 64 and 2, merged into one copy.
    const Resim eski(130, 120);
    Resim yeni = tasi(eski, 0, 100, 20);
    EXPECT_EQ(bul(eski.p, yeni.p, 130, 120), (std::vector<Kopya>{Kopya{0, 20, 130, 100, 0, 0}}));
    // A strip without a result splits the move into two copies.
    for (uint32_t y = 0; y < 100; ++y) {
        for (uint32_t x = 64; x < 128; ++x) yeni.p[y * 130 + x] = eski.p[y * 130 + x];
    }
    EXPECT_EQ(bul(eski.p, yeni.p, 130, 120),
              (std::vector<Kopya>{Kopya{0, 20, 64, 100, 0, 0}, Kopya{128, 20, 2, 100, 128, 0}}));
}

TEST(Kaydirma, SatirOzetiSabitDegerler) {
    // Fixed values: the digest is part of the planner's state and must not drift.
    const std::vector<Piksel> p{0x00112233, 0x00445566, 0x00778899};
    uint64_t v = 3 ^ ozet_tohumu;
    auto kat = [&v](uint64_t k) {
        const uint64_t x = (v ^ k) * ozet_carpani;
        v = (x << 29) | (x >> 35);
    };
    kat(0x00112233ULL | 0x00445566ULL << 32);
    kat(0x00778899ULL);
    EXPECT_EQ(satir_ozeti(p.data(), 3), v);
    EXPECT_EQ(satir_ozeti(p.data(), 0), ozet_tohumu);
}

std::vector<Piksel> piksel(const yakalama::Ekran& e) {
    std::vector<Piksel> p(e.pikseller.size() / 4);
    for (std::size_t i = 0; i < p.size(); ++i) {
        p[i] = Piksel{e.pikseller[4 * i]} | Piksel{e.pikseller[4 * i + 1]} << 8 |
               Piksel{e.pikseller[4 * i + 2]} << 16;
    }
    return p;
}

TEST(Kaydirma, FiksturKaydirmaDizisi) {
    const fikstur::Masaustu m(1280, 720);
    const auto belge = m.belge_alani();
    for (int32_t adim : {3, 17, 40, 120, 300, -40, -200}) {
        for (bool durum : {false, true}) {
            SCOPED_TRACE(testing::Message() << "adim " << adim << " durum " << durum);
            const auto dizi = fikstur::kaydirma_dizisi(m, adim, 2, durum);
            const auto eski = piksel(dizi[0]);
            const auto yeni = piksel(dizi[1]);
            const auto kopyalar = bul(eski, yeni, 1280, 720);
            ASSERT_FALSE(kopyalar.empty());
            uint64_t alan = 0;
            for (const Kopya& k : kopyalar) {
                EXPECT_EQ(int64_t{k.kaynak_y} - k.hedef_y, adim);
                EXPECT_GE(int64_t{k.hedef_x} + k.genislik, belge.x);
                EXPECT_LE(k.hedef_x, uint32_t(belge.x + belge.genislik));
                alan += uint64_t{k.genislik} * k.yukseklik;
                // Every copied row really is the new picture's row.
                for (uint32_t y = 0; y < k.yukseklik; ++y) {
                    ASSERT_TRUE(
                        std::equal(eski.begin() + (k.kaynak_y + y) * 1280 + k.kaynak_x,
                                   eski.begin() + (k.kaynak_y + y) * 1280 + k.kaynak_x + k.genislik,
                                   yeni.begin() + (k.hedef_y + y) * 1280 + k.hedef_x));
                }
            }
            const uint64_t gorunen = uint64_t(belge.genislik) * (belge.yukseklik - std::abs(adim));
            EXPECT_GT(alan, gorunen * 3 / 4);
        }
    }
}

// A search limited to windows finds the same move inside them and reads
// nothing outside: a scroll in a strip without a window is not found.
TEST(Kaydirma, PencereliArama) {
    const Resim eski(256, 600);
    // Rows [100, 370) take old rows [130, 400) in every strip.
    const Resim yeni = tasi(eski, 100, 370, 30);
    const std::vector<Kopya> tam = bul(eski.p, yeni.p, 256, 600, 1);
    ASSERT_EQ(tam, (std::vector<Kopya>{Kopya{0, 130, 256, 270, 0, 100}}));
    struct Durum {
        const char* ad;
        std::vector<Pencere> pencereler;
        std::vector<Kopya> beklenen;
    };
    const std::vector<Durum> durumlar{
        {"degisen satirlar", {{64, 448}, {64, 448}, {64, 448}, {64, 448}}, tam},
        {"iki serit", {{64, 448}, {64, 448}, {}, {}}, {Kopya{0, 130, 128, 270, 0, 100}}},
        // Old rows from 384 on are outside: the move ends where its source does.
        {"kisa", {{64, 384}, {64, 384}, {64, 384}, {64, 384}}, {Kopya{0, 130, 256, 254, 0, 100}}},
        {"bos", {{}, {}, {}, {}}, {}},
        {"dar", {{0, 64}, {0, 64}, {0, 64}, {0, 64}}, {}},
    };
    // The old picture read row piece by row piece (a mirror kept in tiles)
    // gives the same moves; every piece lies within one strip.
    std::atomic<bool> serit_disi{false};
    const SatirOkuyucu okuyucu = [&](uint32_t y, uint32_t x0, uint32_t n, Piksel* tampon) {
        if (x0 % 64 != 0 || n == 0 || n > 64 || x0 + n > 256 || y >= 600) serit_disi = true;
        std::copy_n(eski.p.data() + std::size_t{y} * 256 + x0, std::min(n, 64u), tampon);
        return static_cast<const Piksel*>(tampon);
    };
    for (const Durum& d : durumlar) {
        SCOPED_TRACE(d.ad);
        for (unsigned t : {1u, 4u}) {
            EXPECT_EQ(bul(eski.p, yeni.p, 256, 600, d.pencereler, t), d.beklenen);
            EXPECT_EQ(bul(okuyucu, yeni.p, 256, 600, d.pencereler, t), d.beklenen);
        }
    }
    EXPECT_FALSE(serit_disi);
    const std::vector<Pencere> eksik{{0, 600}, {0, 600}, {0, 600}};
    EXPECT_THROW(bul(eski.p, yeni.p, 256, 600, eksik, 1), Hata);
    const std::vector<Pencere> tasan{{0, 601}, {}, {}, {}};
    EXPECT_THROW(bul(eski.p, yeni.p, 256, 600, tasan, 1), Hata);
}

// A strip whose new rows are nearly all of one colour is not hashed at all;
// the result must stay that of the full search: a band of 8 moved rows on a
// plain background is still found, 7 are too few either way.
TEST(Kaydirma, DuzZemindeAzSatirliKayma) {
    const Resim desen(64, 300);
    Resim eski = desen;
    for (Piksel& p : eski.p) p = 0x808080;
    for (uint32_t y = 100; y < 140; ++y) eski.satir_kopyala(y, desen, y);
    for (uint32_t adet : {7u, 8u, 20u}) {
        SCOPED_TRACE(adet);
        Resim yeni = eski;
        for (Piksel& p : yeni.p) p = 0x808080;
        for (uint32_t y = 70; y < 70 + adet; ++y) yeni.satir_kopyala(y, eski, y + 30);
        const auto r = serit(eski, yeni);
        ASSERT_EQ(r.has_value(), adet >= 8);
        std::vector<Kopya> beklenen;
        if (r) {
            beklenen.push_back(Kopya{0, static_cast<uint32_t>(r->baslangic + r->kayma), 64,
                                     r->bitis - r->baslangic, 0, r->baslangic});
        }
        for (unsigned t : {1u, 4u}) EXPECT_EQ(bul(eski.p, yeni.p, 64, 300, t), beklenen);
    }
}

TEST(Kaydirma, VideoDizisindeKaymaYok) {
    const fikstur::Masaustu m(1280, 720);
    const auto dizi = fikstur::video_dizisi(m, 6);
    for (std::size_t i = 1; i < dizi.size(); ++i) {
        EXPECT_TRUE(bul(piksel(dizi[i - 1]), piksel(dizi[i]), 1280, 720).empty()) << i;
    }
}

}  // namespace
}  // namespace cekirdek::kaydirma
