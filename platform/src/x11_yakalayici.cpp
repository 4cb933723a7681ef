#include "platform/x11_yakalayici.h"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>
#include <sys/ipc.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <sys/shm.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include "cekirdek/hata.h"
#include "platform/ekranlar.h"

namespace platform {

using cekirdek::Hata;
using cekirdek::yakalama::Ekran;
using Saat = KareTemposu::Saat;

namespace {

// XFixes regions and cursor images arrived in version 2.
constexpr int xfixes_gereken_surum = 2;
// Room in the shared segment for reading a changed part apart from the
// picture: a part up to this size is read there and copied into place, a
// larger one is read in place as whole rows.
constexpr std::size_t azami_ara_boyu = std::size_t{1} << 20;

// now + sure, without overflow for a huge or negative time-out.
Saat::time_point bitis_ani(Saat::time_point simdi, std::chrono::nanoseconds sure) {
    if (sure <= std::chrono::nanoseconds::zero()) return simdi;
    if (sure >= Saat::time_point::max() - simdi) return Saat::time_point::max();
    return simdi + sure;
}

// Copies `adet` 32-bit pixels, making each opaque: X leaves the fourth byte
// of a 24-bit pixel undefined. Four pixels at a time where the processor
// can: a whole screen goes through here on every large change.
void opak_kopyala(const uint8_t* kaynak, uint8_t* hedef, std::size_t adet) {
    if constexpr (std::endian::native == std::endian::little) {
        std::size_t i = 0;
#if defined(__SSE2__)
        const __m128i alfa = _mm_set1_epi32(static_cast<int>(0xFF000000u));
        for (; i + 4 <= adet; i += 4) {
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kaynak + 4 * i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(hedef + 4 * i), _mm_or_si128(p, alfa));
        }
#endif
        for (; i < adet; ++i) {
            uint32_t p;
            std::memcpy(&p, kaynak + 4 * i, 4);
            p |= 0xFF000000u;
            std::memcpy(hedef + 4 * i, &p, 4);
        }
    } else {
        std::memcpy(hedef, kaynak, adet * 4);
        for (std::size_t i = 0; i < adet; ++i) hedef[4 * i + 3] = 0xFF;
    }
}

}  // namespace

namespace ayrinti {

// An XImage whose pixels live in a System V shared-memory segment that the X
// server writes into, followed by `ek` bytes of room for reading a part of the
// screen apart from the picture. The segment is marked for removal as soon as
// both sides have attached, so nothing outlives the process.
class ShmGoruntu {
  public:
    ShmGoruntu(Display* ekran, uint32_t genislik, uint32_t yukseklik, std::size_t ek)
        : ekran_(ekran) {
        const int no = DefaultScreen(ekran);
        goruntu_ = XShmCreateImage(ekran, DefaultVisual(ekran, no), DefaultDepth(ekran, no),
                                   ZPixmap, nullptr, &bilgi_, genislik, yukseklik);
        if (goruntu_ == nullptr) throw Hata("paylaşılan bellek görüntüsü oluşturulamadı");
        if (goruntu_->bits_per_pixel != 32 || goruntu_->byte_order != LSBFirst ||
            goruntu_->red_mask != 0xFF0000 || goruntu_->green_mask != 0xFF00 ||
            goruntu_->blue_mask != 0xFF) {
            const std::string metin = "desteklenmeyen piksel biçimi (derinlik " +
                                      std::to_string(goruntu_->depth) + ", " +
                                      std::to_string(goruntu_->bits_per_pixel) + " bit)";
            birak();
            throw Hata(metin);
        }
        resim_boyu_ = static_cast<std::size_t>(goruntu_->bytes_per_line) * goruntu_->height;
        bilgi_.shmid = shmget(IPC_PRIVATE, resim_boyu_ + ek, IPC_CREAT | 0600);
        if (bilgi_.shmid < 0) {
            const std::string metin = std::strerror(errno);
            birak();
            throw Hata("paylaşılan bellek ayrılamadı: " + metin);
        }
        void* adres = shmat(bilgi_.shmid, nullptr, 0);
        if (adres == reinterpret_cast<void*>(-1)) {
            const std::string metin = std::strerror(errno);
            birak();
            throw Hata("paylaşılan bellek bağlanamadı: " + metin);
        }
        bilgi_.shmaddr = goruntu_->data = static_cast<char*>(adres);
        bilgi_.readOnly = False;
        x11::HataTuzagi tuzak(ekran);
        const Status tamam = XShmAttach(ekran, &bilgi_);
        const bool hata = tuzak.bitir() != 0 || tamam == 0;
        bagli_ = !hata;
        // Both sides hold the segment now (or never will): let it go with them.
        shmctl(bilgi_.shmid, IPC_RMID, nullptr);
        if (hata) {
            birak();
            throw Hata(
                "X sunucusu paylaşılan belleğe bağlanamadı (MIT-SHM yalnız yerel sunucuda "
                "çalışır)");
        }
    }

