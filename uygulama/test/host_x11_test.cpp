// etiket: host
// The host command on a real X display: a private Xvfb with a picture drawn
// by an X client of the test; a session receives that picture (compared
// pixel by pixel with what was drawn), and its pointer and key input
// arrives in the test's window through XTest.
#include <gtest/gtest.h>

#include <cmath>

#include "gecici_klasor.h"
#include "host_destek.h"
#include "xvfb.h"

// Xlib last: its macros (None, Bool, Status) would break the headers above.
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

namespace {

using namespace host_destek;

constexpr unsigned genislik = 640, yukseklik = 480;

struct Dikdortgen {
    int x, y;
    unsigned w, h;
    uint32_t renk;  // 0x00RRGGBB
};

// Four quadrants in distinct colours drawn on the root window, and an
// input window of its own colour over part of the lower right one.
const Dikdortgen ceyrekler[] = {
    {0, 0, 320, 240, 0xD02020},
    {320, 0, 320, 240, 0x20B040},
    {0, 240, 320, 240, 0x2040D0},
    {320, 240, 320, 240, 0xE0D030},
};
const Dikdortgen pencere_alani{420, 320, 160, 100, 0xC040C0};

bool yakin(uint32_t a, uint32_t b) {
    for (int kaydir : {0, 8, 16}) {
        const int fark = int((a >> kaydir) & 0xFF) - int((b >> kaydir) & 0xFF);
        if (std::abs(fark) > 40) return false;
    }
    return true;
}

// The X client of the test: draws and owns the input window.
class Cizici {
  public:
    explicit Cizici(const std::string& ekran) : d_(XOpenDisplay(ekran.c_str())) {
        if (!d_) throw std::runtime_error("X açılamadı");
        const Window kok = DefaultRootWindow(d_);
        XSetWindowAttributes o{};
        o.background_pixel = pencere_alani.renk;
        o.override_redirect = True;
        o.event_mask = ButtonPressMask | ButtonReleaseMask | KeyPressMask | KeyReleaseMask;
        pencere_ = XCreateWindow(d_, kok, pencere_alani.x, pencere_alani.y, pencere_alani.w,
                                 pencere_alani.h, 0, CopyFromParent, InputOutput, CopyFromParent,
                                 CWBackPixel | CWOverrideRedirect | CWEventMask, &o);
        XMapRaised(d_, pencere_);
        XSync(d_, False);
        GC gc = XCreateGC(d_, kok, 0, nullptr);
        for (const auto& c : ceyrekler) {
            XSetForeground(d_, gc, c.renk);
            XFillRectangle(d_, kok, gc, c.x, c.y, c.w, c.h);
        }
        XFreeGC(d_, gc);
        XSetInputFocus(d_, pencere_, RevertToParent, CurrentTime);
        XSync(d_, False);
    }
    ~Cizici() { XCloseDisplay(d_); }

    // The next event of the window within `sure`.
    std::optional<XEvent> olay(std::chrono::milliseconds sure = bol_sure) {
        const auto son = std::chrono::steady_clock::now() + sure;
        while (std::chrono::steady_clock::now() < son) {
            XEvent e;
            if (XCheckWindowEvent(
                    d_, pencere_,
                    ButtonPressMask | ButtonReleaseMask | KeyPressMask | KeyReleaseMask, &e))
                return e;
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }

  private:
    Display* d_;
    Window pencere_ = 0;
};

// The viewer's position value that lands on pixel `p` of a `boy`-pixel
// axis (the host truncates p * (boy - 1) / 65535).
uint16_t konum(unsigned p, unsigned boy) {
    return static_cast<uint16_t>(std::ceil(p * 65535.0 / (boy - 1)));
}

TEST(HostX11, GercekEkranVeGirdi) {
    platform::sinama::XvfbSunucusu x(genislik, yukseklik);
    Cizici cizici(x.ad());
    GeciciKlasor ev;
    // No session bus: with a display set, the keychain lookup would
    // otherwise try to start one for that display and wait on it.
    Surec h({"host", "--sunucu-yok", "--port", "0"}, ev.yol(),
            {"DISPLAY=" + x.ad(), "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent-movra-bus"});
    const Afis afis = afis_oku(h);
    for (const auto& s : h.satirlar()) EXPECT_FALSE(s.starts_with("  Sınama kipi")) << s;

    Izleyici iz;
    iz.giris(afis.port, afis.sifre);
    ASSERT_TRUE(h.satir_bekle([](const std::string& s) { return s.starts_with("Bağlandı: "); }));

    // Sample points well inside each area, away from the pointer (drawn in
    // at the screen's centre) and from tile and block edges.
    struct Nokta {
        unsigned x, y;
        uint32_t renk;
    };
    std::vector<Nokta> noktalar;
    for (const auto& c : ceyrekler) {
        noktalar.push_back({unsigned(c.x) + 40, unsigned(c.y) + 40, c.renk});
        noktalar.push_back({unsigned(c.x) + c.w / 2 - 60, unsigned(c.y) + c.h - 30, c.renk});
    }
    noktalar.push_back(
        {unsigned(pencere_alani.x) + 80, unsigned(pencere_alani.y) + 50, pencere_alani.renk});
    std::string son_fark;
    const bool uydu = kosul_bekle([&] {
        auto r = iz.resim();
        if (!r) return false;
        if (r->genislik != genislik || r->yukseklik != yukseklik) {
            son_fark = "boyut " + std::to_string(r->genislik) + "x" + std::to_string(r->yukseklik);
            return false;
        }
        for (const auto& n : noktalar)
            if (!yakin(r->piksel(n.x, n.y), n.renk)) {
                son_fark = std::to_string(n.x) + "," + std::to_string(n.y) + ": " +
                           std::to_string(r->piksel(n.x, n.y)) + " != " + std::to_string(n.renk);
                return false;
            }
        return true;
    });
    ASSERT_TRUE(uydu) << son_fark << "\n" << h.hata_metni();

    // A click on a known pixel of the window and the key with scan code 30
    // (evdev 30, X key code 38).
    const unsigned px = pencere_alani.x + 37, py = pencere_alani.y + 21;
    iz.girdi_gonder({cekirdek::mesaj::FareKonum{konum(px, genislik), konum(py, yukseklik)},
                     cekirdek::mesaj::FareTus{0, true}, cekirdek::mesaj::FareTus{0, false},
                     cekirdek::mesaj::Tus{30, false, true},
                     cekirdek::mesaj::Tus{30, false, false}});
    auto bas = cizici.olay();
    ASSERT_TRUE(bas) << h.hata_metni();
    ASSERT_EQ(bas->type, ButtonPress);
    EXPECT_EQ(bas->xbutton.button, 1u);
    EXPECT_EQ(bas->xbutton.x_root, int(px));
    EXPECT_EQ(bas->xbutton.y_root, int(py));
    EXPECT_EQ(bas->xbutton.x, 37);
    EXPECT_EQ(bas->xbutton.y, 21);
    auto birak = cizici.olay();
    ASSERT_TRUE(birak);
    EXPECT_EQ(birak->type, ButtonRelease);
    auto tus = cizici.olay();
    ASSERT_TRUE(tus);
    EXPECT_EQ(tus->type, KeyPress);
    EXPECT_EQ(tus->xkey.keycode, 38u);
    auto tus_birak = cizici.olay();
    ASSERT_TRUE(tus_birak);
    EXPECT_EQ(tus_birak->type, KeyRelease);

    iz.kapat();
    EXPECT_TRUE(h.satir_bekle("Bağlantı bitti"));
}

}  // namespace
