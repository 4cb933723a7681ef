// The host's capture-and-encode thread: it captures the screen, encodes it as
// H.264 or as tile updates, and hands each frame to the session's sender
// through a one-slot channel. Both loops pace themselves by the send-rate
// controller, keep account of the frames on the way, expire those the viewer
// never answered, and return when the session stops or the mode should
// change.
//
// The thread owns its encoder or planner; it shares the send state and the
// screen source with the session, each behind its own mutex, and never holds
// both locks at once nor any lock while blocked on the channel or asleep.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cekirdek/gonderim.h"
#include "cekirdek/kanal.h"
#include "cekirdek/kodlama.h"
#include "cekirdek/mesaj.h"
#include "cekirdek/oturum_kare.h"
#include "cekirdek/paylasim.h"
#include "cekirdek/yakalama.h"

namespace cekirdek::oturum {

using DonguSaati = std::chrono::steady_clock;

using PaylasilanGonderim = Paylasilan<Gonderim>;
using PaylasilanYakalayici = Paylasilan<std::unique_ptr<yakalama::Yakalayici>>;
using KareGonderen = kanal::Gonderen<KareOgesi>;

enum class DonguSonucu { Bitir, KaroyaGec, H264eGec };

// Below this rate for this long, the tile loop gives way to H.264 ...
inline constexpr uint32_t karo_alt_kbit = 800;
inline constexpr auto karo_alt_sure = std::chrono::seconds(1);
// ... and at or above this rate for this long, H.264 gives way to tiles.
inline constexpr uint32_t h264_ust_kbit = 1500;
inline constexpr auto h264_ust_sure = std::chrono::seconds(5);
// How long a full link makes the loop wait before looking again.
inline constexpr auto dolu_bekleme = std::chrono::milliseconds(5);
// Tile updates get at least this many bytes each.
inline constexpr std::size_t en_az_karo_butcesi = 8192;
// The first update of a tile-loop run entered without a kept frame (the
// whole screen, for a viewer that has nothing) gets up to this many bytes,
// so that the first picture arrives whole instead of a frame interval's
// worth at a time, a band per interval. Bytes on the way still hold the next capture
// back until they are answered, which pays the debt. Well below what the
// viewer accepts in one frame.
inline constexpr std::size_t ilk_karo_butcesi = 1024 * 1024;

// What the loops take from outside: clocks, sleeping, the trace sink and the
// encoder. Production uses the defaults; tests inject a clock that advances
// when the loop sleeps.
struct DonguOrtami {
    std::function<DonguSaati::time_point()> simdi = [] { return DonguSaati::now(); };
    std::function<void(std::chrono::nanoseconds)> uyu;  // default: real sleep
    std::function<uint64_t()> duvar_us;                 // default: system clock, µs since 1970
    // Receives trace lines (with their line feed). Empty: standard error, and
    // only when MOVRA_IZ is set when a loop starts.
    std::function<void(const std::string&)> iz;
    std::function<kodlama::Kodlayici()> kodlayici = [] { return kodlama::Kodlayici::yeni(); };

    DonguOrtami();
};

// The result of the bookkeeping that starts every iteration.
struct Muhasebe {
    bool bitir = false;                      // the session has stopped
    bool bosta = true;                       // nothing is on the way
    bool dolu = false;                       // a round trip's worth of bytes is on the way
    hiz::Hedef hedef;                        // the rate target now
    std::chrono::nanoseconds zaman_asimi{};  // expiry time-out T
    uint32_t iptal = 0;                      // frames expired in this call
};

// Expires overdue frames and measures the link. Call with the send state
// locked. `h264` selects what an expiry does (ask for a key frame, or report
// a lost tile update).
Muhasebe muhasebe(Gonderim& g, DonguSaati::time_point simdi, bool h264);

// The expiry time-out: max(3 x rtt + 600 ms, 1 s).
std::chrono::nanoseconds zaman_asimi(std::chrono::nanoseconds rtt);
// Bytes allowed on the way: max(rtt, 20 ms) at `kbit`, saturating.
uint64_t izin(std::chrono::nanoseconds rtt, uint32_t kbit);
// A tile update's byte budget: one frame interval's worth, at least 8192.
std::size_t karo_butcesi(uint32_t kbit, uint8_t fps);
// The frame interval for `fps`: 1000 div fps milliseconds.
std::chrono::milliseconds kare_araligi(uint8_t fps);

// The viewer's canvas takes tile updates up to this size.
inline constexpr uint32_t azami_karo_genisligi = 7680;
inline constexpr uint32_t azami_karo_yuksekligi = 4320;

// The size a captured screen is sent at in tile mode: unchanged within
// 7680 x 4320, else shrunk to fit with its aspect kept (the limiting side
// exact, the other rounded down, at least 1).
std::pair<uint32_t, uint32_t> karo_boyutu(uint32_t genislik, uint32_t yukseklik);
// The screen shrunk to karo_boyutu. Throws Hata when its bytes do not match
// its size.
yakalama::Ekran karo_icin_sigdir(yakalama::Ekran ekran);

// The newest captured frame (full size) and its capture instant, kept by
// the capture thread across loop runs: a source reports a still screen as
// no frame at all, so a loop entered on a still screen starts from this.
struct SonYakalama {
    yakalama::Ekran ekran;
    uint64_t zaman_us = 0;  // µs since 1970
};

// The H.264 loop. `sayac` is the last H.264 frame number and survives loop
// runs, like `son`: a loop entered with a frame kept sends it as its first
// (key) frame. Throws Hata on capture or encoder failures.
DonguSonucu h264_dongusu(const PaylasilanGonderim& gonderim, const PaylasilanYakalayici& yakalayici,
                         KareGonderen& kanal, uint32_t azami_kbit, uint32_t& sayac,
                         std::optional<SonYakalama>& son, bool karo_izinli, DonguOrtami& ortam);

// The tile loop. `sayac` is the last tile update number (top bit set, or 0
// before the first); a loop entered with a frame in `son` plans from it.
// Each update is held to karo_butcesi; a run entered without a kept frame
// (the session's first picture) holds its first to at least
// ilk_karo_butcesi.
// Throws Hata on capture or encoding failures.
DonguSonucu karo_dongusu(const PaylasilanGonderim& gonderim, const PaylasilanYakalayici& yakalayici,
                         KareGonderen& kanal, uint32_t& sayac, std::optional<SonYakalama>& son,
                         DonguOrtami& ortam);

// The capture thread's body: runs the loops, switching between them, until
// one says stop (returns) or fails (throws Hata).
void yakalama_calistir(PaylasilanGonderim gonderim, PaylasilanYakalayici yakalayici,
                       KareGonderen kanal, uint32_t azami_kbit, bool karo_izinli,
                       DonguOrtami ortam = {});

// A duration in the trace's notation, e.g. "12.5ms".
std::string sure_metni(std::chrono::nanoseconds sure);

}  // namespace cekirdek::oturum
