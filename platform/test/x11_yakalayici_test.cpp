// etiket: platform
// Screen capture against a private Xvfb with two RandR monitors: the display
// list, selection, exact pixels, frames only on change, the cursor, layout
// changes and the failures a host meets (no server, no MIT-SHM, server gone).
#include "platform/x11_yakalayici.h"

// gtest before Xlib: Xlib defines None and Bool as macros.
// clang-format off
#include <gtest/gtest.h>
#include <X11/Xutil.h>
// clang-format on

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "cekirdek/hata.h"
#include "platform/x11.h"
#include "xvfb.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using cekirdek::yakalama::Ekran;
using cekirdek::yakalama::EkranBilgisi;
using sinama::Monitor;
using sinama::XvfbSunucusu;

constexpr unsigned ekran_genisligi = 3840;
constexpr unsigned ekran_yuksekligi = 1080;
// The left monitor has odd sides on purpose: frames round them down to even.
const Monitor sol_monitor{"SOL", 0, 0, 1281, 721, false};
const Monitor sag_monitor{"SAG", 1920, 0, 1920, 1080, true};
// Long enough for any frame that is due; only reached when a test fails.
constexpr auto kare_bekleme = 5s;
// An unchanged screen must stay silent for this long.
constexpr auto sessizlik = 300ms;

// The pattern the test draws: distinct in every pixel of a monitor.
uint32_t desen(uint32_t x, uint32_t y) {
    return ((x * 7919u) ^ (y * 104729u)) & 0xFFFFFFu;
}

uint32_t piksel(const Ekran& kare, uint32_t x, uint32_t y) {
    uint32_t p = 0;
    std::memcpy(&p, kare.pikseller.data() + (std::size_t{y} * kare.genislik + x) * 4, 4);
    return p;
}

// The test's own client of the server: it draws, moves the pointer and sets
// the cursor, as other programs on the desktop would.
class Cizici {
  public:
    explicit Cizici(const std::string& ad) : baglanti_(ad) {
        gc_ = XCreateGC(d(), baglanti_.kok(), 0, nullptr);
    }
    ~Cizici() {
        if (imlec_ != 0) XFreeCursor(d(), imlec_);
        XFreeGC(d(), gc_);
    }

    void dikdortgen(int x, int y, unsigned g, unsigned h, uint32_t renk) {
        XSetForeground(d(), gc_, renk);
        XFillRectangle(d(), baglanti_.kok(), gc_, x, y, g, h);
        XSync(d(), False);
    }

    void desen_ciz(int x0, int y0, unsigned g, unsigned h) {
        const int no = baglanti_.ekran_no();
        XImage* resim = XCreateImage(d(), DefaultVisual(d(), no), DefaultDepth(d(), no), ZPixmap, 0,
                                     nullptr, g, h, 32, 0);
        resim->data =
            static_cast<char*>(std::malloc(static_cast<std::size_t>(resim->bytes_per_line) * h));
        for (unsigned y = 0; y < h; ++y) {
            for (unsigned x = 0; x < g; ++x) XPutPixel(resim, x, y, desen(x, y));
        }
        XPutImage(d(), baglanti_.kok(), gc_, resim, 0, 0, x0, y0, g, h);
        XDestroyImage(resim);
        XSync(d(), False);
    }

    // A window of another program, mapped; its first paint is its background.
    Window pencere_ac(int x, int y, unsigned g, unsigned h, uint32_t arka_plan) {
        Window p = XCreateSimpleWindow(d(), baglanti_.kok(), x, y, g, h, 0, 0, arka_plan);
        XMapWindow(d(), p);
        XSync(d(), False);
        return p;
    }

    void pencereye_ciz(Window p, int x, int y, unsigned g, unsigned h, uint32_t renk) {
        XSetForeground(d(), gc_, renk);
        XFillRectangle(d(), p, gc_, x, y, g, h);
        XSync(d(), False);
    }

    void imleci_goturt(int x, int y) {
        XWarpPointer(d(), None, baglanti_.kok(), 0, 0, 0, 0, x, y);
        XSync(d(), False);
    }