    ~ShmGoruntu() { birak(); }
    ShmGoruntu(const ShmGoruntu&) = delete;
    ShmGoruntu& operator=(const ShmGoruntu&) = delete;

    XImage* goruntu() const { return goruntu_; }
    // The picture's rows, then the room after them.
    uint8_t* resim() const { return reinterpret_cast<uint8_t*>(bilgi_.shmaddr); }
    uint8_t* ara() const { return resim() + resim_boyu_; }
    std::size_t ara_ofseti() const { return resim_boyu_; }

    // Reads genislik x yukseklik at (x, y) of `kaynak` into the segment from
    // byte `ofset` on, rows packed at the stride returned; 0 when the read
    // failed.
    int alan_oku(Drawable kaynak, int x, int y, unsigned genislik, unsigned yukseklik,
                 std::size_t ofset) {
        const int no = DefaultScreen(ekran_);
        XImage* alt =
            XShmCreateImage(ekran_, DefaultVisual(ekran_, no), DefaultDepth(ekran_, no), ZPixmap,
                            bilgi_.shmaddr + ofset, &bilgi_, genislik, yukseklik);
        if (alt == nullptr) return 0;
        const Status tamam = XShmGetImage(ekran_, kaynak, alt, x, y, AllPlanes);
        const int satir = alt->bytes_per_line;
        alt->data = nullptr;  // the segment is not Xlib's to free
        XDestroyImage(alt);
        return tamam != 0 ? satir : 0;
    }

  private:
    void birak() {
        if (bagli_) {
            XShmDetach(ekran_, &bilgi_);
            XSync(ekran_, False);
            bagli_ = false;
        }
        if (goruntu_ != nullptr) {
            goruntu_->data = nullptr;  // shared memory, not Xlib's to free
            XDestroyImage(goruntu_);
            goruntu_ = nullptr;
        }
        if (bilgi_.shmaddr != nullptr) {
            shmdt(bilgi_.shmaddr);
            bilgi_.shmaddr = nullptr;
        }
        if (bilgi_.shmid >= 0) {
            shmctl(bilgi_.shmid, IPC_RMID, nullptr);
            bilgi_.shmid = -1;
        }
    }

    Display* ekran_;
    XShmSegmentInfo bilgi_{0, -1, nullptr, False};
    XImage* goruntu_ = nullptr;
    std::size_t resim_boyu_ = 0;
    bool bagli_ = false;
};

}  // namespace ayrinti

X11Yakalayici::X11Yakalayici(const std::string& ekran_adi, std::chrono::nanoseconds asgari_aralik)
    : X11Yakalayici(ekran_adi, YakalamaAyari{.asgari_aralik = asgari_aralik}) {}

