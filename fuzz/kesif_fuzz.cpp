// LAN discovery datagrams: probes as the responder sees them, replies as a
// search sees them.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "cekirdek/kesif.h"
#include "cekirdek/mesaj_temel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* veri, size_t boyut) {
    using namespace cekirdek::kesif;
    std::span<const uint8_t> d(veri, boyut);
    TakmaAd takma_ad;
    takma_ad.deger = "ofis";
    (void)yanitlanir_mi(d, "QVRN?123456789", true, takma_ad);
    if (cekirdek::mesaj::utf8_gecerli_mi(d)) {
        auto y = yanit_coz(std::string_view(reinterpret_cast<const char*>(veri), boyut));
        if (y) (void)yanit(y->numara, y->port, y->ad);
    }
    return 0;
}
