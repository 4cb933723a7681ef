/*
 * Encodes BGRA screen pictures to H.264 with openh264 and decodes such packets back to RGB words.
 * A frame is checked, fitted to the encoder's size limits, converted to I420 and encoded, after
 * the encoder has been adjusted to the requested rate and size in place or rebuilt. The encoder
 * object carries state from frame to frame: current rate and size, whether its first key frame is
 * still due, and for how many more frames skipping stays off. Setup can be done ahead of the first
 * frame. The decoder takes a packet, returns at most one picture and can write into storage the
 * caller hands over.
 */
#include "cekirdek/kodlama.h"

#include <sys/mman.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "cekirdek/hata.h"
#include "cekirdek/olcekleme.h"
#include "vektorel.h"

namespace cekirdek::kodlama {
namespace {

using namespace std::chrono_literals;

// In-place rate changes are capped here; a new encoder takes its rate uncapped.
constexpr std::uint64_t yerinde_en_cok_bps = 40'000'000;
// A rate change beyond half the current rate that could not be made in place
// rebuilds the encoder, but not more often than this (each rebuild costs an IDR).
constexpr float yeniden_kurma_orani = 0.5F;
constexpr auto yeniden_kurma_araligi = 5s;
constexpr int en_kucuk_qp = 0;
constexpr int en_buyuk_qp = 51;
constexpr unsigned uzun_sureli_referans_araligi = 30;
constexpr int iz_sessiz = 0;  // openh264 trace level: nothing
constexpr std::size_t bayt_piksel = 4;
// Pictures from this many pixels on are encoded in slices, at most this many
// (no more than the processors), and from the second size on in up to twice
// as many: the slices of a changing 1080p screen differ a lot in cost, and
// smaller ones spread it better over the encoder's threads.
constexpr std::uint64_t dilimli_piksel = 1280 * 720;
constexpr unsigned en_cok_dilim = 4;
constexpr std::uint64_t cok_dilimli_piksel = 1920 * 1080;

// The processor count is held between 1 and a ceiling set by picture size. With 6 processors, 1280
// x 720 gives 4 slices and 1920 x 1080 gives 6. `hardware_concurrency` may return 0 when the count
// is unknown, which the clamp raises to 1.
unsigned dilim_sayisi(std::uint32_t genislik, std::uint32_t yukseklik) {
    const std::uint64_t piksel = std::uint64_t{genislik} * yukseklik;
    if (piksel < dilimli_piksel) return 1;
    const unsigned ust = piksel < cok_dilimli_piksel ? en_cok_dilim : 2 * en_cok_dilim;
    return std::clamp(std::thread::hardware_concurrency(), 1u, ust);
}

std::string durumlu(const std::string& mesaj, long durum) {
    return mesaj + " (durum " + std::to_string(durum) + ")";
}

SvcKodlayici gercek_kodlayici() {
    ISVCEncoder* kodlayici = nullptr;
    const int durum = WelsCreateSVCEncoder(&kodlayici);
    if (durum != 0 || kodlayici == nullptr) {
        throw Hata(durumlu("openh264 kodlayıcısı oluşturulamadı", durum));
    }
    // The deleter travels with the pointer, so replacing or dropping the encoder shuts it down and
    // then returns it to the library that allocated it.
    return SvcKodlayici(kodlayici, [](ISVCEncoder* k) {
        k->Uninitialize();
        WelsDestroySVCEncoder(k);
    });
}

std::chrono::steady_clock::time_point simdi() {
    return std::chrono::steady_clock::now();
}

// --- BGRA to I420 --------------------------------------------------------

[[gnu::always_inline]] inline std::uint32_t piksel_oku(const std::uint8_t* p) {
    std::uint32_t deger;
    // memcpy reads the word whatever the alignment of `p`, where a cast pointer would be undefined
    // behaviour.
    std::memcpy(&deger, p, sizeof deger);
    return deger;  // little-endian: blue in the low byte
}

MOVRA_VEKTOREL void parlaklik_satiri(const std::uint8_t* __restrict bgra,
                                     std::uint8_t* __restrict y, std::size_t n) {
    for (std::size_t x = 0; x < n; ++x) {
        const std::uint32_t p = piksel_oku(bgra + x * bayt_piksel);
        const std::uint32_t b = p & 0xFF;
        const std::uint32_t g = (p >> 8) & 0xFF;
        const std::uint32_t r = (p >> 16) & 0xFF;
        // The weights add up to 220, so white gives 16 + (220 * 255 >> 8) = 235 and black gives
        // 16. The sum stays within a byte without clamping.
        y[x] = static_cast<std::uint8_t>(16 + ((66 * r + 129 * g + 25 * b) >> 8));
    }
}

// One row of chroma from two rows of pixels: each sample averages a 2 x 2
// block, channel by channel, rounding half up.
MOVRA_VEKTOREL void renk_satiri(const std::uint8_t* __restrict ust,
                                const std::uint8_t* __restrict alt, std::uint8_t* __restrict u,
                                std::uint8_t* __restrict v, std::size_t n) {
    // Sample `i` covers pixel columns 2i and 2i + 1, so both rows must hold 2n pixels.
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t a = piksel_oku(ust + 2 * i * bayt_piksel);
        const std::uint32_t b = piksel_oku(ust + (2 * i + 1) * bayt_piksel);
        const std::uint32_t c = piksel_oku(alt + 2 * i * bayt_piksel);
        const std::uint32_t d = piksel_oku(alt + (2 * i + 1) * bayt_piksel);
        const auto mavi =
            static_cast<std::int32_t>(((a & 0xFF) + (b & 0xFF) + (c & 0xFF) + (d & 0xFF) + 2) >> 2);
        const auto yesil = static_cast<std::int32_t>(
            (((a >> 8) & 0xFF) + ((b >> 8) & 0xFF) + ((c >> 8) & 0xFF) + ((d >> 8) & 0xFF) + 2) >>
            2);
        const auto kirmizi =
            static_cast<std::int32_t>((((a >> 16) & 0xFF) + ((b >> 16) & 0xFF) +
                                       ((c >> 16) & 0xFF) + ((d >> 16) & 0xFF) + 2) >>
                                      2);
        // Arithmetic shifts: negative sums round toward minus infinity.
        u[i] = static_cast<std::uint8_t>(128 + ((-38 * kirmizi - 74 * yesil + 112 * mavi) >> 8));
        // The weights of each chroma sum cancel out, so any grey gives exactly 128. The extremes
        // are 112 * 255 = 28560 either way, which gives 239 and 16, so no clamping is needed here
        // either.
        v[i] = static_cast<std::uint8_t>(128 + ((112 * kirmizi - 94 * yesil - 18 * mavi) >> 8));
    }
}

// --- I420 to RGB -----------------------------------------------------------

// Sizes `v` to `n` elements. Storage it newly takes is offered to the kernel
// for huge pages before it is first written: a fresh 1080p picture is 2,000
// pages, each faulted in alone on its first write, which costs about 25 ms
// on a virtual machine with expensive faults; a huge page is one fault for
// 512 of them. Only advice: without transparent huge pages nothing changes.
template <class T>
void buyuk_boyutla(std::vector<T>& v, std::size_t n) {
    if (v.capacity() < n) {
        // A separate vector is used because growing `v` itself would copy the old elements into
        // the new storage, and so touch its pages, before the advice could be given.
        std::vector<T> yeni;
        yeni.reserve(n);
        constexpr std::uintptr_t buyuk_sayfa = std::uintptr_t{1} << 21;
        const auto bas = reinterpret_cast<std::uintptr_t>(yeni.data());
        // The start is rounded up and the end down to 2 MiB, leaving only whole huge pages inside
        // the reservation. A buffer from 3 MiB to 11 MiB is advised from 4 MiB to 10 MiB.
        const std::uintptr_t ic_bas = (bas + buyuk_sayfa - 1) & ~(buyuk_sayfa - 1);
        const std::uintptr_t ic_son = (bas + n * sizeof(T)) & ~(buyuk_sayfa - 1);
        // A small buffer may hold no aligned huge page at all, and then the subtraction below
        // would wrap around.
        if (ic_son > ic_bas) {
            // Advice only: a kernel without it leaves the pages small.
            (void)madvise(reinterpret_cast<void*>(ic_bas), ic_son - ic_bas, MADV_HUGEPAGE);
        }
        // The old elements fit in the reserved space, so this does not reallocate and the advised
        // storage stays in use.
        yeni.assign(v.begin(), v.end());
        v = std::move(yeni);
    }
    v.resize(n);
}

// The inverse of the video-range conversion above: 255 / 219 stretches luma 16..235 back to
// 0..255, and the other factors add the red, green and blue shares of the two chroma values.
constexpr float y_carpani = 1.1643835F;
constexpr float r_v = 1.5960267F;
constexpr float g_u = -0.39176223F;
constexpr float g_v = -0.81296754F;
constexpr float b_u = 2.0172319F;

[[gnu::always_inline]] inline std::uint32_t kanala(float deger) {
    // Clamping has to come before the cast, since converting a negative float to an unsigned type
    // is undefined. The fraction is cut off, not rounded.
    return static_cast<std::uint32_t>(std::min(std::max(deger, 0.0F), 255.0F));
}

[[gnu::always_inline]] inline std::uint32_t rgb_piksel(std::uint8_t y, float uf, float vf) {
    const float yf = static_cast<float>(static_cast<std::int32_t>(y) - 16) * y_carpani;
    const float r = std::fma(r_v, vf, yf);
    const float g = std::fma(g_v, vf, std::fma(g_u, uf, yf));
    const float b = std::fma(b_u, uf, yf);
    // Red lands in bits 16 to 23 and blue in the low byte; the top byte stays 0.
    return (kanala(r) << 16) | (kanala(g) << 8) | kanala(b);
}

MOVRA_VEKTOREL void rgb_satiri(const std::uint8_t* __restrict y, const std::uint8_t* __restrict u,
                               const std::uint8_t* __restrict v, std::uint32_t* __restrict cikti,
                               std::size_t n) {
    const std::size_t cift = n / 2;
    // Two neighbouring pixels share one chroma sample, so it is converted once per pair.
    for (std::size_t i = 0; i < cift; ++i) {
        const float uf = static_cast<float>(static_cast<std::int32_t>(u[i]) - 128);
        const float vf = static_cast<float>(static_cast<std::int32_t>(v[i]) - 128);
        cikti[2 * i] = rgb_piksel(y[2 * i], uf, vf);
        cikti[2 * i + 1] = rgb_piksel(y[2 * i + 1], uf, vf);
    }
    // An odd width leaves one pixel with a chroma sample to itself. For n = 5 the loop handles
    // pixels 0 to 3, and pixel 4 uses sample 2.
    if (n % 2 != 0) {
        const float uf = static_cast<float>(static_cast<std::int32_t>(u[cift]) - 128);
        const float vf = static_cast<float>(static_cast<std::int32_t>(v[cift]) - 128);
        cikti[n - 1] = rgb_piksel(y[n - 1], uf, vf);
    }
}

// Both sides must be even because chroma has half the resolution in each direction. The byte count
// must match exactly, so rows may not be padded: 1920 x 1080 needs 8,294,400 bytes.
void boyut_denetle(const yakalama::Ekran& ekran) {
    const std::uint64_t beklenen = std::uint64_t{ekran.genislik} * ekran.yukseklik * bayt_piksel;
    if (ekran.genislik == 0 || ekran.yukseklik == 0 || ekran.genislik % 2 != 0 ||
        ekran.yukseklik % 2 != 0 || ekran.pikseller.size() != beklenen) {
        throw Hata("geçersiz görüntü boyutu (" + std::to_string(ekran.genislik) + "x" +
                   std::to_string(ekran.yukseklik) + ", " + std::to_string(ekran.pikseller.size()) +
                   " bayt)");
    }
}

// The frame shrunk to `genislik` x `yukseklik`, as BGRA words (alpha 0).
std::vector<std::uint32_t> sigacak_kadar_kucult(const yakalama::Ekran& ekran,
                                                std::uint32_t genislik, std::uint32_t yukseklik) {
    std::vector<std::uint32_t> kelimeler(ekran.pikseller.size() / bayt_piksel);
    // The scaler works on 32-bit words, and copying avoids relying on the alignment of the byte
    // buffer.
    std::memcpy(kelimeler.data(), ekran.pikseller.data(), kelimeler.size() * bayt_piksel);
    return olcekleme::olcekle(kelimeler, ekran.genislik, ekran.yukseklik, genislik, yukseklik);
}

}  // namespace

