// Frames between the host's sender and the viewer's decoder: one encoded
// frame (KareOgesi), the datagram form of its header and payload, and the two
// reorder buffers that put received frames back in order (H.264 frames and
// tile updates).
//
// Both buffers are plain state machines: they take the arrival instant and
// the current instant as arguments, so the session's loop does the waiting.
// Each is owned by the viewer session's loop and touched only there.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "cekirdek/mesaj.h"

namespace cekirdek::oturum {

using Saat = std::chrono::steady_clock;
using Baytlar = std::vector<uint8_t>;

// One encoded frame on its way from the host's encoder to the viewer's
// reorder buffers: the header, the bytes, and whether it is a tile update
// (stream kind 3) rather than an H.264 frame (kind 1).
struct KareOgesi {
    mesaj::KareBasligi baslik;
    std::vector<uint8_t> veri;
    bool karo = false;
};

// The first tile update's number is one above this; H.264 frames stay below.
inline constexpr uint32_t karo_numara_tabani = 0x80000000u;
// A tile gap given up is reported for at most this many of its newest
// numbers: the host remembers no more sent updates than this.
inline constexpr uint32_t azami_kayip_boslugu = 512;

// What a reorder buffer holds at most, in frames and in payload bytes. An
// honest host fills it only for the reorder wait; a host that sends frames
// that can never be shown (no key frame, say) must not make it grow. Beyond
// either bound the buffer gives up what it holds: the H.264 buffer drops it
// and asks for a key frame, the tile buffer gives up its gap early.
inline constexpr std::size_t azami_bekleyen_kare = 128;
inline constexpr std::size_t azami_bekleyen_bayt = 32 * 1024 * 1024;
// A number this far below the last one handed on is no late copy (no copy is
// that late): the host's numbering started again, or jumped ahead before.
// The buffer then starts again from it, rather than ignoring every later
// frame.
inline constexpr uint32_t azami_geri_sicrama = 65536;

// The datagram body of one frame: header length (2 bytes big-endian), the
// encoded header, the payload. A tile update's FF FF marker is not part of it.
Baytlar datagram_karesi(const mesaj::KareBasligi& baslik, std::span<const uint8_t> yuk);

// Parses a datagram body; nothing when it is short or the header does not
// decode.
std::optional<std::pair<mesaj::KareBasligi, Baytlar>> datagram_coz(std::span<const uint8_t> veri);

// A frame ready for decoding.
struct Kare {
    mesaj::KareBasligi baslik;
    Baytlar yuk;
};
// The buffer has started waiting for a key frame: ask the host for one.
struct AnahtarKareIsareti {
    bool operator==(const AnahtarKareIsareti&) const = default;
};
// A tile update that is given up: report it so the host repairs its tiles.
struct KayipIsareti {
    uint32_t numara;
    bool operator==(const KayipIsareti&) const = default;
};

using SiraOgesi = std::variant<Kare, AnahtarKareIsareti>;
using KaroSiraOgesi = std::variant<Kare, KayipIsareti>;

namespace ic {

// What both buffers share: frames waiting by number, and the last number
// handed on (nothing at or below it is accepted).
class Bekleyenler {
  public:
    explicit Bekleyenler(uint32_t son) : son_(son) {}

    // Late frames and second copies are dropped; the first copy wins. A
    // number azami_geri_sicrama or more below `son_` starts the numbering
    // again: what waits is dropped and `son_` goes just below it.
    void ekle(const mesaj::KareBasligi& baslik, Baytlar yuk, Saat::time_point gelis);
    // Whether more than azami_bekleyen_kare frames or azami_bekleyen_bayt
    // bytes wait.
    bool tasti_mi() const {
        return kareler.size() > azami_bekleyen_kare || bayt_ > azami_bekleyen_bayt;
    }
    // Drops every waiting frame; `son_` becomes the highest of them.
    void bosalt();
    // Moves the in-order run that follows `son` into `cikti`.
    template <class Oge>
    void sirali_ver(std::vector<Oge>& cikti);
    // Whether the lowest waiting frame has waited longer than `bekleme`.
    bool takildi_mi(Saat::duration bekleme, Saat::time_point simdi) const;

    struct Bekleyen {
        mesaj::KareBasligi baslik;
        Baytlar yuk;
        Saat::time_point gelis;
    };
    std::map<uint32_t, Bekleyen> kareler;
    uint32_t son_;
    std::size_t bayt_ = 0;  // payload bytes in `kareler`
};

}  // namespace ic

// Reorders H.264 frames: strictly in number order; after a loss it waits for
// a key frame and resumes there. A new buffer waits for the first key frame.
// When more waits than its bounds allow, nothing of it can be shown soon:
// it is dropped and the buffer asks for a key frame.
class Siralayici {
  public:
    void ekle(const mesaj::KareBasligi& baslik, Baytlar yuk, Saat::time_point gelis = Saat::now());
    // The items ready now, in order (possibly none). `bekleme` is how long a
    // gap may stall delivery before the buffer gives up and waits for a key
    // frame (2 x rtt + 300 ms in the session).
    std::vector<SiraOgesi> al(Saat::duration bekleme, Saat::time_point simdi = Saat::now());

    uint32_t son() const { return b_.son_; }
    bool anahtar_bekliyor_mu() const { return anahtar_bekle_; }

  private:
    ic::Bekleyenler b_{0};
    bool anahtar_bekle_ = true;
};

// Reorders tile updates; a missing update is given up after `bekleme`, or
// at once when more waits behind it than the bounds allow, and reported by
// number (of a longer gap, only the newest azami_kayip_boslugu numbers).
class KaroSiralayici {
  public:
    void ekle(const mesaj::KareBasligi& baslik, Baytlar yuk, Saat::time_point gelis = Saat::now());
    std::vector<KaroSiraOgesi> al(Saat::duration bekleme, Saat::time_point simdi = Saat::now());

    uint32_t son() const { return b_.son_; }

  private:
    ic::Bekleyenler b_{karo_numara_tabani};
};

}  // namespace cekirdek::oturum
