/*
 * Draws the address-book page frame by frame and works out the data it shows. While no book is
 * loaded, ciz paints a status card; otherwise it fetches the cached counts, list and presence from
 * onbellek and draws the side bar, the detail pane if the width allows, and the middle column.
 * Widgets change the selection, search text and tag filter directly in Arayuz, while commands such
 * as connecting, editing or changing page are appended to the caller's eylemler. The cache is
 * fetched before the panels, so a filter or search changed while drawing reaches the list in the
 * next frame.
 */
#include "arayuz/defter_sayfasi.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include "arayuz/baglan.h"
#include "arayuz/cizim.h"
#include "arayuz/gorunumler.h"
#include "arayuz/mod.h"
#include "cekirdek/kimlik.h"

namespace movra_connect::arayuz::defter_sayfasi {

namespace {

using defter::Defter;
using defter::Kayit;
using defter::Tur;

// The row and header heights are used twice: liste adds them up to get each entry's offset, and
// satir_ciz and sube_basligi paint with them. A header takes 10 + 32 = 42, so a header with two
// rows ends at 42 + 2 × 54 = 150.
constexpr float satir_yuksekligi = 54;
constexpr float oge_yuksekligi = 31;
constexpr float baslik_yuksekligi = 32;
constexpr float baslik_boslugu = 10;
// Height that liste holds back under the scrolling child for the hint line; the gap of 6 and the
// line of 11.5 text have to fit in it.
constexpr float ipucu_yeri = 26;
// Markers sent along with Eylem::Kopyala and later given to kopyalandi_mi. They must differ, or
// copying an address would also switch the label of the this-computer card to "Kopyalandı", and
// the other way round.
constexpr std::string_view adres_isareti = "adres";
constexpr std::string_view baglanti_isareti = "baglanti";

// ImGui remembers only the last submitted item, so this has to be called before another item is
// added.
ImRect son_oge() {
    return {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
}

// Moves the layout cursor down without adding an item.
void bosluk(float h) {
    // The distance comes on top of the ItemSpacing that ImGui already added after the previous
    // item.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + h);
}

// A text of the family and size with its left edge at x, vertically centred
// on `orta_y`; returns its size.
ImVec2 ortali_yazi(Baglam& b, ImDrawList* c, Aile aile, float boyut, float x, float orta_y,
                   ImU32 renk, std::string_view metin) {
    // The text is measured first because yazi_ciz wants its top-left corner: with orta_y 100 and a
    // height of 16 the text starts at 92. Callers use the returned width to put a second text
    // beside the first.
    ImVec2 o = olc(b, aile, boyut, metin);
    yazi_ciz(b, c, aile, boyut, {x, orta_y - o.y / 2}, renk, metin);
    return o;
}

// A single-line text laid out as an item at the cursor, centred in a block
// as wide as the area.
void ortali_satir(Baglam& b, Aile aile, float boyut, ImU32 renk, std::string_view metin) {
    ImVec2 o = olc(b, aile, boyut, metin);
    float w = ImGui::GetContentRegionAvail().x;
    // In an area 300 wide a text of 100 is shifted by 100. A text wider than the area gives a
    // negative shift, which is raised to 0 so that it starts at the left edge.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (w - o.x) / 2));
    etiket(b, aile, boyut, renk, metin);
}

// A clickable square or strip at `alan` with the id text `kimlik`.
Yanit tiklanir(Baglam& b, const ImRect& alan, std::string_view kimlik,
               ImGuiButtonFlags bayrak = 0) {
    // The end pointer is passed because a string_view need not be null-terminated. The hash also
    // depends on the current window and its ID stack, so the same text in another window gives
    // another id. This function does not advance the layout cursor; callers that need the space
    // reserve it themselves.
    ImGuiID id = ImGui::GetCurrentWindow()->GetID(kimlik.data(), kimlik.data() + kimlik.size());
    Yanit y;
    // ItemAdd returns false for an area that is clipped away. The answer is then the untouched
    // Yanit, and the rectangle is not recorded either.
    if (!ImGui::ItemAdd(alan, id)) return y;
    alan_kaydet(b, kimlik, alan);
    bool basili = false;
    // With no button flag given, ImGui reports the click when the left button is released over the
    // area where it was pressed. The held state is a required output and is not used.
    y.tiklandi = ImGui::ButtonBehavior(alan, id, &y.uzerinde, &basili, bayrak);
    return y;
}

// A frameless text button at the cursor in one colour.
Yanit cercevesiz_dugme(Baglam& b, ImU32 renk, float boyut, std::string_view metin) {
    // The text doubles as the id, so two such buttons in the same ID scope need different texts.
    ImVec2 o = olc(b, Aile::Duz, boyut, metin);
    ImVec2 konum = ImGui::GetCursorScreenPos();
    ImRect alan(konum, {konum.x + o.x, konum.y + o.y});
    // Reserves the space and moves the cursor on, which ItemAdd alone would not do. The start
    // position was saved above, so the text is still painted in the right place.
    ImGui::ItemSize(o);
    Yanit y = tiklanir(b, alan, metin);
    yazi_ciz(b, ImGui::GetWindowDrawList(), Aile::Duz, boyut, konum, renk, metin);
    if (y.uzerinde) {
        ImGui::GetWindowDrawList()->AddLine({alan.Min.x, alan.Max.y}, alan.Max, renk, 1);
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    return y;
}

// A full-width entry of a popup menu, recorded under its text; true when
// clicked.
bool menu_ogesi(Baglam& b, const Palet& p, std::string_view metin) {
    return tema::menu_ogesi(b, p, metin, metin);
}

// Places a panel whose fill the caller painted: a child window on `alan`
// shrunk by the margins (left, right, top, bottom). The
// caller ends it with ImGui::EndChild.
void panel_ac(const char* kimlik, const ImRect& alan, float sol, float sag, float ust, float alt) {
    ImGui::SetCursorScreenPos({alan.Min.x + sol, alan.Min.y + ust});
    // BeginChild reads a size of 0 as the rest of the window and a negative one as a distance from
    // its far edge, so a panel smaller than its margins is held at 1. A panel 300 wide with
    // margins of 10 and 10 gets a child of 280.
    const ImVec2 olcu{std::max(1.0f, alan.GetWidth() - sol - sag),
                      std::max(1.0f, alan.GetHeight() - ust - alt)};
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    ImGui::BeginChild(kimlik, olcu, false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                          ImGuiWindowFlags_NoSavedSettings);
    // The child took over both settings when it began. Popping them here, and not after EndChild,
    // keeps the transparent fill and zero padding from reaching children opened inside the panel.
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
}

// The area left in the current window from the cursor on.
ImRect kalan() {
    // The lower bound of 1 keeps the rectangle from turning inside out when the cursor stands at
    // or beyond the window's edge.
    const ImVec2 bas = ImGui::GetCursorScreenPos();
    const ImVec2 bos = ImGui::GetContentRegionAvail();
    return {bas, {bas.x + std::max(bos.x, 1.0f), bas.y + std::max(bos.y, 1.0f)}};
}

bool bos_mu(std::string_view s) {
    return defter::bosluk_kirp(s).empty();
}

// Whether the current page is the branch view of `id`.
bool sube_sayfasi_mi(const Arayuz& a, const std::string& id) {
    const auto* s = std::get_if<Sayfa::Sube>(&a.sayfa.deger);
    return s && s->id == id;
}

// The favourite star of a row or the detail pane.
void yildiz_ciz(ImDrawList* c, const Palet& p, bool sik, bool vurgulu, bool yildiz_uzerinde,
                ImVec2 merkez, float boyut) {
    // A favourite shows its filled star regardless of the pointer. Otherwise an outline appears
    // while the row is selected or hovered, and nothing is painted in the remaining case, although
    // the caller's click area exists all the same.
    if (sik)
        tema::simge(c, tema::Simge::DoluYildiz, p.uyari, merkez.x, merkez.y, boyut);
    else if (vurgulu)
        tema::simge(c, tema::Simge::BosYildiz, yildiz_uzerinde ? p.uyari : p.kapali, merkez.x,
                    merkez.y, boyut);
}

const char* sik_ipucu(bool sik) {
    return sik ? "Sık kullanılanlardan çıkar" : "Sık kullanılanlara ekle";
}

// ---- Side bar ----

void yan(const Palet& p, Arayuz& a, std::vector<Eylem>& eylemler, const Defter& kopya,
         const YanSayilari& sayilar) {
    Baglam& b = *a.baglam;
    // Taken before the children are opened, since they move the cursor; the bottom strip is placed
    // from this rectangle's lower edge.
    const ImRect icerik = kalan();
    constexpr float alt_yukseklik = 92;

    // The tight spacing covers both nested children and is popped only after both EndChild calls.
    // The card at the bottom is drawn after the pop and sets its own spacing.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {8, 1});
    ImGui::BeginChild("defter-yan-gorunum",
                      {icerik.GetWidth(), std::max(1.0f, icerik.GetHeight() - alt_yukseklik)},
                      false, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    bolum_basligi(b, p, "Görünüm", std::nullopt);
    struct Sabit {
        std::string_view ad;
        Sayfa sayfa;
        std::size_t sayi;
    };
    const Sabit sabitler[] = {
        {"Tüm bilgisayarlar", Sayfa::Tumu{}, sayilar.tumu},
        {"Sık kullanılanlar", Sayfa::SikKullanilanlar{}, sayilar.sik},
        {"Çevrimiçi", Sayfa::Cevrimici{}, sayilar.cevrimici},
    };
    for (const auto& s : sabitler) {
        const std::string sayi = std::to_string(s.sayi);
        if (oge(b, p, std::nullopt, s.ad, sayi, a.sayfa == s.sayfa, s.ad).tiklandi)
            eylemler.push_back({Eylem::SayfayaGit{s.sayfa}});
    }
    bosluk(12);
    if (bolum_basligi(b, p, "Şubeler", "Şube ekle"))
        eylemler.push_back({Eylem::PencereAc{pencereler::Sube{}}});

    ImGui::BeginChild("defter-yan-subeler", ImGui::GetContentRegionAvail(), false, 0);
    // The counts are matched by position: sayilar.subeler[i] belongs to kopya.gruplar[i], as
    // yan_sayilari fills it. Each pair holds the online count first and then the members, so 3
    // online out of 12 reads "3/12".
    for (std::size_t i = 0; i < kopya.gruplar.size(); ++i) {
        const auto& g = kopya.gruplar[i];
        const auto [cevrimici, uye] = sayilar.subeler[i];
        const std::string sayi = std::to_string(cevrimici) + "/" + std::to_string(uye);
        const std::string kimlik = "sube/" + g.id;
        ImGui::PushID(static_cast<int>(i));
        if (oge(b, p, cevrimici > 0 ? p.cevrimici : p.kapali, g.ad, sayi, sube_sayfasi_mi(a, g.id),
                kimlik)
                .tiklandi)
            eylemler.push_back({Eylem::SayfayaGit{Sayfa::Sube{g.id}}});
        ImGui::PopID();
    }
    // The entry for records without a branch exists only while there are such records.
    if (sayilar.subesiz > 0) {
        const std::string sayi = std::to_string(sayilar.subesiz);
        if (oge(b, p, p.kapali, defter::subesiz, sayi, a.sayfa.mi<Sayfa::Subesiz>(), "subesiz")
                .tiklandi)
            eylemler.push_back({Eylem::SayfayaGit{Sayfa::Subesiz{}}});
    }
    // The notice depends on branches alone, so it can stand below the entry for records without a
    // branch.
    if (kopya.gruplar.empty()) {
        bosluk(6);
        const Parca metin{"Henüz şube yok. CSV'den içe aktarın ya da şube ekleyin.", Aile::Duz, 12,
                          p.soluk};
        sarili_paragraf(b, std::span(&metin, 1), ImGui::GetContentRegionAvail().x);
    }
    ImGui::EndChild();
    ImGui::EndChild();
    ImGui::PopStyleVar();

    // The bottom strip with the small this-computer card.
    ImGui::SetCursorScreenPos({icerik.Min.x, icerik.Max.y - alt_yukseklik});
    ImGui::BeginChild("defter-yan-alt", {icerik.GetWidth(), alt_yukseklik}, false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    bu_bilgisayar_kucuk(p, a, eylemler);
    ImGui::EndChild();
}

// ---- Toolbar and tag row ----

void etiket_satiri(Baglam& b, const Palet& p, std::optional<std::string>& suzgec,
                   const std::vector<std::string>& secenekler, const Defter& kopya) {
    // The choices come from the view's records before the tag and search filters are applied, so
    // picking one chip does not make the others vanish.
    if (secenekler.empty()) return;
    bosluk(10);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {6, 6});
    const float sag = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    if (tema::cip(b, p, "Tümü##cip", !suzgec).tiklandi) suzgec.reset();
    // Tags beyond the limit get no chip; they stay in the records and can still be shown in the
    // rows.
    const std::size_t n = std::min(secenekler.size(), en_fazla_cip);
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& s = secenekler[i];
        const ImU32 nokta = tema::etiket_rengi(etiket_rengi(kopya, s), p.koyu).yazi;
        const std::string etiket = s + "##cip";
        // Wrap onto a new line when this chip would cross the right edge.
        const float genislik = olc(b, Aile::Duz, 12, s).x + 35;
        // Reads the chip drawn last, which is the "Tümü" chip in the first turn, so it must come
        // before the next chip. With the edge at 500 and the last chip ending at 400, a text of 50
        // needs 400 + 6 + 85 = 491 and stays on the line; a text of 70 needs 511. Without SameLine
        // the cursor is already on the next line.
        const float son_sag = ImGui::GetItemRectMax().x;
        if (son_sag + 6 + genislik <= sag) ImGui::SameLine(0, 6);
        const bool secili = suzgec && *suzgec == s;
        if (tema::cip(b, p, etiket, secili, nokta).tiklandi) {
            // A click on the selected chip removes the filter, so it works as a toggle; a click on
            // another chip replaces the filter, as only one tag can be held.
            if (secili)
                suzgec.reset();
            else
                suzgec = s;
        }
    }
    ImGui::PopStyleVar();
}

void arac_cubugu(Arayuz& a, const Palet& p, std::vector<Eylem>& eylemler, const Defter& kopya,
                 const Gorunum& g, const std::vector<std::string>& etiketler) {
    Baglam& b = *a.baglam;
    auto* c = ImGui::GetWindowDrawList();
    const float W = ImGui::GetContentRegionAvail().x;
    const ImVec2 bas = ImGui::GetCursorScreenPos();
    // The 18 is twice the vertical FramePadding of 9 pushed for the field further down; the two
    // must change together or the field is no longer centred in its box.
    const float yukseklik = olc(b, Aile::Duz, 13, "Ag").y + 18;

    // The search box: our own frame with a wide left margin for the
    // magnifier, the text field inside it without a frame of its own.
    constexpr std::string_view ekle = "+ Bilgisayar";
    const ImVec2 ekle_yazi = olc(b, Aile::Kalin, 13, ekle);
    // The 28 is the padding of 14 on each side of the text. As an example for the box width below,
    // take W = 400 and a button of 118: arama_genisligi wants 250, but 400 - 118 - 36 - 16 leaves
    // 230, so the box gets 230. At W = 1000 the wish of 420 fits.
    const ImVec2 ekle_olcu{ekle_yazi.x + 28, 36};
    // The desired width, but never under the right-hand group: on narrow
    // columns W - 150 leaves less room than "+ Bilgisayar" and the menu take.
    const float kutu_w =
        std::min(arama_genisligi(W), std::max(60.0f, W - ekle_olcu.x - 36 - 8 - 8));
    const ImRect kutu_alani(bas, {bas.x + kutu_w, bas.y + std::max(yukseklik, 36.0f)});
    // This has to be the same id that the field gets inside metin_kutusu, hashed in the same
    // window and ID scope. If they differed, odakliydi would stay false, and with it the focus
    // border and the clearing on Escape would be lost.
    const ImGuiID kutu_id = ImGui::GetCurrentWindow()->GetID("##genel-arama");
    // Escape is judged by the focus as it stood before this frame's keys:
    // the field itself gives the focus up on Escape.
    const bool odakliydi = ImGui::GetActiveID() == kutu_id;
    kutu(c, kutu_alani, 9, p.giris_zemin, odakliydi ? tema::carp(p.vurgu, 0.6f) : p.kenar);
    ImGui::SetCursorScreenPos(
        {kutu_alani.Min.x + 22, kutu_alani.Min.y + (kutu_alani.GetHeight() - yukseklik) / 2});
    // The two style values and four colours pushed here are popped by count after the field, so a
    // further push needs a higher count there.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {10, 9});
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, ImGui::ColorConvertU32ToFloat4(p.soluk));
    metin_kutusu(b, "genel-arama", a.arama, kutu_w - 22, "Ad, numara, şube ya da etiket ara");
    ImGui::PopStyleColor(4);
    ImGui::PopStyleVar(2);
    // Records the outer frame, magnifier included, and not just the narrower field that starts 22
    // further right.
    alan_kaydet(b, "genel-arama", kutu_alani);
    tema::simge(c, tema::Simge::Buyutec, p.soluk, kutu_alani.Min.x + 17, kutu_alani.GetCenter().y,
                13);
    // The order matters: an ImGui text field puts back the text it had when it gained focus as
    // Escape is pressed, so the search is cleared only after the field has run.
    if (odakliydi && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false))
        a.arama.clear();

    // Right-hand group, right to left: the menu button, then "+ Bilgisayar".
    const float orta_y = kutu_alani.GetCenter().y;
    // With W = 600 the menu button covers 564 to 600, and the next item ends at 556, a gap of 8
    // before it.
    SagdanSola sira(bas.x + W, orta_y, 8);
    const ImVec2 menu_yeri = sira.yer({36, 36});
    ImGui::SetCursorScreenPos(menu_yeri);
    // The kit's blank button, raised to 36 × 36 through its padding.
    const ImVec2 bosluklar = olc(b, Aile::Duz, 12, "   ");
    // Half of what is missing to 36 goes on each side: blanks 12 wide get a padding of 12 left and
    // right. The lower bound of 0 covers a font whose blanks are already larger.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {std::max(0.0f, (36 - bosluklar.x) / 2),
                                                     std::max(0.0f, (36 - bosluklar.y) / 2)});
    Yanit menu = tema::noktali_dugme(b, p, true, "defter-menu-dugmesi");
    ImGui::PopStyleVar();
    const ImRect menu_alani = son_oge();
    tema::simge(c, tema::Simge::UcNokta, p.ikincil_yazi, menu_alani.GetCenter().x,
                menu_alani.GetCenter().y, 15);
    if (menu.tiklandi) ImGui::OpenPopup("defter-menu");
    // The pivot {1, 0} pins the menu's top-right corner to the button's right edge, 4 below it, so
    // the menu extends to the left. The position is set only as the menu appears.
    ImGui::SetNextWindowPos({menu_alani.Max.x, menu_alani.Max.y + 4}, ImGuiCond_Appearing, {1, 0});
    if (tema::AcilirMenu acilir{"defter-menu", 220}) {
        if (menu_ogesi(b, p, "CSV'den içe aktar…"))
            eylemler.push_back({Eylem::PencereAc{pencereler::CsvIceAktar{}}});
        if (menu_ogesi(b, p, "Etiketler…")) {
            pencereler::Etiketler e;
            e.etiketler = kopya.etiketler;
            eylemler.push_back({Eylem::PencereAc{std::move(e)}});
        }
    }

