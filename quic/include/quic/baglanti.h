// A QUIC connection. Baglanti is a cheap, copyable handle; the connection
// itself lives on its own strand of the endpoint's io_context. When the last
// handle (and the last stream half) is dropped, the connection is closed
// with code 0 and an empty reason.
//
// Threads: every member may be called from any thread. Async operations take
// any Asio completion token (default: asio::use_awaitable, which throws
// std::system_error) and honour per-operation cancellation.
#pragma once

#include <asio.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "quic/akis.h"
#include "quic/ayrinti.h"
#include "quic/hata.h"

namespace quic {

// How and why a connection ended.
struct Kapanis {
    enum class Kaynak {
        Yerel,       // this side closed it (kapat, or every handle dropped)
        KarsiTaraf,  // the peer sent CONNECTION_CLOSE
        ZamanAsimi,  // idle time-out
        Tasima,      // transport, TLS or handshake failure on either side
    };
    Kaynak kaynak{Kaynak::Yerel};
    // True when the code is an application code (kapat), false for a QUIC
    // transport error code.
    bool uygulama{true};
    std::uint64_t kod{0};
    std::string neden;
    // The error that pending and later operations receive.
    std::error_code hata;
};

namespace ayrinti {
// What a Baglanti handle needs from the connection; implemented in src.
class BaglantiArayuzu : public IptalHedefi {
  public:
    using CiftTamam = Tamamlayici<std::error_code, CiftAkis>;
    using GonderTamam = Tamamlayici<std::error_code, GonderYarisi>;
    using AlTamam = Tamamlayici<std::error_code, AlYarisi>;
    using VeriTamam = Tamamlayici<std::error_code, std::vector<std::uint8_t>>;
    using KapanisTamam = Tamamlayici<Kapanis>;

    virtual asio::any_io_executor yurutucu() const = 0;
    virtual void cift_yonlu_ac(std::shared_ptr<BaglantiSahibi> s, CiftTamam t,
                               std::uint64_t islem) = 0;
    virtual void tek_yonlu_ac(std::shared_ptr<BaglantiSahibi> s, GonderTamam t,
                              std::uint64_t islem) = 0;
    virtual void cift_yonlu_kabul(std::shared_ptr<BaglantiSahibi> s, CiftTamam t,
                                  std::uint64_t islem) = 0;
    virtual void tek_yonlu_kabul(std::shared_ptr<BaglantiSahibi> s, AlTamam t,
                                 std::uint64_t islem) = 0;
    virtual std::error_code datagram_gonder(std::span<const std::uint8_t> veri) = 0;
    virtual void datagram_al(VeriTamam t, std::uint64_t islem) = 0;
    virtual std::optional<std::size_t> azami_datagram() const = 0;
    virtual std::chrono::nanoseconds rtt() const = 0;
    virtual asio::ip::udp::endpoint uzak_adres() const = 0;
    virtual std::string alpn() const = 0;
    virtual void kapat(std::uint64_t kod, std::string neden) = 0;
    virtual void dogrulandi() = 0;
    virtual void kapanis_bekle(KapanisTamam t, std::uint64_t islem) = 0;
    virtual std::optional<Kapanis> kapanis() const = 0;
    virtual std::error_code anahtar_disa_aktar(std::string_view etiket,
                                               std::span<const std::uint8_t> baglam,
                                               std::span<std::uint8_t> cikti) const = 0;
    virtual void birakildi() = 0;
};

// Counts the owners (handles and stream halves) of a connection; when the
// last one goes, the connection is closed.
class BaglantiSahibi {
  public:
    explicit BaglantiSahibi(std::shared_ptr<BaglantiArayuzu> b) : b_(std::move(b)) {}
    ~BaglantiSahibi() { b_->birakildi(); }
    BaglantiSahibi(const BaglantiSahibi&) = delete;
    BaglantiSahibi& operator=(const BaglantiSahibi&) = delete;
    const std::shared_ptr<BaglantiArayuzu>& baglanti() const { return b_; }

  private:
    std::shared_ptr<BaglantiArayuzu> b_;
};
}  // namespace ayrinti

class Baglanti {
  public:
    using executor_type = asio::any_io_executor;

    Baglanti() = default;
    explicit Baglanti(std::shared_ptr<ayrinti::BaglantiSahibi> sahip) : sahip_(std::move(sahip)) {}

    bool gecerli_mi() const { return sahip_ != nullptr; }
    executor_type get_executor() const { return b().yurutucu(); }

    // Opens a bidirectional stream. Waits while the peer's stream limit is
    // reached. Completes with the two halves, or a connection error.
    template <class Token = asio::use_awaitable_t<>>
    auto cift_yonlu_ac(Token&& token = {}) const {
        return baslat<void(std::error_code, CiftAkis), ayrinti::BaglantiArayuzu::CiftTamam>(
            token, &ayrinti::BaglantiArayuzu::cift_yonlu_ac);
    }