    // A solid 16 x 16 cursor of one colour, hot spot at its top-left corner.
    void duz_imlec(unsigned short kirmizi, unsigned short yesil, unsigned short mavi) {
        const char bitler[32] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                 -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
        Pixmap kaynak = XCreateBitmapFromData(d(), baglanti_.kok(), bitler, 16, 16);
        XColor renk{};
        renk.red = kirmizi;
        renk.green = yesil;
        renk.blue = mavi;
        renk.flags = DoRed | DoGreen | DoBlue;
        imlec_ = XCreatePixmapCursor(d(), kaynak, kaynak, &renk, &renk, 0, 0);
        XDefineCursor(d(), baglanti_.kok(), imlec_);
        XFreePixmap(d(), kaynak);
        XSync(d(), False);
    }

  private:
    Display* d() const { return baglanti_.ham(); }
    x11::Baglanti baglanti_;
    GC gc_;
    Cursor imlec_ = 0;
};

class X11YakalayiciTesti : public ::testing::Test {
  protected:
    void SetUp() override {
        xvfb_ = std::make_unique<XvfbSunucusu>(ekran_genisligi, ekran_yuksekligi);
        xvfb_->monitorleri_ayarla({sag_monitor, sol_monitor});
        cizici_ = std::make_unique<Cizici>(xvfb_->ad());
        // Keep the pointer away from the monitor under test unless a test
        // moves it there.
        cizici_->imleci_goturt(600, 400);
    }

    // Takes frames until one satisfies `kosul`, for at most kare_bekleme.
    std::optional<Ekran> kareyi_bekle(cekirdek::yakalama::Yakalayici& y,
                                      const std::function<bool(const Ekran&)>& kosul) {
        std::optional<Ekran> bulunan;
        sinama::kosulu_bekle(
            [&] {
                auto kare = y.yakala(100ms);
                if (kare && kosul(*kare)) bulunan = std::move(kare);
                return bulunan.has_value();
            },
            std::chrono::duration_cast<std::chrono::milliseconds>(kare_bekleme));
        return bulunan;
    }

    std::unique_ptr<XvfbSunucusu> xvfb_;
    std::unique_ptr<Cizici> cizici_;
};

TEST_F(X11YakalayiciTesti, EkranlarSiralanirAdlandirilirVeBirincilSecilir) {
    X11Yakalayici yakalayici(xvfb_->ad());
    const auto liste = yakalayici.ekranlar();
    ASSERT_EQ(liste.size(), 2u);
    EXPECT_EQ(liste[0], (EkranBilgisi{"Ekran 1", 0, 0, 1281, 721, false}));
    EXPECT_EQ(liste[1], (EkranBilgisi{"Ekran 2", 1920, 0, 1920, 1080, true}));
    EXPECT_EQ(yakalayici.secili(), 1u);

    try {
        yakalayici.sec(2);
        FAIL() << "sec(2) hata vermedi";
    } catch (const cekirdek::Hata& h) {
        EXPECT_STREQ(h.what(), "böyle bir ekran yok");
    }
    EXPECT_EQ(yakalayici.secili(), 1u);
}

TEST_F(X11YakalayiciTesti, CizilenDesenPikselPikselYakalanir) {
    cizici_->desen_ciz(1920, 0, 1920, 1080);
    cizici_->desen_ciz(0, 0, 1281, 721);
    X11Yakalayici yakalayici(xvfb_->ad());

    struct Durum {
        std::size_t indeks;
        uint32_t genislik, yukseklik;
    };
    // The odd 1281 x 721 monitor is captured at 1280 x 720.
    for (const Durum d : {Durum{1, 1920, 1080}, Durum{0, 1280, 720}}) {
        // The pointer sits on the other monitor, so no cursor in the picture.
        cizici_->imleci_goturt(d.indeks == 1 ? 600 : 2500, 900);
        yakalayici.sec(d.indeks);
        const auto kare = yakalayici.yakala(kare_bekleme);
        ASSERT_TRUE(kare.has_value());
        ASSERT_EQ(kare->genislik, d.genislik);
        ASSERT_EQ(kare->yukseklik, d.yukseklik);
        ASSERT_EQ(kare->pikseller.size(), std::size_t{d.genislik} * d.yukseklik * 4);
        std::size_t farkli = 0;
        for (uint32_t y = 0; y < d.yukseklik; ++y) {
            for (uint32_t x = 0; x < d.genislik; ++x) {
                farkli += piksel(*kare, x, y) != (desen(x, y) | 0xFF000000u);
            }
        }
        EXPECT_EQ(farkli, 0u) << "ekran " << d.indeks;
    }
}

