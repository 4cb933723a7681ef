// Feeds tile updates from untrusted bytes to a viewer canvas. Every input must
// end in success or a Hata; anything else (a crash, an overrun, a sanitizer
// report, a hang) is a fault.
//
// The first byte picks the mode:
//   even: the rest is a serialised KaroGuncelleme, decoded and applied twice
//         (the second time onto a canvas that already has a size);
//   odd:  the rest drives a builder of well-formed-looking updates (small
//         canvas, real zstd frames and JPEG strips, fields near their limits)
//         so the decoders behind the validation are reached often.
#include <zstd.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "cekirdek/hata.h"
#include "cekirdek/karo.h"
#include "cekirdek/mesaj_temel.h"
#include "girdi.h"

namespace {

using namespace cekirdek;
using namespace cekirdek::karo;
using fuzz::Girdi;

Baytlar sikistir(std::span<const uint8_t> veri) {
    Baytlar cikti(ZSTD_compressBound(veri.size()));
    const std::size_t n = ZSTD_compress(cikti.data(), cikti.size(), veri.data(), veri.size(), 1);
    cikti.resize(ZSTD_isError(n) ? 0 : n);
    return cikti;
}

KaroTuru tur_sec(Girdi& g) {
    switch (g.bayt() % 4) {
        case 0:
            return tur::Duz{static_cast<uint32_t>(g.u16()) << 16 | g.u16()};
        case 1:
            return tur::Palet{static_cast<uint16_t>(g.aralik(0, 300)), g.bayt()};
        case 2:
            return tur::Kayipsiz{};
        default:
            return tur::Jpeg{static_cast<uint16_t>(g.bayt() % 4),
                             static_cast<uint16_t>(g.bayt() % 8)};
    }
}

KaroGuncelleme kur(Girdi& g) {
    KaroGuncelleme u;
    u.genislik = g.aralik(0, 300);
    u.yukseklik = g.aralik(0, 200);
    for (uint32_t i = g.bayt() % 4; i > 0; --i) {
        u.kopyalar.push_back(Kopya{g.aralik(0, 320), g.aralik(0, 220), g.aralik(0, 320),
                                   g.aralik(0, 220), g.aralik(0, 320), g.aralik(0, 220)});
    }
    for (uint32_t i = g.bayt() % 24; i > 0; --i) {
        u.karolar.push_back(Karo{static_cast<uint16_t>(g.bayt() % 6),
                                 static_cast<uint16_t>(g.bayt() % 5), tur_sec(g)});
    }
    const uint8_t kayipsiz_turu = g.bayt() % 3;
    const auto yuk = g.parca(g.u16() % 40000);
    if (kayipsiz_turu == 0) u.kayipsiz = Baytlar(yuk.begin(), yuk.end());
    if (kayipsiz_turu == 1) u.kayipsiz = sikistir(yuk);
    for (uint32_t i = g.bayt() % 3; i > 0; --i) {
        const uint32_t w = g.aralik(1, 200);
        const uint32_t h = g.aralik(1, 70);
        std::vector<Piksel> p(std::size_t{w} * h);
        for (auto& q : p) q = static_cast<Piksel>(g.bayt()) * 0x010101;
        Baytlar jpeg = jpeg_kodla(p, w, h, g.bayt() % 2 ? 70 : 90);
        // Sometimes corrupt a byte or cut the image short.
        const uint8_t bozma = g.bayt();
        if (!jpeg.empty() && bozma % 3 == 1) jpeg[g.u16() % jpeg.size()] ^= g.bayt();
        if (!jpeg.empty() && bozma % 3 == 2) jpeg.resize(g.u16() % jpeg.size());
        u.jpeg_seritleri.push_back(std::move(jpeg));
    }
    return u;
}

void uygula(Tuval& t, const KaroGuncelleme& u) {
    try {
        t.uygula(u);
    } catch (const Hata&) {
        // Refusing is the expected answer to most inputs.
    }
    // Whatever happened, the canvas is consistent with its size.
    if (t.pikseller().size() != std::size_t{t.genislik()} * t.yukseklik()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* veri, size_t boyut) {
    if (boyut == 0) return 0;
    const std::span<const uint8_t> girdi(veri + 1, boyut - 1);
    Tuval tuval;
    if (veri[0] % 2 == 0) {
        KaroGuncelleme u;
        try {
            u = mesaj::coz<KaroGuncelleme>(girdi);
        } catch (const Hata&) {
            return 0;
        }
        uygula(tuval, u);
        uygula(tuval, u);
    } else {
        Girdi g(girdi);
        for (int i = 0; i < 2 && !g.bitti_mi(); ++i) uygula(tuval, kur(g));
    }
    return 0;
}