// The limits apply to the long and the short side, not to width and height, so portrait pictures
// get the same room as landscape ones. A picture within both limits is returned unchanged.
std::pair<std::uint32_t, std::uint32_t> sinira_sigdir(std::uint32_t genislik,
                                                      std::uint32_t yukseklik) {
    const std::uint64_t uzun = std::max(genislik, yukseklik);
    const std::uint64_t kisa = std::min(genislik, yukseklik);
    if (uzun <= en_buyuk_uzun_kenar && kisa <= en_buyuk_kisa_kenar) return {genislik, yukseklik};
    std::uint64_t yeni_uzun = en_buyuk_uzun_kenar;
    std::uint64_t yeni_kisa = en_buyuk_kisa_kenar;
    // Whichever side limits more sets the factor; integer arithmetic keeps the
    // limiting side exact.
    if (en_buyuk_uzun_kenar * kisa <= en_buyuk_kisa_kenar * uzun) {
        yeni_kisa = kisa * en_buyuk_uzun_kenar / uzun;
    } else {
        yeni_uzun = uzun * en_buyuk_kisa_kenar / kisa;
    }
    const auto cift = [](std::uint64_t kenar) {
        // Rounds down to an even side, as I420 needs, but not below 2: an extremely narrow picture
        // would otherwise shrink to nothing.
        return static_cast<std::uint32_t>(std::max<std::uint64_t>(kenar & ~std::uint64_t{1}, 2));
    };
    if (genislik >= yukseklik) return {cift(yeni_uzun), cift(yeni_kisa)};
    return {cift(yeni_kisa), cift(yeni_uzun)};
}

