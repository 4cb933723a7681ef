// This computer's identity (an Ed25519 key pair) and the small functions that
// turn keys into what people see: the nine-digit computer number and the
// short security code.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace cekirdek::kimlik {

inline constexpr std::size_t tohum_boyutu = 32;
inline constexpr std::size_t acik_anahtar_boyutu = 32;
inline constexpr std::size_t imza_boyutu = 64;

using Tohum = std::array<uint8_t, tohum_boyutu>;
using AcikAnahtar = std::array<uint8_t, acik_anahtar_boyutu>;
using Imza = std::array<uint8_t, imza_boyutu>;

// The smallest and largest computer number; every number derived or accepted
// has exactly nine digits and does not begin with 0.
inline constexpr uint32_t en_kucuk_numara = 100'000'000;
inline constexpr uint32_t en_buyuk_numara = 999'999'999;

// An Ed25519 signing key: the 32-byte seed and the public key derived from
// it. Immutable once made and safe to use from any thread; callers share it
// through the shared_ptr the factories return. The secret is wiped when the
// last owner lets go.
class Kimlik {
    struct Anahtar {};  // only the factories construct

  public:
    // A new identity from 32 bytes of the operating system's entropy source.
    // A failing entropy source aborts the process (libsodium's behaviour);
    // there is nothing a caller could do about it.
    static std::shared_ptr<const Kimlik> yeni();

    // The identity for a seed: the same seed always gives the same key pair.
    static std::shared_ptr<const Kimlik> baytlardan(const Tohum& tohum);

    Kimlik(Anahtar, const Tohum& tohum);
    ~Kimlik();
    Kimlik(const Kimlik&) = delete;
    Kimlik& operator=(const Kimlik&) = delete;

    // The secret seed, as stored in the identity file.
    const Tohum& tohum() const { return tohum_; }

    // The public key in the standard compressed Ed25519 encoding.
    const AcikAnahtar& acik() const { return acik_; }

    // A standard 64-byte Ed25519 signature over the bytes.
    Imza imzala(std::span<const uint8_t> veri) const;

  private:
    Tohum tohum_{};
    AcikAnahtar acik_{};
    std::array<uint8_t, tohum_boyutu + acik_anahtar_boyutu> gizli_{};  // libsodium's form
};

// The computer number derived from a public key, from en_kucuk_numara to
// en_buyuk_numara. Pure: the same key always gives the same number.
uint32_t yerel_numara(const AcikAnahtar& acik);

// The number as three groups of three digits ("123 456 789"). Never fails: a
// value outside the nine-digit range (from a misbehaving server, say) is
// printed as plain decimal digits without grouping.
std::string numara_metni(uint32_t numara);

// Parses a number typed by a user: Unicode white space around it is ignored,
// ASCII spaces and hyphens anywhere are dropped, and what remains must be
// nine ASCII digits not beginning with 0. Returns nothing otherwise; the
// caller words its own message.
std::optional<uint32_t> numara_coz(std::string_view metin);

// The security code of a key: the first twelve upper-case hexadecimal digits
// of its SHA-256, as three groups of four joined by "·" (U+00B7).
std::string parmak_izi(const AcikAnahtar& anahtar);

}  // namespace cekirdek::kimlik
