// Internal plumbing of the QUIC layer's async operations: a type-erased
// completion handler and cancellation hook-up. Not for use outside quic/.
#pragma once

#include <asio.hpp>
#include <atomic>
#include <cstdint>
#include <memory>
#include <tuple>
#include <utility>

namespace quic::ayrinti {

// A move-only, type-erased completion handler for signature void(Args...).
// Calling it posts the handler to its associated executor (never inline), so
// the layer's strands never run user code. Holds outstanding work on that
// executor until called or destroyed.
template <class... Args>
class Tamamlayici {
  public:
    Tamamlayici() = default;

    template <class H>
    Tamamlayici(H&& h, const asio::any_io_executor& varsayilan)
        : p_(std::make_unique<Ornek<std::decay_t<H>>>(std::forward<H>(h), varsayilan)) {}

    explicit operator bool() const { return p_ != nullptr; }

    // Completes the operation once; later calls do nothing.
    void operator()(Args... a) {
        if (!p_) return;
        auto p = std::move(p_);
        p->tamamla(std::move(a)...);
    }

  private:
    struct Taban {
        virtual ~Taban() = default;
        virtual void tamamla(Args&&... a) = 0;
    };

    template <class H>
    struct Ornek final : Taban {
        Ornek(H&& h_, const asio::any_io_executor& varsayilan)
            : h(std::move(h_)),
              is(asio::prefer(asio::get_associated_executor(h, varsayilan),
                              asio::execution::outstanding_work.tracked)) {}

        void tamamla(Args&&... a) override {
            asio::post(is, [h = std::move(h), t = std::make_tuple(std::move(a)...)]() mutable {
                std::apply([&](auto&&... x) { std::move(h)(std::move(x)...); }, std::move(t));
            });
        }

        H h;
        asio::any_io_executor is;
    };

    std::unique_ptr<Taban> p_;
};

// Something whose waiting operations can be cancelled by id. iptal_et may be
// called from any thread; it hands the request to the owner's strand.
class IptalHedefi {
  public:
    virtual ~IptalHedefi() = default;
    virtual void iptal_et(std::uint64_t kimlik) = 0;

    // A fresh id for one waiting operation of this owner; any thread.
    std::uint64_t yeni_islem_kimligi() { return sayac_.fetch_add(1, std::memory_order_relaxed); }

  private:
    std::atomic<std::uint64_t> sayac_{1};
};

// If the handler has a connected cancellation slot, hooks it up so that a
// cancellation request ends the operation with asio::error::operation_aborted.
// Returns the operation's id.
template <class H>
std::uint64_t iptal_bagla(H& h, const std::shared_ptr<IptalHedefi>& sahip) {
    const auto kimlik = sahip->yeni_islem_kimligi();
    std::weak_ptr<IptalHedefi> hedef = sahip;
    auto yuva = asio::get_associated_cancellation_slot(h);
    if (yuva.is_connected()) {
        yuva.assign([hedef = std::move(hedef), kimlik](asio::cancellation_type t) {
            if (t == asio::cancellation_type::none) return;
            if (auto h = hedef.lock()) h->iptal_et(kimlik);
        });
    }
    return kimlik;
}

}  // namespace quic::ayrinti
