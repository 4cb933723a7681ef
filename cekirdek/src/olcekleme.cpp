/*
 * Resizes 32-bit pixel images in two passes: rows are resampled to the target width into an
 * intermediate buffer, then that buffer's columns to the target height. Eksen::yeni works out
 * which source indices count for each destination index and with what integer weights; duzle
 * flattens that into a DuzTablo, and yatay_satir and dikey_satir pick a loop by its tap count.
 * Olcekleyici scales whole images on the shared worker pool and keeps its intermediate buffer
 * between calls. BolgeTablosu builds the tables once, and its bant computes a rectangle of the
 * target on the calling thread.
 */
#include "cekirdek/olcekleme.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>

#include "cekirdek/hata.h"
#include "cekirdek/is_havuzu.h"
#include "vektorel.h"

namespace cekirdek::olcekleme {

// An axis table flattened for the inner loops: every entry has the same number
// of taps (the longest entry's); padding taps read a valid index with weight
// 0. Stored tap-major, so that consecutive destinations are consecutive.
struct ic::DuzTablo {
    std::size_t dokunus = 0;
    std::size_t uzunluk = 0;
    std::vector<std::int32_t> indeks;    // [k * uzunluk + i]
    std::vector<std::uint32_t> agirlik;  // [k * uzunluk + i]
    // Every entry reads `dokunus` consecutive source indices from indeks[i]
    // (entries near the end are shifted left, their weights padded with 0),
    // so the taps of one destination can be fetched in one wide load.
    bool pencereli = false;
};

namespace {

using ic::DuzTablo;

constexpr std::size_t en_cok_is_parcacigi = 8;
// Fewer rows per chunk would cost more in hand-off than they save.
constexpr std::size_t en_az_parca_satiri = 16;
// kanal shifts by this many bits to undo the weight scale, so agirlik_birimi has to be 1 <<
// agirlik_bitleri; change the two together.
constexpr unsigned agirlik_bitleri = 14;
// Half a weight unit, put into every sum at the start so that the final shift rounds to nearest: a
// weighted mean of 100.6 comes out as 101, not 100.
constexpr std::uint32_t yuvarlama = agirlik_birimi / 2;
// Output pixels per block in the loops for tables with many taps.
constexpr std::size_t blok = 64;

// `pencere_iste` asks for a windowed table (2 or 4 taps) when the longest
// entry has 2 to 4 taps and the source is at least as long as the window.
DuzTablo duzle(const Eksen& eksen, std::size_t kaynak_uzunluk, bool pencere_iste = false) {
    DuzTablo tablo;
    tablo.uzunluk = eksen.girisler.size();
    for (const auto& giris : eksen.girisler) {
        tablo.dokunus = std::max(tablo.dokunus, giris.agirliklar.size());
    }
    // Three taps also get a window of 4, the spare one weighted 0. Tables with fewer than two taps
    // get 4 here too, but the next condition turns them away.
    const std::size_t pencere = tablo.dokunus == 2 ? 2 : tablo.dokunus <= 4 ? 4 : 0;
    if (pencere_iste && tablo.dokunus >= 2 && pencere != 0 && pencere <= kaynak_uzunluk) {
        tablo.dokunus = pencere;
        tablo.pencereli = true;
    }
    tablo.indeks.assign(tablo.dokunus * tablo.uzunluk, 0);
    tablo.agirlik.assign(tablo.dokunus * tablo.uzunluk, 0);
    // Needs a source of at least one element, or this wraps. Eksen::yeni has already refused an
    // empty source for a non-empty target.
    const std::size_t son_indeks = kaynak_uzunluk - 1;
    for (std::size_t i = 0; i < tablo.uzunluk; ++i) {
        const auto& giris = eksen.girisler[i];
        // A windowed entry starts early enough for the window to end in the
        // source; its own weights move right by as much.
        const std::size_t ilk =
            tablo.pencereli ? std::min(giris.ilk, kaynak_uzunluk - tablo.dokunus) : giris.ilk;
        // With 10 source pixels and a window of 4, an entry for 7, 8 and 9 starts at min(7, 6) =
        // 6. kayma is then 1, so tap 0 gets weight 0 and the three weights go to taps 1 to 3.
        // Without a window kayma is 0.
        const std::size_t kayma = giris.ilk - ilk;
        for (std::size_t k = 0; k < tablo.dokunus; ++k) {
            const std::size_t yer = k * tablo.uzunluk + i;
            // The cap matters for unwindowed tables, where padding taps of entries near the end
            // would otherwise point past the source.
            tablo.indeks[yer] = static_cast<std::int32_t>(std::min(ilk + k, son_indeks));
            if (k >= kayma && k - kayma < giris.agirliklar.size()) {
                tablo.agirlik[yer] = giris.agirliklar[k - kayma];
            }
        }
    }
    return tablo;
}

// Brings one channel sum back to 0..255. The cap keeps a channel from spilling into its
// neighbour's bits in paketle.
[[gnu::always_inline]] inline std::uint32_t kanal(std::uint32_t toplam) {
    return std::min<std::uint32_t>(toplam >> agirlik_bitleri, 0xFF);
}

// Puts b in bits 0 to 7, g in 8 to 15 and r in 16 to 23. The top byte is always 0, so whatever the
// source pixels held there does not survive scaling.
[[gnu::always_inline]] inline std::uint32_t paketle(std::uint32_t b, std::uint32_t g,
                                                    std::uint32_t r) {
    return kanal(b) | (kanal(g) << 8) | (kanal(r) << 16);
}

// One row of the horizontal pass with T taps per destination pixel.
template <std::size_t T>
[[gnu::always_inline]] inline void yatay_sabit(const std::uint32_t* __restrict satir,
                                               std::uint32_t* __restrict cikti,
                                               const std::int32_t* __restrict indeks,
                                               const std::uint32_t* __restrict agirlik,
                                               std::size_t n, std::size_t adim) {
    // adim is the table's full length, not n, because the taps of a column lie that far apart even
    // when only some columns are wanted. Sums fit easily in 32 bits: with weights adding up to 1
    // << 14, the largest is 255 * 16384 + 8192 = 4186112.
    for (std::size_t x = 0; x < n; ++x) {
        std::uint32_t b = yuvarlama;
        std::uint32_t g = yuvarlama;
        std::uint32_t r = yuvarlama;
        for (std::size_t k = 0; k < T; ++k) {
            const std::uint32_t p = satir[indeks[k * adim + x]];
            const std::uint32_t w = agirlik[k * adim + x];
            b += (p & 0xFF) * w;
            g += ((p >> 8) & 0xFF) * w;
            r += ((p >> 16) & 0xFF) * w;
        }
        cikti[x] = paketle(b, g, r);
    }
}

MOVRA_VEKTOREL void yatay_1(const std::uint32_t* __restrict satir, std::uint32_t* __restrict cikti,
                            const std::int32_t* __restrict indeks,
                            const std::uint32_t* __restrict agirlik, std::size_t n,
                            std::size_t adim) {
    yatay_sabit<1>(satir, cikti, indeks, agirlik, n, adim);
}
MOVRA_VEKTOREL void yatay_2(const std::uint32_t* __restrict satir, std::uint32_t* __restrict cikti,
                            const std::int32_t* __restrict indeks,
                            const std::uint32_t* __restrict agirlik, std::size_t n,
                            std::size_t adim) {
    yatay_sabit<2>(satir, cikti, indeks, agirlik, n, adim);
}
MOVRA_VEKTOREL void yatay_3(const std::uint32_t* __restrict satir, std::uint32_t* __restrict cikti,
                            const std::int32_t* __restrict indeks,
                            const std::uint32_t* __restrict agirlik, std::size_t n,
                            std::size_t adim) {
    yatay_sabit<3>(satir, cikti, indeks, agirlik, n, adim);
}
MOVRA_VEKTOREL void yatay_4(const std::uint32_t* __restrict satir, std::uint32_t* __restrict cikti,
                            const std::int32_t* __restrict indeks,
                            const std::uint32_t* __restrict agirlik, std::size_t n,
                            std::size_t adim) {
    yatay_sabit<4>(satir, cikti, indeks, agirlik, n, adim);
}

// Any number of taps: sums kept per block of destination pixels, tap by tap.
MOVRA_VEKTOREL void yatay_genel(const std::uint32_t* __restrict satir,
                                std::uint32_t* __restrict cikti,
                                const std::int32_t* __restrict indeks,
                                const std::uint32_t* __restrict agirlik, std::size_t n,
                                std::size_t adim, std::size_t dokunus) {
    // A row of 150 pixels runs as blocks of 64, 64 and 22. Keeping the sums in small local arrays
    // lets the pixel loop be the inner one, with one tap's indices and weights read in sequence.
    for (std::size_t x0 = 0; x0 < n; x0 += blok) {
        const std::size_t m = std::min(blok, n - x0);
        std::uint32_t b[blok];
        std::uint32_t g[blok];
        std::uint32_t r[blok];
        for (std::size_t j = 0; j < blok; ++j) b[j] = g[j] = r[j] = yuvarlama;
        for (std::size_t k = 0; k < dokunus; ++k) {
            const std::int32_t* __restrict ik = indeks + k * adim + x0;
            const std::uint32_t* __restrict wk = agirlik + k * adim + x0;
            for (std::size_t j = 0; j < m; ++j) {
                const std::uint32_t p = satir[ik[j]];
                b[j] += (p & 0xFF) * wk[j];
                g[j] += ((p >> 8) & 0xFF) * wk[j];
                r[j] += ((p >> 16) & 0xFF) * wk[j];
            }
        }
        for (std::size_t j = 0; j < m; ++j) cikti[x0 + j] = paketle(b[j], g[j], r[j]);
    }
}

// Windowed rows: the 2 or 4 taps of a destination pixel are consecutive
// source pixels, read with one or two 64-bit loads instead of one load each.
[[gnu::always_inline]] inline void ikili_oku(const std::uint32_t* p, std::uint32_t& a,
                                             std::uint32_t& b) {
    // memcpy permits a load at any pixel address, without the alignment a uint64_t pointer needs.
    // Both p[0] and p[1] must be inside the row.
    std::uint64_t ikili;
    std::memcpy(&ikili, p, sizeof ikili);
    a = static_cast<std::uint32_t>(ikili);  // little-endian: the first pixel
    b = static_cast<std::uint32_t>(ikili >> 32);
}

// ilk is the tap-0 part of the index table; tap 1 is implied as the next pixel. That holds only
// for tables with pencereli set, where duzle also keeps the pair within the source row.
MOVRA_VEKTOREL void yatay_pencere2(const std::uint32_t* __restrict satir,
                                   std::uint32_t* __restrict cikti,
                                   const std::int32_t* __restrict ilk,
                                   const std::uint32_t* __restrict agirlik, std::size_t n,
                                   std::size_t adim) {
    for (std::size_t x = 0; x < n; ++x) {
        std::uint32_t p0;
        std::uint32_t p1;
        ikili_oku(satir + ilk[x], p0, p1);
        const std::uint32_t w0 = agirlik[x];
        const std::uint32_t w1 = agirlik[adim + x];
        const std::uint32_t b = yuvarlama + (p0 & 0xFF) * w0 + (p1 & 0xFF) * w1;
        const std::uint32_t g = yuvarlama + ((p0 >> 8) & 0xFF) * w0 + ((p1 >> 8) & 0xFF) * w1;
        const std::uint32_t r = yuvarlama + ((p0 >> 16) & 0xFF) * w0 + ((p1 >> 16) & 0xFF) * w1;
        cikti[x] = paketle(b, g, r);
    }
}

MOVRA_VEKTOREL void yatay_pencere4(const std::uint32_t* __restrict satir,
                                   std::uint32_t* __restrict cikti,
                                   const std::int32_t* __restrict ilk,
                                   const std::uint32_t* __restrict agirlik, std::size_t n,
                                   std::size_t adim) {
    for (std::size_t x = 0; x < n; ++x) {
        std::uint32_t p[4];
        ikili_oku(satir + ilk[x], p[0], p[1]);
        ikili_oku(satir + ilk[x] + 2, p[2], p[3]);
        std::uint32_t b = yuvarlama;
        std::uint32_t g = yuvarlama;
        std::uint32_t r = yuvarlama;
        for (std::size_t k = 0; k < 4; ++k) {
            const std::uint32_t w = agirlik[k * adim + x];
            b += (p[k] & 0xFF) * w;
            g += ((p[k] >> 8) & 0xFF) * w;
            r += ((p[k] >> 16) & 0xFF) * w;
        }
        cikti[x] = paketle(b, g, r);
    }
}

// Destination columns [i0, i1) of one row of the horizontal pass.
void yatay_satir(const std::uint32_t* satir, std::uint32_t* cikti, const DuzTablo& t,
                 std::size_t i0, std::size_t i1) {
    // Moving both tables on by i0 makes entry 0 describe column i0, so cikti is filled from its
    // start: columns [100, 140) land in cikti[0] to cikti[39]. satir stays at the start of the
    // whole source row, since the indices are absolute.
    const std::int32_t* indeks = t.indeks.data() + i0;
    const std::uint32_t* agirlik = t.agirlik.data() + i0;
    const std::size_t n = i1 - i0;
    const std::size_t adim = t.uzunluk;
    if (t.pencereli && t.dokunus == 2)
        return yatay_pencere2(satir, cikti, indeks, agirlik, n, adim);
    if (t.pencereli && t.dokunus == 4)
        return yatay_pencere4(satir, cikti, indeks, agirlik, n, adim);
    switch (t.dokunus) {
        case 1:
            return yatay_1(satir, cikti, indeks, agirlik, n, adim);
        case 2:
            return yatay_2(satir, cikti, indeks, agirlik, n, adim);
        case 3:
            return yatay_3(satir, cikti, indeks, agirlik, n, adim);
        case 4:
            return yatay_4(satir, cikti, indeks, agirlik, n, adim);
        default:
            return yatay_genel(satir, cikti, indeks, agirlik, n, adim, t.dokunus);
    }
}

void yatay_satir(const std::uint32_t* satir, std::uint32_t* cikti, const DuzTablo& t) {
    yatay_satir(satir, cikti, t, 0, t.uzunluk);
}

// One destination row of the vertical pass: T source rows, one weight each.
template <std::size_t T>
[[gnu::always_inline]] inline void dikey_sabit(const std::uint32_t* const* satirlar,
                                               const std::uint32_t* agirlik,
                                               std::uint32_t* __restrict cikti, std::size_t n) {
    // Slots beyond T fall back to row 0 so that no element past T is read from satirlar; the if
    // constexpr blocks below drop their arithmetic.
    const std::uint32_t* __restrict s0 = satirlar[0];
    const std::uint32_t* __restrict s1 = satirlar[T > 1 ? 1 : 0];
    const std::uint32_t* __restrict s2 = satirlar[T > 2 ? 2 : 0];
    const std::uint32_t* __restrict s3 = satirlar[T > 3 ? 3 : 0];
    const std::uint32_t w0 = agirlik[0];
    const std::uint32_t w1 = T > 1 ? agirlik[1] : 0;
    const std::uint32_t w2 = T > 2 ? agirlik[2] : 0;
    const std::uint32_t w3 = T > 3 ? agirlik[3] : 0;
    for (std::size_t x = 0; x < n; ++x) {
        std::uint32_t p = s0[x];
        std::uint32_t b = yuvarlama + (p & 0xFF) * w0;
        std::uint32_t g = yuvarlama + ((p >> 8) & 0xFF) * w0;
        std::uint32_t r = yuvarlama + ((p >> 16) & 0xFF) * w0;
        if constexpr (T > 1) {
            p = s1[x];
            b += (p & 0xFF) * w1;
            g += ((p >> 8) & 0xFF) * w1;
            r += ((p >> 16) & 0xFF) * w1;
        }
        if constexpr (T > 2) {
            p = s2[x];
            b += (p & 0xFF) * w2;
            g += ((p >> 8) & 0xFF) * w2;
            r += ((p >> 16) & 0xFF) * w2;
        }
        if constexpr (T > 3) {
            p = s3[x];
            b += (p & 0xFF) * w3;
            g += ((p >> 8) & 0xFF) * w3;
            r += ((p >> 16) & 0xFF) * w3;
        }
        cikti[x] = paketle(b, g, r);
    }
}

MOVRA_VEKTOREL void dikey_1(const std::uint32_t* const* satirlar, const std::uint32_t* agirlik,
                            std::uint32_t* __restrict cikti, std::size_t n) {
    dikey_sabit<1>(satirlar, agirlik, cikti, n);
}
MOVRA_VEKTOREL void dikey_2(const std::uint32_t* const* satirlar, const std::uint32_t* agirlik,
                            std::uint32_t* __restrict cikti, std::size_t n) {
    dikey_sabit<2>(satirlar, agirlik, cikti, n);
}
MOVRA_VEKTOREL void dikey_3(const std::uint32_t* const* satirlar, const std::uint32_t* agirlik,
                            std::uint32_t* __restrict cikti, std::size_t n) {
    dikey_sabit<3>(satirlar, agirlik, cikti, n);
}
MOVRA_VEKTOREL void dikey_4(const std::uint32_t* const* satirlar, const std::uint32_t* agirlik,
                            std::uint32_t* __restrict cikti, std::size_t n) {
    dikey_sabit<4>(satirlar, agirlik, cikti, n);
}

MOVRA_VEKTOREL void dikey_genel(const std::uint32_t* const* satirlar, const std::uint32_t* agirlik,
                                std::uint32_t* __restrict cikti, std::size_t n,
                                std::size_t dokunus) {
    for (std::size_t x0 = 0; x0 < n; x0 += blok) {
        const std::size_t m = std::min(blok, n - x0);
        std::uint32_t b[blok];
        std::uint32_t g[blok];
        std::uint32_t r[blok];
        for (std::size_t j = 0; j < blok; ++j) b[j] = g[j] = r[j] = yuvarlama;
        for (std::size_t k = 0; k < dokunus; ++k) {
            const std::uint32_t* __restrict s = satirlar[k] + x0;
            const std::uint32_t w = agirlik[k];
            for (std::size_t j = 0; j < m; ++j) {
                const std::uint32_t p = s[j];
                b[j] += (p & 0xFF) * w;
                g[j] += ((p >> 8) & 0xFF) * w;
                r[j] += ((p >> 16) & 0xFF) * w;
            }
        }
        for (std::size_t j = 0; j < m; ++j) cikti[x0 + j] = paketle(b[j], g[j], r[j]);
    }
}

// Destination row y of the vertical pass over `ara` (rows of `genislik`,
// the first of them source row `ilk_satir`).
void dikey_satir(const std::uint32_t* ara, std::size_t genislik, std::size_t ilk_satir,
                 std::size_t y, const DuzTablo& t, std::uint32_t* cikti,
                 std::vector<const std::uint32_t*>& satirlar,
                 std::vector<std::uint32_t>& agirliklar) {
    for (std::size_t k = 0; k < t.dokunus; ++k) {
        const std::size_t yer = k * t.uzunluk + y;
        // Table indices count from the top of the source, while ara may begin lower down; each
        // index must be at least ilk_satir or the subtraction wraps. Whole-image scaling passes 0,
        // bant the first row it resampled.
        satirlar[k] = ara + (static_cast<std::size_t>(t.indeks[yer]) - ilk_satir) * genislik;
        agirliklar[k] = t.agirlik[yer];
    }
    switch (t.dokunus) {
        case 1:
            return dikey_1(satirlar.data(), agirliklar.data(), cikti, genislik);
        case 2:
            return dikey_2(satirlar.data(), agirliklar.data(), cikti, genislik);
        case 3:
            return dikey_3(satirlar.data(), agirliklar.data(), cikti, genislik);
        case 4:
            return dikey_4(satirlar.data(), agirliklar.data(), cikti, genislik);
        default:
            return dikey_genel(satirlar.data(), agirliklar.data(), cikti, genislik, t.dokunus);
    }
}

std::size_t varsayilan_is_parcacigi() {
    const unsigned islemci = std::thread::hardware_concurrency();
    return islemci == 0 ? 1 : std::min<std::size_t>(islemci, en_cok_is_parcacigi);
}

// Rows per chunk of a pass: max(ceil(rows / 4T), 16). Several chunks per
// thread: a worker that loses its processor holds up one small chunk while
// the others take the rest.
std::size_t parca_boyu(std::size_t satir_sayisi, std::size_t is_parcacigi) {
    const std::size_t parcalar = is_parcacigi * is_havuzu::parca_carpani;
    // For 1080 rows and 8 threads with 4 chunks each, 1080 / 32 rounds up to 34 rows per chunk.
    // parca_sayisi then gives 32 chunks, the last one holding the remaining 26 rows. For 100 rows
    // the minimum of 16 applies.
    return std::max((satir_sayisi + parcalar - 1) / parcalar, en_az_parca_satiri);
}

std::size_t parca_sayisi(std::size_t satir_sayisi, std::size_t parca) {
    return (satir_sayisi + parca - 1) / parca;
}

// Runs two passes, each cut into chunks of whole rows, on the shared
// workers; the second pass starts once the whole first pass is done.
template <class Birinci, class Ikinci>
void iki_gecis(std::size_t birinci_satir, std::size_t ikinci_satir, std::size_t is_parcacigi,
               const Birinci& birinci, const Ikinci& ikinci) {
    const std::size_t parca1 = parca_boyu(birinci_satir, is_parcacigi);
    const std::size_t parca2 = parca_boyu(ikinci_satir, is_parcacigi);
    is_havuzu::Havuz& havuz = is_havuzu::Havuz::ortak();
    havuz.calistir(parca_sayisi(birinci_satir, parca1), is_parcacigi,
                   [&](std::size_t i, std::size_t) {
                       // The chunk index alone fixes which rows are handled, so chunks cover
                       // separate ranges and may run in any order. The min trims the last chunk.
                       const std::size_t bas = i * parca1;
                       birinci(bas, std::min(bas + parca1, birinci_satir));
                   });
    // The calistir call above must not return before its last chunk is done, as these rows read
    // what any chunk of the first pass may have written.
    havuz.calistir(parca_sayisi(ikinci_satir, parca2), is_parcacigi,
                   [&](std::size_t i, std::size_t) {
                       const std::size_t bas = i * parca2;
                       ikinci(bas, std::min(bas + parca2, ikinci_satir));
                   });
}

// a * b, or nothing when it overflows.
bool carp(std::size_t a, std::size_t b, std::size_t& sonuc) {
    return !__builtin_mul_overflow(a, b, &sonuc);
}

// Linear interpolation between the two source pixels around the destination pixel's centre. With
// oran 0.5 and n = 4, i = 1 maps to 0.5 * 1.5 - 0.5 = 0.25, giving pixel 0 three quarters of
// agirlik_birimi and pixel 1 a quarter.
Eksen::Giris dogrusal_giris(double oran, std::size_t i, std::size_t n) {
    const double son = static_cast<double>(n - 1);
    // Centres that fall outside are held at the edge pixels: with the same numbers, i = 0 gives
    // -0.25, raised to 0, and i = 7 gives 3.25, lowered to 3.
    const double x = std::clamp(oran * (static_cast<double>(i) + 0.5) - 0.5, 0.0, son);
    const auto x0 = static_cast<std::size_t>(std::floor(x));
    const std::size_t x1 = std::min(x0 + 1, n - 1);
    if (x1 == x0) return {x0, {agirlik_birimi}};
    // std::round rounds halves away from zero.
    const auto w = static_cast<std::uint32_t>(
        std::round((x - static_cast<double>(x0)) * static_cast<double>(agirlik_birimi)));
    // A second tap of weight 0 would change nothing but could widen the whole table, as duzle
    // sizes it by the longest entry. An unscaled axis thus ends up with one tap per pixel.
    if (w == 0) return {x0, {agirlik_birimi}};
    return {x0, {agirlik_birimi - w, w}};
}

// Area average: each source pixel weighs as much as the part of it that lies in [i * oran, (i + 1)
// * oran). With oran 2.5 and n = 5, i = 1 covers 2.5 to 5, that is half of pixel 2 and all of 3
// and 4, so the shares are 0.2, 0.4 and 0.4.
Eksen::Giris kutu_giris(double oran, std::size_t i, std::size_t n) {
    const double uzunluk = static_cast<double>(n);
    const double bas = static_cast<double>(i) * oran;
    const double son = std::min(static_cast<double>(i + 1) * oran, uzunluk);
    // Floating-point error can push the bounds to or past the end of the source; these limits keep
    // ilk a valid index and the range at least one pixel long.
    const auto ilk = std::min(static_cast<std::size_t>(std::floor(bas)), n - 1);
    const auto bitis =
        std::clamp(static_cast<std::size_t>(std::ceil(son)), ilk + 1, n);  // exclusive
    std::vector<double> kapsam(bitis - ilk);
    double toplam = 0.0;
    for (std::size_t k = ilk; k < bitis; ++k) {
        const double c = std::max(
            0.0, std::min(static_cast<double>(k + 1), son) - std::max(static_cast<double>(k), bas));
        kapsam[k - ilk] = c;
        toplam += c;
    }
    // If rounding leaves no overlap, a single pixel with full weight avoids a division by zero.
    if (!(toplam > 0.0)) return {ilk, {agirlik_birimi}};
    Eksen::Giris giris{ilk, std::vector<std::uint32_t>(kapsam.size())};
    std::int64_t agirlik_toplami = 0;
    std::size_t en_buyuk = 0;
    for (std::size_t k = 0; k < kapsam.size(); ++k) {
        const auto w = static_cast<std::uint32_t>(
            std::round(kapsam[k] / toplam * static_cast<double>(agirlik_birimi)));
        giris.agirliklar[k] = w;
        agirlik_toplami += w;
        // Among equally large weights the last one takes the remainder.
        if (w >= giris.agirliklar[en_buyuk]) en_buyuk = k;
    }
    // The rounded weights may miss the unit by a little, which would shift the brightness of flat
    // areas. With a unit of 16384, shares 0.2, 0.4 and 0.4 round to 3277, 6554 and 6554, one too
    // many; fark is -1 and the last weight becomes 6553.
    const std::int64_t fark = static_cast<std::int64_t>(agirlik_birimi) - agirlik_toplami;
    giris.agirliklar[en_buyuk] =
        static_cast<std::uint32_t>(static_cast<std::int64_t>(giris.agirliklar[en_buyuk]) + fark);
    return giris;
}

}  // namespace

// oran is source length over target length. Up to 1 the axis is enlarged or kept and each entry
// has one or two taps; above 1 it shrinks and the taps follow the covered pixels. An empty target
// gives an empty table before any other check, so it does not throw even with an empty source.
Eksen Eksen::yeni(double oran, std::size_t kaynak_uzunluk, std::size_t hedef_uzunluk) {
    Eksen eksen;
    if (hedef_uzunluk == 0) return eksen;
    if (kaynak_uzunluk == 0) throw Hata("ölçekleme kaynağı boş");
    // Written as a negation so that NaN is refused too.
    if (!(oran > 0.0) || !std::isfinite(oran)) throw Hata("geçersiz ölçekleme oranı");
    eksen.girisler.reserve(hedef_uzunluk);
    for (std::size_t i = 0; i < hedef_uzunluk; ++i) {
        eksen.girisler.push_back(oran <= 1.0 ? dogrusal_giris(oran, i, kaynak_uzunluk)
                                             : kutu_giris(oran, i, kaynak_uzunluk));
    }
    return eksen;
}

std::vector<std::uint32_t> olcekle(std::span<const std::uint32_t> pikseller,
                                   std::size_t kaynak_genislik, std::size_t kaynak_yukseklik,
                                   std::size_t hedef_genislik, std::size_t hedef_yukseklik) {
    return olcekle(pikseller, kaynak_genislik, kaynak_yukseklik, hedef_genislik, hedef_yukseklik,
                   varsayilan_is_parcacigi());
}

std::vector<std::uint32_t> olcekle(std::span<const std::uint32_t> pikseller,
                                   std::size_t kaynak_genislik, std::size_t kaynak_yukseklik,
                                   std::size_t hedef_genislik, std::size_t hedef_yukseklik,
                                   std::size_t is_parcacigi_sayisi) {
    std::vector<std::uint32_t> sonuc;
    Olcekleyici().olcekle(pikseller, kaynak_genislik, kaynak_yukseklik, hedef_genislik,
                          hedef_yukseklik, sonuc, is_parcacigi_sayisi);
    return sonuc;
}

void Olcekleyici::olcekle(std::span<const std::uint32_t> pikseller, std::size_t kaynak_genislik,
                          std::size_t kaynak_yukseklik, std::size_t hedef_genislik,
                          std::size_t hedef_yukseklik, std::vector<std::uint32_t>& hedef) {
    olcekle(pikseller, kaynak_genislik, kaynak_yukseklik, hedef_genislik, hedef_yukseklik, hedef,
            varsayilan_is_parcacigi());
}

// Leaves hedef with exactly the target area. ara_ is a member, so one Olcekleyici must not run two
// calls at once. pikseller must not view hedef's own storage, which assign or resize may replace.
void Olcekleyici::olcekle(std::span<const std::uint32_t> pikseller, std::size_t kaynak_genislik,
                          std::size_t kaynak_yukseklik, std::size_t hedef_genislik,
                          std::size_t hedef_yukseklik, std::vector<std::uint32_t>& hedef,
                          std::size_t is_parcacigi_sayisi) {
    std::size_t hedef_alani = 0;
    if (!carp(hedef_genislik, hedef_yukseklik, hedef_alani)) {
        throw Hata("hedef görüntü çok büyük");
    }
    std::size_t kaynak_alani = 0;
    const bool kaynak_gecerli = carp(kaynak_genislik, kaynak_yukseklik, kaynak_alani) &&
                                kaynak_alani != 0 && pikseller.size() >= kaynak_alani;
    if (hedef_alani == 0 || !kaynak_gecerli) {
        // An empty or too short source gives an all-zero target rather than an exception.
        hedef.assign(hedef_alani, 0);
        return;
    }
    if (kaynak_genislik == hedef_genislik && kaynak_yukseklik == hedef_yukseklik) {
        hedef.assign(pikseller.begin(),
                     pikseller.begin() + static_cast<std::ptrdiff_t>(kaynak_alani));
        return;
    }
    // The inner loops index rows and columns with 32-bit signed integers.
    constexpr std::size_t en_cok_kenar = std::numeric_limits<std::int32_t>::max();
    if (kaynak_genislik > en_cok_kenar || kaynak_yukseklik > en_cok_kenar) {
        throw Hata("kaynak görüntü çok büyük");
    }
    std::size_t ara_alani = 0;
    // The intermediate image is target width by source height, a product the two earlier checks do
    // not cover: a very wide, low target from a tall source can overflow here alone.
    if (!carp(hedef_genislik, kaynak_yukseklik, ara_alani)) throw Hata("hedef görüntü çok büyük");

    const std::size_t is_parcacigi =
        std::clamp<std::size_t>(is_parcacigi_sayisi, 1, en_cok_is_parcacigi);
    // Only the column table asks for windows: the taps of a column lie side by side in one row,
    // while those of a row are whole rows apart.
    const DuzTablo sutunlar = duzle(
        Eksen::yeni(static_cast<double>(kaynak_genislik) / static_cast<double>(hedef_genislik),
                    kaynak_genislik, hedef_genislik),
        kaynak_genislik, true);
    const DuzTablo satirlar = duzle(
        Eksen::yeni(static_cast<double>(kaynak_yukseklik) / static_cast<double>(hedef_yukseklik),
                    kaynak_yukseklik, hedef_yukseklik),
        kaynak_yukseklik);

    // Both passes write every element they cover before anything reads it,
    // so whatever the kept buffers held before is never seen.
    if (ara_boyu_ < ara_alani) {
        // The buffer only grows, and its old contents are dropped, not copied. The size is stored
        // after the allocation has succeeded, so a bad_alloc leaves ara_ and ara_boyu_ in step.
        ara_.reset(new std::uint32_t[ara_alani]);
        ara_boyu_ = ara_alani;
    }
    hedef.resize(hedef_alani);
    std::uint32_t* const ara = ara_.get();
    std::uint32_t* const sonuc = hedef.data();
    const auto yatay = [&](std::size_t bas, std::size_t son) {
        for (std::size_t y = bas; y < son; ++y) {
            yatay_satir(pikseller.data() + y * kaynak_genislik, ara + y * hedef_genislik, sutunlar);
        }
    };
    const auto dikey = [&](std::size_t bas, std::size_t son) {
        // Scratch per chunk, not per call, since chunks can run at the same time and dikey_satir
        // writes to both vectors.
        std::vector<const std::uint32_t*> kaynak_satirlari(satirlar.dokunus);
        std::vector<std::uint32_t> agirliklar(satirlar.dokunus);
        for (std::size_t y = bas; y < son; ++y) {
            dikey_satir(ara, hedef_genislik, 0, y, satirlar, sonuc + y * hedef_genislik,
                        kaynak_satirlari, agirliklar);
        }
    };
    iki_gecis(kaynak_yukseklik, hedef_yukseklik, is_parcacigi, yatay, dikey);
}

// Does the table building once so that bant can be called many times for the same pair of sizes.
// Unlike Olcekleyici::olcekle, an empty source or target throws here.
BolgeTablosu::BolgeTablosu(std::size_t kaynak_genislik, std::size_t kaynak_yukseklik,
                           std::size_t hedef_genislik, std::size_t hedef_yukseklik)
    : kaynak_genislik_(kaynak_genislik) {
    if (kaynak_genislik == 0 || kaynak_yukseklik == 0) throw Hata("ölçekleme kaynağı boş");
    if (hedef_genislik == 0 || hedef_yukseklik == 0) throw Hata("ölçekleme hedefi boş");
    // The inner loops index rows and columns with 32-bit signed integers.
    constexpr std::size_t en_cok_kenar = std::numeric_limits<std::int32_t>::max();
    if (kaynak_genislik > en_cok_kenar || kaynak_yukseklik > en_cok_kenar)
        throw Hata("kaynak görüntü çok büyük");
    // The same tables as olcekle's.
    sutunlar_ = std::make_shared<const DuzTablo>(duzle(
        Eksen::yeni(static_cast<double>(kaynak_genislik) / static_cast<double>(hedef_genislik),
                    kaynak_genislik, hedef_genislik),
        kaynak_genislik, true));
    satirlar_ = std::make_shared<const DuzTablo>(duzle(
        Eksen::yeni(static_cast<double>(kaynak_yukseklik) / static_cast<double>(hedef_yukseklik),
                    kaynak_yukseklik, hedef_yukseklik),
        kaynak_yukseklik));
}

// Scales the target rectangle of rows [j0, j1) and columns [i0, i1), giving the same colour values
// there as scaling the whole image. The object is not changed, so calls may overlap in time if
// each has its own ara and they write separate rectangles. kaynak points at source row 0, with
// rows of kaynak_genislik_ pixels.
void BolgeTablosu::bant(const std::uint32_t* kaynak, std::size_t j0, std::size_t j1, std::size_t i0,
                        std::size_t i1, std::uint32_t* hedef, std::size_t adim,
                        std::vector<std::uint32_t>& ara) const {
    // Bounds past the target are cut; a rectangle left empty returns without touching hedef or
    // ara.
    j1 = std::min(j1, satirlar_->uzunluk);
    i1 = std::min(i1, sutunlar_->uzunluk);
    if (j0 >= j1 || i0 >= i1) return;
    const DuzTablo& t = *satirlar_;
    // The source rows those destination rows read (padding taps included:
    // they read a valid row with weight 0).
    std::size_t r0 = SIZE_MAX, r1 = 0;
    // When 10 rows shrink to 5, target rows 1 and 2 read source rows 2 to 5, so r0 = 2, r1 = 6 and
    // ara gets four rows.
    for (std::size_t k = 0; k < t.dokunus; ++k) {
        for (std::size_t j = j0; j < j1; ++j) {
            const auto r = static_cast<std::size_t>(t.indeks[k * t.uzunluk + j]);
            r0 = std::min(r0, r);
            r1 = std::max(r1, r + 1);
        }
    }
    const std::size_t n = i1 - i0;
    // ara holds only the wanted columns, so its row length is n and not the target width. A caller
    // that passes the same vector again saves allocations.
    ara.resize((r1 - r0) * n);
    for (std::size_t r = r0; r < r1; ++r)
        yatay_satir(kaynak + r * kaynak_genislik_, ara.data() + (r - r0) * n, *sutunlar_, i0, i1);
    std::vector<const std::uint32_t*> kaynak_satirlari(t.dokunus);
    std::vector<std::uint32_t> agirliklar(t.dokunus);
    // hedef points at pixel (0, 0) of the whole target and adim is its row length in pixels, which
    // may exceed the target width. Pixels outside the rectangle stay as they are.
    for (std::size_t j = j0; j < j1; ++j)
        dikey_satir(ara.data(), n, r0, j, t, hedef + j * adim + i0, kaynak_satirlari, agirliklar);
}

}  // namespace cekirdek::olcekleme
