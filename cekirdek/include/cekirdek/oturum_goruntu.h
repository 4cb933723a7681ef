// The viewer's picture state: what arrives as frames becomes pictures and
// frame feedback. H.264 frames and tile updates wait in their reorder
// buffers, H.264 frames are decoded, tile updates applied to the canvas
// (which continues from the last H.264 picture after a switch to tiles),
// and finished pictures go to the caller without waiting for room: a full
// picture channel drops H.264 pictures and lets the canvas absorb tile
// updates until there is room. Capture times handed over never go back.
// Here too the finished picture (GoruntuOlayi), the pool of spare picture
// buffers (ResimHavuzu) that the session and whoever shows the pictures
// share, and the canvas itself (OrtakTuval), which a session may hand over
// in place of a copy of it per tile picture.
//
// The state is a plain state machine owned by the session's picture loop;
// the loop does the waiting and writes the feedback it returns.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "cekirdek/kanal.h"
#include "cekirdek/karo.h"
#include "cekirdek/kodlama.h"
#include "cekirdek/mesaj.h"
#include "cekirdek/oturum_kare.h"
#include "cekirdek/yakalama.h"

namespace cekirdek::oturum {

// Spare picture buffers. A tile picture is copied out of the canvas into a
// buffer of the screen's size (8 MB at 1920 x 1080); a freshly allocated one
// is paid for in page faults on its first write, tens of milliseconds in a
// virtual machine, on the path of every picture. Whoever shows the pictures
// hands back the buffer of the picture it replaces and the next picture is
// copied into it. Keeps at most `en_cok` buffers; safe from any thread.
class ResimHavuzu {
  public:
    static constexpr std::size_t en_cok = 2;
    // Keeps `tampon` for a later picture (dropped when enough are kept).
    void birak(std::vector<uint32_t> tampon);
    // A kept buffer, the roomiest, or an empty one; its contents are stale.
    std::vector<uint32_t> al();

  private:
    std::mutex kilit_;
    std::vector<std::vector<uint32_t>> tamponlar_;
};

// The buffer of a session's first picture, readied while the host still
// captures and encodes it: allocated and zeroed when the host announces its
// screens, so that the first picture pays no fresh pages (a 1080p canvas is
// 8 MB: tens of milliseconds of page faults and a thread's hand-off on a
// loaded machine) on its way to the screen. The picture state takes it with
// the first frame of either kind; from then on nothing more is readied.
// Safe from any thread.
class IlkTampon {
  public:
    // Readies a zeroed buffer of genislik x yukseklik pixels, unless the
    // first frame has come, one is ready already, or the size is outside
    // the tile canvas's limits (a hostile host's screen list).
    void hazirla(uint32_t genislik, uint32_t yukseklik);
    // The readied buffer with its size, or nothing; closes: later hazirla
    // calls do nothing.
    struct Tampon {
        std::vector<uint32_t> pikseller;  // zeroed
        uint32_t genislik = 0;
        uint32_t yukseklik = 0;
    };
    std::optional<Tampon> al();
    // Where the readied buffer's pixels lie (null when none), for tests.
    const uint32_t* veri();

  private:
    std::mutex kilit_;
    bool kapali_ = false;
    std::optional<Tampon> tampon_;
};

// The tile canvas of a session, shared with whoever shows it instead of a
// copy per picture (8 MB each at 1920 x 1080). The session alone writes it,
// whole updates at a time under the lock; a reader sees it between updates.
class OrtakTuval {
  public:
    // The canvas held for reading: the lock is kept until it is destroyed,
    // so keep it short (the session waits to write meanwhile).
    struct Okuma {
        std::unique_lock<std::mutex> kilit;
        std::span<const uint32_t> pikseller;  // 0x00RRGGBB, row by row
        uint32_t genislik = 0;
        uint32_t yukseklik = 0;
        // Where the canvas may differ from what the previous oku saw
        // (empty: nowhere); absent when unknown (the first read, a new
        // size or picture, a failed update).
        std::optional<yakalama::Alan> degisen;
    };
    // Locks the canvas; the next oku reports changes from here on.
    Okuma oku();

