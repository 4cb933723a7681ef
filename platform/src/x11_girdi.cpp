#include "platform/x11_girdi.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>
#include <variant>

#include "cekirdek/hata.h"
#include "platform/ekranlar.h"
#include "platform/tuslar.h"

namespace platform {

using cekirdek::Hata;
using Saat = std::chrono::steady_clock;

namespace {

// The largest pointer coordinate of the viewer (its last point).
constexpr double azami_konum = 65535.0;

// X pointer buttons.
constexpr unsigned int sol_dugme = 1;
constexpr unsigned int orta_dugme = 2;
constexpr unsigned int sag_dugme = 3;
constexpr unsigned int teker_yukari = 4;
constexpr unsigned int teker_asagi = 5;
constexpr unsigned int teker_sola = 6;
constexpr unsigned int teker_saga = 7;

constexpr unsigned long unicode_keysym_tabani = 0x01000000;
constexpr char32_t azami_unicode = 0x10FFFF;

template <class... F>
struct Ziyaretci : F... {
    using F::operator()...;
};
// Spelled out for compilers without aggregate deduction (clang 14).
template <class... F>
Ziyaretci(F...) -> Ziyaretci<F...>;

}  // namespace

std::optional<unsigned long> karakter_keysym(char32_t karakter) {
    switch (karakter) {
        case U'\b':
            return XK_BackSpace;
        case U'\t':
            return XK_Tab;
        case U'\n':
        case U'\r':
            return XK_Return;
        case 0x1B:
            return XK_Escape;
        case 0x7F:
            return XK_Delete;
        default:
            break;
    }
    if (karakter < 0x20 || (karakter >= 0x80 && karakter < 0xA0)) return std::nullopt;
    if (karakter <= 0xFF) return karakter;  // Latin-1 keysyms are the code points
    if ((karakter >= 0xD800 && karakter <= 0xDFFF) || karakter > azami_unicode) {
        return std::nullopt;
    }
    return unicode_keysym_tabani | karakter;
}

X11Girdi::X11Girdi(std::string ekran_adi) : ekran_adi_(std::move(ekran_adi)) {}

X11Girdi::~X11Girdi() {
    if (!baglanti_ || baglanti_->koptu_mu()) return;
    birak_hepsini();
    yedekleri_bosalt(true);
    XSync(baglanti_->ham(), False);
}

void X11Girdi::ekran(const std::optional<cekirdek::yakalama::EkranBilgisi>& ekran) {
    ekran_ = ekran;
}

// X11 has no secure attention sequence; the request is ignored without a
// word, as a viewer may send it on every press of its toolbar button.
void X11Girdi::ctrl_alt_del() {}

void X11Girdi::uygula(const cekirdek::mesaj::Girdi& girdi) {
    try {
        baglan();
        olaylari_bosalt();
        yedekleri_bosalt(false);
        uygula_bagli(girdi);
        XFlush(baglanti_->ham());
        baglanti_->denetle();
        son_bildirim_.clear();
    } catch (const Hata& h) {
        bildir(h.what());
    }
}

void X11Girdi::bildir(const std::string& metin) {
    if (metin == son_bildirim_) return;
    son_bildirim_ = metin;
    std::fprintf(stderr, "Girdi uygulanamadı: %s\n", metin.c_str());
}

void X11Girdi::baglan() {
    if (baglanti_ && baglanti_->koptu_mu()) {
        // Whatever it held down went away with the server.
        baglanti_.reset();
        basili_tuslar_.clear();
        basili_klavye_.clear();
        yedekler_.clear();
        yedekler_arandi_ = false;
    }
    if (baglanti_) return;
    auto yeni = std::make_unique<x11::Baglanti>(ekran_adi_);
    int olay = 0, hata = 0, ana = 0, alt = 0;
    if (!XTestQueryExtension(yeni->ham(), &olay, &hata, &ana, &alt)) {
        throw Hata("X sunucusunda XTEST eklentisi yok");
    }
    // Keep injecting while another client grabs the server.
    XTestGrabControl(yeni->ham(), True);
    baglanti_ = std::move(yeni);
}

void X11Girdi::uygula_bagli(const cekirdek::mesaj::Girdi& girdi) {
    namespace m = cekirdek::mesaj;
    std::visit(Ziyaretci{
                   [&](const m::FareKonum& g) { fare_konum(g.x, g.y); },
                   [&](const m::FareTus& g) { fare_tus(g.tus, g.basili); },
                   [&](const m::Teker& g) { teker(g.dx, g.dy); },
                   [&](const m::Tus& g) { tus(g.scancode, g.genis, g.basili); },
                   [&](const m::Karakter& g) { karakter(g.karakter); },
               },
               girdi);
}

void X11Girdi::fare_konum(uint16_t x, uint16_t y) {
    cekirdek::yakalama::EkranBilgisi alan;
    if (ekran_) {
        alan = *ekran_;
    } else {
        // Read again each time, as the main display may change at any time.
        const auto liste = ekran_listesi(*baglanti_);
        if (liste.empty()) throw Hata("ekran bulunamadı");
        alan = liste[ilk_secim(liste)];
    }
    const double son_x = std::max<uint32_t>(alan.genislik, 1) - 1;
    const double son_y = std::max<uint32_t>(alan.yukseklik, 1) - 1;
    // Truncated, never rounded: every position the viewer can send maps
    // to the same pixel on every host.
    const long px = alan.x + static_cast<long>(x * son_x / azami_konum);
    const long py = alan.y + static_cast<long>(y * son_y / azami_konum);
    XTestFakeMotionEvent(baglanti_->ham(), baglanti_->ekran_no(), static_cast<int>(px),
                         static_cast<int>(py), CurrentTime);
}

void X11Girdi::fare_tus(uint8_t tus, bool basili) {
    const unsigned int dugme = tus == 0 ? sol_dugme : tus == 1 ? sag_dugme : orta_dugme;
    XTestFakeButtonEvent(baglanti_->ham(), dugme, basili, CurrentTime);
    if (basili) {
        basili_tuslar_.insert(dugme);
    } else {
        basili_tuslar_.erase(dugme);
    }
}

void X11Girdi::teker(int16_t dx, int16_t dy) {
    // Positive dy scrolls up (away from the user), positive dx to the right.
    teker_yonu(teker_y_, dy, teker_yukari, teker_asagi);
    teker_yonu(teker_x_, dx, teker_saga, teker_sola);
}

void X11Girdi::teker_yonu(int& birikim, int16_t deger, unsigned int arti, unsigned int eksi) {
    if (deger == 0) return;
    // Fine (pixel) scrolling adds up until it makes a whole click; turning
    // back drops what was left over in the other direction.
    if ((birikim > 0 && deger < 0) || (birikim < 0 && deger > 0)) birikim = 0;
    birikim += deger;
    Display* ekran = baglanti_->ham();
    while (birikim >= teker_adimi || birikim <= -teker_adimi) {
        const unsigned int dugme = birikim > 0 ? arti : eksi;
        XTestFakeButtonEvent(ekran, dugme, True, CurrentTime);
        XTestFakeButtonEvent(ekran, dugme, False, CurrentTime);
        birikim += birikim > 0 ? -teker_adimi : teker_adimi;
    }
}

namespace {

// Keys the viewer may send that a host does not press: Scroll Lock, Print
// Screen and the menu key (Pause has no entry at all).
bool basilmayan_tus_mu(uint16_t tarama_kodu, bool genis) {
    return (tarama_kodu == 0x46 && !genis) || (tarama_kodu == 0x37 && genis) ||
           (tarama_kodu == 0x5D && genis);
}

}  // namespace

void X11Girdi::tus(uint16_t tarama_kodu, bool genis, bool basili) {
    if (basilmayan_tus_mu(tarama_kodu, genis)) return;
    const auto kod = tuslar::x_tus_kodu(tarama_kodu, genis);
    if (!kod) return;  // a key without a place in the table is not sent
    int en_kucuk = 0, en_buyuk = 0;
    XDisplayKeycodes(baglanti_->ham(), &en_kucuk, &en_buyuk);
    if (*kod < en_kucuk || *kod > en_buyuk) return;
    XTestFakeKeyEvent(baglanti_->ham(), *kod, basili, CurrentTime);
    if (basili) {
        basili_klavye_.insert(*kod);
    } else {
        basili_klavye_.erase(*kod);
    }
}

void X11Girdi::karakter(char32_t karakter) {
    const auto keysym = karakter_keysym(karakter);
    if (!keysym) return;
    if (!mevcut_tusla_yaz(*keysym)) yedek_tusla_yaz(*keysym);
}

bool X11Girdi::mevcut_tusla_yaz(unsigned long keysym) {
    Display* ekran = baglanti_->ham();
    const KeyCode kod = XKeysymToKeycode(ekran, keysym);
    if (kod == 0) return false;
    // A borrowed key code may be remapped under the cached keymap's feet.
    for (const auto& y : yedekler_) {
        if (y.tus_kodu == kod) return false;
    }
    XkbStateRec durum{};
    if (XkbGetState(ekran, XkbUseCoreKbd, &durum) != Success) return false;
    // Caps Lock and the third level change what the levels mean; a borrowed
    // key with one symbol is immune to both.
    if (durum.mods & (LockMask | Mod5Mask)) return false;
    int duzey = -1;
    for (int d = 0; d < 2 && duzey < 0; ++d) {
        if (XkbKeycodeToKeysym(ekran, kod, durum.group, d) == keysym) duzey = d;
    }
    if (duzey < 0) return false;
    const bool shift_gerek = duzey == 1;
    const bool shift_basili = (durum.mods & ShiftMask) != 0;
    if (shift_basili && !shift_gerek) return false;
    const KeyCode shift = shift_gerek && !shift_basili ? XKeysymToKeycode(ekran, XK_Shift_L) : 0;
    if (shift_gerek && !shift_basili && shift == 0) return false;
    if (shift != 0) XTestFakeKeyEvent(ekran, shift, True, CurrentTime);
    XTestFakeKeyEvent(ekran, kod, True, CurrentTime);
    XTestFakeKeyEvent(ekran, kod, False, CurrentTime);
    if (shift != 0) XTestFakeKeyEvent(ekran, shift, False, CurrentTime);
    return true;
}

void X11Girdi::yedek_tusla_yaz(unsigned long keysym) {
    Display* ekran = baglanti_->ham();
    Yedek& yedek = yedek_sec(keysym);
    if (yedek.keysym != keysym) {
        KeySym semboller[2] = {keysym, keysym};
        XChangeKeyboardMapping(ekran, yedek.tus_kodu, 2, semboller, 1);
        yedek.keysym = keysym;
    }
    // The server handles requests in order: the key arrives already mapped.
    XTestFakeKeyEvent(ekran, yedek.tus_kodu, True, CurrentTime);
    XTestFakeKeyEvent(ekran, yedek.tus_kodu, False, CurrentTime);
    yedek.son_kullanim = Saat::now();
}

X11Girdi::Yedek& X11Girdi::yedek_sec(unsigned long keysym) {
    Display* ekran = baglanti_->ham();
    if (!yedekler_arandi_) {
        yedekler_arandi_ = true;
        int en_kucuk = 0, en_buyuk = 0, genislik = 0;
        XDisplayKeycodes(ekran, &en_kucuk, &en_buyuk);
        KeySym* harita = XGetKeyboardMapping(ekran, en_kucuk, en_buyuk - en_kucuk + 1, &genislik);
        // Take the highest empty key codes: no keyboard sends them.
        for (int kod = en_buyuk; harita != nullptr && kod >= en_kucuk; --kod) {
            if (yedekler_.size() == azami_yedek_tus) break;
            const KeySym* satir = harita + static_cast<std::size_t>(kod - en_kucuk) * genislik;
            if (std::all_of(satir, satir + genislik, [](KeySym s) { return s == NoSymbol; })) {
                yedekler_.push_back({static_cast<uint8_t>(kod), 0, {}});
            }
        }
        if (harita != nullptr) XFree(harita);
    }
    if (yedekler_.empty()) throw Hata("klavye eşlemesinde boş tuş kodu yok");
    for (auto& y : yedekler_) {
        if (y.keysym == keysym) return y;
    }
    for (auto& y : yedekler_) {
        if (y.keysym == 0) return y;
    }
    auto& en_eski = *std::min_element(yedekler_.begin(), yedekler_.end(), [](auto& a, auto& b) {
        return a.son_kullanim < b.son_kullanim;
    });
    // Remapping a key code a client may still be looking up would change the
    // character it reads; many distinct rare characters in a burst wait here.
    const auto kalan = en_eski.son_kullanim + yedek_tus_bekleme - Saat::now();
    if (kalan > Saat::duration::zero()) std::this_thread::sleep_for(kalan);
    return en_eski;
}

void X11Girdi::yedekleri_bosalt(bool hepsi) {
    const auto simdi = Saat::now();
    for (auto& y : yedekler_) {
        if (y.keysym == 0 || (!hepsi && simdi - y.son_kullanim < yedek_tus_omru)) continue;
        KeySym bos = NoSymbol;
        XChangeKeyboardMapping(baglanti_->ham(), y.tus_kodu, 1, &bos, 1);
        y.keysym = 0;
    }
}

void X11Girdi::olaylari_bosalt() {
    // Every client receives keymap changes, ours included; they keep Xlib's
    // cached keymap current and must not pile up unread.
    Display* ekran = baglanti_->ham();
    while (XPending(ekran) > 0) {
        XEvent olay;
        XNextEvent(ekran, &olay);
        if (olay.type == MappingNotify) XRefreshKeyboardMapping(&olay.xmapping);
    }
}

void X11Girdi::birak_hepsini() {
    Display* ekran = baglanti_->ham();
    for (const unsigned int dugme : basili_tuslar_) {
        XTestFakeButtonEvent(ekran, dugme, False, CurrentTime);
    }
    for (const uint8_t kod : basili_klavye_) XTestFakeKeyEvent(ekran, kod, False, CurrentTime);
    basili_tuslar_.clear();
    basili_klavye_.clear();
}

}  // namespace platform
