/*
 * Checks the synthetic screen source and the shrinking of captured frames down to single pixels. A
 * frame is an Ekran, a width, a height and four bytes per pixel in blue, green, red, alpha order,
 * which piksel and its helpers read back. The source tests draw frames in sequence, since each
 * yakala advances the counter that places the white square, and they pass in a sleep function so
 * that no test really waits. The kucult tests feed in seeded noise or a flat colour and compare
 * sizes and exact bytes, once against olcekleme::olcekle.
 */
#include "cekirdek/yakalama.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "cekirdek/hata.h"
#include "cekirdek/olcekleme.h"

namespace cekirdek::yakalama {
namespace {

using namespace std::chrono_literals;

// The field order is the byte order in the buffer. Equality includes alpha.
struct Piksel {
    std::uint8_t b, g, r, a;
    bool operator==(const Piksel&) const = default;
};

Piksel piksel(const Ekran& e, std::uint32_t x, std::uint32_t y) {
    // Rows follow each other without padding. In a 1280x720 frame pixel (1279, 719) starts at (719
    // * 1280 + 1279) * 4 = 3686396, the last four of 3686400 bytes. The size_t keeps the product
    // from wrapping in 32 bits; x and y are not checked.
    const std::uint8_t* p = e.pikseller.data() + (std::size_t{y} * e.genislik + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

bool beyaz_mi(const Ekran& e, std::uint32_t x, std::uint32_t y) {
    return piksel(e, x, y) == Piksel{255, 255, 255, 255};
}

// The white square's top-left corner: the gradient never reaches blue 255.
std::pair<std::uint32_t, std::uint32_t> kare_konumu(const Ekran& e) {
    // Scanning row by row from the top makes the first white pixel the leftmost one of the
    // square's top row.
    for (std::uint32_t y = 0; y < e.yukseklik; ++y) {
        for (std::uint32_t x = 0; x < e.genislik; ++x) {
            if (beyaz_mi(e, x, y)) return {x, y};
        }
    }
    ADD_FAILURE() << "beyaz kare yok";
    // ADD_FAILURE does not stop the test, so a value is still needed.
    return {0, 0};
}

// A source whose sleeps are recorded instead of taken.
struct UykuKaydi {
    std::vector<std::chrono::nanoseconds> sureler;
    Uyku uyku() {
        // The function keeps a pointer to this record, so the record must outlive the source; the
        // tests declare it first.
        return [this](std::chrono::nanoseconds s) { sureler.push_back(s); };
    }
};

TEST(SentetikKaynak, KareVeDegrade) {
    UykuKaydi kayit;
    SentetikKaynak kaynak(1, 1280, 720, kayit.uyku());
    for (std::uint32_t n = 0; n <= 166; ++n) {
        const auto ekran = kaynak.yakala(0ms);
        ASSERT_TRUE(ekran.has_value());
        ASSERT_EQ(ekran->genislik, 1280u);
        ASSERT_EQ(ekran->yukseklik, 720u);
        ASSERT_EQ(ekran->pikseller.size(), 1280u * 720 * 4);
        const auto [x, y] = kare_konumu(*ekran);
        if (n == 0 || n == 1 || n == 166) {
            // The positions fit steps of 7 and 3 pixels, wrapped at 1280 - 120 = 1160 and 720 -
            // 120 = 600. Frame 166 is the first whose x wraps: 166 * 7 = 1162 gives 2, while 166 *
            // 3 = 498 is still in range.
            const std::pair<std::uint32_t, std::uint32_t> beklenen = n == 0   ? std::pair{0u, 0u}
                                                                     : n == 1 ? std::pair{7u, 3u}
                                                                              : std::pair{2u, 498u};
            EXPECT_EQ(std::pair(x, y), beklenen) << "kare " << n;
            // The square is 120 px wide and tall, and no more.
            EXPECT_TRUE(beyaz_mi(*ekran, x + 119, y + 119));
            EXPECT_FALSE(beyaz_mi(*ekran, x + 120, y));
            EXPECT_FALSE(beyaz_mi(*ekran, x, y + 120));
        }
        if (n == 166) {
            // Blue fits x * 255 / width and green y * 255 / height, both truncated: 1279 * 255 /
            // 1280 gives 254 and 640 * 255 / 1280 gives 127. The square covers columns 2 to 121
            // and rows 498 to 617 here, clear of all three points. The extra parentheses keep the
            // macro from splitting at the commas.
            EXPECT_EQ(piksel(*ekran, 1279, 719), (Piksel{254, 254, 90, 255}));
            EXPECT_EQ(piksel(*ekran, 640, 0), (Piksel{127, 0, 90, 255}));
            EXPECT_EQ(piksel(*ekran, 0, 360), (Piksel{0, 127, 90, 255}));
        }
    }
    EXPECT_EQ(kaynak.kare_sayaci(), 167u);
    EXPECT_TRUE(kayit.sureler.empty()) << "sıfır süre beklemez";
}

TEST(SentetikKaynak, BeklemeEnCokBesMilisaniye) {
    UykuKaydi kayit;
    SentetikKaynak kaynak(1, 64, 48, kayit.uyku());
    for (const auto sure : {std::chrono::nanoseconds(1s), std::chrono::nanoseconds(2ms),
                            std::chrono::nanoseconds(5ms), std::chrono::nanoseconds(-1ms)}) {
        EXPECT_TRUE(kaynak.yakala(sure).has_value());
    }
    // One second is cut to 5 ms, 2 ms and 5 ms pass unchanged, and the negative wait never reaches
    // the sleep function, so four calls leave three entries.
    EXPECT_EQ(kayit.sureler, (std::vector<std::chrono::nanoseconds>{5ms, 2ms, 5ms}));
}

TEST(SentetikKaynak, TekEkranListesiBosVeYalnizSifirSecilir) {
    SentetikKaynak kaynak(1, 1280, 720, [](auto) {});
    EXPECT_TRUE(kaynak.ekranlar().empty());
    EXPECT_NO_THROW(kaynak.sec(0));
    EXPECT_EQ(kaynak.secili(), 0u);
    // The last index has all its low 32 bits zero; narrowed to 32 bits it would become 0 and be
    // accepted.
    for (const std::size_t indeks : {std::size_t{1}, std::size_t{2}, std::size_t{1} << 40}) {
        try {
            kaynak.sec(indeks);
            ADD_FAILURE() << indeks << " seçilmemeli";
        } catch (const Hata& h) {
            EXPECT_STREQ(h.what(), "böyle bir ekran yok");
        }
    }
    EXPECT_EQ(kaynak.secili(), 0u);
    EXPECT_EQ(kaynak.ekran_surumu(), 0u);
}

TEST(SentetikKaynak, CokEkranYanYana) {
    SentetikKaynak kaynak(3, 1280, 720, [](auto) {});
    EXPECT_EQ(kaynak.ekranlar(),
              (std::vector<EkranBilgisi>{{"Ekran 1", 0, 0, 1280, 720, true},
                                         {"Ekran 2", 1280, 0, 1280, 720, false},
                                         {"Ekran 3", 2560, 0, 1280, 720, false}}));
    // x wraps in 32 bits.
    SentetikKaynak genis(3, 0x80000000U, 16, [](auto) {});
    // Only the list is read: a frame of this size would take 0x80000000 * 16 * 4 bytes, or 128
    // GiB.
    const auto liste = genis.ekranlar();
    ASSERT_EQ(liste.size(), 3u);
    // The second screen starts at 0x80000000, the smallest value as a signed number; the third at
    // twice that, which wraps to 0.
    EXPECT_EQ(liste[1].x, std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(liste[2].x, 0);
}

TEST(SentetikKaynak, SecimKirmiziyiDegistirir) {
    SentetikKaynak kaynak(4, 64, 48, [](auto) {});
    // Red fits 90 + 60 * index in eight bits: index 3 gives 270, which wraps to 14.
    const std::vector<std::uint8_t> kirmizilar{90, 150, 210, 14};
    for (std::size_t i = 0; i < kirmizilar.size(); ++i) {
        kaynak.sec(i);
        EXPECT_EQ(kaynak.secili(), i);
        const auto ekran = kaynak.yakala(0ms);
        // (63, 47) lies outside the square in every frame drawn here.
        EXPECT_EQ(piksel(*ekran, 63, 47).r, kirmizilar[i]) << "ekran " << i;
    }
    EXPECT_THROW(kaynak.sec(4), Hata);
    EXPECT_EQ(kaynak.secili(), 3u) << "başarısız seçim seçimi değiştirmez";
}

TEST(SentetikKaynak, KucukKaynakCokmez) {
    // Each size is below the 120-pixel square in at least one direction, and 0x0 must still yield
    // a frame, with an empty buffer.
    for (const auto& [w, h] :
         {std::pair{0u, 0u}, std::pair{8u, 8u}, std::pair{1u, 100u}, std::pair{100u, 3u}}) {
        SentetikKaynak kaynak(1, w, h, [](auto) {});
        const auto ekran = kaynak.yakala(0ms);
        ASSERT_TRUE(ekran.has_value());
        EXPECT_EQ(ekran->pikseller.size(), std::size_t{w} * h * 4);
    }
}

Ekran rastgele_ekran(std::uint32_t w, std::uint32_t h) {
    // Seeding from the size gives the same bytes on every run, so a failure can be repeated. Alpha
    // is random too, which shows whether it was copied or overwritten.
    std::mt19937 uretec(w * 7 + h);
    Ekran e{std::vector<std::uint8_t>(std::size_t{w} * h * 4), w, h};
    for (auto& b : e.pikseller) b = static_cast<std::uint8_t>(uretec());
    return e;
}

TEST(Kucult, BoyutKurali) {
    struct Durum {
        std::uint32_t w, h;
        float oran;
        std::uint32_t bw, bh;
    };
    // Each side is scaled, truncated, rounded down to even and raised to at least 16. So 1920 *
    // 0.01 = 19.2 becomes 18, 1080 * 0.01 = 10.8 becomes 16, and 1002 * 0.5 = 501 becomes 500.
    // Zero, negative and NaN ratios end at 16x16, and a 10x10 source grows to that size.
    for (const Durum d : std::vector<Durum>{{1920, 1080, 0.5F, 960, 540},
                                            {1920, 1080, 0.75F, 1440, 810},
                                            {1920, 1080, 0.01F, 18, 16},
                                            {1920, 1080, 0.005F, 16, 16},
                                            {1002, 600, 0.5F, 500, 300},
                                            {1920, 1080, 0.0F, 16, 16},
                                            {1920, 1080, -2.0F, 16, 16},
                                            {1920, 1080, std::nanf(""), 16, 16},
                                            {10, 10, 0.5F, 16, 16}}) {
        const Ekran sonuc = kucult(rastgele_ekran(d.w, d.h), d.oran);
        EXPECT_EQ(sonuc.genislik, d.bw) << d.w << "x" << d.h << " * " << d.oran;
        EXPECT_EQ(sonuc.yukseklik, d.bh) << d.w << "x" << d.h << " * " << d.oran;
        EXPECT_EQ(sonuc.pikseller.size(), std::size_t{d.bw} * d.bh * 4);
    }
}

TEST(Kucult, AyniBoyutBirebirKopya) {
    // 16x16 at 0.5 would be 8x8, but the minimum brings it back to the source size, so it is
    // copied as well. 641 * 0.9999 is about 640.9 and becomes 640.
    for (const auto& [e, oran] :
         {std::pair{rastgele_ekran(640, 360), 1.0F}, std::pair{rastgele_ekran(16, 16), 0.5F},
          std::pair{rastgele_ekran(641, 361), 0.9999F}}) {
        const Ekran sonuc = kucult(e, oran);
        if (e.genislik % 2 == 0) {
            EXPECT_EQ(sonuc, e) << "alfa dahil aynı olmalı";
        } else {
            EXPECT_EQ(sonuc.genislik, 640u);  // rounded down to even: a real resample
        }
    }
}

TEST(Kucult, OlcekleIleAyniVeAlfaTam) {
    const Ekran e = rastgele_ekran(333, 200);
    const Ekran sonuc = kucult(e, 0.5F);
    ASSERT_EQ(sonuc.genislik, 166u);
    ASSERT_EQ(sonuc.yukseklik, 100u);
    std::vector<std::uint32_t> kelimeler(333 * 200);
    // The words take the bytes as they lie in memory; on a little-endian machine blue is the
    // lowest byte, which the shifts below rely on.
    std::memcpy(kelimeler.data(), e.pikseller.data(), e.pikseller.size());
    const auto beklenen = olcekleme::olcekle(kelimeler, 333, 200, 166, 100);
    for (std::size_t i = 0; i < beklenen.size(); ++i) {
        const std::uint8_t* p = sonuc.pikseller.data() + i * 4;
        ASSERT_EQ(p[0], beklenen[i] & 0xFF);
        ASSERT_EQ(p[1], (beklenen[i] >> 8) & 0xFF);
        ASSERT_EQ(p[2], (beklenen[i] >> 16) & 0xFF);
        ASSERT_EQ(p[3], 0xFF) << "alfa 255 olmalı";
    }
}

TEST(Kucult, RenkSirasiKorunurVeArtikBaytlarAtilir) {
    Ekran e{{}, 40, 20};
    for (int i = 0; i < 40 * 20; ++i) e.pikseller.insert(e.pikseller.end(), {10, 20, 30, 77});
    e.pikseller.insert(e.pikseller.end(), {1, 2, 3});  // not a whole pixel
    const Ekran sonuc = kucult(e, 0.5F);
    // Half of 40x20 is 20x10, and the height is raised to 16. The stretch does not alter the
    // colour, because all whole source pixels are equal.
    ASSERT_EQ(sonuc.pikseller.size(), 20u * 16 * 4);
    for (std::size_t i = 0; i < sonuc.pikseller.size(); i += 4) {
        ASSERT_EQ(Piksel(sonuc.pikseller[i], sonuc.pikseller[i + 1], sonuc.pikseller[i + 2],
                         sonuc.pikseller[i + 3]),
                  (Piksel{10, 20, 30, 255}));
    }
}

TEST(Kucult, EksikPiksellerSiyahVerir) {
    Ekran e = rastgele_ekran(64, 64);
    // 100 bytes hold 25 of the 4096 pixels. The expected result is black throughout, so even those
    // 25 must not show.
    e.pikseller.resize(100);
    const Ekran sonuc = kucult(e, 0.5F);
    ASSERT_EQ(sonuc.pikseller.size(), 32u * 32 * 4);
    for (std::size_t i = 0; i < sonuc.pikseller.size(); i += 4) {
        ASSERT_EQ(Piksel(sonuc.pikseller[i], sonuc.pikseller[i + 1], sonuc.pikseller[i + 2],
                         sonuc.pikseller[i + 3]),
                  (Piksel{0, 0, 0, 255}));
    }
}

}  // namespace
}  // namespace cekirdek::yakalama
