// The window's picture kept between frames, and redrawing only what changed.
//
// Mesa's software renderer costs about 20 ms of processor time for a whole
// 1280×760 frame, and 4 ms for copying one, against a tenth of a
// millisecond for ImGui to build it: a spinner turning thirty times a second
// would keep half a core busy. So the frame is drawn into an offscreen
// framebuffer that keeps it, the next frame's draw data is compared with a
// copy of the last one drawn, and only the rectangle where the two differ is
// cleared and drawn again, every draw command scissored to it exactly as the
// backend would scissor the whole frame: the pixels come out the same as a
// whole redraw's. On X11 with GLX_MESA_copy_sub_buffer that rectangle alone
// goes to the window as well; elsewhere the whole buffer is copied into the
// back buffer and swapped in.
//
// Drawing thread only; `KareTamponu` needs the window's OpenGL context
// current for its whole life.
#pragma once

#include <SDL_video.h>
#include <imgui.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace movra_connect::arayuz {

// Pixels [x0, x1) × [y0, y1), rows counted from the top.
struct PikselAlani {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool bos() const { return x1 <= x0 || y1 <= y0; }
    int64_t alan() const { return bos() ? 0 : int64_t{x1 - x0} * (y1 - y0); }
    // The smallest rectangle holding both (an empty one adds nothing).
    void ekle(const PikselAlani& o);
    bool operator==(const PikselAlani&) const = default;
};

// What a drawn frame's draw data held: its vertices, indices and commands
// per draw list, and the size it was drawn at.
class CizimKopyasi {
  public:
    void al(const ImDrawData& d);
    void unut() { var_ = false; }
    bool var() const { return var_; }

  private:
    friend std::optional<PikselAlani> degisen_alan(const CizimKopyasi&, const ImDrawData&);
    struct Liste {
        std::vector<ImDrawVert> koseler;
        std::vector<ImDrawIdx> indisler;
        std::vector<ImDrawCmd> komutlar;
    };
    bool var_ = false;
    ImVec2 konum_, boyut_, olcek_;
    std::vector<Liste> listeler_;
    int liste_sayisi_ = 0;
};

// The pixels whose colour may differ between the frame `onceki` holds and
// `yeni`: an empty rectangle when both draw the same, none when the whole
// frame has to be drawn (no earlier frame, another size, position or scale,
// another number of draw lists, or a draw callback, whose pixels no copy
// sees). A pixel outside the rectangle is touched by the same triangles in
// the same order, under the same scissor and texture, in both frames.
std::optional<PikselAlani> degisen_alan(const CizimKopyasi& onceki, const ImDrawData& yeni);

// The offscreen framebuffer of the window's size that holds the last frame
// drawn, and its way onto `pencere`. Throws cekirdek::Hata when the
// framebuffer cannot be made.
class KareTamponu {
  public:
    explicit KareTamponu(SDL_Window* pencere);
    ~KareTamponu();
    KareTamponu(const KareTamponu&) = delete;
    KareTamponu& operator=(const KareTamponu&) = delete;

    // Brings the buffer up to `d` (drawn at `genislik`×`yukseklik` pixels,
    // cleared to `temizle` first): nothing when it already holds that
    // picture, the changed rectangle alone when it holds an earlier frame,
    // all of it after `unut`, a size change or when `hepsi` is set. Returns
    // the rectangle drawn.
    PikselAlani ciz(ImDrawData& d, int genislik, int yukseklik, const float (&temizle)[4],
                    bool hepsi = false);
    // The next `ciz` draws the whole frame.
    void unut() { kopya_.unut(); }
    // Whether the next `ciz` can compare with the frame drawn last (not
    // after a frame with a draw callback).
    bool karsilastirilir() const { return kopya_.var(); }

    // Puts at least the rectangle `alan` of the buffer on the window, all
    // of it when the window cannot take a part.
    void goster(const PikselAlani& alan);
    // Whether `goster` can put a part alone on the window.
    bool parca_gosterilir() const { return parca_ != nullptr; }
    // The buffer as RGBA rows, top to bottom (alpha always 255).
    std::vector<uint8_t> oku() const;

  private:
    void boyutla(int genislik, int yukseklik);
    void aktar(const PikselAlani& alan) const;

    SDL_Window* pencere_;
    unsigned cerceve_ = 0;  // framebuffer object
    unsigned renk_ = 0;     // its colour renderbuffer
    int genislik_ = 0, yukseklik_ = 0;
    CizimKopyasi kopya_;
    // GLX_MESA_copy_sub_buffer of the window's display and drawable, when
    // the window draws through GLX and the extension is there.
    using ParcaKopyala = void (*)(void* ekran, unsigned long cizilebilir, int x, int y, int g,
                                  int y_boyu);
    ParcaKopyala parca_ = nullptr;
    void* x_ekrani_ = nullptr;
    unsigned long x_cizilebilir_ = 0;
};

}  // namespace movra_connect::arayuz