X11Yakalayici::X11Yakalayici(const std::string& ekran_adi, YakalamaAyari ayar)
    : baglanti_(ekran_adi),
      tempo_(ayar.asgari_aralik),
      yeniden_deneme_(ayar.yeniden_deneme),
      okuma_izni_(std::move(ayar.okuma_izni)) {
    Display* ekran = baglanti_.ham();
    if (!XShmQueryExtension(ekran)) throw Hata("X sunucusunda MIT-SHM eklentisi yok");
    int hata_tabani = 0;
    if (!XDamageQueryExtension(ekran, &hasar_olay_tabani_, &hata_tabani)) {
        throw Hata("X sunucusunda DAMAGE eklentisi yok");
    }
    int ana = 0, alt = 0;
    if (!XFixesQueryExtension(ekran, &fixes_olay_tabani_, &hata_tabani) ||
        !XFixesQueryVersion(ekran, &ana, &alt) || ana < xfixes_gereken_surum) {
        throw Hata("X sunucusunda XFIXES 2 eklentisi yok");
    }
    if (XRRQueryExtension(ekran, &randr_olay_tabani_, &hata_tabani)) {
        XRRSelectInput(ekran, baglanti_.kok(), RRScreenChangeNotifyMask);
    } else {
        randr_olay_tabani_ = -1;
    }
    hasar_ = XDamageCreate(ekran, baglanti_.kok(), XDamageReportNonEmpty);
    bolge_ = XFixesCreateRegion(ekran, nullptr, 0);
    XFixesSelectCursorInput(ekran, baglanti_.kok(), XFixesDisplayCursorNotifyMask);
    imleci_oku();
    kur(ekran_listesi(baglanti_));
    ekran_denetimi_ = Saat::now();
}

X11Yakalayici::~X11Yakalayici() {
    goruntu_.reset();
    if (!baglanti_.koptu_mu()) {
        Display* ekran = baglanti_.ham();
        if (hasar_ != 0) XDamageDestroy(ekran, hasar_);
        if (bolge_ != 0) XFixesDestroyRegion(ekran, bolge_);
        XSync(ekran, False);
    }
}

void X11Yakalayici::kur(std::vector<cekirdek::yakalama::EkranBilgisi> liste) {
    kurulu_ = false;
    if (liste.empty()) throw Hata("ekran bulunamadı");
    secili_ = ekranlar_.empty() ? ilk_secim(liste) : yeniden_sec(ekranlar_, secili_, liste);
    ekranlar_ = std::move(liste);

    // Only the part of the monitor inside the root window can be read.
    const auto& m = ekranlar_[secili_];
    Display* ekran = baglanti_.ham();
    const int64_t kok_genislik = DisplayWidth(ekran, baglanti_.ekran_no());
    const int64_t kok_yukseklik = DisplayHeight(ekran, baglanti_.ekran_no());
    const int64_t x0 = std::max<int64_t>(m.x, 0);
    const int64_t y0 = std::max<int64_t>(m.y, 0);
    const int64_t x1 = std::min<int64_t>(int64_t{m.x} + m.genislik, kok_genislik);
    const int64_t y1 = std::min<int64_t>(int64_t{m.y} + m.yukseklik, kok_yukseklik);
    const auto genislik = static_cast<uint32_t>(std::max<int64_t>(x1 - x0, 0)) & ~1u;
    const auto yukseklik = static_cast<uint32_t>(std::max<int64_t>(y1 - y0, 0)) & ~1u;
    if (genislik == 0 || yukseklik == 0) throw Hata("seçili ekran X ekranının dışında");

    alan_x_ = static_cast<int32_t>(x0);
    alan_y_ = static_cast<int32_t>(y0);
    if (!goruntu_ || genislik != alan_genislik_ || yukseklik != alan_yukseklik_) {
        goruntu_.reset();
        alan_genislik_ = alan_yukseklik_ = 0;
        ara_boyu_ = std::min(std::size_t{genislik} * yukseklik * 4, azami_ara_boyu);
        goruntu_ = std::make_unique<ayrinti::ShmGoruntu>(ekran, genislik, yukseklik, ara_boyu_);
        alan_genislik_ = genislik;
        alan_yukseklik_ = yukseklik;
    }
    // A new set-up always yields a frame, read whole, at once.
    degisti_ = hasar_var_ = tam_oku_ = true;
    tempo_.sifirla();
    kurulu_ = true;
}

