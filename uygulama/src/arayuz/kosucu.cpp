#include "arayuz/kosucu.h"

#include <SDL_scancode.h>

#include <stdexcept>
#include <utility>

#include "arayuz/tema.h"

namespace movra_connect::arayuz {

namespace {
constexpr auto kare_adimi = std::chrono::microseconds(16'667);
}

Kosucu::Kosucu(ImVec2 boyut, bool sistem_koyu) : boyut_(boyut) {
    auto sayac = uyandirma_;
    baglam_ = std::make_unique<Baglam>(std::make_shared<Yenileme>([sayac] { sayac->fetch_add(1); }),
                                       sistem_koyu);
    tema::gorunum(*baglam_);
    baglam_->kayitci_ata(&kayit_);
    // The atlas is built but never uploaded: any non-null id will do.
    ImGui::GetIO().Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
    ImGui::GetIO().DeltaTime = 1.0f / 60;
    // The key map of the SDL backend: text boxes see Enter, Escape and the
    // editing keys by these scancodes, as in the window.
    const std::pair<ImGuiKey, int> tuslar[] = {
        {ImGuiKey_Tab, SDL_SCANCODE_TAB},
        {ImGuiKey_LeftArrow, SDL_SCANCODE_LEFT},
        {ImGuiKey_RightArrow, SDL_SCANCODE_RIGHT},
        {ImGuiKey_UpArrow, SDL_SCANCODE_UP},
        {ImGuiKey_DownArrow, SDL_SCANCODE_DOWN},
        {ImGuiKey_Home, SDL_SCANCODE_HOME},
        {ImGuiKey_End, SDL_SCANCODE_END},
        {ImGuiKey_Delete, SDL_SCANCODE_DELETE},
        {ImGuiKey_Backspace, SDL_SCANCODE_BACKSPACE},
        {ImGuiKey_Enter, SDL_SCANCODE_RETURN},
        {ImGuiKey_Escape, SDL_SCANCODE_ESCAPE},
        {ImGuiKey_KeyPadEnter, SDL_SCANCODE_KP_ENTER},
        {ImGuiKey_A, SDL_SCANCODE_A},
        {ImGuiKey_C, SDL_SCANCODE_C},
        {ImGuiKey_V, SDL_SCANCODE_V},
        {ImGuiKey_X, SDL_SCANCODE_X},
        {ImGuiKey_Y, SDL_SCANCODE_Y},
        {ImGuiKey_Z, SDL_SCANCODE_Z},
    };
    for (auto [tus, kod] : tuslar) ImGui::GetIO().KeyMap[tus] = kod;
}

void Kosucu::kare(const KareIslevi& ciz) {
    simdi += kare_adimi;
    kayit_.temizle();
    baglam_->yenileme()->kare_basliyor(simdi);
    ImGui::GetIO().DeltaTime = 1.0f / 60;
    baglam_->kare_basla(simdi, boyut_);
    ciz();
    baglam_->kare_bitir();
}

void Kosucu::tikla(ImVec2 nokta, const KareIslevi& ciz) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = nokta;
    kare(ciz);
    io.MouseDown[0] = true;
    kare(ciz);
    io.MouseDown[0] = false;
    kare(ciz);
}

void Kosucu::tikla(std::string_view id, const KareIslevi& ciz) {
    // One frame first: a widget that just appeared (a popup's first frame is
    // measured, not placed) has its final rectangle only in the next one.
    kare(ciz);
    const ImRect* alan = kayit_.alan(id);
    if (!alan) throw std::runtime_error("çizilmemiş alan: " + std::string(id));
    tikla(alan->GetCenter(), ciz);
}

void Kosucu::ctrl_tus(int sdl_tarama_kodu, const KareIslevi& ciz) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyCtrl = true;
    io.KeysDown[sdl_tarama_kodu] = true;
    kare(ciz);
    io.KeysDown[sdl_tarama_kodu] = false;
    io.KeyCtrl = false;
    kare(ciz);
}

void Kosucu::tus(int sdl_tarama_kodu, const KareIslevi& ciz) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown[sdl_tarama_kodu] = true;
    kare(ciz);
    io.KeysDown[sdl_tarama_kodu] = false;
    kare(ciz);
}

void Kosucu::yaz(std::string_view metin, const KareIslevi& ciz) {
    ImGui::GetIO().AddInputCharactersUTF8(std::string(metin).c_str());
    kare(ciz);
}

void Kosucu::birak(std::vector<std::string> yollar, const KareIslevi& ciz) {
    baglam_->birakilanlar() = std::move(yollar);
    kare(ciz);
}

}  // namespace movra_connect::arayuz
