// Every QUIC endpoint of the system and the TLS 1.3 configurations behind
// them: self-signed server certificates, a client that accepts any server
// certificate but still checks the TLS 1.3 handshake signature, the fixed
// server name, and the 32-byte channel binding that authentication above
// TLS is tied to.
#pragma once

#include <array>
#include <asio.hpp>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "cekirdek/hata.h"
#include "quic/quic.h"

namespace cekirdek::tasima {

// ALPN tokens of the two protocols.
inline constexpr std::string_view oturum_alpn = "quorvel/1";
inline constexpr std::string_view sinyal_alpn = "quorvel-sinyal/1";
// The name every outgoing connection gives the server, and the one subject
// alternative name of every certificate.
inline constexpr std::string_view sunucu_adi = "quorvel";
inline constexpr std::size_t baglanti_bagi_boyu = 32;
using BaglantiBagi = std::array<std::uint8_t, baglanti_bagi_boyu>;

// The server-certificate verifier of every client configuration: accepts any
// certificate (peers authenticate above TLS), refuses TLS 1.2, and leaves
// the TLS 1.3 handshake signature to TLS's own check against the
// certificate's key, with the default set of signature algorithms.
class HerSertifika final : public quic::SertifikaDogrulayici {
  public:
    // The default provider's signature-verification algorithms: the
    // signature schemes in preference order.
    struct Algoritmalar {
        std::vector<std::string> semalar;
    };

    // Takes the algorithm set of the TLS library's default priorities.
    static std::shared_ptr<const HerSertifika> yeni();
    explicit HerSertifika(Algoritmalar a) : algoritmalar_(std::move(a)) {}

    // Debug print: "HerSertifika(Algoritmalar { semalar: [...] })".
    std::string hata_ayiklama_metni() const;
    // Any chain, name, validity and status is accepted.
    bool kabul_mu(std::span<const std::span<const std::uint8_t>> zincir) const override;
    // Always throws Hata("TLS 1.2 desteklenmez").
    [[noreturn]] void tls12_imzasi_dogrula() const;
    // The schemes of the held set, in its order.
    const std::vector<std::string>& imza_semalari() const { return algoritmalar_.semalar; }
    bool ham_acik_anahtar_gerekli_mi() const { return false; }

  private:
    Algoritmalar algoritmalar_;
};

// Bytes received and not yet read over all streams of one connection. A
// connection-wide limit, so that a peer's many streams (100 + 100, each
// with its own window) cannot make it hold more than this.
inline constexpr std::uint64_t baglanti_penceresi = 16 * 1024 * 1024;

// The shared transport settings (idle time-out 15 s, keep-alive 2 s, BBR,
// windows, datagram buffers, initial RTT 333 ms, MTU 1200..1452). A new
// record on every call.
std::shared_ptr<const quic::TasimaAyari> tasima_ayari();

// A server configuration for `alpn` with a fresh self-signed ECDSA P-256
// certificate (SAN "quorvel"), TLS 1.3 only. For the session protocol its
// connections start with the pre-login limits (one bidirectional stream,
// no unidirectional one, a 64 KiB window, no datagrams) until the host
// calls quic::Baglanti::dogrulandi after a login. Throws Hata with the TLS
// or certificate layer's text.
std::shared_ptr<const quic::SunucuAyari> sunucu_ayari(std::string_view alpn);

// A client configuration for `alpn` with HerSertifika, TLS 1.3 only, no
// client certificate. Throws Hata.
std::shared_ptr<const quic::IstemciAyari> istemci_ayari(std::string_view alpn);

// A client-only endpoint on [::]:0, else 0.0.0.0:0, whose default client
// configuration is istemci_ayari(alpn). Throws Hata with the bind's (or
// TLS's) text. `ex` is the runtime's executor.
quic::Uc istemci_ucu(const asio::any_io_executor& ex, std::string_view alpn);

// An endpoint over an open UDP socket descriptor; ownership passes, and the
// descriptor is closed on every failure path. With `sunucu` it accepts
// connections under sunucu_ayari("quorvel/1") and has no default client
// configuration; without, it accepts none and connects under
// istemci_ayari("quorvel/1"). Throws Hata.
quic::Uc soketten_uc(const asio::any_io_executor& ex, int tanimlayici, bool sunucu);

// Connects over `uc` to `adres` with the server name "quorvel" under the
// endpoint's default client configuration and awaits the handshake. No
// time-out of its own: callers bound it (cancelling the await drops the
// attempt). Throws Hata with the QUIC/TLS layer's text.
asio::awaitable<quic::Baglanti> baglan(quic::Uc uc, asio::ip::udp::endpoint adres);

// The 32-byte channel binding of an established connection, the same on
// both ends. A failed export is a broken invariant: throws
// Hata("TLS 1.3 dışa aktarım").
BaglantiBagi baglanti_bagi(const quic::Baglanti& b);

// The text of a QUIC-layer error as the core reports it.
Hata hata(const std::error_code& e);

}  // namespace cekirdek::tasima
