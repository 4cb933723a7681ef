/*
 * Draws the settings page: a section list on the left, the chosen section's card on the right, and
 * a bar above the card while something is unsaved. `ciz` takes the draft, or the saved settings
 * when there is none, and lets the section functions edit that copy in place; what still differs
 * at the end of the frame becomes the next draft. Rows are built from `Oge` values, a size plus a
 * drawing closure, so that `KartIci::satir` can measure its controls before it wraps the text.
 * Saving restarts the program, at once or after a wait for the service.
 */
#include "arayuz/ayar_sayfasi.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <exception>
#include <fstream>
#include <iterator>

#include "arayuz/cizim.h"
#include "arayuz/mod.h"
#include "arayuz/tema.h"
#include "ayarlar.h"
#include "cekirdek/kimlik.h"
#include "defter_sifreler.h"
#include "hizmet.h"
#include "sistem.h"
#include "surum.h"

namespace movra_connect::arayuz::ayar_sayfasi {

namespace {

constexpr ImU32 beyaz = IM_COL32(255, 255, 255, 255);

// The page frame's geometry.
constexpr float gezinti_genisligi = 236;
// Measured from the page's left edge: the list ends at 236, the one pixel divider stands at 256
// and the content begins at 280.
constexpr float ayirici_x = 256;
constexpr float icerik_x = 280;
constexpr float icerik_en_cok = 760;
// How often the page asks to be repainted while it waits for the service; without it the loop
// could sleep through the end of the wait.
constexpr auto bekleme_yenilemesi = std::chrono::milliseconds(200);

// A row's frame and the space between its control and its text.
constexpr float satir_yatay_pay = 16;
constexpr float satir_dikey_pay = 13;
constexpr float kontrol_araligi = 8;
constexpr float metin_araligi = 12;

// "{}" in the template replaced by the value (the first one only).
std::string bicim(std::string_view sablon, std::string_view deger) {
    // A template without "{}" comes back unchanged. Since one call fills one place, a template
    // with two places needs two nested calls.
    std::string s(sablon);
    if (auto n = s.find("{}"); n != std::string::npos) s.replace(n, 2, deger);
    return s;
}

// ---- Wrapped text ----

ImVec2 sarili_olcu(const Baglam& b, Aile aile, float boyut, std::string_view metin,
                   float genislik) {
    // `FLT_MAX` lifts the limit on line length, so `genislik` alone decides where lines break.
    // Font, size and width must be those later given to `sarili_ciz`, or the space reserved will
    // not fit the text drawn.
    ImFont* yazi = yazi_tipi(b, aile, boyut);
    return yazi->CalcTextSizeA(boyut, FLT_MAX, genislik, metin.data(), metin.data() + metin.size());
}

// Draws a text wrapped at `genislik` with its top-left corner at `konum`;
// records it whole for tests.
void sarili_ciz(Baglam& b, ImDrawList* cizici, Aile aile, float boyut, ImVec2 konum, ImU32 renk,
                std::string_view metin, float genislik) {
    // The last argument is the wrap width; the position is the top-left corner of the first line.
    cizici->AddText(yazi_tipi(b, aile, boyut), boyut, konum, renk, metin.data(),
                    metin.data() + metin.size(), genislik);
    if (Kayitci* k = b.kayitci())
        k->yazilar.push_back({std::string(metin), aile, boyut, renk, konum});
}

// ---- The row's text block ----

constexpr float baslik_boyutu = 13.5f;
// Used both to measure and to draw the description, so that the two agree.
constexpr float alt_boyutu = 12.5f;

// One frame-high line for the title, a gap of 2 and the wrapped description: with a frame height
// of 25 and a description of 30 the block is 57 high. `metin_blogu` places its text by the same
// sum, so change both together.
float metin_blogu_yuksekligi(const Baglam& b, std::string_view alt, float genislik) {
    return ImGui::GetFrameHeight() + 2 + sarili_olcu(b, Aile::Duz, alt_boyutu, alt, genislik).y;
}

void metin_blogu(Baglam& b, const Palet& p, std::string_view baslik, std::string_view alt,
                 ImVec2 konum, float genislik) {
    auto* cizici = ImGui::GetWindowDrawList();
    const float satir = ImGui::GetFrameHeight();
    const ImVec2 bo = olc(b, Aile::Kalin, baslik_boyutu, baslik);
    // The title stays on one line: what does not fit is clipped, not wrapped.
    cizici->PushClipRect(konum, {konum.x + genislik, konum.y + satir}, true);
    // The title is centred in its line by its measured height; the description starts at a fixed
    // offset below that line, whatever the title's height.
    yazi_ciz(b, cizici, Aile::Kalin, baslik_boyutu, {konum.x, konum.y + (satir - bo.y) / 2}, p.yazi,
             baslik);
    cizici->PopClipRect();
    sarili_ciz(b, cizici, Aile::Duz, alt_boyutu, {konum.x, konum.y + satir + 2}, p.soluk, alt,
               genislik);
}

// ---- Buttons measured before they are placed ----

ImVec2 dugme_olcusu(const Baglam& b, Aile aile, float boyut, std::string_view etiket,
                    ImVec2 en_az) {
    // ImGui treats what follows "##" as part of the id and does not show it, so it must not count
    // towards the width. Without "##" `find` gives `npos` and the whole label is measured.
    std::string_view metin = etiket.substr(0, etiket.find("##"));
    const ImVec2 yazi = olc(b, aile, boyut, metin);
    const ImVec2 pay = ImGui::GetStyle().FramePadding;
    // Padding counts on both sides, then the minimum applies: a text 60 wide with a padding of 12
    // needs 84, which a minimum of 88 raises to 88.
    return {std::max(yazi.x + 2 * pay.x, en_az.x), std::max(yazi.y + 2 * pay.y, en_az.y)};
}

// The row is laid out from this size before the button draws itself, so the font size and the
// minimum height have to agree with `tema::kucuk_dugme`; otherwise neighbouring controls overlap
// or drift apart.
ImVec2 kucuk_dugme_olcusu(const Baglam& b, std::string_view etiket) {
    return dugme_olcusu(b, Aile::Duz, 12.5f, etiket, {0, 28});
}

// A small button as a row control; `tiklandi` is set when it was clicked.
Oge kucuk_dugme_ogesi(Baglam& b, const Palet& p, std::string_view etiket, bool& tiklandi) {
    // The closure keeps references and a view of the label, so the flag, the palette and the
    // label's text must outlive the `satir` call that runs it. The flag holds its answer once
    // `satir` has returned.
    return {kucuk_dugme_olcusu(b, etiket),
            [&b, &p, etiket, &tiklandi] { tiklandi = tema::kucuk_dugme(b, p, etiket).tiklandi; }};
}

// The size is measured before the text moves into the closure, which then owns it; a caller may
// therefore pass a temporary string.
Oge yazi_ogesi(Baglam& b, Aile aile, float boyut, ImU32 renk, std::string metin) {
    ImVec2 olcu = olc(b, aile, boyut, metin);
    return {olcu, [&b, aile, boyut, renk, metin = std::move(metin)] {
                etiket(b, aile, boyut, renk, metin);
            }};
}

// Measured by `durum_olcusu` and drawn by `durum`, which measures in the same way, so the reserved
// place fits with or without the dot.
Oge durum_ogesi(Baglam& b, ImU32 yazi_rengi, ImU32 nokta_rengi, std::string metin, bool nokta) {
    ImVec2 olcu = durum_olcusu(b, metin, nokta);
    return {olcu, [&b, yazi_rengi, nokta_rengi, metin = std::move(metin), nokta] {
                durum(b, yazi_rengi, nokta_rengi, metin, nokta);
            }};
}

Oge anahtar_ogesi(Baglam& b, const Palet& p, std::string_view id, bool& deger, bool etkin,
                  bool* cevrildi = nullptr) {
    // The size repeats the 40 by 22 area that `anahtar` claims. `cevrildi`, when given, receives
    // whether this frame's click flipped the value, for callers that act on the change itself.
    return {{40, 22}, [&b, &p, id, &deger, etkin, cevrildi] {
                bool c = anahtar(b, p, id, deger, etkin);
                if (cevrildi) *cevrildi = c;
            }};
}

// The label array serves the measuring here and is gone when the closure runs. The closure refers
// to `deger` and `secenekler` instead, so both must live until the row is drawn; `secenekler` must
// not be a temporary.
template <typename T, std::size_t N>
Oge parcali_ogesi(Baglam& b, const Palet& p, std::string_view id, T& deger,
                  const std::array<Secenek<T>, N>& secenekler) {
    std::array<std::string_view, N> etiketler;
    for (std::size_t i = 0; i < N; ++i) etiketler[i] = secenekler[i].second;
    return {{parcali_genisligi(b, etiketler), 32},
            [&b, &p, id, &deger, &secenekler] { parcali(b, p, id, deger, secenekler); }};
}

// ---- Clickable areas ----

// One clickable area of this frame: where it is and how the pointer treats
// it.
struct Tiklanir {
    ImRect alan;
    ImGuiID kimlik = 0;
    bool tiklandi = false;
    bool uzerinde = false;
};

// Places an area of `olcu` at the cursor, recorded under `id`; none when it
// is clipped away. A disabled area takes no clicks but still knows the
// pointer is over it.
std::optional<Tiklanir> tiklanir_alan(Baglam& b, std::string_view id, ImVec2 olcu,
                                      bool etkin = true) {
    // The id is hashed inside the current window's id stack, so the same `id` under another
    // `PushID` or in another child window is a different widget.
    const ImVec2 konum = ImGui::GetCursorScreenPos();
    Tiklanir t{.alan = ImRect(konum, {konum.x + olcu.x, konum.y + olcu.y}),
               .kimlik = ImGui::GetCurrentWindow()->GetID(id.data(), id.data() + id.size())};
    // The layout moves on before the clipping test, so an area scrolled out of sight still takes
    // its space and the scroll range does not change.
    ImGui::ItemSize(olcu);
    if (!ImGui::ItemAdd(t.alan, t.kimlik)) return std::nullopt;
    alan_kaydet(b, id, t.alan);
    bool basili = false;
    if (etkin)
        t.tiklandi = ImGui::ButtonBehavior(t.alan, t.kimlik, &t.uzerinde, &basili);
    else
        t.uzerinde = ImGui::IsItemHovered();
    return t;
}

// ---- Navigation ----

// Row i of the section list; true when clicked.
bool gezinti_satiri(Baglam& b, const Palet& p, std::size_t i, bool secili) {
    // The index makes the id unique, as in "ayar-bolum/0". The row takes the full width of the
    // list and is 50 high.
    const auto t =
        tiklanir_alan(b, "ayar-bolum/" + std::to_string(i), {ImGui::GetContentRegionAvail().x, 50});
    if (!t) return false;
    const ImRect& alan = t->alan;
    auto* cizici = ImGui::GetWindowDrawList();
    const Bolum& bolum = BOLUMLER[i];
    // The selected look wins over the hover look. Its accent strip runs from 12 to 38 in the 50
    // high row, leaving 12 free above and below.
    if (secili) {
        cizici->AddRectFilled(alan.Min, alan.Max, p.vurgu_zemin, 10);
        cizici->AddRectFilled({alan.Min.x, alan.Min.y + 12}, {alan.Min.x + 3, alan.Min.y + 38},
                              p.vurgu, 2);
    } else if (t->uzerinde) {
        cizici->AddRectFilled(alan.Min, alan.Max, p.yuzey_uzeri, 10);
    }
    const Aile aile = secili ? Aile::Kalin : Aile::Duz;
    const ImVec2 bo = olc(b, aile, 13.5f, bolum.baslik);
    yazi_ciz(b, cizici, aile, 13.5f, {alan.Min.x + 16, alan.Min.y + 17 - bo.y / 2},
             secili ? p.yazi : p.ikincil_yazi, bolum.baslik);
    const ImVec2 ao = olc(b, Aile::Duz, 11.5f, bolum.alt_baslik);
    yazi_ciz(b, cizici, Aile::Duz, 11.5f, {alan.Min.x + 16, alan.Min.y + 34 - ao.y / 2}, p.soluk,
             bolum.alt_baslik);
    if (t->uzerinde) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return t->tiklandi;
}

// The section list; gives the row clicked in this frame.
std::optional<std::size_t> gezinti(Baglam& b, const Palet& p, std::size_t secili) {
    etiket(b, Aile::Kalin, 22, p.yazi, "Ayarlar");
    etiket(b, Aile::Duz, 12.5f, p.soluk, "Bu bilgisayardaki Movra Zoredez");
    ImGui::Dummy({0, 16});
    // Rows stand 2 apart vertically while the horizontal spacing stays as it was. The pop after
    // the loop must match this push.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {ImGui::GetStyle().ItemSpacing.x, 2});
    std::optional<std::size_t> tiklanan;
    for (std::size_t i = 0; i < BOLUMLER.size(); ++i)
        if (gezinti_satiri(b, p, i, i == secili)) tiklanan = i;
    ImGui::PopStyleVar();
    return tiklanan;
}

// ---- Unsaved-changes bar ----

constexpr std::string_view bar_metni =
    "Kaydedilmemiş değişiklik var. Kaydedince Movra Zoredez yeni ayarlarla yeniden açılır; süren "
    "bağlantı kesilir.";

// The bar's "Vazgeç": white text on a transparent fill with the navy outline.
bool vazgec_dugmesi(Baglam& b, const Palet& p, ImVec2 konum, ImVec2 olcu) {
    // Placed by the caller at a position from the right-to-left layout, with the size the caller
    // measured, so the label is centred in exactly the space that was set aside.
    ImGui::SetCursorScreenPos(konum);
    const auto t = tiklanir_alan(b, "ayar-vazgec", olcu);
    if (!t) return false;
    const ImRect& alan = t->alan;
    auto* cizici = ImGui::GetWindowDrawList();
    kutu(cizici, alan, 8, IM_COL32(0, 0, 0, 0), p.koyu_kart_kenar, 1);
    const ImVec2 yo = olc(b, Aile::Duz, 13, "Vazgeç");
    yazi_ciz(b, cizici, Aile::Duz, 13,
             {alan.Min.x + (olcu.x - yo.x) / 2, alan.Min.y + (olcu.y - yo.y) / 2}, beyaz, "Vazgeç");
    if (t->uzerinde) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return t->tiklandi;
}

// What was clicked in this frame; both stay false while the bar shows its spinner.
struct BarSonucu {
    bool kaydet = false;
    bool vazgec = false;
};

// Works in the order the sizes depend on: the button group first, then the text width left beside
// it, then the text's wrapped height, and from these the bar's height. The background is drawn
// before text and buttons because later shapes cover earlier ones.
BarSonucu kaydedilmemis_bar(Baglam& b, const Palet& p, bool bekliyor) {
    const ImVec2 bas = ImGui::GetCursorScreenPos();
    const float genislik = ImGui::GetContentRegionAvail().x;
    constexpr float yatay = 18, dikey = 12;
    constexpr std::string_view kaydet_etiketi = "Değişiklikleri kaydet";
    const ImVec2 kaydet_olcu = dugme_olcusu(b, Aile::Kalin, 13.5f, kaydet_etiketi, ImVec2{88, 36});
    const ImVec2 vazgec_olcu = dugme_olcusu(b, Aile::Duz, 13, "Vazgeç", {0, 36});
    // While the service is being waited for, a spinner of 18 by 18 takes the place of both
    // buttons, so saving or discarding cannot be asked for a second time.
    const float grup_genisligi = bekliyor ? 18 : kaydet_olcu.x + kontrol_araligi + vazgec_olcu.x;
    const float grup_yuksekligi = bekliyor ? 18 : std::max(kaydet_olcu.y, vazgec_olcu.y);
    // In a bar 620 wide with a button group of 258 the text gets 620 - 36 - 258 - 12 = 314. The
    // lower bound of 1 keeps the wrap width positive in a very narrow window, since ImGui takes 0
    // to mean no wrapping.
    const float metin_genisligi =
        std::max(1.0f, genislik - 2 * yatay - grup_genisligi - metin_araligi);
    const float metin_yuksekligi = sarili_olcu(b, Aile::Duz, 12.5f, bar_metni, metin_genisligi).y;
    const float ic = std::max(metin_yuksekligi, grup_yuksekligi);
    const ImRect alan(bas, {bas.x + genislik, bas.y + ic + 2 * dikey});
    auto* cizici = ImGui::GetWindowDrawList();
    cizici->AddRectFilled(alan.Min, alan.Max, p.koyu_kart, 12);
    const float orta = bas.y + dikey + ic / 2;
    sarili_ciz(b, cizici, Aile::Duz, 12.5f, {bas.x + yatay, orta - metin_yuksekligi / 2}, beyaz,
               bar_metni, metin_genisligi);
    BarSonucu s;
    SagdanSola sira(alan.Max.x - yatay, orta, kontrol_araligi);
    if (bekliyor) {
        ImGui::SetCursorScreenPos(sira.yer({18, 18}));
        dondurucu(b, 18, p.vurgu);
    } else {
        // Places are handed out from the right edge, so the save button, asked for first, stands
        // rightmost and "Vazgeç" to its left.
        ImGui::SetCursorScreenPos(sira.yer(kaydet_olcu));
        s.kaydet = tema::ana_dugme(b, p, kaydet_etiketi).tiklandi;
        s.vazgec = vazgec_dugmesi(b, p, sira.yer(vazgec_olcu), vazgec_olcu);
    }
    // Placing the buttons moved the cursor. Going back and reserving the whole bar makes the next
    // item start below it, whichever of text and buttons was taller.
    ImGui::SetCursorScreenPos(bas);
    ImGui::Dummy(alan.GetSize());
    return s;
}

// ---- Sections ----

struct BolumOrtami {
    // Built anew by `ciz` for each frame and made mostly of references, so nothing may keep it
    // beyond the frame. `ayar` is the working copy: a section changes a setting by writing there,
    // and `ciz` compares the copy with the saved settings afterwards.
    Baglam& b;
    const Palet& p;
    Arayuz& a;
    std::vector<Eylem>& eylemler;
    ayarlar::Ayarlar& ayar;
    bool kurulu;
};

void pencere_ac(BolumOrtami& o, pencereler::Pencere p) {
    // Dialogs are not opened here; the request goes into the caller's action list.
    o.eylemler.push_back(Eylem{Eylem::PencereAc{std::move(p)}});
}

// A row whose one control is a switch over a setting of the unsaved copy.
void ayar_anahtari(BolumOrtami& o, KartIci& k, std::string_view baslik, std::string_view alt,
                   std::string_view id, bool& deger) {
    k.satir(baslik, alt, {anahtar_ogesi(o.b, o.p, id, deger, true)});
}

// The password is guarded by its own lock, which is held just long enough to learn whether one is
// set. Without a host, or without that record in it, the answer is no.
bool kalici_sifre_var(const Arayuz& a) {
    if (!a.host || !a.host->kalici_sifre) return false;
    std::lock_guard kilit(a.host->kalici_sifre->kilit);
    return a.host->kalici_sifre->deger.has_value();
}

void guvenlik(BolumOrtami& o, KartIci& k) {
    const bool kalici = kalici_sifre_var(o.a);
    bool degistir = false;
    // The control list is laid out from right to left, so the button stands at the edge and the
    // status to its left. Both labels carry "##kalici" to keep their ids apart from equally named
    // buttons elsewhere.
    k.satir(
        "Kalıcı şifre",
        "Ekran başında kimse yokken bu şifreyle bağlanılır. En az 8 karakter. "
        "Değiştirmek yönetici izni ister.",
        {kucuk_dugme_ogesi(o.b, o.p, kalici ? "Değiştir##kalici" : "Belirle##kalici", degistir),
         durum_ogesi(o.b, o.p.soluk, o.p.cevrimici, kalici ? "Tanımlı" : "Tanımlı değil", kalici)});
    if (degistir) pencere_ac(o, pencereler::KaliciSifre{});

    // Counted again for each frame, and the row is left out when nothing is stored. Deleting acts
    // at once and does not pass through the unsaved settings, so "Vazgeç" does not bring the
    // passwords back.
    const std::size_t kayitli = defter::yerel_sifreler().size();
    if (kayitli > 0) {
        bool sil = false;
        k.satir("Kaydedilen şifreler",
                bicim("Bağlanırken kaydettiğiniz {} kalıcı şifre bu bilgisayarda (hesapla "
                      "girilince adres defterine kaydedilir).",
                      std::to_string(kayitli)),
                {kucuk_dugme_ogesi(o.b, o.p, "Sil##kayitli-sifreler", sil)});
        if (sil) defter::yerel_sifreleri_sil();
    }

    k.satir("Geçici şifre",
            "Ekranda görünen, değişen şifre. Uzun şifre tahmin edilmeye daha dayanıklıdır.",
            {parcali_ogesi(o.b, o.p, "sifre-uzunlugu", o.ayar.sifre_uzunlugu, SIFRE_UZUNLUKLARI)});
    ayar_anahtari(o, k, "Geçici şifreyi her bağlantıdan sonra yenile",
                  "Aynı şifreyle ikinci kez bağlanılamaz. Kapalıysa yalnız aşağıdaki süre dolunca "
                  "yenilenir.",
                  "oturumdan-sonra-yenile", o.ayar.oturumdan_sonra_yenile);
    // The lifetime is 32 bits wide in the settings; the choices are
    // machine words.
    std::size_t omur = o.ayar.sifre_omru_dk;
    // The row's control works on the local `omur` while `satir` runs, so the value is copied back
    // to the settings after the call, not before.
    k.satir("Geçici şifreyi kendiliğinden yenile",
            "Kimse bağlanmasa da bu süre dolunca yeni şifre gelir. Bağlı olan kişi kopmaz.",
            {parcali_ogesi(o.b, o.p, "sifre-omru", omur, SIFRE_OMURLERI)});
    o.ayar.sifre_omru_dk = static_cast<uint32_t>(omur);
    ayar_anahtari(o, k, "Bağlanırken onay iste",
                  "Biri bağlanmak istediğinde ekranın ortasında “İzin ver / Reddet” sorulur; 30 sn "
                  "yanıt yoksa reddedilir.",
                  "onay", o.ayar.onay);
}

void gelen_baglantilar(BolumOrtami& o, KartIci& k) {
    ayar_anahtari(o, k, "Pano paylaşımı",
                  "Bağlanan kişiyle kopyala-yapıştır (metin, resim, dosya).", "pano", o.ayar.pano);
    ayar_anahtari(o, k, "Dosya aktarımı ve dosya yöneticisi",
                  "Bağlanan kişi dosya gönderip alabilir, klasörlerinizde gezinebilir (yalnız "
                  "sizin erişebildiğiniz yerlerde).",
                  "dosya", o.ayar.dosya);
    ayar_anahtari(o, k, "Ağda bulunanlar listesinde görünsün",
                  "Aynı ağdaki Movra Zoredez'lerin “Ağda bulunanlar” listesinde çıkar. Kapalıysa "
                  "listede görünmez; numarayla bağlanan aynı ağdaysa yine doğrudan (aktarıcısız) "
                  "gelir.",
                  "yerel-ag", o.ayar.yerel_ag);
    // Offered only when unattended access is not installed.
    if (!o.kurulu)
        ayar_anahtari(o, k, "Bağlanan kişi yönetici izni isteyebilsin",
                      "Movra Zoredez yönetici olarak çalışmıyorsa, bağlanan kişinin isteğiyle size "
                      "UAC sorulur.",
                      "yetki-istenebilir", o.ayar.yetki_istenebilir);
}

void baslangic(BolumOrtami& o, KartIci& k) {
    // Start at login acts at once, outside the unsaved settings; the
    // next frame shows what the autostart entry then says.
    bool acik = o.kurulu || ayarlar::baslangicta_mi();
    // Filled in by the switch while `satir` runs. It tells a click from a switch that merely shows
    // its state, so the autostart entry is written once for a click and not for every frame.
    bool cevrildi = false;
    k.satir("Oturum açılınca başlat",
            o.kurulu ? "Gözetimsiz erişim kurulu: Movra Zoredez Windows ile birlikte başlar, "
                       "saatin yanındaki simgede bekler."
                     : "Oturum açınca Movra Zoredez küçültülmüş başlar ve bağlantı kabul "
                       "eder.",
            {anahtar_ogesi(o.b, o.p, "baslangic", acik, !o.kurulu, &cevrildi)});
    // With unattended access installed the switch is disabled and shown as on; it takes no click,
    // so the code below is not reached.
    if (!cevrildi) return;
    try {
        ayarlar::baslangic_ayarla(acik);
    } catch (const std::exception& e) {
        // The failure is shown as the window's error. `acik` is a local that is read again for the
        // next frame, so the switch does not go on showing a change that was not made.
        o.a.hata = std::string("Başlangıç ayarlanamadı: ") + e.what();
    }
}

// The stored display name for the dialog: the file's trimmed text, empty
// when it is missing or unreadable (not the computer name it falls back to).
std::string kayitli_gorunen_ad() {
    std::ifstream d(gorunen_ad_dosyasi(), std::ios::binary);
    if (!d) return {};
    std::string s{std::istreambuf_iterator<char>(d), std::istreambuf_iterator<char>()};
    if (d.bad()) return {};
    constexpr std::string_view bosluklar = " \t\r\n\v\f";
    // For the text "  Ofis\n" the first kept character is at 2 and the last at 5, so `substr`
    // takes 5 - 2 + 1 = 4 characters. A text of blanks alone is handled before that, because
    // `substr` throws for a start of `npos`.
    const auto bas = s.find_first_not_of(bosluklar);
    if (bas == std::string::npos) return {};
    return s.substr(bas, s.find_last_not_of(bosluklar) - bas + 1);
}

// Both changes go through dialogs and leave the unsaved settings alone. Until the computer has a
// number, the number's place is an empty text.
void kimlik(BolumOrtami& o, KartIci& k) {
    bool yenile = false;
    k.satir("Numara", "Bu bilgisayarın Movra Zoredez numarası. Yenilerseniz eski numara çalışmaz.",
            {kucuk_dugme_ogesi(o.b, o.p, "Yenile##numara", yenile),
             yazi_ogesi(o.b, Aile::Mono, 15, o.p.yazi,
                        o.a.numara ? cekirdek::kimlik::numara_metni(*o.a.numara) : "")});
    if (yenile) pencere_ac(o, pencereler::NumaraYenile{});
    bool degistir = false;
    k.satir("Görünen ad", "Başka bir bilgisayara bağlandığınızda karşı tarafta görünen ad.",
            {kucuk_dugme_ogesi(o.b, o.p, "Değiştir##gorunen-ad", degistir),
             durum_ogesi(o.b, o.p.soluk, 0, gorunen_ad(), false)});
    // The dialog starts from the stored text, while the row above shows the result of
    // `gorunen_ad()`; the two can differ when no name was stored.
    if (degistir) pencere_ac(o, pencereler::GorunenAd{kayitli_gorunen_ad()});
}

// ---- Appearance ----

// The miniature window in one look, clipped to [x_bas, x_son] and the area.
void minyatur(ImDrawList* c, const ImRect& alan, bool koyu, float x_bas, float x_son) {
    // The clip is intersected with the one already in force, so the miniature cannot draw outside
    // the scrolled page. The whole picture is laid out from `alan` whatever the clip, which makes
    // the light and the dark half meet exactly.
    c->PushClipRect({std::max(x_bas, alan.Min.x), alan.Min.y},
                    {std::min(x_son, alan.Max.x), alan.Max.y}, true);
    const float x = alan.Min.x, y = alan.Min.y, w = alan.GetWidth();
    // Position and size come first, then the corner radius, then the light colour and the dark
    // colour as three components each; `koyu` picks between the two.
    auto r = [&](float x0, float y0, float gw, float gh, float yaricap, int ar, int ag, int ab,
                 int kr, int kg, int kb) {
        const ImU32 renk = koyu ? IM_COL32(kr, kg, kb, 255) : IM_COL32(ar, ag, ab, 255);
        c->AddRectFilled({x0, y0}, {x0 + gw, y0 + gh}, renk, yaricap);
    };
    r(x, y, w, alan.GetHeight(), 8, 0xFF, 0xFF, 0xFF, 0x0B, 0x10, 0x20);
    r(x + 10, y + 10, w - 20, 14, 7, 0xEE, 0xF0, 0xF4, 0x1C, 0x25, 0x41);
    r(x + 10, y + 34, w - 20, 18, 5, 0xFF, 0xFF, 0xFF, 0x12, 0x18, 0x28);
    // The outlined field covers the same rectangle as the fill drawn just before it and must
    // follow it, or the fill would hide the inner part of the outline.
    c->AddRect({x + 10, y + 34}, {x + w - 10, y + 52},
               koyu ? IM_COL32(0x6F, 0x86, 0xFF, 255) : IM_COL32(0x3B, 0x5B, 0xFD, 255), 5, 0, 1);
    r(x + 10, y + 62, 54, 20, 5, 0x0F, 0x1A, 0x45, 0x16, 0x22, 0x4D);
    r(x + 70, y + 62, w - 80, 20, 5, 0xF6, 0xF7, 0xFA, 0x1A, 0x22, 0x38);
    c->PopClipRect();
}

// Which look a card previews; `Ikisi` splits the picture down the middle, light on the left and
// dark on the right.
enum class Onizleme { Ikisi, Acik, Koyu };

// One theme card at the cursor; true when clicked.
bool tema_karti(Baglam& b, const Palet& p, std::string_view baslik, Onizleme onizleme,
                bool secili) {
    // The title is part of the id, so card titles must differ from one another. The size of 176 by
    // 150 is repeated in the wrapping arithmetic of `gorunum`; change them together.
    const auto t = tiklanir_alan(b, "tema-karti/" + std::string(baslik), {176, 150});
    if (!t) return false;
    const ImRect& alan = t->alan;
    auto* c = ImGui::GetWindowDrawList();
    if (secili)
        kutu(c, alan, 14, p.yuzey, p.vurgu, 2);
    else
        kutu(c, alan, 14, p.yuzey, t->uzerinde ? tema::carp(p.vurgu, 0.5f) : p.kenar, 1);
    // Inside the 176 wide card this leaves a picture of 152 by 92, with the strip below it free
    // for the mark and the title.
    const ImRect on({alan.Min.x + 12, alan.Min.y + 12}, {alan.Max.x - 12, alan.Min.y + 104});
    switch (onizleme) {
        case Onizleme::Ikisi: {
            const float orta = on.GetCenter().x;
            minyatur(c, on, false, on.Min.x, orta);
            minyatur(c, on, true, orta, on.Max.x);
            break;
        }
        case Onizleme::Acik:
            minyatur(c, on, false, on.Min.x, on.Max.x);
            break;
        case Onizleme::Koyu:
            minyatur(c, on, true, on.Min.x, on.Max.x);
            break;
    }
    // The frame comes after the miniature, whose fill would otherwise cover it.
    c->AddRect(on.Min, on.Max, p.kenar, 8, 0, 1);
    const ImVec2 isaret{alan.Min.x + 22, alan.Max.y - 23};
    c->AddCircle(isaret, 7, secili ? p.vurgu : p.kapali, 24, 1.5f);
    if (secili) c->AddCircleFilled(isaret, 4, p.vurgu, 16);
    const ImVec2 bo = olc(b, Aile::Kalin, 13, baslik);
    yazi_ciz(b, c, Aile::Kalin, 13, {alan.Min.x + 36, alan.Max.y - 23 - bo.y / 2}, p.yazi, baslik);
    if (t->uzerinde) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return t->tiklandi;
}

// The cards and the note are placed by hand, so the section uses `serbest` instead of rows and has
// to reserve its own height at the end. The choice is stored separately from the unsaved settings
// and does not bring up the save bar.
void gorunum(BolumOrtami& o, KartIci& k) {
    k.serbest([&] {
        constexpr float pay = 18, aralik = 14;
        const ImVec2 bas = ImGui::GetCursorScreenPos();
        const float genislik = ImGui::GetContentRegionAvail().x - 2 * pay;
        struct Kart {
            std::string_view baslik;
            TemaTercihi tercih;
            Onizleme onizleme;
        };
        const Kart kartlar[] = {{"Sistem", TemaTercihi::Sistem, Onizleme::Ikisi},
                                {"Açık", TemaTercihi::Acik, Onizleme::Acik},
                                {"Koyu", TemaTercihi::Koyu, Onizleme::Koyu}};
        // Read once before the loop, so the cards of one frame are compared with the same
        // preference.
        const TemaTercihi simdiki = o.b.tercih();
        // A wrapping row: a card that would pass the right edge starts a
        // new line.
        float x = 0, y = 0;
        std::optional<TemaTercihi> secilen;
        for (const auto& kart : kartlar) {
            // The third card begins at 380 and ends at 556. An inner width of 556 therefore keeps
            // three cards in a line, while 500 sends the third to a new line at y = 164. The test
            // for `x > 0` keeps a card that is wider than the whole area from skipping a line
            // before it.
            if (x > 0 && x + 176 > genislik) {
                x = 0;
                y += 150 + aralik;
            }
            ImGui::SetCursorScreenPos({bas.x + pay + x, bas.y + pay + y});
            if (tema_karti(o.b, o.p, kart.baslik, kart.onizleme, kart.tercih == simdiki))
                secilen = kart.tercih;
            x += 176 + aralik;
        }
        // `y` is the top of the last line of cards, so the note stands 10 below that line however
        // many lines there were.
        const float metin_y = bas.y + pay + y + 150 + 10;
        constexpr std::string_view aciklama =
            "Sistem: Windows ya da macOS açık/koyu ayarını izler. Seçim bu bilgisayarda "
            "saklanır.";
        const float yuk = sarili_olcu(o.b, Aile::Duz, 12.5f, aciklama, genislik).y;
        sarili_ciz(o.b, ImGui::GetWindowDrawList(), Aile::Duz, 12.5f, {bas.x + pay, metin_y},
                   o.p.soluk, aciklama, genislik);
        ImGui::SetCursorScreenPos(bas);
        // Reserves the full block including the padding that `genislik` left out. `kart` derives
        // the frame's height from the cursor, so a missing or smaller reservation would let the
        // frame end above the note.
        ImGui::Dummy({genislik + 2 * pay, metin_y + yuk + pay - bas.y});
        // Applied after the last card is drawn, so the preference does not change in the middle of
        // the section's drawing.
        if (secilen) tema::tercih_yaz(o.b, *secilen, o.a.ortam.veri_klasoru);
    });
}

// Reads the address book without a check of its own: `bolum_icerigi` must not call it before the
// book is there.
void adres_defteri(BolumOrtami& o, KartIci& k) {
    bool duzenle = false, csv = false;
    k.satir("Etiketler",
            bicim("Adres defterindeki {} etiketin adı ve rengi.",
                  std::to_string(o.a.defter->etiketler.size())),
            {kucuk_dugme_ogesi(o.b, o.p, "Düzenle##etiketler", duzenle)});
    k.satir("İçe aktar",
            "CSV dosyasından adres defterine (ad, şube, numara ya da adres, tür, etiketler).",
            {kucuk_dugme_ogesi(o.b, o.p, "CSV##csv", csv)});
    k.satir("Nerede saklanıyor",
            "Adres defteri yalnız bu bilgisayarda, şifreli dosyada durur; Movra sunucularına "
            "gönderilmez.");
    if (duzenle) {
        // The dialog is filled with the book's present tags, with blue preselected for a new one.
        pencereler::Etiketler e;
        e.etiketler = o.a.defter->etiketler;
        e.yeni_renk = defter::Renk::Mavi;
        pencere_ac(o, std::move(e));
    }
    if (csv) pencere_ac(o, pencereler::CsvIceAktar{});
}

void hakkinda(BolumOrtami& o, KartIci& k) {
    const std::string baslik =
        bicim("Movra Zoredez 0.1.0 · yapı {}", std::to_string(derleme_numarasi));
    // The inner call fills the first "{}" with the date and the outer one finds the remaining "{}"
    // for the update state, so the order of the two calls matters.
    const std::string alt = bicim(bicim("{} tarihli sürüm. {}", tarih_metni(derleme_numarasi)),
                                  guncelleme_durumu(o.a.guncelleme, o.a.elle_denetim));
    bool denetle = false;
    std::vector<Oge> kontrol;
    // While a check, a download or an installation runs, a spinner replaces the button. `denetle`
    // then stays false and no second check can be started from here.
    if (guncelleme_suruyor_mu(o.a.guncelleme, o.a.elle_denetim))
        kontrol.push_back({{16, 16}, [&o] { dondurucu(o.b, 16, o.p.vurgu); }});
    else
        kontrol.push_back(kucuk_dugme_ogesi(o.b, o.p, "Güncellemeleri denetle", denetle));
    // The control list is moved into the row, and its closures set `denetle` during the call; the
    // flag is therefore read after it.
    k.satir(baslik, alt, std::move(kontrol));
    if (denetle) o.a.guncellemeleri_denetle();
    k.satir("Güvenlik kodu", "Bağlanan kişi aynı kodu görüyorsa doğru bilgisayardadır.",
            {yazi_ogesi(o.b, Aile::Mono, 16, o.p.yazi, o.a.host ? o.a.host->parmak_izi : "")});
}

// One index selects both the heading from `BOLUMLER` and the function here, so a new section must
// be added at the same position in both. The array takes its length from `BOLUMLER`: too many
// functions do not compile, but too few do and leave a null pointer at the end.
void bolum_icerigi(BolumOrtami& o) {
    // The sections' rows, in the order of BOLUMLER.
    constexpr std::array<void (*)(BolumOrtami&, KartIci&), BOLUMLER.size()> satirlar = {
        guvenlik, gelen_baglantilar, baslangic, kimlik, gorunum, adres_defteri, hakkinda};
    const std::size_t i = secili_bolum(o.b);
    // Only a preset index can be out of range: nothing to show.
    if (i >= satirlar.size()) return;
    // The address book's section waits for the book.
    if (satirlar[i] == adres_defteri && !o.a.defter) return;
    kart(o.b, o.p, BOLUMLER[i].baslik, BOLUMLER[i].alt_baslik,
         [&](KartIci& k) { satirlar[i](o, k); });
}

// The settings as saved: the service's copy when attached to one that has
// reported it, else the file (defaults on any error).
ayarlar::Ayarlar kayitli_ayarlar(const Arayuz& a) {
    // Falls through to the file when the attached service has not reported its settings yet. `ciz`
    // calls this for each frame, so a later report replaces the file's values as the basis for
    // comparison.
    if (a.host && a.host->uzak)
        if (auto s = a.host->uzak->ayarlar()) return *s;
    return ayarlar::oku();
}

void yeniden_baslat(Arayuz& a) {
    // A replacement set on the window takes the place of the real restart.
    if (a.yeniden_acici)
        a.yeniden_acici();
    else
        yeniden_ac();
}

// While settings handed to a service are pending: an error reply ends the
// wait; otherwise the program restarts once more than 1.5 s have passed.
// True when the restart was asked for.
bool gonderimi_bekle(Arayuz& a, Baglam& b) {
    if (!a.ayar_gonderimi) return false;
    // Nothing else may cause a frame while the user just waits, and the elapsed time is checked
    // only when a frame is drawn.
    b.yenileme()->yenile(bekleme_yenilemesi);
    std::optional<std::string> hata;
    // A reply without an error does not end the wait early; the restart still comes from the
    // clock. If the host has gone in the meantime, the clock alone decides.
    if (a.host && a.host->uzak)
        if (auto sonuc = a.host->uzak->son_sonuc()) hata = sonuc->hata;
    if (hata) {
        // Ending the wait brings the bar's buttons back. The draft is untouched, so the user can
        // try again or discard it.
        a.hata = std::move(hata);
        a.ayar_gonderimi.reset();
        return false;
    }
    // A current time that lies before the moment of sending counts as no time passed instead of a
    // negative span.
    const auto gecen = std::max(Saat::duration::zero(), b.simdi() - *a.ayar_gonderimi);
    if (gecen <= yeniden_acma_beklemesi) return false;
    yeniden_baslat(a);
    return true;
}

// A child area without padding or background.
void alan_ac(const char* id, ImVec2 olcu, ImGuiWindowFlags bayraklar) {
    // ImGui reads the padding when `BeginChild` runs, so it can be popped straight away and the
    // child's own contents keep the normal style. The caller must close the area with `EndChild`,
    // whatever its visibility.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
    ImGui::BeginChild(id, olcu, false, bayraklar | ImGuiWindowFlags_NoBackground);
    ImGui::PopStyleVar();
}

}  // namespace

// Covers the states in which asking again makes no sense. `hakkinda` uses it to choose between the
// spinner and the button.
bool guncelleme_suruyor_mu(const Guncelleme& g, const ElleDenetim& e) {
    return std::holds_alternative<ElleDenetim::Soruluyor>(e.deger) ||
           std::holds_alternative<Guncelleme::Indiriliyor>(g.deger) ||
           std::holds_alternative<Guncelleme::Kuruluyor>(g.deger);
}

std::string guncelleme_durumu(const Guncelleme& g, const ElleDenetim& e) {
    // The order of the tests is the order of importance: a version that is ready or being fetched
    // is reported before the outcome of a manual check. If a manual check has failed but a
    // download is running, the text speaks of the download.
    if (auto* h = std::get_if<Guncelleme::Hazir>(&g.deger))
        return bicim("Yeni sürüm hazır ({}): üstteki şeritten indirip kurabilirsiniz.",
                     tarih_metni(h->surum.yapi));
    if (std::holds_alternative<Guncelleme::Indiriliyor>(g.deger) ||
        std::holds_alternative<Guncelleme::Kuruluyor>(g.deger))
        return "Güncelleme indiriliyor…";
    if (std::holds_alternative<ElleDenetim::Soruluyor>(e.deger)) return "Yeni sürüm soruluyor…";
    if (std::holds_alternative<ElleDenetim::Guncel>(e.deger)) return "Güncel: daha yeni sürüm yok.";
    if (auto* h = std::get_if<ElleDenetim::Hata>(&e.deger))
        return bicim("Denetlenemedi: {}", h->metin);
    // Reached when there is neither update activity nor a result of a manual check to report.
    return "Güncel. Yeni sürüm çıkınca burada ve üstte bildirilir.";
}

std::size_t secili_bolum(const Baglam& b) {
    // Nothing stored means the first section. A negative value becomes `SIZE_MAX`, which no
    // section has, so it fails the range check in `bolum_icerigi` instead of wrapping to a valid
    // index.
    auto v = b.gecici_oku(sekme_kimligi);
    if (!v) return 0;
    return *v < 0 ? SIZE_MAX : static_cast<std::size_t>(*v);
}

// Turns seconds since 1970 into a UTC calendar day as day.month.year. It counts in years that
// begin on 1 March, so the leap day falls at the end of a year and the month lengths follow one
// formula.
std::string tarih_metni(uint64_t t) {
    const int64_t gun = static_cast<int64_t>(t / 86400);
    // Shifts day 0 from 1 January 1970 to 1 March of year 0. For t = 0 this gives z = 719468,
    // which splits into era 4 and day 135080 of that era; an era is 400 years or 146097 days.
    const int64_t z = gun + 719468;
    const int64_t cag = z / 146097;
    const int64_t doe = z - 146097 * cag;
    // The corrections take out the leap days before dividing by 365. Day 135080 gives (135080 - 92
    // + 3 - 0) / 365 = 369, and the day of that year is then 135080 - (134685 + 92 - 3) = 306.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0. Day 306 gives mp = 1532 / 153 = 10 and the day of the month
    // 306 - 306 + 1 = 1.
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t g = doy - (153 * mp + 2) / 5 + 1;
    // Days from 306 on belong to January and February, which lie in the following calendar year.
    // So mp = 10 becomes month 1 and the year is 369 + 1600 + 1 = 1970, printed as "01.01.1970".
    const int64_t ay = doy < 306 ? mp + 3 : mp - 9;
    const int64_t yil = yoe + 400 * cag + (ay < 3 ? 1 : 0);
    char metin[32];
    std::snprintf(metin, sizeof metin, "%02d.%02d.%lld", static_cast<int>(g), static_cast<int>(ay),
                  static_cast<long long>(yil));
    return metin;
}

bool anahtar(Baglam& b, const Palet& p, std::string_view id, bool& deger, bool etkin) {
    // A switch that is clipped away leaves `deger` as it is and reports no click; its knob does
    // not move on either.
    const auto t = tiklanir_alan(b, id, {40, 22}, etkin);
    if (!t) return false;
    const ImRect& alan = t->alan;
    // Flipped before the drawing below, so the track already has its new colour in the frame of
    // the click and the knob starts to move in it.
    if (t->tiklandi) deger = !deger;

    // The knob slides towards the value over 0.12 s; its position is kept
    // by the widget's id in the window's storage.
    ImGuiStorage* depo = ImGui::GetStateStorage();
    // The widget's own id is left free by using the next number as the key. The default is the
    // target, so a switch shown for the first time stands in its place without sliding.
    const ImGuiID konum_kimligi = t->kimlik + 1;
    const float hedef = deger ? 1.0f : 0.0f;
    float k = depo->GetFloat(konum_kimligi, hedef);
    // A frame of 0.03 s moves the knob by a quarter of its way, so the slide takes four such
    // frames.
    const float adim = ImGui::GetIO().DeltaTime / 0.12f;
    // The step is cut off at the target, so `k` ends exactly equal to it. The test below relies on
    // this to stop asking for new frames once the knob has arrived.
    k = k < hedef ? std::min(hedef, k + adim) : std::max(hedef, k - adim);
    depo->SetFloat(konum_kimligi, k);
    if (k != hedef) b.yenileme()->yenile();

    auto* cizici = ImGui::GetWindowDrawList();
    ImU32 iz = deger ? p.vurgu : p.kenar;
    if (!etkin) iz = tema::carp(iz, 0.5f);
    cizici->AddRectFilled(alan.Min, alan.Max, iz, 11);
    // Blends between the two end positions, which lie 11 inside the edges; in the 40 wide track
    // the knob travels 18.
    const float x = (1 - k) * (alan.Min.x + 11) + k * (alan.Max.x - 11);
    cizici->AddCircleFilled({x, alan.GetCenter().y}, 8,
                            etkin ? beyaz : IM_COL32(204, 204, 204, 204), 24);
    if (etkin && t->uzerinde) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return t->tiklandi;
}

ImVec2 durum_olcusu(const Baglam& b, std::string_view metin, bool nokta) {
    ImVec2 o = olc(b, Aile::Duz, 12.5f, metin);
    // The dot occupies 8 and is followed by the same gap that separates controls, so it adds 16.
    // `durum` moves its text by the same amount.
    if (nokta) o.x += 8 + kontrol_araligi;
    return o;
}

void durum(Baglam& b, ImU32 yazi_rengi, ImU32 nokta_rengi, std::string_view metin, bool nokta) {
    // In the rows' right-to-left control area the dot stands left of the
    // text, so it is drawn first here.
    const ImVec2 konum = ImGui::GetCursorScreenPos();
    const ImVec2 olcu = durum_olcusu(b, metin, nokta);
    ImGui::ItemSize(olcu);
    // Id 0 makes this a plain item that cannot be clicked or focused. The space was taken before
    // the test, so clipped text still counts in the layout.
    if (!ImGui::ItemAdd(ImRect(konum, {konum.x + olcu.x, konum.y + olcu.y}), 0)) return;
    auto* cizici = ImGui::GetWindowDrawList();
    float x = konum.x;
    if (nokta) {
        // The circle is centred in its 8 wide place and at half the text's height.
        cizici->AddCircleFilled({x + 4, konum.y + olcu.y / 2}, 3.5f, nokta_rengi, 12);
        x += 8 + kontrol_araligi;
    }
    yazi_ciz(b, cizici, Aile::Duz, 12.5f, {x, konum.y}, yazi_rengi, metin);
}

float parcali_genisligi(const Baglam& b, std::span<const std::string_view> etiketler) {
    // The 6 are the margins of 3 at both ends; a label takes its text width plus 13 on either
    // side. Two labels of 20 and 30 need 6 + 46 + 56 = 108.
    float w = 6;
    for (auto e : etiketler) w += olc(b, Aile::Duz, 13, e).x + 26;
    return w;
}

// Returns the segment clicked in this frame and changes no selection itself: the highlight follows
// `secili` as passed in. An empty `secili` equals no index, so nothing is highlighted.
std::optional<std::size_t> parcali(Baglam& b, const Palet& p, std::string_view id,
                                   std::span<const std::string_view> etiketler,
                                   std::optional<std::size_t> secili) {
    const ImVec2 konum = ImGui::GetCursorScreenPos();
    const ImVec2 olcu{parcali_genisligi(b, etiketler), 32};
    const ImRect alan(konum, {konum.x + olcu.x, konum.y + olcu.y});
    // The layout advances once for the whole control. The segments are then added as items at
    // computed positions, without an `ItemSize` of their own.
    ImGui::ItemSize(olcu);
    if (!ImGui::ItemAdd(alan, 0)) return std::nullopt;
    auto* cizici = ImGui::GetWindowDrawList();
    cizici->AddRectFilled(alan.Min, alan.Max, p.ikincil_zemin, 9);
    const ImU32 secili_dolgu = p.koyu ? p.yuzey : beyaz;
    std::optional<std::size_t> tiklanan;
    float x = alan.Min.x + 3;
    // Keeps segments with the same label in different controls apart; within one control the index
    // pushed below does so.
    ImGui::PushID(id.data(), id.data() + id.size());
    for (std::size_t i = 0; i < etiketler.size(); ++i) {
        const std::string_view e = etiketler[i];
        // Measured in the regular face, so that the widths do not move with
        // the selection.
        const float w = olc(b, Aile::Duz, 13, e).x + 26;
        const ImRect parca({x, alan.Min.y + 3}, {x + w, alan.Min.y + 29});
        ImGui::PushID("parcali");
        ImGui::PushID(static_cast<int>(i));
        const ImGuiID kimlik = ImGui::GetID(e.data(), e.data() + e.size());
        ImGui::PopID();
        ImGui::PopID();
        ImGui::ItemAdd(parca, kimlik);
        alan_kaydet(b, std::string(id) + "/" + std::to_string(i), parca);
        bool uzerinde = false, basili = false;
        if (ImGui::ButtonBehavior(parca, kimlik, &uzerinde, &basili)) tiklanan = i;
        const bool bu = secili == i;
        if (bu)
            cizici->AddRectFilled(parca.Min, parca.Max, secili_dolgu, 7);
        else if (uzerinde)
            cizici->AddRectFilled(parca.Min, parca.Max, p.yuzey_uzeri, 7);
        const Aile aile = bu ? Aile::Kalin : Aile::Duz;
        // Measured again in the face actually drawn, so the bold label of the selected segment is
        // centred in a width that was computed from the regular face.
        const ImVec2 yo = olc(b, aile, 13, e);
        yazi_ciz(b, cizici, aile, 13,
                 {parca.Min.x + (w - yo.x) / 2, parca.Min.y + (parca.GetHeight() - yo.y) / 2},
                 bu ? p.yazi : p.soluk, e);
        if (uzerinde) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        x += w;
    }
    ImGui::PopID();
    return tiklanan;
}

// The line is a layout item one pixel high, so it pushes the next row down and counts towards the
// height that `kart` measures.
void KartIci::cizgi() {
    const ImVec2 c = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    ImGui::GetWindowDrawList()->AddRectFilled(c, {c.x + w, c.y + 1}, p_.kenar);
    ImGui::Dummy({w, 1});
}

void KartIci::serbest(const std::function<void()>& icerik) {
    // `satir` and `serbest` share `ilk_`, so a separator stands between any two entries of a card
    // but not above the first. The content must leave the cursor below what it drew.
    if (!ilk_) cizgi();
    ilk_ = false;
    icerik();
}

// Lays out one row. The controls' total width comes first because it decides where the description
// wraps, and the wrapped height in turn decides the row's height and its middle line. Controls and
// text are then both centred on that line.
void KartIci::satir(std::string_view baslik, std::string_view alt, std::vector<Oge> kontroller) {
    if (!ilk_) cizgi();
    ilk_ = false;
    const ImVec2 bas = ImGui::GetCursorScreenPos();
    const float genislik = ImGui::GetContentRegionAvail().x;
    float kontrol_genisligi = 0, kontrol_yuksekligi = 0;
    for (std::size_t i = 0; i < kontroller.size(); ++i) {
        // The gap is counted between controls, not before the first: widths of 100 and 60 add up
        // to 168.
        kontrol_genisligi += kontroller[i].boyut.x + (i > 0 ? kontrol_araligi : 0);
        kontrol_yuksekligi = std::max(kontrol_yuksekligi, kontroller[i].boyut.y);
    }
    // In a card 760 wide with one switch of 40 the text gets 760 - 32 - 40 - 12 = 676. Without
    // controls the 12 are still taken off, which leaves 716.
    const float metin_genisligi =
        std::max(1.0f, genislik - 2 * satir_yatay_pay - kontrol_genisligi - metin_araligi);
    const float metin_yuksekligi = metin_blogu_yuksekligi(b_, alt, metin_genisligi);
    const float ic = std::max(metin_yuksekligi, kontrol_yuksekligi);
    const float orta = bas.y + satir_dikey_pay + ic / 2;
    SagdanSola sira(bas.x + genislik - satir_yatay_pay, orta, kontrol_araligi);
    for (auto& k : kontroller) {
        // The closure draws at the cursor, so its place has to be set right before it runs. The
        // first control in the list ends up rightmost.
        ImGui::SetCursorScreenPos(sira.yer(k.boyut));
        k.ciz();
    }
    metin_blogu(b_, p_, baslik, alt, {bas.x + satir_yatay_pay, orta - metin_yuksekligi / 2},
                metin_genisligi);
    // Returns to the row's start and reserves its full size, as the controls left the cursor at
    // the last of them. The next row then begins directly below.
    ImGui::SetCursorScreenPos(bas);
    ImGui::Dummy({genislik, ic + 2 * satir_dikey_pay});
}

// Draws the heading, then the rows, then the frame behind them. ImGui does not support nested
// channel splitting on one draw list, so the content must not split this window's channels again.
void kart(Baglam& b, const Palet& p, std::string_view baslik, std::string_view alt,
          const std::function<void(KartIci&)>& icerik) {
    etiket(b, Aile::Kalin, 22, p.yazi, baslik);
    etiket(b, Aile::Duz, 13, p.soluk, alt);
    ImGui::Dummy({0, 14});
    const ImVec2 bas = ImGui::GetCursorScreenPos();
    const float genislik = ImGui::GetContentRegionAvail().x;
    auto* cizici = ImGui::GetWindowDrawList();
    // The frame's fill goes under the rows, but its height is known only
    // after them: the rows draw into the upper channel.
    cizici->ChannelsSplit(2);
    cizici->ChannelsSetCurrent(1);
    // With no vertical spacing the rows touch each other, and the cursor's way down equals the sum
    // of their heights. The horizontal gap matches the one used between controls.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {kontrol_araligi, 0});
    KartIci ic(b, p);
    icerik(ic);
    ImGui::PopStyleVar();
    // Taken after the last row and before anything else is added, so the frame ends exactly where
    // the rows do.
    const float yukseklik = ImGui::GetCursorScreenPos().y - bas.y;
    cizici->ChannelsSetCurrent(0);
    kutu(cizici, ImRect(bas, {bas.x + genislik, bas.y + yukseklik}), 14, p.yuzey, p.kenar, 1);
    cizici->ChannelsMerge();
    ImGui::Dummy({0, 16});
}

void ciz(Arayuz& a, const Palet& p, std::vector<Eylem>& eylemler) {
    Baglam& b = *a.baglam;
    const ayarlar::Ayarlar kayitli = kayitli_ayarlar(a);
    // All edits of this frame go into this copy. It starts from the draft so that changes made in
    // earlier frames are still there.
    ayarlar::Ayarlar calisma = a.ayar_taslagi.value_or(kayitli);
    const bool kurulu = hizmet::kurulu_mu();
    // Comes before any drawing: once the restart has been asked for, the page is left without
    // opening areas or pushing styles that would need closing.
    if (gonderimi_bekle(a, b)) return;
    const std::size_t secili = secili_bolum(b);

    const ImVec2 sol_ust = ImGui::GetCursorScreenPos();
    const ImVec2 kalan = ImGui::GetContentRegionAvail();
    const float yukseklik = std::max(1.0f, kalan.y);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {8, 0});