TEST_F(X11YakalayiciTesti, DegismeyenEkranKareVermezDegisiklikVerir) {
    X11Yakalayici yakalayici(xvfb_->ad());
    ASSERT_TRUE(yakalayici.yakala(kare_bekleme).has_value()) << "kurulumdan sonra ilk kare";
    EXPECT_FALSE(yakalayici.yakala(sessizlik).has_value()) << "değişmeyen ekran";

    // Drawing on the other monitor changes nothing here.
    cizici_->dikdortgen(100, 100, 300, 300, 0x00FF00);
    EXPECT_FALSE(yakalayici.yakala(sessizlik).has_value()) << "öbür ekrandaki değişiklik";

    cizici_->dikdortgen(1920 + 50, 60, 40, 30, 0x123456);
    // A time-out of any size is fine: the change ends the wait.
    const auto kare = yakalayici.yakala(std::chrono::nanoseconds::max());
    ASSERT_TRUE(kare.has_value());
    EXPECT_EQ(piksel(*kare, 50, 60), 0xFF123456u);
    EXPECT_EQ(piksel(*kare, 89, 89), 0xFF123456u);
    // A frame is handed out once.
    EXPECT_FALSE(yakalayici.yakala(sessizlik).has_value());

    // Programs draw into their own windows, not onto the root: a window
    // appearing, and drawing inside it, both count as changes.
    const Window pencere = cizici_->pencere_ac(1920 + 300, 400, 200, 100, 0xABCDEF);
    const auto acilan = yakalayici.yakala(kare_bekleme);
    ASSERT_TRUE(acilan.has_value());
    EXPECT_EQ(piksel(*acilan, 300, 400), 0xFFABCDEFu);
    EXPECT_EQ(piksel(*acilan, 499, 499), 0xFFABCDEFu);
    cizici_->pencereye_ciz(pencere, 10, 10, 5, 5, 0x0000FF);
    const auto cizilen = yakalayici.yakala(kare_bekleme);
    ASSERT_TRUE(cizilen.has_value());
    EXPECT_EQ(piksel(*cizilen, 310, 410), 0xFF0000FFu);
    EXPECT_EQ(piksel(*cizilen, 309, 410), 0xFFABCDEFu);
}

// After the first frame only what changed is read again: every later frame
// must still be the whole screen as drawn, pixel for pixel, also when the
// changes are apart from each other or reach past the monitor's edge. Each
// frame's buffer goes back to the capturer full of garbage (the first one
// larger than a frame), as the host hands back the frames it is done with:
// a later frame is written into it and must show nothing of what it held.
TEST_F(X11YakalayiciTesti, DegisikliklerSonrasiKareTamEkranaEsit) {
    cizici_->desen_ciz(1920, 0, 1920, 1080);
    X11Yakalayici yakalayici(xvfb_->ad());
    ASSERT_TRUE(yakalayici.yakala(kare_bekleme).has_value());
    std::vector<uint8_t> cop(std::size_t{1920} * 1080 * 4 + 4096, 0x5A);
    const uint8_t* verilen = cop.data();
    yakalayici.tampon_birak(std::move(cop));
    yakalayici.tam_kare_iste();
    const auto tam = yakalayici.yakala(kare_bekleme);
    ASSERT_TRUE(tam.has_value());
    EXPECT_EQ(tam->pikseller.data(), verilen) << "geri verilen tampon kullanılmadı";
    ASSERT_EQ(tam->pikseller.size(), std::size_t{1920} * 1080 * 4);
    std::size_t desenden_farkli = 0;
    for (uint32_t y = 0; y < 1080; ++y)
        for (uint32_t x = 0; x < 1920; ++x)
            desenden_farkli += piksel(*tam, x, y) != (desen(x, y) | 0xFF000000u);
    EXPECT_EQ(desenden_farkli, 0u);
    struct Dikdortgen {
        int x, y;  // root coordinates
        unsigned g, h;
        uint32_t renk;
    };
    std::vector<Dikdortgen> cizilenler;
    auto beklenen = [&](uint32_t x, uint32_t y) {
        uint32_t p = desen(x, y);
        for (const auto& d : cizilenler) {
            const int64_t kx = int64_t{x} + 1920;
            if (kx >= d.x && kx < d.x + int64_t{d.g} && y >= uint32_t(d.y) && y < d.y + d.h)
                p = d.renk;
        }
        return p | 0xFF000000u;
    };
    // One small change; then two far apart, one across the left edge; then
    // parts too large to be read apart from the picture (read in place as
    // whole rows): one alone, and one beside a small one below it.
    const std::vector<std::vector<Dikdortgen>> adimlar{
        {{1920 + 100, 200, 50, 40, 0x123456}},
        {{1900, 500, 60, 30, 0xABCDEF}, {1920 + 1900, 1060, 20, 20, 0x00FF7F}},
        {{1920 + 300, 100, 800, 600, 0x445566}},
        {{1920 + 1000, 50, 700, 450, 0x778899}, {1920 + 10, 1000, 30, 30, 0x0A0B0C}}};
    for (const auto& adim : adimlar) {
        for (const auto& d : adim) {
            cizici_->dikdortgen(d.x, d.y, d.g, d.h, d.renk);
            cizilenler.push_back(d);
        }
        const Dikdortgen& son = adim.back();
        const auto kare = kareyi_bekle(yakalayici, [&](const Ekran& k) {
            return piksel(k, son.x - 1920, son.y) == (son.renk | 0xFF000000u) &&
                   piksel(k, adim.front().x < 1920 ? 0 : adim.front().x - 1920, adim.front().y) ==
                       (adim.front().renk | 0xFF000000u);
        });
        ASSERT_TRUE(kare.has_value());
        std::size_t farkli = 0;
        for (uint32_t y = 0; y < 1080; ++y)
            for (uint32_t x = 0; x < 1920; ++x) farkli += piksel(*kare, x, y) != beklenen(x, y);
        EXPECT_EQ(farkli, 0u) << cizilenler.size() << " dikdörtgenden sonra";
        std::vector<uint8_t> geri = std::move(kare->pikseller);
        std::fill(geri.begin(), geri.end(), uint8_t{0xA5});
        yakalayici.tampon_birak(std::move(geri));
    }
}

