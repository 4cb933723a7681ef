// Signalling message bodies as they arrive from the server.
#include <cstddef>
#include <cstdint>
#include <span>

#include "cekirdek/hata.h"
#include "cekirdek/sinyal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* veri, size_t boyut) {
    using namespace cekirdek::sinyal;
    try {
        auto s = cekirdek::mesaj::coz<Sinyal>(std::span<const uint8_t>(veri, boyut));
        (void)metin(s);
    } catch (const cekirdek::Hata&) {
    }
    return 0;
}
