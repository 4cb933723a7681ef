// maliyet: 15
#include "cekirdek/kodlama.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "cekirdek/hata.h"

namespace cekirdek::kodlama {
namespace {

using namespace std::chrono_literals;
using yakalama::Ekran;

// --- Test pictures ---------------------------------------------------------

// A desktop-like picture: a plain background, a window with a title bar and
// lines of dark "words" on white, changing a little with `adim` (typing).
Ekran ekran_benzeri(std::uint32_t w, std::uint32_t h, std::uint32_t adim) {
    // Four bytes per pixel in the order blue, green, red, unused. Widening `w` to size_t first
    // keeps the product out of 32-bit arithmetic.
    Ekran e{std::vector<std::uint8_t>(std::size_t{w} * h * 4), w, h};
    // Fills the half-open rectangle [x0, x1) x [y0, y1), clipped to the picture. The colour is
    // read as 0xRRGGBB with blue in the low byte, so 0x406080 is stored as the bytes 80 60 40 FF.
    const auto boya = [&](std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1,
                          std::uint32_t bgr) {
        for (std::uint32_t y = y0; y < std::min(y1, h); ++y) {
            for (std::uint32_t x = x0; x < std::min(x1, w); ++x) {
                std::uint8_t* p = e.pikseller.data() + (std::size_t{y} * w + x) * 4;
                p[0] = bgr & 0xFF;
                p[1] = (bgr >> 8) & 0xFF;
                p[2] = (bgr >> 16) & 0xFF;
                p[3] = 0xFF;
            }
        }
    };
    boya(0, 0, w, h, 0x406080);                               // desktop
    boya(w / 10, h / 10, w * 9 / 10, h * 9 / 10, 0xFFFFFF);   // window
    boya(w / 10, h / 10, w * 9 / 10, h / 10 + 24, 0x303030);  // title bar
    // The fixed seed gives the same word layout for each `adim` at a given size, so two steps
    // differ just in how many words are drawn.
    std::mt19937 uretec(5);
    const std::uint32_t satir_yuksekligi = 18;
    std::uint32_t kelime = 0;
    for (std::uint32_t y = h / 10 + 40; y + 12 < h * 9 / 10; y += satir_yuksekligi) {
        // A word is at most 12 + 47 = 59 pixels wide, so the x + 60 test keeps it inside the
        // window. The step to the next word is made in the body, because it depends on the random
        // width.
        for (std::uint32_t x = w / 10 + 16; x + 60 < w * 9 / 10;) {
            const std::uint32_t uzunluk = 12 + uretec() % 48;
            // Words 0 to 400 + adim * 3 are drawn: 401 at step 0 and three more with each step, as
            // long as the window has room for them. The width is drawn from the generator before
            // this test, so leaving a word out does not move the others.
            if (kelime++ <= 400 + adim * 3) boya(x, y, x + uzunluk, y + 11, 0x101010);
            x += uzunluk + 7;
        }
    }
    return e;
}

// Takes n + 1 captures from a fresh source and returns the last, so n = 0 is its first picture.
// Each call starts a new source, which makes the cost grow with n.
Ekran sentetik(std::uint32_t w, std::uint32_t h, std::uint32_t n) {
    yakalama::SentetikKaynak kaynak(1, w, h, [](auto) {});
    std::optional<Ekran> e;
    for (std::uint32_t i = 0; i <= n; ++i) e = kaynak.yakala(0ms);
    return *e;
}

// Peak signal-to-noise ratio in dB over blue, green and red; the fourth byte is left out. The loop
// runs over the decoded pixels, so the source must have at least as many.
double psnr(const Ekran& kaynak, const CozulmusKare& kare) {
    EXPECT_EQ(kare.genislik, kaynak.genislik);
    EXPECT_EQ(kare.yukseklik, kaynak.yukseklik);
    double hata = 0;
    for (std::size_t i = 0; i < kare.pikseller.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
            // Byte k of a source pixel matches bits 8k to 8k + 7 of a decoded pixel, as both keep
            // blue lowest.
            const double fark =
                double(kaynak.pikseller[i * 4 + k]) - double((kare.pikseller[i] >> (8 * k)) & 0xFF);
            hata += fark * fark;
        }
    }
    hata /= double(kare.pikseller.size()) * 3;
    // Identical pictures would divide by zero, so they get a fixed 99 dB. Otherwise a mean squared
    // error of 65.025, for example, gives 10 * log10(1000) = 30 dB.
    return hata == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / hata);
}

// --- Colour conversions against plain references -----------------------------

std::vector<std::uint8_t> referans_i420(const Ekran& e) {
    // Expects even sizes. The result holds w * h luma bytes, then the U plane from w * h and the V
    // plane from w * h * 5 / 4, each a quarter as long as the luma.
    const std::size_t w = e.genislik, h = e.yukseklik;
    std::vector<std::uint8_t> c(w * h * 3 / 2);
    const auto kanal = [&](std::size_t x, std::size_t y, int k) {
        return int(e.pikseller[(y * w + x) * 4 + k]);
    };
    for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x) {
            // Integer BT.601 luma in the limited range. White gives 220 * 255 = 56100, shifted
            // down to 219, plus 16 makes 235.
            c[y * w + x] = std::uint8_t(
                16 + ((66 * kanal(x, y, 2) + 129 * kanal(x, y, 1) + 25 * kanal(x, y, 0)) >> 8));
        }
    }
    for (std::size_t y = 0; y < h / 2; ++y) {
        for (std::size_t x = 0; x < w / 2; ++x) {
            int ort[3];
            for (int k = 0; k < 3; ++k) {
                // Chroma is computed from the mean of a 2 x 2 block; adding 2 before the shift
                // rounds to nearest. Averaging the colours first, rather than four finished chroma
                // values, affects the rounding and so is part of what the comparison fixes.
                ort[k] = (kanal(2 * x, 2 * y, k) + kanal(2 * x + 1, 2 * y, k) +
                          kanal(2 * x, 2 * y + 1, k) + kanal(2 * x + 1, 2 * y + 1, k) + 2) >>
                         2;
            }
            const int b = ort[0], g = ort[1], r = ort[2];
            // The sum can be negative and the shift then rounds down, not towards zero. Pure red
            // gives -38 * 255 = -9690, which shifts to -38, so U is 90; a division by 256 would
            // give 91.
            c[w * h + y * (w / 2) + x] = std::uint8_t(128 + ((-38 * r - 74 * g + 112 * b) >> 8));
            c[w * h * 5 / 4 + y * (w / 2) + x] =
                std::uint8_t(128 + ((112 * r - 94 * g - 18 * b) >> 8));
        }
    }
    return c;
}