    const ImVec2 ekle_yeri = sira.yer(ekle_olcu);
    const ImRect ekle_alani(ekle_yeri, {ekle_yeri.x + ekle_olcu.x, ekle_yeri.y + ekle_olcu.y});
    Yanit y = tiklanir(b, ekle_alani, ekle);
    c->AddRectFilled(ekle_alani.Min, ekle_alani.Max, p.koyu ? p.vurgu : p.yazi, 9);
    yazi_ciz(b, c, Aile::Kalin, 13,
             {ekle_alani.Min.x + 14, ekle_alani.GetCenter().y - ekle_yazi.y / 2},
             rgb(255, 255, 255), ekle);
    if (y.uzerinde) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    // The new form receives the branch of the current view. Only the branch page sets sube_id, so
    // the other pages pass an empty optional.
    if (y.tiklandi)
        eylemler.push_back(
            {Eylem::PencereAc{pencereler::KayitFormu{pencereler::KayitForm::yeni(g.sube_id)}}});

    // The two buttons were placed by screen position and left the cursor beside them. It is put
    // back under the search box, and the empty item fixes the line start from which the tag row
    // goes on.
    ImGui::SetCursorScreenPos({bas.x, kutu_alani.Max.y});
    ImGui::Dummy({W, 0});
    etiket_satiri(b, p, a.etiket_suzgeci, etiketler, kopya);
}

