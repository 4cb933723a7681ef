// The viewer window: the remote screen scaled below the toolbar, the
// overlays and the remote file panel, drawn in software into one 0x00RRGGBB
// buffer (the picture kept in it between redraws, only its changed part
// scaled again) and shown through the window's frame buffer.
//
// Three pieces:
//   - `Olay` and `Komut`: what the session tells the window, and what the
//     window asks of the session;
//   - `OlayDongusu`: the SDL event loop on the main thread, with
//     `OlayVekili`, the thread-safe handle that posts `Olay` values into it;
//   - `Goruntuleyici`: the window's state and its handlers. It knows no SDL
//     window: the loop feeds it plain input values and asks it to draw, and
//     it answers through a `Kabuk` (show, title, file picker, end), so every
//     rule can be tested without a display.
//
// Typical use (the `baglan` command):
//   OlayDongusu dongu;                   // SDL up; throws Hata on failure
//   auto vekil = dongu.vekil();          // hand copies to the session's tasks
//   auto pencere = Goruntuleyici::yeni(hedef, girdi, komut, aktarim, duzen, ekran);
//   dongu.calistir(pencere);             // until closed, "Bitir", "İptal" or Bitti
//   // afterwards every vekil.gonder() returns false
#pragma once

#include <SDL_scancode.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cekirdek/dosya_durum.h"
#include "cekirdek/kanal.h"
#include "cekirdek/kayitlar.h"
#include "cekirdek/mesaj.h"
#include "cekirdek/oturum_istemci.h"
#include "goruntuleyici/arac_cubugu.h"
#include "goruntuleyici/dosya_paneli.h"
#include "goruntuleyici/kismi_olcek.h"

