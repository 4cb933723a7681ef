// The viewer window's software drawing kit: a canvas over the 0x00RRGGBB
// frame it presents, filled (optionally rounded) rectangles and dots, text
// measured and drawn with one outline font, and the byte-size text of the
// transfer box and the file panel. Callers compute every position; there is
// no clipping stack, no blending of shapes and no layout engine.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace movra_connect::arac_cubugu {

// A borrowed view of a frame: row-major pixels 0x00RRGGBB, rows top to
// bottom without padding. Owns nothing; the pixels must outlive it.
class Tuval {
  public:
    // Throws cekirdek::Hata when the pixels are fewer than width × height.
    Tuval(std::span<uint32_t> pikseller, std::size_t genislik, std::size_t yukseklik);

    std::size_t genislik() const { return genislik_; }
    std::size_t yukseklik() const { return yukseklik_; }
    uint32_t piksel(std::size_t x, std::size_t y) const { return pikseller_[y * genislik_ + x]; }
    uint32_t& piksel(std::size_t x, std::size_t y) {
        dokun(x, y, x + 1, y + 1);
        return pikseller_[y * genislik_ + x];
    }

    // Fills (x, y, w, h) with `renk`, overwriting. Only pixels inside the
    // canvas are touched (bounds truncated to whole pixels). With a radius,
    // a pixel whose centre lies in a corner square is filled only when it is
    // within `yaricap` of that corner's circle centre; a radius above half
    // the shorter side gives a pill or a circle, never ink outside the box.
    void dikdortgen(uint32_t renk, double x, double y, double w, double h, double yaricap);

    // Fills every pixel whose centre lies within `yaricap` of (cx, cy).
    void daire(uint32_t renk, double cx, double cy, double yaricap);

    // The smallest box holding every pixel written (or handed out for
    // writing) through this object, in whole pixels, x1 and y1 past the
    // end; x0 >= x1 when none. Whoever keeps the pixels below learns what
    // to restore.
    struct Kutu {
        std::size_t x0 = SIZE_MAX, y0 = SIZE_MAX, x1 = 0, y1 = 0;
    };
    const Kutu& dokunulan() const { return dokunulan_; }

  private:
    void dokun(std::size_t x0, std::size_t y0, std::size_t x1, std::size_t y1) {
        dokunulan_.x0 = std::min(dokunulan_.x0, x0);
        dokunulan_.y0 = std::min(dokunulan_.y0, y0);
        dokunulan_.x1 = std::max(dokunulan_.x1, x1);
        dokunulan_.y1 = std::max(dokunulan_.y1, y1);
    }

    std::span<uint32_t> pikseller_;
    std::size_t genislik_;
    std::size_t yukseklik_;
    Kutu dokunulan_;
};

// One outline font (a TrueType face), parsed once. Measuring and drawing
// lock it briefly, so one handle may be shared between threads.
class Yazi;

// Parses a font from its bytes (face 0). Nothing when the bytes are not a
// font FreeType can read.
std::shared_ptr<const Yazi> yazi_coz(std::vector<uint8_t> baytlar);
// Maps and parses a font file; nothing when it cannot be read or parsed.
std::shared_ptr<const Yazi> yazi_dosyadan(const std::filesystem::path& yol);

// The face the viewer uses when the system has it.
inline constexpr std::string_view sistem_yazisi = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// The same face, built into the executable.
std::span<const uint8_t> gomulu_yazi();

// The system's DejaVu Sans, else the built-in copy. Throws cekirdek::Hata
// "gömülü yazı" only when the built-in copy does not parse (a broken build).
std::shared_ptr<const Yazi> yazi_yukle();
// The font loaded once per process; every call shares the same one.
std::shared_ptr<const Yazi> yazi_yukle_onbellek();

// Advance width of `metin` (UTF-8; an invalid byte counts as U+FFFD) at the
// pixel size `boyut`, kerning included. The scale is boyut / (ascent −
// descent). The empty text measures 0.
double olc(const Yazi& yazi, std::string_view metin, float boyut);

// Widths of every head and every tail of `metin` from one pass over it:
// `bas[k]` is what `olc` gives for the first k characters, `kuyruk[k]` for
// the characters from k on (k = 0 … n). The fitting rules use them instead
// of measuring each candidate anew.
struct Genislikler {
    std::vector<double> bas;
    std::vector<double> kuyruk;
};
Genislikler genislikler(const Yazi& yazi, std::string_view metin, float boyut);

// Draws `metin` with its left edge at x and the font's ascent-to-descent box
// centred on the line y, anti-aliased over the existing pixels; ink outside
// the canvas is cut. Returns the advance width (what `olc` gives).
double yaz(Tuval& tuval, const Yazi& yazi, std::string_view metin, float boyut, double x, double y,
           uint32_t renk);

// Byte offsets where each character of a UTF-8 text starts (an invalid byte
// is a character of its own). The fitting rules count and cut characters.
std::vector<std::size_t> karakter_baslari(std::string_view metin);

// "{} {}" with KB, MB or GB: one decimal below 100, none from 100 on
// (rounded to nearest, ties to even), decimal comma. 512 gives "0,5 KB".
std::string boyut_metni(uint64_t bayt);

}  // namespace movra_connect::arac_cubugu