// ---- Middle column ----

// The view over the book copy. From a copy that the caller gives up (the
// middle column, the last reader of its records in the frame) the base set
// takes the records over instead of copying them a second time.
template <class D>
std::optional<Gorunum> gorunum_yap(const Arayuz& a, D& kopya) {
    constexpr bool tasi = !std::is_const_v<D>;
    Gorunum g;
    // Picks the records that meet the condition, in the order of the book; the grouping by branch
    // is done later by suz.
    auto al = [&](auto kosul) {
        for (auto& k : kopya.kayitlar)
            if (kosul(k)) {
                if constexpr (tasi)
                    g.kayitlar.push_back(std::move(k));
                else
                    g.kayitlar.push_back(k);
            }
    };
    if (a.sayfa.mi<Sayfa::SikKullanilanlar>()) {
        g.baslik = "Sık kullanılanlar";
        al([&](const Kayit& k) { return a.sik_kullanilanlar.contains(k.id); });
    } else if (a.sayfa.mi<Sayfa::Cevrimici>()) {
        g.baslik = "Çevrimiçi";
        al([&](const Kayit& k) { return cevrimici_mi(a, k); });
    } else if (const auto* s = std::get_if<Sayfa::Sube>(&a.sayfa.deger)) {
        // The branch is looked up first so that a deleted one gives no view at all instead of an
        // empty page. orta answers the missing view by going to all computers.
        const bool var = std::any_of(kopya.gruplar.begin(), kopya.gruplar.end(),
                                     [&](const defter::Grup& gr) { return gr.id == s->id; });
        if (!var) return std::nullopt;
        g.baslik = kopya.grup_adi(s->id);
        // A page that shows a single group needs neither the sorting in suz nor the headers in
        // liste; both hang on this flag.
        g.sube_sirali = false;
        g.sube_id = s->id;
        al([&](const Kayit& k) { return k.grup && *k.grup == s->id; });
    } else if (a.sayfa.mi<Sayfa::Subesiz>()) {
        g.baslik = std::string(defter::subesiz);
        g.sube_sirali = false;
        al([](const Kayit& k) { return !k.grup; });
    } else {
        g.baslik = "Tüm bilgisayarlar";
        if constexpr (tasi)
            g.kayitlar = std::move(kopya.kayitlar);
        else
            g.kayitlar = kopya.kayitlar;
    }
    return g;
}

void sube_menusu(Baglam& b, const Palet& p, std::vector<Eylem>& eylemler, const std::string& id,
                 const std::string& ad) {
    if (menu_ogesi(b, p, "Adını değiştir…"))
        eylemler.push_back({Eylem::PencereAc{pencereler::Sube{ad, id, std::nullopt, false}}});
    if (menu_ogesi(b, p, "Şubeyi sil…"))
        eylemler.push_back({Eylem::PencereAc{pencereler::SilOnayi{true, id, ad}}});
}

void baslik(Arayuz& a, const Palet& p, std::vector<Eylem>& eylemler, const Defter& kopya,
            const Gorunum& g, const std::string& sayi) {
    Baglam& b = *a.baglam;
    auto* c = ImGui::GetWindowDrawList();
    bosluk(14);
    const ImVec2 bas = ImGui::GetCursorScreenPos();
    const float W = ImGui::GetContentRegionAvail().x;
    const ImVec2 bo = olc(b, Aile::Kalin, 21, g.baslik);
    const float H = bo.y;
    const float orta_y = bas.y + H / 2;
    yazi_ciz(b, c, Aile::Kalin, 21, bas, p.yazi, g.baslik);
    ortali_yazi(b, c, Aile::Duz, 12.5f, bas.x + bo.x + 8, orta_y, p.soluk, sayi);
    if (g.sube_id) {
        constexpr std::string_view dugme = "Şubeyi düzenle";
        const ImVec2 o = olc(b, Aile::Duz, 12.5f, dugme);
        ImGui::SetCursorScreenPos({bas.x + W - o.x, orta_y - o.y / 2});
        if (cercevesiz_dugme(b, p.vurgu_yazi, 12.5f, dugme).tiklandi)
            ImGui::OpenPopup("sube-menusu");
        if (tema::AcilirMenu acilir{"sube-menusu", 210}) {
            std::string ad;
            for (const auto& grup : kopya.gruplar)
                if (grup.id == *g.sube_id) {
                    ad = grup.ad;
                    break;
                }
            sube_menusu(b, p, eylemler, *g.sube_id, ad);
        }
    }
    ImGui::SetCursorScreenPos({bas.x, bas.y + H});
    ImGui::Dummy({W, 0});
    bosluk(8);
}

// One visible entry of the list: a branch header or a record row.
struct ListeOgesi {
    // Distance from the top of the list's content, without the scroll offset.
    float y;
    bool baslik;
    // Index into the list's records. For a header it is the first record under it, whose branch
    // supplies the header's name and counts.
    std::size_t i;
};

void satir_menusu(Baglam& b, const Palet& p, std::vector<Eylem>& eylemler, const Kayit& k,
                  bool sik) {
    if (menu_ogesi(b, p, "Bağlan")) eylemler.push_back({Eylem::KaydaBaglan{k.id}});
    if (menu_ogesi(b, p, "Düzenle…"))
        eylemler.push_back(
            {Eylem::PencereAc{pencereler::KayitFormu{pencereler::KayitForm::duzenle(k)}}});
    if (menu_ogesi(b, p, sik_ipucu(sik))) eylemler.push_back({Eylem::SikKullanilan{k.id}});
    if (menu_ogesi(b, p, "Adresi kopyala"))
        eylemler.push_back({Eylem::Kopyala{k.icerik.adres, adres_isareti}});
    tema::menu_ayiraci(p);
    if (menu_ogesi(b, p, "Sil…"))
        eylemler.push_back({Eylem::PencereAc{pencereler::SilOnayi{false, k.id, k.icerik.ad}}});
}

