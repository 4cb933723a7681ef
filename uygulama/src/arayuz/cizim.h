// Layout helpers and draw-list widgets that ImGui 1.86 lacks: text in a
// given family, size and colour (with letter spacing), right-to-left rows,
// measure-then-place, wrapping rows of mixed fonts, a spinner, a switch, a
// segmented control, a popup shadow, boxes with per-state borders, and a text
// box over std::string that takes focus through the pending-focus field.
//
// Everything here runs on the drawing thread inside a frame. Each widget
// that a test can click records its rectangle under its id text, and every
// text drawn through `yazi_ciz` is recorded (Kayitci).
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <span>
#include <string>
#include <string_view>

#include "arayuz/baglam.h"

namespace movra_connect::arayuz {

// The font of a family at a size: the nearest baked one.
ImFont* yazi_tipi(const Baglam& b, Aile aile, float boyut);

// Size of a single-line text in the family at the size; `aralik` adds that
// much space after every character but the last (letter spacing).
ImVec2 olc(const Baglam& b, Aile aile, float boyut, std::string_view metin, float aralik = 0);

// Paints a single-line text with its top-left corner at `konum` and records
// it for tests.
void yazi_ciz(Baglam& b, ImDrawList* cizici, Aile aile, float boyut, ImVec2 konum, ImU32 renk,
              std::string_view metin, float aralik = 0);

// A text laid out as one item at the cursor; returns whether it is hovered.
bool etiket(Baglam& b, Aile aile, float boyut, ImU32 renk, std::string_view metin);

// Records a widget's rectangle under its id text (no-op without a Kayitci).
void alan_kaydet(Baglam& b, std::string_view ad, const ImRect& alan);

// Right-to-left row: items are placed from a right edge leftwards, each
// vertically centred on one line, `aralik` apart. Measure an item first, then
// ask `yer` for its top-left corner.
class SagdanSola {
  public:
    SagdanSola(float sag, float orta_y, float aralik) : x_(sag), orta_y_(orta_y), aralik_(aralik) {}
    // Top-left corner of the next item of this size; moves the edge past it.
    ImVec2 yer(ImVec2 boyut);
    // Leaves empty space.
    void bosluk(float genislik) { x_ -= genislik; }
    // Left edge of the last item placed.
    float sol() const { return x_ + aralik_; }

  private:
    float x_;
    float orta_y_;
    float aralik_;
    bool ilk_ = true;
};

// One run of a rich text: its own family, size and colour.
struct Parca {
    std::string_view metin;
    Aile aile = Aile::Duz;
    float boyut = 13.5f;
    ImU32 renk = IM_COL32_BLACK;
};

// Lays out runs of mixed fonts as one paragraph that wraps at `genislik`
// (at blanks; a word longer than a line is cut between characters) and adds
// it as one item at the cursor. Returns the paragraph's size.
ImVec2 sarili_paragraf(Baglam& b, std::span<const Parca> parcalar, float genislik,
                       float satir_araligi = 4);

// A spinner: an arc of three quarters turning once per second, centred in a
// square of `boyut`, added as an item at the cursor. Asks for the next frame
// so that it keeps turning.
void dondurucu(Baglam& b, float boyut, ImU32 renk);

// An on/off switch 36 × 20 with the id text `id`; returns true when clicked
// (the value is flipped then). Disabled switches show and do nothing.
struct AnahtarRenkleri {
    ImU32 acik_zemin, kapali_zemin, topuz;
};
bool anahtar(Baglam& b, std::string_view id, bool& deger, bool etkin, const AnahtarRenkleri& r);

// A segmented control: one rounded track with a segment per option; the
// selected one is raised. Returns true when the selection changed.
struct ParcaliRenkler {
    ImU32 iz, secili_zemin, secili_yazi, yazi, kenar;
};
bool parcali(Baglam& b, std::string_view id, std::span<const std::string_view> secenekler,
             int& secili, const ParcaliRenkler& r);

// Soft shadow under a rounded rectangle: layers of decreasing alpha spread
// over `bulaniklik`, moved by `ofset`. `renk` carries the strongest alpha.
void golge(ImDrawList* cizici, const ImRect& alan, float yaricap, ImVec2 ofset, float bulaniklik,
           ImU32 renk);

// A rounded box with its own fill and border (thickness 0: no border).
void kutu(ImDrawList* cizici, const ImRect& alan, float yaricap, ImU32 dolgu, ImU32 kenar,
          float kalinlik = 1);

// A single-line text box over std::string with the id text `id`, as wide as
// `genislik` (0: the rest of the row). Takes keyboard focus when focus was
// asked for `id` (Baglam::odak_iste). Returns true when the text changed.
bool metin_kutusu(Baglam& b, std::string_view id, std::string& metin, float genislik = 0,
                  const char* ipucu = nullptr);

}  // namespace movra_connect::arayuz
