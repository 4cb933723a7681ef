// Channels between operating-system threads and async tasks.
//
// A channel has a capacity (0: unbounded), any number of copyable sending
// ends and one receiving end. Threads send and receive blocking or without
// waiting; async tasks send with `async_gonder` and receive with `async_al`,
// any number of them at once on the same end (served in order of arrival).
// Async waits honour Asio's per-operation cancellation: a cancelled wait
// ends with asio::error::operation_aborted and has taken or queued nothing,
// so a receive can be raced against a timer (bekleme::en_fazla). Dropping
// the last sending end closes the channel for the receiver once it is
// drained; dropping the receiving end makes every later send fail, so a
// producer learns that its consumer has gone.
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
#include <vector>

#include "cekirdek/bekleme.h"

namespace cekirdek::kanal {

namespace ic {

template <class T>
struct Ortak {
    std::mutex kilit;
    std::condition_variable yer_acildi;  // a blocked sender may go on
    std::condition_variable oge_geldi;   // a blocked receiver may go on
    std::deque<T> kuyruk;
    std::size_t kapasite = 0;  // 0: unbounded
    std::size_t gonderenler = 0;
    bool alici_var = true;
    // Async receivers waiting for an item (nothing: closed and drained).
    bekleme::Bekleyenler<std::optional<T>> alicilar;
    // Async senders waiting for room, each with its item (false: the
    // receiver has gone).
    bekleme::Bekleyenler<bool, std::optional<T>> gonderenler_bekleyen;

    bool dolu_mu() const { return kapasite != 0 && kuyruk.size() >= kapasite; }
};

// Completions gathered under the lock and run after it is released (a
// resumed waiter or a woken thread must not find the lock taken).
template <class T>
struct Sonrakiler {
    std::vector<std::pair<bekleme::Devam<std::optional<T>>, std::optional<T>>> alicilar;
    std::vector<std::pair<bekleme::Devam<bool>, bool>> gonderenler;
    bool oge_geldi = false;   // wake one blocked receiver
    bool yer_acildi = false;  // wake one blocked sender
    bool herkes = false;      // wake every blocked thread (an end has gone)

    // `o` must stay alive for the call.
    void calistir(Ortak<T>& o) {
        if (herkes) {
            o.oge_geldi.notify_all();
            o.yer_acildi.notify_all();
        } else {
            if (oge_geldi) o.oge_geldi.notify_one();
            if (yer_acildi) o.yer_acildi.notify_one();
        }
        for (auto& [d, v] : alicilar) d({}, std::move(v));
        for (auto& [d, v] : gonderenler) d({}, v);
    }
};

// With the lock held: hands `oge` to the oldest async receiver, or queues
// it. The caller has checked that the receiver exists and there is room.
template <class T>
void koy(Ortak<T>& o, T oge, Sonrakiler<T>& sonra) {
    if (auto alici = o.alicilar.ilk()) {
        sonra.alicilar.emplace_back(std::move(alici->devam), std::move(oge));
        return;
    }
    o.kuyruk.push_back(std::move(oge));
    sonra.oge_geldi = true;
}

// With the lock held: an item handed to an async receiver whose wait was
// cancelled before it resumed goes back where it was, at the head of the
// queue (or to the next async receiver), unless the receiver has gone.
template <class T>
void geri_koy(Ortak<T>& o, T oge, Sonrakiler<T>& sonra) {
    if (!o.alici_var) return;
    if (auto alici = o.alicilar.ilk()) {
        sonra.alicilar.emplace_back(std::move(alici->devam), std::move(oge));
        return;
    }
    o.kuyruk.push_front(std::move(oge));
    sonra.oge_geldi = true;
}

// With the lock held, after an item left the queue: lets waiting async
// senders in while there is room, and wakes one blocked sender.
template <class T>
void yer_ac(Ortak<T>& o, Sonrakiler<T>& sonra) {
    while (!o.dolu_mu()) {
        auto g = o.gonderenler_bekleyen.ilk();
        if (!g) break;
        koy(o, std::move(*g->yuk), sonra);
        sonra.gonderenler.emplace_back(std::move(g->devam), true);
    }
    sonra.yer_acildi = true;
}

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

