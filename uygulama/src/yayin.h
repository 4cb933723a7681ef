// A bounded broadcast: every receiver gets every message sent after it was
// made, each receiver through its own queue of at most `kapasite` messages.
// A receiver that falls behind loses its oldest messages (and is told how
// many), so one slow reader never holds up the sender or the others.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace movra_connect {

template <class T>
class YayinAlici;

template <class T>
class Yayinci {
  public:
    explicit Yayinci(std::size_t kapasite) : o_(std::make_shared<Ortak>(kapasite)) {}
    ~Yayinci() {
        if (!o_) return;
        std::lock_guard k(o_->kilit);
        o_->kapali = true;
        for (auto& a : o_->alicilar)
            if (auto kuyruk = a.lock()) kuyruk->uyandir.notify_all();
    }
    Yayinci(Yayinci&&) noexcept = default;
    Yayinci(const Yayinci&) = delete;
    Yayinci& operator=(const Yayinci&) = delete;

    // Hands a copy to every live receiver; returns how many there were. A
    // message with no receiver is dropped.
    std::size_t gonder(const T& oge) {
        std::lock_guard k(o_->kilit);
        std::size_t sayi = 0;
        std::erase_if(o_->alicilar, [](const auto& a) { return a.expired(); });
        for (auto& a : o_->alicilar) {
            auto kuyruk = a.lock();
            if (!kuyruk) continue;
            if (kuyruk->ogeler.size() >= o_->kapasite) {
                kuyruk->ogeler.pop_front();
                ++kuyruk->kacirilan;
            }
            kuyruk->ogeler.push_back(oge);
            kuyruk->uyandir.notify_all();
            ++sayi;
        }
        return sayi;
    }

    YayinAlici<T> abone_ol() {
        auto kuyruk = std::make_shared<typename YayinAlici<T>::Kuyruk>();
        std::lock_guard k(o_->kilit);
        o_->alicilar.push_back(kuyruk);
        return YayinAlici<T>(o_, std::move(kuyruk));
    }

  private:
    friend class YayinAlici<T>;
    struct Ortak {
        explicit Ortak(std::size_t k) : kapasite(k == 0 ? 1 : k) {}
        std::mutex kilit;
        std::size_t kapasite;
        bool kapali = false;
        std::vector<std::weak_ptr<typename YayinAlici<T>::Kuyruk>> alicilar;
    };
    std::shared_ptr<Ortak> o_;
};

template <class T>
class YayinAlici {
  public:
    // The next message, nothing when none is queued.
    std::optional<T> dene_al() {
        std::lock_guard k(o_->kilit);
        return al_kilitli();
    }

    // Waits at most `sure` for the next message; nothing on time-out or when
    // the sender has gone and the queue is empty.
    std::optional<T> al(std::chrono::nanoseconds sure) {
        std::unique_lock k(o_->kilit);
        kuyruk_->uyandir.wait_for(k, sure, [&] { return !kuyruk_->ogeler.empty() || o_->kapali; });
        return al_kilitli();
    }

    // Messages lost to falling behind since the last call.
    std::uint64_t kacirilan() {
        std::lock_guard k(o_->kilit);
        return std::exchange(kuyruk_->kacirilan, 0);
    }

  private:
    friend class Yayinci<T>;
    struct Kuyruk {
        std::deque<T> ogeler;
        std::uint64_t kacirilan = 0;
        std::condition_variable uyandir;
    };
    YayinAlici(std::shared_ptr<typename Yayinci<T>::Ortak> o, std::shared_ptr<Kuyruk> kuyruk)
        : o_(std::move(o)), kuyruk_(std::move(kuyruk)) {}

    std::optional<T> al_kilitli() {
        if (kuyruk_->ogeler.empty()) return std::nullopt;
        T oge = std::move(kuyruk_->ogeler.front());
        kuyruk_->ogeler.pop_front();
        return oge;
    }

    std::shared_ptr<typename Yayinci<T>::Ortak> o_;
    std::shared_ptr<Kuyruk> kuyruk_;
};

}  // namespace movra_connect
