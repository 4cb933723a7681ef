// H.264 packets as a viewer receives them from its peer: the input is cut
// into packets at each 0xFF 0xFE pair and decoded in order by one decoder.
#include <cstddef>
#include <cstdint>
#include <span>

#include "cekirdek/hata.h"
#include "cekirdek/kodlama.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* veri, size_t boyut) {
    using namespace cekirdek::kodlama;
    const std::span<const uint8_t> d(veri, boyut);
    auto cozucu = Cozucu::yeni();
    std::size_t bas = 0;
    for (std::size_t i = 0; i <= d.size(); ++i) {
        const bool son = i == d.size();
        if (!son && !(i + 1 < d.size() && d[i] == 0xFF && d[i + 1] == 0xFE)) continue;
        const auto paket = d.subspan(bas, i - bas);
        (void)anahtar_kare_mi(paket);
        try {
            (void)cozucu.coz(paket);
        } catch (const cekirdek::Hata&) {
            // A refused packet is the expected answer to bad input.
        }
        bas = i + 2;
        ++i;
    }
    return 0;
}
