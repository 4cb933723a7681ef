// Sessions between a host and a viewer: the pieces both sides share.
#pragma once

#include <cstdint>
#include <span>

#include "cekirdek/kimlik.h"

namespace cekirdek::oturum {

// Whether `imza` is a valid Ed25519 signature by `acik` over `mesaj`. False
// for a key that is not a valid curve point (or has small order), for a
// signature that is not exactly 64 bytes or not canonical, and for a
// signature that does not verify. Never throws.
bool imza_dogru(const kimlik::AcikAnahtar& acik, std::span<const uint8_t> mesaj,
                std::span<const uint8_t> imza);

}  // namespace cekirdek::oturum
