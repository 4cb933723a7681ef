#include "platform/imlec.h"

#include <algorithm>

namespace platform {

namespace {

// One channel of "source over" with a premultiplied source, rounded.
inline uint32_t karistir(uint32_t kaynak, uint32_t hedef, uint32_t ters_alfa) {
    const uint32_t t = hedef * ters_alfa + 128;
    return std::min<uint32_t>(kaynak + ((t + (t >> 8)) >> 8), 255);
}

}  // namespace

cekirdek::yakalama::Alan imlec_ciz(cekirdek::yakalama::Ekran& kare, const Imlec& imlec, int64_t x,
                                   int64_t y) {
    if (imlec.argb.size() != static_cast<std::size_t>(imlec.genislik) * imlec.yukseklik) return {};
    if (kare.pikseller.size() < static_cast<std::size_t>(kare.genislik) * kare.yukseklik * 4) {
        return {};
    }
    const int64_t sol = x - imlec.sicak_x;
    const int64_t ust = y - imlec.sicak_y;
    const int64_t ilk_sutun = std::max<int64_t>(0, -sol);
    const int64_t ilk_satir = std::max<int64_t>(0, -ust);
    const int64_t son_sutun = std::min<int64_t>(imlec.genislik, int64_t{kare.genislik} - sol);
    const int64_t son_satir = std::min<int64_t>(imlec.yukseklik, int64_t{kare.yukseklik} - ust);
    for (int64_t iy = ilk_satir; iy < son_satir; ++iy) {
        uint8_t* satir = kare.pikseller.data() + ((ust + iy) * kare.genislik + sol) * 4;
        const uint32_t* kaynak = imlec.argb.data() + iy * imlec.genislik;
        for (int64_t ix = ilk_sutun; ix < son_sutun; ++ix) {
            const uint32_t p = kaynak[ix];
            const uint32_t alfa = p >> 24;
            if (alfa == 0 && (p & 0xFFFFFF) == 0) continue;
            uint8_t* h = satir + ix * 4;
            const uint32_t ters = 255 - alfa;
            h[0] = static_cast<uint8_t>(karistir(p & 0xFF, h[0], ters));
            h[1] = static_cast<uint8_t>(karistir((p >> 8) & 0xFF, h[1], ters));
            h[2] = static_cast<uint8_t>(karistir((p >> 16) & 0xFF, h[2], ters));
            h[3] = 255;
        }
    }
    if (ilk_satir >= son_satir || ilk_sutun >= son_sutun) return {};
    return {static_cast<uint32_t>(sol + ilk_sutun), static_cast<uint32_t>(ust + ilk_satir),
            static_cast<uint32_t>(sol + son_sutun), static_cast<uint32_t>(ust + son_satir)};
}

}  // namespace platform