void bgradan_i420ye(std::span<const std::uint8_t> bgra, std::uint32_t genislik,
                    std::uint32_t yukseklik, std::vector<std::uint8_t>& i420) {
    const std::size_t w = genislik;
    const std::size_t h = yukseklik;
    // Dividing the buffer size avoids an overflow that multiplying the sides could cause, and the
    // `max` avoids a division by zero. A buffer longer than needed is accepted.
    if (w % 2 != 0 || h % 2 != 0 || bgra.size() / bayt_piksel / std::max<std::size_t>(w, 1) < h) {
        throw Hata("geçersiz görüntü boyutu (" + std::to_string(w) + "x" + std::to_string(h) + ")");
    }
    // One byte of luma per pixel, then U and V at a quarter of that each: 1920 x 1080 takes
    // 2,073,600 + 2 * 518,400 = 3,110,400 bytes. `kodla` points the encoder at the planes using
    // this same layout.
    i420.resize(w * h * 3 / 2);
    std::uint8_t* y = i420.data();
    std::uint8_t* u = y + w * h;
    std::uint8_t* v = u + w * h / 4;
    const std::size_t satir = w * bayt_piksel;
    // Rows go in pairs because each pair yields two luma rows but a single row of U and of V.
    for (std::size_t sira = 0; sira < h; sira += 2) {
        const std::uint8_t* ust = bgra.data() + sira * satir;
        parlaklik_satiri(ust, y + sira * w, w);
        parlaklik_satiri(ust + satir, y + (sira + 1) * w, w);
        renk_satiri(ust, ust + satir, u + sira / 2 * (w / 2), v + sira / 2 * (w / 2), w / 2);
    }
}