namespace movra_connect::goruntuleyici {

using Saat = std::chrono::steady_clock;

// ---- Events to the window, posted from any thread through OlayVekili ----

namespace olay {
// Show and focus the window (1.5 s after start).
struct Goster {
    bool operator==(const Goster&) const = default;
};
// The host accepted the session.
struct Baglandi {
    std::string ad;
    std::string duzen_kimligi;
    uint32_t numara = 0;
    bool yonetici = false;
    bool operator==(const Baglandi&) const = default;
};
// A new picture.
struct Goruntu {
    cekirdek::oturum::GoruntuOlayi goruntu;
};
// A status line for the toolbar (reconnect notices).
struct DurumMetni {
    std::string metin;
    bool hata = false;
    bool operator==(const DurumMetni&) const = default;
};
// The host's answer to the administrator-rights request.
struct YetkiYaniti {
    std::optional<std::string> metin;
    bool verildi = false;
    bool operator==(const YetkiYaniti&) const = default;
};
// The host's screens: how many, and the one shown.
struct Ekranlar {
    uint8_t sayi = 0;
    uint8_t secili = 0;
    bool operator==(const Ekranlar&) const = default;
};
// Whether the host offers Ctrl+Alt+Del.
struct CtrlAltDelVar {
    bool var = false;
    bool operator==(const CtrlAltDelVar&) const = default;
};
// Every 0.5 s: transfer progress and countdowns.
struct Tik {
    bool operator==(const Tik&) const = default;
};
// Whether file transfer is on (sent true once connected).
struct DosyaVar {
    bool var = false;
    bool operator==(const DosyaVar&) const = default;
};
// A remote folder listing for the file panel.
struct Dizin {
    std::string yol;
    std::vector<cekirdek::dosya::DizinOgesi> ogeler;
    std::optional<std::string> hata;
    bool operator==(const Dizin&) const = default;
};
// The host's user is asked to approve; seconds left.
struct OnayBekleniyor {
    uint32_t saniye = 0;
    bool operator==(const OnayBekleniyor&) const = default;
};
// The route label; must be a static text (it is kept as a view).
struct Yol {
    std::string_view etiket;
    bool operator==(const Yol&) const = default;
};
// The session's round-trip time in milliseconds.
struct Gecikme {
    uint32_t ms = 0;
    bool operator==(const Gecikme&) const = default;
};
// The session is over: print the end text and close.
struct Bitti {
    std::string metin;
    bool operator==(const Bitti&) const = default;
};
}  // namespace olay

using Olay =
    std::variant<olay::Goster, olay::Baglandi, olay::Goruntu, olay::DurumMetni, olay::YetkiYaniti,
                 olay::Ekranlar, olay::CtrlAltDelVar, olay::Tik, olay::DosyaVar, olay::Dizin,
                 olay::OnayBekleniyor, olay::Yol, olay::Gecikme, olay::Bitti>;

// ---- Commands from the window to the session (unbounded channel) ----

namespace komut {
struct YetkiIste {
    bool operator==(const YetkiIste&) const = default;
};
// Sent by the `baglan` command after the loop ended, never by the window.
struct Kapat {
    bool operator==(const Kapat&) const = default;
};
struct EkranSec {
    uint8_t ekran = 0;
    bool operator==(const EkranSec&) const = default;
};
struct CtrlAltDel {
    bool operator==(const CtrlAltDel&) const = default;
};
// Go ahead with a large copied file set that waits for approval.
struct AktarimOnayla {
    bool operator==(const AktarimOnayla&) const = default;
};
// List a remote folder.
struct DizinIste {
    std::string yol;
    bool operator==(const DizinIste&) const = default;
};
// Fetch remote files.
struct Indir {
    std::vector<std::string> yollar;
    bool operator==(const Indir&) const = default;
};
// Send local files into a remote folder.
struct Yukle {
    std::vector<std::filesystem::path> dosyalar;
    std::string klasor;
    bool operator==(const Yukle&) const = default;
};
}  // namespace komut

using Komut = std::variant<komut::YetkiIste, komut::Kapat, komut::EkranSec, komut::CtrlAltDel,
                           komut::AktarimOnayla, komut::DizinIste, komut::Indir, komut::Yukle>;

// The viewer's usable display size in points for the host: width in the
// high 32 bits, height less 110 in the low 32 bits, 0 until the window
// knows it. Written once by the window at creation, read by the client
// session (BaglanSecenek::ekran_boyutu).
using EkranHucresi = std::shared_ptr<std::atomic<uint64_t>>;

// ---- Pure rules (no window needed) ----

// The display value stored in the cell: a display of w × h physical pixels
// at `olcek` pixels per point gives round(w / olcek) << 32 | round(h /
// olcek − 110), halves away from zero, the height not below 0. Nothing
// when either side comes out 0 (the cell then stays 0).
std::optional<uint64_t> ekran_degeri(double w, double h, double olcek);

// Where things go in a W × H window at scale `s`.
struct Yerlesim {
    double th = 0;  // toolbar height
    double pw = 0;  // panel width (0: closed)
    // Where the picture is drawn, and its scaled size; nothing without a
    // picture or with one of a zero side (the window keeps the last area).
    std::optional<arac_cubugu::Dikdortgen> resim_alani;
    uint32_t olcekli_genislik = 0;
    uint32_t olcekli_yukseklik = 0;
};
// `resim` is the picture's size (width, height), nothing without one.
Yerlesim yerlesim(uint32_t W, uint32_t H, double s, bool panel_acik,
                  std::optional<std::pair<uint32_t, uint32_t>> resim);

// A pointer position inside the picture (edges included) as the host's
// 0 … 65535 coordinates; nothing outside.
std::optional<cekirdek::mesaj::FareKonum> fare_konumu(double px, double py,
                                                      const arac_cubugu::Dikdortgen& alan);

// A wheel step as the host's units: line deltas × 120, pixel deltas × 2,
// clamped to the 16-bit range.
cekirdek::mesaj::Teker teker_girdisi(double x, double y, bool satir);

// MOVRA_EKRAN_KAYDET_KARE: an unsigned 32-bit decimal with an optional "+";
// anything else (absent included) gives 3.
uint32_t kare_sayisi(const char* metin);

// ---- What the window asks of the loop that runs it ----

class Kabuk {
  public:
    virtual ~Kabuk() = default;
    // Makes the window visible and focuses it, when it exists and is hidden.
    virtual void goster() = 0;
    virtual void baslik_koy(const std::string& baslik) = 0;
    // Opens the system file picker titled `baslik` for several files into
    // the remote folder `klasor`. The answer comes later through
    // Goruntuleyici::secim_geldi or Goruntuleyici::secici_yok.
    virtual void dosya_sec(const std::string& baslik, std::string klasor) = 0;
    // Ends the event loop.
    virtual void bitir() = 0;
};

// One key event as the loop saw it.
struct TusOlayi {
    SDL_Scancode kod = SDL_SCANCODE_UNKNOWN;
    bool basili = false;
    uint16_t kipler = 0;  // SDL_Keymod at the time of the event
    std::string metin;    // the text the key typed (UTF-8), if any
};

// ---- The window's state and handlers ----
//
// Owned and used on the main thread. Input goes out through non-blocking
// sends on `girdi` (a full or closed channel drops the event), commands
// through `komut` (failures ignored).
class Goruntuleyici {
  public:
    // The window as the `baglan` command builds it: the title "Movra
    // Zoredez — {hedef} bağlanıyor…", a toolbar naming the target with the
    // status "Bağlanıyor…" and the shared font. `aktarim` may be empty (no
    // transfer box); `ekran` may be empty (nothing to fill).
    static Goruntuleyici yeni(std::string_view hedef,
                              cekirdek::kanal::Gonderen<cekirdek::mesaj::Girdi> girdi,
                              cekirdek::kanal::Gonderen<Komut> komut,
                              std::shared_ptr<cekirdek::dosya::AktarimDurumu> aktarim,
                              std::string yerel_duzen, EkranHucresi ekran);

