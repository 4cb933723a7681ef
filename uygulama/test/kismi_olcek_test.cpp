// etiket: goruntuleyici
// Redoing part of a scaled picture: after a change inside a rectangle, the
// partly redone picture equals the whole-picture resampler's result for the
// new picture, pixel for pixel; and the changed rectangle found between two
// pictures is the one a pixel-by-pixel scan gives.
#include "goruntuleyici/kismi_olcek.h"

#include <gtest/gtest.h>

#include <random>

#include "cekirdek/olcekleme.h"

namespace {

using cekirdek::yakalama::birlestir;
using movra_connect::goruntuleyici::Alan;
using movra_connect::goruntuleyici::fark_alani;
using movra_connect::goruntuleyici::KismiOlcekleyici;

std::vector<uint32_t> rastgele(std::size_t n, std::mt19937& u) {
    std::vector<uint32_t> v(n);
    for (auto& p : v) p = u() & 0xFFFFFF;
    return v;
}

// The bounding box of differing pixels, one pixel at a time.
Alan tek_tek(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, uint32_t w,
             uint32_t h) {
    Alan r{w, h, 0, 0};
    bool var = false;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            if (a[y * w + x] != b[y * w + x]) {
                var = true;
                r = {std::min(r.x0, x), std::min(r.y0, y), std::max(r.x1, x + 1),
                     std::max(r.y1, y + 1)};
            }
    return var ? r : Alan{};
}

struct Durum {
    uint32_t kw, kh, hw, hh;
    Alan degisen;  // the rectangle repainted in the source
};

class KismiOlcek : public testing::TestWithParam<Durum> {};

TEST_P(KismiOlcek, TumResimOlceklemesiyleAyni) {
    const Durum d = GetParam();
    std::mt19937 u(d.kw * 31 + d.hw);
    const auto eski = rastgele(std::size_t{d.kw} * d.kh, u);
    auto yeni = eski;
    for (uint32_t y = d.degisen.y0; y < d.degisen.y1; ++y)
        for (uint32_t x = d.degisen.x0; x < d.degisen.x1; ++x) yeni[y * d.kw + x] = u() & 0xFFFFFF;
    auto hedef = cekirdek::olcekleme::olcekle(eski, d.kw, d.kh, d.hw, d.hh);
    const auto beklenen = cekirdek::olcekleme::olcekle(yeni, d.kw, d.kh, d.hw, d.hh);
    const Alan fark = fark_alani(eski, yeni, d.kw, d.kh);
    ASSERT_EQ(fark, tek_tek(eski, yeni, d.kw, d.kh));
    KismiOlcekleyici o(d.kw, d.kh, d.hw, d.hh);
    ASSERT_TRUE(o.uyar_mi(d.kw, d.kh, d.hw, d.hh));
    o.guncelle(yeni, fark, hedef);
    ASSERT_EQ(hedef.size(), beklenen.size());
    for (std::size_t i = 0; i < hedef.size(); ++i)
        ASSERT_EQ(hedef[i], beklenen[i]) << "piksel " << i % d.hw << "," << i / d.hw;
}

INSTANTIATE_TEST_SUITE_P(Durumlar, KismiOlcek,
                         testing::Values(
                             // The viewer's usual case: 1080p into the window's picture area.
                             Durum{1920, 1080, 1280, 720, {832, 412, 1088, 668}},
                             // A ratio with no common step, a change at the top left corner.
                             Durum{1000, 700, 333, 250, {0, 0, 7, 5}},
                             // Enlarging (bilinear), a change at the bottom right corner.
                             Durum{300, 200, 640, 427, {290, 190, 300, 200}},
                             // One pixel, a strong reduction.
                             Durum{800, 600, 97, 61, {400, 300, 401, 301}},
                             // One axis kept, the other halved; a change across the whole width.
                             Durum{100, 80, 100, 40, {0, 33, 100, 35}},
                             // Equal size: the resampler copies.
                             Durum{64, 48, 64, 48, {10, 10, 20, 30}},
                             // Everything.
                             Durum{120, 90, 50, 37, {0, 0, 120, 90}}));

TEST(FarkAlani, EsitResimlerdeBosBirlesimdeKapsayan) {
    std::mt19937 u(3);
    const auto a = rastgele(40 * 30, u);
    EXPECT_TRUE(fark_alani(a, a, 40, 30).bos_mu());
    // Shorter than the stated size: nothing is compared.
    EXPECT_TRUE(fark_alani(a, std::vector<uint32_t>(10), 40, 30).bos_mu());
    auto b = a;
    b[5 * 40 + 3] ^= 1;    // (3, 5)
    b[20 * 40 + 30] ^= 1;  // (30, 20)
    EXPECT_EQ(fark_alani(a, b, 40, 30), (Alan{3, 5, 31, 21}));
    EXPECT_EQ(birlestir(Alan{}, Alan{1, 2, 3, 4}), (Alan{1, 2, 3, 4}));
    EXPECT_EQ(birlestir(Alan{1, 2, 3, 4}, Alan{0, 5, 2, 9}), (Alan{0, 2, 3, 9}));
}

}  // namespace
