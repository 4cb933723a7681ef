// Transport settings and TLS 1.3 configurations of the QUIC layer.
// Configurations are immutable once built and shared by std::shared_ptr;
// any thread may read them.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quic {

namespace ayrinti {
struct TlsSunucuKimligi;
struct TlsIstemciKimligi;
}  // namespace ayrinti

// Transport settings announced to the peer and used for this side's sending.
// The engine (ngtcp2) has no setting for some common QUIC defaults and keeps
// its own behaviour for them: the initial congestion window (ten packets;
// baslangic_penceresi is recorded for the reader only), the loss-detection
// thresholds (packet threshold 3, time threshold 9/8 RTT, persistent
// congestion 3, as the common defaults), and the path-MTU probe timing (it
// probes once after the handshake and again after a black hole, with no
// 600 s interval or 20-byte step). It never pads packets to the MTU beyond
// what Initial packets require and has no ACK-frequency extension.
struct TasimaAyari {
    std::chrono::milliseconds bosta_zaman_asimi{15'000};
    // Zero switches keep-alive off.
    std::chrono::milliseconds canli_tutma{2'000};
    // Informational: the engine starts every congestion window at its own
    // value (ten packets) and has no setting for it.
    std::uint64_t baslangic_penceresi{240'000};
    std::uint64_t cift_yonlu_akis_siniri{100};
    std::uint64_t tek_yonlu_akis_siniri{100};
    std::uint64_t akis_alim_penceresi{1'250'000};
    // The receive window above starts each stream and is what the peer is
    // told; a stream whose reader keeps up with a fast path may grow it up
    // to this (the window doubles when it is used up within about two
    // round trips), so one stream can fill a fast link. A slow reader never
    // grows it. Equal to akis_alim_penceresi: a fixed window.
    std::uint64_t akis_alim_penceresi_azami{16'000'000};
    // Bytes received but not yet read, over all streams of one connection
    // (2^62 - 1: no connection-wide limit).
    std::uint64_t baglanti_alim_penceresi{(std::uint64_t{1} << 62) - 1};
    // Bytes written but not yet acknowledged, over all streams of one
    // connection; a write waits while the buffer is full.
    std::uint64_t gonderim_penceresi{10'000'000};
    // Zero: datagrams are not accepted.
    std::size_t datagram_alim_tamponu{1'250'000};
    std::size_t datagram_gonderim_tamponu{1'048'576};
    std::chrono::milliseconds baslangic_rtt{333};
    std::size_t en_kucuk_mtu{1'200};
    std::size_t en_buyuk_mtu{1'452};
    bool mtu_kesfi{true};
    bool bbr{true};

    // What a server connection may use before the application has
    // authenticated its peer (Baglanti::dogrulandi): the streams and the
    // receive window a login needs. A peer that opens more streams breaks
    // the announced limit and its connection is closed; datagrams are
    // dropped unread. Absent: no such limits (client connections never
    // have them).
    struct GirisOncesi {
        std::uint64_t cift_yonlu_akis{1};
        std::uint64_t tek_yonlu_akis{0};
        std::uint64_t baglanti_penceresi{64 * 1024};
    };
    std::optional<GirisOncesi> giris_oncesi;

    // Server endpoint: incoming connections still in their QUIC handshake
    // at most from one source address (an IPv6 /64 counts as one).
    std::size_t kaynak_basina_el_sikisma{16};
    // Server endpoint: from this many handshakes in all, a client without a
    // Retry token gets a Retry (address validation) instead of a
    // connection. Zero: always.
    std::size_t adres_dogrulama_esigi{32};
    // Server: a QUIC handshake that has not finished by then is dropped.
    std::chrono::milliseconds el_sikisma_siniri{10'000};
};

// Decides whether a server's certificate chain (DER, leaf first) is accepted.
// The TLS 1.3 handshake signature is checked by TLS itself against the leaf,
// whatever this returns. Called on the connection's strand; must not block.
class SertifikaDogrulayici {
  public:
    virtual ~SertifikaDogrulayici() = default;
    virtual bool kabul_mu(std::span<const std::span<const std::uint8_t>> zincir) const = 0;
};

// A server configuration: one certificate (DER, chain of one) with its key
// (PKCS#8 DER), one ALPN token, TLS 1.3 only, no client authentication.
class SunucuAyari {
  public:
    // Builds the configuration. Throws std::system_error (quic category,
    // TlsHatasi) when TLS refuses the certificate, key or protocol set.
    static std::shared_ptr<const SunucuAyari> yeni(std::span<const std::uint8_t> sertifika_der,
                                                   std::span<const std::uint8_t> anahtar_pkcs8_der,
                                                   std::string alpn,
                                                   std::shared_ptr<const TasimaAyari> tasima);
    ~SunucuAyari();

    const std::string& alpn() const { return alpn_; }
    const TasimaAyari& tasima() const { return *tasima_; }
    const ayrinti::TlsSunucuKimligi& tls() const { return *tls_; }

    SunucuAyari(std::string alpn, std::shared_ptr<const TasimaAyari> tasima,
                std::unique_ptr<ayrinti::TlsSunucuKimligi> tls);

  private:
    std::string alpn_;
    std::shared_ptr<const TasimaAyari> tasima_;
    std::unique_ptr<ayrinti::TlsSunucuKimligi> tls_;
};

// A client configuration: one ALPN token, TLS 1.3 only, no client
// certificate, the given verifier for the server's certificate.
class IstemciAyari {
  public:
    // Throws std::system_error (TlsHatasi) when TLS cannot be set up.
    static std::shared_ptr<const IstemciAyari> yeni(
        std::string alpn, std::shared_ptr<const TasimaAyari> tasima,
        std::shared_ptr<const SertifikaDogrulayici> dogrulayici);
    ~IstemciAyari();

    const std::string& alpn() const { return alpn_; }
    const TasimaAyari& tasima() const { return *tasima_; }
    const SertifikaDogrulayici& dogrulayici() const { return *dogrulayici_; }
    const ayrinti::TlsIstemciKimligi& tls() const { return *tls_; }

    IstemciAyari(std::string alpn, std::shared_ptr<const TasimaAyari> tasima,
                 std::shared_ptr<const SertifikaDogrulayici> dogrulayici,
                 std::unique_ptr<ayrinti::TlsIstemciKimligi> tls);

  private:
    std::string alpn_;
    std::shared_ptr<const TasimaAyari> tasima_;
    std::shared_ptr<const SertifikaDogrulayici> dogrulayici_;
    std::unique_ptr<ayrinti::TlsIstemciKimligi> tls_;
};

}  // namespace quic