    Goruntuleyici(std::string baslik, arac_cubugu::AracCubugu arac_cubugu,
                  cekirdek::kanal::Gonderen<cekirdek::mesaj::Girdi> girdi,
                  cekirdek::kanal::Gonderen<Komut> komut,
                  std::shared_ptr<cekirdek::dosya::AktarimDurumu> aktarim, std::string yerel_duzen,
                  EkranHucresi ekran);

    // Where the buffer of a replaced picture goes back to (the session's
    // picture pool); without one it is freed.
    void resim_havuzu_koy(std::shared_ptr<cekirdek::oturum::ResimHavuzu> havuz) {
        resim_havuzu_ = std::move(havuz);
    }

    // Applies one event from the session.
    void olay_isle(Olay olay, Kabuk& kabuk, Saat::time_point simdi = Saat::now());

    // Input, in physical pixels of the window.
    void tus(const TusOlayi& t);
    void kipler(uint16_t sdl_kipleri);
    void fare_hareket(double x, double y);
    void teker(double x, double y, bool satir);
    // `dugme`: 0 left, 1 right, 2 middle, 3 and up others.
    void fare_tusu(uint8_t dugme, bool basili, double s, Kabuk& kabuk,
                   Saat::time_point simdi = Saat::now());
    // Local files dropped on the window: uploaded into the folder the file
    // panel shows; without one the toolbar asks the user to open one.
    void dosyalar_birakildi(std::vector<std::filesystem::path> dosyalar);

    // Answers of the file picker opened through Kabuk::dosya_sec.
    void secim_geldi(std::string klasor, std::vector<std::filesystem::path> dosyalar);
    void secici_yok(std::string neden);

    // The window was created: stores the display value (see ekran_degeri).
    void ekran_bildir(double w, double h, double olcek);