    // Blocks the calling thread while the channel is full. False when the
    // receiver has gone (the item is dropped).
    bool gonder(T oge) const {
        ic::Sonrakiler<T> sonra;
        bool tamam;
        {
            std::unique_lock k(o_->kilit);
            o_->yer_acildi.wait(k, [&] {
                return !o_->alici_var || (!o_->dolu_mu() && o_->gonderenler_bekleyen.bos());
            });
            tamam = o_->alici_var;
            if (tamam) ic::koy(*o_, std::move(oge), sonra);
        }
        sonra.calistir(*o_);
        return tamam;
    }

    // Never waits. False when the channel is full or the receiver has gone.
    bool dene_gonder(T oge) const {
        ic::Sonrakiler<T> sonra;
        {
            std::lock_guard k(o_->kilit);
            if (!o_->alici_var || o_->dolu_mu() || !o_->gonderenler_bekleyen.bos()) return false;
            ic::koy(*o_, std::move(oge), sonra);
        }
        sonra.calistir(*o_);
        return true;
    }

    // Never waits; for an unbounded channel whose items replace older ones:
    // a queued item for which `ayni(kuyruktaki, oge)` holds is dropped and
    // `oge` goes to the back of the queue. False when the receiver has gone.
    template <class Ayni>
    bool yerine_gonder(T oge, Ayni ayni) const {
        ic::Sonrakiler<T> sonra;
        {
            std::lock_guard k(o_->kilit);
            if (!o_->alici_var || o_->dolu_mu() || !o_->gonderenler_bekleyen.bos()) return false;
            std::erase_if(o_->kuyruk, [&](const T& eski) { return ayni(eski, oge); });
            ic::koy(*o_, std::move(oge), sonra);
        }
        sonra.calistir(*o_);
        return true;
    }

    // As dene_gonder, but an item that could not be queued is handed back
    // (absent: queued, or the receiver has gone).
    std::optional<T> dene_gonder_geri(T oge) const {
        ic::Sonrakiler<T> sonra;
        {
            std::lock_guard k(o_->kilit);
            if (!o_->alici_var) return std::nullopt;
            if (o_->dolu_mu() || !o_->gonderenler_bekleyen.bos())
                return std::optional<T>(std::move(oge));
            ic::koy(*o_, std::move(oge), sonra);
        }
        sonra.calistir(*o_);
        return std::nullopt;
    }

    // For async tasks: waits while the channel is full, after the senders
    // that already wait. True once the item is queued, false when the
    // receiver has gone (the item is dropped). Cancelled: throws
    // asio::system_error (operation_aborted) and the item was not queued.
    // The sending end must outlive the wait.
    asio::awaitable<bool> async_gonder(T oge) const {
        auto o = o_;
        co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&,
                                                void(std::error_code, bool)>(
            // References only (see bekleme::beklet): `o` keeps the channel
            // alive in this frame while the initiation runs.
            [&o_cerceve = o, &oge](auto isleyici) {
                // As in async_al: the frame may be gone once the lock is
                // released.
                const auto o = o_cerceve;
                auto yuva = asio::get_associated_cancellation_slot(isleyici);
                auto devam = bekleme::devam_yap<bool>(std::move(isleyici));
                ic::Sonrakiler<T> sonra;
                {
                    std::lock_guard k(o->kilit);
                    if (!o->alici_var) {
                        sonra.gonderenler.emplace_back(std::move(devam), false);
                    } else if (!o->dolu_mu() && o->gonderenler_bekleyen.bos()) {
                        ic::koy(*o, std::move(oge), sonra);
                        sonra.gonderenler.emplace_back(std::move(devam), true);
                    } else {
                        const auto no = o->gonderenler_bekleyen.ekle(
                            std::move(devam), std::optional<T>(std::move(oge)));
                        bekleme::iptale_bagla(yuva, o, &ic::Ortak<T>::gonderenler_bekleyen, no);
                    }
                }
                sonra.calistir(*o);
            },
            asio::use_awaitable);
    }

    // Whether the receiving end still exists.
    bool alici_var_mi() const {
        std::lock_guard k(o_->kilit);
        return o_->alici_var;
    }