    // Opens a unidirectional stream (send half only); waits like cift_yonlu_ac.
    template <class Token = asio::use_awaitable_t<>>
    auto tek_yonlu_ac(Token&& token = {}) const {
        return baslat<void(std::error_code, GonderYarisi), ayrinti::BaglantiArayuzu::GonderTamam>(
            token, &ayrinti::BaglantiArayuzu::tek_yonlu_ac);
    }

    // Waits for the next bidirectional stream that the peer opened (in the
    // order of their ids). Errors: the connection's close error.
    template <class Token = asio::use_awaitable_t<>>
    auto cift_yonlu_kabul(Token&& token = {}) const {
        return baslat<void(std::error_code, CiftAkis), ayrinti::BaglantiArayuzu::CiftTamam>(
            token, &ayrinti::BaglantiArayuzu::cift_yonlu_kabul);
    }

    // Waits for the next unidirectional stream that the peer opened.
    template <class Token = asio::use_awaitable_t<>>
    auto tek_yonlu_kabul(Token&& token = {}) const {
        return baslat<void(std::error_code, AlYarisi), ayrinti::BaglantiArayuzu::AlTamam>(
            token, &ayrinti::BaglantiArayuzu::tek_yonlu_kabul);
    }

    // Queues one unreliable datagram (copied). Refused locally with
    // DatagramDesteklenmiyor / DatagramCokBuyuk when the peer accepts none or
    // it exceeds azami_datagram(); a connection error after the close. When
    // the send buffer is full the oldest queued datagrams are dropped.
    std::error_code datagram_gonder(std::span<const std::uint8_t> veri) const {
        return b().datagram_gonder(veri);
    }

    // Waits for the next received datagram. Unread datagrams beyond the
    // receive buffer are dropped, oldest first.
    template <class Token = asio::use_awaitable_t<>>
    auto datagram_al(Token&& token = {}) const {
        return asio::async_initiate<Token, void(std::error_code, std::vector<std::uint8_t>)>(
            [this](auto h) {
                auto& bi = sahip_->baglanti();
                const auto islem =
                    ayrinti::iptal_bagla(h, std::shared_ptr<ayrinti::IptalHedefi>(bi));
                bi->datagram_al({std::move(h), bi->yurutucu()}, islem);
            },
            token);
    }

    // The largest datagram datagram_gonder accepts now; absent when the peer
    // accepts no datagrams (or before its transport parameters are known).
    std::optional<std::size_t> azami_datagram() const { return b().azami_datagram(); }

    // The smoothed round-trip time.
    std::chrono::nanoseconds rtt() const { return b().rtt(); }

    // The peer's current address.
    asio::ip::udp::endpoint uzak_adres() const { return b().uzak_adres(); }

    // The negotiated ALPN token.
    std::string alpn() const { return b().alpn(); }

    // Closes the connection with an application code and reason, which the
    // peer receives. Pending operations end with BaglantiKapatildi. Idempotent.
    void kapat(std::uint64_t kod, std::string_view neden) const {
        b().kapat(kod, std::string(neden));
    }

    // The application has authenticated the peer: a server connection
    // whose settings carry pre-login limits (TasimaAyari::giris_oncesi) now
    // grants the full stream limits and receive window and accepts
    // datagrams. Idempotent; nothing for other connections.
    void dogrulandi() const { b().dogrulandi(); }

    // Waits until the connection has ended, however that happened.
    template <class Token = asio::use_awaitable_t<>>
    auto kapanis_bekle(Token&& token = {}) const {
        return asio::async_initiate<Token, void(Kapanis)>(
            [this](auto h) {
                auto& bi = sahip_->baglanti();
                const auto islem =
                    ayrinti::iptal_bagla(h, std::shared_ptr<ayrinti::IptalHedefi>(bi));
                bi->kapanis_bekle({std::move(h), bi->yurutucu()}, islem);
            },
            token);
    }

    // How the connection ended; absent while it is open.
    std::optional<Kapanis> kapanis() const { return b().kapanis(); }

    // TLS keying-material export (RFC 5705 / 8446 exporter) into `cikti`.
    // Errors: TlsHatasi.
    std::error_code anahtar_disa_aktar(std::string_view etiket,
                                       std::span<const std::uint8_t> baglam,
                                       std::span<std::uint8_t> cikti) const {
        return b().anahtar_disa_aktar(etiket, baglam, cikti);
    }

  private:
    ayrinti::BaglantiArayuzu& b() const { return *sahip_->baglanti(); }

    template <class Tamam>
    using Uye = void (ayrinti::BaglantiArayuzu::*)(std::shared_ptr<ayrinti::BaglantiSahibi>, Tamam,
                                                   std::uint64_t);

    template <class Imza, class Tamam, class Token>
    auto baslat(Token& token, Uye<Tamam> uye) const {
        return asio::async_initiate<Token, Imza>(
            [this, uye](auto h) {
                auto& bi = sahip_->baglanti();
                const auto islem =
                    ayrinti::iptal_bagla(h, std::shared_ptr<ayrinti::IptalHedefi>(bi));
                ((*bi).*uye)(sahip_, Tamam(std::move(h), bi->yurutucu()), islem);
            },
            token);
    }

    std::shared_ptr<ayrinti::BaglantiSahibi> sahip_;
};

}  // namespace quic