// Computes one pixel in single precision. The test asks for exact equality, so the nesting of the
// fused multiply-adds matters: each rounds once, and a separate multiply and add could land on
// another integer.
std::uint32_t referans_rgb(int y, int u, int v) {
    const float yf = float(y - 16) * 1.1643835F;
    const float uf = float(u - 128), vf = float(v - 128);
    // Clamps to 0..255 first and then truncates, so 254.44 becomes 254. Clamping must come before
    // the conversion, since a negative float has no valid unsigned value.
    const auto k = [](float f) { return std::uint32_t(std::min(std::max(f, 0.0F), 255.0F)); };
    return (k(std::fma(1.5960267F, vf, yf)) << 16) |
           (k(std::fma(-0.81296754F, vf, std::fma(-0.39176223F, uf, yf))) << 8) |
           k(std::fma(2.0172319F, uf, yf));
}

// The unused fourth byte is random too, so a conversion that let it leak into the result would
// differ from the reference. The same seed gives the same picture.
Ekran rastgele_ekran(std::uint32_t w, std::uint32_t h, unsigned tohum) {
    std::mt19937 uretec(tohum);
    Ekran e{std::vector<std::uint8_t>(std::size_t{w} * h * 4), w, h};
    for (auto& b : e.pikseller) b = std::uint8_t(uretec());
    return e;
}

TEST(RenkDonusumu, BgradanI420yeReferansIleAyni) {
    // Widths such as 2, 18 and 130 are not multiples of 16, so a conversion that works in blocks
    // must also get the leftover columns right. The output vector starts empty, and the comparison
    // covers its length as well.
    for (const auto& [w, h] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
             {2, 2}, {16, 2}, {18, 6}, {130, 66}, {1920, 1080}, {2, 1000}}) {
        const Ekran e = rastgele_ekran(w, h, w + h);
        std::vector<std::uint8_t> i420;
        bgradan_i420ye(e.pikseller, w, h, i420);
        EXPECT_EQ(i420, referans_i420(e)) << w << "x" << h;
    }
}

TEST(RenkDonusumu, BgradanI420yeSinirDegerleri) {
    struct Durum {
        std::uint8_t b, g, r;
        std::uint8_t y, u, v;
    };
    // Black and white pin the ends of the luma range, 16 and 235, with neutral chroma 128. For
    // red, luma is 16 + (66 * 255 >> 8) = 81 and V is 128 + (112 * 255 >> 8) = 239.
    for (const Durum d : std::vector<Durum>{{0, 0, 0, 16, 128, 128},
                                            {255, 255, 255, 235, 128, 128},
                                            {0, 0, 255, 81, 90, 239},
                                            {255, 0, 0, 40, 239, 110}}) {
        Ekran e{{}, 2, 2};
        // Four equal pixels make the chroma average equal to the colour itself. The fourth byte is
        // 0 here, and the expected values do not depend on it.
        for (int i = 0; i < 4; ++i) e.pikseller.insert(e.pikseller.end(), {d.b, d.g, d.r, 0});
        std::vector<std::uint8_t> i420;
        bgradan_i420ye(e.pikseller, 2, 2, i420);
        EXPECT_EQ(i420, (std::vector<std::uint8_t>{d.y, d.y, d.y, d.y, d.u, d.v}))
            << int(d.b) << "," << int(d.g) << "," << int(d.r);
    }
}

TEST(RenkDonusumu, BgradanI420yeGecersizBoyut) {
    std::vector<std::uint8_t> i420;
    // A 4 x 4 picture needs 64 bytes; this has 63, so the length alone is at fault.
    const std::vector<std::uint8_t> kisa(4 * 4 * 4 - 1);
    EXPECT_THROW(bgradan_i420ye(kisa, 4, 4, i420), Hata);
    // The buffer fits 3 x 4 exactly, so the refusal here can come from the odd width alone.
    const std::vector<std::uint8_t> tam(3 * 4 * 4);
    EXPECT_THROW(bgradan_i420ye(tam, 3, 4, i420), Hata);
}

TEST(RenkDonusumu, I420denRgbyeSabitDegerler) {
    struct Durum {
        std::uint8_t y, u, v;
        std::uint32_t rgb;
    };
    // Luma 0 and 255 lie outside 16..235 and must clamp to black and white. In the last row red is
    // 65 * 1.1643835 + 112 * 1.5960267 = 254.44, truncated to 0xFE, while green and blue come out
    // slightly below zero and clamp to 0.
    for (const Durum d :
         std::vector<Durum>{{16, 128, 128, 0x000000},
                            {235, 128, 128, 0xFFFFFF},  // 219 * 1.1643835 is 255.0 in f32
                            {0, 128, 128, 0x000000},
                            {255, 128, 128, 0xFFFFFF},
                            {81, 90, 240, 0xFE0000}}) {
        const std::vector<std::uint8_t> y(4, d.y), u(1, d.u), v(1, d.v);
        std::vector<std::uint32_t> rgb;
        // A 2 x 2 picture has a single U and V sample, hence the strides of 2 for luma and 1 for
        // chroma.
        i420den_rgbye(I420Goruntu{y.data(), u.data(), v.data(), 2, 1, 2, 2}, rgb);
        EXPECT_EQ(rgb, std::vector<std::uint32_t>(4, d.rgb))
            << int(d.y) << "," << int(d.u) << "," << int(d.v);
    }
}

