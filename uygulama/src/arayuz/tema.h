// The window's look: the stored theme preference ("tema.txt"), the light and
// dark looks, the per-frame palette, the tag colours and the kit of painted
// widgets that every view, strip, the top bar and every dialog share.
// Everything here runs on the drawing thread.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

#include "arayuz/baglam.h"
#include "arayuz/cizim.h"
#include "defter.h"

namespace movra_connect::arayuz {

// The colours of one frame, opaque, by role; `koyu` in the dark look.
struct Palet {
    ImU32 zemin, yuzey, yuzey_uzeri, ikincil_zemin, kenar, ayirici, yazi, ikincil_yazi, soluk,
        vurgu, vurgu_zemin, cevrimici, kapali, tehlike, uyari, giris_zemin, sari_zemin, yan_zemin,
        vurgu_yazi, koyu_kart, koyu_kart_kenar, koyu_kart_yazi, cevrimici_yazi;
    bool koyu;

    // The palette of the light (false) or dark (true) look: one of two
    // constant tables, no allocation.
    static const Palet& sec(bool koyu);
};

// The button-state response of a kit widget.
struct Yanit {
    bool tiklandi = false;
    bool uzerinde = false;
};

namespace tema {

// ---- Preference ----

// The word stored for a preference: "koyu", "acik", "sistem".
std::string_view kelime(TemaTercihi t);

// "tema.txt" in the data folder: the trimmed content "acik" or "koyu" gives
// that look; anything else (missing, unreadable, other text, capitals)
// gives Sistem.
TemaTercihi tercih_oku(const std::filesystem::path& veri_klasoru);

// Stores the preference's word as the whole file (no newline) and applies it
// to the context from the next frame on. A write error is ignored: the
// preference still holds for this run.
void tercih_yaz(Baglam& b, TemaTercihi t, const std::filesystem::path& veri_klasoru);

// ---- Looks and fonts ----

// Each channel (alpha included) times `k`, + 0.5, clamped to 0..255 and
// truncated: the premultiplied colours of the looks.
ImU32 carp(ImU32 renk, float k);

// Installs the light and dark looks into the context.
void gorunum(Baglam& b);

// Rich text in the bold family at a size, without a colour of its own.
Parca kalin(std::string_view metin, float boyut);

// ---- Tag colours ----

struct EtiketRengi {
    ImU32 yazi;   // text and dot
    ImU32 dolgu;  // pill fill
};
EtiketRengi etiket_rengi(defter::Renk r, bool koyu);

// ---- Widgets ----

// Paints a tag chip with its left edge at x, vertically centred on y;
// returns its width (text width + 22).
float etiket_ciz(Baglam& b, ImDrawList* cizici, const Palet& p, std::string_view metin,
                 defter::Renk renk, float x, float y);

// Buttons at the cursor. The label's text is what is shown; "##" and what
// follows it only make the id unique (ImGui's convention). `en_az` raises
// the minimum size given by the kit.
Yanit kucuk_dugme(Baglam& b, const Palet& p, std::string_view metin, ImVec2 en_az = {});
Yanit ikinci_dugme(Baglam& b, const Palet& p, std::string_view metin, ImVec2 en_az = {});
Yanit ana_dugme(Baglam& b, const Palet& p, std::string_view metin, bool etkin = true,
                ImVec2 en_az = {});
Yanit noktali_dugme(Baglam& b, const Palet& p, bool etkin, std::string_view id = "noktali");
Yanit baglanti_dugmesi(Baglam& b, ImU32 renk, std::string_view metin);

// A clickable pill chip: 26 tall, text width + 22 (+13 with a dot) wide.
Yanit cip(Baglam& b, const Palet& p, std::string_view metin, bool secili,
          std::optional<ImU32> nokta = std::nullopt);

// ---- Drop-down menus ----

// A drop-down menu opened with ImGui::OpenPopup(id), with the kit's margins:
// 8 around its entries and 6 between them, so that the first and last
// entries stay inside the border. Converts to true while the menu is open;
// its end closes the pop-up. `en_az_genislik` is the menu's least width.
class AcilirMenu {
  public:
    AcilirMenu(const char* id, float en_az_genislik);
    ~AcilirMenu();
    AcilirMenu(const AcilirMenu&) = delete;
    AcilirMenu& operator=(const AcilirMenu&) = delete;
    explicit operator bool() const { return acik_; }

  private:
    bool acik_ = false;
};

// One entry of a drop-down menu, 28 high across the menu: 13.5-point text,
// the hover fill. Recorded under `kimlik` for tests. A click closes the menu
// and returns true.
bool menu_ogesi(Baglam& b, const Palet& p, std::string_view metin, std::string_view kimlik);

// The 1-point line between groups of menu entries.
void menu_ayiraci(const Palet& p);

enum class Simge { DoluYildiz, BosYildiz, Saat, Buyutec, UcNokta };

// Paints one vector icon centred at (x, y); s = size/16, strokes 1.5·max(s, 0.9).
void simge(ImDrawList* cizici, Simge tur, ImU32 renk, float x, float y, float boyut);

}  // namespace tema

// Red, green and blue of an opaque colour, for tests and probes.
constexpr ImU32 rgb(int r, int g, int b) {
    return IM_COL32(r, g, b, 255);
}

}  // namespace movra_connect::arayuz
