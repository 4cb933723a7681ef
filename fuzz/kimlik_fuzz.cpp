// Text a user types as a computer number, and SPAKE2 messages as a peer
// sends them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "cekirdek/etiketler.h"
#include "cekirdek/kimlik.h"
#include "cekirdek/pake.h"

namespace {

// Text that does not parse is a normal outcome; a number that does parse must lie in range and
// survive being formatted and parsed again.
void numara_denetle(std::string_view metin) {
    using namespace cekirdek::kimlik;
    const auto numara = numara_coz(metin);
    if (!numara) return;
    if (*numara < en_kucuk_numara || *numara > en_buyuk_numara) std::abort();
    // Compares two optionals, so a formatted number that fails to parse comes back empty and
    // aborts as well.
    if (numara_coz(numara_metni(*numara)) != numara) std::abort();
}

// The input split into 32-byte peer messages (the last may be short).
void spake2_denetle(std::span<const uint8_t> veri) {
    using namespace cekirdek::pake;
    const cekirdek::pake::Tohum tohum{};
    const Spake2 ornek = Spake2::tohumdan("k7mq2x", cekirdek::etiket::spake2_kimligi, tohum);
    (void)ornek.bitir(veri);

    std::vector<cekirdek::mesaj::Baytlar> mesajlar;
    // With 32-byte messages, 70 input bytes become pieces of 32, 32 and 6, and bytes past the
    // message cap are ignored.
    for (std::size_t i = 0; i < veri.size() && mesajlar.size() < azami_host_mesaji;
         i += spake2_mesaj_boyutu) {
        const auto parca = veri.subspan(i, std::min(spake2_mesaj_boyutu, veri.size() - i));
        mesajlar.emplace_back(parca.begin(), parca.end());
    }
    BaglananDurumu baglanan("k7mq2x");
    const KanalBaglama baglama{};
    const auto onaylar = baglanan.onaylar(mesajlar, baglama);
    // Each message needs its own entry in the result, malformed or short ones included; empty
    // input must give none.
    if (onaylar.size() != mesajlar.size()) std::abort();
    (void)baglanan.eslestir(onaylar, baglama);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* veri, size_t boyut) {
    // Nothing here catches exceptions, so even a Hata escaping either check ends the run.
    numara_denetle(std::string_view(reinterpret_cast<const char*>(veri), boyut));
    spake2_denetle(std::span<const uint8_t>(veri, boyut));
    return 0;
}