    // Draws the whole window W × H at scale s into `hedef` (row by row, no
    // gaps), which still holds what the previous call drew unless `bos` (its
    // content was lost) or it is another buffer or size than last time:
    // then all of it is drawn. Returns the rectangles of `hedef` that
    // changed; none when a side is 0 or `hedef` is too small. Writes the
    // test screenshot when its time has come.
    std::vector<Alan> ciz_icine(std::span<uint32_t> hedef, uint32_t W, uint32_t H, double s,
                                bool bos, Saat::time_point simdi = Saat::now());
    // The same into a buffer of the window's own, returned (valid until the
    // next call); empty when a side is 0.
    std::span<const uint32_t> ciz(uint32_t W, uint32_t H, double s,
                                  Saat::time_point simdi = Saat::now());

    // Whether something asked for a redraw since the last one.
    bool cizim_gerekli() const { return cizim_istendi_; }
    void cizim_iste() { cizim_istendi_ = true; }

    // Read access for the loop and the tests.
    const std::string& baslik() const { return baslik_; }
    const arac_cubugu::AracCubugu& arac_cubugu() const { return arac_cubugu_; }
    const dosya_paneli::Panel& panel() const { return panel_; }
    const arac_cubugu::Dikdortgen& resim_alani() const { return resim_alani_; }
    uint32_t goruntu_sayaci() const { return goruntu_sayaci_; }
    uint32_t kare_hizi() const { return kare_hizi_; }
    bool kutu_gorunur() const { return kutu_gorunur_; }
    const arac_cubugu::Dikdortgen& kutu_alani() const { return kutu_alani_; }
    bool onay_suruyor() const { return onay_baslangici_.has_value(); }

  private:
    // What the picture area of the buffer holds: the picture of that size
    // scaled to genislik × yukseklik at (x, y) of a W × H buffer.
    struct Olcekli {
        uint32_t kaynak_genislik = 0, kaynak_yukseklik = 0;
        uint32_t genislik = 0, yukseklik = 0;
        int64_t x = 0, y = 0;
        uint32_t W = 0, H = 0;
        bool operator==(const Olcekli&) const = default;
    };
    struct HizOrnegi {
        Saat::time_point an;
        uint64_t yapilan = 0;
    };

    void uygula(olay::Goster&, Kabuk&, Saat::time_point);
    void uygula(olay::Baglandi&, Kabuk&, Saat::time_point);
    void uygula(olay::Goruntu&, Kabuk&, Saat::time_point);
    void uygula(olay::DurumMetni&, Kabuk&, Saat::time_point);
    void uygula(olay::YetkiYaniti&, Kabuk&, Saat::time_point);
    void uygula(olay::Ekranlar&, Kabuk&, Saat::time_point);
    void uygula(olay::CtrlAltDelVar&, Kabuk&, Saat::time_point);
    void uygula(olay::Tik&, Kabuk&, Saat::time_point);
    void uygula(olay::DosyaVar&, Kabuk&, Saat::time_point);
    void uygula(olay::Dizin&, Kabuk&, Saat::time_point);
    void uygula(olay::OnayBekleniyor&, Kabuk&, Saat::time_point);
    void uygula(olay::Yol&, Kabuk&, Saat::time_point);
    void uygula(olay::Gecikme&, Kabuk&, Saat::time_point);
    void uygula(olay::Bitti&, Kabuk&, Saat::time_point);

    void girdi_gonder(cekirdek::mesaj::Girdi g);
    void komut_gonder(Komut k);
    void istek_uygula(dosya_paneli::Istek istek, Kabuk& kabuk);
    void arac_dugmesi(arac_cubugu::Dugme d, Kabuk& kabuk);
    std::optional<arac_cubugu::KutuBilgisi> kutu_hesapla(Saat::time_point simdi);
    void ekran_kaydet(std::span<const uint32_t> hedef, uint32_t W, uint32_t H);

    std::string baslik_;
    arac_cubugu::AracCubugu arac_cubugu_;
    dosya_paneli::Panel panel_;
    cekirdek::kanal::Gonderen<cekirdek::mesaj::Girdi> girdi_;
    cekirdek::kanal::Gonderen<Komut> komut_;
    std::shared_ptr<cekirdek::dosya::AktarimDurumu> aktarim_;
    std::string yerel_duzen_;
    std::optional<std::string> karsi_duzen_;
    EkranHucresi ekran_;

