// State shared on purpose between threads and tasks: a value behind its own
// mutex, handed around by a counted pointer. Lock it briefly, never across a
// wait.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace cekirdek {

template <class T>
struct Korunan {
    template <class... A>
    explicit Korunan(A&&... a) : deger(std::forward<A>(a)...) {}

    std::mutex kilit;
    T deger;
};

template <class T>
using Paylasilan = std::shared_ptr<Korunan<T>>;

template <class T, class... A>
Paylasilan<T> paylas(A&&... a) {
    return std::make_shared<Korunan<T>>(std::forward<A>(a)...);
}

}  // namespace cekirdek