// Each later frame says where it may differ from the frame before it.
// Checked against that frame itself: outside the area every pixel is as it
// was, after drawings apart from each other or across the monitor's edge and
// after pointer moves (the cursor leaves one place and shows in another).
TEST_F(X11YakalayiciTesti, DegisenAlanOncekiKareyeGoreFarklariKapsar) {
    cizici_->desen_ciz(1920, 0, 1920, 1080);
    cizici_->duz_imlec(0xFFFF, 0, 0);
    X11Yakalayici yakalayici(xvfb_->ad());
    std::optional<Ekran> onceki = yakalayici.yakala(kare_bekleme);
    ASSERT_TRUE(onceki.has_value());
    EXPECT_FALSE(onceki->degisen.has_value()) << "ilk kare bütünüyle okunur";
    std::size_t kare_sayisi = 0;
    // Takes every frame until one satisfies `kosul`.
    auto izle = [&](const std::function<bool(const Ekran&)>& kosul) {
        return sinama::kosulu_bekle(
            [&] {
                auto kare = yakalayici.yakala(100ms);
                if (!kare) return false;
                ++kare_sayisi;
                if (!kare->degisen) {
                    ADD_FAILURE() << "küçük bir değişiklikten sonra değişen alan yok";
                } else {
                    const cekirdek::yakalama::Alan a = *kare->degisen;
                    std::size_t disarida = 0;
                    for (uint32_t y = 0; y < kare->yukseklik; ++y) {
                        for (uint32_t x = 0; x < kare->genislik; ++x) {
                            const bool icinde = x >= a.x0 && x < a.x1 && y >= a.y0 && y < a.y1;
                            disarida += !icinde && piksel(*kare, x, y) != piksel(*onceki, x, y);
                        }
                    }
                    EXPECT_EQ(disarida, 0u)
                        << "alan " << a.x0 << "," << a.y0 << " - " << a.x1 << "," << a.y1;
                }
                const bool tamam = kosul(*kare);
                onceki = std::move(kare);
                return tamam;
            },
            std::chrono::duration_cast<std::chrono::milliseconds>(kare_bekleme));
    };
    const uint32_t kirmizi = 0xFFFF0000u;
    cizici_->dikdortgen(1920 + 100, 200, 50, 40, 0x123456);
    EXPECT_TRUE(izle([](const Ekran& k) { return piksel(k, 100, 200) == 0xFF123456u; }));
    cizici_->imleci_goturt(1920 + 700, 500);
    EXPECT_TRUE(izle([&](const Ekran& k) { return piksel(k, 700, 500) == kirmizi; }));
    cizici_->imleci_goturt(1920 + 900, 800);
    EXPECT_TRUE(izle([&](const Ekran& k) {
        return piksel(k, 900, 800) == kirmizi &&
               piksel(k, 700, 500) == (desen(700, 500) | 0xFF000000u);
    }));
    cizici_->dikdortgen(1900, 500, 60, 30, 0xABCDEF);
    cizici_->dikdortgen(1920 + 1900, 1060, 20, 20, 0x00FF7F);
    EXPECT_TRUE(izle([](const Ekran& k) {
        return piksel(k, 0, 500) == 0xFFABCDEFu && piksel(k, 1900, 1060) == 0xFF00FF7Fu;
    }));
    // A part too large to be read apart from the picture.
    cizici_->dikdortgen(1920 + 400, 300, 900, 500, 0x2468AC);
    EXPECT_TRUE(izle([](const Ekran& k) { return piksel(k, 1299, 799) == 0xFF2468ACu; }));
    EXPECT_GE(kare_sayisi, 4u);
}