std::optional<Ekran> X11Yakalayici::yakala(std::chrono::nanoseconds zaman_asimi) {
    if (!kare_oku(zaman_asimi)) return std::nullopt;
    // The last read, without the pointer: the pointer is drawn on a copy.
    Ekran kare;
    kare.genislik = alan_genislik_;
    kare.yukseklik = alan_yukseklik_;
    const std::size_t adet = std::size_t{alan_genislik_} * alan_yukseklik_;
    kare.pikseller = std::move(yedek_);
    kare.pikseller.resize(adet * 4);
    opak_kopyala(goruntu_->resim(), kare.pikseller.data(), adet);
    son_imlec_alani_ = imlec_ciz(kare, imlec_, imlec_x_ - alan_x_, imlec_y_ - alan_y_);
    kare.degisen = kare_bitir();
    return kare;
}

bool X11Yakalayici::yakala_bak(
    std::chrono::nanoseconds zaman_asimi,
    const std::function<void(const cekirdek::yakalama::EkranGorunumu&)>& kullan) {
    if (!kare_oku(zaman_asimi)) return false;
    // A caller that sees frames in place copies none: a spare buffer it
    // handed back earlier (from copied frames) would only hold memory.
    std::vector<uint8_t>().swap(yedek_);
    // The pointer is drawn into the read picture itself for the call, and
    // what it covered is put back after it, so the picture stays the last
    // read.
    const std::size_t satir_boyu = std::size_t{alan_genislik_} * 4;
    const std::span<uint8_t> resim(goruntu_->resim(), satir_boyu * alan_yukseklik_);
    const int64_t ix = imlec_x_ - alan_x_, iy = imlec_y_ - alan_y_;
    const cekirdek::yakalama::Alan a = imlec_alani(imlec_, ix, iy, alan_genislik_, alan_yukseklik_);
    const std::size_t parca = std::size_t{a.x1 - a.x0} * 4;
    imlec_alti_.resize(parca * (a.y1 - a.y0));
    for (uint32_t y = a.y0; y < a.y1; ++y)
        std::memcpy(imlec_alti_.data() + (y - a.y0) * parca,
                    resim.data() + y * satir_boyu + std::size_t{a.x0} * 4, parca);
    struct GeriKoy {
        const std::span<uint8_t> resim;
        const std::vector<uint8_t>& alt;
        const cekirdek::yakalama::Alan a;
        const std::size_t satir_boyu, parca;
        ~GeriKoy() {
            for (uint32_t y = a.y0; y < a.y1; ++y)
                std::memcpy(resim.data() + y * satir_boyu + std::size_t{a.x0} * 4,
                            alt.data() + (y - a.y0) * parca, parca);
        }
    } geri_koy{resim, imlec_alti_, a, satir_boyu, parca};
    son_imlec_alani_ = imlec_ciz(resim, alan_genislik_, alan_yukseklik_, imlec_, ix, iy);
    kullan({resim, alan_genislik_, alan_yukseklik_, kare_bitir()});
    return true;
}

bool X11Yakalayici::kare_oku(std::chrono::nanoseconds zaman_asimi) {
    baglanti_.denetle();
    const auto son = bitis_ani(Saat::now(), zaman_asimi);
    const auto deneme_sonu = bitis_ani(Saat::now(), yeniden_deneme_);
    for (;;) {
        try {
            return bir_kez_yakala(son);
        } catch (const Hata&) {
            if (baglanti_.koptu_mu() || Saat::now() >= deneme_sonu) throw;
        }
        // Set up again from the monitor list the server has by then.
        kurulu_ = false;
        std::this_thread::sleep_for(gecici_hata_araligi);
    }
}

