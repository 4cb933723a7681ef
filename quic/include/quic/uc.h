// A QUIC endpoint over one UDP socket: client connections, and with a server
// configuration also incoming ones, many at once, told apart by connection
// ID. Uc is a cheap, copyable handle. Connections keep the endpoint's socket
// open; when the last Uc handle is dropped, the endpoint stops accepting and
// closes its socket once its last connection has ended.
//
// Threads: every member may be called from any thread. The endpoint's work
// runs on the io_context behind the executor given at creation (one strand
// for the socket's receive loop, one per connection); run that io_context on
// as many threads as wanted.
#pragma once

#include <asio.hpp>
#include <memory>
#include <string>
#include <system_error>

#include "quic/ayarlar.h"
#include "quic/ayrinti.h"
#include "quic/baglanti.h"
#include "quic/hata.h"

namespace quic {

namespace ayrinti {
class UcArayuzu : public IptalHedefi {
  public:
    using BaglantiTamam = Tamamlayici<std::error_code, Baglanti>;

    virtual asio::any_io_executor yurutucu() const = 0;
    virtual asio::ip::udp::endpoint yerel_adres() const = 0;
    virtual void istemci_ayari_ayarla(std::shared_ptr<const IstemciAyari> a) = 0;
    virtual bool istemci_ayari_var_mi() const = 0;
    virtual bool sunucu_mu() const = 0;
    virtual void baglan(asio::ip::udp::endpoint hedef, std::string sunucu_adi,
                        std::shared_ptr<const IstemciAyari> ayar, BaglantiTamam t,
                        std::uint64_t islem) = 0;
    virtual void kabul(BaglantiTamam t, std::uint64_t islem) = 0;
    virtual void kapat() = 0;
    virtual void birakildi() = 0;
    virtual std::size_t el_sikisan() const = 0;
};

class UcSahibi {
  public:
    explicit UcSahibi(std::shared_ptr<UcArayuzu> u) : u_(std::move(u)) {}
    ~UcSahibi() { u_->birakildi(); }
    UcSahibi(const UcSahibi&) = delete;
    UcSahibi& operator=(const UcSahibi&) = delete;
    const std::shared_ptr<UcArayuzu>& uc() const { return u_; }

  private:
    std::shared_ptr<UcArayuzu> u_;
};
}  // namespace ayrinti

class Uc {
  public:
    Uc() = default;

    // Binds a new UDP socket to `yerel`. With `sunucu` the endpoint accepts
    // connections under it. Throws std::system_error with the system's error
    // (e.g. address in use, no IPv6).
    static Uc bagla(const asio::any_io_executor& ex, const asio::ip::udp::endpoint& yerel,
                    std::shared_ptr<const SunucuAyari> sunucu = nullptr);

    // Takes over an open UDP socket descriptor; ownership passes at once,
    // and the descriptor is closed on every failure path. Throws
    // std::system_error (e.g. EBADF, ENOTSOCK, not a datagram socket).
    static Uc soketten(const asio::any_io_executor& ex, int tanimlayici,
                       std::shared_ptr<const SunucuAyari> sunucu = nullptr);

    bool gecerli_mi() const { return sahip_ != nullptr; }
    asio::any_io_executor get_executor() const { return sahip_->uc()->yurutucu(); }
    asio::ip::udp::endpoint yerel_adres() const { return sahip_->uc()->yerel_adres(); }
    bool sunucu_mu() const { return sahip_->uc()->sunucu_mu(); }

    // Installs the configuration that baglan() uses without one.
    void istemci_ayari_ayarla(std::shared_ptr<const IstemciAyari> a) const {
        sahip_->uc()->istemci_ayari_ayarla(std::move(a));
    }
    bool istemci_ayari_var_mi() const { return sahip_->uc()->istemci_ayari_var_mi(); }

    // Connects to `hedef` naming the server `sunucu_adi` (TLS SNI), and
    // completes once the handshake is done and the ALPN token matches.
    // No time-out of its own beyond the idle time-out: bound it with
    // cancellation. Errors: IstemciAyariYok, UcKapandi, GecersizAdres,
    // ElSikismaBasarisiz, AlpnUyusmadi, ZamanAsimi, KarsiTarafKapatti.
    template <class Token = asio::use_awaitable_t<>>
    auto baglan(const asio::ip::udp::endpoint& hedef, std::string sunucu_adi,
                Token&& token = {}) const {
        return baglan(hedef, std::move(sunucu_adi), nullptr, std::forward<Token>(token));
    }

    // As above with an explicit client configuration (nullptr: the default).
    template <class Token = asio::use_awaitable_t<>>
    auto baglan(const asio::ip::udp::endpoint& hedef, std::string sunucu_adi,
                std::shared_ptr<const IstemciAyari> ayar, Token&& token = {}) const {
        return asio::async_initiate<Token, void(std::error_code, Baglanti)>(
            [this](auto h, asio::ip::udp::endpoint hedef, std::string ad,
                   std::shared_ptr<const IstemciAyari> ayar) {
                auto& u = sahip_->uc();
                const auto islem =
                    ayrinti::iptal_bagla(h, std::shared_ptr<ayrinti::IptalHedefi>(u));
                u->baglan(hedef, std::move(ad), std::move(ayar), {std::move(h), u->yurutucu()},
                          islem);
            },
            token, hedef, std::move(sunucu_adi), std::move(ayar));
    }

    // Waits for the next incoming connection whose handshake completed.
    // Errors: SunucuDegil, UcKapandi.
    template <class Token = asio::use_awaitable_t<>>
    auto kabul(Token&& token = {}) const {
        return asio::async_initiate<Token, void(std::error_code, Baglanti)>(
            [this](auto h) {
                auto& u = sahip_->uc();
                const auto islem =
                    ayrinti::iptal_bagla(h, std::shared_ptr<ayrinti::IptalHedefi>(u));
                u->kabul({std::move(h), u->yurutucu()}, islem);
            },
            token);
    }

    // Incoming connections whose QUIC handshake is still going on. Each
    // source address (an IPv6 /64 counts as one) may have at most
    // TasimaAyari::kaynak_basina_el_sikisma of them; Initials beyond are
    // dropped. Above TasimaAyari::adres_dogrulama_esigi of them in all, a
    // new client must first prove its address with a Retry, so a flood of
    // Initials from addresses that never answer leaves no state behind.
    std::size_t el_sikisan() const { return sahip_->uc()->el_sikisan(); }

    // Closes every connection (code 0, empty reason), stops accepting, fails
    // pending kabul with UcKapandi (a baglan still handshaking ends with
    // BaglantiKapatildi) and refuses new baglan with UcKapandi. The socket
    // closes once the connections' closing periods are over. Idempotent.
    void kapat() const { sahip_->uc()->kapat(); }

    explicit Uc(std::shared_ptr<ayrinti::UcSahibi> s) : sahip_(std::move(s)) {}

  private:
    std::shared_ptr<ayrinti::UcSahibi> sahip_;
};

}  // namespace quic