// Source rows are reached through their strides, which may be wider than the picture, while the
// output is packed without gaps. Two luma rows share a chroma row, and the last row of an odd
// height has one to itself.
void i420den_rgbye(const I420Goruntu& g, std::vector<std::uint32_t>& rgb) {
    const std::size_t w = g.genislik;
    const std::size_t h = g.yukseklik;
    buyuk_boyutla(rgb, w * h);
    for (std::size_t sira = 0; sira < h; ++sira) {
        rgb_satiri(g.y + sira * g.y_adimi, g.u + sira / 2 * g.uv_adimi, g.v + sira / 2 * g.uv_adimi,
                   rgb.data() + sira * w, w);
    }
}

// --- Encoder ---------------------------------------------------------------

Kodlayici Kodlayici::yeni(bool kare_atlama) {
    return Kodlayici(gercek_kodlayici, simdi, kare_atlama);
}

// No encoder is created here. It is built by the first `hazirla` or `kodla` call, when a rate is
// known, and until then the null pointer marks its absence.
Kodlayici::Kodlayici(KodlayiciUretici uretici, Saat saat, bool kare_atlama)
    : uretici_(std::move(uretici)),
      saat_(std::move(saat)),
      kare_atlama_(kare_atlama),
      kodlayici_(nullptr, nullptr) {}

std::string Kodlayici::ad() {
    return "OpenH264";
}

// Tries to move the running encoder to a new rate, which costs no key frame. If an option is
// refused, `kbit_` and `fps_` keep their old values, and `yeniden_kurulmali` sees the remaining
// difference.
void Kodlayici::yerinde_degistir(std::uint32_t kbit, std::uint8_t fps) {
    const std::uint64_t bps =
        std::min<std::uint64_t>(std::min<std::uint64_t>(std::uint64_t{kbit} * 1000,
                                                        std::numeric_limits<std::uint32_t>::max()),
                                yerinde_en_cok_bps);
    SBitrateInfo hiz{SPATIAL_LAYER_0, static_cast<int>(bps)};
    // A rate of 0 frames per second is passed to the encoder as 1.
    float kare_hizi = static_cast<float>(std::max<std::uint8_t>(fps, 1));
    const auto ayarla = [&](ENCODER_OPTION secenek, void* deger) {
        return kodlayici_->SetOption(secenek, deger) == cmResultSuccess;
    };
    // The maximum must never fall below the target, so it moves first when
    // the rate goes up and last when it goes down.
    const bool tamam =
        (kbit > kbit_
             ? ayarla(ENCODER_OPTION_MAX_BITRATE, &hiz) && ayarla(ENCODER_OPTION_BITRATE, &hiz)
             : ayarla(ENCODER_OPTION_BITRATE, &hiz) && ayarla(ENCODER_OPTION_MAX_BITRATE, &hiz)) &&
        ayarla(ENCODER_OPTION_FRAME_RATE, &kare_hizi);
    if (tamam) {
        // The requested rate is stored, not the capped one. After a request for 60,000 kbit/s the
        // encoder runs at 40,000, but the same request on the next frame counts as no change.
        kbit_ = kbit;
        fps_ = fps;
    }
}

