// Small async building blocks that file transfer needs and Asio 1.22 lacks:
// running blocking work on a pool and resuming on the caller's executor, a
// fair counting semaphore, an async mutex around a value, and a one-shot
// wake-up that keeps one wake for the next waiter.
//
// All of them are thread-safe: waiters may come from any executor, and each
// waiter resumes on its own coroutine's executor, never inside the caller of
// the releasing function. Every wait honours Asio's per-operation
// cancellation (operation_aborted), so it can be raced against a timer.
#pragma once

#include <algorithm>
#include <asio.hpp>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "cekirdek/bekleme.h"

namespace cekirdek::dosya {

namespace ic {

// Turns a completion handler into a copyable callable that posts the handler
// to its own executor with the given arguments, keeping that executor busy
// until then so its io_context does not run out of work meanwhile.
template <class... Arg, class Isleyici>
std::function<void(Arg...)> sonra_cagir(Isleyici isleyici) {
    auto ex = asio::prefer(asio::get_associated_executor(isleyici),
                           asio::execution::outstanding_work.tracked);
    auto paylasilan = std::make_shared<Isleyici>(std::move(isleyici));
    return [paylasilan, ex](Arg... arg) {
        asio::post(ex, [paylasilan, ... arg = std::move(arg)]() mutable {
            std::move (*paylasilan)(std::move(arg)...);
        });
    };
}

}  // namespace ic

// Runs `islev` on `havuz` (a blocking-work executor) and resumes the awaiting
// coroutine on its own executor with the result; an exception thrown by
// `islev` is rethrown there. The caller keeps everything `islev` borrows
// alive until the await returns.
template <class Havuz, class Islev>
auto engelli(Havuz havuz, Islev islev) -> asio::awaitable<std::invoke_result_t<Islev&>> {
    using Deger = std::invoke_result_t<Islev&>;
    using Sonuc = std::conditional_t<std::is_void_v<Deger>, bool, Deger>;
    auto sonuc = co_await asio::async_initiate<const asio::use_awaitable_t<>&,
                                               void(std::exception_ptr, std::optional<Sonuc>)>(
        [havuz](auto isleyici, Islev islev) {
            auto bitir =
                ic::sonra_cagir<std::exception_ptr, std::optional<Sonuc>>(std::move(isleyici));
            asio::post(havuz, [islev = std::move(islev), bitir]() mutable {
                std::exception_ptr hata;
                std::optional<Sonuc> deger;
                try {
                    if constexpr (std::is_void_v<Deger>) {
                        islev();
                        deger.emplace(true);
                    } else {
                        deger.emplace(islev());
                    }
                } catch (...) {
                    hata = std::current_exception();
                }
                bitir(hata, std::move(deger));
            });
        },
        asio::use_awaitable, std::move(islev));
    if constexpr (!std::is_void_v<Deger>) co_return std::move(*sonuc);
}

// A counting semaphore whose waiters are served in order of arrival.
class AsenkronSemafor {
    struct Durum;

  public:
    explicit AsenkronSemafor(std::size_t izin) : d_(std::make_shared<Durum>()) { d_->izin = izin; }
    AsenkronSemafor(const AsenkronSemafor&) = delete;
    AsenkronSemafor& operator=(const AsenkronSemafor&) = delete;

    // Gives a permit back: the oldest waiter gets it, or it is kept.
    void birak() { birak(d_); }

    // A held permit; gives it back when destroyed. It keeps the semaphore's
    // state alive, so a permit may outlive the semaphore object itself.
    class Izin {
      public:
        Izin() = default;
        explicit Izin(std::shared_ptr<Durum> d) : d_(std::move(d)) {}
        Izin(Izin&& o) noexcept = default;
        Izin& operator=(Izin&& o) noexcept {
            if (this != &o) {
                if (d_) AsenkronSemafor::birak(d_);
                d_ = std::move(o.d_);
            }
            return *this;
        }
        ~Izin() {
            if (d_) AsenkronSemafor::birak(d_);
        }

      private:
        std::shared_ptr<Durum> d_;
    };

    // Waits for a permit (FIFO). Cancelled: throws asio::system_error
    // (operation_aborted) without a permit, and the next waiter moves up. A
    // permit handed to a waiter that is destroyed before it resumes comes
    // back to the semaphore.
    asio::awaitable<Izin> al() {
        return bekleme::beklet(d_, &Durum::bekleyenler, [d = d_](Durum& ds) -> std::optional<Izin> {
            if (ds.izin == 0 || !ds.bekleyenler.bos()) return std::nullopt;
            --ds.izin;
            return std::optional<Izin>(std::in_place, d);
        });
    }

