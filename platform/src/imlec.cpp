/*
 * Blends a cursor image with premultiplied alpha into a frame of four bytes per pixel, in place,
 * and returns the rectangle it covered. imlec_alani clips the cursor to the frame, and imlec_ciz
 * walks just that rectangle, so its inner loop needs no bounds checks. Both subtract the hot spot
 * from the pointer position and must do so identically.
 */
#include "platform/imlec.h"

#include <algorithm>

namespace platform {

namespace {

// One channel of "source over" with a premultiplied source, rounded.
inline uint32_t karistir(uint32_t kaynak, uint32_t hedef, uint32_t ters_alfa) {
    // Divides by 255 with rounding, without a division: 200 * 127 gives t = 25528, and (25528 +
    // 99) >> 8 = 100, where the exact value is 99.6.
    const uint32_t t = hedef * ters_alfa + 128;
    return std::min<uint32_t>(kaynak + ((t + (t >> 8)) >> 8), 255);
}

}  // namespace

cekirdek::yakalama::Alan imlec_alani(const Imlec& imlec, int64_t x, int64_t y, uint32_t genislik,
                                     uint32_t yukseklik) {
    // imlec_ciz indexes argb relying on this check; a mismatched image gets an empty area.
    if (imlec.argb.size() != static_cast<std::size_t>(imlec.genislik) * imlec.yukseklik) return {};
    const int64_t sol = x - imlec.sicak_x;
    const int64_t ust = y - imlec.sicak_y;
    // With x = 3, a hot spot at 5 and a width of 16, sol is -2, so x0 = 0 and x1 = 14: the two
    // leftmost cursor columns are cut off.
    const int64_t x0 = std::max<int64_t>(sol, 0), y0 = std::max<int64_t>(ust, 0);
    const int64_t x1 = std::min<int64_t>(sol + imlec.genislik, genislik);
    const int64_t y1 = std::min<int64_t>(ust + imlec.yukseklik, yukseklik);
    if (x0 >= x1 || y0 >= y1) return {};
    return {static_cast<uint32_t>(x0), static_cast<uint32_t>(y0), static_cast<uint32_t>(x1),
            static_cast<uint32_t>(y1)};
}

cekirdek::yakalama::Alan imlec_ciz(std::span<uint8_t> pikseller, uint32_t genislik,
                                   uint32_t yukseklik, const Imlec& imlec, int64_t x, int64_t y) {
    if (pikseller.size() < static_cast<std::size_t>(genislik) * yukseklik * 4) return {};
    const cekirdek::yakalama::Alan a = imlec_alani(imlec, x, y, genislik, yukseklik);
    const int64_t sol = x - imlec.sicak_x;
    const int64_t ust = y - imlec.sicak_y;
    for (int64_t fy = a.y0; fy < a.y1; ++fy) {
        uint8_t* satir = pikseller.data() + static_cast<std::size_t>(fy) * genislik * 4;
        const uint32_t* kaynak = imlec.argb.data() + (fy - ust) * imlec.genislik;
        for (int64_t fx = a.x0; fx < a.x1; ++fx) {
            const uint32_t p = kaynak[fx - sol];
            const uint32_t alfa = p >> 24;
            // Zero alpha alone is not enough to skip: with premultiplied colour such a pixel still
            // adds light to the frame.
            if (alfa == 0 && (p & 0xFFFFFF) == 0) continue;
            uint8_t* h = satir + fx * 4;
            const uint32_t ters = 255 - alfa;
            // Bytes go blue, green, red, from the low end of the ARGB word upwards.
            h[0] = static_cast<uint8_t>(karistir(p & 0xFF, h[0], ters));
            h[1] = static_cast<uint8_t>(karistir((p >> 8) & 0xFF, h[1], ters));
            h[2] = static_cast<uint8_t>(karistir((p >> 16) & 0xFF, h[2], ters));
            h[3] = 255;
        }
    }
    return a;
}

cekirdek::yakalama::Alan imlec_ciz(cekirdek::yakalama::Ekran& kare, const Imlec& imlec, int64_t x,
                                   int64_t y) {
    return imlec_ciz(kare.pikseller, kare.genislik, kare.yukseklik, imlec, x, y);
}

}  // namespace platform
