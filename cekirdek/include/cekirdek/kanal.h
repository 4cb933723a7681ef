// Channels between operating-system threads and async tasks.
//
// A channel has a capacity (0: unbounded), any number of copyable sending
// ends and one receiving end. Threads send and receive blocking or without
// waiting; async tasks receive with `async_al`. Dropping the last sending end
// closes the channel for the receiver once it is drained; dropping the
// receiving end makes every later send fail, so a producer learns that its
// consumer has gone.
#pragma once

#include <asio.hpp>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace cekirdek::kanal {

namespace ic {

template <class T>
struct Ortak {
    std::mutex kilit;
    std::condition_variable yer_acildi;  // a sender may go on
    std::condition_variable oge_geldi;   // a blocked receiver may go on
    std::deque<T> kuyruk;
    std::size_t kapasite = 0;  // 0: unbounded
    std::size_t gonderenler = 0;
    bool alici_var = true;
    std::function<void()> uyandir;  // the async receiver's pending wake-up

    bool dolu_mu() const { return kapasite != 0 && kuyruk.size() >= kapasite; }

    // Called with the lock held; the wake-up runs after the caller unlocks.
    std::function<void()> uyandirmayi_al() { return std::exchange(uyandir, nullptr); }
};

}  // namespace ic

template <class T>
class Gonderen {
  public:
    explicit Gonderen(std::shared_ptr<ic::Ortak<T>> o) : o_(std::move(o)) {
        std::lock_guard k(o_->kilit);
        ++o_->gonderenler;
    }
    Gonderen(const Gonderen& diger) : Gonderen(diger.o_) {}
    Gonderen(Gonderen&& diger) noexcept = default;
    Gonderen& operator=(Gonderen diger) noexcept {
        std::swap(o_, diger.o_);
        return *this;
    }
    ~Gonderen() { birak(); }

    // Waits while the channel is full. False when the receiver has gone (the
    // item is dropped).
    bool gonder(T oge) {
        std::unique_lock k(o_->kilit);
        o_->yer_acildi.wait(k, [&] { return !o_->alici_var || !o_->dolu_mu(); });
        return koy(k, std::move(oge));
    }

    // Never waits. False when the channel is full or the receiver has gone.
    bool dene_gonder(T oge) {
        std::unique_lock k(o_->kilit);
        if (o_->dolu_mu()) return false;
        return koy(k, std::move(oge));
    }

    // Whether the receiving end still exists.
    bool alici_var_mi() const {
        std::lock_guard k(o_->kilit);
        return o_->alici_var;
    }

  private:
    bool koy(std::unique_lock<std::mutex>& k, T oge) {
        if (!o_->alici_var) return false;
        o_->kuyruk.push_back(std::move(oge));
        auto uyandir = o_->uyandirmayi_al();
        k.unlock();
        o_->oge_geldi.notify_one();
        if (uyandir) uyandir();
        return true;
    }

    void birak() {
        if (!o_) return;
        std::unique_lock k(o_->kilit);
        bool son = --o_->gonderenler == 0;
        auto uyandir = son ? o_->uyandirmayi_al() : nullptr;
        k.unlock();
        if (son) o_->oge_geldi.notify_all();
        if (uyandir) uyandir();
        o_.reset();
    }

    std::shared_ptr<ic::Ortak<T>> o_;
};

template <class T>
class Alici {
  public:
    explicit Alici(std::shared_ptr<ic::Ortak<T>> o) : o_(std::move(o)) {}
    Alici(Alici&&) noexcept = default;
    Alici& operator=(Alici&&) noexcept = default;
    Alici(const Alici&) = delete;
    ~Alici() {
        if (!o_) return;
        std::lock_guard k(o_->kilit);
        o_->alici_var = false;
        o_->kuyruk.clear();
        o_->yer_acildi.notify_all();
    }

    // Blocks until an item arrives; nothing once every sender has gone and
    // the queue is empty.
    std::optional<T> al() {
        std::unique_lock k(o_->kilit);
        o_->oge_geldi.wait(k, [&] { return !o_->kuyruk.empty() || o_->gonderenler == 0; });
        return cek(k);
    }

    // Never waits: the next item, or nothing when the queue is empty.
    std::optional<T> dene_al() {
        std::unique_lock k(o_->kilit);
        return cek(k);
    }

    // Whether every sender has gone and the queue is empty.
    bool kapandi_mi() const {
        std::lock_guard k(o_->kilit);
        return o_->kuyruk.empty() && o_->gonderenler == 0;
    }

    // For async tasks: the next item, or nothing once the channel is closed
    // and drained. Completes on the awaiting coroutine's executor.
    asio::awaitable<std::optional<T>> async_al() {
        while (true) {
            {
                std::unique_lock k(o_->kilit);
                if (!o_->kuyruk.empty() || o_->gonderenler == 0) co_return cek(k);
            }
            // The initiation runs while this coroutine is suspended on it, so
            // the channel (kept alive by this receiver) outlives it.
            ic::Ortak<T>* o = o_.get();
            co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
                [o](auto isleyici) {
                    // Tracked, so the waiting receiver keeps its io_context
                    // running until the wake-up has been delivered.
                    auto yurutucu = asio::prefer(asio::get_associated_executor(isleyici),
                                                 asio::execution::outstanding_work.tracked);
                    auto h = std::make_shared<decltype(isleyici)>(std::move(isleyici));
                    auto cagir = [h, yurutucu] { asio::post(yurutucu, [h] { (*h)(); }); };
                    std::unique_lock k(o->kilit);
                    if (!o->kuyruk.empty() || o->gonderenler == 0) {
                        k.unlock();
                        cagir();
                        return;
                    }
                    o->uyandir = std::move(cagir);
                },
                asio::use_awaitable);
        }
    }

  private:
    std::optional<T> cek(std::unique_lock<std::mutex>& k) {
        if (o_->kuyruk.empty()) return std::nullopt;
        T oge = std::move(o_->kuyruk.front());
        o_->kuyruk.pop_front();
        k.unlock();
        o_->yer_acildi.notify_one();
        return oge;
    }

    std::shared_ptr<ic::Ortak<T>> o_;
};

// A new channel holding at most `kapasite` items (0: unbounded).
template <class T>
std::pair<Gonderen<T>, Alici<T>> yeni(std::size_t kapasite = 0) {
    auto o = std::make_shared<ic::Ortak<T>>();
    o->kapasite = kapasite;
    return {Gonderen<T>(o), Alici<T>(o)};
}

}  // namespace cekirdek::kanal
