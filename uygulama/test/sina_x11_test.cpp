// etiket: sina
// Two scripted sessions in a row against a host on a real X display whose
// screen does not change: each must save a last frame equal to what the
// screen shows, read back from the X server itself. The screen source is
// shared by the host's sessions and hands each frame out once, so the
// second session only gets a picture when it asks for a whole one.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "gecici_klasor.h"
#include "host_destek.h"
#include "xvfb.h"
// Xlib last: its macros (None, Bool, Status) would break the headers above.
#include "x11_ekran.h"

namespace {

using namespace host_destek;

constexpr unsigned genislik = 640, yukseklik = 480;
constexpr const char* sifre = "duran-ekran-321";
// The host draws the pointer in; pixels this close to it are not compared.
constexpr int imlec_payi = 48;

struct Ppm {
    std::size_t genislik = 0, yukseklik = 0;
    std::string rgb;
};

std::optional<Ppm> ppm_oku(const fs::path& yol) {
    std::ifstream d(yol, std::ios::binary);
    std::string magic;
    Ppm p;
    std::size_t azami = 0;
    if (!(d >> magic >> p.genislik >> p.yukseklik >> azami) || magic != "P6" || azami != 255)
        return std::nullopt;
    d.get();
    p.rgb.assign(std::istreambuf_iterator<char>(d), {});
    if (p.rgb.size() != p.genislik * p.yukseklik * 3) return std::nullopt;
    return p;
}

TEST(SinaX11, DuranEkrandaArdArdaIkiOturumEkraninAynisiniKaydeder) {
    platform::sinama::XvfbSunucusu x(genislik, yukseklik);
    Display* d = XOpenDisplay(x.ad().c_str());
    ASSERT_NE(d, nullptr);
    // A still picture: four flat quadrants on the root window.
    const Window kok = DefaultRootWindow(d);
    GC gc = XCreateGC(d, kok, 0, nullptr);
    const uint32_t renkler[] = {0xD02020, 0x20B040, 0x2040D0, 0xE0D030};
    for (int i = 0; i < 4; ++i) {
        XSetForeground(d, gc, renkler[i]);
        XFillRectangle(d, kok, gc, (i % 2) * 320, (i / 2) * 240, 320, 240);
    }
    XFreeGC(d, gc);
    XSync(d, False);

    GeciciKlasor ev("sina-x11-host"), sina_ev("sina-x11");
    Surec kayit({"host", "--kalici-sifre-belirle", sifre}, ev.yol());
    ASSERT_EQ(kayit.bitmesini_bekle(), 0) << kayit.hata_metni();
    const std::string veri_yolu = "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent-movra-bus";
    Surec h({"host", "--sunucu-yok", "--port", "0"}, ev.yol(), {"DISPLAY=" + x.ad(), veri_yolu});
    const Afis afis = afis_oku(h);

    // The ground truth: the screen as the X server holds it, and where the
    // pointer is.
    const auto ekran = movra_connect::sinama::ekran(d);
    ASSERT_TRUE(ekran);
    Window r = 0, c = 0;
    int px = 0, py = 0, wx = 0, wy = 0;
    unsigned m = 0;
    XQueryPointer(d, kok, &r, &c, &px, &py, &wx, &wy, &m);

    std::size_t bas = 0;
    for (int n = 1; n <= 2; ++n) {
        SCOPED_TRACE(n);
        const fs::path yol = sina_ev.yol() / ("son" + std::to_string(n) + ".ppm");
        Surec s({"sina", "127.0.0.1:" + std::to_string(afis.port), "--sunucu-yok", "--sifre", sifre,
                 "--betik", "yok", "--cikti", yol.string()},
                sina_ev.yol(), {veri_yolu});
        ASSERT_EQ(s.bitmesini_bekle(), 0) << s.hata_metni();
        // The host is free again before the next session starts.
        auto bitti = h.satir_yeri("Bağlantı bitti", bas);
        ASSERT_TRUE(bitti) << h.hata_metni();
        bas = *bitti + 1;

        const auto p = ppm_oku(yol);
        ASSERT_TRUE(p);
        ASSERT_EQ(p->genislik, ekran->genislik);
        ASSERT_EQ(p->yukseklik, ekran->yukseklik);
        std::size_t farkli = 0, karsilastirilan = 0;
        for (std::size_t y = 0; y < p->yukseklik; ++y)
            for (std::size_t xx = 0; xx < p->genislik; ++xx) {
                if (std::abs(int(xx) - px) < imlec_payi && std::abs(int(y) - py) < imlec_payi)
                    continue;
                const std::size_t i = y * p->genislik + xx;
                ++karsilastirilan;
                for (int k = 0; k < 3; ++k)
                    if (uint8_t(p->rgb[i * 3 + k]) != ekran->pikseller[i * 4 + k]) {
                        ++farkli;
                        break;
                    }
            }
        EXPECT_GT(karsilastirilan, p->genislik * p->yukseklik / 2);
        EXPECT_EQ(farkli, 0u);
    }
    XCloseDisplay(d);
}

}  // namespace