TEST_F(X11YakalayiciTesti, ImlecKareyeCizilir) {
    cizici_->dikdortgen(1920, 0, 1920, 1080, 0x000000);
    cizici_->duz_imlec(0xFFFF, 0, 0);
    X11Yakalayici yakalayici(xvfb_->ad());
    cizici_->imleci_goturt(1920 + 100, 200);

    const auto kare = kareyi_bekle(yakalayici, [](const Ekran& k) {
        return k.genislik == 1920 && piksel(k, 100, 200) == 0xFFFF0000u;
    });
    ASSERT_TRUE(kare.has_value()) << "imleç karede görünmedi";
    EXPECT_EQ(piksel(*kare, 115, 215), 0xFFFF0000u);
    EXPECT_EQ(piksel(*kare, 99, 200), 0xFF000000u);
    EXPECT_EQ(piksel(*kare, 116, 200), 0xFF000000u);
    EXPECT_EQ(piksel(*kare, 100, 216), 0xFF000000u);

    // Moving the pointer alone yields a frame with the cursor in its new place.
    cizici_->imleci_goturt(1920 + 700, 500);
    const auto sonraki =
        kareyi_bekle(yakalayici, [](const Ekran& k) { return piksel(k, 700, 500) == 0xFFFF0000u; });
    ASSERT_TRUE(sonraki.has_value());
    EXPECT_EQ(piksel(*sonraki, 100, 200), 0xFF000000u);
}