// Paints a row and handles its input. The click areas of the row and the star come first because
// the fill and the star's look depend on their hover state. Each column is clipped on its own, so
// a long text is cut off and does not run into the next column.
void satir_ciz(Arayuz& a, const Palet& p, std::vector<Eylem>& eylemler, const Defter& kopya,
               const Kayit& k, std::optional<bool> durum, const Geometri& g, ImVec2 sol_ust) {
    Baglam& b = *a.baglam;
    auto* c = ImGui::GetWindowDrawList();
    const ImRect satir(sol_ust, {sol_ust.x + g.W, sol_ust.y + satir_yuksekligi});
    const float x = satir.Min.x;
    const float cy = satir.GetCenter().y;
    // The flag makes the row count as hovered only if the previous frame's hovered item was the
    // row itself or none. Without it the row, submitted first, would keep the pointer and the star
    // could not be reached.
    Yanit r = tiklanir(b, satir, "satir/" + k.id, ImGuiButtonFlags_AllowItemOverlap);
    // Acts on the last submitted item, so it has to stay between the row and the star.
    ImGui::SetItemAllowOverlap();
    // The star lies on top of its row: submitted after it, it takes the
    // pointer from the row.
    const ImRect yildiz({x + g.W - 33, cy - 13}, {x + g.W - 7, cy + 13});
    Yanit y = tiklanir(b, yildiz, "yildiz/" + k.id);
    const bool sik = a.sik_kullanilanlar.contains(k.id);
    const bool secili = a.secili && *a.secili == k.id;

    c->PushClipRect(satir.Min, satir.Max, true);
    // Selection outranks hover. A row with neither fill gets a thin line along its top edge to
    // part it from the entry above.
    if (secili)
        c->AddRectFilled(satir.Min, satir.Max, p.vurgu_zemin, 10);
    else if (r.uzerinde)
        c->AddRectFilled(satir.Min, satir.Max, p.yuzey_uzeri, 10);
    else
        c->AddRectFilled({x + 4, satir.Min.y}, {x + g.W - 4, satir.Min.y + 1}, p.ayirici);
    // Presence has three states: unknown is a hollow ring, online and offline are filled dots in
    // different colours.
    if (!durum)
        c->AddCircle({x + 18, cy}, 3.5f, p.kapali, 16, 1.2f);
    else
        c->AddCircleFilled({x + 18, cy}, 4, *durum ? p.cevrimici : p.kapali, 16);

    c->PushClipRect({x + 34, satir.Min.y}, {x + g.L - 14, satir.Max.y}, true);
    // Only a record known to be offline is dimmed; an unknown presence keeps the normal text
    // colour.
    ortali_yazi(b, c, Aile::Kalin, 13.5f, x + 34, cy - 9,
                durum == std::optional<bool>(false) ? p.ikincil_yazi : p.yazi, k.icerik.ad);
    c->PopClipRect();
    ortali_yazi(b, c, Aile::Duz, 12, x + 34, cy + 10, p.soluk, tur_adi(k));

    // The address may run up to the tag column if there is one and up to the right-hand column
    // otherwise, 10 short of either.
    c->PushClipRect({x + g.L, satir.Min.y}, {x + (g.etiketler ? g.T : g.R) - 10, satir.Max.y},
                    true);
    ortali_yazi(b, c, Aile::Mono, 12.5f, x + g.L, cy, p.ikincil_yazi, adres_metni(k));
    c->PopClipRect();
    if (g.etiketler && !k.icerik.etiketler.empty()) {
        c->PushClipRect({x + g.T, satir.Min.y}, {x + g.R - 10, satir.Max.y}, true);
        float ex = x + g.T;
        // etiket_ciz returns how far the chip reached, which moves the next one on with a gap of
        // 5; chips past the column's end are cut by the clip rectangle.
        for (const auto& e : k.icerik.etiketler)
            ex += tema::etiket_ciz(b, c, p, e, etiket_rengi(kopya, e), ex, cy) + 5;
        c->PopClipRect();
    }
    if (g.genis)
        if (auto son = son_baglanti(a.son_baglantilar, k))
            ortali_yazi(b, c, Aile::Duz, 12, x + g.R, cy, p.soluk, ne_zaman(*son));
    yildiz_ciz(c, p, sik, secili || r.uzerinde || y.uzerinde, y.uzerinde, yildiz.GetCenter(), 15);
    c->PopClipRect();

    if (y.uzerinde) ImGui::SetTooltip("%s", sik_ipucu(sik));
    if (y.tiklandi) eylemler.push_back({Eylem::SikKullanilan{k.id}});
    if (r.tiklandi) a.secili = k.id;
    // The first click of the pair has already selected the row. The test uses the row's own hover,
    // so the area taken by the star is left out.
    if (r.uzerinde && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
        eylemler.push_back({Eylem::KaydaBaglan{k.id}});
    // The record's id is part of the popup's name, so each row opens its own menu.
    const std::string menu = "satir-menusu/" + k.id;
    // Opened on the release, as ImGui's context menus are: the press itself
    // closes the pop-ups over the window under the pointer at the end of its
    // frame, a menu opened by it among them.
    if (r.uzerinde && ImGui::IsMouseReleased(ImGuiMouseButton_Right))
        ImGui::OpenPopup(menu.c_str());
    if (tema::AcilirMenu acilir{menu.c_str(), 200}) satir_menusu(b, p, eylemler, k, sik);
}

void sube_basligi(Arayuz& a, const Palet& p, std::string_view ad, std::size_t sayi,
                  std::size_t cevrimici, const Geometri& g, ImVec2 sol_ust) {
    Baglam& b = *a.baglam;
    auto* c = ImGui::GetWindowDrawList();
    // The gap lies above the band: the centre is 10 + 16 = 26 below the entry's top, and the clip
    // rectangle ends at 42, the height liste adds for a header.
    const float cy = sol_ust.y + baslik_boslugu + baslik_yuksekligi / 2;
    c->PushClipRect(sol_ust, {sol_ust.x + g.W, cy + baslik_yuksekligi / 2}, true);
    const ImVec2 o = ortali_yazi(b, c, Aile::Kalin, 14.5f, sol_ust.x + 4, cy, p.yazi, ad);
    const std::string satir =
        std::to_string(sayi) + " bilgisayar · " + std::to_string(cevrimici) + " çevrimiçi";
    ortali_yazi(b, c, Aile::Duz, 12, sol_ust.x + 16 + o.x, cy + 1, p.soluk, satir);
    c->PopClipRect();
}

// The keys of the list: arrows move the selection, Enter connects.
void klavye(Arayuz& a, std::vector<Eylem>& eylemler, const std::vector<Kayit>& kayitlar) {
    // The list must not be empty, since n - 1 and the first element are used; liste returns before
    // this call when it is. With three records, Down on the last one gives min(3, 2) = 2 and stays
    // there, and Up on the first stays at 0. If the selection is not in the list, either arrow
    // goes to the first record.
    const std::size_t n = kayitlar.size();
    std::optional<std::size_t> konum;
    if (a.secili)
        for (std::size_t i = 0; i < n; ++i)
            if (kayitlar[i].id == *a.secili) {
                konum = i;
                break;
            }
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_DownArrow), true))
        a.secili = kayitlar[konum ? std::min(*konum + 1, n - 1) : 0].id;
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_UpArrow), true))
        a.secili = kayitlar[konum && *konum > 0 ? *konum - 1 : 0].id;
    const bool enter = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), true) ||
                       ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), true);
    if (enter && a.secili) eylemler.push_back({Eylem::KaydaBaglan{*a.secili}});
}

void liste(Arayuz& a, const Palet& p, std::vector<Eylem>& eylemler, const Defter& kopya,
           const std::vector<Kayit>& kayitlar, const std::vector<std::optional<bool>>& durumlar,
           bool basliklar, bool klavye_serbest) {
    Baglam& b = *a.baglam;
    if (kayitlar.empty()) {
        bosluk(30);
        ortali_satir(
            b, Aile::Duz, 13.5f, p.soluk,
            bos_mu(a.arama) ? "Bu görünümde bilgisayar yok." : "Aramayla eşleşen bilgisayar yok.");
        return;
    }
    // Keys are left alone while a widget held the keyboard or a dialog is open. This runs before
    // the rows are drawn, so the moved selection is highlighted in the same frame, while the
    // detail pane, drawn earlier, follows in the next.
    if (klavye_serbest && !a.pencere) klavye(a, eylemler, kayitlar);
    const bool listede = a.secili && std::any_of(kayitlar.begin(), kayitlar.end(),
                                                 [&](const Kayit& k) { return k.id == *a.secili; });
    // A filter or page change can drop the selected record from the list; the first one then takes
    // its place, so a non-empty list has a selected row from here on.
    if (!listede) a.secili = kayitlar.front().id;

    // The headers' counts per branch in one pass: (records, online).
    using Sayi = std::pair<std::size_t, std::size_t>;
    // The keys are views into the records' branch ids, so the records must stay unchanged while
    // the map is in use.
    std::unordered_map<std::string_view, Sayi> sube_sayilari;
    Sayi subesiz_sayisi{0, 0};
    auto sayi = [&](const Kayit& k) -> Sayi& {
        return k.grup ? sube_sayilari[*k.grup] : subesiz_sayisi;
    };
    // durumlar runs parallel to kayitlar, and an unknown presence is not counted as online.
    if (basliklar)
        for (std::size_t i = 0; i < kayitlar.size(); ++i) {
            Sayi& s = sayi(kayitlar[i]);
            ++s.first;
            if (durumlar[i].value_or(false)) ++s.second;
        }
    std::vector<ListeOgesi> ogeler;
    ogeler.reserve(kayitlar.size() + 8);
    float y = 0;
    for (std::size_t i = 0; i < kayitlar.size(); ++i) {
        // A header is set wherever the branch changes from one record to the next, which relies on
        // suz having grouped them. Branches with two records and one record give a header at 0,
        // rows at 42 and 96, a header at 150 and a row at 192, with a total height of 246.
        if (basliklar && (i == 0 || kayitlar[i].grup != kayitlar[i - 1].grup)) {
            ogeler.push_back({y, true, i});
            y += baslik_boslugu + baslik_yuksekligi;
        }
        ogeler.push_back({y, false, i});
        y += satir_yuksekligi;
    }

    const ImVec2 bos = ImGui::GetContentRegionAvail();
    ImGui::BeginChild("defter-liste", {bos.x, std::max(1.0f, bos.y - ipucu_yeri)}, false,
                      ImGuiWindowFlags_NoSavedSettings);
    // Measured inside the child, so that a vertical scroll bar's width is already taken off.
    const Geometri g = Geometri::hesapla(ImGui::GetContentRegionAvail().x);
    // The cursor position already contains the scroll offset, so adding an entry's y gives its
    // place on the screen directly.
    const ImVec2 koken = ImGui::GetCursorScreenPos();
    // Only the entries that meet the visible part are drawn.
    const float ust = ImGui::GetScrollY();
    const float alt = ust + ImGui::GetWindowHeight();
    // Finds the first entry that starts below the upper edge; the one before it is the entry that
    // the edge cuts through. With entries at 0, 42, 96 and 150 and a scroll of 100, the search
    // stops at 150 and the step back gives 96, which reaches to 150.
    auto ilk = std::upper_bound(ogeler.begin(), ogeler.end(), ust,
                                [](float v, const ListeOgesi& o) { return v < o.y; });
    if (ilk != ogeler.begin()) --ilk;
    for (auto it = ilk; it != ogeler.end() && it->y < alt; ++it) {
        const Kayit& k = kayitlar[it->i];
        const ImVec2 yer{koken.x, koken.y + it->y};
        if (it->baslik) {
            const Sayi& s = sayi(k);
            sube_basligi(a, p, kopya.grup_adi(k.grup), s.first, s.second, g, yer);
        } else {
            satir_ciz(a, p, eylemler, kopya, k, durumlar[it->i], g, yer);
        }
    }
    // An empty item as high as all entries together gives the child its full scroll range,
    // although most rows of a long list were not submitted.
    ImGui::SetCursorScreenPos(koken);
    ImGui::Dummy({g.W, y});
    ImGui::EndChild();
    bosluk(6);
    etiket(b, Aile::Duz, 11.5f, p.soluk,
           "Çift tık ya da Enter: bağlan · ↑↓: seç · sağ tık: düzenle, sil");
}