bool X11Yakalayici::bir_kez_yakala(Saat::time_point son) {
    if (!kurulu_) kur(ekran_listesi(baglanti_));
    for (;;) {
        olaylari_isle();
        ekranlari_denetle(Saat::now(), false);
        imlec_konumunu_denetle();
        baglanti_.denetle();
        const auto simdi = Saat::now();
        if (degisti_ && tempo_.izinli_mi(simdi)) {
            oku(simdi);
            return true;
        }
        if (simdi >= son) return false;
        bekle(son);
    }
}

std::vector<cekirdek::yakalama::EkranBilgisi> X11Yakalayici::ekranlar() {
    ekranlari_denetle(Saat::now(), true);
    return ekranlar_;
}

void X11Yakalayici::sec(std::size_t indeks) {
    if (indeks >= ekranlar_.size()) throw Hata("böyle bir ekran yok");
    secili_ = indeks;
    kur(ekran_listesi(baglanti_));
}

void X11Yakalayici::tampon_birak(std::vector<uint8_t> tampon) {
    // The roomier one stays: a screen that grew stops reallocating.
    if (tampon.capacity() > yedek_.capacity()) yedek_ = std::move(tampon);
}

void X11Yakalayici::tam_kare_iste() {
    degisti_ = hasar_var_ = tam_oku_ = true;
}

void X11Yakalayici::olaylari_isle() {
    Display* ekran = baglanti_.ham();
    bool hasar = false;
    bool imlec = false;
    while (XPending(ekran) > 0) {
        XEvent olay;
        XNextEvent(ekran, &olay);
        if (olay.type == hasar_olay_tabani_ + XDamageNotify) {
            hasar = true;
        } else if (olay.type == fixes_olay_tabani_ + XFixesCursorNotify) {
            imlec = true;
        } else if (randr_olay_tabani_ >= 0 &&
                   olay.type == randr_olay_tabani_ + RRScreenChangeNotify) {
            XRRUpdateConfiguration(&olay);
            ekran_olayi_ = true;
        }
    }
    if (hasar) hasari_oku();
    if (imlec) {
        const bool onceden_gorunur = imlec_alanda_mi();
        imleci_oku();
        if (onceden_gorunur || imlec_alanda_mi()) degisti_ = true;
    }
}

void X11Yakalayici::hasari_oku() {
    // Already due for a new read: the damage stays with the server, which
    // sends no further notification until the read takes it out.
    if (hasar_var_) return;
    bolgeyi_ekle();
}

void X11Yakalayici::bolgeyi_ekle() {
    Display* ekran = baglanti_.ham();
    // Taking the damage out re-arms the notification for the next change.
    XDamageSubtract(ekran, hasar_, None, bolge_);
    int adet = 0;
    XRectangle* parcalar = XFixesFetchRegion(ekran, bolge_, &adet);
    const int64_t ax1 = int64_t{alan_x_} + alan_genislik_;
    const int64_t ay1 = int64_t{alan_y_} + alan_yukseklik_;
    for (int i = 0; i < adet; ++i) {
        const XRectangle& p = parcalar[i];
        const int64_t x0 = std::max<int64_t>(p.x, alan_x_);
        const int64_t y0 = std::max<int64_t>(p.y, alan_y_);
        const int64_t x1 = std::min<int64_t>(p.x + int64_t{p.width}, ax1);
        const int64_t y1 = std::min<int64_t>(p.y + int64_t{p.height}, ay1);
        if (x0 >= x1 || y0 >= y1) continue;
        if (hasar_x0_ >= hasar_x1_) {
            hasar_x0_ = x0, hasar_y0_ = y0, hasar_x1_ = x1, hasar_y1_ = y1;
        } else {
            hasar_x0_ = std::min(hasar_x0_, x0), hasar_y0_ = std::min(hasar_y0_, y0);
            hasar_x1_ = std::max(hasar_x1_, x1), hasar_y1_ = std::max(hasar_y1_, y1);
        }
        hasar_var_ = degisti_ = true;
    }
    if (parcalar != nullptr) XFree(parcalar);
}