TEST(RenkDonusumu, I420denRgbyeReferansIleAyni) {
    // Odd sizes and strides wider than the picture, as the decoder gives them.
    for (const auto& [w, h] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
             {2, 2}, {1, 1}, {17, 9}, {64, 2}, {1921, 1081}}) {
        // Chroma sizes round up, so the last odd column and row still have a sample: 17 x 9 has 9
        // x 5 chroma samples. With the padding the strides are 49 and 25.
        const std::size_t ya = w + 32, uva = (w + 1) / 2 + 16;
        std::mt19937 uretec(w * h);
        std::vector<std::uint8_t> y(ya * h), u(uva * ((h + 1) / 2)), v(uva * ((h + 1) / 2));
        // The padding is filled with random bytes as well, so a row read with the wrong stride
        // shows up as wrong colours.
        for (auto* d : {&y, &u, &v}) {
            for (auto& b : *d) b = std::uint8_t(uretec());
        }
        std::vector<std::uint32_t> rgb;
        i420den_rgbye(I420Goruntu{y.data(), u.data(), v.data(), ya, uva, w, h}, rgb);
        // Must stop the test on a mismatch, because the loops below index `rgb` by these sizes.
        ASSERT_EQ(rgb.size(), std::size_t{w} * h);
        for (std::size_t r = 0; r < h; ++r) {
            for (std::size_t x = 0; x < w; ++x) {
                // Each 2 x 2 block of pixels shares one chroma sample, found by halving the row
                // and the column.
                ASSERT_EQ(rgb[r * w + x], referans_rgb(y[r * ya + x], u[r / 2 * uva + x / 2],
                                                       v[r / 2 * uva + x / 2]))
                    << w << "x" << h << " (" << x << "," << r << ")";
            }
        }
    }
}

// --- Key-frame detection ----------------------------------------------------

TEST(AnahtarKare, BaslangicKodlari) {
    using B = std::vector<std::uint8_t>;
    struct Durum {
        B paket;
        bool anahtar;
    };
    // The low five bits of the byte after a start code give the NAL type, and 5 is an IDR slice:
    // 0x65 and 0x25 both qualify, 0x41 is type 1. The scan must pass over parameter sets (0x67,
    // 0x68), take 3-byte and 4-byte start codes, ignore 0x65 without a start code, and cope with a
    // packet that ends right after one.
    for (const auto& d :
         std::vector<Durum>{{B{0, 0, 0, 1, 0x65, 0x88}, true},
                            {B{0, 0, 1, 0x65}, true},
                            {B{0, 0, 1, 0x41, 0x9A}, false},
                            {B{0, 0, 1}, false},
                            {B{0, 0, 0}, false},
                            {B{}, false},
                            {B{0, 0, 0, 1, 0x67, 0, 0, 1, 0x68, 0, 0, 1, 0x25}, true},
                            {B{0x65, 0x65, 0x65, 0x65}, false},
                            {B{0, 0, 1, 0x41, 0, 0, 1}, false}}) {
        EXPECT_EQ(anahtar_kare_mi(d.paket), d.anahtar) << ::testing::PrintToString(d.paket);
    }
}

// --- Encoder against a fake openh264 --------------------------------------

// Records the calls that carry the encoder's decisions and fails the in-place
// option calls on request.
struct SahteDurum {
    // Calls in the order they were made. Tests compare the whole list, so an extra logged call
    // fails them as much as a lacking one; they clear it to look at a single frame.
    std::vector<std::string> gunluk;
    int olusturulan = 0;
    // Affects the bitrate, maximum bitrate and frame rate options; the full parameter set still
    // succeeds.
    bool yerinde_basarisiz = false;
    // Any value but 0 is returned by EncodeFrame before it fills in the output.
    int kodlama_durumu = 0;
    bool atla = false;
};

// Holds a reference to the state, not a copy, so a test can change the behaviour while the encoder
// under test owns this object. The SahteDurum must outlive it.
class SahteKodlayici final : public ISVCEncoder {
  public:
    explicit SahteKodlayici(SahteDurum& d) : d_(d) {}
    int Initialize(const SEncParamBase*) override { return 0; }
    int InitializeExt(const SEncParamExt* p) override {
        // The frame rate is cut to a whole number for the log, while FRAME_RATE below is logged as
        // a float with six decimals.
        d_.gunluk.push_back(
            "InitializeExt " + std::to_string(p->iPicWidth) + "x" + std::to_string(p->iPicHeight) +
            " " + std::to_string(p->iTargetBitrate) + " " + std::to_string(int(p->fMaxFrameRate)));
        return 0;
    }
    int GetDefaultParams(SEncParamExt* p) override {
        *p = SEncParamExt{};
        return 0;
    }
    int Uninitialize() override { return 0; }
    // Yields two layers of two NAL units, 3 + 2 bytes each, so a caller must sum the lengths and
    // join the layers to get all ten bytes. The type is P even for a first or forced frame, which
    // shows that the `anahtar` flag the tests expect does not rest on it. A skipped frame still
    // carries layers, so its type alone must make the result empty.
    int EncodeFrame(const SSourcePicture*, SFrameBSInfo* b) override {
        if (d_.kodlama_durumu != 0) return d_.kodlama_durumu;
        b->eFrameType = d_.atla ? videoFrameTypeSkip : videoFrameTypeP;
        b->iLayerNum = 2;
        for (int k = 0; k < 2; ++k) {
            b->sLayerInfo[k].iNalCount = 2;
            b->sLayerInfo[k].pNalLengthInByte = uzunluklar_;
            b->sLayerInfo[k].pBsBuf = veri_[k];
        }
        return 0;
    }
    int EncodeParameterSets(SFrameBSInfo*) override { return 0; }
    int ForceIntraFrame(bool, int) override {
        d_.gunluk.push_back("ForceIntraFrame");
        return 0;
    }
    // Logs just the options whose order or values the tests check. Others are accepted silently,
    // so the code under test can set more of them without disturbing the expected lists.
    int SetOption(ENCODER_OPTION secenek, void* deger) override {
        switch (secenek) {
            case ENCODER_OPTION_BITRATE:
            case ENCODER_OPTION_MAX_BITRATE: {
                const auto* h = static_cast<SBitrateInfo*>(deger);
                d_.gunluk.push_back(
                    std::string(secenek == ENCODER_OPTION_BITRATE ? "BITRATE " : "MAX ") +
                    std::to_string(h->iBitrate));
                return d_.yerinde_basarisiz ? 1 : 0;
            }
            case ENCODER_OPTION_FRAME_RATE:
                d_.gunluk.push_back("FRAME_RATE " + std::to_string(*static_cast<float*>(deger)));
                return d_.yerinde_basarisiz ? 1 : 0;
            case ENCODER_OPTION_SVC_ENCODE_PARAM_EXT: {
                const auto* p = static_cast<SEncParamExt*>(deger);
                d_.gunluk.push_back("PARAM_EXT " + std::to_string(p->iPicWidth) + "x" +
                                    std::to_string(p->iPicHeight) + " " +
                                    std::to_string(p->iTargetBitrate));
                return 0;
            }
            default:
                return 0;
        }
    }
    int GetOption(ENCODER_OPTION, void*) override { return 0; }

