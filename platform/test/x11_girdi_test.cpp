// etiket: platform
// Input injection against a private Xvfb: the pointer lands where the
// viewer's coordinates say (XQueryPointer), and buttons, wheel, keys and typed
// text reach a window of the test as real X events.
#include "platform/x11_girdi.h"

// gtest before Xlib: Xlib defines None and Bool as macros.
// clang-format off
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
// clang-format on

#include <algorithm>
#include <clocale>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "xvfb.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using cekirdek::yakalama::EkranBilgisi;
namespace m = cekirdek::mesaj;
using sinama::XvfbSunucusu;

constexpr unsigned ekran_genisligi = 3840;
constexpr unsigned ekran_yuksekligi = 1080;
const EkranBilgisi sol{"Ekran 1", 0, 0, 1281, 721, false};
const EkranBilgisi sag{"Ekran 2", 1920, 0, 1920, 1080, true};

// A window of the test covering the whole screen, with the keyboard focus;
// it collects what the applier's input turns into.
class TestPenceresi {
  public:
    explicit TestPenceresi(const std::string& ad) : baglanti_(ad) {
        Display* d = baglanti_.ham();
        pencere_ = XCreateSimpleWindow(d, baglanti_.kok(), 0, 0, ekran_genisligi, ekran_yuksekligi,
                                       0, 0, 0);
        XSelectInput(d, pencere_,
                     KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                         StructureNotifyMask);
        XMapWindow(d, pencere_);
        XSync(d, False);
        const bool gorundu = sinama::kosulu_bekle([&] {
            XEvent olay;
            return XCheckTypedWindowEvent(d, pencere_, MapNotify, &olay) == True;
        });
        EXPECT_TRUE(gorundu) << "pencere açılmadı";
        XSetInputFocus(d, pencere_, RevertToParent, CurrentTime);
        XSync(d, False);
        // Load the keymap now, as toolkits do at start-up: an Xlib client
        // that first meets a keymap change before it ever loaded the keymap
        // misses the next change.
        XKeysymToKeycode(d, XK_a);
        std::setlocale(LC_CTYPE, "C.UTF-8");
        XSetLocaleModifiers("@im=none");
        im_ = XOpenIM(d, nullptr, nullptr, nullptr);
        if (im_ != nullptr) {
            ic_ = XCreateIC(im_, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow,
                            pencere_, nullptr);
        }
    }
    ~TestPenceresi() {
        if (ic_ != nullptr) XDestroyIC(ic_);
        if (im_ != nullptr) XCloseIM(im_);
        XDestroyWindow(baglanti_.ham(), pencere_);
    }

    Display* d() const { return baglanti_.ham(); }

    // Waits until `adet` events of the types in `turler` arrived; returns them
    // in order (fewer when the time ran out).
    std::vector<XEvent> olaylari_al(std::size_t adet, std::vector<int> turler) {
        std::vector<XEvent> alinan;
        sinama::kosulu_bekle([&] {
            while (XPending(d()) > 0 && alinan.size() < adet) {
                XEvent olay;
                XNextEvent(d(), &olay);
                // Keymap changes must reach Xlib, as in any real client.
                if (olay.type == MappingNotify) XRefreshKeyboardMapping(&olay.xmapping);
                if (std::find(turler.begin(), turler.end(), olay.type) != turler.end()) {
                    alinan.push_back(olay);
                }
            }
            return alinan.size() >= adet;
        });
        return alinan;
    }

    // The text a key press types, as an X client with an input context reads it.
    std::string metin(XEvent& olay) {
        char tampon[64] = {};
        KeySym keysym = 0;
        Status durum = 0;
        const int n =
            Xutf8LookupString(ic_, &olay.xkey, tampon, sizeof tampon - 1, &keysym, &durum);
        return std::string(tampon, static_cast<std::size_t>(std::max(n, 0)));
    }

    bool ic_var_mi() const { return ic_ != nullptr; }

    // Waits for key presses until `adet` of them typed text (modifier presses
    // type none) and returns that text.
    std::string metin_al(std::size_t adet) {
        std::string metin_;
        std::size_t alinan = 0;
        sinama::kosulu_bekle([&] {
            for (auto& olay : olaylari_al(1, {KeyPress})) {
                const auto parca = metin(olay);
                if (!parca.empty()) ++alinan;
                metin_ += parca;
            }
            return alinan >= adet;
        });
        return metin_;
    }

