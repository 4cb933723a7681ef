/*
 * Supplies the colours and the hand-drawn widgets of the window on top of Dear ImGui. One of two
 * constant palettes is chosen by the dark flag; gorunum writes both into full ImGui styles, while
 * the widgets take colours as parameters and paint themselves. A clickable widget measures its
 * text, reserves space with ItemSize, registers with ItemAdd, records its rectangle through
 * alan_kaydet, asks ButtonBehavior and then draws. The shared button body reads the frame padding
 * from the current style, so its size depends on that style being in force. The theme choice is
 * kept as a single word in a small file.
 */
#include "arayuz/tema.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace movra_connect::arayuz {

namespace {

constexpr Palet acik_palet = {
    .zemin = rgb(255, 255, 255),
    .yuzey = rgb(255, 255, 255),
    .yuzey_uzeri = rgb(246, 247, 250),
    .ikincil_zemin = rgb(238, 240, 244),
    .kenar = rgb(228, 231, 238),
    .ayirici = rgb(238, 240, 244),
    .yazi = rgb(15, 20, 36),
    .ikincil_yazi = rgb(63, 70, 86),
    .soluk = rgb(107, 114, 133),
    .vurgu = rgb(59, 91, 253),
    .vurgu_zemin = rgb(238, 242, 255),
    .cevrimici = rgb(22, 163, 74),
    .kapali = rgb(195, 200, 210),
    .tehlike = rgb(201, 40, 28),
    .uyari = rgb(217, 119, 6),
    .giris_zemin = rgb(255, 255, 255),
    .sari_zemin = rgb(255, 243, 191),
    .yan_zemin = rgb(243, 244, 247),
    .vurgu_yazi = rgb(59, 91, 253),
    .koyu_kart = rgb(15, 26, 69),
    .koyu_kart_kenar = rgb(42, 58, 122),
    .koyu_kart_yazi = rgb(169, 179, 214),
    .cevrimici_yazi = rgb(21, 128, 61),
    .koyu = false,
};

constexpr Palet koyu_palet = {
    .zemin = rgb(11, 16, 32),
    .yuzey = rgb(20, 27, 45),
    .yuzey_uzeri = rgb(26, 34, 56),
    .ikincil_zemin = rgb(28, 37, 65),
    .kenar = rgb(36, 45, 69),
    .ayirici = rgb(26, 33, 54),
    .yazi = rgb(241, 243, 249),
    .ikincil_yazi = rgb(195, 202, 217),
    .soluk = rgb(143, 152, 174),
    .vurgu = rgb(111, 134, 255),
    .vurgu_zemin = rgb(24, 33, 61),
    .cevrimici = rgb(61, 220, 151),
    .kapali = rgb(75, 85, 112),
    .tehlike = rgb(255, 107, 94),
    .uyari = rgb(245, 183, 72),
    .giris_zemin = rgb(18, 24, 40),
    .sari_zemin = rgb(74, 63, 18),
    .yan_zemin = rgb(14, 20, 38),
    .vurgu_yazi = rgb(157, 176, 255),
    .koyu_kart = rgb(22, 34, 77),
    .koyu_kart_kenar = rgb(44, 58, 107),
    .koyu_kart_yazi = rgb(169, 179, 214),
    .cevrimici_yazi = rgb(61, 220, 151),
    .koyu = true,
};

// Indexed by defter::Renk in its declared order: light, then dark.
constexpr tema::EtiketRengi etiket_renkleri[2][6] = {
    {
        {rgb(31, 79, 209), rgb(229, 236, 255)},
        {rgb(11, 122, 80), rgb(225, 245, 236)},
        {rgb(138, 90, 0), rgb(252, 240, 210)},
        {rgb(180, 35, 24), rgb(253, 231, 229)},
        {rgb(107, 63, 201), rgb(239, 232, 253)},
        {rgb(71, 84, 103), rgb(238, 240, 244)},
    },
    {
        {rgb(169, 189, 255), rgb(28, 36, 69)},
        {rgb(110, 231, 176), rgb(16, 41, 30)},
        {rgb(245, 196, 106), rgb(46, 36, 16)},
        {rgb(255, 154, 144), rgb(51, 25, 26)},
        {rgb(199, 178, 255), rgb(38, 28, 64)},
        {rgb(180, 187, 202), rgb(27, 32, 41)},
    },
};

constexpr char tema_dosyasi[] = "tema.txt";

ImVec4 v4(ImU32 c) {
    return ImGui::ColorConvertU32ToFloat4(c);
}

// The shown part of a label: the text before "##".
std::string_view gorunen(std::string_view etiket) {
    // A label that begins with "##" shows nothing, one without it is shown whole. The widgets hash
    // the full label into the ID, so "Sil##a" and "Sil##b" look alike but are separate items.
    auto n = etiket.find("##");
    return n == std::string_view::npos ? etiket : etiket.substr(0, n);
}

struct DugmeStili {
    Aile aile;
    float boyut;
    ImU32 yazi;
    bool cerceveli;  // fill, border and the look's hover and press feedback
    ImU32 dolgu;     // framed only
    bool kenarli;    // framed only: a 1 px border in `kenar`
    float yaricap;
    ImVec2 en_az;
};

// Shared body of the small, secondary, primary and dotted buttons. `etiket` makes the ID and the
// recorded name, `metin` is what is drawn. When ItemAdd rejects the item, as ImGui does for one
// clipped out of view, the default answer goes back; the space is reserved before that, so the
// layout does not shift.
Yanit dugme(Baglam& b, const Palet& p, std::string_view etiket, std::string_view metin,
            const DugmeStili& s, bool etkin) {
    ImGuiWindow* pencere = ImGui::GetCurrentWindow();
    ImGuiID kimlik = pencere->GetID(etiket.data(), etiket.data() + etiket.size());
    ImVec2 yazi_olcusu = olc(b, s.aile, s.boyut, metin);
    const ImVec2 dolgu_payi = ImGui::GetStyle().FramePadding;
    // Padding is added around the text, then the minimum applies per axis. With the look's {12,
    // 6}, text of 40 by 16 in the primary button asks for 64 by 28 and gets 88 by 36; the text is
    // then centred, 24 in from the left.
    ImVec2 olcu{std::max(yazi_olcusu.x + 2 * dolgu_payi.x, s.en_az.x),
                std::max(yazi_olcusu.y + 2 * dolgu_payi.y, s.en_az.y)};
    ImVec2 konum = ImGui::GetCursorScreenPos();
    ImRect alan(konum, {konum.x + olcu.x, konum.y + olcu.y});
    ImGui::ItemSize(olcu, dolgu_payi.y);
    Yanit y;
    if (!ImGui::ItemAdd(alan, kimlik)) return y;
    alan_kaydet(b, etiket, alan);
    bool basili = false;
    // A disabled button does not reach ButtonBehavior, so it cannot report a click; hover is asked
    // separately and still reaches the caller.
    if (etkin)
        y.tiklandi = ImGui::ButtonBehavior(alan, kimlik, &y.uzerinde, &basili);
    else
        y.uzerinde = ImGui::IsItemHovered();
    auto* cizici = ImGui::GetWindowDrawList();
    float saydam = etkin ? 1.0f : 0.45f;
    auto solgun = [&](ImU32 c) {
        ImVec4 v = v4(c);
        v.w *= saydam;
        return ImGui::ColorConvertFloat4ToU32(v);
    };
    if (s.cerceveli) {
        // A button with the surface fill takes the look's hover and press
        // fills; one with its own colour (the primary button) keeps it.
        ImU32 dolgu = s.dolgu;
        if (etkin && s.dolgu == p.yuzey) {
            if (basili)
                dolgu = p.vurgu_zemin;
            else if (y.uzerinde)
                dolgu = p.yuzey_uzeri;
        }
        ImU32 kenar = p.kenar;
        if (etkin && y.uzerinde && s.kenarli) kenar = tema::carp(p.vurgu, 0.6f);
        kutu(cizici, alan, s.yaricap, solgun(dolgu), solgun(kenar), s.kenarli ? 1.0f : 0.0f);
    } else if (etkin && (y.uzerinde || basili)) {
        cizici->AddRectFilled(alan.Min, alan.Max, basili ? p.vurgu_zemin : p.yuzey_uzeri,
                              s.yaricap);
    }
    ImVec2 yazi_yeri{alan.Min.x + (olcu.x - yazi_olcusu.x) / 2,
                     alan.Min.y + (olcu.y - yazi_olcusu.y) / 2};
    yazi_ciz(b, cizici, s.aile, s.boyut, yazi_yeri, solgun(s.yazi), metin);
    return y;
}

}  // namespace

