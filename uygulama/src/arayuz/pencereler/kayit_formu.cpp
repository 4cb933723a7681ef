/*
 * Draws the form that adds or edits one address book record and starts the job that saves it.
 * `kayit_formu` runs the parts from top to bottom over a shared `KayitForm`: the type cards, the
 * grid of fields, the login part that depends on the type, the tags and the buttons. The cards
 * must come before the rest, since the chosen type decides which fields follow. Nothing reaches
 * the address book before "Kaydet"; until then all edits live in the form.
 */
#include "arayuz/pencereler/kayit_formu.h"

#include "arayuz/pencereler/cerceve.h"
#include "arayuz/pencereler/etiket_duzenleyici.h"

namespace movra_connect::arayuz::pencereler {

namespace {

// One selectable connection type: the value a click writes into the form, and the two lines of
// text on its card. The views point at string literals, so they stay valid for the whole run.
struct TurKarti {
    defter::Tur tur;
    std::string_view baslik;
    std::string_view alt_baslik;
};
// The order here is the order on screen from left to right, and the index is part of the recorded
// id, such as "tur/1" for the second card.
constexpr TurKarti kartlar[] = {
    {defter::Tur::Quorvel, "Movra Zoredez", "Numara ya da takma ad"},
    {defter::Tur::Rdp, "Uzak Masaüstü", "RDP · Windows"},
    {defter::Tur::Ssh, "SSH", "Linux, cihazlar"},
};
constexpr float kart_yuksekligi = 52;
constexpr float kart_araligi = 8;
const ImVec2 alan_ic_boslugu{10, 7};

// A chip in a tag colour: the text and a pill in the colour's second
// entry; recorded under `id`.
bool renkli_cip(Baglam& b, std::string_view id, std::string_view metin, defter::Renk renk,
                bool koyu) {
    constexpr float boyut = 12;
    const tema::EtiketRengi r = tema::etiket_rengi(renk, koyu);
    const ImVec2 yo = olc(b, Aile::Duz, boyut, metin);
    // The text plus 11 on each side, so a text 60 wide gives a chip 82 wide. `etiket_satiri` adds
    // the same 22 when it tests for a line break; the two must change together.
    const ImVec2 olcu{yo.x + 22, 26};
    // The id is built from a begin and end pointer because a `string_view` need not end in a null
    // character.
    const ImGuiID kimlik = ImGui::GetID(id.data(), id.data() + id.size());
    const ImVec2 konum = ImGui::GetCursorScreenPos();
    const ImRect alan(konum, {konum.x + olcu.x, konum.y + olcu.y});
    ImGui::ItemSize(olcu);
    // False means the chip is clipped, so drawing and click handling are skipped. `ItemSize` has
    // already advanced the layout, and the items after it keep their places.
    if (!ImGui::ItemAdd(alan, kimlik)) return false;
    alan_kaydet(b, id, alan);
    bool uzerinde = false, basili = false;
    const bool tiklandi = ImGui::ButtonBehavior(alan, kimlik, &uzerinde, &basili);
    auto* cizici = ImGui::GetWindowDrawList();
    cizici->AddRectFilled(alan.Min, alan.Max, r.dolgu, 13);
    yazi_ciz(b, cizici, Aile::Duz, boyut, {alan.Min.x + 11, alan.Min.y + (olcu.y - yo.y) / 2},
             r.yazi, metin);
    if (uzerinde) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return tiklandi;
}

// Lays the next item of width `w` on the current line when it fits, else on
// a new one (a horizontal row that wraps).
void sarili_sira(float w, float sag, bool ilk) {
    // The first item has nothing to stand beside and stays where the cursor is.
    if (ilk) return;
    // Moves back to the current line first, then measures. With the right edge at 500 and the
    // cursor at 440, an item 80 wide would end at 520 and goes to a new line; one 60 wide ends at
    // 500 and still fits.
    ImGui::SameLine(0, 6);
    if (ImGui::GetCursorScreenPos().x + w > sag) ImGui::NewLine();
}

}  // namespace

// Takes the colour of the first tag in the book whose name matches. A name the book does not know,
// such as one typed freely into the form, gets grey.
defter::Renk etiket_rengi(std::string_view ad,
                          const std::vector<defter::Etiket>& defter_etiketleri) {
    for (const auto& e : defter_etiketleri)
        if (defter::ascii_esit_mi(e.ad, ad)) return e.renk;
    return defter::Renk::Gri;
}

void tur_kartlari(Baglam& b, const Palet& p, KayitForm& form) {
    // Three cards and two gaps fill the width: 460 available gives (460 - 16) / 3 = 148 per card.
    // The 3 and the 2 follow from the number of entries in `kartlar` and must change with it.
    const float w = (ImGui::GetContentRegionAvail().x - 2 * kart_araligi) / 3;
    for (std::size_t i = 0; i < std::size(kartlar); ++i) {
        const TurKarti& k = kartlar[i];
        if (i > 0) ImGui::SameLine(0, kart_araligi);
        const std::string id = "tur/" + std::to_string(i);
        const ImGuiID kimlik = ImGui::GetID(id.c_str());
        const ImVec2 konum = ImGui::GetCursorScreenPos();
        const ImRect alan(konum, {konum.x + w, konum.y + kart_yuksekligi});
        ImGui::ItemSize(alan.GetSize());
        if (!ImGui::ItemAdd(alan, kimlik)) continue;
        alan_kaydet(b, id, alan);
        bool uzerinde = false, basili = false;
        // A click on the type already chosen is ignored, because choosing a type also resets the
        // port to that type's default and would wipe out a port the user typed.
        if (ImGui::ButtonBehavior(alan, kimlik, &uzerinde, &basili) && form.icerik.tur != k.tur) {
            form.icerik.tur = k.tur;
            form.port_metni = std::string(tur_portu(k.tur));
        }
        // Read after the click was handled, so a newly chosen card lights up at once. A card to
        // its left that was chosen before is already drawn and loses its highlight on the next
        // frame.
        const bool secili = form.icerik.tur == k.tur;
        auto* cizici = ImGui::GetWindowDrawList();
        cizici->AddRectFilled(alan.Min, alan.Max, secili ? p.vurgu_zemin : p.yuzey, 10);
        cizici->AddRect(alan.Min, alan.Max, secili ? p.vurgu : p.kenar, 10, 0,
                        secili ? 1.5f : 1.0f);
        const ImVec2 bo = olc(b, Aile::Kalin, 13, k.baslik);
        yazi_ciz(b, cizici, Aile::Kalin, 13, {alan.Min.x + 12, alan.Min.y + 18 - bo.y / 2}, p.yazi,
                 k.baslik);
        const ImVec2 ao = olc(b, Aile::Duz, 11.5f, k.alt_baslik);
        yazi_ciz(b, cizici, Aile::Duz, 11.5f, {alan.Min.x + 12, alan.Min.y + 36 - ao.y / 2},
                 p.soluk, k.alt_baslik);
        if (uzerinde) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
}

// Lays out name, branch, address and port in two columns. For `Tur::Quorvel` the address label
// changes and the port cell stays empty; the port text in the form is then left as it is.
void alan_izgarasi(Baglam& b, const Palet& p, KayitForm& form, const defter::Defter& defter,
                   const std::string& sube_adi) {
    const bool kendi = form.icerik.tur == defter::Tur::Quorvel;
    // Both pushes lie outside the table's `if` and are undone together by the single pop at the
    // end, whether or not the table was drawn.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {12, 6});
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, {0, 0});
    if (ImGui::BeginTable("kayit-alanlar", 2, ImGuiTableFlags_SizingFixedFit)) {
        // The box width of 220 plus a gap of 12, since the cell padding is set to zero.
        ImGui::TableSetupColumn("a", ImGuiTableColumnFlags_WidthFixed, 220 + 12);
        ImGui::TableSetupColumn("b", ImGuiTableColumnFlags_WidthFixed, 212);
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        alan_basligi(b, p, "Ad");
        ImGui::TableNextColumn();
        alan_basligi(b, p, "Şube");

        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        metin_kutusu(b, p, "kayit-ad", form.icerik.ad,
                     {.genislik = 220, .ic_bosluk = alan_ic_boslugu, .ipucu = "KASA-01"});
        ImGui::TableNextColumn();
        ImGui::SetNextItemWidth(212);
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, alan_ic_boslugu);
        const bool acik = ImGui::BeginCombo("##kayit-sube", sube_adi.c_str());
        alan_kaydet(b, "kayit-sube", ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
        // Popped before the list is filled, so the larger padding applies to the closed box and
        // not to the options.
        ImGui::PopStyleVar();
        if (acik) {
            // Draws one option of the branch list. Index 0 stands for no branch, and the book's
            // groups follow from 1, so group 0 is recorded as "kayit-sube/1". The pushed index
            // keeps groups of the same name apart.
            auto secenek = [&](std::size_t i, const std::string& ad,
                               const std::optional<std::string>& grup) {
                ImGui::PushID(static_cast<int>(i));
                const bool secili = form.grup == grup;
                if (ImGui::Selectable(ad.c_str(), secili) && !secili) form.grup = grup;
                alan_kaydet(b, "kayit-sube/" + std::to_string(i),
                            ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
                ImGui::PopID();
            };
            secenek(0, std::string(defter::subesiz), std::nullopt);
            for (std::size_t i = 0; i < defter.gruplar.size(); ++i)
                secenek(i + 1, defter.gruplar[i].ad, defter.gruplar[i].id);
            ImGui::EndCombo();
        }

        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        alan_basligi(b, p, kendi ? "Numara, takma ad ya da IP" : "Adres");
        ImGui::TableNextColumn();
        alan_basligi(b, p, kendi ? "" : "Port");

        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        metin_kutusu(b, p, "kayit-adres", form.icerik.adres,
                     {.genislik = 220, .ic_bosluk = alan_ic_boslugu});
        ImGui::TableNextColumn();
        if (kendi)
            etiket(b, Aile::Duz, 12, p.soluk, "");
        else
            metin_kutusu(b, p, "kayit-port", form.port_metni,
                         {.genislik = 80, .ic_bosluk = alan_ic_boslugu});
        ImGui::EndTable();
    }
    ImGui::PopStyleVar(2);
}

void etiket_satiri(Baglam& b, const Palet& p, std::vector<std::string>& etiketler,
                   std::string& yeni_etiket, const std::vector<defter::Etiket>& defter_etiketleri) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {6, 6});
    // The right edge is taken before the first chip moves the cursor; measured later, the
    // remaining width would be counted from the wrong place.
    const float sag = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    bool ilk = true;
    std::optional<std::size_t> cikarilacak;
    for (std::size_t i = 0; i < etiketler.size(); ++i) {
        const std::string metin = etiketler[i] + "  ×";
        sarili_sira(olc(b, Aile::Duz, 12, metin).x + 22, sag, ilk);
        ilk = false;
        if (renkli_cip(b, "cikar/" + std::to_string(i), metin,
                       etiket_rengi(etiketler[i], defter_etiketleri), p.koyu))
            cikarilacak = i;
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Çıkar");
    }
    // After every chip is drawn: the list stays whole while it is walked.
    if (cikarilacak) etiketler.erase(etiketler.begin() + static_cast<std::ptrdiff_t>(*cikarilacak));
    // Offers the book's tags that the record does not carry yet. Appending inside this loop does
    // no harm, because it walks the book's list and not the record's; the new tag appears among
    // the removable chips on the next frame.
    for (std::size_t i = 0; i < defter_etiketleri.size(); ++i) {
        const auto& e = defter_etiketleri[i];
        if (std::find(etiketler.begin(), etiketler.end(), e.ad) != etiketler.end()) continue;
        const std::string metin = "+ " + e.ad;
        sarili_sira(olc(b, Aile::Duz, 12, metin).x + 22, sag, ilk);
        ilk = false;
        if (renkli_cip(b, "ekle/" + std::to_string(i), metin, e.renk, p.koyu))
            etiketler.push_back(e.ad);
    }
    // The 120 is the width of the box below, so the box wraps by the same rule as the chips.
    sarili_sira(120, sag, ilk);
    const bool birakti =
        metin_kutusu(b, p, "kayit-yeni-etiket", yeni_etiket,
                     {.genislik = 120, .ic_bosluk = {8, 5}, .ipucu = "Yeni etiket…"});
    if (birakti && enter_mi()) {
        // `kirpik` points into `yeni_etiket`, so the tag has to be copied into the list before the
        // box is cleared.
        const std::string_view kirpik = defter::bosluk_kirp(yeni_etiket);
        if (!kirpik.empty()) {
            etiketler.emplace_back(kirpik);
            yeni_etiket.clear();
        }
    }
    ImGui::PopStyleVar();
}