    std::pair<int, int> imlec() {
        Window kok = 0, cocuk = 0;
        int kx = 0, ky = 0, px = 0, py = 0;
        unsigned int durum = 0;
        XQueryPointer(d(), baglanti_.kok(), &kok, &cocuk, &kx, &ky, &px, &py, &durum);
        return {kx, ky};
    }

    // Key codes with no symbol at all.
    int bos_tus_sayisi() {
        int en_kucuk = 0, en_buyuk = 0, genislik = 0;
        XDisplayKeycodes(d(), &en_kucuk, &en_buyuk);
        KeySym* harita = XGetKeyboardMapping(d(), en_kucuk, en_buyuk - en_kucuk + 1, &genislik);
        int bos = 0;
        for (int k = 0; k <= en_buyuk - en_kucuk; ++k) {
            bool hepsi_bos = true;
            for (int i = 0; i < genislik; ++i) hepsi_bos &= harita[k * genislik + i] == NoSymbol;
            bos += hepsi_bos;
        }
        XFree(harita);
        return bos;
    }

  private:
    x11::Baglanti baglanti_;
    Window pencere_ = 0;
    XIM im_ = nullptr;
    XIC ic_ = nullptr;
};

class X11GirdiTesti : public ::testing::Test {
  protected:
    void SetUp() override {
        xvfb_ = std::make_unique<XvfbSunucusu>(ekran_genisligi, ekran_yuksekligi);
        xvfb_->monitorleri_ayarla(
            {{"SOL", 0, 0, 1281, 721, false}, {"SAG", 1920, 0, 1920, 1080, true}});
        pencere_ = std::make_unique<TestPenceresi>(xvfb_->ad());
        girdi_ = std::make_unique<X11Girdi>(xvfb_->ad());
    }

    void imlec_bekle(int x, int y) {
        std::pair<int, int> son;
        const bool vardi = sinama::kosulu_bekle([&] {
            son = pencere_->imlec();
            return son == std::pair{x, y};
        });
        EXPECT_TRUE(vardi) << "beklenen (" << x << ", " << y << "), imleç (" << son.first << ", "
                           << son.second << ")";
    }

    std::unique_ptr<XvfbSunucusu> xvfb_;
    std::unique_ptr<TestPenceresi> pencere_;
    std::unique_ptr<X11Girdi> girdi_;
};

TEST_F(X11GirdiTesti, FareKonumuSeciliEkraninIlkVeSonPikselineOturur) {
    struct Durum {
        std::optional<EkranBilgisi> ekran;
        uint16_t x, y;
        int beklenen_x, beklenen_y;
    };
    const EkranBilgisi tek_piksel{"Ekran 3", 100, 200, 1, 1, false};
    for (const Durum& d : std::vector<Durum>{
             {sol, 0, 0, 0, 0},
             {sol, 65535, 65535, 1280, 720},
             {sag, 0, 0, 1920, 0},
             {sag, 65535, 65535, 3839, 1079},
             // 32768 * 1919 / 65535 = 959.51 and 32768 * 1079 / 65535 = 539.51:
             // truncated, not rounded.
             {sag, 32768, 32768, 1920 + 959, 539},
             // No display given: the main one (SAG).
             {std::nullopt, 0, 65535, 1920, 1079},
             // A display one pixel wide and high maps everything to its corner.
             {tek_piksel, 65535, 40000, 100, 200},
         }) {
        girdi_->ekran(d.ekran);
        girdi_->uygula(m::FareKonum{d.x, d.y});
        imlec_bekle(d.beklenen_x, d.beklenen_y);
    }
}

TEST_F(X11GirdiTesti, TiklamalarPenceredeDogruDugmeVeKonumlaGorunur) {
    girdi_->ekran(sag);
    girdi_->uygula(m::FareKonum{0, 0});
    imlec_bekle(1920, 0);
    // 0 left, 1 right, anything else the middle button.
    for (const uint8_t tus : {0, 1, 2, 200}) {
        girdi_->uygula(m::FareTus{tus, true});
        girdi_->uygula(m::FareTus{tus, false});
    }
    const auto olaylar = pencere_->olaylari_al(8, {ButtonPress, ButtonRelease});
    ASSERT_EQ(olaylar.size(), 8u);
    const unsigned int beklenen[] = {1, 1, 3, 3, 2, 2, 2, 2};
    for (std::size_t i = 0; i < olaylar.size(); ++i) {
        EXPECT_EQ(olaylar[i].type, i % 2 == 0 ? ButtonPress : ButtonRelease);
        EXPECT_EQ(olaylar[i].xbutton.button, beklenen[i]) << i;
        EXPECT_EQ(olaylar[i].xbutton.x, 1920);
        EXPECT_EQ(olaylar[i].xbutton.y, 0);
    }
}

