// The fixed ASCII labels that separate this system's hashes and signatures
// from one another. Every peer must use exactly these bytes: changing one
// changes computer numbers or breaks the handshake with older peers.
//
// Each label ends in ':' and is used without a terminator and without a
// separator before the data that follows it. Each serves one purpose only;
// a new use gets a new label here.
#pragma once

#include <string_view>

namespace cekirdek::etiket {

// Prefix of the SHA-256 input from which a public key's nine-digit computer
// number is derived (16 bytes).
inline constexpr std::string_view numara_turetme = "movra-numara-1a:";

// Prefix of the password-exchange confirmation hash (14 bytes).
inline constexpr std::string_view sifre_onayi = "movra-onay-1a:";

// The identity text that both sides feed into the password exchange
// (8 bytes).
inline constexpr std::string_view spake2_kimligi = "movrapk:";

// Prefix of what a host signs when it registers with the signalling server:
// this label, then the 32-byte channel binding of that connection (15 bytes).
inline constexpr std::string_view kayit_imzasi = "movra-kayit-1a:";

// Prefix of what a viewer signs to prove its identity key in an account
// login: this label, then the 32-byte channel binding (15 bytes).
inline constexpr std::string_view hesap_kaniti = "movra-hesap-1a:";

// Prefix of what a host signs to prove its identity key to a viewer in an
// account login: this label, then the 32-byte channel binding (14 bytes).
inline constexpr std::string_view host_kaniti = "movra-host-1a:";

// Prefix of the text a host signs when asked to link to an account: this
// label, the requested text, ':' and the host's public key in lower-case
// hexadecimal (14 bytes).
inline constexpr std::string_view uzak_baglanti = "movra-uzak-1a:";

// ---- Constants of the SPAKE2 construction itself ----

// Text hashed (SHA-512) to a group element: the symmetric blinding element
// S. Being a hash output, nobody knows its discrete logarithm.
inline constexpr std::string_view spake2_s_ogesi = "movra-spake2-ed25519-s-ogesi-1a:";

// HKDF-SHA512 "info" under which the password is stretched to its scalar.
inline constexpr std::string_view spake2_sifre_skaleri = "movra-spake2-sifre-skaleri-1a:";

static_assert(numara_turetme.size() == 16);
static_assert(sifre_onayi.size() == 14);
static_assert(spake2_kimligi.size() == 8);
static_assert(kayit_imzasi.size() == 15);
static_assert(hesap_kaniti.size() == 15);
static_assert(host_kaniti.size() == 14);
static_assert(uzak_baglanti.size() == 14);

}  // namespace cekirdek::etiket
