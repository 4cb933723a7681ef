/*
 * Draws the window's top bar by painting at computed screen positions and hit-testing with ImGui's
 * low-level item calls. The central function paints the background, centres the tabs, puts the
 * wordmark at the left, then fills the right side from the edge inwards: first the menu button,
 * then the host status. Page changes and dialogs are not carried out here but appended to the
 * caller's action list, whereas a theme choice is stored at once. The status text comes from a
 * snapshot of the host state, copied out first and then turned into label, dot and hover text
 * without further access to the host.
 */
#include "arayuz/ust.h"

#include <array>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string_view>

#include "arayuz/cizim.h"
#include "arayuz/tema.h"

namespace movra_connect::arayuz::ust {

namespace {

constexpr float kenar_boslugu = 22;
constexpr float sekme_yazi = 13;
constexpr float iz_yuksekligi = 36;
// The position in this array is the tab's index; sekme and sekme_hedefi use the same numbering, so
// a reordering must be made in all three.
constexpr std::array<std::string_view, 4> sekme_adlari = {"Bağlan", "Adres defteri", "Geçmiş",
                                                          "Ayarlar"};
// One id for the open test, the opening call and the menu itself. ImGui hashes it with the current
// id stack, so all three uses must stay at the same stack level.
constexpr char menu_kimligi[] = "hesap-menusu";

// Tab 1 returns to the address book page stored in the state rather than to a fixed start page.
// The default branch serves index 3.
Sayfa sekme_hedefi(int i, const Arayuz& a) {
    switch (i) {
        case 0:
            return Sayfa::Baglan{};
        case 1:
            return a.son_defter_sayfasi;
        case 2:
            return Sayfa::Gecmis{};
        default:
            return Sayfa::Ayarlar{};
    }
}

void sekmeler(Arayuz& a, const Palet& p, const ImRect& icerik, std::vector<Eylem>& eylemler) {
    Baglam& b = *a.baglam;
    auto* cizici = ImGui::GetWindowDrawList();
    // Widths are measured before anything is painted, because the centred track needs their sum.
    // With label widths 40, 80, 50 and 40 the tabs are 70, 110, 80 and 70 wide; plus 3 of margin
    // at both ends the track is 336, so it starts 168 left of the centre and the first tab 165
    // left of it.
    std::array<float, 4> genislik{};
    float toplam = 6;
    for (std::size_t i = 0; i < sekme_adlari.size(); ++i) {
        // Measured in the regular face even for the selected tab, which is painted bold, so the
        // tabs keep their places when the selection changes.
        genislik[i] = olc(b, Aile::Duz, sekme_yazi, sekme_adlari[i]).x + 30;
        toplam += genislik[i];
    }
    ImVec2 orta = icerik.GetCenter();
    ImRect iz({orta.x - toplam / 2, orta.y - iz_yuksekligi / 2},
              {orta.x + toplam / 2, orta.y + iz_yuksekligi / 2});
    cizici->AddRectFilled(iz.Min, iz.Max, p.koyu ? p.yuzey : p.ikincil_zemin, 18);
    const int secili = sekme(a.sayfa);
    float x = iz.Min.x + 3;
    // Scopes the plain integer ids 0 to 3 of the tabs, so that they can't collide with other
    // integer ids in this window.
    ImGui::PushID("sekme");
    for (int i = 0; i < static_cast<int>(sekme_adlari.size()); ++i) {
        ImRect alan({x, iz.Min.y + 3}, {x + genislik[i], iz.Min.y + 33});
        x += genislik[i];
        ImGuiID kimlik = ImGui::GetCurrentWindow()->GetID(i);
        ImGui::ItemAdd(alan, kimlik);
        alan_kaydet(b, "sekme/" + std::to_string(i), alan);
        bool uzerinde = false, basili = false;
        bool tiklandi = ImGui::ButtonBehavior(alan, kimlik, &uzerinde, &basili);
        if (uzerinde) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        const bool bu = i == secili;
        Aile aile = bu ? Aile::Kalin : Aile::Duz;
        if (bu) {
            // A one-pixel-lower dark copy goes down first and shows as a thin shadow below the
            // selected tab's fill. The radius 15 is half the tab height of 30, which gives round
            // ends.
            cizici->AddRectFilled({alan.Min.x, alan.Min.y + 1}, {alan.Max.x, alan.Max.y + 1},
                                  IM_COL32(0, 0, 0, p.koyu ? 60 : 18), 15);
            cizici->AddRectFilled(alan.Min, alan.Max, p.koyu ? p.ikincil_zemin : rgb(255, 255, 255),
                                  15);
        } else if (uzerinde) {
            cizici->AddRectFilled(alan.Min, alan.Max, p.koyu ? p.yuzey_uzeri : rgb(230, 233, 240),
                                  15);
        }
        ImVec2 yo = olc(b, aile, sekme_yazi, sekme_adlari[i]);
        ImVec2 merkez = alan.GetCenter();
        yazi_ciz(b, cizici, aile, sekme_yazi, {merkez.x - yo.x / 2, merkez.y - yo.y / 2},
                 bu ? p.yazi : p.soluk, sekme_adlari[i]);
        // A click on the selected tab is dropped, so it queues no navigation to the page group
        // already on show.
        if (tiklandi && !bu) eylemler.push_back({Eylem::SayfayaGit{sekme_hedefi(i, a)}});
    }
    ImGui::PopID();
}

// The lambda advances x by the width of what it painted, so the pieces join up in call order. Each
// piece is centred on orta_y by its own height, which lines up the 19 and 17 point texts by their
// middles, not their baselines.
void yazi_imi(Baglam& b, const Palet& p, float x, float orta_y) {
    auto* cizici = ImGui::GetWindowDrawList();
    auto parca = [&](Aile aile, float boyut, ImU32 renk, std::string_view metin) {
        ImVec2 o = olc(b, aile, boyut, metin);
        yazi_ciz(b, cizici, aile, boyut, {x, orta_y - o.y / 2}, renk, metin);
        x += o.x;
    };
    parca(Aile::Kalin, 19, p.yazi, "Movra");
    parca(Aile::Kalin, 19, p.vurgu, ")");
    x += 8;
    parca(Aile::Duz, 17, p.ikincil_yazi, "Zoredez");
}

// Returns the stored name without surrounding ASCII whitespace; inner spaces stay. A missing file
// doesn't throw: the stream yields no characters and the result is empty, as it is for a file of
// blanks only. For "  Ev PC\r\n" bas is 2 and son is 6, so five characters are kept: "Ev PC".
std::string gorunen_ad_oku(const std::filesystem::path& klasor) {
    std::string icerik;
    try {
        std::ifstream dosya(klasor / "gorunen-ad.txt", std::ios::binary);
        icerik.assign(std::istreambuf_iterator<char>(dosya), std::istreambuf_iterator<char>());
        if (dosya.bad()) return {};
    } catch (const std::exception&) {
        return {};  // unreadable: the dialog opens with an empty name
    }
    std::string_view v = icerik;
    const std::string_view bosluk = " \t\r\n\v\f";
    auto bas = v.find_first_not_of(bosluk);
    if (bas == std::string_view::npos) return {};
    auto son = v.find_last_not_of(bosluk);
    return std::string(v.substr(bas, son - bas + 1));
}

// Paints the theme choices as a row of small buttons inside the open menu. They handle their
// clicks themselves instead of going through menu_ogesi, so choosing a theme doesn't close the
// menu here.
void tema_secimi(Arayuz& a, const Palet& p) {
    Baglam& b = *a.baglam;
    etiket(b, Aile::Duz, 12, p.soluk, "Tema");
    struct Secenek {
        std::string_view ad;
        TemaTercihi deger;
    };
    constexpr Secenek secenekler[] = {
        {"Sistem", TemaTercihi::Sistem}, {"Açık", TemaTercihi::Acik}, {"Koyu", TemaTercihi::Koyu}};
    auto* cizici = ImGui::GetWindowDrawList();
    bool ilk = true;
    for (const auto& s : secenekler) {
        if (!ilk) ImGui::SameLine(0, 4);
        ilk = false;
        constexpr float boyut = 13.5f;
        ImVec2 yo = olc(b, Aile::Duz, boyut, s.ad);
        ImVec2 konum = ImGui::GetCursorScreenPos();
        ImRect alan(konum, {konum.x + yo.x + 16, konum.y + yo.y + 8});
        ImGuiID kimlik = ImGui::GetID(s.ad.data(), s.ad.data() + s.ad.size());
        // Advances the layout before the clipping test, so a choice skipped as invisible still
        // takes up its space and the next one lands in the right place.
        ImGui::ItemSize(alan.GetSize());
        if (!ImGui::ItemAdd(alan, kimlik)) continue;
        alan_kaydet(b, "tema/" + std::string(s.ad), alan);
        bool uzerinde = false, basili = false;
        bool tiklandi = ImGui::ButtonBehavior(alan, kimlik, &uzerinde, &basili);
        bool secili = b.tercih() == s.deger;
        if (secili)
            cizici->AddRectFilled(alan.Min, alan.Max, tema::carp(p.vurgu, 0.35f), 6);
        else if (uzerinde)
            cizici->AddRectFilled(alan.Min, alan.Max, p.yuzey_uzeri, 6);
        yazi_ciz(b, cizici, Aile::Duz, boyut, {alan.Min.x + 8, alan.Min.y + 4},
                 secili ? p.vurgu_yazi : p.yazi, s.ad);
        // Applied at once, even when already selected: the file is rewritten.
        if (tiklandi) tema::tercih_yaz(b, s.deger, a.ortam.veri_klasoru);
    }
}

// Draws the menu button in the given rectangle and, while it is open, the menu. kok must be the
// bar window's draw list: inside the menu the current draw list is the pop-up's own, and the
// shadow has to go beneath that.
void hesap(Arayuz& a, const Palet& p, ImVec2 konum, ImVec2 olcu, ImDrawList* kok,
           std::vector<Eylem>& eylemler) {
    Baglam& b = *a.baglam;
    ImRect alan(konum, {konum.x + olcu.x, konum.y + olcu.y});
    ImGuiID kimlik = ImGui::GetID("Menü");
    ImGui::ItemAdd(alan, kimlik);
    alan_kaydet(b, "Menü", alan);
    bool uzerinde = false, basili = false;
    bool tiklandi = ImGui::ButtonBehavior(alan, kimlik, &uzerinde, &basili);
    if (uzerinde) kok->AddRectFilled(alan.Min, alan.Max, p.yuzey_uzeri, 8);
    ImVec2 yo = olc(b, Aile::Duz, 12.5f, "Menü");
    yazi_ciz(b, kok, Aile::Duz, 12.5f,
             {alan.Min.x + (olcu.x - yo.x) / 2, alan.Min.y + (olcu.y - yo.y) / 2}, p.ikincil_yazi,
             "Menü");
    // Read before the click is handled, so that one click either opens or closes the menu, not
    // both.
    bool acik = ImGui::IsPopupOpen(menu_kimligi);
    if (tiklandi) {
        if (acik)
            ImGui::ClosePopupToLevel(0, true);
        else
            ImGui::OpenPopup(menu_kimligi);
    }
    // Must come before the menu begins, as it applies to the next window. The pivot {1, 0} pins
    // the menu's top right corner 4 below the button, so it grows leftwards and stays clear of the
    // window's right edge.
    ImGui::SetNextWindowPos({alan.Max.x, alan.Max.y + 4}, ImGuiCond_Always, {1, 0});
    if (tema::AcilirMenu menu{menu_kimligi, 240}) {
        ImGuiWindow* w = ImGui::GetCurrentWindow();
        // The popup shadow goes under the popup, into the window below it.
        golge(kok, w->Rect(), ImGui::GetStyle().PopupRounding, {0, 8}, 24,
              IM_COL32(0, 0, 0, p.koyu ? 140 : 40));
        auto oge = [&](std::string_view metin) {
            return tema::menu_ogesi(b, p, metin, "menu/" + std::string(metin));
        };
        if (oge("Görünen ad…"))
            eylemler.push_back(
                {Eylem::PencereAc{pencereler::GorunenAd{gorunen_ad_oku(a.ortam.veri_klasoru)}}});
        if (oge("Kalıcı şifre…")) eylemler.push_back({Eylem::PencereAc{pencereler::KaliciSifre{}}});
        tema::menu_ayiraci(p);
        tema_secimi(a, p);
        tema::menu_ayiraci(p);
        if (oge("Numaramı yenile…"))
            eylemler.push_back({Eylem::PencereAc{pencereler::NumaraYenile{}}});
    }
}

// Places the label first, since the row is filled from the right, then the dot to its left. With
// the label at x = 500 the dot's area spans 485 to 493 and its centre is 489; the extra 15 is then
// reserved in sira too.
void durum_ciz(Arayuz& a, const Durum& d, const Palet& p, SagdanSola& sira) {
    Baglam& b = *a.baglam;
    auto* cizici = ImGui::GetWindowDrawList();
    constexpr float boyut = 12.5f;
    ImVec2 yo = olc(b, Aile::Duz, boyut, d.etiket);
    ImVec2 yazi_yeri = sira.yer(yo);
    float sag = yazi_yeri.x + yo.x;
    yazi_ciz(b, cizici, Aile::Duz, boyut, yazi_yeri, d.nokta ? p.ikincil_yazi : p.soluk, d.etiket);
    float sol = yazi_yeri.x;
    if (d.nokta) {
        // 7 between the dot's 8 × 8 area and the label.
        ImVec2 nokta_yeri{yazi_yeri.x - 7 - 8, yazi_yeri.y + yo.y / 2 - 4};
        cizici->AddCircleFilled({nokta_yeri.x + 4, nokta_yeri.y + 4}, 3.5f, *d.nokta, 12);
        sira.bosluk(7 + 8);
        sol = nokta_yeri.x;
    }
    // Covers dot and label together, so the hover text appears over either. The item has to be
    // added before IsItemHovered, which asks about the last item.
    ImRect alan({sol, yazi_yeri.y}, {sag, yazi_yeri.y + yo.y});
    ImGui::ItemAdd(alan, ImGui::GetID("durum"));
    alan_kaydet(b, "durum", alan);
    if (d.ipucu && ImGui::IsItemHovered()) {
        // Pushed before the tooltip begins, because a window takes its padding from the style at
        // that moment.
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {8, 6});
        ImGui::BeginTooltip();
        etiket(b, Aile::Duz, 12.5f, p.yazi, *d.ipucu);
        ImGui::EndTooltip();
        ImGui::PopStyleVar();
    }
}

}  // namespace

