// The X11 CLIPBOARD selection: reading what another client offers, and owning
// the selection to offer our own data, large transfers included (INCR).
#pragma once

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/x11.h"

namespace platform {

using Baytlar = std::vector<uint8_t>;

// One clipboard of one X display. Serving requests runs on a thread of its
// own with its own display connection, so other clients are answered at any
// time, not only when the owner happens to poll. Reading runs on the calling
// thread over a second connection. An object is used from one thread at a
// time (the clipboard thread); the destructor stops the serving thread and
// closes both connections.
class X11Pano {
  public:
    // Opens the clipboard of `ekran` (nullptr: $DISPLAY). Nothing when no
    // display can be opened.
    static std::unique_ptr<X11Pano> ac(const char* ekran = nullptr);
    ~X11Pano();

    X11Pano(const X11Pano&) = delete;
    X11Pano& operator=(const X11Pano&) = delete;

    // The data types (target names) the current owner offers; empty when
    // nobody owns the clipboard or the owner does not answer in time.
    std::vector<std::string> turler();

    // As turler, but nothing when an owner exists and did not answer in
    // time: its content is unknown, which is not the same as empty.
    std::optional<std::vector<std::string>> turleri_dene();

    // True when a read gave up waiting for the owner since the last call.
    bool zaman_asimi_al() { return std::exchange(zaman_asimi_, false); }

    // How many times the CLIPBOARD owner has changed (any client taking it,
    // the owner going away) since this object was made, as XFixes reports
    // it, up to the requests sent so far. Equal counts mean the content has
    // not changed hands. Nothing when the server lacks XFixes.
    std::optional<uint64_t> sahip_degisimi();

    // The clipboard's content in one data type (e.g. "UTF8_STRING",
    // "image/png", "text/uri-list"), or nothing when it is not offered or the
    // owner does not answer within the time-out.
    std::optional<Baytlar> oku(const std::string& tur);

    // Takes the clipboard and offers these representations (type name ->
    // bytes) until another client takes it. Returns false when the selection
    // could not be taken.
    bool yaz(std::map<std::string, Baytlar> temsiller);

    // How long a read waits for the owner, per step.
    static constexpr auto okuma_zaman_asimi = std::chrono::milliseconds(1000);
    // How long the destructor waits for the clipboard manager to take over
    // what we own.
    static constexpr auto devir_siniri = std::chrono::milliseconds(2000);

  private:
    struct Aktarim;  // one INCR transfer in progress (serving side)

    X11Pano(std::unique_ptr<x11::Baglanti> sahip, std::unique_ptr<x11::Baglanti> okuyucu);
    void sunucu_dongusu();
    void olay_isle(XEvent& olay);
    void istek_yanitla(const XSelectionRequestEvent& istek);
    bool hedefe_yaz(Window pencere, Atom ozellik, Atom hedef);
    bool coklu_yaz(Window pencere, Atom ozellik);
    void artimli_devam(const XPropertyEvent& olay);
    void uyandir();
    Time zaman_damgasi_al();
    void devri_baslat();
    void panoyu_devret();
    void fixes_isle(const XEvent& olay);

    template <class Kosul>
    bool olay_bekle(Kosul kosul, XEvent& olay);
    std::optional<Baytlar> ozellik_al(Atom& tur, int& bicim);
    std::optional<Baytlar> yerel_oku(const std::string& tur);

    // Serving side, touched only by the serving thread except where locked.
    std::unique_ptr<x11::Baglanti> sahip_baglanti_;
    Display* sahip_;
    Window sahip_pencere_;
    Atom clipboard_, targets_, incr_, utf8_, string_, atom_, multiple_, atom_pair_;
    std::size_t parca_boyutu_;
    std::vector<std::unique_ptr<Aktarim>> aktarimlar_;

    // Shared between the caller and the serving thread.
    std::mutex kilit_;
    std::condition_variable kosul_;
    using Temsiller = std::map<std::string, std::shared_ptr<const Baytlar>>;
    Temsiller temsiller_;  // what we offer while we own the selection
    std::optional<Temsiller> bekleyen_;
    std::optional<bool> sahiplik_sonucu_;
    bool sahip_mi_ = false;
    // Handing our content to the clipboard manager at the end.
    enum class Devir { Yok, Istendi, Bekleniyor, Bitti };
    Devir devir_ = Devir::Yok;
    Atom yonetici_ = None, save_targets_ = None;
    int uyandirma_[2] = {-1, -1};
    std::atomic<bool> dur_{false};
    std::thread is_parcacigi_;

    // Reading side, used only by the caller's thread.
    std::unique_ptr<x11::Baglanti> okuyucu_baglanti_;
    Display* okuyucu_;
    Window okuyucu_pencere_;
    Atom okuma_ozelligi_;
    bool zaman_asimi_ = false;
    int fixes_olay_tabani_ = -1;  // -1: no XFixes
    uint64_t sahip_sayaci_ = 0;
};

}  // namespace platform
