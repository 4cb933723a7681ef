// QUIC stream halves. GonderYarisi (send half) models Asio's
// AsyncWriteStream and AlYarisi (receive half) AsyncReadStream, so
// asio::async_read / asio::async_write and generic framing work on them as
// on a TCP socket. Errors are std::error_codes of quic::kategori(); the end of
// the stream is asio::error::eof.
//
// Threads: a half may be used from any thread, but like an Asio socket it
// takes one outstanding read (or write) at a time. Completions run on the
// handler's associated executor, never on the connection's internal strand.
// Every operation honours per-operation cancellation
// (asio::cancellation_type::terminal/partial/total): a cancelled wait ends
// with asio::error::operation_aborted and nothing was consumed; a cancelled
// write may have buffered nothing.
//
// Ownership: halves are move-only. A half keeps its connection alive.
// Dropping a send half that was neither finished nor reset finishes it;
// dropping a receive half before the end of the stream stops it with code 0.
#pragma once

#include <asio.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "quic/ayrinti.h"
#include "quic/hata.h"

namespace quic {

namespace ayrinti {
class BaglantiSahibi;

// What the stream halves need from the connection's stream object. Every
// call may come from any thread; the implementation moves it to the strand.
class AkisArayuzu : public IptalHedefi {
  public:
    using BoyutTamam = Tamamlayici<std::error_code, std::size_t>;
    using Tamam = Tamamlayici<std::error_code>;
    using VeriTamam = Tamamlayici<std::error_code, std::vector<std::uint8_t>>;

    virtual std::int64_t kimlik() const = 0;
    virtual asio::any_io_executor yurutucu() const = 0;
    virtual void yaz(std::vector<asio::const_buffer> b, BoyutTamam t, std::uint64_t islem) = 0;
    virtual void oku(std::vector<asio::mutable_buffer> b, BoyutTamam t, std::uint64_t islem) = 0;
    virtual void sonuna_kadar_oku(std::size_t sinir, VeriTamam t, std::uint64_t islem) = 0;
    virtual void bitir(Tamam t) = 0;
    virtual void onay_bekle(Tamam t, std::uint64_t islem) = 0;
    virtual void sifirla(std::uint64_t kod) = 0;
    virtual void durdur(std::uint64_t kod) = 0;
    virtual void oncelik_ayarla(int oncelik) = 0;
    virtual std::optional<std::uint64_t> sifirlama_kodu() const = 0;
    virtual std::optional<std::uint64_t> durdurma_kodu() const = 0;
    // Called when a half is dropped: finish (send) or stop with 0 (receive)
    // unless that side already ended.
    virtual void gonderen_birakildi() = 0;
    virtual void alan_birakildi() = 0;
};
}  // namespace ayrinti

// The sending half of a stream (unidirectional or bidirectional).
class GonderYarisi {
  public:
    using executor_type = asio::any_io_executor;

    GonderYarisi() = default;
    GonderYarisi(std::shared_ptr<ayrinti::AkisArayuzu> akis,
                 std::shared_ptr<ayrinti::BaglantiSahibi> sahip);
    GonderYarisi(GonderYarisi&&) noexcept = default;
    GonderYarisi& operator=(GonderYarisi&& o) noexcept;
    ~GonderYarisi();

    executor_type get_executor() const { return akis_->yurutucu(); }
    bool gecerli_mi() const { return akis_ != nullptr; }
    // The QUIC stream id.
    std::int64_t kimlik() const { return akis_ ? akis_->kimlik() : -1; }

    // AsyncWriteStream: copies as many bytes as the connection's send buffer
    // takes (at least one, waiting for room when it is full) and completes
    // with their count. Errors: AkisDurduruldu (peer stopped the stream),
    // AkisBitirildi, connection errors.
    template <class ConstBufferSequence, class Token>
    auto async_write_some(const ConstBufferSequence& b, Token&& token) {
        return asio::async_initiate<Token, void(std::error_code, std::size_t)>(
            [this](auto h, const ConstBufferSequence& b) {
                if (!akis_) return gecersiz(std::move(h), std::size_t{0});
                std::vector<asio::const_buffer> v(asio::buffer_sequence_begin(b),
                                                  asio::buffer_sequence_end(b));
                const auto islem = ayrinti::iptal_bagla(h, akis_);
                akis_->yaz(std::move(v), {std::move(h), akis_->yurutucu()}, islem);
            },
            token, b);
    }

    // Queues the end of the stream (FIN) after all bytes written so far.
    // Completes at once; errors as for writing.
    template <class Token = asio::use_awaitable_t<>>
    auto bitir(Token&& token = {}) {
        return asio::async_initiate<Token, void(std::error_code)>(
            [this](auto h) {
                if (!akis_) return gecersiz(std::move(h));
                akis_->bitir({std::move(h), akis_->yurutucu()});
            },
            token);
    }

    // Waits until the peer has acknowledged every byte up to the FIN; a
    // stream not finished yet is finished first. Errors: AkisDurduruldu when
    // the peer stopped the stream, AkisBitirildi when this side reset it,
    // connection errors.
    template <class Token = asio::use_awaitable_t<>>
    auto onay_bekle(Token&& token = {}) {
        return asio::async_initiate<Token, void(std::error_code)>(
            [this](auto h) {
                if (!akis_) return gecersiz(std::move(h));
                const auto islem = ayrinti::iptal_bagla(h, akis_);
                akis_->onay_bekle({std::move(h), akis_->yurutucu()}, islem);
            },
            token);
    }

