#include "cekirdek/oturum.h"

#include <sodium.h>

namespace cekirdek::oturum {

bool imza_dogru(const kimlik::AcikAnahtar& acik, std::span<const uint8_t> mesaj,
                std::span<const uint8_t> imza) {
    if (imza.size() != kimlik::imza_boyutu) return false;
    if (sodium_init() < 0) return false;
    // libsodium's verification already refuses small-order keys and
    // non-canonical signatures; the point check also refuses encodings that
    // are not on the curve at all.
    if (crypto_core_ed25519_is_valid_point(acik.data()) != 1) return false;
    return crypto_sign_verify_detached(imza.data(), mesaj.data(), mesaj.size(), acik.data()) == 0;
}

}  // namespace cekirdek::oturum