  private:
    SahteDurum& d_;
    int uzunluklar_[2] = {3, 2};
    // The last byte, 7 or 8, tells the layers apart, so the joined packet also proves their order.
    unsigned char veri_[2][5] = {{0, 0, 1, 0x41, 7}, {0, 0, 1, 0x41, 8}};
};

// Ties a Kodlayici to the fake and to a clock moved by hand. Both callbacks capture `this`, so the
// object must stay in place and outlive the encoder; the tests declare it first for that reason.
struct SahteOrtam {
    SahteDurum durum;
    std::chrono::steady_clock::time_point zaman{};

    Kodlayici kodlayici() {
        return Kodlayici(
            [this] {
                ++durum.olusturulan;
                durum.gunluk.push_back("olustur");
                // The fake comes from plain new, so it needs its own deleter: the library's
                // destroy function may only be given encoders the library created.
                return SvcKodlayici(new SahteKodlayici(durum),
                                    [](ISVCEncoder* k) { delete static_cast<SahteKodlayici*>(k); });
            },
            [this] { return zaman; });
    }
};

// Built once during static initialisation, before the tests run, and shared as a constant by those
// that do not care about the content.
const Ekran kucuk_ekran = sentetik(64, 48, 0);

TEST(SahteKodlayiciIle, IlkKareAnahtarVeKatmanlarBirlesir) {
    SahteOrtam o;
    auto k = o.kodlayici();
    const auto ilk = k.kodla(kucuk_ekran, 1000, 30, false);
    EXPECT_TRUE(ilk.anahtar);
    EXPECT_EQ(ilk.veri, (std::vector<std::uint8_t>{0, 0, 1, 0x41, 7, 0, 0, 1, 0x41, 8}));
    // The first frame is a key frame without a ForceIntraFrame call, since a new encoder starts
    // with one. The rate goes from kbit/s to bit/s: 1000 becomes 1000000.
    EXPECT_EQ(o.durum.gunluk,
              (std::vector<std::string>{"olustur", "InitializeExt 64x48 1000000 30"}));
    EXPECT_FALSE(k.kodla(kucuk_ekran, 1000, 30, false).anahtar);
    o.durum.gunluk.clear();
    EXPECT_TRUE(k.kodla(kucuk_ekran, 1000, 30, true).anahtar);
    // With size, rate and frame rate unchanged, a forced key frame must bring no bitrate or frame
    // rate calls.
    EXPECT_EQ(o.durum.gunluk, (std::vector<std::string>{"ForceIntraFrame"}));
}

TEST(SahteKodlayiciIle, YerindeDegisiklikSirasi) {
    struct Durum {
        std::uint32_t once, sonra;
        std::uint8_t fps;
        std::vector<std::string> beklenen;
    };
    // The target may never exceed the maximum, even between two calls: going up, the maximum is
    // raised first; going down or staying equal, the target is set first. In-place rates stop at
    // 40000 kbit/s, and the largest 32-bit value checks that the multiplication by 1000 does not
    // wrap before that cap. A frame rate of 0 reaches the encoder as 1.
    for (const auto& d : std::vector<Durum>{
             {1000, 1600, 30, {"MAX 1600000", "BITRATE 1600000", "FRAME_RATE 30.000000"}},
             {1600, 1000, 30, {"BITRATE 1000000", "MAX 1000000", "FRAME_RATE 30.000000"}},
             {1000, 1000, 20, {"BITRATE 1000000", "MAX 1000000", "FRAME_RATE 20.000000"}},
             {1000, 1000, 0, {"BITRATE 1000000", "MAX 1000000", "FRAME_RATE 1.000000"}},
             {1000, 50000, 30, {"MAX 40000000", "BITRATE 40000000", "FRAME_RATE 30.000000"}},
             {1000, 4294967295U, 30, {"MAX 40000000", "BITRATE 40000000", "FRAME_RATE 30.000000"}},
         }) {
        SahteOrtam o;
        auto k = o.kodlayici();
        k.kodla(kucuk_ekran, d.once, 30, false);
        o.durum.gunluk.clear();
        const auto sonuc = k.kodla(kucuk_ekran, d.sonra, d.fps, false);
        EXPECT_EQ(o.durum.gunluk, d.beklenen) << d.once << " -> " << d.sonra;
        EXPECT_FALSE(sonuc.anahtar) << "yerinde değişiklik anahtar kare istemez";
        // The getters report what was asked for, not what the encoder was told: 50000 stays 50000
        // though 40000000 bit/s was set, and a frame rate of 0 stays 0.
        EXPECT_EQ(k.kbit(), d.sonra);
        EXPECT_EQ(k.fps(), d.fps);
        EXPECT_EQ(o.durum.olusturulan, 1);
    }
}

TEST(SahteKodlayiciIle, YeniKodlayiciHiziSinirlanmaz) {
    SahteOrtam o;
    auto k = o.kodlayici();
    k.kodla(kucuk_ekran, 50000, 30, false);
    // The 40000 kbit/s cap belongs to in-place changes; a newly created encoder gets the full
    // 50000.
    EXPECT_EQ(o.durum.gunluk.back(), "InitializeExt 64x48 50000000 30");
    SahteOrtam o2;
    auto k2 = o2.kodlayici();
    // The rate must fit a signed 32-bit number of bit/s. 2147483 kbit/s is 2147483000, just below
    // 2^31 = 2147483648; one kbit/s more is 2147484000 and must throw instead of wrapping.
    EXPECT_NO_THROW(k2.kodla(kucuk_ekran, 2'147'483, 30, false));
    SahteOrtam o3;
    auto k3 = o3.kodlayici();
    EXPECT_THROW(k3.kodla(kucuk_ekran, 2'147'484, 30, false), Hata) << "2^31 bit/s ve üstü hata";
}

