// Drawing the pointer's cursor into a captured frame. X servers leave the
// cursor out of screen reads, so the capturer composites it itself.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "cekirdek/yakalama.h"

namespace platform {

// One cursor picture: premultiplied ARGB words (alpha in the top byte), rows
// top to bottom without gaps, and the hot spot (the pointed-at pixel) inside.
struct Imlec {
    uint32_t genislik = 0;
    uint32_t yukseklik = 0;
    int32_t sicak_x = 0;
    int32_t sicak_y = 0;
    std::vector<uint32_t> argb;
};

// Blends `imlec` over `kare` (BGRA) with its hot spot at (x, y) in frame
// coordinates: out = cursor + frame * (255 - alpha) / 255 per channel, alpha
// kept 255. Parts outside the frame are clipped; an empty cursor or one whose
// pixel count does not match its size draws nothing. Pure apart from `kare`.
// Returns the part of the frame it may have changed (empty: none).
cekirdek::yakalama::Alan imlec_ciz(cekirdek::yakalama::Ekran& kare, const Imlec& imlec, int64_t x,
                                   int64_t y);
// The same on genislik x yukseklik pixels laid out as in a frame.
cekirdek::yakalama::Alan imlec_ciz(std::span<uint8_t> pikseller, uint32_t genislik,
                                   uint32_t yukseklik, const Imlec& imlec, int64_t x, int64_t y);

// The part of a genislik x yukseklik frame that imlec_ciz may change.
cekirdek::yakalama::Alan imlec_alani(const Imlec& imlec, int64_t x, int64_t y, uint32_t genislik,
                                     uint32_t yukseklik);

}  // namespace platform
