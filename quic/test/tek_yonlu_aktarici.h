// A one-way relay on 127.0.0.2 for tests and benchmarks of a server against
// callers that never hear it: it forwards the datagrams of anyone to `hedef`
// from its own address, and drops whatever comes back, so the server's
// replies are never heard.
//
// Its loop runs on a strand of the runtime's threads and owns the socket and
// the count; the relay may be destroyed from any thread while the loop runs
// (with a datagram received and not yet forwarded), as long as the runtime
// outlives it: the socket is closed on the loop's strand, and the loop ends
// on its next step.
#pragma once

#include <asio.hpp>
#include <atomic>
#include <cstdint>
#include <memory>
#include <system_error>
#include <vector>

namespace quic::sinama {

class TekYonluAktarici {
  public:
    TekYonluAktarici(asio::any_io_executor ex, asio::ip::udp::endpoint hedef)
        : d_(std::make_shared<Durum>(asio::make_strand(ex), hedef)),
          adres_(d_->soket.local_endpoint()) {
        asio::co_spawn(d_->strand, dongu(d_), asio::detached);
    }
    ~TekYonluAktarici() {
        asio::post(d_->strand, [d = d_] {
            std::error_code e;
            d->soket.close(e);
        });
    }
    TekYonluAktarici(const TekYonluAktarici&) = delete;
    TekYonluAktarici& operator=(const TekYonluAktarici&) = delete;

    asio::ip::udp::endpoint adres() const { return adres_; }
    // Datagrams forwarded so far.
    int iletilen() const { return d_->iletilen; }

  private:
    struct Durum {
        Durum(asio::strand<asio::any_io_executor> s, asio::ip::udp::endpoint h)
            : strand(s), soket(s, {asio::ip::make_address("127.0.0.2"), 0}), hedef(h) {}
        asio::strand<asio::any_io_executor> strand;
        asio::ip::udp::socket soket;  // used on the strand only
        const asio::ip::udp::endpoint hedef;
        std::atomic<int> iletilen{0};
    };

    static asio::awaitable<void> dongu(std::shared_ptr<Durum> d) {
        std::vector<std::uint8_t> tampon(65'536);
        for (;;) {
            asio::ip::udp::endpoint kimden;
            std::error_code e;
            const auto n = co_await d->soket.async_receive_from(
                asio::buffer(tampon), kimden, asio::redirect_error(asio::use_awaitable, e));
            // Closed: a datagram that arrived just before is dropped too.
            if (!d->soket.is_open()) co_return;
            if (e || kimden == d->hedef) continue;
            d->soket.send_to(asio::buffer(tampon.data(), n), d->hedef, 0, e);
            ++d->iletilen;
        }
    }

    std::shared_ptr<Durum> d_;
    const asio::ip::udp::endpoint adres_;
};

}  // namespace quic::sinama
