// etiket: platform
// Compositing the cursor picture into a frame: blending and clipping.
#include "platform/imlec.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

using cekirdek::yakalama::Ekran;

// Pixels are four bytes in blue, green, red, alpha order, with rows packed without padding;
// `piksel` relies on the same layout.
Ekran dolu_kare(uint32_t g, uint32_t h, uint8_t b, uint8_t gr, uint8_t r) {
    Ekran e;
    e.genislik = g;
    e.yukseklik = h;
    for (uint32_t i = 0; i < g * h; ++i) {
        e.pikseller.insert(e.pikseller.end(), {b, gr, r, 255});
    }
    return e;
}

std::array<uint8_t, 4> piksel(const Ekran& e, uint32_t x, uint32_t y) {
    // In an 8-pixel-wide frame, (3, 3) starts at byte (3 * 8 + 3) * 4 = 108.
    const auto* p = e.pikseller.data() + (std::size_t{y} * e.genislik + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// `argb` holds alpha in its top byte and blue in its lowest, with the colours already multiplied
// by alpha. `sx` and `sy` are the hot spot, the cursor pixel that lands on the drawing position.
Imlec duz_imlec(uint32_t g, uint32_t h, uint32_t argb, int32_t sx = 0, int32_t sy = 0) {
    return Imlec{g, h, sx, sy, std::vector<uint32_t>(std::size_t{g} * h, argb)};
}

TEST(ImlecCizimi, OpakPikselKareninYerineGecer) {
    auto kare = dolu_kare(8, 8, 10, 20, 30);
    // Hot spot (1, 1) at (4, 4) puts the 2x2 cursor on pixels 3 to 4 both ways, so (2, 2) and (5,
    // 5) are its untouched diagonal neighbours.
    imlec_ciz(kare, duz_imlec(2, 2, 0xFFFF0000, 1, 1), 4, 4);
    EXPECT_EQ(piksel(kare, 3, 3), (std::array<uint8_t, 4>{0, 0, 255, 255}));
    EXPECT_EQ(piksel(kare, 4, 4), (std::array<uint8_t, 4>{0, 0, 255, 255}));
    EXPECT_EQ(piksel(kare, 5, 5), (std::array<uint8_t, 4>{10, 20, 30, 255}));
    EXPECT_EQ(piksel(kare, 2, 2), (std::array<uint8_t, 4>{10, 20, 30, 255}));
}

struct Karisim {
    uint32_t argb;
    std::array<uint8_t, 4> beklenen;
};

class YariSaydam : public ::testing::TestWithParam<Karisim> {};

// The expected values follow source + frame * (255 - alpha) / 255, rounded to nearest and capped
// at 255. For 0x80808080 over blue 200 that is 128 + 200 * 127 / 255 = 227.6, hence 228.
TEST_P(YariSaydam, OnCarpimliKaynakUstteKarisir) {
    auto kare = dolu_kare(1, 1, 200, 100, 0);
    imlec_ciz(kare, duz_imlec(1, 1, GetParam().argb), 0, 0);
    EXPECT_EQ(piksel(kare, 0, 0), GetParam().beklenen);
}

INSTANTIATE_TEST_SUITE_P(Degerler, YariSaydam,
                         ::testing::Values(
                             // Fully transparent: the frame shows through unchanged.
                             Karisim{0x00000000, {200, 100, 0, 255}},
                             // Half-transparent black shadow: the frame at about half strength.
                             Karisim{0x80000000, {100, 50, 0, 255}},
                             // Half-transparent white (premultiplied 0x80): 0x80 + half the frame.
                             Karisim{0x80808080, {228, 178, 128, 255}},
                             // Additive premultiplied colour never wraps past 255.
                             Karisim{0x10FFFFFF, {255, 255, 255, 255}}));

TEST(ImlecCizimi, KenarlardaKirpilir) {
    struct Durum {
        int64_t x, y;
        int boyali;
    };
    // A 4x4 cursor with its hot spot at (1, 1), against a 6x6 frame.
    for (const Durum d : {Durum{0, 0, 9}, Durum{5, 5, 4}, Durum{-2, 0, 3}, Durum{-3, 0, 0},
                          Durum{7, 7, 0}, Durum{2, -2, 4}, Durum{1'000'000'000'000, 0, 0}}) {
        auto kare = dolu_kare(6, 6, 0, 0, 0);
        imlec_ciz(kare, duz_imlec(4, 4, 0xFFFFFFFF, 1, 1), d.x, d.y);
        int boyali = 0;
        for (uint32_t y = 0; y < 6; ++y) {
            // White on a black frame: a blue byte of 255 marks a painted pixel.
            for (uint32_t x = 0; x < 6; ++x) boyali += piksel(kare, x, y)[0] == 255;
        }
        EXPECT_EQ(boyali, d.boyali) << "x " << d.x << " y " << d.y;
    }
}

TEST(ImlecCizimi, TutarsizImlecCizilmez) {
    auto kare = dolu_kare(4, 4, 1, 2, 3);
    const auto once = kare;
    // Claims 3x3 = 9 pixels but holds 4, so drawing by the stated size would read past the end of
    // the vector.
    Imlec bozuk{3, 3, 0, 0, std::vector<uint32_t>(4, 0xFFFFFFFF)};
    imlec_ciz(kare, bozuk, 1, 1);
    imlec_ciz(kare, Imlec{}, 1, 1);
    EXPECT_EQ(kare, once);
}

}  // namespace
}  // namespace platform
