// A deterministic generator of desktop-like screens for the tile codec's
// tests and benchmarks: text in several sizes drawn with FreeType from the
// DejaVu fonts, flat panels and borders, icons, a smooth-noise photo and a
// video region, and the sequences built from them (typing, scrolling,
// dragging, video). Test and benchmark code only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "cekirdek/yakalama.h"

namespace fikstur {

using Piksel = uint32_t;  // 0x00RRGGBB

struct Dikdortgen {
    int32_t x = 0;
    int32_t y = 0;
    int32_t genislik = 0;
    int32_t yukseklik = 0;
};

// What changes from frame to frame.
struct Sahne {
    int32_t kaydirma = 0;    // document scroll offset, pixels (0 and up)
    int32_t pencere_dx = 0;  // dialog offset from its home position
    int32_t pencere_dy = 0;
    uint32_t yazilan = 0;        // characters typed into the editor line
    uint32_t video_karesi = 0;   // the video picture shown
    bool durum_degisir = false;  // the status bar shows the scroll position
    bool diyalog = true;         // the small dialog is shown
};

// One desktop layout of a fixed size. Building it renders the static parts
// once; `ciz` composes a frame. Same size and seed, same pixels.
class Masaustu {
  public:
    // Throws std::runtime_error when a font cannot be loaded. Sizes below
    // 256 x 128 are not supported.
    Masaustu(uint32_t genislik, uint32_t yukseklik, uint32_t tohum = 1);
    ~Masaustu();
    Masaustu(Masaustu&&) noexcept;

    uint32_t genislik() const { return genislik_; }
    uint32_t yukseklik() const { return yukseklik_; }
    // The longest scroll offset the document allows.
    int32_t azami_kaydirma() const;
    Dikdortgen belge_alani() const;  // the scrolling document's viewport
    Dikdortgen video_alani() const;
    Dikdortgen foto_alani() const;

    std::vector<Piksel> ciz(const Sahne& sahne) const;
    cekirdek::yakalama::Ekran ekran(const Sahne& sahne) const;

  private:
    struct Ic;
    uint32_t genislik_;
    uint32_t yukseklik_;
    std::unique_ptr<Ic> ic_;
};

// BGRA frame from 0x00RRGGBB pixels (alpha 255).
cekirdek::yakalama::Ekran ekrana(std::span<const Piksel> pikseller, uint32_t genislik,
                                 uint32_t yukseklik);

// Sequences of `kare` frames, the first one the still desktop.
// Typing: one more character per frame.
std::vector<cekirdek::yakalama::Ekran> yazma_dizisi(const Masaustu& m, std::size_t kare);
// Scrolling by `adim` pixels per frame (negative: from the bottom upwards),
// optionally with a status bar that changes every frame; no dialog covers
// the document.
std::vector<cekirdek::yakalama::Ekran> kaydirma_dizisi(const Masaustu& m, int32_t adim,
                                                       std::size_t kare, bool durum_degisir);
// A dialog dragged by (adim_x, adim_y) per frame.
std::vector<cekirdek::yakalama::Ekran> surukleme_dizisi(const Masaustu& m, std::size_t kare,
                                                        int32_t adim_x = 23, int32_t adim_y = 11);
// A video region that changes every frame.
std::vector<cekirdek::yakalama::Ekran> video_dizisi(const Masaustu& m, std::size_t kare);

// Peak signal-to-noise ratio of two equal-sized pictures over R, G and B, in
// dB; infinity when they are identical.
double psnr(std::span<const Piksel> a, std::span<const Piksel> b);
// The same against a BGRA frame.
double psnr(std::span<const Piksel> a, const cekirdek::yakalama::Ekran& b);

}  // namespace fikstur