// When the in-place calls fail, a large change rebuilds the encoder, but only
// one created more than 5 s ago.
TEST(SahteKodlayiciIle, YenidenKurmaKurali) {
    struct Durum {
        std::uint32_t yeni_kbit;
        std::uint8_t yeni_fps;
        std::chrono::milliseconds yas;
        bool yeniden;
    };
    // Each row starts from 1000 kbit/s at 30 fps. A change of exactly half (1500) is not large
    // enough, 1600 and 400 are, and so is the drop from 30 to 20 fps. The age limit is strict as
    // well: 5 s is too young, 5001 ms is old enough.
    for (const Durum d : std::vector<Durum>{{1400, 30, 10s, false},
                                            {1500, 30, 10s, false},
                                            {1600, 30, 4s, false},
                                            {1600, 30, 5s, false},
                                            {1600, 30, 5001ms, true},
                                            {400, 30, 6s, true},
                                            {1000, 20, 6s, true},
                                            {1000, 20, 1s, false}}) {
        SahteOrtam o;
        auto k = o.kodlayici();
        k.kodla(kucuk_ekran, 1000, 30, false);
        o.durum.yerinde_basarisiz = true;
        // Moves the encoder's clock without waiting.
        o.zaman += d.yas;
        const auto sonuc = k.kodla(kucuk_ekran, d.yeni_kbit, d.yeni_fps, false);
        const std::string ne = std::to_string(d.yeni_kbit) + " kbit, " +
                               std::to_string(d.yeni_fps) + " fps, " +
                               std::to_string(d.yas.count()) + " ms";
        EXPECT_EQ(o.durum.olusturulan, d.yeniden ? 2 : 1) << ne;
        // A rebuilt encoder starts a new stream, so its first frame must be flagged as a key frame
        // though none was asked for.
        EXPECT_EQ(sonuc.anahtar, d.yeniden) << ne;
        // When nothing was rebuilt, the failed change is not recorded: the getters keep the old
        // rate and frame rate.
        EXPECT_EQ(k.kbit(), d.yeniden ? d.yeni_kbit : 1000u) << ne;
        EXPECT_EQ(k.fps(), d.yeniden ? d.yeni_fps : 30) << ne;
        if (d.yeniden) {
            EXPECT_EQ(o.durum.gunluk.back(), "InitializeExt 64x48 " +
                                                 std::to_string(d.yeni_kbit * 1000) + " " +
                                                 std::to_string(d.yeni_fps));
        }
    }
}

TEST(SahteKodlayiciIle, BoyutDegisinceYerindeYenidenAyarlar) {
    SahteOrtam o;
    auto k = o.kodlayici();
    k.kodla(sentetik(640, 360, 0), 1000, 30, false);
    o.durum.gunluk.clear();
    const auto sonuc = k.kodla(sentetik(1280, 720, 0), 1000, 30, false);
    // A new size goes to the existing encoder as a full parameter set, followed by a forced intra
    // frame, because frames of the new size cannot be predicted from the old ones. The order
    // matters: the key frame must already have the new size.
    EXPECT_EQ(o.durum.gunluk,
              (std::vector<std::string>{"PARAM_EXT 1280x720 1000000", "ForceIntraFrame"}));
    EXPECT_FALSE(sonuc.anahtar) << "yalnız istenince anahtar sayılır";
    EXPECT_EQ(sonuc.genislik, 1280u);
    EXPECT_EQ(o.durum.olusturulan, 1);
}

TEST(SahteKodlayiciIle, AtlananKareBosVeHataIletilir) {
    SahteOrtam o;
    auto k = o.kodlayici();
    o.durum.atla = true;
    // The fake still fills in its layers here, so the empty result has to come from the skip type.
    EXPECT_TRUE(k.kodla(kucuk_ekran, 1000, 30, false).veri.empty());
    o.durum.kodlama_durumu = 4;
    // Caught by hand instead of with EXPECT_THROW, because the message must carry the encoder's
    // status code.
    try {
        k.kodla(kucuk_ekran, 1000, 30, false);
        ADD_FAILURE() << "kodlama hatası iletilmeli";
    } catch (const Hata& h) {
        EXPECT_NE(std::string(h.what()).find("durum 4"), std::string::npos) << h.what();
    }
}

TEST(SahteKodlayiciIle, GecersizGoruntuReddedilir) {
    SahteOrtam o;
    auto k = o.kodlayici();
    // Odd width with a buffer of matching length, so that the parity check alone can refuse it.
    Ekran tek = sentetik(64, 48, 0);
    tek.genislik = 63;
    tek.pikseller.resize(63 * 48 * 4);
    // Even size, but one byte short.
    Ekran eksik = sentetik(64, 48, 0);
    eksik.pikseller.pop_back();
    // The empty buffer agrees with 0 x 0, so the zero size itself has to be refused.
    Ekran bos{{}, 0, 0};
    for (const Ekran* e : {&tek, &eksik, &bos}) {
        EXPECT_THROW(k.kodla(*e, 1000, 30, false), Hata) << e->genislik << "x" << e->yukseklik;
    }
    // Validation must come before the encoder is created, or a bad first picture would leave one
    // set up for nothing.
    EXPECT_EQ(o.durum.olusturulan, 0) << "geçersiz görüntü kodlayıcı kurmaz";
}

TEST(SiniraSigdir, BoyutTablosu) {
    struct Durum {
        std::uint32_t w, h, bw, bh;
    };
    // The long side is limited to 3840 and the short one to 2160, in either orientation, with one
    // scale for both. 4096 x 2160 scales by 0.9375 to 3840 x 2025, and the height drops to the
    // even 2024. 3840 x 2400 is bound by its short side: 0.9 gives 3456 x 2160. A side never falls
    // below 2, as 100000 x 2 shows.
    for (const Durum d : std::vector<Durum>{{3840, 2160, 3840, 2160},
                                            {2160, 3840, 2160, 3840},
                                            {1920, 1080, 1920, 1080},
                                            {7680, 4320, 3840, 2160},
                                            {5120, 2880, 3840, 2160},
                                            {4096, 2160, 3840, 2024},
                                            {5120, 1440, 3840, 1080},
                                            {3840, 2400, 3456, 2160},
                                            {2400, 3840, 2160, 3456},
                                            {100000, 2, 3840, 2}}) {
        EXPECT_EQ(sinira_sigdir(d.w, d.h), std::pair(d.bw, d.bh)) << d.w << "x" << d.h;
    }
}