TEST_F(X11GirdiTesti, TekerYuzYirmiBirimdeBirTiklama) {
    const std::vector<m::Teker> tekerler = {
        {0, 120},     // up: 4
        {0, -240},    // down twice: 5 5
        {120, 0},     // right: 7
        {-120, 0},    // left: 6
        {0, 60},      // half a step: nothing yet
        {0, 60},      // the other half: 4
        {0, 100},     // not yet
        {0, -100},    // turning back drops the rest: nothing
        {0, -20},     // with the fresh -100 a whole step down: 5
        {240, -120},  // both axes at once: 5, then 7 7
    };
    for (const auto& t : tekerler) girdi_->uygula(t);
    const unsigned int beklenen[] = {4, 5, 5, 7, 6, 4, 5, 5, 7, 7};
    const auto olaylar =
        pencere_->olaylari_al(std::size(beklenen) * 2, {ButtonPress, ButtonRelease});
    ASSERT_EQ(olaylar.size(), std::size(beklenen) * 2);
    for (std::size_t i = 0; i < std::size(beklenen); ++i) {
        EXPECT_EQ(olaylar[2 * i].type, ButtonPress);
        EXPECT_EQ(olaylar[2 * i].xbutton.button, beklenen[i]) << i;
        EXPECT_EQ(olaylar[2 * i + 1].type, ButtonRelease);
    }
}

TEST_F(X11GirdiTesti, TaramaKodlariBeklenenTuslariBasar) {
    struct Durum {
        uint16_t kod;
        bool genis;
        KeySym beklenen;
    };
    const std::vector<Durum> durumlar = {
        // Letters and digits.
        {0x1E, false, XK_a},
        {0x10, false, XK_q},
        {0x2C, false, XK_z},
        {0x32, false, XK_m},
        {0x02, false, XK_1},
        {0x0A, false, XK_9},
        {0x0B, false, XK_0},
        // Function keys.
        {0x3B, false, XK_F1},
        {0x44, false, XK_F10},
        {0x57, false, XK_F11},
        {0x58, false, XK_F12},
        // Arrows and the other E0 keys.
        {0x48, true, XK_Up},
        {0x50, true, XK_Down},
        {0x4B, true, XK_Left},
        {0x4D, true, XK_Right},
        {0x47, true, XK_Home},
        {0x4F, true, XK_End},
        {0x49, true, XK_Prior},
        {0x51, true, XK_Next},
        {0x52, true, XK_Insert},
        {0x53, true, XK_Delete},
        {0x1C, true, XK_KP_Enter},
        {0x35, true, XK_KP_Divide},
        // The same scan codes without E0 are the keypad.
        {0x48, false, XK_KP_Up},
        {0x52, false, XK_KP_Insert},
        {0x4A, false, XK_KP_Subtract},
        // Modifiers, left and right.
        {0x2A, false, XK_Shift_L},
        {0x36, false, XK_Shift_R},
        {0x1D, false, XK_Control_L},
        {0x1D, true, XK_Control_R},
        {0x38, false, XK_Alt_L},
        {0x38, true, XK_Alt_R},
        {0x5B, true, XK_Super_L},
        {0x5C, true, XK_Super_R},
        // Editing keys.
        {0x01, false, XK_Escape},
        {0x0E, false, XK_BackSpace},
        {0x0F, false, XK_Tab},
        {0x1C, false, XK_Return},
        {0x39, false, XK_space},
        {0x56, false, XK_less},
    };
    for (const auto& d : durumlar) {
        // A code without a key, Scroll Lock, Print Screen, the menu key and
        // Pause go nowhere: the next event is the real key.
        for (auto [kod, genis] : {std::pair<uint16_t, bool>{0x54, false},
                                  {0x46, false},
                                  {0x37, true},
                                  {0x5D, true},
                                  {0x45, false}}) {
            girdi_->uygula(m::Tus{kod, genis, true});
            girdi_->uygula(m::Tus{kod, genis, false});
        }
        girdi_->uygula(m::Tus{d.kod, d.genis, true});
        girdi_->uygula(m::Tus{d.kod, d.genis, false});
        const auto olaylar = pencere_->olaylari_al(2, {KeyPress, KeyRelease});
        ASSERT_EQ(olaylar.size(), 2u) << std::hex << d.kod;
        XEvent basma = olaylar[0];
        EXPECT_EQ(basma.type, KeyPress);
        EXPECT_EQ(XLookupKeysym(&basma.xkey, 0), d.beklenen)
            << std::hex << "tarama kodu " << d.kod << (d.genis ? " E0" : "") << ": "
            << XKeysymToString(XLookupKeysym(&basma.xkey, 0));
        EXPECT_EQ(olaylar[1].type, KeyRelease);
    }
}

