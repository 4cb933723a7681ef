// Scroll detection: finds content that moved vertically between the picture
// the viewer holds and the new screen, per 64-pixel-wide strip, and returns
// the moves as rectangle copies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "cekirdek/karo.h"

namespace cekirdek::kaydirma {

using karo::Piksel;

inline constexpr uint64_t ozet_tohumu = 0x243F6A8885A308D3;
inline constexpr uint64_t ozet_carpani = 0x9E3779B97F4A7C15;
inline constexpr int ozet_dondurme = 29;

// The row hash of n pixels: pairs of pixels form 64-bit words (first + second
// x 2^32), each mixed as v = rotl((v ^ word) * C, 29) from v = n ^ seed; an
// odd last pixel is mixed alone. Also the row value of the tile digest.
inline uint64_t satir_ozeti(const Piksel* p, std::size_t n) {
    uint64_t v = static_cast<uint64_t>(n) ^ ozet_tohumu;
    auto kat = [&v](uint64_t kelime) {
        const uint64_t x = (v ^ kelime) * ozet_carpani;
        v = (x << ozet_dondurme) | (x >> (64 - ozet_dondurme));
    };
    std::size_t i = 0;
    for (; i + 1 < n; i += 2) kat(uint64_t{p[i]} | uint64_t{p[i + 1]} << 32);
    if (i < n) kat(p[i]);
    return v;
}

// satir_ozeti of four rows of n pixels at once (the same values). The four
// chains are independent, so the processor overlaps their multiplications.
inline void dort_satir_ozeti(const Piksel* const (&satirlar)[4], std::size_t n,
                             uint64_t (&ozetler)[4]) {
    for (uint64_t& v : ozetler) v = static_cast<uint64_t>(n) ^ ozet_tohumu;
    auto kat = [](uint64_t& v, uint64_t kelime) {
        const uint64_t x = (v ^ kelime) * ozet_carpani;
        v = (x << ozet_dondurme) | (x >> (64 - ozet_dondurme));
    };
    std::size_t i = 0;
    for (; i + 1 < n; i += 2) {
        for (int k = 0; k < 4; ++k) {
            kat(ozetler[k], uint64_t{satirlar[k][i]} | uint64_t{satirlar[k][i + 1]} << 32);
        }
    }
    if (i < n) {
        for (int k = 0; k < 4; ++k) kat(ozetler[k], satirlar[k][i]);
    }
}

// The hasher of the strip maps: the keys are already well mixed, so it only
// multiplies them by 0x9E3779B97F4A7C15 (wrapping).
struct Carpim {
    std::size_t operator()(uint64_t anahtar) const {
        return static_cast<std::size_t>(anahtar * ozet_carpani);
    }
};

// One row of one strip: its hash and whether all its pixels are equal.
struct SatirOzeti {
    uint64_t ozet = 0;
    bool duz = false;
    bool operator==(const SatirOzeti&) const = default;
};

// A strip's move: for every new row y in [baslangic, bitis), new row y equals
// old row y + kayma within the strip.
struct SeritSonucu {
    int64_t kayma = 0;
    uint32_t baslangic = 0;
    uint32_t bitis = 0;
    bool operator==(const SeritSonucu&) const = default;
};

// The summaries of all `yukseklik` rows of the strip [x0, x1) of a
// genislik x yukseklik picture. Throws Hata when the strip or the picture
// size does not fit the pixels.
std::vector<SatirOzeti> satirlar(std::span<const Piksel> resim, uint32_t genislik,
                                 uint32_t yukseklik, uint32_t x0, uint32_t x1);

// The vertical move of one strip between `eski` and `yeni` (same size), or
// nothing when too few changed rows agree on one.
std::optional<SeritSonucu> serit_kaymasi(std::span<const Piksel> eski, std::span<const Piksel> yeni,
                                         uint32_t genislik, uint32_t yukseklik, uint32_t x0,
                                         uint32_t x1);

// Every strip's move as copies, neighbouring strips with the same move merged,
// ordered by kaynak_x. Runs the strips in min(processors, 4) chunks on the
// process's shared workers (is_havuzu), which end before it returns.
std::vector<karo::Kopya> bul(std::span<const Piksel> eski, std::span<const Piksel> yeni,
                             uint32_t genislik, uint32_t yukseklik);
// The same with an explicit number of chunks (at least 1).
std::vector<karo::Kopya> bul(std::span<const Piksel> eski, std::span<const Piksel> yeni,
                             uint32_t genislik, uint32_t yukseklik, unsigned is_parcacigi);

// The rows [bas, son) of one strip that a search looks at; empty: the strip
// is not searched.
struct Pencere {
    uint32_t bas = 0;
    uint32_t son = 0;
    bool operator==(const Pencere&) const = default;
};

// Like `bul`, but strip i (of karo_sayisi(genislik)) is searched only within
// pencereler[i], in both pictures: its cost follows the rows asked for (a
// window whose new rows are nearly all of one colour is only read, not
// hashed), and every copy lies inside its strip's window. Throws Hata when the number of
// windows is not the number of strips or a window leaves the picture.
std::vector<karo::Kopya> bul(std::span<const Piksel> eski, std::span<const Piksel> yeni,
                             uint32_t genislik, uint32_t yukseklik,
                             std::span<const Pencere> pencereler, unsigned is_parcacigi);
// Reads the old picture row by row: the `n` pixels of row `y` from column
// `x0` (one strip's piece, within one tile column). It may fill `tampon`
// (room for n pixels) and point there, or point into a picture of its own.
using SatirOkuyucu =
    std::function<const Piksel*(uint32_t y, uint32_t x0, uint32_t n, Piksel* tampon)>;
// The same with the old picture read through `eski`, for a picture that is
// not kept whole in one array. Same results as the array form.
std::vector<karo::Kopya> bul(const SatirOkuyucu& eski, std::span<const Piksel> yeni,
                             uint32_t genislik, uint32_t yukseklik,
                             std::span<const Pencere> pencereler, unsigned is_parcacigi);

// min(available processors, 4), or 1 when the number is unknown: the worker
// count of the data-parallel loops of the tile pipeline.
unsigned is_parcacigi_sayisi();

}  // namespace cekirdek::kaydirma
