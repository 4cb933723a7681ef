// The shared progress of file transfers, read by the user interface and
// written by the session's file endpoint and its stream tasks.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "cekirdek/dosya_esitleme.h"

namespace cekirdek::dosya {

// A copied file group above the consent limit that waits for a local
// decision. `karsidan` false: this side's own group awaits confirmation;
// true: the peer announced it and awaits acceptance.
struct BuyukGrup {
    uint64_t grup = 0;
    uint64_t toplam = 0;
    uint32_t adet = 0;
    bool karsidan = false;
    bool operator==(const BuyukGrup&) const = default;
};

// A value behind an ordinary mutex, locked briefly for each access.
template <class T>
class Korunan {
  public:
    T oku() const {
        std::lock_guard k(m_);
        return deger_;
    }
    void yaz(T yeni) {
        std::lock_guard k(m_);
        deger_ = std::move(yeni);
    }
    // Takes the value, leaving a default one behind.
    T al() {
        std::lock_guard k(m_);
        return std::exchange(deger_, T{});
    }

  private:
    mutable std::mutex m_;
    T deger_{};
};

// Transfer progress shared through std::shared_ptr by the endpoint, its
// tasks and the user interface; it outlives any one session. The counters
// only grow (the host session zeroes them at its start); readers see each
// counter by itself. Every member is thread-safe.
struct AktarimDurumu {
    std::atomic<uint64_t> alinan{0};        // received, resumed prefixes included
    std::atomic<uint64_t> alinacak{0};      // `toplam` of each incoming group, once
    std::atomic<uint64_t> gonderilen{0};    // sent, resumed prefixes and refusals included
    std::atomic<uint64_t> gonderilecek{0};  // sizes of every group that went out
    Korunan<std::optional<BuyukGrup>> istek;
    Tetik tetik;  // woken by the viewer's user to go ahead with `istek`
    Korunan<std::optional<std::string>> bildirim;
    Korunan<std::string> gelen_ad;
    Korunan<std::string> giden_ad;
    Korunan<std::optional<std::filesystem::path>> son_klasor;

    // Sets the four counters to 0, at the start of a host session.
    void sifirla() {
        alinan = 0;
        alinacak = 0;
        gonderilen = 0;
        gonderilecek = 0;
    }
};

}  // namespace cekirdek::dosya
