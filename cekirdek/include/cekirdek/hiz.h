// The send-rate controller: turns the delays with which the viewer confirms
// frames into the host's screen bit rate, frame rate and picture scale.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace cekirdek::hiz {

// The rate target handed to the capture loops.
struct Hedef {
    std::uint32_t kbit = 0;
    std::uint8_t fps = 0;
    float olcek = 1.0F;  // picture scale, 0.5, 0.75 or 1.0

    bool operator==(const Hedef&) const = default;
};

// The debug text the trace lines print: "Hedef { kbit: 1500, fps: 30, olcek: 1.0 }".
std::string metin(const Hedef& hedef);

// Delay-based rate controller. It watches how long frames take to be confirmed
// beyond their own transmission time; when that queueing delay grows well past
// the smallest one seen it lowers the rate by a fifth, and after a run of
// timely confirmations it raises it by 8 %. It has no timers and reads no
// clock: it changes only when a sample arrives. Not thread-safe: it lives in
// the session's send state and every call runs under that state's lock.
class HizDenetci {
  public:
    using Sure = std::chrono::nanoseconds;

    static constexpr std::uint32_t en_az_kbit = 120;

    // Builds the controller for a session whose maximum rate is `azami_kbit`
    // (at least 120; a smaller value throws Hata) on a connection whose
    // current round-trip time is `rtt`. Starts at azami_kbit / 4 clamped to
    // [120, 1500], raised to min(azami_kbit, 3000) when rtt is below 40 ms.
    static HizDenetci yeni(std::uint32_t azami_kbit, Sure rtt);

    // One sample: a frame of `bayt` bytes (0 for a frame given up) was
    // confirmed `gecikme` after it was queued (or expired after that time-out)
    // while the connection's round-trip time was `rtt`.
    void kare_gonderildi(std::uint64_t bayt, Sure gecikme, Sure rtt);

    // The frame rate and scale for the current rate.
    Hedef hedef() const;

    // Current target rate in kbit/s.
    std::uint32_t kbit() const { return kbit_; }
    std::uint32_t en_cok_kbit() const { return en_cok_kbit_; }

  private:
    HizDenetci(std::uint32_t kbit, std::uint32_t en_cok_kbit, Sure rtt);

    std::uint32_t kbit_;
    std::uint32_t en_cok_kbit_;
    std::optional<Sure> en_kucuk_rtt_;
    std::optional<Sure> taban_;  // smallest queueing delay of the current stretch
    std::uint32_t taban_yasi_ = 0;
    std::deque<bool> pencere_;  // late flags of the last samples, oldest first
    std::uint32_t iyi_seri_ = 0;
};

}  // namespace cekirdek::hiz
