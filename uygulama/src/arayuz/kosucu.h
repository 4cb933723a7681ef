// The headless frame runner: a real ImGui context with the window's fonts,
// a fixed display size and an injected clock, but no renderer. It runs a
// frame function the way the native loop does and feeds input through ImGui's
// io, one kind of change per frame (ImGui 1.86 has no input queue, so a press
// and its release must fall into different frames). Tests click widgets by
// the id text the kit records and look at the texts it drew; the frame
// benchmark uses it to time frames without a GPU.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "arayuz/baglam.h"

namespace movra_connect::arayuz {

class Kosucu {
  public:
    using KareIslevi = std::function<void()>;

    // A context of `boyut` points with both looks installed and the
    // recorder attached. `sistem_koyu` stands for the desktop's preference.
    explicit Kosucu(ImVec2 boyut, bool sistem_koyu = false);

    Baglam& baglam() { return *baglam_; }
    const Kayitci& kayit() const { return kayit_; }
    // Wake-ups the repaint requests would have sent to a sleeping loop.
    int uyandirmalar() const { return uyandirma_->load(); }

    // The injected clock; each frame advances it by one 60 Hz step.
    Saat::time_point simdi{};

    // One frame with the input as it stands.
    void kare(const KareIslevi& ciz);

    // Moves the pointer, presses and releases the left button: three frames.
    void tikla(ImVec2 nokta, const KareIslevi& ciz);
    // Draws a frame, then clicks the centre of the widget recorded under `id`
    // in it; throws std::runtime_error when no such widget was drawn.
    void tikla(std::string_view id, const KareIslevi& ciz);
    // Control + the key with this SDL scancode: a press frame, then a release
    // frame.
    void ctrl_tus(int sdl_tarama_kodu, const KareIslevi& ciz);
    // The key with this SDL scancode, no modifiers: a press frame, then a
    // release frame.
    void tus(int sdl_tarama_kodu, const KareIslevi& ciz);
    // Text typed into the focused widget, one frame.
    void yaz(std::string_view metin, const KareIslevi& ciz);
    // Files dropped on the window, one frame.
    void birak(std::vector<std::string> yollar, const KareIslevi& ciz);

  private:
    std::shared_ptr<std::atomic<int>> uyandirma_ = std::make_shared<std::atomic<int>>(0);
    std::unique_ptr<Baglam> baglam_;
    Kayitci kayit_;
    ImVec2 boyut_;
};

}  // namespace movra_connect::arayuz
