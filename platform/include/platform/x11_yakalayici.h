// Screen capture on X11: the selected RandR monitor read through MIT-SHM, at
// most 30 times a second, only when XDamage or the pointer says the picture
// changed, with the XFixes cursor drawn in.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cekirdek/yakalama.h"
#include "platform/imlec.h"
#include "platform/tempo.h"
#include "platform/x11.h"

namespace platform {

// At most 30 frames per second.
inline constexpr std::chrono::nanoseconds kare_araligi =
    std::chrono::nanoseconds(1'000'000'000) / 30;
// How often the pointer position is read while waiting for a change: the
// pointer moves without any event reaching a client that owns no window.
// Once per frame interval is as often as a move can show.
inline constexpr std::chrono::nanoseconds imlec_yoklama_araligi = kare_araligi;
// How often the monitor list is read again: RandR sends no event when a
// client redefines the monitors.
inline constexpr std::chrono::nanoseconds ekran_yoklama_araligi = std::chrono::seconds(1);

// How long a failing capture is tried again before the error reaches the
// caller, and how often. A screen mode change can race the shared-memory read
// and a monitor can be absent for a moment while the layout changes; the
// picture must not stop for that. A few seconds also ride out an X server
// that restarts.
inline constexpr std::chrono::nanoseconds gecici_hata_suresi = std::chrono::seconds(3);
inline constexpr std::chrono::milliseconds gecici_hata_araligi{50};

// What a capturer is built with besides the display.
struct YakalamaAyari {
    // The shortest time between two frames (measurements pass 0).
    std::chrono::nanoseconds asgari_aralik = kare_araligi;
    // How long failures are retried; 0 reports the first one.
    std::chrono::nanoseconds yeniden_deneme = gecici_hata_suresi;
    // Asked before every shared-memory read; false makes that read fail as
    // the server's refusal would. Lets tests force the failure; empty in the
    // product.
    std::function<bool()> okuma_izni;
};

namespace ayrinti {
class ShmGoruntu;
}

// Captures one monitor of one X server; created capturing. Owned by one
// thread at a time (the host calls it under its source mutex). Dropping it
// detaches the shared memory and frees every server resource.
class X11Yakalayici final : public cekirdek::yakalama::Yakalayici {
  public:
    // Connects to `ekran_adi` (empty: $DISPLAY) and prepares capture of the
    // first main monitor, else the first one. `asgari_aralik` is the shortest
    // time between two frames (measurements pass 0). Throws Hata when the
    // server does not answer, lacks MIT-SHM, DAMAGE or XFIXES, uses a pixel
    // format other than 32-bit BGRX, or has no monitor ("ekran bulunamadı").
    explicit X11Yakalayici(const std::string& ekran_adi = {},
                           std::chrono::nanoseconds asgari_aralik = kare_araligi);
    X11Yakalayici(const std::string& ekran_adi, YakalamaAyari ayar);
    ~X11Yakalayici() override;

    // The next frame of the selected monitor (even width and height), or
    // nothing when nothing changed within `zaman_asimi`. The first call after
    // a set-up always yields a frame. A failed read or set-up (the server
    // refuses the read, no monitor, the monitor outside the screen) is tried
    // again from a fresh monitor list every 50 ms for `yeniden_deneme`, then
    // thrown as Hata; a lost connection is thrown at once.
    std::optional<cekirdek::yakalama::Ekran> yakala(std::chrono::nanoseconds zaman_asimi) override;
    // As yakala, with the frame seen in the shared-memory picture (the
    // pointer drawn in for the call): no copy of the screen is made, and a
    // buffer handed back for copies is let go.
    bool yakala_bak(
        std::chrono::nanoseconds zaman_asimi,
        const std::function<void(const cekirdek::yakalama::EkranGorunumu&)>& kullan) override;
    // Reads the monitors again; a changed list selects again and counts as a
    // new layout (ekran_surumu).
    std::vector<cekirdek::yakalama::EkranBilgisi> ekranlar() override;
    // Throws Hata "böyle bir ekran yok" for an index out of range.
    void sec(std::size_t indeks) override;
    std::size_t secili() const override { return secili_; }
    // The next frame reads the whole monitor again and comes at once (as
    // the pace allows), changed or not.
    void tam_kare_iste() override;
    // Counts the changes of the monitor list seen so far.
    std::uint32_t ekran_surumu() override { return surum_; }
    // Keeps one buffer: the next frame is copied into it.
    void tampon_birak(std::vector<uint8_t> tampon) override;

    // True once the X server went away; the capturer is then of no further use.
    bool koptu_mu() const { return baglanti_.koptu_mu(); }

  private:
    // Waits up to zaman_asimi for a due frame and reads it into the picture;
    // false when none came. Retries failures as yakala says.
    bool kare_oku(std::chrono::nanoseconds zaman_asimi);
    bool bir_kez_yakala(KareTemposu::Saat::time_point son);
    // Reads what changed into the picture and notes what the frame changes.
    void oku(KareTemposu::Saat::time_point simdi);
    // Ends a frame once the pointer is drawn: its changed area.
    std::optional<cekirdek::yakalama::Alan> kare_bitir();
    void kur(std::vector<cekirdek::yakalama::EkranBilgisi> liste);
    void olaylari_isle();
    void hasari_oku();
    void bolgeyi_ekle();
    // Reads [x0, x1) x [y0, y1) (root coordinates, within the captured
    // rectangle) into the picture; returns the part of the picture read,
    // relative to the rectangle. Throws Hata when the read fails.
    cekirdek::yakalama::Alan alani_oku(int64_t x0, int64_t y0, int64_t x1, int64_t y1);
    void imleci_oku();
    bool imlec_alanda_mi() const;
    void imlec_konumunu_denetle();
    void ekranlari_denetle(KareTemposu::Saat::time_point simdi, bool zorla);
    void bekle(KareTemposu::Saat::time_point son);

    x11::Baglanti baglanti_;
    int hasar_olay_tabani_ = 0;
    int fixes_olay_tabani_ = 0;
    int randr_olay_tabani_ = -1;
    unsigned long hasar_ = 0;  // Damage
    unsigned long bolge_ = 0;  // XserverRegion receiving the damaged area

    std::vector<cekirdek::yakalama::EkranBilgisi> ekranlar_;
    std::size_t secili_ = 0;
    std::uint32_t surum_ = 0;
    // The captured rectangle in root coordinates (monitor within the root,
    // even size).
    int32_t alan_x_ = 0, alan_y_ = 0;
    uint32_t alan_genislik_ = 0, alan_yukseklik_ = 0;
    std::unique_ptr<ayrinti::ShmGoruntu> goruntu_;
    bool kurulu_ = false;  // false after a failed set-up: the next call retries

    Imlec imlec_;
    int64_t imlec_x_ = 0, imlec_y_ = 0;  // pointer position, root coordinates

    bool degisti_ = true;    // the picture changed since the last frame
    bool hasar_var_ = true;  // the screen itself changed (not just the pointer)
    // What changed since the last read, in root coordinates, clipped to the
    // captured rectangle ([x0, x1) x [y0, y1), empty when x0 >= x1); only
    // that part is read again. `tam_oku_` reads everything (after a set-up).
    int64_t hasar_x0_ = 0, hasar_y0_ = 0, hasar_x1_ = 0, hasar_y1_ = 0;
    bool tam_oku_ = true;
    // The room after the picture in the shared segment (whose picture is the
    // last read of the captured rectangle, without the pointer: frames are
    // opaque copies of it).
    std::size_t ara_boyu_ = 0;
    // A buffer the caller handed back, for the next frame's copy.
    std::vector<uint8_t> yedek_;
    // Where the pointer was drawn into the last frame (empty: nowhere).
    cekirdek::yakalama::Alan son_imlec_alani_;
    // The frame being read: whether whole, else what it changes so far.
    bool tam_okundu_ = false;
    cekirdek::yakalama::Alan okunan_;
    KareTemposu::Saat::time_point okuma_ani_{};
    // What the pointer covers in the picture while a frame is seen there.
    std::vector<uint8_t> imlec_alti_;
    bool ekran_olayi_ = false;
    KareTemposu tempo_;
    KareTemposu::Saat::time_point ekran_denetimi_{};
    std::chrono::nanoseconds yeniden_deneme_;
    std::function<bool()> okuma_izni_;
};

// The host's screen source: creates an X11Yakalayici on first use and again
// after a failure, so that a host started before its X session, or one whose
// X server restarted, captures once the server answers. Owned by one thread
// at a time.
class GecikmeliX11Yakalayici final : public cekirdek::yakalama::Yakalayici {
  public:
    // Connects to nothing yet; `ekran_adi` and `ayar` as for X11Yakalayici.
    explicit GecikmeliX11Yakalayici(std::string ekran_adi = {}, YakalamaAyari ayar = {});

    // Creates the capturer when there is none (its error is thrown and the
    // next call tries again), then takes a frame. A lost connection drops the
    // capturer and connects again every 50 ms for `yeniden_deneme`, so a
    // server that restarts only pauses the picture; after that the lost
    // connection's error is thrown.
    std::optional<cekirdek::yakalama::Ekran> yakala(std::chrono::nanoseconds zaman_asimi) override;
    // The same for yakala_bak; what `kullan` throws is not retried.
    bool yakala_bak(
        std::chrono::nanoseconds zaman_asimi,
        const std::function<void(const cekirdek::yakalama::EkranGorunumu&)>& kullan) override;
    // The capturer's list; without one, tries to create it and returns an
    // empty list when that fails.
    std::vector<cekirdek::yakalama::EkranBilgisi> ekranlar() override;
    // Without a capturer: succeeds and stores nothing. With one: as its sec.
    void sec(std::size_t indeks) override;
    // 0 without a capturer.
    std::size_t secili() const override;
    // Without a capturer nothing: a new capturer's first frame is whole.
    void tam_kare_iste() override;
    // Changes whenever the capturer's layout changes or a capturer is created.
    std::uint32_t ekran_surumu() override;
    // To the capturer; without one the buffer is dropped.
    void tampon_birak(std::vector<uint8_t> tampon) override;

  private:
    void olustur();
    void kopmussa_birak();
    // Connects anew until it works or the retry time is over.
    bool yeniden_baglan();

    std::string ekran_adi_;
    YakalamaAyari ayar_;
    std::unique_ptr<X11Yakalayici> yakalayici_;
    std::uint32_t taban_ = 0;
};

}  // namespace platform