void orta(Arayuz& a, const Palet& p, std::vector<Eylem>& eylemler, const Defter& kopya,
          const Onbellek& o, bool klavye_serbest) {
    if (!o.gorunum) {
        // The branch is gone: back to all computers from the next frame on.
        eylemler.push_back({Eylem::SayfayaGit{Sayfa::Tumu{}}});
        return;
    }
    // With no vertical spacing the gaps in this column come from the bosluk calls alone. The early
    // return above stands before this push, which keeps the style stack balanced.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {8, 0});
    arac_cubugu(a, p, eylemler, kopya, *o.gorunum, o.etiketler);
    baslik(a, p, eylemler, kopya, *o.gorunum, sayi_satiri(a, o.liste.size(), o.cevrimici));
    liste(a, p, eylemler, kopya, o.liste, o.durumlar, o.gorunum->sube_sirali, klavye_serbest);
    ImGui::PopStyleVar();
}

// ---- Detail pane ----

void alan_satiri(Baglam& b, const Palet& p, std::string_view etiket_, Aile aile,
                 std::string_view deger) {
    // Label and value are only painted, so the Dummy reserves the row of 20. The value column
    // starts at 96, the same offset that detay uses for its tag strip.
    auto* c = ImGui::GetWindowDrawList();
    const ImVec2 bas = ImGui::GetCursorScreenPos();
    const float cy = bas.y + 10;
    ortali_yazi(b, c, Aile::Duz, 12.5f, bas.x, cy, p.soluk, etiket_);
    ortali_yazi(b, c, aile, 13, bas.x + 96, cy, p.yazi, deger);
    ImGui::Dummy({ImGui::GetContentRegionAvail().x, 20});
}

void detay_bos(Baglam& b, const Palet& p) {
    bosluk(40);
    ortali_satir(b, Aile::Duz, 14, p.ikincil_yazi, "Bir bilgisayar seçin");
    ortali_satir(b, Aile::Duz, 12.5f, p.soluk, "Ayrıntılar ve bağlantı burada görünür.");
}

void not_kutusu(Baglam& b, const Palet& p, std::string_view not_) {
    auto* c = ImGui::GetWindowDrawList();
    const float w = ImGui::GetContentRegionAvail().x;
    const ImVec2 bas = ImGui::GetCursorScreenPos();
    // The box lies behind the text, but its height is known only once the text has wrapped. The
    // text therefore goes into channel 1, the box later into channel 0, and the merge puts channel
    // 0 underneath. ImGui does not support nested splits, so nothing in between may split this
    // draw list again.
    c->ChannelsSplit(2);
    c->ChannelsSetCurrent(1);
    ImGui::SetCursorScreenPos({bas.x + 12, bas.y + 12});
    // The group turns heading and paragraph into one item, whose lower edge gives the end of the
    // text for the box.
    ImGui::BeginGroup();
    etiket(b, Aile::Duz, 10.5f, p.koyu ? p.uyari : rgb(146, 96, 10), "NOT");
    const Parca metin{not_, Aile::Duz, 12.5f, p.ikincil_yazi};
    sarili_paragraf(b, std::span(&metin, 1), std::max(1.0f, w - 24));
    ImGui::EndGroup();
    const float alt = ImGui::GetItemRectMax().y + 12;
    c->ChannelsSetCurrent(0);
    kutu(c, ImRect(bas, {bas.x + w, alt}), 10, p.koyu ? rgb(42, 35, 16) : rgb(255, 248, 230),
         p.koyu ? rgb(74, 61, 20) : rgb(245, 226, 168));
    c->ChannelsMerge();
    ImGui::SetCursorScreenPos({bas.x, alt});
    ImGui::Dummy({w, 0});
}

