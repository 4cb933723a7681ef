#include "platform/x11.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <mutex>

#include "cekirdek/hata.h"

namespace platform::x11 {

namespace {

// The trap active on this thread. Xlib's error handler is process-wide; it
// runs on the thread that reads the error's reply, which is the thread that
// made the request and waits in HataTuzagi::bitir.
thread_local HataTuzagi* etkin_tuzak = nullptr;

int hata_isleyici(Display* ekran, XErrorEvent* hata) {
    if (HataTuzagi::kaydet(ekran, hata->error_code)) return 0;
    char metin[160] = {};
    XGetErrorText(ekran, hata->error_code, metin, sizeof metin);
    std::fprintf(stderr, "X hatası yok sayıldı: %s (istek %d.%d)\n", metin, hata->request_code,
                 hata->minor_code);
    return 0;
}

// Quiet: the connection's own exit handler records the loss and the next call
// reports it as a Hata.
int gc_hata_isleyici(Display*) {
    return 0;
}

void koptu_isleyici(Display*, void* veri) {
    static_cast<std::atomic<bool>*>(veri)->store(true);
}

}  // namespace

void hazirla() {
    static std::once_flag bir_kez;
    std::call_once(bir_kez, [] {
        XInitThreads();
        XSetErrorHandler(hata_isleyici);
        XSetIOErrorHandler(gc_hata_isleyici);
    });
}

Baglanti::Baglanti(const std::string& ekran_adi) {
    hazirla();
    ekran_ = XOpenDisplay(ekran_adi.empty() ? nullptr : ekran_adi.c_str());
    if (ekran_ == nullptr) {
        const std::string ad = ekran_adi.empty() ? std::string(XDisplayName(nullptr)) : ekran_adi;
        throw cekirdek::Hata("X ekranına bağlanılamadı: " + (ad.empty() ? "DISPLAY boş" : ad));
    }
    XSetIOErrorExitHandler(ekran_, koptu_isleyici, koptu_.get());
}

Baglanti::~Baglanti() {
    if (ekran_ != nullptr) XCloseDisplay(ekran_);
}

Window Baglanti::kok() const {
    return DefaultRootWindow(ekran_);
}

int Baglanti::ekran_no() const {
    return DefaultScreen(ekran_);
}

void Baglanti::denetle() const {
    if (koptu_mu()) throw cekirdek::Hata("X sunucusuyla bağlantı koptu");
}

bool Baglanti::eklenti_var_mi(const char* ad) const {
    int islem = 0, olay = 0, hata = 0;
    return XQueryExtension(ekran_, ad, &islem, &olay, &hata) != 0;
}

HataTuzagi::HataTuzagi(Display* ekran) : ekran_(ekran), onceki_(etkin_tuzak) {
    // Errors of requests sent before the trap belong to no one here.
    XSync(ekran_, False);
    etkin_tuzak = this;
}

HataTuzagi::~HataTuzagi() {
    XSync(ekran_, False);
    etkin_tuzak = onceki_;
}

int HataTuzagi::bitir() {
    XSync(ekran_, False);
    return kod_;
}

bool HataTuzagi::kaydet(Display* ekran, int kod) {
    HataTuzagi* tuzak = etkin_tuzak;
    if (tuzak == nullptr || tuzak->ekran_ != ekran) return false;
    if (tuzak->kod_ == 0) tuzak->kod_ = kod;
    return true;
}

}  // namespace platform::x11
