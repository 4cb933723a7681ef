/*
 * Produces synthetic screen frames and holds helpers that work on captured ones. A SentetikKaynak
 * frame is a gradient tinted by the selected display, with a white square placed by a frame
 * counter, so the picture depends only on size, selection and count. yakala_bak wraps a source's
 * yakala to lend a frame to a callback and then pass its buffer on, while kucult resizes a frame
 * through olcekleme. Pixels are four bytes in blue, green, red, alpha order.
 */
#include "cekirdek/yakalama.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <thread>

#include "cekirdek/hata.h"
#include "cekirdek/olcekleme.h"

namespace cekirdek::yakalama {
namespace {

using namespace std::chrono_literals;

// The synthetic source never waits longer than this for a "frame".
constexpr auto sentetik_en_uzun_bekleme = 5ms;
constexpr std::uint8_t kirmizi_adimi = 60;  // per display index, mod 256
// Display 0 gets 90, display 1 gets 150, display 2 gets 210, and display 3 wraps from 270 to 14.
constexpr std::uint8_t kirmizi_tabani = 90;
constexpr std::uint32_t kare_bolen = 6;     // square side = min(w, h) / 6 ...
constexpr std::uint32_t en_kucuk_kare = 8;  // ... but at least 8 px
constexpr std::uint64_t yatay_adim = 7;     // px per frame
constexpr std::uint64_t dikey_adim = 3;
constexpr std::uint32_t en_kucuk_kenar = 16;  // smallest downsized side
constexpr std::size_t bayt_piksel = 4;

void gercek_uyku(std::chrono::nanoseconds sure) {
    std::this_thread::sleep_for(sure);
}

// f32 side * factor, truncated and saturated to u32 (NaN and negatives give 0).
std::uint32_t kenar_carp(std::uint32_t kenar, float oran) {
    const float sonuc = static_cast<float>(kenar) * oran;
    // Written as a negated test because an ordered comparison with NaN is false; `sonuc <= 0`
    // would let NaN reach the cast.
    if (!(sonuc > 0.0F)) return 0;
    if (sonuc >= 4294967296.0F) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(sonuc);
}

std::uint32_t yeni_kenar(std::uint32_t kenar, float oran) {
    // Clearing the low bit makes the side even: 1366 at 0.5 gives 683, then 682. The minimum is
    // even itself, so the mask cannot push a side under 16.
    return std::max(en_kucuk_kenar, kenar_carp(kenar, oran)) & ~std::uint32_t{1};
}

}  // namespace

SentetikKaynak::SentetikKaynak(std::uint64_t ekran_sayisi, std::uint32_t genislik,
                               std::uint32_t yukseklik, Uyku uyku)
    : ekran_sayisi_(ekran_sayisi),
      genislik_(genislik),
      yukseklik_(yukseklik),
      uyku_(uyku ? std::move(uyku) : Uyku(gercek_uyku)) {}

std::optional<Ekran> SentetikKaynak::yakala(std::chrono::nanoseconds zaman_asimi) {
    const auto bekleme = std::min<std::chrono::nanoseconds>(zaman_asimi, sentetik_en_uzun_bekleme);
    if (bekleme > 0ns) uyku_(bekleme);

    const std::uint64_t w = genislik_;
    const std::uint64_t h = yukseklik_;
    Ekran ekran{std::vector<std::uint8_t>(w * h * bayt_piksel), genislik_, yukseklik_};
    const auto kirmizi = static_cast<std::uint8_t>(secili_ * kirmizi_adimi + kirmizi_tabani);

    // Blue depends on the column alone, so one row of it serves the whole frame. With zero width
    // the loop does not run and nothing is divided by zero.
    std::vector<std::uint8_t> mavi(w);
    for (std::uint64_t x = 0; x < w; ++x) mavi[x] = static_cast<std::uint8_t>(x * 255 / w);
    std::uint8_t* p = ekran.pikseller.data();
    for (std::uint64_t y = 0; y < h; ++y) {
        const auto yesil = static_cast<std::uint8_t>(y * 255 / h);
        for (std::uint64_t x = 0; x < w; ++x, p += bayt_piksel) {
            p[0] = mavi[x];
            p[1] = yesil;
            p[2] = kirmizi;
            p[3] = 0xFF;
        }
    }

    const std::uint64_t kenar =
        std::max(std::min(genislik_, yukseklik_) / kare_bolen, en_kucuk_kare);
    // Below 9 px the square no longer fits: such a source draws the gradient only.
    if (w > kenar && h > kenar) {
        const std::uint64_t n = kare_sayaci_;
        // The modulus keeps the whole square inside the row and jumps back at the end: with w 1920
        // and a 180 px square there are 1740 positions, so frame 249 lands at 1743 % 1740 = 3.
        const std::uint64_t sol = (yatay_adim * n) % (w - kenar);
        const std::uint64_t ust = (dikey_adim * n) % (h - kenar);
        for (std::uint64_t y = ust; y < ust + kenar; ++y) {
            std::memset(ekran.pikseller.data() + (y * w + sol) * bayt_piksel, 0xFF,
                        kenar * bayt_piksel);
        }
    }
    ++kare_sayaci_;
    return ekran;
}

std::vector<EkranBilgisi> SentetikKaynak::ekranlar() {
    std::vector<EkranBilgisi> liste;
    // A single display is reported as an empty list, yet sec(0) still accepts it.
    if (ekran_sayisi_ < 2) return liste;
    liste.reserve(ekran_sayisi_);
    for (std::uint64_t i = 0; i < ekran_sayisi_; ++i) {
        liste.push_back(EkranBilgisi{
            .ad = "Ekran " + std::to_string(i + 1),
            .x = static_cast<std::int32_t>(static_cast<std::uint32_t>(i * genislik_)),
            .y = 0,
            .genislik = genislik_,
            .yukseklik = yukseklik_,
            .birincil = i == 0,
        });
    }
    return liste;
}

void SentetikKaynak::sec(std::size_t indeks) {
    if (indeks >= ekran_sayisi_) throw Hata("böyle bir ekran yok");
    secili_ = indeks;
}

std::size_t SentetikKaynak::secili() const {
    return static_cast<std::size_t>(secili_);
}

Alan birlestir(const Alan& a, const Alan& b) {
    // An empty area must not take part in the min and max, or its coordinates could stretch the
    // result.
    if (a.bos_mu()) return b;
    if (b.bos_mu()) return a;
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

bool Yakalayici::yakala_bak(std::chrono::nanoseconds zaman_asimi,
                            const std::function<void(const EkranGorunumu&)>& kullan) {
    std::optional<Ekran> kare = yakala(zaman_asimi);
    if (!kare) return false;
    kullan(gorunum(*kare));
    // Comes after kullan because the move empties kare; the callback must be done with the pixels
    // when it returns.
    tampon_birak(std::move(kare->pikseller));
    return true;
}

Ekran kucult(const Ekran& ekran, float oran) {
    const std::uint32_t genislik = yeni_kenar(ekran.genislik, oran);
    const std::uint32_t yukseklik = yeni_kenar(ekran.yukseklik, oran);
    if (genislik == ekran.genislik && yukseklik == ekran.yukseklik) return ekran;

    // Bytes after the last whole pixel are ignored.
    std::vector<std::uint32_t> kelimeler(ekran.pikseller.size() / bayt_piksel);
    static_assert(std::endian::native == std::endian::little,
                  "pikseller küçük sonlu 32 bit sözcük olarak okunur");
    std::memcpy(kelimeler.data(), ekran.pikseller.data(), kelimeler.size() * bayt_piksel);
    std::vector<std::uint32_t> olcekli =
        olcekleme::olcekle(kelimeler, ekran.genislik, ekran.yukseklik, genislik, yukseklik);
    // In a little-endian word the top byte is alpha, so this makes each resized pixel opaque.
    for (auto& kelime : olcekli) kelime |= 0xFF000000U;
    Ekran sonuc{std::vector<std::uint8_t>(olcekli.size() * bayt_piksel), genislik, yukseklik};
    std::memcpy(sonuc.pikseller.data(), olcekli.data(), sonuc.pikseller.size());
    return sonuc;
}

}  // namespace cekirdek::yakalama