void detay(const Palet& p, Arayuz& a, const Defter& kopya, std::vector<Eylem>& eylemler) {
    Baglam& b = *a.baglam;
    // Searches the whole book and not the filtered list; with nothing selected, or an id that the
    // book no longer has, the pane shows its empty state.
    const Kayit* bulunan = nullptr;
    if (a.secili)
        for (const auto& k : kopya.kayitlar)
            if (k.id == *a.secili) {
                bulunan = &k;
                break;
            }
    if (!bulunan) {
        detay_bos(b, p);
        return;
    }
    const Kayit k = *bulunan;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {8, 6});
    ImGui::BeginChild("defter-detay-kaydir", ImGui::GetContentRegionAvail(), false,
                      ImGuiWindowFlags_NoSavedSettings);
    auto* c = ImGui::GetWindowDrawList();
    const float w = ImGui::GetContentRegionAvail().x;
    const std::optional<bool> durum = a.durum(k.icerik);
    const bool cevrimici = durum.value_or(false);

    // Status row.
    {
        std::string_view metin;
        ImU32 renk = p.kapali;
        // RDP and SSH records show their kind in place of a presence. The colour set at the start
        // remains for the unknown and offline cases.
        if (k.icerik.tur == Tur::Rdp) {
            metin = "Uzak Masaüstü (RDP)";
            renk = p.vurgu;
        } else if (k.icerik.tur == Tur::Ssh) {
            metin = "SSH";
            renk = p.vurgu;
        } else if (!durum) {
            metin = "Durum bilinmiyor";
        } else if (*durum) {
            metin = "Çevrimiçi";
            renk = p.cevrimici;
        } else {
            metin = "Kapalı";
        }
        const ImVec2 bas = ImGui::GetCursorScreenPos();
        const float cy = bas.y + 15;
        c->AddCircleFilled({bas.x + 4, cy}, 3.5f, renk, 16);
        ortali_yazi(b, c, Aile::Duz, 12.5f, bas.x + 16, cy, cevrimici ? p.cevrimici_yazi : p.soluk,
                    metin);
        const ImRect yildiz({bas.x + w - 30, bas.y}, {bas.x + w, bas.y + 30});
        Yanit y = tiklanir(b, yildiz, "detay-yildiz");
        const bool sik = a.sik_kullanilanlar.contains(k.id);
        if (y.uzerinde) {
            c->AddRectFilled(yildiz.Min, yildiz.Max, p.ikincil_zemin, 8);
            ImGui::SetTooltip("%s", sik_ipucu(sik));
        }
        // Unlike in the rows, the outline is painted without hover too, so the star can be found
        // here at all times.
        if (sik)
            tema::simge(c, tema::Simge::DoluYildiz, p.uyari, yildiz.GetCenter().x,
                        yildiz.GetCenter().y, 16);
        else
            tema::simge(c, tema::Simge::BosYildiz, y.uzerinde ? p.uyari : p.soluk,
                        yildiz.GetCenter().x, yildiz.GetCenter().y, 16);
        if (y.tiklandi) eylemler.push_back({Eylem::SikKullanilan{k.id}});
        ImGui::Dummy({w, 30});
    }
    etiket(b, Aile::Kalin, 21, p.yazi, k.icerik.ad);
    etiket(b, Aile::Duz, 12.5f, p.soluk, kopya.grup_adi(k.grup) + " · " + tur_adi(k));

    // The connect button.
    bosluk(10);
    {
        const ImVec2 bas = ImGui::GetCursorScreenPos();
        const ImRect alan(bas, {bas.x + w, bas.y + 44});
        // Takes the space in the layout, since tiklanir only registers the area. The button's text
        // is painted over the fill afterwards.
        ImGui::ItemSize(alan);
        Yanit y = tiklanir(b, alan, "detay-baglan");
        c->AddRectFilled(alan.Min, alan.Max, y.uzerinde ? tema::carp(p.vurgu, 0.9f) : p.vurgu, 11);
        constexpr std::string_view metin = "Bağlan   ↵";
        const ImVec2 o = olc(b, Aile::Kalin, 15, metin);
        yazi_ciz(b, c, Aile::Kalin, 15,
                 {alan.GetCenter().x - o.x / 2, alan.GetCenter().y - o.y / 2}, rgb(255, 255, 255),
                 metin);
        if (y.uzerinde) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        if (y.tiklandi) eylemler.push_back({Eylem::KaydaBaglan{k.id}});
    }
    {
        // Two equal buttons with a gap of 8 fill the width: at 300 each gets 146.
        const ImVec2 olcu{(w - 8) / 2, 36};
        if (tema::ikinci_dugme(b, p, "Düzenle##detay", olcu).tiklandi)
            eylemler.push_back(
                {Eylem::PencereAc{pencereler::KayitFormu{pencereler::KayitForm::duzenle(k)}}});
        ImGui::SameLine(0, 8);
        // ImGui builds the id only from "###" onwards, so the button remains the same one while
        // its label changes to "Kopyalandı" and back.
        const bool kopyalandi = kopyalandi_mi(a, adres_isareti, b.simdi());
        if (tema::ikinci_dugme(
                b, p, kopyalandi ? "Kopyalandı###detay-kopyala" : "Adresi kopyala###detay-kopyala",
                olcu)
                .tiklandi)
            eylemler.push_back({Eylem::Kopyala{k.icerik.adres, adres_isareti}});
    }

    // Fields.
    bosluk(12);
    alan_satiri(b, p, "Adres", Aile::Mono, k.icerik.adres);
    // Here a stored port is shown even if it is the usual one, whereas adres_metni leaves the
    // usual ones out of the rows.
    if (k.icerik.tur != Tur::Quorvel && k.icerik.port)
        alan_satiri(b, p, "Port", Aile::Mono, std::to_string(*k.icerik.port));
    if (k.icerik.kullanici) alan_satiri(b, p, "Kullanıcı", Aile::Duz, *k.icerik.kullanici);
    // Only whether a password is stored is shown, not its text.
    if (k.icerik.tur == Tur::Quorvel)
        alan_satiri(b, p, "Kalıcı şifre", Aile::Duz,
                    k.icerik.sifre ? "Kasada kayıtlı · sorulmaz" : "Yok · bağlanırken sorulur");
    if (!k.icerik.etiketler.empty()) {
        const ImVec2 bas = ImGui::GetCursorScreenPos();
        const float cy = bas.y + 10;
        ortali_yazi(b, c, Aile::Duz, 12.5f, bas.x, cy, p.soluk, "Etiketler");
        const ImRect serit({bas.x + 96, bas.y - 1}, {bas.x + w, bas.y + 21});
        c->PushClipRect(serit.Min, serit.Max, true);
        float x = serit.Min.x;
        for (const auto& e : k.icerik.etiketler)
            x += tema::etiket_ciz(b, c, p, e, etiket_rengi(kopya, e), x, cy) + 5;
        c->PopClipRect();
        ImGui::Dummy({w, 22});
    }

    // Recent connections.
    bosluk(12);
    etiket(b, Aile::Duz, 10.5f, p.soluk, "SON BAĞLANTILAR");
    // The pointers lead into a.son_baglantilar, which must not change while they are in use. At
    // most the first four are listed, in the order they are stored.
    const auto sonlar = son_baglantilari(a.son_baglantilar, k);
    if (sonlar.empty())
        etiket(b, Aile::Duz, 12.5f, p.soluk, "Bu bilgisayardan henüz bağlanılmadı.");
    for (std::size_t i = 0; i < sonlar.size() && i < 4; ++i)
        etiket(b, Aile::Duz, 12.5f, p.ikincil_yazi, ne_zaman(sonlar[i]->zaman));

    if (k.icerik.not_ && !bos_mu(*k.icerik.not_)) {
        bosluk(12);
        not_kutusu(b, p, *k.icerik.not_);
    }
    ImGui::EndChild();
    ImGui::PopStyleVar();
}

}  // namespace

// ---- Rules ----

bool cevrimici_mi(const Arayuz& a, const Kayit& k) {
    // An unknown presence counts as not online, for the counts as well as for the page that lists
    // online records.
    return a.durum(k.icerik).value_or(false);
}

std::optional<Gorunum> gorunum(const Arayuz& a, const Defter& kopya) {
    // The parameter is const, so the template copies the chosen records and the book stays whole.
    return gorunum_yap(a, kopya);
}

std::vector<Kayit> gorunum_kayitlari(const Arayuz& a, const Defter& kopya) {
    auto g = gorunum(a, kopya);
    // A deleted branch gives the same empty list as a view without records; a caller that must
    // tell them apart has to use gorunum.
    return g ? std::move(g->kayitlar) : std::vector<Kayit>{};
}

YanSayilari yan_sayilari(const Arayuz& a, const Defter& kopya) {
    YanSayilari s;
    s.tumu = kopya.kayitlar.size();
    s.subeler.assign(kopya.gruplar.size(), {0, 0});
    // Maps each branch id to its position, so that every record is counted in a single pass. The
    // keys are views into the book's strings, and if an id occurs twice the first position is
    // kept.
    std::unordered_map<std::string_view, std::size_t> sira;
    for (std::size_t i = 0; i < kopya.gruplar.size(); ++i) sira.emplace(kopya.gruplar[i].id, i);
    for (const auto& k : kopya.kayitlar) {
        const bool cevrimici = cevrimici_mi(a, k);
        if (a.sik_kullanilanlar.contains(k.id)) ++s.sik;
        if (cevrimici) ++s.cevrimici;
        if (!k.grup) {
            ++s.subesiz;
            continue;
        }
        // A record whose branch id is not in the book is still part of the overall, favourite and
        // online counts, but of no branch and not of the branchless count.
        if (auto it = sira.find(*k.grup); it != sira.end()) {
            ++s.subeler[it->second].second;
            if (cevrimici) ++s.subeler[it->second].first;
        }
    }
    return s;
}

std::string bolum_metni(std::string_view baslik) {
    std::string s;
    s.reserve(baslik.size() + 4);
    // The root locale would turn "i" into "I", while Turkish needs the dotted "İ", so it is
    // replaced before the conversion: "Çevrimiçi" becomes "ÇEVRİMİÇİ". Comparing single bytes
    // works because no byte of a multi-byte UTF-8 character equals an ASCII letter.
    for (char c : baslik) {
        if (c == 'i')
            s += "İ";
        else
            s += c;
    }
    auto u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    u.toUpper(icu::Locale::getRoot());
    std::string cikti;
    u.toUTF8String(cikti);
    return cikti;
}

std::vector<std::string> etiket_secenekleri(const std::vector<Kayit>& kayitlar) {
    // Works on views and copies the texts only on return. Sorting brings equal tags together for
    // unique and orders them by bytes: "pos", "Ofis", "pos" gives "Ofis", "pos". Tags that differ
    // in case stay separate.
    std::vector<std::string_view> g;
    for (const auto& k : kayitlar)
        g.insert(g.end(), k.icerik.etiketler.begin(), k.icerik.etiketler.end());
    std::sort(g.begin(), g.end());
    g.erase(std::unique(g.begin(), g.end()), g.end());
    return {g.begin(), g.end()};
}

defter::Renk etiket_rengi(const Defter& kopya, std::string_view ad) {
    // The first matching entry wins; a tag that the book does not define gets grey.
    for (const auto& e : kopya.etiketler)
        if (defter::ascii_esit_mi(e.ad, ad)) return e.renk;
    return defter::Renk::Gri;
}

