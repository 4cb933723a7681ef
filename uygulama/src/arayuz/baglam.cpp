/*
 * Keeps the time of the next frame and brackets each ImGui frame. Repaint requests from any thread
 * meet in `iste`, which holds only the earliest instant under a lock; `son_tarih` reads it and
 * `kare_basliyor` clears it once it is due. A frame runs from `kare_basla` to `kare_bitir`, and
 * between them widgets take a pending focus request or a shortcut, each of which is handed out
 * once.
 */
#include "arayuz/baglam.h"

#include <algorithm>

namespace movra_connect::arayuz {

Yenileme::Yenileme(std::function<void()> uyandir) : uyandir_(std::move(uyandir)) {}

void Yenileme::yenile() {
    iste(Saat::now());
}

void Yenileme::yenile(Saat::duration sure) {
    iste(Saat::now() + sure);
}

void Yenileme::iste(Saat::time_point an) {
    // Decided under the lock but acted on after it, so `uyandir_` runs unlocked and may call back
    // into this object without deadlocking on `kilit_`.
    bool daha_erken = false;
    {
        std::lock_guard k(kilit_);
        if (!en_erken_ || an < *en_erken_) {
            en_erken_ = an;
            daha_erken = true;
        }
    }
    // Only a request that moves the deadline forward needs to wake the loop;
    // later ones are served by the wake-up already on the way.
    if (daha_erken && uyandir_) uyandir_();
}

std::optional<Saat::time_point> Yenileme::son_tarih() const {
    std::lock_guard k(kilit_);
    return en_erken_;
}

void Yenileme::kare_basliyor(Saat::time_point simdi) {
    std::lock_guard k(kilit_);
    if (en_erken_ && *en_erken_ <= simdi) en_erken_.reset();
}

const ImRect* Kayitci::alan(std::string_view ad) const {
    auto it = alanlar.find(ad);
    return it == alanlar.end() ? nullptr : &it->second;
}

const CizilenYazi* Kayitci::yazi(std::string_view metin) const {
    for (const auto& y : yazilar)
        if (y.metin == metin) return &y;
    return nullptr;
}

Baglam::Baglam(std::shared_ptr<Yenileme> yenileme, bool sistem_koyu)
    : yenileme_(std::move(yenileme)), sistem_koyu_(sistem_koyu) {
    imgui_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(imgui_);
    ImGuiIO& io = ImGui::GetIO();
    // Nothing of the window survives a restart through the toolkit.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    try {
        yazilar_.kur(*io.Fonts);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the context has
        // to be destroyed here.
        ImGui::DestroyContext(imgui_);
        throw;
    }
    ImGui::StyleColorsLight(&gorunumler_[0]);
    ImGui::StyleColorsDark(&gorunumler_[1]);
}

Baglam::~Baglam() {
    ImGui::DestroyContext(imgui_);
}

bool Baglam::koyu_mu() const {
    switch (tercih_) {
        case TemaTercihi::Koyu:
            return true;
        case TemaTercihi::Acik:
            return false;
        case TemaTercihi::Sistem:
            return sistem_koyu_;
    }
    return false;
}

void Baglam::kare_basla(Saat::time_point simdi, ImVec2 boyut) {
    ImGui::SetCurrentContext(imgui_);
    simdi_ = simdi;
    alinan_kisayollar_.clear();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = boyut;
    // Copied in before NewFrame on every frame: a changed preference shows from the next frame,
    // and edits made to the live style last one frame at most.
    ImGui::GetStyle() = gorunum(koyu_mu());
    ImGui::NewFrame();
}

void Baglam::kare_bitir() {
    ImGui::Render();
    birakilanlar_.clear();
}

bool Baglam::odak_al(std::string_view id) {
    if (!bekleyen_odak_ || *bekleyen_odak_ != id) return false;
    bekleyen_odak_.reset();
    return true;
}

std::optional<int> Baglam::gecici_oku(std::string_view id) const {
    auto it = gecici_.find(id);
    if (it == gecici_.end()) return std::nullopt;
    return it->second;
}

bool Baglam::kisayol_al(int sdl_tarama_kodu) {
    const ImGuiIO& io = ImGui::GetIO();
    if (!io.KeyCtrl || io.KeyAlt) return false;
    if (std::find(alinan_kisayollar_.begin(), alinan_kisayollar_.end(), sdl_tarama_kodu) !=
        alinan_kisayollar_.end())
        return false;
    // Without key repeat, so a key held down counts once, in the frame it goes down.
    if (!ImGui::IsKeyPressed(sdl_tarama_kodu, false)) return false;
    alinan_kisayollar_.push_back(sdl_tarama_kodu);
    return true;
}

}  // namespace movra_connect::arayuz
