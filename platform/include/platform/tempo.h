// Frame pacing: at most one frame per interval. Takes instants as arguments
// so that it is tested without waiting.
#pragma once

#include <chrono>
#include <optional>

namespace platform {

class KareTemposu {
  public:
    using Saat = std::chrono::steady_clock;

    // `aralik`: the shortest time between two frames.
    explicit KareTemposu(std::chrono::nanoseconds aralik) : aralik_(aralik) {}

    // Whether a frame may be taken at `an`: always before the first frame.
    bool izinli_mi(Saat::time_point an) const { return !son_ || an >= *son_ + aralik_; }

    // The first instant at which the next frame may be taken.
    Saat::time_point sonraki(Saat::time_point an) const {
        return izinli_mi(an) ? an : *son_ + aralik_;
    }

    // Records that a frame was taken at `an`.
    void kaydet(Saat::time_point an) { son_ = an; }

    // Forgets the last frame, so the next one may follow at once.
    void sifirla() { son_.reset(); }

  private:
    std::chrono::nanoseconds aralik_;
    std::optional<Saat::time_point> son_;
};

}  // namespace platform