// Frames seen in place (yakala_bak) and copied (yakala), taken in turn: each
// is the drawing with the cursor where the pointer is, whichever way the
// frame before it went (the cursor drawn into the picture for a view leaves
// no trace there), and each says where it differs from the frame before.
TEST_F(X11YakalayiciTesti, YerindeVeKopyaKareleriCizimeVeImleceEsit) {
    cizici_->desen_ciz(1920, 0, 1920, 1080);
    cizici_->duz_imlec(0xFFFF, 0, 0);
    X11Yakalayici yakalayici(xvfb_->ad());
    struct Dikdortgen {
        int x, y;  // monitor coordinates
        unsigned g, h;
        uint32_t renk;
    };
    std::vector<Dikdortgen> cizilenler;
    int imlec_x = -1000, imlec_y = -1000;  // off the monitor
    auto beklenen = [&](uint32_t x, uint32_t y) {
        if (int64_t{x} >= imlec_x && int64_t{x} < imlec_x + 16 && int64_t{y} >= imlec_y &&
            int64_t{y} < imlec_y + 16)
            return 0xFF0000u;
        uint32_t p = desen(x, y);
        for (const auto& d : cizilenler)
            if (int64_t{x} >= d.x && x < d.x + d.g && int64_t{y} >= d.y && y < d.y + d.h)
                p = d.renk;
        return p;
    };
    // A view is copied out inside the call, its fourth bytes left as seen.
    int sira = 0;
    auto al = [&](std::chrono::milliseconds sure) -> std::optional<Ekran> {
        if (sira++ % 2 == 1) return yakalayici.yakala(sure);
        std::optional<Ekran> kopya;
        const bool geldi =
            yakalayici.yakala_bak(sure, [&](const cekirdek::yakalama::EkranGorunumu& g) {
                kopya = Ekran{
                    {g.pikseller.begin(), g.pikseller.end()}, g.genislik, g.yukseklik, g.degisen};
            });
        EXPECT_EQ(geldi, kopya.has_value());
        return kopya;
    };
    auto esit_mi = [&](const Ekran& k) {
        for (uint32_t y = 0; y < k.yukseklik; ++y)
            for (uint32_t x = 0; x < k.genislik; ++x)
                if ((piksel(k, x, y) & 0xFFFFFF) != beklenen(x, y)) return false;
        return true;
    };
    std::optional<Ekran> onceki;
    auto sonrakini_bekle = [&](const std::string& adim) {
        const bool tamam = sinama::kosulu_bekle(
            [&] {
                auto kare = al(100ms);
                if (!kare) return false;
                if (onceki && !kare->degisen) {
                    ADD_FAILURE() << adim << ": değişen alan yok";
                } else if (onceki) {
                    const cekirdek::yakalama::Alan a = *kare->degisen;
                    std::size_t disarida = 0;
                    for (uint32_t y = 0; y < kare->yukseklik; ++y)
                        for (uint32_t x = 0; x < kare->genislik; ++x)
                            disarida += !(x >= a.x0 && x < a.x1 && y >= a.y0 && y < a.y1) &&
                                        (piksel(*kare, x, y) & 0xFFFFFF) !=
                                            (piksel(*onceki, x, y) & 0xFFFFFF);
                    EXPECT_EQ(disarida, 0u) << adim;
                }
                const bool esit = esit_mi(*kare);
                onceki = std::move(kare);
                return esit;
            },
            std::chrono::duration_cast<std::chrono::milliseconds>(kare_bekleme));
        EXPECT_TRUE(tamam) << adim << ": kare çizime eşit olmadı";
    };
    sonrakini_bekle("ilk kare");
    const std::vector<std::function<void()>> adimlar{
        [&] { imlec_x = 100, imlec_y = 200; },
        [&] {
            cizilenler.push_back({90, 190, 40, 40, 0x123456});
        },
        [&] { imlec_x = 700, imlec_y = 500; },
        [&] {
            cizilenler.push_back({300, 100, 800, 600, 0x445566});
        },
        [&] { imlec_x = 1910, imlec_y = 1075; },  // across the corner
        [&] { imlec_x = 5, imlec_y = 5; },
    };
    for (std::size_t i = 0; i < adimlar.size(); ++i) {
        const std::size_t cizim = cizilenler.size();
        adimlar[i]();
        if (cizilenler.size() != cizim) {
            const Dikdortgen& d = cizilenler.back();
            cizici_->dikdortgen(1920 + d.x, d.y, d.g, d.h, d.renk);
        } else {
            cizici_->imleci_goturt(1920 + imlec_x, imlec_y);
        }
        sonrakini_bekle("adım " + std::to_string(i));
    }
    EXPECT_GE(sira, 7);
}

TEST_F(X11YakalayiciTesti, EkranDuzeniDegisinceSurumArtarVeSecimKorunur) {
    X11Yakalayici yakalayici(xvfb_->ad());
    ASSERT_EQ(yakalayici.secili(), 1u);
    const uint32_t ilk_surum = yakalayici.ekran_surumu();

    // The selected monitor keeps its place but changes size, and a third one
    // appears on its left: it stays selected, now at index 2.
    xvfb_->monitorleri_ayarla({{"A", 0, 0, 960, 1080, false},
                               {"B", 960, 0, 960, 1080, true},
                               {"SAG", 1920, 0, 1600, 900, false}});
    // Found by the capture loop's own polling, not by asking for the list.
    const auto kare = kareyi_bekle(yakalayici, [](const Ekran& k) { return k.genislik == 1600; });
    ASSERT_TRUE(kare.has_value());
    EXPECT_EQ(kare->yukseklik, 900u);
    EXPECT_NE(yakalayici.ekran_surumu(), ilk_surum);
    EXPECT_EQ(yakalayici.secili(), 2u);
    ASSERT_EQ(yakalayici.ekranlar().size(), 3u);

    // The selected monitor disappears: the main one takes over.
    const uint32_t ikinci_surum = yakalayici.ekran_surumu();
    xvfb_->monitorleri_ayarla({{"A", 0, 0, 960, 1080, false}, {"B", 960, 0, 960, 1080, true}});
    const auto liste = yakalayici.ekranlar();
    ASSERT_EQ(liste.size(), 2u);
    EXPECT_NE(yakalayici.ekran_surumu(), ikinci_surum);
    EXPECT_EQ(yakalayici.secili(), 1u);
    const auto yeni = yakalayici.yakala(kare_bekleme);
    ASSERT_TRUE(yeni.has_value());
    EXPECT_EQ(yeni->genislik, 960u);
}