const Palet& Palet::sec(bool koyu) {
    return koyu ? koyu_palet : acik_palet;
}

namespace tema {

// The words tercih_oku compares with. "sistem" is not tested for there: it lands in the same
// fallback as an unknown word, with the same result.
std::string_view kelime(TemaTercihi t) {
    switch (t) {
        case TemaTercihi::Koyu:
            return "koyu";
        case TemaTercihi::Acik:
            return "acik";
        case TemaTercihi::Sistem:
            return "sistem";
    }
    return "sistem";
}

TemaTercihi tercih_oku(const std::filesystem::path& veri_klasoru) {
    std::string icerik;
    try {
        std::ifstream dosya(veri_klasoru / tema_dosyasi, std::ios::binary);
        icerik.assign(std::istreambuf_iterator<char>(dosya), std::istreambuf_iterator<char>());
        if (dosya.bad()) icerik.clear();
    } catch (const std::exception&) {
        // A folder or an unreadable file in its place reads as no choice.
        icerik.clear();
    }
    auto bosluk = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    auto bas = std::find_if_not(icerik.begin(), icerik.end(), bosluk);
    if (bas == icerik.end()) return TemaTercihi::Sistem;
    // The search from the back is bounded by `bas`, a character already known not to be white
    // space, so the range is never empty; "koyu" followed by a line feed is cut to "koyu".
    auto son = std::find_if_not(icerik.rbegin(), std::make_reverse_iterator(bas), bosluk).base();
    std::string_view kirpilmis(&*bas, static_cast<std::size_t>(son - bas));
    if (kirpilmis == "acik") return TemaTercihi::Acik;
    if (kirpilmis == "koyu") return TemaTercihi::Koyu;
    return TemaTercihi::Sistem;
}

void tercih_yaz(Baglam& b, TemaTercihi t, const std::filesystem::path& veri_klasoru) {
    // Written beside the target and renamed over it, so a reader never sees
    // half a word.
    auto hedef = veri_klasoru / tema_dosyasi;
    auto gecici = veri_klasoru / "tema.txt.yeni";
    {
        std::ofstream dosya(gecici, std::ios::binary | std::ios::trunc);
        auto k = kelime(t);
        dosya.write(k.data(), static_cast<std::streamsize>(k.size()));
        // Closed before the stream is tested, because buffered bytes may be written only here and
        // a failed flush then sets the error state. After a failed write the old file stays and
        // the partial one is removed.
        dosya.close();
        std::error_code hata;
        if (dosya)
            std::filesystem::rename(gecici, hedef, hata);
        else
            std::filesystem::remove(gecici, hata);
    }
    // The choice is set in memory whatever became of the file, so after a failed write it holds
    // without having been stored.
    b.tercih_ata(t);
}

// Scales alpha along with the three colours, so a factor below 1 gives a darker and more
// transparent result. Adding 0.5 rounds to nearest: (59, 91, 253) with alpha 255 at 0.6 gives (35,
// 55, 152) with alpha 153. The clamp keeps a factor above 1 from spilling into a neighbouring
// channel.
ImU32 carp(ImU32 renk, float k) {
    auto kanal = [&](int kaydirma) {
        float v = static_cast<float>((renk >> kaydirma) & 0xFF) * k + 0.5f;
        return static_cast<ImU32>(std::clamp(v, 0.0f, 255.0f));
    };
    return (kanal(IM_COL32_R_SHIFT) << IM_COL32_R_SHIFT) |
           (kanal(IM_COL32_G_SHIFT) << IM_COL32_G_SHIFT) |
           (kanal(IM_COL32_B_SHIFT) << IM_COL32_B_SHIFT) |
           (kanal(IM_COL32_A_SHIFT) << IM_COL32_A_SHIFT);
}

namespace {

// Overrides a part of the style only; the other colours and sizes stay as the base style set them,
// so `s` must be filled before the call.
void gorunum_kur(ImGuiStyle& s, const Palet& p) {
    s.Colors[ImGuiCol_Text] = v4(p.yazi);
    s.Colors[ImGuiCol_TextDisabled] = v4(p.soluk);
    s.Colors[ImGuiCol_WindowBg] = v4(p.zemin);
    s.Colors[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
    s.Colors[ImGuiCol_PopupBg] = v4(p.yuzey);
    s.Colors[ImGuiCol_Border] = v4(p.kenar);
    s.Colors[ImGuiCol_BorderShadow] = ImVec4(0, 0, 0, 0);
    s.Colors[ImGuiCol_FrameBg] = v4(p.giris_zemin);
    s.Colors[ImGuiCol_FrameBgHovered] = v4(p.giris_zemin);
    s.Colors[ImGuiCol_FrameBgActive] = v4(p.giris_zemin);
    s.Colors[ImGuiCol_Button] = v4(p.yuzey);
    s.Colors[ImGuiCol_ButtonHovered] = v4(p.yuzey_uzeri);
    s.Colors[ImGuiCol_ButtonActive] = v4(p.vurgu_zemin);
    s.Colors[ImGuiCol_Header] = v4(carp(p.vurgu, 0.35f));
    s.Colors[ImGuiCol_HeaderHovered] = v4(p.yuzey_uzeri);
    s.Colors[ImGuiCol_HeaderActive] = v4(p.vurgu_zemin);
    s.Colors[ImGuiCol_Separator] = v4(p.kenar);
    s.Colors[ImGuiCol_TextSelectedBg] = v4(carp(p.vurgu, 0.35f));
    s.Colors[ImGuiCol_CheckMark] = v4(p.vurgu);
    s.Colors[ImGuiCol_NavHighlight] = v4(p.vurgu);
    s.Colors[ImGuiCol_ModalWindowDimBg] = ImVec4(0, 0, 0, 100.0f / 255);
    s.Colors[ImGuiCol_ScrollbarBg] = ImVec4(0, 0, 0, 0);
    s.WindowBorderSize = 1;
    s.PopupBorderSize = 1;
    s.ChildBorderSize = 0;
    s.FrameBorderSize = 1;
    s.WindowRounding = 7;
    s.PopupRounding = 7;
    s.FrameRounding = 7;
    s.ChildRounding = 7;
    s.GrabRounding = 7;
    s.ScrollbarRounding = 7;
    s.ItemSpacing = {8, 8};
    s.FramePadding = {12, 6};
    // Zero lets content reach the window's edge; popups built with AcilirMenu push a padding of
    // their own.
    s.WindowPadding = {0, 0};
}

}  // namespace

void gorunum(Baglam& b) {
    // Each look starts from ImGui's stock light or dark colours. The same flag picks the palette
    // and the slot in the context, so the two must stay paired.
    ImGuiStyle acik, koyu;
    ImGui::StyleColorsLight(&acik);
    ImGui::StyleColorsDark(&koyu);
    gorunum_kur(acik, Palet::sec(false));
    gorunum_kur(koyu, Palet::sec(true));
    b.gorunum(false) = acik;
    b.gorunum(true) = koyu;
}

Parca kalin(std::string_view metin, float boyut) {
    return Parca{.metin = metin, .aile = Aile::Kalin, .boyut = boyut};
}

EtiketRengi etiket_rengi(defter::Renk r, bool koyu) {
    // The enum value is the column, so a new colour needs an entry at the same position in both
    // halves of the table before it can be drawn.
    return etiket_renkleri[koyu ? 1 : 0][static_cast<int>(r)];
}

// Draws straight into the list and adds no ImGui item, so the caller has to reserve the space and
// handle clicks itself. `y` is the vertical centre of the 20-point pill. The returned width counts
// 16 before the text for the dot and 6 after it: text 40 wide gives 62.
float etiket_ciz(Baglam& b, ImDrawList* cizici, const Palet& p, std::string_view metin,
                 defter::Renk renk, float x, float y) {
    constexpr float boyut = 11.5f;
    EtiketRengi r = etiket_rengi(renk, p.koyu);
    ImVec2 olcu = olc(b, Aile::Kalin, boyut, metin);
    float w = olcu.x + 22;
    cizici->AddRectFilled({x, y - 10}, {x + w, y + 10}, r.dolgu, 10);
    cizici->AddCircleFilled({x + 9, y}, 3, r.yazi, 12);
    yazi_ciz(b, cizici, Aile::Kalin, boyut, {x + 16, y - olcu.y / 2}, r.yazi, metin);
    return w;
}

// The style values are pushed before BeginPopup because a window takes its padding when it begins.
// They stay in force until the destructor, so the entries drawn in between are 6 apart.
AcilirMenu::AcilirMenu(const char* id, float en_az_genislik) {
    ImGui::SetNextWindowSizeConstraints({en_az_genislik, 0}, {FLT_MAX, FLT_MAX});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {8, 8});
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {8, 6});
    acik_ = ImGui::BeginPopup(id);
}