    // Permits free at this moment (for tests and diagnostics).
    std::size_t bos_izin() const {
        std::lock_guard kilit(d_->kilit);
        return d_->izin;
    }

  private:
    struct Durum {
        std::mutex kilit;
        std::size_t izin = 0;
        bekleme::Bekleyenler<Izin> bekleyenler;
    };

    static void birak(const std::shared_ptr<Durum>& d) {
        std::optional<bekleme::Bekleyenler<Izin>::Bekleyen> sonraki;
        {
            std::lock_guard kilit(d->kilit);
            sonraki = d->bekleyenler.ilk();
            if (!sonraki) {
                ++d->izin;
                return;
            }
        }
        sonraki->devam({}, Izin(d));
    }

    // Shared with the permits and with late cancellations.
    std::shared_ptr<Durum> d_;
};

// An async mutex around a value: one holder at a time, waiters in order of
// arrival, held across awaits.
template <class T>
class AsenkronMutex {
  public:
    template <class... Arg>
    explicit AsenkronMutex(Arg&&... arg) : deger_(std::forward<Arg>(arg)...) {}

    class Kilit {
      public:
        Kilit(AsenkronSemafor::Izin izin, T* deger) : izin_(std::move(izin)), deger_(deger) {}
        T& operator*() const { return *deger_; }
        T* operator->() const { return deger_; }

      private:
        AsenkronSemafor::Izin izin_;
        T* deger_;
    };

    // Waits until the value is free and returns the guard that holds it.
    asio::awaitable<Kilit> kilitle() {
        auto izin = co_await semafor_.al();
        co_return Kilit(std::move(izin), &deger_);
    }

  private:
    AsenkronSemafor semafor_{1};
    T deger_;
};

// A wake-up signal: `uyandir` wakes one waiter, or, when nobody waits, is
// kept (at most one) for the next wait. Each waiter names an owner so that
// an owner going away can withdraw its wait without swallowing a wake meant
// for somebody else. Any number of tasks may wait at once.
class Tetik {
  public:
    Tetik() : d_(std::make_shared<Durum>()) {}
    Tetik(const Tetik&) = delete;
    Tetik& operator=(const Tetik&) = delete;

    void uyandir() {
        std::optional<Bekleyen> uyanan;
        {
            std::lock_guard kilit(d_->kilit);
            uyanan = d_->bekleyenler.ilk();
            if (!uyanan) {
                d_->saklanan = true;
                return;
            }
        }
        uyanan->devam({}, true);
    }

    // Wakes every task waiting at this moment and keeps nothing for a later
    // waiter: a cut asked for while no session waits must not cut the next.
    void bekleyenleri_uyandir() {
        std::deque<Bekleyen> uyananlar;
        {
            std::lock_guard kilit(d_->kilit);
            uyananlar = d_->bekleyenler.hepsi();
        }
        for (auto& b : uyananlar) b.devam({}, true);
    }

    // Waits for a wake. Returns true when woken, false when `vazgec` was
    // called for this owner, also when that call came before this wait.
    // Cancelled: throws asio::system_error (operation_aborted) and leaves a
    // kept wake for the next waiter.
    asio::awaitable<bool> bekle(uint64_t sahip) {
        return bekleme::beklet(
            d_, &Durum::bekleyenler,
            [sahip](Durum& d) -> std::optional<bool> {
                if (auto it = std::find(d.vazgecilen.begin(), d.vazgecilen.end(), sahip);
                    it != d.vazgecilen.end()) {
                    d.vazgecilen.erase(it);
                    return false;
                }
                if (!d.saklanan) return std::nullopt;
                d.saklanan = false;
                return true;
            },
            sahip);
    }

    // Ends the waits of one owner: they return false. An owner with no wait
    // at this moment may be just about to start one; that wait ends at once.
    void vazgec(uint64_t sahip) {
        std::deque<Bekleyen> bitenler;
        {
            std::lock_guard kilit(d_->kilit);
            bitenler = d_->bekleyenler.ayikla([sahip](uint64_t s) { return s == sahip; });
            if (bitenler.empty()) d_->vazgecilen.push_back(sahip);
        }
        for (auto& b : bitenler) b.devam({}, false);
    }

  private:
    struct Durum {
        std::mutex kilit;
        bool saklanan = false;
        bekleme::Bekleyenler<bool, uint64_t> bekleyenler;  // tagged with the owner
        // Owners that withdrew while not waiting (one entry per such endpoint).
        std::vector<uint64_t> vazgecilen;
    };
    using Bekleyen = bekleme::Bekleyenler<bool, uint64_t>::Bekleyen;
    std::shared_ptr<Durum> d_;
};

}  // namespace cekirdek::dosya
