// The waiting room behind the core's async channels, mutex, semaphore and
// wake-up: a queue of suspended waiters, each resumed exactly once, either
// by its owner (with a value) or by Asio's per-operation cancellation (with
// asio::error::operation_aborted). Because every wait honours cancellation,
// a wait can be raced against a timer with
// asio::experimental::awaitable_operators, and a task that is cancelled
// leaves its waits at once.
//
// And one helper built on that: `en_fazla`, which runs an awaitable for at
// most a given time.
//
// The owner of a waiting room keeps it inside a state object reached through
// a std::shared_ptr, guarded by that object's `kilit` mutex: every call on
// Bekleyenler happens with that lock held, and every completion is run after
// it is released. Waiters resume on their own handler's executor, never
// inside the caller that wakes them.
//
// A waiter belongs to its executor's execution context (an io_context, a
// thread pool): when that context shuts down, every waiter of it still
// queued ends there, as Asio's own pending operations do: its handler (a
// coroutine's frame) is destroyed then, and waking it later does nothing.
// A thread that still holds a channel's other end (a capture thread, say)
// can therefore outlive the runtime whose tasks it fed.
#pragma once

#include <asio.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>

namespace cekirdek::bekleme {

// Resumes one waiter with an error (operation_aborted) or success and a
// value. Copyable; call it once, without holding the owner's lock.
template <class V>
using Devam = std::function<void(std::error_code, V)>;

namespace ic {

// What a waiter leaves with its context: a way to end it there.
class Sonlanabilir {
  public:
    virtual ~Sonlanabilir() = default;
    // Destroys the handler and releases the executor, unless the waiter
    // has been resumed already.
    virtual void sonlandir() = 0;
};

// The waiters of one execution context that have not been resumed yet.
// Shared with them, so that a waiter resumed after its context has gone
// still finds it.
struct Kayit {
    std::mutex kilit;
    bool kapandi = false;
    std::unordered_map<const Sonlanabilir*, std::weak_ptr<Sonlanabilir>> bekleyenler;
};

// The context's service: it ends the context's waiters when the context
// shuts down. Services shut down in the reverse order of their creation,
// so this runs before the scheduler drops its queue: a waiter resumed
// meanwhile has posted into a queue that is still there and is dropped
// with it.
class Bekci : public asio::execution_context::service {
  public:
    static inline asio::execution_context::id id;
    explicit Bekci(asio::execution_context& baglam) : service(baglam) {}
    const std::shared_ptr<Kayit>& kayit() const { return kayit_; }

  private:
    void shutdown() override {
        std::unordered_map<const Sonlanabilir*, std::weak_ptr<Sonlanabilir>> hepsi;
        {
            std::lock_guard k(kayit_->kilit);
            kayit_->kapandi = true;
            hepsi.swap(kayit_->bekleyenler);
        }
        for (auto& [_, zayif] : hepsi)
            if (auto b = zayif.lock()) b->sonlandir();
    }