  private:
    void birak() {
        if (!o_) return;
        ic::Sonrakiler<T> sonra;
        {
            std::lock_guard k(o_->kilit);
            if (--o_->gonderenler == 0) {
                for (auto& a : o_->alicilar.hepsi())
                    sonra.alicilar.emplace_back(std::move(a.devam), std::nullopt);
                sonra.herkes = true;
            }
        }
        // The local copy keeps the channel alive while the completions run.
        auto o = std::move(o_);
        sonra.calistir(*o);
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
        ic::Sonrakiler<T> sonra;
        {
            std::lock_guard k(o_->kilit);
            o_->alici_var = false;
            o_->kuyruk.clear();
            for (auto& g : o_->gonderenler_bekleyen.hepsi())
                sonra.gonderenler.emplace_back(std::move(g.devam), false);
            // Waits still pending on this end (only possible when it is
            // dropped under them) end as if the channel had closed.
            for (auto& a : o_->alicilar.hepsi())
                sonra.alicilar.emplace_back(std::move(a.devam), std::nullopt);
            sonra.herkes = true;
        }
        sonra.calistir(*o_);
    }

    // Blocks until an item arrives; nothing once every sender has gone and
    // the queue is empty.
    std::optional<T> al() {
        ic::Sonrakiler<T> sonra;
        std::optional<T> oge;
        {
            std::unique_lock k(o_->kilit);
            o_->oge_geldi.wait(k, [&] { return !o_->kuyruk.empty() || o_->gonderenler == 0; });
            oge = cek_kilitli(*o_, sonra);
        }
        sonra.calistir(*o_);
        return oge;
    }

    // Never waits: the next item, or nothing when the queue is empty.
    std::optional<T> dene_al() {
        ic::Sonrakiler<T> sonra;
        std::optional<T> oge;
        {
            std::lock_guard k(o_->kilit);
            oge = cek_kilitli(*o_, sonra);
        }
        sonra.calistir(*o_);
        return oge;
    }

    // Whether every sender has gone and the queue is empty.
    bool kapandi_mi() const {
        std::lock_guard k(o_->kilit);
        return o_->kuyruk.empty() && o_->gonderenler == 0;
    }

    // For async tasks: the next item, or nothing once the channel is closed
    // and drained. Several tasks may wait at once; items go to them in order
    // of arrival. Completes on the awaiting coroutine's executor. Cancelled:
    // throws asio::system_error (operation_aborted) and took nothing. The
    // receiving end must outlive the wait.
    asio::awaitable<std::optional<T>> async_al() {
        auto o = o_;
        std::optional<T> oge =
            co_await asio::async_initiate<const asio::use_awaitable_t<>&,
                                          void(std::error_code, std::optional<T>)>(
                [&o_cerceve = o](auto isleyici) {
                    // Once the waiter is queued and the lock released, it may be
                    // resumed on another thread and its frame (with `o_cerceve`)
                    // gone: this copy keeps the channel for the rest of the call.
                    const auto o = o_cerceve;
                    auto yuva = asio::get_associated_cancellation_slot(isleyici);
                    auto devam = bekleme::devam_yap<std::optional<T>>(std::move(isleyici));
                    ic::Sonrakiler<T> sonra;
                    {
                        std::lock_guard k(o->kilit);
                        if (!o->kuyruk.empty() || o->gonderenler == 0) {
                            sonra.alicilar.emplace_back(std::move(devam), cek_kilitli(*o, sonra));
                        } else {
                            const auto no = o->alicilar.ekle(std::move(devam));
                            bekleme::iptale_bagla(yuva, o, &ic::Ortak<T>::alicilar, no);
                        }
                    }
                    sonra.calistir(*o);
                },
                asio::use_awaitable);
        // An item reaches a waiter through its executor's queue: a
        // cancellation (a timer's, in a race) that comes after the hand-over
        // but before the waiter resumes finds nothing left to take out, and
        // the race would drop the item with the waiter's result. The item
        // goes back instead, and the wait ends as a cancelled one.
        if (oge) {
            const asio::cancellation_state durum = co_await asio::this_coro::cancellation_state;
            if (durum.cancelled() != asio::cancellation_type::none) {
                ic::Sonrakiler<T> sonra;
                {
                    std::lock_guard k(o->kilit);
                    ic::geri_koy(*o, std::move(*oge), sonra);
                }
                sonra.calistir(*o);
                throw asio::system_error(asio::error::operation_aborted);
            }
        }
        co_return oge;
    }

  private:
    static std::optional<T> cek_kilitli(ic::Ortak<T>& o, ic::Sonrakiler<T>& sonra) {
        if (o.kuyruk.empty()) return std::nullopt;
        T oge = std::move(o.kuyruk.front());
        o.kuyruk.pop_front();
        ic::yer_ac(o, sonra);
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