    std::shared_ptr<cekirdek::oturum::ResimHavuzu> resim_havuzu_;
    std::optional<cekirdek::oturum::GoruntuOlayi> goruntu_;
    uint32_t goruntu_sayaci_ = 0;
    // The picture is scaled straight into the buffer drawn into, where it
    // stays between redraws: only what changed is scaled again. Absent when
    // the buffer holds no picture worth keeping.
    std::optional<Olcekli> olcekli_;
    const uint32_t* son_hedef_ = nullptr;  // the buffer of the last redraw
    // Where the current picture may differ from the one olcekli_ was scaled
    // from (empty: nowhere); absent when unknown, which scales anew. A shared
    // canvas adds what it reports at each read.
    std::optional<Alan> degisen_;
    // The boxes that the last redraw's toolbar, panel and overlays drew
    // in: the next one puts back the picture or the background there first.
    std::vector<Alan> cizilenler_;
    std::optional<KismiOlcekleyici> kismi_;
    Saat::time_point saniye_baslangici_;
    uint32_t saniyedeki_kare_ = 0;
    uint32_t kare_hizi_ = 0;
    std::optional<Saat::time_point> onay_baslangici_;
    uint32_t onay_saniye_ = 0;
    double imlec_x_ = 0, imlec_y_ = 0;
    double olcek_ = 1;  // scale factor of the last redraw
    arac_cubugu::Dikdortgen resim_alani_{0, 0, 1, 1};
    uint16_t tuslar_ = 0;
    uint8_t hosttaki_tuslar_ = 0;  // buttons whose press went to the host, bit per button
    std::set<SDL_Scancode> karakter_tuslari_;  // pressed keys that went out as text
    bool kutu_gorunur_ = false;
    arac_cubugu::Dikdortgen kutu_alani_;
    std::optional<uint64_t> kapatilan_toplam_;
    std::optional<HizOrnegi> hiz_ornegi_;
    std::optional<Saat::time_point> bitis_ani_;
    double hiz_ = 0;
    bool ekran_kaydedildi_ = false;
    bool cizim_istendi_ = true;
    std::vector<uint32_t> tampon_;  // for ciz only
};

// ---- The event loop ----

namespace ic {
struct DonguOrtak;
}

// Posts `Olay` values into the loop from any thread; copies share the loop.
class OlayVekili {
  public:
    explicit OlayVekili(std::shared_ptr<ic::DonguOrtak> ortak) : ortak_(std::move(ortak)) {}
    // Queues the event and wakes the loop. False once the loop has ended
    // (the event is dropped): the caller should stop posting.
    bool gonder(Olay olay) const;

  private:
    std::shared_ptr<ic::DonguOrtak> ortak_;
};

// The SDL event loop of the viewer process. Make it, run it and destroy it
// on the main thread.
class OlayDongusu {
  public:
    // Starts SDL's video and event subsystems and registers the wake-up
    // event. Make it before the threads that use Xlib start: SDL sets Xlib
    // up for threads, which must come before any other use (started while
    // a session was connecting, a viewer now and then never showed its
    // window). Throws cekirdek::Hata with SDL's text on failure.
    OlayDongusu();
    ~OlayDongusu();
    OlayDongusu(const OlayDongusu&) = delete;
    OlayDongusu& operator=(const OlayDongusu&) = delete;

    OlayVekili vekil() const { return OlayVekili(ortak_); }

    // Creates the window (hidden, 1280 × 760 points) and its frame buffer,
    // then runs the window until its close button, the toolbar's "Bitir",
    // the approval card's "İptal" or olay::Bitti ends the loop. Every post
    // fails from then on. Throws cekirdek::Hata("pencere") or ("yüzey")
    // when the window or its frame buffer cannot be made. Once per loop.
    void calistir(Goruntuleyici& pencere);

  private:
    std::shared_ptr<ic::DonguOrtak> ortak_;
};

}  // namespace movra_connect::goruntuleyici