void X11Yakalayici::imleci_oku() {
    XFixesCursorImage* resim = XFixesGetCursorImage(baglanti_.ham());
    imlec_ = {};
    if (resim == nullptr) return;
    imlec_.genislik = resim->width;
    imlec_.yukseklik = resim->height;
    imlec_.sicak_x = resim->xhot;
    imlec_.sicak_y = resim->yhot;
    const std::size_t adet = std::size_t{resim->width} * resim->height;
    imlec_.argb.resize(adet);
    // Xlib hands the 32-bit pixels over in unsigned longs.
    for (std::size_t i = 0; i < adet; ++i) {
        imlec_.argb[i] = static_cast<uint32_t>(resim->pixels[i]);
    }
    imlec_x_ = resim->x;
    imlec_y_ = resim->y;
    XFree(resim);
}

bool X11Yakalayici::imlec_alanda_mi() const {
    const int64_t sol = imlec_x_ - imlec_.sicak_x;
    const int64_t ust = imlec_y_ - imlec_.sicak_y;
    return sol < int64_t{alan_x_} + alan_genislik_ && sol + imlec_.genislik > alan_x_ &&
           ust < int64_t{alan_y_} + alan_yukseklik_ && ust + imlec_.yukseklik > alan_y_;
}

void X11Yakalayici::imlec_konumunu_denetle() {
    Window kok = 0, cocuk = 0;
    int kx = 0, ky = 0, px = 0, py = 0;
    unsigned int durum = 0;
    if (!XQueryPointer(baglanti_.ham(), baglanti_.kok(), &kok, &cocuk, &kx, &ky, &px, &py,
                       &durum)) {
        return;  // the pointer is on another screen of this server
    }
    if (kx == imlec_x_ && ky == imlec_y_) return;
    const bool onceden_gorunur = imlec_alanda_mi();
    imlec_x_ = kx;
    imlec_y_ = ky;
    if (onceden_gorunur || imlec_alanda_mi()) degisti_ = true;
}

void X11Yakalayici::ekranlari_denetle(Saat::time_point simdi, bool zorla) {
    if (!zorla && !ekran_olayi_ && simdi < ekran_denetimi_ + ekran_yoklama_araligi) return;
    ekran_denetimi_ = simdi;
    auto liste = ekran_listesi(baglanti_);
    // A screen-change event may resize the root without changing the monitor
    // list, so it sets up again in any case.
    const bool olay = std::exchange(ekran_olayi_, false);
    if (liste == ekranlar_ && !olay) return;
    const bool liste_degisti = liste != ekranlar_;
    kur(std::move(liste));
    if (liste_degisti) ++surum_;
}

