// The settings file as it may be found on disk (edited by hand, torn, or
// written by another version), and the opening of sealed files, whose length
// decides the error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "ayarlar.h"
#include "cekirdek/hata.h"
#include "sistem.h"

namespace {

// Whatever the reader accepts, the writer writes in a form the reader gives
// back unchanged but for the clamped password length.
void ayarlar_denetle(std::string_view metin) {
    using namespace movra_connect::ayarlar;
    const auto okunan = coz(metin);
    if (!okunan) return;
    const std::string yazilan = kodla(*okunan);
    const auto geri = coz(yazilan);
    if (!geri || kodla(*geri) != yazilan) std::abort();
    Ayarlar beklenen = *okunan;
    beklenen.sifre_uzunlugu = geri->sifre_uzunlugu;
    if (beklenen != *geri) std::abort();
}

// Opening never crashes and fails only with its documented texts.
void coz_denetle(std::span<const uint8_t> veri) {
    const movra_connect::sistem::VeriAnahtari anahtar{};
    try {
        const auto acik = movra_connect::sistem::coz(veri, anahtar);
        if (acik.size() > veri.size()) std::abort();
    } catch (const cekirdek::Hata&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* veri, std::size_t boyut) {
    ayarlar_denetle({reinterpret_cast<const char*>(veri), boyut});
    coz_denetle({veri, boyut});
    return 0;
}
