// The viewer's toolbar and its two overlays (the transfer box and the
// approval card), drawn in software with the kit of arac_cubugu_cizim.h. Every draw
// records the clickable buttons with their rectangles; the window asks
// `tiklanan` which one lies under a click. Lengths are multiples of the
// window's scale factor `s` (physical pixels per point).
//
// Owned and used by the viewer window on its main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "goruntuleyici/arac_cubugu_cizim.h"

namespace movra_connect::arac_cubugu {

// Palette, shared with the file panel.
namespace renk {
inline constexpr uint32_t yuzey = 0x1B1F27;    // toolbar, card, box and panel surface
inline constexpr uint32_t cizgi = 0x2A303B;    // borders, neutral buttons, tracks
inline constexpr uint32_t metin = 0xE8EAEF;    // main text
inline constexpr uint32_t ikincil = 0x8F96A3;  // secondary text
inline constexpr uint32_t vurgu = 0x5B82FF;    // primary buttons, selection, progress
inline constexpr uint32_t beyaz = 0xFFFFFF;    // text on accent and red buttons
inline constexpr uint32_t yesil = 0x34C76A;
inline constexpr uint32_t amber = 0xF5B544;
inline constexpr uint32_t kirmizi = 0xE5484D;
}  // namespace renk

// A clickable button: its kind and, for a screen button, the screen index.
struct Dugme {
    enum Tur : uint8_t { Yetki, Bitir, Ekran, CtrlAltDel, Aktar, KutuKapat, Dosyalar, OnayIptal };
    Tur tur;
    uint8_t ekran = 0;
    bool operator==(const Dugme&) const = default;
};

struct Dikdortgen {
    double x = 0, y = 0, w = 0, h = 0;
    // Edges included.
    bool icinde_mi(double px, double py) const {
        return x <= px && px <= x + w && y <= py && py <= y + h;
    }
    bool operator==(const Dikdortgen&) const = default;
};

// What the transfer box shows, built by the window for each draw.
struct KutuBilgisi {
    static constexpr uint8_t bu_bilgisayarda = 0;     // offer: copied on this computer
    static constexpr uint8_t karsi_bilgisayarda = 1;  // offer: copied on the remote computer
    static constexpr uint8_t ilerleme = 2;            // progress of a transfer

    std::string ad;                   // current file name (progress)
    std::optional<std::string> hata;  // error text of the transfer (progress)
    uint64_t boyut = 0;               // size of the waiting set (offer)
    uint32_t adet = 0;                // items in it (offer)
    uint8_t durum = ilerleme;
    uint64_t yapilan = 0;  // bytes done (progress)
    uint64_t toplam = 0;   // bytes in total (progress)
    double hiz = 0;        // smoothed bytes per second (progress)
    bool gelen = false;    // incoming (progress)
};

// Height of the toolbar band, in points.
inline constexpr double arac_cubugu_yuksekligi = 40;

class AracCubugu {
  public:
    // A toolbar naming `ad`, with its own font (yazi_yukle).
    static AracCubugu yeni(std::string ad);
    // The same with a given font (tests, and callers that already hold one).
    AracCubugu(std::string ad, std::shared_ptr<const Yazi> yazi);

    // Draws the toolbar across the top and records its buttons (clearing
    // those of the previous frame).
    void ciz(double s, Tuval& tuval);
    // Draws the transfer box at the bottom right, appends its buttons and
    // returns its rectangle.
    Dikdortgen kutu_ciz(double s, Tuval& tuval, const KutuBilgisi& bilgi);
    // Draws the approval card in the middle with `kalan` seconds left and
    // appends its "İptal" button. `simdi` steps the waiting dots.
    void onay_ciz(double s, Tuval& tuval, uint64_t kalan,
                  std::chrono::system_clock::time_point simdi = std::chrono::system_clock::now());
    // The first recorded button whose rectangle holds the point, edges
    // included.
    std::optional<Dugme> tiklanan(double x, double y) const;

    const std::vector<std::pair<Dugme, Dikdortgen>>& dugmeler() const { return dugmeler_; }
    const Yazi& yazi() const { return *yazi_; }

    std::string ad;
    std::string numara;  // three groups of three digits, or empty
    std::optional<std::string> durum;
    bool durum_hata = false;
    std::string_view yol;  // route label, a static text
    uint32_t gecikme = 0;  // round-trip milliseconds, 0 = not measured
    bool yonetici = false;
    bool yetki_bekliyor = false;
    bool ctrl_alt_del = false;
    bool dosyalar = false;
    bool panel_acik = false;
    uint8_t ekran_sayisi = 0;
    uint8_t secili_ekran = 0;

  private:
    double metin_dugmesi(double s, Tuval& t, double xr, double cy, std::string_view metin,
                         uint32_t dolgu, uint32_t yazi_rengi, Dugme dugme);

    std::vector<std::pair<Dugme, Dikdortgen>> dugmeler_;
    std::shared_ptr<const Yazi> yazi_;
};

// Fits a text into `genislik` at `boyut` for the transfer box: it stays when
// it fits, else "…" and the longest tail that fits, keeping at least the
// last 4 characters.
std::string bastan_kisalt(const Yazi& yazi, std::string_view metin, float boyut, double genislik);

// The transfer box's detail line while a transfer runs:
// "{done} / {total} · {speed}/sn" and the remaining time, if any.
std::string aktarim_ayrintisi(uint64_t yapilan, uint64_t toplam, double hiz);

// The round-trip colour: green below 60 ms, amber to 149, red from 150.
uint32_t gecikme_rengi(uint32_t ms);

}  // namespace movra_connect::arac_cubugu
