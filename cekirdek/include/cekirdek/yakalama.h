// Screen sources: the captured frame, the display description, the screen
// source interface, the synthetic source and downsizing of frames.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cekirdek/kayitlar.h"  // EkranBilgisi

namespace cekirdek::yakalama {

// A rectangle of a picture's pixels, [x0, x1) x [y0, y1); empty when it
// covers nothing.
struct Alan {
    std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    bool bos_mu() const { return x0 >= x1 || y0 >= y1; }
    bool operator==(const Alan&) const = default;
};

// The smallest rectangle holding both; an empty one adds nothing.
Alan birlestir(const Alan& a, const Alan& b);

// One captured frame: 4 bytes per pixel in the order blue, green, red, alpha;
// rows top to bottom, each exactly genislik * 4 bytes, without gaps.
struct Ekran {
    std::vector<std::uint8_t> pikseller;
    std::uint32_t genislik = 0;
    std::uint32_t yukseklik = 0;
    // Where this frame may differ from the frame its source returned just
    // before it: every pixel outside is as it was there. Absent: anywhere.
    // Sources that cannot tell leave it out, and so does anything that makes
    // a new picture from a frame.
    std::optional<Alan> degisen;

    // Frames are equal when their pictures are.
    bool operator==(const Ekran& o) const {
        return genislik == o.genislik && yukseklik == o.yukseklik && pikseller == o.pikseller;
    }
};

// A frame seen where its source keeps it: the layout of Ekran, except that
// the fourth byte of each pixel is unspecified. Valid only while the source
// hands it over (see Yakalayici::yakala_bak).
struct EkranGorunumu {
    std::span<const std::uint8_t> pikseller;
    std::uint32_t genislik = 0;
    std::uint32_t yukseklik = 0;
    std::optional<Alan> degisen;  // as Ekran::degisen
};

// The view of a frame the caller holds.
inline EkranGorunumu gorunum(const Ekran& e) {
    return {e.pikseller, e.genislik, e.yukseklik, e.degisen};
}

// The screen source. The host owns one behind a mutex shared by a counted
// pointer and calls every operation under that mutex (the capture thread holds
// it for the whole of `yakala` or `yakala_bak`, wait and `kullan` included),
// so implementations need no locking of their own but must be movable
// between threads.
class Yakalayici {
  public:
    virtual ~Yakalayici() = default;

    // The next frame of the selected display, or nothing when no new frame
    // arrived within `zaman_asimi`. Throws Hata when the source cannot capture.
    virtual std::optional<Ekran> yakala(std::chrono::nanoseconds zaman_asimi) = 0;

    // As `yakala`, but the frame is handed to `kullan` where the source keeps
    // it, without a copy of its own, when the source can do that; the view
    // is valid only during that call (so a caller that keeps no frame spends
    // no memory on one). False when no new frame arrived, without calling
    // `kullan`. What `kullan` throws goes to the caller as it is, and the
    // frame counts as handed out. The default passes a frame from `yakala`
    // and takes its buffer back afterwards.
    virtual bool yakala_bak(std::chrono::nanoseconds zaman_asimi,
                            const std::function<void(const EkranGorunumu&)>& kullan);

    // The displays that can be selected, in index order.
    virtual std::vector<EkranBilgisi> ekranlar() = 0;

    // Selects the display to capture. An index at or beyond the display count
    // throws Hata("böyle bir ekran yok") and leaves the selection unchanged.
    virtual void sec(std::size_t indeks) = 0;

    // Index of the selected display.
    virtual std::size_t secili() const = 0;

    // A version number of the display layout; changes when displays are added,
    // removed or resized. The default never changes.
    virtual std::uint32_t ekran_surumu() { return 0; }

    // Asks for a whole frame of the current picture at the next `yakala`,
    // even when nothing changed since the last frame the source returned: a
    // source shared by successive sessions hands each frame out once, and a
    // new session must start from a full picture of a still screen. The
    // default does nothing (for sources that always return a new frame).
    virtual void tam_kare_iste() {}

    // Tells the source the size of the viewer's screen (the caller limits it
    // to 7680 x 4320). The default ignores it.
    virtual void goruntuleyici_ekrani(std::uint32_t genislik, std::uint32_t yukseklik) {
        static_cast<void>(genislik);
        static_cast<void>(yukseklik);
    }

    // Takes back the pixel buffer of a frame the caller no longer needs; a
    // source that copies its frames writes a later one into it rather than
    // into fresh memory (a whole screen a frame, faulted in page by page).
    // Its contents do not matter. The default drops it.
    virtual void tampon_birak(std::vector<std::uint8_t> tampon) { static_cast<void>(tampon); }
};

// Sleeps for the given duration; injected so tests need not wait.
using Uyku = std::function<void(std::chrono::nanoseconds)>;

// The synthetic source: a horizontal blue and vertical green gradient with a
// red level per display and a white square that moves 7 px right and 3 px
// down per frame. Lets a host run without a screen. Sizes below 9 pixels are
// outside its range (the square no longer fits); such a source draws the
// gradient only. Owned by one thread at a time.
class SentetikKaynak final : public Yakalayici {
  public:
    // `ekran_sayisi` displays side by side, each genislik x yukseklik; display
    // 0 selected, frame counter 0. `uyku` paces `yakala` (default: real sleep).
    SentetikKaynak(std::uint64_t ekran_sayisi, std::uint32_t genislik, std::uint32_t yukseklik,
                   Uyku uyku = {});

    // Sleeps min(zaman_asimi, 5 ms), then always returns a newly drawn frame.
    std::optional<Ekran> yakala(std::chrono::nanoseconds zaman_asimi) override;
    // Empty with fewer than 2 displays; else one entry per display, left to right.
    std::vector<EkranBilgisi> ekranlar() override;
    void sec(std::size_t indeks) override;
    std::size_t secili() const override;

    // Frames drawn so far (wraps at 2^32).
    std::uint32_t kare_sayaci() const { return kare_sayaci_; }

  private:
    std::uint64_t ekran_sayisi_;
    std::uint64_t secili_ = 0;
    std::uint32_t genislik_;
    std::uint32_t yukseklik_;
    std::uint32_t kare_sayaci_ = 0;
    Uyku uyku_;
};

// Returns a copy of `ekran` downsized by `oran`: each side becomes
// max(16, floor(side * oran)) rounded down to even (computed in single
// precision, saturating). Same size: an exact copy; otherwise the picture is
// resampled and every pixel's alpha is 255. Pure; safe from any thread.
Ekran kucult(const Ekran& ekran, float oran);

}  // namespace cekirdek::yakalama