// --- The real openh264 ------------------------------------------------------

std::vector<std::uint8_t> kodla_coz_dogrula(Kodlayici& k, Cozucu& c, const Ekran& e,
                                            std::uint32_t kbit, double esik) {
    // Encodes one frame, decodes it and checks its quality. The encoder and decoder must be used
    // as a pair and in order, since a predicted frame decodes only on top of the frames before it.
    const auto sonuc = k.kodla(e, kbit, 30, false);
    // An empty packet is a frame the encoder skipped. It is not a failure here, and the decoder
    // has nothing to be given; callers that need a packet must check the result.
    if (sonuc.veri.empty()) return {};
    const auto kare = c.coz(sonuc.veri);
    EXPECT_TRUE(kare.has_value());
    if (kare) {
        EXPECT_GT(psnr(e, *kare), esik);
    }
    return sonuc.veri;
}

// Lowest PSNR (dB) accepted for 1080p screen content at 1500 kbit/s.
constexpr double psnr_esigi_db = 32.0;

TEST(Openh264, EkranIcerigi1080pGidipGelir) {
    // Each kind of picture gets a fresh encoder and decoder, so frame 0 is the start of a stream
    // in both rounds.
    for (const bool sentetik_mi : {true, false}) {
        auto k = Kodlayici::yeni();
        auto c = Cozucu::yeni();
        for (std::uint32_t n = 0; n < 8; ++n) {
            const Ekran e = sentetik_mi ? sentetik(1920, 1080, n) : ekran_benzeri(1920, 1080, n);
            const auto veri = kodla_coz_dogrula(k, c, e, 1500, psnr_esigi_db);
            if (n == 0) {
                EXPECT_TRUE(anahtar_kare_mi(veri)) << "ilk kare IDR olmalı";
            }
        }
    }
}

TEST(Openh264, AnahtarKareIstenince) {
    auto k = Kodlayici::yeni();
    const Ekran e = ekran_benzeri(640, 360, 0);
    const auto ilk = k.kodla(e, 1000, 30, false);
    EXPECT_TRUE(ilk.anahtar);
    // The flag and the bitstream are checked separately throughout this test: the flag is what the
    // encoder class reports, the packet is what a decoder will really see.
    EXPECT_TRUE(anahtar_kare_mi(ilk.veri));
    const auto ikinci = k.kodla(ekran_benzeri(640, 360, 1), 1000, 30, false);
    EXPECT_FALSE(ikinci.anahtar);
    EXPECT_FALSE(anahtar_kare_mi(ikinci.veri));
    const auto zorla = k.kodla(ekran_benzeri(640, 360, 2), 1000, 30, true);
    EXPECT_TRUE(zorla.anahtar);
    EXPECT_TRUE(anahtar_kare_mi(zorla.veri));
}

TEST(Openh264, HizVeKareHiziYerindeDegisir) {
    auto k = Kodlayici::yeni();
    k.kodla(ekran_benzeri(640, 360, 0), 1000, 30, false);
    // The first steps, 1000 to 1600 and 1600 to 400, are changes by more than half, which would
    // allow a rebuild if the in-place calls failed on an old enough encoder. No key frame may
    // appear, in the flag or in the stream.
    for (const auto& [kbit, fps] :
         {std::pair<std::uint32_t, std::uint8_t>{1600, 30}, {400, 20}, {8000, 12}}) {
        const auto sonuc = k.kodla(ekran_benzeri(640, 360, kbit), kbit, fps, false);
        EXPECT_EQ(k.kbit(), kbit);
        EXPECT_EQ(k.fps(), fps);
        EXPECT_FALSE(sonuc.anahtar) << kbit << " kbit/s yeniden kurmamalı";
        EXPECT_FALSE(anahtar_kare_mi(sonuc.veri)) << kbit << " kbit/s";
    }
}

// Across sizes on both sides of the sliced encoding (1080p goes in slices
// on threads, 640x360 in one): each change starts with an IDR frame of the
// new size that decodes to the source picture.
TEST(Openh264, BoyutDegisinceIdrVeYeniBoyut) {
    auto k = Kodlayici::yeni();
    auto c = Cozucu::yeni();
    kodla_coz_dogrula(k, c, ekran_benzeri(640, 360, 0), 1500, 25.0);
    for (const auto& [w, h] : {std::pair<std::uint32_t, std::uint32_t>{1280, 720},
                               {1920, 1080},
                               {640, 360},
                               {1920, 1080}}) {
        const Ekran e = ekran_benzeri(w, h, w);
        const auto sonuc = k.kodla(e, 1500, 30, false);
        // The flag stays false because no key frame was requested, so whoever needs to know about
        // this one must look into the packet, as the next check does.
        EXPECT_FALSE(sonuc.anahtar) << w;
        EXPECT_TRUE(anahtar_kare_mi(sonuc.veri)) << w;
        const auto kare = c.coz(sonuc.veri);
        ASSERT_TRUE(kare.has_value()) << w;
        EXPECT_EQ(kare->genislik, w);
        EXPECT_EQ(kare->yukseklik, h);
        EXPECT_GT(psnr(e, *kare), 25.0) << w << "x" << h;
        // and the next frame of that size, predicted from the IDR
        kodla_coz_dogrula(k, c, ekran_benzeri(w, h, w + 1), 1500, 25.0);
    }
}