// Asked after the in-place attempt, so a difference is left only if that failed. From 8000 kbit/s
// a move to 12000 is exactly half and does not count, while 12001 does; a differing frame rate
// counts whatever its size.
bool Kodlayici::yeniden_kurulmali(std::uint32_t kbit, std::uint8_t fps) const {
    const std::uint32_t fark = kbit > kbit_ ? kbit - kbit_ : kbit_ - kbit;
    const float oran =
        static_cast<float>(fark) / static_cast<float>(std::max<std::uint32_t>(kbit_, 1));
    if (oran <= yeniden_kurma_orani && fps == fps_) return false;
    return !olusturma_ || saat_() - *olusturma_ > yeniden_kurma_araligi;
}

// Replaces the encoder and resets everything tied to the old one. The rate check and the creation
// come first, so if either throws, the current encoder and its state are untouched.
void Kodlayici::kur(std::uint32_t kbit, std::uint8_t fps) {
    // Bit rates are handed over as int: 2,147,483 kbit/s still fits, 2,147,484 does not.
    if (std::uint64_t{kbit} * 1000 > static_cast<std::uint64_t>(INT_MAX)) {
        throw Hata("bit hızı çok yüksek (" + std::to_string(kbit) + " kbit/s)");
    }
    SvcKodlayici yeni_kodlayici = uretici_();
    int iz = iz_sessiz;  // quiet from the start, before initialisation can warn
    yeni_kodlayici->SetOption(ENCODER_OPTION_TRACE_LEVEL, &iz);
    kodlayici_ = std::move(yeni_kodlayici);  // releases the old one
    kbit_ = kbit;
    fps_ = fps;
    olusturma_ = saat_();
    // Makes `boyutla` initialise the new encoder, even if the picture size has not changed.
    baslatildi_ = false;
    anahtar_bekliyor_ = true;
    borclu_kare_ = 0;
}

// Gives the full settings both for the first initialisation and for a size change, so the encoder
// does not come out of the two paths configured differently.
SEncParamExt Kodlayici::parametreler(std::uint32_t genislik, std::uint32_t yukseklik) const {
    const std::uint64_t bps = std::uint64_t{kbit_} * 1000;
    if (bps > static_cast<std::uint64_t>(INT_MAX)) {
        throw Hata("bit hızı çok yüksek (" + std::to_string(kbit_) + " kbit/s)");
    }
    SEncParamExt p{};
    // The library's defaults go in first, and the lines below override them; the other order would
    // undo the choices.
    kodlayici_->GetDefaultParams(&p);
    p.iUsageType = SCREEN_CONTENT_REAL_TIME;
    p.iPicWidth = static_cast<int>(genislik);
    p.iPicHeight = static_cast<int>(yukseklik);
    p.iTargetBitrate = static_cast<int>(bps);
    p.iRCMode = RC_BITRATE_MODE;
    p.fMaxFrameRate = static_cast<float>(fps_);
    p.iTemporalLayerNum = 1;
    p.iSpatialLayerNum = 1;
    SSpatialLayerConfig& katman = p.sSpatialLayers[0];
    katman.iVideoWidth = p.iPicWidth;
    katman.iVideoHeight = p.iPicHeight;
    katman.fFrameRate = p.fMaxFrameRate;
    katman.iSpatialBitrate = p.iTargetBitrate;
    // Maximum and target are equal, as `yerinde_degistir` also sets them.
    katman.iMaxSpatialBitrate = p.iTargetBitrate;
    // Large pictures are cut into slices that the library encodes on
    // threads of its own: one thread cannot encode a changing 1080p screen
    // within a frame interval. Small pictures stay one slice (fewer bits).
    // A size change in place restarts the library's encoder with these.
    const unsigned dilim = dilim_sayisi(genislik, yukseklik);
    katman.sSliceArgument.uiSliceMode = dilim > 1 ? SM_FIXEDSLCNUM_SLICE : SM_SINGLE_SLICE;
    katman.sSliceArgument.uiSliceNum = dilim;
    p.iComplexityMode = MEDIUM_COMPLEXITY;
    p.uiIntraPeriod = 0;  // key frames only when asked for
    p.eSpsPpsIdStrategy = CONSTANT_ID;
    // Only the starting value: `atlamayi_ayarla` switches skipping off and on again while the
    // encoder runs.
    p.bEnableFrameSkip = kare_atlama_;
    p.iMinQp = en_kucuk_qp;
    p.iMaxQp = en_buyuk_qp;
    p.bEnableLongTermReference = false;
    p.iLtrMarkPeriod = uzun_sureli_referans_araligi;
    // One thread per slice, so all the slices of a picture can be encoded at the same time.
    p.iMultipleThreadIdc = static_cast<unsigned short>(dilim);
    p.iLoopFilterDisableIdc = 0;
    p.bEnableDenoise = false;
    p.bEnableBackgroundDetection = false;
    p.bEnableAdaptiveQuant = false;
    p.bEnableSceneChangeDetect = true;
    return p;
}