TEST_F(X11GirdiTesti, ShiftBasiliykenHarfBuyukGelir) {
    girdi_->uygula(m::Tus{0x2A, false, true});
    girdi_->uygula(m::Tus{0x1E, false, true});
    girdi_->uygula(m::Tus{0x1E, false, false});
    girdi_->uygula(m::Tus{0x2A, false, false});
    auto olaylar = pencere_->olaylari_al(4, {KeyPress, KeyRelease});
    ASSERT_EQ(olaylar.size(), 4u);
    EXPECT_TRUE(olaylar[1].xkey.state & ShiftMask);
    EXPECT_EQ(pencere_->metin(olaylar[1]), "A");
}

TEST_F(X11GirdiTesti, KarakterlerMetinOlarakGelirVeEslemeGeriVerilir) {
    ASSERT_TRUE(pencere_->ic_var_mi()) << "giriş bağlamı kurulamadı";
    const int bos_once = pencere_->bos_tus_sayisi();
    // ASCII from the keymap (with and without Shift), the Turkish letters,
    // Latin-1 letters the US map lacks, and an emoji beyond the BMP. The
    // window reads only after the last one: as many borrowed keys as there
    // are spare ones, so no mapping changed before it was read.
    const std::u32string yazi = U"aZ1! ğşİıçöü😀";
    static_assert(azami_yedek_tus >= 8);
    for (const char32_t c : yazi) girdi_->uygula(m::Karakter{c});
    EXPECT_EQ(pencere_->metin_al(yazi.size()), "aZ1! ğşİıçöü😀");

    // Dropping the applier gives every borrowed key code its empty mapping.
    girdi_.reset();
    EXPECT_TRUE(sinama::kosulu_bekle([&] { return pencere_->bos_tus_sayisi() == bos_once; }))
        << "boş tuş kodları geri verilmedi";
}

TEST_F(X11GirdiTesti, YedekTuslardanFazlaKarakterOkuyanIstemciyeDogruGelir) {
    ASSERT_TRUE(pencere_->ic_var_mi()) << "giriş bağlamı kurulamadı";
    // More distinct characters without a key than there are spare key codes:
    // borrowed codes are reused, and a client that reads as it goes (as real
    // ones do) still gets every character right.
    const std::u32string yazi = U"ĞŞÇÖÜâêîôûæøåÆ";
    ASSERT_GT(yazi.size(), azami_yedek_tus);
    std::string gelen;
    for (const char32_t c : yazi) {
        girdi_->uygula(m::Karakter{c});
        gelen += pencere_->metin_al(1);
    }
    EXPECT_EQ(gelen, "ĞŞÇÖÜâêîôûæøåÆ");
}

TEST_F(X11GirdiTesti, BirakilanUygulayiciBasiliTuslariBirakir) {
    girdi_->uygula(m::FareTus{0, true});
    girdi_->uygula(m::Tus{0x1D, false, true});
    ASSERT_EQ(pencere_->olaylari_al(2, {KeyPress, ButtonPress}).size(), 2u);
    girdi_.reset();
    const auto olaylar = pencere_->olaylari_al(2, {KeyRelease, ButtonRelease});
    ASSERT_EQ(olaylar.size(), 2u);
    EXPECT_EQ(olaylar[0].type, ButtonRelease);
    EXPECT_EQ(olaylar[0].xbutton.button, 1u);
    EXPECT_EQ(olaylar[1].type, KeyRelease);
}