    std::shared_ptr<Kayit> kayit_ = std::make_shared<Kayit>();
};

// One waiter: its handler and its executor, held until it is resumed or its
// context shuts down, whichever comes first.
template <class V, class Isleyici, class Yurutucu>
class Bekleyen final : public Sonlanabilir,
                       public std::enable_shared_from_this<Bekleyen<V, Isleyici, Yurutucu>> {
  public:
    Bekleyen(Isleyici isleyici, Yurutucu ex, std::shared_ptr<Kayit> kayit)
        : isleyici_(std::move(isleyici)), ex_(std::move(ex)), kayit_(std::move(kayit)) {}
    // A waiter dropped unresumed (its owner gone) leaves the record too: its
    // address may be the next waiter's.
    ~Bekleyen() override { birak(); }

    // Enters the waiter in its context's record; a context that has shut
    // down already takes no more.
    void kaydol() {
        std::lock_guard k(kayit_->kilit);
        if (!kayit_->kapandi) kayit_->bekleyenler.emplace(this, this->weak_from_this());
    }

    void devam(std::error_code e, V v) {
        {
            std::lock_guard k(kilit_);
            if (!isleyici_) return;  // its context has ended it
            asio::post(*ex_, [h = std::move(*isleyici_), e, v = std::move(v)]() mutable {
                std::move(h)(e, std::move(v));
            });
            isleyici_.reset();
            ex_.reset();
        }
        birak();
    }

    void sonlandir() override {
        std::optional<Isleyici> isleyici;
        std::optional<Yurutucu> ex;
        {
            std::lock_guard k(kilit_);
            if (!isleyici_) return;
            isleyici.emplace(std::move(*isleyici_));
            ex.emplace(std::move(*ex_));
            isleyici_.reset();
            ex_.reset();
        }
        // Destroyed outside the lock: a coroutine's frame may end other
        // waits (and so resume other waiters) as it goes.
        isleyici.reset();
    }

  private:
    void birak() {
        std::lock_guard k(kayit_->kilit);
        kayit_->bekleyenler.erase(this);
    }

    std::mutex kilit_;
    std::optional<Isleyici> isleyici_;
    std::optional<Yurutucu> ex_;
    std::shared_ptr<Kayit> kayit_;
};

}  // namespace ic

// Turns a completion handler into a Devam that posts the handler to its own
// executor. The executor counts as busy from now until then, so its
// io_context does not run out of work while the waiter waits; the context's
// shutdown ends the waiter instead (see the top of this file).
template <class V, class Isleyici>
Devam<V> devam_yap(Isleyici isleyici) {
    auto ex = asio::prefer(asio::get_associated_executor(isleyici),
                           asio::execution::outstanding_work.tracked);
    auto& baglam = asio::query(ex, asio::execution::context);
    auto kayit = asio::use_service<ic::Bekci>(baglam).kayit();
    auto b = std::make_shared<ic::Bekleyen<V, Isleyici, decltype(ex)>>(
        std::move(isleyici), std::move(ex), std::move(kayit));
    b->kaydol();
    return [b](std::error_code e, V v) { b->devam(e, std::move(v)); };
}

// The queue of waiters of one kind, in order of arrival. `Yuk` is what a
// waiter leaves with its place (a sender's item, an owner's tag). Not
// thread-safe: the owner's lock guards it.
template <class V, class Yuk = std::monostate>
class Bekleyenler {
  public:
    struct Bekleyen {
        uint64_t no = 0;
        Devam<V> devam;
        Yuk yuk{};
    };

    // Queues a waiter and returns its number.
    uint64_t ekle(Devam<V> devam, Yuk yuk = {}) {
        const uint64_t no = sonraki_++;
        liste_.push_back(Bekleyen{no, std::move(devam), std::move(yuk)});
        return no;
    }

    // Takes the waiter with that number out; nothing when it has already
    // been taken (woken, or cancelled before).
    std::optional<Bekleyen> cikar(uint64_t no) {
        for (auto it = liste_.begin(); it != liste_.end(); ++it) {
            if (it->no != no) continue;
            Bekleyen b = std::move(*it);
            liste_.erase(it);
            return b;
        }
        return std::nullopt;
    }

    // Takes the oldest waiter out; nothing when none waits.
    std::optional<Bekleyen> ilk() {
        if (liste_.empty()) return std::nullopt;
        Bekleyen b = std::move(liste_.front());
        liste_.pop_front();
        return b;
    }

    // Takes out every waiter for which `secim(yuk)` holds, in order.
    template <class Secim>
    std::deque<Bekleyen> ayikla(Secim secim) {
        std::deque<Bekleyen> alinan;
        for (auto it = liste_.begin(); it != liste_.end();) {
            if (secim(it->yuk)) {
                alinan.push_back(std::move(*it));
                it = liste_.erase(it);
            } else {
                ++it;
            }
        }
        return alinan;
    }

    std::deque<Bekleyen> hepsi() { return std::exchange(liste_, {}); }
    bool bos() const { return liste_.empty(); }
    std::size_t boyut() const { return liste_.size(); }