// A fresh encoder is initialised, a running one is moved to the new size in place, and an
// unchanged size returns at once. Flags and size are stored only after success, so after an
// exception the next call tries again.
void Kodlayici::boyutla(std::uint32_t genislik, std::uint32_t yukseklik) {
    if (!baslatildi_) {
        const SEncParamExt p = parametreler(genislik, yukseklik);
        const int durum = kodlayici_->InitializeExt(&p);
        if (durum != cmResultSuccess) {
            throw Hata(durumlu("openh264 kodlayıcısı başlatılamadı", durum));
        }
        int iz = iz_sessiz;
        kodlayici_->SetOption(ENCODER_OPTION_TRACE_LEVEL, &iz);
        int bicim = videoFormatI420;
        const int bicim_durumu = kodlayici_->SetOption(ENCODER_OPTION_DATAFORMAT, &bicim);
        if (bicim_durumu != cmResultSuccess) {
            throw Hata(durumlu("openh264 giriş biçimi ayarlanamadı", bicim_durumu));
        }
    } else if (genislik != genislik_ || yukseklik != yukseklik_) {
        SEncParamExt p = parametreler(genislik, yukseklik);
        const int durum = kodlayici_->SetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &p);
        if (durum != cmResultSuccess) {
            throw Hata(durumlu("openh264 kodlayıcısı yeni boyuta ayarlanamadı", durum));
        }
        // Pictures of the old size cannot serve as references for the new one, so the next frame
        // has to be a key frame.
        kodlayici_->ForceIntraFrame(true);
    } else {
        return;
    }
    baslatildi_ = true;
    atlama_acik_ = kare_atlama_;  // as the parameters set it
    genislik_ = genislik;
    yukseklik_ = yukseklik;
}

// A key frame costs far more bits than the frames after it. Skipping stays off for the frame
// itself and about one second more, so the rate control cannot drop the frames that follow. At 30
// fps that is 31 frames, and a rate of 0 counts as 1.
void Kodlayici::borc_donemi_baslat() {
    borclu_kare_ = std::uint32_t{std::max<std::uint8_t>(fps_, 1)} + 1;
}

void Kodlayici::atlamayi_ayarla() {
    bool atla = kare_atlama_ && borclu_kare_ == 0;
    // The option is sent only on a change, not for each frame.
    if (atla == atlama_acik_) return;
    // A refused option leaves the library's setting, and the next frame asks again.
    if (kodlayici_->SetOption(ENCODER_OPTION_RC_FRAME_SKIP, &atla) == cmResultSuccess) {
        atlama_acik_ = atla;
    }
}

// Does the slow setup before the first frame arrives. Sizes that `kodla` would refuse with an
// exception are ignored here, and an encoder that already exists keeps its rate.
void Kodlayici::hazirla(std::uint32_t genislik, std::uint32_t yukseklik, std::uint32_t kbit,
                        std::uint8_t fps) {
    if (genislik == 0 || yukseklik == 0 || genislik % 2 != 0 || yukseklik % 2 != 0) return;
    const auto [w, h] = sinira_sigdir(genislik, yukseklik);
    if (!kodlayici_) kur(kbit, fps);
    boyutla(w, h);
    // The conversion buffer's pages too: its first frame would fault them in.
    i420_.resize(std::size_t{w} * h * 3 / 2);
}