// An encoder set up beforehand gives the same stream a fresh one would: its
// first frame is a key frame, flagged as one though none was asked for, and
// shows the source. A prepared size the frames do not have only costs a
// resize, and a size no frame can have prepares nothing.
TEST(Openh264, HazirlananKodlayiciIlkKareyiAnahtarKodlar) {
    struct Durum {
        std::uint32_t w, h;    // prepared
        std::uint32_t kw, kh;  // the frames
    };
    // The rows are an exact match, a size above the limit that is scaled to 3456 x 2160, a
    // prepared size that differs from the frames, an odd width and an empty size. The last two
    // must be ignored without an error, leaving the first frame to create the encoder.
    for (const Durum& d :
         {Durum{1920, 1080, 1920, 1080}, Durum{3840, 2400, 3840, 2400}, Durum{1280, 720, 640, 360},
          Durum{641, 360, 640, 360}, Durum{0, 0, 640, 360}}) {
        SCOPED_TRACE(std::to_string(d.w) + "x" + std::to_string(d.h));
        auto k = Kodlayici::yeni();
        k.hazirla(d.w, d.h, 1500, 30);
        auto c = Cozucu::yeni();
        const Ekran e = ekran_benzeri(d.kw, d.kh, 0);
        const auto sonuc = k.kodla(e, 1500, 30, false);
        EXPECT_TRUE(sonuc.anahtar);
        EXPECT_TRUE(anahtar_kare_mi(sonuc.veri));
        const auto kare = c.coz(sonuc.veri);
        ASSERT_TRUE(kare.has_value());
        EXPECT_EQ(std::pair(kare->genislik, kare->yukseklik), sinira_sigdir(d.kw, d.kh));
        // A scaled picture has no pixel-by-pixel counterpart in the source, so quality is measured
        // just when the size was kept.
        if (kare->genislik == d.kw) {
            EXPECT_GT(psnr(e, *kare), 25.0);
        }
        // The next frame is predicted, and not flagged.
        const auto sonraki = k.kodla(ekran_benzeri(d.kw, d.kh, 1), 1500, 30, false);
        EXPECT_FALSE(sonraki.anahtar);
        // The encoder may skip this frame, and an empty packet has nothing to inspect.
        if (!sonraki.veri.empty()) {
            EXPECT_FALSE(anahtar_kare_mi(sonraki.veri));
        }
    }
}

TEST(Openh264, SinirUstuGoruntuKucultulerekKodlanir) {
    auto k = Kodlayici::yeni();
    auto c = Cozucu::yeni();
    const auto sonuc = k.kodla(sentetik(4096, 2160, 0), 8000, 30, false);
    // The result reports the encoded size, not the size of the source, and must agree with what
    // the decoder finds.
    EXPECT_EQ(std::pair(sonuc.genislik, sonuc.yukseklik), std::pair(3840u, 2024u));
    const auto kare = c.coz(sonuc.veri);
    ASSERT_TRUE(kare.has_value());
    EXPECT_EQ(kare->genislik, 3840u);
    EXPECT_EQ(kare->yukseklik, 2024u);
}

// --- A pager scrolling text ---------------------------------------------------

// A terminal full of text (light glyphs on a dark background, cells of
// 10 x 20 pixels, a status line at the foot) showing the lines of a long
// document from line `ilk_satir` on: scrolling is the same document shown
// from a later line. The glyphs are fixed random strokes, so the picture has
// the sharp edges and the entropy of real text.
class Sayfalayici {
  public:
    static constexpr std::uint32_t hucre_w = 10, hucre_h = 20;

    // Glyphs and document come from one seeded generator, so an extra or reordered draw changes
    // everything after it, and with it the bit counts measured by the test. The width must be at
    // least 50 pixels, or the line length below would be taken modulo zero or a wrapped number.
    Sayfalayici(std::uint32_t w, std::uint32_t h) : w_(w), h_(h) {
        std::mt19937 uretec(11);
        for (auto& glif : glifler_) {
            glif.fill(0);
            // A glyph is two to four strokes of eight steps in one of nine directions; when dx and
            // dy are both 0 the stroke is a single dot.
            const int cizgi = 2 + int(uretec() % 3);
            for (int c = 0; c < cizgi; ++c) {
                int x = int(uretec() % 7), y = 3 + int(uretec() % 12);
                const int dx = int(uretec() % 3) - 1, dy = int(uretec() % 3) - 1;
                for (int adim = 0; adim < 8; ++adim) {
                    // Strokes may run out of the cell, so points outside are dropped. Rows 2 to 16
                    // of 20 are used, which leaves a gap between text lines.
                    if (x >= 0 && x < 8 && y >= 2 && y < 17) glif[y * 8 + x] = 1;
                    x += dx;
                    y += dy;
                }
            }
        }
        for (auto& satir : belge_) {
            // About one line in nine is empty. At a width of 1920 the others have 0 to 187
            // characters, 192 cells less the margin of 4.
            const std::uint32_t uzunluk = uretec() % 9 == 0 ? 0 : uretec() % (w / hucre_w - 4);
            for (std::uint32_t i = 0; i < uzunluk; ++i) {
                // Non-blank characters run from '!' to '~', 94 in all, one for each glyph.
                satir.push_back(uretec() % 6 == 0 ? ' ' : char('!' + uretec() % 94));
            }
        }
    }

    Ekran goster(std::uint32_t ilk_satir) const {
        Ekran e{std::vector<std::uint8_t>(std::size_t{w_} * h_ * 4), w_, h_};
        for (std::size_t i = 0; i < e.pikseller.size(); i += 4) {
            e.pikseller[i] = 0x24, e.pikseller[i + 1] = 0x1E, e.pikseller[i + 2] = 0x1C;
        }
        const std::uint32_t satirlar = h_ / hucre_h;
        for (std::uint32_t s = 0; s < satirlar; ++s) {
            // The last row is the status line. It stays put while the rows above scroll.
            const bool durum_satiri = s + 1 == satirlar;
            const std::string& metin =
                durum_satiri ? durum_ : belge_[(ilk_satir + s) % belge_.size()];
            // Characters whose cell would cross the right edge are left out, which keeps the pixel
            // index below inside its row.
            for (std::uint32_t i = 0; i < metin.size() && (i + 1) * hucre_w <= w_; ++i) {
                // A blank has no glyph: it comes just before '!', so the subtraction below would
                // give -1.
                if (metin[i] == ' ') continue;
                const auto& glif = glifler_[std::size_t(metin[i] - '!') % glifler_.size()];
                for (std::uint32_t y = 0; y < hucre_h; ++y) {
                    for (std::uint32_t x = 0; x < 8; ++x) {
                        if (!glif[y * 8 + x]) continue;
                        // Row s * 20 + y and column i * 10 + x. Glyphs are 8 pixels wide in cells
                        // of 10, so two columns stay dark between letters.
                        std::uint8_t* p =
                            &e.pikseller[((s * hucre_h + y) * std::size_t{w_} + i * hucre_w + x) *
                                         4];
                        p[0] = durum_satiri ? 0x20 : 0xD0, p[1] = 0xD8, p[2] = 0xD8;
                    }
                }
            }
        }
        return e;
    }

