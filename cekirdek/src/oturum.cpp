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

bool host_isler_mi(std::size_t indeks) {
    switch (indeks) {
        case 6:
        case 7:
        case 9:
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
        case 16:
        case 18:
        case 19:
        case 21:
        case 22:
        case 23:
        case 25:
        case 27:
        case 29:
        case 31:
        case 32:
            return true;
        default:
            return false;
    }
}

IstemciHedefi istemci_hedefi(std::size_t indeks) {
    switch (indeks) {
        case 11:
            return IstemciHedefi::Pano;
        case 12:
        case 13:
        case 14:
        case 15:
        case 21:
        case 22:
            return IstemciHedefi::DosyaUcu;
        default:
            return IstemciHedefi::Uygulama;
    }
}

}  // namespace cekirdek::oturum
