// A test relay (and, below, a test signalling server) for the signalling
// client's tests. Not shipped.
//
// The relay acknowledges bindings, tells the two sides of a token each
// other's public address, and passes every other datagram between them.
#pragma once

#include <asio.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "cekirdek/aktarici.h"

namespace sinyal_test {

using asio::ip::udp;

struct AktariciAyari {
    bool onayla = true;        // answer bindings
    bool karsi_bildir = true;  // announce the peers' addresses
};

// One datagram the relay received.
struct Alinan {
    udp::endpoint kaynak;
    std::vector<uint8_t> veri;
};

class TestAktarici {
  public:
    // Binds to `adres` on the executor's context and starts serving.
    TestAktarici(asio::any_io_executor yurutucu, udp::endpoint adres, AktariciAyari ayar = {})
        : d_(std::make_shared<Durum>(yurutucu, adres, ayar)) {
        asio::co_spawn(yurutucu, dongu(d_), asio::detached);
    }

    udp::endpoint adres() const { return d_->adres; }

    // Every datagram received so far.
    std::vector<Alinan> alinanlar() const {
        std::lock_guard k(d_->kilit);
        return d_->alinanlar;
    }
    // How many datagrams were passed between two bound sides.
    std::size_t aktarilan() const {
        std::lock_guard k(d_->kilit);
        return d_->aktarilan;
    }

  private:
    struct Taraflar {
        std::optional<udp::endpoint> host;
        std::optional<udp::endpoint> goruntuleyici;
    };
    struct Durum {
        Durum(asio::any_io_executor y, udp::endpoint a, AktariciAyari ay)
            : soket(y, a), adres(soket.local_endpoint()), ayar(ay) {}
        udp::socket soket;
        udp::endpoint adres;
        AktariciAyari ayar;
        std::map<uint64_t, Taraflar> belirtecler;
        mutable std::mutex kilit;
        std::vector<Alinan> alinanlar;
        std::size_t aktarilan = 0;
    };

    static asio::awaitable<void> gonder(Durum& d, std::span<const uint8_t> veri,
                                        const udp::endpoint& hedef) {
        co_await d.soket.async_send_to(asio::buffer(veri.data(), veri.size()), hedef,
                                       asio::experimental::as_tuple(asio::use_awaitable));
    }

    static asio::awaitable<void> baglanma_isle(Durum& d, const cekirdek::sinyal::Baglanma& b,
                                               const udp::endpoint& kaynak) {
        if (!d.ayar.onayla) co_return;
        co_await gonder(d, cekirdek::sinyal::onay_datagrami(b.belirtec), kaynak);
        auto& t = d.belirtecler[b.belirtec];
        (b.rol == cekirdek::sinyal::Rol::Host ? t.host : t.goruntuleyici) = kaynak;
        if (!d.ayar.karsi_bildir || !t.host || !t.goruntuleyici) co_return;
        co_await gonder(d, cekirdek::sinyal::karsi_datagrami(b.belirtec, *t.goruntuleyici),
                        *t.host);
        co_await gonder(d, cekirdek::sinyal::karsi_datagrami(b.belirtec, *t.host),
                        *t.goruntuleyici);
    }

    // The other bound side of the sender, if any.
    static std::optional<udp::endpoint> diger_taraf(Durum& d, const udp::endpoint& kaynak) {
        for (auto& [belirtec, t] : d.belirtecler) {
            if (t.host == kaynak) return t.goruntuleyici;
            if (t.goruntuleyici == kaynak) return t.host;
        }
        return std::nullopt;
    }

    static asio::awaitable<void> dongu(std::shared_ptr<Durum> d) {
        std::vector<uint8_t> tampon(65536);
        udp::endpoint kaynak;
        for (;;) {
            auto [hata, n] = co_await d->soket.async_receive_from(
                asio::buffer(tampon), kaynak, asio::experimental::as_tuple(asio::use_awaitable));
            if (hata == asio::error::operation_aborted) co_return;
            if (hata) continue;
            std::span<const uint8_t> veri(tampon.data(), n);
            {
                std::lock_guard k(d->kilit);
                d->alinanlar.push_back({kaynak, {veri.begin(), veri.end()}});
            }
            if (auto b = cekirdek::sinyal::baglanma_coz(veri)) {
                co_await baglanma_isle(*d, *b, kaynak);
                continue;
            }
            if (auto hedef = diger_taraf(*d, kaynak)) {
                {
                    std::lock_guard k(d->kilit);
                    ++d->aktarilan;
                }
                co_await gonder(*d, veri, *hedef);
            }
        }
    }

    std::shared_ptr<Durum> d_;
};

}  // namespace sinyal_test
