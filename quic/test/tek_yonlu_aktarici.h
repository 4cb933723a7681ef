// A one-way relay on 127.0.0.2 for tests and benchmarks of a server against
// callers that never hear it: it forwards the datagrams of anyone to `hedef`
// from its own address, and drops whatever comes back, so the server's
// replies are never heard.
#pragma once

#include <asio.hpp>
#include <atomic>
#include <cstdint>
#include <system_error>
#include <vector>

namespace quic::sinama {

class TekYonluAktarici {
  public:
    TekYonluAktarici(asio::any_io_executor ex, asio::ip::udp::endpoint hedef)
        : s_(ex, {asio::ip::make_address("127.0.0.2"), 0}), hedef_(hedef) {
        asio::co_spawn(ex, dongu(), asio::detached);
    }
    ~TekYonluAktarici() {
        std::error_code e;
        s_.close(e);
    }
    TekYonluAktarici(const TekYonluAktarici&) = delete;
    TekYonluAktarici& operator=(const TekYonluAktarici&) = delete;

    asio::ip::udp::endpoint adres() const { return s_.local_endpoint(); }
    // Datagrams forwarded so far.
    int iletilen() const { return iletilen_; }

  private:
    asio::awaitable<void> dongu() {
        std::vector<std::uint8_t> tampon(65'536);
        for (;;) {
            asio::ip::udp::endpoint kimden;
            std::error_code e;
            const auto n = co_await s_.async_receive_from(
                asio::buffer(tampon), kimden, asio::redirect_error(asio::use_awaitable, e));
            if (e == asio::error::operation_aborted || !s_.is_open()) co_return;
            if (e || kimden == hedef_) continue;
            s_.send_to(asio::buffer(tampon.data(), n), hedef_, 0, e);
            ++iletilen_;
        }
    }
    asio::ip::udp::socket s_;
    asio::ip::udp::endpoint hedef_;
    std::atomic<int> iletilen_{0};
};

}  // namespace quic::sinama