// The order of steps matters: settle the rate, then the size, then the skipping mode, and only
// then convert and encode. Throws on a malformed picture or an encoder failure; a skipped frame is
// no error and returns with empty `veri`.
KodlanmisKare Kodlayici::kodla(const yakalama::Ekran& ekran, std::uint32_t kbit, std::uint8_t fps,
                               bool anahtar) {
    boyut_denetle(ekran);
    const auto [genislik, yukseklik] = sinira_sigdir(ekran.genislik, ekran.yukseklik);

    KodlanmisKare sonuc{{}, false, genislik, yukseklik};
    if (kodlayici_) {
        // The in-place change runs before the rebuild test, which judges what it left behind.
        if (kbit != kbit_ || fps != fps_) yerinde_degistir(kbit, fps);
        if (yeniden_kurulmali(kbit, fps)) {
            kur(kbit, fps);
        } else if (anahtar) {
            // Needed only for an encoder that is kept, since a rebuilt one starts with a key frame
            // anyway.
            kodlayici_->ForceIntraFrame(true);
        }
    } else {
        kur(kbit, fps);
    }
    // Must be worked out before `boyutla`, which overwrites the stored size.
    const bool boyut_degisti = baslatildi_ && (genislik != genislik_ || yukseklik != yukseklik_);
    boyutla(genislik, yukseklik);
    // A new encoder's first frame is a key frame unasked, also one that
    // `hazirla` made.
    sonuc.anahtar = anahtar || anahtar_bekliyor_;
    // Started before encoding so that skipping is already off for the key frame itself.
    if (sonuc.anahtar || boyut_degisti) borc_donemi_baslat();
    atlamayi_ayarla();

    if (genislik == ekran.genislik && yukseklik == ekran.yukseklik) {
        bgradan_i420ye(ekran.pikseller, genislik, yukseklik, i420_);
    } else {
        // Above the encoder's limit the frame is shrunk rather than refused,
        // so a very large display still shows.
        const auto kucuk = sigacak_kadar_kucult(ekran, genislik, yukseklik);
        bgradan_i420ye(std::span(reinterpret_cast<const std::uint8_t*>(kucuk.data()),
                                 kucuk.size() * bayt_piksel),
                       genislik, yukseklik, i420_);
    }

    const auto w = static_cast<int>(genislik);
    const auto h = static_cast<int>(yukseklik);
    SSourcePicture resim{};
    resim.iColorFormat = videoFormatI420;
    resim.iPicWidth = w;
    resim.iPicHeight = h;
    resim.iStride[0] = w;
    resim.iStride[1] = w / 2;
    resim.iStride[2] = w / 2;
    // The planes are borrowed from `i420_`, which must not be resized until EncodeFrame has
    // returned.
    resim.pData[0] = i420_.data();
    resim.pData[1] = i420_.data() + std::size_t{genislik} * yukseklik;
    resim.pData[2] = resim.pData[1] + std::size_t{genislik} * yukseklik / 4;
    resim.uiTimeStamp = 0;

    SFrameBSInfo bilgi{};
    const int durum = kodlayici_->EncodeFrame(&resim, &bilgi);
    if (durum != cmResultSuccess) throw Hata(durumlu("openh264 kodlama hatası", durum));
    // Returning here leaves `anahtar_bekliyor_` and the debt count as they were, so both wait for
    // a frame that is really produced.
    if (bilgi.eFrameType == videoFrameTypeSkip) return sonuc;
    anahtar_bekliyor_ = false;
    if (borclu_kare_ > 0) {
        --borclu_kare_;
    } else if (bilgi.eFrameType == videoFrameTypeIDR || bilgi.eFrameType == videoFrameTypeI) {
        // The encoder chose an intra picture itself (a scene change): its
        // debt is spread the same way, from the next frame on.
        borc_donemi_baslat();
        // The picture just encoded counts as the first of the period, so at 30 fps 31 becomes 30,
        // the same as after a requested key frame.
        --borclu_kare_;
    }

    for (int k = 0; k < bilgi.iLayerNum; ++k) {
        const SLayerBSInfo& katman = bilgi.sLayerInfo[k];
        // The NAL units of a layer lie one after another in its buffer, so lengths of 10, 6 and
        // 900 mean one run of 916 bytes. They are copied out because the buffer belongs to the
        // encoder.
        std::size_t uzunluk = 0;
        for (int n = 0; n < katman.iNalCount; ++n) {
            uzunluk += static_cast<std::size_t>(katman.pNalLengthInByte[n]);
        }
        sonuc.veri.insert(sonuc.veri.end(), katman.pBsBuf, katman.pBsBuf + uzunluk);
    }
    return sonuc;
}

// --- Decoder ---------------------------------------------------------------

Cozucu::Cozucu(SvcCozucu cozucu) : cozucu_(std::move(cozucu)) {}

Cozucu Cozucu::yeni() {
    ISVCDecoder* ham = nullptr;
    const long olusturma = WelsCreateDecoder(&ham);
    if (olusturma != 0 || ham == nullptr) {
        throw Hata(durumlu("openh264 çözücüsü oluşturulamadı", olusturma));
    }
    // Wrapped before initialisation, so that an exception from one of the steps below still
    // releases the decoder.
    SvcCozucu cozucu(ham, [](ISVCDecoder* c) {
        c->Uninitialize();
        WelsDestroyDecoder(c);
    });
    SDecodingParam parametre{};  // no reconstruction file, no concealment, default stream
    const long durum = cozucu->Initialize(&parametre);
    if (durum != 0) throw Hata(durumlu("openh264 çözücüsü başlatılamadı", durum));
    // All three are set to 0: no trace output, no extra decoding threads and no concealment, so a
    // damaged stream shows up as an error and not as a patched picture.
    for (const DECODER_OPTION secenek : {DECODER_OPTION_TRACE_LEVEL, DECODER_OPTION_NUM_OF_THREADS,
                                         DECODER_OPTION_ERROR_CON_IDC}) {
        int sifir = 0;
        const long ayar = cozucu->SetOption(secenek, &sifir);
        if (ayar != 0) throw Hata(durumlu("openh264 çözücüsü ayarlanamadı", ayar));
    }
    return Cozucu(std::move(cozucu));
}