// The order of the tests sets the priority: a running host hides any start-up error, and an
// incoming session outranks the registration state. A registration state that is still absent is
// treated like a successful one. For (false, "timeout") the label is "Yalnız yerel ağ" with
// "timeout" as hover text; an empty error text gives no hover text at all.
std::optional<Durum> durum_sec(const std::optional<HostDurumu>& host, bool gelen_oturum,
                               const std::optional<std::string>& host_hatasi, const Palet& p) {
    if (host) {
        if (gelen_oturum)
            return Durum{"Oturum açık", p.tehlike, "Bu bilgisayara şu an bağlı biri var"};
        if (!host->sunucu || host->sunucu->first) {
            if (host->yerel_ag)
                return Durum{"Hazır", p.cevrimici,
                             "Aktarım sunucusuna bağlı; internetten ve yerel ağdan bulunur"};
            return Durum{"Hazır", p.cevrimici, "Aktarım sunucusuna bağlı; internetten bulunur"};
        }
        const std::string& metin = host->sunucu->second;
        return Durum{"Yalnız yerel ağ", p.vurgu,
                     metin.empty() ? std::nullopt : std::optional<std::string>(metin)};
    }
    if (host_hatasi) return Durum{"Bağlantı alınamıyor", std::nullopt, *host_hatasi};
    return std::nullopt;
}