TEST_F(X11YakalayiciTesti, KokPencereninDisinaTasanEkranKirpilir) {
    // Monitors are only rectangles to RandR: one may reach past the screen,
    // or lie wholly outside it.
    xvfb_->monitorleri_ayarla({{"SOL", 0, 0, 1920, 1080, false},
                               {"TASAN", 3500, 0, 1001, 481, true},
                               {"DISARIDA", 5000, 0, 800, 600, false}});
    cizici_->desen_ciz(3500, 0, 340, 481);
    X11Yakalayici yakalayici(xvfb_->ad());
    ASSERT_EQ(yakalayici.secili(), 1u);
    const auto kare = yakalayici.yakala(kare_bekleme);
    ASSERT_TRUE(kare.has_value());
    // The part inside the screen, 340 x 481, rounded down to even.
    ASSERT_EQ(kare->genislik, 340u);
    ASSERT_EQ(kare->yukseklik, 480u);
    EXPECT_EQ(piksel(*kare, 0, 0), desen(0, 0) | 0xFF000000u);
    EXPECT_EQ(piksel(*kare, 339, 479), desen(339, 479) | 0xFF000000u);

    try {
        yakalayici.sec(2);
        FAIL() << "ekranın dışındaki monitör seçilmemeliydi";
    } catch (const cekirdek::Hata& h) {
        EXPECT_STREQ(h.what(), "seçili ekran X ekranının dışında");
    }
    // The failed set-up is tried again on the next frame request, and fails
    // again with the same clear text until another display is chosen.
    EXPECT_THROW(yakalayici.yakala(0ms), cekirdek::Hata);
    yakalayici.sec(0);
    const auto sol = yakalayici.yakala(kare_bekleme);
    ASSERT_TRUE(sol.has_value());
    EXPECT_EQ(sol->genislik, 1920u);
}

// A display name no server can have: Xlib refuses it without connecting
// anywhere, so no other test's server is ever reached.
const std::string olmayan_ekran = ":yok";

TEST(X11YakalayiciHatalari, SunucuYoksaAnlasilirHataVerirVeSonraTekrarDener) {
    try {
        X11Yakalayici yakalayici(olmayan_ekran);
        FAIL() << "bağlantı kurulmamalıydı";
    } catch (const cekirdek::Hata& h) {
        EXPECT_EQ(std::string(h.what()), "X ekranına bağlanılamadı: " + olmayan_ekran);
    }

    GecikmeliX11Yakalayici gecikmeli(olmayan_ekran);
    EXPECT_TRUE(gecikmeli.ekranlar().empty());
    EXPECT_EQ(gecikmeli.secili(), 0u);
    EXPECT_NO_THROW(gecikmeli.sec(3));
    EXPECT_THROW(gecikmeli.yakala(0ms), cekirdek::Hata);
    EXPECT_THROW(gecikmeli.yakala(0ms), cekirdek::Hata) << "her çağrı yeniden dener";
}

TEST(X11YakalayiciHatalari, MitShmYoksaAnlasilirHata) {
    XvfbSunucusu xvfb(640, 480, {"-extension", "MIT-SHM"});
    GecikmeliX11Yakalayici yakalayici(xvfb.ad());
    try {
        yakalayici.yakala(0ms);
        FAIL() << "MIT-SHM olmadan yakalanmamalıydı";
    } catch (const cekirdek::Hata& h) {
        EXPECT_STREQ(h.what(), "X sunucusunda MIT-SHM eklentisi yok");
    }
}

TEST(X11YakalayiciHatalari, SunucuKapanincaHataVerirSurecAyaktaKalir) {
    auto xvfb = std::make_unique<XvfbSunucusu>(1280, 480);
    xvfb->monitorleri_ayarla({{"A", 0, 0, 640, 480, false}, {"B", 640, 0, 640, 480, true}});
    // No reconnecting: the display number may soon belong to another test.
    GecikmeliX11Yakalayici yakalayici(xvfb->ad(), YakalamaAyari{.yeniden_deneme = 0s});
    ASSERT_TRUE(yakalayici.yakala(kare_bekleme).has_value());
    ASSERT_EQ(yakalayici.secili(), 1u);
    const uint32_t surum = yakalayici.ekran_surumu();

    xvfb->durdur();
    try {
        yakalayici.yakala(1s);
        FAIL() << "kapanan sunucudan kare gelmemeli";
    } catch (const cekirdek::Hata& h) {
        EXPECT_STREQ(h.what(), "X sunucusuyla bağlantı koptu");
    }
    // The broken capturer is gone (the next call would connect anew): no
    // selection, and a new layout version. Nothing here connects again, as the
    // display number may already belong to another test's server.
    EXPECT_EQ(yakalayici.secili(), 0u);
    EXPECT_NE(yakalayici.ekran_surumu(), surum);
}