  private:
    friend class GoruntuDurumu;
    std::mutex kilit_;
    karo::Tuval tuval_;
    std::optional<yakalama::Alan> okunmamis_;  // guarded by kilit_
};

// One finished picture.
struct GoruntuOlayi {
    std::vector<uint32_t> pikseller;  // 0x00RRGGBB, row by row from the top left
    uint64_t zaman = 0;               // capture time, µs since 1970 on the host's clock
    uint32_t numara = 0;              // frame number
    uint32_t genislik = 0;
    uint32_t yukseklik = 0;
    // Where this picture may differ from the one handed over before it
    // (whole tiles, so a little more than what changed); absent when not
    // known, e.g. for the first picture, an H.264 picture or the first tile
    // picture after one. Whoever shows the pictures then compares them.
    std::optional<yakalama::Alan> degisen;
    // A tile picture of a session that shares its canvas: `pikseller` is
    // then empty and the picture is the canvas (read it through oku, which
    // says what changed; `degisen` is not set).
    std::shared_ptr<OrtakTuval> tuval;
};

// One received copy of a frame, as the stream and datagram readers pass it.
struct GelenKare {
    mesaj::KareBasligi baslik;
    Baytlar yuk;
    bool datagram = false;  // the copy came as a datagram
    bool karo = false;      // a tile update (else an H.264 frame)
};

// From this protocol level on, the host may switch to tiles mid-session and
// the canvas is seeded from the last H.264 picture.
inline constexpr uint16_t tohum_seviyesi = 3;

class GoruntuDurumu {
  public:
    // For a host of protocol level `seviye`; `iz` counts first arrivals for
    // the trace; tile pictures are copied and H.264 pictures decoded into
    // buffers from `havuz` (absent: a pool of its own). The H.264 decoder
    // is made with the first H.264 frame (about 6 ms, and 4.6 MB a tile
    // session never needs); isle throws Hata with the codec's text when it
    // cannot be made. With `ortak`, tile pictures are handed over as the shared canvas
    // (GoruntuOlayi::tuval) instead of copies.
    // `ilk`, when given, may hold a readied buffer for the first picture.
    explicit GoruntuDurumu(uint16_t seviye, bool iz = false,
                           std::shared_ptr<ResimHavuzu> havuz = nullptr, bool ortak = false,
                           std::shared_ptr<IlkTampon> ilk = nullptr);

    // Puts a received copy into its reorder buffer (late copies and second
    // copies are dropped there).
    void ekle(GelenKare kare, Saat::time_point simdi = Saat::now());

    // Releases what the buffers give for the reorder wait `bekleme`: H.264
    // frames are decoded, tile updates applied; pictures are offered to
    // `goruntu` without waiting. Returns the feedback to write, in order:
    // AnahtarKareIste for a lost or undecodable H.264 frame, KareAlindi for
    // each H.264 frame handled and each tile update applied, KareKayip for
    // each tile update lost or unusable.
    std::vector<mesaj::Kontrol> isle(Saat::duration bekleme,
                                     const kanal::Gonderen<GoruntuOlayi>& goruntu,
                                     Saat::time_point simdi = Saat::now());

    // The capture time of the last picture handed over (0 before any).
    uint64_t son_zaman() const { return son_zaman_; }
    // Whether a tile picture waits for room in the picture channel.
    bool karo_bekliyor_mu() const { return bekleyen_karo_.has_value(); }
    // Whether a decoded H.264 picture waits for room in the picture channel.
    bool h264_bekliyor_mu() const { return bekleyen_h264_.has_value(); }

    // The first-arrival counts since the last call (datagram, stream),
    // reset by the call. Counted only with tracing on.
    std::pair<uint64_t, uint64_t> ilk_gelenler();

  private:
    void h264_isle(Kare kare, std::vector<mesaj::Kontrol>& geri);
    void karo_isle(Kare kare, std::vector<mesaj::Kontrol>& geri);
    void h264_resmi_ver(const kanal::Gonderen<GoruntuOlayi>& goruntu);
    void karo_resmi_ver(const kanal::Gonderen<GoruntuOlayi>& goruntu);

    uint16_t seviye_;
    std::shared_ptr<ResimHavuzu> havuz_;
    std::shared_ptr<IlkTampon> ilk_;
    Siralayici h264_sira_;
    KaroSiralayici karo_sira_;
    std::optional<kodlama::Cozucu> cozucu_;  // made with the first H.264 frame
    std::shared_ptr<OrtakTuval> tuval_;      // locked only for writing, read freely here
    bool ortak_;
    uint64_t son_zaman_ = 0;
    // The last decoded H.264 picture, kept to seed the canvas, and whether
    // the next tile update starts from it.
    std::optional<kodlama::CozulmusKare> saklanan_;
    bool tohum_ = false;
    // The newest decoded H.264 picture not yet handed over: on a still
    // screen no later frame would bring it.
    std::optional<GoruntuOlayi> bekleyen_h264_;
    // The buffer the next decoded picture is written into (from havuz_).
    std::vector<uint32_t> h264_tamponu_;
    // (number, capture time) of the last applied tile update not yet shown.
    std::optional<std::pair<uint32_t, uint64_t>> bekleyen_karo_;
    // What the canvas changed since the last picture handed over, when that
    // picture was the canvas's; absent when not known.
    std::optional<yakalama::Alan> karo_degisen_;
    // Tracing.
    bool iz_;
    std::unordered_set<uint32_t> gorulen_;
    uint64_t ilk_datagram_ = 0;
    uint64_t ilk_akis_ = 0;
};

}  // namespace cekirdek::oturum