    alan_ac("ayar-gezinti", {gezinti_genisligi, yukseklik}, ImGuiWindowFlags_NoScrollbar);
    const auto tiklanan = gezinti(b, p, secili);
    ImGui::EndChild();
    // Stored before the content is drawn, because `bolum_icerigi` reads the index again. Without a
    // click the current index is written back, except for `SIZE_MAX`, which does not fit an `int`.
    if (tiklanan)
        b.gecici_yaz(std::string(sekme_kimligi), static_cast<int>(*tiklanan));
    else if (secili <= static_cast<std::size_t>(INT_MAX))
        b.gecici_yaz(std::string(sekme_kimligi), static_cast<int>(secili));

    ImGui::GetWindowDrawList()->AddRectFilled({sol_ust.x + ayirici_x, sol_ust.y},
                                              {sol_ust.x + ayirici_x + 1, sol_ust.y + yukseklik},
                                              p.ayirici);

    bool yeniden = false;
    ImGui::SetCursorScreenPos({sol_ust.x + icerik_x, sol_ust.y});
    // A remaining width of 1200 gives 920, cut to 760; 900 gives 620. A window too narrow for the
    // column would give a negative width, which ImGui reads as a distance from the right edge, so
    // 1 is the least.
    const float genislik = std::clamp(kalan.x - icerik_x, 1.0f, icerik_en_cok);
    alan_ac("ayar-sutun", {genislik, yukseklik}, ImGuiWindowFlags_NoScrollbar);
    // Judged before the sections run, so a setting changed in this frame brings up the bar in the
    // next one.
    if (calisma != kayitli) {
        const BarSonucu bar = kaydedilmemis_bar(b, p, a.ayar_gonderimi.has_value());
        ImGui::Dummy({0, 14});
        // Done before the sections are drawn, so they show the saved values in this same frame,
        // and the draft is dropped at the end because nothing differs any more.
        if (bar.vazgec) calisma = kayitli;
        if (bar.kaydet) {
            if (a.host && a.host->uzak) {
                // The service is the one to store the settings. The noted time starts the wait
                // that `gonderimi_bekle` ends with a restart or an error.
                a.host->uzak->gonder(boru::Istemciden{calisma});
                a.ayar_gonderimi = b.simdi();
            } else {
                try {
                    ayarlar::kaydet(calisma);
                    yeniden = true;
                } catch (const std::exception& e) {
                    // The draft stays and no restart follows, so the bar remains with the user's
                    // changes intact.
                    a.hata = e.what();
                }
            }
        }
    }
    // The scrolling part is a child of its own inside the column that does not scroll; the bar
    // therefore stays in view while the rows move.
    alan_ac("ayar-icerik", {0, 0}, 0);
    BolumOrtami o{b, p, a, eylemler, calisma, kurulu};
    bolum_icerigi(o);
    ImGui::EndChild();
    ImGui::EndChild();
    ImGui::PopStyleVar();

    // A setting changed and then changed back equals the saved one again, so the draft and with it
    // the bar disappear.
    if (calisma == kayitli)
        a.ayar_taslagi.reset();
    else
        a.ayar_taslagi = calisma;
    // Left to the very end, when the child areas are closed, the style is popped and the draft is
    // settled.
    if (yeniden) yeniden_baslat(a);
}

}  // namespace movra_connect::arayuz::ayar_sayfasi