AcilirMenu::~AcilirMenu() {
    // EndPopup may be called only when BeginPopup returned true, but both style values were pushed
    // either way and have to be popped either way.
    if (acik_) ImGui::EndPopup();
    ImGui::PopStyleVar(2);
}

// Takes the full width left in the popup and its ID from `kimlik`, so two entries with the same
// text do not collide. It belongs inside an open popup, since a click closes the current one;
// EndPopup is still due in that frame.
bool menu_ogesi(Baglam& b, const Palet& p, std::string_view metin, std::string_view kimlik) {
    constexpr float yukseklik = 28, boyut = 13.5f;
    const ImVec2 konum = ImGui::GetCursorScreenPos();
    const float genislik = ImGui::GetContentRegionAvail().x;
    const ImRect alan(konum, {konum.x + genislik, konum.y + yukseklik});
    const ImGuiID id = ImGui::GetID(kimlik.data(), kimlik.data() + kimlik.size());
    ImGui::ItemSize(alan.GetSize());
    if (!ImGui::ItemAdd(alan, id)) return false;
    alan_kaydet(b, kimlik, alan);
    bool uzerinde = false, basili = false;
    const bool tiklandi = ImGui::ButtonBehavior(alan, id, &uzerinde, &basili);
    auto* cizici = ImGui::GetWindowDrawList();
    if (uzerinde) cizici->AddRectFilled(alan.Min, alan.Max, p.yuzey_uzeri, 6);
    const ImVec2 yo = olc(b, Aile::Duz, boyut, metin);
    yazi_ciz(b, cizici, Aile::Duz, boyut, {alan.Min.x + 8, alan.Min.y + (yukseklik - yo.y) / 2},
             p.yazi, metin);
    if (tiklandi) ImGui::CloseCurrentPopup();
    return tiklandi;
}

