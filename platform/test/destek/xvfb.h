// Test support: a private Xvfb per test, its RandR monitors, and bounded
// polling for X state. Tests never touch a display they did not start.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace platform::sinama {

// One monitor to define with xrandr; `birincil` marks the main one.
struct Monitor {
    std::string ad;
    int x = 0;
    int y = 0;
    unsigned genislik = 0;
    unsigned yukseklik = 0;
    bool birincil = false;
};

// A running Xvfb on a free display number (chosen by the server itself
// through -displayfd, so parallel tests never collide). Stopped and reaped by
// the destructor.
class XvfbSunucusu {
  public:
    // Starts Xvfb with one genislik x yukseklik x 24 screen, RANDR, no TCP,
    // no reset when the last client leaves, plus `ek` arguments. Throws
    // std::runtime_error when no display number arrives within 10 s.
    XvfbSunucusu(unsigned genislik, unsigned yukseklik, std::vector<std::string> ek = {});
    ~XvfbSunucusu();
    XvfbSunucusu(const XvfbSunucusu&) = delete;
    XvfbSunucusu& operator=(const XvfbSunucusu&) = delete;

    // The display name, e.g. ":7".
    const std::string& ad() const { return ad_; }

    // Replaces the monitors defined earlier with `monitorler` (through the
    // xrandr tool). The first one takes over the screen's output, so the
    // server's automatic whole-screen monitor disappears. Throws
    // std::runtime_error when xrandr fails.
    void monitorleri_ayarla(const std::vector<Monitor>& monitorler);

    // Stops the server now (to test a lost connection).
    void durdur();

  private:
    void xrandr(const std::vector<std::string>& argumanlar);

    pid_t pid_ = -1;
    std::string ad_;
    std::vector<std::string> monitor_adlari_;
};

// Polls `kosul` every 5 ms until it holds or `sinir` has passed; returns its
// last value. For waiting on X state without fixed sleeps.
bool kosulu_bekle(const std::function<bool()>& kosul,
                  std::chrono::milliseconds sinir = std::chrono::seconds(10));

}  // namespace platform::sinama
