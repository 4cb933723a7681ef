// Internals shared by the tile encoder and the canvas; not part of the
// library's interface.
#pragma once

#include <turbojpeg.h>
#include <zstd.h>

#include <cstdint>
#include <span>
#include <vector>

#include "cekirdek/karo.h"

namespace cekirdek::karo {

struct KodlamaBaglami::Ic {
    Ic();
    ~Ic();
    Ic(const Ic&) = delete;
    Ic& operator=(const Ic&) = delete;

    // Compresses into `jpeg_tampon`; returns the length, 0 on failure.
    std::size_t jpeg_sikistir(std::span<const Piksel> pikseller, uint32_t genislik,
                              uint32_t yukseklik, int kalite);

    ZSTD_CCtx* olcum;  // one-shot compression that only measures plane sizes
    ZSTD_CCtx* akis;   // the update writer's stream
    tjhandle jpeg;
    unsigned char* jpeg_tampon = nullptr;
    unsigned long jpeg_kapasite = 0;
    std::vector<Piksel> palet;
    std::vector<uint8_t> indeksler;
    std::vector<uint8_t> olcum_tamponu;
};

namespace ic {

// Byte-wise addition and subtraction modulo 256 in the three low bytes of a
// pixel, without carries between them; the top byte stays 0.
constexpr uint32_t bayt_topla(uint32_t a, uint32_t b) {
    const uint32_t toplam = (a & 0x7F7F7F) + (b & 0x7F7F7F);
    return (toplam ^ ((a ^ b) & 0x808080)) & 0xFFFFFF;
}
constexpr uint32_t bayt_cikar(uint32_t a, uint32_t b) {
    const uint32_t fark = (a | 0x808080) - (b & 0x7F7F7F);
    return (fark ^ ((a ^ ~b) & 0x808080)) & 0xFFFFFF;
}

// Feeds `girdi` to a streaming compressor with the given directive, appending
// its output; false on a zstd error.
bool akisa_yaz(ZSTD_CCtx* akis, std::span<const uint8_t> girdi, ZSTD_EndDirective yon,
               Baytlar& cikti);

}  // namespace ic

}  // namespace cekirdek::karo
