// The screen of the test's private X server as a picture, for probing what
// a real window shows. Include it after every other header: Xlib defines
// macros (None, Status, Bool) that clash with names in them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>

#include "pano.h"

// Last, after pano.h as well.
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

namespace movra_connect::sinama {

// The root window of a display as an RGBA picture; nothing when it cannot
// be read.
inline std::optional<pano::RgbaResim> ekran(Display* d) {
    Window kok = DefaultRootWindow(d);
    XWindowAttributes o;
    if (!XGetWindowAttributes(d, kok, &o)) return std::nullopt;
    XImage* g = XGetImage(d, kok, 0, 0, static_cast<unsigned>(o.width),
                          static_cast<unsigned>(o.height), AllPlanes, ZPixmap);
    if (!g) return std::nullopt;
    pano::RgbaResim r;
    r.genislik = static_cast<uint32_t>(o.width);
    r.yukseklik = static_cast<uint32_t>(o.height);
    r.pikseller.resize(static_cast<std::size_t>(o.width) * o.height * 4);
    for (int y = 0; y < o.height; ++y)
        for (int x = 0; x < o.width; ++x) {
            const unsigned long v = XGetPixel(g, x, y);
            const std::size_t i = (static_cast<std::size_t>(y) * o.width + x) * 4;
            r.pikseller[i] = static_cast<uint8_t>((v >> 16) & 0xFF);
            r.pikseller[i + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
            r.pikseller[i + 2] = static_cast<uint8_t>(v & 0xFF);
            r.pikseller[i + 3] = 255;
        }
    XDestroyImage(g);
    return r;
}

// WM_DELETE_WINDOW, as a window manager sends it when the user closes the
// window.
inline void kapatma_istegi(Display* d, Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
    XFlush(d);
}

// Keeps the screen as a PNG at `yol` for a person to look at after a
// failure; a screen that cannot be read or written leaves no file.
inline void ekrani_kaydet(Display* d, const std::filesystem::path& yol) {
    auto r = ekran(d);
    if (!r) return;
    auto png = pano::png_kodla(r->genislik, r->yukseklik, r->pikseller);
    if (!png) return;
    std::ofstream f(yol, std::ios::binary);
    f.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
}

}  // namespace movra_connect::sinama
