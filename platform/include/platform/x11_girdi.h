// Input injection on X11 through XTest: the viewer's pointer, buttons, wheel,
// keys (set-1 scan codes through the key table) and typed characters.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cekirdek/girdi.h"
#include "platform/x11.h"

namespace platform {

// One wheel step of the viewer; X scrolls by whole clicks of buttons 4 to 7.
inline constexpr int teker_adimi = 120;
// How many unused key codes typed characters may borrow at once.
inline constexpr std::size_t azami_yedek_tus = 8;
// A borrowed key code keeps its character at least this long, so that
// clients still reading the key press see the mapping it was made with.
inline constexpr auto yedek_tus_bekleme = std::chrono::milliseconds(200);
// After this long unused, a borrowed key code gets its empty mapping back.
inline constexpr auto yedek_tus_omru = std::chrono::seconds(2);

// Applies the viewer's input to one X server. Connects on first use and
// again after the server went away; without a server, events are dropped
// with one line on standard error. Owned by one thread at a time (the host
// calls it under its applier mutex). Dropping it releases the buttons and
// keys it holds down and gives borrowed key codes their empty mapping back.
class X11Girdi final : public cekirdek::girdi::GirdiUygulayici {
  public:
    // Connects to nothing yet; `ekran_adi` (":3") or empty for $DISPLAY.
    explicit X11Girdi(std::string ekran_adi = {});
    ~X11Girdi() override;

    // Applies one event. Failures are swallowed (reported on standard error
    // once per distinct cause).
    void uygula(const cekirdek::mesaj::Girdi& girdi) override;
    // The display that pointer positions refer to; nothing: the main display
    // (the first RandR monitor marked main, else the first one).
    void ekran(const std::optional<cekirdek::yakalama::EkranBilgisi>& ekran) override;
    // X has no secure-attention sequence to send: writes a line on standard
    // error and does nothing else.
    void ctrl_alt_del() override;

  private:
    struct Yedek {
        uint8_t tus_kodu;
        unsigned long keysym;  // 0: empty mapping
        std::chrono::steady_clock::time_point son_kullanim;
    };

    void baglan();
    void uygula_bagli(const cekirdek::mesaj::Girdi& girdi);
    void fare_konum(uint16_t x, uint16_t y);
    void fare_tus(uint8_t tus, bool basili);
    void teker(int16_t dx, int16_t dy);
    void teker_yonu(int& birikim, int16_t deger, unsigned int arti, unsigned int eksi);
    void tus(uint16_t tarama_kodu, bool genis, bool basili);
    void karakter(char32_t karakter);
    bool mevcut_tusla_yaz(unsigned long keysym);
    void yedek_tusla_yaz(unsigned long keysym);
    Yedek& yedek_sec(unsigned long keysym);
    void yedekleri_bosalt(bool hepsi);
    void olaylari_bosalt();
    void birak_hepsini();
    void bildir(const std::string& metin);

    std::string ekran_adi_;
    std::unique_ptr<x11::Baglanti> baglanti_;
    std::optional<cekirdek::yakalama::EkranBilgisi> ekran_;
    std::set<unsigned int> basili_tuslar_;  // mouse buttons held down
    std::set<uint8_t> basili_klavye_;       // key codes held down
    int teker_x_ = 0, teker_y_ = 0;         // wheel amounts not yet a click
    std::vector<Yedek> yedekler_;
    bool yedekler_arandi_ = false;
    std::string son_bildirim_;
};

// The X keysym that types `karakter`: control characters with a key of their
// own (Backspace, Tab, Return for line feed and carriage return, Escape,
// Delete) give that key; Latin-1 characters their own value; every other
// character its Unicode keysym (0x1000000 + code point). Nothing for other
// control characters, surrogates and values beyond Unicode. Pure.
std::optional<unsigned long> karakter_keysym(char32_t karakter);

}  // namespace platform