  private:
    uint64_t sonraki_ = 1;
    std::deque<Bekleyen> liste_;
};

// Hooks waiter `no` of `durum->*liste` up to the cancellation slot `yuva`
// of its handler: a terminal, partial or total cancellation takes it out and
// resumes it with operation_aborted (nothing was consumed). Call it with
// `durum->kilit` held, in the initiation, so nobody can wake the waiter
// before the hook is in place. The hook holds the state weakly.
template <class V, class Yuk, class Durum>
void iptale_bagla(asio::cancellation_slot yuva, const std::shared_ptr<Durum>& durum,
                  Bekleyenler<V, Yuk> Durum::*liste, uint64_t no) {
    if (!yuva.is_connected()) return;
    yuva.assign([zayif = std::weak_ptr<Durum>(durum), liste, no](asio::cancellation_type tur) {
        using C = asio::cancellation_type;
        if ((tur & (C::terminal | C::partial | C::total)) == C::none) return;
        auto d = zayif.lock();
        if (!d) return;
        std::optional<typename Bekleyenler<V, Yuk>::Bekleyen> b;
        {
            std::lock_guard k(d->kilit);
            b = ((*d).*liste).cikar(no);
        }
        if (b) b->devam(asio::error::operation_aborted, V{});
    });
}

// Suspends the awaiting coroutine on `durum->*liste` (leaving `yuk` with
// its place) unless `hazir` (called once, with `durum->kilit` held) answers
// at once with a value. The wait ends when the owner takes the waiter out
// and calls its Devam, or with operation_aborted (thrown as
// asio::system_error) on cancellation.
template <class V, class Yuk, class Durum, class Hazir>
asio::awaitable<V> beklet(std::shared_ptr<Durum> durum, Bekleyenler<V, Yuk> Durum::*liste,
                          Hazir hazir, Yuk yuk = {}) {
    co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&,
                                            void(std::error_code, V)>(
        // Only references are captured: GCC 12 may destroy a temporary with
        // a destructor inside a co_await expression twice, and this frame
        // keeps everything alive while the initiation runs.
        [&durum_cerceve = durum, liste, &hazir, &yuk](auto isleyici) {
            // Once queued and unlocked the waiter may resume on another
            // thread and this frame go away: hold the state for the call.
            const auto durum = durum_cerceve;
            auto yuva = asio::get_associated_cancellation_slot(isleyici);
            auto devam = devam_yap<V>(std::move(isleyici));
            std::unique_lock k(durum->kilit);
            if (std::optional<V> v = hazir(*durum)) {
                k.unlock();
                devam({}, std::move(*v));
                return;
            }
            const uint64_t no = ((*durum).*liste).ekle(std::move(devam), std::move(yuk));
            iptale_bagla(yuva, durum, liste, no);
        },
        asio::use_awaitable);
}

namespace ic {

// The outcome of a piece of work, an exception included, as a value: the
// race below waits for the first branch that completes without throwing, so
// a failing branch must not throw inside it.
template <class T>
struct Sonuclu {
    std::optional<T> deger;
    std::exception_ptr hata;
};

template <class T>
asio::awaitable<Sonuclu<T>> sonuclu(asio::awaitable<T> is) {
    Sonuclu<T> s;
    try {
        s.deger.emplace(co_await std::move(is));
    } catch (...) {
        s.hata = std::current_exception();
    }
    co_return s;
}

inline asio::awaitable<std::exception_ptr> sonuclu(asio::awaitable<void> is) {
    std::exception_ptr hata;
    try {
        co_await std::move(is);
    } catch (...) {
        hata = std::current_exception();
    }
    co_return hata;
}

}  // namespace ic

// Runs `is` for at most `sure`: its result, or nothing when the time ran out
// first (then `is` has been cancelled and has ended). An exception from `is`
// passes through as soon as it is thrown. `is` must honour cancellation for
// the limit to hold.
template <class T, class Sure>
asio::awaitable<std::optional<T>> en_fazla(Sure sure, asio::awaitable<T> is) {
    using namespace asio::experimental::awaitable_operators;
    asio::steady_timer zamanlayici(co_await asio::this_coro::executor, sure);
    auto sarili = ic::sonuclu(std::move(is));
    auto sonuc = co_await (std::move(sarili) || zamanlayici.async_wait(asio::use_awaitable));
    if (sonuc.index() == 1) co_return std::nullopt;
    auto& s = std::get<0>(sonuc);
    if (s.hata) std::rethrow_exception(s.hata);
    co_return std::move(s.deger);
}

// The same for work without a result: true when it ended in time.
template <class Sure>
asio::awaitable<bool> en_fazla(Sure sure, asio::awaitable<void> is) {
    using namespace asio::experimental::awaitable_operators;
    asio::steady_timer zamanlayici(co_await asio::this_coro::executor, sure);
    auto sarili = ic::sonuclu(std::move(is));
    auto sonuc = co_await (std::move(sarili) || zamanlayici.async_wait(asio::use_awaitable));
    if (sonuc.index() == 1) co_return false;
    if (auto hata = std::get<0>(sonuc)) std::rethrow_exception(hata);
    co_return true;
}

}  // namespace cekirdek::bekleme