void X11Yakalayici::bekle(Saat::time_point son) {
    Display* ekran = baglanti_.ham();
    const auto simdi = Saat::now();
    auto uyanma = std::min(son, simdi + imlec_yoklama_araligi);
    uyanma = std::min(uyanma, ekran_denetimi_ + ekran_yoklama_araligi);
    if (degisti_) uyanma = std::min(uyanma, tempo_.sonraki(simdi));
    XFlush(ekran);
    if (XEventsQueued(ekran, QueuedAlready) > 0 || uyanma <= simdi) return;
    // A read is due anyway: nothing the server says before then changes that,
    // so a busy screen does not wake this thread for every drawing.
    const bool sadece_uyu = degisti_ && hasar_var_;
    const auto kalan = std::chrono::duration_cast<std::chrono::nanoseconds>(uyanma - simdi);
    const timespec sure{static_cast<time_t>(kalan.count() / 1'000'000'000),
                        static_cast<long>(kalan.count() % 1'000'000'000)};
    pollfd fd{ConnectionNumber(ekran), POLLIN, 0};
    ppoll(&fd, sadece_uyu ? 0 : 1, &sure, nullptr);
}

void X11Yakalayici::oku(Saat::time_point simdi) {
    // What differs from the last frame: the part read again, and where the
    // pointer was and is drawn. A whole read may differ anywhere.
    tam_okundu_ = false;
    okunan_ = son_imlec_alani_;
    if (hasar_var_) {
        // Out with the damage before the read: what is drawn from now on
        // notifies again and makes the next frame. What was drawn since the
        // notification joins the area to read.
        bolgeyi_ekle();
        const bool tam = tam_oku_;
        const int64_t x0 = tam ? alan_x_ : hasar_x0_, y0 = tam ? alan_y_ : hasar_y0_;
        const int64_t x1 = tam ? alan_x_ + int64_t{alan_genislik_} : hasar_x1_;
        const int64_t y1 = tam ? alan_y_ + int64_t{alan_yukseklik_} : hasar_y1_;
        if (x0 < x1 && y0 < y1) {
            okunan_ = cekirdek::yakalama::birlestir(okunan_, alani_oku(x0, y0, x1, y1));
            tam_okundu_ = tam;
        }
        hasar_var_ = tam_oku_ = false;
        hasar_x0_ = hasar_y0_ = hasar_x1_ = hasar_y1_ = 0;
    }
    okuma_ani_ = simdi;
}

std::optional<cekirdek::yakalama::Alan> X11Yakalayici::kare_bitir() {
    degisti_ = false;
    tempo_.kaydet(okuma_ani_);
    if (tam_okundu_) return std::nullopt;
    return cekirdek::yakalama::birlestir(okunan_, son_imlec_alani_);
}

cekirdek::yakalama::Alan X11Yakalayici::alani_oku(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    // The segment's picture is the last read itself, so a frame costs no
    // copy of the screen beside it. X writes a part with rows packed at its
    // own width: a small part goes into the room after the picture and is
    // copied into place; a larger one (or a whole row's width) is read as
    // whole rows straight into place, which then count as changed, since
    // they may have been drawn into since the last read.
    const auto w = static_cast<std::size_t>(x1 - x0), h = static_cast<std::size_t>(y1 - y0);
    const bool yerinde = w == alan_genislik_ || w * h * 4 > ara_boyu_;
    if (yerinde) x0 = alan_x_, x1 = alan_x_ + int64_t{alan_genislik_};
    const std::size_t satir_boyu = std::size_t{alan_genislik_} * 4;
    const auto ust = static_cast<std::size_t>(y0 - alan_y_);
    x11::HataTuzagi tuzak(baglanti_.ham());
    const bool izinli = !okuma_izni_ || okuma_izni_();
    const int satir =
        izinli ? goruntu_->alan_oku(baglanti_.kok(), static_cast<int>(x0), static_cast<int>(y0),
                                    static_cast<unsigned>(x1 - x0), static_cast<unsigned>(h),
                                    yerinde ? ust * satir_boyu : goruntu_->ara_ofseti())
               : 0;
    const int kod = tuzak.bitir();
    baglanti_.denetle();
    // A failed read may have written part of the picture: the next one reads
    // everything (the retry sets up again, which asks for that too).
    if (satir == 0 || kod != 0) {
        tam_oku_ = true;
        throw Hata("ekran görüntüsü okunamadı");
    }
    const auto sol = static_cast<std::size_t>(x0 - alan_x_);
    if (yerinde) {
        if (static_cast<std::size_t>(satir) != satir_boyu) {
            tam_oku_ = true;
            throw Hata("ekran görüntüsü okunamadı");
        }
    } else {
        for (std::size_t r = 0; r < h; ++r) {
            std::memcpy(goruntu_->resim() + (ust + r) * satir_boyu + sol * 4,
                        goruntu_->ara() + r * static_cast<std::size_t>(satir), w * 4);
        }
    }
    return {static_cast<uint32_t>(sol), static_cast<uint32_t>(ust),
            static_cast<uint32_t>(x1 - alan_x_), static_cast<uint32_t>(y1 - alan_y_)};
}

GecikmeliX11Yakalayici::GecikmeliX11Yakalayici(std::string ekran_adi, YakalamaAyari ayar)
    : ekran_adi_(std::move(ekran_adi)), ayar_(std::move(ayar)) {}

void GecikmeliX11Yakalayici::olustur() {
    yakalayici_ = std::make_unique<X11Yakalayici>(ekran_adi_, ayar_);
    ++taban_;  // a new capturer may see another layout than the last one
}

void GecikmeliX11Yakalayici::kopmussa_birak() {
    if (yakalayici_ && yakalayici_->koptu_mu()) {
        taban_ += yakalayici_->ekran_surumu() + 1;
        yakalayici_.reset();
    }
}

std::optional<Ekran> GecikmeliX11Yakalayici::yakala(std::chrono::nanoseconds zaman_asimi) {
    if (!yakalayici_) olustur();
    try {
        return yakalayici_->yakala(zaman_asimi);
    } catch (const Hata&) {
        if (!yakalayici_->koptu_mu()) throw;  // retried inside already
        kopmussa_birak();
        if (!yeniden_baglan()) throw;
    }
    return yakalayici_->yakala(zaman_asimi);
}

bool GecikmeliX11Yakalayici::yakala_bak(
    std::chrono::nanoseconds zaman_asimi,
    const std::function<void(const cekirdek::yakalama::EkranGorunumu&)>& kullan) {
    if (!yakalayici_) olustur();
    // Only the capturer's own failures are retried: once the frame has gone
    // to `kullan`, what it throws is the caller's.
    bool verildi = false;
    const auto ver = [&](const cekirdek::yakalama::EkranGorunumu& g) {
        verildi = true;
        kullan(g);
    };
    try {
        return yakalayici_->yakala_bak(zaman_asimi, ver);
    } catch (const Hata&) {
        if (verildi || !yakalayici_->koptu_mu()) throw;  // retried inside already
        kopmussa_birak();
        if (!yeniden_baglan()) throw;
    }
    return yakalayici_->yakala_bak(zaman_asimi, ver);
}

bool GecikmeliX11Yakalayici::yeniden_baglan() {
    const auto son = Saat::now() + ayar_.yeniden_deneme;
    while (Saat::now() < son) {
        std::this_thread::sleep_for(gecici_hata_araligi);
        try {
            olustur();
            return true;
        } catch (const Hata&) {
            // The server is not back yet.
        }
    }
    return false;
}

std::vector<cekirdek::yakalama::EkranBilgisi> GecikmeliX11Yakalayici::ekranlar() {
    try {
        if (!yakalayici_) olustur();
        return yakalayici_->ekranlar();
    } catch (const Hata&) {
        // The list has no error path: no display is an empty list, and the
        // next frame request reports why.
        kopmussa_birak();
        return {};
    }
}

void GecikmeliX11Yakalayici::sec(std::size_t indeks) {
    if (!yakalayici_) return;
    try {
        yakalayici_->sec(indeks);
    } catch (const Hata&) {
        kopmussa_birak();
        throw;
    }
}

void GecikmeliX11Yakalayici::tampon_birak(std::vector<uint8_t> tampon) {
    if (yakalayici_) yakalayici_->tampon_birak(std::move(tampon));
}

void GecikmeliX11Yakalayici::tam_kare_iste() {
    if (yakalayici_) yakalayici_->tam_kare_iste();
}

std::size_t GecikmeliX11Yakalayici::secili() const {
    return yakalayici_ ? yakalayici_->secili() : 0;
}

std::uint32_t GecikmeliX11Yakalayici::ekran_surumu() {
    return taban_ + (yakalayici_ ? yakalayici_->ekran_surumu() : 0);
}

}  // namespace platform