TEST_F(X11GirdiTesti, RastgeleGirdiSonrasiHicbirSeyBasiliKalmaz) {
    // Any decodable event is a valid input: random ones (seeded, so a failure
    // repeats) must neither crash nor hang, and dropping the applier must
    // leave no key or button down and no borrowed key code mapped.
    const int bos_once = pencere_->bos_tus_sayisi();
    std::mt19937 rastgele(20261216);
    auto sayi = [&](uint32_t ust) { return static_cast<uint32_t>(rastgele() % (ust + 1)); };
    const std::u32string harfler = U"aAğ€😀\n\t";
    for (int i = 0; i < 3000; ++i) {
        switch (sayi(5)) {
            case 0:
                girdi_->uygula(m::FareKonum{static_cast<uint16_t>(sayi(65535)),
                                            static_cast<uint16_t>(sayi(65535))});
                break;
            case 1:
                girdi_->uygula(m::FareTus{static_cast<uint8_t>(sayi(255)), sayi(1) == 1});
                break;
            case 2:
                girdi_->uygula(m::Teker{static_cast<int16_t>(sayi(65535) - 32768),
                                        static_cast<int16_t>(sayi(400) - 200)});
                break;
            case 3:
                girdi_->uygula(
                    m::Tus{static_cast<uint16_t>(sayi(0x7F)), sayi(1) == 1, sayi(1) == 1});
                break;
            case 4: {
                // Mostly real characters, sometimes values no character has.
                const char32_t c = sayi(3) == 0 ? static_cast<char32_t>(rastgele())
                                                : harfler[sayi(harfler.size() - 1)];
                girdi_->uygula(m::Karakter{c});
                break;
            }
            default: {
                EkranBilgisi tuhaf{"Ekran 9",
                                   static_cast<int32_t>(rastgele()),
                                   static_cast<int32_t>(rastgele()),
                                   sayi(1) ? 0u : static_cast<uint32_t>(rastgele()),
                                   static_cast<uint32_t>(rastgele()),
                                   false};
                girdi_->ekran(sayi(1) ? std::optional(tuhaf) : std::nullopt);
                break;
            }
        }
    }
    girdi_.reset();

    Display* d = pencere_->d();
    EXPECT_TRUE(sinama::kosulu_bekle([&] {
        char tuslar[32] = {};
        XQueryKeymap(d, tuslar);
        return std::all_of(std::begin(tuslar), std::end(tuslar), [](char b) { return b == 0; });
    })) << "basılı tuş kaldı";
    Window kok = 0, cocuk = 0;
    int kx = 0, ky = 0, px = 0, py = 0;
    unsigned int durum = 0;
    XQueryPointer(d, DefaultRootWindow(d), &kok, &cocuk, &kx, &ky, &px, &py, &durum);
    EXPECT_EQ(durum & (Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask), 0u)
        << "basılı düğme kaldı";
    EXPECT_EQ(pencere_->bos_tus_sayisi(), bos_once) << "ödünç tuş kodu geri verilmedi";
}

TEST(X11GirdiHatalari, SunucuYoksaOlaylarBirSatirlaDusurulur) {
    // A display name no server can have: Xlib refuses it without connecting.
    const std::string ad = ":yok";
    X11Girdi girdi(ad);
    testing::internal::CaptureStderr();
    girdi.uygula(m::FareKonum{1, 1});
    girdi.uygula(m::Tus{0x1E, false, true});
    girdi.ctrl_alt_del();
    const std::string cikti = testing::internal::GetCapturedStderr();
    // Ctrl+Alt+Del does nothing and says nothing.
    EXPECT_EQ(cikti, "Girdi uygulanamadı: X ekranına bağlanılamadı: " + ad + "\n");
}

TEST(X11GirdiHatalari, XTestYoksaAnlasilirSatir) {
    XvfbSunucusu xvfb(320, 240, {"-extension", "XTEST"});
    X11Girdi girdi(xvfb.ad());
    testing::internal::CaptureStderr();
    girdi.uygula(m::FareTus{0, true});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Girdi uygulanamadı: X sunucusunda XTEST eklentisi yok\n");
}

TEST(KarakterKeysym, KarakterlerinTuslari) {
    struct Durum {
        char32_t c;
        std::optional<unsigned long> keysym;
    };
    for (const Durum d :
         {Durum{U'a', XK_a}, Durum{U'\n', XK_Return}, Durum{U'\r', XK_Return}, Durum{U'\t', XK_Tab},
          Durum{U'\b', XK_BackSpace}, Durum{0x1B, XK_Escape}, Durum{0x7F, XK_Delete},
          Durum{U'ç', XK_ccedilla}, Durum{U'ğ', 0x100011Ful}, Durum{U'😀', 0x101F600ul},
          Durum{0x01, std::nullopt}, Durum{0x85, std::nullopt}, Durum{0xD800, std::nullopt},
          Durum{0x110000, std::nullopt}}) {
        EXPECT_EQ(karakter_keysym(d.c), d.keysym) << std::hex << static_cast<uint32_t>(d.c);
    }
}

}  // namespace
}  // namespace platform