void menu_ayiraci(const Palet& p) {
    const ImVec2 konum = ImGui::GetCursorScreenPos();
    const float genislik = ImGui::GetContentRegionAvail().x;
    ImGui::GetWindowDrawList()->AddLine({konum.x, konum.y + 0.5f},
                                        {konum.x + genislik, konum.y + 0.5f}, p.kenar);
    // The line is only painted; this reserves its height so that the next entry is laid out below
    // it.
    ImGui::Dummy({genislik, 1});
}

Yanit kucuk_dugme(Baglam& b, const Palet& p, std::string_view metin, ImVec2 en_az) {
    // ImMax works per axis, so `en_az` can enlarge the button but never take it below 28 in
    // height.
    return dugme(b, p, metin, gorunen(metin),
                 {Aile::Duz, 12.5f, p.yazi, true, p.yuzey, true, 7, ImMax(en_az, {0, 28})}, true);
}

Yanit ikinci_dugme(Baglam& b, const Palet& p, std::string_view metin, ImVec2 en_az) {
    return dugme(b, p, metin, gorunen(metin),
                 {Aile::Duz, 13, p.yazi, true, p.yuzey, true, 8, ImMax(en_az, {0, 36})}, true);
}

Yanit ana_dugme(Baglam& b, const Palet& p, std::string_view metin, bool etkin, ImVec2 en_az) {
    return dugme(
        b, p, metin, gorunen(metin),
        {Aile::Kalin, 13.5f, rgb(255, 255, 255), true, p.vurgu, false, 8, ImMax(en_az, {88, 36})},
        etkin);
}

