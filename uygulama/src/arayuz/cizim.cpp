/*
 * Draws text and small controls through ImGui's draw lists. Measuring and drawing share one font
 * lookup and one way of stepping through letters, so a size taken first fits the text drawn after
 * it. The layout controls start at the ImGui cursor and claim their room before testing whether
 * they are clipped, so scrolling them out of view does not move what follows. When the context has
 * a recorder, drawn texts and named areas are also written to it.
 */
#include "arayuz/cizim.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

namespace movra_connect::arayuz {

namespace {

// Repaint interval while a spinner is shown: smooth enough, and cheap.
constexpr auto dondurucu_karesi = std::chrono::milliseconds(33);

// Length in bytes of the UTF-8 sequence that starts with this byte (1 for a
// stray continuation byte, so that broken text still advances).
std::size_t utf8_uzunluk(unsigned char bayt) {
    // Tested from the highest range down, because a lead byte such as 0xE2 also passes the lower
    // tests. The length can reach past the end of a cut-off text, so callers must limit it.
    if (bayt >= 0xF0) return 4;
    if (bayt >= 0xE0) return 3;
    if (bayt >= 0xC0) return 2;
    return 1;
}

}  // namespace

ImFont* yazi_tipi(const Baglam& b, Aile aile, float boyut) {
    return b.yazilar().bul(aile, boyut);
}

// Without extra spacing the text is measured in one call. With spacing the letters are added up
// singly and the gaps go only between them: three letters at 0.5 gain 1.0. The height is then
// always one line.
ImVec2 olc(const Baglam& b, Aile aile, float boyut, std::string_view metin, float aralik) {
    ImFont* yazi = yazi_tipi(b, aile, boyut);
    const char* bas = metin.data();
    const char* son = bas + metin.size();
    if (aralik == 0) return yazi->CalcTextSizeA(boyut, FLT_MAX, 0, bas, son);
    float genislik = 0;
    std::size_t adet = 0;
    for (const char* p = bas; p < son;) {
        const char* sonraki = std::min(son, p + utf8_uzunluk(static_cast<unsigned char>(*p)));
        genislik += yazi->CalcTextSizeA(boyut, FLT_MAX, 0, p, sonraki).x;
        ++adet;
        p = sonraki;
    }
    if (adet > 1) genislik += aralik * static_cast<float>(adet - 1);
    return {genislik, boyut};
}

void yazi_ciz(Baglam& b, ImDrawList* cizici, Aile aile, float boyut, ImVec2 konum, ImU32 renk,
              std::string_view metin, float aralik) {
    ImFont* yazi = yazi_tipi(b, aile, boyut);
    const char* bas = metin.data();
    const char* son = bas + metin.size();
    if (aralik == 0) {
        cizici->AddText(yazi, boyut, konum, renk, bas, son);
    } else {
        // Each letter moves the pen by its own width plus the gap, the same sum as in olc; the gap
        // after the last letter has no visible effect.
        ImVec2 p = konum;
        for (const char* c = bas; c < son;) {
            const char* sonraki = std::min(son, c + utf8_uzunluk(static_cast<unsigned char>(*c)));
            cizici->AddText(yazi, boyut, p, renk, c, sonraki);
            p.x += yazi->CalcTextSizeA(boyut, FLT_MAX, 0, c, sonraki).x + aralik;
            c = sonraki;
        }
    }
    // The recorder gets the whole text as one entry, even when it was drawn letter by letter.
    if (Kayitci* k = b.kayitci())
        k->yazilar.push_back({std::string(metin), aile, boyut, renk, konum});
}

// Returns whether the label is hovered, and false when it is clipped. It has no ID of its own, so
// it takes part in layout and hovering but cannot become active.
bool etiket(Baglam& b, Aile aile, float boyut, ImU32 renk, std::string_view metin) {
    ImVec2 olcu = olc(b, aile, boyut, metin);
    ImVec2 konum = ImGui::GetCursorScreenPos();
    ImRect alan(konum, {konum.x + olcu.x, konum.y + olcu.y});
    ImGui::ItemSize(olcu);
    if (!ImGui::ItemAdd(alan, 0)) return false;
    yazi_ciz(b, ImGui::GetWindowDrawList(), aile, boyut, konum, renk, metin);
    return ImGui::IsItemHovered();
}

void alan_kaydet(Baglam& b, std::string_view ad, const ImRect& alan) {
    // A second area recorded under the same name replaces the first.
    if (Kayitci* k = b.kayitci()) k->alanlar[std::string(ad)] = alan;
}

// x_ is the left edge of the item placed last, and the gap is taken before every item but the
// first. From 300 with a gap of 8, widths 50 and 30 land at x 250 and 212. The order of calls is
// therefore the order from right to left.
ImVec2 SagdanSola::yer(ImVec2 boyut) {
    if (!ilk_) x_ -= aralik_;
    ilk_ = false;
    x_ -= boyut.x;
    return {x_, orta_y_ - boyut.y / 2};
}

// x and y carry over from one piece to the next, so a piece goes on in the line where the last one
// ended. All lines are as tall as the largest piece, which keeps the spacing even when sizes are
// mixed.
ImVec2 sarili_paragraf(Baglam& b, std::span<const Parca> parcalar, float genislik,
                       float satir_araligi) {
    ImDrawList* cizici = ImGui::GetWindowDrawList();
    const ImVec2 bas = ImGui::GetCursorScreenPos();
    float satir_yuksekligi = 0;
    for (const auto& p : parcalar) satir_yuksekligi = std::max(satir_yuksekligi, p.boyut);
    float x = 0, y = 0, en_genis = 0;
    auto satir_atla = [&] {
        en_genis = std::max(en_genis, x);
        x = 0;
        y += satir_yuksekligi + satir_araligi;
    };
    for (const auto& p : parcalar) {
        std::string_view kalan = p.metin;
        while (!kalan.empty()) {
            // A word with the blanks that follow it stays together.
            std::size_t son = kalan.find(' ');
            // Only one blank goes with the word; a further blank becomes a word of its own on the
            // next pass. The blank counts towards the width when wrapping is decided.
            son = son == std::string_view::npos ? kalan.size() : son + 1;
            std::string_view kelime = kalan.substr(0, son);
            float w = olc(b, p.aile, p.boyut, kelime).x;
            // At the start of a line there is no wrap, since that would only leave an empty line
            // above.
            if (x > 0 && x + w > genislik) satir_atla();
            // A word wider than a whole line is cut where the line ends.
            while (w > genislik && kelime.size() > 1) {
                std::size_t n = 0;
                float kw = 0;
                while (n < kelime.size()) {
                    std::size_t u = utf8_uzunluk(static_cast<unsigned char>(kelime[n]));
                    float cw = olc(b, p.aile, p.boyut, kelime.substr(n, u)).x;
                    // At least one letter is taken per line, so the loop advances even when the
                    // width is less than a letter. With width 100 and seven letters of 30, lines
                    // of three and three are cut here and the last letter is drawn after the loop.
                    if (n > 0 && kw + cw > genislik - x) break;
                    kw += cw;
                    n += u;
                }
                yazi_ciz(b, cizici, p.aile, p.boyut, {bas.x + x, bas.y + y}, p.renk,
                         kelime.substr(0, n));
                x += kw;
                satir_atla();
                kelime.remove_prefix(n);
                w = olc(b, p.aile, p.boyut, kelime).x;
            }
            yazi_ciz(b, cizici, p.aile, p.boyut, {bas.x + x, bas.y + y}, p.renk, kelime);
            x += w;
            kalan.remove_prefix(son);
        }
    }
    // The last line never passes through satir_atla, so its width has to be counted here.
    en_genis = std::max(en_genis, x);
    ImVec2 olcu{en_genis, y + satir_yuksekligi};
    ImGui::ItemSize(olcu);
    ImGui::ItemAdd(ImRect(bas, {bas.x + olcu.x, bas.y + olcu.y}), 0);
    return olcu;
}

void dondurucu(Baglam& b, float boyut, ImU32 renk) {
    ImVec2 konum = ImGui::GetCursorScreenPos();
    ImGui::ItemSize({boyut, boyut});
    if (!ImGui::ItemAdd(ImRect(konum, {konum.x + boyut, konum.y + boyut}), 0)) return;
    using namespace std::chrono;
    double saniye = duration<double>(b.simdi().time_since_epoch()).count();
    // One turn per second: a quarter second past the full second gives a quarter turn. The
    // remainder is taken in double before narrowing, as a large clock value in float would lose
    // the fraction and make the motion jerky.
    float aci = static_cast<float>(std::fmod(saniye, 1.0) * 2 * std::numbers::pi);
    ImVec2 merkez{konum.x + boyut / 2, konum.y + boyut / 2};
    float yaricap = boyut / 2 - 1.5f;
    auto* cizici = ImGui::GetWindowDrawList();
    cizici->PathArcTo(merkez, yaricap, aci, aci + 1.5f * std::numbers::pi_v<float>, 24);
    cizici->PathStroke(renk, 0, 2.0f);
    // Reached only when the spinner is not clipped, so one scrolled out of view requests no
    // repaints.
    b.yenileme()->yenile(dondurucu_karesi);
}

// Returns true in the frame of the click, with deger already flipped so that the new state is
// drawn at once. The ID depends on the window's ID stack, so id must be unique there.
bool anahtar(Baglam& b, std::string_view id, bool& deger, bool etkin, const AnahtarRenkleri& r) {
    const ImVec2 olcu{36, 20};
    ImGuiWindow* pencere = ImGui::GetCurrentWindow();
    ImGuiID kimlik = pencere->GetID(id.data(), id.data() + id.size());
    ImVec2 konum = ImGui::GetCursorScreenPos();
    ImRect alan(konum, {konum.x + olcu.x, konum.y + olcu.y});
    ImGui::ItemSize(olcu);
    if (!ImGui::ItemAdd(alan, kimlik)) return false;
    alan_kaydet(b, id, alan);
    bool uzerinde = false, basili = false;
    // A disabled switch skips ButtonBehavior altogether: it cannot be clicked, shows no hand
    // cursor and is drawn at half its opacity.
    bool tiklandi = etkin && ImGui::ButtonBehavior(alan, kimlik, &uzerinde, &basili);
    if (tiklandi) deger = !deger;
    auto* cizici = ImGui::GetWindowDrawList();
    float saydamlik = etkin ? 1.0f : 0.5f;
    auto solgun = [&](ImU32 c) {
        ImVec4 v = ImGui::ColorConvertU32ToFloat4(c);
        v.w *= saydamlik;
        return ImGui::ColorConvertFloat4ToU32(v);
    };
    cizici->AddRectFilled(alan.Min, alan.Max, solgun(deger ? r.acik_zemin : r.kapali_zemin),
                          olcu.y / 2);
    // The knob's centre sits half the height from either end: 10 from the left when off, 26 when
    // on, with radius 7.
    float topuz_x = deger ? alan.Max.x - olcu.y / 2 : alan.Min.x + olcu.y / 2;
    cizici->AddCircleFilled({topuz_x, alan.Min.y + olcu.y / 2}, olcu.y / 2 - 3, solgun(r.topuz),
                            20);
    if (etkin && uzerinde) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return tiklandi;
}

bool parcali(Baglam& b, std::string_view id, std::span<const std::string_view> secenekler,
             int& secili, const ParcaliRenkler& r) {
    constexpr float yukseklik = 30, ic = 3, yazi_boyutu = 12.5f;
    // The segments use their index as ID, so this scope keeps two pickers in one window apart.
    ImGui::PushID(id.data(), id.data() + id.size());
    float genislik = 2 * ic;
    // Must match the segment width used in the loop below. Texts 40 and 60 wide give 6 + 64 + 84 =
    // 154.
    for (auto s : secenekler) genislik += olc(b, Aile::Duz, yazi_boyutu, s).x + 24;
    ImVec2 konum = ImGui::GetCursorScreenPos();
    ImRect iz(konum, {konum.x + genislik, konum.y + yukseklik});
    ImGui::ItemSize(iz.GetSize());
    bool degisti = false;
    if (ImGui::ItemAdd(iz, 0)) {
        auto* cizici = ImGui::GetWindowDrawList();
        kutu(cizici, iz, 8, r.iz, r.kenar);
        float x = iz.Min.x + ic;
        for (std::size_t i = 0; i < secenekler.size(); ++i) {
            float w = olc(b, Aile::Duz, yazi_boyutu, secenekler[i]).x + 24;
            ImRect parca({x, iz.Min.y + ic}, {x + w, iz.Max.y - ic});
            ImGuiID kimlik = ImGui::GetCurrentWindow()->GetID(static_cast<int>(i));
            ImGui::ItemAdd(parca, kimlik);
            alan_kaydet(b, std::string(id) + "/" + std::to_string(i), parca);
            bool uzerinde = false, basili = false;
            // ButtonBehavior comes first in the condition so that it also runs for the selected
            // segment and fills in uzerinde. Clicking the selected segment reports no change.
            if (ImGui::ButtonBehavior(parca, kimlik, &uzerinde, &basili) &&
                secili != static_cast<int>(i)) {
                secili = static_cast<int>(i);
                degisti = true;
            }
            bool bu = secili == static_cast<int>(i);
            if (bu) kutu(cizici, parca, 6, r.secili_zemin, r.kenar);
            ImVec2 yo = olc(b, Aile::Duz, yazi_boyutu, secenekler[i]);
            yazi_ciz(b, cizici, Aile::Duz, yazi_boyutu,
                     {parca.Min.x + (w - yo.x) / 2, parca.Min.y + (parca.GetHeight() - yo.y) / 2},
                     bu ? r.secili_yazi : r.yazi, secenekler[i]);
            if (uzerinde) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            x += w;
        }
    }
    ImGui::PopID();
    return degisti;
}

void golge(ImDrawList* cizici, const ImRect& alan, float yaricap, ImVec2 ofset, float bulaniklik,
           ImU32 renk) {
    // ImGui 1.86 has no blurred shadow: stacked rounded rectangles, each a
    // little larger and fainter, approximate a Gaussian fall-off.
    constexpr int katman = 8;
    ImVec4 c = ImGui::ColorConvertU32ToFloat4(renk);
    float her_biri = c.w / katman;
    // Runs from the widest layer to the narrowest. For a blur of 16 and alpha 0.4, the outermost
    // spreads 8 with alpha 0.01 and the innermost 1 with alpha 0.08; where they overlap the layers
    // add up to the darker core.
    for (int i = katman; i >= 1; --i) {
        float yayilma = bulaniklik * static_cast<float>(i) / katman / 2;
        ImVec4 k = c;
        k.w = her_biri * (1.0f - static_cast<float>(i - 1) / katman) * 1.6f;
        cizici->AddRectFilled({alan.Min.x + ofset.x - yayilma, alan.Min.y + ofset.y - yayilma},
                              {alan.Max.x + ofset.x + yayilma, alan.Max.y + ofset.y + yayilma},
                              ImGui::ColorConvertFloat4ToU32(k), yaricap + yayilma);
    }
}

void kutu(ImDrawList* cizici, const ImRect& alan, float yaricap, ImU32 dolgu, ImU32 kenar,
          float kalinlik) {
    cizici->AddRectFilled(alan.Min, alan.Max, dolgu, yaricap);
    // A thickness of zero or less leaves the border out.
    if (kalinlik > 0)
        cizici->AddRect({alan.Min.x + 0.5f, alan.Min.y + 0.5f},
                        {alan.Max.x - 0.5f, alan.Max.y - 0.5f}, kenar, yaricap, 0, kalinlik);
}

namespace {

// ImGui calls this when the edited text needs a different length. Resizing may move the string's
// storage, so Buf must be pointed at the new data or ImGui would go on writing to the old one.
int metin_boyutla(ImGuiInputTextCallbackData* veri) {
    if (veri->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* metin = static_cast<std::string*>(veri->UserData);
        metin->resize(static_cast<std::size_t>(veri->BufTextLen));
        veri->Buf = metin->data();
    }
    return 0;
}

}  // namespace

bool metin_kutusu(Baglam& b, std::string_view id, std::string& metin, float genislik,
                  const char* ipucu) {
    std::string etiket = "##" + std::string(id);
    // Must come before the input, because the focus request applies to the next item.
    if (b.odak_al(id)) ImGui::SetKeyboardFocusHere();
    ImGui::SetNextItemWidth(genislik > 0 ? genislik : -FLT_MIN);
    // The size passed is capacity plus one because ImGui counts the terminating zero, for which
    // std::string keeps room beyond its capacity. The "##" label stays invisible but still gives
    // the field its ID.
    bool degisti = ImGui::InputTextWithHint(
        etiket.c_str(), ipucu ? ipucu : "", metin.data(), metin.capacity() + 1,
        ImGuiInputTextFlags_CallbackResize, metin_boyutla, &metin);
    alan_kaydet(b, id, ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
    return degisti;
}

}  // namespace movra_connect::arayuz