// For callers that keep no buffer; each picture then gets new storage.
std::optional<CozulmusKare> Cozucu::coz(std::span<const std::uint8_t> paket) {
    std::vector<std::uint32_t> tampon;
    return coz(paket, tampon);
}

// Returns nothing when the packet completes no picture. `hedef` is moved into the result only once
// a valid picture exists, and is left alone before that. A caller that passes the previous
// picture's pixels back in reuses their storage.
std::optional<CozulmusKare> Cozucu::coz(std::span<const std::uint8_t> paket,
                                        std::vector<std::uint32_t>& hedef) {
    if (paket.size() > static_cast<std::size_t>(INT_MAX)) throw Hata("H.264 paketi çok büyük");
    unsigned char* duzlemler[3] = {nullptr, nullptr, nullptr};
    SBufferInfo bilgi{};
    const DECODING_STATE durum = cozucu_->DecodeFrameNoDelay(
        paket.data(), static_cast<int>(paket.size()), duzlemler, &bilgi);
    if (durum != dsErrorFree) throw Hata(durumlu("H.264 çözülemedi", durum));
    if (bilgi.iBufferStatus != 1) {
        // The decoder may hold a finished picture back for output ordering. Flushing hands it out
        // now, where it would otherwise appear only with a later packet.
        int kalan = 0;
        cozucu_->GetOption(DECODER_OPTION_NUM_OF_FRAMES_REMAINING_IN_BUFFER, &kalan);
        if (kalan <= 0) return std::nullopt;
        bilgi = SBufferInfo{};
        cozucu_->FlushFrame(duzlemler, &bilgi);
        if (bilgi.iBufferStatus != 1) return std::nullopt;
    }
    const SSysMEMBuffer& tampon = bilgi.UsrData.sSystemBuffer;
    // Checked before the planes are read, because the conversion trusts these strides. The chroma
    // width rounds up: a picture 5 pixels wide needs 3 samples per row.
    if (tampon.iWidth <= 0 || tampon.iHeight <= 0 || tampon.iStride[0] < tampon.iWidth ||
        tampon.iStride[1] < (tampon.iWidth + 1) / 2 || duzlemler[0] == nullptr ||
        duzlemler[1] == nullptr || duzlemler[2] == nullptr) {
        throw Hata("H.264 çözücüsü geçersiz bir resim verdi");
    }
    CozulmusKare kare;
    kare.pikseller = std::move(hedef);
    kare.genislik = static_cast<std::uint32_t>(tampon.iWidth);
    kare.yukseklik = static_cast<std::uint32_t>(tampon.iHeight);
    // The planes still belong to the decoder and may be overwritten by its next call, so they are
    // converted before returning.
    i420den_rgbye(
        I420Goruntu{duzlemler[0], duzlemler[1], duzlemler[2],
                    static_cast<std::size_t>(tampon.iStride[0]),
                    static_cast<std::size_t>(tampon.iStride[1]), kare.genislik, kare.yukseklik},
        kare.pikseller);
    return kare;
}

// Looks for an IDR slice by scanning for start codes, 00 00 01 or 00 00 00 01, and testing the low
// five bits of the byte after each. 0x65 & 0x1F is 5, an IDR slice; 0x67 gives 7, a parameter set,
// and the scan goes on to the units behind it.
bool anahtar_kare_mi(std::span<const std::uint8_t> paket) {
    constexpr std::uint8_t nal_turu_maskesi = 0x1F;
    constexpr std::uint8_t idr_dilimi = 5;
    if (paket.size() < 4) return false;
    for (std::size_t i = 0; i + 4 <= paket.size(); ++i) {
        std::size_t baslangic = 0;
        if (paket[i] == 0 && paket[i + 1] == 0 && paket[i + 2] == 1) {
            baslangic = 3;
        } else if (paket[i] == 0 && paket[i + 1] == 0 && paket[i + 2] == 0 && paket[i + 3] == 1) {
            baslangic = 4;
        } else {
            continue;
        }
        // A start code may end the packet, leaving no header byte to read.
        if (i + baslangic < paket.size() &&
            (paket[i + baslangic] & nal_turu_maskesi) == idr_dilimi) {
            return true;
        }
    }
    return false;
}

}  // namespace cekirdek::kodlama