// `etkin` switches only the frame: without it the button is plain until hovered but still
// clickable, because dugme is called as enabled either way. The drawn text is three spaces, and
// `id` alone tells the buttons apart.
Yanit noktali_dugme(Baglam& b, const Palet& p, bool etkin, std::string_view id) {
    std::string etiket = "   ##" + std::string(id);
    return dugme(b, p, etiket, "   ", {Aile::Duz, 12, p.yazi, etkin, p.yuzey, etkin, 7, {32, 28}},
                 true);
}

Yanit baglanti_dugmesi(Baglam& b, ImU32 renk, std::string_view metin) {
    // Frameless: only the text, with the hand pointer while hovered.
    ImGuiWindow* pencere = ImGui::GetCurrentWindow();
    ImGuiID kimlik = pencere->GetID(metin.data(), metin.data() + metin.size());
    std::string_view yazi = gorunen(metin);
    ImVec2 olcu = olc(b, Aile::Duz, 12, yazi);
    ImVec2 konum = ImGui::GetCursorScreenPos();
    ImRect alan(konum, {konum.x + olcu.x, konum.y + olcu.y});
    ImGui::ItemSize(olcu);
    Yanit y;
    if (!ImGui::ItemAdd(alan, kimlik)) return y;
    alan_kaydet(b, metin, alan);
    bool basili = false;
    y.tiklandi = ImGui::ButtonBehavior(alan, kimlik, &y.uzerinde, &basili);
    auto* cizici = ImGui::GetWindowDrawList();
    yazi_ciz(b, cizici, Aile::Duz, 12, konum, renk, yazi);
    if (y.uzerinde) {
        cizici->AddLine({alan.Min.x, alan.Max.y}, alan.Max, renk, 1);
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    return y;
}

Yanit cip(Baglam& b, const Palet& p, std::string_view metin, bool secili,
          std::optional<ImU32> nokta) {
    constexpr float boyut = 12;
    std::string_view yazi = gorunen(metin);
    ImVec2 yo = olc(b, Aile::Duz, boyut, yazi);
    // The text has 11 on each side, and the dot adds 13: it spans 11 to 18 and the text then
    // starts at 24. Text 40 wide makes a chip of 62, or 75 with the dot.
    ImVec2 olcu{yo.x + 22 + (nokta ? 13.0f : 0.0f), 26};
    ImGuiWindow* pencere = ImGui::GetCurrentWindow();
    ImGuiID kimlik = pencere->GetID(metin.data(), metin.data() + metin.size());
    ImVec2 konum = ImGui::GetCursorScreenPos();
    ImRect alan(konum, {konum.x + olcu.x, konum.y + olcu.y});
    ImGui::ItemSize(olcu);
    Yanit y;
    if (!ImGui::ItemAdd(alan, kimlik)) return y;
    alan_kaydet(b, metin, alan);
    bool basili = false;
    y.tiklandi = ImGui::ButtonBehavior(alan, kimlik, &y.uzerinde, &basili);
    // A chosen chip swaps the roles, with the text colour as fill and the surface colour as text,
    // which works in both palettes. Hover changes the fill of an unchosen chip only.
    ImU32 dolgu = secili ? p.yazi : (y.uzerinde ? p.yuzey_uzeri : p.yuzey);
    ImU32 kenar = secili ? p.yazi : p.kenar;
    auto* cizici = ImGui::GetWindowDrawList();
    kutu(cizici, alan, 13, dolgu, kenar);
    float orta = alan.Min.y + olcu.y / 2;
    float yazi_x = alan.Min.x + 11;
    if (nokta) {
        cizici->AddCircleFilled({alan.Min.x + 14.5f, orta}, 3.5f, *nokta, 12);
        yazi_x = alan.Min.x + 24;
    }
    yazi_ciz(b, cizici, Aile::Duz, boyut, {yazi_x, orta - yo.y / 2},
             secili ? p.yuzey : p.ikincil_yazi, yazi);
    if (y.uzerinde) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return y;
}

void simge(ImDrawList* cizici, Simge tur, ImU32 renk, float x, float y, float boyut) {
    // Shapes are laid out on a grid of 16 units centred on (x, y) and scaled by s. Strokes use t,
    // which stops shrinking at 0.9: at size 12, s is 0.75 but lines are 1.35 thick instead of
    // 1.125.
    const float s = boyut / 16;
    const float t = std::max(s, 0.9f);
    const float cizgi = 1.5f * t;
    auto n = [&](float px, float py) { return ImVec2{x + px * s, y + py * s}; };
    static const ImVec2 yildiz[10] = {
        {0, -7},   {1.705f, -2.346f}, {6.657f, -2.163f}, {2.758f, 0.896f},   {4.114f, 5.663f},
        {0, 2.9f}, {-4.114f, 5.663f}, {-2.758f, 0.896f}, {-6.657f, -2.163f}, {-1.705f, -2.346f},
    };
    switch (tur) {
        case Simge::DoluYildiz:
            // The star is concave, so it is filled as ten triangles from its centre; the modulo
            // joins the last point to the first.
            for (int i = 0; i < 10; ++i) {
                const ImVec2& a = yildiz[i];
                const ImVec2& c = yildiz[(i + 1) % 10];
                cizici->AddTriangleFilled({x, y}, n(a.x, a.y), n(c.x, c.y), renk);
            }
            break;
        case Simge::BosYildiz:
            for (const auto& a : yildiz) cizici->PathLineTo(n(a.x, a.y));
            cizici->PathStroke(renk, ImDrawFlags_Closed, 1.2f * t);
            break;
        case Simge::Saat:
            cizici->AddCircle({x, y}, 6.5f * s, renk, 24, cizgi);
            cizici->AddLine({x, y}, n(0, -3.8f), renk, cizgi);
            cizici->AddLine({x, y}, n(3, 1.5f), renk, cizgi);
            break;
        case Simge::Buyutec:
            cizici->AddCircle(n(-1.5f, -1.5f), 4.8f * s, renk, 24, cizgi);
            // The rim's lower right lies at about 1.9 on both axes (-1.5 plus 4.8 times 0.707), so
            // a handle starting at 2 meets it.
            cizici->AddLine(n(2, 2), n(6, 6), renk, cizgi);
            break;
        case Simge::UcNokta:
            for (float px : {-5.0f, 0.0f, 5.0f})
                cizici->AddCircleFilled(n(px, 0), 1.6f * t, renk, 12);
            break;
    }
}

}  // namespace tema

}  // namespace movra_connect::arayuz