  private:
    std::uint32_t w_, h_;
    std::array<std::array<std::uint8_t, 8 * hucre_h>, 94> glifler_{};
    std::array<std::string, 600> belge_{};
    std::string durum_ = "belge.txt satir 1/600 (SON icin q)";
};

// A key frame of a text screen is many frames' worth of bits (about 9 at
// 4000 kbit/s). The frames after it, a text scrolling three lines a frame,
// are each encoded (none skipped, so the viewer never stays on an old
// picture) and decode close to their source; and the rate over two seconds
// from the key frame on stays within the target. Both for the first frame
// of an encoder and for a key frame asked for in the middle of the scroll.
TEST(Openh264, AnahtarKareninBorcuKareAtlatmaz) {
    // 90 frames are three seconds at 30 fps: enough for a key frame at frame 30 and the two full
    // seconds measured from it.
    constexpr std::uint32_t w = 1920, h = 1080, kbit = 4000, fps = 30, kare_sayisi = 90;
    // 4000 kbit/s is 500000 bytes a second, or about 16667 bytes a frame.
    constexpr double kare_butcesi = kbit * 1000.0 / 8 / fps;  // bytes
    constexpr double psnr_tabani_db = 30.0;
    const Sayfalayici sayfa(w, h);
    for (const std::uint32_t anahtar_karesi : {0u, 30u}) {
        SCOPED_TRACE("anahtar kare " + std::to_string(anahtar_karesi));
        auto k = Kodlayici::yeni();
        auto c = Cozucu::yeni();
        std::vector<std::size_t> boyutlar;
        for (std::uint32_t n = 0; n < kare_sayisi; ++n) {
            const Ekran e = sayfa.goster(n * 3);
            const auto sonuc = k.kodla(e, kbit, fps, n == anahtar_karesi);
            boyutlar.push_back(sonuc.veri.size());
            // Frames before the key frame under test are not judged, but the decoder still gets
            // them so that it follows the same stream.
            if (n < anahtar_karesi) {
                if (!sonuc.veri.empty()) c.coz(sonuc.veri);
                continue;
            }
            if (n == anahtar_karesi) {
                EXPECT_TRUE(anahtar_kare_mi(sonuc.veri));
            }
            // For one second after the key frame no frame may be skipped. Later ones may be, and
            // are then left out of the quality check.
            if (n <= anahtar_karesi + fps) {
                EXPECT_FALSE(sonuc.veri.empty()) << "kare " << n << " atlandı";
            }
            if (sonuc.veri.empty()) continue;
            const auto kare = c.coz(sonuc.veri);
            ASSERT_TRUE(kare.has_value()) << n;
            EXPECT_GT(psnr(e, *kare), psnr_tabani_db) << "kare " << n;
        }
        // Sums 60 frames from the key frame on, with 0.0 making the sum a double. For a key frame
        // at 30 the range ends exactly at 90, the end of the list, so a later key frame would need
        // more frames. The limit is 60 * 16667, about 1000000 bytes.
        const double iki_saniye = std::accumulate(boyutlar.begin() + anahtar_karesi,
                                                  boyutlar.begin() + anahtar_karesi + 2 * fps, 0.0);
        EXPECT_LE(iki_saniye, 2 * fps * kare_butcesi);
    }
}

// Splits an Annex-B packet before each 4-byte start code.
std::vector<std::vector<std::uint8_t>> nal_birimleri(const std::vector<std::uint8_t>& p) {
    std::vector<std::vector<std::uint8_t>> birimler;
    for (std::size_t i = 0; i < p.size(); ++i) {
        // The length test comes first so that the look-ahead stays inside the packet. The start
        // code is kept at the head of its unit, so each unit can be decoded by itself; bytes
        // before the first one are dropped, and 3-byte start codes do not split.
        if (i + 4 <= p.size() && p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 0 && p[i + 3] == 1) {
            birimler.emplace_back();
        }
        if (!birimler.empty()) birimler.back().push_back(p[i]);
    }
    return birimler;
}

TEST(Openh264, ResimTamamlamayanPaketHicbirSeyVermez) {
    auto k = Kodlayici::yeni();
    const auto ilk = k.kodla(ekran_benzeri(320, 240, 0), 1000, 30, false);
    const auto birimler = nal_birimleri(ilk.veri);
    // Has to stop the test here, since the code below takes the last unit as the slice and those
    // before it as parameter sets.
    ASSERT_GE(birimler.size(), 3u);  // SPS, PPS, IDR slice
    auto c = Cozucu::yeni();
    std::optional<CozulmusKare> kare;
    for (std::size_t i = 0; i + 1 < birimler.size(); ++i) {
        EXPECT_FALSE(c.coz(birimler[i]).has_value()) << "parametre kümesi resim vermez";
    }
    kare = c.coz(birimler.back());
    // A decoder may hold a picture back until it sees that the next access unit begins. The
    // delimiter (NAL type 9) signals this without adding picture data, so either moment of
    // delivery passes.
    if (!kare)
        kare = c.coz(std::vector<std::uint8_t>{0, 0, 0, 1, 0x09, 0xF0});  // access unit delimiter
    ASSERT_TRUE(kare.has_value());
    EXPECT_EQ(kare->genislik, 320u);
}

TEST(Openh264, BozukPaketCokertmez) {
    // One decoder takes all the packets, so whatever state a bad packet leaves behind is exercised
    // by the next.
    auto c = Cozucu::yeni();
    std::mt19937 uretec(9);
    int hata = 0;
    for (int i = 0; i < 200; ++i) {
        std::vector<std::uint8_t> p(1 + uretec() % 2000);
        for (auto& b : p) b = std::uint8_t(uretec());
        // Every other packet gets a valid start code and a NAL header, to get past the search for
        // one and into the parsing. As i is even here, the types are the even numbers from 0 to
        // 30.
        if (i % 2 == 0) p.insert(p.begin(), {0, 0, 0, 1, std::uint8_t(0x60 | (i % 32))});
        // Hata is the accepted way to refuse a packet; another exception type would fail the test.
        // How many are refused is not checked, as random bytes may also be ignored quietly.
        try {
            c.coz(p);
        } catch (const Hata&) {
            ++hata;
        }
    }
    SUCCEED() << hata << " paket hata verdi";
}

}  // namespace
}  // namespace cekirdek::kodlama
