/*
 * Draws the rows for editing address-book labels and applies their changes to the caller's list.
 * Existing rows edit name and colour in place through references, but a delete click only records
 * the row's index, so the list keeps its size while rows are drawn and etiket_sil can erase
 * afterwards. The add row appends to the list directly. Before saving, kaydedilecek_etiketler
 * makes a filtered copy.
 */
#include "arayuz/pencereler/etiket_duzenleyici.h"

#include "arayuz/pencereler/cerceve.h"

namespace movra_connect::arayuz::pencereler {

namespace {

constexpr float hucre = 18;
constexpr float nokta_yaricapi = 7;
// Equal to half of the 18-point cell, so the ring around the chosen colour reaches the cell's edge
// and leaves a gap around the 7-point dot.
constexpr float halka_yaricapi = 9;
constexpr float halka_kalinligi = 1.5f;
constexpr float ad_genisligi = 160;
const ImVec2 ad_ic_boslugu{8, 5};
constexpr defter::Renk renkler[] = {defter::Renk::Mavi,    defter::Renk::Yesil, defter::Renk::Sari,
                                    defter::Renk::Kirmizi, defter::Renk::Mor,   defter::Renk::Gri};

}  // namespace

void renk_sec(Baglam& b, std::string_view id, bool koyu, defter::Renk& renk) {
    // The swatches use their index as id, so this scope is what keeps them apart from those of
    // other rows.
    ImGui::PushID(id.data(), id.data() + id.size());
    for (std::size_t i = 0; i < std::size(renkler); ++i) {
        if (i > 0) ImGui::SameLine(0, 4);
        const ImVec2 konum = ImGui::GetCursorScreenPos();
        const ImRect alan(konum, {konum.x + hucre, konum.y + hucre});
        const ImGuiID kimlik = ImGui::GetCurrentWindow()->GetID(static_cast<int>(i));
        ImGui::ItemSize(alan.GetSize(), ImGui::GetStyle().FramePadding.y);
        // A clipped swatch is neither drawn nor clickable, but its space was already reserved
        // above, so the layout does not shift.
        if (!ImGui::ItemAdd(alan, kimlik)) continue;
        alan_kaydet(b, std::string(id) + "/" + std::to_string(i), alan);
        bool uzerinde = false, basili = false;
        // The colour is set before the ring test below, so a clicked swatch gets its ring in the
        // same frame.
        if (ImGui::ButtonBehavior(alan, kimlik, &uzerinde, &basili)) renk = renkler[i];
        const ImU32 c = tema::etiket_rengi(renkler[i], koyu).yazi;
        auto* cizici = ImGui::GetWindowDrawList();
        cizici->AddCircleFilled(alan.GetCenter(), nokta_yaricapi, c, 24);
        if (renk == renkler[i])
            cizici->AddCircle(alan.GetCenter(), halka_yaricapi, c, 24, halka_kalinligi);
        if (uzerinde) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    ImGui::PopID();
}

void etiket_satiri(Baglam& b, const Palet& p, std::string& ad, defter::Renk& renk, std::size_t sira,
                   std::optional<std::size_t>& silinecek) {
    const std::string s = std::to_string(sira);
    metin_kutusu(b, p, "etiket-adi/" + s, ad,
                 {.genislik = ad_genisligi, .ic_bosluk = ad_ic_boslugu});
    ImGui::SameLine();
    renk_sec(b, "etiket-renk/" + s, p.koyu, renk);
    ImGui::SameLine();
    // In ImGui's label syntax the part after ## is not displayed but counts towards the id, which
    // keeps the equally named delete buttons distinct.
    if (tema::baglanti_dugmesi(b, p.soluk, "Sil##" + s).tiklandi) silinecek = sira;
}

void yeni_etiket_satiri(Baglam& b, const Palet& p, std::vector<defter::Etiket>& etiketler,
                        std::string& yeni_ad, defter::Renk& yeni_renk) {
    metin_kutusu(b, p, "yeni-etiket-adi", yeni_ad,
                 {.genislik = ad_genisligi, .ic_bosluk = ad_ic_boslugu, .ipucu = "Yeni etiket"});
    ImGui::SameLine();
    renk_sec(b, "yeni-etiket-renk", p.koyu, yeni_renk);
    ImGui::SameLine();
    // Blanks around the name do not count: "  Acil " is added as "Acil", and a name of blanks
    // alone leaves the button disabled.
    const std::string_view kirpik = defter::bosluk_kirp(yeni_ad);
    ImGui::BeginDisabled(kirpik.empty());
    const bool ekle = tema::kucuk_dugme(b, p, "Ekle").tiklandi;
    ImGui::EndDisabled();
    if (ekle && !kirpik.empty()) {
        // The trimmed text is copied into the list before yeni_ad is cleared, since kirpik is only
        // a view. The colour is not reset, so the next label starts with the same one.
        etiketler.push_back({std::string(kirpik), yeni_renk});
        yeni_ad.clear();
    }
}

void etiket_sil(std::vector<defter::Etiket>& etiketler, std::optional<std::size_t> silinecek) {
    // An absent or outdated index changes nothing: with three labels, 2 erases the last and 3 is
    // ignored.
    if (silinecek && *silinecek < etiketler.size())
        etiketler.erase(etiketler.begin() + static_cast<std::ptrdiff_t>(*silinecek));
}

// Labels with blank names are left out of the copy only, so a row whose name was emptied stays in
// the editor and can be filled in again.
std::vector<defter::Etiket> kaydedilecek_etiketler(const std::vector<defter::Etiket>& etiketler) {
    std::vector<defter::Etiket> sonuc;
    for (const auto& e : etiketler)
        if (!defter::bosluk_kirp(e.ad).empty()) sonuc.push_back(e);
    return sonuc;
}

}  // namespace movra_connect::arayuz::pencereler
