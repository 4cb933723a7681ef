/*
 * Checks the image resampler by comparing its output, pixel by pixel, with a slow and simple
 * second implementation. That reference builds one weight table per axis, runs a horizontal pass
 * and then a vertical pass, and rounds to 8 bits after each, so a match has to be exact and not
 * merely close. Hand-worked weight tables and small pictures pin the arithmetic itself,
 * independently of the reference. The later tests vary thread count, reused buffers and
 * band-by-band computation, none of which may change a single bit. Random pictures come from fixed
 * seeds, so a failure repeats on the next run.
 */
#include "cekirdek/olcekleme.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "cekirdek/hata.h"

namespace cekirdek::olcekleme {
namespace {

using Pikseller = std::vector<std::uint32_t>;

// --- A plain reference: tables and passes written out one channel at a time,
// with no flattening, padding, blocking or threads.

struct ReferansGiris {
    // Index of the first source sample that contributes; the weights apply to consecutive samples
    // from here.
    std::size_t ilk;
    // Fixed-point weights in units of 1/16384, summing to exactly 16384 in each entry.
    std::vector<std::uint32_t> w;
};

// Builds one entry per output position for n source and m output samples; n must be at least 1,
// because n - 1 is unsigned. Ratios up to 1 (enlarging or equal size) interpolate between two
// neighbours, larger ones average the covered source span.
std::vector<ReferansGiris> referans_eksen(std::size_t n, std::size_t m) {
    const double r = static_cast<double>(n) / static_cast<double>(m);
    std::vector<ReferansGiris> eksen;
    for (std::size_t i = 0; i < m; ++i) {
        if (r <= 1.0) {
            // Maps the centre of the output pixel into source coordinates. For 2 -> 4, i = 1 gives
            // 0.5 * 1.5 - 0.5 = 0.25, hence weights 12288 and 4096; i = 0 gives -0.25, which the
            // clamp below turns into 0.
            double x = r * (static_cast<double>(i) + 0.5) - 0.5;
            x = std::min(std::max(x, 0.0), static_cast<double>(n - 1));
            const auto x0 = static_cast<std::size_t>(std::floor(x));
            const std::size_t x1 = std::min(x0 + 1, n - 1);
            const auto w = static_cast<std::uint32_t>(std::round((x - double(x0)) * 16384.0));
            // One weight is enough at the last sample, where no right neighbour exists, or when
            // the neighbour's share rounds to nothing. The table tests compare entries exactly, so
            // a trailing zero weight would count as a difference.
            if (x1 == x0 || w == 0) {
                eksen.push_back({x0, {16384}});
            } else {
                eksen.push_back({x0, {16384 - w, w}});
            }
            continue;
        }
        // Output i covers the source span from i * r to (i + 1) * r. For 3 -> 2, i = 0 covers 0 to
        // 1.5: sample 0 whole and half of sample 1, giving 10923 and 5461. The cap at n stops
        // floating-point error from pulling in a sample past the end.
        const double bas = double(i) * r;
        const double son = std::min(double(i + 1) * r, double(n));
        const auto k0 = static_cast<std::size_t>(std::floor(bas));
        const auto k1 = static_cast<std::size_t>(std::ceil(son));
        std::vector<double> c;
        for (std::size_t k = k0; k < k1; ++k) {
            // Length of the overlap between source sample [k, k + 1] and the covered span; samples
            // at the edges count only in part.
            c.push_back(std::max(0.0, std::min(double(k + 1), son) - std::max(double(k), bas)));
        }
        double toplam = 0;
        for (const double v : c) toplam += v;
        ReferansGiris g{k0, {}};
        // Signed, because the rounded weights can add up to more than 16384 and the correction is
        // then negative.
        long long s = 0;
        for (const double v : c) {
            g.w.push_back(static_cast<std::uint32_t>(std::round(v / toplam * 16384.0)));
            s += g.w.back();
        }
        std::size_t en = 0;
        for (std::size_t k = 0; k < g.w.size(); ++k) {
            // With >= the last of equal weights wins, which decides who absorbs the rounding
            // error. For 5 -> 2 the first entry rounds to 6554, 6554, 3277, a sum of 16385, so the
            // second weight drops to 6553.
            if (g.w[k] >= g.w[en]) en = k;
        }
        g.w[en] = static_cast<std::uint32_t>(static_cast<long long>(g.w[en]) + 16384 - s);
        eksen.push_back(g);
    }
    return eksen;
}

// Weighted sum of one 8-bit channel, starting at bas and stepping adim pixels: 1 walks along a
// row, the row width walks down a column. Since the weights sum to 16384, the total is at most 255
// * 16384 and fits in 32 bits; adding 8192 before the shift rounds to nearest.
std::uint32_t referans_kanal(const std::vector<std::uint32_t>& kaynak, const ReferansGiris& g,
                             std::size_t bas, std::size_t adim, unsigned kayma) {
    std::uint32_t s = 0;
    for (std::size_t k = 0; k < g.w.size(); ++k) {
        s += g.w[k] * ((kaynak[bas + (g.ilk + k) * adim] >> kayma) & 0xFF);
    }
    return std::min<std::uint32_t>((s + 8192) >> 14, 255);
}

// The horizontal pass comes first and its result is rounded to whole bytes before the vertical
// pass reads it. Swapping the passes or keeping more precision in between could change low bits
// and break the exact comparisons.
Pikseller referans_olcekle(const Pikseller& p, std::size_t sw, std::size_t sh, std::size_t dw,
                           std::size_t dh) {
    const auto sutun = referans_eksen(sw, dw);
    const auto satir = referans_eksen(sh, dh);
    // Already has the output width but still the source height, so the vertical pass steps by dw.
    Pikseller ara(dw * sh);
    for (std::size_t y = 0; y < sh; ++y) {
        for (std::size_t x = 0; x < dw; ++x) {
            std::uint32_t v = 0;
            // Only the three low bytes are computed, so the top byte of each reference pixel is
            // zero, even at equal sizes.
            for (const unsigned kayma : {0U, 8U, 16U}) {
                v |= referans_kanal(p, sutun[x], y * sw, 1, kayma) << kayma;
            }
            ara[y * dw + x] = v;
        }
    }
    Pikseller sonuc(dw * dh);
    for (std::size_t y = 0; y < dh; ++y) {
        for (std::size_t x = 0; x < dw; ++x) {
            std::uint32_t v = 0;
            for (const unsigned kayma : {0U, 8U, 16U}) {
                v |= referans_kanal(ara, satir[y], x, dw, kayma) << kayma;
            }
            sonuc[y * dw + x] = v;
        }
    }
    return sonuc;
}

// The standard fixes the sequence of mt19937 for a given seed, so the same picture appears on
// every platform.
Pikseller rastgele(std::size_t n, unsigned tohum) {
    std::mt19937 uretec(tohum);
    Pikseller p(n);
    for (auto& v : p) v = uretec();  // top byte included: it must never leak
    return p;
}

TEST(Eksen, OrnekTablolar) {
    using G = Eksen::Giris;
    struct Durum {
        std::size_t n, m;
        std::vector<G> beklenen;
    };
    for (const auto& d : std::vector<Durum>{
             {4, 2, {G{0, {8192, 8192}}, G{2, {8192, 8192}}}},
             {2, 4, {G{0, {16384}}, G{0, {12288, 4096}}, G{0, {4096, 12288}}, G{1, {16384}}}},
             {3, 2, {G{0, {10923, 5461}}, G{1, {5461, 10923}}}},
             {3, 3, {G{0, {16384}}, G{1, {16384}}, G{2, {16384}}}},
             // Equal largest weights: the last of them takes the rounding remainder.
             {5, 2, {G{0, {6554, 6553, 3277}}, G{2, {3277, 6554, 6553}}}},
             {1, 3, {G{0, {16384}}, G{0, {16384}}, G{0, {16384}}}},
         }) {
        // The ratio is passed separately from the two lengths, so each caller here derives it from
        // the same n and m.
        const auto eksen = Eksen::yeni(double(d.n) / double(d.m), d.n, d.m);
        EXPECT_EQ(eksen.girisler, d.beklenen) << d.n << " -> " << d.m;
    }
}

TEST(Eksen, AgirliklarHepBirimeToplanir) {
    // Mild and extreme shrinking as well as strong enlarging, including ratios whose weights do
    // not round to an exact sum on their own.
    for (const auto& [n, m] : std::vector<std::pair<std::size_t, std::size_t>>{
             {1920, 1440}, {1920, 1279}, {7, 3}, {1000, 3}, {3, 1000}, {2160, 17}}) {
        const auto eksen = Eksen::yeni(double(n) / double(m), n, m);
        ASSERT_EQ(eksen.girisler.size(), m);
        for (const auto& g : eksen.girisler) {
            std::uint32_t toplam = 0;
            for (const auto w : g.agirliklar) toplam += w;
            EXPECT_EQ(toplam, agirlik_birimi);
            // The last weighted sample must still lie inside the source, or a pass would read
            // beyond the row or column.
            EXPECT_LE(g.ilk + g.agirliklar.size(), n);
        }
    }
}

TEST(Eksen, GecersizGirdiHataVerir) {
    EXPECT_THROW(Eksen::yeni(1.0, 0, 4), Hata);
    EXPECT_THROW(Eksen::yeni(std::nan(""), 4, 4), Hata);
    // Zero outputs need no source samples, so an empty axis is valid even with an empty source.
    EXPECT_TRUE(Eksen::yeni(1.0, 0, 0).girisler.empty());
}

TEST(Olcekle, IkiPikseliDorde) {
    const Pikseller sonuc = olcekle(Pikseller{0xFF000000, 0xFFFFFFFF}, 2, 1, 4, 1);
    // The second pixel takes a quarter of the white one: (255 * 4096 + 8192) >> 14 = 64, or 0x40.
    // The third takes three quarters and gives 191, or 0xBF. The 0xFF top bytes are gone.
    EXPECT_EQ(sonuc, (Pikseller{0x000000, 0x404040, 0xBFBFBF, 0xFFFFFF}));
}

TEST(Olcekle, DortteIkiBlokOrtalamasi) {
    Pikseller p(16);
    // The channels rise by 1, 2 and 3 per pixel and reach at most 45, so no channel carries into
    // the next.
    for (std::size_t i = 0; i < 16; ++i)
        p[i] = static_cast<std::uint32_t>(i * 0x010203 + 0xAA000000);
    const Pikseller sonuc = olcekle(p, 4, 4, 2, 2);
    for (std::size_t y = 0; y < 2; ++y) {
        for (std::size_t x = 0; x < 2; ++x) {
            std::uint32_t beklenen = 0;
            for (const unsigned kayma : {0U, 8U, 16U}) {
                std::uint32_t s = 0;
                // Offsets of a 2 x 2 block within a picture 4 pixels wide.
                for (const std::size_t i : {0, 1, 4, 5}) {
                    s += (p[(2 * y) * 4 + 2 * x + i] >> kayma) & 0xFF;
                }
                // A single rounding matches the resampler's two here because of the chosen
                // gradient: low bytes 0, 3, 12, 15 average to 7.5 and round to 8, while row by row
                // they give 2 and 14, and then also 8.
                beklenen |= ((s * 4096 + 8192) >> 14) << kayma;  // rounded mean
            }
            EXPECT_EQ(sonuc[y * 2 + x], beklenen) << x << "," << y;
        }
    }
}

TEST(Olcekle, UcDegerler) {
    const Pikseller p = rastgele(12, 1);
    EXPECT_EQ(olcekle(p, 4, 3, 4, 3), p) << "eşit boyut birebir kopya, üst bayt dahil";
    EXPECT_TRUE(olcekle(p, 4, 3, 0, 5).empty());
    EXPECT_TRUE(olcekle(p, 4, 3, 5, 0).empty());
    // The 12 pixels fall short of the stated 4 x 4, and the result still has the full output size.
    EXPECT_EQ(olcekle(p, 4, 4, 2, 3), Pikseller(6, 0)) << "kısa girdi siyah verir";
    EXPECT_EQ(olcekle(p, 0, 3, 2, 3), Pikseller(6, 0));
    EXPECT_EQ(olcekle(p, 4, 3, 4, 3, 8), p);
    const Pikseller uzun = rastgele(20, 2);
    EXPECT_EQ(olcekle(uzun, 4, 3, 4, 3), Pikseller(uzun.begin(), uzun.begin() + 12))
        << "fazla pikseller atılır";
    // The pixel count would be 2 to the 80th, which wraps to 0 in a 64-bit product; the call has
    // to throw instead of returning an empty picture.
    EXPECT_THROW(olcekle(p, 4, 3, std::size_t{1} << 40, std::size_t{1} << 40), Hata);
}

// Source width and height, then target width and height, in the order the resampling calls take
// them.
struct Boyut {
    std::size_t sw, sh, dw, dh;
};

// Every resampled pixel matches the plain reference bit for bit, and the top
// byte (set at random in the input) never reaches the output.
TEST(Olcekle, ReferansIleBitBitAyni) {
    // No entry keeps both dimensions, since an equal-size copy retains the top byte and would
    // differ from the reference. Some keep one dimension, so that only the other axis changes.
    for (const Boyut b : std::vector<Boyut>{{1920, 1080, 1440, 810},
                                            {1920, 1080, 960, 540},
                                            {1280, 720, 1920, 1080},
                                            {1366, 768, 1000, 600},
                                            {7, 5, 3, 2},
                                            {3, 2, 7, 5},
                                            {1, 1, 5, 3},
                                            {5, 3, 1, 1},
                                            {1, 100, 1, 37},
                                            {100, 1, 250, 1},
                                            {1000, 17, 13, 900},
                                            {640, 480, 17, 11},
                                            {33, 65, 2, 64},
                                            {129, 3, 129, 7},
                                            {2, 2, 3, 3},
                                            {3, 1, 1, 1},
                                            {4, 4, 1, 2},
                                            {4, 2, 3, 5}}) {
        const Pikseller p = rastgele(b.sw * b.sh, static_cast<unsigned>(b.sw * 31 + b.dh));
        const Pikseller sonuc = olcekle(p, b.sw, b.sh, b.dw, b.dh);
        const Pikseller beklenen = referans_olcekle(p, b.sw, b.sh, b.dw, b.dh);
        // Must stop the test on failure: the mismatch call below reads as many reference pixels as
        // the result has.
        ASSERT_EQ(sonuc.size(), b.dw * b.dh);
        const auto fark = std::mismatch(sonuc.begin(), sonuc.end(), beklenen.begin());
        EXPECT_TRUE(fark.first == sonuc.end())
            << b.sw << "x" << b.sh << " -> " << b.dw << "x" << b.dh << ": ilk fark "
            << (fark.first - sonuc.begin());
        EXPECT_TRUE(std::all_of(sonuc.begin(), sonuc.end(), [](auto v) { return v >> 24 == 0; }));
    }
}

TEST(Olcekle, IsParcacigiSayisiSonucuDegistirmez) {
    for (const Boyut b : std::vector<Boyut>{{1920, 1080, 1440, 810},
                                            {1280, 720, 1920, 1080},
                                            {300, 1000, 200, 17},
                                            {9, 40, 9, 130}}) {
        const Pikseller p = rastgele(b.sw * b.sh, 7);
        const Pikseller tek = olcekle(p, b.sw, b.sh, b.dw, b.dh, 1);
        // 64 exceeds the 17 output rows of one case, so more threads are requested than there are
        // rows to share out.
        for (const std::size_t n : {2, 3, 8, 64}) {
            EXPECT_EQ(olcekle(p, b.sw, b.sh, b.dw, b.dh, n), tek)
                << n << " iş parçacığı, " << b.sw << "x" << b.sh << " -> " << b.dw << "x" << b.dh;
        }
        EXPECT_EQ(olcekle(p, b.sw, b.sh, b.dw, b.dh), tek);
    }
}

// One resampler and one destination through pictures of changing sizes (the
// window resized, the remote screen changed): each result is the reference
// picture of its own source, whatever the kept buffers held before, and a
// destination that is large enough keeps its storage.
TEST(Olcekleyici, TamponlarKalirEskiPikselSizmaz) {
    Olcekleyici o;
    Pikseller hedef;
    // The first size pair repeats with different pixels, then sizes shrink, grow and pass through
    // an equal-size copy, so leftovers from both larger and smaller pictures are in play.
    const std::vector<Boyut> sira{{1920, 1080, 1440, 810},
                                  {1920, 1080, 1440, 810},
                                  {640, 480, 17, 11},
                                  {1280, 720, 1920, 1080},
                                  {1366, 768, 1000, 600},
                                  {7, 5, 3, 2},
                                  {4, 4, 4, 4},
                                  {1920, 1080, 960, 540}};
    unsigned tohum = 11;
    for (const Boyut b : sira) {
        const Pikseller p = rastgele(b.sw * b.sh, ++tohum);
        // Address and capacity are read before the call, as they describe the storage the call may
        // or may not replace.
        const auto* onceki = hedef.data();
        const bool sigar = hedef.capacity() >= b.dw * b.dh;
        o.olcekle(p, b.sw, b.sh, b.dw, b.dh, hedef);
        // Equal sizes are a plain copy with the top byte kept, which the reference would clear.
        const Pikseller beklenen =
            b.sw == b.dw && b.sh == b.dh ? p : referans_olcekle(p, b.sw, b.sh, b.dw, b.dh);
        EXPECT_TRUE(hedef == beklenen)
            << b.sw << "x" << b.sh << " -> " << b.dw << "x" << b.dh << " (tohum " << tohum << ")";
        if (sigar) {
            EXPECT_EQ(hedef.data(), onceki) << "sığan hedef yeniden ayrıldı";
        }
    }
    // A source shorter than its stated size gives black, not the last picture.
    o.olcekle(Pikseller(3), 4, 4, 2, 3, hedef);
    EXPECT_EQ(hedef, Pikseller(6, 0));
}

// Parts of a resampled picture, each band of rows and columns computed on
// its own into a buffer wider than the picture: every band holds the plain
// reference's pixels, and nothing outside it is written. Sizes cover every
// inner loop: 1, 2 (bilinear), windowed 2 and 4, 3 and many taps.
TEST(BolgeTablosu, BantlarReferansinParcalari) {
    for (const Boyut b : std::vector<Boyut>{{1920, 1080, 1280, 720},
                                            {1280, 720, 1920, 1080},
                                            {1000, 700, 333, 250},
                                            {800, 600, 97, 61},
                                            {100, 80, 100, 40},
                                            {64, 48, 128, 48},
                                            {9, 40, 9, 130},
                                            {3, 2, 7, 5}}) {
        const Pikseller p = rastgele(b.sw * b.sh, static_cast<unsigned>(b.sw + b.dh));
        const Pikseller beklenen = referans_olcekle(p, b.sw, b.sh, b.dw, b.dh);
        // One table serves every band of this size pair; only the band limits change between
        // calls.
        const BolgeTablosu t(b.sw, b.sh, b.dw, b.dh);
        // Five spare columns per row reveal writes past the right edge, and make a mix-up of
        // stride and width visible.
        const std::size_t adim = b.dw + 5;
        // Resampled pixels have a zero top byte, so this marker can never equal a correct one.
        constexpr std::uint32_t dokunulmamis = 0xAB000000;
        Pikseller hedef(adim * b.dh, dokunulmamis);
        std::mt19937 u(static_cast<unsigned>(b.dw));
        // Shared by bands of different sizes, so the result must not depend on what an earlier
        // band left in it.
        Pikseller ara;
        // A grid of bands of uneven sizes covering the picture.
        for (std::size_t j0 = 0; j0 < b.dh;) {
            // Heights run from 1 to 97 rows; the added 1 guarantees progress even when the random
            // part is 0. Limits are half-open, so the next band starts at j1.
            const std::size_t j1 = std::min(b.dh, j0 + 1 + u() % 97);
            for (std::size_t i0 = 0; i0 < b.dw;) {
                const std::size_t i1 = std::min(b.dw, i0 + 1 + u() % 301);
                t.bant(p.data(), j0, j1, i0, i1, hedef.data(), adim, ara);
                i0 = i1;
            }
            j0 = j1;
        }
        for (std::size_t y = 0; y < b.dh; ++y) {
            for (std::size_t x = 0; x < adim; ++x) {
                const std::uint32_t olmali = x < b.dw ? beklenen[y * b.dw + x] : dokunulmamis;
                ASSERT_EQ(hedef[y * adim + x], olmali)
                    << b.sw << "x" << b.sh << " -> " << b.dw << "x" << b.dh << " (" << x << ", "
                    << y << ")";
            }
        }
    }
    // Unlike olcekle, which returns a black or empty picture for a zero dimension, the table
    // refuses one on either side.
    EXPECT_THROW(BolgeTablosu(0, 5, 3, 3), Hata);
    EXPECT_THROW(BolgeTablosu(5, 5, 3, 0), Hata);
}

}  // namespace
}  // namespace cekirdek::olcekleme