// Narrows the base set by tag and then by search, and groups what is left by branch if asked. It
// takes the records by value, so a caller can move them in and have them moved on into the result.
std::vector<Kayit> suz(const Arayuz& a, const Defter& kopya, std::vector<Kayit> taban,
                       bool sube_sirali) {
    if (a.etiket_suzgeci) {
        const std::string& e = *a.etiket_suzgeci;
        std::erase_if(taban, [&](const Kayit& k) {
            return std::find(k.icerik.etiketler.begin(), k.icerik.etiketler.end(), e) ==
                   k.icerik.etiketler.end();
        });
    }
    if (!bos_mu(a.arama))
        std::erase_if(taban, [&](const Kayit& k) {
            // The branch name is handed over separately because the record itself holds only the
            // branch's id.
            return !gorunumler::eslesir(a.arama, k, kopya.grup_adi(k.grup));
        });
    if (!sube_sirali) return taban;
    std::unordered_map<std::string_view, std::size_t> sira;
    for (std::size_t i = 0; i < kopya.gruplar.size(); ++i) sira.emplace(kopya.gruplar[i].id, i);
    std::vector<std::pair<std::size_t, std::size_t>> anahtarlar(taban.size());
    for (std::size_t i = 0; i < taban.size(); ++i) {
        // Records without a branch, or with an id the book does not have, get the largest key and
        // so land after all branches.
        std::size_t anahtar = SIZE_MAX;
        if (taban[i].grup)
            if (auto it = sira.find(*taban[i].grup); it != sira.end()) anahtar = it->second;
        anahtarlar[i] = {anahtar, i};
    }
    // Sorts small pairs of key and index, so each record is moved just once afterwards. Being
    // stable, it keeps the book's order within a branch: with branches A and B, the records B1, N
    // (no branch), A1, B2 get the keys 1, max, 0, 1 and come out as A1, B1, B2, N.
    std::stable_sort(anahtarlar.begin(), anahtarlar.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<Kayit> sirali;
    sirali.reserve(taban.size());
    for (const auto& [anahtar, i] : anahtarlar) sirali.push_back(std::move(taban[i]));
    return sirali;
}

std::string sayi_satiri(const Arayuz& a, std::size_t adet, std::size_t cevrimici) {
    const std::string_view aranan = defter::bosluk_kirp(a.arama);
    // During a search the line names the trimmed search text and the number of hits, and the
    // online count is left out. A search of blanks alone counts as none.
    if (!aranan.empty())
        return "\"" + std::string(aranan) + "\" için " + std::to_string(adet) + " sonuç";
    return std::to_string(adet) + " bilgisayar · " + std::to_string(cevrimici) + " çevrimiçi";
}

std::string sayi_satiri(const Arayuz& a, const std::vector<Kayit>& liste) {
    // Counts the online records itself, for callers that hold only a list; orta passes the cached
    // number to the other overload.
    const auto cevrimici = std::count_if(liste.begin(), liste.end(),
                                         [&](const Kayit& k) { return cevrimici_mi(a, k); });
    return sayi_satiri(a, liste.size(), static_cast<std::size_t>(cevrimici));
}

// Gathers what the cached results depend on; a new input to the views or counts must be added
// here, or the page goes on showing old results. Book, presence and network data enter by version,
// address and sizes, not by content, so a change in place that leaves all of these equal needs a
// new defter_surumu to be noticed. The book must be loaded.
Onbellek::Anahtar Onbellek::anahtar(const Arayuz& a) {
    const Defter& d = *a.defter;
    return {a.defter_surumu,
            d.kayitlar.data(),
            d.kayitlar.size(),
            d.gruplar.size(),
            d.etiketler.size(),
            a.durumlar.size(),
            a.yerel_ag.size(),
            a.sayfa,
            a.arama,
            a.etiket_suzgeci,
            a.sik_kullanilanlar};
}

// Returns the stored results while the key is unchanged and rebuilds them all otherwise. The
// reference points into the object held by a.defter_onbellegi, so it should not be kept across a
// later call that may replace it.
const Onbellek& onbellek(Arayuz& a) {
    auto& o = a.defter_onbellegi;
    Onbellek::Anahtar anahtar = Onbellek::anahtar(a);
    if (o && o->anahtar_ == anahtar) return *o;
    auto yeni = std::make_shared<Onbellek>();
    yeni->anahtar_ = std::move(anahtar);
    const Defter& kopya = *a.defter;
    yeni->yan = yan_sayilari(a, kopya);
    // If the page's branch is gone, gorunum and the list stay empty, but the side bar counts are
    // already filled and can be drawn.
    if (auto g = gorunum(a, kopya)) {
        // Has to run before the next line, which moves the records away.
        yeni->etiketler = etiket_secenekleri(g->kayitlar);
        yeni->liste = suz(a, kopya, std::move(g->kayitlar), g->sube_sirali);
        // The view is kept for its title, branch id and sort flag only; the records now live in
        // liste.
        g->kayitlar.clear();
        yeni->gorunum = std::move(*g);
        // Presence once per listed record, for the count line and the rows.
        yeni->durumlar.resize(yeni->liste.size());
        for (std::size_t i = 0; i < yeni->liste.size(); ++i) {
            yeni->durumlar[i] = a.durum(yeni->liste[i].icerik);
            if (yeni->durumlar[i].value_or(false)) ++yeni->cevrimici;
        }
    }
    o = std::move(yeni);
    return *o;
}

// Column offsets from a row's left edge. W = 900 gives L = 306, T = 456 and R = 754, with tags and
// the last-connection column. W = 500 gives L = 190, T = 340 and R = 460, which leaves 120 for
// tags. At W = 400 only 20 would be left between T and R, so the tags are dropped.
Geometri Geometri::hesapla(float W) {
    Geometri g;
    g.W = W;
    g.genis = W > 760;
    g.L = std::min(330.0f, std::max(190.0f, 0.34f * W));
    g.T = g.L + 150;
    g.R = g.genis ? W - 146 : W - 40;
    g.etiketler = g.R - g.T > 70;
    return g;
}

float arama_genisligi(float W) {
    // Leaves 150 beside the box within the limits of 220 and 420: 300 gives 220, 500 gives 350 and
    // 800 gives 420. arac_cubugu may reduce the result further.
    return std::min(420.0f, std::max(220.0f, W - 150));
}

std::string tur_adi(const Kayit& k) {
    switch (k.icerik.tur) {
        case Tur::Quorvel:
            return "Movra Zoredez";
        case Tur::Rdp:
            return k.icerik.kullanici ? "Uzak Masaüstü · " + *k.icerik.kullanici
                                      : std::string("Uzak Masaüstü");
        case Tur::Ssh:
            return "SSH";
    }
    // Reached only by a value that has no case above; it gives an empty text.
    return {};
}

std::string adres_metni(const Kayit& k) {
    const auto& i = k.icerik;
    // The port is added only where it differs from the protocol's default: an RDP record "pc-1"
    // with port 3390 reads "pc-1:3390", with 3389 just "pc-1". For Tur::Quorvel a stored port is
    // not shown.
    if (i.port && ((i.tur == Tur::Rdp && *i.port != 3389) || (i.tur == Tur::Ssh && *i.port != 22)))
        return i.adres + ":" + std::to_string(*i.port);
    return i.adres;
}

std::vector<const SonBaglanti*> son_baglantilari(const std::vector<SonBaglanti>& sonlar,
                                                 const Kayit& k) {
    std::vector<const SonBaglanti*> s;
    for (const auto& son : sonlar)
        if (son.hedef == k.icerik.adres && son.tur == k.icerik.tur) s.push_back(&son);
    return s;
}

std::optional<uint64_t> son_baglanti(const std::vector<SonBaglanti>& sonlar, const Kayit& k) {
    // Takes the largest time and so does not depend on the order of the list. The result stays
    // empty if no connection matches, and the row then shows no time.
    std::optional<uint64_t> en_son;
    for (const auto& son : sonlar)
        if (son.hedef == k.icerik.adres && son.tur == k.icerik.tur)
            en_son = std::max(en_son.value_or(0), son.zaman);
    return en_son;
}

bool kopyalandi_mi(const Arayuz& a, std::string_view isaret, Saat::time_point simdi) {
    if (!a.kopya_isareti || *a.kopya_isareti != isaret) return false;
    // The label lasts 1.5 seconds from the copy: after 1400 ms the answer is still true, at
    // exactly 1500 ms it is false.
    const auto gecen = simdi - a.kopya_zamani;
    return gecen < std::chrono::milliseconds(1500);
}

// ---- Drawing ----

bool bolum_basligi(Baglam& b, const Palet& p, std::string_view baslik,
                   std::optional<std::string_view> ipucu) {
    auto* c = ImGui::GetWindowDrawList();
    const ImVec2 bas = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    const ImRect serit(bas, {bas.x + w, bas.y + 26});
    // ItemSize reserves the strip and ItemAdd with id 0 registers it without making it clickable.
    // The plus button lies inside the strip and therefore takes no space of its own.
    ImGui::ItemSize(serit);
    ImGui::ItemAdd(serit, 0);
    const float cy = serit.GetCenter().y;
    ortali_yazi(b, c, Aile::Duz, 10.5f, bas.x + 10, cy, p.soluk, bolum_metni(baslik));
    if (!ipucu) return false;
    const ImVec2 merkez{serit.Max.x - 14, cy};
    const ImRect dugme({merkez.x - 11, merkez.y - 11}, {merkez.x + 11, merkez.y + 11});
    const std::string kimlik = "bolum-ekle/" + std::string(baslik);
    Yanit y = tiklanir(b, dugme, kimlik);
    ImU32 renk = p.soluk;
    if (y.uzerinde) {
        c->AddRectFilled(dugme.Min, dugme.Max, p.ikincil_zemin, 6);
        renk = p.yazi;
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        // The length is passed along because the view need not end in a null character.
        ImGui::SetTooltip("%.*s", static_cast<int>(ipucu->size()), ipucu->data());
    }
    c->AddLine({merkez.x - 5, merkez.y}, {merkez.x + 5, merkez.y}, renk, 1.6f);
    c->AddLine({merkez.x, merkez.y - 5}, {merkez.x, merkez.y + 5}, renk, 1.6f);
    return y.tiklandi;
}

Yanit oge(Baglam& b, const Palet& p, std::optional<ImU32> nokta, std::string_view metin,
          std::string_view sayi, bool secili, std::string_view kimlik) {
    auto* c = ImGui::GetWindowDrawList();
    const ImVec2 bas = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    const ImRect alan(bas, {bas.x + w, bas.y + oge_yuksekligi});
    ImGui::ItemSize(alan);
    // The prefix separates these ids from others with the same text; a branch entry becomes
    // "yan/sube/" followed by its id.
    const std::string ad = "yan/" + std::string(kimlik);
    Yanit y = tiklanir(b, alan, ad);
    const float cy = alan.GetCenter().y;
    // In the light theme the selected entry is a white card. Its faint shadow, one pixel lower,
    // has to be painted first so that the card covers it.
    if (secili && !p.koyu) {
        c->AddRectFilled({alan.Min.x, alan.Min.y + 1}, {alan.Max.x, alan.Max.y + 1},
                         IM_COL32(0, 0, 0, 14), 8);
        c->AddRectFilled(alan.Min, alan.Max, rgb(255, 255, 255), 8);
    } else if (secili) {
        c->AddRectFilled(alan.Min, alan.Max, p.ikincil_zemin, 8);
    } else if (y.uzerinde) {
        c->AddRectFilled(alan.Min, alan.Max, p.koyu ? p.yuzey : p.ikincil_zemin, 8);
    }
    float x = alan.Min.x + 12;
    if (nokta) {
        c->AddCircleFilled({x + 3, cy}, 3.5f, *nokta, 12);
        x += 15;
    }
    // The count is measured first because it limits the label. In an entry 200 wide with a count
    // of 20, the count covers 170 to 190 and the label is cut at 164, which leaves a gap of 6.
    const float sayi_w = olc(b, Aile::Duz, 12, sayi).x;
    ortali_yazi(b, c, Aile::Duz, 12, alan.Max.x - 10 - sayi_w, cy, p.soluk, sayi);
    c->PushClipRect({x, alan.Min.y}, {alan.Max.x - sayi_w - 16, alan.Max.y}, true);
    ortali_yazi(b, c, secili ? Aile::Kalin : Aile::Duz, 13, x, cy, secili ? p.yazi : p.ikincil_yazi,
                metin);
    c->PopClipRect();
    if (y.uzerinde) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return y;
}

void durum_karti(Baglam& b, bool mesgul, const std::optional<std::string>& hata, const Palet& p) {
    // The busy state wins over an earlier error, so a retry shows the spinner and not the old
    // message.
    if (mesgul) {
        const float w = ImGui::GetContentRegionAvail().x;
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (w - 20) / 2));
        dondurucu(b, 20, p.vurgu);
        return;
    }
    ortali_satir(b, Aile::Duz, 13, p.soluk, hata ? *hata : "Adres defteri yüklenemedi.");
}