// Returns an independent copy, so the lock is held just for the copying and not while the bar is
// drawn. If the host has no registration record or no network flag, the matching field keeps its
// default: absent or false.
std::optional<HostDurumu> host_durumu(const Arayuz& a) {
    if (!a.host) return std::nullopt;
    HostDurumu d;
    if (const auto& sunucu = a.host->sunucu_durumu) {
        // Copied out under the lock, once per frame.
        std::lock_guard kilit(sunucu->kilit);
        d.sunucu = sunucu->deger;
    }
    if (a.host->yerel_ag) d.yerel_ag = a.host->yerel_ag->load();
    return d;
}

// Any page that is not one of the three tested kinds selects the address book tab, so a new page
// kind with its own tab needs a test here.
int sekme(const Sayfa& sayfa) {
    if (sayfa.mi<Sayfa::Baglan>()) return 0;
    if (sayfa.mi<Sayfa::Gecmis>()) return 2;
    if (sayfa.mi<Sayfa::Ayarlar>()) return 3;
    return 1;
}

void ciz(Arayuz& a, const Palet& p, std::vector<Eylem>& eylemler) {
    Baglam& b = *a.baglam;
    ImGuiWindow* pencere = ImGui::GetCurrentWindow();
    const ImVec2 ust_sol = pencere->Pos;
    const float genislik = pencere->Size.x;
    ImRect panel(ust_sol, {ust_sol.x + genislik, ust_sol.y + yukseklik});
    ImRect icerik({panel.Min.x + kenar_boslugu, panel.Min.y},
                  {panel.Max.x - kenar_boslugu, panel.Max.y});
    auto* cizici = ImGui::GetWindowDrawList();
    cizici->AddRectFilled(panel.Min, panel.Max, p.zemin);
    // The separator is the panel's last pixel row, filled rather than stroked
    // so that it stays one crisp pixel.
    cizici->AddRectFilled({panel.Min.x, panel.Max.y - 1}, panel.Max, p.ayirici);
    sekmeler(a, p, icerik, eylemler);
    const float orta_y = icerik.GetCenter().y;
    yazi_imi(b, p, icerik.Min.x, orta_y);

    // Right-hand group, right to left: the menu button, then the status.
    SagdanSola sira(icerik.Max.x, orta_y, 14);
    ImVec2 menu_yazisi = olc(b, Aile::Duz, 12.5f, "Menü");
    ImVec2 menu_olcusu{menu_yazisi.x + 24, std::max(32.0f, menu_yazisi.y + 12)};
    ImVec2 menu_yeri = sira.yer(menu_olcusu);
    hesap(a, p, menu_yeri, menu_olcusu, cizici, eylemler);
    if (auto d = durum_sec(host_durumu(a), a.gelen_oturum.has_value(), a.host_hatasi, p))
        durum_ciz(a, *d, p, sira);
    // The bar's items are placed by absolute position, so the layout cursor is set explicitly to
    // the bar's lower edge for whatever is laid out next in this window.
    ImGui::SetCursorScreenPos({panel.Min.x, panel.Max.y});
}

}  // namespace movra_connect::arayuz::ust
