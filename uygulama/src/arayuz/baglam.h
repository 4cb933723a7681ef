// Our thin layer over Dear ImGui 1.86: the GUI context that the window's
// frame function, its pages and its background work share.
//
// `Yenileme` is the only part that other threads touch: a repaint request,
// now or at the latest after a delay. Everything else of `Baglam` belongs to
// the drawing thread; the ImGui context is not thread-safe and nothing but
// the frame function uses it.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arayuz/yazi.h"

namespace movra_connect::arayuz {

using Saat = std::chrono::steady_clock;

// Repaint requests from any thread. The window's loop sleeps until the
// earliest requested instant; a request earlier than the one the loop sleeps
// towards wakes it through the injected function (an SDL user event in the
// window, nothing or a counter in tests).
class Yenileme {
  public:
    explicit Yenileme(std::function<void()> uyandir = {});

    // A new frame as soon as possible.
    void yenile();
    // A new frame at the latest after `sure`.
    void yenile(Saat::duration sure);

    // Drawing thread: the earliest instant asked for, if any.
    std::optional<Saat::time_point> son_tarih() const;
    // Drawing thread, right before a frame is drawn: requests up to `simdi`
    // are served by that frame and forgotten; later ones stay.
    void kare_basliyor(Saat::time_point simdi);

  private:
    void iste(Saat::time_point an);

    mutable std::mutex kilit_;
    std::optional<Saat::time_point> en_erken_;
    std::function<void()> uyandir_;
};

// The theme preference held by the GUI context (stored by the theme module
// in "tema.txt").
enum class TemaTercihi { Koyu, Acik, Sistem };

// One text drawn by the window's kit, as tests see it.
struct CizilenYazi {
    std::string metin;
    Aile aile;
    float boyut;
    ImU32 renk;
    ImVec2 konum;  // top-left corner
};

// What the kit drew in the current frame, recorded only when a test installs
// it: each widget's rectangle by its id text and every text it drew.
struct Kayitci {
    std::map<std::string, ImRect, std::less<>> alanlar;
    std::vector<CizilenYazi> yazilar;
    void temizle() {
        alanlar.clear();
        yazilar.clear();
    }
    const ImRect* alan(std::string_view ad) const;
    const CizilenYazi* yazi(std::string_view metin) const;
};

// Requests from the frame to the native window, served after the frame.
struct PencereIstekleri {
    bool kucult = false;           // minimise (start with --arka)
    bool dikkat = false;           // ask for the user's attention
    bool one_getir = false;        // raise and focus the window
    bool ekran_goruntusu = false;  // read the rendered frame back
};

// The GUI context. Owns the ImGui context and the font atlas; made, used and
// destroyed on the drawing thread.
class Baglam {
  public:
    // Creates the ImGui context (no ini file, no log file) with the window's
    // fonts baked. `sistem_koyu` is the desktop's dark preference, read once
    // by the caller. Throws cekirdek::Hata when the fonts cannot be built.
    Baglam(std::shared_ptr<Yenileme> yenileme, bool sistem_koyu);
    ~Baglam();
    Baglam(const Baglam&) = delete;
    Baglam& operator=(const Baglam&) = delete;

    ImGuiContext* imgui() const { return imgui_; }
    const std::shared_ptr<Yenileme>& yenileme() const { return yenileme_; }
    const YaziTipleri& yazilar() const { return yazilar_; }

    // Frame bracket. `kare_basla` sets the frame's instant and the display
    // size, applies the look of the preference in effect and starts an ImGui
    // frame; the caller has fed this frame's input into ImGui's io before.
    // `kare_bitir` ends the ImGui frame (ImGui::Render) and drops the
    // frame's dropped files.
    void kare_basla(Saat::time_point simdi, ImVec2 boyut);
    void kare_bitir();

    // The instant of the current frame: the one clock of every window
    // decision, injected by the headless runner in tests.
    Saat::time_point simdi() const { return simdi_; }

    // Theme: the preference, the desktop's dark flag, and the look in effect.
    TemaTercihi tercih() const { return tercih_; }
    void tercih_ata(TemaTercihi t) { tercih_ = t; }
    bool sistem_koyu() const { return sistem_koyu_; }
    bool koyu_mu() const;
    // The two looks (light, dark); the theme module fills them.
    ImGuiStyle& gorunum(bool koyu) { return gorunumler_[koyu ? 1 : 0]; }

    // Keyboard focus by id: asked for by anyone, taken by the widget with
    // that id when it is next drawn.
    void odak_iste(std::string id) { bekleyen_odak_ = std::move(id); }
    // For the widget `id`: true once when focus was asked for it (the caller
    // then focuses itself).
    bool odak_al(std::string_view id);
    const std::optional<std::string>& bekleyen_odak() const { return bekleyen_odak_; }

    // Temporary memory: small values kept by id for the life of the window
    // (not saved), settable before any window exists ("ayar_sekme").
    void gecici_yaz(std::string id, int deger) { gecici_[std::move(id)] = deger; }
    std::optional<int> gecici_oku(std::string_view id) const;

    // Control (the command modifier on this system) + the key with this SDL
    // scancode, pressed in this frame and not yet taken; taking consumes it
    // for the rest of the frame. ImGui 1.86 names no F or K key, and its SDL
    // backend stores key states by scancode.
    bool kisayol_al(int sdl_tarama_kodu);

    // Files dropped on the window during this frame, in the order reported.
    std::vector<std::string>& birakilanlar() { return birakilanlar_; }

    PencereIstekleri& istekler() { return istekler_; }

    // Test hook: when set, the kit records what it draws into it.
    void kayitci_ata(Kayitci* k) { kayitci_ = k; }
    Kayitci* kayitci() const { return kayitci_; }

  private:
    ImGuiContext* imgui_ = nullptr;
    std::shared_ptr<Yenileme> yenileme_;
    YaziTipleri yazilar_;
    std::array<ImGuiStyle, 2> gorunumler_;
    TemaTercihi tercih_ = TemaTercihi::Sistem;
    bool sistem_koyu_ = false;
    Saat::time_point simdi_{};
    std::optional<std::string> bekleyen_odak_;
    std::map<std::string, int, std::less<>> gecici_;
    std::vector<int> alinan_kisayollar_;
    std::vector<std::string> birakilanlar_;
    PencereIstekleri istekler_;
    Kayitci* kayitci_ = nullptr;
};

}  // namespace movra_connect::arayuz