void kayit_formu(Baglam& b, const Palet& p, KayitForm& form,
                 const std::optional<defter::Defter>& defter, bool& kapat, Islemler& islemler) {
    // Without an address book the form works on an empty one: there are no branches or tags to
    // offer, but it can still be drawn and filled in.
    const defter::Defter kopya = defter.value_or(defter::Defter{});
    // Worked out before the grid is drawn, so a branch picked in this frame shows in the title and
    // the closed list on the next one.
    const std::string sube_adi =
        form.grup ? kopya.grup_adi(form.grup) : std::string(defter::subesiz);
    baslik(b, p, (form.id ? "Kaydı düzenle · " : "Kayıt ekle · ") + sube_adi);
    ImGui::Dummy({0, 10});
    tur_kartlari(b, p, form);
    ImGui::Dummy({0, 8});
    alan_izgarasi(b, p, form, kopya, sube_adi);
    ImGui::Dummy({0, 4});
    if (form.icerik.tur != defter::Tur::Quorvel) {
        alan_basligi(b, p, "Kullanıcı adı (isteğe bağlı)");
        // The box needs a plain string, while the record keeps an optional, so the value is
        // unpacked for drawing and packed again afterwards on each frame.
        std::string kullanici = form.icerik.kullanici.value_or("");
        metin_kutusu(b, p, "kayit-kullanici", kullanici, {.ic_bosluk = alan_ic_boslugu});
        // Blank input becomes no user name at all. Other text is kept as typed: "  " gives no
        // value, while " root " keeps its spaces, so the cursor does not jump while typing.
        form.icerik.kullanici = defter::bosluk_kirp(kullanici).empty()
                                    ? std::nullopt
                                    : std::optional(std::move(kullanici));
        aciklama(
            b,
            form.icerik.tur == defter::Tur::Rdp
                ? "Şifre saklanmaz: Uzak Masaüstü her bağlantıda sorar ya da Windows'un kimlik "
                  "kasasında kalır."
                : "Şifre saklanmaz: ssh her bağlantıda sorar ya da anahtarınızı kullanır.",
            11.5f, p.soluk);
    } else {
        alan_basligi(b, p,
                     "Kalıcı şifre (isteğe bağlı; adres defterinde şifreli saklanır, sunucu "
                     "göremez)");
        metin_kutusu(b, p, "kayit-sifre", form.sifre_metni,
                     {.ic_bosluk = alan_ic_boslugu, .gizli = true});
        // The store writes no password without a data key to seal it: say
        // so before the user relies on it.
        if (!islemler.veri_anahtari_var())
            aciklama(b, std::string(anahtarsiz_sifre_metni), 11.5f, p.uyari);
    }
    ImGui::Dummy({0, 6});
    alan_basligi(b, p, "Etiketler");
    etiket_satiri(b, p, form.icerik.etiketler, form.yeni_etiket, kopya.etiketler);
    hata(b, p.tehlike, form.hata);
    auto [kaydet, vazgec] = alt(b, p, "Kaydet", kaydedilebilir_mi(form), form.mesgul);
    // The form counts as busy before the job starts and is freed again only if the job is refused,
    // which also shows why. After a successful start this function neither closes the form nor
    // lowers the flag.
    if (kaydet) {
        form.mesgul = true;
        form.hata.reset();
        if (!islemler.defter_isi(
                defter::kayit_kaydetme_isi(form.id, form.grup, kaydedilecek(form)))) {
            form.mesgul = false;
            form.hata = std::string(defter_yok_metni);
        }
    }
    if (vazgec) kapat = true;
}

}  // namespace movra_connect::arayuz::pencereler
