// Small async building blocks that file transfer needs and Asio 1.22 lacks:
// running blocking work on a pool and resuming on the caller's executor, a
// fair counting semaphore, an async mutex around a value, and a one-shot
// wake-up that keeps one wake for the next waiter.
//
// All of them are thread-safe: waiters may come from any executor, and each
// waiter resumes on its own coroutine's executor, never inside the caller of
// the releasing function.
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
  public:
    explicit AsenkronSemafor(std::size_t izin) : izin_(izin) {}
    AsenkronSemafor(const AsenkronSemafor&) = delete;
    AsenkronSemafor& operator=(const AsenkronSemafor&) = delete;

    // Gives a permit back: the oldest waiter gets it, or it is kept.
    void birak() {
        std::function<void()> sonraki;
        {
            std::lock_guard kilit(m_);
            if (bekleyenler_.empty()) {
                ++izin_;
                return;
            }
            sonraki = std::move(bekleyenler_.front());
            bekleyenler_.pop_front();
        }
        sonraki();
    }

    // A held permit; gives it back when destroyed.
    class Izin {
      public:
        Izin() = default;
        explicit Izin(AsenkronSemafor* s) : s_(s) {}
        Izin(Izin&& o) noexcept : s_(std::exchange(o.s_, nullptr)) {}
        Izin& operator=(Izin&& o) noexcept {
            if (this != &o) {
                if (s_) s_->birak();
                s_ = std::exchange(o.s_, nullptr);
            }
            return *this;
        }
        ~Izin() {
            if (s_) s_->birak();
        }

      private:
        AsenkronSemafor* s_ = nullptr;
    };

    // Waits for a permit (FIFO). The semaphore must outlive the permit.
    asio::awaitable<Izin> al() {
        co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
            [this](auto isleyici) {
                auto devam = ic::sonra_cagir<>(std::move(isleyici));
                {
                    std::lock_guard kilit(m_);
                    if (izin_ == 0 || !bekleyenler_.empty()) {
                        bekleyenler_.push_back(std::move(devam));
                        return;
                    }
                    --izin_;
                }
                devam();
            },
            asio::use_awaitable);
        co_return Izin(this);
    }

    // Permits free at this moment (for tests and diagnostics).
    std::size_t bos_izin() const {
        std::lock_guard kilit(m_);
        return izin_;
    }

  private:
    mutable std::mutex m_;
    std::size_t izin_;
    std::deque<std::function<void()>> bekleyenler_;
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
// for somebody else.
class Tetik {
  public:
    Tetik() = default;
    Tetik(const Tetik&) = delete;
    Tetik& operator=(const Tetik&) = delete;

    void uyandir() {
        std::function<void(bool)> uyanan;
        {
            std::lock_guard kilit(m_);
            if (bekleyenler_.empty()) {
                saklanan_ = true;
                return;
            }
            uyanan = std::move(bekleyenler_.front().devam);
            bekleyenler_.pop_front();
        }
        uyanan(true);
    }

    // Waits for a wake. Returns true when woken, false when `vazgec` was
    // called for this owner, also when that call came before this wait.
    asio::awaitable<bool> bekle(uint64_t sahip) {
        co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(bool)>(
            [this, sahip](auto isleyici) {
                auto devam = ic::sonra_cagir<bool>(std::move(isleyici));
                bool uyandi = true;
                {
                    std::lock_guard kilit(m_);
                    if (auto it = std::find(vazgecilen_.begin(), vazgecilen_.end(), sahip);
                        it != vazgecilen_.end()) {
                        vazgecilen_.erase(it);
                        uyandi = false;
                    } else if (!saklanan_) {
                        bekleyenler_.push_back({sahip, std::move(devam)});
                        return;
                    } else {
                        saklanan_ = false;
                    }
                }
                devam(uyandi);
            },
            asio::use_awaitable);
    }

    // Ends the waits of one owner: they return false. An owner with no wait
    // at this moment may be just about to start one; that wait ends at once.
    void vazgec(uint64_t sahip) {
        std::deque<std::function<void(bool)>> bitenler;
        {
            std::lock_guard kilit(m_);
            for (auto it = bekleyenler_.begin(); it != bekleyenler_.end();) {
                if (it->sahip == sahip) {
                    bitenler.push_back(std::move(it->devam));
                    it = bekleyenler_.erase(it);
                } else {
                    ++it;
                }
            }
            if (bitenler.empty()) vazgecilen_.push_back(sahip);
        }
        for (auto& b : bitenler) b(false);
    }

  private:
    struct Bekleyen {
        uint64_t sahip;
        std::function<void(bool)> devam;
    };
    std::mutex m_;
    bool saklanan_ = false;
    std::deque<Bekleyen> bekleyenler_;
    // Owners that withdrew while not waiting (one entry per such endpoint).
    std::vector<uint64_t> vazgecilen_;
};

}  // namespace cekirdek::dosya