    // Abandons the stream: the peer's reader gets AkisSifirlandi with `kod`.
    // Unsent and unacknowledged bytes are dropped. Never fails.
    void sifirla(std::uint64_t kod) {
        if (akis_) akis_->sifirla(kod);
    }

    // Send priority, any time: higher first, round-robin among equals.
    // Default 0.
    void oncelik_ayarla(int oncelik) {
        if (akis_) akis_->oncelik_ayarla(oncelik);
    }

    // The peer's STOP_SENDING code. Writes fail with AkisDurduruldu as soon
    // as the stop is noticed; the code itself is known once the stream has
    // ended (about one round trip later).
    std::optional<std::uint64_t> durdurma_kodu() const {
        return akis_ ? akis_->durdurma_kodu() : std::nullopt;
    }

  private:
    template <class H, class... A>
    static void gecersiz(H h, A... a) {
        auto ex = asio::get_associated_executor(h, asio::system_executor());
        asio::post(ex, [h = std::move(h), a...]() mutable {
            std::move(h)(make_error_code(HataKodu::GecersizTutamac), a...);
        });
    }

    std::shared_ptr<ayrinti::AkisArayuzu> akis_;
    std::shared_ptr<ayrinti::BaglantiSahibi> sahip_;
};

// The receiving half of a stream.
class AlYarisi {
  public:
    using executor_type = asio::any_io_executor;

    AlYarisi() = default;
    AlYarisi(std::shared_ptr<ayrinti::AkisArayuzu> akis,
             std::shared_ptr<ayrinti::BaglantiSahibi> sahip);
    AlYarisi(AlYarisi&&) noexcept = default;
    AlYarisi& operator=(AlYarisi&& o) noexcept;
    ~AlYarisi();

    executor_type get_executor() const { return akis_->yurutucu(); }
    bool gecerli_mi() const { return akis_ != nullptr; }
    std::int64_t kimlik() const { return akis_ ? akis_->kimlik() : -1; }

    // AsyncReadStream: completes with at least one byte, or with
    // asio::error::eof at the end of the stream, AkisSifirlandi after the
    // peer's reset, AkisOkumaDurduruldu after durdur(), connection errors.
    // Consumed bytes give flow-control credit back to the peer.
    template <class MutableBufferSequence, class Token>
    auto async_read_some(const MutableBufferSequence& b, Token&& token) {
        return asio::async_initiate<Token, void(std::error_code, std::size_t)>(
            [this](auto h, const MutableBufferSequence& b) {
                if (!akis_) return gecersiz(std::move(h), std::size_t{0});
                std::vector<asio::mutable_buffer> v(asio::buffer_sequence_begin(b),
                                                    asio::buffer_sequence_end(b));
                const auto islem = ayrinti::iptal_bagla(h, akis_);
                akis_->oku(std::move(v), {std::move(h), akis_->yurutucu()}, islem);
            },
            token, b);
    }

    // Reads exactly asio::buffer_size(b) bytes; eof before that is an error
    // (asio::error::eof) with the count read so far.
    template <class MutableBufferSequence, class Token = asio::use_awaitable_t<>>
    auto tam_oku(const MutableBufferSequence& b, Token&& token = {}) {
        return asio::async_read(*this, b, std::forward<Token>(token));
    }

    // Reads everything up to the end of the stream. More than `sinir` bytes
    // ends with SinirAsildi (and the stream is stopped with code 0).
    template <class Token = asio::use_awaitable_t<>>
    auto sonuna_kadar_oku(std::size_t sinir, Token&& token = {}) {
        return asio::async_initiate<Token, void(std::error_code, std::vector<std::uint8_t>)>(
            [this](auto h, std::size_t sinir) {
                if (!akis_) return gecersiz(std::move(h), std::vector<std::uint8_t>{});
                const auto islem = ayrinti::iptal_bagla(h, akis_);
                akis_->sonuna_kadar_oku(sinir, {std::move(h), akis_->yurutucu()}, islem);
            },
            token, sinir);
    }

    // Asks the peer to stop sending (STOP_SENDING with `kod`); buffered and
    // later bytes are discarded and reads end with AkisOkumaDurduruldu.
    void durdur(std::uint64_t kod) {
        if (akis_) akis_->durdur(kod);
    }

    // The peer's RESET_STREAM code, once it arrived.
    std::optional<std::uint64_t> sifirlama_kodu() const {
        return akis_ ? akis_->sifirlama_kodu() : std::nullopt;
    }

  private:
    template <class H, class... A>
    static void gecersiz(H h, A... a) {
        auto ex = asio::get_associated_executor(h, asio::system_executor());
        asio::post(ex, [h = std::move(h), a...]() mutable {
            std::move(h)(make_error_code(HataKodu::GecersizTutamac), a...);
        });
    }

    std::shared_ptr<ayrinti::AkisArayuzu> akis_;
    std::shared_ptr<ayrinti::BaglantiSahibi> sahip_;
};

// Both halves of a bidirectional stream.
struct CiftAkis {
    GonderYarisi gonder;
    AlYarisi al;
};

}  // namespace quic