void bu_bilgisayar_kucuk(const Palet& p, Arayuz& a, std::vector<Eylem>& eylemler) {
    Baglam& b = *a.baglam;
    auto* c = ImGui::GetWindowDrawList();
    const ImVec2 bas = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    // The same two-channel method as in not_kutusu: the content goes into the upper channel first,
    // and the card is painted below it once the group's height is known.
    c->ChannelsSplit(2);
    c->ChannelsSetCurrent(1);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {6, 2});
    ImGui::SetCursorScreenPos({bas.x + 12, bas.y + 10});
    ImGui::BeginGroup();
    etiket(b, Aile::Duz, 10.5f, p.soluk, "BU BİLGİSAYAR");
    etiket(b, Aile::Mono, 15.5f, p.yazi,
           a.numara ? cekirdek::kimlik::numara_metni(*a.numara) : "— — —");
    const float ic_sag = bas.x + w - 12;
    const ImVec2 satir = ImGui::GetCursorScreenPos();
    const std::string_view dugme =
        kopyalandi_mi(a, baglanti_isareti, b.simdi()) ? "Kopyalandı" : "Kopyala";
    const float dugme_h = olc(b, Aile::Duz, 12, dugme).y;
    // Starts at the button text's height and grows to the password's if that is taller, so both
    // can be centred on one line.
    float satir_h = dugme_h;
    if (a.host) {
        std::string sifre;
        {
            // The value is guarded by its own mutex. It is copied in a scope of its own so that
            // the lock is released before anything is measured or drawn.
            std::lock_guard kilit(a.host->gecici_sifre->kilit);
            sifre = a.host->gecici_sifre->deger;
        }
        const float h = olc(b, Aile::Mono, 12.5f, sifre).y;
        satir_h = std::max(satir_h, h);
        const float cy = satir.y + satir_h / 2;
        const ImVec2 o = ortali_yazi(b, c, Aile::Duz, 12, satir.x, cy, p.soluk, "Şifre");
        ortali_yazi(b, c, Aile::Mono, 12.5f, satir.x + o.x + 6, cy, p.yazi, sifre);
    }
    const float dugme_w = olc(b, Aile::Duz, 12, dugme).x;
    ImGui::SetCursorScreenPos({ic_sag - dugme_w, satir.y + (satir_h - dugme_h) / 2});
    Yanit y = cercevesiz_dugme(b, p.vurgu_yazi, 12, dugme);
    if (y.uzerinde) ImGui::SetTooltip("ID ve şifreyi kopyalar");
    // kopya_metni may give nothing, and the click then has no effect.
    if (y.tiklandi)
        if (auto metin = baglan::kopya_metni(a))
            eylemler.push_back({Eylem::Kopyala{std::move(*metin), baglanti_isareti}});
    // The password is painted without being an item, so the cursor is moved to the row's lower
    // edge and an empty item added there; this makes the group, and with it the card, reach that
    // far.
    ImGui::SetCursorScreenPos({satir.x, satir.y + satir_h});
    ImGui::Dummy({0, 0});
    ImGui::EndGroup();
    ImGui::PopStyleVar();
    const float alt = ImGui::GetItemRectMax().y + 10;
    c->ChannelsSetCurrent(0);
    kutu(c, ImRect(bas, {bas.x + w, alt}), 10, p.koyu ? p.yuzey : rgb(255, 255, 255), p.kenar);
    c->ChannelsMerge();
}

void ciz(Arayuz& a, const Palet& p, std::vector<Eylem>& eylemler) {
    Baglam& b = *a.baglam;
    // Whether a widget held the keyboard as the frame's keys came in; the
    // list reads its keys only when none did.
    const bool klavye_serbest = ImGui::GetActiveID() == 0;
    const ImRect alan = kalan();
    auto* c = ImGui::GetWindowDrawList();
    if (!a.defter) {
        c->AddRectFilled(alan.Min, alan.Max, p.zemin);
        // The status card is at most 560 wide, centred, and starts 70 below the top of the area.
        const float w = std::min(alan.GetWidth(), 560.0f);
        ImGui::SetCursorScreenPos({alan.GetCenter().x - w / 2, alan.Min.y + 70});
        ImGui::BeginChild("defter-durum", {w, std::max(1.0f, alan.GetHeight() - 70)}, false,
                          ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings);
        durum_karti(b, a.defter_isleniyor, a.defter_hatasi, p);
        ImGui::EndChild();
        return;
    }
    const Defter& kopya = *a.defter;
    // Fetched once for the frame. The side bar and the middle column read the same result, so
    // their counts and rows agree even if a widget changes the search in between.
    const Onbellek& o = onbellek(a);
    const float W = alan.GetWidth();

    const ImRect yan_alani(alan.Min, {alan.Min.x + yan_genisligi, alan.Max.y});
    c->AddRectFilled(yan_alani.Min, yan_alani.Max, p.yan_zemin);
    // The side bar's right edge line, on the panel's border.
    c->AddRectFilled({yan_alani.Max.x - 1, yan_alani.Min.y}, yan_alani.Max, p.kenar);
    alan_kaydet(b, "defter-yan", yan_alani);
    panel_ac("defter-yan", yan_alani, 10, 10, 14, 12);
    yan(p, a, eylemler, kopya, o.yan);
    ImGui::EndChild();

    float orta_sag = alan.Max.x;
    // On a narrow window the detail pane is left out and the middle column reaches the right edge.
    // The pane is handled first because its left edge is the column's right edge.
    if (W >= detay_esigi) {
        const ImRect detay_alani({alan.Max.x - detay_genisligi, alan.Min.y}, alan.Max);
        orta_sag = detay_alani.Min.x;
        c->AddRectFilled(detay_alani.Min, detay_alani.Max, p.koyu ? p.yan_zemin : p.yuzey_uzeri);
        // The border line along the pane's whole left edge.
        c->AddRectFilled(detay_alani.Min, {detay_alani.Min.x + 1, detay_alani.Max.y}, p.kenar);
        alan_kaydet(b, "defter-detay", detay_alani);
        panel_ac("defter-detay", detay_alani, 22, 22, 22, 18);
        detay(p, a, kopya, eylemler);
        ImGui::EndChild();
    }
    const ImRect orta_alani({yan_alani.Max.x, alan.Min.y}, {orta_sag, alan.Max.y});
    c->AddRectFilled(orta_alani.Min, orta_alani.Max, p.zemin);
    alan_kaydet(b, "defter-orta", orta_alani);
    panel_ac("defter-orta", orta_alani, 22, 22, 16, 10);
    orta(a, p, eylemler, kopya, o, klavye_serbest);
    ImGui::EndChild();
}

}  // namespace movra_connect::arayuz::defter_sayfasi
