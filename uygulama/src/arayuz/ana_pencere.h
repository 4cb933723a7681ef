// The native window: an SDL2 window with an OpenGL context, Dear ImGui's
// SDL2 and OpenGL3 backends, and the loop that sleeps until input arrives or
// the earliest repaint deadline passes. Input is handed to ImGui frame by
// frame so that none is lost; a frame that takes input, opens or closes a
// pop-up, or leaves the input queue non-empty is followed by the next one
// at once (one that still hides a new dialog or owes a keyboard focus is
// not even drawn), and a frame whose picture changed by
// one at most a thirtieth of a second later (animations run no faster).
// Frames are drawn through a `KareTamponu`: only the pixels that changed
// since the last drawn frame are drawn and shown again.
// Also the main-window mode of the executable (`calistir`) with its flags.
//
// Everything here runs on the process's main thread.
#pragma once

#include <SDL_events.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "arayuz/baglam.h"
#include "arayuz/mod.h"
#include "arg.h"
#include "pano.h"

namespace movra_connect::arayuz {

// What the loop drives: one frame at a time, a screenshot when one was asked
// for, and whether the window should close.
class Uygulama {
  public:
    virtual ~Uygulama() = default;
    virtual void kare() = 0;
    // The rendered frame as RGBA rows, top to bottom.
    virtual void goruntu(uint32_t genislik, uint32_t yukseklik, std::span<const uint8_t> rgba) {
        (void)genislik, (void)yukseklik, (void)rgba;
    }
    virtual bool kapanmali() const { return false; }
};

// How many of `olaylar`, from the front, one frame takes. ImGui 1.86 reads
// key states once per frame and latches only one press per mouse button, so
// a frame takes no second change of the same key or the same button (a
// press and its release typed faster than a frame stay two frames), and no
// press of a button that `basili` says was held in the previous frame (its
// release must be seen first), and no press after a pointer move (what lies
// under the pointer is settled in the frame of the move). Other events never
// end a frame; at least one event is taken unless the first is such a held
// button's press.
std::size_t kareye_sigan(std::span<const SDL_Event> olaylar, const std::array<bool, 3>& basili);

// After a frame: ImGui will change the picture by itself in the next one
// (a new dialog hidden while it measures itself, a keyboard focus asked for
// and not given yet). The window runs the next frame at
// once, undrawn and without input, until this clears.
bool kare_yerlesmedi(const Baglam& b);

struct PencereAyari {
    std::string baslik = "Movra Zoredez";
    int genislik = 1200;
    int yukseklik = 760;
    int en_az_genislik = 900;
    int en_az_yukseklik = 600;
    bool kucuk = false;  // start minimised
    std::optional<pano::RgbaResim> simge;
};

// Opens the window, builds the application with `kurucu` once the GUI
// context exists, and runs frames until the window is closed or the
// application asks to close. Throws cekirdek::Hata with SDL's or the
// application's error text when the window cannot be made or run.
void pencere_calistir(const PencereAyari& ayar,
                      const std::function<std::unique_ptr<Uygulama>(Baglam&)>& kurucu);

// The desktop's dark preference: the XDG desktop portal's
// org.freedesktop.appearance color-scheme (1 = prefer dark) over the session
// bus, asked once with a short time-out; false when no portal answers.
bool sistem_koyu_mu();

// The window flags of the main window.
struct PencereBayraklari {
    std::optional<std::string> hedef;
    std::optional<std::string> devam;
    uint16_t port = 7070;
    bool sinama = false;
    bool sentetik = false;
    bool pano = true;
    bool arka = false;
};
PencereBayraklari bayraklari_oku(const Argumanlar& argumanlar);

// The in-process host's start from the window flags: the server chosen by
// the arguments, the flags' port and modes, inside the window, not the
// service, and the continuation file's record when it reads.
HostBaslatma host_baslatma(const PencereBayraklari& bayrak, const Argumanlar& argumanlar);

// The main-window mode: reads the flags, opens the window and runs it until
// it closes. On failure prints "Movra Zoredez açılamadı: {}" on standard
// error and throws cekirdek::Hata with the toolkit's text.
void calistir(const Argumanlar& argumanlar);

}  // namespace movra_connect::arayuz