// A read the server refuses a few times (as when a mode change races it) is
// tried again: the picture goes on, pixel for pixel.
TEST(X11YakalayiciGeciciHatalar, ReddedilenOkumaTekrarlanirResimSurer) {
    XvfbSunucusu xvfb(640, 480);
    Cizici cizici(xvfb.ad());
    cizici.imleci_goturt(639, 479);
    cizici.dikdortgen(0, 0, 640, 480, 0x204060);
    cizici.dikdortgen(100, 50, 30, 20, 0xC0FFEE);
    auto reddedilecek = std::make_shared<std::atomic<int>>(3);
    YakalamaAyari ayar;
    ayar.okuma_izni = [reddedilecek] { return reddedilecek->fetch_sub(1) <= 0; };
    X11Yakalayici yakalayici(xvfb.ad(), std::move(ayar));
    const auto kare = yakalayici.yakala(kare_bekleme);
    ASSERT_TRUE(kare.has_value());
    EXPECT_LT(reddedilecek->load(), 0) << "üç ret ve bir okuma";
    EXPECT_EQ(piksel(*kare, 10, 10) & 0xFFFFFFu, 0x204060u);
    EXPECT_EQ(piksel(*kare, 110, 60) & 0xFFFFFFu, 0xC0FFEEu);
}

// A refusal that lasts beyond the retry time reaches the caller.
TEST(X11YakalayiciGeciciHatalar, SurenRetSureSonundaHataOlur) {
    XvfbSunucusu xvfb(640, 480);
    YakalamaAyari ayar;
    ayar.yeniden_deneme = 300ms;
    ayar.okuma_izni = [] { return false; };
    X11Yakalayici yakalayici(xvfb.ad(), std::move(ayar));
    const auto once = std::chrono::steady_clock::now();
    try {
        yakalayici.yakala(kare_bekleme);
        FAIL() << "okuma hep reddedildi";
    } catch (const cekirdek::Hata& h) {
        EXPECT_STREQ(h.what(), "ekran görüntüsü okunamadı");
    }
    EXPECT_GE(std::chrono::steady_clock::now() - once, 300ms);
}

// The X server goes away and a new one comes up on the same display: the
// capturer connects again by itself and shows the new server's screen.
TEST(X11YakalayiciGeciciHatalar, SunucuYenidenBaslarsaYakalamaSurer) {
    auto xvfb = std::make_unique<XvfbSunucusu>(640, 480);
    const std::string ad = xvfb->ad();
    // Generous, so that a loaded machine starts the new server in time.
    GecikmeliX11Yakalayici yakalayici(ad, YakalamaAyari{.yeniden_deneme = 60s});
    ASSERT_TRUE(yakalayici.yakala(kare_bekleme).has_value());
    const uint32_t surum = yakalayici.ekran_surumu();
    xvfb->durdur();

    std::optional<Ekran> kare;
    std::string hata;
    std::thread yakalama([&] {
        try {
            kare = yakalayici.yakala(kare_bekleme);
        } catch (const cekirdek::Hata& h) {
            hata = h.what();
        }
    });
    std::unique_ptr<XvfbSunucusu> yeni;
    try {
        yeni = std::make_unique<XvfbSunucusu>(640, 480, std::vector<std::string>{ad});
        Cizici cizici(ad);
        cizici.imleci_goturt(639, 479);
        cizici.dikdortgen(0, 0, 640, 480, 0x0A0B0C);
    } catch (const std::exception& h) {
        yakalama.join();
        GTEST_SKIP() << "aynı ekran numarasında sunucu başlatılamadı: " << h.what();
    }
    yakalama.join();
    ASSERT_EQ(hata, "");
    ASSERT_TRUE(kare.has_value());
    EXPECT_NE(yakalayici.ekran_surumu(), surum);
    // The first frame may predate the drawing; a later one shows it.
    const bool goruldu = sinama::kosulu_bekle([&] {
        auto k = yakalayici.yakala(100ms);
        if (k) kare = std::move(k);
        return (piksel(*kare, 320, 240) & 0xFFFFFFu) == 0x0A0B0Cu;
    });
    EXPECT_TRUE(goruldu);
}

}  // namespace
}  // namespace platform
